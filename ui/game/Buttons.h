// The themed controls of the game's screens: each takes its behaviour from a
// toolkit control and adds only its look (sprites, fonts or colours by state)
// and the interface click. Sprites and fonts are borrowed; captions owned.
#pragma once

#include <cstdint>

#include "engine/DXWin/DXWin.h"

namespace Gfx {
class TFont;
class TSprite;
}  // namespace Gfx

namespace Main {

// The look of a control by its enabled, hot and pressed flags: disabled over
// everything, then normal while the mouse is elsewhere (also when pressed),
// then pressed, then hot.
enum TButtonLook : int32_t { blNormal = 0, blHot = 1, blPressed = 2, blDisabled = 3 };
TButtonLook ButtonLook(DXWin::TDXControlFlags flags);

class TSpriteButton : public DXWin::TDXButton {
public:
    TSpriteButton(DXWin::TDXGroup* parent, DXWin::TDXWindow* window);
    void MouseEnter() override;
    void Click() override;
    void Paint(IDirectDrawSurface7* surface, const RECT& rect) override;
    // The hot sprite steps one frame every tenth update, also with the mouse elsewhere.
    void Update() override;
    void SetSprites(Gfx::TSprite* normal, Gfx::TSprite* hot, Gfx::TSprite* pressed, Gfx::TSprite* disabled);

    int32_t Frame = 0;
    int32_t UpdateCounter = 0;
    Gfx::TSprite* Normal = nullptr;
    Gfx::TSprite* Hot = nullptr;
    Gfx::TSprite* Pressed = nullptr;
    Gfx::TSprite* Disabled = nullptr;
};

class TSpriteScrollBar : public DXWin::TDXScrollBar {
public:
    TSpriteScrollBar(DXWin::TDXGroup* parent, bool vertical, int32_t arrowSize, int32_t thumbSize);
    void Paint(IDirectDrawSurface7* surface, const RECT& rect) override;
    void ScrollClick() override;
    void SetSprites(Gfx::TSprite* decNormal, Gfx::TSprite* decHot, Gfx::TSprite* decPressed,
                    Gfx::TSprite* decDisabled, Gfx::TSprite* incNormal, Gfx::TSprite* incHot,
                    Gfx::TSprite* incPressed, Gfx::TSprite* incDisabled, Gfx::TSprite* thumbNormal,
                    Gfx::TSprite* thumbHot, Gfx::TSprite* thumbPressed, Gfx::TSprite* thumbDisabled,
                    Gfx::TSprite* track);

    // Normal, hot, pressed, disabled of each element (the disabled thumb is never drawn).
    Gfx::TSprite* Dec[4] = {};
    Gfx::TSprite* Inc[4] = {};
    Gfx::TSprite* Thumb[4] = {};
    Gfx::TSprite* Track = nullptr;

private:
    void DrawPart(IDirectDrawSurface7* surface, Gfx::TSprite* sprite, const RECT& part) const;
};

// The caption in one colour (0x00RRGGBB); never sounds.
class TTextLabel : public DXWin::TDXControl {
public:
    TTextLabel(DXWin::TDXGroup* parent, DXWin::TDXWindow* window);
    void Paint(IDirectDrawSurface7* surface, const RECT& rect) override;

    Gfx::TFont* Font = nullptr;
    uint32_t Color = 0;
};

// The caption in the state's colour, one pixel right and down when pressed,
// clipped to the button or to its own clip rectangle.
class TTextButton : public DXWin::TDXButton {
public:
    TTextButton(DXWin::TDXGroup* parent, DXWin::TDXWindow* window);
    void Paint(IDirectDrawSurface7* surface, const RECT& rect) override;
    void SetFont(Gfx::TFont* font) { Font = font; }
    void SetColors(uint32_t normal, uint32_t hot, uint32_t pressed, uint32_t disabled);
    void AutoSize();
    void SetClipRect(const RECT& clip) {
        ClipRect = clip;
        UseClipRect = true;
    }

    Gfx::TFont* Font = nullptr;
    uint32_t Colors[4] = {};  // by TButtonLook
    RECT ClipRect{};
    bool UseClipRect = false;
};

// A background sprite and a text in the state's font (its own colours).
class TMenuButton : public DXWin::TDXButton {
public:
    TMenuButton(DXWin::TDXGroup* parent, DXWin::TDXWindow* window);
    void Click() override;
    void Paint(IDirectDrawSurface7* surface, const RECT& rect) override;
    void SetFonts(Gfx::TFont* normal, Gfx::TFont* hot, Gfx::TFont* pressed, Gfx::TFont* disabled);
    void SetFont(Gfx::TFont* font) { SetFonts(font, font, font, font); }
    // The background's size; else the text's width and the normal font's
    // height; else 100 x 30.
    void AutoSize();
    void CenterTextHorizontally();
    void CenterTextVertically();

    Gfx::TSprite* Background = nullptr;
    Gfx::TFont* Fonts[4] = {};  // by TButtonLook
    int32_t TextX = 0, TextY = 0;
    AnsiString Text;
};

// A menu button that is never enabled: its text in the disabled font, no clicks.
class TButtonLabel : public TMenuButton {
public:
    TButtonLabel(DXWin::TDXGroup* parent, DXWin::TDXWindow* window);
};

// A button label with an icon whose hot spot lies at (IconX, IconY).
class TIconTextButton : public TMenuButton {
public:
    TIconTextButton(DXWin::TDXGroup* parent, DXWin::TDXWindow* window);
    void Paint(IDirectDrawSurface7* surface, const RECT& rect) override;

    Gfx::TSprite* Icon = nullptr;
    int32_t IconX = 0, IconY = 0;
};

class TMenuCheckBox : public DXWin::TDXCheckBox {
public:
    TMenuCheckBox(DXWin::TDXGroup* parent, DXWin::TDXWindow* window);
    // The click, then the toolkit's (OnClick sees the old state, then it toggles).
    void Click() override;
    void Paint(IDirectDrawSurface7* surface, const RECT& rect) override;
    void SetSprites(Gfx::TSprite* checkedNormal, Gfx::TSprite* checkedHot, Gfx::TSprite* checkedPressed,
                    Gfx::TSprite* uncheckedNormal, Gfx::TSprite* uncheckedHot, Gfx::TSprite* uncheckedPressed);
    void SetFonts(Gfx::TFont* first, Gfx::TFont* second, Gfx::TFont* third, Gfx::TFont* fourth);
    void AutoSize();

    // Checked normal, hot, pressed; unchecked normal, hot, pressed.
    Gfx::TSprite* Sprites[6] = {};
    Gfx::TFont* Fonts[4] = {};
    AnsiString Text;
};

}  // namespace Main
