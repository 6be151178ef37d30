// screen-demo in a real window, full screen on a private virtual X server of
// 800 x 600: once the book has opened the screen equals the frame the demo
// draws headless; the pointer lights the answer line in the colour of the
// side on turn and the sprite button in its hot look; F2 asks the yes/no
// question and Enter answers it with Yes; a click on the message opens the
// scenario book, Esc closes it and Esc again ends the demo with exit code 0.
// The map screen of the sample scenario in the same window: held still at
// the same update as headless, it shows the headless frame, the attack cursor
// over an enemy, a middle drag that moves the view and keeps the pointer at
// its anchor, and scrolling at the screen's edge; a click on the small map
// moves the view, and on the next side's greeting the pointer lights an
// answer in that side's colour. Skipped when Xvfb is not installed.
#include <gtest/gtest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/ui/screen-demo/ScreenDemoFixture.h"

namespace {

using namespace screendemo;

TEST_F(ScreenDemoWindow, TheWindowShowsTheHeadlessFrameLightsUnderThePointerAndAnswersEnter) {
    // The frame the demo draws without a window, once the book has opened.
    std::vector<uint16_t> want;
    ASSERT_NO_FATAL_FAILURE(HeadlessFrame({}, want));
    ASSERT_NO_FATAL_FAILURE(OpenServer());
    auto moveTo = [&](int x, int y) { MoveTo(x, y); };
    auto press = [&](KeySym key) { Press(key); };
    // Nothing lies under the pointer here, as nothing does for the headless frame.
    moveTo(400, 560);

    TChild demo;
    ASSERT_TRUE(Start(demo, {}, server.Name()));
    auto until = [&](const std::function<bool()>& holds) { return Until(demo, holds); };
    std::string first;
    const bool equal = until([&] { return Differences(screen, want, 0, 0, 800, 600, &first) == 0; });
    SavePng(screen, "xvfb-screen-demo.png");
    ASSERT_TRUE(equal) << (demo.Running() ? std::to_string(Differences(screen, want, 0, 0, 800, 600)) + " pixels differ, first " + first
                                          : "the demo ended early:\n" + ReadText(output));

    // The answer line lights in the colour of the side on turn (player 1).
    const uint16_t side = To565(0x0083E9), dark = To565(0x0000A0);
    ASSERT_GT(CountNear(screen, dark, 20, 296, 150, 316), 0);
    moveTo(40, 305);
    EXPECT_TRUE(until([&] {
        return CountNear(screen, side, 20, 296, 150, 316) > 0 && CountNear(screen, dark, 20, 296, 150, 316) == 0;
    })) << "the choice did not light";
    // The sprite button shows its hot sprite.
    moveTo(40, 70);
    EXPECT_TRUE(until([&] { return Differences(screen, want, 20, 50, 60, 90) > 50; })) << "the sprite button did not light";

    // F2 asks; Enter answers Yes.
    press(XK_F2);
    ASSERT_TRUE(Said("question shown", 60000)) << ReadText(output);
    press(XK_Return);
    ASSERT_TRUE(Said("answer 6", 60000)) << ReadText(output);
    // The message: a click on it opens the scenario book; Esc closes the book.
    moveTo(400, 300);
    EXPECT_TRUE(until([&] { return Differences(screen, want, 380, 290, 420, 310) > 0; })) << "no message";
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XFlush(display);
    Pause(100);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XFlush(display);
    Pause(200);
    press(XK_Escape);
    ASSERT_TRUE(Said("book closed", 60000)) << ReadText(output);
    press(XK_Escape);
    ASSERT_TRUE(demo.WaitExit(30000)) << "the demo did not end on Esc";
    ASSERT_TRUE(WIFEXITED(demo.ExitStatus())) << ReadText(output);
    EXPECT_EQ(WEXITSTATUS(demo.ExitStatus()), 0) << ReadText(output);
}

TEST_F(ScreenDemoWindow, TheMapScreenShowsTheScenarioScrollsAndTellsTheTarget) {
    std::vector<uint16_t> want;
    ASSERT_NO_FATAL_FAILURE(HeadlessFrame({"--scenario", "sample.scn", "--hold"}, want));
    // The update the headless run held at ("held at update N").
    const std::string headless = ReadText(output);
    const size_t heldAt = headless.find("held at update ");
    ASSERT_NE(heldAt, std::string::npos) << headless;
    const std::string heldLine = headless.substr(heldAt, headless.find('\n', heldAt) - heldAt);
    ASSERT_NO_FATAL_FAILURE(OpenServer());
    auto moveTo = [&](int x, int y) { MoveTo(x, y); };
    auto button = [&](unsigned int which, bool down) {
        XTestFakeButtonEvent(display, which, down ? True : False, CurrentTime);
        XFlush(display);
    };
    moveTo(400, 300);
    TChild demo;
    ASSERT_TRUE(Start(demo, {"--scenario", "sample.scn", "--hold"}, server.Name()));
    auto until = [&](const std::function<bool()>& holds) { return Until(demo, holds); };
    // A line printed after the given place of the output.
    auto saidSince = [&](size_t since, const std::string& line) {
        return until([&] { return ReadText(output).find(line + "\n", since) != std::string::npos; });
    };
    // Held at the same update, rain and fires from the same seed: the very frame drawn headless,
    // up to the cursor under the pointer (in the window at 400, 300; headless in the corner).
    ASSERT_TRUE(Said(heldLine, 60000)) << ReadText(output);
    auto outsideCursor = [&] {
        return Differences(screen, want, 0, 0, 800, 600) - Differences(screen, want, 368, 268, 432, 332) -
               Differences(screen, want, 0, 0, 32, 32);
    };
    const bool same = until([&] { return outsideCursor() == 0; });
    SavePng(screen, "xvfb-map-screen.png");
    ASSERT_TRUE(same) << outsideCursor() << " pixels differ\n" << ReadText(output);
    Press(XK_F12);

    // An enemy group of the side on turn: the attack cursor (start-up sprite 3).
    size_t mark = ReadText(output).size();
    moveTo(165, 325);
    EXPECT_TRUE(saidSince(mark, "cursor 3")) << ReadText(output).substr(mark);

    // A middle drag 30 pixels to the right moves the view; the pointer goes back.
    moveTo(400, 300);
    Pause(100);
    mark = ReadText(output).size();
    button(2, true);
    Pause(100);
    moveTo(430, 300);
    EXPECT_TRUE(saidSince(mark, "cursor 0")) << ReadText(output).substr(mark);
    EXPECT_TRUE(until([&] {
        Window root, child;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned int mask = 0;
        XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rx, &ry, &wx, &wy, &mask);
        return rx == 400 && ry == 300 && ReadText(output).find("view ", mark) != std::string::npos;
    })) << "the pointer did not return to its anchor";
    button(2, false);

