// Groups on the map through the scenario's tick: square times, paying for
// steps, stops for points and spottings, camps, casting through a spell
// double, dying into corpses, labels.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tests/world/Builder/ScenarioBuilder.h"
#include "tests/world/WorldFixture.h"
#include "world/Cosmetic.h"
#include "world/Decorations.h"
#include "world/GameSettings.h"
#include "world/Group.h"
#include "world/Scenario.h"

using namespace GameData;
using namespace worldtest;
using testworld::TScenarioBuilder;

namespace {

class TFakeSpell : public TSpellEffect {
public:
    bool IsPreparing() const override { return Preparing; }
    bool IsPrepared() const override { return Prepared; }
    bool Step() override { return false; }
    bool IsFinished() const override { return true; }
    void Apply(TScenario&, TGroup&, int32_t) override {}
    bool Preparing = true, Prepared = true;
};

struct Walk : WorldFixture {
    std::unique_ptr<TScenario> scenario;
    int32_t clock = 0;

    void SetUp() override {
        WorldFixture::SetUp();
        GameSettings.MovementSpeed = 2;
        Data2::GlobalData->GameRules[Data2::HeightDiffMild] = 4;
        Data2::GlobalData->GameRules[Data2::HeightDiffSteep] = 8;
        Data2::GlobalData->GameRules[Data2::HeightDiffBlocked] = 12;
        scenario = TScenarioBuilder().Map(8, 8).Human().Human().Build();
        // A corridor along row 2; the rest of the map is open ground of its own.
        std::fill(scenario->RuntimeMoveCosts.begin(), scenario->RuntimeMoveCosts.end(), uint8_t(1));
        for (int32_t x = 0; x < 8; ++x) {
            scenario->RuntimeMoveCosts[size_t(scenario->SquareIndex(x, 1))] = 255;
            scenario->RuntimeMoveCosts[size_t(scenario->SquareIndex(x, 3))] = 255;
        }
        scenario->PlayerOnTurn = 0;
        scenario->ViewingPlayer = scenario->GetPlayer(0);
    }
    void TearDown() override {
        scenario.reset();
        GameSettings = TGameSettings();
        WorldFixture::TearDown();
    }
    TGroup* AddGroup(uint8_t owner, int32_t x, int32_t y, int units = 1) {
        auto* group = new TGroup(scenario.get());
        group->Owner = owner;
        group->X = int16_t(x * 40 + 20);
        group->Y = int16_t(y * 40 + 20);
        scenario->AddMapObject(group);
        for (int i = 0; i < units; ++i) {
            auto* unit = new TUnit;
            unit->InitFromPrototype(FindUnitPrototype(kWolf));
            group->AddUnit(unit, true, true, false);
        }
        scenario->RefreshOccupancy();
        return group;
    }
    void Tick() { scenario->Tick(++clock); }
    // Ticks until the player's slot holds a result; its code (-1 after the bound).
    int32_t RunUntilResult(int32_t player = 0, int32_t bound = 5000) {
        for (int i = 0; i < bound; ++i) {
            Tick();
            if (scenario->GetPlayer(player)->HasCommand()) {
                const TPlayerCommand c = scenario->GetPlayer(player)->TakeCommand();
                if (c.Kind() == pckFollowUp) return c.Words[1];
            }
        }
        return -1;
    }
    // Updates between arrivals at successive square centres.
    std::vector<int32_t> SquareTimes(TGroup* group, int32_t squares) {
        std::vector<int32_t> times;
        int32_t last = -1, lastX = group->X, lastY = group->Y;
        for (int i = 0; i < 5000 && int32_t(times.size()) < squares; ++i) {
            Tick();
            if ((group->X != lastX || group->Y != lastY) && group->X % 40 == 20 && group->Y % 40 == 20) {
                times.push_back(i - last);
                last = i;
            }
            lastX = group->X;
            lastY = group->Y;
        }
        return times;
    }
};

}  // namespace

