#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <queue>
#include <random>
#include <vector>

#include "engine/Data2/Data2.h"
#include "world/MapPaths.h"
#include "world/Scenario.h"

using GameData::TGroup;
using GameData::TLetsPass;
using GameData::TMapLayers;
using GameData::TMapPaths;
using GameData::TPathSquare;

namespace {

constexpr int32_t kMild = 4, kSteep = 8, kBlocked = 12;

// Stand-ins for groups: the fills only compare grid pointers and hand them
// to the side's filter, never look inside.
alignas(8) char groupTokens[8][8];
TGroup* Token(int i) { return reinterpret_cast<TGroup*>(groupTokens[i]); }
// Tokens 0..3 are the moving side's own or allied, 4..7 foreign.
const TLetsPass kLetsOwnPass = [](const TGroup* g) {
    return reinterpret_cast<const char*>(g) < groupTokens[4];
};

struct TestMap {
    int32_t w, h;
    std::vector<int16_t> heights;
    std::vector<uint8_t> costs;
    std::vector<TGroup*> groups;

    TestMap(int32_t width, int32_t height, uint8_t cost = 10)
        : w(width), h(height), heights(size_t(width * height), 0), costs(size_t(width * height), cost),
          groups(size_t(width * height), nullptr) {}
    int16_t& Height(int x, int y) { return heights[size_t(y * w + x)]; }
    uint8_t& Cost(int x, int y) { return costs[size_t(y * w + x)]; }
    TGroup*& Group(int x, int y) { return groups[size_t(y * w + x)]; }
    TMapLayers View() const {
        return {w, h, heights.data(), costs.data(), groups.data(), kMild, kSteep, kBlocked};
    }
};

// A plain priority-queue shortest-path search: the cheapest cumulated cost
// of every square from the seeds, where only totals within the cap count;
// the rest keep `unreached`.
template <class Cost>
std::vector<int64_t> Reference(const TestMap& m, const std::vector<TPathSquare>& seeds, int64_t cap,
                               int64_t unreached, Cost cost) {
    std::vector<int64_t> best(size_t(m.w * m.h), INT64_MAX);
    using Item = std::pair<int64_t, int32_t>;
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> open;
    for (const TPathSquare& s : seeds) {
        best[size_t(s.y * m.w + s.x)] = 0;
        open.push({0, s.y * m.w + s.x});
    }
    while (!open.empty()) {
        auto [d, i] = open.top();
        open.pop();
        if (d != best[size_t(i)]) continue;
        int32_t x = i % m.w, y = i / m.w;
        for (int k = 0; k < 8; ++k) {
            int32_t nx = x + GameData::kDirectionDx[k], ny = y + GameData::kDirectionDy[k];
            if (nx < 0 || ny < 0 || nx >= m.w || ny >= m.h) continue;
            int64_t c = cost(x, y, nx, ny);
            if (c < 0) continue;
            int64_t total = d + c;
            size_t j = size_t(ny * m.w + nx);
            if (total <= cap && total < best[j]) {
                best[j] = total;
                open.push({total, int32_t(j)});
            }
        }
    }
    for (int64_t& v : best)
        if (v == INT64_MAX) v = unreached;
    return best;
}

std::vector<int64_t> ReferenceRange(const TestMap& m, const std::vector<TPathSquare>& seeds) {
    TMapLayers view = m.View();
    return Reference(m, seeds, 200, 255, [&](int fx, int fy, int tx, int ty) -> int64_t {
        int32_t c = GameData::StepCostForPlayer(view, fx, fy, tx, ty, kLetsOwnPass);
        return c == 255 ? -1 : c;
    });
}

std::vector<int64_t> ReferenceDistance(const TestMap& m, int x, int y, int32_t limit) {
    TMapLayers view = m.View();
    return Reference(m, {{int16_t(x), int16_t(y)}}, limit, limit, [&](int fx, int fy, int tx, int ty) -> int64_t {
        int32_t c = GameData::StepCost(view, fx, fy, tx, ty);
        return c == 255 ? -1 : c;
    });
}

TestMap RandomMap(std::mt19937& rng, int32_t w, int32_t h) {
    TestMap m(w, h);
    std::uniform_int_distribution<int> percent(0, 99), cost(0, 255), small(0, 30);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Heights step away from the left or upper neighbour by amounts
            // near the three thresholds, mostly not at all.
            static const int kSteps[] = {1, kMild - 1, kMild, kSteep - 1, kSteep, kBlocked - 1, kBlocked};
            int from = x > 0 && (y == 0 || percent(rng) < 50) ? m.Height(x - 1, y) : y > 0 ? m.Height(x, y - 1) : 0;
            int step = percent(rng) < 60 ? 0 : kSteps[percent(rng) % 7];
            m.Height(x, y) = int16_t(percent(rng) < 50 ? from + step : from - step);
            int p = percent(rng);
            m.Cost(x, y) = uint8_t(p < 5 ? 255 : p < 15 ? cost(rng) : p < 22 ? 0 : small(rng));
            if (percent(rng) < 5) m.Group(x, y) = Token(percent(rng) % 8);
        }
    return m;
}

