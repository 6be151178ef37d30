// The parchment scrolls: unrolling and rolling up on the game clock, their
// sounds, the rods, and the yes/no and message dialogs built on them.
#include <gtest/gtest.h>

#include <string>

#include "tests/ui/game/ThemedFixture.h"
#include "ui/game/Buttons.h"
#include "ui/game/Scrolls.h"

namespace {

using namespace themedtest;

// Installs the sprites for the tests below as flat colours of known size, so that positions and
// rod frames can be checked from single pixels. Each test calls the sprite helpers before creating
// a scroll, which takes its size from the parchment sprite.
struct Scrolls : ThemedFixture {
    static constexpr uint32_t kParchment = 0xC0A060;
    // One distinct colour per rod frame: a single pixel tells which frame was drawn.
    std::vector<uint32_t> rodColours{0x100000, 0x200000, 0x300000, 0x400000,
                                     0x500000, 0x600000, 0x700000, 0x800000};
    void VerticalSprites(int rodFrames = 1, int rodAnimation = 0) {
        GlobalSprite(Main::kVertParchmentSprite, 100, 400, {kParchment});
        GlobalSprite(Main::kVertRodSprite, 120, 20, rodColours, rodFrames, rodAnimation);
    }
    // The parchment width is a parameter because it caps how wide a dialog can grow; the tests use
    // 400 and 600.
    void HorizontalSprites(int parchmentWidth = 600) {
        GlobalSprite(Main::kHorizParchmentSprite, parchmentWidth, 100, {kParchment});
        GlobalSprite(Main::kHorizRodSprite, 20, 120, rodColours, 8);
    }
};

// The whole unrolling lasts 2 ms for each pixel of the full height, 800 ms for 400 pixels. The
// band starts at 40, the height of both 20 pixel rods, and grows evenly: at 400 ms it is 40 + 360
// * 400 / 800 = 220.
TEST_F(Scrolls, AVerticalScrollUnrollsTwoMillisecondsPerPixel) {
    VerticalSprites();
    auto* scroll = new Main::TVertScrollWindow(ws.get(), 0);
    EXPECT_EQ(scroll->Width, 100);
    EXPECT_EQ(scroll->Height, 400);
    // The clock is set before Show, since the steps below count from the moment of showing.
    app.ElapsedTime = 1000;
    scroll->Show();
    EXPECT_EQ(events, (std::vector<std::string>{"sound 0"}));
    struct Step {
        int32_t elapsed, band, state;
    } steps[] = {{0, 40, Main::ssUnrolling},
                 {400, 220, Main::ssUnrolling},
                 {800, 400, Main::ssUnrolling},
                 {801, 400, Main::ssStill}};
    for (const Step& s : steps) {
        At(1000 + s.elapsed);
        EXPECT_EQ(scroll->Band, s.band) << s.elapsed;
        EXPECT_EQ(scroll->State, s.state) << s.elapsed;
    }
    struct Size {
        int32_t asked, held;
    } sizes[] = {{10, 40}, {300, 300}, {1000, 400}};
    for (const Size& s : sizes) {
        scroll->SetSize(250, s.asked);
        At(2000);
        EXPECT_EQ(scroll->Height, s.held) << s.asked;
        EXPECT_EQ(scroll->Width, 100) << s.asked;
    }
}

// Rolling up takes 800 ms from the full height, wherever the unrolling had got to. Hidden at 200
// ms the band is only 130, yet 400 ms later it is 220, the same as for a scroll that was fully
// open.
TEST_F(Scrolls, HidingRollsUpWithOneSoundAndThenHides) {
    VerticalSprites();
    struct Case {
        const char* name;
        int32_t hideAt;  // ms after showing
    } cases[] = {{"fully unrolled", 900}, {"while unrolling", 200}};
    for (const Case& c : cases) {
        auto* scroll = new Main::TVertScrollWindow(ws.get(), 0);
        app.ElapsedTime = 0;
        scroll->Show();
        At(c.hideAt);
        // Drops the sound of showing, so that the list holds only what hiding adds.
        events.clear();
        scroll->Hide();
        // A second request to hide while the scroll rolls up must neither restart it nor repeat
        // the sound.
        scroll->SetVisible(false);
        EXPECT_EQ(events, (std::vector<std::string>{"sound 1"})) << c.name;
        EXPECT_EQ(scroll->State, Main::ssRollingUp) << c.name;
        At(c.hideAt + 400);
        EXPECT_EQ(scroll->Band, 220) << c.name;
        EXPECT_TRUE(scroll->IsVisible()) << c.name << ": visible while it rolls up";
        scroll->Show();
        EXPECT_EQ(scroll->State, Main::ssRollingUp) << c.name << ": showing does not stop it";
        At(c.hideAt + 801);
        EXPECT_FALSE(scroll->IsVisible()) << c.name;
        EXPECT_EQ(scroll->Band, 40) << c.name;
        EXPECT_EQ(events.size(), 1u) << c.name;
        delete scroll;
    }
}

TEST_F(Scrolls, AFlaggedVerticalScrollIsDeletedOnceRolledUp) {
    VerticalSprites();
    HorizontalSprites();
    auto* vertical = new Main::TVertScrollWindow(ws.get(), 0);
    auto* horizontal = new Main::THorizScrollWindow(ws.get(), 0);
    vertical->FreeWhenRolledUp = true;
    // The tokens tell whether a window still exists without touching it; the vertical pointer must
    // not be used once its scroll has rolled up.
    const auto verticalLife = vertical->LifeToken(), horizontalLife = horizontal->LifeToken();
    app.ElapsedTime = 0;
    vertical->Show();
    horizontal->Show();
    At(2000);
    vertical->Hide();
    horizontal->Hide();
    // 500 ms into the vertical scroll's 800, so it has to be alive still.
    At(2500);
    EXPECT_FALSE(verticalLife.expired()) << "still rolling up";
    At(4000);
    EXPECT_TRUE(verticalLife.expired());
    ASSERT_FALSE(horizontalLife.expired()) << "only a flagged vertical scroll frees itself";
    EXPECT_FALSE(horizontal->IsVisible());
    EXPECT_EQ(horizontal->State, Main::ssStill);
}

TEST_F(Scrolls, TheRodsTurnOneFrameEverySevenPixelsOrAreLeftOutWithoutFrames) {
    struct Case {
        const char* name;
        int frames, animation;
        bool drawn;
    } cases[] = {{"eight frames", 8, 0, true},
                 {"one frame kept as background", 1, 2, false},
                 {"no rod sprite", 0, 0, false}};
    // Sprites are installed anew for each case, which also undoes what the case before left in the
    // rod's slot.
    for (const Case& c : cases) {
        VerticalSprites(std::max(c.frames, 1), c.animation);
        if (c.frames == 0) data->Sprites[Main::kVertRodSprite] = nullptr;
        auto* scroll = new Main::TVertScrollWindow(ws.get(), 0);
        scroll->SetPosition(100, 50);
        app.ElapsedTime = 0;
        scroll->Show();
        At(400);  // band 220, a = 90: upper rod frame 90 / 7 mod 8 = 4, lower 3
        Clear();
        ws->Draw(Back());
        EXPECT_EQ(PixelAt(150, 160), C(kParchment)) << c.name;
        EXPECT_EQ(PixelAt(150, 120), sprites_test::kBackground) << c.name << ": above the band";
        // The band covers y 140 to 360 (50 + 90, then 220 more). x 95 lies left of the parchment,
        // which starts at 100, so only a rod, 120 wide against 100, can colour this pixel. For the
        // upper one 90 / 7 = 12, and 12 mod 8 gives frame 4.
        EXPECT_EQ(PixelAt(95, 135), c.drawn ? C(rodColours[4]) : sprites_test::kBackground) << c.name;
        EXPECT_EQ(PixelAt(95, 355), c.drawn ? C(rodColours[3]) : sprites_test::kBackground) << c.name;
        delete scroll;
    }
}

// Enter and Esc have to give the same result and the same sounds as a click on the matching
// button.
TEST_F(Scrolls, TheYesNoQuestionAnswersByKeyOrClick) {
    HorizontalSprites();
    Font(3, 10, 12);
    Font(4, 8, 12);
    struct Case {
        const char* name;
        int answer;  // 13, 27, or 'Y' / 'N' for a click on the button
        int32_t result;
    } cases[] = {{"Enter", 13, Main::kYesResult},
                 {"Esc", 27, Main::kNoResult},
                 {"click on Yes", 'Y', Main::kYesResult},
                 {"click on No", 'N', Main::kNoResult}};
    for (const Case& c : cases) {
        auto* dialog = new Main::THorizYesNoDialog(ws.get());
        dialog->SetText("Quit the game?");
        app.ElapsedTime = 0;
        dialog->Show();
        At(2000);
        // Stops here if the dialog is not the active window, as the answers below are meant for
        // it.
        ASSERT_EQ(ws->ActiveWindow, dialog) << c.name;
        events.clear();
        if (c.answer == 13 || c.answer == 27) {
            Char(c.answer);
        } else {
            const Main::TTextButton* b = c.answer == 'Y' ? dialog->YesButton : dialog->NoButton;
            const RECT r = b->GetScreenRect();
            ClickAt(r.left + 2, r.top + 2);
        }
        // The clock is not moved on by At after the answer: the result is there at once, while the
        // scroll has yet to roll up.
        EXPECT_TRUE(dialog->Done) << c.name;
        EXPECT_EQ(dialog->ModalResult, c.result) << c.name;
        EXPECT_EQ(events, (std::vector<std::string>{"sound 2", "sound 1"})) << c.name << ": click, then rolling up";
        delete dialog;
    }
}

// The width is the measured question plus 100, capped at 572 and at the parchment: 5 characters
// give 50 + 100 = 150, 50 characters would give 600 and get 572. A question wider than the result
// is not drawn, as with 600 against 572 or 500 against 400.
TEST_F(Scrolls, TheYesNoWidthFollowsTheQuestionUpTo572) {
    Font(3, 10, 12);
    Font(4, 8, 12);
    struct Case {
        const char* name;
        int parchmentWidth;
        size_t characters;  // 10 pixels each in the measuring font
        int32_t width;
        bool questionShown;
    } cases[] = {{"short", 600, 5, 150, true},
                 {"500 pixels", 600, 50, 572, true},
                 {"600 pixels", 600, 60, 572, false},
                 {"narrow parchment", 400, 50, 400, false}};
    for (const Case& c : cases) {
        HorizontalSprites(c.parchmentWidth);
        auto* dialog = new Main::THorizYesNoDialog(ws.get());
        dialog->SetText(std::string(c.characters, 'q'));
        app.ElapsedTime = 0;
        dialog->Show();
        At(2000);
        EXPECT_EQ(dialog->Width, c.width) << c.name;
        const int32_t w = dialog->Width;
        // The buttons stand a sixth of the width either side of the middle. At 572 that is 95, so
        // Yes ends at 286 - 95 = 191 and No begins at 381.
        EXPECT_EQ(dialog->YesButton->X, w / 2 - dialog->YesButton->Width - w / 6) << c.name;
        EXPECT_EQ(dialog->NoButton->X, w / 2 + w / 6) << c.name;
        EXPECT_LE(dialog->NoButton->X + dialog->NoButton->Width, w) << c.name << ": No stays on the parchment";
        Clear();
        ws->Draw(Back());
        const RECT r = dialog->GetScreenRect();
        // Colour 0 is looked for only in the question's row, 12 pixels high like the font, so that
        // the buttons' captions do not count.
        const auto [inRow, outside] = CountColour(0, RECT{r.left, r.top + 44, r.right, r.top + 56});
        EXPECT_EQ(inRow > 0, c.questionShown) << c.name;
        delete dialog;
    }
}

// The width is the text plus 200, capped at the parchment, with the label centred: 30 + 200 = 230
// puts it at 100, while 600 pixels of text fill the whole parchment and put it at 0.
TEST_F(Scrolls, AMessageAsWideAsTheParchmentShowsWholeAndAClickClosesIt) {
    HorizontalSprites(600);
    Font(4, 6, 10);
    struct Case {
        const char* name;
        size_t characters;  // 6 pixels each
        int32_t width, labelX;
    } cases[] = {{"short", 5, 230, 100}, {"as wide as the parchment", 100, 600, 0}};
    for (const Case& c : cases) {
        auto* dialog = new Main::THorizInfoDialog(ws.get());
        dialog->SetText(std::string(c.characters, 'm'));
        app.ElapsedTime = 0;
        dialog->Show();
        At(2000);
        EXPECT_EQ(dialog->Width, c.width) << c.name;
        EXPECT_EQ(dialog->Label->X, c.labelX) << c.name;
        Clear();
        ws->Draw(Back());
        const RECT label = dialog->Label->GetScreenRect();
        // The right rod covers the last 10 pixels; the character before them shows.
        EXPECT_GT(CountColour(0, RECT{label.right - 16, label.top, label.right - 10, label.bottom}).first, 0)
            << c.name << ": the right end is drawn";
        events.clear();
        const RECT r = dialog->GetScreenRect();
        // A corner away from the text: the click needs no button, and unlike the yes/no dialog's
        // it adds no sound of its own before the rolling up.
        ClickAt(r.left + 2, r.top + 2);
        EXPECT_TRUE(dialog->Done) << c.name;
        EXPECT_EQ(dialog->ModalResult, 1) << c.name;
        EXPECT_EQ(events, (std::vector<std::string>{"sound 1"})) << c.name;
        delete dialog;
    }
}

}  // namespace
