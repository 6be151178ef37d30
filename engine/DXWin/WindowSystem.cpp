// The window system: z-order, routing of key and mouse messages, the active
// window, deferred close, activate and deactivate requests, the cursor and
// the tooltip.
#include "engine/DXApp/DXApp.h"
#include "engine/DXWin/DXWin.h"
#include "engine/Gfx/Font.h"
#include "engine/Gfx/Sprite.h"

namespace DXWin {

namespace {

bool IsButtonDown(UINT m) { return m == WM_LBUTTONDOWN || m == WM_RBUTTONDOWN || m == WM_MBUTTONDOWN; }
bool IsButtonUp(UINT m) { return m == WM_LBUTTONUP || m == WM_RBUTTONUP || m == WM_MBUTTONUP; }
// The range also covers WM_CHAR and the system key messages, not just key down and up.
bool IsKeyMessage(UINT m) { return m >= WM_KEYFIRST && m <= WM_KEYLAST; }

}  // namespace

// Takes over the current mouse position, so hover and cursor are right before the first mouse move
// arrives.
TDXWindowSystem::TDXWindowSystem() {
    if (DXApp::Application) {
        MouseX = DXApp::Application->MouseX;
        MouseY = DXApp::Application->MouseY;
    }
}

// The back pointers are cleared first, so that the window destructors run by Clear do not call
// RemoveWindow on the list being emptied.
TDXWindowSystem::~TDXWindowSystem() {
    for (TDXWindow* w : Windows) w->WindowSystem = nullptr;
    ActiveWindow = nullptr;
    tooltip_.reset();
    Windows.Clear();
}

std::vector<TDXWindowSystem::TSnapshotEntry> TDXWindowSystem::Snapshot() const {
    std::vector<TSnapshotEntry> entries;
    entries.reserve(static_cast<size_t>(Windows.Count()));
    for (TDXWindow* w : Windows) entries.push_back({w, TAlive(w)});
    return entries;
}

// The token must be tested first, since the pointer may dangle. A window that lives on but left
// this system is skipped too.
bool TDXWindowSystem::StillRegistered(const TSnapshotEntry& e) const {
    return e.alive && e.window->WindowSystem == this;
}

// A new window is appended and then swapped forward past the background ones: C added to A, B, Bg
// gives A, B, C, Bg. It does not become active by this.
void TDXWindowSystem::AddWindow(TDXWindow* window) {
    int32_t index = Windows.Add(window);
    window->WindowSystem = this;
    if (window->IsBackground()) return;
    // Behind the other ordinary windows, in front of the background ones.
    while (index > 0 && Windows[index - 1]->IsBackground()) {
        Windows.Put(index, Windows[index - 1]);
        Windows.Put(index - 1, window);
        --index;
    }
}

// Extract gives up ownership without deleting, so this can run from the window's own destructor.
// No successor is activated; DeactivateWindow does that.
void TDXWindowSystem::RemoveWindow(TDXWindow* window) {
    const int32_t index = Windows.IndexOf(window);
    if (index >= 0) Windows.Extract(index);
    window->WindowSystem = nullptr;
    if (ActiveWindow == window) ActiveWindow = nullptr;
}

void TDXWindowSystem::SetTooltip(TDXTooltip* tooltip) { tooltip_.reset(tooltip); }

// Routes one message, then serves the requests it raised. Deferring them keeps windows from being
// closed or reordered by a request in the middle of the walk.
void TDXWindowSystem::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if (tooltip_) {
        if (IsButtonDown(message)) tooltip_->SuppressTracking();
        else if (IsButtonUp(message)) tooltip_->EnableTracking();
    }
    bool handled = false;
    const bool key = IsKeyMessage(message);
    if (message == WM_MOUSEMOVE) {
        MouseX = LoWord(static_cast<uintptr_t>(lParam));
        MouseY = HiWord(static_cast<uintptr_t>(lParam));
    }
    // A visible modal window that is active receives everything alone, mouse messages included.
    if (ActiveWindow && ActiveWindow->IsVisible() && ActiveWindow->IsModal()) {
        TDXControl::DeliverMessage(ActiveWindow, message, wParam, lParam, handled);
    } else {
        for (const TSnapshotEntry& e : Snapshot()) {
            if (!StillRegistered(e)) continue;
            // Keys go to the active window and the background ones, while mouse messages go to
            // every window, front to back. The arguments are shared, so a key that one window
            // zeroes reaches the next as zero.
            if (key && e.window != ActiveWindow && !e.window->IsBackground()) continue;
            TDXControl::DeliverMessage(e.window, message, wParam, lParam, handled);
        }
    }
    ProcessRequests();
}

