// The game object on a small data set over the software display: the
// application object whose update count and game time the tests set, the
// window system, the game created as the start-up creates it, and a
// scenario of a human side (the viewing one) and a computer side.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "engine/Base/Base.h"
#include "engine/DXApp/DXApp.h"
#include "engine/Data/DataPath.h"
#include "engine/Data2/Data2.h"
#include "tests/app/DataFixture.h"
#include "tests/engine/Gfx/Sprites/SpriteFixture.h"
#include "tests/world/Builder/ScenarioBuilder.h"
#include "tests/world/WorldFixture.h"
#include "tests/world/DrawReference.h"
#include "world/Commands.h"
#include "ui/game/Game.h"
#include "world/GameSettings.h"
#include "world/GameWide.h"
#include "world/Group.h"
#include "world/Scenario.h"

namespace gametest {

// The message background (start-up sprite 25): every pixel its own colour,
// a tenth of the log's width and a fifth of its height.
inline constexpr int kBackgroundWidth = 62, kBackgroundHeight = 8;
inline kit::TArgbImage BackgroundPicture() { return worldtest::OpaquePattern(kBackgroundWidth, kBackgroundHeight, 25); }

inline fixture::TDataSet MakeGameDataSet() {
    fixture::TDataSet set = worldtest::MakeWorldDataSet();
    kit::TGfxOptions options;
    options.Id = 3;  // slot 25 of the set's start-up sprites
    kit::TArgbImage cursor(16, 16, 0xFFFFFF00u);
    kit::TGfxOptions cursorOptions;
    cursorOptions.Id = fixture::kCursorId;
    kit::TArgbImage loading(32, 32, 0xFF3060C0u);
    kit::TGfxOptions loadingOptions;
    loadingOptions.Id = fixture::kLoadingPictureId;
    set["graphics"]["main.gfl"] = kit::EncodeGfxList(
        1, {kit::EncodeGfx(cursor, cursorOptions), kit::EncodeGfx(loading, loadingOptions),
            kit::EncodeGfx(BackgroundPicture(), options)});
    return set;
}

struct GameFixture : sprites_test::DisplayFixture {
    void SetUp() override {
        DisplayFixture::SetUp();
        settings = GameData::GameSettings;
        savedApp = DXApp::Application;
        DXApp::Application = &app;
        savedProgramDirectory = Base::ProgramDirectory;
        folder = fixture::MakeTempFolder();
        Base::ProgramDirectory = folder;
        fixture::WriteDataSet(folder, MakeGameDataSet());
        Data::InitDataPath(folder);
        Data2::OpenArchives();
        Data2::CreateMainData();
        Data2::CreateGlobalData();
        Main::WindowSystem = new DXWin::TDXWindowSystem;
        baseWindows = Main::WindowSystem->WindowCount();
    }
    void TearDown() override {
        Main::FreeGame();
        Main::FreeWindowSystem();
        Data2::FreeGlobalData();
        Data2::FreeMainData();
        Data2::CloseArchives();
        fixture::RemoveFolder(folder);
        Base::ProgramDirectory = savedProgramDirectory;
        DXApp::Application = savedApp;
        GameData::GameSettings = settings;
        DisplayFixture::TearDown();
    }
    // The game, active, with a scenario whose side 0 (a local human) is on
    // turn and viewing.
    Main::TGame& StartGame() {
        Main::CreateGame();
        Main::TGame& game = *Main::Game;
        game.Scenario = testworld::TScenarioBuilder().Map(8, 8).Human("Red").Computer("Blue").Build();
        game.Scenario->PlayerOnTurn = 0;
        game.Scenario->ViewingPlayer = game.Scenario->Players[0];
        game.Active = 1;
        return game;
    }
    // A group of the side on a square with units of the wolf prototype.
    GameData::TGroup* AddGroup(uint8_t owner, int squareX, int squareY, int units) {
        GameData::TScenario& s = *Main::Game->Scenario;
        auto* group = new GameData::TGroup(&s);
        group->Owner = owner;
        group->X = int16_t(squareX * 40 + 20);
        group->Y = int16_t(squareY * 40 + 20);
        s.AddMapObject(group);
        for (int i = 0; i < units; ++i) {
            auto* unit = new GameData::TUnit;
            unit->InitFromPrototype(GameData::FindUnitPrototype(worldtest::kWolf));
            s.AddUnit(unit, true);
            group->AppendSlot(unit);
            unit->Owner = group;
        }
        return group;
    }
    // A command of the words given, the others 0.
    static GameData::TPlayerCommand Command(std::initializer_list<int32_t> words) {
        GameData::TPlayerCommand c;
        int i = 0;
        for (int32_t w : words) c.Words[i++] = w;
        return c;
    }
    // One update of the game at the given update count.
    void UpdateAt(int32_t count) {
        app.UpdateCount = count;
        Main::Game->Update();
    }
    std::vector<std::string> Log() const {
        std::vector<std::string> lines;
        if (Main::Game && Main::Game->Messages)
            for (int32_t i = 0; i < Main::Game->Messages->Count(); ++i) lines.push_back((*Main::Game->Messages)[i]);
        return lines;
    }

    DXApp::TDXApplication app;
    DXApp::TDXApplication* savedApp = nullptr;
    GameData::TGameSettings settings;
    AnsiString folder, savedProgramDirectory;
    int32_t baseWindows = 0;
};

}  // namespace gametest
