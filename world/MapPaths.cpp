#include "world/MapPaths.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <utility>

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

// The squares waiting in a fill, cheapest first: a ring of buckets, one per
// value, as many as a step can add (1 to 254). A square leaves the ring at
// its cheapest value, so its neighbours are lowered from it once; the values
// it carried before are left behind as stale entries. A square is held as
// (y << 16) | x.
class TFillBuckets {
public:
    static constexpr int32_t kCount = 256;
    static_assert(kImpassable < kCount, "a step spans less than the ring");

    struct TBucket {
        std::vector<uint32_t> Items;  // grows, never shrinks
        size_t Count = 0;
    };

    // The buckets of this thread, emptied.
    static TFillBuckets& ForThisThread() {
        thread_local TFillBuckets buckets;
        for (TBucket& bucket : buckets.buckets_) bucket.Count = 0;
        buckets.waiting_ = 0;
        return buckets;
    }
    void Push(int64_t value, int32_t x, int32_t y) {
        TBucket& bucket = Bucket(value);
        if (bucket.Count == bucket.Items.size()) Grow(bucket);
        bucket.Items[bucket.Count++] = static_cast<uint32_t>(y) << 16 | static_cast<uint32_t>(x);
        ++waiting_;
    }
    bool IsEmpty() const { return waiting_ == 0; }
    TBucket& Bucket(int64_t value) { return buckets_[static_cast<size_t>(value & (kCount - 1))]; }
    // The bucket has been read.
    void Empty(TBucket& bucket) {
        waiting_ -= bucket.Count;
        bucket.Count = 0;
    }

private:
    [[gnu::noinline]] static void Grow(TBucket& bucket) { bucket.Items.resize(std::max<size_t>(64, 2 * bucket.Count)); }

    TBucket buckets_[kCount];
    size_t waiting_ = 0;
};

// Squares wait as 16-bit coordinates.
void CheckFillSize(const TMapLayers& map) {
    Data::CheckData(map.Width >= 0 && map.Height >= 0 && map.Width <= INT16_MAX && map.Height <= INT16_MAX);
}

// Lowers each neighbour n of a square s to value(s) + cost(s, n) while that
// stays within the cap, until nothing changes: every square reached ends with
// its cheapest cumulated cost (within the cap), whatever the order. The
// seeds hold their values and wait in the buckets. A cost of 255 is a step
// that cannot be taken.
template <class Value, class Cost>
void Fill(const TMapLayers& map, TFillBuckets& buckets, Value* values, int64_t cap, Cost cost) {
    const int32_t width = map.Width, height = map.Height;
    for (int64_t current = 0; !buckets.IsEmpty(); ++current) {
        TFillBuckets::TBucket& bucket = buckets.Bucket(current);
        // Steps cost 1 to 254: nothing lands in this bucket while it is read.
        for (size_t i = 0; i < bucket.Count; ++i) {
            const uint32_t entry = bucket.Items[i];
            const int32_t x = static_cast<int32_t>(entry & 0xFFFF), y = static_cast<int32_t>(entry >> 16);
            const int32_t from = y * width + x;
            if (static_cast<int64_t>(values[from]) != current) continue;  // left behind at a dearer value
            // Direction d, its step known when the code is made.
            auto lower = [&]<int32_t d>(std::integral_constant<int32_t, d>) {
                constexpr int32_t dx = kDirectionDx[d], dy = kDirectionDy[d];
                const int32_t to = from + dy * width + dx;
                Value& value = values[to];
                // A step costs at least 1: a square already this cheap keeps
                // its value, whatever the step would cost.
                if (static_cast<int64_t>(value) <= current + 1) return;
                const int32_t step = cost(from, to, dx != 0 && dy != 0);
                if (step >= kImpassable) return;
                const int64_t total = current + step;
                if (total <= cap && total < static_cast<int64_t>(value)) {
                    value = static_cast<Value>(total);
                    buckets.Push(total, x + dx, y + dy);
                }
            };
            auto inside = [&]<int32_t d>(std::integral_constant<int32_t, d> direction) {
                const int32_t nx = x + kDirectionDx[d], ny = y + kDirectionDy[d];
                if (nx >= 0 && ny >= 0 && nx < width && ny < height) lower(direction);
            };
            if (x > 0 && y > 0 && x < width - 1 && y < height - 1)
                [&]<int32_t... d>(std::integer_sequence<int32_t, d...>) {
                    (lower(std::integral_constant<int32_t, d>{}), ...);
                }(std::make_integer_sequence<int32_t, kDirectionCount>{});
            else
                [&]<int32_t... d>(std::integer_sequence<int32_t, d...>) {
                    (inside(std::integral_constant<int32_t, d>{}), ...);
                }(std::make_integer_sequence<int32_t, kDirectionCount>{});
        }
        buckets.Empty(bucket);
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
    CheckFillSize(map);
    TFillBuckets& buckets = TFillBuckets::ForThisThread();
    range_.SetCount(map.Width * map.Height);
    rangeWidth_ = map.Width;
    rangeHeight_ = map.Height;
    std::memset(range_.Items(), kUnreached, static_cast<size_t>(range_.Count()));
    for (const TPathSquare& seed : seeds) {
        if (!map.IsInside(seed.x, seed.y)) continue;
        uint8_t& range = range_[map.Index(seed.x, seed.y)];
        if (range == 0) continue;  // a seed given twice
        range = 0;
        buckets.Push(0, seed.x, seed.y);
    }
    // The fill reads its own copy of the layers: the range values it writes
    // then cannot be taken for them.
    auto cost = [layers = map, &letsPass](int32_t from, int32_t to, bool diagonal) {
        return StepCostForPlayerAt(layers, from, to, diagonal, letsPass);
    };
    Fill(map, buckets, range_.Items(), kMoveRangeCap, cost);
}

int32_t TMapPaths::GetRange(int32_t x, int32_t y) const {
    if (x < 0 || y < 0 || x >= rangeWidth_ || y >= rangeHeight_) return kUnreached;
    return range_[y * rangeWidth_ + x];
}

bool TMapPaths::IsInRange(int32_t x, int32_t y) const { return GetRange(x, y) != kUnreached; }

void TMapPaths::ComputeDistanceMap(const TMapLayers& map, int32_t x, int32_t y, int32_t limit) {
    CheckFillSize(map);
    distance_.SetCount(map.Width * map.Height);
    distanceWidth_ = map.Width;
    distanceHeight_ = map.Height;
    distanceLimit_ = limit;
    for (int32_t& d : distance_) d = limit;
    if (!map.IsInside(x, y)) return;
    TFillBuckets& buckets = TFillBuckets::ForThisThread();
    distance_[map.Index(x, y)] = 0;
    buckets.Push(0, x, y);
    // Groups are ignored. A step that cannot be taken costs the limit, so it
    // never lowers a value: it is left out.
    Fill(map, buckets, distance_.Items(), limit,
         [layers = map](int32_t from, int32_t to, bool diagonal) { return StepCostAt(layers, from, to, diagonal); });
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
