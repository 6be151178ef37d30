// The options page on the test sound back end and without a device: the
// controls from the settings, cancelling and confirming, the previews heard
// while the bars move, and what reaches "osk.ini".
#include <gtest/gtest.h>

#include "platform/IniFile.h"
#include "tests/engine/DSFrame/SoundFixture.h"
#include "tests/ui/frontend/MenuFixture.h"
#include "ui/game/Settings.h"
#include "world/GameSettings.h"
#include "world/Sounds.h"

namespace {

using namespace menutest;
using GameData::GameSettings;

// Each test starts from known settings and decides for itself whether a sound device exists, by
// calling WithDevice before it shows the page.
struct OptionsPage : MenuFixture {
    void SetUp() override {
        MenuFixture::SetUp();
        // The settings are global, so they are reset before the test's values go in. The three
        // volumes differ, so a bar tied to the wrong one shows up.
        GameSettings = GameData::TGameSettings{};
        GameSettings.MusicVolume = 60;
        GameSettings.SFXVolume = 50;
        GameSettings.SpeechVolume = 40;
        GameSettings.MovementSpeed = 3;
        GameSettings.Difficulty = 2;
        GameSettings.ConfirmEndTurn = 1;
        GameSettings.CastInAutoCombat = 0;
    }
    void TearDown() override {
        // The global pointer only borrows the framework owned by sound, so it is cleared while
        // that member is still alive.
        DSFrame::DSFramework = nullptr;
        MenuFixture::TearDown();
    }
    // Call this before the page is shown: the volume bars are set up, on or off, when it opens.
    void WithDevice() { DSFrame::DSFramework = sound.framework.get(); }
    DSFrame::TDSFramework& fw() { return *sound.framework; }
    // The bar moved by the player: its position, then its change closure.
    static void Move(Main::TSpriteScrollBar* bar, int32_t position) {
        bar->Position = position;
        bar->UpdatePosition(true);
    }
    // Gathers the seven settings the page edits into one comparable value. A setting added to the
    // page must be added here too, or the cancel test will not notice it.
    static std::tuple<int32_t, int32_t, int32_t, int32_t, int32_t, int, int> Values(const GameData::TGameSettings& s) {
        return {s.MusicVolume, s.SFXVolume, s.SpeechVolume, s.MovementSpeed, s.Difficulty, s.ConfirmEndTurn,
                s.CastInAutoCombat};
    }
    bool SettingsFileExists() const { return FileExists(Main::SettingsFileName()); }

