// The game controller as far as the program has it, and the shell around it:
// the game object (empty so far: no scenario is ever loaded), the window
// system with the game's tooltip and the front end's windows, and the
// application's callbacks for updates, rendering, device events and keys.
#pragma once

#include <cstdint>

#include "engine/DXWin/DXWin.h"
#include "platform/window/Messages.h"

namespace Main {

// The game object. It stays inactive (the main menu is shown) until a later
// part of the program loads scenarios.
class TGame {
public:
    TGame() = default;
    ~TGame();
    TGame(const TGame&) = delete;
    TGame& operator=(const TGame&) = delete;

    // Set-up after construction; undone by Finalize.
    void Initialize();
    void Finalize();

    // Once per fixed update: nothing while inactive or without a scenario.
    void Update();
    // The message log over everything (empty so far).
    void DrawMessages(IDirectDrawSurface7* surface);
    void HandleKeyMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void ReleaseSurfaces() {}
    void RecreateSurfaces() {}
    void RestoreSurfaces() {}

    bool Active = false;
    int32_t UpdateCount = 0;  // updates seen while active
};

// The game's tooltip: a line of text on the message background.
class TOSKTooltip : public DXWin::TDXTooltip {
public:
    void Show(bool show) override { visible_ = show; }
    bool IsVisible() override { return visible_; }
    void SetText(const AnsiString& text) override { Text = text; }
    void SetPosition(int32_t x, int32_t y) override {
        x_ = x;
        y_ = y;
    }
    void Update() override {}
    void Draw(IDirectDrawSurface7* surface) override;

private:
    bool visible_ = false;
    int32_t x_ = 0, y_ = 0;
};

extern TGame* Game;
extern DXWin::TDXWindowSystem* WindowSystem;

// The window system (default cursor from the start-up data), the tooltip, the
// main menu, the loading screen and the video window.
void CreateScreens();
// Deletes the window system with every window still registered with it.
void FreeWindowSystem();
// Creates and initialises the game object; any failure undoes it and raises
// Exception "Game initialization failed!".
void CreateGame();
void FreeGame();

// The application's callbacks.
void UpdateFrame();
void RenderFrame();
void OnReleaseSurfaces();
void OnRecreateSurfaces();
void OnRestoreSurfaces();
void OnDeviceSetup();
void HandleKeyMessage(UINT message, WPARAM wParam, LPARAM lParam);
void OnAppActivate();
void OnAppDeactivate();

}  // namespace Main