// The fills as they were made before they took squares cheapest first: a
// first-in first-out queue of squares, each queued at most once at a time,
// lowering neighbours until nothing changes, with the step costs as the
// fills see them (255 for a step that cannot be taken; the distance fill
// charges the limit for it). The fills must leave exactly these values, so
// every path walked back along them takes the same squares.
template <class Cost>
std::vector<int64_t> FormerFill(const TestMap& m, const std::vector<TPathSquare>& seeds, int64_t cap,
                                int64_t initial, Cost cost) {
    std::vector<int64_t> values(size_t(m.w * m.h), initial);
    std::vector<uint8_t> queued(values.size(), 0);
    std::queue<int32_t> open;
    auto push = [&](int32_t i) {
        if (queued[size_t(i)]) return;
        queued[size_t(i)] = 1;
        open.push(i);
    };
    for (const TPathSquare& s : seeds) {
        if (s.x < 0 || s.y < 0 || s.x >= m.w || s.y >= m.h) continue;
        values[size_t(s.y * m.w + s.x)] = 0;
        push(s.y * m.w + s.x);
    }
    while (!open.empty()) {
        int32_t i = open.front();
        open.pop();
        queued[size_t(i)] = 0;
        int32_t x = i % m.w, y = i / m.w;
        for (int d = 0; d < 8; ++d) {
            int32_t nx = x + GameData::kDirectionDx[d], ny = y + GameData::kDirectionDy[d];
            if (nx < 0 || ny < 0 || nx >= m.w || ny >= m.h) continue;
            int64_t total = cost(x, y, nx, ny) + values[size_t(i)];
            int32_t n = ny * m.w + nx;
            if (total <= cap && total < values[size_t(n)]) {
                values[size_t(n)] = total;
                push(n);
            }
        }
    }
    return values;
}

std::vector<int64_t> FormerRange(const TestMap& m, const std::vector<TPathSquare>& seeds, const TLetsPass& letsPass) {
    TMapLayers view = m.View();
    return FormerFill(m, seeds, 200, 255, [&](int fx, int fy, int tx, int ty) -> int64_t {
        return GameData::StepCostForPlayer(view, fx, fy, tx, ty, letsPass);
    });
}

std::vector<int64_t> FormerDistance(const TestMap& m, int x, int y, int32_t limit) {
    TMapLayers view = m.View();
    return FormerFill(m, {{int16_t(x), int16_t(y)}}, limit, limit, [&](int fx, int fy, int tx, int ty) -> int64_t {
        int32_t c = GameData::StepCost(view, fx, fy, tx, ty);
        return c == 255 ? limit : c;
    });
}

// Both fills of `paths` from the seeds (the distance fill from the first)
// against the former fills, square by square.
void ExpectFormerFills(const TestMap& m, TMapPaths& paths, const std::vector<TPathSquare>& seeds,
                       const TLetsPass& letsPass, const std::vector<int32_t>& limits) {
    TMapLayers view = m.View();
    paths.ComputeMoveRangeFrom(view, seeds, letsPass);
    std::vector<int64_t> range = FormerRange(m, seeds, letsPass);
    for (int y = 0; y < m.h; ++y)
        for (int x = 0; x < m.w; ++x)
            ASSERT_EQ(paths.GetRange(x, y), range[size_t(y * m.w + x)]) << "range at " << x << "," << y;
    if (seeds.empty()) return;
    for (int32_t limit : limits) {
        paths.ComputeDistanceMap(view, seeds[0].x, seeds[0].y, limit);
        if (!view.IsInside(seeds[0].x, seeds[0].y)) continue;
        std::vector<int64_t> distance = FormerDistance(m, seeds[0].x, seeds[0].y, limit);
        for (int y = 0; y < m.h; ++y)
            for (int x = 0; x < m.w; ++x)
                ASSERT_EQ(paths.GetDistance(x, y), distance[size_t(y * m.w + x)])
                    << "distance (limit " << limit << ") at " << x << "," << y;
    }
}

TestMap RoadMap(int32_t side) {
    TestMap m(side, side, 10);
    for (int i = 0; i < side; ++i)
        for (int k = 0; k < side; k += 8) {
            m.Cost(i, k) = 1;
            m.Cost(k, i) = 1;
        }
    return m;
}

// The `steps` path entries from `first` on lead from the start to the target,
// neighbour by neighbour, and their step costs add up to the target's range.
void ExpectPath(const TestMap& m, const TMapPaths& paths, int first, int sx, int sy, int tx, int ty,
                int32_t steps) {
    TMapLayers view = m.View();
    ASSERT_GT(steps, 0);
    int32_t total = 0, x = sx, y = sy;
    for (int32_t i = first; i < first + steps; ++i) {
        TPathSquare s = paths.Path[i];
        ASSERT_LE(std::abs(s.x - x), 1);
        ASSERT_LE(std::abs(s.y - y), 1);
        ASSERT_FALSE(s.x == x && s.y == y);
        total += GameData::StepCostForPlayer(view, x, y, s.x, s.y, kLetsOwnPass);
        x = s.x;
        y = s.y;
    }
    EXPECT_EQ(x, tx);
    EXPECT_EQ(y, ty);
    EXPECT_EQ(total, paths.GetRange(tx, ty));
    EXPECT_EQ(paths.Path[255], (TPathSquare{int16_t(tx), int16_t(ty)}));
}

}  // namespace

