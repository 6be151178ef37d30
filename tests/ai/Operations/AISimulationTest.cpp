// Attack spells chosen by simulation: the loss each candidate would cause on
// copies of the groups, the choice among equal losses, the casts that follow
// and the real world left as it was by any number of simulations.
#include <gtest/gtest.h>

#include <vector>

#include "ai/AIHandler.h"
#include "ai/AISimulation.h"
#include "tests/rules/MapSpellFixture.h"
#include "world/Player.h"

using namespace GameData;
using namespace mapspelltest;
using AIHandler::kSimulatedSpells;
using AIHandler::TAIHandler;
using worldtest::kWolf;

namespace {

int32_t IndexOf(int32_t spell) {
    for (size_t i = 0; i < kSimulatedSpells.size(); ++i)
        if (kSimulatedSpells[i] == spell) return int32_t(i);
    return -1;
}

struct Simulation : MapSpellFixture {
    TGroup* wolves = nullptr;
    std::vector<TPlayerCommand> posted;

    void SetUp() override {
        MapSpellFixture::SetUp();
        AddCaster(1, 1);
        wolves = AddGroup(1, 3, 3, {kWolf, kWolf});
    }
    TAIHandler& AI() { return *scenario->GetPlayer(0)->AI; }
    int32_t Best(int32_t& slot, int32_t& index) {
        return AI().SimulateBestSpell(caster, wolves, kSimulatedSpells, slot, index);
    }
    // Every cast command is recorded and answered by `answer`.
    void Answer(std::function<int32_t(const TPlayerCommand&)> answer) {
        AI().CommandSeam = [this, answer](const TPlayerCommand& command) {
            posted.push_back(command);
            return command.Kind() == pckCastSpell ? answer(command) : int32_t(crDone);
        };
    }
    // The cast as the game applies it at the impact, with the game-rules
    // state, and the dead removed.
    int32_t ApplyCast(const TPlayerCommand& command) {
        TUnit* unit = scenario->FindUnitById(uint32_t(command.Words[1]));
        TGroup* group = unit ? unit->GetGroup() : nullptr;
        if (!group) return crCannotGo;
        int32_t slot = 0;
        while (group->Units[slot] != unit) ++slot;
        const int16_t cost = Record(command.Words[2]).ManaCost;
        unit->AddMana(-cost);
        ApplySpellEffect(*scenario, *group, slot, command.Words[2], command.Words[3], command.Words[4]);
        scenario->RemoveDeadUnits();
        return crDone;
    }
};

TEST_F(Simulation, LossesOfTheCandidatesAndTheLaterOfEqualLosses) {
    struct Case {
        const char* what;
        std::vector<int32_t> spells;  // taught to every caster
        int32_t casters;              // units in the casting group
        int32_t loss, slot, spell;
    };
    const Case cases[] = {
        // 60 losing 1000 a unit kills both wolves: their whole 100, no more.
        {"killing", {60}, 1, 100, 0, 60},
        // 14 with no hit-point loss takes action points only.
        {"no hit points", {14}, 1, 0, 0, 14},
        // 60 and 14 both take 5 from each wolf: the later entry wins...
        {"equal spells", {60, 14}, 1, 10, 0, 14},
        // ...and of two casters with the same spell the later slot.
        {"equal casters", {60}, 2, 100, 1, 60},
        // Nothing allowed: nothing named.
        {"none", {}, 1, 0, -1, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        SetSpell(60, 1, stfAnything, {int16_t(k.spells.size() == 2 ? 5 : 1000)});
        SetSpell(14, 1, stfAnything, {int16_t(k.spells.size() == 2 ? 5 : 0), 50});
        while (caster->GetUnitCount() > 0) caster->RemoveUnit(0, true, false);
        for (int32_t i = 0; i < k.casters; ++i) {
            auto* unit = new TUnit;
            unit->InitFromPrototype(FindUnitPrototype(worldtest::kKnight));
            caster->AddUnit(unit, true, true, false);
            SetBase(*unit, &TUnitStats::LEVEL, 4);
            for (int32_t s : k.spells) Teach(*unit, s);
        }
        int32_t slot = 0, index = 0;
        EXPECT_EQ(Best(slot, index), k.loss);
        EXPECT_EQ(slot, k.slot);
        EXPECT_EQ(index, k.spell ? IndexOf(k.spell) : -1);
        EXPECT_EQ(wolves->GetTotalHitPoints(), 100);
        // A spell rating 0 is never cast.
        posted.clear();
        const uint32_t id = wolves->ID;
        Answer([this](const TPlayerCommand& c) { return ApplyCast(c); });
        EXPECT_EQ(AI().CastSimulatedSpells(wolves), k.loss > 0);
        EXPECT_EQ(posted.empty(), k.loss == 0);
        if (k.loss == 100) {
            // The killing spell was cast once, and the wolves are gone.
            ASSERT_EQ(posted.size(), 1u);
            EXPECT_EQ(posted[0].Words[2], 60);
            EXPECT_EQ(scenario->FindGroupById(id), nullptr);
        }
        if (!scenario->FindGroupById(id)) wolves = AddGroup(1, 3, 3, {kWolf, kWolf});
    }
}

TEST_F(Simulation, AThousandSimulationsLeaveTheWorldAsItWas) {
    for (int32_t s : kSimulatedSpells) Teach(*c, s);
    SetSpell(60, 1, stfAnything, {5, 100, 300});
    SetSpell(17, 1, stfAnything, {100, 10, 2, 100, 200, 50});
    SetSpell(40, 1, stfAnything, {100, 100, 1});
    SetSpell(43, 1, stfAnything, {50, 100, 1});
    SetSpell(57, 1, stfAnything, {100, 10, 2, 100, 200, 50, 50, 1, 100, 100});
    AddGroup(1, 4, 3, {kWolf});  // where 57 would push the wolves
    auto saved = [this] {
        TMemoryStream out;
        scenario->SaveToStream(out);
        return out.Bytes();
    };
    const std::vector<uint8_t> before = saved();
    const DPFrame::TRandomState rules = DPFrame::GameRandomState;
    const int32_t pool = scenario->Units.Count(), objects = scenario->MapObjects.Count();
    std::vector<int32_t> records;
    for (int32_t p = 0; p < scenario->Players.Count(); ++p) records.push_back(scenario->GetPlayer(p)->AI->Units.Count());
    int32_t best = 0;
    for (int i = 0; i < 1000; ++i) {
        int32_t slot = 0, index = 0;
        best = std::max(best, Best(slot, index));
    }
    EXPECT_GT(best, 0);
    EXPECT_TRUE(saved() == before);
    EXPECT_EQ(DPFrame::GameRandomState.Low, rules.Low);
    EXPECT_EQ(DPFrame::GameRandomState.High, rules.High);
    EXPECT_EQ(scenario->Units.Count(), pool);
    EXPECT_EQ(scenario->MapObjects.Count(), objects);
    for (int32_t p = 0; p < scenario->Players.Count(); ++p)
        EXPECT_EQ(scenario->GetPlayer(p)->AI->Units.Count(), records[size_t(p)]);
}

TEST_F(Simulation, CastsGoOnOnlyWhileTheyChangeSomething) {
    Teach(*c, 60);
    struct Case {
        const char* what;
        int16_t manaCost;
        bool real;  // the cast applied as the game would; else resisted
        size_t casts;
        bool wolvesGone;
    };
    const Case cases[] = {
        // A free spell the wolves resist: one cast, then the loop ends.
        {"free and resisted", 0, false, 1, false},
        // Paying 5 of 20 mana: four casts, until the caster cannot pay.
        {"paid and resisted", 5, false, 4, false},
        // 7 a wolf a cast: eight casts bring 50 hit points to nothing.
        {"real", 0, true, 8, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        SetSpell(60, 1, stfAnything, {7});
        Record(60).ManaCost = k.manaCost;
        SetBase(*c, &TUnitStats::MANABASE, 20);
        SetBase(*c, &TUnitStats::MANA, 20);
        posted.clear();
        Answer([this, k](const TPlayerCommand& command) {
            if (k.real) return ApplyCast(command);
            scenario->FindUnitById(uint32_t(command.Words[1]))->AddMana(-k.manaCost);
            return int32_t(crDone);
        });
        const uint32_t id = wolves->ID;
        EXPECT_TRUE(AI().CastSimulatedSpells(wolves));
        EXPECT_EQ(posted.size(), k.casts);
        EXPECT_EQ(scenario->FindGroupById(id) == nullptr, k.wolvesGone);
    }
}

TEST_F(Simulation, ACasterGroupDestroyedByItsCastEndsTheRoutine) {
    Teach(*c, 60);
    SetSpell(60, 1, stfAnything, {7});
    Answer([this](const TPlayerCommand&) {
        SetBase(*c, &TUnitStats::HITPOINTS, 0);
        scenario->CheckDeaths();
        scenario->RemoveDeadUnits();
        return int32_t(crDone);
    });
    const uint32_t id = caster->ID;
    EXPECT_TRUE(AI().CastSimulatedSpells(wolves));
    EXPECT_EQ(posted.size(), 1u);
    EXPECT_EQ(scenario->FindGroupById(id), nullptr);
}

}  // namespace
