// The sample scenario played headless with every side a computer, on the
// sample data set; nobody views the game, so every fight is fought by the
// fight window's own rounds, unshown.
#include <gtest/gtest.h>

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
    void SetUp() override {
        SampleFixture::SetUp();
        settings = GameData::GameSettings;
    }
    void TearDown() override {
        SampleFixture::TearDown();
        GameData::GameSettings = settings;
    }

    struct TRun {
        std::vector<std::string> Lines;
        std::vector<uint8_t> Saved;
    };
    // One game of the sample from the seed, its lines and its last save.
    TRun PlayFrom(uint32_t seed, int32_t turns) {
        Main::FreeGame();
        Main::CreateGame();
        TComputerGame game(app, "sample.scn", seed, TFightEnd::Window);
        EXPECT_TRUE(game.Play(turns, std::chrono::minutes(8))) << "turn " << game.Scenario().Turn;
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

    GameData::TGameSettings settings;
};

TEST_F(SampleGame, ComputerSidesPlayFiftyTurnsAndOneSeedPlaysAlike) {
    const TRun first = PlayFrom(7, 50);
    const TRun second = PlayFrom(7, 50);
    EXPECT_EQ(first.Lines, second.Lines);
    EXPECT_TRUE(first.Saved == second.Saved);
}

}  // namespace
