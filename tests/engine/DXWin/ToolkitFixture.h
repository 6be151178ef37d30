// A headless application standing in for the game's, a window system on it,
// and helpers that pass Windows-shaped messages through the window layer's
// queue (so the key states follow them) into the window system.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/DXApp/DXApp.h"
#include "engine/DXWin/DXWin.h"
#include "platform/System.h"
#include "platform/window/Window.h"

// A tooltip that records what the window system asks of it.
class RecordingTooltip : public DXWin::TDXTooltip {
public:
    void Show(bool show) override {
        visible = show;
        log.push_back(show ? "show" : "hide");
    }
    bool IsVisible() override { return visible; }
    void SetText(const AnsiString& text) override { shownText = text; }
    void SetPosition(int32_t x, int32_t y) override {
        px = x;
        py = y;
    }
    void Update() override { ++updates; }
    void Draw(IDirectDrawSurface7*) override { ++draws; }

    bool visible = false;
    AnsiString shownText;
    int32_t px = -1, py = -1;
    int updates = 0, draws = 0;
    std::vector<std::string> log;
};

class ToolkitTest : public testing::Test {
protected:
    void SetUp() override {
        platform::UseHeadlessWindows();
        platform::ResetInputState();
        platform::UseFakeClock(100000);
        app = std::make_unique<DXApp::TDXApplication>();
        saved = DXApp::Application;
        DXApp::Application = app.get();
        ws = std::make_unique<DXWin::TDXWindowSystem>();
    }
    void TearDown() override {
        ws.reset();
        platform::SetIdleHook(nullptr);
        DXApp::Application = saved;
        app.reset();
        platform::ResetInputState();
        platform::UseRealClock();
    }

    // Through the queue and into the window system.
    void Send(UINT message, WPARAM wParam, LPARAM lParam) {
        ASSERT_TRUE(PostMessageA(app->Window, message, wParam, lParam));
        MSG m;
        ASSERT_TRUE(PeekMessageA(m, PM_REMOVE));
        ws->HandleMessage(m.message, m.wParam, m.lParam);
    }
    void Move(int x, int y, WPARAM keys = 0) { Send(WM_MOUSEMOVE, keys, MakeLParam(x, y)); }
    void Down(int x, int y) {
        Move(x, y);
        Send(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(x, y));
    }
    void Up(int x, int y) { Send(WM_LBUTTONUP, 0, MakeLParam(x, y)); }
    void Click(int x, int y) {
        Down(x, y);
        Up(x, y);
    }
    void KeyDown(int vk) { Send(WM_KEYDOWN, static_cast<WPARAM>(vk), 1); }
    void KeyUp(int vk) { Send(WM_KEYUP, static_cast<WPARAM>(vk), static_cast<LPARAM>(0xC0000001u)); }
    void Char(int c) { Send(WM_CHAR, static_cast<WPARAM>(c), 1); }
    // One fixed-rate step of game time, then the window system's update.
    void Step(int n = 1) {
        for (int i = 0; i < n; ++i) {
            app->ElapsedTime += 10;
            ++app->UpdateCount;
            ws->Update();
        }
    }

    // A shown window at (x, y) of the given size; the window system owns it.
    DXWin::TDXWindow* NewWindow(int x, int y, int w, int h, DXWin::TDXControlFlags flags = 0, int caption = 0) {
        auto* win = new DXWin::TDXWindow(ws.get(), flags, caption);
        win->SetBoundsRect(RECT{x, y, x + w, y + h});
        return win;
    }

    std::unique_ptr<DXApp::TDXApplication> app;
    DXApp::TDXApplication* saved = nullptr;
    std::unique_ptr<DXWin::TDXWindowSystem> ws;
};
