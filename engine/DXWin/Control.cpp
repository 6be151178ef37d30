// Controls and groups: message handling, hover, press and click, focus and
// the tab table, painting and updating down the tree, hit tests.
#include <vector>

#include "engine/DXWin/DXWin.h"
#include "platform/window/Window.h"

namespace DXWin {

// GetKeyState returns a negative value while a key is held, hence the tests against zero. Alt is
// read from the message's own lParam bit instead.
TDXShiftState KeyShiftState(LPARAM lParam) {
    TDXShiftState s = 0;
    if (GetKeyState(VK_SHIFT) < 0) s |= ssShift;
    if (GetKeyState(VK_CONTROL) < 0) s |= ssCtrl;
    if (static_cast<uint32_t>(lParam) & KF_ALTDOWN_BIT) s |= ssAlt;
    return s;
}

// The MK_ flags in wParam carry no Alt bit, so Alt is the one state that has to be asked from the
// keyboard.
TDXShiftState MouseShiftState(WPARAM wParam) {
    TDXShiftState s = 0;
    if (wParam & MK_SHIFT) s |= ssShift;
    if (wParam & MK_CONTROL) s |= ssCtrl;
    if (wParam & MK_LBUTTON) s |= ssLeft;
    if (wParam & MK_RBUTTON) s |= ssRight;
    if (wParam & MK_MBUTTON) s |= ssMiddle;
    if (GetKeyState(VK_MENU) < 0) s |= ssAlt;
    return s;
}

// Handlers may delete the control that called them. Methods here take a TAlive before such a call
// and test it before touching a member again.
TAlive::TAlive(const TDXControl* control) {
    if (control) token_ = control->LifeToken();
}

// --- TDXControl ---

TDXControl::TDXControl(TDXGroup* parent, TDXWindow* window, TDXControlFlags flags)
    : Flags(flags), life_(std::make_shared<char>(0)) {
    if (parent) parent->AddChild(this);
    if (window) {
        if (flags & cfTabStop) {
            try {
                window->AddTabControl(this);
            } catch (...) {
                // When a constructor throws, its destructor does not run, so the parent would keep
                // a pointer to a control that was never finished. The control is taken out by hand
                // before the exception goes on.
                if (Parent) Parent->RemoveChild(this);
                throw;
            }
        } else {
            Window = window;
        }
    }
}

TDXControl::~TDXControl() {
    // Nothing of the window may keep pointing at a control that is gone.
    if (Window && TabIndex >= 0) Window->ClearTabSlot(TabIndex, this);
    if (Parent) Parent->RemoveChild(this);
}

void TDXControl::KeyDown(int32_t& key, TDXShiftState shift) {
    // OnKeyDown sees the key first and may change it through the reference, so a handler that sets
    // it to 0 also suppresses the Tab handling below.
    TAlive alive(this);
    OnKeyDown(key, shift);
    if (!alive) return;
    if ((Flags & cfFocused) && key == VK_TAB && !(shift & (ssCtrl | ssAlt)) && Window) {
        // Cleared before the focus moves, because HandleMessage writes the key back to wParam for
        // controls later in the same walk. Otherwise the newly focused control could see the same
        // Tab and move the focus again.
        key = 0;
        if (shift & ssShift) Window->FocusPrevious();
        else Window->FocusNext();
    }
}

void TDXControl::KeyUp(int32_t& key, TDXShiftState shift) { OnKeyUp(key, shift); }

void TDXControl::KeyPress(int8_t& character) { OnKeyPress(character); }

void TDXControl::MouseDown(TDXMouseButton button, TDXShiftState shift, int32_t x, int32_t y) {
    TAlive alive(this);
    if (button == mbLeft) {
        // Set before the focus change and the handler, so both run with the control already
        // pressed. The flag also lets HandleMessage pass on mouse messages once the pointer has
        // left the bounds.
        Flags |= cfPressed;
        if ((Flags & cfTabStop) && Window) {
            Window->SetFocusIndex(TabIndex);
            if (!alive) return;
        }
    }
    OnMouseDown(button, shift, x, y);
}

void TDXControl::MouseUp(TDXMouseButton button, TDXShiftState shift, int32_t x, int32_t y) {
    TAlive alive(this);
    if (button == mbLeft) {
        Flags &= ~cfPressed;
        // A press that is dragged off the control and released outside gives no Click, but
        // OnMouseUp still runs. The pressed flag is dropped beforehand in either case.
        if (ContainsPoint(x, y)) {
            Click();
            if (!alive) return;
        }
    }
    OnMouseUp(button, shift, x, y);
}

void TDXControl::DblClick(TDXMouseButton button, TDXShiftState shift, int32_t x, int32_t y) {
    TAlive alive(this);
    // Windows sends the double-click message in place of the second button-down, so the press is
    // replayed here. Without it cfPressed would stay clear and the following left release would be
    // ignored.
    MouseDown(button, shift, x, y);
    if (!alive) return;
    OnDblClick(button, shift, x, y);
}

void TDXControl::MouseMove(TDXShiftState shift, int32_t x, int32_t y) { OnMouseMove(shift, x, y); }

void TDXControl::MouseEnter() {
    // The flag changes before the handler runs, so the handler sees the new state and nothing is
    // written to the control after a handler that may delete it. MouseLeave, DoEnter and DoExit
    // keep the same order.
    Flags |= cfHot;
    OnMouseEnter(this);
}

void TDXControl::MouseLeave() {
    Flags &= ~cfHot;
    OnMouseLeave(this);
}

void TDXControl::Click() { OnClick(this); }

void TDXControl::DoEnter() {
    Flags |= cfFocused;
    OnEnter(this);
}

void TDXControl::DoExit() {
    Flags &= ~cfFocused;
    OnExit(this);
}

void TDXControl::Paint(IDirectDrawSurface7* surface, const RECT& rect) { OnPaint(surface, rect); }

// Mouse messages first pass a hover and hit filter, then every kind is dispatched by the switch.
// The arguments are references: a key or character changed by a handler is what the next control
// in the walk receives.
void TDXControl::HandleMessage(UINT& message, WPARAM& wParam, LPARAM& lParam, bool& handled) {
    TAlive alive(this);
    const POINT p = ScreenToClient(POINT{LoWord(static_cast<uintptr_t>(lParam)), HiWord(static_cast<uintptr_t>(lParam))});

    if (message >= WM_MOUSEMOVE && message <= WM_MOUSELAST && message != WM_MOUSEWHEEL) {
        // A message already claimed by another control counts as outside for this one, which also
        // ends its hover. A control with cfDragging is exempt and keeps receiving moves.
        const bool blocked = handled && !(Flags & cfDragging);
        const bool inside = !blocked && ContainsPoint(p.x, p.y);
        if (inside && !(Flags & cfHot)) MouseEnter();
        else if (!inside && (Flags & cfHot)) MouseLeave();
        if (!alive) return;
        const bool buttonUp = message == WM_LBUTTONUP || message == WM_RBUTTONUP || message == WM_MBUTTONUP;
        // A pressed control still gets messages from outside its bounds, and button releases pass
        // even when blocked, so a press can end wherever the pointer is.
        if (!((!blocked && (inside || (Flags & cfPressed))) || buttonUp)) return;
        if (inside || (Flags & cfDragging)) handled = true;
    }

    switch (message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
        int32_t key = static_cast<int32_t>(wParam);
        KeyDown(key, KeyShiftState(lParam));
        wParam = static_cast<WPARAM>(static_cast<uint32_t>(key));
        break;
    }
    case WM_KEYUP:
    case WM_SYSKEYUP: {
        int32_t key = static_cast<int32_t>(wParam);
        KeyUp(key, KeyShiftState(lParam));
        wParam = static_cast<WPARAM>(static_cast<uint32_t>(key));
        break;
    }
    case WM_CHAR: {
        int8_t c = static_cast<int8_t>(wParam & 0xFF);
        KeyPress(c);
        // A negative character is sign-extended here, but the next control masks wParam to its low
        // byte again: 0xE9 becomes -23 and is read back as 0xE9.
        wParam = static_cast<WPARAM>(static_cast<intptr_t>(c));
        break;
    }
    case WM_MOUSEMOVE:
        MouseMove(MouseShiftState(wParam), p.x, p.y);
        break;
    case WM_LBUTTONDOWN:
        MouseDown(mbLeft, MouseShiftState(wParam), p.x, p.y);
        break;
    case WM_RBUTTONDOWN:
        MouseDown(mbRight, MouseShiftState(wParam), p.x, p.y);
        break;
    case WM_MBUTTONDOWN:
        MouseDown(mbMiddle, MouseShiftState(wParam), p.x, p.y);
        break;
    case WM_LBUTTONUP:
        // A left release counts only for a control that took the press. Right and middle releases
        // have no such flag and are passed on regardless of where the press began.
        if (Flags & cfPressed) MouseUp(mbLeft, MouseShiftState(wParam), p.x, p.y);
        break;
    case WM_RBUTTONUP:
        MouseUp(mbRight, MouseShiftState(wParam), p.x, p.y);
        break;
    case WM_MBUTTONUP:
        MouseUp(mbMiddle, MouseShiftState(wParam), p.x, p.y);
        break;
    case WM_LBUTTONDBLCLK:
        DblClick(mbLeft, MouseShiftState(wParam), p.x, p.y);
        break;
    case WM_RBUTTONDBLCLK:
        DblClick(mbRight, MouseShiftState(wParam), p.x, p.y);
        break;
    case WM_MBUTTONDBLCLK:
        DblClick(mbMiddle, MouseShiftState(wParam), p.x, p.y);
        break;
    case WM_MOUSEWHEEL:
        if (Flags & cfHot) {
            // Fine-grained wheels send parts of a notch, so they are summed until a full
            // WHEEL_DELTA of 120 is reached. Two messages of 60 give one WheelUp and leave 0; a
            // single 300 gives two and leaves 60.
            WheelSum += SignedHiWord(wParam);
            // alive is tested first, since the previous WheelUp may have deleted the control and
            // WheelSum with it.
            while (alive && WheelSum >= WHEEL_DELTA) {
                WheelSum -= WHEEL_DELTA;
                WheelUp();
            }
            while (alive && WheelSum <= -WHEEL_DELTA) {
                WheelSum += WHEEL_DELTA;
                WheelDown();
            }
        }
        break;
    default:
        break;
    }
}

