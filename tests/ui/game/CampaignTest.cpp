// The scenario's lifetime: a start by game type (sides, names, viewer and
// random seeds), the end of a scenario by kind and winner, and the whole
// campaign chain with its mission-start saves and the transfer. The test
// body holds the world lock as the game's update does, so a computer side
// whose turn starts waits for it and is stopped with its scenario.
#include <gtest/gtest.h>

#include <functional>

#include "engine/AThread/AThread.h"
#include "engine/DPFrame/Random.h"
#include "platform/System.h"
#include "tests/ui/game/CampaignFixture.h"
#include "world/Fog.h"
#include "world/Group.h"
#include "world/WorldLock.h"

namespace {

using namespace gametest;
using DPFrame::TRandomState;

struct Campaign : CampaignFixture {
    void TearDown() override {
        platform::UseRealClock();
        CampaignFixture::TearDown();
    }
    void Load(int mission) {
        game().LoadScenario("m" + std::to_string(mission) + ".scn", mission);
        ASSERT_NE(game().Scenario, nullptr);
    }
    static TRandomState OneStepFromZero() {
        TRandomState state;
        DPFrame::NextRandom(state);
        return state;
    }
    static bool Same(const TRandomState& a, const TRandomState& b) { return a.Low == b.Low && a.High == b.High; }
    // The three random states as the book (after the seeding, before the
    // first turn draws) sees them.
    std::vector<TRandomState> StatesAtBook;
    GameData::TPlayer* ViewerAtBook = nullptr;
    std::vector<int32_t> SeenAtBook;
    void RecordAtBook() {
        game().ShowBook = [this](const AnsiString& title, const AnsiString&) {
            calls.push_back("book " + title);
            StatesAtBook = {DPFrame::GameRandomState, DPFrame::AIRandomState, DPFrame::SavedRandomState};
            ViewerAtBook = game().Scenario->ViewingPlayer;
            SeenAtBook.assign(human().SeenPrototypes.begin(), human().SeenPrototypes.end());
        };
    }
    GameData::TWorldGuard hold;
};

TEST_F(Campaign, AStartSetsSidesNamesViewerAndSeedsByGameType) {
    struct Case {
        const char* what;
        uint8_t type;
        int32_t controllers[3];  // only the low byte counts
        uint8_t expected[3];
        int viewer;
    };
    const Case cases[] = {
        {"single player: side 1 views", Main::gtSinglePlayer, {0x100, 0, 0}, {0, 0, 0}, 1},
        {"network: the first local human views", Main::gtNetworkPlayer, {0x200, 0x300, 0x202}, {0, 0, 2}, 0},
        {"spectator: side 0 views", Main::gtNetworkSpectator, {0x2, 0x2, 0x1}, {2, 2, 1}, 0},
    };
    RecordAtBook();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Load(1);
        Main::TGameParams params;
        params.GameType = c.type;
        params.LocalNetworkPlayer = 77;
        for (int i = 0; i < 3; ++i) {
            params.Players[i].Controller = c.controllers[i];
            params.Players[i].Name = "Player " + std::to_string(i);
        }
        const TRandomState garbage{0xDEAD, 0xBEEF};
        DPFrame::GameRandomState = DPFrame::AIRandomState = DPFrame::SavedRandomState = garbage;
        // A spectator's side 0 is a remote one: its relay must not run here.
        if (c.type == Main::gtNetworkSpectator) params.Players[0].Controller = 0x100;
        calls.clear();
        game().StartGame(params);
        GameData::TScenario& s = *game().Scenario;
        EXPECT_EQ(s.Turn, 1);
        EXPECT_EQ(s.PlayerOnTurn, 0);
        EXPECT_EQ(game().GameType, c.type);
        EXPECT_EQ(s.LocalNetworkPlayer, 77u);
        // The first turn views its side when it is a local human.
        EXPECT_EQ(ViewerAtBook, s.Players[c.viewer]);
        for (int i = 1; i < 3; ++i) {
            EXPECT_EQ(s.Players[i]->Controller, c.expected[i]) << i;
            EXPECT_EQ(s.Players[i]->Name, "Player " + std::to_string(i));
        }
        EXPECT_EQ(game().Active, 1);
        EXPECT_EQ(calls, (std::vector<std::string>{"book 1. Mission 1"}));
        ASSERT_EQ(StatesAtBook.size(), 3u);
        if (c.type == Main::gtSinglePlayer) {
            EXPECT_FALSE(Same(StatesAtBook[0], garbage));
            EXPECT_TRUE(Same(StatesAtBook[1], garbage));
            EXPECT_TRUE(Same(StatesAtBook[2], garbage));
        } else {
            for (const TRandomState& state : StatesAtBook) EXPECT_TRUE(Same(state, OneStepFromZero()));
        }
    }
}

