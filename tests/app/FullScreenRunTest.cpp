// The game program itself, started as a player starts it, full screen on an X
// server without a window manager: the root window is grabbed until the main
// menu covers the screen, the game's cursor follows the pointer, the options
// page takes a dragged music bar into "osk.ini" on OK, and a click on Exit
// ends the program with exit code 0.
//
// The test runs its own virtual X server, so that the full-screen window
// neither covers nor shows the windows of other tests that run at the same
// time. Skipped when Xvfb is not installed.
#include <gtest/gtest.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/app/GamePictures.h"
#include "tests/app/VirtualScreen.h"

namespace {

using namespace xtest;

// The options page: its panel over the backdrop.
const std::vector<TProbe> kOptionsPage = {{"options panel", 100, 60, {0x3964}}, {"moon", 140, 260, {0x3964}}};

// True when the block of the picture at (x, y) holds a near-white pixel (the
// arrow of the game's cursor; the sky there has none).
bool WhiteNear(const TScreen& screen, int x, int y) {
    const TPlacement place(screen);
    for (int sy = place.Y(y); sy < place.Y(y + 24) && sy < screen.height; ++sy)
        for (int sx = place.X(x); sx < place.X(x + 20) && sx < screen.width; ++sx) {
            const uint32_t p = screen.Rgb(sx, sy);
            if (((p >> 16) & 0xFF) >= 0xE0 && ((p >> 8) & 0xFF) >= 0xE0 && (p & 0xFF) >= 0xE0) return true;
        }
    return false;
}

TEST(GameProgram, OpensFullScreenShowsTheMenuWithItsCursorTakesOptionsAndExitsThroughItsButton) {
    if (!OnPath("Xvfb")) GTEST_SKIP() << "no Xvfb to run the program on";
    const std::string program = OST_GAME_PROGRAM;
    ASSERT_EQ(access(program.c_str(), X_OK), 0) << "the game program is not built: " << program;

    TVirtualServer server;
    std::string why;
    ASSERT_TRUE(server.Start(1024, 768, why)) << why;
    std::string whyNot;
    const TDisplayHandle handle = OpenWithXTest(server.Name(), whyNot);
    Display* display = handle.get();
    ASSERT_NE(display, nullptr) << whyNot;

    char folder[] = "/tmp/ost-fullscreen-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string output = std::string(folder) + "/output.txt";

    TChild game;
    ASSERT_TRUE(game.Start([&] {
        if (chdir(folder) != 0) _exit(126);
        int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out >= 0) {
            dup2(out, STDOUT_FILENO);
            dup2(out, STDERR_FILENO);
        }
        setenv("DISPLAY", server.Name().c_str(), 1);
        unsetenv("OST_HEADLESS");
        // SDL's silent audio driver, so that the options page has its volume bars.
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    }));

    // The loading picture, when a grab catches it, then the title page.
    TScreen screen;
    bool loadingSeen = false, titleSeen = false;
    std::string last = "no grab";
    const auto deadline = TClock::now() + std::chrono::seconds(90);
    while (!titleSeen && TClock::now() < deadline && game.Running()) {
        ASSERT_TRUE(GrabRoot(display, screen));
        last = Mismatches(screen, kTitlePage);
        titleSeen = last.empty();
        if (!titleSeen && !loadingSeen && Mismatches(screen, kLoadingPicture).empty()) {
            loadingSeen = true;
            SavePng(screen, "xvfb-loading.png");
        }
        if (!titleSeen) Pause(10);
    }
    ASSERT_TRUE(titleSeen) << (game.Running() ? "the title page did not show:\n" + last
                                              : "the program ended early:\n" + ReadText(output));
    if (!loadingSeen) std::printf("(the loading picture went by between two grabs)\n");

    // The game draws its cursor where the pointer goes.
    const TPlacement place(screen);
    EXPECT_FALSE(WhiteNear(screen, 200, 160));
    XTestFakeMotionEvent(display, DefaultScreen(display), place.X(200), place.Y(160), CurrentTime);
    XFlush(display);
    // True once the game draws its cursor near (x, y) of its picture, or
    // (drawn false) no longer draws it there.
    auto cursorNear = [&](int x, int y, bool drawn) {
        for (auto until = TClock::now() + std::chrono::seconds(60); TClock::now() < until; Pause(20)) {
            if (!GrabRoot(display, screen)) return false;
            if (WhiteNear(screen, x, y) == drawn) return true;
        }
        return false;
    };
    EXPECT_TRUE(cursorNear(200, 160, true)) << "no cursor where the pointer is";
    EXPECT_EQ(Mismatches(screen, kTitlePage), "");
    SavePng(screen, "xvfb-title.png");

    // The mouse as a hand moves it: to a point of the picture, pressed and released.
    auto moveTo = [&](int x, int y) {
        XTestFakeMotionEvent(display, DefaultScreen(display), place.X(x), place.Y(y), CurrentTime);
        XFlush(display);
        Pause(50);
    };
    auto button = [&](bool down) {
        XTestFakeButtonEvent(display, 1, down ? True : False, CurrentTime);
        XFlush(display);
        Pause(100);  // how long the button is held, as a hand holds it
    };
    auto shows = [&](const std::vector<TProbe>& probes) {
        for (auto until = TClock::now() + std::chrono::seconds(60); TClock::now() < until; Pause(20)) {
            if (!GrabRoot(display, screen)) return false;
            if (Mismatches(screen, probes).empty()) return true;
        }
        return false;
    };

    // Options: the music bar's thumb (at its right end, volume 100) dragged
    // to the left, then OK, back on the main page.
    const std::string settings = program.substr(0, program.rfind('/') + 1) + "osk.ini";
    const std::string kept = ReadText(settings);
    std::remove(settings.c_str());
    moveTo(680, 400);
    ASSERT_TRUE(cursorNear(200, 160, false)) << "the game did not follow the pointer to Options";
    button(true);
    button(false);
    ASSERT_TRUE(shows(kOptionsPage)) << "the options page did not show:\n" << Mismatches(screen, kOptionsPage);
    SavePng(screen, "xvfb-options.png");
    moveTo(378, 141);
    button(true);
    for (int x = 360; x >= 230; x -= 10) moveTo(x, 141);
    button(false);
    moveTo(226, 552);
    button(true);
    button(false);
    EXPECT_TRUE(shows(kTitlePage)) << Mismatches(screen, kTitlePage);

    // A click on Exit: the program shuts down and exits with 0.
    moveTo(680, 500);
    button(true);
    button(false);
    ASSERT_TRUE(game.WaitExit(30000)) << "the program did not end after the click on Exit";
    const std::string said = ReadText(output);
    ASSERT_TRUE(WIFEXITED(game.ExitStatus())) << said;
    EXPECT_EQ(WEXITSTATUS(game.ExitStatus()), 0) << said;
    // OK wrote the dragged volume.
    const std::string written = ReadText(settings);
    std::remove(settings.c_str());
    if (!kept.empty()) {
        FILE* f = std::fopen(settings.c_str(), "wb");
        if (f) {
            std::fwrite(kept.data(), 1, kept.size(), f);
            std::fclose(f);
        }
    }
    const size_t key = written.find("MusicVolume=");
    ASSERT_NE(key, std::string::npos) << written;
    const int volume = std::atoi(written.c_str() + key + 12);
    EXPECT_GT(volume, 0);
    EXPECT_LT(volume, 100);
    std::remove(output.c_str());
    rmdir(folder);
}

}  // namespace
