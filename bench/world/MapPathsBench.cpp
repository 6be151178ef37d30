// The move-range fill from the centre of a 128 x 128 map, the distance fill
// and a path to a far square, on open ground of cost 1 and on the road map
// (cost-1 roads on every 8th row and column over ground of cost 10), beside
// a plain breadth-first fill of the same map measured in the same run.
#include <benchmark/benchmark.h>

#include <vector>

#include "world/MapPaths.h"

namespace {

constexpr int32_t kSide = 128;

struct Map {
    std::vector<int16_t> heights = std::vector<int16_t>(kSide * kSide, 0);
    std::vector<uint8_t> costs;
    GameData::TMapLayers View() const {
        return {kSide, kSide, heights.data(), costs.data(), nullptr, 4, 8, 12};
    }
};

Map OpenMap() {
    Map m;
    m.costs.assign(kSide * kSide, 1);
    return m;
}

Map RoadMap() {
    Map m;
    m.costs.assign(kSide * kSide, 10);
    for (int i = 0; i < kSide; ++i)
        for (int k = 0; k < kSide; k += 8) {
            m.costs[size_t(k * kSide + i)] = 1;
            m.costs[size_t(i * kSide + k)] = 1;
        }
    return m;
}

const Map& TheMap(int64_t which) {
    static const Map open = OpenMap(), road = RoadMap();
    return which == 0 ? open : road;
}

const char* Name(int64_t which) { return which == 0 ? "open" : "roads"; }

void BM_ComputeMoveRange(benchmark::State& state) {
    GameData::TMapLayers view = TheMap(state.range(0)).View();
    GameData::TMapPaths paths;
    for (auto _ : state) {
        paths.ComputeMoveRange(view, 64, 64, nullptr);
        benchmark::DoNotOptimize(paths.RangeMap().Items());
    }
    state.SetLabel(Name(state.range(0)));
}
BENCHMARK(BM_ComputeMoveRange)->Arg(0)->Arg(1);

// The computer players' distance fill (limit 10000, the whole map) from the
// centre of the same maps.
void BM_ComputeDistanceMap(benchmark::State& state) {
    GameData::TMapLayers view = TheMap(state.range(0)).View();
    GameData::TMapPaths paths;
    for (auto _ : state) {
        paths.ComputeDistanceMap(view, 64, 64, GameData::kApproachLimit);
        benchmark::DoNotOptimize(paths.DistanceMap().Items());
    }
    state.SetLabel(Name(state.range(0)));
}
BENCHMARK(BM_ComputeDistanceMap)->Arg(0)->Arg(1);

// The far square: on open ground the range reaches 64 squares out; on the
// road map a square far along the roads.
void BM_FindPath(benchmark::State& state) {
    GameData::TMapLayers view = TheMap(state.range(0)).View();
    GameData::TMapPaths paths;
    paths.ComputeMoveRange(view, 64, 64, nullptr);
    int32_t tx = state.range(0) == 0 ? 127 : 0, ty = state.range(0) == 0 ? 127 : 0;
    if (paths.FindPath(view, 64, 64, tx, ty, nullptr) <= 0) state.SkipWithError("no path");
    for (auto _ : state) benchmark::DoNotOptimize(paths.FindPath(view, 64, 64, tx, ty, nullptr));
    state.SetLabel(Name(state.range(0)));
}
BENCHMARK(BM_FindPath)->Arg(0)->Arg(1);

// The reference: a breadth-first fill of the same map (one visit per square,
// passable squares only), with a plain vector queue.
void BM_BreadthFirstFill(benchmark::State& state) {
    const Map& m = TheMap(state.range(0));
    std::vector<uint8_t> seen(kSide * kSide);
    std::vector<int32_t> queue(kSide * kSide);
    for (auto _ : state) {
        std::fill(seen.begin(), seen.end(), 0);
        size_t head = 0, tail = 0;
        queue[tail++] = 64 * kSide + 64;
        seen[64 * kSide + 64] = 1;
        while (head < tail) {
            int32_t i = queue[head++], x = i % kSide, y = i / kSide;
            for (int d = 0; d < GameData::kDirectionCount; ++d) {
                int32_t nx = x + GameData::kDirectionDx[d], ny = y + GameData::kDirectionDy[d];
                if (nx < 0 || ny < 0 || nx >= kSide || ny >= kSide) continue;
                int32_t n = ny * kSide + nx;
                if (seen[size_t(n)] || m.costs[size_t(n)] == 255) continue;
                seen[size_t(n)] = 1;
                queue[tail++] = n;
            }
        }
        benchmark::DoNotOptimize(seen.data());
    }
    state.SetLabel(Name(state.range(0)));
}
BENCHMARK(BM_BreadthFirstFill)->Arg(0)->Arg(1);

}  // namespace
