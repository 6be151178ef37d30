// TScenario::RefreshSight for a side with 20 groups of sight 8 spread over a
// hilly 128 x 128 map (the fog dimmed, every group's line of sight, the small
// map redrawn), beside one plain pass over the map's squares (a byte written
// per square from its height) in the same run. The counter "plain" is the
// refresh's time as a multiple of the plain pass.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "bench/Paired.h"
#include "engine/Data2/Data2.h"
#include "world/Fog.h"
#include "world/Scenario.h"

namespace {

using namespace GameData;

constexpr int16_t kSide = 128;

void BM_RefreshSight(benchmark::State& state) {
    // The sample data's sight numbers.
    Data2::TGlobalData data{Data2::TGlobalData::TEmpty{}};
    data.GameRules[Data2::SightAngleTolerance] = 3;
    data.GameRules[Data2::SightEyeHeight] = 2;
    data.GameRules[Data2::SightDistanceScale] = 1;
    Data2::GlobalData = &data;
    {
        TScenario scenario;
        scenario.SetMapSize(kSide, kSide);
        // Hills: crossing triangle waves, from 0 to 1200.
        auto wave = [](int32_t v, int32_t period) { return std::abs(v % period - period / 2) * 2 * 300 / period; };
        for (int32_t y = 0; y < kSide; ++y)
            for (int32_t x = 0; x < kSide; ++x)
                scenario.RuntimeHeights[size_t(scenario.SquareIndex(x, y))] =
                    int16_t(wave(x, 17) + wave(y, 23) + wave(x + y, 11) * 2);
        auto* player = new TPlayer(&scenario);
        scenario.Players.Add(player);
        for (int32_t i = 0; i < 20; ++i) {
            auto* unit = new TUnit();
            unit->Effective.SIGHT = 8;
            scenario.AddUnit(unit, true);
            auto* group = new TGroup(&scenario);
            group->Owner = 0;
            group->X = int16_t(((i % 5) * 25 + 12) * 40 + 20);
            group->Y = int16_t(((i / 5) * 30 + 15) * 40 + 20);
            group->AppendSlot(unit);
            scenario.AddMapObject(group);
        }
        std::vector<uint8_t> bytes(size_t(kSide) * kSide);
        bench::TPaired paired;
        for (auto _ : state) {
            paired.Run(
                state, [&] { scenario.RefreshSight(player); },
                [&] {
                    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = scenario.RuntimeHeights[i] > 600 ? 2 : 1;
                    benchmark::DoNotOptimize(bytes.data());
                });
        }
        state.counters["plain"] = paired.Ratio();
    }
    Data2::GlobalData = nullptr;
}
BENCHMARK(BM_RefreshSight)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
