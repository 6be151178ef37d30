// Windows: tab order and focus, default and cancel buttons, caption drag,
// centring, the modal loop; and the tooltip's tracking.
#include <algorithm>

#include "engine/DXApp/DXApp.h"
#include "engine/DXWin/DXWin.h"
#include "platform/window/Window.h"

namespace DXWin {

namespace {

// Controls of a window's subtree stop pointing at the window when it goes.
void ForgetWindow(TDXGroup& group, const TDXWindow* window) {
    // The recursion covers controls nested in groups at every depth. A child that points at
    // another window keeps that pointer, though its own children are still searched.
    for (int32_t i = 0; i < group.ChildCount(); ++i) {
        TDXControl* child = group.Child(i);
        if (child->Window == window) child->Window = nullptr;
        if (auto* sub = dynamic_cast<TDXGroup*>(child)) ForgetWindow(*sub, window);
    }
}

// The fixed screen size is filled in first, so both values are set even without an application or
// a display.
void DisplayModeSize(int& width, int& height) {
    width = DXApp::TDXApplication::kScreenWidth;
    height = DXApp::TDXApplication::kScreenHeight;
    if (DXApp::Application && DXApp::Application->Display)
        DXApp::Application->Display->CurrentModeSize(width, height);
}

}  // namespace

// The window has no parent and no owner window of its own, and it starts enabled whatever the
// flags say. A null window system is allowed and leaves the window unregistered; otherwise the
// system's owning list takes it over.
TDXWindow::TDXWindow(TDXWindowSystem* windowSystem, TDXControlFlags flags, int32_t captionHeight)
    : TDXGroup(nullptr, nullptr, flags | cfEnabled), CaptionHeight(captionHeight) {
    if (windowSystem) windowSystem->AddWindow(this);
}

// The order matters. The modal run gets its result while ModalResult still exists, and the window
// leaves the system's list before its parts go. The children are deleted last but while the tab
// table still exists, with their Window pointers already cleared, so their destructors cannot call
// back into a window that is half gone.
TDXWindow::~TDXWindow() {
    if (modalRun_) {
        // A window deleted inside its own modal loop ends the loop.
        modalRun_->done = true;
        modalRun_->result = ModalResult;
    }
    if (WindowSystem) WindowSystem->RemoveWindow(this);
    TabTable.Clear();
    DefaultButton = nullptr;
    CancelButton = nullptr;
    ForgetWindow(*this, this);
    DeleteChildren();
}

// A press only arms the drag and records where in the window it happened; MouseMove decides
// whether it becomes one. The base call runs handlers that may delete the window, hence the check
// before any member is touched.
void TDXWindow::MouseDown(TDXMouseButton button, TDXShiftState shift, int32_t x, int32_t y) {
    TAlive alive(this);
    TDXControl::MouseDown(button, shift, x, y);
    if (!alive) return;
    RequestActivate();
    if (button == mbLeft && (Flags & wfCaptionDrag) && x >= 0 && x < Width && y < CaptionHeight) {
        DragOriginX = x;
        DragOriginY = y;
        Flags |= cfDragArmed;
    }
}

void TDXWindow::MouseUp(TDXMouseButton button, TDXShiftState shift, int32_t x, int32_t y) {
    TAlive alive(this);
    TDXControl::MouseUp(button, shift, x, y);
    if (!alive) return;
    if (button == mbLeft) Flags &= ~(cfDragArmed | cfDragging);
}

// An armed drag starts once the mouse is more than 3 pixels from the press on either axis: pressed
// at x 50, a move to 53 does nothing and 54 starts it. The differences are taken in 64 bits so
// that they cannot overflow.
void TDXWindow::MouseMove(TDXShiftState shift, int32_t x, int32_t y) {
    if (Flags & cfDragArmed) {
        const int64_t dx = int64_t(x) - DragOriginX, dy = int64_t(y) - DragOriginY;
        if (dx > 3 || dx < -3 || dy > 3 || dy < -3) {
            Flags &= ~cfDragArmed;
            Flags |= cfDragging;
        }
    }
    if (Flags & cfDragging) {
        // The coordinates are relative to the window, so moving it by the difference puts the
        // pressed point back under the mouse. With X 100, origin 50 and the mouse at 54, X becomes
        // 104 and the mouse is at 50 again, which is why the handler is given the origin.
        X += x - DragOriginX;
        Y += y - DragOriginY;
        OnMouseMove(shift, DragOriginX, DragOriginY);
    } else {
        OnMouseMove(shift, x, y);
    }
}

// The children see the character first and can change wParam, so the default and cancel buttons
// act on what is left of it. Enter (13) and Escape (27) are zeroed before the click, so receivers
// after this window no longer see them.
void TDXWindow::HandleMessage(UINT& message, WPARAM& wParam, LPARAM& lParam, bool& handled) {
    TAlive alive(this);
    TDXGroup::HandleMessage(message, wParam, lParam, handled);
    if (!alive || message != WM_CHAR) return;
    int8_t c = static_cast<int8_t>(wParam & 0xFF);
    if (c == 13 && DefaultButton) {
        c = 0;
        wParam = 0;
        DefaultButton->Click();
        if (!alive) return;
    }
    if (c == 27 && CancelButton) {
        c = 0;
        wParam = 0;
        CancelButton->Click();
        if (!alive) return;
    }
    // The character goes back sign-extended: 0xE9 is -23 as int8_t, and the low byte of wParam is
    // still 0xE9.
    wParam = static_cast<WPARAM>(static_cast<intptr_t>(c));
}

// Centring is worked out anew at each show, so it follows the current display mode and window
// size: 300 wide on 800 gives X 250. Activation and deactivation are only requested here;
// ProcessRequests carries them out later.
void TDXWindow::SetVisible(bool show) {
    if (show) {
        if (Flags & wfCentre) {
            int width = 0, height = 0;
            DisplayModeSize(width, height);
            X = (width - Width) / 2;
            Y = (height - Height) / 2;
        }
        Flags |= cfVisible;
        TAlive alive(this);
        FocusFirst();
        if (alive) RequestActivate();
    } else {
        RequestDeactivate();
        Flags &= ~cfVisible;
    }
}

// The loop watches a TModalRun on this stack frame instead of a member, because the window may be
// deleted while the loop runs. The destructor then writes the flag and the result into that frame.
int32_t TDXWindow::ShowModal(bool dropPendingMessage) {
    if (dropPendingMessage) {
        MSG msg;
        // The quit message is never the one dropped: it goes back for the loops.
        if (PeekMessageA(msg, PM_REMOVE) && msg.message == WM_QUIT) PostQuitMessage(static_cast<int>(msg.wParam));
    }
    Done = false;
    ModalResult = 0;
    TModalRun run;
    TAlive alive(this);
    // Puts back the run of an outer ShowModal on the same window, on every way out, unless the
    // window is gone.
    struct TRestore {
        TDXWindow* window;
        TAlive& alive;
        TModalRun* outer;
        ~TRestore() {
            if (alive) window->modalRun_ = outer;
        }
    } restore{this, alive, modalRun_};
    modalRun_ = &run;
    Show();
    if (alive && WindowSystem) {
        // Show only requested the activation; it is processed here so that the window can become
        // active before the loop starts. Handlers run by either call may delete the window or end
        // the run, so both are tested again below.
        WindowSystem->RefreshHover();
        if (alive && WindowSystem) WindowSystem->ProcessRequests();
    }
    if (alive && !run.done && DXApp::Application) DXApp::Application->RunModalLoop(&run.done, nullptr, nullptr);
    return alive ? ModalResult : run.result;
}

void TDXWindow::MarkDone() {
    Done = true;
    if (modalRun_) modalRun_->done = true;
}

// Zero stands for "no result" and is ignored, so it cannot end the loop.
void TDXWindow::EndModal(int32_t result) {
    if (result == 0) return;
    ModalResult = result;
    MarkDone();
}

// Nothing is deleted here. A wfFreeOnClose window is only marked, and ProcessRequests deletes it
// later, so the caller may still use it on return.
void TDXWindow::Close() {
    if (Flags & wfModal) MarkDone();
    if (Flags & wfFreeOnClose) Flags |= wfRequestClose;
    Hide();
}

TDXControl* TDXWindow::TabSlot(int32_t slot) const {
    return slot >= 0 && slot < TabTable.Count() ? TabTable[slot] : nullptr;
}

TDXControl* TDXWindow::FocusedControl() const { return TabSlot(FocusIndex); }

// Slots are emptied and not removed, which keeps the TabIndex of the other controls valid.
void TDXWindow::ClearTabSlot(int32_t slot, const TDXControl* control) {
    if (slot < 0 || slot >= TabTable.Count()) return;
    if (!control || TabTable[slot] == control) TabTable.Put(slot, nullptr);
}

void TDXWindow::PutTabSlot(int32_t slot, TDXControl* control) {
    if (slot >= 0 && slot < TabTable.Count()) TabTable.Put(slot, control);
}

// The old control exits before the index changes. The new slot is read only afterwards, so one
// that the exit handler emptied gets no DoEnter. An index outside the table, such as -1, means no
// focus.
void TDXWindow::SetFocusIndex(int32_t index) {
    TAlive alive(this);
    if (TDXControl* old = TabSlot(FocusIndex)) {
        old->DoExit();
        if (!alive) return;
    }
    FocusIndex = index;
    if (TDXControl* now = TabSlot(index)) now->DoEnter();
}

bool TDXWindow::CanFocus(int32_t slot) const {
    const TDXControl* c = TabSlot(slot);
    constexpr TDXControlFlags need = cfTabStop | cfVisible | cfEnabled;
    return c && (c->Flags & need) == need;
}

void TDXWindow::FocusFirst() {
    TAlive alive(this);
    SetFocusIndex(-1);
    if (!alive) return;
    for (int32_t i = 0; i < TabTable.Count(); ++i)
        if (CanFocus(i)) {
            SetFocusIndex(i);
            return;
        }
}

// Searches after the current slot, then wraps round: with four slots and focus on 2 it tries 3, 0,
// 1. The current slot is not tried again, so with no other candidate the focus stays without exit
// or enter events.
void TDXWindow::FocusNext() {
    for (int32_t i = FocusIndex + 1; i < TabTable.Count(); ++i)
        if (CanFocus(i)) return SetFocusIndex(i);
    for (int32_t i = 0; i < FocusIndex && i < TabTable.Count(); ++i)
        if (CanFocus(i)) return SetFocusIndex(i);
}

// The mirror of FocusNext: with four slots and focus on 1 it tries 0, 3, 2. The minimum keeps the
// scan inside the table when FocusIndex lies beyond its end.
void TDXWindow::FocusPrevious() {
    for (int32_t i = std::min(FocusIndex, TabTable.Count()) - 1; i >= 0; --i)
        if (CanFocus(i)) return SetFocusIndex(i);
    for (int32_t i = TabTable.Count() - 1; i > FocusIndex; --i)
        if (CanFocus(i)) return SetFocusIndex(i);
}

// A hidden or disabled control still takes a slot, holding null, so it keeps its place in the tab
// order and PutTabSlot can fill it later.
void TDXWindow::AddTabControl(TDXControl* control) {
    constexpr TDXControlFlags shown = cfVisible | cfEnabled;
    const int32_t slot = TabTable.Add((control->Flags & shown) == shown ? control : nullptr);
    control->Window = this;
    control->TabIndex = slot;
    if (!FocusedControl()) FocusFirst();
}

void TDXWindow::RequestActivate() {
    if (!IsActive()) Flags |= wfRequestActivate;
}

void TDXWindow::RequestDeactivate() {
    if (IsActive()) Flags |= wfRequestDeactivate;
}

// FocusIndex survives deactivation, so the control that got DoExit then gets DoEnter now.
void TDXWindow::Activate() {
    Flags &= ~wfRequestActivate;
    Flags |= wfActive;
    if (TDXControl* c = FocusedControl()) c->DoEnter();
}

void TDXWindow::Deactivate() {
    Flags &= ~(wfRequestDeactivate | wfActive);
    if (TDXControl* c = FocusedControl()) c->DoExit();
}

// --- TDXTooltip ---

TDXControl* TDXTooltip::TrackedControl() const { return trackedLife_.expired() ? nullptr : tracked_; }

void TDXTooltip::Forget() {
    tracked_ = nullptr;
    trackedLife_.reset();
}

void TDXTooltip::Track(TDXControl* control, int32_t x, int32_t y) {
    if (TrackingEnabled && control && !control->Hint.empty()) {
        // Compared through the life token, so a new control at the address of a deleted one does
        // not count as the same.
        const bool same = control == TrackedControl();
        // While the tip is showing, moving to another control with a hint swaps the text at once,
        // without a new wait.
        if (IsVisible()) {
            if (!same || control->Hint != Text) {
                Text = control->Hint;
                SetText(Text);
                tracked_ = control;
                trackedLife_ = control->LifeToken();
            }
            SetPosition(x, y);
            return;
        }
        // With HoverStart 1000 the tip is still hidden at 1500 and appears from 1501 on.
        const int32_t now = DXApp::Application ? DXApp::Application->ElapsedTime : 0;
        if (!same) {
            tracked_ = control;
            trackedLife_ = control->LifeToken();
            HoverStart = now;
            return;
        }
        // Strictly more than 500 ms of game time; the difference survives the clock's wrap.
        if (static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(HoverStart)) > 500) {
            Text = control->Hint;
            SetText(Text);
            SetPosition(x, y);
            Show(true);
        }
        return;
    }
    if (IsVisible()) Show(false);
    Forget();
}

// Forgetting the control makes the full delay start again once tracking is enabled.
void TDXTooltip::SuppressTracking() {
    TrackingEnabled = false;
    if (IsVisible()) Show(false);
    Forget();
}

}  // namespace DXWin
