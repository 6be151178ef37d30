/*
 * Moves two kinds of window forward from their Update calls. The book runs on game time:
 * SetVisible notes a start time and a state, Update turns the time passed into a frame and does
 * the actual hiding, and Paint draws that frame. The scenario book counts updates instead and
 * scrolls its text one pixel at a time; SetText has to run before it is shown, as it sets the
 * heights that Update tests for the end. Update and Paint check after the base class call that the
 * window still exists before touching its fields.
 */
#include "ui/game/Books.h"

#include <algorithm>
#include <memory>

#include "engine/Data2/Data2.h"
#include "engine/Gfx/Colors.h"
#include "engine/Gfx/Font.h"
#include "engine/Gfx/GfxSetup.h"
#include "engine/Gfx/Sprite.h"
#include "engine/Gfx/SpriteList.h"
#include "ui/game/Game.h"

namespace Main {

// ---- book -------------------------------------------------------------------------------

TBookWindow::TBookWindow(DXWin::TDXWindowSystem* windowSystem, DXWin::TDXControlFlags flags)
    : TOSKWindow(windowSystem, flags) {
    Gfx::TSprite* book = GlobalSprite(kBookSprite);
    BookWidth = SpriteWidthOr(book, 568);
    BookHeight = SpriteHeightOr(book, 456);
    SetSize(BookWidth, BookHeight);
}

// Hiding only starts the closing frames; the window stays visible until Update has played them. A
// second call for the same direction does not restart the clock.
void TBookWindow::SetVisible(bool show) {
    if (show == IsVisible()) return;
    if (show) {
        if (State == bsOpening) return;
        StartTime = GameTime();
        State = bsOpening;
        TOSKWindow::SetVisible(true);
    } else if (State != bsClosing) {
        StartTime = GameTime();
        State = bsClosing;
    }
}

void TBookWindow::Update() {
    DXWin::TAlive alive(this);
    TOSKWindow::Update();
    if (!alive) return;
    SetSize(BookWidth, BookHeight);
    // Widened before the subtraction, so the difference cannot overflow 32 bits.
    const int64_t e = int64_t(GameTime()) - StartTime;
    if (State == bsOpening) {
        Flags |= DXWin::cfVisible;
        // At 180 the book shows frame 1; from 250 on it shows frame 3 and rests.
        if (e < 150) Frame = 0;
        else if (e < 200) Frame = 1;
        else if (e < 250) Frame = 2;
        else {
            Frame = 3;
            State = bsStill;
        }
    } else if (State == bsClosing) {
        // The frames run backwards and faster; frame 0 then stays from 100 until the window is
        // hidden at 200.
        if (e < 50) Frame = 2;
        else if (e < 100) Frame = 1;
        else Frame = 0;
        if (e >= 200) {
            State = bsStill;
            TOSKWindow::SetVisible(false);
            // Only a request is set, so the window is not closed inside its own Update.
            if (FreeWhenClosed) Flags |= DXWin::wfRequestClose;
        }
    }
}

void TBookWindow::GetPageClipRect(RECT& rect) {
    const RECT r = GetScreenRect();
    // For a book 568 wide at left 100, the right page runs from 384 to 668.
    if (Frame == 2) rect = RECT{r.left + Width / 2, r.top, r.left + Width, r.top + Height};
    else if (Frame == 3) rect = r;
    else rect = RECT{0, 0, 0, 0};
}

void TBookWindow::Paint(IDirectDrawSurface7* surface, const RECT& rect) {
    DXWin::TAlive alive(this);
    TOSKWindow::Paint(surface, rect);
    if (!alive) return;
    if (Gfx::TSprite* book = GlobalSprite(kBookSprite)) book->Draw(surface, Frame, rect.left, rect.top, &rect);
}

// ---- scenario book ---------------------------------------------------------------------------

namespace {

constexpr int32_t kBookTextFont = 6, kBookTitleFont = 7, kBookItalicFont = 8;

Gfx::TSprite* AcquireResident(Gfx::TSpriteList& list, int32_t id) {
    Gfx::TSprite* sprite = list.TryAcquire(id);
    if (sprite && sprite->HasAlpha()) sprite->MakeResident(true);
    return sprite;
}

}  // namespace

TScenarioBookWindow::TScenarioBookWindow(DXWin::TDXWindowSystem* windowSystem, DXWin::TDXControlFlags flags)
    : TOSKWindow(windowSystem, flags) {
    SetSize(800, 600);
    if (Data2::TGlobalData* data = Data2::GlobalData) {
        Gfx::TSpriteList& list = data->SpriteListB;
        Background = list.TryAcquire(data->InterfaceNumbers[kBookBackgroundNumber]);
        // Resident pictures keep their alpha exactly: no compressed formats.
        struct TRestoreChooser {
            // Runs on both ways out of the block, so an exception cannot leave the alpha chooser
            // set for later textures.
            ~TRestoreChooser() { Gfx::TextureFormatChooser = Gfx::ChooseTextureFormat; }
        } restore;
        Gfx::TextureFormatChooser = Gfx::ChooseAlphaTextureFormat;
        try {
            LowerPicture = AcquireResident(list, data->InterfaceNumbers[kBookLowerPictureNumber]);
            UpperPicture = AcquireResident(list, data->InterfaceNumbers[kBookUpperPictureNumber]);
        } catch (...) {
            // The destructor does not run for an object whose constructor throws, so what was
            // acquired has to be given back here.
            list.Release(UpperPicture);
            list.Release(LowerPicture);
            list.Release(Background);
            throw;
        }
    }
    OnClick = [this](DXWin::TDXControl*) { CloseBook(); };
    OnKeyDown = [this](int32_t& key, DXWin::TDXShiftState shift) {
        if (shift & (DXWin::ssShift | DXWin::ssCtrl | DXWin::ssAlt)) return;
        if (key == 27 || key == 13 || key == 32) CloseBook();
    };
}

TScenarioBookWindow::~TScenarioBookWindow() {
    // If the global data has gone first, there is no list left to give the sprites back to.
    if (Data2::TGlobalData* data = Data2::GlobalData) {
        data->SpriteListB.Release(UpperPicture);
        data->SpriteListB.Release(LowerPicture);
        data->SpriteListB.Release(Background);
    }
    Runs.Clear();
}

void TScenarioBookWindow::CloseBook() {
    EndModal(1);
    Close();
}

void TScenarioBookWindow::SetText(const AnsiString& title, const AnsiString& text) {
    TextRect = RECT{150, 55, 480, 510};
    const int32_t width = TextRect.right - TextRect.left;
    // Starts at the text area's height, 510 - 55 = 455, so the title enters from the lower edge.
    Scroll = TextRect.bottom - TextRect.top;
    Runs.Clear();
    ParseColorText(text, Runs, width, GlobalFont(kBookTextFont), GlobalFont(kBookTitleFont),
                   GlobalFont(kBookItalicFont));
    Runs.Layout(width);
    // The height is only right after Layout has broken the runs to the width.
    TextHeight = Runs.Height();
    UpdateCounter = 0;
    Gfx::TFont* titleFont = GlobalFont(kBookTitleFont);
    Title = titleFont ? titleFont->WrapText(width, title) : title;
    // Adds one line of space under the title: two lines of 20 make a block of 60. Without a font
    // no title is drawn and the text starts where it would have been.
    TitleBlock = titleFont ? titleFont->TextHeight(Title) + titleFont->Height() : 0;
}

void TScenarioBookWindow::Update() {
    DXWin::TAlive alive(this);
    TOSKWindow::Update();
    if (!alive) return;
    // Counted as unsigned, so it wraps round instead of overflowing a signed value.
    UpdateCounter = int32_t(uint32_t(UpdateCounter) + 1);
    if (UpdateCounter % 10 == 0) --Scroll;
    // True once the text's last line is above the area. With a title block of 60 and a text of
    // 1000 that is at Scroll -1060, 1515 steps or 15150 updates after the start.
    if (int64_t(Scroll) + TitleBlock <= -int64_t(TextHeight)) CloseBook();
}

void TScenarioBookWindow::Paint(IDirectDrawSurface7* surface, const RECT& rect) {
    DXWin::TAlive alive(this);
    TOSKWindow::Paint(surface, rect);
    if (!alive) return;
    if (Background) Background->Draw(surface, 0, rect.left, rect.top, &rect);
    // TextRect is relative to the window, so it is moved to the place being painted; it also clips
    // the scrolling text.
    const RECT text{rect.left + TextRect.left, rect.top + TextRect.top, rect.left + TextRect.right,
                    rect.top + TextRect.bottom};
    if (Gfx::TFont* titleFont = GlobalFont(kBookTitleFont))
        titleFont->DrawText(surface, text.left, text.top + Scroll, Title, 0, &text);
    Runs.Draw(surface, text.left, text.top + Scroll + TitleBlock, &text);
    // Drawn after the text, whose area they overlap at both ends, so the lines slide in and out
    // beneath them.
    if (UpperPicture) UpperPicture->Draw(surface, 0, rect.left + 140, rect.top + 44, &rect);
    if (LowerPicture) LowerPicture->Draw(surface, 0, rect.left + 140, rect.top + 461, &rect);
}

void ShowScenarioBookWindow(const AnsiString& title, const AnsiString& text) {
    // This call owns the book, so it is also deleted when SetText throws.
    auto book = std::make_unique<TScenarioBookWindow>(WindowSystem, DXWin::wfModal | DXWin::wfCentre);
    book->SetText(title, text);
    book->ShowModal(false);
}

}  // namespace Main
