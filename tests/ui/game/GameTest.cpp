// The game object: the message log (adding, standing still, creeping up),
// the result and level-up lines, the windows it builds and frees, device
// events, and the message log drawn over the screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/game/CityWindow.h"
#include "engine/D3DFrame/D3DFrame.h"
#include "engine/Gfx/Font.h"
#include "tests/ui/game/GameFixture.h"
#include "world/Commands.h"
#include "world/Player.h"

namespace {

using namespace gametest;
using GameData::TPlayer;

using TLines = std::vector<std::string>;

struct Game : GameFixture {};

TEST_F(Game, AMessageFillsTheLogFromTheBottomAndKeepsFourLines) {
    Main::TGame& game = StartGame();
    struct Case {
        TLines before;
        int32_t offset;
        TLines after;
    };
    const Case cases[] = {
        {{}, 0, {"", "", "", "T"}},                        // a fresh log shows its first line at the bottom
        {{"A"}, 0, {"A", "", "", "T"}},                   // gaps fill up behind what the log holds
        {{"A", "B", "C"}, 0, {"A", "B", "C", "T"}},
        {{"A", "B", "C"}, 5, {"B", "C", "", "T"}},         // half scrolled: a gap, the top line goes
        {{"A", "B", "C", "D"}, 0, {"B", "C", "D", "T"}},
        {{"A", "B", "C", "D"}, 7, {"B", "C", "D", "T"}},
    };
    for (const Case& c : cases) {
        game.Messages->Clear();
        for (const std::string& line : c.before) game.Messages->Add(line);
        game.ScrollOffset = c.offset;
        app.UpdateCount = 4321;
        game.AddMessage("T");
        EXPECT_EQ(Log(), c.after) << c.before.size() << " lines, offset " << c.offset;
        EXPECT_EQ(game.ScrollOffset, 0);
        EXPECT_EQ(game.LastMessageUpdate, 4321u);
    }
}

TEST_F(Game, TheLogStandsStillForAHundredUpdatesThenCreepsUpAPixelEveryFifth) {
    Main::TGame& game = StartGame();
    const int32_t height = Main::MessageFont()->Height();
    ASSERT_GT(height, 1);
    app.UpdateCount = 1000;
    game.AddMessage("first");
    game.AddMessage("second");
    // (update count, scroll offset after it, lines left)
    std::vector<std::vector<int32_t>> seen;
    for (int32_t count = 1001; count <= 1100 + 5 * height * 4 + 10; ++count) {
        const int32_t offset = game.ScrollOffset;
        const int32_t lines = game.Messages->Count();
        UpdateAt(count);
        if (game.ScrollOffset != offset || game.Messages->Count() != lines)
            seen.push_back({count, game.ScrollOffset, game.Messages->Count()});
    }
    std::vector<std::vector<int32_t>> expected;
    for (int32_t line = 0; line < 4; ++line)
        for (int32_t step = 1; step <= height; ++step) {
            const int32_t count = 1100 + 5 * (line * height + step);
            expected.push_back({count, step == height ? 0 : step, step == height ? 3 - line : 4 - line});
        }
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(game.Messages->Count(), 0);
    // An inactive game or one without a scenario does nothing at all.
    game.AddMessage("third");
    game.Active = 0;
    for (int32_t count = 2000; count < 2500; ++count) UpdateAt(count);
    EXPECT_EQ(game.Messages->Count(), 4);
    EXPECT_EQ(game.ScrollOffset, 0);
}

TEST_F(Game, AResultBecomesALineOnlyAsItLeavesPendingOnTheViewingSidesTurn) {
    Main::TGame& game = StartGame();
    TPlayer& red = *game.Scenario->Players[0];
    struct Case {
        int32_t previous, result;
        bool viewing, locationFlag;
        const char* line;  // null: no line
    };
    const Case cases[] = {
        {0, 2, true, true, "Location spotted!"},
        {0, 2, true, false, "Unit spotted!"},
        {0, 3, true, false, "Not enough action points!"},
        {0, 4, true, false, "At least one must pack!"},
        {0, 5, true, false, "Something's in the way!"},
        {0, 6, true, false, "At least one must stay in group!"},
        {0, 7, true, false, "Cannot go there!"},
        {0, 8, true, false, ""},
        {0, 9, true, false, ""},
        {0, 1, true, false, nullptr},
        {0, 0, true, false, nullptr},
        {1, 3, true, false, nullptr},   // after a success
        {5, 3, true, false, nullptr},   // after another refusal
        {0, 3, false, false, nullptr},  // another side is viewing
    };
    int32_t count = 10;
    for (const Case& c : cases) {
        game.Messages->Clear();
        game.Scenario->ViewingPlayer = c.viewing ? &red : game.Scenario->Players[1];
        red.LocationSpotted = c.locationFlag;
        red.Spotted = 1;
        game.LastSeenResult = c.previous;
        red.SetResult(c.result);
        UpdateAt(count++);
        const TLines lines = Log();
        if (c.line) {
            EXPECT_EQ(lines, (TLines{"", "", "", c.line})) << c.previous << " -> " << c.result;
        } else {
            EXPECT_TRUE(lines.empty()) << c.previous << " -> " << c.result;
        }
        EXPECT_EQ(game.LastSeenResult, c.result);
        // The spotted flag is cleared each update; the location flag stays.
        EXPECT_EQ(red.Spotted, 0);
        EXPECT_EQ(red.LocationSpotted, c.locationFlag);
        // Once seen, the same result adds nothing.
        UpdateAt(count++);
        EXPECT_EQ(Log(), lines);
    }
}

TEST_F(Game, WithoutASideOnTurnTheUpdateReadsNoResultButTheLogStillCreeps) {
    Main::TGame& game = StartGame();
    app.UpdateCount = 0;
    game.AddMessage("x");
    game.Scenario->PlayerOnTurn = -1;
    game.LastSeenResult = 0;
    for (int32_t count = 1; count <= 105; ++count) UpdateAt(count);
    EXPECT_EQ(game.LastSeenResult, 0);
    EXPECT_EQ(game.ScrollOffset, 1);
    EXPECT_EQ(Log(), (TLines{"", "", "", "x"}));
}

TEST_F(Game, OwnLevelUpsAreLoggedAndEveryFlagIsCleared) {
    Main::TGame& game = StartGame();
    GameData::TGroup* own = AddGroup(0, 1, 1, 2);
    GameData::TGroup* other = AddGroup(1, 5, 5, 1);
    own->Units[0]->Name = "Rolf";
    own->Units[0]->Effective.LEVEL = 3;
    own->Units[0]->LevelledUp = 1;
    own->Units[1]->LevelledUp = 0;
    other->Units[0]->Name = "Enemy";
    other->Units[0]->LevelledUp = 1;
    auto* loose = new GameData::TUnit;
    loose->Name = "Nobody";
    loose->LevelledUp = 1;
    game.Scenario->AddUnit(loose, true);
    UpdateAt(1);
    EXPECT_EQ(Log(), (TLines{"", "", "", "Rolf gained level 3."}));
    for (GameData::TUnit* unit : game.Scenario->Units.List) EXPECT_EQ(unit->LevelledUp, 0) << unit->Name;
}

TEST_F(Game, AFailingWindowGivesOneMessageAndFreesWhatWasBuilt) {
    for (const char* failing : {"TMapWindow", "TSmallMapWindow", "TFightDialog", "TButtonWindow", "TGroupInfoWindow",
                                "TCityWindow", "TUnitDetailWindow"}) {
        std::vector<std::string> built;
        Main::GameWindowConstructionHook = [&](const char* window) {
            built.push_back(window);
            if (std::string(window) == failing) throw Exception("No memory for the window.");
        };
        std::string message;
        try {
            Main::CreateGame();
        } catch (const Exception& e) {
            message = e.what();
        }
        Main::GameWindowConstructionHook = nullptr;
        EXPECT_EQ(message, "Game initialization failed!") << failing;
        EXPECT_EQ(built.back(), failing);
        EXPECT_EQ(Main::Game, nullptr);
        EXPECT_EQ(Main::WindowSystem->WindowCount(), baseWindows) << failing;
    }
    // Built in this order, all seven.
    std::vector<std::string> built;
    Main::GameWindowConstructionHook = [&](const char* window) { built.push_back(window); };
    Main::CreateGame();
    Main::GameWindowConstructionHook = nullptr;
    EXPECT_EQ(built, (std::vector<std::string>{"TMapWindow", "TSmallMapWindow", "TFightDialog", "TButtonWindow",
                                               "TGroupInfoWindow", "TCityWindow", "TUnitDetailWindow"}));
    EXPECT_EQ(Main::WindowSystem->WindowCount(), baseWindows + 7);
    EXPECT_EQ(Main::Game->UnitSheet->Flags & (DXWin::wfModal | DXWin::wfCentre), DXWin::wfModal | DXWin::wfCentre);
    EXPECT_TRUE(Main::Game->MapWindow->IsBackground());
    // Done twice (as a failed start and the destructor would) frees once.
    Main::Game->Done();
    Main::Game->Done();
    EXPECT_EQ(Main::WindowSystem->WindowCount(), baseWindows);
    EXPECT_EQ(Main::Game->MapWindow, nullptr);
    EXPECT_EQ(Main::Game->Messages, nullptr);
}

TEST_F(Game, InitReadsTheSettingsAndFillsTheHotKeys) {
    {
        TMemoryStream stream;
        const std::string text = "[Settings]\r\nMovementSpeed=0\r\n";
        stream.WriteBuffer(text.data(), int64_t(text.size()));
        stream.SaveToFile(folder + "osk.ini");
    }
    Main::CreateGame();
    EXPECT_EQ(GameData::GameSettings.MovementSpeed, 0);
    EXPECT_EQ(Main::Game->HotKeys[Main::hkEndTurn].Caption("End of turn"), "End of turn [Enter/Num7]");
    EXPECT_EQ(Main::Game->MaxMessageLines, 4);
    EXPECT_EQ(Main::Game->MessagesShown, 1);
    EXPECT_EQ(Main::Game->Active, 0);
}

TEST_F(Game, ShowingHidingAndColours) {
    Main::TGame& game = StartGame();
    game.Active = 0;
    game.Activate();
    for (DXWin::TDXWindow* w : {static_cast<DXWin::TDXWindow*>(game.MapWindow), static_cast<DXWin::TDXWindow*>(game.SmallMap),
                                static_cast<DXWin::TDXWindow*>(game.ButtonBar), static_cast<DXWin::TDXWindow*>(game.GroupPanel)})
        EXPECT_TRUE(w->IsVisible());
    EXPECT_FALSE(game.UnitSheet->IsVisible());
    EXPECT_EQ(game.CurrentPlayerColor(), 0xC8C8C8u);
    game.Scenario->PlayerOnTurn = 1;
    EXPECT_EQ(game.CurrentPlayerColor(), 0x0083E9u);
    game.Scenario->PlayerOnTurn = -1;
    EXPECT_EQ(game.CurrentPlayerColor(), 0u);
    // Leaving the game with a city shown closes the city first.
    game.CityWindow->SetScenario(game.Scenario.get());
    game.CityWindow->Show();
    game.Scenario->CityScreenOpen = 1;
    game.Deactivate();
    EXPECT_EQ(game.Active, 0);
    EXPECT_EQ(game.Scenario->CityScreenOpen, 0);
    EXPECT_FALSE(game.CityWindow->IsVisible());
    EXPECT_FALSE(game.MapWindow->IsVisible());
    EXPECT_FALSE(game.GroupPanel->IsVisible());
    game.Scenario.reset();
    EXPECT_EQ(game.CurrentPlayerColor(), 0u);
}

TEST_F(Game, DeviceEventsReachTheWindowsAndTheScenario) {
    Main::TGame& game = StartGame();
    ASSERT_NE(game.Scenario->WeatherSurface, nullptr);
    Main::OnReleaseSurfaces();
    EXPECT_EQ(game.Scenario->WeatherSurface, nullptr);
    game.MapWindow->FullRedraw = false;
    Main::OnRecreateSurfaces();
    EXPECT_NE(game.Scenario->WeatherSurface, nullptr);
    EXPECT_TRUE(game.MapWindow->FullRedraw);
    game.MapWindow->FullRedraw = false;
    Main::OnRestoreSurfaces();
    EXPECT_TRUE(game.MapWindow->FullRedraw);
    // Without a scenario the events still reach the windows.
    game.Scenario.reset();
    game.MapWindow->FullRedraw = false;
    Main::OnRestoreSurfaces();
    EXPECT_TRUE(game.MapWindow->FullRedraw);
}

TEST_F(Game, FourLinesPartlyScrolledOverTheBackgroundMatchTheReference) {
    Main::TGame& game = StartGame();
    Gfx::TFont& font = *Main::MessageFont();
    const int32_t height = font.Height();
    for (const char* line : {"Ab", "Unit spotted!", "", "Cannot go there!"}) game.AddMessage(line);
    // Most of a line up.
    game.ScrollOffset = kBackgroundHeight;
    ASSERT_LT(game.ScrollOffset, height);
    Clear();
    game.DrawMessages(Back());
    const std::vector<uint16_t> drawn = Pixels();

    // The reference: the line creeping out is gone, not cut; the background
    // stretched ten times across, and down from the next line's top to the
    // last line's bottom (the parchment creeps up with the lines), sampled
    // at each pixel's middle; then every glyph pixel of the other lines at
    // x 10 and y = line x height - offset.
    worldtest::TReference reference;
    reference.clip = RECT{0, 0, 800, 600};
    const kit::TArgbImage background = BackgroundPicture();
    const int32_t logTop = height - game.ScrollOffset, logHeight = 3 * height;
    for (int y = 0; y < logHeight; ++y)
        for (int x = 0; x < 620; ++x)
            reference.Set(x, logTop + y,
                          uint16_t(ColorTo565(background.At(x / 10, (2 * y + 1) * kBackgroundHeight / (2 * logHeight)) &
                                              0xFFFFFF)));
    // The fixture font: every printable glyph 7 wide, its pixels black at
    // (1 + y % 5, y) for y from 2 to 8.
    for (int32_t i = 1; i < game.Messages->Count(); ++i) {
        const std::string text = (*game.Messages)[i];
        for (size_t k = 0; k < text.size(); ++k)
            for (int y = 2; y < 9; ++y)
                reference.Set(10 + int(k) * 7 + 1 + y % 5, i * height - game.ScrollOffset + y, 0x0000);
    }
    int wrong = 0;
    for (size_t p = 0; p < drawn.size(); ++p) wrong += drawn[p] != reference.screen[p];
    EXPECT_EQ(wrong, 0);

    // Nothing while the game is inactive, the log hidden, empty or holding
    // only empty lines.
    for (int variant = 0; variant < 4; ++variant) {
        game.Active = variant != 0;
        game.MessagesShown = variant != 1;
        if (variant == 2) {
            game.Messages->Clear();
            for (int i = 0; i < 3; ++i) game.Messages->Add("");
        }
        if (variant == 3) game.Messages->Clear();
        Clear();
        game.DrawMessages(Back());
        EXPECT_EQ(Pixels(), std::vector<uint16_t>(800 * 600, sprites_test::kBackground)) << variant;
    }
}

}  // namespace