TEST_F(Walk, SquareTimesFollowTheSpeedOption) {
    for (const auto& [option, frames] : {std::pair{2, 40}, std::pair{4, 10}}) {
        GameSettings.MovementSpeed = option;
        TGroup* group = AddGroup(0, 0, 2);
        group->MoveTo(5, 2, true, 0);
        const std::vector<int32_t> times = SquareTimes(group, 4);
        ASSERT_EQ(times.size(), 4u) << option;
        // From the second square on, a square takes the option's time.
        EXPECT_EQ(times[2], frames) << option;
        EXPECT_EQ(times[3], frames) << option;
        EXPECT_EQ(RunUntilResult(), crDone) << option;
        EXPECT_EQ(group->SquareX(), 5);
        EXPECT_EQ(group->AnimState, gasIdle);
        scenario->RemoveMapObject(group, false);
    }
}

TEST_F(Walk, AnUnseenGroupCrossesASquarePerStepTickAndPaysOnArrival) {
    scenario->ViewingPlayer = scenario->GetPlayer(1);  // sees nothing
    TGroup* group = AddGroup(0, 0, 2);
    const int32_t points = group->GetActionPoints();
    group->MoveTo(4, 2, true, 0);
    const std::vector<int32_t> times = SquareTimes(group, 4);
    ASSERT_EQ(times.size(), 4u);
    EXPECT_EQ(times[2], 1);
    EXPECT_EQ(times[3], 1);
    EXPECT_EQ(RunUntilResult(), crDone);
    EXPECT_EQ(group->GetActionPoints(), points - 4);
}

TEST_F(Walk, AWalkStopsWhereThePointsEnd) {
    TGroup* group = AddGroup(0, 0, 2);
    for (int32_t x = 0; x < 8; ++x) scenario->RuntimeMoveCosts[size_t(scenario->SquareIndex(x, 2))] = 10;
    group->Units[0]->Base.ACTIONPOINTS = 15;
    group->Units[0]->UpdateStats();
    group->MoveTo(6, 2, true, 0);
    EXPECT_EQ(RunUntilResult(), crNoActionPoints);
    EXPECT_EQ(group->SquareX(), 1);
    EXPECT_EQ(group->GetActionPoints(), 5);
    EXPECT_EQ(group->AnimState, gasIdle);
}

TEST_F(Walk, SpottedOnATakenSquareStopsAtTheNextFreeOne) {
    TGroup* group = AddGroup(0, 0, 2);
    AddGroup(0, 2, 2);  // an own group on the way
    group->MoveTo(5, 2, true, 0);
    // Something comes into view while the group passes the taken square.
    for (int i = 0; i < 5000 && !(group->SquareX() == 2 && group->X % 40 == 20); ++i) {
        Tick();
        if (group->SquareX() == 1 && group->X % 40 == 20) scenario->GetPlayer(0)->Spotted = 1;
    }
    EXPECT_EQ(RunUntilResult(), crSpotted);
    EXPECT_EQ(group->SquareX(), 3);
}

TEST_F(Walk, CampsGoUpAndDownEndingWithDone) {
    TGroup* group = AddGroup(0, 3, 5);
    group->DeployState = dsDeploying;
    group->Frame = 0;
    EXPECT_EQ(RunUntilResult(), crDone);
    EXPECT_EQ(group->DeployState, dsDeployed);
    group->DeployState = dsPacking;
    group->Frame = 3;
    EXPECT_EQ(RunUntilResult(), crDone);
    EXPECT_EQ(group->DeployState, dsPacked);
}

