// A fight decision (command 15) that reaches this machine while its fight
// window still shows the previous round (the machine that sent it shows
// rounds faster) waits in the side's command slot, and the game takes it
// once the window has come back to the choosing of the next round.
#include <gtest/gtest.h>

#include <set>

#include "rules/FightContext.h"
#include "tests/ui/game/FightFixture.h"
#include "ui/game/FightWindow.h"
#include "world/Player.h"
#include "world/Unit.h"

namespace {

using namespace fighttest;

// One wolf each, strong enough to last for several rounds.
struct FightDecisionHold : FightFixture {
    void SetUp() override {
        FightFixture::SetUp();
        TwoGroups(1, 1);
        for (TGroup* g : {a, d})
            for (TUnit* u : g->Units) {
                if (!u) continue;
                u->Effective.HITPOINTS = u->Base.HITPOINTS = 500;
                u->Effective.ACTIONPOINTS = u->Base.ACTIONPOINTS = 500;
            }
    }
    // The attackers' decision as it comes over the network: one attack on
    // the defending wolf.
    static GameData::TPlayerCommand AttackDecision() {
        GameData::TFightDecisionRecord record;
        record.Commands = {Attack(3), Idle(), Idle()};
        return GameData::PackFightDecision(record);
    }
};

TEST_F(FightDecisionHold, ADecisionForTheNextRoundWaitsInTheSlotUntilTheRoundIsShown) {
    GameData::TPlayer& side = *s->Players[0];
    EXPECT_FALSE(fight->HoldsDecisions());  // no fight
    fight->StartGroupFight(*a, *d);
    fight->Update();
    ASSERT_EQ(fight->Phase, 0);
    EXPECT_FALSE(fight->HoldsDecisions());
    // The first round's decision is taken while the attackers choose; the
    // computer defenders choose theirs, and the round is shown.
    side.PostCommand(false, AttackDecision());
    ASSERT_TRUE(Drive([&] { return fight->Phase >= 2; }));
    EXPECT_FALSE(side.HasCommand());
    // The next round's decision arrives now: every update of the round's
    // animation leaves it in the slot, untouched.
    side.PostCommand(false, AttackDecision());
    std::set<int32_t> phasesHeld;
    int32_t lostIn = -1;  // the phase in which the decision left the slot
    ASSERT_TRUE(Drive([&] {
        if (fight->Phase == 0 || fight->Phase == 1 || Ended()) return true;
        EXPECT_TRUE(fight->HoldsDecisions()) << fight->Phase;
        if (side.PendingKind() != GameData::pckFightDecision || fight->Decision != 0) lostIn = fight->Phase;
        phasesHeld.insert(fight->Phase);
        return lostIn >= 0;
    }));
    ASSERT_EQ(lostIn, -1);
    ASSERT_FALSE(Ended());
    // The blows of both sides were shown while the decision waited.
    EXPECT_GE(phasesHeld.size(), 3u);
    // Back at the choosing, the game takes the decision: the round goes on
    // with the attackers' command from it.
    ASSERT_EQ(fight->Phase, 0);
    ASSERT_TRUE(Drive([&] { return fight->Phase == 1; }, 20));
    EXPECT_FALSE(side.HasCommand());
    EXPECT_EQ(fight->Context.Commands[0].Kind, GameData::fckAttack);
    EXPECT_EQ(fight->Context.Commands[0].Target, 3);
    fight->AbandonWait();
    EXPECT_FALSE(fight->HoldsDecisions());
}

TEST_F(FightDecisionHold, OtherCommandsAndDecisionsOutsideAFightAreNotHeld) {
    GameData::TPlayer& side = *s->Players[0];
    // Without a fight a decision is taken (and changes nothing).
    side.PostCommand(false, AttackDecision());
    Main::Game->ProcessPlayerCommand();
    EXPECT_FALSE(side.HasCommand());
    // Inside the round's animation, a command of another kind is taken.
    fight->StartGroupFight(*a, *d);
    fight->Update();
    side.PostCommand(false, AttackDecision());
    ASSERT_TRUE(Drive([&] { return fight->Phase >= 2; }));
    ASSERT_TRUE(fight->HoldsDecisions());
    side.PostCommand(false, Command({GameData::pckSelect, 0}));
    Main::Game->ProcessPlayerCommand();
    EXPECT_FALSE(side.HasCommand());
    fight->AbandonWait();
}

}  // namespace
