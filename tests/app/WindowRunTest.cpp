// The application in a real SDL window: synthetic key and mouse events go
// through SDL's queue to the game's own key handler and update callback
// (Ctrl+G starts grabbing), the loop renders into the window, and the
// screenshot is the frame that was drawn. Skipped without a display.
#include <gtest/gtest.h>
#include <SDL.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "engine/DXApp/DXApp.h"
#include "platform/Files.h"
#include "platform/System.h"
#include "ui/game/Game.h"

// The system's D-Bus library, which SDL's X11 video opens, keeps a buffer for
// the life of the process; it is not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace {

class WindowSurfaceDisplay : public DXApp::TFixedDisplayLink {
public:
    // The vector's 480000 pixels start at 0, which is black in RGB565. The window is only
    // borrowed: nothing in this class destroys it.
    explicit WindowSurfaceDisplay(SDL_Window* window) : window_(window), pixels(800 * 600, 0) {}
    bool LockBackBuffer(DXApp::TBackBufferLock& lock) override {
        lock.Bits = reinterpret_cast<const uint8_t*>(pixels.data());
        // The pitch is in bytes: 800 pixels of 2 bytes make 1600. The lock hands out the address
        // of pixels itself rather than a copy, so unlocking has nothing to write back.
        lock.Pitch = 1600;
        lock.Width = 800;
        lock.Height = 600;
        lock.BitsPerPixel = 16;
        return true;
    }
    void UnlockBackBuffer() override {}

    void Present() {
        RunBeforePresent();
        // SDL invalidates a window's surface when the window is resized, so it is fetched anew for
        // each frame; it belongs to the window and is not freed here.
        SDL_Surface* target = SDL_GetWindowSurface(window_);
        // This surface borrows pixels without copying them, and freeing it leaves the vector's
        // memory alone. The blit converts RGB565 to the window's own format.
        SDL_Surface* frame = SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), 800, 600, 16, 1600,
                                                                SDL_PIXELFORMAT_RGB565);
        if (target && frame) {
            SDL_BlitSurface(frame, nullptr, target, nullptr);
            SDL_UpdateWindowSurface(window_);
            ++presented;
        }
        if (frame) SDL_FreeSurface(frame);
    }

    SDL_Window* window_;
    std::vector<uint16_t> pixels;
    int presented = 0;
};

// SDL copies the event into its queue, so a caller may change its event and push it again.
// ASSERT_EQ returns from this function only: a failed push fails the test, but the caller goes on.
void Push(const SDL_Event& e) { ASSERT_EQ(SDL_PushEvent(const_cast<SDL_Event*>(&e)), 1); }

// The game's callbacks reach the application through DXApp::Application.
struct ApplicationSwap {
    // The initializer runs before the constructor's body, so this reads the old pointer before it
    // is overwritten.
    DXApp::TDXApplication* saved = DXApp::Application;
    explicit ApplicationSwap(DXApp::TDXApplication* app) { DXApp::Application = app; }
    ~ApplicationSwap() {
        DXApp::Application = saved;
        // Ctrl+G leaves this global set at the end of the test, so it is cleared here for later
        // tests in the same process.
        FrameGrabbing = false;
    }
};

