// Parchment scrolls that unroll from their middle when shown and roll up when
// hidden, with a sound at each and two rods that turn while they move: the
// vertical scroll (the base of the talk dialog) and the horizontal one with
// its two modal dialogs, a yes/no question and a message closed by a click.
#pragma once

#include <cstdint>

#include "ui/game/Themed.h"

namespace Main {

class TOSKLabel;
class TTextButton;

// Game-wide sprites of the scrolls.
inline constexpr int32_t kHorizParchmentSprite = 1082;
inline constexpr int32_t kHorizRodSprite = 1083;
inline constexpr int32_t kVertParchmentSprite = 1084;
inline constexpr int32_t kVertRodSprite = 1085;

// Movement of a scroll.
enum TScrollState : int32_t { ssStill = 0, ssUnrolling = 1, ssRollingUp = 2 };

// The unrolled band of a scroll of length `length` (rods included) at
// `elapsed` ms into its movement: 2 ms per pixel between twice the rod size
// and the full length. `finished` tells that the movement is over.
int32_t ScrollBand(int32_t state, int32_t length, int32_t rodSize, int64_t elapsed, bool& finished);

class TVertScrollWindow : public TOSKWindow {
public:
    TVertScrollWindow(DXWin::TDXWindowSystem* windowSystem, DXWin::TDXControlFlags flags);
    void Paint(IDirectDrawSurface7* surface, const RECT& rect) override;
    void Update() override;
    void SetVisible(bool show) override;
    // The unrolled band on the screen, the full width.
    void GetTextClipRect(RECT& rect);
    // Gone at once, without rolling up or its sound: its modal loop ends,
    // and a scroll to be freed once rolled up is freed.
    void CloseAtOnce();

    int32_t StartTime = 0;
    int32_t State = ssStill;
    int32_t Band = 0;
    bool FreeWhenRolledUp = false;
    int32_t ParchmentWidth = 100, MaxHeight = 400;
    int32_t RodWidth = 120, RodHeight = 20;
    Gfx::TSprite* Parchment = nullptr;  // borrowed
    Gfx::TSprite* Rod = nullptr;        // borrowed
};

class THorizScrollWindow : public TOSKWindow {
public:
    THorizScrollWindow(DXWin::TDXWindowSystem* windowSystem, DXWin::TDXControlFlags flags);
    void Paint(IDirectDrawSurface7* surface, const RECT& rect) override;
    void Update() override;
    void SetVisible(bool show) override;
    // The unrolled band on the screen, the full height.
    void GetTextClipRect(RECT& rect);
    // The width the scroll's update holds a requested width to.
    int32_t HeldWidth(int64_t width) const;

    int32_t StartTime = 0;
    int32_t State = ssStill;
    int32_t Band = 0;
    int32_t MaxWidth = 400, ParchmentHeight = 100;
    int32_t RodWidth = 20, RodHeight = 120;
    Gfx::TSprite* Parchment = nullptr;  // borrowed
    Gfx::TSprite* Rod = nullptr;        // borrowed
};

// The modal results of the question.
inline constexpr int32_t kYesResult = 6;
inline constexpr int32_t kNoResult = 7;

// A question with "Yes" (also Enter) and "No" (also Esc) on a horizontal scroll.
class THorizYesNoDialog : public THorizScrollWindow {
public:
    explicit THorizYesNoDialog(DXWin::TDXWindowSystem* windowSystem);
    // Stores the question and lays the dialog out for its width plus 100.
    void SetText(const AnsiString& question);
    // Sizes the window for the given width (at most 572) and places the buttons.
    void Layout(int32_t width);
    void Update() override;

    AnsiString Question;
    TTextButton* YesButton = nullptr;  // children
    TTextButton* NoButton = nullptr;

private:
    void PaintQuestion(IDirectDrawSurface7* surface, const RECT& rect);
};

// A message on a horizontal scroll; a click closes it with result 1.
class THorizInfoDialog : public THorizScrollWindow {
public:
    explicit THorizInfoDialog(DXWin::TDXWindowSystem* windowSystem);
    // Wraps the text to the parchment and centres it.
    void SetText(const AnsiString& text);

    TOSKLabel* Label = nullptr;  // child
};

}  // namespace Main
