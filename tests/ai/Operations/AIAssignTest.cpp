// Tasks taking a computer side's free units: kill tasks until their
// strength meets the target's hit points, the area tasks by their measures,
// with group and army mates, caps and the distances between units.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/ai/Operations/AIWorld.h"

using namespace aitest;

namespace {

// TWorld with every square costing the step cost given, fighting values
// that make the sums plain (morale 50: no bonus) and unit 13 on (6, 4).
struct TAssignWorld : TWorld {
    explicit TAssignWorld(uint8_t stepCost = 1) {
        std::fill(s->RuntimeMoveCosts.begin(), s->RuntimeMoveCosts.end(), stepCost);
        lone->X = 6 * 40 + 20;
        lone->Y = 4 * 40 + 20;
        for (uint32_t id : {11u, 12u, 13u}) Stats(id, 10, 0);
        Stats(21, 0, 0);
        target().Base.HITPOINTS = 30;
        target().UpdateStats();
        kill->Priority = 100;
        kill->Header->Target->X = 6;
        kill->Header->Target->Y = 1;
    }
    TUnit& unit(uint32_t id) { return *s->FindUnitById(id); }
    TUnit& target() { return unit(21); }
    void Stats(uint32_t id, int16_t attack, int16_t mana) {
        TUnit& u = unit(id);
        u.Base.MORALE = 50;
        u.Base.ATTACK = u.Base.ATTACKBASE = attack;
        u.Base.MANA = u.Base.MANABASE = mana;
        u.Base.HITPOINTS = u.Base.HITPOINTSBASE = 30;
        u.UpdateStats();
    }
    void Assign() {
        ai().BuildFreeUnitList();
        ai().AssignUnitsToTasks();
    }
};

}  // namespace

TEST(AIAssign, DistancesArePathCostsReusedWhileTheCostsStay) {
    TAssignWorld w(3);
    TAIHandler& ai = w.ai();
    // Three a straight step, four a diagonal one.
    EXPECT_EQ(w.rec(13)->GetDistanceTo(*w.rec(11)), 14);
    EXPECT_EQ(w.rec(13)->GetDistance(*w.kill), 9);
    const int64_t fills = ai.FillCount;
    EXPECT_EQ(ai.Distance(6, 1, 2, 2), 13);
    EXPECT_EQ(ai.Distance(6, 1, 6, 1), 0);
    EXPECT_EQ(ai.FillCount, fills);  // the last fill was from (6, 1)
    // Fills from both starts are kept.
    EXPECT_EQ(w.rec(13)->GetDistance(*w.kill), 9);
    EXPECT_EQ(ai.FillCount, fills);
    // A command that changed no cost keeps them; one that did drops them.
    TRecorder rec(ai);
    ai.PostCloseCity();
    EXPECT_EQ(ai.Distance(6, 1, 2, 2), 13);
    EXPECT_EQ(ai.FillCount, fills);
    rec.OnPost = [&] { std::fill(w.s->RuntimeMoveCosts.begin(), w.s->RuntimeMoveCosts.end(), uint8_t(1)); };
    ai.PostCloseCity();
    EXPECT_EQ(ai.Distance(6, 1, 2, 2), 4);
    EXPECT_EQ(ai.FillCount, fills + 1);
    // A record in no group or city is 1000 away.
    w.own->RemoveUnitByPointer(&w.unit(11), false, false);
    EXPECT_EQ(w.rec(13)->GetDistanceTo(*w.rec(11)), 1000);
}

