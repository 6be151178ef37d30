// The computer's search for a side's fight commands in a fight of three
// against three whose units know eight fight spells each, beside one
// simulated round and one save and restore of the units' states, the work
// between two tries. Counters: the combinations one decision tries, and the
// decision's time in simulated rounds (x_round, both measured in the same
// iterations).
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "bench/Paired.h"
#include "bench/Prototypes.h"
#include "engine/Data2/Data2.h"
#include "rules/FightTactics.h"
#include "world/GameWide.h"
#include "world/Group.h"
#include "world/Scenario.h"
#include "world/Unit.h"

namespace {

using namespace GameData;

// Ids of the eight spells that Fight marks in each unit's allowed and known masks. They match the
// prototypes built in its constructor, so a change to one list needs the same change in the other.
constexpr int16_t kSpells[] = {65, 66, 69, 71, 76, 77, 104, 122};

// Builds one prototype from its id, fight kind and effect values; the other set fields are the
// same for all eight spells. Effect values are numbered from 1, so {5, 100} becomes EffectValue(1)
// = 5 and EffectValue(2) = 100.
TSpellPrototype Spell(int16_t id, int16_t kind, std::initializer_list<int16_t> effects) {
    TSpellPrototype s;
    // Zeroes the whole record first, so effects beyond the given list and fields not set below
    // stay 0.
    std::memset(static_cast<void*>(&s), 0, sizeof s);
    s.ID = id;
    s.Usage = 2;
    s.RequiredLevel = 1;
    s.FightKind = kind;
    s.ManaCost = 2;
    s.ActionPointCost = 2;
    s.TargetFlags = 1 | 2;
    int n = 1;
    for (int16_t e : effects) s.EffectValue(n++) = e;
    return s;
}

struct Fight {
    Fight() {
        Data2::GlobalData = global.get();
        global->GameRules[Data2::AttackActionPoints] = 4;
        global->GameRules[Data2::NormalMorale] = 50;
        const std::vector<TSpellPrototype> spells = {
            Spell(65, 1, {5, 100}),           Spell(66, 3, {1, 100, 2, 100}),      Spell(69, 2, {100, 100, 4, 100, 10}),
            Spell(71, 1, {100}),              Spell(76, 2, {1000, 100, 0}),        Spell(77, 2, {100, 100, 2, 100, 3, 500}),
            Spell(104, 2, {200, 100}),        Spell(122, 2, {1000, 100, 1, 0}),
        };
        // The list is sized before it is filled by index; a prototype's index is its position
        // here, 0 to 7, not its spell id.
        global->SpellPrototypes.SetCount(int32_t(spells.size()));
        for (size_t i = 0; i < spells.size(); ++i) global->SpellPrototypes[int32_t(i)] = spells[i];
        bench::MakeFighterPrototype(prototype, 50);
        // Side 0 becomes the attackers and side 1 the defenders, with three units each.
        for (int side = 0; side < 2; ++side) {
            auto* group = new TGroup(&scenario);
            group->Owner = uint8_t(side);
            scenario.AddMapObject(group);
            for (int i = 0; i < 3; ++i) {
                auto* unit = new TUnit;
                unit->InitFromPrototype(&prototype);
                for (int16_t id : kSpells) {
                    MaskSet(unit->Base.SpellsAllowed, SpellMaskIndex(id));
                    MaskSet(unit->Base.SpellsKnown, SpellMaskIndex(id));
                }
                // Runs after the spell masks are filled in, so the update sees the finished base
                // values.
                unit->UpdateStats(true);
                scenario.AddUnit(unit, true);
                unit->Owner = group;
                group->AppendSlot(unit);
            }
            (side ? defenders : attackers) = group;
        }
        // Both groups have all their units by now.
        context.SetGroups(attackers, defenders);
    }
    ~Fight() {
        // The destructor body runs before members are destroyed, so the context is reset while the
        // scenario still exists.
        context.Reset();
        Data2::GlobalData = nullptr;
    }
    std::unique_ptr<Data2::TGlobalData> global = std::make_unique<Data2::TGlobalData>(Data2::TGlobalData::TEmpty{});
    TUnitPrototype prototype;
    TScenario scenario;
    TGroup *attackers = nullptr, *defenders = nullptr;
    TFightContext context;
};

// Built on the first call and shared by the three benchmarks, so setup cost stays out of the timed
// loops.
Fight& TheFight() {
    static Fight fight;
    return fight;
}

// One round as the search simulates it, on the private copies.
struct Round {
    // Gives both sides their commands once, the defenders first, so that Run only has to evaluate
    // them.
    explicit Round(Fight& f) : copies(f.context) {
        GreedyDefenderCommands(copies.Context, true, state);
        // The entries 104 - 64 = 40 and 76 - 64 = 12 are derived from two ids in kSpells.
        ApplyAttackerCombination(copies.Context, {3, 4, 5, 104 - 64, -1, 76 - 64});
    }
    // Saves states and commands, plays the round and puts both back, so the next call starts from
    // the same units and commands. The random state is not among the things restored.
    void Run() {
        copies.Context.SaveUnitStates();
        copies.Context.SaveCommands();
        benchmark::DoNotOptimize(EvaluateAttackerRound(copies.Context, state));
        copies.Context.RestoreUnitStates();
        copies.Context.RestoreCommands();
    }
    DPFrame::TRandomState state{1, 2};
    TPrivateFight copies;
};

void BM_ChooseAttackerCommands(benchmark::State& state) {
    Fight& f = TheFight();
    Round round(f);
    bench::TPaired paired;
    // Seeded once outside the loop, not anew for each iteration.
    DPFrame::TRandomState random{1, 2};
    int64_t tried = 0;
    for (auto _ : state)
        paired.Run(state, [&] { tried = ChooseAttackerCommands(f.context, random); }, [&] { round.Run(); });
    // Holds the count from the last iteration, as each decision overwrites it.
    state.counters["combinations"] = double(tried);
    state.counters["x_round"] = paired.Ratio();
}
// With manual time the library reports the time handed to it through the state, not its own clock
// around both lambdas.
BENCHMARK(BM_ChooseAttackerCommands)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SimulatedRound(benchmark::State& state) {
    Round round(TheFight());
    for (auto _ : state) round.Run();
}
BENCHMARK(BM_SimulatedRound)->Unit(benchmark::kMicrosecond);

// Leaves out the commands, which Run saves as well.
void BM_SaveAndRestoreUnitStates(benchmark::State& state) {
    Round round(TheFight());
    for (auto _ : state) {
        round.copies.Context.SaveUnitStates();
        round.copies.Context.RestoreUnitStates();
    }
}
BENCHMARK(BM_SaveAndRestoreUnitStates)->Unit(benchmark::kMicrosecond);

}  // namespace
