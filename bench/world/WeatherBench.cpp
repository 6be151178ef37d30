// One weather update with every pool full (300 drops, 500 flakes, 800
// seeds) and one weather frame over an 800 x 600 screen, each beside a plain
// copy of 960,000 bytes (an 800 x 600 frame of 16-bit pixels twice over)
// measured in the same loop; the counter "x_copy" is the work's time as a
// multiple of the copy's.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "bench/Paired.h"
#include "engine/D3DFrame/D3DFrame.h"
#include "engine/Gfx/GfxSetup.h"
#include "world/Cosmetic.h"
#include "world/Scenario.h"

namespace {

struct World {
    World() {
        fw = std::make_unique<D3DFrame::TD3DFramework>(reinterpret_cast<HWND>(intptr_t(1)), "Ostrakand",
                                                       D3DFrame::d3dfUseDirect3D, 800, 600, 16, nullptr);
        fw->InitFullScreen(-1, -1, -1);
        D3DFrame::D3DFramework = fw.get();
        Gfx::GfxInit();
        scenario.CreateSurfaces();
        scenario.SetWeather(GameData::wkRain);
        Fill();
        for (int i = 0; i < 600; ++i) Update();
    }
    // Every pool wanted whole.
    void Fill() {
        scenario.WantedRain = GameData::kRainPoolSize;
        scenario.WantedSnow = GameData::kSnowPoolSize;
        scenario.WantedSand = GameData::kSandPoolSize;
        scenario.ActiveSnow = scenario.ActiveSnow > 0 ? scenario.ActiveSnow : 1;
        scenario.ActiveSand = scenario.ActiveSand > 0 ? scenario.ActiveSand : 1;
    }
    void Update() {
        Fill();
        ++scenario.UpdateCounter;
        scenario.StepWeatherRain();
        scenario.StepWeatherSnow();
        scenario.StepWeatherSand();
    }
    std::unique_ptr<D3DFrame::TD3DFramework> fw;
    GameData::TScenario scenario;
};

World& TheWorld() {
    static World world;
    return world;
}

void WeatherUpdate(benchmark::State& state) {
    World& w = TheWorld();
    bench::RunBesideFrameCopy(state, [&w] { w.Update(); });
    state.counters["active"] = w.scenario.ActiveRain + w.scenario.ActiveSnow + w.scenario.ActiveSand;
}

void WeatherFrame(benchmark::State& state) {
    World& w = TheWorld();
    IDirectDrawSurface7* back = w.fw->BackBuffer().get();
    const RECT view{0, 0, 800, 600};
    int32_t x = 0;
    bench::RunBesideFrameCopy(state, [&] { w.scenario.DrawWeather(back, x += 10, view, 300); });
}

}  // namespace

BENCHMARK(WeatherUpdate)->Name("weather update, pools full")->UseManualTime();
BENCHMARK(WeatherFrame)->Name("weather over an 800 x 600 screen, pools full")->UseManualTime();
