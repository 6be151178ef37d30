// Line of sight over the map's heights, and the fog-byte helpers a side's
// fog is built from.
//
// What a side sees stops walks and starts conversations on every machine of
// a network game, so the arithmetic here is fixed: double precision, left to
// right, every conversion to an integer truncating, no contraction (world/
// builds with -ffp-contract=off), and an arc tangent of our own made of
// additions, multiplications and divisions only, so that every machine gets
// the same bits whatever its C library picks at run time.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Gfx/Sprite.h"
#include "world/Area.h"

namespace GameData {

// atan2(y, x) in radians, from -pi to pi; 0 for (0, 0). At most a unit in
// the last place from the true value, and the same bits on every machine.
double SightArcTangent(double y, double x);

// The sight numbers of the game-wide data.
struct TSightRules {
    int32_t AngleTolerance = 0;  // degrees
    int32_t EyeHeight = 0;
    int32_t DistanceScale = 0;
    // The game-wide data's numbers (all 0 without game-wide data).
    static TSightRules FromGameWide();
};

struct TSightSquare {
    int32_t X = 0, Y = 0;
};

// A side's fog bytes over the map (not owned): row by row, y * width + x;
// 0 never seen, 1 seen before, 2 visible now.
struct TFogGrid {
    int32_t Width = 0, Height = 0;
    uint8_t* Bytes = nullptr;

    bool IsInside(int32_t x, int32_t y) const { return x >= 0 && y >= 0 && x < Width && y < Height; }
    // The byte, or fallback outside the map.
    uint8_t Get(int32_t x, int32_t y, uint8_t fallback) const {
        return IsInside(x, y) ? Bytes[size_t(y) * size_t(Width) + size_t(x)] : fallback;
    }
    void Set(int32_t x, int32_t y, uint8_t state) {
        if (IsInside(x, y)) Bytes[size_t(y) * size_t(Width) + size_t(x)] = state;
    }

    // Every 2 becomes 1.
    void DimVisible();
    // Every square of the area below the level gets the level.
    void RevealArea(const TArea& area, uint8_t level);
    // Every square of the area that is not visible now becomes 0.
    void ForgetArea(const TArea& area);
    // Some square of the area is visible now (false for an empty area).
    bool AnyVisible(const TArea& area) const;
    // No square of the area is unknown (true for an empty area; squares off
    // the map do not count).
    bool AllSeen(const TArea& area) const;
    // The two fog-edge tiles over a square, as game-wide sprite numbers: the
    // first from the 3 x 3 squares around it that are visible now (-1, none,
    // when all nine are), the second from those seen at least once (always
    // one of 522 to 1033). Bit 0 is (x - 1, y - 1), bit 1 (x, y - 1), ...,
    // bit 8 (x + 1, y + 1); squares off the map count as unknown.
    void GetEdgeTiles(int32_t x, int32_t y, int32_t& visibleTile, int32_t& seenTile) const;
    // The small-map picture's pixels (0xAARRGGBB, width x height, row by
    // row): clear for a visible square, half dark for one seen before, dark
    // for an unknown one.
    void FillMinimap(uint32_t* pixels) const;
};

// The first fog-edge tiles among the game-wide sprites.
inline constexpr int32_t kFirstVisibleEdgeTile = 10;
inline constexpr int32_t kFirstSeenEdgeTile = 522;

// The small map's box on the map screen, in pixels.
inline constexpr int32_t kMinimapBoxWidth = 137, kMinimapBoxHeight = 110;
struct TMinimapSize {
    int32_t Width = 0, Height = 0;
};
// The size of the small map of a map of that many squares: its shape fitted
// into the box, as wide as the box unless that makes it too high, then as
// high (integer divisions; nothing for a map without squares). The
// scenario's picture of the map is made at this size.
TMinimapSize FitMinimap(int32_t squaresAcross, int32_t squaresDown);

// The colour of a group's owner on the small map (indices above 4 count as 0).
uint32_t MinimapOwnerColour(uint8_t colourIndex);
// Marks a group at (x, y) on the small-map pixels: its own pixel in the
// colour, its four neighbours on the map in the colour with alpha 0.
void MarkMinimapGroup(uint32_t* pixels, int32_t width, int32_t height, int32_t x, int32_t y, uint32_t colour);

// The line-of-sight work maps of one fog, allocated once for the map's size.
// Each pass starts with every budget -1 (no line of sight arrived) and every
// angle -90 (resetting only what the pass before wrote). The budgets are 32-bit: a sight budget s * 6 - 3 does not fit
// 16 bits for the sight scripts can set.
class TSightWork {
public:
    void Resize(int32_t width, int32_t height);

    // One group's sight from the origin square with sight s (at least 2 by
    // the caller): the origin and every square a line of sight reaches with
    // budget left and an elevation angle within the tolerance become
    // visible in the fog, then the origin's eight neighbours on the map.
    // Nothing for an origin off the map. heights: the runtime height layer.
    void ComputeSight(const int16_t* heights, TFogGrid fog, TSightSquare origin, int32_t sight,
                      const TSightRules& rules);

    // One step of the ring walk: T's budget and angle through its diagonal
    // inner neighbour A and, when given, its straight inner neighbour B.
    // False (nothing changed) when T, A or B is off the map or no budget is
    // left; T may succeed without becoming visible.
    bool SightStep(const int16_t* heights, TFogGrid fog, TSightSquare a, const TSightSquare* b, TSightSquare origin,
                   TSightSquare t, const TSightRules& rules);

    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    // The work maps as the last pass left them (-1 and -90 off the map).
    int32_t Budget(int32_t x, int32_t y) const;
    int32_t Angle(int32_t x, int32_t y) const;

private:
    size_t Index(int32_t x, int32_t y) const { return size_t(y) * size_t(width_) + size_t(x); }
    void ResetRect(int32_t left, int32_t top, int32_t right, int32_t bottom);

    int32_t width_ = 0, height_ = 0;
    // The rectangle of the squares written since the last reset.
    struct TTouched {
        int32_t Left = INT32_MAX, Top = INT32_MAX, Right = INT32_MIN, Bottom = INT32_MIN;
        void Add(TSightSquare s) {
            Left = s.X < Left ? s.X : Left;
            Top = s.Y < Top ? s.Y : Top;
            Right = s.X > Right ? s.X : Right;
            Bottom = s.Y > Bottom ? s.Y : Bottom;
        }
    };
    TTouched touched_;
    std::vector<int32_t> budgets_;
    // Whole degrees from -180 to 180 (a negative distance scale can give
    // angles beyond a right angle).
    std::vector<int16_t> angles_;
};

}  // namespace GameData
