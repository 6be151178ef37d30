// Programs on a private virtual X server for the window tests: a child
// process ended and reaped however a test leaves, the server itself, and the
// root window read back as pixels. Skipped tests check OnPath("Xvfb") first.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tools/kit/PngImage.h"

namespace xtest {

using TClock = std::chrono::steady_clock;

inline void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

inline bool OnPath(const std::string& program) {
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
    // The child's process id while it runs; -1 once it was reaped.
    pid_t Pid() const { return pid_; }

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
    pid_t Pid() const { return server_.Pid(); }
    // Ends the server, as a session that ends does: its clients lose their
    // connection. Close the test's own connections first.
    void Stop() { server_.Stop(); }

private:
    TChild server_;
    std::string display_;
};

// A connection to the server, closed when the handle goes; null (and why)
// when the server cannot be reached within five seconds or has no XTEST.
using TDisplayHandle = std::unique_ptr<Display, int (*)(Display*)>;
inline TDisplayHandle OpenWithXTest(const std::string& name, std::string& why) {
    TDisplayHandle handle(nullptr, XCloseDisplay);
    for (int i = 0; i < 100 && !handle; ++i) {
        handle.reset(XOpenDisplay(name.c_str()));
        if (!handle) Pause(50);
    }
    int event = 0, error = 0, major = 0, minor = 0;
    if (!handle) why = "cannot open " + name;
    else if (!XTestQueryExtension(handle.get(), &event, &error, &major, &minor)) why = "the X server has no XTEST";
    if (!why.empty()) handle.reset();
    return handle;
}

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

inline uint32_t Channel(unsigned long pixel, unsigned long mask) {
    if (!mask) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    int bits = 0;
    while (shift + bits < 64 && ((mask >> (shift + bits)) & 1)) ++bits;
    const uint32_t v = static_cast<uint32_t>((pixel & mask) >> shift);
    return bits >= 8 ? v >> (bits - 8) : v << (8 - bits);
}

inline bool GrabRoot(Display* display, TScreen& screen) {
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

inline void SavePng(const TScreen& screen, const char* name) {
    const char* folder = std::getenv("OST_SCREEN_SHOTS");
    if (!folder || !*folder) return;
    kit::TArgbImage image(screen.width, screen.height);
    for (size_t i = 0; i < screen.pixels.size(); ++i) image.Pixels[i] = 0xFF000000u | screen.pixels[i];
    kit::WritePng(AnsiString(folder) + "/" + name, image);
}

// Off by at most one step per channel: the server's colour depth and the
// scaler may round differently.
inline bool Near(uint16_t a, uint16_t b) {
    auto close = [](int p, int q) { return p - q <= 1 && q - p <= 1; };
    return close(a >> 11, b >> 11) && close((a >> 5) & 63, (b >> 5) & 63) && close(a & 31, b & 31);
}

inline std::string ReadText(const std::string& fileName) {
    std::ifstream in(fileName, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace xtest
