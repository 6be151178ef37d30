// Quests and objectives decided by their checks: the state table, heroes
// gone or dead, giving and resetting, and the final conversation queued by
// the scenario's objective update.
#include <gtest/gtest.h>

#include "tests/script/ScriptFixture.h"

namespace {

using namespace GameData;
using scripttest::ScriptFixture;

using Quests = ScriptFixture;

TEST_F(Quests, EvaluateDecidesActiveOnesByTheirCheck) {
    enum THero { kAlive, kDead, kGone };
    struct Case {
        int32_t Type, State;
        THero Hero;
        const char* Script;
        int32_t After;
    };
    const Case cases[] = {
        {qtObjective, qsActive, kAlive, "<SETRESULT(1)>", qsDone},
        {qtObjective, qsActive, kAlive, "<SETRESULT(0-1)>", qsFailed},
        {qtObjective, qsActive, kAlive, "", qsActive},
        {qtObjective, qsActive, kGone, "", qsActive},  // an objective has no hero
        {qtObjective, qsDone, kAlive, "<SETRESULT(0-1)><SET(LOCAL1,7)>", qsDone},
        {qtObjective, qsFailed, kAlive, "<SETRESULT(1)><SET(LOCAL1,7)>", qsFailed},
        {qtObjective, qsNotGiven, kAlive, "<SETRESULT(1)><SET(LOCAL1,7)>", qsNotGiven},
        {qtQuest, qsActive, kAlive, "<SETRESULT(5)>", qsDone},
        {qtQuest, qsActive, kAlive, "<SETRESULT(0)>", qsActive},
        // A hero gone from the pool fails the quest whatever its check says
        // (which does not run); a dead hero still in the pool does not.
        {qtQuest, qsActive, kGone, "<SETRESULT(1)><SET(LOCAL1,7)>", qsFailed},
        {qtQuest, qsActive, kGone, "<BROKEN>", qsFailed},
        {qtQuest, qsActive, kDead, "", qsActive},
        {qtQuest, qsActive, kDead, "<SETRESULT(1)>", qsDone},
    };
    for (const Case& c : cases) {
        objective->Type = c.Type;
        objective->State = c.State;
        objective->GivenID = c.Hero == kAlive ? Id("hero") : c.Hero == kDead ? Id("red2") : 99999;
        check->Script = c.Script;
        check->Locals[1] = 0;
        objective->Evaluate();
        EXPECT_EQ(objective->State, c.After) << c.Type << " " << c.State << " " << c.Hero << " " << c.Script;
        EXPECT_EQ(check->Locals[1], 0) << c.Script;  // nothing ran that should not
    }
    // A script error passes through and leaves the state as it was.
    objective->Type = qtObjective;
    objective->State = qsActive;
    check->Script = "<SETRESULT(1)><BROKEN>";
    EXPECT_EQ(Failure([&] { objective->Evaluate(); }),
              "[TCheck]\nUnknown command: BROKEN.\nCommand:BROKEN CheckID=20");
    EXPECT_EQ(objective->State, qsActive);
}

TEST_F(Quests, GivingAgainRestartsAndEachGiveTakesAnObjectId) {
    objective->Type = qtQuest;
    check->Locals[2] = 9;
    const uint32_t first = s->PeekObjectId();
    objective->GiveToHero(Id("hero"));
    EXPECT_EQ(objective->GivenOrder, int32_t(first));
    EXPECT_EQ(check->Locals[2], 0);
    EXPECT_EQ(objective->HeroName, s->FindUnitById(uint32_t(Id("hero")))->Name);
    objective->State = qsDone;
    check->Locals[2] = 9;
    objective->GiveToHero(Id("hero"));
    EXPECT_EQ(objective->State, qsActive);
    EXPECT_EQ(objective->GivenOrder, int32_t(first + 1));
    EXPECT_EQ(check->Locals[2], 0);
    // An objective keeps its locals; its check's verdict comes from them.
    objective->Type = qtObjective;
    objective->State = qsFailed;
    check->Locals[2] = 9;
    objective->GiveToPlayer(2);
    EXPECT_EQ(objective->PlayerIndex, 2);
    EXPECT_EQ(objective->GivenOrder, int32_t(first + 2));
    EXPECT_EQ(s->PeekObjectId(), first + 3);
    check->Script = "<IFEQUAL(LOCAL2,9)><SETRESULT(1)><ENDIF>";
    objective->Evaluate();
    EXPECT_EQ(objective->State, qsDone);
    // Reset: not given, player 0, the script and locals kept.
    objective->Reset();
    EXPECT_EQ(objective->State, qsNotGiven);
    EXPECT_EQ(objective->PlayerIndex, 0);
    EXPECT_EQ(objective->GivenOrder, 0);
    EXPECT_EQ(check->Locals[2], 9);
    EXPECT_EQ(check->Script, "<IFEQUAL(LOCAL2,9)><SETRESULT(1)><ENDIF>");
    EXPECT_EQ(s->PeekObjectId(), first + 3);
}

TEST_F(Quests, AChangeQueuesTheFinalConversationOnce) {
    auto* talk = new TConversation;
    talk->ID = 50;
    s->Conversations.Add(talk);
    s->Conversations.Sort();
    objective->Type = qtObjective;
    objective->PlayerIndex = 1;
    objective->FinalConversationId = 50;
    check->Script = "<IFTRUE(LOCAL1)><SETRESULT(1)><ENDIF>";
    auto* silent = new TQuestObjective;
    silent->ID = 21;
    silent->Type = qtObjective;
    silent->State = qsActive;
    silent->SetScenario(s.get());
    silent->Check.Script = "<SETRESULT(0-1)>";
    s->Objectives.Add(silent);
    s->Objectives.Sort();
    ASSERT_EQ(s->PlayerOnTurn, 1);

    s->UpdateObjectives();
    EXPECT_EQ(objective->State, qsActive);
    EXPECT_EQ(silent->State, qsFailed);  // final conversation 0: nothing queued
    EXPECT_EQ(s->QueuedConversationCount(), 0);
    check->Locals[1] = 1;
    s->UpdateObjectives();
    s->UpdateObjectives();
    EXPECT_EQ(objective->State, qsDone);
    EXPECT_EQ(s->QueuedConversationCount(), 1);
    EXPECT_EQ(s->PopConversation(), talk);

    // An error ends the update; the state stays and nothing is queued.
    objective->State = qsActive;
    check->Script = "<SETRESULT(1)><ELSE>";
    EXPECT_EQ(Failure([&] { s->UpdateObjectives(); }),
              "[TCheck]\nUnknown command: ELSE.\nCommand:ELSE CheckID=20");
    EXPECT_EQ(objective->State, qsActive);
    EXPECT_EQ(s->QueuedConversationCount(), 0);
}

}  // namespace
