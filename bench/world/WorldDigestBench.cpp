// The world digest of a full scenario (128 x 128 squares, 2,000 map objects,
// three sides) beside writing the same scenario to memory, as a save does,
// in the same run: the counter "x_save" is the digest's time in saves.
#include <benchmark/benchmark.h>

#include "bench/FullScenario.h"
#include "bench/Paired.h"
#include "world/WorldDigest.h"

namespace {

void BM_WorldDigestBesideASave(benchmark::State& state) {
    bench::TGlobals globals;
    const auto s = bench::FullScenario();
    bench::TPaired paired;
    for (auto _ : state)
        paired.Run(
            state, [&] { benchmark::DoNotOptimize(GameData::WorldDigest(*s)); },
            [&] {
                TMemoryStream stream;
                s->SaveToStream(stream);
                benchmark::DoNotOptimize(stream.Bytes().data());
            });
    state.counters["x_save"] = paired.Ratio();
}
BENCHMARK(BM_WorldDigestBesideASave)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
