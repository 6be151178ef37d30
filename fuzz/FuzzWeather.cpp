// The scenario's weather record: the kind, the six counts and the three
// particle pools. What reads is written, read back and written again (the
// two writes must agree; a short pool is written whole); then the storm
// runs for a while and is drawn at several view origins, with a fixed
// cosmetic generator.
#include <cstring>

#include "fuzz/FuzzSpriteDraw.h"
#include "world/Cosmetic.h"
#include "world/Scenario.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::SpriteScreen();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static GameData::TScenario scenario;
    if (!scenario.WeatherSurface) scenario.CreateSurfaces();
    GameData::TScopedCosmeticGenerator random([n = 0u]() mutable { return int32_t((n = n * 1103515245u + 12345u) >> 1); });
    try {
        TMemoryStream stream(data, size);
        scenario.LoadWeatherFromStream(stream);
    } catch (const Exception&) {
        return 0;
    }
    TMemoryStream once, twice;
    scenario.SaveWeatherToStream(once);
    once.SetPosition(0);
    scenario.LoadWeatherFromStream(once);
    scenario.SaveWeatherToStream(twice);
    if (once.GetSize() != twice.GetSize() || std::memcmp(once.Memory(), twice.Memory(), size_t(once.GetSize())) != 0)
        __builtin_trap();
    IDirectDrawSurface7* back = fuzz::SpriteScreen().BackBuffer().get();
    const RECT view{0, 0, 800, 600};
    const int32_t views[][2] = {{0, 0}, {300, -7}, {-40, 7}, {100000, -100000}};
    for (int32_t i = 0; i < 40; ++i) {
        ++scenario.UpdateCounter;
        scenario.StepWeatherRain();
        scenario.StepWeatherSnow();
        scenario.StepWeatherSand();
        if (i % 10 == 0) scenario.DrawWeather(back, views[i / 10][0], view, views[i / 10][1]);
    }
    if (scenario.ActiveRain > GameData::kRainPoolSize || scenario.ActiveSnow > GameData::kSnowPoolSize ||
        scenario.ActiveSand > GameData::kSandPoolSize)
        __builtin_trap();
    return 0;
}
