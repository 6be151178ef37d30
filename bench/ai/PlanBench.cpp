// A computer side's planning: 60 units in 20 groups against 60 enemy units
// in 20 groups on a 128 x 128 map, every enemy in sight, from fresh tasks,
// with and without reusing distance fills, beside one distance fill of that
// map. Counters: the fills of one turn, and the planning's time as a
// multiple of one fill (the planning is the longest stretch between two of
// the side's commands, during which the main loop waits for the world lock).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

#include "bench/Paired.h"
#include "ai/AIHandler.h"
#include "world/Fog.h"
#include "world/Group.h"
#include "world/Player.h"
#include "world/Scenario.h"
#include "world/Unit.h"

namespace {

using namespace GameData;

std::unique_ptr<TScenario> Battlefield() {
    auto s = std::make_unique<TScenario>();
    s->SetMapSize(128, 128);
    std::fill(s->RuntimeMoveCosts.begin(), s->RuntimeMoveCosts.end(), uint8_t(4));
    for (int i = 0; i < 2; ++i) s->Players.Add(new TPlayer(s.get()));
    s->Players[0]->Relations[1] = s->Players[1]->Relations[0] = prEnemy;
    uint32_t id = 1;
    for (int side = 0; side < 2; ++side)
        for (int g = 0; g < 20; ++g) {
            auto* group = new TGroup(s.get());
            group->Owner = uint8_t(side);
            const int x = side == 0 ? 100 + g % 5 * 5 : 10 + g % 5 * 6, y = 10 + g / 5 * 25;
            group->X = int16_t(x * 40 + 20);
            group->Y = int16_t(y * 40 + 20);
            s->AddMapObject(group);
            for (int k = 0; k < 3; ++k) {
                auto* unit = new TUnit;
                unit->ID = id++;
                unit->Base.LEVEL = 1;
                unit->Base.MORALE = 50;
                unit->Base.HITPOINTS = unit->Base.HITPOINTSBASE = 30;
                unit->Base.ATTACK = unit->Base.ATTACKBASE = int16_t(4 + k);
                unit->Base.DEFENCE = unit->Base.DEFENCEBASE = int16_t(k);
                unit->UpdateStats();
                group->AddUnit(unit, true, false, true);
            }
        }
    for (int x = 0; x < 128; ++x)
        for (int y = 0; y < 128; ++y) s->Players[1]->Fog->SetState(x, y, 2);
    return s;
}

void PlanFromFreshTasks(benchmark::State& state, bool cache) {
    auto s = Battlefield();
    AIHandler::TAIHandler& ai = *s->Players[1]->AI;
    ai.FillCacheEnabled = cache;
    ai.CommandSeam = [](const TPlayerCommand&) { return int32_t(crDone); };
    int64_t fills = 0;
    bench::TPaired paired;
    for (auto _ : state) {
        state.PauseTiming();
        while (ai.Tasks.Count() > 0) ai.DeleteTask(ai.Tasks[0]);
        const int64_t before = ai.FillCount;
        state.ResumeTiming();
        paired.Run(state, [&] { ai.DoTurn(); }, [&] { s->ComputeDistanceMap(64, 64, s->Players[1], 10000); });
        fills = ai.FillCount - before;
    }
    state.counters["fills_per_turn"] = double(fills);
    state.counters["x_fill"] = paired.Ratio();
}

void BM_PlanWithFillCache(benchmark::State& state) { PlanFromFreshTasks(state, true); }
void BM_PlanWithoutFillCache(benchmark::State& state) { PlanFromFreshTasks(state, false); }
BENCHMARK(BM_PlanWithFillCache)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlanWithoutFillCache)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
