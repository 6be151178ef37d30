// Presents a known frame into a real SDL window (under a virtual X server in
// the test runs) and reads the window's pixels back.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/display/Present.h"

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

TEST(SdlPresent, HeadlessWhenAskedOrWithoutAWindow) {
    EXPECT_NE(dynamic_cast<THeadlessPresenter*>(InstallPresenter(nullptr, false).get()), nullptr);
    EXPECT_NE(dynamic_cast<THeadlessPresenter*>(InstallPresenter(nullptr, true).get()), nullptr);
    SetPresenter(nullptr);
}

}  // namespace
