// Saving and loading the build's sample scenario and a full scenario (128 x
// 128 squares, 2,000 map objects: decorations, groups of one to three units,
// buildings and cities, with three sides), each beside a memory copy of the
// same bytes in the same run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "bench/FullScenario.h"
#include "bench/Paired.h"
#include "engine/Data2/Data2.h"
#include "tools/kit/GameData.h"
#include "world/Scenario.h"

namespace {

using namespace GameData;

// Each call fills a stream of its own, so a timed save also pays for the memory that stream takes.
std::vector<uint8_t> Saved(const TScenario& s) {
    TMemoryStream stream;
    s.SaveToStream(stream);
    return stream.Bytes();
}

// The scenario is saved once outside the loop, which gives the memcpy exactly as many bytes as
// each timed save writes.
void SaveBesideACopy(benchmark::State& state, const TScenario& s) {
    const std::vector<uint8_t> bytes = Saved(s);
    std::vector<uint8_t> copy(bytes.size());
    bench::TPaired paired;
    for (auto _ : state)
        paired.Run(
            state, [&] { benchmark::DoNotOptimize(Saved(s)); },
            [&] {
                std::memcpy(copy.data(), bytes.data(), bytes.size());
                // Without this the compiler could drop the memcpy, as nothing reads its result.
                benchmark::DoNotOptimize(copy.data());
            });
    state.counters["copy"] = paired.Ratio();
    state.counters["bytes"] = double(bytes.size());
}

void LoadBesideACopy(benchmark::State& state, const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> copy(bytes.size());
    // One target serves all iterations, so from the second on a load runs over what the previous
    // one left in it.
    TScenario target;
    bench::TPaired paired;
    for (auto _ : state)
        paired.Run(
            state,
            [&] {
                // A new stream per load starts reading at the first byte again.
                TMemoryStream stream(bytes.data(), bytes.size());
                target.LoadFromStream(stream);
            },
            [&] {
                std::memcpy(copy.data(), bytes.data(), bytes.size());
                benchmark::DoNotOptimize(copy.data());
            });
    state.counters["copy"] = paired.Ratio();
    // Taken from the last load, so the report shows that the objects arrived.
    state.counters["objects"] = target.MapObjects.Count();
}

void BM_SaveFullScenario(benchmark::State& state) {
    // Declared first, so the globals exist before the scenario is built and outlive it.
    bench::TGlobals globals;
    SaveBesideACopy(state, *bench::FullScenario());
}
// With manual time the library counts only the time reported through state, which the loop hands
// to Run.
BENCHMARK(BM_SaveFullScenario)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_LoadFullScenario(benchmark::State& state) {
    bench::TGlobals globals;
    LoadBesideACopy(state, Saved(*bench::FullScenario()));
}
BENCHMARK(BM_LoadFullScenario)->UseManualTime()->Unit(benchmark::kMillisecond);

// The sample as the build's "scenario" archive holds it, over the build's
// game-wide data.
std::vector<uint8_t> SampleBytes() {
    std::unique_ptr<TStream> stream = Data2::ScenarioArchive->Open("sample.scn");
    // The buffer has the entry's full size before the single read fills it.
    std::vector<uint8_t> bytes(size_t(stream->GetSize()));
    stream->ReadBuffer(bytes.data(), int64_t(bytes.size()));
    return bytes;
}

void BM_SaveSample(benchmark::State& state) {
    // The session comes before SampleBytes, which opens the entry through Data2::ScenarioArchive,
    // and it outlives the scenario.
    kit::TGameDataSession session(OST_SAMPLE_DATA_DIR);
    TScenario sample;
    const std::vector<uint8_t> bytes = SampleBytes();
    TMemoryStream stream(bytes.data(), bytes.size());
    sample.LoadFromStream(stream);
    SaveBesideACopy(state, sample);
}
BENCHMARK(BM_SaveSample)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_LoadSample(benchmark::State& state) {
    kit::TGameDataSession session(OST_SAMPLE_DATA_DIR);
    LoadBesideACopy(state, SampleBytes());
}
BENCHMARK(BM_LoadSample)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
