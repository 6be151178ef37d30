// The screen demo on a private virtual X server: the frame it draws headless,
// the server of 800 x 600 with XTest, the pointer and keys as a hand works
// them, and the root window compared with a frame.
#pragma once

#include <gtest/gtest.h>
#include <X11/extensions/XTest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/app/VirtualScreen.h"
#include "tools/kit/PngImage.h"

namespace screendemo {

using namespace xtest;

inline uint16_t To565(uint32_t rgb) {
    return static_cast<uint16_t>((((rgb >> 16) & 0xFF) >> 3) << 11 | (((rgb >> 8) & 0xFF) >> 2) << 5 |
                                 ((rgb & 0xFF) >> 3));
}

// Pixels of the screen that differ from the reference inside a rectangle, and
// the first of them.
inline int Differences(const TScreen& screen, const std::vector<uint16_t>& want, int left, int top, int right, int bottom,
                std::string* first = nullptr) {
    int n = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) {
            const uint16_t seen = screen.At565(x, y), expected = want[size_t(y) * 800 + size_t(x)];
            if (Near(seen, expected)) continue;
            if (n++ == 0 && first) {
                char line[96];
                std::snprintf(line, sizeof line, "(%d, %d): 0x%04X, expected 0x%04X", x, y, seen, expected);
                *first = line;
            }
        }
    return n;
}

inline int CountNear(const TScreen& screen, uint16_t colour, int left, int top, int right, int bottom) {
    int n = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) n += Near(screen.At565(x, y), colour) ? 1 : 0;
    return n;
}

class ScreenDemoWindow : public testing::Test {
protected:
    void SetUp() override {
        if (!OnPath("Xvfb")) GTEST_SKIP() << "no Xvfb to run the demo on";
        ASSERT_EQ(access(program.c_str(), X_OK), 0) << "screen-demo is not built: " << program;
        ASSERT_NE(mkdtemp(folder), nullptr);
        output = std::string(folder) + "/output.txt";
        shot = std::string(folder) + "/headless.png";
    }
    void TearDown() override {
        std::remove(output.c_str());
        std::remove(shot.c_str());
        rmdir(folder);
    }
    bool Start(TChild& child, const std::vector<std::string>& args, const std::string& display) {
        return child.Start([&] {
            int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out >= 0) {
                dup2(out, STDOUT_FILENO);
                dup2(out, STDERR_FILENO);
            }
            if (display.empty()) unsetenv("DISPLAY");
            else setenv("DISPLAY", display.c_str(), 1);
            unsetenv("OST_HEADLESS");
            std::vector<char*> argv{const_cast<char*>(program.c_str())};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
        });
    }
    // True once the demo has printed the line.
    bool Said(const std::string& line, int timeoutMs) {
        const auto until = TClock::now() + std::chrono::milliseconds(timeoutMs);
        while (TClock::now() < until) {
            if (ReadText(output).find(line + "\n") != std::string::npos) return true;
            Pause(20);
        }
        return false;
    }

    // The frame the demo draws without a window, written with --shot.
    void HeadlessFrame(std::vector<std::string> args, std::vector<uint16_t>& want) {
        args.insert(args.begin(), {"--headless", "--shot", shot});
        TChild headless;
        ASSERT_TRUE(Start(headless, args, ""));
        ASSERT_TRUE(headless.WaitExit(120000)) << "the headless demo did not end";
        ASSERT_TRUE(WIFEXITED(headless.ExitStatus()) && WEXITSTATUS(headless.ExitStatus()) == 0) << ReadText(output);
        const kit::TArgbImage picture = kit::ReadPng(shot);
        ASSERT_EQ(picture.Width, 800);
        ASSERT_EQ(picture.Height, 600);
        want.assign(800 * 600, 0);
        for (size_t i = 0; i < want.size(); ++i) want[i] = To565(picture.Pixels[i] & 0xFFFFFF);
    }
    // The private X server of 800 x 600 and a connection with XTest.
    void OpenServer() {
        std::string why;
        ASSERT_TRUE(server.Start(800, 600, why)) << why;
        handle = OpenWithXTest(server.Name(), why);
        display = handle.get();
        ASSERT_NE(display, nullptr) << why;
    }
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
    // Waits until the condition holds on a grab of the screen, for up to a
    // minute, while the demo runs.
    bool Until(TChild& demo, const std::function<bool()>& holds) {
        for (auto end = TClock::now() + std::chrono::seconds(60); TClock::now() < end; Pause(20)) {
            if (!demo.Running() || !GrabRoot(display, screen)) return false;
            if (holds()) return true;
        }
        return false;
    }

    TVirtualServer server;
    TDisplayHandle handle{nullptr, XCloseDisplay};
    Display* display = nullptr;
    TScreen screen;
    const std::string program = OST_SCREEN_DEMO;
    char folder[32] = "/tmp/ost-screen-demo-XXXXXX";
    std::string output, shot;
};

}  // namespace screendemo