    // The pointer at the right edge scrolls right (cursor 16).
    mark = ReadText(output).size();
    moveTo(799, 300);
    EXPECT_TRUE(saidSince(mark, "cursor 16")) << ReadText(output).substr(mark);
    EXPECT_TRUE(until([&] { return ReadText(output).find("view ", mark) != std::string::npos; }));

    Press(XK_Escape);
    ASSERT_TRUE(demo.WaitExit(30000)) << "the demo did not end on Esc";
    EXPECT_TRUE(WIFEXITED(demo.ExitStatus()) && WEXITSTATUS(demo.ExitStatus()) == 0) << ReadText(output);
}

TEST_F(ScreenDemoWindow, TheMinimapMovesTheViewAndThePointerLightsAnAnswerInTheSidesColour) {
    ASSERT_NO_FATAL_FAILURE(OpenServer());
    auto button = [&](bool down) {
        XTestFakeButtonEvent(display, 1, down ? True : False, CurrentTime);
        XFlush(display);
    };
    MoveTo(400, 300);
    TChild demo;
    ASSERT_TRUE(Start(demo, {"--scenario", "sample.scn"}, server.Name()));
    auto until = [&](const std::function<bool()>& holds) { return Until(demo, holds); };
    auto saidSince = [&](size_t since, const std::string& line) {
        return until([&] { return ReadText(output).find(line + "\n", since) != std::string::npos; });
    };
    ASSERT_TRUE(saidSince(0, "scenario started")) << ReadText(output);
    Pause(500);

    // A click in the small map's middle centres the view there.
    size_t mark = ReadText(output).size();
    MoveTo(707, 73);
    Pause(100);
    button(true);
    Pause(100);
    button(false);
    EXPECT_TRUE(until([&] { return ReadText(output).find("view ", mark) != std::string::npos; }))
        << ReadText(output).substr(mark);
    MoveTo(400, 300);

    // Side 0 ends its turn (Enter; Enter again answers the question with
    // Yes); side 1's turn opens with the greeting and its two answers.
    mark = ReadText(output).size();
    Press(XK_Return);
    ASSERT_TRUE(until([&] {
        const std::string text = ReadText(output).substr(mark);
        return text.find("end-turn question\n") != std::string::npos || text.find("talk page\n") != std::string::npos;
    })) << ReadText(output).substr(mark);
    if (ReadText(output).find("talk page\n", mark) == std::string::npos) {
        Pause(1500);  // the question unrolled
        Press(XK_Return);
    }
    ASSERT_TRUE(saidSince(mark, "talk page")) << ReadText(output).substr(mark);
    // The answer lines: dark blue, and light blue (the side's 0x0083E9) under
    // the pointer; the sample font shades its glyphs, so by hue.
    auto darkBlue = [&](int x, int y) {
        const uint32_t p = screen.Rgb(x, y);
        return (p & 0xFF) > 140 && ((p >> 8) & 0xFF) < 70 && ((p >> 16) & 0xFF) < 70;
    };
    auto sideBlue = [&](int x, int y) {
        const uint32_t p = screen.Rgb(x, y);
        return (p & 0xFF) > 180 && ((p >> 8) & 0xFF) > 100 && ((p >> 16) & 0xFF) < 60;
    };
    auto count = [&](const std::function<bool(int, int)>& is, int left, int top, int right, int bottom) {
        int n = 0;
        for (int y = std::max(top, 0); y < std::min(bottom, 600); ++y)
            for (int x = std::max(left, 0); x < std::min(right, 800); ++x) n += is(x, y) ? 1 : 0;
        return n;
    };
    // Nothing under the pointer; the page unrolled, its first answer line found.
    MoveTo(400, 590);
    int ax = -1, ay = -1;
    ASSERT_TRUE(until([&] {
        // A row through a line of text (a blue flag on the map is narrower):
        // the middle of its dark blue pixels.
        ax = -1;
        for (int y = 60; y < 540 && ax < 0; ++y) {
            std::vector<int> xs;
            for (int x = 150; x < 560; ++x)
                if (darkBlue(x, y)) xs.push_back(x);
            if (xs.size() > 40) ax = xs[xs.size() / 2], ay = y;
        }
        return ax >= 0 && count(sideBlue, ax - 40, ay - 6, ax + 40, ay + 10) == 0;
    })) << (SavePng(screen, "xvfb-talk-page.png"), "no answer line shown");
    MoveTo(ax, ay + 2);
    EXPECT_TRUE(until([&] { return count(sideBlue, ax - 40, ay - 6, ax + 40, ay + 10) > 20; }))
        << "the answer at " << ax << ", " << ay << " did not light";
    SavePng(screen, "xvfb-talk-page.png");

    Press(XK_Escape);
    ASSERT_TRUE(demo.WaitExit(30000)) << "the demo did not end on Esc";
    EXPECT_TRUE(WIFEXITED(demo.ExitStatus()) && WEXITSTATUS(demo.ExitStatus()) == 0) << ReadText(output);
}

}  // namespace

