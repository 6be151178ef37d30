// Presents known frames into real SDL windows (under a virtual X server in
// the test runs) and reads the window's pixels back.
#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/display/Present.h"
#include "tests/engine/DXWin/XCapture.h"

// The system's display libraries keep a few allocations for the life of the
// process; they are not ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\nleak:libX11.so\nleak:libSDL2\n";
}

namespace {

TEST(SdlPresent, KnownFrameReachesTheWindow) {
    if (!std::getenv("DISPLAY") || SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << "no display";
    SDL_Window* window = SDL_CreateWindow("present", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 800, 600, 0);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    // A software renderer keeps what it showed, so it can be read back.
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    ASSERT_NE(renderer, nullptr) << SDL_GetError();
    {
        auto presenter = InstallPresenter(window, false);
        auto* sdl = dynamic_cast<TSdlPresenter*>(presenter.get());
        ASSERT_NE(sdl, nullptr);
        EXPECT_EQ(sdl->Renderer(), renderer);

        // Four quadrants, a 5-5-5 frame converted on the way.
        std::vector<uint16_t> pixels(800 * 600);
        const uint16_t colours[4] = {0x7C00, 0x03E0, 0x001F, 0x7FFF};  // red, green, blue, white
        for (int y = 0; y < 600; ++y)
            for (int x = 0; x < 800; ++x) pixels[y * 800 + x] = colours[(y >= 300) * 2 + (x >= 400)];
        TFrameView frame;
        frame.pixels = reinterpret_cast<const uint8_t*>(pixels.data());
        frame.width = 800;
        frame.height = 600;
        frame.pitch = 1600;
        frame.is565 = false;
        PresentFrame(frame);

        std::vector<uint32_t> back(800 * 600);
        ASSERT_EQ(SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, back.data(), 800 * 4), 0)
            << SDL_GetError();
        const uint32_t expected[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
        const int probes[][2] = {{10, 10}, {790, 5}, {5, 590}, {799, 599}, {399, 299}, {400, 300}};
        for (const auto& p : probes) {
            const int q = (p[1] >= 300) * 2 + (p[0] >= 400);
            const uint32_t got = back[p[1] * 800 + p[0]] & 0xFFFFFF;
            // Channels widen from 5 bits; allow the low bits either way.
            for (int shift = 0; shift < 24; shift += 8)
                EXPECT_NEAR(static_cast<int>((got >> shift) & 0xFF), static_cast<int>((expected[q] >> shift) & 0xFF), 8)
                    << p[0] << "," << p[1];
        }
        SetPresenter(nullptr);
    }
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    // The video subsystem stays up: unloading the display libraries would
    // hide their lasting allocations from the leak check's suppressions.
}

// The picture a w x h window shows of an 800 x 600 frame: scaled by the
// smaller ratio, centred, each window pixel the frame pixel under its centre,
// black around.
std::vector<uint16_t> Expected(const std::vector<uint16_t>& frame, int w, int h) {
    int vx = 0, vy = 0, vw = w, vh = h;
    if (w * 600 > h * 800) {
        vw = 800 * h / 600;
        vx = (w - vw) / 2;
    } else if (w * 600 < h * 800) {
        vh = 600 * w / 800;
        vy = (h - vh) / 2;
    }
    std::vector<uint16_t> picture(size_t(w) * h, 0);
    for (int y = 0; y < vh; ++y)
        for (int x = 0; x < vw; ++x)
            picture[size_t(vy + y) * w + size_t(vx + x)] =
                frame[size_t((2 * y + 1) * 600 / (2 * vh)) * 800 + size_t((2 * x + 1) * 800 / (2 * vw))];
    return picture;
}

// Presents the frame (again, as the window may be mapped, exposed or resized
// by the X server at any time, later on a busy machine) until the window
// shows the picture, within a generous bound; the mismatches last seen.
std::string ShowUntilSeen(SDL_Window* window, TPresenter& presenter, const std::vector<uint16_t>& frame, int w, int h) {
    TFrameView view;
    view.pixels = reinterpret_cast<const uint8_t*>(frame.data());
    view.width = 800;
    view.height = 600;
    view.pitch = 1600;
    const std::vector<uint16_t> expected = Expected(frame, w, h);
    std::string last = "never captured";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        SDL_PumpEvents();
        presenter.Present(view);
        std::vector<uint16_t> shown;
        if (!CaptureWindow565(window, w, h, shown, last)) continue;
        size_t wrong = 0, first = 0;
        for (size_t i = 0; i < shown.size(); ++i)
            if (shown[i] != expected[i] && !wrong++) first = i;
        if (!wrong) return "";
        last = std::to_string(wrong) + " pixels differ, the first at (" + std::to_string(first % size_t(w)) + ", " +
               std::to_string(first / size_t(w)) + ")";
        SDL_Delay(10);  // between two looks, not a wait for anything
    }
    return last;
}

TEST(SdlPresent, TheWindowSurfaceShowsTheFrameScaledAndOnlyWhatChanged) {
    if (!std::getenv("DISPLAY") || SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << "no display";
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::string(driver) != "x11") GTEST_SKIP() << "not an X display";
    // Wider than the frame's proportions: black bands left and right.
    int w = 1020, h = 700;
    SDL_Window* window = SDL_CreateWindow("present", 0, 0, w, h, 0);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    {
        TSdlPresenter presenter(window);
        ASSERT_TRUE(presenter.Ok());
        EXPECT_EQ(presenter.Renderer(), nullptr);
        std::vector<uint16_t> frame(800 * 600);
        for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint16_t>(i * 2654435761u >> 7);
        EXPECT_EQ(ShowUntilSeen(window, presenter, frame, w, h), "");

        // A small change is shown; the same frame again reaches no further
        // than the comparison.
        for (int y = 290; y < 300; ++y)
            for (int x = 395; x < 410; ++x) frame[size_t(y) * 800 + size_t(x)] = 0xFFFF;
        EXPECT_EQ(ShowUntilSeen(window, presenter, frame, w, h), "");
        TFrameView view;
        view.pixels = reinterpret_cast<const uint8_t*>(frame.data());
        view.width = 800;
        view.height = 600;
        view.pitch = 1600;
        // (Once more after the window's last events: an exposure shows the
        // frame again, as it must; no events are taken after that.)
        SDL_PumpEvents();
        presenter.Present(view);
        const uint32_t shown = presenter.ShownCount();
        for (int i = 0; i < 5; ++i) presenter.Present(view);
        EXPECT_EQ(presenter.ShownCount(), shown);

        // Resized to the proportions of the frame, scaled up and then down:
        // the window's new surface shows the whole frame again.
        EXPECT_FALSE(presenter.WantsFrame());
        for (const auto& size : {std::pair{1024, 768}, std::pair{640, 480}, std::pair{600, 500}}) {
            w = size.first;
            h = size.second;
            SDL_SetWindowSize(window, w, h);
            // The window's resize, once its events are taken, asks for a frame.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!presenter.WantsFrame() && std::chrono::steady_clock::now() < until) {
                SDL_PumpEvents();
                SDL_Delay(5);  // between two looks at the queue
            }
            EXPECT_TRUE(presenter.WantsFrame()) << w << " x " << h;
            EXPECT_EQ(ShowUntilSeen(window, presenter, frame, w, h), "") << w << " x " << h;
        }
    }
    SDL_DestroyWindow(window);
}

TEST(SdlPresent, HeadlessWhenAskedOrWithoutAWindow) {
    EXPECT_NE(dynamic_cast<THeadlessPresenter*>(InstallPresenter(nullptr, false).get()), nullptr);
    EXPECT_NE(dynamic_cast<THeadlessPresenter*>(InstallPresenter(nullptr, true).get()), nullptr);
    SetPresenter(nullptr);
}

}  // namespace
