// toolkit-demo: a window with every standard control of the toolkit, for
// looking at. Usage: toolkit-demo [--headless] [--frames N]
//   --headless  no window: frames go to the headless presenter
//   --frames N  quit after N rendered frames
// Ctrl+G writes screenshots into "Bmp\" beside the program, as in the game.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "engine/DXApp/DXApp.h"
#include "engine/DXWin/DXWin.h"
#include "platform/display/Present.h"
#include "platform/window/Window.h"
#include "tools/toolkit-demo/DemoScene.h"

int main(int argc, char** argv) {
    bool headless = false;
    long frames = -1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--headless") == 0) {
            headless = true;
        } else if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) {
            frames = std::strtol(argv[++i], nullptr, 10);
        } else {
            std::fprintf(stderr, "usage: toolkit-demo [--headless] [--frames N]\n");
            return 2;
        }
    }
    if (headless) platform::UseHeadlessWindows();

    DXApp::TDXApplication* app = DXApp::Application;
    ToolkitDemo::TMemoryDisplay display;
    std::unique_ptr<DXWin::TDXWindowSystem> windows;
    std::unique_ptr<ToolkitDemo::TDemo> demo;
    long rendered = 0;
    try {
        app->Initialize(
            nullptr, "Ostrakand toolkit demo", "OSKToolkitDemo", DXApp::kFixedSizeWindow | DXApp::kNeverHideCursor,
            100,
            // The window's renderer goes before the window.
            [] { SetPresenter(std::make_shared<THeadlessPresenter>()); },
            [&] {
                if (windows) windows->Update();
                if (FrameGrabbing && app->UpdateCount % 4 == 0) app->CaptureRequest = true;
            },
            [&] {
                if (!demo) return;
                demo->Render(display.BackBuffer());
                display.Present();
                if (frames >= 0 && ++rendered >= frames) app->Quit();
            },
            nullptr, nullptr, nullptr, nullptr,
            [&](UINT message, WPARAM wParam, LPARAM lParam) {
                if ((message == WM_KEYDOWN || message == WM_SYSKEYDOWN) && wParam == 'G' &&
                    GetKeyState(VK_CONTROL) < 0)
                    FrameGrabbing = !FrameGrabbing;
                if (windows) windows->HandleMessage(message, wParam, lParam);
            });
        app->SetDisplay(&display);
        app->StartWindowed(SW_SHOWNORMAL, 80, 60, 800, 600);
        InstallPresenter(platform::SdlWindowOf(app->Window), headless);
        windows = std::make_unique<DXWin::TDXWindowSystem>();
        demo = std::make_unique<ToolkitDemo::TDemo>(windows.get());
        const int code = app->Run();
        demo.reset();
        windows.reset();
        app->SetDisplay(nullptr);
        return code;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "toolkit-demo: %s\n", e.what());
        return 1;
    }
}
