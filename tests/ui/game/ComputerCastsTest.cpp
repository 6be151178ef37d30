// The sample scenario played headless by computer sides that cast map
// spells: a hundred turns (twenty under the thread sanitizer) twice from one
// seed, every fight the fight window's own unshown fight.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "ai/AISimulation.h"
#include "tests/ui/game/ComputerGame.h"
#include "tests/ui/game/SampleFixture.h"
#include "ui/game/Game.h"
#include "world/GameSettings.h"

namespace {

using namespace gametest;

#if defined(__SANITIZE_THREAD__)
constexpr int32_t kTurns = 20;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr int32_t kTurns = 20;
#else
constexpr int32_t kTurns = 100;
#endif
#else
constexpr int32_t kTurns = 100;
#endif

struct SampleCasts : SampleFixture {
    struct TRun {
        std::vector<std::string> Lines;
        std::vector<int32_t> Spells;
    };
    TRun PlayFrom(uint32_t seed) {
        Main::FreeGame();
        Main::CreateGame();
        TComputerGame game(app, "sample.scn", seed, TFightEnd::Window);
        EXPECT_TRUE(game.Play(kTurns, std::chrono::minutes(12))) << "turn " << game.Scenario().Turn;
        // Every turn ended once per side, and every save read back alike.
        EXPECT_EQ(game.Faults, std::vector<std::string>{});
        EXPECT_EQ(game.SecondCommands(), 0);
        EXPECT_EQ(game.Lines.size(), size_t(kTurns) * size_t(game.Scenario().Players.Count()));
        return {game.Lines, game.SpellsCast()};
    }

};

// Which spells a game brings depends on its whole course: seed 29's hundred
// turns bring an attack spell chosen by simulation (few seeds do: a caster
// must reach an enemy's side with a free square beside it).
TEST_F(SampleCasts, ComputerSidesCastThroughAHundredTurnsAndOneSeedPlaysAlike) {
    const TRun first = PlayFrom(29);
    const TRun second = PlayFrom(29);
    EXPECT_EQ(first.Lines, second.Lines);
    EXPECT_EQ(first.Spells, second.Spells);
    // Spells of more than one kind were cast, attack spells chosen by
    // simulation among them.
    const std::set<int32_t> kinds(first.Spells.begin(), first.Spells.end());
    std::string cast;
    for (int32_t spell : kinds) cast += " " + std::to_string(spell);
    std::printf("%zu casts of the spells%s\n", first.Spells.size(), cast.c_str());
    EXPECT_GE(kinds.size(), 2u);
    if (kTurns == 100) {
        EXPECT_TRUE(std::any_of(kinds.begin(), kinds.end(), [](int32_t spell) {
            return std::find(AIHandler::kSimulatedSpells.begin(), AIHandler::kSimulatedSpells.end(), spell) !=
                   AIHandler::kSimulatedSpells.end();
        }));
    }
}

}  // namespace