// Walks from the back, so removing a window shifts only entries already passed. One request is
// served per visit, with close before activate and activate before deactivate.
void TDXWindowSystem::ProcessRequests() {
    for (int32_t i = Windows.Count() - 1; i >= 0; --i) {
        // Handlers run below may delete or add windows.
        if (i >= Windows.Count()) continue;
        TDXWindow* w = Windows[i];
        if (w->Flags & wfRequestClose) CloseWindow(i);
        else if (w->Flags & wfRequestActivate) ActivateWindow(w);
        else if (w->Flags & wfRequestDeactivate) DeactivateWindow(w);
    }
}

void TDXWindowSystem::CloseWindow(int32_t index) {
    if (index < 0 || index >= Windows.Count()) return;
    TDXWindow* w = Windows[index];
    TAlive alive(w);
    // Deactivating first lets the focused control exit and another window take over while this one
    // still exists. The handlers may delete or unregister it, so both are checked before the
    // delete.
    DeactivateWindow(w);
    if (!alive || w->WindowSystem != this) return;
    RemoveWindow(w);
    delete w;
}

void TDXWindowSystem::ActivateWindow(TDXWindow* w) {
    if (w == ActiveWindow) {
        // Already active: the request is met.
        w->Flags &= ~wfRequestActivate;
        return;
    }
    // An active modal window yields only to another modal one. A refused window keeps
    // wfRequestActivate, so the request is tried again at each ProcessRequests.
    const bool blocked = ActiveWindow && ActiveWindow->IsModal() && !w->IsModal();
    TAlive alive(w);
    if (!blocked) {
        if (TDXWindow* old = ActiveWindow) {
            // Cleared before the exit handler runs, so no pointer to the old window remains if the
            // handler deletes it.
            ActiveWindow = nullptr;
            old->Deactivate();
            if (!alive) return;
        }
        ActiveWindow = w;
        w->Activate();
    } else {
        w->Deactivate();
    }
    if (!alive || w->WindowSystem != this) return;
    // Moves the window to the front by swapping with its neighbours. It stops behind a blocking
    // modal window (M, A, B, w becomes M, w, A, B) and behind a window whose StaysInFrontOf names
    // it. Background windows keep their place.
    if (!w->IsBackground()) {
        int32_t index = Windows.IndexOf(w);
        while (index > 0) {
            TDXWindow* ahead = Windows[index - 1];
            if (blocked && ahead == ActiveWindow) break;
            if (ahead->StaysInFrontOf == w) break;
            Windows.Put(index, ahead);
            Windows.Put(index - 1, w);
            --index;
        }
    }
    RefreshHover();
}

void TDXWindowSystem::DeactivateWindow(TDXWindow* w) {
    if (!w || w != ActiveWindow) return;
    ActiveWindow = nullptr;
    w->Deactivate();
    // The snapshot is taken after the exit handler, so it holds only windows that are still
    // registered. The frontmost visible one becomes active without changing its place in the
    // z-order; a background window may be chosen too.
    for (const TSnapshotEntry& e : Snapshot()) {
        if (e.window == w || !StillRegistered(e) || !e.window->IsVisible()) continue;
        ActiveWindow = e.window;
        e.window->Activate();
        break;
    }
    RefreshHover();
}

