/*
 * Builds a window of toolkit controls and paints it with plain colour fills and one font. The
 * TDemo constructor creates the controls and hangs paint and click handlers on them; Render clears
 * the surface and lets the window system draw, which leads back into those handlers.
 * TMemoryDisplay owns the 16-bit surface and passes finished frames to the presenter. The handlers
 * and the tooltip keep plain pointers into the demo, so the window system must not draw once the
 * demo is gone.
 */
#include "tools/toolkit-demo/DemoScene.h"

#include "platform/Streams.h"
#include "platform/display/Present.h"
#include "tools/kit/FontWriter.h"

namespace ToolkitDemo {

using namespace DXWin;

namespace {

constexpr const char* kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The tooltip: a pale box with the hint in it, below and right of the mouse.
class TDemoTooltip : public TDXTooltip {
public:
    // The font is borrowed from the demo and may be null; the box is then sized by a guess of 8
    // pixels a letter and stays empty.
    explicit TDemoTooltip(Gfx::TFont* font) : font_(font) {}
    void Show(bool show) override { visible_ = show; }
    bool IsVisible() override { return visible_; }
    void SetText(const AnsiString& text) override { text_ = text; }
    void SetPosition(int32_t x, int32_t y) override {
        // Moves the box clear of the mouse: a position of (100, 100) puts the text at (112, 116).
        x_ = x + 12;
        y_ = y + 16;
    }
    void Update() override {}
    void Draw(IDirectDrawSurface7* surface) override {
        if (!visible_ || !surface) return;
        const int w = font_ ? font_->TextWidth(text_) : 8 * static_cast<int>(text_.size());
        const int h = font_ ? font_->Height() : 12;
        // The dark box is one pixel larger on each side than the pale one laid over it, which
        // leaves a thin frame.
        Fill(surface, RECT{x_ - 3, y_ - 1, x_ + w + 3, y_ + h + 1}, kText);
        Fill(surface, RECT{x_ - 2, y_, x_ + w + 2, y_ + h}, kTooltip);
        if (font_) font_->DrawText(surface, x_, y_, text_, kText);
    }

private:
    Gfx::TFont* font_;
    bool visible_ = false;
    AnsiString text_;
    int32_t x_ = 0, y_ = 0;
};

// Renders the face in memory, writes it in the engine's font format and loads it back. A failure,
// such as a missing font file, gives null, so users of the font have to test for it.
std::unique_ptr<Gfx::TFont> LoadFont() {
    try {
        kit::TrueTypeOptions options;
        options.pixelSize = 13;
        const kit::FontImage image = kit::RenderTrueTypeFont(kFontFile, options);
        TMemoryStream stream;
        kit::WriteFont(stream, image, 1);
        // Writing leaves the stream at its end; loading has to start from the beginning.
        stream.SetPosition(0);
        auto font = std::make_unique<Gfx::TFont>();
        font->LoadFromStream(stream);
        return font;
    } catch (const std::exception&) {
        return nullptr;  // the scene draws without text
    }
}

}  // namespace

void Fill(IDirectDrawSurface7* surface, const RECT& r, uint32_t colour) {
    // Empty or inverted rectangles are dropped here, so callers can shrink a rectangle without
    // checking what is left.
    if (!surface || r.right <= r.left || r.bottom <= r.top) return;
    TDDBltFx fx;
    fx.fillColor = colour;
    RECT clipped = r;
    surface->Blt(&clipped, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
}

// --- TMemoryDisplay ---

TMemoryDisplay::TMemoryDisplay() {
    DirectDrawCreateEx(nullptr, directDraw_);
    TDDSurfaceDesc d;
    d.flags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    d.width = 800;
    d.height = 600;
    // LockBackBuffer reports 16 bits per pixel to match this format; change both together.
    d.pixelFormat = PixelFormat565();
    d.caps.caps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
    // If either creation fails, back_ stays null: locking then reports false and Present shows
    // nothing.
    if (directDraw_) directDraw_->CreateSurface(d, back_);
}

// After true the surface stays locked and lock.Bits points straight into it, so the caller must
// finish reading before UnlockBackBuffer. After false there is nothing to unlock.
bool TMemoryDisplay::LockBackBuffer(DXApp::TBackBufferLock& lock) {
    TDDSurfaceDesc d;
    if (!back_ || back_->Lock(nullptr, d, DDLOCK_WAIT) != DD_OK) return false;
    lock.Bits = static_cast<const uint8_t*>(d.surface);
    lock.Pitch = d.pitch;
    lock.Width = static_cast<int32_t>(d.width);
    lock.Height = static_cast<int32_t>(d.height);
    lock.BitsPerPixel = 16;
    return true;
}

void TMemoryDisplay::UnlockBackBuffer() {
    if (back_) back_->Unlock(nullptr);
}

void TMemoryDisplay::Present() {
    // Runs before the surface is locked, and even when there is no back buffer.
    RunBeforePresent();
    TDDSurfaceDesc d;
    if (!back_ || back_->Lock(nullptr, d, DDLOCK_WAIT | DDLOCK_READONLY) != DD_OK) return;
    TFrameView frame;
    frame.pixels = static_cast<const uint8_t*>(d.surface);
    frame.width = d.width;
    frame.height = d.height;
    frame.pitch = d.pitch;
    // The view points into the locked surface and holds no copy, so the unlock has to come after
    // this call.
    PresentFrame(frame);
    back_->Unlock(nullptr);
}

// --- TDemo ---

TDemo::TDemo(TDXWindowSystem* windowSystem) : WindowSystem(windowSystem), font_(LoadFont()) {
    // font_ is set in the initialiser list, so it is ready here.
    windowSystem->SetTooltip(new TDemoTooltip(font_.get()));

    Window = new TDXWindow(windowSystem, wfCentre | wfCaptionDrag, 24);
    Window->SetSize(480, 340);
    Window->Caption = "Toolkit";
    Window->OnPaint = {this, &TDemo::PaintWindow};

    OkButton = new TDXButton(Window, Window, cfTabStop);
    OkButton->SetBoundsRect(RECT{250, 290, 350, 320});
    OkButton->Caption = "OK";
    OkButton->Hint = "Closes the demo";
    OkButton->SetDefault(true);
    // The lambda captures the demo and reads OkButton when it paints. It is needed because
    // PaintButton serves both buttons and must be told which one.
    OkButton->OnPaint = [this](IDirectDrawSurface7* s, const RECT& r) { PaintButton(OkButton, s, r); };
    OkButton->OnClick = [](TDXControl*) { DXApp::Application->Quit(); };

    CancelButton = new TDXButton(Window, Window, cfTabStop);
    CancelButton->SetBoundsRect(RECT{360, 290, 460, 320});
    CancelButton->Caption = "Cancel";
    CancelButton->Hint = "Esc does the same";
    CancelButton->SetCancel(true);
    CancelButton->OnPaint = [this](IDirectDrawSurface7* s, const RECT& r) { PaintButton(CancelButton, s, r); };
    CancelButton->OnClick = [](TDXControl*) { DXApp::Application->Quit(); };

    CheckBox = new TDXCheckBox(Window, Window);
    CheckBox->SetBoundsRect(RECT{20, 50, 36, 66});
    CheckBox->Caption = "Check box";
    CheckBox->Hint = "Click to toggle";
    CheckBox->Checked = true;
    CheckBox->OnPaint = {this, &TDemo::PaintCheckBox};

    ScrollBar = new TDXScrollBar(Window, false, 16, 24);
    ScrollBar->SetBoundsRect(RECT{20, 110, 220, 126});
    ScrollBar->Max = 10;
    ScrollBar->Position = 3;
    ScrollBar->UpdatePosition(false);
    ScrollBar->Hint = "Scroll bar";
    ScrollBar->OnPaint = [this](IDirectDrawSurface7* s, const RECT& r) { PaintScrollBar(ScrollBar, s, r); };

    // Made before the list box, whose constructor takes it.
    ListScrollBar = new TDXScrollBar(Window, true, 16, 24);
    ListScrollBar->SetSize(16, 0);
    ListScrollBar->OnPaint = [this](IDirectDrawSurface7* s, const RECT& r) { PaintScrollBar(ListScrollBar, s, r); };
    ListBox = new TDXListBox(Window, 180, 20, ListScrollBar);
    ListBox->SetPosition(260, 50);
    ListBox->VisibleRows = 10;
    // With 10 rows visible, 25 items leave 15 to scroll through.
    ListBox->ItemCount = 25;
    ListBox->Selected = 2;
    ListBox->Hint = "List box";
    ListBox->UpdateLayout();
    ListBox->OnPaint = [](IDirectDrawSurface7* s, const RECT& r) { Fill(s, r, kLight); };
    ListBox->OnDrawItem = {this, &TDemo::DrawItem};

    // Shown only when the controls exist, since PaintWindow reads ScrollBar.
    Window->Show();
    windowSystem->ProcessRequests();
}

// Frees the font only; the controls belong to the window system.
TDemo::~TDemo() = default;

void TDemo::Render(IDirectDrawSurface7* surface) {
    // Covers the whole back buffer, so nothing of the previous frame remains.
    Fill(surface, RECT{0, 0, 800, 600}, kDesktop);
    WindowSystem->Draw(surface);
}

void TDemo::Text(IDirectDrawSurface7* surface, int x, int y, const AnsiString& text, uint32_t colour) {
    if (font_) font_->DrawText(surface, x, y, text, colour);
}

void TDemo::PaintWindow(IDirectDrawSurface7* surface, const RECT& r) {
    // Reaches one pixel beyond the window; the face painted over it leaves that pixel as a dark
    // border.
    Fill(surface, RECT{r.left - 1, r.top - 1, r.right + 1, r.bottom + 1}, kText);
    Fill(surface, r, kFace);
    Fill(surface, RECT{r.left, r.top, r.right, r.top + Window->CaptionHeight}, kCaptionBar);
    Text(surface, r.left + 8, r.top + 5, Window->Caption, kLight);
    // Read at each paint, so the number follows the bar.
    Text(surface, r.left + 20, r.top + 90, "Scroll bar: " + IntToStr(ScrollBar->Position), kText);
    Text(surface, r.left + 20, r.top + 150, "Tab moves the focus, Enter clicks,", kText);
    Text(surface, r.left + 20, r.top + 168, "Esc cancels; drag the caption.", kText);
}

void TDemo::PaintButton(TDXButton* button, IDirectDrawSurface7* surface, const RECT& r) {
    // The first match wins: disabled, then pressed under the mouse, then hot. A button held down
    // while the mouse has moved off it looks plain again.
    const uint32_t face = !button->IsEnabled() ? kTrack
                          : (button->Flags & cfPressed) && (button->Flags & cfHot) ? kFacePressed
                          : (button->Flags & cfHot) ? kFaceHot
                                                    : kFace;
    Fill(surface, r, button->IsFocused() || button->Default ? kText : kTrack);
    Fill(surface, RECT{r.left + 2, r.top + 2, r.right - 2, r.bottom - 2}, face);
    const int tw = font_ ? font_->TextWidth(button->Caption) : 0;
    const int th = font_ ? font_->Height() : 0;
    // Centres the caption: between 250 and 350 a text 20 wide starts at 290.
    Text(surface, (r.left + r.right - tw) / 2, (r.top + r.bottom - th) / 2, button->Caption, kText);
}

void TDemo::PaintCheckBox(IDirectDrawSurface7* surface, const RECT& r) {
    Fill(surface, r, kText);
    Fill(surface, RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, (CheckBox->Flags & cfHot) ? kFaceHot : kLight);
    // Four pixels in from each side, so a box of 16 holds a mark of 8.
    if (CheckBox->Checked) Fill(surface, RECT{r.left + 4, r.top + 4, r.right - 4, r.bottom - 4}, kCheckMark);
    // The caption stands to the right of the control's own rectangle.
    Text(surface, r.right + 6, r.top + 1, CheckBox->Caption, kText);
}

void TDemo::PaintScrollBar(TDXScrollBar* bar, IDirectDrawSurface7* surface, const RECT& r) {
    // The parts come from the bar itself, so this serves both the horizontal and the vertical bar.
    // The track goes first, as arrows and thumb are painted over it.
    Fill(surface, bar->GetTrackRect(), kTrack);
    const RECT dec = bar->GetDecArrowRect(), inc = bar->GetIncArrowRect();
    Fill(surface, dec, (bar->DecState & spPressed) ? kFacePressed : kFaceHot);
    Fill(surface, inc, (bar->IncState & spPressed) ? kFacePressed : kFaceHot);
    Fill(surface, bar->GetThumbRect(), (bar->ThumbState & spPressed) ? kText : kThumb);
}

void TDemo::DrawItem(IDirectDrawSurface7* surface, const RECT& row, bool hot, bool selected, int32_t index) {
    // Selection wins over hover. A row with neither keeps the light ground from the list box's own
    // paint handler.
    if (selected) Fill(surface, row, kSelection);
    else if (hot) Fill(surface, row, kFaceHot);
    // Indices count from 0, labels from 1: the row selected at the start, index 2, reads "Item 3".
    Text(surface, row.left + 6, row.top + 3, "Item " + IntToStr(index + 1), selected ? kLight : kText);
}

}  // namespace ToolkitDemo
