// The game program itself, started as a player starts it, full screen on an X
// server without a window manager: the root window is grabbed until the title
// page covers the screen, the game's cursor follows the pointer, and a click on
// the Quit button ends the program with exit code 0.
//
// The test runs its own virtual X server, so that the full-screen window
// neither covers nor shows the windows of other tests that run at the same
// time. Skipped when Xvfb is not installed.
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tools/kit/PngImage.h"

namespace {

using TClock = std::chrono::steady_clock;

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

bool OnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string rest = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= rest.size()) {
        size_t end = rest.find(':', start);
        if (end == std::string::npos) end = rest.size();
        const std::string dir = rest.substr(start, end - start);
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

// A child process that is ended and reaped however the test leaves.
class TChild {
public:
    TChild() = default;
    TChild(const TChild&) = delete;
    TChild& operator=(const TChild&) = delete;
    ~TChild() { Stop(); }

    // Forks; the child runs prepare (which must end in an exec or _exit).
    bool Start(const std::function<void()>& prepare) {
        pid_ = fork();
        if (pid_ == 0) {
            prepare();
            _exit(127);
        }
        return pid_ > 0;
    }

    bool Running() {
        if (pid_ <= 0) return false;
        int status = 0;
        pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == 0) return true;
        if (r == pid_) status_ = status;
        pid_ = -1;
        return false;
    }

    // Waits up to timeoutMs for the child to end; false while it still runs.
    bool WaitExit(int timeoutMs) {
        const auto deadline = TClock::now() + std::chrono::milliseconds(timeoutMs);
        while (Running()) {
            if (TClock::now() >= deadline) return false;
            Pause(20);
        }
        return true;
    }

    // SIGTERM, a short grace period, then SIGKILL.
    void Stop() {
        if (!Running()) return;
        kill(pid_, SIGTERM);
        if (WaitExit(3000)) return;
        kill(pid_, SIGKILL);
        WaitExit(3000);
    }

    int ExitStatus() const { return status_; }

private:
    pid_t pid_ = -1;
    int status_ = -1;
};

// A private virtual X server; Name() is its display name once started.
class TVirtualServer {
public:
    bool Start(int width, int height, std::string& why) {
        int fds[2];
        if (pipe(fds) != 0) {
            why = "no pipe";
            return false;
        }
        const std::string screen = "0";
        const std::string geometry = std::to_string(width) + "x" + std::to_string(height) + "x24";
        const std::string fd = std::to_string(fds[1]);
        const bool started = server_.Start([&] {
            close(fds[0]);
            int null = open("/dev/null", O_WRONLY);
            if (null >= 0) {
                dup2(null, STDOUT_FILENO);
                dup2(null, STDERR_FILENO);
            }
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", screen.c_str(), geometry.c_str(),
                   "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
        });
        close(fds[1]);
        if (!started) {
            close(fds[0]);
            why = "cannot start Xvfb";
            return false;
        }
        // The server writes its display number once it listens.
        std::string number;
        const auto deadline = TClock::now() + std::chrono::seconds(20);
        while (number.find('\n') == std::string::npos && TClock::now() < deadline) {
            pollfd p{fds[0], POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char buffer[32];
            ssize_t n = read(fds[0], buffer, sizeof buffer);
            if (n <= 0) break;
            number.append(buffer, static_cast<size_t>(n));
        }
        close(fds[0]);
        if (number.empty() || number.find('\n') == std::string::npos) {
            why = "Xvfb did not report its display";
            return false;
        }
        display_ = ":" + number.substr(0, number.find('\n'));
        return true;
    }

    const std::string& Name() const { return display_; }

private:
    TChild server_;
    std::string display_;
};

// The root window as 0xRRGGBB pixels.
struct TScreen {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;

    uint32_t Rgb(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    // The pixel reduced to 5-6-5, the game's own colour depth.
    uint16_t At565(int x, int y) const {
        const uint32_t p = Rgb(x, y);
        return static_cast<uint16_t>((((p >> 16) & 0xFF) >> 3) << 11 | (((p >> 8) & 0xFF) >> 2) << 5 |
                                     ((p & 0xFF) >> 3));
    }
};

uint32_t Channel(unsigned long pixel, unsigned long mask) {
    if (!mask) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    int bits = 0;
    while (shift + bits < 64 && ((mask >> (shift + bits)) & 1)) ++bits;
    const uint32_t v = static_cast<uint32_t>((pixel & mask) >> shift);
    return bits >= 8 ? v >> (bits - 8) : v << (8 - bits);
}

bool GrabRoot(Display* display, TScreen& screen) {
    const int number = DefaultScreen(display);
    screen.width = DisplayWidth(display, number);
    screen.height = DisplayHeight(display, number);
    XImage* image = XGetImage(display, RootWindow(display, number), 0, 0, static_cast<unsigned>(screen.width),
                              static_cast<unsigned>(screen.height), AllPlanes, ZPixmap);
    if (!image) return false;
    screen.pixels.resize(size_t(screen.width) * size_t(screen.height));
    for (int y = 0; y < screen.height; ++y)
        for (int x = 0; x < screen.width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            screen.pixels[size_t(y) * size_t(screen.width) + size_t(x)] =
                Channel(p, image->red_mask) << 16 | Channel(p, image->green_mask) << 8 | Channel(p, image->blue_mask);
        }
    XDestroyImage(image);
    return true;
}

void SavePng(const TScreen& screen, const char* name) {
    const char* folder = std::getenv("OST_SCREEN_SHOTS");
    if (!folder || !*folder) return;
    kit::TArgbImage image(screen.width, screen.height);
    for (size_t i = 0; i < screen.pixels.size(); ++i) image.Pixels[i] = 0xFF000000u | screen.pixels[i];
    kit::WritePng(AnsiString(folder) + "/" + name, image);
}

// The game's 800 x 600 picture scaled to fit the screen, centred.
struct TPlacement {
    double scale = 1;
    int left = 0;
    int top = 0;

