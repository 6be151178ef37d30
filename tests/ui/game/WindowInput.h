// The game driven as a window drives it, headless: the application's own
// loop (its window and the game's callbacks, on a clock that moves 10 ms
// whenever the loop idles), the player's clicks and keys posted to the
// window as messages, and a conversation page answered inside its own modal
// loop.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "engine/DXApp/DXApp.h"
#include "engine/DXWin/DXWin.h"
#include "platform/System.h"
#include "platform/window/Window.h"
#include "ui/game/Game.h"
#include "ui/game/TalkDialog.h"
#include "ui/game/Themed.h"
#include "world/Player.h"
#include "world/Scenario.h"

namespace gametest {

// While one lives, the fake clock moves 10 ms whenever the loop idles (the
// loop's rests then pass at once); nested ones share it.
class TIdleClock {
public:
    TIdleClock() {
        if (Depth()++ == 0) platform::SetIdleHook([] { platform::AdvanceFakeClock(10); });
    }
    ~TIdleClock() {
        if (--Depth() == 0) platform::SetIdleHook(nullptr);
    }
    TIdleClock(const TIdleClock&) = delete;
    TIdleClock& operator=(const TIdleClock&) = delete;

private:
    static int& Depth() {
        static int depth = 0;
        return depth;
    }
};

// The application's loop over the fixture's application object while it
// lives: its headless window and the game's frame and message handling as
// the program sets them up. The game's update (with eachUpdate first, when
// given) is the loop's only while the loop runs here (Run, RunUntil,
// AnswerInItsLoop): a test that steps the game itself keeps its headless
// paths (fights and waits that step the game without a loop) meanwhile.
class THeadlessLoop {
public:
    explicit THeadlessLoop(DXApp::TDXApplication& app, std::function<void()> eachUpdate = nullptr) : app_(app) {
        platform::UseHeadlessWindows();
        platform::ResetInputState();
        update_ = Main::UpdateFrame;
        if (eachUpdate)
            update_ = [each = std::move(eachUpdate)] {
                each();
                Main::UpdateFrame();
            };
        app.Initialize(nullptr, "Ostrakand", "OSKHeadlessLoop", 0xA0, 100, nullptr, nullptr, Main::RenderFrame,
                       nullptr, nullptr, nullptr, nullptr, Main::HandleKeyMessage);
        app.StartFullScreen(-1, 0, 0, 800, 600);
    }
    ~THeadlessLoop() {
        if (app_.Window) app_.DestroyWindow();
        platform::ResetInputState();
    }
    THeadlessLoop(const THeadlessLoop&) = delete;
    THeadlessLoop& operator=(const THeadlessLoop&) = delete;

    DXApp::TDXApplication& App() const { return app_; }

    // The program's main loop until the application quits; its exit code.
    int Run() const {
        TUpdating updating(*this);
        return app_.Run();
    }

    // A left click at the point, as the pointer gives it.
    void Click(int32_t x, int32_t y) const {
        const LPARAM at = LPARAM(uint32_t(x) | uint32_t(y) << 16);
        PostMessageA(app_.Window, WM_MOUSEMOVE, 0, at);
        PostMessageA(app_.Window, WM_LBUTTONDOWN, MK_LBUTTON, at);
        PostMessageA(app_.Window, WM_LBUTTONUP, 0, at);
    }
    // A click in the middle of the rectangle (screen coordinates).
    void Click(const RECT& r) const { Click((r.left + r.right) / 2, (r.top + r.bottom) / 2); }
    // A click in the middle of the control.
    void Click(const DXWin::TDXControl& control) const { Click(control.GetScreenRect()); }
    // A key pressed and let go.
    void Key(int vk) const {
        PostMessageA(app_.Window, WM_KEYDOWN, WPARAM(vk), 1);
        PostMessageA(app_.Window, WM_KEYUP, WPARAM(vk), LPARAM(0xC0000001u));
    }

    // Runs the loop (its messages, updates and frames) until the condition
    // holds, tested before each update and after the last; at most the given
    // number of updates. False when they ran out or the application quit
    // first.
    bool RunUntil(const std::function<bool()>& condition, int32_t updates) const {
        TUpdating updating(*this);
        bool done = condition();
        int32_t count = 0;
        if (!done)
            app_.RunModalLoop(&done,
                              [&] {
                                  if ((done = condition() || count++ >= updates)) return;
                                  update_();
                              },
                              nullptr);
        return condition();
    }

    // The page in its own modal loop, for a stand-in of the page's loop
    // (which must not show the page through the stand-in again): on the turn
    // of the human's side the human views it and, once it has unrolled,
    // clicks it; another side's page answers itself. The page's result.
    int32_t AnswerInItsLoop(Main::TTalkDialog& dialog, int32_t humanSide) const;

private:
    // The game's update is the loop's, and the clock moves, while one lives.
    struct TUpdating {
        explicit TUpdating(const THeadlessLoop& loop) : app(loop.app_), outer(loop.app_.OnUpdate) {
            app.OnUpdate = loop.update_;
        }
        ~TUpdating() { app.OnUpdate = outer; }
        DXApp::TDXApplication& app;
        DXApp::TAppCallback outer;
        TIdleClock clock;
    };

    DXApp::TDXApplication& app_;
    DXApp::TAppCallback update_;
};

// A side has won: its player variable is 0.
inline bool WinnerDecided(const GameData::TScenario& scenario) {
    const int32_t sides = scenario.Players.Count();
    for (int32_t i = 0; i < sides && i < GameData::kGlobalVariableCount; ++i)
        if (scenario.GlobalVariables[i] == 0) return true;
    return false;
}

// Where a click answers the page: its first answer, or the page itself when
// it has none.
inline RECT AnswerRect(const Main::TTalkDialog& dialog) {
    if (const Main::TOSKChoice* choice = dialog.Choice(0)) return choice->GetScreenRect();
    return dialog.GetScreenRect();
}

inline int32_t THeadlessLoop::AnswerInItsLoop(Main::TTalkDialog& dialog, int32_t humanSide) const {
    GameData::TScenario& scenario = *Main::Game->Scenario;
    const bool human = scenario.PlayerOnTurn == humanSide;
    if (GameData::TPlayer* side = scenario.GetPlayerOnTurn(); side && human) {
        side->Controller = GameData::pcLocalHuman;
        scenario.ViewingPlayer = side;
        dialog.DrawingSuppressed = false;
    }
    TUpdating updating(*this);
    DXWin::TAlive alive(&dialog);
    bool clicked = !human;
    const DXApp::TAppCallback update = app_.OnUpdate;
    app_.OnUpdate = [&, update] {
        if (alive && !clicked && dialog.IsVisible() && dialog.State == Main::ssStill) {
            clicked = true;
            Click(AnswerRect(dialog));
        }
        update();
    };
    return dialog.ShowModal(false);
}

}  // namespace gametest