TEST(MapPaths, StepCosts) {
    struct Case {
        uint8_t cost;
        int dx, dy, rise;
        int32_t expected;
    } cases[] = {
        {10, 1, 0, 0, 10},            {10, 1, 1, 0, 15},
        {10, 0, 1, kMild, 12},        {10, 1, 1, kMild, 18},          // climbs a quarter dearer
        {10, 0, -1, -kMild, 8},       {10, -1, 1, -kMild, 12},        // descents a quarter cheaper
        {10, 1, 0, kMild - 1, 10},    {10, 1, 0, kSteep - 1, 12},
        {10, 1, 0, kSteep, 15},       {10, 1, 1, kSteep, 22},         // steep: half dearer up
        {10, 1, 0, -kSteep, 8},       {10, 1, -1, -kSteep, 12},       // and a quarter cheaper down
        {10, 1, 0, kBlocked - 1, 15}, {10, 1, 0, kBlocked, 255},      {10, 1, 1, -kBlocked, 255},
        {1, 1, 0, -kSteep, 1},        {1, 1, 1, -kMild, 1},           {0, 1, 0, 0, 1},
        {0, 1, 1, kSteep, 1},         {255, 1, 0, 0, 255},            {254, 1, 0, 0, 254},
        {170, 1, 1, 0, 255},          {200, 1, 1, kSteep, 255},       // dearer than 254 cannot be taken
    };
    for (const Case& c : cases) {
        TestMap m(3, 3);
        m.Height(1, 1) = 100;
        m.Cost(1 + c.dx, 1 + c.dy) = c.cost;
        m.Height(1 + c.dx, 1 + c.dy) = int16_t(100 + c.rise);
        TMapLayers view = m.View();
        EXPECT_EQ(GameData::StepCost(view, 1, 1, 1 + c.dx, 1 + c.dy), c.expected)
            << int(c.cost) << " " << c.dx << "," << c.dy << " rise " << c.rise;
        EXPECT_EQ(GameData::CanStep(view, 1, 1, 1 + c.dx, 1 + c.dy), std::abs(c.rise) < kBlocked);
    }
    TestMap m(3, 3);
    TMapLayers view = m.View();
    for (auto [x, y] : {std::pair{-1, 0}, {3, 0}, {0, -1}, {0, 3}}) {
        EXPECT_EQ(GameData::StepCost(view, 0, 0, x, y), 255);
        EXPECT_EQ(GameData::StepCost(view, x, y, 0, 0), 255);
        EXPECT_FALSE(GameData::CanStep(view, 0, 0, x, y));
    }
    // A foreign group blocks the step onto its square, an own or allied one does not.
    m.Group(1, 0) = Token(5);
    m.Group(0, 1) = Token(1);
    view = m.View();
    EXPECT_EQ(GameData::StepCostForPlayer(view, 0, 0, 1, 0, kLetsOwnPass), 255);
    EXPECT_EQ(GameData::StepCostForPlayer(view, 0, 0, 0, 1, kLetsOwnPass), 10);
    EXPECT_EQ(GameData::StepCostForPlayer(view, 0, 0, 0, 1, nullptr), 255);
}

TEST(MapPaths, FillsAndPathsMatchAReferenceSearchOnRandomMaps) {
    std::mt19937 rng(20);
    TMapPaths paths;
    for (int round = 0; round < 100; ++round) {
        int32_t w = 1 + int32_t(rng() % 40), h = 1 + int32_t(rng() % 40);
        TestMap m = RandomMap(rng, w, h);
        TMapLayers view = m.View();
        int sx = int(rng() % unsigned(w)), sy = int(rng() % unsigned(h));
        SCOPED_TRACE(testing::Message() << "round " << round << " " << w << "x" << h << " from " << sx << "," << sy);

        paths.ComputeMoveRange(view, sx, sy, kLetsOwnPass);
        std::vector<int64_t> range = ReferenceRange(m, {{int16_t(sx), int16_t(sy)}});
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) ASSERT_EQ(paths.GetRange(x, y), range[size_t(y * w + x)]) << x << "," << y;

        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                int32_t steps = paths.FindPath(view, sx, sy, x, y, kLetsOwnPass);
                if (x == sx && y == sy)
                    EXPECT_EQ(steps, 0);
                else if (range[size_t(y * w + x)] == 255)
                    EXPECT_EQ(steps, -1);
                else
                    ExpectPath(m, paths, 0, sx, sy, x, y, steps);
            }

        int32_t limit = 300 + int32_t(rng() % 10000);
        paths.ComputeDistanceMap(view, sx, sy, limit);
        std::vector<int64_t> distance = ReferenceDistance(m, sx, sy, limit);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) ASSERT_EQ(paths.GetDistance(x, y), distance[size_t(y * w + x)]) << x << "," << y;

        // Several seeds: every path back ends on one of them.
        std::vector<TPathSquare> seeds;
        for (int i = 0; i < 4; ++i) seeds.push_back({int16_t(rng() % unsigned(w)), int16_t(rng() % unsigned(h))});
        paths.ComputeMoveRangeFrom(view, seeds, kLetsOwnPass);
        range = ReferenceRange(m, seeds);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                ASSERT_EQ(paths.GetRange(x, y), range[size_t(y * w + x)]);
                int32_t count = paths.FindPathToNearestSource(view, x, y, kLetsOwnPass);
                if (range[size_t(y * w + x)] == 255) {
                    EXPECT_EQ(count, -1);
                    continue;
                }
                ASSERT_GE(count, 1);
                TPathSquare source = paths.Path[0];
                EXPECT_EQ(paths.GetRange(source.x, source.y), 0);
                if (count > 1) ExpectPath(m, paths, 1, source.x, source.y, x, y, count - 1);
            }
    }
}

