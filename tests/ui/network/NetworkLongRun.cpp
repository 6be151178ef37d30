// The long run of the three-machine network game, outside the test command
// (scripts/net-long-run.sh runs it): host, joiner and spectator play
// OST_NET_LONG_ROUNDS rounds (200 unless set) with the world digest equal on
// every machine at every turn start, while a forger (net_forge_client), in
// the session as a ready spectator from the lobby on, starts to send
// commands no honest machine would (another side's group selected and
// moved, a unit bought for side 1, a fight decision for the defenders)
// every 50 ms: a player who holds no side sends no commands, so the host
// closes its connection at the first, and every machine plays on alike.
// Then the spectator and the joiner are killed, and the host leaves through
// Exit.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

#include "tests/ui/network/NetworkGameDriver.h"

namespace {

using nettest::kSides;
using nettest::ThreeMachineGame;
using nettest::TPeerProcess;
using nettest::TurnOf;

int Rounds() {
    const char* value = std::getenv("OST_NET_LONG_ROUNDS");
    const int rounds = value ? std::atoi(value) : 200;
    return rounds > 0 ? rounds : 200;
}

// The next line of the forger that begins with the prefix ("" when none).
std::string ForgerLine(TPeerProcess& forger, const std::string& prefix, std::string& log) {
    for (;;) {
        const std::string line = forger.ReadLine();
        if (line.empty()) return "";
        log += "forger: " + line + "\n";
        if (line.rfind("ERROR ", 0) == 0) ADD_FAILURE() << line;
        if (line.rfind(prefix, 0) == 0) return line;
    }
}

// The turn of the last line of the machine's log that begins with the prefix
// (the turn start before it), 0 when none.
int LastTurnOf(const nettest::TMachine& m, const std::string& prefix) {
    int turn = 0, last = 0;
    for (const std::string& line : m.log) {
        if (line.rfind("TURN ", 0) == 0) turn = TurnOf(line);
        if (line.rfind(prefix, 0) == 0) last = turn;
    }
    return last;
}

// "GROUP side group unit" of the side from a machine's log.
bool FindGroup(const nettest::TMachine& m, int side, std::string& group, std::string& unit) {
    for (const std::string& line : m.log) {
        std::istringstream words(line);
        std::string tag;
        int s = -1;
        if (words >> tag >> s >> group >> unit && tag == "GROUP" && s == side) return true;
    }
    return false;
}

TEST_F(ThreeMachineGame, LongRunAlikeWhileAForgerIsRefusedEverywhere) {
    const int rounds = Rounds();
    const auto begun = std::chrono::steady_clock::now();
    Gather();
    ASSERT_FALSE(HasFailure());
    // The forger joins while the lobby still gathers (the session closes to
    // newcomers as the game starts) and says it is a ready spectator; the
    // host starts once all four are in and ready.
    TPeerProcess forger(NET_FORGE_CLIENT_PATH, {port});
    std::string forgerLog;
    const std::string joined = ForgerLine(forger, "JOINED ", forgerLog);
    ASSERT_FALSE(joined.empty()) << forgerLog << Logs();
    Start(4);
    const auto all = {host.get(), joiner.get(), spectator.get()};
    const std::string first = NextTurnOnAll(all);
    ASSERT_FALSE(first.empty()) << forgerLog;
    const int start = TurnOf(first);
    // The joiner's group and unit (printed after the first turn start):
    // another side's for the forger.
    std::string group, unit;
    host->Next({"GROUP 2 "});
    ASSERT_TRUE(FindGroup(*host, 2, group, unit)) << Logs();
    forger.WriteLine("flood 50 " + std::to_string(start) + " " + group + " " + unit);
    ASSERT_FALSE(ForgerLine(forger, "CLOSED", forgerLog).empty()) << forgerLog;
    PlayUntilTurn(start + rounds, all);
    ASSERT_FALSE(HasFailure()) << forgerLog;
    // What the scenario is for was played meanwhile.
    for (const char* line : {"FIGHT 1 2", "FIGHT 3 1", "FIGHT 3 2", "CAST 3"})
        EXPECT_TRUE(host->Saw(line)) << "the host never printed " << line;
    EXPECT_TRUE(joiner->Saw("BOUGHT ")) << "the joiner never bought";
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    std::printf("long run: %d rounds (%d turn starts alike on three machines), the forger closed at its first "
                "forgery, %.0f s; the last fight in turn %d, the last cast in turn %d\n",
                rounds, rounds * kSides, seconds, LastTurnOf(*host, "FIGHT "), LastTurnOf(*host, "CAST "));
    std::fflush(stdout);
    // The spectator gone ends nothing; the joiner gone ends the host's game.
    spectator->process->Kill();
    for (int k = 0; k < kSides; ++k) NextTurnOnAll({host.get(), joiner.get()});
    KillAfterDraining(*joiner);
    ExpectMenuWithin(*host, 2 * kSides);
    EXPECT_EQ(host->Quit(), 0) << Logs();
}

}  // namespace
