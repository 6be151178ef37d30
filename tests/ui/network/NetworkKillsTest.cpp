// Machines of a network game killed on purpose (SIGKILL) where the
// three-machine game does not kill them: the host in mid-game (both others
// leave for the main menu with the network closed) and a joiner that was
// ready in the lobby (the others start without it and play alike). Every
// survivor then leaves through Exit with 0.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/ui/network/NetworkGameDriver.h"

namespace {

using nettest::kSides;
using nettest::TMachine;
using nettest::ThreeMachineGame;
using nettest::TurnOf;

// Rounds played before a kill: a few are enough to be well into the game.
#ifndef OST_NET_ROUNDS
#define OST_NET_ROUNDS 3
#endif
constexpr int kRounds = OST_NET_ROUNDS;
// What a machine left behind is told, over its main menu.
constexpr const char* kLostMessage = "LOBBY Network connection lost. The game has ended.";

using NetworkKills = ThreeMachineGame;

TEST_F(NetworkKills, TheHostKilledInMidGameSendsBothOthersToTheMenu) {
    Gather();
    ASSERT_FALSE(HasFailure());
    Start(3);
    const std::string first = NextTurnOnAll({host.get(), joiner.get(), spectator.get()});
    ASSERT_FALSE(first.empty());
    PlayUntilTurn(TurnOf(first) + kRounds, {host.get(), joiner.get(), spectator.get()});
    ASSERT_FALSE(HasFailure());
    KillAfterDraining(*host);
    // The session is lost for both at once; each notices it at the latest
    // when the host's next side is on turn.
    for (TMachine* m : {joiner.get(), spectator.get()}) {
        ExpectMenuWithin(*m, 2 * kSides);
        EXPECT_TRUE(m->Saw(kLostMessage)) << m->name << "\n" << Logs();
        EXPECT_EQ(m->Next({"NETWORK "}), "NETWORK closed") << m->name << "\n" << Logs();
    }
    ASSERT_FALSE(HasFailure());
    for (TMachine* m : {joiner.get(), spectator.get()}) EXPECT_EQ(m->Quit(), 0) << Logs();
}

TEST_F(NetworkKills, AReadyJoinerKilledInTheLobbyIsLeftOut) {
    // A second joiner takes side 3 and is killed once ready: "start 3"
    // waits until the host's lobby has dropped it (three players, the
    // others ready), and side 3 is the host's computer's again.
    Gather();
    ASSERT_FALSE(HasFailure());
    extra.push_back(std::make_unique<TMachine>("joiner3", std::vector<std::string>{"join", port, "3"}));
    TMachine& third = *extra.back();
    ASSERT_EQ(third.Next({"READY"}), "READY") << Logs();
    ASSERT_EQ(host->Next({"PLAYERS 4 READY 3"}), "PLAYERS 4 READY 3") << Logs();
    third.process->Kill();
    ASSERT_EQ(host->Next({"PLAYERS 3 READY 2"}), "PLAYERS 3 READY 2") << Logs();
    Start(3);
    const std::string first = NextTurnOnAll({host.get(), joiner.get(), spectator.get()});
    ASSERT_FALSE(first.empty());
    PlayUntilTurn(TurnOf(first) + kRounds, {host.get(), joiner.get(), spectator.get()});
    ASSERT_FALSE(HasFailure());
    // The joiner quits on its turn: a side's player gone ends the game for
    // the host and the spectator.
    EXPECT_EQ(joiner->Quit(), 0) << Logs();
    for (TMachine* m : {host.get(), spectator.get()}) {
        ExpectMenuWithin(*m, 2 * kSides);
        EXPECT_TRUE(m->Saw(kLostMessage)) << m->name << "\n" << Logs();
        EXPECT_EQ(m->Next({"NETWORK "}), "NETWORK closed") << m->name << "\n" << Logs();
    }
    ASSERT_FALSE(HasFailure());
    for (TMachine* m : {host.get(), spectator.get()}) EXPECT_EQ(m->Quit(), 0) << Logs();
}

}  // namespace
