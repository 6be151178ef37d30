// A test on the sample data set over the software display: the archives, the
// start-up and game-wide data and a window system are there for each test;
// the game, the windows and the data go again after it. The test's target
// defines OST_SAMPLE_DATA_DIR, the built sample data folder.
#pragma once

#include <string>

#include "engine/DXApp/DXApp.h"
#include "engine/DXWin/DXWin.h"
#include "engine/Data/DataPath.h"
#include "engine/Data2/Data2.h"
#include "tests/engine/Gfx/Sprites/SpriteFixture.h"
#include "ui/game/Game.h"
#include "world/GameSettings.h"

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

    DXApp::TDXApplication app;
    DXApp::TDXApplication* savedApp = nullptr;
    // The game settings a test changes come back as they were.
    GameData::TGameSettings settings;
};

}  // namespace gametest
