#include "world/Background.h"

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
    if (Columns <= 0 || Rows <= 0) return;
    for (int32_t r = 0; r < Rows; ++r)
        for (int32_t c = 0; c < Columns; ++c)
            Tile(c, r)->Draw(surface, 0, Gfx::Clamp32(int64_t(clip.left) + c * kBackgroundTileSize - viewX),
                             Gfx::Clamp32(int64_t(clip.top) + r * kBackgroundTileSize - viewY), &clip);
}

}  // namespace GameData
