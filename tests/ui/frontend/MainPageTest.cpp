// The main menu's main page: which buttons work in which state of the game,
// Esc, the hover sample and band, the highlight across a device
// re-creation, the headless frame of a hovered page, and a new game from the
// New button with its failures.
#include <gtest/gtest.h>

#include "tests/ui/frontend/MenuFixture.h"
#include "tests/ui/frontend/NetworkStub.h"
#include "world/Scenario.h"

namespace {

using namespace menutest;
using Main::TMainButton;

// The band's orange, as the display's filtering blends it.
bool IsBand(uint16_t pixel) { return (pixel >> 11) >= 28 && ((pixel >> 5) & 63) >= 24 && ((pixel >> 5) & 63) <= 44; }

struct MainPage : MenuFixture {
    std::string Enabled() {
        std::string flags;
        for (Main::TMenuButton* button : menu().MainButtons) flags += button->IsEnabled() ? '1' : '0';
        return flags;
    }
};

TEST_F(MainPage, ButtonsFollowTheGameAndTheNetwork) {
    struct TCase {
        const char* what;
        bool scenario, network;
        const char* enabled;  // New, Resume, Multiplayer, Load, Save, Options, Credits, Exit
        const char* multiplayer;
        bool networkAfterShow;
    };
    const TCase cases[] = {
        {"no game", false, false, "10110111", "Multiplayer", false},
        {"single player", true, false, "11111111", "Multiplayer", false},
        // Shown while a framework exists but no game runs: the connection closes.
        {"framework, no game", false, true, "10110111", "Multiplayer", false},
        {"network game", true, true, "01100111", "Disconnect", true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        game().FreeScenario();
        if (c.scenario) game().LoadScenario("m1.scn", 1);
        if (c.network) menutest::InstallNetworkFramework();
        menu().Show(0);
        Frame();
        EXPECT_EQ(Enabled(), c.enabled);
        EXPECT_EQ(menu().MainButtons[Main::mbMultiplayer]->Text, c.multiplayer);
        EXPECT_EQ(menutest::NetworkFrameworkInstalled(), c.networkAfterShow);
        // Esc resumes exactly when Resume is enabled.
        Key(VK_ESCAPE);
        EXPECT_EQ(menu().IsVisible(), !c.scenario);
        EXPECT_EQ(game().Active != 0, c.scenario);
        game().Deactivate();
        menu().HideMenu();
        menutest::RemoveNetworkFramework();
    }
}

TEST_F(MainPage, TheHoverSamplePlaysOncePerButtonEnteredAndNotOverADisabledOne) {
    menu().Show(0);
    Frame();
    const RECT newButton = menu().MainButtons[Main::mbNew]->GetScreenRect();
    const RECT resume = menu().MainButtons[Main::mbResume]->GetScreenRect();  // disabled: no game
    const RECT load = menu().MainButtons[Main::mbLoad]->GetScreenRect();
    struct TStep {
        RECT button;
        int dx;
        size_t samples;
        bool band;
    };
    const TStep steps[] = {{newButton, 5, 1, true}, {newButton, 9, 1, true}, {newButton, 9, 1, true},
                           {resume, 5, 1, false},   {load, 5, 2, true},      {newButton, 5, 3, true}};
    for (const TStep& step : steps) {
        Mouse(WM_MOUSEMOVE, step.button.left + step.dx, step.button.top + 5);
        Frame();
        EXPECT_EQ(samples.size(), step.samples);
        for (int32_t effect : samples) EXPECT_EQ(effect, 6);
        const std::vector<uint16_t> pixels = Pixels();
        // The band runs from (300, 45) toward the button (its hover point 40
        // right of and 30 below its corner); the picture at (254, 18).
        const int midX = (300 + step.button.left + 40) / 2, midY = (45 + step.button.top + 30) / 2;
        EXPECT_EQ(IsBand(PixelAt(pixels, midX, midY)), step.band);
        EXPECT_EQ(PixelAt(pixels, 260, 25) == ColorTo565(kHoverPicture), step.band);
    }
}

TEST_F(MainPage, AHoveredFrameShowsBackdropButtonsBandMarkerAndVersion) {
    menu().Show(0);
    const Main::TMenuButton* options = menu().MainButtons[Main::mbOptions];
    Mouse(WM_MOUSEMOVE, options->X + 10, options->Y + 10);
    Frame();
    const std::vector<uint16_t> pixels = Pixels();
    // The button plates at x 590, as large as the plate picture.
    for (const Main::TMenuButton* button : menu().MainButtons) {
        EXPECT_EQ(button->X, 590);
        EXPECT_EQ(button->Width, 160);
        EXPECT_EQ(button->Height, 36);
        EXPECT_EQ(PixelAt(pixels, button->X + 150, button->Y + 3), ColorTo565(kButtonPlate)) << button->Text;
    }
    EXPECT_EQ(PixelAt(pixels, 20, 20), ColorTo565(kBackdrop));
    // The marker follows the button: x 308, y 60 + (430 - 140) / 28 = 70 (its
    // hot spot at the middle).
    const int hoverY = options->Y + 30;
    const int markerY = 60 + (hoverY - 140) / 28;
    EXPECT_EQ(PixelAt(pixels, 308, markerY), ColorTo565(kMarker));
    EXPECT_NE(PixelAt(pixels, 308, markerY + 8), ColorTo565(kMarker));
    // The band runs from (300, 45) to the hover point.
    EXPECT_TRUE(IsBand(PixelAt(pixels, (300 + options->X + 40) / 2, (45 + hoverY) / 2)));
    // The version line: the test font's glyphs in grey at (30, 530).
    int grey = 0;
    for (int y = 530; y < 542; ++y)
        for (int x = 30; x < 200; ++x) grey += PixelAt(pixels, x, y) == ColorTo565(0xA0A0A0);
    EXPECT_GT(grey, 50);
    EXPECT_EQ(Main::TMainMenu::VersionText(), "V 1.0 (Linux)");
}

TEST_F(MainPage, TheHighlightOutlivesADeviceRecreation) {
    menu().Show(3);
    const Main::TMenuButton* options = menu().MainButtons[Main::mbOptions];
    ASSERT_NE(menu().Fonts[2], nullptr);
    EXPECT_EQ(options->Fonts[Main::blDisabled], menu().Fonts[2]);
    EXPECT_EQ(options->Fonts[Main::blNormal], nullptr);
    Main::OnReleaseSurfaces();
    EXPECT_EQ(menu().Fonts[2], nullptr);
    Main::OnRecreateSurfaces();
    ASSERT_NE(menu().Fonts[2], nullptr);
    EXPECT_EQ(options->Fonts[Main::blDisabled], menu().Fonts[2]);
    EXPECT_EQ(options->Fonts[Main::blNormal], nullptr);
    EXPECT_FALSE(options->IsEnabled());
    EXPECT_EQ(menu().MainButtons[Main::mbSave]->Fonts[Main::blNormal], menu().Fonts[3]);
}

TEST_F(MainPage, NewStartsTheFirstMissionAndWritesItsMissionStartSave) {
    menu().Show(0);
    Frame();
    Click(menu().MainButtons[Main::mbNew]);
    EXPECT_FALSE(menu().IsVisible());
    ASSERT_NE(game().Scenario, nullptr);
    EXPECT_EQ(game().Mission, 1);
    EXPECT_EQ(game().Active, 1);
    EXPECT_EQ(game().Scenario->Turn, 1);
    EXPECT_TRUE(FileExists(SavePath("auto01.sav")));
    EXPECT_EQ(ReadHeader("auto01.sav").MissionStart, 1);
    EXPECT_EQ(calls.front(), "job");
    // The menu from the game: Resume and Save now work, Esc goes back.
    game().ReturnToMainMenu(0);
    Frame();
    EXPECT_TRUE(menu().MainButtons[Main::mbResume]->IsEnabled());
    EXPECT_TRUE(menu().MainButtons[Main::mbSave]->IsEnabled());
    Key(VK_ESCAPE);
    EXPECT_EQ(game().Active, 1);
}

TEST_F(MainPage, AFailedNewGameLeavesTheMainPageWithoutAGame) {
    Data2::GlobalData->MissionFiles[0][0] = 'x';  // "x1.scn" does not exist
    menu().Show(0);
    ExpectFailedStart([this] { menu().NewGame(); }, "Error creating game!");
}

TEST_F(MainPage, AQuitDuringTheJobStartsNothing) {
    game().RunJob = [this](const std::function<void()>& job) {
        job();
        app.Quitting = true;
    };
    menu().Show(0);
    menu().NewGame();
    EXPECT_EQ(game().Active, 0);
    EXPECT_FALSE(menu().IsVisible());
    ASSERT_NE(game().Scenario, nullptr);
    EXPECT_EQ(game().Scenario->Turn, 0);  // never started
}

}  // namespace