// The fills against the former fills on maps chosen for their edges: the
// map's borders and corners, walls and cliffs, groups, seeds that repeat, lie
// outside or on squares that cannot be entered, costs that end at the cap.
TEST(MapPaths, FillsLeaveTheFormerFillsValues) {
    struct Case {
        const char* name;
        std::function<TestMap()> map;
        std::vector<TPathSquare> seeds;
        TLetsPass letsPass = kLetsOwnPass;
    };
    const std::vector<int32_t> limits = {10000, 200, 37, 1, 0, -5};
    auto open = [](int w, int h, uint8_t cost) { return [=] { return TestMap(w, h, cost); }; };
    auto walled = [] {
        TestMap m(20, 20);
        for (int y = 0; y < 20; ++y)
            if (y != 13) m.Cost(9, y) = 255;
        return m;
    };
    auto cliff = [] {
        TestMap m(20, 20, 3);
        for (int y = 0; y < 20; ++y)
            for (int x = 10; x < 20; ++x) m.Height(x, y) = int16_t(y == 4 ? kBlocked - 1 : kBlocked);
        return m;
    };
    auto slopes = [] {
        TestMap m(25, 25, 7);
        for (int y = 0; y < 25; ++y)
            for (int x = 0; x < 25; ++x) m.Height(x, y) = int16_t((x * kMild + y * (kSteep - 1)) % (3 * kBlocked));
        return m;
    };
    auto ringed = [](int token) {
        return [token] {
            TestMap m(9, 9, 2);
            for (int d = 0; d < 8; ++d)
                m.Group(4 + GameData::kDirectionDx[d], 4 + GameData::kDirectionDy[d]) = Token(token);
            return m;
        };
    };
    auto nearTheCap = [] {
        TestMap m(40, 3, 254);
        for (int x = 0; x < 40; ++x) m.Cost(x, 1) = uint8_t(x % 3 == 0 ? 0 : 9);
        return m;
    };
    auto sealedSeed = [] {
        TestMap m(7, 7, 4);
        m.Cost(3, 3) = 255;
        m.Cost(0, 0) = 255;
        return m;
    };
    const Case cases[] = {
        {"one square", open(1, 1, 10), {{0, 0}}},
        {"a row, from its end", open(40, 1, 6), {{39, 0}}},
        {"a column, from its end", open(1, 40, 6), {{0, 0}}},
        {"open, from a corner", open(30, 20, 10), {{0, 0}}},
        {"open, from the far corner", open(30, 20, 10), {{29, 19}}},
        {"open, from an edge", open(30, 20, 1), {{0, 11}}},
        {"open, the four corners", open(30, 20, 10), {{0, 0}, {29, 0}, {0, 19}, {29, 19}}},
        {"cost 0 counts 1, to the map's corners", open(128, 128, 0), {{64, 64}}},
        {"a wall with one gap", walled, {{2, 2}}},
        {"a wall, from the gap", walled, {{9, 13}}},
        {"a cliff with one ramp", cliff, {{3, 17}}},
        {"slopes of every kind", slopes, {{12, 12}}},
        {"slopes, from a corner", slopes, {{24, 0}}},
        {"ringed by foreign groups", ringed(5), {{4, 4}}},
        {"ringed by allied groups", ringed(1), {{4, 4}}},
        {"ringed by allies, nobody let pass", ringed(1), {{4, 4}}, nullptr},
        {"costs up to the cap", nearTheCap, {{0, 1}}},
        {"a seed that cannot be entered", sealedSeed, {{3, 3}}},
        {"a corner seed that cannot be entered", sealedSeed, {{0, 0}}},
        {"seeds repeated and outside", open(12, 12, 10), {{-1, 3}, {5, 5}, {5, 5}, {12, 0}, {11, 11}}},
        {"no seed inside", open(12, 12, 10), {{-1, -1}, {12, 12}}},
        {"road map, from the centre", [] { return RoadMap(128); }, {{64, 64}}},
        {"road map, from a corner", [] { return RoadMap(128); }, {{0, 0}}},
        {"road map, from beside a road at the edge", [] { return RoadMap(128); }, {{127, 61}}},
        {"road map, entrances", [] { return RoadMap(128); }, {{60, 60}, {61, 60}, {60, 61}}},
    };
    TMapPaths paths;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectFormerFills(c.map(), paths, c.seeds, c.letsPass, limits);
    }
}