TEST_F(Campaign, SinglePlayerStartsAtOtherTicksGetOtherSeeds) {
    RecordAtBook();
    std::vector<TRandomState> seeds;
    for (uint32_t tick : {1000u, 1000u, 2000u}) {
        platform::UseFakeClock(tick);
        Load(1);
        Main::TGameParams params;
        params.Players[0].Controller = GameData::pcLocalHuman;  // no computer turn
        game().StartGame(params);
        TRandomState expected{tick, 0};
        DPFrame::NextRandom(expected);
        EXPECT_TRUE(Same(StatesAtBook[0], expected)) << tick;
        seeds.push_back(StatesAtBook[0]);
    }
    EXPECT_TRUE(Same(seeds[0], seeds[1]));
    EXPECT_FALSE(Same(seeds[0], seeds[2]));
}

TEST_F(Campaign, AnEndingTakesTheWayOfItsScenarioAndWinner) {
    struct Case {
        const char* what;
        int mission;
        bool standalone;
        int winner;
        bool videos;
        std::vector<std::string> calls;
        int nextMission;  // 0: back at the menu without a scenario
    };
    const Case cases[] = {
        {"standalone, side 1 won", 1, true, 1, true, {}, 0},
        {"standalone, another side won", 2, true, 0, true, {}, 0},
        {"mission 1 won", 1, false, 1, true, {"video won.avi", "job", "book 2. Mission 2"}, 2},
        {"mission 2 won", 2, false, 1, true, {"job", "transfer", "book 3. Mission 3"}, 3},
        {"the last mission won", 3, false, 1, true, {"video final.avi", "credits"}, 0},
        {"the last mission won, videos off", 3, false, 1, false, {"credits"}, 0},
        {"lost, defeat byte 7", 2, false, 2, true, {"video lost4.avi"}, 0},
        {"lost, defeat byte 1", 1, false, 0, true, {"video lost2.avi"}, 0},
        {"lost, videos off", 1, false, 0, false, {}, 0},
    };
    RecordAtBook();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SeenAtBook.clear();
        Load(c.mission);
        GameData::TScenario& s = *game().Scenario;
        s.Standalone = c.standalone ? 1 : 0;
        s.LevelCap = (c.mission == 2 ? 7 : 1) << 8;
        human().Gold = 55;
        human().SeenPrototypes.Clear();
        human().SeenPrototypes.Add(worldtest::kSkeleton);
        game().VideosOn = c.videos;
        Main::MainMenu->Hide();
        calls.clear();
        game().EndScenario(c.winner);
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(game().LastWinner, c.winner);
        if (c.nextMission == 0) {
            EXPECT_EQ(game().Scenario, nullptr);
            EXPECT_TRUE(Main::MainMenu->IsVisible());
            EXPECT_EQ(Main::MainMenu->Page(), 0);
            EXPECT_EQ(game().Active, 0);
            continue;
        }
        ASSERT_NE(game().Scenario, nullptr);
        EXPECT_EQ(game().Mission, c.nextMission);
        EXPECT_EQ(game().Active, 1);
        EXPECT_TRUE(FileExists(SavePath(Main::MissionStartSaveName(c.nextMission))));
        // After mission 1 the gold and the units stay behind; later the gold
        // adds up. The seen prototypes always come along.
        EXPECT_EQ(human().Gold, 100 * c.nextMission + (c.mission == 1 ? 0 : 55));
        EXPECT_EQ(SeenAtBook, std::vector<int32_t>{worldtest::kSkeleton});
        // Mission 2 carries its units, of which only the required hero is
        // chosen without a transfer window; mission 1 carries nothing.
        EXPECT_EQ(HumanUnits().size(), c.mission == 1 ? 2u : 3u);
        game().FreeScenario();
    }
}