TEST(AppWindow, RunsAgainstSyntheticInputAndCapturesTheDrawnFrame) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << "no display: " << SDL_GetError();
    char tmpl[] = "/tmp/ost-window-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const AnsiString dir = tmpl;
    ASSERT_TRUE(CreateDir(dir + "/Bmp"));

    DXApp::TDXApplication app;
    // Declared after app and therefore destroyed before it, so the global pointer is restored
    // while app still exists.
    ApplicationSwap swap(&app);
    std::vector<MSG> input;
    int clickX = -1, clickY = -1;
    // The window that the display needs exists only after Initialize, so the draw callback
    // captures this pointer by reference. It must be set before the first frame, because the
    // callback uses it without a check.
    WindowSurfaceDisplay* display = nullptr;
    app.Initialize(nullptr, "Ostrakand", "OSKWindowRun", 0xA0, 100, nullptr, Main::UpdateFrame,
                   [&] {
                       // The frame: a gradient, and a white block where the mouse went down.
                       for (int y = 0; y < 600; ++y)
                           for (int x = 0; x < 800; ++x) {
                               // A click at (123, 45) whitens x 116 to 130 and y 38 to 52. The
                               // gradient never reaches 0xFFFF: its largest value is 99 | (74 <<
                               // 5) = 2403, and at the click it would be 15 | (5 << 5) = 175.
                               bool block = clickX >= 0 && std::abs(x - clickX) < 8 && std::abs(y - clickY) < 8;
                               display->pixels[y * 800 + x] = block ? 0xFFFF : static_cast<uint16_t>((x >> 3) | ((y >> 3) << 5));
                           }
                       display->Present();
                   },
                   nullptr, nullptr, nullptr, nullptr,
                   [&](UINT m, WPARAM w, LPARAM l) {
                       MSG msg;
                       msg.message = m;
                       msg.wParam = w;
                       msg.lParam = l;
                       // Recorded before the game's handler runs, so the list keeps the order of
                       // arrival whatever the handler does with a message.
                       input.push_back(msg);
                       Main::HandleKeyMessage(m, w, l);
                       if (m == WM_LBUTTONDOWN) {
                           clickX = SignedLoWord(static_cast<uintptr_t>(l));
                           clickY = SignedHiWord(static_cast<uintptr_t>(l));
                       }
                   });
    SDL_Window* window = platform::SdlWindowOf(app.Window);
    ASSERT_NE(window, nullptr);
    WindowSurfaceDisplay surfaceDisplay(window);
    display = &surfaceDisplay;
    app.SetDisplay(display);
    // The bitmap is read back below through forward slashes, so the test also needs these
    // backslashes to work as folder separators.
    app.ScreenshotDirectory = dir + "\\Bmp\\";
    app.StartWindowed(SW_SHOWNORMAL, 100, 80, 800, 600);
    ASSERT_TRUE(app.Active);

    const Uint32 id = SDL_GetWindowID(window);
    // Everything is queued before the loop starts, with the click ahead of Ctrl+G, so the white
    // block is already set when grabbing begins.
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = id;
    e.motion.x = 123;
    e.motion.y = 45;
    Push(e);
    e = SDL_Event{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.windowID = id;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = SDL_PRESSED;
    e.button.x = 123;
    e.button.y = 45;
    Push(e);
    // The release reuses the press event and keeps its window, button and position.
    e.type = SDL_MOUSEBUTTONUP;
    e.button.state = SDL_RELEASED;
    Push(e);
    auto key = [&](bool down, SDL_Scancode scan, SDL_Keycode sym, uint16_t mod) {
        SDL_Event k{};
        k.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        k.key.windowID = id;
        k.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        k.key.keysym.scancode = scan;
        k.key.keysym.sym = sym;
        // Pushing a key event does not change SDL's own keyboard state, so the held Ctrl has to
        // travel in the event itself.
        k.key.keysym.mod = mod;
        Push(k);
    };
    key(true, SDL_SCANCODE_LCTRL, SDLK_LCTRL, KMOD_LCTRL);
    key(true, SDL_SCANCODE_G, SDLK_g, KMOD_LCTRL);
    key(false, SDL_SCANCODE_G, SDLK_g, KMOD_LCTRL);
    key(false, SDL_SCANCODE_LCTRL, SDLK_LCTRL, KMOD_NONE);

    // Run until the first screenshot exists, then quit; a second's worth of
    // frames at the most.
    const uint32_t start = timeGetTime();
    // Quitting right after the first save is what keeps the screenshot counter at 1 and leaves a
    // single file to remove.
    app.OnCapture = [&] {
        app.SaveScreenshot();
        app.Quit();
    };
    std::function<void()> watchdog = [&] {
        // Ends the loop after ten seconds if no capture came; the checks below then report what is
        // missing.
        if (timeGetTime() - start > 10000 && !app.Quitting) app.Quit();
    };
    // The wrapper keeps its own copy of the game's update callback. Calling app.OnUpdate from
    // inside it would call the wrapper again without end.
    auto update = app.OnUpdate;
    app.OnUpdate = [&, update] {
        update();
        watchdog();
    };
    EXPECT_EQ(app.Run(), 0);

    std::vector<UINT> kinds;
    for (const MSG& m : input) kinds.push_back(m.message);
    // Ctrl+G also makes its control character (7), as on Windows.
    const std::vector<UINT> expected = {WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_KEYDOWN,
                                        WM_KEYDOWN,   WM_CHAR,        WM_KEYUP,     WM_KEYUP};
    ASSERT_GE(kinds.size(), expected.size());
    // Only the first eight messages are compared, so further ones after the synthetic input do no
    // harm.
    EXPECT_EQ(std::vector<UINT>(kinds.begin(), kinds.begin() + 8), expected);
    EXPECT_EQ(input[5].wParam, 7u);
    EXPECT_EQ(input[0].lParam, MakeLParam(123, 45));
    EXPECT_EQ(input[1].wParam, MK_LBUTTON);
    // The key message carries the virtual key, the capital letter 71, although the SDL key is a
    // small g; the character message carries 71 - 64 = 7.
    EXPECT_EQ(input[4].wParam, static_cast<WPARAM>('G'));
    EXPECT_GT(surfaceDisplay.presented, 0);
    EXPECT_TRUE(FrameGrabbing);  // the game's key handler took Ctrl+G
    EXPECT_EQ(app.ScreenshotCounter, 1);

    std::ifstream in(dir + "/Bmp/000000.bmp", std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(b.size(), 66u + 800u * 600u * 2u);
    for (int y = 0; y < 600; ++y) {
        // The bitmap stores its rows bottom up after 66 bytes of headers: picture row 599 starts
        // at byte 66, and row 0 at 66 + 599 * 1600 = 958466.
        const uint8_t* row = b.data() + 66 + static_cast<size_t>(599 - y) * 1600;
        ASSERT_EQ(std::memcmp(row, surfaceDisplay.pixels.data() + y * 800, 1600), 0) << "row " << y;
    }
    EXPECT_EQ(surfaceDisplay.pixels[45 * 800 + 123], 0xFFFF);  // the click was drawn
    // rmdir removes only empty folders, so the file goes first, then Bmp, then its parent.
    DeleteFile(dir + "/Bmp/000000.bmp");
    ::rmdir((dir + "/Bmp").c_str());
    ::rmdir(dir.c_str());
}

}  // namespace