void TDXControl::Update() { OnUpdate(this); }

void TDXControl::WheelUp() { OnWheelUp(this); }

void TDXControl::WheelDown() { OnWheelDown(this); }

// Focus is moved away while the slot is still filled. That can run exit and enter handlers, so
// both the control and its Window are checked again before the slot is cleared.
void TDXControl::UnregisterTab() {
    if (!Window || TabIndex < 0) return;
    if (Flags & cfFocused) {
        TAlive alive(this);
        Window->FocusFirst();
        if (!alive || !Window) return;
    }
    Window->ClearTabSlot(TabIndex, nullptr);
}

void TDXControl::RegisterTab() {
    if (Window && TabIndex >= 0) Window->PutTabSlot(TabIndex, this);
}

TDXWindowSystem* TDXControl::GetWindowSystem() { return Window ? Window->WindowSystem : nullptr; }

// A control holds its tab slot only while it is both visible and enabled. Hiding a disabled
// control therefore skips UnregisterTab, as SetEnabled already did it; showing it again leaves the
// slot empty until it is enabled.
void TDXControl::SetVisible(bool show) {
    if (show) {
        Flags |= cfVisible;
        if (Flags & cfEnabled) RegisterTab();
    } else {
        Flags &= ~cfVisible;
        if (Flags & cfEnabled) UnregisterTab();
    }
}

