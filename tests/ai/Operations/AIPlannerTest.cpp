// Whole turns of a computer side with the posts answered by the test: the
// tasks it keeps and makes, the script lines it runs, the sightings it
// takes in, and units that go while it waits.
#include <gtest/gtest.h>

#include <climits>

#include "tests/ai/Operations/AIWorld.h"
#include "tests/world/ByteImage.h"
#include "world/Fog.h"

using namespace aitest;

namespace {

// The kinds of the commands a turn posted.
std::vector<int32_t> Kinds(const TRecorder& rec) {
    std::vector<int32_t> kinds;
    for (const TPlayerCommand& c : rec.Posted) kinds.push_back(c.Kind());
    return kinds;
}

const TAITask* KillTaskOn(const TAIHandler& ai, uint32_t unitId) {
    for (const TAITask* task : ai.Tasks.List)
        if (task->Header->Type == ttKillUnit && uint32_t(task->Header->Target->ObjectId) == unitId) return task;
    return nullptr;
}

void Notify(TPlayer& player, int32_t kind, uint32_t unitId, int16_t x, int16_t y) {
    auto n = std::make_unique<TNotification>();
    n->Kind = kind;
    n->UnitId = int32_t(unitId);
    n->X = x;
    n->Y = y;
    player.AddNotification(std::move(n));
}

const std::vector<int32_t> kWholeTurn = {pckFollowUp, pckEndTurn};

}  // namespace

TEST(AIPlanner, KillTaskPriorityNeverDividesByZero) {
    const std::pair<int32_t, int32_t> cases[] = {{0, 100}, {1, 50}, {99, 1}, {100, 0}, {-1, 100},
                                                 {-7, 100}, {INT32_MAX, 0}, {INT32_MIN, 100}};
    for (auto [defence, priority] : cases) EXPECT_EQ(KillTaskPriority(defence), priority) << defence;
}

TEST(AIPlanner, ASideWithoutUsableUnitsEndsItsTurnAndDropsItsNotifications) {
    auto s = testworld::TScenarioBuilder().Map(4, 4).Computer().Computer().Build();
    TAIHandler& ai = *s->Players[1]->AI;
    TRecorder rec(ai);
    Notify(*s->Players[1], 1, 5, 1, 1);
    ai.DoTurn();
    EXPECT_EQ(Kinds(rec), kWholeTurn);
    EXPECT_EQ(s->Players[1]->GetNotificationCount(), 0);
    EXPECT_EQ(ai.Tasks.Count(), 0);
    EXPECT_EQ(ai.Active, 0);
}

TEST(AIPlanner, TheFirstSideHoldsItsLoneCreaturesWhereTheyStand) {
    TWorld w;
    TUnitPrototype creature{};
    creature.Kind = 2;
    w.s->FindUnitById(21)->Prototype = &creature;
    TAIHandler& ai = *w.s->Players[0]->AI;
    TRecorder rec(ai);
    for (int turn = 0; turn < 2; ++turn) {
        rec.Posted.clear();
        ai.DoTurn();
        // The turn begins and ends as always; its hold bundle acts between.
        EXPECT_EQ(Kinds(rec).front(), pckFollowUp);
        EXPECT_EQ(Kinds(rec).back(), pckEndTurn);
        // Only the hold task: the first side makes no kill tasks.
        ASSERT_EQ(ai.Tasks.Count(), 1) << turn;
        const TAITask& hold = *ai.Tasks[0];
        EXPECT_EQ(hold.Header->Type, ttHoldArea);
        EXPECT_EQ(hold.Priority, 50);
        EXPECT_TRUE(hold.Active);
        EXPECT_EQ(hold.Header->Target->Kind, atField);
        EXPECT_EQ(hold.Header->Target->Radius, 3);
        EXPECT_EQ(std::pair(hold.Header->Target->X, hold.Header->Target->Y), std::pair(6, 1));
        EXPECT_EQ(TWorld::Members(&hold), Ids{21});
    }
    EXPECT_EQ(ai.Active, 1);
}

