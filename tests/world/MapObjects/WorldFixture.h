// Shared pieces of the map-object tests: sprites built by the data kit's
// writers, records saved to and loaded from bytes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/Data/DataObject.h"
#include "engine/Data2/Data2.h"
#include "engine/Gfx/Sprite.h"
#include "engine/Gfx/SpriteList.h"
#include "tools/kit/PrototypeWriter.h"
#include "world/DoodlePrototype.h"
#include "world/Scenario.h"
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

// Opens a sprite list of records on demand.
inline void OpenList(Gfx::TSpriteList& list, std::vector<std::vector<uint8_t>> records) {
    const std::vector<uint8_t> bytes = kit::EncodeGfxList(1, std::move(records));
    list.OpenStream(new TMemoryStream(bytes.data(), bytes.size()));
}

inline GameData::TDoodlePrototype Prototype(int32_t id, int32_t spriteId, const char* name) {
    GameData::TDoodlePrototype p{};
    p.ID = id;
    p.SpriteID = spriteId;
    p.Layer = 10;
    std::snprintf(p.Name, sizeof p.Name, "%s", name);
    return p;
}

// Prototypes through the kit's writer and the game's reader.
inline void SetPrototypes(GameData::TScenario& scenario, const std::vector<GameData::TDoodlePrototype>& prototypes) {
    TMemoryStream file;
    kit::WriteDoodlePrototypes(file, prototypes);
    file.SetPosition(0);
    GameData::LoadDoodlePrototypes(file, scenario.DoodlePrototypes);
}

// Empty game-wide data installed as the program's for the life of the
// object, and a scenario of the given size. Objects made for the scenario
// must go before it.
struct TWorld {
    explicit TWorld(int16_t width = 8, int16_t height = 8) {
        Data2::GlobalData = global.get();
        scenario.SetMapSize(width, height);
    }
    ~TWorld() { Data2::GlobalData = nullptr; }
    TWorld(const TWorld&) = delete;
    TWorld& operator=(const TWorld&) = delete;

    std::unique_ptr<Data2::TGlobalData> global =
        std::make_unique<Data2::TGlobalData>(Data2::TGlobalData::TEmpty{});
    GameData::TScenario scenario;
};

}  // namespace worldtest
