// Movement on the square map: the cost of one step, the move-range fill that
// groups and the map screen use, the distance fill of computer players, the
// paths and approach squares taken from them, and the direction tables.
//
// Everything reads the map through a TMapLayers view that the scenario hands
// in with each call (runtime heights and move costs, its group grid and the
// three height thresholds); TMapPaths owns the range map, the distance map and
// the path buffer. No locks: the main thread writes the range map and the path
// buffer, a computer side's thread fills the distance map under the world lock.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/Data/Containers.h"

namespace GameData {

class TGroup;

// Directions 0..7 and their steps; every fill and path walk visits
// neighbours in this order.
inline constexpr int32_t kDirectionCount = 8;
inline constexpr int32_t kDirectionDx[kDirectionCount] = {0, 1, 1, 1, 0, -1, -1, -1};
inline constexpr int32_t kDirectionDy[kDirectionCount] = {1, 1, 0, -1, -1, -1, 0, 1};

// The direction whose step has the signs of (to - from); 0 for one square.
int32_t GetStepDirection(int32_t fromX, int32_t fromY, int32_t toX, int32_t toY);
// The direction toward a distant square: the one of the eight whose angle
// lies within 22.5 degrees of the line's; 0 for one square. Decided in
// integers, so every machine turns alike.
int32_t GetDirectionTowards(int32_t fromX, int32_t fromY, int32_t toX, int32_t toY);

// The 16 squares at distance 2 around a square, in order.
inline constexpr int32_t kRingCount = 16;
inline constexpr int32_t kRingDx[kRingCount] = {0, 1, 2, 2, 2, 2, 2, 1, 0, -1, -2, -2, -2, -2, -2, -1};
inline constexpr int32_t kRingDy[kRingCount] = {2, 2, 2, 1, 0, -1, -2, -2, -2, -2, -2, -1, 0, 1, 2, 2};

// A step that cannot be taken, and a square the move range did not reach.
inline constexpr int32_t kImpassable = 255;
inline constexpr uint8_t kUnreached = 255;
// The move range holds cumulated step costs up to this.
inline constexpr int32_t kMoveRangeCap = 200;
// The path buffer: up to 255 steps, the target also kept in the last entry.
inline constexpr int32_t kPathBufferLength = 256;
// The distance fill's limit in the approach search of computer players.
inline constexpr int32_t kApproachLimit = 10000;

struct TPathSquare {
    int16_t x = 0;
    int16_t y = 0;
    bool operator==(const TPathSquare&) const = default;
};

// The map as movement sees it. All per-square arrays are indexed
// y * Width + x; Groups may be null (no group stands anywhere).
struct TMapLayers {
    int32_t Width = 0;
    int32_t Height = 0;
    const int16_t* Heights = nullptr;
    const uint8_t* MoveCosts = nullptr;
    TGroup* const* Groups = nullptr;
    int32_t HeightDiffMild = 0;
    int32_t HeightDiffSteep = 0;
    int32_t HeightDiffBlocked = 0;

    bool IsInside(int32_t x, int32_t y) const { return x >= 0 && y >= 0 && x < Width && y < Height; }
    int32_t Index(int32_t x, int32_t y) const { return y * Width + x; }
    // The group on a square; null outside the map.
    TGroup* GroupAt(int32_t x, int32_t y) const {
        return Groups && IsInside(x, y) ? Groups[Index(x, y)] : nullptr;
    }
};

// Tells whether a group on the grid lets the moving side pass (it is the
// side's own or an ally's). An empty one lets no group pass.
using TLetsPass = std::function<bool(const TGroup*)>;
// Tells whether a square is an entrance square of some city.
using TIsCitySquare = std::function<bool(int32_t x, int32_t y)>;

// The cost of a step between neighbouring squares, 1 to 255, on the runtime
// layers; 255 (also for a square outside the map) means it cannot be taken.
int32_t StepCost(const TMapLayers& map, int32_t fromX, int32_t fromY, int32_t toX, int32_t toY);
// 255 when a group that does not let the side pass stands on the target
// square, else StepCost.
int32_t StepCostForPlayer(const TMapLayers& map, int32_t fromX, int32_t fromY, int32_t toX, int32_t toY,
                          const TLetsPass& letsPass);
// Both squares inside the map and their height difference below the
// blocking threshold.
bool CanStep(const TMapLayers& map, int32_t x1, int32_t y1, int32_t x2, int32_t y2);

class TMapPaths {
public:
    // The move range from one square, or from several (every seed gets 0):
    // cumulated step costs up to 200 for the moving side, 255 beyond.
    // Seeds outside the map add nothing.
    void ComputeMoveRange(const TMapLayers& map, int32_t x, int32_t y, const TLetsPass& letsPass);
    void ComputeMoveRangeFrom(const TMapLayers& map, const std::vector<TPathSquare>& seeds,
                              const TLetsPass& letsPass);
    // Inside the map and reached by the last move-range fill.
    bool IsInRange(int32_t x, int32_t y) const;
    // 255 outside the map or before any fill.
    int32_t GetRange(int32_t x, int32_t y) const;