void TDXControl::SetEnabled(bool enable) {
    if (enable) {
        Flags |= cfEnabled;
        if (Flags & cfVisible) RegisterTab();
    } else {
        Flags &= ~cfEnabled;
        if (Flags & cfVisible) UnregisterTab();
    }
}

// Enabled state plays no part, so a disabled but visible control is still hit.
TDXControl* TDXControl::HitTest(int32_t x, int32_t y) {
    return IsVisible() && ContainsScreenPoint(x, y) ? this : nullptr;
}

void TDXControl::SetBoundsRect(const RECT& r) {
    X = r.left;
    Y = r.top;
    Width = r.right - r.left;
    Height = r.bottom - r.top;
}

void TDXControl::Show() {
    if (!IsVisible()) SetVisible(true);
}

void TDXControl::Hide() {
    if (IsVisible()) SetVisible(false);
}

void TDXControl::Enable() {
    if (!IsEnabled()) SetEnabled(true);
}

void TDXControl::Disable() {
    if (IsEnabled()) SetEnabled(false);
}

// X and Y are relative to the parent, so the offsets are summed up to the root: a control at X 10
// in a root group at X 100 maps 0 to 110. "Screen" here means the space the root control is placed
// in.
POINT TDXControl::ClientToScreen(POINT point) const {
    for (const TDXControl* c = this; c; c = c->Parent) {
        point.x += c->X;
        point.y += c->Y;
    }
    return point;
}

POINT TDXControl::ScreenToClient(POINT point) const {
    const POINT origin = ClientToScreen(POINT{0, 0});
    return POINT{point.x - origin.x, point.y - origin.y};
}

// Takes client coordinates. The far edges are excluded, so a control with zero width or height
// contains no point.
bool TDXControl::ContainsPoint(int32_t x, int32_t y) const {
    return x >= 0 && x < Width && y >= 0 && y < Height;
}

bool TDXControl::ContainsScreenPoint(int32_t x, int32_t y) const {
    const POINT p = ScreenToClient(POINT{x, y});
    return ContainsPoint(p.x, p.y);
}

RECT TDXControl::GetScreenRect() const {
    const POINT origin = ClientToScreen(POINT{0, 0});
    return RECT{origin.x, origin.y, origin.x + Width, origin.y + Height};
}

void TDXControl::PaintIfVisible(TDXControl* control, IDirectDrawSurface7* surface) {
    if (control->IsVisible()) control->Paint(surface, control->GetScreenRect());
}

