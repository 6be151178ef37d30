// A network game of three machines on the loopback address, each the whole
// game in its own process (net_play_peer), clicked through the lobby: the
// host plays side 1, a joiner side 2, a spectator watches, side 3 (and the
// wilds) are the host's computer's. Every turn start's world digest is
// equal on all machines; machines killed on purpose end only what the rules
// say they end, and the survivors leave through Exit with 0. A player who
// holds no side and sends a burst of messages shaped as commands is closed,
// and the game goes on alike.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "tests/ui/network/NetworkGameDriver.h"

namespace {

using nettest::kSides;
using nettest::TMachine;
using nettest::TPeerProcess;
using nettest::ThreeMachineGame;
using nettest::TurnOf;

#ifndef OST_NET_ROUNDS
#define OST_NET_ROUNDS 10
#endif
constexpr int kRounds = OST_NET_ROUNDS;

TEST_F(ThreeMachineGame, TenRoundsAlikeThenTheSpectatorAndTheJoinerKilled) {
    Gather();
    ASSERT_FALSE(HasFailure());
    Start(3);
    const std::string first = NextTurnOnAll({host.get(), joiner.get(), spectator.get()});
    ASSERT_FALSE(first.empty());
    const int start = TurnOf(first);
    PlayUntilTurn(start + kRounds, {host.get(), joiner.get(), spectator.get()});
    ASSERT_FALSE(HasFailure());
    // What the scenario is for was played: the houses fought each other, the
    // computer's River Clans attacked both (each house defending on its own
    // machine) and cast map spells, and the second house bought at its
    // city's inn.
    const std::pair<const TMachine*, const char*> played[] = {{host.get(), "FIGHT 1 2"},
                                                              {host.get(), "FIGHT 3 1"},
                                                              {host.get(), "FIGHT 3 2"},
                                                              {host.get(), "CAST 3"},
                                                              {joiner.get(), "BOUGHT "}};
    for (const auto& [m, line] : played) EXPECT_TRUE(m->Saw(line)) << m->name << " never printed " << line << "\n" << Logs();
    // A spectator gone ends nothing: a whole round more on the other two.
    spectator->process->Kill();
    for (int k = 0; k < kSides; ++k) NextTurnOnAll({host.get(), joiner.get()});
    ASSERT_FALSE(HasFailure());
    // A side's player gone ends the game for the host within a round (the
    // host hears of it at that side's next turn; the turn it may have just
    // played and sent counts before).
    const char* lost = "LOBBY Network connection lost. The game has ended.";
    EXPECT_FALSE(host->Saw(lost)) << Logs();  // the spectator's leaving is not one
    KillAfterDraining(*joiner);
    ExpectMenuWithin(*host, 2 * kSides);
    // The host is told why its game is over.
    EXPECT_TRUE(host->Saw(lost)) << Logs();
    EXPECT_EQ(host->Quit(), 0) << Logs();
}

// The forger (net_forge_client) joins as a ready spectator and, once the
// game runs, sends 20,000 messages shaped as commands (size 68, type 1,
// number 999999, every word 0) to every player. The host closes it at the
// first, before it goes on to anyone, and the three machines play on alike
// through the fights that wait for another machine's decisions.
TEST_F(ThreeMachineGame, ASpectatorsBurstOfCommandsClosesItAndTheGameGoesOn) {
    Gather();
    ASSERT_FALSE(HasFailure());
    TPeerProcess forger(NET_FORGE_CLIENT_PATH, {port});
    std::string forgerLog;
    auto forgerLine = [&](const std::string& prefix) {
        for (std::string line = forger.ReadLine(); !line.empty(); line = forger.ReadLine()) {
            forgerLog += "forger: " + line + "\n";
            if (line.rfind(prefix, 0) == 0) return line;
        }
        return std::string();
    };
    ASSERT_FALSE(forgerLine("JOINED ").empty()) << forgerLog << Logs();
    Start(4);
    const auto all = {host.get(), joiner.get(), spectator.get()};
    const std::string first = NextTurnOnAll(all);
    ASSERT_FALSE(first.empty());
    const int start = TurnOf(first);
    forger.WriteLine("burst 20000 999999");
    ASSERT_FALSE(forgerLine("CLOSED").empty()) << "the forger was not closed\n" << forgerLog;
    // Rounds with the computer's attacks on both houses, each defended on
    // its own machine.
    PlayUntilTurn(start + 3, all);
    ASSERT_FALSE(HasFailure()) << forgerLog;
    for (const char* line : {"FIGHT 3 1", "FIGHT 3 2"}) EXPECT_TRUE(host->Saw(line)) << "the host never printed " << line;
    forger.WriteLine("quit");
    EXPECT_EQ(forger.Wait(), 0) << forgerLog;
}

}  // namespace
