#include "world/MapPaths.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace GameData {

namespace {

// A step between two squares of the map, given by index.
inline int32_t StepCostAt(const TMapLayers& map, int32_t from, int32_t to, bool diagonal) {
    int32_t b = map.MoveCosts[to];
    if (b == kImpassable) return kImpassable;
    if (diagonal) b += b / 2;
    int32_t fromHeight = map.Heights[from], toHeight = map.Heights[to];
    int32_t d = std::abs(toHeight - fromHeight);
    if (d >= map.HeightDiffBlocked) return kImpassable;
    if (d >= map.HeightDiffSteep)
        b = toHeight < fromHeight ? b - b / 4 : b + b / 2;
    else if (d >= map.HeightDiffMild)
        b = toHeight < fromHeight ? b - b / 4 : b + b / 4;
    // A dear step counts as one that cannot be taken, as the callers test for.
    if (b > kImpassable) b = kImpassable;
    return b < 1 ? 1 : b;
}

inline int32_t StepCostForPlayerAt(const TMapLayers& map, int32_t from, int32_t to, bool diagonal,
                            const TLetsPass& letsPass) {
    if (map.Groups)
        if (const TGroup* group = map.Groups[to])
            if (!letsPass || !letsPass(group)) return kImpassable;
    return StepCostAt(map, from, to, diagonal);
}

}  // namespace

int32_t StepCost(const TMapLayers& map, int32_t fromX, int32_t fromY, int32_t toX, int32_t toY) {
    if (!map.IsInside(fromX, fromY) || !map.IsInside(toX, toY)) return kImpassable;
    return StepCostAt(map, map.Index(fromX, fromY), map.Index(toX, toY), fromX != toX && fromY != toY);
}

int32_t StepCostForPlayer(const TMapLayers& map, int32_t fromX, int32_t fromY, int32_t toX, int32_t toY,
                          const TLetsPass& letsPass) {
    if (!map.IsInside(fromX, fromY) || !map.IsInside(toX, toY)) return kImpassable;
    return StepCostForPlayerAt(map, map.Index(fromX, fromY), map.Index(toX, toY), fromX != toX && fromY != toY,
                               letsPass);
}

int32_t GetStepDirection(int32_t fromX, int32_t fromY, int32_t toX, int32_t toY) {
    int32_t sx = (toX > fromX) - (toX < fromX), sy = (toY > fromY) - (toY < fromY);
    for (int32_t d = 0; d < kDirectionCount; ++d)
        if (kDirectionDx[d] == sx && kDirectionDy[d] == sy) return d;
    return 0;
}

int32_t GetDirectionTowards(int32_t fromX, int32_t fromY, int32_t toX, int32_t toY) {
    int64_t dx = int64_t(toX) - fromX, dy = int64_t(toY) - fromY;  // y down, as on the map
    if (dx == 0 && dy == 0) return 0;
    int64_t ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
    // Within 22.5 degrees of an axis: the smaller side below the larger
    // times tan 22.5 = sqrt 2 - 1, that is (small + large)^2 < 2 large^2.
    // No line between two squares meets such a boundary exactly.
    bool alongX = (ay + ax) * (ay + ax) < 2 * ax * ax;
    bool alongY = (ax + ay) * (ax + ay) < 2 * ay * ay;
    int64_t sx = alongY ? 0 : (dx > 0) - (dx < 0), sy = alongX ? 0 : (dy > 0) - (dy < 0);
    return GetStepDirection(0, 0, int32_t(sx), int32_t(sy));
}

bool CanStep(const TMapLayers& map, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    if (!map.IsInside(x1, y1) || !map.IsInside(x2, y2)) return false;
    int32_t d = std::abs(map.Heights[map.Index(x2, y2)] - map.Heights[map.Index(x1, y1)]);
    return d < map.HeightDiffBlocked;
}

