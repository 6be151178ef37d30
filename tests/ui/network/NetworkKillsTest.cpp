// Machines of a network game killed on purpose (SIGKILL) where the
// three-machine game does not kill them: the host in mid-game (both others
// leave for the main menu with the network closed), the host while the
// joiner waits on its own turn, and a joiner that was ready in the lobby
// (the others start without it and play alike); and a player who leaves a
// game that stands because another side never plays. Every survivor then
// leaves through Exit with 0.
#include <gtest/gtest.h>

#include <chrono>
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
// Every machine ends its game this soon after losing the host or a side's
// player, whoever is on turn.
constexpr auto kLossBound = std::chrono::seconds(30);

// The machine shows the lost message, then its main menu with the network
// closed, within the bound from `since` and without any turn start between.
void ExpectToldOfLoss(TMachine& m, std::chrono::steady_clock::time_point since, const std::string& logs) {
    EXPECT_EQ(m.Next({"LOBBY ", "TURN "}), kLostMessage) << m.name << "\n" << logs;
    EXPECT_LE(std::chrono::steady_clock::now() - since, kLossBound) << m.name << "\n" << logs;
    EXPECT_EQ(m.Next({"MENU", "TURN "}), "MENU") << m.name << "\n" << logs;
    EXPECT_EQ(m.Next({"NETWORK "}), "NETWORK closed") << m.name << "\n" << logs;
}

struct NetworkKills : ThreeMachineGame {
    // The holder (of the side) plays no more from its next turn on; returns
    // once every machine has printed the start of that turn, so that what
    // they print next comes after it.
    void Hold(TMachine& holder, int side) {
        holder.process->WriteLine("hold");
        const std::string hold = holder.Next({"HOLD "});
        ASSERT_EQ(hold.rfind("HOLD ", 0), 0u) << Logs();
        const std::string start = "TURN " + hold.substr(5) + " SIDE " + std::to_string(side) + " ";
        for (TMachine* m : {host.get(), joiner.get(), spectator.get()}) {
            if (m->Saw(start)) continue;
            ASSERT_EQ(m->Next({start.c_str()}).rfind(start, 0), 0u) << m->name << "\n" << Logs();
        }
    }
};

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

TEST_F(NetworkKills, TheHostKilledWhileTheJoinerHoldsItsOwnTurnEndsTheJoinersGameAtOnce) {
    // The joiner plays no more from its next turn on: no command of its own
    // would find the session gone, only the session can tell it.
    Gather();
    ASSERT_FALSE(HasFailure());
    Start(3);
    ASSERT_FALSE(NextTurnOnAll({host.get(), joiner.get(), spectator.get()}).empty());
    Hold(*joiner, 2);
    ASSERT_FALSE(HasFailure());
    host->process->Kill();
    const auto killed = std::chrono::steady_clock::now();
    ExpectToldOfLoss(*joiner, killed, Logs());
    ExpectToldOfLoss(*spectator, killed, Logs());
    ASSERT_FALSE(HasFailure());
    for (TMachine* m : {joiner.get(), spectator.get()}) EXPECT_EQ(m->Quit(), 0) << Logs();
}

TEST_F(NetworkKills, APlayerWaitingOnASideThatNeverPlaysLeavesThroughTheMenuAndEndsTheGameForAll) {
    // One side's machine holds its turn with its connection alive; a waiting
    // machine's player presses Esc and disconnects from the main menu. The
    // holder hears of it on its own turn, the spectator while it waits.
    struct Case {
        const char* what;
        bool hostHolds;  // else the joiner holds and the host leaves
    };
    const Case cases[] = {
        {"the host leaves while the joiner holds", false},
        {"the joiner leaves while the host holds", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Gather();
        ASSERT_FALSE(HasFailure());
        Start(3);
        ASSERT_FALSE(NextTurnOnAll({host.get(), joiner.get(), spectator.get()}).empty());
        TMachine& holder = c.hostHolds ? *host : *joiner;
        TMachine& leaver = c.hostHolds ? *joiner : *host;
        Hold(holder, c.hostHolds ? 1 : 2);
        ASSERT_FALSE(HasFailure());
        leaver.process->WriteLine("leave");
        const auto left = std::chrono::steady_clock::now();
        // The leaver's menu opens over its game (no turn start before it);
        // Disconnect is clicked there.
        EXPECT_EQ(leaver.Next({"MENU", "TURN "}), "MENU") << Logs();
        ExpectToldOfLoss(holder, left, Logs());
        ExpectToldOfLoss(*spectator, left, Logs());
        ASSERT_FALSE(HasFailure());
        for (TMachine* m : {host.get(), joiner.get(), spectator.get()}) EXPECT_EQ(m->Quit(), 0) << Logs();
        // It chose to leave: nobody told it why.
        EXPECT_FALSE(leaver.Saw(kLostMessage)) << Logs();
        host.reset();
        joiner.reset();
        spectator.reset();
    }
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
