// Saving and loading the build's sample scenario and a full scenario (128 x
// 128 squares, 2,000 map objects: decorations, groups of one to three units,
// buildings and cities, with three sides), each beside a memory copy of the
// same bytes in the same run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "bench/Paired.h"
#include "engine/Data2/Data2.h"
#include "tools/kit/GameData.h"
#include "world/City.h"
#include "world/Decorations.h"
#include "world/Group.h"
#include "world/Location.h"
#include "world/Scenario.h"

namespace {

using namespace GameData;

// Game-wide data with the one unit prototype the units name.
struct TGlobals {
    TGlobals() {
        TUnitPrototype prototype;
        std::memset(static_cast<void*>(&prototype), 0, sizeof prototype);
        prototype.ID = 1;
        prototype.Stats.LEVEL = 1;
        prototype.Stats.HITPOINTS = prototype.Stats.HITPOINTSBASE = 20;
        prototype.Stats.ACTIONPOINTS = prototype.Stats.ACTIONPOINTSBASE = 20;
        data->UnitPrototypes.Add(prototype);
        Data2::GlobalData = data.get();
    }
    ~TGlobals() { Data2::GlobalData = nullptr; }
    std::unique_ptr<Data2::TGlobalData> data = std::make_unique<Data2::TGlobalData>(Data2::TGlobalData::TEmpty{});
};

std::unique_ptr<TScenario> FullScenario() {
    auto s = std::make_unique<TScenario>();
    s->SetMapSize(kMaxMapSide, kMaxMapSide);
    for (size_t i = 0; i < s->Heights.size(); ++i) {
        s->Heights[i] = int16_t(i * 7 % 13);
        s->MoveCosts[i] = uint8_t(1 + i % 5);
    }
    for (int32_t p = 0; p < 3; ++p) {
        auto* player = new TPlayer(s.get());
        player->ID = uint32_t(p + 1);
        player->Controller = p == 0 ? pcLocalHuman : pcComputer;
        s->Players.Add(player);
    }
    s->PlayerOnTurn = 0;
    const int32_t side = kMaxMapSide * kSquareSize;
    for (int32_t i = 0; i < 2000; ++i) {
        const int16_t x = int16_t(i * 37 % side), y = int16_t(i * 53 % side);
        TMapObject* object;
        if (i % 10 == 0) {
            auto* group = new TGroup(s.get());
            group->Owner = uint8_t(i % 3);
            object = group;
        } else if (i % 100 == 1) {
            object = new TCity(s.get());
        } else if (i % 100 == 2) {
            object = new TBuilding(s.get());
        } else {
            object = new TDrawing(s.get());
        }
        object->X = x;
        object->Y = y;
        s->AddMapObject(object);
        if (auto* group = dynamic_cast<TGroup*>(object))
            for (int32_t u = 0; u <= i % 3; ++u) {
                auto* unit = new TUnit;
                unit->InitFromPrototype(FindUnitPrototype(1));
                group->AddUnit(unit, true, true, false);
            }
    }
    return s;
}

std::vector<uint8_t> Saved(const TScenario& s) {
    TMemoryStream stream;
    s.SaveToStream(stream);
    return stream.Bytes();
}

void SaveBesideACopy(benchmark::State& state, const TScenario& s) {
    const std::vector<uint8_t> bytes = Saved(s);
    std::vector<uint8_t> copy(bytes.size());
    bench::TPaired paired;
    for (auto _ : state)
        paired.Run(
            state, [&] { benchmark::DoNotOptimize(Saved(s)); },
            [&] {
                std::memcpy(copy.data(), bytes.data(), bytes.size());
                benchmark::DoNotOptimize(copy.data());
            });
    state.counters["copy"] = paired.Ratio();
    state.counters["bytes"] = double(bytes.size());
}

void LoadBesideACopy(benchmark::State& state, const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> copy(bytes.size());
    TScenario target;
    bench::TPaired paired;
    for (auto _ : state)
        paired.Run(
            state,
            [&] {
                TMemoryStream stream(bytes.data(), bytes.size());
                target.LoadFromStream(stream);
            },
            [&] {
                std::memcpy(copy.data(), bytes.data(), bytes.size());
                benchmark::DoNotOptimize(copy.data());
            });
    state.counters["copy"] = paired.Ratio();
    state.counters["objects"] = target.MapObjects.Count();
}

void BM_SaveFullScenario(benchmark::State& state) {
    TGlobals globals;
    SaveBesideACopy(state, *FullScenario());
}
BENCHMARK(BM_SaveFullScenario)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_LoadFullScenario(benchmark::State& state) {
    TGlobals globals;
    LoadBesideACopy(state, Saved(*FullScenario()));
}
BENCHMARK(BM_LoadFullScenario)->UseManualTime()->Unit(benchmark::kMillisecond);

// The sample as the build's "scenario" archive holds it, over the build's
// game-wide data.
std::vector<uint8_t> SampleBytes() {
    std::unique_ptr<TStream> stream = Data2::ScenarioArchive->Open("sample.scn");
    std::vector<uint8_t> bytes(size_t(stream->GetSize()));
    stream->ReadBuffer(bytes.data(), int64_t(bytes.size()));
    return bytes;
}

void BM_SaveSample(benchmark::State& state) {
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