namespace {

// The squares waiting in a fill. A square is queued at most once at a time:
// the value it carries is read when it is taken out, so its neighbours see
// its cheapest cost found so far, and the values do not depend on the order.
// Every square of the map then fits at once.
class TFillQueue {
public:
    explicit TFillQueue(const TMapLayers& map) : map_(map) {
        // Squares wait as pairs of 16-bit values.
        Data::CheckData(map.Width >= 0 && map.Height >= 0 && map.Width <= INT16_MAX && map.Height <= INT16_MAX);
        queue_.SetCount(2 * map.Width * map.Height + 1);
        queued_.SetCount(map.Width * map.Height);
    }
    bool IsEmpty() const { return queue_.IsEmpty(); }
    void Push(int32_t x, int32_t y) {
        uint8_t& queued = queued_[map_.Index(x, y)];
        if (queued) return;
        queued = 1;
        queue_.Push(static_cast<int16_t>(x));
        queue_.Push(static_cast<int16_t>(y));
    }
    void Pop(int32_t& x, int32_t& y) {
        x = queue_.Pop();
        y = queue_.Pop();
        queued_[map_.Index(x, y)] = 0;
    }

private:
    const TMapLayers& map_;
    Data::TQueue<int16_t> queue_;
    Data::TDynamicArray<uint8_t> queued_;
};

// Lowers each neighbour's value to value(s) + cost(s, n) while that stays
// within the cap, until nothing changes.
template <class Value, class Cost>
void Fill(const TMapLayers& map, TFillQueue& queue, Value* values, int32_t cap, Cost cost) {
    while (!queue.IsEmpty()) {
        int32_t x, y;
        queue.Pop(x, y);
        int32_t from = map.Index(x, y);
        int64_t base = values[from];
        for (int32_t d = 0; d < kDirectionCount; ++d) {
            int32_t nx = x + kDirectionDx[d], ny = y + kDirectionDy[d];
            if (!map.IsInside(nx, ny)) continue;
            int32_t to = map.Index(nx, ny);
            int64_t total = cost(from, to, kDirectionDx[d] != 0 && kDirectionDy[d] != 0) + base;
            Value& value = values[to];
            if (total <= cap && total < static_cast<int64_t>(value)) {
                value = static_cast<Value>(total);
                queue.Push(nx, ny);
            }
        }
    }
}

int64_t SquaredDistance(int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
    int64_t dx = x2 - x1, dy = y2 - y1;
    return dx * dx + dy * dy;
}

// Only for squares inside the map, whose coordinates fit.
TPathSquare Square(int32_t x, int32_t y) { return {static_cast<int16_t>(x), static_cast<int16_t>(y)}; }

}  // namespace

void TMapPaths::ComputeMoveRange(const TMapLayers& map, int32_t x, int32_t y, const TLetsPass& letsPass) {
    std::vector<TPathSquare> seeds;
    if (map.IsInside(x, y)) seeds.push_back(Square(x, y));
    ComputeMoveRangeFrom(map, seeds, letsPass);
}

void TMapPaths::ComputeMoveRangeFrom(const TMapLayers& map, const std::vector<TPathSquare>& seeds,
                                     const TLetsPass& letsPass) {
    TFillQueue queue(map);
    range_.SetCount(map.Width * map.Height);
    rangeWidth_ = map.Width;
    rangeHeight_ = map.Height;
    std::memset(range_.Items(), kUnreached, static_cast<size_t>(range_.Count()));
    for (const TPathSquare& seed : seeds) {
        if (!map.IsInside(seed.x, seed.y)) continue;
        range_[map.Index(seed.x, seed.y)] = 0;
        queue.Push(seed.x, seed.y);
    }
    Fill(map, queue, range_.Items(), kMoveRangeCap, [&](int32_t from, int32_t to, bool diagonal) {
        return StepCostForPlayerAt(map, from, to, diagonal, letsPass);
    });
}

int32_t TMapPaths::GetRange(int32_t x, int32_t y) const {
    if (x < 0 || y < 0 || x >= rangeWidth_ || y >= rangeHeight_) return kUnreached;
    return range_[y * rangeWidth_ + x];
}

bool TMapPaths::IsInRange(int32_t x, int32_t y) const { return GetRange(x, y) != kUnreached; }

void TMapPaths::ComputeDistanceMap(const TMapLayers& map, int32_t x, int32_t y, int32_t limit) {
    TFillQueue queue(map);
    distance_.SetCount(map.Width * map.Height);
    distanceWidth_ = map.Width;
    distanceHeight_ = map.Height;
    distanceLimit_ = limit;
    for (int32_t& d : distance_) d = limit;
    if (!map.IsInside(x, y)) return;
    distance_[map.Index(x, y)] = 0;
    queue.Push(x, y);
    // Groups are ignored; a step that cannot be taken costs the limit, so it
    // never lowers a value.
    Fill(map, queue, distance_.Items(), limit, [&](int32_t from, int32_t to, bool diagonal) {
        int32_t c = StepCostAt(map, from, to, diagonal);
        return c == kImpassable ? limit : c;
    });
}

int32_t TMapPaths::GetDistance(int32_t x, int32_t y) const {
    if (x < 0 || y < 0 || x >= distanceWidth_ || y >= distanceHeight_) return distanceLimit_;
    return distance_[y * distanceWidth_ + x];
}

