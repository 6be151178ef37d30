/*
 * Runs the conversation and quest-objective logic of a built scenario. Conversations come in
 * through AddConversation, events or finished objectives put them into the scenario's queue, and
 * Drain or PopConversation takes them out for comparison. The queue is state kept by the scenario,
 * so a loop that reuses one scenario has to empty it between cases. The last test leaves the queue
 * aside and looks up global aliases by name.
 */
#include <gtest/gtest.h>

#include "tests/world/Builder/ScenarioBuilder.h"

using namespace GameData;
using testworld::AddConversation;
using testworld::TScenarioBuilder;

namespace {

// Pops until PopConversation returns null, so a call both reports the IDs in queue order and
// leaves the queue empty for the next case.
std::vector<uint32_t> Drain(TScenario& s) {
    std::vector<uint32_t> ids;
    while (TConversation* c = s.PopConversation()) ids.push_back(c->ID);
    return ids;
}

}  // namespace

TEST(Conversations, TriggerMatchingOverOwnerTypesMasksFlagsAndTurns) {
    auto s = TScenarioBuilder().Human().Human().Human().Build();
    s->Turn = 5;
    // Mask to Active describe the conversation that is added; Player, Event and Object are the
    // arguments of the trigger call. Queued is the expected return value and, as 1 or 0, the
    // expected queue length.
    struct Case {
        const char* What;
        uint16_t Mask;
        int32_t OwnerType, OwnerId, ActivationTurn;
        uint8_t Active;
        int32_t Player, Event, Object;
        bool Queued;
    };
    // Bit n of the mask admits player n: 0x6 has bits 1 and 2, so player 2 matches and player 0
    // does not, and 0x4 refuses player 1. For cotTurn the activation turn is compared with s->Turn
    // and the object is ignored, which is why 99 still matches owner 0.
    const Case cases[] = {
        {"turn 5 at turn 5", 0x1, cotTurn, 0, 5, 1, 0, cotTurn, 99, true},
        {"turn 4 at turn 5", 0x1, cotTurn, 0, 4, 1, 0, cotTurn, 0, false},
        {"every turn, any owner", 0x6, cotEveryTurn, 1234, 0, 1, 2, cotEveryTurn, 0, true},
        {"every turn, player not in mask", 0x6, cotEveryTurn, 0, 0, 1, 0, cotEveryTurn, 0, false},
        {"inactive", 0x1, cotUnitSeen, 1001, 0, 0, 0, cotUnitSeen, 1001, false},
        {"other owner type", 0x1, cotUnitSeen, 1001, 0, 1, 0, cotGroupMet, 1001, false},
        {"mask bit 2 only", 0x4, cotLocationEntered, 7, 0, 1, 1, cotLocationEntered, 7, false},
    };
    for (const Case& c : cases) {
        s->Conversations.Clear();
        TConversation* conv = AddConversation(*s, 2000, c.Mask, c.OwnerType, c.OwnerId, c.ActivationTurn);
        conv->Active = c.Active;
        EXPECT_EQ(s->TriggerConversations(c.Player, c.Event, c.Object), c.Queued) << c.What;
        // Draining also empties the queue, so a conversation queued here cannot be counted in the
        // next case.
        EXPECT_EQ(Drain(*s).size(), c.Queued ? 1u : 0u) << c.What;
    }
    // Owner types 1 to 6 and 8 match on the owner ID.
    for (int32_t type : {1, 2, 3, 4, 5, 6, 8}) {
        s->Conversations.Clear();
        AddConversation(*s, 2000, 0x1, type, 4711);
        // The wrong owner goes first: had 4712 queued anything, the drained list below would still
        // have to equal one single 2000, and the false result would already have failed.
        EXPECT_FALSE(s->TriggerConversations(0, type, 4712)) << type;
        EXPECT_TRUE(s->TriggerConversations(0, type, 4711)) << type;
        EXPECT_EQ(Drain(*s), std::vector<uint32_t>{2000}) << type;
    }
}

// FindConversationTrigger only looks up and returns the conversation. For cotEveryTurn it compares
// the owner, so 8 misses and 9 hits, whereas TriggerConversations accepts such a conversation for
// any owner.
TEST(Conversations, FindTriggerFiltersAndComparesEveryTurnOwners) {
    auto s = TScenarioBuilder().Human().Build();
    TConversation* inactive = AddConversation(*s, 2001, 0x1, cotGroupMet, 50);
    inactive->Active = 0;
    TConversation* active = AddConversation(*s, 2002, 0x1, cotGroupMet, 50);
    TConversation* every = AddConversation(*s, 2003, 0x1, cotEveryTurn, 9);
    // The third argument filters on Active: with 1 the search passes over 2001 and returns 2002,
    // with 2 or 0 it returns the inactive 2001, which was added first.
    EXPECT_EQ(s->FindConversationTrigger(0, cotGroupMet, 1, 50), active);
    EXPECT_EQ(s->FindConversationTrigger(0, cotGroupMet, 2, 50), inactive);
    EXPECT_EQ(s->FindConversationTrigger(0, cotGroupMet, 0, 50), inactive);
    EXPECT_EQ(s->FindConversationTrigger(0, cotGroupMet, 1, 51), nullptr);
    EXPECT_EQ(s->FindConversationTrigger(0, cotEveryTurn, 0, 8), nullptr);
    EXPECT_EQ(s->FindConversationTrigger(0, cotEveryTurn, 0, 9), every);
    EXPECT_EQ(s->QueuedConversationCount(), 0);
}