namespace {

// The unit transfer in the real window: the headless frame, then a drag with
// the pointer from Available to Transferred; the face follows the pointer,
// the unit is moved and DONE ends the transfer with it chosen.
TEST_F(ScreenDemoWindow, TheTransferMovesAUnitDraggedWithThePointer) {
    std::vector<uint16_t> want;
    ASSERT_NO_FATAL_FAILURE(HeadlessFrame({"--transfer"}, want));
    ASSERT_NO_FATAL_FAILURE(OpenServer());
    auto button = [&](bool down) {
        XTestFakeButtonEvent(display, 1, down ? True : False, CurrentTime);
        XFlush(display);
    };
    MoveTo(790, 590);
    TChild demo;
    ASSERT_TRUE(Start(demo, {"--transfer"}, server.Name()));
    auto until = [&](const std::function<bool()>& holds) { return Until(demo, holds); };
    ASSERT_TRUE(Said("transfer shown", 60000)) << ReadText(output);
    std::string first;
    const bool same = until([&] { return Differences(screen, want, 0, 0, 800, 600, &first) == 0; });
    SavePng(screen, "xvfb-transfer.png");
    ASSERT_TRUE(same) << Differences(screen, want, 0, 0, 800, 600) << " pixels differ, first " << first;

    // The first offered unit's cell is at (64, 136); it is grabbed 40 pixels in.
    MoveTo(104, 176);
    Pause(100);
    button(true);
    Pause(100);
    for (int step = 1; step <= 8; ++step) {
        MoveTo(104 + step * 37, 176 + step * 15);
        Pause(30);
    }
    // At (400, 296) the face covers (360, 256) to (440, 336); its own cell is empty.
    EXPECT_TRUE(until([&] {
        return Differences(screen, want, 362, 258, 438, 334) > 76 * 76 / 2 && Differences(screen, want, 70, 140, 140, 200) > 0;
    })) << "the face does not follow the pointer";
    SavePng(screen, "xvfb-transfer-drag.png");
    // Dropped on the third Transferred cell: the unit goes to the end of the list (the second cell).
    for (int step = 1; step <= 8; ++step) {
        MoveTo(400 + step * 36, 296 - step * 15);
        Pause(30);
    }
    Pause(100);
    button(false);
    EXPECT_TRUE(until([&] { return Differences(screen, want, 545, 140, 620, 210) > 0 && Differences(screen, want, 70, 140, 140, 200) > 0; }))
        << "the unit did not move";
    MoveTo(694, 35);
    Pause(100);
    button(true);
    Pause(100);
    button(false);
    ASSERT_TRUE(Said("chosen: Aldric,Swordsman", 60000)) << ReadText(output);
    ASSERT_TRUE(demo.WaitExit(30000)) << "the demo did not end after DONE";
    EXPECT_TRUE(WIFEXITED(demo.ExitStatus()) && WEXITSTATUS(demo.ExitStatus()) == 0) << ReadText(output);
}

}  // namespace