TEST(AIPlanner, EveryEnemyUnitGetsAKillTaskActiveOnlyWhenSeen) {
    TWorld w;
    TAIHandler& ai = w.ai();
    TRecorder rec(ai);
    w.s->FindUnitById(31)->Base.DEFENCE = -1;
    w.kill->Active = 0;
    // Unit 21 is reported at (5, 1) before the turn; nothing is seen.
    Notify(*w.s->Players[1], 1, 21, 5, 1);
    Notify(*w.s->Players[1], 4, 21, 7, 7);
    ai.DoTurn();
    EXPECT_EQ(Kinds(rec), kWholeTurn);
    EXPECT_EQ(w.s->Players[1]->GetNotificationCount(), 0);
    // No second task on 21; 31 in the city gets one, the civilian 32 none.
    ASSERT_EQ(ai.Tasks.Count(), 3);
    const TAITask* on21 = KillTaskOn(ai, 21);
    const TAITask* on31 = KillTaskOn(ai, 31);
    ASSERT_TRUE(on21 && on31);
    EXPECT_EQ(on21, w.kill);
    EXPECT_EQ(KillTaskOn(ai, 32), nullptr);
    EXPECT_TRUE(on21->Active);  // the sighting of an enemy
    EXPECT_EQ(std::pair(on21->Header->Target->X, on21->Header->Target->Y), std::pair(5, 1));
    EXPECT_FALSE(on31->Active);
    EXPECT_EQ(on31->Priority, 100);
    EXPECT_EQ(std::pair(on31->Header->Target->X, on31->Header->Target->Y), std::pair(1, 6));

    // A kill task on a unit in a city lets its units go and rests; one seen
    // on the map again is active at once, at the square where it stands.
    auto& task31 = const_cast<TAITask&>(*KillTaskOn(ai, 31));
    task31.Active = 1;
    ASSERT_TRUE(task31.AssignUnit(w.rec(11)));
    w.kill->Active = 0;
    w.s->Players[1]->Fog->SetState(6, 1, 2);
    ai.DoTurn();
    EXPECT_FALSE(task31.Active);
    EXPECT_EQ(TWorld::Members(&task31), Ids{});
    EXPECT_EQ(w.rec(11)->Busy, 0);
    EXPECT_TRUE(w.kill->Active);
    EXPECT_EQ(std::pair(w.kill->Header->Target->X, w.kill->Header->Target->Y), std::pair(6, 1));
}

TEST(AIPlanner, AKillTaskOutOfSightGivesUpWhereItsUnitsArrived) {
    struct Case {
        const char* What;
        int HunterX, HunterY;
        bool Active;
    };
    const Case cases[] = {
        {"three squares off", 3, 4, false},
        {"four squares off", 7, 5, true},
    };
    for (const Case& c : cases) {
        TWorld w;
        w.kill->Header->Target->X = 3;
        w.kill->Header->Target->Y = 1;
        w.own->X = int16_t(c.HunterX * 40 + 20);
        w.own->Y = int16_t(c.HunterY * 40 + 20);
        ASSERT_TRUE(w.kill->AssignUnit(w.rec(11)));
        TRecorder rec(w.ai());
        w.ai().DoTurn();
        EXPECT_EQ(w.kill->Active != 0, c.Active) << c.What;
        EXPECT_EQ(TWorld::Members(w.kill), c.Active ? Ids{11} : Ids{}) << c.What;
    }
}

TEST(AIPlanner, LinesQueuedBeforeTheTurnRunInItsFirstRound) {
    TWorld w;
    TAIHandler& ai = w.ai();
    TRecorder rec(ai);
    ai.QueueAssignUnitTask(11, int32_t(w.hold->ID));
    ai.QueueDeleteTask(int32_t(w.kill->ID));
    ai.DoTurn();
    EXPECT_EQ(ai.ScriptStack.Count, 0);
    EXPECT_EQ(TWorld::Members(w.hold), Ids{11});
    // The deleted kill task on 21 is made again, as for any enemy unit.
    ASSERT_NE(KillTaskOn(ai, 21), nullptr);
    EXPECT_GT(KillTaskOn(ai, 21)->ID, w.hold->ID);
}

TEST(AIPlanner, AUnitThatDiesWhileItsSideWaitsLeavesEveryTaskAtOnce) {
    TWorld w;
    TAIHandler& ai = w.ai();
    TAIHandler& other = *w.s->Players[2]->AI;
    // Side 2 hunts unit 11 of side 1; side 1 hunts 21 with its unit 12.
    w.s->Players[2]->Relations[1] = w.s->Players[1]->Relations[2] = prEnemy;
    other.CreateKillTasks();
    ASSERT_NE(KillTaskOn(other, 11), nullptr);
    ASSERT_TRUE(w.kill->AssignUnit(w.rec(12)));
    TRecorder rec(ai);
    int32_t deferred = -1;
    rec.OnPost = [&] {
        if (rec.Posted.size() != 1) return;
        // While the follow-up runs: 11 dies in its group, 21 in its own.
        w.own->RemoveUnitByPointer(w.s->FindUnitById(11), true, true);
        w.enemy->RemoveUnit(0, true, true);
        deferred = ai.RemovedCount();
    };
    ai.DoTurn();
    EXPECT_EQ(deferred, 2);  // the record of 11 and the task on 21, kept until the round starts
    EXPECT_EQ(ai.RemovedCount(), 0);
    EXPECT_EQ(KillTaskOn(ai, 21), nullptr);
    EXPECT_EQ(KillTaskOn(other, 11), nullptr);
    EXPECT_EQ(ai.FindAIUnitById(11), nullptr);
    EXPECT_EQ(w.rec(12)->Busy, 0);
    // What is left stores and reads back to the same bytes.
    const std::vector<uint8_t> bytes = worldtest::Saved(ai);
    TAIHandler again(w.s->Players[1]);
    ASSERT_EQ(worldtest::LoadFailure(again, worldtest::TImage{bytes}), "");
    EXPECT_EQ(worldtest::Saved(again), bytes);
}
