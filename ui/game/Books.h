// Book-like windows: an open book drawn from a four-frame sprite that opens
// and closes in timed steps (the base of the spell book and the diary), and
// the scenario's introduction, a marked-up text that scrolls up over a
// background with two pictures and closes when it has scrolled out or on a
// click, Esc, Enter or Space.
#pragma once

#include <cstdint>

#include "engine/Gfx/ColorMarkup.h"
#include "engine/Gfx/ColorText.h"
#include "ui/game/Themed.h"

namespace Main {

inline constexpr int32_t kBookSprite = 1092;

enum TBookState : int32_t { bsStill = 0, bsOpening = 1, bsClosing = 2 };

class TBookWindow : public TOSKWindow {
public:
    TBookWindow(DXWin::TDXWindowSystem* windowSystem, DXWin::TDXControlFlags flags);
    void Paint(IDirectDrawSurface7* surface, const RECT& rect) override;
    void Update() override;
    void SetVisible(bool show) override;
    // Where the pages may be drawn: nothing while the book opens (frames 0
    // and 1), the right page at frame 2, the whole book at frame 3.
    void GetPageClipRect(RECT& rect);

    int32_t StartTime = 0;
    int32_t State = bsStill;
    int32_t Frame = 0;
    bool FreeWhenClosed = false;
    int32_t BookWidth = 568, BookHeight = 456;
};

// The markup of the scenario book's text.
using Gfx::ParseColorText;

// Interface numbers of the scenario book's pictures in the second sprite list.
inline constexpr int32_t kBookBackgroundNumber = 8;
inline constexpr int32_t kBookLowerPictureNumber = 9;
inline constexpr int32_t kBookUpperPictureNumber = 10;

class TScenarioBookWindow : public TOSKWindow {
public:
    TScenarioBookWindow(DXWin::TDXWindowSystem* windowSystem, DXWin::TDXControlFlags flags);
    ~TScenarioBookWindow() override;
    void Paint(IDirectDrawSurface7* surface, const RECT& rect) override;
    void Update() override;
    // Lays out the title and the marked-up text below the visible area;
    // raises ParseColorText's errors.
    void SetText(const AnsiString& title, const AnsiString& text);
    // Ends the modal loop with 1 and closes.
    void CloseBook();

    Gfx::TSprite* Background = nullptr;    // acquired from the second list
    Gfx::TSprite* LowerPicture = nullptr;
    Gfx::TSprite* UpperPicture = nullptr;
    Gfx::TColorText Runs;
    int32_t TextHeight = 0;
    RECT TextRect{150, 55, 480, 510};  // relative to the window
    int32_t Scroll = 0;
    int32_t UpdateCounter = 0;
    AnsiString Title;
    int32_t TitleBlock = 0;
};

// The scenario's introduction as the game shows it: a scenario book (modal,
// centred) in the game's window system, filled, shown modally and deleted.
// A markup error raises before anything shows.
void ShowScenarioBookWindow(const AnsiString& title, const AnsiString& text);

}  // namespace Main