    explicit TPlacement(const TScreen& s) {
        scale = std::min(s.width / 800.0, s.height / 600.0);
        left = static_cast<int>((s.width - 800 * scale) / 2);
        top = static_cast<int>((s.height - 600 * scale) / 2);
    }
    int X(int x) const { return left + static_cast<int>((x + 0.5) * scale); }
    int Y(int y) const { return top + static_cast<int>((y + 0.5) * scale); }
};

// A place of the 800 x 600 picture and the 5-6-5 colours that may show there.
struct TProbe {
    const char* what;
    int x, y;
    std::vector<uint16_t> colours;
};

// Off by at most one step per channel: the server's colour depth and the
// scaler may round differently.
bool Near(uint16_t a, uint16_t b) {
    auto close = [](int p, int q) { return p - q <= 1 && q - p <= 1; };
    return close(a >> 11, b >> 11) && close((a >> 5) & 63, (b >> 5) & 63) && close(a & 31, b & 31);
}

// The probes that do not match, one line each; empty when all match.
std::string Mismatches(const TScreen& screen, const std::vector<TProbe>& probes) {
    const TPlacement place(screen);
    std::string out;
    for (const TProbe& p : probes) {
        const uint16_t seen = screen.At565(place.X(p.x), place.Y(p.y));
        bool ok = false;
        for (uint16_t c : p.colours) ok = ok || Near(seen, c);
        if (!ok) {
            char line[160];
            std::snprintf(line, sizeof line, "%s at (%d, %d): 0x%04X, expected 0x%04X\n", p.what, p.x, p.y, seen,
                          p.colours.front());
            out += line;
        }
    }
    return out;
}

// The title page: the sky in its bands, the moon and its halo, the hills, the
// Quit button (plain or lit), and the four corners of the picture.
const std::vector<TProbe> kTitlePage = {
    {"moon", 610, 170, {0xFF56}},       {"halo", 610, 118, {0x734C}},
    {"top sky", 100, 20, {0x1949}},     {"second sky band", 100, 90, {0x2168}},
    {"hill", 50, 300, {0x3987}},        {"foreground", 400, 580, {0x1083}},
    {"Quit button", 340, 430, {0x6B4D, 0x4208}},
    {"top left", 20, 20, {0x1949}},     {"top right", 797, 3, {0x1949}},
    {"bottom left", 3, 596, {0x1083}},  {"bottom right", 797, 596, {0x1083}},
};

// The loading picture: a night sky over dark hills.
const std::vector<TProbe> kLoadingPicture = {
    {"top sky", 100, 20, {0x0886}},   {"sky", 610, 170, {0x18A6}},   {"hill", 50, 300, {0x20E7}},
    {"foreground", 400, 580, {0x0842}}, {"bottom right", 797, 596, {0x0842}},
};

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

std::string ReadText(const std::string& fileName) {
    std::ifstream in(fileName, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(GameProgram, OpensFullScreenShowsTheTitlePageWithItsCursorAndQuitsThroughItsButton) {
    if (!OnPath("Xvfb")) GTEST_SKIP() << "no Xvfb to run the program on";
    const std::string program = OST_GAME_PROGRAM;
    ASSERT_EQ(access(program.c_str(), X_OK), 0) << "the game program is not built: " << program;

    TVirtualServer server;
    std::string why;
    ASSERT_TRUE(server.Start(1024, 768, why)) << why;
    Display* display = nullptr;
    for (int i = 0; i < 100 && !display; ++i) {
        display = XOpenDisplay(server.Name().c_str());
        if (!display) Pause(50);
    }
    ASSERT_NE(display, nullptr) << "cannot open " << server.Name();
    std::unique_ptr<Display, int (*)(Display*)> closeDisplay(display, XCloseDisplay);
    int event = 0, error = 0, major = 0, minor = 0;
    ASSERT_TRUE(XTestQueryExtension(display, &event, &error, &major, &minor)) << "the X server has no XTEST";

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

    // A click on Quit, once the game has followed the pointer there (its
    // cursor has left the old place; the button's own white text hides it at
    // the new one): the program shuts down and exits with 0.
    XTestFakeMotionEvent(display, DefaultScreen(display), place.X(400), place.Y(440), CurrentTime);
    XFlush(display);
    ASSERT_TRUE(cursorNear(200, 160, false)) << "the game did not follow the pointer to Quit";
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XFlush(display);
    Pause(100);  // how long the button is held, as a hand holds it
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XFlush(display);
    ASSERT_TRUE(game.WaitExit(30000)) << "the program did not end after the click on Quit";
    const std::string said = ReadText(output);
    ASSERT_TRUE(WIFEXITED(game.ExitStatus())) << said;
    EXPECT_EQ(WEXITSTATUS(game.ExitStatus()), 0) << said;
    std::remove(output.c_str());
    rmdir(folder);
}

}  // namespace
