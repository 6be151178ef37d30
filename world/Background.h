// The scenario's background picture, drawn under every map object: columns x
// rows tiles of 160 x 160 map pixels, each a 16-bit sprite.
//
// Record, little-endian: ID i32, then "BCKG", columns i16, rows i16, 8 zero
// bytes, then columns x rows "GFX " sprite records, row by row, columns
// fastest.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/Data/DataObject.h"
#include "engine/Gfx/Sprite.h"
#include "platform/display/Direct3D.h"

namespace GameData {

inline constexpr int32_t kBackgroundTileSize = 160;
inline constexpr int32_t kBackgroundHeaderSize = 16;

class TBackground : public Data::TDataObject {
public:
    // The flag is kept and not used.
    explicit TBackground(uint8_t flag = 0) : Flag(flag) {}
    ~TBackground() override = default;
    TBackground(const TBackground&) = delete;
    TBackground& operator=(const TBackground&) = delete;

    // A bad header, a tile count the stream cannot hold, a tile that is not
    // 16 bits per pixel and any error while a tile is read raise
    // "Invalid data.".
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) const override;
    // No tiles, columns and rows 0.
    void Clear() override;

    // Every tile, frame 0, at (clip left + c x 160 - view x, clip top + r x 160
    // - view y), clipped to the clip rectangle; nothing without tiles.
    void Draw(IDirectDrawSurface7* surface, int32_t viewX, const RECT& clip, int32_t viewY);
    // The part of clip that Draw with these arguments wholly covers with
    // opaque tile pixels (empty where that is not certain): the tiles under
    // it are opaque blits of at least a tile's size.
    RECT CoveredPart(int32_t viewX, const RECT& clip, int32_t viewY) const;

    // Row r, column c.
    Gfx::TSprite* Tile(int32_t column, int32_t row) const { return Tiles[size_t(row) * size_t(Columns) + size_t(column)].get(); }

    int16_t Columns = 0, Rows = 0;
    std::vector<std::unique_ptr<Gfx::TSprite>> Tiles;  // row by row
    uint8_t Flag;
};

}  // namespace GameData
