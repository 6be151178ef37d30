/*
 * Drives parchment scrolls whose visible band grows from the middle of the window and shrinks back
 * to it. SetVisible starts a movement by noting its state and start time; each Update then works
 * out Band from the time passed, and Paint and GetTextClipRect place what they handle by that
 * Band. Hiding is therefore delayed: the window's visible flag falls in the Update that finds the
 * roll-up over. The two dialogs build on the horizontal scroll and clip their buttons and texts to
 * the band, so the content appears along with the parchment.
 */
#include "ui/game/Scrolls.h"

#include <algorithm>

#include "engine/Data2/Data2.h"
#include "engine/Gfx/Font.h"
#include "engine/Gfx/Sprite.h"
#include "ui/game/Buttons.h"

namespace Main {

namespace {

constexpr int32_t kQuestionFont = 3;  // measures the question
constexpr int32_t kDialogFont = 4;    // draws the texts
constexpr int32_t kYesNoMaxWidth = 572;
constexpr int32_t kRodStep = 7;       // pixels of movement per rod frame

// The rod's frame for a scroll whose band starts `a` pixels in, and the
// mirrored frame of the other rod; false when the rod has no frame to turn.
bool RodFrames(const Gfx::TSprite* rod, int32_t a, int32_t& frame, int32_t& mirrored) {
    const int32_t n = rod ? rod->GetAnimationLength() : 0;
    if (n <= 0) return false;
    // Each kRodStep pixels give the next frame, wrapping at n: with 8 frames and a = 17, frame is
    // 17 / 7 = 2 and the other rod gets 8 - 1 - 2 = 5.
    frame = (a / kRodStep) % n;
    // The remainder takes the sign of a, so a negative a is brought back into 0..n-1.
    if (frame < 0) frame += n;
    mirrored = n - 1 - frame;
    return true;
}

// Showing starts unrolling with its sound (true: the window is to be shown
// now); hiding starts rolling up with the other sound, unless it already
// does; the window then stays visible until it has rolled up.
bool StartMovement(bool show, bool visible, int32_t& state, int32_t& startTime) {
    // A window that is rolling up still counts as visible, so a request to show it then changes
    // nothing and the roll-up goes on.
    if (show == visible) return false;
    if (show) {
        PlayInterfaceSound(kScrollOpenSound);
        startTime = GameTime();
        state = ssUnrolling;
        return true;
    }
    if (state != ssRollingUp) {
        PlayInterfaceSound(kScrollCloseSound);
        startTime = GameTime();
        state = ssRollingUp;
    }
    return false;
}

// Brings the band up to date from the clock. When a movement ends the state falls back to ssStill,
// so rolledUp is true for a single update and the caller hides the window once.
void HoldBand(int32_t& state, int32_t& band, int32_t length, int32_t rodSize, int32_t startTime, bool& rolledUp) {
    rolledUp = false;
    bool finished = false;
    // Widened before subtracting, so the difference of the two times cannot overflow.
    band = ScrollBand(state, length, rodSize, int64_t(GameTime()) - startTime, finished);
    if (!finished) return;
    // Has to be read before the next line resets the state.
    rolledUp = state == ssRollingUp;
    state = ssStill;
}

}  // namespace

// The band moves linearly in time. For length 400 and rod size 20 it runs from 40 to 400 in 800
// ms; 400 ms into unrolling it is 360 * 400 / 800 + 40 = 220. A still scroll has its full length.
int32_t ScrollBand(int32_t state, int32_t length, int32_t rodSize, int64_t elapsed, bool& finished) {
    finished = false;
    const int64_t h = length, r2 = 2 * int64_t(rodSize), t = 2 * h;
    const int64_t e = std::max<int64_t>(elapsed, 0);
    if (state == ssUnrolling) {
        // At e == t the formula below already gives the end value, and finished follows at the
        // next later time. A length of zero or less ends at once, which also keeps t from being a
        // zero divisor.
        if (e > t || t <= 0) {
            finished = true;
            return int32_t(h);
        }
        return int32_t((h - r2) * e / t + r2);
    }
    if (state == ssRollingUp) {
        if (e > t || t <= 0) {
            finished = true;
            return int32_t(r2);
        }
        // The unrolling run backwards: with length 400 and rod size 20, 200 ms in, the band is 360
        // * 600 / 800 + 40 = 310.
        return int32_t((h - r2) * (t - e) / t + r2);
    }
    return int32_t(h);
}

// ---- vertical scroll ------------------------------------------------------------------

TVertScrollWindow::TVertScrollWindow(DXWin::TDXWindowSystem* windowSystem, DXWin::TDXControlFlags flags)
    : TOSKWindow(windowSystem, flags) {
    Parchment = GlobalSprite(kVertParchmentSprite);
    Rod = GlobalSprite(kVertRodSprite);
    ParchmentWidth = SpriteWidthOr(Parchment, 100);
    MaxHeight = SpriteHeightOr(Parchment, 400);
    RodWidth = SpriteWidthOr(Rod, 120);
    RodHeight = SpriteHeightOr(Rod, 20);
    SetSize(ParchmentWidth, MaxHeight);
}

void TVertScrollWindow::SetVisible(bool show) {
    // The base is called for showing alone. On hiding, the flag stays up until Update has finished
    // the roll-up; otherwise the movement would not be seen.
    if (StartMovement(show, IsVisible(), State, StartTime)) TOSKWindow::SetVisible(true);
}

void TVertScrollWindow::Update() {
    DXWin::TAlive alive(this);
    TOSKWindow::Update();
    if (!alive) return;
    // The lower bound is applied last and wins, so the two rods fit even where MaxHeight is
    // smaller. This must come before HoldBand, which takes Height as the full length.
    Height = std::max(std::min(Height, MaxHeight), 2 * RodHeight);
    Width = ParchmentWidth;
    // Sets the flag itself, without going through SetVisible and StartMovement again, so the
    // window stays visible for as long as it unrolls.
    if (State == ssUnrolling) Flags |= DXWin::cfVisible;
    bool rolledUp = false;
    HoldBand(State, Band, Height, RodHeight, StartTime, rolledUp);
    if (!rolledUp) return;
    // The base version is needed here: the window is still visible and its state is ssStill again,
    // so this class's SetVisible(false) would start a second roll-up.
    TOSKWindow::SetVisible(false);
    if (FreeWhenRolledUp) Flags |= DXWin::wfRequestClose;
}

void TVertScrollWindow::CloseAtOnce() {
    // Drops any running movement, so the next Update finds no roll-up to finish.
    State = ssStill;
    TOSKWindow::SetVisible(false);
    Close();
    if (FreeWhenRolledUp) Flags |= DXWin::wfRequestClose;
}

void TVertScrollWindow::GetTextClipRect(RECT& rect) {
    const RECT r = GetScreenRect();
    // The band is centred: with Height 400 and Band 220 it starts 90 pixels below the window's top
    // and ends 90 above its bottom.
    const int32_t top = r.top + (Height - Band) / 2;
    rect = RECT{r.left, top, r.left + Width, top + Band};
}

// Draws from back to front: the parchment cut to the band, then the window's own content, then the
// rods over the band's two edges.
void TVertScrollWindow::Paint(IDirectDrawSurface7* surface, const RECT& rect) {
    const int32_t a = (Height - Band) / 2;
    if (Parchment) {
        const RECT band{rect.left, rect.top + a, rect.right, rect.top + a + Band};
        // The sprite keeps its full size and is centred on the window, the clip showing its middle
        // part: with MaxHeight 400 and Height 300 it is drawn from 50 pixels above the window.
        Parchment->Draw(surface, 0, rect.left, rect.top - (MaxHeight - Height) / 2, &band);
    }
    DXWin::TAlive alive(this);
    TOSKWindow::Paint(surface, rect);
    if (!alive) return;
    int32_t frame = 0, mirrored = 0;
    if (!RodFrames(Rod, a, frame, mirrored)) return;
    // Centres the rods across the parchment: a rod of 120 on a width of 100 sticks out 10 pixels
    // at either side.
    const int32_t x = rect.left - (RodWidth - Width) / 2;
    // Half a rod lies beyond the band's edge. The two rods take mirrored frames, so they turn in
    // opposite directions.
    Rod->Draw(surface, frame, x, rect.top + a - RodHeight / 2);
    Rod->Draw(surface, mirrored, x, rect.top + a + Band - RodHeight / 2);
}

// ---- horizontal scroll -------------------------------------------------------------------

THorizScrollWindow::THorizScrollWindow(DXWin::TDXWindowSystem* windowSystem, DXWin::TDXControlFlags flags)
    : TOSKWindow(windowSystem, flags) {
    Parchment = GlobalSprite(kHorizParchmentSprite);
    Rod = GlobalSprite(kHorizRodSprite);
    MaxWidth = SpriteWidthOr(Parchment, 400);
    ParchmentHeight = SpriteHeightOr(Parchment, 100);
    RodWidth = SpriteWidthOr(Rod, 20);
    RodHeight = SpriteHeightOr(Rod, 120);
    SetSize(MaxWidth, ParchmentHeight);
}

// Computed in 64 bits, so callers may add margins before the limit applies. With MaxWidth 400 and
// RodWidth 20, a request of 900 gives 400 and one of 10 gives 40.
int32_t THorizScrollWindow::HeldWidth(int64_t width) const {
    return int32_t(std::max<int64_t>(std::min<int64_t>(width, MaxWidth), 2 * int64_t(RodWidth)));
}

void THorizScrollWindow::SetVisible(bool show) {
    if (StartMovement(show, IsVisible(), State, StartTime)) TOSKWindow::SetVisible(true);
}

void THorizScrollWindow::Update() {
    DXWin::TAlive alive(this);
    TOSKWindow::Update();
    if (!alive) return;
    // Enforced at each update, so a width set from outside lasts only if HeldWidth leaves it
    // unchanged.
    Width = HeldWidth(Width);
    Height = ParchmentHeight;
    if (State == ssUnrolling) Flags |= DXWin::cfVisible;
    bool rolledUp = false;
    HoldBand(State, Band, Width, RodWidth, StartTime, rolledUp);
    // Calls the base for the same reason as the vertical scroll; this scroll has no freeing of its
    // own after the roll-up.
    if (rolledUp) TOSKWindow::SetVisible(false);
}

void THorizScrollWindow::GetTextClipRect(RECT& rect) {
    const RECT r = GetScreenRect();
    const int32_t left = r.left + (Width - Band) / 2;
    rect = RECT{left, r.top, left + Band, r.top + Height};
}

void THorizScrollWindow::Paint(IDirectDrawSurface7* surface, const RECT& rect) {
    const int32_t a = (Width - Band) / 2;
    if (Parchment) {
        const RECT band{rect.left + a, rect.top, rect.left + a + Band, rect.bottom};
        Parchment->Draw(surface, 0, rect.left - (MaxWidth - Width) / 2, rect.top, &band);
    }
    DXWin::TAlive alive(this);
    TOSKWindow::Paint(surface, rect);
    if (!alive || !Data2::GlobalData) return;
    int32_t frame = 0, mirrored = 0;
    if (!RodFrames(Rod, a, frame, mirrored)) return;
    const int32_t y = rect.top - (RodHeight - ParchmentHeight) / 2;
    // Here the first rod takes the mirrored frame, the reverse of the vertical scroll.
    Rod->Draw(surface, mirrored, rect.left + a - RodWidth / 2, y);
    Rod->Draw(surface, frame, rect.left + a + Band - RodWidth / 2, y);
}

// ---- yes/no question ---------------------------------------------------------------------

namespace {

// The button is a child of the window. Its answer travels in ModalResult; the click handler adds
// just the sound. Caption and font are set before AutoSize so that the size can follow from them.
TTextButton* MakeAnswerButton(THorizScrollWindow* window, const char* caption, int32_t result) {
    auto* button = new TTextButton(window, window);
    button->Caption = caption;
    button->Hint = caption;
    button->ModalResult = result;
    button->SetFont(GlobalFont(kDialogFont));
    button->AutoSize();
    button->OnClick = [](DXWin::TDXControl*) { PlayInterfaceSound(kInterfaceClick); };
    return button;
}

}  // namespace

THorizYesNoDialog::THorizYesNoDialog(DXWin::TDXWindowSystem* windowSystem)
    : THorizScrollWindow(windowSystem, DXWin::wfModal | DXWin::wfCentre) {
    YesButton = MakeAnswerButton(this, "Yes", kYesResult);
    YesButton->SetDefault(true);
    // Provisional places for the full parchment; Layout moves both buttons once a question is set.
    YesButton->SetPosition(Width / 2 - YesButton->Width - 20, Height - YesButton->Height - 5);
    NoButton = MakeAnswerButton(this, "No", kNoResult);
    NoButton->SetCancel(true);
    NoButton->SetPosition(Width / 2 + 20, Height - NoButton->Height - 5);
    OnPaint = DXWin::TPaintEvent(this, &THorizYesNoDialog::PaintQuestion);
}

void THorizYesNoDialog::SetText(const AnsiString& question) {
    Question = question;
    Gfx::TFont* font = GlobalFont(kQuestionFont);
    // A question 300 pixels wide asks for 400. Without a font the request is the bare margin of
    // 100, which HeldWidth may still raise.
    Layout(int32_t(std::min<int64_t>(int64_t(font ? font->TextWidth(question) : 0) + 100, INT32_MAX)));
}

void THorizYesNoDialog::Layout(int32_t width) {
    // The width the scroll's update keeps, so the buttons stay where they are put.
    const int32_t w = HeldWidth(std::min(width, kYesNoMaxWidth));
    SetSize(w, ParchmentHeight);
    // Each button keeps w / 6 from the middle: at w = 480 "Yes" ends at 160 and "No" starts at
    // 320.
    YesButton->SetPosition(w / 2 - YesButton->Width - w / 6, Height - YesButton->Height - 30);
    NoButton->SetPosition(w / 2 + w / 6, Height - NoButton->Height - 30);
}

void THorizYesNoDialog::Update() {
    DXWin::TAlive alive(this);
    THorizScrollWindow::Update();
    if (!alive) return;
    RECT band;
    // Taken after the base update, which has just set Band; earlier, the buttons would be clipped
    // to the previous band.
    GetTextClipRect(band);
    YesButton->SetClipRect(band);
    NoButton->SetClipRect(band);
}

void THorizYesNoDialog::PaintQuestion(IDirectDrawSurface7* surface, const RECT& rect) {
    Gfx::TFont* measure = GlobalFont(kQuestionFont);
    Gfx::TFont* font = GlobalFont(kDialogFont);
    // The question is measured in one font and drawn in another. One that measures as wide as the
    // window or wider is not drawn.
    if (!measure || !font || measure->TextWidth(Question) >= Width) return;
    RECT band;
    GetTextClipRect(band);
    font->DrawText(surface, rect.left + Width / 2 - font->TextWidth(Question) / 2,
                   rect.top + Height / 2 - font->Height() / 2, Question, 0, &band);
}

// ---- message -------------------------------------------------------------------------------

THorizInfoDialog::THorizInfoDialog(DXWin::TDXWindowSystem* windowSystem)
    : THorizScrollWindow(windowSystem, DXWin::wfModal | DXWin::wfCentre) {
    Label = new TOSKLabel(this, this, DXWin::cfEnabled | DXWin::cfVisible);
    Label->SetFont(GlobalFont(kDialogFont));
    // The label asks for the band through this handler, so no Update override has to pass it on.
    // The cast gives the event the class that declares the method.
    Label->SetClipHandler(TClipEvent(static_cast<THorizScrollWindow*>(this), &THorizScrollWindow::GetTextClipRect));
    OnClick = [this](DXWin::TDXControl*) {
        EndModal(1);
        Close();
    };
}

void THorizInfoDialog::SetText(const AnsiString& text) {
    Gfx::TFont* font = GlobalFont(kDialogFont);
    const AnsiString wrapped = font ? font->WrapText(MaxWidth, text) : text;
    const int32_t w = font ? font->MaxLineWidth(wrapped) : 0;
    const int32_t h = font ? font->TextHeight(wrapped) : 0;
    // Centred in the width the scroll's update keeps, so a long line shows whole.
    SetSize(HeldWidth(int64_t(w) + 200), ParchmentHeight);
    // Uses the Width just set by SetSize, so the order matters: a text of 150 gives a window of
    // 350 and a label at 175 - 75 = 100, provided MaxWidth allows 350.
    Label->SetPosition(Width / 2 - w / 2, Height / 2 - h / 2);
    Label->SetSize(w, h);
    Label->SetText(wrapped);
}

}  // namespace Main