    // The distance fill of computer players: cumulated step costs up to the
    // limit, groups ignored, an impossible step costing the limit.
    void ComputeDistanceMap(const TMapLayers& map, int32_t x, int32_t y, int32_t limit);
    // The last distance fill's value; its limit outside the map (unreachable).
    int32_t GetDistance(int32_t x, int32_t y) const;
    int32_t ComputeDistance(const TMapLayers& map, int32_t fromX, int32_t fromY, int32_t toX, int32_t toY,
                            int32_t limit);

    // The path from the start to the target along the move range (which
    // must have been filled from the start for the same side) into the path
    // buffer: the squares after the start up to the target in entries 0..
    // steps - 1, the target also in entry 255. Returns the steps, 0 when
    // start and target are one square (buffer untouched), -1 when the target
    // is outside the map, unreached or more than 255 steps away.
    int32_t FindPath(const TMapLayers& map, int32_t startX, int32_t startY, int32_t targetX, int32_t targetY,
                     const TLetsPass& letsPass);
    // The path from a seed of the last fill (range 0) to (x, y), the seed
    // included, into entries 0..count - 1. Returns the count or -1.
    int32_t FindPathToNearestSource(const TMapLayers& map, int32_t x, int32_t y, const TLetsPass& letsPass);

    // Walks back from the target along the move range filled from the
    // group's square to the first square whose range is within the action
    // points. Outputs -1 unless found.
    bool FindStepWithinReach(const TMapLayers& map, int32_t targetX, int32_t targetY, int32_t groupX,
                             int32_t groupY, int32_t actionPoints, int32_t& outX, int32_t& outY) const;
    // For a computer side's group at (groupX, groupY) moving toward (x, y):
    // fills the distance map from the group and walks back from (x, y) to
    // the first free, non-entrance square within its reach (the action
    // points above 10, else 100); (x, y) becomes it. A group already on
    // (x, y) takes the nearest free square instead.
    bool FindApproachSquare(const TMapLayers& map, int32_t& x, int32_t& y, int32_t groupX, int32_t groupY,
                            int32_t actionPoints, const TIsCitySquare& isCitySquare);

    // The reached square with the lowest range from which the attacker can
    // step onto the target's square: the 16-square ring when the target is
    // deployed (or deploying), else its 8 neighbours; the square must be free
    // or hold the attacker itself while it is packed.
    bool FindAttackSquare(const TMapLayers& map, int32_t targetX, int32_t targetY, bool targetSpread,
                          const TGroup* attacker, bool attackerPacked, int32_t& outX, int32_t& outY) const;
    // The reached entrance square with the lowest range (first in order on
    // ties): free, holding the group itself while it is packed, or, when
    // othersMayStand, holding a group that lets the group's side pass.
    bool FindEntrySquare(const TMapLayers& map, const std::vector<TPathSquare>& entrances, const TGroup* group,
                         bool groupPacked, bool othersMayStand, const TLetsPass& letsPass, int32_t& outX,
                         int32_t& outY) const;

    // The square nearest to (x, y) (squared distance; ties to the first in
    // row order) that the move range reached and no group stands on; the
    // free form also skips city entrance squares. Unchanged when none.
    bool FindNearestReachableSquare(const TMapLayers& map, int32_t& x, int32_t& y) const;
    bool FindNearestFreeSquare(const TMapLayers& map, int32_t& x, int32_t& y, const TIsCitySquare& isCitySquare) const;

    TPathSquare Path[kPathBufferLength] = {};
    const Data::TDynamicArray<uint8_t>& RangeMap() const { return range_; }
    const Data::TDynamicArray<int32_t>& DistanceMap() const { return distance_; }

private:
    bool FindNearest(const TMapLayers& map, int32_t& x, int32_t& y, const TIsCitySquare* isCitySquare) const;

    Data::TDynamicArray<uint8_t> range_;
    int32_t rangeWidth_ = 0;
    int32_t rangeHeight_ = 0;
    Data::TDynamicArray<int32_t> distance_;
    int32_t distanceWidth_ = 0;
    int32_t distanceHeight_ = 0;
    int32_t distanceLimit_ = kApproachLimit;
};

}  // namespace GameData