// The same over random maps, road maps with random heights and groups, from
// random seeds, the map's edges among them.
TEST(MapPaths, FillsLeaveTheFormerFillsValuesOnRandomMaps) {
    std::mt19937 rng(60);
    TMapPaths paths;
    for (int round = 0; round < 300; ++round) {
        const bool roads = round % 10 == 9;
        int32_t w = roads ? 128 : 1 + int32_t(rng() % 64), h = roads ? 128 : 1 + int32_t(rng() % 64);
        TestMap m = RandomMap(rng, w, h);
        if (roads) {
            const TestMap road = RoadMap(128);
            for (size_t i = 0; i < m.costs.size(); ++i)
                if (m.costs[i] != 255) m.costs[i] = road.costs[i];
        }
        std::vector<TPathSquare> seeds;
        const int count = 1 + int(rng() % 4);
        for (int i = 0; i < count; ++i) {
            // Every other seed on the map's border.
            int16_t x = int16_t(rng() % unsigned(w)), y = int16_t(rng() % unsigned(h));
            if (i % 2 == 1) (rng() % 2 ? x : y) = rng() % 2 ? 0 : int16_t((rng() % 2 ? w : h) - 1);
            if (x >= w) x = int16_t(w - 1);
            if (y >= h) y = int16_t(h - 1);
            seeds.push_back({x, y});
        }
        const TLetsPass letsPass = rng() % 4 == 0 ? TLetsPass() : kLetsOwnPass;
        const std::vector<int32_t> limits = {10000, int32_t(rng() % 400)};
        SCOPED_TRACE(testing::Message() << "round " << round << " " << w << "x" << h);
        ExpectFormerFills(m, paths, seeds, letsPass, limits);
        ExpectFormerFills(m, paths, {seeds[0]}, letsPass, {});
    }
}

TEST(MapPaths, PathBuffer) {
    TestMap m(260, 3, 255);  // one corridor along row 1, every step costing 1
    for (int x = 0; x < 260; ++x) m.Cost(x, 1) = 0;
    TMapLayers view = m.View();
    TMapPaths paths;
    paths.ComputeMoveRange(view, 0, 1, nullptr);
    for (auto& e : paths.Path) e = {-7, -7};

    // To the start: 0, the buffer untouched.
    EXPECT_EQ(paths.FindPath(view, 0, 1, 0, 1, nullptr), 0);
    EXPECT_EQ(paths.Path[0], (TPathSquare{-7, -7}));
    EXPECT_EQ(paths.Path[255], (TPathSquare{-7, -7}));

    // Three steps: the squares after the start in 0..2, the target also in 255.
    EXPECT_EQ(paths.FindPath(view, 0, 1, 3, 1, nullptr), 3);
    EXPECT_EQ(paths.Path[0], (TPathSquare{1, 1}));
    EXPECT_EQ(paths.Path[1], (TPathSquare{2, 1}));
    EXPECT_EQ(paths.Path[2], (TPathSquare{3, 1}));
    EXPECT_EQ(paths.Path[3], (TPathSquare{-7, -7}));
    EXPECT_EQ(paths.Path[255], (TPathSquare{3, 1}));

    // The range ends at 200: the longest path has 200 steps, one further is unreached.
    EXPECT_EQ(paths.GetRange(200, 1), 200);
    EXPECT_EQ(paths.FindPath(view, 0, 1, 200, 1, nullptr), 200);
    EXPECT_EQ(paths.Path[199], (TPathSquare{200, 1}));
    EXPECT_EQ(paths.GetRange(201, 1), 255);
    EXPECT_FALSE(paths.IsInRange(201, 1));
    EXPECT_EQ(paths.FindPath(view, 0, 1, 201, 1, nullptr), -1);

    // From a source: the source itself counts.
    EXPECT_EQ(paths.FindPathToNearestSource(view, 0, 1, nullptr), 1);
    EXPECT_EQ(paths.Path[0], (TPathSquare{0, 1}));
    EXPECT_EQ(paths.FindPathToNearestSource(view, 2, 1, nullptr), 3);
    EXPECT_EQ(paths.Path[2], (TPathSquare{2, 1}));
}

