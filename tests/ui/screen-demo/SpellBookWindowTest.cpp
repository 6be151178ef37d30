// The spell book in a real window: screen-demo plays the sample scenario on a
// private virtual X server of 800 x 600 with side 1 the only human (its
// conversation pages answered at once). On its
// turn Q opens the spell book of the selected group's first unit (Aldric),
// the book shows over the map, the spell under the pointer is framed, 1 arms his first spell (Stone Skin, 2) and the map
// shows the cast cursor (start-up sprite 5) over his own group. Skipped when
// Xvfb is not installed.
#include <gtest/gtest.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "tests/app/VirtualScreen.h"

namespace {

using namespace xtest;

constexpr int kSecond = 1000;

class SpellBookWindow : public testing::Test {
protected:
    void SetUp() override {
        if (!OnPath("Xvfb")) GTEST_SKIP() << "no Xvfb to run the demo on";
        ASSERT_EQ(access(program.c_str(), X_OK), 0) << "screen-demo is not built: " << program;
        ASSERT_NE(mkdtemp(folder), nullptr);
        output = std::string(folder) + "/output.txt";
        std::string why;
        ASSERT_TRUE(server.Start(800, 600, why)) << why;
        handle = OpenWithXTest(server.Name(), why);
        display = handle.get();
        ASSERT_NE(display, nullptr) << why;
    }
    void TearDown() override {
        std::remove(output.c_str());
        rmdir(folder);
    }
    bool Start(const std::vector<std::string>& args) {
        return demo.Start([&] {
            int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out >= 0) {
                dup2(out, STDOUT_FILENO);
                dup2(out, STDERR_FILENO);
            }
            setenv("DISPLAY", server.Name().c_str(), 1);
            unsetenv("OST_HEADLESS");
            std::vector<char*> argv{const_cast<char*>(program.c_str())};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
        });
    }
    // Waits, while the demo runs, until the condition holds on the output
    // printed since `since` (and on a grab of the screen).
    bool Until(size_t since, const std::function<bool(const std::string&)>& holds, int timeoutMs = 60 * kSecond) {
        for (auto end = TClock::now() + std::chrono::milliseconds(timeoutMs); TClock::now() < end; Pause(20)) {
            if (!demo.Running() || !GrabRoot(display, screen)) return false;
            const std::string text = ReadText(output);
            if (holds(since < text.size() ? text.substr(since) : std::string())) return true;
        }
        return false;
    }
    bool Said(size_t since, const std::string& line, int timeoutMs = 60 * kSecond) {
        return Until(since, [&](const std::string& text) { return text.find(line + "\n") != std::string::npos; },
                     timeoutMs);
    }
    size_t Mark() { return ReadText(output).size(); }
    void MoveTo(int x, int y) {
        XTestFakeMotionEvent(display, DefaultScreen(display), x, y, CurrentTime);
        XFlush(display);
    }
    void Press(KeySym key) {
        const KeyCode code = XKeysymToKeycode(display, key);
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XFlush(display);
        Pause(50);  // how long a key is held, as a hand holds it
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        XFlush(display);
    }
    // The view's origin as last printed ("view X Y").
    bool LastView(int& x, int& y) {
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

    TVirtualServer server;
    TDisplayHandle handle{nullptr, XCloseDisplay};
    Display* display = nullptr;
    TScreen screen;
    TChild demo;
    const std::string program = OST_SCREEN_DEMO;
    char folder[36] = "/tmp/ost-spell-book-XXXXXX";
    std::string output;
};

TEST_F(SpellBookWindow, QOpensTheBookOneArmsTheSpellAndTheMapShowsTheCastCursor) {
    MoveTo(400, 560);
    ASSERT_TRUE(Start({"--scenario", "sample.scn", "--human", "1", "--skip-talk"}));
    ASSERT_TRUE(Said(0, "on turn 1")) << ReadText(output);
    // The view glides to the selected group; wait until it has stood still
    // for half a second.
    size_t last = Mark();
    auto quietSince = TClock::now();
    ASSERT_TRUE(Until(0, [&](const std::string&) {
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
    ASSERT_TRUE(Said(mark, "spell book open", 8000)) << ReadText(output).substr(mark);
    // The sample book (568 x 456, centred) covers the map, fully open: the
    // left page's parchment is the right page's.
    EXPECT_TRUE(Until(mark, [&](const std::string&) {
        return Changed(map, 116, 72, 684, 528) > 568 * 396 / 2 && Near(screen.At565(146, 442), screen.At565(656, 442));
    }));
    // The spell under the pointer gets its pulsing frame (206 x 65 around
    // the first slot, whose anchor is (63, 98) in the book).
    const TScreen open = screen;
    MoveTo(116 + 63 + 90, 72 + 98 + 20);
    EXPECT_TRUE(Until(mark, [&](const std::string&) {
        return Changed(open, 116 + 52, 72 + 87, 116 + 258, 72 + 88) > 150;
    })) << "no frame round the spell under the pointer";
    SavePng(screen, "spell-book.png");

    mark = Mark();
    Press(XK_1);
    ASSERT_TRUE(Said(mark, "armed 2")) << ReadText(output).substr(mark);

    // Aldric's group stands on square (6, 8); Stone Skin takes its caster's
    // own square.
    int vx = 0, vy = 0;
    ASSERT_TRUE(LastView(vx, vy));
    mark = Mark();
    MoveTo(6 * 40 + 20 - vx, 8 * 40 + 20 - vy);
    EXPECT_TRUE(Said(mark, "cursor 5")) << ReadText(output).substr(mark);

    Press(XK_Escape);
    ASSERT_TRUE(demo.WaitExit(30 * kSecond)) << "the demo did not end on Esc";
    EXPECT_TRUE(WIFEXITED(demo.ExitStatus()) && WEXITSTATUS(demo.ExitStatus()) == 0) << ReadText(output);
}

}  // namespace
