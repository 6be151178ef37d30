// The computer's choice of an attack spell by simulation: three casters who
// know the sixteen candidate spells against a group of three, every
// candidate simulated on fresh copies of both groups, beside one simulation
// on copies made beforehand. Counters: the simulations one choice runs, and
// the choice's time in single simulations (x_simulation, both measured in
// the same iterations).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "ai/AIHandler.h"
#include "ai/AISimulation.h"
#include "bench/Paired.h"
#include "bench/Prototypes.h"
#include "engine/Data2/Data2.h"
#include "rules/MapSpells.h"
#include "world/GameWide.h"
#include "world/Group.h"
#include "world/Player.h"
#include "world/Scenario.h"
#include "world/Unit.h"

namespace {

using namespace GameData;

// Two players at war, each with one group of three units built from the same prototype. The
// constructor points Data2::GlobalData at this object's own data and the destructor sets it to
// null, so two of these must not be alive at once.
struct Duel {
    Duel() {
        Data2::GlobalData = global.get();
        // Sorting a copy puts the prototypes in ascending order of ID, whatever order
        // kSimulatedSpells lists them in.
        std::vector<int16_t> ids(AIHandler::kSimulatedSpells.begin(), AIHandler::kSimulatedSpells.end());
        std::sort(ids.begin(), ids.end());
        global->SpellPrototypes.SetCount(int32_t(ids.size()));
        for (size_t i = 0; i < ids.size(); ++i) {
            TSpellPrototype& s = global->SpellPrototypes[int32_t(i)];
            std::memset(static_cast<void*>(&s), 0, sizeof s);
            s.ID = ids[i];
            s.Usage = 1;
            s.RequiredLevel = 1;
            s.ManaCost = 2;
            s.ActionPointCost = 2;
            s.TargetFlags = stfEnemies;
            const int16_t effects[10] = {100, 100, 3, 100, 100, 50, 50, 1, 100, 100};
            // EffectValue counts from 1 and the array from 0: EffectValue(3) becomes 3 and
            // EffectValue(8) becomes 1.
            for (int n = 1; n <= 10; ++n) s.EffectValue(n) = effects[n - 1];
        }
        bench::MakeFighterPrototype(prototype, 60);
        scenario.SetMapSize(12, 12);
        for (int i = 0; i < 2; ++i) scenario.Players.Add(new TPlayer(&scenario));
        scenario.Players[0]->Relations[1] = scenario.Players[1]->Relations[0] = prEnemy;
        for (int side = 0; side < 2; ++side) {
            auto* group = new TGroup(&scenario);
            group->Owner = uint8_t(side);
            // The middle of a square on the map's diagonal: side 0 stands on square (2, 2), side 1
            // on (4, 4).
            group->X = int16_t((2 + 2 * side) * kSquareSize + kSquareSize / 2);
            group->Y = group->X;
            scenario.AddMapObject(group);
            for (int i = 0; i < 3; ++i) {
                auto* unit = new TUnit;
                unit->InitFromPrototype(&prototype);
                for (int32_t id : AIHandler::kSimulatedSpells) {
                    MaskSet(unit->Base.SpellsAllowed, SpellMaskIndex(id));
                    MaskSet(unit->Base.SpellsKnown, SpellMaskIndex(id));
                }
                unit->UpdateStats(true);
                group->AddUnit(unit, true, true, false);
            }
            (side ? target : caster) = group;
        }
        target->Seen = 1;
        scenario.RefreshOccupancy();
        // The checks in the benchmark below are passed a unit's slot but no casting group, so the
        // turn and the selection are set up here first.
        scenario.PlayerOnTurn = 0;
        scenario.Players[0]->SelectObject(caster);
    }
    // The body runs before the members are destroyed, so the selection is dropped while the
    // caster's group still exists.
    ~Duel() {
        scenario.Players[0]->SelectObject(nullptr);
        Data2::GlobalData = nullptr;
    }
    // Declared first and therefore destroyed last: the data outlives the scenario.
    std::unique_ptr<Data2::TGlobalData> global = std::make_unique<Data2::TGlobalData>(Data2::TGlobalData::TEmpty{});
    TUnitPrototype prototype;
    TScenario scenario;
    TGroup *caster = nullptr, *target = nullptr;
};

void BM_SimulateBestSpell(benchmark::State& state) {
    Duel d;
    AIHandler::TAIHandler& ai = *d.scenario.Players[0]->AI;
    // Copied once, outside the loop, so the reference times a simulation without the cost of
    // copying.
    TGroupCopy self(d.scenario, *d.caster), copy(d.scenario, *d.target);
    bench::TPaired paired;
    int32_t loss = 0, slot = -1, index = -1, simulations = 0;
    // Counted apart from the timed choice, by testing each slot with each spell; three casters
    // with sixteen spells give at most 48.
    for (int32_t i = 0; i < kGroupSlots; ++i)
        for (int32_t spell : AIHandler::kSimulatedSpells)
            if (CanCastSpellAt(d.scenario, i, spell, d.target->SquareX(), d.target->SquareY()) &&
                SpellHasEffectAt(d.scenario, i, spell, d.target->SquareX(), d.target->SquareY()))
                ++simulations;
    // The choice includes its copying and the reference doesn't, so x_simulation can exceed the
    // simulations counter: 600 microseconds against 10 give 60, even with 48 simulations.
    for (auto _ : state)
        paired.Run(
            state, [&] { loss = ai.SimulateBestSpell(d.caster, d.target, AIHandler::kSimulatedSpells, slot, index); },
            [&] { SimulateSpellOnGroup(d.scenario, *self.Group().Units[0], 60, copy.Group()); });
    benchmark::DoNotOptimize(loss);
    state.counters["simulations"] = double(simulations);
    state.counters["loss"] = double(loss);
    state.counters["x_simulation"] = paired.Ratio();
}
BENCHMARK(BM_SimulateBestSpell)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
