// The game's tooltip, labels and choices, and the themed buttons, check box
// and scroll bar: layout, looks by state, animation, sizes and the click.
#include <gtest/gtest.h>

#include "tests/ui/game/ThemedFixture.h"
#include "tests/world/Builder/ScenarioBuilder.h"
#include "ui/game/Buttons.h"
#include "world/Scenario.h"

namespace {

using namespace themedtest;
using DXWin::cfEnabled;
using DXWin::cfHot;
using DXWin::cfPressed;
using DXWin::cfVisible;

using Themed = ThemedFixture;

// The tooltip goes 40 pixels below the mouse point it is given. Where it would run off the right
// or the bottom it stops 1 pixel short of the edge or flips to 1 pixel above the mouse, and
// neither coordinate falls under 1.
TEST_F(Themed, TooltipStaysOnTheDisplayAndFlipsAboveTheMouse) {
    Gfx::TFont* font = Font(3, 6, 10);
    // At ten pixels a line, seventy lines are taller than the 600-pixel display, so the text fits
    // neither below nor above the mouse and the lower bound of 1 decides.
    std::string tall;
    for (int i = 0; i < 70; ++i) tall += "x\n";
    struct Case {
        const char* name;
        std::string text;
        int ax, ay;
        int x, y;  // expected; -1: computed from the size below
    };
    const std::string hint = "Hint";
    // The box is the text plus 2 pixels each way. For "Hint" in 6-pixel glyphs the width is 4 * 6
    // + 2 = 26, so at the right edge x becomes 800 - 26 - 1 = 773.
    const int w = font->MaxLineWidth(hint) + 2, h = font->TextHeight(hint) + 2;
    const Case cases[] = {
        {"below the mouse", hint, 100, 100, 100, 140},
        {"pushed left at the right edge", hint, 790, 100, 800 - w - 1, 140},
        {"flipped above at the bottom", hint, 100, 590, 100, 590 - h - 1},
        {"never left of 1", hint, -20, 100, 1, 140},
        {"never above 1", tall, 100, 300, 100, 1},
    };
    for (const Case& c : cases) {
        // Each case has its own tooltip, so no position carries over. It is shown before text and
        // position are set because a hidden tooltip isn't laid out.
        Main::TOSKTooltip tip;
        tip.Show(true);
        tip.SetText(c.text);
        tip.SetPosition(c.ax, c.ay);
        EXPECT_EQ(tip.X(), c.x) << c.name;
        EXPECT_EQ(tip.Y(), c.y) << c.name;
    }
}

// A text change moves a visible tooltip at once, but a hidden one keeps its old place until
// Show(true) lays it out again.
TEST_F(Themed, TooltipTextSetWhileHiddenIsLaidOutWhenShown) {
    Gfx::TFont* font = Font(3, 6, 10);
    Main::TOSKTooltip tip;
    tip.Show(true);
    // At 700 the one-letter text fits and x stays as given. The longer hint is 18 * 6 + 2 = 110
    // pixels wide and is pushed left to 800 - 110 - 1 = 689, so the two positions can be told
    // apart.
    tip.SetPosition(700, 100);
    tip.SetText("A");
    const int32_t shortX = tip.X();
    tip.SetText("A much longer hint");  // visible: laid out at once
    EXPECT_EQ(tip.X(), 800 - (font->MaxLineWidth("A much longer hint") + 2) - 1);
    tip.Show(false);
    tip.SetText("A");
    EXPECT_NE(tip.X(), shortX) << "hidden: not moved";
    tip.Show(true);
    EXPECT_EQ(tip.X(), shortX);
}

TEST_F(Themed, TooltipDrawsWhiteTextOnlyWhileVisible) {
    Font(3, 6, 10);
    Main::TOSKTooltip tip;
    tip.SetText("Hint");
    tip.SetPosition(100, 100);
    // Text and position are both set here, so the only thing that keeps the tooltip off the
    // display is that it is hidden.
    tip.Draw(Back());
    EXPECT_EQ(CountColour(0xFFFF, RECT{0, 0, 800, 600}).first, 0);
    tip.Show(true);
    tip.Draw(Back());
    // Four 6-pixel glyphs, 10 pixels high, starting 40 pixels below the mouse. White outside this
    // box would mean a wrong place or a stray frame.
    const auto [in, out] = CountColour(0xFFFF, RECT{100, 140, 100 + 24, 150});
    EXPECT_GT(in, 0);
    EXPECT_EQ(out, 0);
}

TEST_F(Themed, LabelsAndChoicesClipToTheirHandlerOrElseToThemselves) {
    Font(4, 6, 10);
    auto* window = new Main::TOSKWindow(ws.get(), 0);
    // With the window at (100, 100) the label's (10, 10) becomes (110, 110) on the display, which
    // is where the rectangles below start.
    Place(window, 100, 100, 300, 100);
    auto* label = new Main::TOSKLabel(window, window, 0);
    label->SetPosition(10, 10);
    label->SetSize(30, 10);  // five of the eleven characters
    label->SetFont(Main::GlobalFont(4));
    label->SetText("Hello world");
    const uint16_t black = 0;
    Clear();
    // Painted directly and not through the window system, since the window hasn't been shown.
    window->Paint(Back(), window->GetScreenRect());
    auto [in, out] = CountColour(black, RECT{110, 110, 140, 120});
    EXPECT_GT(in, 0);
    EXPECT_EQ(out, 0) << "without a handler the label clips to itself";

    label->SetSize(200, 10);
    // The handler replaces the clip rectangle. The label is now wide enough for the whole text, so
    // glyph pixels left of 112 or from 124 on would show that the handler was passed over. Its
    // band runs the full height, and rows 110 to 119 come from the text itself.
    label->SetClipHandler([](RECT& r) { r = RECT{112, 0, 124, 600}; });
    Clear();
    window->Paint(Back(), window->GetScreenRect());
    std::tie(in, out) = CountColour(black, RECT{112, 110, 124, 120});
    EXPECT_GT(in, 0);
    EXPECT_EQ(out, 0) << "only the band the handler gives";
}

TEST_F(Themed, AChoiceLightsInTheColourOfTheSideOnTurnUnderTheMouse) {
    Font(4, 6, 10);
    auto* window = new Main::TOSKWindow(ws.get(), 0);
    Place(window, 100, 100, 300, 100);
    window->Show();
    auto* choice = new Main::TOSKChoice(window, window);
    Place(choice, 10, 10, 200, 10);
    choice->SetFont(Main::GlobalFont(4));
    choice->SetText("Yes, my lord");
    const uint16_t blue = uint16_t(Gfx::ColorToPixel(Main::kChoiceColor));
    const RECT line{110, 110, 310, 120};

    // Main::Game is still null here: the choice has to cope with that and draw nothing, although
    // its text, font and window are ready.
    Clear();
    ws->Draw(Back());
    EXPECT_EQ(CountColour(blue, line).first, 0) << "no game: nothing drawn";

    Main::TGame game;
    Main::Game = &game;
    game.Scenario = testworld::TScenarioBuilder().Map(4, 4).Human("Red").Computer("Blue").Build();
    // The side on turn is set before its colour is read, because CurrentPlayerColor() gives the
    // colour the choice must show while hot.
    game.Scenario->PlayerOnTurn = 1;
    const uint16_t side = uint16_t(Gfx::ColorToPixel(game.CurrentPlayerColor()));
    // Were the two colours equal, the counts below couldn't tell a lit choice from an unlit one.
    ASSERT_NE(side, blue);
    Clear();
    ws->Draw(Back());
    EXPECT_GT(CountColour(blue, line).first, 0);
    // A point inside the choice, which covers (110, 110) to (310, 120). The move alone has to set
    // cfHot, with no button message sent.
    Mouse(WM_MOUSEMOVE, 120, 115);
    ASSERT_TRUE(choice->Flags & cfHot);
    Clear();
    ws->Draw(Back());
    EXPECT_EQ(CountColour(blue, line).first, 0);
    EXPECT_GT(CountColour(side, line).first, 0) << "lit at once, without a click";
    // The game is a local of this test, so the global pointer must not outlive it.
    Main::Game = nullptr;
}

// Without cfEnabled the look is disabled whatever else is set. An enabled button needs cfHot to
// leave the normal look, and cfPressed counts only together with it.
TEST(ButtonLook, DisabledOverEverythingThenNormalUnlessHot) {
    struct Case {
        DXWin::TDXControlFlags flags;
        Main::TButtonLook look;
    } cases[] = {
        {0, Main::blDisabled},
        {cfHot | cfPressed, Main::blDisabled},
        {cfEnabled, Main::blNormal},
        {cfEnabled | cfPressed, Main::blNormal},  // pressed, then the mouse left
        {cfEnabled | cfHot | cfPressed, Main::blPressed},
        {cfEnabled | cfHot, Main::blHot},
    };
    for (const Case& c : cases) EXPECT_EQ(Main::ButtonLook(c.flags), c.look) << c.flags;
}

TEST_F(Themed, SpriteButtonDrawsTheSpriteOfItsLook) {
    auto* window = new Main::TOSKWindow(ws.get(), 0);
    Place(window, 0, 0, 800, 600);
    window->Show();
    auto* button = new Main::TSpriteButton(window, window);
    Place(button, 50, 50, 10, 10);
    const uint32_t normal = 0x102030, hot = 0x40C040, pressed = 0xC04040, disabled = 0x808080;
    button->SetSprites(Sprite(10, 10, {normal}), Sprite(10, 10, {hot}), Sprite(10, 10, {pressed}),
                       Sprite(10, 10, {disabled}));
    // Clearing before each draw makes a look without a sprite show the background, not the pixel
    // of the look before. The point (55, 55) is in the middle of the 10 x 10 button.
    auto look = [&] {
        Clear();
        ws->Draw(Back());
        return PixelAt(55, 55);
    };
    EXPECT_EQ(look(), C(normal));
    Mouse(WM_MOUSEMOVE, 55, 55);
    EXPECT_EQ(look(), C(hot));
    Mouse(WM_LBUTTONDOWN, 55, 55, MK_LBUTTON);
    EXPECT_EQ(look(), C(pressed));
    // The button is held down while the mouse leaves. The press is remembered but not shown, so
    // coming back below gives the pressed look without a second button message.
    Mouse(WM_MOUSEMOVE, 200, 200, MK_LBUTTON);
    EXPECT_EQ(look(), C(normal)) << "left while pressed";
    Mouse(WM_MOUSEMOVE, 55, 55, MK_LBUTTON);
    EXPECT_EQ(look(), C(pressed)) << "back again";
    button->Disable();
    EXPECT_EQ(look(), C(disabled));
    // A look whose sprite is null draws nothing and doesn't fall back on another look's sprite.
    button->Disabled = nullptr;
    EXPECT_EQ(look(), sprites_test::kBackground);
}

// Each tenth Update moves the frame on by one and wraps after the last frame that takes part, so
// eight frames run 1 to 7 and are back at 0 after 80 updates. A sprite with one moving frame stays
// at 0.
TEST_F(Themed, TheHotAnimationStepsEveryTenthUpdateFromFrameZero) {
    struct Case {
        const char* name;
        int frames, animation;
        std::vector<int> framesAt10;  // frame after 10, 20, ... updates
    } cases[] = {
        {"one frame", 1, 0, {0, 0, 0}},
        {"two frames, one kept as background", 2, 2, {0, 0, 0}},
        {"eight frames", 8, 0, {1, 2, 3, 4, 5, 6, 7, 0}},
    };
    for (const Case& c : cases) {
        // A new button for each case, so that the count of updates starts from zero.
        auto* window = new Main::TOSKWindow(ws.get(), 0);
        auto* button = new Main::TSpriteButton(window, window);
        button->Hot = Sprite(4, 4, {0x111111, 0x222222, 0x333333}, c.frames, c.animation);
        for (size_t k = 0; k < c.framesAt10.size(); ++k) {
            for (int i = 0; i < 10; ++i) button->Update();
            EXPECT_EQ(button->Frame, c.framesAt10[k]) << c.name << " after " << (k + 1) * 10;
        }
        // Entering with the mouse starts the animation over from the first frame, wherever it
        // stood.
        button->MouseEnter();
        EXPECT_EQ(button->Frame, 0) << c.name;
        delete window;
    }
}

// The first source of a size that exists wins: the background sprite, then the text in the font,
// then for the menu button a fixed 100 x 30. The text button and the check box have no such
// default and keep their size when they lack what they measure.
TEST_F(Themed, AutoSizeFollowsBackgroundThenFontThenDefault) {
    Gfx::TFont* font = Font(4, 6, 10);
    auto* window = new Main::TOSKWindow(ws.get(), 0);
    auto* menu = new Main::TMenuButton(window, window);
    menu->Text = "Load";
    menu->AutoSize();
    EXPECT_EQ(menu->Width, 100);
    EXPECT_EQ(menu->Height, 30);
    menu->SetFont(font);
    menu->AutoSize();
    EXPECT_EQ(menu->Width, font->TextWidth("Load"));
    EXPECT_EQ(menu->Height, 10);
    menu->Background = Sprite(120, 24, {0x203040});
    menu->AutoSize();
    EXPECT_EQ(menu->Width, 120);
    EXPECT_EQ(menu->Height, 24);
    // Half the background less half the text: with 6-pixel glyphs "Load" is 24 wide, so x is 60 -
    // 12 = 48 and y is 12 - 5 = 7.
    menu->CenterTextHorizontally();
    menu->CenterTextVertically();
    EXPECT_EQ(menu->TextX, 60 - font->TextWidth("Load") / 2);
    EXPECT_EQ(menu->TextY, 12 - 5);

    auto* text = new Main::TTextButton(window, window);
    text->Caption = "Yes\nNo!";
    text->SetSize(7, 7);
    text->AutoSize();  // without a font: unchanged
    EXPECT_EQ(text->Width, 7);
    text->SetFont(font);
    text->AutoSize();
    // The widest line counts, not the whole caption, and one pixel is added in each direction.
    EXPECT_EQ(text->Width, font->MaxLineWidth("Yes\nNo!") + 1);
    EXPECT_EQ(text->Height, font->TextHeight("Yes\nNo!") + 1);

    auto* box = new Main::TMenuCheckBox(window, window);
    box->Text = "Music";
    box->SetFonts(font, nullptr, nullptr, nullptr);
    box->AutoSize();  // without a sprite: unchanged
    EXPECT_EQ(box->Width, 0);
    box->Sprites[0] = Sprite(16, 16, {0x00FF00});
    box->AutoSize();
    // The text, the 16-pixel sprite and 5 pixels more: 30 + 16 + 5 = 51. The height is the font's
    // 10 even though the sprite is taller.
    EXPECT_EQ(box->Width, font->TextWidth("Music") + 16 + 5);
    EXPECT_EQ(box->Height, 10);
}

TEST_F(Themed, ClicksSoundBeforeTheToolkitAndLabelsNeverSound) {
    Font(4, 6, 10);
    auto* window = new Main::TOSKWindow(ws.get(), 0);
    Place(window, 0, 0, 800, 600);
    window->Show();
    auto* box = new Main::TMenuCheckBox(window, window);
    Place(box, 10, 10, 40, 20);
    // Logs the state as the handler sees it. "click unchecked" followed by Checked being true
    // shows that the box flips after OnClick has run, so a handler reads the old value.
    box->OnClick = [&](DXWin::TDXControl*) { events.push_back(box->Checked ? "click checked" : "click unchecked"); };
    ClickAt(20, 20);
    EXPECT_EQ(events, (std::vector<std::string>{"sound 2", "click unchecked"}));
    EXPECT_TRUE(box->Checked);

    struct Case {
        const char* name;
        DXWin::TDXControl* control;
        bool sounds;
    };
    auto* sprite = new Main::TSpriteButton(window, window);
    auto* menu = new Main::TMenuButton(window, window);
    auto* label = new Main::TButtonLabel(window, window);
    auto* icon = new Main::TIconTextButton(window, window);
    auto* textLabel = new Main::TTextLabel(window, window);
    const Case cases[] = {{"sprite button", sprite, true},
                          {"menu button", menu, true},
                          {"button label", label, false},
                          {"icon-text button", icon, false},
                          {"text label", textLabel, false}};
    // Rows are 30 pixels apart and the controls 20 high, so each click at y + 10 lands on one
    // control.
    int y = 100;
    for (const Case& c : cases) {
        Place(c.control, 10, y, 40, 20);
        events.clear();
        ClickAt(20, y + 10);
        // The sound has to be the first event, ahead of anything the click sets off. For the
        // silent controls an empty record is what passes.
        EXPECT_EQ(!events.empty() && events[0] == "sound 2", c.sounds) << c.name;
        y += 30;
    }
}

TEST_F(Themed, ADisabledScrollBarDrawsNoThumb) {
    auto* window = new Main::TOSKWindow(ws.get(), 0);
    Place(window, 0, 0, 800, 600);
    window->Show();
    // The 26 and 52 match the heights of the arrow and thumb sprites made below.
    auto* bar = new Main::TSpriteScrollBar(window, true, 26, 52);
    Place(bar, 100, 100, 26, 300);
    bar->Max = 10;
    bar->Position = 5;
    const uint32_t arrow = 0x4040C0, disabledArrow = 0x606060, thumb = 0xC0C040, track = 0x204020;
    Gfx::TSprite* a = Sprite(20, 26, {arrow});
    Gfx::TSprite* d = Sprite(20, 26, {disabledArrow});
    Gfx::TSprite* t = Sprite(20, 52, {thumb});
    // Four sprites by state for each arrow, four for the thumb, then the track. The disabled arrow
    // is the last of its four. The thumb has a sprite in its disabled place too, so its absence
    // below comes from the bar's state and not from a missing sprite.
    bar->SetSprites(a, a, a, d, a, a, a, d, t, t, t, t, Sprite(26, 300, {track}));
    Clear();
    ws->Draw(Back());
    EXPECT_GT(CountColour(C(thumb), bar->GetThumbRect()).first, 0);
    EXPECT_EQ(PixelAt(113, 101), C(arrow));
    // A 20-pixel arrow in a 26-pixel bar leaves 3 pixels on each side, so it covers columns 103 to
    // 122. Column 101 also shows that the track isn't drawn beside the arrow.
    EXPECT_EQ(PixelAt(101, 101), sprites_test::kBackground) << "the arrow is centred across the bar";
    EXPECT_EQ(PixelAt(101, 130), C(track));
    bar->Disable();
    Clear();
    ws->Draw(Back());
    // Counted over the whole display, so that a thumb drawn in some other place would be found as
    // well.
    EXPECT_EQ(CountColour(C(thumb), RECT{0, 0, 800, 600}).first, 0);
    EXPECT_EQ(PixelAt(113, 101), C(disabledArrow));
}

}  // namespace
