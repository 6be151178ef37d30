/*
 * Gives the game's windows their shared sprites, fonts, screen size, time and interface sounds,
 * and draws the tooltip, label and choice that use them. The lookups answer null or a default
 * while the global data, display or application is not there, so callers test the result and not
 * the start-up state. The tooltip keeps an anchor and works out its place again on each change
 * while visible; label and choice share one clipped text routine.
 */
#include "ui/game/Themed.h"

#include "engine/D3DFrame/D3DFrame.h"
#include "engine/DXApp/DXApp.h"
#include "engine/Data2/Data2.h"
#include "engine/Gfx/Colors.h"
#include "engine/Gfx/Font.h"
#include "engine/Gfx/Sprite.h"
#include "ui/game/Game.h"
#include "world/Sounds.h"
#include "world/Scenario.h"

namespace Main {

std::function<void(int32_t effect)> InterfaceSoundHook;

namespace {
constexpr int32_t kTooltipFont = 3;
constexpr int32_t kTooltipDrop = 40;  // pixels below the mouse
}  // namespace

Gfx::TSprite* GlobalSprite(int32_t index) {
    Data2::TGlobalData* data = Data2::GlobalData;
    if (!data || index < 0 || index >= Data2::kGlobalSpriteCount) return nullptr;
    return data->Sprites[index];
}

Gfx::TFont* GlobalFont(int32_t id) {
    Data2::TGlobalData* data = Data2::GlobalData;
    if (!data) return nullptr;
    // IDs count from 1 and slots from 0, so font 4 is HeldFonts[3]; the name font sits in the last
    // slot.
    if (id >= 1 && id <= 8) return data->HeldFonts[id - 1];
    if (id == Data2::kHeldNameFont) return data->HeldFonts[Data2::kHeldFontCount - 1];
    return nullptr;
}

int32_t SpriteWidthOr(const Gfx::TSprite* sprite, int32_t fallback) { return sprite ? sprite->Width() : fallback; }
int32_t SpriteHeightOr(const Gfx::TSprite* sprite, int32_t fallback) { return sprite ? sprite->Height() : fallback; }

int32_t DisplayWidth() {
    D3DFrame::TD3DFramework* fw = D3DFrame::D3DFramework;
    // A mode width of 0 is treated like a missing framework: both give 800.
    return fw && fw->CurrentMode().width ? int32_t(fw->CurrentMode().width) : 800;
}

int32_t DisplayHeight() {
    D3DFrame::TD3DFramework* fw = D3DFrame::D3DFramework;
    return fw && fw->CurrentMode().height ? int32_t(fw->CurrentMode().height) : 600;
}

int32_t GameTime() { return DXApp::Application ? DXApp::Application->ElapsedTime : 0; }

void PlayInterfaceSound(int32_t effect) {
    // The hook runs besides the sound, not in place of it, and before the range check, so it also
    // gets effects that play nothing.
    if (InterfaceSoundHook) InterfaceSoundHook(effect);
    Data2::TGlobalData* data = Data2::GlobalData;
    if (!data || effect < 0 || effect >= Data2::kPreloadedSoundCount) return;
    GameData::PlaySample(data->PreloadedSounds[effect], GameData::GetInterfaceSoundVolume());
}

// ---- window -------------------------------------------------------------------

TOSKWindow::TOSKWindow(DXWin::TDXWindowSystem* windowSystem, DXWin::TDXControlFlags flags)
    : TDXWindow(windowSystem, flags, 0) {}

void TOSKWindow::Paint(IDirectDrawSurface7* surface, const RECT& rect) { TDXGroup::Paint(surface, rect); }

// ---- tooltip ------------------------------------------------------------------

void TOSKTooltip::Show(bool show) {
    visible_ = show;
    Layout();
}

void TOSKTooltip::SetText(const AnsiString& text) {
    text_ = text;
    Layout();
}

void TOSKTooltip::SetPosition(int32_t x, int32_t y) {
    anchorX_ = x;
    anchorY_ = y;
    Layout();
}

void TOSKTooltip::Layout() {
    // A hidden tooltip keeps its old place. Show sets visible_ before calling this, so text and
    // anchor changed in the meantime count when it appears.
    if (!visible_) return;
    Gfx::TFont* font = GlobalFont(kTooltipFont);
    const int64_t w = int64_t(font ? font->MaxLineWidth(text_) : 0) + 2;
    const int64_t h = int64_t(font ? font->TextHeight(text_) : 0) + 2;
    const int64_t screenW = DisplayWidth(), screenH = DisplayHeight();
    int64_t x = anchorX_, y = int64_t(anchorY_) + kTooltipDrop;
    // On an 800 x 600 screen a 102 x 22 tooltip anchored at (750, 580) would end at 852 and 642: x
    // goes back to 697, and y flips above the mouse to 557. The limit of 1 is applied last, so
    // text too large for the screen still shows its start.
    if (x + w > screenW - 1) x = screenW - w - 1;
    if (x < 1) x = 1;
    if (y + h > screenH - 1) y = int64_t(anchorY_) - h - 1;
    if (y < 1) y = 1;
    x_ = int32_t(std::min<int64_t>(x, INT32_MAX));
    y_ = int32_t(std::min<int64_t>(y, INT32_MAX));
}

void TOSKTooltip::Draw(IDirectDrawSurface7* surface) {
    if (!visible_) return;
    Gfx::TFont* font = GlobalFont(kTooltipFont);
    if (!font) return;
    const int32_t w = font->MaxLineWidth(text_), h = font->TextHeight(text_);
    // For text 100 wide at x = 697 the box runs from 694 to 799, the right limit Layout keeps on a
    // screen 800 wide.
    const RECT box{x_ - 3, y_, x_ + w + 2, y_ + h + 1};
    Data2::TMainData* main = Data2::MainData;
    if (Gfx::TSprite* background = main ? main->Sprites[Data2::kMessageBackgroundSlot] : nullptr)
        background->DrawStretched(surface, 0, box);
    font->DrawText(surface, x_, y_, text_, 0xFFFF);
}

// ---- label and choice -------------------------------------------------------------

namespace {

void PaintClippedText(IDirectDrawSurface7* surface, DXWin::TDXControl& control, Gfx::TFont* font,
                      const AnsiString& text, bool wrap, const TClipEvent& clipHandler, uint32_t colour) {
    RECT clip = control.GetScreenRect();
    clipHandler(clip);
    if (!font) return;
    // Read afresh because the handler may have changed clip: the text keeps its place in the
    // control, and only what lies outside clip is cut.
    const RECT own = control.GetScreenRect();
    if (wrap) font->DrawWrapped(surface, own, text, colour, &clip);
    else font->DrawText(surface, own.left, own.top, text, colour, &clip);
}

}  // namespace

TOSKLabel::TOSKLabel(DXWin::TDXGroup* parent, DXWin::TDXWindow* window, DXWin::TDXControlFlags flags)
    : TDXControl(parent, window, flags | DXWin::cfEnabled | DXWin::cfVisible) {}

void TOSKLabel::Paint(IDirectDrawSurface7* surface, const RECT& rect) {
    TDXControl::Paint(surface, rect);
    PaintClippedText(surface, *this, Font, Text, Wrap, OnGetClipRect, 0);
}

TOSKChoice::TOSKChoice(DXWin::TDXGroup* parent, DXWin::TDXWindow* window)
    : TDXButton(parent, window, DXWin::cfEnabled | DXWin::cfVisible) {}

void TOSKChoice::Paint(IDirectDrawSurface7* surface, const RECT& rect) {
    TDXControl::Paint(surface, rect);
    // The colour of a hot choice comes from the running game, so without a scenario the text is
    // not drawn at all.
    if (!Font || !Game || !Game->Scenario) return;
    const uint32_t rgb = (Flags & DXWin::cfHot) ? Game->CurrentPlayerColor() : kChoiceColor;
    PaintClippedText(surface, *this, Font, Text, Wrap, OnGetClipRect, Gfx::ColorToPixel(rgb));
}

}  // namespace Main
