#include "world/Background.h"

#include <algorithm>
#include <cstring>

#include "engine/Gfx/Geometry.h"

namespace GameData {

void TBackground::LoadFromStream(TStream& stream) {
    TDataObject::LoadFromStream(stream);
    char tag[4];
    stream.ReadBuffer(tag, 4);
    const int16_t columns = stream.ReadI16();
    const int16_t rows = stream.ReadI16();
    uint8_t reserved[8];
    stream.ReadBuffer(reserved, 8);
    Data::CheckData(std::memcmp(tag, "BCKG", 4) == 0 && columns > 0 && rows > 0);
    // Every tile record holds at least its ID and its header.
    const int64_t count = int64_t(columns) * rows;
    Data::CheckStreamCount(stream, count, 4 + Gfx::kSpriteHeaderSize);
    std::vector<std::unique_ptr<Gfx::TSprite>> tiles(static_cast<size_t>(count));
    for (auto& tile : tiles) {
        tile = std::make_unique<Gfx::TSprite>(Gfx::kSpriteConvert);
        try {
            tile->LoadFromStream(stream);
        } catch (const std::exception&) {
            Data::RaiseInvalidData();
        }
        Data::CheckData(tile->BitsPerPixel() == 16);
    }
    Tiles = std::move(tiles);
    Columns = columns;
    Rows = rows;
}

void TBackground::SaveToStream(TStream& stream) const {
    TDataObject::SaveToStream(stream);
    stream.WriteBuffer("BCKG", 4);
    stream.WriteI16(Columns);
    stream.WriteI16(Rows);
    const uint8_t reserved[8] = {};
    stream.WriteBuffer(reserved, 8);
    for (const auto& tile : Tiles) tile->SaveToStream(stream);
}

void TBackground::Clear() {
    Tiles.clear();
    Columns = 0;
    Rows = 0;
}

void TBackground::Draw(IDirectDrawSurface7* surface, int32_t viewX, const RECT& clip, int32_t viewY) {
    if (Columns <= 0 || Rows <= 0 || clip.left >= clip.right || clip.top >= clip.bottom) return;
    // Only the tiles under the clip rectangle: world pixels viewX to viewX +
    // its width, and the same down.
    auto first = [](int64_t from, int32_t count) {
        return int32_t(std::clamp<int64_t>(from < 0 ? 0 : from / kBackgroundTileSize, 0, count));
    };
    auto last = [](int64_t to, int32_t count) {  // one past
        return int32_t(std::clamp<int64_t>(to <= 0 ? 0 : (to - 1) / kBackgroundTileSize + 1, 0, count));
    };
    const int64_t width = int64_t(clip.right) - clip.left, height = int64_t(clip.bottom) - clip.top;
    const int32_t c0 = first(viewX, Columns), c1 = last(int64_t(viewX) + width, Columns);
    const int32_t r0 = first(viewY, Rows), r1 = last(int64_t(viewY) + height, Rows);
    for (int32_t r = r0; r < r1; ++r)
        for (int32_t c = c0; c < c1; ++c)
            Tile(c, r)->Draw(surface, 0, Gfx::Clamp32(int64_t(clip.left) + c * kBackgroundTileSize - viewX),
                             Gfx::Clamp32(int64_t(clip.top) + r * kBackgroundTileSize - viewY), &clip);
}

}  // namespace GameData
