/*
 * Chooses a sprite, font or colour for a control's current flags and paints it around the toolkit
 * class's own Paint. ButtonLook turns the flags into an index from 0 to 3, and the setters fill
 * their tables in that same order, so a changed TButtonLook value must be followed through the
 * sprite, font and colour tables. The scroll bar and the check box choose for themselves, because
 * their parts have separate states or sets. Missing sprites and fonts are skipped, so a control
 * can be painted before its setters have run.
 */
#include "ui/game/Buttons.h"

#include "engine/Gfx/Colors.h"
#include "engine/Gfx/Font.h"
#include "engine/Gfx/Sprite.h"
#include "ui/game/Themed.h"

namespace Main {

using DXWin::cfEnabled;
using DXWin::cfHot;
using DXWin::cfPressed;
using DXWin::cfVisible;

TButtonLook ButtonLook(DXWin::TDXControlFlags flags) {
    if (!(flags & cfEnabled)) return blDisabled;
    if (!(flags & cfHot)) return blNormal;
    return (flags & cfPressed) ? blPressed : blHot;
}

namespace {

void DrawSprite(IDirectDrawSurface7* surface, Gfx::TSprite* sprite, int32_t frame, int32_t x, int32_t y,
                const RECT& clip) {
    if (sprite) sprite->Draw(surface, frame, x, y, &clip);
}

}  // namespace

// ---- sprite button -----------------------------------------------------------------

TSpriteButton::TSpriteButton(DXWin::TDXGroup* parent, DXWin::TDXWindow* window)
    : TDXButton(parent, window, cfEnabled | cfVisible) {}

void TSpriteButton::SetSprites(Gfx::TSprite* normal, Gfx::TSprite* hot, Gfx::TSprite* pressed,
                               Gfx::TSprite* disabled) {
    Normal = normal;
    Hot = hot;
    Pressed = pressed;
    Disabled = disabled;
}

void TSpriteButton::MouseEnter() {
    // Entering starts the hot animation from its first frame. UpdateCounter runs on, so the first
    // step comes one to ten updates later.
    Frame = 0;
    TDXButton::MouseEnter();
}

void TSpriteButton::Click() {
    // The sound goes before the inherited click, so it is not held up by what the click sets off.
    PlayInterfaceSound(kInterfaceClick);
    TDXButton::Click();
}

void TSpriteButton::Paint(IDirectDrawSurface7* surface, const RECT& rect) {
    Gfx::TSprite* const byLook[4] = {Normal, Hot, Pressed, Disabled};
    const TButtonLook look = ButtonLook(Flags);
    // The hot look alone is animated; the others draw frame 0 wherever Frame stands.
    DrawSprite(surface, byLook[look], look == blHot ? Frame : 0, rect.left, rect.top, rect);
    TDXButton::Paint(surface, rect);
}

void TSpriteButton::Update() {
    // Counts in unsigned arithmetic, since going past the largest int32_t in signed arithmetic
    // would be undefined.
    UpdateCounter = int32_t(uint32_t(UpdateCounter) + 1);
    if (Hot) {
        const int32_t n = Hot->GetAnimationLength();
        // With 4 frames Frame becomes 1, 2, 3 and 0 at updates 10, 20, 30 and 40. The test of n
        // also keeps the remainder from dividing by zero.
        if (n > 0 && UpdateCounter % 10 == 0) Frame = (Frame + 1) % n;
    }
    TDXButton::Update();
}

// ---- scroll bar ------------------------------------------------------------------------

TSpriteScrollBar::TSpriteScrollBar(DXWin::TDXGroup* parent, bool vertical, int32_t arrowSize, int32_t thumbSize)
    : TDXScrollBar(parent, vertical, arrowSize, thumbSize) {}

void TSpriteScrollBar::SetSprites(Gfx::TSprite* decNormal, Gfx::TSprite* decHot, Gfx::TSprite* decPressed,
                                  Gfx::TSprite* decDisabled, Gfx::TSprite* incNormal, Gfx::TSprite* incHot,
                                  Gfx::TSprite* incPressed, Gfx::TSprite* incDisabled, Gfx::TSprite* thumbNormal,
                                  Gfx::TSprite* thumbHot, Gfx::TSprite* thumbPressed, Gfx::TSprite* thumbDisabled,
                                  Gfx::TSprite* track) {
    Dec[0] = decNormal, Dec[1] = decHot, Dec[2] = decPressed, Dec[3] = decDisabled;
    Inc[0] = incNormal, Inc[1] = incHot, Inc[2] = incPressed, Inc[3] = incDisabled;
    Thumb[0] = thumbNormal, Thumb[1] = thumbHot, Thumb[2] = thumbPressed, Thumb[3] = thumbDisabled;
    Track = track;
}

// Centres the sprite across the bar and leaves it at the part's start along the bar. The moved
// rectangle gives both the origin and the clip, and it keeps the part's size, so a larger sprite
// is cut off.
void TSpriteScrollBar::DrawPart(IDirectDrawSurface7* surface, Gfx::TSprite* sprite, const RECT& part) const {
    if (!sprite) return;
    RECT moved = part;
    if (Vertical) {
        // A sprite 11 wide in a part 15 wide moves 2 to the right; one 19 wide gives -2 and moves
        // left.
        const int32_t dx = (part.right - part.left - sprite->Width()) / 2;
        moved.left += dx, moved.right += dx;
    } else {
        const int32_t dy = (part.bottom - part.top - sprite->Height()) / 2;
        moved.top += dy, moved.bottom += dy;
    }
    sprite->Draw(surface, 0, moved.left, moved.top, &moved);
}

void TSpriteScrollBar::Paint(IDirectDrawSurface7* surface, const RECT& rect) {
    const bool barHot = (Flags & cfHot) != 0;
    auto arrow = [&](Gfx::TSprite* const* set, uint32_t state) {
        // A disabled bar shows its arrows in the disabled look whatever their own states say.
        if (!IsEnabled()) return set[3];
        const bool hot = barHot && (state & DXWin::spHot);
        if (hot && (state & DXWin::spPressed)) return set[2];
        return hot ? set[1] : set[0];
    };
    // The track goes first because the arrows and the thumb are drawn over it.
    DrawPart(surface, Track, GetTrackRect());
    DrawPart(surface, arrow(Dec, DecState), GetDecArrowRect());
    DrawPart(surface, arrow(Inc, IncState), GetIncArrowRect());
    if (IsEnabled()) {
        // Unlike an arrow, a pressed thumb needs no hot flag, so it keeps its pressed look when a
        // drag runs off the bar.
        Gfx::TSprite* thumb = (ThumbState & DXWin::spPressed)                ? Thumb[2]
                              : (barHot && (ThumbState & DXWin::spHot)) ? Thumb[1]
                                                                          : Thumb[0];
        DrawPart(surface, thumb, GetThumbRect());
    }
    TDXScrollBar::Paint(surface, rect);
}

void TSpriteScrollBar::ScrollClick() {
    PlayInterfaceSound(kInterfaceClick);
    TDXScrollBar::ScrollClick();
}

// ---- text label and text button ------------------------------------------------------

TTextLabel::TTextLabel(DXWin::TDXGroup* parent, DXWin::TDXWindow* window)
    : TDXControl(parent, window, cfEnabled | cfVisible) {}

void TTextLabel::Paint(IDirectDrawSurface7* surface, const RECT& rect) {
    // The inherited painting comes first in the text controls so that the caption lies on top of
    // it.
    TDXControl::Paint(surface, rect);
    if (Font) Font->DrawText(surface, rect.left, rect.top, Caption, ::ColorTo565(Color), &rect);
}

TTextButton::TTextButton(DXWin::TDXGroup* parent, DXWin::TDXWindow* window)
    : TDXButton(parent, window, cfEnabled | cfVisible) {}

void TTextButton::SetColors(uint32_t normal, uint32_t hot, uint32_t pressed, uint32_t disabled) {
    Colors[blNormal] = normal;
    Colors[blHot] = hot;
    Colors[blPressed] = pressed;
    Colors[blDisabled] = disabled;
}

void TTextButton::AutoSize() {
    // The extra pixel each way leaves room for the shift of a pressed caption: a text of 60 by 14
    // gives a button of 61 by 15. Without a font the size stays as it is.
    if (Font) SetSize(Font->MaxLineWidth(Caption) + 1, Font->TextHeight(Caption) + 1);
}

void TTextButton::Paint(IDirectDrawSurface7* surface, const RECT& rect) {
    TDXButton::Paint(surface, rect);
    if (!Font) return;
    const TButtonLook look = ButtonLook(Flags);
    const int32_t shift = look == blPressed ? 1 : 0;
    // ClipRect is used unconverted, so it must be in the surface's coordinates like rect, not
    // relative to the button.
    const RECT clip = UseClipRect ? ClipRect : rect;
    Font->DrawText(surface, rect.left + shift, rect.top + shift, Caption, ::ColorTo565(Colors[look]), &clip);
}

// ---- menu buttons ---------------------------------------------------------------------------

TMenuButton::TMenuButton(DXWin::TDXGroup* parent, DXWin::TDXWindow* window)
    : TDXButton(parent, window, cfEnabled | cfVisible) {}

void TMenuButton::SetFonts(Gfx::TFont* normal, Gfx::TFont* hot, Gfx::TFont* pressed, Gfx::TFont* disabled) {
    Fonts[blNormal] = normal;
    Fonts[blHot] = hot;
    Fonts[blPressed] = pressed;
    Fonts[blDisabled] = disabled;
}

void TMenuButton::AutoSize() {
    if (Background) SetSize(Background->Width(), Background->Height());
    else if (Gfx::TFont* font = Fonts[blNormal]) SetSize(font->TextWidth(Text), font->Height());
    else SetSize(100, 30);
}

void TMenuButton::CenterTextHorizontally() {
    // Measured from the present Width, Text and normal font, so it must be called again when one
    // of them changes. With a width of 100 and a text 41 wide TextX is 50 - 20 = 30.
    if (Gfx::TFont* font = Fonts[blNormal]) TextX = Width / 2 - font->TextWidth(Text) / 2;
}

void TMenuButton::CenterTextVertically() {
    if (Gfx::TFont* font = Fonts[blNormal]) TextY = Height / 2 - font->Height() / 2;
}

void TMenuButton::Click() {
    PlayInterfaceSound(kInterfaceClick);
    TDXButton::Click();
}

void TMenuButton::Paint(IDirectDrawSurface7* surface, const RECT& rect) {
    DrawSprite(surface, Background, 0, rect.left, rect.top, rect);
    // A state without a font shows the background and no text.
    if (Gfx::TFont* font = Fonts[ButtonLook(Flags)])
        font->DrawText(surface, rect.left + TextX, rect.top + TextY, Text, 0, &rect);
    TDXButton::Paint(surface, rect);
}

TButtonLabel::TButtonLabel(DXWin::TDXGroup* parent, DXWin::TDXWindow* window) : TMenuButton(parent, window) {
    // The base constructor has just set this flag, so it is cleared afterwards. The look is then
    // blDisabled, and that font is the one that must be set for the text to appear.
    Flags &= ~cfEnabled;
}

TIconTextButton::TIconTextButton(DXWin::TDXGroup* parent, DXWin::TDXWindow* window) : TMenuButton(parent, window) {
    Flags &= ~cfEnabled;
}

void TIconTextButton::Paint(IDirectDrawSurface7* surface, const RECT& rect) {
    TMenuButton::Paint(surface, rect);
    // The hot spot is subtracted to bring it onto the given point: IconX 30 and a hot spot at 12
    // draw from 18.
    if (Icon) DrawSprite(surface, Icon, 0, rect.left + IconX - Icon->HotSpotX(), rect.top + IconY - Icon->HotSpotY(), rect);
}

// ---- check box ------------------------------------------------------------------------------

TMenuCheckBox::TMenuCheckBox(DXWin::TDXGroup* parent, DXWin::TDXWindow* window) : TDXCheckBox(parent, window) {}

void TMenuCheckBox::SetSprites(Gfx::TSprite* checkedNormal, Gfx::TSprite* checkedHot, Gfx::TSprite* checkedPressed,
                               Gfx::TSprite* uncheckedNormal, Gfx::TSprite* uncheckedHot,
                               Gfx::TSprite* uncheckedPressed) {
    Sprites[0] = checkedNormal, Sprites[1] = checkedHot, Sprites[2] = checkedPressed;
    Sprites[3] = uncheckedNormal, Sprites[4] = uncheckedHot, Sprites[5] = uncheckedPressed;
}

void TMenuCheckBox::SetFonts(Gfx::TFont* first, Gfx::TFont* second, Gfx::TFont* third, Gfx::TFont* fourth) {
    Fonts[0] = first, Fonts[1] = second, Fonts[2] = third, Fonts[3] = fourth;
}

void TMenuCheckBox::AutoSize() {
    // The 5 is the gap Paint leaves between box and text: a text 80 wide and a box 14 wide need
    // 99. The box is measured by its checked normal sprite.
    if (Fonts[0] && Sprites[0]) SetSize(Fonts[0]->TextWidth(Text) + Sprites[0]->Width() + 5, Fonts[0]->Height());
}

void TMenuCheckBox::Click() {
    PlayInterfaceSound(kInterfaceClick);
    TDXCheckBox::Click();
}

void TMenuCheckBox::Paint(IDirectDrawSurface7* surface, const RECT& rect) {
    // Both halves of Sprites hold normal, hot and pressed in that order, so the same look indexes
    // either.
    Gfx::TSprite* const* set = Checked ? &Sprites[0] : &Sprites[3];
    int look = 0;
    // There is no disabled sprite here: a disabled box keeps the normal look.
    if (IsEnabled() && (Flags & cfHot)) look = (Flags & cfPressed) ? 2 : 1;
    Gfx::TSprite* box = set[look];
    // The text starts at the box's right edge, so without a box neither is drawn.
    if (Fonts[0] && box) {
        box->Draw(surface, 0, rect.left, rect.top + (Height - box->Height()) / 2, &rect);
        Fonts[0]->DrawText(surface, rect.left + box->Width() + 5, rect.top, Text, 0, &rect);
    }
    TDXCheckBox::Paint(surface, rect);
}

}  // namespace Main