TEST(MapPaths, SquaresOutsideTheMap) {
    TestMap m(8, 8);
    TMapLayers view = m.View();
    TMapPaths paths;
    // Before any fill nothing is reached.
    EXPECT_FALSE(paths.IsInRange(0, 0));
    EXPECT_EQ(paths.GetDistance(0, 0), GameData::kApproachLimit);

    // An outside start adds nothing.
    paths.ComputeMoveRange(view, 8, 0, nullptr);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(paths.GetRange(i % 8, i / 8), 255);
    paths.ComputeMoveRange(view, 65536 + 3, 3, nullptr);  // (3, 3) once cut to 16 bits
    EXPECT_FALSE(paths.IsInRange(3, 3));
    paths.ComputeDistanceMap(view, -1, 0, 500);
    EXPECT_EQ(paths.GetDistance(0, 0), 500);
    paths.ComputeMoveRangeFrom(view, {{-1, 0}, {0, 8}, {2, 2}}, nullptr);
    EXPECT_EQ(paths.GetRange(2, 2), 0);
    EXPECT_EQ(paths.GetRange(0, 7), 60);  // two diagonal steps and three straight ones

    paths.ComputeMoveRange(view, 3, 3, nullptr);
    int32_t ox = 5, oy = 5;
    for (auto [x, y] : {std::pair{-1, 3}, {8, 3}, {3, -1}, {3, 8}, {-100000, 0}, {0, 1 << 30}}) {
        EXPECT_EQ(paths.FindPath(view, 3, 3, x, y, nullptr), -1);
        EXPECT_EQ(paths.FindPathToNearestSource(view, x, y, nullptr), -1);
        EXPECT_FALSE(paths.IsInRange(x, y));
        EXPECT_FALSE(paths.FindStepWithinReach(view, x, y, 3, 3, 50, ox, oy));
        EXPECT_EQ(ox, -1);
        EXPECT_EQ(oy, -1);
        // Unreachable: the fill's limit, never -1 (which would rank first).
        EXPECT_EQ(paths.ComputeDistance(view, 3, 3, x, y, 777), 777);
        EXPECT_EQ(paths.GetDistance(x, y), 777);
        int32_t ax = x, ay = y;
        EXPECT_FALSE(paths.FindApproachSquare(view, ax, ay, 3, 3, 50, nullptr));
        EXPECT_EQ(ax, x);
    }
    // Attack squares around a target at the edge lie inside the map.
    paths.ComputeMoveRange(view, 3, 3, nullptr);
    EXPECT_TRUE(paths.FindAttackSquare(view, 0, 0, true, nullptr, false, ox, oy));
    EXPECT_TRUE(view.IsInside(ox, oy));
    EXPECT_FALSE(paths.FindEntrySquare(view, {{-1, 0}, {8, 8}}, nullptr, false, true, nullptr, ox, oy));
}

TEST(MapPaths, AttackSquares) {
    TestMap m(12, 12);
    m.Group(6, 6) = Token(5);  // the target
    m.Group(2, 2) = Token(0);  // the attacker
    TMapLayers view = m.View();
    TMapPaths paths;
    paths.ComputeMoveRange(view, 2, 2, kLetsOwnPass);
    int32_t x = -1, y = -1;

    // A packed target: the cheapest of its 8 neighbours, first in direction order on ties.
    ASSERT_TRUE(paths.FindAttackSquare(view, 6, 6, false, Token(0), true, x, y));
    EXPECT_EQ(std::pair(x, y), std::pair(5, 5));
    // A deployed target: only the ring at distance 2.
    ASSERT_TRUE(paths.FindAttackSquare(view, 6, 6, true, Token(0), true, x, y));
    EXPECT_EQ(std::pair(x, y), std::pair(4, 4));
    EXPECT_EQ(std::max(std::abs(x - 6), std::abs(y - 6)), 2);

    // A square from which the height blocks the step, or on which a group stands, is no attack square.
    m.Height(5, 5) = kBlocked;
    m.Group(4, 4) = Token(1);
    view = m.View();
    paths.ComputeMoveRange(view, 2, 2, kLetsOwnPass);
    ASSERT_TRUE(paths.FindAttackSquare(view, 6, 6, false, Token(0), true, x, y));
    EXPECT_NE(std::pair(x, y), std::pair(5, 5));
    ASSERT_TRUE(paths.FindAttackSquare(view, 6, 6, true, Token(0), true, x, y));
    EXPECT_NE(std::pair(x, y), std::pair(4, 4));
    // The attacker's own square counts only while it is packed.
    m.Height(5, 5) = 0;
    m.Group(4, 4) = nullptr;
    m.Group(2, 2) = nullptr;
    m.Group(5, 5) = Token(0);
    view = m.View();
    paths.ComputeMoveRange(view, 5, 5, kLetsOwnPass);
    ASSERT_TRUE(paths.FindAttackSquare(view, 6, 6, false, Token(0), true, x, y));
    EXPECT_EQ(std::pair(x, y), std::pair(5, 5));
    ASSERT_TRUE(paths.FindAttackSquare(view, 6, 6, false, Token(0), false, x, y));
    EXPECT_NE(std::pair(x, y), std::pair(5, 5));
    // Unreached squares offer nothing.
    TestMap walled(12, 12);
    for (int i = 0; i < 12; ++i) walled.Cost(9, i) = 255;
    paths.ComputeMoveRange(walled.View(), 11, 11, nullptr);
    EXPECT_FALSE(paths.FindAttackSquare(walled.View(), 3, 3, false, nullptr, false, x, y));
    EXPECT_FALSE(paths.FindAttackSquare(walled.View(), 3, 3, true, nullptr, false, x, y));
}

