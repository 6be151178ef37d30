// The game's common look on top of the window toolkit: the base window of
// the game's panels and dialogs, the game's tooltip, a text label that draws
// only inside a rectangle its window gives (the unrolled part of a scroll),
// and a clickable text line (an answer of a conversation page) that lights up
// in the colour of the side on turn under the mouse. Also the game-wide
// resources the themed screens draw with, each null without game-wide data.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/DXWin/DXWin.h"

namespace Gfx {
class TFont;
class TSprite;
}  // namespace Gfx

namespace Main {

// Game-wide sprite N (null when absent or without game-wide data).
Gfx::TSprite* GlobalSprite(int32_t index);
// Game-wide font N by font-description ID: the held fonts 1 to 8 and 27
// (null for any other).
Gfx::TFont* GlobalFont(int32_t id);
// A sprite's size, or the fallback for a null sprite.
int32_t SpriteWidthOr(const Gfx::TSprite* sprite, int32_t fallback);
int32_t SpriteHeightOr(const Gfx::TSprite* sprite, int32_t fallback);
// The display mode's width and height (800 x 600 without a display).
int32_t DisplayWidth();
int32_t DisplayHeight();
// Game time in milliseconds (0 without the application object).
int32_t GameTime();

// The interface click is preloaded effect 2; the scrolls open with 0 and
// close with 1.
inline constexpr int32_t kInterfaceClick = 2;
inline constexpr int32_t kScrollOpenSound = 0;
inline constexpr int32_t kScrollCloseSound = 1;
// Plays preloaded effect k at the interface volume (told to the hook first).
void PlayInterfaceSound(int32_t effect);
// Told each effect PlayInterfaceSound plays, before it plays. For tests.
extern std::function<void(int32_t effect)> InterfaceSoundHook;

// Fills a screen rectangle a label or choice clips its text to.
using TClipEvent = DXWin::TClosure<void(RECT& rect)>;

// The base of the game's panels and dialogs: a window without caption that
// draws as a group (its OnPaint closure, then its visible children).
class TOSKWindow : public DXWin::TDXWindow {
public:
    TOSKWindow(DXWin::TDXWindowSystem* windowSystem, DXWin::TDXControlFlags flags);
    void Paint(IDirectDrawSurface7* surface, const RECT& rect) override;
};

// The game's tooltip: the hint in font 3, white, over the stretched panel
// background, hanging 40 pixels below the mouse and kept on the display.
class TOSKTooltip : public DXWin::TDXTooltip {
public:
    void Show(bool show) override;
    bool IsVisible() override { return visible_; }
    void SetText(const AnsiString& text) override;
    void SetPosition(int32_t x, int32_t y) override;
    void Update() override {}
    void Draw(IDirectDrawSurface7* surface) override;
    // Places the text from the anchor; nothing while invisible.
    void Layout();

    int32_t X() const { return x_; }
    int32_t Y() const { return y_; }
    const AnsiString& ShownText() const { return text_; }

private:
    bool visible_ = false;
    int32_t x_ = 0, y_ = 0;
    int32_t anchorX_ = 0, anchorY_ = 0;
    AnsiString text_;
};

// A static text clipped to the rectangle its clip handler gives; the clip
// starts as the label's own screen rectangle.
class TOSKLabel : public DXWin::TDXControl {
public:
    TOSKLabel(DXWin::TDXGroup* parent, DXWin::TDXWindow* window, DXWin::TDXControlFlags flags);
    void Paint(IDirectDrawSurface7* surface, const RECT& rect) override;
    void SetText(const AnsiString& text) { Text = text; }
    void SetFont(Gfx::TFont* font) { Font = font; }
    void SetClipHandler(TClipEvent handler) { OnGetClipRect = std::move(handler); }

    AnsiString Text;
    Gfx::TFont* Font = nullptr;  // not owned
    TClipEvent OnGetClipRect;
    bool Wrap = false;
};

// One answer line: dark blue, or the colour of the side on turn while the
// mouse is over it; drawn only while a game with a scenario runs.
class TOSKChoice : public DXWin::TDXButton {
public:
    TOSKChoice(DXWin::TDXGroup* parent, DXWin::TDXWindow* window);
    void Paint(IDirectDrawSurface7* surface, const RECT& rect) override;
    void SetText(const AnsiString& text) { Text = text; }
    void SetFont(Gfx::TFont* font) { Font = font; }
    void SetClipHandler(TClipEvent handler) { OnGetClipRect = std::move(handler); }

    AnsiString Text;
    Gfx::TFont* Font = nullptr;  // not owned
    TClipEvent OnGetClipRect;
    bool Wrap = false;
    int32_t Result = 0;
};

inline constexpr uint32_t kChoiceColor = 0x0000A0;

}  // namespace Main