void TDXControl::DeliverMessage(TDXControl* control, UINT& message, WPARAM& wParam, LPARAM& lParam,
                                bool& handled) {
    // Disabled controls still receive mouse moves, so their hover flag is set and cleared
    // properly; other messages are withheld.
    if (control->IsVisible() && (control->IsEnabled() || message == WM_MOUSEMOVE))
        control->HandleMessage(message, wParam, lParam, handled);
}

void TDXControl::UpdateIfVisible(TDXControl* control) {
    if (control->IsVisible()) control->Update();
}

// --- TDXGroup ---

namespace {

// The children of the moment with their life tokens; a walk skips a child
// that was deleted or left the group while handlers ran.
struct TChildEntry {
    TDXControl* control;
    TAlive alive;
};

std::vector<TChildEntry> ChildSnapshot(const TDXGroup& group) {
    std::vector<TChildEntry> entries;
    entries.reserve(static_cast<size_t>(group.ChildCount()));
    // Children are visited from a copy because handlers may add, remove or delete children, which
    // would upset a loop over the live list.
    for (int32_t i = 0; i < group.ChildCount(); ++i) entries.push_back({group.Child(i), TAlive(group.Child(i))});
    return entries;
}

// The life token must be tested first: reading Parent through the pointer of a deleted child would
// be invalid.
bool StillChild(const TChildEntry& e, const TDXGroup* group) { return e.alive && e.control->Parent == group; }

}  // namespace

TDXGroup::TDXGroup(TDXGroup* parent, TDXWindow* window, TDXControlFlags flags) : TDXControl(parent, window, flags) {}

TDXGroup::~TDXGroup() { DeleteChildren(); }

void TDXGroup::DeleteChildren() {
    // With Parent cleared first, a child's destructor does not call RemoveChild on the list while
    // it is being emptied.
    for (TDXControl* child : Children) child->Parent = nullptr;
    Children.Clear();
}

void TDXGroup::Paint(IDirectDrawSurface7* surface, const RECT& rect) {
    TAlive alive(this);
    OnPaint(surface, rect);
    if (!alive) return;
    // The snapshot is taken after OnPaint, so children added by that handler are painted too.
    // Later children are drawn over earlier ones.
    for (const TChildEntry& e : ChildSnapshot(*this)) {
        if (!alive) return;
        if (StillChild(e, this)) PaintIfVisible(e.control, surface);
    }
}

void TDXGroup::HandleMessage(UINT& message, WPARAM& wParam, LPARAM& lParam, bool& handled) {
    // Children start from the value as it was before the group looked at the message. A mouse
    // message inside the group sets handled, and passing that on would block the group's own
    // children.
    bool copy = handled;
    TAlive alive(this);
    TDXControl::HandleMessage(message, wParam, lParam, handled);
    if (!alive) return;
    const std::vector<TChildEntry> children = ChildSnapshot(*this);
    // Walks backwards, so the child painted last, and thus on top, gets the first chance to claim
    // the message through copy.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        if (!alive) return;
        if (StillChild(*it, this)) DeliverMessage(it->control, message, wParam, lParam, copy);
    }
}

void TDXGroup::Update() {
    TAlive alive(this);
    OnUpdate(this);
    if (!alive) return;
    for (const TChildEntry& e : ChildSnapshot(*this)) {
        if (!alive) return;
        if (StillChild(e, this)) UpdateIfVisible(e.control);
    }
}

void TDXGroup::UnregisterTab() {
    TDXControl::UnregisterTab();
    for (int32_t i = 0; i < Children.Count(); ++i) Children[i]->UnregisterTab();
}

void TDXGroup::RegisterTab() {
    TDXControl::RegisterTab();
    for (int32_t i = 0; i < Children.Count(); ++i) Children[i]->RegisterTab();
}

TDXControl* TDXGroup::HitTest(int32_t x, int32_t y) {
    if (!IsVisible()) return nullptr;
    // A group with zero width or height acts as a pure container: it does not clip its children
    // and is never the hit itself. A sized group rejects points outside it, even over a child that
    // sticks out.
    const bool sized = Width != 0 && Height != 0;
    if (sized && !ContainsScreenPoint(x, y)) return nullptr;
    for (int32_t i = Children.Count() - 1; i >= 0; --i)
        if (TDXControl* hit = Children[i]->HitTest(x, y)) return hit;
    return sized ? this : nullptr;
}

// An earlier parent's list is not touched, so a control that moves between groups must be removed
// from the old one first.
void TDXGroup::AddChild(TDXControl* control) {
    Children.Add(control);
    control->Parent = this;
}

void TDXGroup::RemoveChild(TDXControl* control) {
    const int32_t index = Children.IndexOf(control);
    // RemoveChild also runs from the child's own destructor, so the entry is only taken out of the
    // list here.
    if (index >= 0) Children.Extract(index);
    control->Parent = nullptr;
}

}  // namespace DXWin