TEST(MapPaths, CityEntrySquares) {
    TestMap m(10, 10);
    TMapPaths paths;
    std::vector<TPathSquare> entrances = {{5, 5}, {6, 5}, {5, 6}};
    m.Group(5, 5) = Token(2);  // allied
    m.Group(6, 5) = Token(6);  // foreign
    m.Group(0, 0) = Token(0);  // the entering group
    TMapLayers view = m.View();
    paths.ComputeMoveRange(view, 0, 0, kLetsOwnPass);
    int32_t x = -1, y = -1;
    // Free entrance squares only.
    ASSERT_TRUE(paths.FindEntrySquare(view, entrances, Token(0), true, false, kLetsOwnPass, x, y));
    EXPECT_EQ(std::pair(x, y), std::pair(5, 6));
    // An open city also lets a friendly group share its square, never a foreign one.
    ASSERT_TRUE(paths.FindEntrySquare(view, entrances, Token(0), true, true, kLetsOwnPass, x, y));
    EXPECT_EQ(std::pair(x, y), std::pair(5, 5));
    m.Group(5, 6) = Token(7);
    view = m.View();
    paths.ComputeMoveRange(view, 0, 0, kLetsOwnPass);
    EXPECT_FALSE(paths.FindEntrySquare(view, entrances, Token(0), true, false, kLetsOwnPass, x, y));
    // The group's own square counts while it is packed.
    m.Group(0, 0) = nullptr;
    m.Group(5, 6) = Token(0);
    view = m.View();
    paths.ComputeMoveRange(view, 5, 6, kLetsOwnPass);
    ASSERT_TRUE(paths.FindEntrySquare(view, entrances, Token(0), true, false, kLetsOwnPass, x, y));
    EXPECT_EQ(std::pair(x, y), std::pair(5, 6));
    EXPECT_FALSE(paths.FindEntrySquare(view, entrances, Token(0), false, false, kLetsOwnPass, x, y));
}

TEST(MapPaths, NearestSquares) {
    TestMap m(9, 9);
    TMapPaths paths;
    m.Group(4, 4) = Token(0);
    m.Group(4, 3) = Token(1);
    TMapLayers view = m.View();
    paths.ComputeMoveRange(view, 4, 4, kLetsOwnPass);
    // Ties go to the first free square in row order.
    int32_t x = 4, y = 4;
    ASSERT_TRUE(paths.FindNearestReachableSquare(view, x, y));
    EXPECT_EQ(std::pair(x, y), std::pair(3, 4));
    auto city = [](int32_t cx, int32_t cy) { return cy == 4 && (cx == 3 || cx == 5); };
    x = 4, y = 4;
    ASSERT_TRUE(paths.FindNearestFreeSquare(view, x, y, city));
    EXPECT_EQ(std::pair(x, y), std::pair(4, 5));
    m.Group(4, 5) = Token(2);
    view = m.View();
    x = 4, y = 4;
    ASSERT_TRUE(paths.FindNearestFreeSquare(view, x, y, city));
    EXPECT_EQ(std::pair(x, y), std::pair(3, 3));
    // No reached square: false, the coordinates unchanged.
    paths.ComputeMoveRange(view, -5, -5, nullptr);
    x = 4, y = 4;
    EXPECT_FALSE(paths.FindNearestReachableSquare(view, x, y));
    EXPECT_EQ(std::pair(x, y), std::pair(4, 4));
}

TEST(MapPaths, StepWithinReachAndApproachSquare) {
    TestMap m(30, 3);  // orthogonal steps cost 10 along row 1
    m.Group(0, 1) = Token(0);
    TMapLayers view = m.View();
    TMapPaths paths;
    paths.ComputeMoveRange(view, 0, 1, kLetsOwnPass);
    int32_t x, y;
    // Within 35 points: three steps along the row toward (15, 1).
    ASSERT_TRUE(paths.FindStepWithinReach(view, 15, 1, 0, 1, 35, x, y));
    EXPECT_EQ(std::pair(x, y), std::pair(3, 1));
    ASSERT_TRUE(paths.FindStepWithinReach(view, 15, 1, 0, 1, 500, x, y));
    EXPECT_EQ(std::pair(x, y), std::pair(15, 1));
    EXPECT_FALSE(paths.FindStepWithinReach(view, 25, 1, 0, 1, 35, x, y));  // beyond the range
    EXPECT_EQ(std::pair(x, y), std::pair(-1, -1));
    // No action points at all: the group's own square (range 0) is the step.
    ASSERT_TRUE(paths.FindStepWithinReach(view, 15, 1, 0, 1, 0, x, y));
    EXPECT_EQ(std::pair(x, y), std::pair(0, 1));

    // The approach walks back from (20, 1) to the first free, non-entrance
    // square within the reach (100 for few points, else the points).
    m.Group(10, 1) = Token(5);
    view = m.View();
    x = 20, y = 1;
    ASSERT_TRUE(paths.FindApproachSquare(view, x, y, 0, 1, 5, nullptr));
    EXPECT_EQ(std::pair(x, y), std::pair(9, 1));  // (10, 1) holds a group
    x = 20, y = 1;
    ASSERT_TRUE(paths.FindApproachSquare(view, x, y, 0, 1, 150, [](int32_t cx, int32_t) { return cx > 12; }));
    EXPECT_EQ(std::pair(x, y), std::pair(12, 1));
    // Already there: the nearest free square.
    x = 0, y = 1;
    ASSERT_TRUE(paths.FindApproachSquare(view, x, y, 0, 1, 50, nullptr));
    EXPECT_EQ(std::pair(x, y), std::pair(0, 0));
    // Behind a wall: false, unchanged.
    for (int i = 0; i < 3; ++i) m.Cost(5, i) = 255;
    view = m.View();
    x = 20, y = 1;
    EXPECT_FALSE(paths.FindApproachSquare(view, x, y, 0, 1, 50, nullptr));
    EXPECT_EQ(std::pair(x, y), std::pair(20, 1));
}

