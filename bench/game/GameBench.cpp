// The game object's update with 2,000 units on the map and nothing to do
// (no level-ups, no result, an empty log), beside the scenario's tick alone
// in the same run: what the game's own steps cost around the tick.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/Paired.h"
#include "engine/DXApp/DXApp.h"
#include "ui/game/Game.h"
#include "world/Group.h"
#include "world/Scenario.h"

namespace {

using namespace GameData;

void BM_GameUpdateBesideTheTick(benchmark::State& state) {
    DXApp::TDXApplication app;
    DXApp::TDXApplication* saved = DXApp::Application;
    // The local application stands in for the global one; the inner block destroys the game before
    // the old pointer is put back.
    DXApp::Application = &app;
    {
        Main::TGame game;
        game.Scenario = std::make_unique<TScenario>();
        TScenario& scenario = *game.Scenario;
        scenario.SetMapSize(128, 128);
        scenario.Players.Add(new TPlayer(&scenario));
        scenario.PlayerOnTurn = 0;
        scenario.ViewingPlayer = scenario.Players[0];
        // 667 groups of three would make 2,001 units, so the inner limit leaves the last group
        // with two.
        for (int32_t g = 0; g < 667; ++g) {
            auto* group = new TGroup(&scenario);
            group->Owner = 0;
            // Groups stand on every fourth square, 26 to a row: the last, g = 666, is in column 16
            // of row 25, at (2580, 4020), well inside the 5,120 pixels of the map's side.
            group->X = int16_t((g % 26) * 4 * 40 + 20);
            group->Y = int16_t((g / 26) * 4 * 40 + 20);
            scenario.AddMapObject(group);
            for (int32_t u = 0; u < 3 && scenario.Units.Count() < 2000; ++u) {
                auto* unit = new TUnit();
                unit->Base.HITPOINTS = unit->Base.HITPOINTSBASE = 10;
                unit->Base.LEVEL = 1;
                unit->UpdateStats();
                group->AddUnit(unit, true, true, false);
            }
        }
        game.Active = 1;
        bench::TPaired paired;
        for (auto _ : state) {
            paired.Run(
                state,
                [&] {
                    // The clock moves on by 10 before each update. The reference tick does not
                    // advance it and takes the time as it stands, on the same scenario.
                    ++app.UpdateCount;
                    app.ElapsedTime += 10;
                    game.Update();
                },
                [&] { scenario.Tick(app.ElapsedTime); });
        }
        state.counters["tick"] = paired.Ratio();
        state.counters["units"] = scenario.Units.Count();
    }
    DXApp::Application = saved;
}
BENCHMARK(BM_GameUpdateBesideTheTick)->Name("game update, 2000 units, nothing to do")->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