// A side keeps two fills for each of its groups (at least 64), the least
// recently used making way, each fill's distances those of a fill made anew.
TEST(AIAssign, KeptFillsGrowWithTheSidesGroups) {
    auto s = testworld::TScenarioBuilder().Map(30, 30).Computer().Computer().Relation(0, 1, prEnemy).Build();
    for (size_t i = 0; i < s->RuntimeMoveCosts.size(); ++i) s->RuntimeMoveCosts[i] = uint8_t(1 + i * 7 % 5);
    s->RuntimeMoveCosts[size_t(s->SquareIndex(15, 15))] = 255;
    // 45 groups of side 1, one of them of two units: 90 kept fills.
    for (uint32_t g = 0; g < 45; ++g) {
        auto* group = new TGroup(s.get());
        group->Owner = 1;
        group->X = int16_t(int32_t(g % 15) * 2 * 40 + 20);
        group->Y = int16_t(int32_t(g / 15) * 2 * 40 + 20);
        s->AddMapObject(group);
        for (uint32_t u = 0; u < (g == 0 ? 2u : 1u); ++u) {
            auto* unit = new TUnit;
            unit->ID = 100 + 2 * g + u;
            unit->Base.LEVEL = 1;
            unit->UpdateStats();
            group->AddUnit(unit, true, false, true);
        }
    }
    TAIHandler& ai = *s->Players[1]->AI;
    ASSERT_EQ(ai.Units.Count(), 46);
    auto start = [](int i) { return std::pair(i % 30, 10 + i / 30); };
    // Every square of the fill from each start, and outside the map.
    auto expectFreshDistances = [&](int i) {
        auto [x, y] = start(i);
        ai.Distance(x, y, 0, 0);
        s->ComputeDistanceMap(x, y, nullptr, kDistanceLimit);
        for (int ty = -1; ty <= 30; ++ty)
            for (int tx = -1; tx <= 30; ++tx)
                ASSERT_EQ(ai.Distance(x, y, tx, ty), s->GetDistance(tx, ty))
                    << "from " << x << "," << y << " to " << tx << "," << ty;
    };
    const int64_t fills = ai.FillCount;
    for (int i = 0; i < 90; ++i) expectFreshDistances(i);
    EXPECT_EQ(ai.FillCount, fills + 90);
    EXPECT_EQ(ai.KeptFillCount(), 90u);
    for (int i = 0; i < 90; ++i) ai.Distance(start(i).first, start(i).second, 0, 0);
    EXPECT_EQ(ai.FillCount, fills + 90);  // all kept
    // One more: the first start, used longest ago, makes way.
    expectFreshDistances(90);
    EXPECT_EQ(ai.KeptFillCount(), 90u);
    ai.Distance(start(1).first, start(1).second, 0, 0);
    EXPECT_EQ(ai.FillCount, fills + 91);
    expectFreshDistances(0);
    EXPECT_EQ(ai.FillCount, fills + 92);
    // A start outside the map: every square unreachable.
    EXPECT_EQ(ai.Distance(-3, 40, 0, 0), kDistanceLimit);
}

// A record finds its unit wherever the scenario's pool holds it now, and
// nothing while the pool does not.
TEST(AIAssign, ARecordFindsItsUnitAsThePoolChanges) {
    TWorld w;
    const TAIFitness& fitness = *w.rec(13)->Fitness;
    TUnit* unit = w.s->FindUnitById(13);
    ASSERT_EQ(fitness.GetUnit(), unit);
    // Units of lower IDs come before it and go again.
    w.s->AddUnit(w.NewUnit(1), false);
    w.s->AddUnit(w.NewUnit(2), false);
    EXPECT_EQ(fitness.GetUnit(), unit);
    w.s->DeleteUnitAt(0);
    w.s->DeleteUnitAt(0);
    EXPECT_EQ(fitness.GetUnit(), unit);
    // Out of the pool, and another unit where it stood.
    w.s->Units.List.Extract(w.s->Units.List.IndexOf(unit));
    EXPECT_EQ(fitness.GetUnit(), nullptr);
    w.s->AddUnit(w.NewUnit(12000), false);
    EXPECT_EQ(fitness.GetUnit(), nullptr);
    w.s->AddUnit(unit, false);
    EXPECT_EQ(fitness.GetUnit(), unit);
}

