// The spell book in a real window: screen-demo plays the sample scenario on a
// private virtual X server of 800 x 600 with side 1 the only human (its
// conversation pages answered at once). On its turn Q opens the spell book of
// the selected group's first unit (Aldric), the book shows over the map, the
// spell under the pointer is framed, 1 arms his first spell (Stone Skin, 2)
// and the map shows the cast cursor (start-up sprite 5) over his own group.
// Skipped when Xvfb is not installed.
#include <gtest/gtest.h>
#include <X11/keysym.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/ui/screen-demo/ScreenDemoFixture.h"

namespace {

using namespace screendemo;

struct SpellBookWindow : ScreenDemoWindow {
    // A line printed after the given place of the output, while the demo runs.
    bool SaidSince(size_t since, const std::string& line) {
        return Until(demo, [&] { return ReadText(output).find(line + "\n", since) != std::string::npos; });
    }
    size_t Mark() const { return ReadText(output).size(); }
    // The view's origin as last printed ("view X Y").
    bool LastView(int& x, int& y) const {
        const std::string text = ReadText(output);
        static const std::regex view("view (-?[0-9]+) (-?[0-9]+)\n");
        bool found = false;
        for (std::sregex_iterator it(text.begin(), text.end(), view), end; it != end; ++it) {
            x = std::stoi((*it)[1]);
            y = std::stoi((*it)[2]);
            found = true;
        }
        return found;
    }
    int Changed(const TScreen& before, int left, int top, int right, int bottom) const {
        int n = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x) n += Near(screen.At565(x, y), before.At565(x, y)) ? 0 : 1;
        return n;
    }
    TChild demo;
};

TEST_F(SpellBookWindow, QOpensTheBookOneArmsTheSpellAndTheMapShowsTheCastCursor) {
    ASSERT_NO_FATAL_FAILURE(OpenServer());
    MoveTo(400, 560);
    ASSERT_TRUE(Start(demo, {"--scenario", "sample.scn", "--human", "1", "--skip-talk"}, server.Name()));
    ASSERT_TRUE(SaidSince(0, "on turn 1")) << ReadText(output);
    // The view glides to the selected group; wait until it has stood still
    // for half a second.
    size_t last = Mark();
    auto quietSince = TClock::now();
    ASSERT_TRUE(Until(demo, [&] {
        const size_t now = Mark();
        if (now != last) {
            last = now;
            quietSince = TClock::now();
            return false;
        }
        return TClock::now() - quietSince > std::chrono::milliseconds(500);
    })) << ReadText(output);
    const TScreen map = screen;

    size_t mark = Mark();
    Press(XK_q);
    ASSERT_TRUE(SaidSince(mark, "spell book open")) << ReadText(output).substr(mark);
    // The sample book (568 x 456, centred) covers the map, fully open: the
    // left page's parchment is the right page's.
    EXPECT_TRUE(Until(demo, [&] {
        return Changed(map, 116, 72, 684, 528) > 568 * 396 / 2 && Near(screen.At565(146, 442), screen.At565(656, 442));
    }));
    // The spell under the pointer gets its pulsing frame (206 x 65 around
    // the first slot, whose anchor is (63, 98) in the book).
    const TScreen open = screen;
    MoveTo(116 + 63 + 90, 72 + 98 + 20);
    EXPECT_TRUE(Until(demo, [&] {
        return Changed(open, 116 + 52, 72 + 87, 116 + 258, 72 + 88) > 150;
    })) << "no frame round the spell under the pointer";
    SavePng(screen, "spell-book.png");

    mark = Mark();
    Press(XK_1);
    ASSERT_TRUE(SaidSince(mark, "armed 2")) << ReadText(output).substr(mark);

    // Aldric's group stands on square (6, 8); Stone Skin takes its caster's
    // own square.
    int vx = 0, vy = 0;
    ASSERT_TRUE(LastView(vx, vy));
    mark = Mark();
    MoveTo(6 * 40 + 20 - vx, 8 * 40 + 20 - vy);
    EXPECT_TRUE(SaidSince(mark, "cursor 5")) << ReadText(output).substr(mark);

    Press(XK_Escape);
    ASSERT_TRUE(demo.WaitExit(30000)) << "the demo did not end on Esc";
    EXPECT_TRUE(WIFEXITED(demo.ExitStatus()) && WEXITSTATUS(demo.ExitStatus()) == 0) << ReadText(output);
}

}  // namespace