TEST(Conversations, QueueIsFirstInFirstOutWithoutDuplicatesOrRunningOnes) {
    auto s = TScenarioBuilder().Human().Build();
    TConversation* a = AddConversation(*s, 2001, 0x1, cotGroupMet, 50);
    TConversation* b = AddConversation(*s, 2002, 0x1, cotGroupMet, 50);
    TConversation* c = AddConversation(*s, 2003, 0x1, cotMerchant, 3);
    // Two events that match the same conversations queue each once.
    EXPECT_TRUE(s->TriggerConversations(0, cotGroupMet, 50));
    // Returns true although nothing new is queued: the result tells that a conversation matched,
    // not that the queue grew.
    EXPECT_TRUE(s->TriggerConversations(0, cotGroupMet, 50));
    c->Running = 1;
    s->QueueConversation(c);  // runs: not queued again
    s->QueueConversation(nullptr);
    // Two entries remain from five attempts: a and b once each, while the repeat event, the
    // running c and the null pointer add nothing.
    EXPECT_EQ(s->QueuedConversationCount(), 2);
    EXPECT_EQ(s->PopConversation(), a);
    s->QueueConversation(a);  // no longer queued: goes to the back
    EXPECT_EQ(Drain(*s), (std::vector<uint32_t>{b->ID, a->ID}));
    EXPECT_EQ(s->PopConversation(), nullptr);
    s->QueueConversation(b);
    s->Clear();
    EXPECT_EQ(s->QueuedConversationCount(), 0);
}

TEST(Conversations, ObjectivesOfThePlayerOnTurnQueueTheirFinalConversation) {
    auto s = TScenarioBuilder().Human().Human().Build();
    // Turn 999 is never reached here, so 3000 and 3001 get into the queue through an objective's
    // FinalConversationId and not through their own trigger.
    AddConversation(*s, 3000, 0x3, cotTurn, 0, 999);
    AddConversation(*s, 3001, 0x3, cotTurn, 0, 999);
    struct Setup {
        uint32_t Id;
        int32_t State, Player, Final, Check;
    };
    // Check is the result the script sets: 1 means done, 0 leaves the state alone, and a negative
    // value such as -1 or -5 means failed.
    const Setup setups[] = {
        {10, qsActive, 1, 3000, 1},    // done: queues 3000
        {11, qsActive, 0, 3001, 1},    // another side's: not evaluated
        {12, qsActive, 1, 3001, 0},    // no change
        {13, qsActive, 1, 4040, -1},   // failed, its conversation is missing
        {14, qsNotGiven, 1, 3001, 1},  // not given: stays
        {15, qsActive, 1, 3001, -5},   // failed: queues 3001
    };
    for (const Setup& o : setups) {
        auto objective = std::make_unique<TQuestObjective>();
        objective->ID = o.Id;
        objective->Type = qtObjective;
        objective->State = o.State;
        objective->PlayerIndex = o.Player;
        objective->FinalConversationId = o.Final;
        objective->Check.Script = "<SETRESULT(" + std::to_string(o.Check) + ")>";
        // The list takes the raw pointer over, so the unique_ptr has to let go of it.
        s->Objectives.Add(objective.release());
    }
    // Must be set before the update, which evaluates only active objectives of this player;
    // objective 11 of player 0 keeps its state although its check says done.
    s->PlayerOnTurn = 1;
    s->UpdateObjectives();
    std::vector<int32_t> states;
    for (TQuestObjective* o : s->Objectives.List) states.push_back(o->State);
    EXPECT_EQ(states, (std::vector<int32_t>{qsDone, qsActive, qsActive, qsFailed, qsNotGiven, qsFailed}));
    EXPECT_EQ(Drain(*s), (std::vector<uint32_t>{3000, 3001}));
    // Done and failed objectives stay as they are.
    s->UpdateObjectives();
    EXPECT_EQ(s->QueuedConversationCount(), 0);
}

TEST(Conversations, GlobalAliases) {
    auto s = TScenarioBuilder()
                 .Human()
                 .Alias("GOLD", 7)
                 .Alias("Gold", 8)
                 .Alias("last", 1023)
                 .Alias("past", 1024)
                 .Alias("below", -1)
                 .Alias("past", 3)
                 .Build();
    struct Case {
        const char* Name;
        int32_t Number;
    };
    // Names compare without case and as a whole, so "gol" finds nothing. The first alias of a name
    // decides: "gold" gives 7, not 8, and "past" gives -1 because its first number, 1024, lies
    // beyond the last valid 1023, even though a later "past" holds 3.
    const Case cases[] = {{"gold", 7}, {"GOLD", 7}, {"GoLd", 7}, {"last", 1023}, {"past", -1},
                          {"below", -1}, {"missing", -1}, {"", -1}, {"gol", -1}};
    for (const Case& c : cases) EXPECT_EQ(s->FindGlobalVariable(c.Name), c.Number) << c.Name;
}
