// The standard controls: button, check box, scroll bar and list box. They
// keep state and call closures; their owners draw them.
#include <algorithm>
#include <limits>

#include "engine/DXApp/DXApp.h"
#include "engine/DXWin/DXWin.h"

namespace DXWin {

namespace {

// Right and bottom are excluded, so two rectangles that share an edge never both claim a point.
bool PointIn(const RECT& r, int32_t x, int32_t y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

int32_t UpdateCount() { return DXApp::Application ? DXApp::Application->UpdateCount : 0; }

POINT ApplicationMouse() {
    return DXApp::Application ? POINT{DXApp::Application->MouseX, DXApp::Application->MouseY} : POINT{0, 0};
}

// Callers compute in 64 bits and narrow here, so an overflowing sum stops at the limit instead of
// wrapping: INT32_MAX + 1 stays INT32_MAX.
int32_t Clamp32(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

}  // namespace

// --- TDXButton ---

TDXButton::TDXButton(TDXGroup* parent, TDXWindow* window, TDXControlFlags flags)
    : TDXControl(parent, window, flags | cfEnabled | cfVisible) {}

// The base destructor clears the tab slot only; these two window pointers must be dropped here or
// they would dangle. Another button's role is left alone.
TDXButton::~TDXButton() {
    if (Window) {
        if (Window->DefaultButton == this) Window->DefaultButton = nullptr;
        if (Window->CancelButton == this) Window->CancelButton = nullptr;
    }
}

void TDXButton::SetDefault(bool flag) {
    Default = flag;
    if (!Window) return;
    if (flag) Window->DefaultButton = this;
    else if (Window->DefaultButton == this) Window->DefaultButton = nullptr;
}

void TDXButton::SetCancel(bool flag) {
    Cancel = flag;
    if (!Window) return;
    if (flag) Window->CancelButton = this;
    else if (Window->CancelButton == this) Window->CancelButton = nullptr;
}

void TDXButton::KeyPress(int8_t& character) {
    TAlive alive(this);
    OnKeyPress(character);
    if (!alive) return;
    // 13 is the carriage return sent by Enter. It is zeroed before Click, which may delete the
    // button, and the zero reaches later controls through HandleMessage.
    if (IsFocused() && character == 13) {
        character = 0;
        Click();
    }
}

void TDXButton::Click() {
    TAlive alive(this);
    OnClick(this);
    if (!alive) return;
    // A ModalResult of 0 means that a click leaves the window open. It is read after OnClick, so
    // the handler can set or clear it to decide whether the window closes.
    if (ModalResult != 0 && Window) {
        Window->ModalResult = ModalResult;
        Window->Close();
    }
}

// --- TDXCheckBox ---

TDXCheckBox::TDXCheckBox(TDXGroup* parent, TDXWindow* window) : TDXControl(parent, window, cfEnabled | cfVisible) {}

void TDXCheckBox::Click() {
    TAlive alive(this);
    // The handler runs before the flip, so inside OnClick Checked still holds the old value.
    OnClick(this);
    if (alive) Checked = !Checked;
}

// --- TDXScrollBar ---

TDXScrollBar::TDXScrollBar(TDXGroup* parent, bool vertical, int32_t arrowSize, int32_t thumbSize)
    : TDXControl(parent, nullptr, cfEnabled | cfVisible), Vertical(vertical), ArrowSize(arrowSize),
      ThumbSize(thumbSize) {}

// Moves without regard to Min and Max; UpdatePosition has to follow to bring the value back into
// range and report it.
void TDXScrollBar::Step(int32_t delta) { Position = Clamp32(int64_t(Position) + delta); }

void TDXScrollBar::UpdatePosition(bool notify) {
    if (Position < Min) Position = Min;
    else if (Position > Max) Position = Max;
    const bool changed = Position != LastNotified;
    // Recorded even when notify is false, so a silent change is not reported by a later call. It
    // is stored before OnChange, which may delete the bar or change the position again.
    LastNotified = Position;
    if (notify && changed && OnChange) OnChange(this);
}

// The part rectangles are in screen coordinates, like the application's mouse position, so client
// points must be converted before they are compared.
RECT TDXScrollBar::GetDecArrowRect() const {
    RECT r = GetScreenRect();
    if (Vertical) r.bottom = r.top + ArrowSize;
    else r.right = r.left + ArrowSize;
    return r;
}

RECT TDXScrollBar::GetIncArrowRect() const {
    RECT r = GetScreenRect();
    if (Vertical) r.top = r.bottom - ArrowSize;
    else r.left = r.right - ArrowSize;
    return r;
}

RECT TDXScrollBar::GetTrackRect() const {
    RECT r = GetScreenRect();
    if (Vertical) {
        r.top += ArrowSize;
        r.bottom -= ArrowSize;
    } else {
        r.left += ArrowSize;
        r.right -= ArrowSize;
    }
    return r;
}

// The thumb keeps one pixel free at both ends of the track. With a track of 100, a thumb of 20,
// Min 0, Max 10 and Position 5, the offset is 5 * 78 / 10 = 39, so the thumb covers 40 to 60 from
// the track start; at Position 10 it covers 79 to 99.
RECT TDXScrollBar::GetThumbRect() const {
    RECT t = GetTrackRect();
    int32_t& start = Vertical ? t.top : t.left;
    int32_t& end = Vertical ? t.bottom : t.right;
    const int64_t length = int64_t(end) - start;
    int64_t offset = 0;
    if (Max > Min) offset = (int64_t(Position) - Min) * (length - ThumbSize - 2) / (int64_t(Max) - Min);
    start = Clamp32(int64_t(start) + offset + 1);
    end = Clamp32(int64_t(start) + ThumbSize);
    return t;
}

// The inverse of GetThumbRect: the point is where the thumb's leading edge would be, in screen
// coordinates. UpdatePosition should follow to keep the result within Min and Max.
int32_t TDXScrollBar::PositionFromPoint(int32_t x, int32_t y) const {
    // An empty or inverted range (max <= min, also max = min - 1) has one answer.
    if (Max <= Min) return Min;
    const RECT t = GetTrackRect();
    int64_t start = Vertical ? t.top : t.left;
    int64_t end = Vertical ? t.bottom : t.right;
    const int64_t length = Vertical ? Height : Width;
    const int64_t range = int64_t(Max) - Min + 1;
    const int64_t cell = (length - 2 * int64_t(ArrowSize)) / range;
    // A thumb at least as large as one position's share of the track cannot bring its centre to
    // the track ends, so half a thumb is cut from both sides of the usable span.
    if (ThumbSize >= cell) {
        start += ThumbSize / 2;
        end -= ThumbSize / 2;
    }
    // Guards the division below, whose divisor would be zero or negative on so short a track.
    if (end - start <= 2) return Min;
    // Shifts from the thumb's leading edge to its centre. With the track of 100 starting at 0, a
    // thumb of 20 and range 11, the span is 10 to 90; point 40 gives c = 50 and 11 * 39 / 78 = 5,
    // the position that GetThumbRect draws at 40.
    const int64_t c = int64_t(Vertical ? y : x) + ThumbSize / 2;
    if (c < start + 1) return Min;
    if (c > end - 1) return Max;
    return Clamp32(range * (c - start - 1) / (end - start - 2) + Min);
}

void TDXScrollBar::MouseDown(TDXMouseButton button, TDXShiftState shift, int32_t x, int32_t y) {
    TAlive alive(this);
    TDXControl::MouseDown(button, shift, x, y);
    if (!alive || button != mbLeft) return;
    const POINT p = ClientToScreen(POINT{x, y});
    // All three parts are released first, so at most one is pressed after a click.
    DecState &= ~spPressed;
    IncState &= ~spPressed;
    ThumbState &= ~spPressed;
    if (PointIn(GetDecArrowRect(), p.x, p.y)) {
        DecState |= spPressed;
        // The repeat interval in Update is counted from this press, which already makes the first
        // step.
        LastStep = UpdateCount();
        Step(-1);
        UpdatePosition(true);
        if (alive) ScrollClick();
    } else if (PointIn(GetIncArrowRect(), p.x, p.y)) {
        IncState |= spPressed;
        LastStep = UpdateCount();
        Step(1);
        UpdatePosition(true);
        if (alive) ScrollClick();
    } else if (const RECT thumb = GetThumbRect(); PointIn(thumb, p.x, p.y)) {
        ThumbState |= spPressed;
        // Keeps the grabbed spot under the pointer: with the thumb's left edge at 40 and a press
        // at 45 the offset is 5, and a pointer at 60 later asks for an edge at 55.
        DragOffsetX = p.x - thumb.left;
        DragOffsetY = p.y - thumb.top;
        ScrollClick();
    }
}

void TDXScrollBar::MouseUp(TDXMouseButton button, TDXShiftState shift, int32_t x, int32_t y) {
    TAlive alive(this);
    // The base call comes first, so OnClick and OnMouseUp still see which part was pressed.
    TDXControl::MouseUp(button, shift, x, y);
    if (!alive || button != mbLeft) return;
    DecState &= ~spPressed;
    IncState &= ~spPressed;
    ThumbState &= ~spPressed;
}

void TDXScrollBar::Update() {
    TAlive alive(this);
    OnUpdate(this);
    if (!alive) return;
    // The pointer is polled from the application rather than taken from messages, so dragging the
    // thumb goes on when the pointer is off the bar.
    const POINT m = ApplicationMouse();
    if (ThumbState & spPressed) {
        Position = PositionFromPoint(Clamp32(int64_t(m.x) - DragOffsetX), Clamp32(int64_t(m.y) - DragOffsetY));
        UpdatePosition(true);
        if (!alive) return;
    }
    const int32_t count = UpdateCount();
    // One arrow: steps when held and the interval has passed or the mouse just came back onto it.
    auto arrow = [&](uint32_t& state, int32_t delta) {
        if ((state & spPressed) &&
            (static_cast<int32_t>(static_cast<uint32_t>(count) - static_cast<uint32_t>(LastStep)) == RepeatInterval ||
             !(state & spHot))) {
            LastStep = count;
            Step(delta);
            UpdatePosition(true);
            if (!alive) return;
        }
        state |= spHot;
    };
    if (PointIn(GetDecArrowRect(), m.x, m.y)) {
        arrow(DecState, -1);
        return;
    }
    DecState &= ~spHot;
    if (PointIn(GetIncArrowRect(), m.x, m.y)) {
        arrow(IncState, 1);
        return;
    }
    IncState &= ~spHot;
    if (PointIn(GetThumbRect(), m.x, m.y)) ThumbState |= spHot;
    else ThumbState &= ~spHot;
}

void TDXScrollBar::WheelUp() {
    TAlive alive(this);
    // The position is already moved and OnChange already called when OnWheelUp runs, so that
    // handler sees the new value.
    Step(-1);
    UpdatePosition(true);
    if (alive) OnWheelUp(this);
}

void TDXScrollBar::WheelDown() {
    TAlive alive(this);
    Step(1);
    UpdatePosition(true);
    if (alive) OnWheelDown(this);
}

// --- TDXListBox ---

TDXListBox::TDXListBox(TDXGroup* parent, int32_t itemWidth, int32_t rowHeight, TDXScrollBar* scrollBar)
    : TDXControl(parent, nullptr, cfEnabled | cfVisible), ItemWidth(itemWidth), RowHeight(rowHeight) {
    // The bar must be attached before UpdateLayout, which sizes and places it next to the list.
    SetScrollBar(scrollBar);
    UpdateLayout();
}

// The bar is not owned and may be deleted before the list. Callers go through this check and get
// null instead of a dangling pointer.
TDXScrollBar* TDXListBox::ScrollBar() const { return scrollBarLife_.expired() ? nullptr : scrollBar_; }

void TDXListBox::SetScrollBar(TDXScrollBar* scrollBar) {
    scrollBar_ = scrollBar;
    scrollBarLife_ = scrollBar ? scrollBar->LifeToken() : std::weak_ptr<const void>();
}

// Must run again after ItemCount, VisibleRows, the row size or the list's place changes, since the
// size, scroll range and bar are all derived here. An empty list ends with Selected at -1.
void TDXListBox::UpdateLayout() {
    if (Selected < 0) Selected = 0;
    if (Selected >= ItemCount) Selected = ItemCount - 1;
    // The last page stays full: with 10 items and 4 visible rows TopRow goes up to 6, the same
    // value the bar gets as Max.
    if (VisibleRows < ItemCount) TopRow = std::clamp(TopRow, 0, ItemCount - VisibleRows);
    else TopRow = 0;
    Width = ItemWidth;
    Height = Clamp32(int64_t(RowHeight) * VisibleRows);
    TDXScrollBar* bar = ScrollBar();
    if (!bar) return;
    bar->SetEnabled(IsEnabled());
    if (!IsVisible() || VisibleRows >= ItemCount) {
        bar->SetVisible(false);
        return;
    }
    bar->SetVisible(true);
    bar->SetSize(bar->Width, Height);
    bar->SetPosition(Clamp32(int64_t(X) + Width + 1), Y);
    bar->Min = 0;
    // The range is set up with silent updates, so OnChange does not fire for a layout change, and
    // LastNotified ends up equal to TopRow.
    bar->UpdatePosition(false);
    bar->Max = ItemCount - VisibleRows;
    bar->UpdatePosition(false);
    bar->Position = TopRow;
    bar->UpdatePosition(false);
}

int32_t TDXListBox::ItemAt(int32_t x, int32_t y) const {
    // The row height check also protects the division. With TopRow 3 and rows of 16, y = 40 falls
    // in visible row 2 and gives item 5; blank space below the last item gives -1.
    if (!ContainsPoint(x, y) || RowHeight <= 0) return -1;
    const int64_t row = int64_t(TopRow) + y / RowHeight;
    return row < ItemCount ? static_cast<int32_t>(row) : -1;
}

void TDXListBox::SetVisible(bool show) {
    // The flag has to change first, because UpdateLayout reads it to show or hide the bar along
    // with the list. SetEnabled works the same way.
    TDXControl::SetVisible(show);
    UpdateLayout();
}

void TDXListBox::SetEnabled(bool enable) {
    TDXControl::SetEnabled(enable);
    UpdateLayout();
}

void TDXListBox::MouseDown(TDXMouseButton button, TDXShiftState shift, int32_t x, int32_t y) {
    if (button == mbLeft) {
        const int32_t item = ItemAt(x, y);
        // Selected before the base call, so focus and mouse handlers see the new item. A click
        // below the last item keeps the old selection.
        if (item >= 0) Selected = item;
    }
    TDXControl::MouseDown(button, shift, x, y);
}

void TDXListBox::Update() {
    // While the bar is shown it decides the scroll position, so a TopRow set elsewhere is
    // overwritten here until UpdateLayout copies it to the bar.
    if (TDXScrollBar* bar = ScrollBar(); bar && bar->IsVisible()) TopRow = bar->Position;
    OnUpdate(this);
}

void TDXListBox::WheelUp() {
    if (TDXScrollBar* bar = ScrollBar(); bar && bar->IsVisible()) {
        bar->Position = Clamp32(int64_t(bar->Position) - 1);
        // Clamps without calling the bar's OnChange; the list takes the result over at once
        // instead of waiting for Update.
        bar->UpdatePosition(false);
        TopRow = bar->Position;
    }
    OnWheelUp(this);
}

void TDXListBox::WheelDown() {
    if (TDXScrollBar* bar = ScrollBar(); bar && bar->IsVisible()) {
        bar->Position = Clamp32(int64_t(bar->Position) + 1);
        bar->UpdatePosition(false);
        TopRow = bar->Position;
    }
    OnWheelDown(this);
}

void TDXListBox::Paint(IDirectDrawSurface7* surface, const RECT& rect) {
    TAlive alive(this);
    OnPaint(surface, rect);
    const POINT m = ApplicationMouse();
    const int32_t rows = std::min(VisibleRows, ItemCount);
    for (int32_t i = 0; alive && i < rows; ++i) {
        const int64_t index = int64_t(TopRow) + i;
        if (index >= ItemCount) break;
        // Rows are stacked from the top of rect: with top 100 and a row height of 16, row 2 spans
        // 132 to 148. Each bottom equals the next top, so the pointer makes at most one row hot.
        const RECT row{rect.left, Clamp32(rect.top + int64_t(i) * RowHeight), Clamp32(int64_t(rect.left) + ItemWidth),
                       Clamp32(rect.top + (int64_t(i) + 1) * RowHeight)};
        DrawItem(surface, row, PointIn(row, m.x, m.y), index == Selected, static_cast<int32_t>(index));
    }
}

void TDXListBox::DrawItem(IDirectDrawSurface7* surface, const RECT& row, bool hot, bool selected, int32_t index) {
    OnDrawItem(surface, row, hot, selected, index);
}

}  // namespace DXWin
