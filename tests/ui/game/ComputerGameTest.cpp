// The sample scenario played headless with every side a computer, on the
// sample data set; nobody views the game, so every fight is fought by the
// fight window's own rounds, unshown.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/DXApp/DXApp.h"
#include "engine/Data/DataPath.h"
#include "engine/Data2/Data2.h"
#include "tests/ui/game/SampleFixture.h"
#include "tests/ui/game/ComputerGame.h"
#include "ui/game/Game.h"
#include "world/GameSettings.h"

namespace {

using namespace gametest;

struct SampleGame : SampleFixture {
    struct TRun {
        std::vector<std::string> Lines;
        std::vector<uint8_t> Saved;
    };
    // One game of the sample from the seed, its lines and its last save.
    // With `costsAt` > 0 every move cost doubles once that many turns are
    // played (while the side on turn waits for the game, as a command's
    // effect would); `keptFills` false makes every side fill its distances
    // anew each time.
    TRun PlayFrom(uint32_t seed, int32_t turns, int32_t costsAt = 0, bool keptFills = true) {
        Main::FreeGame();
        Main::CreateGame();
        TComputerGame game(app, "sample.scn", seed, TFightEnd::Window);
        {
            // No side's thread plans before the game's first update.
            GameData::TWorldGuard hold;
            for (GameData::TPlayer* player : game.Scenario().Players) player->AI->FillCacheEnabled = keptFills;
        }
        if (costsAt > 0) {
            EXPECT_TRUE(game.Play(costsAt, std::chrono::minutes(4)));
            GameData::TWorldGuard hold;
            for (uint8_t& cost : game.Scenario().RuntimeMoveCosts) cost = uint8_t(std::min(255, cost * 2));
        }
        EXPECT_TRUE(game.Play(turns - costsAt, std::chrono::minutes(8))) << "turn " << game.Scenario().Turn;
        EXPECT_EQ(game.Faults, std::vector<std::string>{});
        EXPECT_EQ(game.SecondCommands(), 0);
        // Each round, every side ends its turn once.
        EXPECT_EQ(game.Lines.size(), size_t(turns) * size_t(game.Scenario().Players.Count()));
        // The sides fought, and groups died.
        EXPECT_GT(game.GroupsKilled(), 0);
        TRun run{game.Lines, {}};
        GameData::TWorldGuard hold;
        run.Saved = SavedBytes(game.Scenario());
        return run;
    }

};

TEST_F(SampleGame, ComputerSidesPlayFiftyTurnsAndOneSeedPlaysAlike) {
    const TRun first = PlayFrom(7, 50);
    const TRun second = PlayFrom(7, 50);
    EXPECT_EQ(first.Lines, second.Lines);
    EXPECT_TRUE(first.Saved == second.Saved);
}

TEST_F(SampleGame, KeptDistanceFillsPlayAsFillingEveryTime) {
    // The costs change in the middle of the game: kept fills made before are dropped.
    const TRun filling = PlayFrom(7, 8, 3, false);
    const TRun keeping = PlayFrom(7, 8, 3, true);
    EXPECT_EQ(keeping.Lines, filling.Lines);
    EXPECT_TRUE(keeping.Saved == filling.Saved);
    // The change of costs changed the game.
    EXPECT_NE(PlayFrom(7, 8).Lines, keeping.Lines);
}

}  // namespace
