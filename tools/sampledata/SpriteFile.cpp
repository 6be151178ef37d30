#include "tools/sampledata/SpriteFile.h"

#include <algorithm>

#include "platform/Exceptions.h"
#include "platform/Streams.h"
#include "platform/Strings.h"

namespace sampledata {

namespace {

void WriteTag(TStream& out, const char* tag) { out.WriteBuffer(tag, 4); }

std::vector<uint8_t> Bytes(TMemoryStream& stream) {
    std::vector<uint8_t> bytes(size_t(stream.GetSize()));
    stream.SetPosition(0);
    if (!bytes.empty()) stream.ReadBuffer(bytes.data(), int64_t(bytes.size()));
    return bytes;
}

void WriteSprite(TStream& out, const TPicture& p) {
    if (p.Frames.empty() || p.Frames.size() > 1024)
        throw Exception(Format("Sprite %d needs 1 to 1024 frames.", int(p.Id)));
    for (const TCanvas& f : p.Frames)
        if (f.Width() != p.Width() || f.Height() != p.Height())
            throw Exception(Format("The frames of sprite %d differ in size.", int(p.Id)));
    out.WriteI32(p.Id);
    WriteTag(out, "GFX ");
    out.WriteU16(uint16_t(uint16_t(p.Animation) << 8));  // raw frames
    out.WriteU16(0);
    out.WriteU16(p.Alpha ? uint16_t(0xFF00 | 32) : uint16_t(16));
    out.WriteU16(uint16_t(p.Frames.size()));
    out.WriteI16(int16_t(p.Width()));
    out.WriteI16(int16_t(p.Height()));
    out.WriteI16(int16_t(p.HotX));
    out.WriteI16(int16_t(p.HotY));
    out.WriteU32(p.Alpha ? 0xFFFFFFFFu : kSpriteKey565);
    out.WriteU32(0xFFFFFFFFu);  // no shadow
    out.WriteU32(0);
    out.WriteU32(0);
    const uint32_t bytesPerPixel = p.Alpha ? 4 : 2;
    for (const TCanvas& f : p.Frames) {
        out.WriteU32(uint32_t(f.Pixels().size()) * bytesPerPixel);
        out.WriteU32(0);
        out.WriteU32(0);
        std::vector<uint8_t> pixels;
        pixels.reserve(f.Pixels().size() * bytesPerPixel);
        for (uint32_t c : f.Pixels()) {
            if (p.Alpha) {
                // Premultiplied 0xAARRGGBB, little-endian B, G, R, A.
                uint32_t a = c >> 24;
                for (int shift = 0; shift < 24; shift += 8)
                    pixels.push_back(uint8_t((((c >> shift) & 0xFF) * a + 127) / 255));
                pixels.push_back(uint8_t(a));
            } else {
                uint16_t v = ToPixel565(c);
                pixels.push_back(uint8_t(v));
                pixels.push_back(uint8_t(v >> 8));
            }
        }
        if (!pixels.empty()) out.WriteBuffer(pixels.data(), int64_t(pixels.size()));
    }
}

}  // namespace

uint16_t ToPixel565(uint32_t argb) {
    if ((argb >> 24) < 0x80) return kSpriteKey565;
    uint16_t v = uint16_t(((argb >> 8) & 0xF800) | ((argb >> 5) & 0x07E0) | ((argb >> 3) & 0x001F));
    return v == kSpriteKey565 ? uint16_t(kSpriteKey565 - 1) : v;
}

std::vector<uint8_t> EncodeSprite(const TPicture& picture) {
    TMemoryStream stream;
    WriteSprite(stream, picture);
    return Bytes(stream);
}

std::vector<uint8_t> EncodeSpriteList(int32_t listId, std::vector<TPicture> pictures) {
    std::stable_sort(pictures.begin(), pictures.end(), [](const TPicture& a, const TPicture& b) { return a.Id < b.Id; });
    for (size_t i = 1; i < pictures.size(); ++i)
        if (pictures[i].Id == pictures[i - 1].Id) throw Exception(Format("Sprite ID %d is used twice.", int(pictures[i].Id)));
    TMemoryStream stream;
    stream.WriteI32(listId);
    WriteTag(stream, "GFXL");
    stream.WriteI32(int32_t(pictures.size()));
    const int64_t indexStart = stream.GetPosition();
    std::vector<int64_t> offsets;
    stream.SetSize(indexStart + 20 * int64_t(pictures.size()));
    stream.SetPosition(stream.GetSize());
    for (const TPicture& p : pictures) {
        offsets.push_back(stream.GetPosition());
        WriteSprite(stream, p);
    }
    if (stream.GetSize() > 0x7FFFFFFF) throw Exception("The sprite list is too large.");
    stream.SetPosition(indexStart);
    for (size_t i = 0; i < pictures.size(); ++i) {
        stream.WriteI32(pictures[i].Id);
        stream.WriteI32(0);
        stream.WriteI32(0);
        stream.WriteI32(int32_t(offsets[i]));
        stream.WriteU32(0);  // preloaded flag and padding
    }
    return Bytes(stream);
}

}  // namespace sampledata