int32_t TMapPaths::ComputeDistance(const TMapLayers& map, int32_t fromX, int32_t fromY, int32_t toX, int32_t toY,
                                   int32_t limit) {
    ComputeDistanceMap(map, fromX, fromY, limit);
    return GetDistance(toX, toY);
}

namespace {

// The neighbour p of (x, y) with the smallest cost(p, (x, y)) + value(p),
// the first in direction order on ties; returns that sum.
template <class ValueAt, class Cost>
int32_t CheapestPredecessor(const TMapLayers& map, int32_t x, int32_t y, ValueAt valueAt, Cost cost,
                            int32_t& px, int32_t& py) {
    int32_t best = INT32_MAX;
    for (int32_t d = 0; d < kDirectionCount; ++d) {
        int32_t nx = x + kDirectionDx[d], ny = y + kDirectionDy[d];
        if (!map.IsInside(nx, ny)) continue;
        int32_t sum = cost(nx, ny, x, y) + valueAt(nx, ny);
        if (sum < best) {
            best = sum;
            px = nx;
            py = ny;
        }
    }
    return best;
}

}  // namespace

int32_t TMapPaths::FindPath(const TMapLayers& map, int32_t startX, int32_t startY, int32_t targetX,
                            int32_t targetY, const TLetsPass& letsPass) {
    if (!map.IsInside(targetX, targetY)) return -1;
    if (startX == targetX && startY == targetY) return 0;
    if (!IsInRange(targetX, targetY)) return -1;
    auto range = [this](int32_t x, int32_t y) { return GetRange(x, y); };
    auto cost = [&](int32_t fx, int32_t fy, int32_t tx, int32_t ty) {
        return StepCostForPlayer(map, fx, fy, tx, ty, letsPass);
    };
    int32_t x = targetX, y = targetY;
    int32_t n = kPathBufferLength - 1;
    Path[n] = Square(x, y);
    while (n > 0 && !(x == startX && y == startY)) {
        if (CheapestPredecessor(map, x, y, range, cost, x, y) >= kImpassable) return -1;
        Path[--n] = Square(x, y);
    }
    if (!(x == startX && y == startY)) return -1;
    int32_t steps = kPathBufferLength - 1 - n;
    for (int32_t i = 0; i < steps; ++i) Path[i] = Path[n + 1 + i];
    return steps;
}

int32_t TMapPaths::FindPathToNearestSource(const TMapLayers& map, int32_t x, int32_t y, const TLetsPass& letsPass) {
    if (!map.IsInside(x, y) || !IsInRange(x, y)) return -1;
    auto range = [this](int32_t px, int32_t py) { return GetRange(px, py); };
    auto cost = [&](int32_t fx, int32_t fy, int32_t tx, int32_t ty) {
        return StepCostForPlayer(map, fx, fy, tx, ty, letsPass);
    };
    int32_t n = kPathBufferLength - 1;
    Path[n] = Square(x, y);
    while (n > 0 && GetRange(x, y) > 0) {
        if (CheapestPredecessor(map, x, y, range, cost, x, y) >= kImpassable) return -1;
        Path[--n] = Square(x, y);
    }
    if (GetRange(x, y) > 0) return -1;
    int32_t count = kPathBufferLength - n;
    for (int32_t i = 0; i < count; ++i) Path[i] = Path[n + i];
    return count;
}

bool TMapPaths::FindStepWithinReach(const TMapLayers& map, int32_t targetX, int32_t targetY, int32_t groupX,
                                    int32_t groupY, int32_t actionPoints, int32_t& outX, int32_t& outY) const {
    outX = outY = -1;
    if (!map.IsInside(targetX, targetY) || !IsInRange(targetX, targetY)) return false;
    auto range = [this](int32_t x, int32_t y) { return GetRange(x, y); };
    auto cost = [&](int32_t fx, int32_t fy, int32_t tx, int32_t ty) { return StepCost(map, fx, fy, tx, ty); };
    int32_t x = targetX, y = targetY;
    // A range map filled from elsewhere may not lead to the group; the walk
    // then ends after as many steps as the map has squares.
    for (int32_t steps = map.Width * map.Height; steps >= 0; --steps) {
        if (GetRange(x, y) <= actionPoints) {
            outX = x;
            outY = y;
            return true;
        }
        if (x == groupX && y == groupY) return false;
        if (CheapestPredecessor(map, x, y, range, cost, x, y) >= kImpassable) return false;
    }
    return false;
}

