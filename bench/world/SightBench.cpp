// A side's sight recomputed on a hilly 128 x 128 map: the fog dimmed, then
// the line of sight of 20 groups of sight 8 spread over the map, beside one
// plain pass over the map's squares (a byte written per square from its
// height) in the same run. The counter "plain" is the recomputation's time
// as a multiple of the plain pass.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/Paired.h"
#include "world/Sight.h"

namespace {

constexpr int32_t kSide = 128;
constexpr GameData::TSightRules kRules{3, 2, 1};

// Hills: two crossing triangle waves, from 0 to 1200.
std::vector<int16_t> HillyHeights() {
    std::vector<int16_t> heights(size_t(kSide * kSide));
    auto wave = [](int32_t v, int32_t period) { return std::abs(v % period - period / 2) * 2 * 300 / period; };
    for (int32_t y = 0; y < kSide; ++y)
        for (int32_t x = 0; x < kSide; ++x)
            heights[size_t(y * kSide + x)] = int16_t(wave(x, 17) + wave(y, 23) + wave(x + y, 11) * 2);
    return heights;
}

void BM_RecomputeSight(benchmark::State& state) {
    const std::vector<int16_t> heights = HillyHeights();
    std::vector<uint8_t> bytes(size_t(kSide * kSide), 0);
    GameData::TFogGrid fog{kSide, kSide, bytes.data()};
    GameData::TSightWork work;
    work.Resize(kSide, kSide);
    std::vector<GameData::TSightSquare> groups;
    for (int32_t i = 0; i < 20; ++i) groups.push_back({(i % 5) * 25 + 12, (i / 5) * 30 + 15});
    bench::TPaired paired;
    for (auto _ : state) {
        paired.Run(
            state,
            [&] {
                fog.DimVisible();
                for (const GameData::TSightSquare& g : groups) work.ComputeSight(heights.data(), fog, g, 8, kRules);
                benchmark::DoNotOptimize(bytes.data());
            },
            [&] {
                for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = heights[i] > 600 ? 2 : 1;
                benchmark::DoNotOptimize(bytes.data());
            });
    }
    state.counters["plain"] = paired.Ratio();
}
BENCHMARK(BM_RecomputeSight)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
