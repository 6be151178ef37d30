// The game program on a private virtual X server plays the sample intro in
// its real window: the picture shown equals the intro's first frame as the
// video layer draws it headless (the backdrop outside the fading title and
// the black bands), and Esc goes on from the video. Skipped without Xvfb.
#include <gtest/gtest.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/video/Video.h"
#include "tests/app/VirtualScreen.h"

namespace {

using namespace xtest;

// Where a pixel of the 800 x 600 picture lands on the screen (scaled to fit, centred).
struct TFit {
    double scale = 1;
    int left = 0, top = 0;
    explicit TFit(const TScreen& s)
        : scale(std::min(s.width / 800.0, s.height / 600.0)),
          left(int((s.width - 800 * scale) / 2)),
          top(int((s.height - 600 * scale) / 2)) {}
    int X(int x) const { return left + int((x + 0.5) * scale); }
    int Y(int y) const { return top + int((y + 0.5) * scale); }
};

// The intro's first frame drawn headless into the window's rectangle.
std::vector<uint16_t> HeadlessFirstFrame() {
    std::ifstream file(OST_SAMPLE_INTRO, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
    std::vector<uint16_t> screen(800 * 600, 0);
    auto video = platform::VideoFile::OpenMemory(bytes.data(), bytes.size());
    if (video && video->NextFrame()) video->Draw(screen.data(), 800, 600, 1600, 0, 75, 800, 525);
    return screen;
}

// Places of the picture away from the title (rows 180 to 340) and from
// the edges of the bands, where a uniform neighbourhood makes the screen's
// scaling exact.
std::vector<std::pair<int, int>> Probes() {
    std::vector<std::pair<int, int>> at;
    for (int y : {20, 60, 100, 140, 380, 420, 460, 500, 550, 590})
        for (int x = 40; x < 800; x += 80) at.emplace_back(x, y);
    return at;
}

int Mismatches(const TScreen& screen, const std::vector<uint16_t>& reference) {
    const TFit fit(screen);
    int wrong = 0;
    for (auto [x, y] : Probes())
        wrong += !Near(screen.At565(fit.X(x), fit.Y(y)), reference[size_t(y) * 800 + size_t(x)]);
    return wrong;
}

TEST(GameProgram, PlaysTheIntroInItsWindowAsTheLayerDrawsItHeadlessAndEscGoesOn) {
    if (!OnPath("Xvfb")) GTEST_SKIP() << "no Xvfb to run the program on";
    const std::string program = OST_GAME_PROGRAM;
    ASSERT_EQ(access(program.c_str(), X_OK), 0) << "the game program is not built: " << program;
    const std::vector<uint16_t> reference = HeadlessFirstFrame();
    ASSERT_NE(reference[300 * 800 + 400], 0) << "no sample intro at " << OST_SAMPLE_INTRO;

    TVirtualServer server;
    std::string why;
    ASSERT_TRUE(server.Start(1024, 768, why)) << why;
    const TDisplayHandle handle = OpenWithXTest(server.Name(), why);
    Display* display = handle.get();
    ASSERT_NE(display, nullptr) << why;
    char folder[] = "/tmp/ost-intro-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    TChild game;
    ASSERT_TRUE(game.Start([&] {
        if (chdir(folder) != 0) _exit(126);
        setenv("DISPLAY", server.Name().c_str(), 1);
        unsetenv("OST_HEADLESS");
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    }));

    // The intro shows; the best grab is kept for the message.
    TScreen screen;
    int best = int(Probes().size());
    const auto deadline = TClock::now() + std::chrono::seconds(90);
    while (best > 0 && TClock::now() < deadline && game.Running()) {
        ASSERT_TRUE(GrabRoot(display, screen));
        best = std::min(best, Mismatches(screen, reference));
        if (best > 0) Pause(5);
    }
    ASSERT_EQ(best, 0) << (game.Running() ? "the intro's picture did not show" : "the program ended early");
    SavePng(screen, "xvfb-intro.png");

    // Esc: the video gives way to what comes after it.
    const KeyCode escape = XKeysymToKeycode(display, XK_Escape);
    XTestFakeKeyEvent(display, escape, True, CurrentTime);
    XTestFakeKeyEvent(display, escape, False, CurrentTime);
    XFlush(display);
    bool gone = false;
    for (auto until = TClock::now() + std::chrono::seconds(60); !gone && TClock::now() < until && game.Running();
         Pause(20)) {
        ASSERT_TRUE(GrabRoot(display, screen));
        gone = Mismatches(screen, reference) > int(Probes().size()) / 2;
    }
    EXPECT_TRUE(gone) << "the intro stayed after Esc";
    EXPECT_TRUE(game.Running());
    game.Stop();
    rmdir(folder);
}

}  // namespace
