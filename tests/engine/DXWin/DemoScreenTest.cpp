// The toolkit demo in a real window: the frame the headless presenter keeps
// and a screenshot of the X window showing the same frame agree pixel for
// pixel, and the frame shows every control. Skipped without an X display.
#include <gtest/gtest.h>
#include <SDL.h>

#include <chrono>
#include <memory>
#include <vector>

#include "engine/DXApp/DXApp.h"
#include "engine/DXWin/DXWin.h"
#include "platform/display/Present.h"
#include "platform/window/Window.h"
#include "tests/engine/DXWin/XCapture.h"
#include "tools/toolkit-demo/DemoScene.h"

// The system's D-Bus library, which SDL's X11 video opens, keeps a buffer for
// the life of the process; it is not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace {

using namespace ToolkitDemo;

// Where a control is on the screen, moved by (dx, dy) from a corner.
POINT At(const DXWin::TDXControl* c, int dx, int dy) {
    const RECT r = c->GetScreenRect();
    return POINT{dx >= 0 ? r.left + dx : r.right + dx, dy >= 0 ? r.top + dy : r.bottom + dy};
}

struct ApplicationSwap {
    DXApp::TDXApplication* saved = DXApp::Application;
    explicit ApplicationSwap(DXApp::TDXApplication* app) { DXApp::Application = app; }
    ~ApplicationSwap() {
        DXApp::Application = saved;
        SetPresenter(std::make_shared<THeadlessPresenter>());
    }
};

TEST(ToolkitDemoScreen, WindowShowsTheHeadlessFrameWithEveryControl) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << "no display: " << SDL_GetError();
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::string(driver) != "x11") GTEST_SKIP() << "not an X display";

    DXApp::TDXApplication app;
    ApplicationSwap swap(&app);
    app.Initialize(nullptr, "Toolkit demo", "OSKToolkitScreen", DXApp::kFixedSizeWindow | DXApp::kNeverHideCursor,
                   100, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    TMemoryDisplay display;
    ASSERT_NE(display.BackBuffer(), nullptr);
    app.SetDisplay(&display);
    app.StartWindowed(SW_SHOWNORMAL, 0, 0, 800, 600);
    SDL_Window* window = platform::SdlWindowOf(app.Window);
    ASSERT_NE(window, nullptr);

    DXWin::TDXWindowSystem ws;
    TDemo demo(&ws);
    // The mouse rests on the OK button long enough for its tooltip; the
    // application's mouse lies on a list row, which draws hot.
    const POINT ok = At(demo.OkButton, 50, 15);
    ws.HandleMessage(WM_MOUSEMOVE, 0, MakeLParam(ok.x, ok.y));
    for (int i = 0; i < 60; ++i) {
        app.ElapsedTime += 10;
        ++app.UpdateCount;
        ws.Update();
    }
    const POINT row = At(demo.ListBox, 100, 5 * 20 + 10);
    app.MouseX = row.x;
    app.MouseY = row.y;
    ASSERT_TRUE(ws.Tooltip()->IsVisible());

    auto headless = std::make_shared<THeadlessPresenter>();
    SetPresenter(headless);
    demo.Render(display.BackBuffer());
    display.Present();
    std::vector<uint16_t> frame;
    uint32_t fw = 0, fh = 0;
    ASSERT_TRUE(headless->LastFrame(frame, fw, fh));
    ASSERT_EQ(fw, 800u);
    ASSERT_EQ(fh, 600u);
    auto pixel = [&](POINT p) { return frame[static_cast<size_t>(p.y) * 800 + static_cast<size_t>(p.x)]; };

    // Every control is in the frame, in its state.
    struct Probe {
        const char* what;
        POINT at;
        uint32_t colour;
    };
    const RECT thumb = demo.ScrollBar->GetThumbRect();
    const RECT listThumb = demo.ListScrollBar->GetThumbRect();
    const Probe probes[] = {
        {"window face", At(demo.Window, -5, -5), kFace},
        {"caption", At(demo.Window, 300, 3), kCaptionBar},
        {"default button border", At(demo.OkButton, 0, 0), kText},
        {"hot button face", At(demo.OkButton, 3, 3), kFaceHot},
        {"cancel button face", At(demo.CancelButton, 3, 3), kFace},
        {"check mark", At(demo.CheckBox, 8, 8), kCheckMark},
        {"scroll thumb", POINT{(thumb.left + thumb.right) / 2, (thumb.top + thumb.bottom) / 2}, kThumb},
        {"scroll arrow", At(demo.ScrollBar, 2, 2), kFaceHot},
        {"scroll track", At(demo.ScrollBar, -20, 2), kTrack},
        {"selected row", At(demo.ListBox, 2, 2 * 20 + 10), kSelection},
        {"hot row", At(demo.ListBox, 2, 5 * 20 + 10), kFaceHot},
        {"plain row", At(demo.ListBox, 2, 7 * 20 + 10), kLight},
        {"list bar thumb", POINT{listThumb.left + 2, listThumb.top + 2}, kThumb},
        {"tooltip", POINT{ok.x + 12 - 1, ok.y + 16 + 1}, kTooltip},
        {"desktop", POINT{2, 2}, kDesktop},
    };
    for (const Probe& p : probes) EXPECT_EQ(pixel(p.at), p.colour) << p.what;

    // The same frame through the SDL window, then read back from the X server.
    auto sdl = std::make_shared<TSdlPresenter>(window);
    if (!sdl->Ok()) GTEST_SKIP() << "no SDL renderer";
    SetPresenter(sdl);
    // The window may be mapped, exposed or resized by the X server at any
    // time after it opens, and a busy machine delays that: the frame is
    // presented and read back until the window shows it, within a generous
    // bound.
    int mismatches = -1;
    POINT first{-1, -1};
    std::string why;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (mismatches != 0 && std::chrono::steady_clock::now() < deadline) {
        MSG msg;
        while (PeekMessageA(msg, PM_REMOVE)) {
        }
        display.Present();
        std::vector<uint16_t> shown;
        if (!CaptureWindow565(window, 800, 600, shown, why)) {
            SDL_Delay(10);  // between two looks, not a wait for anything
            continue;
        }
        mismatches = 0;
        for (int y = 0; y < 600; ++y)
            for (int x = 0; x < 800; ++x) {
                const size_t i = static_cast<size_t>(y) * 800 + static_cast<size_t>(x);
                if (shown[i] != frame[i]) {
                    if (!mismatches) first = POINT{x, y};
                    ++mismatches;
                }
            }
        if (mismatches) SDL_Delay(10);
    }
    ASSERT_NE(mismatches, -1) << why;
    EXPECT_EQ(mismatches, 0) << "first at " << first.x << "," << first.y;
    sdl.reset();
}

}  // namespace
