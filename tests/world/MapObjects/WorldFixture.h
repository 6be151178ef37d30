// Shared pieces of the map-object tests: sprites built by the data kit's
// writers, records saved to and loaded from bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/Data/DataObject.h"
#include "engine/Gfx/Sprite.h"
#include "platform/Streams.h"
#include "platform/display/Direct3D.h"
#include "tools/kit/GfxWriter.h"

namespace worldtest {

// A rectangle as left, top, right, bottom, for comparisons that print.
using TCorners = std::vector<int32_t>;
inline TCorners Corners(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

// A sprite record of frames side by side, each width x height in one colour
// (frame f a little lighter than frame f - 1).
inline std::vector<uint8_t> Block(int width, int height, int frames, uint32_t argb, uint32_t id = 0, int hotX = 0,
                                  int hotY = 0) {
    kit::TArgbImage picture(width * frames, height);
    for (int f = 0; f < frames; ++f)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) picture.At(f * width + x, y) = argb + uint32_t(f) * 0x080808;
    kit::TGfxOptions o;
    o.Id = id;
    o.Frames = frames;
    o.HotX = hotX;
    o.HotY = hotY;
    return kit::EncodeGfx(picture, o);
}

inline std::unique_ptr<Gfx::TSprite> LoadSprite(const std::vector<uint8_t>& record, int hotX, int hotY) {
    auto sprite = std::make_unique<Gfx::TSprite>(Gfx::kSpriteConvert);
    TMemoryStream stream(record.data(), record.size());
    sprite->LoadFromStream(stream);
    sprite->SetHotSpot(hotX, hotY);
    return sprite;
}

inline std::vector<uint8_t> Save(const Data::TDataObject& object) {
    TMemoryStream stream;
    object.SaveToStream(stream);
    std::vector<uint8_t> bytes(size_t(stream.GetSize()));
    stream.SetPosition(0);
    if (!bytes.empty()) stream.ReadBuffer(bytes.data(), int64_t(bytes.size()));
    return bytes;
}

inline void Load(Data::TDataObject& object, const std::vector<uint8_t>& bytes) {
    TMemoryStream stream(bytes.data(), bytes.size());
    object.LoadFromStream(stream);
}

// The message of what reading raises; "left over" when it reads without
// using every byte, "" when it reads them all.
inline std::string LoadError(Data::TDataObject& object, const std::vector<uint8_t>& bytes) {
    try {
        TMemoryStream stream(bytes.data(), bytes.size());
        object.LoadFromStream(stream);
        if (stream.Remaining() != 0) return "left over";
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

}  // namespace worldtest
