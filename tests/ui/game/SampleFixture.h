// A test on the sample data set over the software display: the archives, the
// start-up and game-wide data and a window system are there for each test;
// the game, the windows and the data go again after it. The test's target
// defines OST_SAMPLE_DATA_DIR, the built sample data folder.
#pragma once

#include <memory>
#include <string>

#include "engine/DXApp/DXApp.h"
#include "engine/DXWin/DXWin.h"
#include "engine/Data/DataPath.h"
#include "engine/Data2/Data2.h"
#include "tests/engine/Gfx/Sprites/SpriteFixture.h"
#include "ui/game/Game.h"
#include "world/GameSettings.h"
#include "world/Player.h"
#include "world/Scenario.h"

namespace gametest {

struct SampleFixture : sprites_test::DisplayFixture {
    void SetUp() override {
        DisplayFixture::SetUp();
        settings = GameData::GameSettings;
        savedApp = DXApp::Application;
        DXApp::Application = &app;
        Data::InitDataPath(std::string(OST_SAMPLE_DATA_DIR) + "/");
        Data2::OpenArchives();
        Data2::CreateMainData();
        Data2::CreateGlobalData();
        Main::WindowSystem = new DXWin::TDXWindowSystem;
    }
    void TearDown() override {
        Main::FreeGame();
        Main::FreeWindowSystem();
        Data2::FreeGlobalData();
        Data2::FreeMainData();
        Data2::CloseArchives();
        DXApp::Application = savedApp;
        DisplayFixture::TearDown();
        GameData::GameSettings = settings;
    }

    // A new game object on the sample scenario at the start of side 1's
    // first turn.
    static Main::TGame& StartSampleGame() {
        Main::FreeGame();
        Main::CreateGame();
        Main::TGame& game = *Main::Game;
        std::unique_ptr<TStream> stream = Data2::ScenarioArchive->Open("sample.scn");
        game.Scenario = std::make_unique<GameData::TScenario>();
        game.Scenario->LoadFromStream(*stream);
        game.Scenario->Turn = 1;
        game.Scenario->PlayerOnTurn = 1;
        game.Active = 1;
        return game;
    }

    // The same game's map screen: side 1 viewing, its sight refreshed, the
    // game windows shown and four lines in the log.
    static GameData::TScenario& StartSampleMapScreen() {
        Main::TGame& game = StartSampleGame();
        GameData::TScenario& s = *game.Scenario;
        s.ViewingPlayer = s.GetPlayer(1);
        s.ResetFog();
        s.RefreshAllSight();
        s.RefreshOccupancy();
        s.GetPlayer(1)->SetResult(GameData::crDone);
        game.SetWindowsScenario(&s);
        game.ShowGameWindows();
        for (const char* line : {"Welcome to Ostrakand.", "Aldric's vanguard stands at the ford.",
                                 "Rain is coming from the west.", "Turn 1 of side 1."})
            game.AddMessage(line);
        return s;
    }

    DXApp::TDXApplication app;
    DXApp::TDXApplication* savedApp = nullptr;
    // The game settings a test changes come back as they were.
    GameData::TGameSettings settings;
};

}  // namespace gametest