// Cost-1 roads on every 8th row and column over ground of cost 10: a fill
// from the centre holds more squares at once than a fixed queue of 2048.
TEST(MapPaths, RoadMapFills) {
    TestMap m = RoadMap(128);
    TMapPaths paths;
    TMapLayers view = m.View();
    ASSERT_NO_THROW(paths.ComputeMoveRange(view, 64, 64, nullptr));
    std::vector<int64_t> range = ReferenceRange(m, {{64, 64}});
    for (int i = 0; i < 128 * 128; ++i) ASSERT_EQ(paths.GetRange(i % 128, i / 128), range[size_t(i)]);
    ASSERT_NO_THROW(paths.ComputeDistanceMap(view, 64, 64, 10000));
    std::vector<int64_t> distance = ReferenceDistance(m, 64, 64, 10000);
    for (int i = 0; i < 128 * 128; ++i) ASSERT_EQ(paths.GetDistance(i % 128, i / 128), distance[size_t(i)]);
    int32_t steps = paths.FindPath(view, 64, 64, 64, 0, nullptr);
    ExpectPath(m, paths, 0, 64, 64, 64, 0, steps);
}

// The scenario hands its runtime layers, its group grid and the game-wide
// height thresholds to the fills.
TEST(MapPaths, ScenarioLayers) {
    Data2::TGlobalData data{Data2::TGlobalData::TEmpty{}};
    data.GameRules[Data2::HeightDiffMild] = kMild;
    data.GameRules[Data2::HeightDiffSteep] = kSteep;
    data.GameRules[Data2::HeightDiffBlocked] = kBlocked;
    Data2::GlobalData = &data;
    GameData::TScenario scenario;
    scenario.SetMapSize(6, 4);
    std::fill(scenario.RuntimeMoveCosts.begin(), scenario.RuntimeMoveCosts.end(), uint8_t(10));
    scenario.RuntimeHeights[size_t(scenario.SquareIndex(1, 0))] = kMild;
    scenario.GroupGrid[size_t(scenario.SquareIndex(2, 0))] = Token(6);
    TMapLayers view = scenario.MapLayers();
    EXPECT_EQ(GameData::StepCost(view, 0, 0, 1, 0), 12);
    EXPECT_EQ(GameData::StepCost(view, 1, 0, 0, 1), 12);  // a quarter off 15 going down
    scenario.Paths.ComputeMoveRange(view, 0, 0, kLetsOwnPass);
    EXPECT_EQ(scenario.Paths.GetRange(2, 0), 255);
    EXPECT_EQ(scenario.Paths.GetRange(3, 0), 39);  // round the group: 12 up the rise, 12 down past it, 15
    EXPECT_EQ(scenario.Paths.FindPath(view, 0, 0, 3, 0, kLetsOwnPass), 3);
    Data2::GlobalData = nullptr;
    // Without game-wide data heights never matter.
    EXPECT_EQ(GameData::StepCost(scenario.MapLayers(), 0, 0, 1, 0), 10);
}

TEST(MapPaths, Directions) {
    for (int d = 0; d < 8; ++d) {
        EXPECT_EQ(GameData::GetStepDirection(5, 5, 5 + GameData::kDirectionDx[d], 5 + GameData::kDirectionDy[d]), d);
        EXPECT_EQ(GameData::GetStepDirection(5, 5, 5 + 9 * GameData::kDirectionDx[d], 5 + 3 * GameData::kDirectionDy[d]), d);
    }
    EXPECT_EQ(GameData::GetStepDirection(5, 5, 5, 5), 0);
    EXPECT_EQ(GameData::GetStepDirection(5, 5, 6, 4), 3);
    EXPECT_EQ(GameData::GetDirectionTowards(5, 5, 9, 7), 1);
    EXPECT_EQ(GameData::GetDirectionTowards(5, 5, 5, 5), 0);
    // Against the angle, in sixteenths of a turn counted from +x with y up:
    // pairs of sixteenths name one direction.
    static const int kBySixteenth[16] = {2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 0, 0, 1, 1, 2};
    for (int dy = -60; dy <= 60; ++dy)
        for (int dx = -60; dx <= 60; ++dx) {
            if (dx == 0 && dy == 0) continue;
            double a = std::atan2(-double(dy), double(dx));
            if (a < 0) a += 2 * M_PI;
            int g = int(a / (M_PI / 8)) % 16;
            ASSERT_EQ(GameData::GetDirectionTowards(0, 0, dx, dy), kBySixteenth[g]) << dx << "," << dy;
        }
}