bool TMapPaths::FindApproachSquare(const TMapLayers& map, int32_t& x, int32_t& y, int32_t groupX, int32_t groupY,
                                   int32_t actionPoints, const TIsCitySquare& isCitySquare) {
    int32_t reach = actionPoints > 10 ? actionPoints : 100;
    if (x == groupX && y == groupY) return FindNearestFreeSquare(map, x, y, isCitySquare);
    if (!map.IsInside(x, y)) return false;
    ComputeDistanceMap(map, groupX, groupY, kApproachLimit);
    auto distance = [this](int32_t px, int32_t py) { return GetDistance(px, py); };
    auto cost = [&](int32_t fx, int32_t fy, int32_t tx, int32_t ty) {
        int32_t c = StepCost(map, fx, fy, tx, ty);
        return c == kImpassable ? kApproachLimit : c;
    };
    int32_t cx = x, cy = y;
    for (int32_t steps = map.Width * map.Height; steps >= 0 && !(cx == groupX && cy == groupY); --steps) {
        if (GetDistance(cx, cy) <= reach && !map.GroupAt(cx, cy) && !(isCitySquare && isCitySquare(cx, cy))) {
            x = cx;
            y = cy;
            return true;
        }
        if (CheapestPredecessor(map, cx, cy, distance, cost, cx, cy) >= kApproachLimit) return false;
    }
    return false;
}

bool TMapPaths::FindAttackSquare(const TMapLayers& map, int32_t targetX, int32_t targetY, bool targetSpread,
                                 const TGroup* attacker, bool attackerPacked, int32_t& outX, int32_t& outY) const {
    const int32_t* dx = targetSpread ? kRingDx : kDirectionDx;
    const int32_t* dy = targetSpread ? kRingDy : kDirectionDy;
    int32_t count = targetSpread ? kRingCount : kDirectionCount;
    int32_t best = kUnreached;
    for (int32_t i = 0; i < count; ++i) {
        int32_t x = targetX + dx[i], y = targetY + dy[i];
        if (!map.IsInside(x, y) || GetRange(x, y) >= best || !CanStep(map, x, y, targetX, targetY)) continue;
        const TGroup* standing = map.GroupAt(x, y);
        if (standing && !(standing == attacker && attackerPacked)) continue;
        outX = x;
        outY = y;
        best = GetRange(x, y);
    }
    return best < kUnreached;
}

bool TMapPaths::FindEntrySquare(const TMapLayers& map, const std::vector<TPathSquare>& entrances,
                                const TGroup* group, bool groupPacked, bool othersMayStand,
                                const TLetsPass& letsPass, int32_t& outX, int32_t& outY) const {
    int32_t best = kUnreached;
    for (const TPathSquare& square : entrances) {
        if (!map.IsInside(square.x, square.y) || GetRange(square.x, square.y) >= best) continue;
        const TGroup* standing = map.GroupAt(square.x, square.y);
        bool free = !standing || (standing == group && groupPacked);
        bool shared = standing && othersMayStand && letsPass && letsPass(standing);
        if (!free && !shared) continue;
        outX = square.x;
        outY = square.y;
        best = GetRange(square.x, square.y);
    }
    return best < kUnreached;
}

bool TMapPaths::FindNearest(const TMapLayers& map, int32_t& x, int32_t& y, const TIsCitySquare* isCitySquare) const {
    int64_t best = INT64_MAX;
    int32_t bestX = 0, bestY = 0;
    for (int32_t sy = 0; sy < map.Height; ++sy)
        for (int32_t sx = 0; sx < map.Width; ++sx) {
            if (!IsInRange(sx, sy) || map.GroupAt(sx, sy)) continue;
            const int64_t d = SquaredDistance(x, y, sx, sy);
            // The city test (a walk over the map objects) only for a square
            // that would be the nearest yet.
            if (d >= best || (isCitySquare && *isCitySquare && (*isCitySquare)(sx, sy))) continue;
            best = d;
            bestX = sx;
            bestY = sy;
        }
    if (best == INT64_MAX) return false;
    x = bestX;
    y = bestY;
    return true;
}

bool TMapPaths::FindNearestReachableSquare(const TMapLayers& map, int32_t& x, int32_t& y) const {
    return FindNearest(map, x, y, nullptr);
}

bool TMapPaths::FindNearestFreeSquare(const TMapLayers& map, int32_t& x, int32_t& y,
                                      const TIsCitySquare& isCitySquare) const {
    return FindNearest(map, x, y, &isCitySquare);
}

}  // namespace GameData
