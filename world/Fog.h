// A side's fog of war: one byte per map square, 0 never seen, 1 seen
// before, 2 visible now. Its size is the scenario's map size when the fog
// is built. The stored record is the ID and the bytes row by row; the size
// is not stored (it is the scenario's).
//
// Sight comes from the side's and its allies' groups (line of sight over the
// map's heights), from script areas kept visible and from the sight squares
// of the cities the side can see into; the scenario drives the
// recomputation (TScenario::RefreshSight).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/Data/Containers.h"
#include "engine/Data/DataObject.h"
#include "engine/Gfx/Sprite.h"
#include "world/Area.h"
#include "world/Group.h"
#include "world/Sight.h"

namespace GameData {

class TPlayer;
class TScenario;

enum TFogState : uint8_t {
    fsUnknown = 0,
    fsSeen = 1,
    fsVisible = 2,
};

class TFog : public Data::TDataObject {
public:
    // The bytes (all 0), the work maps and the small-map picture for the
    // scenario's map size; "Cannot construct TFog object!" when any of them
    // cannot be made.
    explicit TFog(TPlayer* player);
    ~TFog() override;

    // Copies the other fog's bytes (the same map size).
    void Assign(const Data::TDataObject& source) override;
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) const override;
    // Every square 0.
    void Clear() override;

    // The byte of a square, or fallback outside the map.
    uint8_t GetState(int32_t x, int32_t y, uint8_t fallback) const;
    void SetState(int32_t x, int32_t y, uint8_t state);
    void Reset() { Clear(); }
    // Every 2 becomes 1.
    void DimVisible() { Grid().DimVisible(); }

    // ---- sight ----
    // The sources: every group on the map of this side or an ally, the
    // side's kept-visible areas, the sight squares (else the occupied
    // squares) of every city the side can see into.
    void CollectSources();
    void ClearSources();
    // Dims, then every source group's line of sight in list order, then
    // every source area's squares become visible.
    void Recompute();
    void ComputeSight(int32_t sourceGroupIndex);
    // One step of the line-of-sight walk (see TSightWork::SightStep) with the
    // game-wide sight numbers.
    bool SightStep(TSightSquare a, const TSightSquare* b, TSightSquare origin, TSightSquare t);
    void RevealSourceArea(int32_t sourceAreaIndex);

    // ---- areas ----
    // Every square of the area below the level gets the level.
    void RevealArea(const TArea& area, uint8_t level) { Grid().RevealArea(area, level); }
    // Every square of the area not visible now becomes 0.
    void ForgetArea(const TArea& area) { Grid().ForgetArea(area); }
    bool AnyVisible(const TArea& area) const { return Grid().AnyVisible(area); }
    bool AllSeen(const TArea& area) const { return Grid().AllSeen(area); }

    // ---- drawing ----
    // Redraws the small-map picture: the fog's shades, then every owned
    // group on the map standing on a visible square in its owner's colour.
    void UpdateMinimap();
    // The two fog-edge tiles the map view draws over a square (game-wide
    // sprites; null for none or a sprite the game-wide data lacks).
    void GetEdgeTiles(int32_t x, int32_t y, Gfx::TSprite*& visibleTile, Gfx::TSprite*& seenTile) const;
    // The tiles the map view draws over the square, in order: as
    // GetEdgeTiles, less a visible-edge tile that an opaque seen-edge tile
    // (a square never seen) covers wholly.
    void GetDrawnEdgeTiles(int32_t x, int32_t y, Gfx::TSprite*& first, Gfx::TSprite*& second) const;
    // As GetDrawnEdgeTiles, from the square's two tile numbers (see
    // TFogGrid::GetEdgeTiles).
    static void DrawnEdgeTilesOf(int32_t visibleTile, int32_t seenTile, Gfx::TSprite*& first, Gfx::TSprite*& second);
    // The edge-tile numbers of TFogGrid::GetEdgeTiles for the squares
    // firstX .. firstX + count - 1 of row y, into visibleTiles and seenTiles
    // (count each), each square's neighbours read once for the row.
    void GetEdgeTileRow(int32_t y, int32_t firstX, int32_t count, int32_t* visibleTiles, int32_t* seenTiles) const;

    TFogGrid Grid() const { return TFogGrid{Width, Height, const_cast<uint8_t*>(Visibility.data())}; }

    TPlayer* Player;
    TScenario* Scenario;
    int32_t Width = 0;
    int32_t Height = 0;
    std::vector<uint8_t> Visibility;
    // Width x height, 32-bit premultiplied alpha (0xFF20).
    std::unique_ptr<Gfx::TSprite> Minimap;
    Data::TObjectList<TGroup> SourceGroups{false};
    Data::TObjectList<TArea> SourceAreas{false};
    TSightWork Work;
};

}  // namespace GameData