TEST_F(Walk, ACastPaysItsCasterAndHandsTheSpellToTheScenario) {
    TGroup* group = AddGroup(0, 3, 5, 2);
    TUnit* caster = group->Units[1];
    auto spell = std::make_unique<TFakeSpell>();
    TFakeSpell* fake = spell.get();
    spell->SpellId = 1;
    spell->CasterId = caster->ID;
    spell->GroupId = group->ID;
    group->Spell = std::move(spell);
    group->Phase = gpPrepareSpell;
    group->WalkTargetX = 3;
    group->WalkTargetY = 5;
    const int32_t mana = caster->Effective.MANA, points = caster->Effective.ACTIONPOINTS;
    for (int i = 0; i < 20; ++i) Tick();
    EXPECT_EQ(group->Phase, gpPrepareSpell);  // the worker still runs
    fake->Preparing = false;
    for (int i = 0; i < 200 && group->Spell; ++i) Tick();
    EXPECT_EQ(group->Spell, nullptr);
    const TSpellPrototype* prototype = FindSpellPrototype(1);
    EXPECT_EQ(caster->Effective.MANA, mana - prototype->ManaCost);
    EXPECT_EQ(caster->Effective.ACTIONPOINTS, points - prototype->ActionPointCost);
    // The scenario ends the finished effect and completes the command.
    EXPECT_EQ(RunUntilResult(), crDone);
}

TEST_F(Walk, AFailedPreparationCastsNothingAndPaysNothing) {
    TGroup* group = AddGroup(0, 3, 3);
    TUnit* caster = group->Units[0];
    auto spell = std::make_unique<TFakeSpell>();
    spell->Preparing = false;
    spell->Prepared = false;
    spell->SpellId = 1;
    spell->CasterId = caster->ID;
    group->Spell = std::move(spell);
    group->Phase = gpPrepareSpell;
    const int32_t mana = caster->Effective.MANA;
    EXPECT_EQ(RunUntilResult(), crDone);
    EXPECT_EQ(group->Spell, nullptr);
    EXPECT_EQ(scenario->SpellEffect, nullptr);
    EXPECT_EQ(caster->Effective.MANA, mana);
}

TEST_F(Walk, TheDeadFallIntoCorpsesAndTheLivingLeaderKeepsTheGroup) {
    TScopedCosmeticGenerator random([] { return 1; });
    TGroup* group = AddGroup(0, 3, 3, 3);
    group->Units[0]->Hero = 1;  // the leader lives
    for (int slot : {1, 2}) {
        group->Units[slot]->Base.HITPOINTS = 0;
        group->Units[slot]->UpdateStats();
    }
    scenario->CheckDeaths();
    for (int i = 0; i < 200 && scenario->DeathsPending; ++i) Tick();
    EXPECT_FALSE(scenario->DeathsPending);
    EXPECT_EQ(group->GetUnitCount(), 1);
    int corpses = 0;
    for (TMapObject* o : scenario->MapObjects) corpses += o->Kind == mokNaturalCorpse;
    EXPECT_EQ(corpses, 2);
    EXPECT_EQ(group->AnimState, gasIdle);
}

TEST_F(Walk, AllDeadTheGroupLeavesOnceTheLeadersFallEnds) {
    TGroup* group = AddGroup(1, 3, 3, 2);
    for (TUnit* unit : group->Units)
        if (unit) {
            unit->Base.HITPOINTS = 0;
            unit->UpdateStats();
        }
    const uint32_t id = group->ID;
    scenario->CheckDeaths();
    for (int i = 0; i < 200 && scenario->DeathsPending; ++i) Tick();
    EXPECT_FALSE(scenario->DeathsPending);
    EXPECT_EQ(scenario->FindObjectById(id), nullptr);
    int corpses = 0;
    for (TMapObject* o : scenario->MapObjects) corpses += o->Kind == mokNaturalCorpse;
    EXPECT_EQ(corpses, 2);
    EXPECT_EQ(scenario->Units.Count(), 0);
}

TEST_F(Walk, LabelsNameTheRelation) {
    TGroup* own = AddGroup(0, 1, 1);
    TGroup* other = AddGroup(1, 5, 5, 2);
    scenario->GetPlayer(0)->Relations[1] = prEnemy;
    Tick();
    EXPECT_EQ(own->Name, "Your group:\n" + own->Units[0]->GetDisplayName());
    EXPECT_EQ(other->Name, "Enemy group:\n" + other->Units[0]->GetDisplayName() + ", " +
                               other->Units[1]->GetDisplayName());
    scenario->ViewingPlayer = nullptr;
    Tick();
    EXPECT_EQ(own->Name, "Group:\n" + own->Units[0]->GetDisplayName());
}
