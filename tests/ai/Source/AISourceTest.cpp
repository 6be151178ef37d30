// A computer side whose tasks, army and queued lines come from its scenario
// source plays its turns.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/ai/Source/AISourceWorld.h"
#include "world/Group.h"

using namespace aitest;
using namespace AIHandler;
using namespace GameData;

namespace {

// Side 1 watches its square with two skeletons; its wolf is an army that a
// queued line sends to a hold task, and a second line rests the watch.
const char* const kSource = R"([scenario]
on-turn 1
[legend]
. 1 0
[map]
........
........
........
........
........
........
........
........
[players]
"Wilds" computer relations=-nn
"Blue" computer relations=n-e
"Red" computer relations=ne-
[objects]
group 1 1 1 Skeleton@a Skeleton@b label=watchers
group 1 5 5 Wolf@c
group 2 6 1 Skeleton@e
[ai]
player 1
task defend field 2 2 radius=2 priority=30 label=watch
task hold field 4 4 label=spare
army "Pack" @c label=pack
assign @watch @a @b
queue ASSIGN_ARMY_TASK @pack @spare
queue DEACTIVATE_TASK @watch
)";

using Ids = std::vector<uint32_t>;

TEST_F(AISourceWorld, QueuedLinesOfTheSourceRunAtTheSidesFirstTurn) {
    TScenario& s = Build(kSource);
    TAIHandler& ai = AI(1);
    Answer(1);
    EXPECT_EQ(Members(Task(1, "watch")), (Ids{Id("a"), Id("b")}));
    EXPECT_EQ(Members(Task(1, "spare")), Ids{});

    ai.DoTurn();
    // The follow-up first, one end turn last; the wolf's hold task acts between.
    ASSERT_GE(kinds.size(), 3u);
    EXPECT_EQ(kinds.front(), pckFollowUp);
    EXPECT_EQ(kinds.back(), pckEndTurn);
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), int32_t(pckEndTurn)), 1);
    EXPECT_EQ(ai.ScriptStack.Count, 0);
    EXPECT_EQ(Members(Task(1, "spare")), Ids{Id("c")});
    EXPECT_EQ(Task(1, "watch")->Active, 0);
    // The enemy gets its kill task; the neutral Wilds none.
    int32_t kills = 0;
    for (const TAITask* task : ai.Tasks.List)
        if (task->Header->Type == ttKillUnit) {
            ++kills;
            EXPECT_EQ(uint32_t(task->Header->Target->ObjectId), Id("e"));
        }
    EXPECT_EQ(kills, 1);
    // Side 2 has a record of its own unit only.
    ASSERT_EQ(AI(2).Units.Count(), 1);
    EXPECT_EQ(AI(2).Units[0]->Fitness->GameUnitId, Id("e"));
    EXPECT_EQ(s.FindUnitById(Id("a"))->GetPlayer(), s.Players[1]);
}

}  // namespace
