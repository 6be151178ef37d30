// A computer side's whole turn on its own thread against a main thread that
// executes its commands under the world lock and kills units while the side
// waits for the first result.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/ai/Operations/AIWorld.h"
#include "world/WorldLock.h"

using namespace aitest;

TEST(AIThreads, UnitsDyingWhileTheSideWaitsLeaveNoTaskBehind) {
    TWorld w;
    TScenario& s = *w.s;
    TAIHandler& other = *s.Players[2]->AI;
    s.Players[2]->Relations[1] = s.Players[1]->Relations[2] = prEnemy;
    other.CreateKillTasks();
    ASSERT_TRUE(w.kill->AssignUnit(w.rec(12)));
    w.kill->Priority = 100;
    std::vector<int32_t> kinds;
    {
        GameData::TWorldGuard hold;
        s.PlayerOnTurn = 1;
        s.Turn = 1;
        s.Players[1]->BeginTurn();
    }
    bool ended = false;
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!ended && std::chrono::steady_clock::now() < bound) {
        {
            GameData::TWorldGuard hold;
            TPlayer& side = *s.Players[1];
            const TPlayerCommand c = side.TakeCommand();
            if (c.Kind() == pckFollowUp) {
                // 11 dies in its group and 21 in its own while the side waits.
                w.own->RemoveUnitByPointer(s.FindUnitById(11), true, true);
                w.enemy->RemoveUnit(0, true, true);
                side.SetResult(c.Words[1]);
            } else if (c.Kind() == pckEndTurn) {
                side.SetResult(crDone);
                side.EndTurn();
                ended = true;
            } else if (c.Kind() != pckNone) {
                side.SetResult(crDone);
            }
            if (c.Kind() != pckNone) kinds.push_back(c.Kind());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(ended);
    EXPECT_EQ(kinds, (std::vector<int32_t>{pckFollowUp, pckEndTurn}));
    TAIHandler& ai = w.ai();
    EXPECT_EQ(ai.RemovedCount(), 0);
    EXPECT_EQ(ai.FindAIUnitById(11), nullptr);
    for (const TAIHandler* handler : {&ai, &other})
        for (const TAITask* task : handler->Tasks.List) {
            EXPECT_NE(task->Header->Target->ObjectId, 21);
            EXPECT_NE(task->Header->Target->ObjectId, 11);
        }
    // 12 is free again: the one enemy left stands in a city, and no kill
    // task takes units against a unit in a city.
    EXPECT_EQ(w.rec(12)->Busy, 0);
}