// Replays a mouse move at the last known position, since windows may have moved or changed order
// under a mouse that stands still. The message is rebuilt for each window because receivers can
// alter it.
void TDXWindowSystem::RefreshHover() {
    bool handled = false;
    for (const TSnapshotEntry& e : Snapshot()) {
        if (!StillRegistered(e)) continue;
        UINT message = WM_MOUSEMOVE;
        WPARAM wParam = 0;
        LPARAM lParam = MakeLParam(MouseX, MouseY);
        TDXControl::DeliverMessage(e.window, message, wParam, lParam, handled);
        // Windows behind the active modal one get the move marked as handled.
        if (StillRegistered(e) && e.window == ActiveWindow && e.window->IsModal()) handled = true;
    }
}

// With a modal window active, a point outside it gives null even when another window lies there.
TDXControl* TDXWindowSystem::ControlAt(int32_t x, int32_t y) {
    if (ActiveWindow && ActiveWindow->IsVisible() && ActiveWindow->IsModal()) return ActiveWindow->HitTest(x, y);
    for (TDXWindow* w : Windows)
        if (TDXControl* hit = w->HitTest(x, y)) return hit;
    return nullptr;
}

// Unlike ControlAt, this returns the active modal window for every point, also one outside it.
TDXWindow* TDXWindowSystem::WindowAt(int32_t x, int32_t y) {
    if (ActiveWindow && ActiveWindow->IsVisible() && ActiveWindow->IsModal()) return ActiveWindow;
    for (TDXWindow* w : Windows)
        if (w->IsVisible() && w->ContainsScreenPoint(x, y)) return w;
    return nullptr;
}

void TDXWindowSystem::Update() {
    const std::vector<TSnapshotEntry> windows = Snapshot();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
        if (StillRegistered(*it)) TDXControl::UpdateIfVisible(it->window);
    // Requests go before the tooltip, so the tip does not track a control of a window that was
    // just closed.
    ProcessRequests();
    UpdateTooltip();
}

void TDXWindowSystem::UpdateTooltip() {
    if (!tooltip_) return;
    tooltip_->Update();
    tooltip_->Track(ControlAt(MouseX, MouseY), MouseX, MouseY);
}

// A forced cursor wins over the one of the control under the mouse, which wins over the default.
void TDXWindowSystem::UpdateCursor() {
    CurrentCursor = DefaultCursor;
    if (ForcedCursor) {
        CurrentCursor = ForcedCursor;
    } else if (TDXControl* c = ControlAt(MouseX, MouseY); c && c->Cursor) {
        CurrentCursor = c->Cursor;
    }
}

void TDXWindowSystem::Draw(IDirectDrawSurface7* surface) {
    // Painting runs from the back to the front, so index 0 ends up on top, matching the order in
    // which ControlAt searches.
    const std::vector<TSnapshotEntry> windows = Snapshot();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
        if (StillRegistered(*it)) {
            if (Gfx::TextRecording()) Gfx::SetTextWindow(it->window, it->window->GetScreenRect());
            TDXControl::PaintIfVisible(it->window, surface);
        }
    if (Gfx::TextRecording()) Gfx::SetTextWindow(nullptr, RECT{});
    if (CursorShown) {
        UpdateCursor();
        if (OnDrawCursor) OnDrawCursor(surface, MouseX, MouseY);
        if (Gfx::TSprite* cursor = CurrentCursor) {
            const int32_t frames = cursor->GetAnimationLength();
            int32_t frame = 0;
            if (frames > 0) {
                // Each frame lasts 10 updates: with 4 frames, update 57 gives 5 % 4 = frame 1.
                // Unsigned arithmetic keeps the index from going negative.
                const uint32_t count = DXApp::Application ? static_cast<uint32_t>(DXApp::Application->UpdateCount) : 0;
                frame = static_cast<int32_t>((count / 10) % static_cast<uint32_t>(frames));
            }
            // Subtracting the hot spot puts that point of the sprite exactly on the mouse
            // position.
            cursor->Draw(surface, frame, MouseX - cursor->HotSpotX(), MouseY - cursor->HotSpotY());
        }
    }
    // Drawn last, so the tip covers the cursor as well as the windows.
    if (tooltip_) tooltip_->Draw(surface);
}

}  // namespace DXWin
