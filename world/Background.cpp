/*
 * Reads, writes and draws a picture made of a grid of tiles, and works out which part of a view it
 * hides completely. Draw and CoveredPart pick their tiles with the same FirstTile and EndTile
 * calls, so both speak of the same tiles. Tiles holds Columns x Rows entries row by row, and the
 * three change together.
 */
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
    // Checked before the vector is allocated; otherwise a header of 32767 x 32767 would ask for
    // over a thousand million entries.
    Data::CheckStreamCount(stream, count, 4 + Gfx::kSpriteHeaderSize);
    // Read into a local list, so the old tiles and their dimensions stay usable when a tile raises
    // an error.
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

namespace {

// The first tile under world pixel from, and one past the last under the
// pixel before to, each within 0 .. count.
int32_t FirstTile(int64_t from, int32_t count) {
    // World pixel 330 lies in tile 2, and a negative pixel gives tile 0.
    return int32_t(std::clamp<int64_t>(from < 0 ? 0 : from / kBackgroundTileSize, 0, count));
}
int32_t EndTile(int64_t to, int32_t count) {
    // The end is exclusive: 320 gives 2, because pixel 319 is the last of tile 1, while 321 gives
    // 3.
    return int32_t(std::clamp<int64_t>(to <= 0 ? 0 : (to - 1) / kBackgroundTileSize + 1, 0, count));
}

}  // namespace

void TBackground::Draw(IDirectDrawSurface7* surface, int32_t viewX, const RECT& clip, int32_t viewY) {
    if (Columns <= 0 || Rows <= 0 || clip.left >= clip.right || clip.top >= clip.bottom) return;
    // Only the tiles under the clip rectangle: world pixels viewX to viewX +
    // its width, and the same down.
    const int64_t width = int64_t(clip.right) - clip.left, height = int64_t(clip.bottom) - clip.top;
    // A view of 640 pixels from 100 ends at 740 and takes the tiles 0 to 4.
    const int32_t c0 = FirstTile(viewX, Columns), c1 = EndTile(int64_t(viewX) + width, Columns);
    const int32_t r0 = FirstTile(viewY, Rows), r1 = EndTile(int64_t(viewY) + height, Rows);
    for (int32_t r = r0; r < r1; ++r)
        for (int32_t c = c0; c < c1; ++c)
            Tile(c, r)->Draw(surface, 0, Gfx::Clamp32(int64_t(clip.left) + c * kBackgroundTileSize - viewX),
                             Gfx::Clamp32(int64_t(clip.top) + r * kBackgroundTileSize - viewY), &clip);
}

RECT TBackground::CoveredPart(int32_t viewX, const RECT& clip, int32_t viewY) const {
    const RECT none{0, 0, 0, 0};
    if (Columns <= 0 || Rows <= 0 || clip.left >= clip.right || clip.top >= clip.bottom) return none;
    const int64_t width = int64_t(clip.right) - clip.left, height = int64_t(clip.bottom) - clip.top;
    const int32_t c0 = FirstTile(viewX, Columns), c1 = EndTile(int64_t(viewX) + width, Columns);
    const int32_t r0 = FirstTile(viewY, Rows), r1 = EndTile(int64_t(viewY) + height, Rows);
    if (c0 >= c1 || r0 >= r1) return none;
    for (int32_t r = r0; r < r1; ++r)
        for (int32_t c = c0; c < c1; ++c) {
            const Gfx::TSprite* tile = Tile(c, r);
            // One tile with alpha, a colour key or too small a size lets something show through,
            // and then no part is reported at all.
            if (!tile->HasSurfaces() || tile->HasAlpha() || tile->ColorKey() != Gfx::kNoColorKey ||
                tile->GetAnimationLength() < 1 || tile->Width() < kBackgroundTileSize ||
                tile->Height() < kBackgroundTileSize)
                return none;
            const DDSurfacePtr source = tile->Surface(0);
            // A lost DirectDraw surface has no pixels to blit, so its tile cannot count as
            // covering.
            if (!source || source->IsLost() != DD_OK) return none;
        }
    // The tiles' world pixels within the clip's, in surface pixels.
    const int64_t left = std::max<int64_t>(viewX, 0), top = std::max<int64_t>(viewY, 0);
    // The view is cut to the picture and moved back to the surface: view x -50, width 200 and clip
    // left 10 leave world pixels 0 to 150, which are 60 to 210 on the surface.
    const int64_t right = std::min<int64_t>(int64_t(viewX) + width, int64_t(Columns) * kBackgroundTileSize);
    const int64_t bottom = std::min<int64_t>(int64_t(viewY) + height, int64_t(Rows) * kBackgroundTileSize);
    if (left >= right || top >= bottom) return none;
    return RECT{Gfx::Clamp32(clip.left + left - viewX), Gfx::Clamp32(clip.top + top - viewY),
                Gfx::Clamp32(clip.left + right - viewX), Gfx::Clamp32(clip.top + bottom - viewY)};
}

}  // namespace GameData