    soundtest::Sound sound;
};

TEST_F(OptionsPage, CancelAfterMovingEveryControlRestoresTheSettings) {
    WithDevice();
    menu().Show(0);
    Click(menu().MainButtons[Main::mbOptions]);
    ASSERT_EQ(menu().Page(), Main::mpOptions);
    EXPECT_EQ(menu().MusicBar->Position, 60);
    EXPECT_EQ(menu().SpeedBar->Position, 3);
    EXPECT_EQ(menu().DifficultyBar->Position, 2);
    EXPECT_TRUE(menu().ConfirmEndTurnBox->Checked);
    EXPECT_FALSE(menu().CastInAutoCombatBox->Checked);
    // Taken with the page open but before the first move, so it holds the values that cancelling
    // has to bring back.
    const GameData::TGameSettings before = GameSettings;
    Move(menu().MusicBar, 10);
    Move(menu().EffectsBar, 20);
    Move(menu().SpeechBar, 30);
    EXPECT_EQ(GameSettings.MusicVolume, 10);  // the volumes follow the bars at once
    EXPECT_EQ(GameSettings.SFXVolume, 20);
    Move(menu().SpeedBar, 0);
    Move(menu().DifficultyBar, 0);
    // Each click flips its box: confirming goes from 1 to 0 and casting from 0 to 1, so both
    // differ from the copy before the cancel.
    Click(menu().ConfirmEndTurnBox);
    Click(menu().CastInAutoCombatBox);
    Click(menu().OptionsCancel);
    // The volumes were already changed to 10, 20 and 30 while the bars moved, so cancelling has to
    // put back 60, 50 and 40, not merely skip a store.
    EXPECT_EQ(Values(GameSettings), Values(before));
    EXPECT_EQ(menu().Page(), Main::mpMain);
    EXPECT_FALSE(SettingsFileExists());
    // Moving the effects and speech bars started previews on these tracks; leaving the page has to
    // silence them.
    EXPECT_FALSE(fw().IsTrackPlaying(GameData::kAmbienceTrack));
    EXPECT_FALSE(fw().IsTrackPlaying(GameData::kSpeechTrack));
}

TEST_F(OptionsPage, OkWritesTheSettingsFileAndStopsMusicAtZero) {
    WithDevice();
    menu().Show(0);
    menu().ShowOptionsPage();
    EXPECT_TRUE(fw().IsTrackPlaying(GameData::kMusicTrack));  // the menu music
    Move(menu().MusicBar, 0);
    Move(menu().SpeedBar, 1);
    Move(menu().DifficultyBar, 0);
    Click(menu().CastInAutoCombatBox);
    EXPECT_FALSE(SettingsFileExists());
    Click(menu().OptionsOk);
    EXPECT_FALSE(fw().IsTrackPlaying(GameData::kMusicTrack));
    ASSERT_TRUE(SettingsFileExists());
    // Opened only after OK, since the file does not exist before. The default of -1 tells a
    // missing key from a stored 0, which is what the music volume and the difficulty should hold.
    const TIniFile file(Main::SettingsFileName());
    EXPECT_EQ(file.ReadInteger("Settings", "MusicVolume", -1), 0);
    EXPECT_EQ(file.ReadInteger("Settings", "SFXVolume", -1), 50);
    EXPECT_EQ(file.ReadInteger("Settings", "MovementSpeed", -1), 1);
    EXPECT_EQ(file.ReadInteger("Settings", "Difficulty", -1), 0);
    EXPECT_EQ(file.ReadInteger("Settings", "CastInAutoCombat", -1), 1);
    EXPECT_EQ(menu().Page(), Main::mpMain);
    EXPECT_TRUE(menu().IsVisible());
}

TEST_F(OptionsPage, TheEffectsPreviewStartsOnceAndAgainAfterItEnded) {
    WithDevice();
    menu().Show(3);
    // Drops whatever was recorded while the page opened, so only the previews count.
    samples.clear();
    Move(menu().EffectsBar, 0);
    EXPECT_TRUE(samples.empty());  // silent at 0
    // The first move above 0 starts sample 4; the moves to 40 and 50 find it still playing and add
    // nothing. Once it has ended, the move to 60 starts it a second time.
    Move(menu().EffectsBar, 30);
    Move(menu().EffectsBar, 40);
    Move(menu().EffectsBar, 50);
    EXPECT_EQ(samples, std::vector<int32_t>{4});
    EXPECT_TRUE(fw().IsTrackPlaying(GameData::kAmbienceTrack));
    sound.Play(44100);  // the sample's 600 frames are long over
    EXPECT_FALSE(fw().IsTrackPlaying(GameData::kAmbienceTrack));
    Move(menu().EffectsBar, 60);
    EXPECT_EQ(samples, (std::vector<int32_t>{4, 4}));
    // A narration shorter than the preview's start plays from its beginning.
    Move(menu().SpeechBar, 70);
    EXPECT_TRUE(fw().IsTrackPlaying(GameData::kSpeechTrack));
}

TEST_F(OptionsPage, WithoutADeviceTheVolumeBarsAreOffAndOkKeepsTheVolumes) {
    menu().Show(3);
    for (Main::TSpriteScrollBar* bar : {menu().MusicBar, menu().EffectsBar, menu().SpeechBar}) {
        EXPECT_FALSE(bar->IsEnabled());
        // The bars stand at 0 for show only, while the settings keep 60, 50 and 40. OK must
        // therefore not copy the positions of disabled bars back.
        EXPECT_EQ(bar->Position, 0);
    }
    // A changed speed proves that OK did store the page, so the unchanged volumes below are not
    // just the result of nothing being saved.
    Move(menu().SpeedBar, 4);
    Click(menu().OptionsOk);
    EXPECT_EQ(GameSettings.MusicVolume, 60);
    EXPECT_EQ(GameSettings.SFXVolume, 50);
    EXPECT_EQ(GameSettings.SpeechVolume, 40);
    EXPECT_EQ(GameSettings.MovementSpeed, 4);
    const TIniFile file(Main::SettingsFileName());
    EXPECT_EQ(file.ReadInteger("Settings", "MusicVolume", -1), 60);
}

// Greyed-out volume bars say why: a line above them without a device, none
// with one.
TEST_F(OptionsPage, WithoutADeviceAnInkedLineAboveTheBarsSaysWhy) {
    // Counts pure black pixels in a strip 295 wide and 20 high. The panel and the backdrop are not
    // black, so what is counted is the ink of the text.
    const auto inkAboveTheBars = [this] {
        menu().Show(3);
        Frame();
        const std::vector<uint16_t> pixels = Pixels();
        int ink = 0;
        for (int y = 70; y < 90; ++y)
            for (int x = 135; x < 430; ++x) ink += PixelAt(pixels, x, y) == 0;
        // Hiding the menu makes the next call open the page anew, this time with the device
        // installed in between.
        menu().HideMenu();
        return ink;
    };
    EXPECT_GT(inkAboveTheBars(), 20);
    WithDevice();
    EXPECT_EQ(inkAboveTheBars(), 0);
}

// Opened from the main page, both buttons lead back there; opened from a running game, they must
// hide the menu and make the game active again.
TEST_F(OptionsPage, OpenedFromTheGameOkAndCancelResumeIt) {
    for (bool ok : {true, false}) {
        SCOPED_TRACE(ok ? "OK" : "CANCEL");
        game().LoadScenario("m1.scn", 1);
        game().ReturnToMainMenu(3);
        ASSERT_EQ(menu().Page(), Main::mpOptions);
        EXPECT_FALSE(menu().MainButtons[Main::mbOptions]->IsEnabled());
        Click(ok ? menu().OptionsOk : menu().OptionsCancel);
        EXPECT_FALSE(menu().IsVisible());
        EXPECT_EQ(game().Active, 1);
        // Removes the scenario so that the second pass, with CANCEL, loads its own and owes
        // nothing to the first.
        game().Deactivate();
        game().FreeScenario();
    }
}

TEST_F(OptionsPage, TheFrameShowsThePanelTheControlsAndTheirLabels) {
    WithDevice();
    menu().Show(3);
    Frame();
    const std::vector<uint16_t> pixels = Pixels();
    EXPECT_EQ(PixelAt(pixels, 72, 41), ColorTo565(kOptionsPanel));
    // Each horizontal bar's decrement arrow (control sprite 17) at its left end.
    for (const Main::TSpriteScrollBar* bar : {menu().MusicBar, menu().SpeedBar, menu().DifficultyBar})
        EXPECT_EQ(PixelAt(pixels, bar->X + 2, bar->Y + 3), ColorTo565(0x800000u + 17 * 0x10));
    // The confirm box is checked (sprite 26), the casting box is not (29).
    EXPECT_EQ(PixelAt(pixels, 135, 393), ColorTo565(0x800000u + 26 * 0x10));
    // Sprite 26 is 0x8001A0 and sprite 29 is 0x8001D0, far enough apart in blue to differ in
    // 5-6-5, so a box in the wrong state fails here.
    EXPECT_EQ(PixelAt(pixels, 135, 430), ColorTo565(0x800000u + 29 * 0x10));
    // The labels in the font's own (black) ink at x 135.
    int ink = 0;
    // The strip is 65 by 10 pixels, 650 in all. More than 20 black ones show that text is there
    // without fixing its exact shape.
    for (int y = 102; y < 112; ++y)
        for (int x = 135; x < 200; ++x) ink += PixelAt(pixels, x, y) == 0;
    EXPECT_GT(ink, 20);
}

}  // namespace