TEST(AIAssign, KillTasksGatherStrengthUpToTheTargetsHitPoints) {
    struct Case {
        const char* What;
        uint8_t StepCost;
        int16_t LoneAttack, LoneMana;
        bool ThirdInGroup;
        bool HoldsLone;  // 13 stands in the task before
        Ids Members;
        int32_t Gathered;
    };
    const Case cases[] = {
        // 13 is nearest (3 steps); 11 brings 12 along: 60 against 30 at the cap.
        {"the nearest first, then a group", 1, 10, 0, false, false, {13, 11, 12}, 60},
        {"met at 30 hit points: nobody else", 1, 15, 0, false, false, {13}, 30},
        {"no balance but spell power still joins", 1, 0, 5, false, false, {13, 11, 12}, 40},
        {"neither balance nor spell power", 1, 0, 0, false, false, {11, 12}, 40},
        {"a group of three beside one record is over the cap", 1, 10, 0, true, false, {13}, 20},
        {"a candidate 20 away from the task's unit", 4, 10, 0, false, true, {13}, 20},
        {"a candidate 14 away from the task's unit", 3, 10, 0, false, true, {13, 11, 12}, 60},
    };
    for (const Case& c : cases) {
        TAssignWorld w(c.StepCost);
        w.Stats(13, c.LoneAttack, c.LoneMana);
        if (c.ThirdInGroup) {
            w.own->AddUnit(w.NewUnit(14), true, false, true);
            w.Stats(14, 10, 0);
        }
        if (c.HoldsLone) {
            w.kill->Units.Add(w.rec(13));
            w.rec(13)->Busy = 1;
        }
        w.Assign();
        // Group mates come in no defined order.
        Ids members = TWorld::Members(w.kill);
        std::sort(members.begin() + (members.size() > 1 && members[0] == 13), members.end());
        EXPECT_EQ(members, c.Members) << c.What;
        EXPECT_EQ(w.kill->Gathered, c.Gathered) << c.What;
        EXPECT_EQ(w.kill->Needed, 30) << c.What;
        for (const TAIUnit* r : w.kill->Units) EXPECT_EQ(r->Fitness->CurrentHeader, w.kill->Header.get()) << c.What;
    }
}

TEST(AIAssign, AnArmyMemberBringsItsWholeArmyPastTheCap) {
    TAssignWorld w;
    w.Stats(13, 1, 0);
    for (uint32_t id : {11u, 12u}) ASSERT_TRUE(w.army->AddUnit(w.rec(id)));
    w.own->AddUnit(w.NewUnit(14), true, false, true);
    w.Stats(14, 1, 0);
    ASSERT_TRUE(w.army->AddUnit(w.rec(14)));
    w.Assign();
    // 13 first, then its army: four records, over the cap of three.
    EXPECT_EQ(TWorld::Members(w.kill), (Ids{13, 11, 12, 14}));
    EXPECT_EQ(w.kill->Gathered, 2 + 20 + 20 + 2);
}

TEST(AIAssign, AreaTasksTakeUnitsByTheirMeasures) {
    struct Case {
        const char* What;
        int32_t Type;
        std::function<void(TAssignWorld&)> Setup;
        Ids Members;
    };
    auto sight = [](TAssignWorld& w, uint32_t id, int16_t value) {
        TUnit& u = w.unit(id);
        u.Base.SIGHT = u.Base.SIGHTBASE = value;
        u.Base.ACTIONPOINTS = u.Base.ACTIONPOINTSBASE = 10;
        u.UpdateStats();
    };
    const Case cases[] = {
        {"hold: no sight, no taking", ttHoldArea, [&](TAssignWorld& w) { sight(w, 11, 0); sight(w, 12, 0); }, {}},
        {"hold: the best value first with its group", ttHoldArea,
         [&](TAssignWorld& w) { sight(w, 11, 2); sight(w, 12, 1); }, {11, 12}},
        {"guard: never the guarded unit's own group", ttGuardUnit,
         [](TAssignWorld& w) {
             for (uint32_t id : {11u, 12u}) w.unit(id).Base.COUNTERATTACKBASE = 4;
             w.hold->Header->Target->Kind = atUnit;
             w.hold->Header->Target->SetObject(&w.unit(12));
         },
         {}},
        {"city: a closed city takes nobody and keeps its records", ttCity,
         [](TAssignWorld& w) {
             w.hold->Header->Target->Kind = atCity;
             w.hold->Header->Target->SetObject(w.city);
             w.city->Closed = 1;
             w.hold->Units.Add(w.rec(13));
             w.rec(13)->Busy = 1;
         },
         {13}},
    };
    for (const Case& c : cases) {
        TAssignWorld w;
        w.kill->Active = 0;
        w.hold->Header->Type = c.Type;
        w.hold->Priority = 10;
        w.hold->Header->Target->X = 2;
        w.hold->Header->Target->Y = 3;
        c.Setup(w);
        w.Assign();
        Ids members = TWorld::Members(w.hold);
        std::sort(members.begin(), members.end());
        EXPECT_EQ(members, c.Members) << c.What;
    }
}