TEST_F(Campaign, TheChainWritesMissionStartSavesAndALoadedOnePlacesTheSameUnits) {
    Load(1);
    game().EndScenario(1);
    ASSERT_EQ(game().Mission, 2);
    game().EndScenario(1);
    ASSERT_EQ(game().Mission, 3);
    const std::vector<std::string> placed = HumanUnits();
    ASSERT_EQ(placed.size(), 3u);

    const GameData::TSaveHeader second = ReadHeader("auto02.sav"), third = ReadHeader("auto03.sav");
    EXPECT_EQ(second.Mission, 2);
    EXPECT_EQ(second.MissionStart, 1);
    EXPECT_EQ(second.Transfer, 0);
    EXPECT_EQ(third.Mission, 3);
    EXPECT_EQ(third.MissionStart, 1);
    EXPECT_EQ(third.Transfer, 1);
    EXPECT_EQ(third.Name, "Mission 3");

    // The carried hero stands in side 1's start area and is seen there: the
    // transfer comes before the fog.
    GameData::TGroup* carried = nullptr;
    for (GameData::TMapObject* object : game().Scenario->MapObjects)
        if (auto* group = dynamic_cast<GameData::TGroup*>(object);
            group && group->GetPlayer() == &human() && group->X / 40 >= 12)
            carried = group;
    ASSERT_NE(carried, nullptr);
    EXPECT_EQ(human().Fog->GetState(carried->X / 40, carried->Y / 40, 0), GameData::fsVisible);

    game().FreeScenario();
    game().Transfer.Clear();
    game().LoadGame("auto03.sav");
    ASSERT_NE(game().Scenario, nullptr);
    EXPECT_EQ(game().Mission, 3);
    EXPECT_EQ(HumanUnits().size(), 2u);  // placed only when it starts
    Main::TGameParams params;
    params.SetDefaults();
    game().StartGame(params);
    EXPECT_EQ(HumanUnits(), placed);
}

// An autosave due in one scenario (its human turn's first follow-up not yet
// run) is never written into the next one: not by a mission won at that
// follow-up, nor after a new scenario or a save was loaded.
TEST_F(Campaign, AnAutosaveDueIsDroppedWithItsScenario) {
    auto startDefaults = [this] {
        Main::TGameParams params;
        params.SetDefaults();
        game().StartGame(params);
    };
    auto winAtTheFollowUp = [this] {
        GameData::TScenario& s = *game().Scenario;
        s.PlayerOnTurn = 1;
        s.GlobalVariables[1] = 0;  // side 1 wins
        human().SetResult(0);
        human().PostFollowUp(GameData::crDone);
        game().ProcessPlayerCommand();
    };
    struct Case {
        const char* what;
        std::function<void()> swap;
        int mission;
    };
    const Case cases[] = {
        {"the next mission after a win", winAtTheFollowUp, 2},
        {"another scenario loaded and started", [&] { Load(3); startDefaults(); }, 3},
        {"a save loaded", [this] { game().LoadGame("slot.sav"); }, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Load(2);
        game().Scenario->PlayerOnTurn = 0;
        game().SaveGame("slot.sav", false, false);
        Load(1);
        startDefaults();
        DeleteFile(SavePath("autosave.sav"));
        game().AutosavePending = 1;
        c.swap();
        ASSERT_NE(game().Scenario, nullptr);
        EXPECT_EQ(game().Mission, c.mission);
        EXPECT_EQ(game().AutosavePending, 0);
        // The next follow-up, whoever's it is, saves nothing.
        GameData::TPlayer* side = game().Scenario->GetPlayerOnTurn();
        ASSERT_NE(side, nullptr);
        side->SetResult(0);
        side->PostFollowUp(GameData::crDone);
        game().ProcessPlayerCommand();
        EXPECT_EQ(side->GetResult(), GameData::crDone);
        EXPECT_FALSE(FileExists(SavePath("autosave.sav")));
        game().FreeScenario();
    }
}

TEST_F(Campaign, AFailedLoadLeavesNoScenario) {
    Load(1);
    EXPECT_THROW(game().LoadScenario("missing.scn", 1), Exception);
    EXPECT_EQ(game().Scenario, nullptr);
    Load(1);
    kit::WriteEncipheredFile(folder + "scenario/m2.scn", {'b', 'a', 'd'});
    EXPECT_THROW(game().LoadNextMission(), Exception);
    EXPECT_EQ(game().Scenario, nullptr);
}

// The load runs on a worker, as the loading screen runs it, while the main
// thread draws the loading screen frame after frame.
TEST_F(Campaign, ALoadRunsAsAJobWhileTheLoadingScreenDraws) {
    Load(2);
    game().SaveGame("slot.sav", false, false);
    game().FreeScenario();
    new Main::TLoadingScreen(Main::WindowSystem);
    Main::LoadingScreen->Show();
    TActionThread job;
    job.SetMethod([this] { game().LoadGame("slot.sav"); });
    job.Start();
    do Main::WindowSystem->Draw(Back());
    while (job.IsRunning());
    job.Kill();
    EXPECT_TRUE(job.Success()) << job.ErrorMessage();
    ASSERT_NE(game().Scenario, nullptr);
    EXPECT_EQ(game().Mission, 2);
    EXPECT_EQ(Log().back(), "Game loaded.");
}

}  // namespace
