// One scenario tick over 2,000 decorations and 100 groups, one of them
// walking back and forth along a row, beside a plain loop calling an empty
// virtual update on as many objects. The walker is its viewer's own (a
// square in ten moves), or a side's that the viewer does not see (a square
// each tick, so the group grid is refreshed each tick).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "bench/Paired.h"
#include "world/Decorations.h"
#include "world/Group.h"
#include "world/Scenario.h"

namespace {

using namespace GameData;

class TEmpty : public TMapObject {
public:
    explicit TEmpty(TScenario* s) : TMapObject(s) {}
    Gfx::TSprite* GetSprite() const override { return nullptr; }
};

void BM_TickWithAWalkingGroup(benchmark::State& state) {
    TScenario scenario;
    scenario.SetMapSize(128, 128);
    std::fill(scenario.RuntimeMoveCosts.begin(), scenario.RuntimeMoveCosts.end(), uint8_t(1));
    scenario.Players.Add(new TPlayer(&scenario));
    scenario.Players.Add(new TPlayer(&scenario));
    scenario.PlayerOnTurn = 0;
    const bool unseen = state.range(0) != 0;
    scenario.ViewingPlayer = scenario.Players[unseen ? 1 : 0];
    for (int32_t i = 0; i < 2000; ++i) {
        auto* drawing = new TDrawing(&scenario);
        drawing->X = int16_t(i * 37 % 5120);
        drawing->Y = int16_t(i * 53 % 5120);
        scenario.AddMapObject(drawing);
    }
    std::vector<TGroup*> groups;
    for (int32_t i = 0; i < 100; ++i) {
        auto* group = new TGroup(&scenario);
        group->Owner = 0;
        group->X = int16_t((i % 10) * 12 * 40 + 20);
        group->Y = int16_t(i == 0 ? 20 : (i / 10) * 12 * 40 + 100);
        scenario.AddMapObject(group);
        auto* unit = new TUnit();
        unit->Base.HITPOINTS = unit->Base.HITPOINTSBASE = 10;
        unit->Base.LEVEL = 1;
        unit->Base.ACTIONPOINTS = unit->Base.ACTIONPOINTSBASE = 30000;
        unit->UpdateStats();
        group->AddUnit(unit, true, true, false);
        groups.push_back(group);
    }
    TGroup* walker = groups[0];
    bool east = true;
    std::vector<std::unique_ptr<TMapObject>> plain;
    for (int32_t i = 0; i < 2100; ++i) plain.push_back(std::make_unique<TEmpty>(&scenario));
    bench::TPaired paired;
    int32_t clock = 0;
    int32_t walks = 0;
    for (auto _ : state) {
        if (walker->Phase == gpNone && walker->AnimState == gasIdle) {
            scenario.GetPlayer(0)->TakeCommand();
            walker->MoveTo(east ? 20 : 0, walker->SquareY(), true, 0);
            ++walks;
            east = !east;
        }
        paired.Run(
            state, [&] { scenario.Tick(++clock); },
            [&] {
                for (const auto& o : plain) o->Update();
            });
    }
    state.counters["plain"] = paired.Ratio();
    state.counters["walks"] = walks;
}
BENCHMARK(BM_TickWithAWalkingGroup)->ArgName("unseen")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
