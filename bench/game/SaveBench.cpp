// SaveGame and LoadGame of a full scenario (128 x 128 squares, 2,000 map
// objects), each beside writing or reading the same bytes through the cipher
// stream in the same run: what the save's own steps cost around its file.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "bench/FullScenario.h"
#include "bench/Paired.h"
#include "engine/Data/Archive.h"
#include "engine/Data/CryptoStream.h"
#include "engine/Data/DataPath.h"
#include "tools/kit/ArchiveWriter.h"
#include "ui/game/Game.h"

namespace {

// A data folder of its own: the full scenario as mission 1 of the campaign
// in a "scenario" folder archive, and the save folder.
struct TSaveFolder {
    TSaveFolder() {
        char pattern[] = "/tmp/ost_bench_save_XXXXXX";
        folder = std::string(mkdtemp(pattern)) + "/";
        std::filesystem::create_directories(folder + "scenario");
        TMemoryStream scenario;
        bench::FullScenario()->SaveToStream(scenario);
        kit::WriteEncipheredFile(folder + "scenario/full.scn", scenario.Bytes());
        savedDirectory = Data::DataDirectory;
        Data::DataDirectory = folder;
        archive = std::make_unique<Data::TArchive>("scenario", Data::amFolder);
        Data2::ScenarioArchive = archive.get();
        Data2::SaveDirectory = folder + "Save/";
        globals.data->MissionCount = 1;
        std::strcpy(globals.data->MissionFiles[0], "full.scn");
    }
    ~TSaveFolder() {
        Data2::ScenarioArchive = nullptr;
        Data2::SaveDirectory.clear();
        Data::DataDirectory = savedDirectory;
        std::filesystem::remove_all(folder);
    }
    // A game of mission 1 on the full scenario that has saved "bench.sav".
    std::unique_ptr<Main::TGame> GameWithASave() const {
        auto game = std::make_unique<Main::TGame>();
        game->Scenario = bench::FullScenario();
        game->Mission = 1;
        game->SaveGame("bench.sav", false, false);
        return game;
    }
    // The deciphered bytes of a save.
    std::vector<uint8_t> Plain(const std::string& name) const {
        Data::TCryptoStream file(Data2::SaveDirectory + name, fmOpenRead);
        std::vector<uint8_t> bytes(size_t(file.GetSize()));
        file.ReadBuffer(bytes.data(), int64_t(bytes.size()));
        return bytes;
    }

    bench::TGlobals globals;
    std::string folder;
    AnsiString savedDirectory;
    std::unique_ptr<Data::TArchive> archive;
};

void BM_SaveGame(benchmark::State& state) {
    TSaveFolder place;
    const std::unique_ptr<Main::TGame> game = place.GameWithASave();
    const std::vector<uint8_t> bytes = place.Plain("bench.sav");
    bench::TPaired paired;
    for (auto _ : state)
        paired.Run(
            state, [&] { game->SaveGame("bench.sav", false, false); },
            [&] {
                Data::TCryptoStream file(Data2::SaveDirectory + "plain.sav", fmCreate);
                file.WriteBuffer(bytes.data(), int64_t(bytes.size()));
            });
    state.counters["cipher"] = paired.Ratio();
    state.counters["bytes"] = double(bytes.size());
}
BENCHMARK(BM_SaveGame)->Name("SaveGame, 128 x 128, 2000 objects")->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_LoadGame(benchmark::State& state) {
    TSaveFolder place;
    const std::unique_ptr<Main::TGame> game = place.GameWithASave();
    std::vector<uint8_t> bytes(place.Plain("bench.sav").size());
    bench::TPaired paired;
    for (auto _ : state)
        paired.Run(
            state, [&] { game->LoadGame("bench.sav"); },
            [&] {
                Data::TCryptoStream file(Data2::SaveDirectory + "bench.sav", fmOpenRead);
                file.ReadBuffer(bytes.data(), int64_t(bytes.size()));
            });
    state.counters["cipher"] = paired.Ratio();
    state.counters["objects"] = game->Scenario ? game->Scenario->MapObjects.Count() : 0;
}
BENCHMARK(BM_LoadGame)->Name("LoadGame, 128 x 128, 2000 objects")->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
