// Module DXWin: the window toolkit. Controls and groups of controls drawn onto
// the back buffer, top-level windows with tab order, focus, default and cancel
// buttons, caption drag and a modal loop, the window system that keeps the
// windows in z-order and routes the application's key and mouse messages to
// them, the tooltip it drives, and four standard controls (button, check box,
// scroll bar, list box) that carry behaviour only: every look comes from the
// owners through OnPaint, OnDrawItem or an overridden Paint.
//
// Everything here runs on the main thread; nothing is locked.
//
// Handlers may delete windows and controls, also the window or control whose
// event is running: every operation that runs a handler checks afterwards
// that its object (and the objects it walks) still exist before it touches
// them again, and the window system walks its windows from a snapshot,
// skipping the ones that left it meanwhile.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/Data/Containers.h"
#include "platform/Strings.h"
#include "platform/display/DirectDraw.h"
#include "platform/window/Messages.h"

namespace Gfx {
class TSprite;
}

namespace DXWin {

class TDXControl;
class TDXGroup;
class TDXWindow;
class TDXWindowSystem;
class TDXButton;
class TDXScrollBar;

// An event closure: a method together with its object, or any callable. It is
// set when it holds a target; calling an empty closure does nothing.
template <class Signature>
class TClosure;

template <class... Args>
class TClosure<void(Args...)> {
public:
    TClosure() = default;
    TClosure(std::nullptr_t) {}
    template <class Object, class Method>
        requires std::is_member_function_pointer_v<Method>
    TClosure(Object* object, Method method) {
        // A null method leaves the closure empty.
        if (!method) return;
        object_ = object;
        call_ = [object, method](Args... args) { (object->*method)(std::forward<Args>(args)...); };
    }
    template <class Callable>
        requires(!std::is_same_v<std::decay_t<Callable>, TClosure> && std::is_invocable_v<Callable&, Args...>)
    TClosure(Callable callable) : call_(std::move(callable)) {}

    explicit operator bool() const { return static_cast<bool>(call_); }
    // The object of a method closure (null for other callables).
    void* Object() const { return object_; }
    void operator()(Args... args) const {
        if (call_) {
            // A copy: the handler may replace or clear the closure it runs from.
            std::function<void(Args...)> call = call_;
            call(std::forward<Args>(args)...);
        }
    }

private:
    void* object_ = nullptr;
    std::function<void(Args...)> call_;
};

// Flags of controls and windows (one 32-bit word).
using TDXControlFlags = uint32_t;
inline constexpr TDXControlFlags cfEnabled = 0x1;
inline constexpr TDXControlFlags cfVisible = 0x2;
inline constexpr TDXControlFlags cfFocused = 0x4;
inline constexpr TDXControlFlags cfHot = 0x8;          // the mouse is over the control
inline constexpr TDXControlFlags cfPressed = 0x10;     // the left button went down on it and is not up yet
inline constexpr TDXControlFlags cfDragArmed = 0x20;   // windows: a caption drag may start
inline constexpr TDXControlFlags cfDragging = 0x40;    // receives the mouse even where others handled it
inline constexpr TDXControlFlags cfTabStop = 0x100;
inline constexpr TDXControlFlags wfModal = 0x10000;
inline constexpr TDXControlFlags wfBackground = 0x20000;
inline constexpr TDXControlFlags wfFreeOnClose = 0x40000;
inline constexpr TDXControlFlags wfCaptionDrag = 0x80000;
inline constexpr TDXControlFlags wfCentre = 0x100000;
inline constexpr TDXControlFlags wfActive = 0x1000000;
inline constexpr TDXControlFlags wfRequestClose = 0x10000000;
inline constexpr TDXControlFlags wfRequestActivate = 0x20000000;
inline constexpr TDXControlFlags wfRequestDeactivate = 0x40000000;

using TDXShiftState = uint32_t;
inline constexpr TDXShiftState ssShift = 1;
inline constexpr TDXShiftState ssCtrl = 2;
inline constexpr TDXShiftState ssAlt = 4;
inline constexpr TDXShiftState ssLeft = 8;
inline constexpr TDXShiftState ssRight = 16;
inline constexpr TDXShiftState ssMiddle = 32;

enum TDXMouseButton : int32_t { mbLeft = 0, mbRight = 1, mbMiddle = 2 };

// Closure kinds. Mouse coordinates are relative to the receiving control.
using TKeyEvent = TClosure<void(int32_t& key, TDXShiftState shift)>;
using TKeyPressEvent = TClosure<void(int8_t& character)>;
using TMouseEvent = TClosure<void(TDXMouseButton button, TDXShiftState shift, int32_t x, int32_t y)>;
using TMouseMoveEvent = TClosure<void(TDXShiftState shift, int32_t x, int32_t y)>;
using TNotifyEvent = TClosure<void(TDXControl* sender)>;
using TPaintEvent = TClosure<void(IDirectDrawSurface7* surface, const RECT& rect)>;
using TDrawItemEvent =
    TClosure<void(IDirectDrawSurface7* surface, const RECT& row, bool hot, bool selected, int32_t index)>;
using TDrawCursorEvent = TClosure<void(IDirectDrawSurface7* surface, int32_t x, int32_t y)>;

// Shift states of key messages (Shift and Ctrl from the key state, Alt from
// lParam's context bit) and of mouse messages (from wParam's key bits, Alt
// from the key state).
TDXShiftState KeyShiftState(LPARAM lParam);
TDXShiftState MouseShiftState(WPARAM wParam);

// True while the object a token was taken from exists.
class TAlive {
public:
    explicit TAlive(const TDXControl* control);
    explicit operator bool() const { return !token_.expired(); }

private:
    std::weak_ptr<const void> token_;
};

// The base of every on-screen element.
class TDXControl {
public:
    // Joins the parent's child list (the parent then owns the control). A
    // tab-stop control with an owner window takes a slot in its tab table;
    // when that raises, the control leaves its parent again.
    TDXControl(TDXGroup* parent, TDXWindow* window, TDXControlFlags flags);
    TDXControl(const TDXControl&) = delete;
    TDXControl& operator=(const TDXControl&) = delete;

    // Virtual operations, in this order.
    virtual void KeyDown(int32_t& key, TDXShiftState shift);
    virtual void KeyUp(int32_t& key, TDXShiftState shift);
    virtual void KeyPress(int8_t& character);
    virtual void MouseDown(TDXMouseButton button, TDXShiftState shift, int32_t x, int32_t y);
    virtual void MouseUp(TDXMouseButton button, TDXShiftState shift, int32_t x, int32_t y);
    virtual void DblClick(TDXMouseButton button, TDXShiftState shift, int32_t x, int32_t y);
    virtual void MouseMove(TDXShiftState shift, int32_t x, int32_t y);
    virtual void MouseEnter();
    virtual void MouseLeave();
    virtual void Click();
    virtual void DoEnter();
    virtual void DoExit();
    virtual void Paint(IDirectDrawSurface7* surface, const RECT& rect);
    // All four arguments are shared by every receiver of one message.
    virtual void HandleMessage(UINT& message, WPARAM& wParam, LPARAM& lParam, bool& handled);
    virtual void Update();
    virtual void WheelUp();
    virtual void WheelDown();
    virtual void UnregisterTab();
    virtual void RegisterTab();
    virtual TDXWindowSystem* GetWindowSystem();
    virtual void SetVisible(bool show);
    virtual void SetEnabled(bool enable);
    // Leaves the parent's child list and empties its own tab slot.
    virtual ~TDXControl();
    // A screen point: the control when it is visible and holds the point.
    virtual TDXControl* HitTest(int32_t x, int32_t y);

    void SetPosition(int32_t x, int32_t y) { X = x; Y = y; }
    void SetSize(int32_t width, int32_t height) { Width = width; Height = height; }
    void SetBoundsRect(const RECT& r);
    void SetCursor(Gfx::TSprite* sprite) { Cursor = sprite; }
    void Show();
    void Hide();
    void Enable();
    void Disable();
    bool IsVisible() const { return (Flags & cfVisible) != 0; }
    bool IsEnabled() const { return (Flags & cfEnabled) != 0; }
    bool IsFocused() const { return (Flags & cfFocused) != 0; }

    POINT ClientToScreen(POINT point) const;
    POINT ScreenToClient(POINT point) const;
    bool ContainsPoint(int32_t x, int32_t y) const;
    bool ContainsScreenPoint(int32_t x, int32_t y) const;
    RECT GetScreenRect() const;

    static void PaintIfVisible(TDXControl* control, IDirectDrawSurface7* surface);
    // Visible controls that are enabled, or any visible control for WM_MOUSEMOVE.
    static void DeliverMessage(TDXControl* control, UINT& message, WPARAM& wParam, LPARAM& lParam, bool& handled);
    static void UpdateIfVisible(TDXControl* control);

    TKeyEvent OnKeyDown;
    TKeyEvent OnKeyUp;
    TKeyPressEvent OnKeyPress;
    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;
    TMouseEvent OnDblClick;
    TMouseMoveEvent OnMouseMove;
    TNotifyEvent OnMouseEnter;
    TNotifyEvent OnMouseLeave;
    TNotifyEvent OnWheelUp;
    TNotifyEvent OnWheelDown;
    TNotifyEvent OnClick;
    TNotifyEvent OnEnter;
    TNotifyEvent OnExit;
    TNotifyEvent OnUpdate;
    TPaintEvent OnPaint;

    TDXControlFlags Flags = 0;
    TDXGroup* Parent = nullptr;
    TDXWindow* Window = nullptr;
    int32_t TabIndex = -1;
    int32_t X = 0, Y = 0;        // relative to the parent; a window's are screen coordinates
    int32_t Width = 0, Height = 0;
    AnsiString Caption;
    AnsiString Hint;             // tooltip text; empty: no tooltip
    Gfx::TSprite* Cursor = nullptr;  // not owned; null: the window system's default
    int32_t WheelSum = 0;

    // Expires when the control is destroyed.
    std::weak_ptr<const void> LifeToken() const { return life_; }

private:
    std::shared_ptr<const void> life_;
};

// A control that owns child controls; later children lie on top.
class TDXGroup : public TDXControl {
public:
    TDXGroup(TDXGroup* parent, TDXWindow* window, TDXControlFlags flags);
    ~TDXGroup() override;

    void Paint(IDirectDrawSurface7* surface, const RECT& rect) override;
    void HandleMessage(UINT& message, WPARAM& wParam, LPARAM& lParam, bool& handled) override;
    void Update() override;
    void UnregisterTab() override;
    void RegisterTab() override;
    TDXControl* HitTest(int32_t x, int32_t y) override;

    void AddChild(TDXControl* control);
    // Takes the control out of the list without deleting it.
    void RemoveChild(TDXControl* control);
    int32_t ChildCount() const { return Children.Count(); }
    TDXControl* Child(int32_t index) const { return Children[index]; }

protected:
    // Deletes every child now (a window does so while its own parts live).
    void DeleteChildren();
    Data::TObjectList<TDXControl> Children{true};
};

// A top-level group registered with a window system.
class TDXWindow : public TDXGroup {
public:
    TDXWindow(TDXWindowSystem* windowSystem, TDXControlFlags flags, int32_t captionHeight);
    ~TDXWindow() override;

    void MouseDown(TDXMouseButton button, TDXShiftState shift, int32_t x, int32_t y) override;
    void MouseUp(TDXMouseButton button, TDXShiftState shift, int32_t x, int32_t y) override;
    void MouseMove(TDXShiftState shift, int32_t x, int32_t y) override;
    void HandleMessage(UINT& message, WPARAM& wParam, LPARAM& lParam, bool& handled) override;
    TDXWindowSystem* GetWindowSystem() override { return WindowSystem; }
    void SetVisible(bool show) override;

    // Shows the window and runs the application's nested loop until EndModal
    // or Close; the modal result. A window deleted inside its own loop ends
    // the loop, and the result it had is returned.
    int32_t ShowModal(bool dropPendingMessage);
    void EndModal(int32_t result);
    void Close();

    void SetFocusIndex(int32_t index);
    void FocusFirst();
    void FocusNext();
    void FocusPrevious();
    bool CanFocus(int32_t slot) const;
    void AddTabControl(TDXControl* control);
    TDXControl* FocusedControl() const;
    int32_t TabCount() const { return TabTable.Count(); }
    TDXControl* TabSlot(int32_t slot) const;
    // Empties a slot; with a control given, only when the slot holds it.
    void ClearTabSlot(int32_t slot, const TDXControl* control);
    void PutTabSlot(int32_t slot, TDXControl* control);

    void RequestActivate();
    void RequestDeactivate();
    void Activate();
    void Deactivate();

    bool IsModal() const { return (Flags & wfModal) != 0; }
    bool IsBackground() const { return (Flags & wfBackground) != 0; }
    bool IsActive() const { return (Flags & wfActive) != 0; }

    TDXWindowSystem* WindowSystem = nullptr;
    // Another window that this one stays in front of when that one is
    // activated (only compared, never used; null: none).
    const TDXWindow* StaysInFrontOf = nullptr;
    int32_t DragOriginX = 0, DragOriginY = 0;
    int32_t CaptionHeight = 0;
    int32_t FocusIndex = -1;
    TDXButton* DefaultButton = nullptr;
    TDXButton* CancelButton = nullptr;
    int32_t ModalResult = 0;
    bool Done = false;

private:
    struct TModalRun {
        bool done = false;
        int32_t result = 0;
    };
    void MarkDone();
    Data::TObjectList<TDXControl> TabTable{false};
    TModalRun* modalRun_ = nullptr;
};

// The tooltip the window system drives; its look and placement belong to the
// implementation.
class TDXTooltip {
public:
    TDXTooltip() = default;
    TDXTooltip(const TDXTooltip&) = delete;
    TDXTooltip& operator=(const TDXTooltip&) = delete;
    virtual ~TDXTooltip() = default;
    virtual void Show(bool show) = 0;
    virtual bool IsVisible() = 0;
    virtual void SetText(const AnsiString& text) = 0;
    virtual void SetPosition(int32_t x, int32_t y) = 0;
    virtual void Update() = 0;
    virtual void Draw(IDirectDrawSurface7* surface) = 0;

    // Once per update with the control under the mouse and the mouse position.
    void Track(TDXControl* control, int32_t x, int32_t y);
    void SuppressTracking();
    void EnableTracking() { TrackingEnabled = true; }
    // The tracked control while it exists.
    TDXControl* TrackedControl() const;

    int32_t HoverStart = 0;  // game time (ms)
    bool TrackingEnabled = true;
    AnsiString Text;

private:
    void Forget();
    TDXControl* tracked_ = nullptr;
    std::weak_ptr<const void> trackedLife_;
};

// The window manager.
class TDXWindowSystem {
public:
    TDXWindowSystem();
    // Deletes the tooltip and every window still registered.
    ~TDXWindowSystem();
    TDXWindowSystem(const TDXWindowSystem&) = delete;
    TDXWindowSystem& operator=(const TDXWindowSystem&) = delete;

    void AddWindow(TDXWindow* window);
    void RemoveWindow(TDXWindow* window);
    void SetDefaultCursor(Gfx::TSprite* sprite) { DefaultCursor = sprite; }
    void SetForcedCursor(Gfx::TSprite* sprite) { ForcedCursor = sprite; }
    // The window system owns the tooltip; the previous one is deleted.
    void SetTooltip(TDXTooltip* tooltip);
    TDXTooltip* Tooltip() const { return tooltip_.get(); }

    void HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void Update();
    void Draw(IDirectDrawSurface7* surface);

    TDXControl* ControlAt(int32_t x, int32_t y);
    TDXWindow* WindowAt(int32_t x, int32_t y);
    void ProcessRequests();
    void CloseWindow(int32_t index);
    void ActivateWindow(TDXWindow* window);
    void DeactivateWindow(TDXWindow* window);
    void RefreshHover();
    void UpdateTooltip();
    void UpdateCursor();

    int32_t WindowCount() const { return Windows.Count(); }
    // Index 0 is the front.
    TDXWindow* WindowAtIndex(int32_t index) const { return Windows[index]; }
    int32_t IndexOf(const TDXWindow* window) const { return Windows.IndexOf(window); }

    TDXWindow* ActiveWindow = nullptr;
    int32_t MouseX = 0, MouseY = 0;
    bool CursorShown = true;
    Gfx::TSprite* DefaultCursor = nullptr;
    Gfx::TSprite* ForcedCursor = nullptr;
    Gfx::TSprite* CurrentCursor = nullptr;
    // Drawn under the cursor sprite.
    TDrawCursorEvent OnDrawCursor;

private:
    // The windows of the moment, front to back, with their life tokens.
    struct TSnapshotEntry {
        TDXWindow* window;
        TAlive alive;
    };
    std::vector<TSnapshotEntry> Snapshot() const;
    bool StillRegistered(const TSnapshotEntry& entry) const;

    Data::TObjectList<TDXWindow> Windows{true};
    std::unique_ptr<TDXTooltip> tooltip_;
};

// A push button: Enter when focused, clicks; a nonzero modal result closes
// its window with that result.
class TDXButton : public TDXControl {
public:
    TDXButton(TDXGroup* parent, TDXWindow* window, TDXControlFlags flags);
    // Clears the window's default and cancel button when they are this one.
    ~TDXButton() override;
    void KeyPress(int8_t& character) override;
    void Click() override;
    void SetDefault(bool flag);
    void SetCancel(bool flag);

    int32_t ModalResult = 0;
    bool Default = false;
    bool Cancel = false;
};

class TDXCheckBox : public TDXControl {
public:
    TDXCheckBox(TDXGroup* parent, TDXWindow* window);
    // OnClick sees the state before the toggle.
    void Click() override;

    bool Checked = false;
};

// Part states of the scroll bar.
inline constexpr uint32_t spHot = 0x8;
inline constexpr uint32_t spPressed = 0x10;

class TDXScrollBar : public TDXControl {
public:
    TDXScrollBar(TDXGroup* parent, bool vertical, int32_t arrowSize, int32_t thumbSize);

    void MouseDown(TDXMouseButton button, TDXShiftState shift, int32_t x, int32_t y) override;
    void MouseUp(TDXMouseButton button, TDXShiftState shift, int32_t x, int32_t y) override;
    void Update() override;
    void WheelUp() override;
    void WheelDown() override;
    // After a press on an arrow or on the thumb.
    virtual void ScrollClick() {}

    // Clamps the position to [Min, Max]; with notify, OnChange when it differs
    // from the last notified one.
    void UpdatePosition(bool notify);
    // Part rectangles in screen coordinates.
    RECT GetDecArrowRect() const;
    RECT GetIncArrowRect() const;
    RECT GetTrackRect() const;
    RECT GetThumbRect() const;
    // The position for a thumb whose top-left corner is at the screen point.
    int32_t PositionFromPoint(int32_t x, int32_t y) const;

    bool Vertical = true;
    int32_t Min = 0, Max = 0;
    int32_t Position = 0;
    int32_t LastNotified = 0;
    int32_t ArrowSize = 0;
    int32_t ThumbSize = 0;
    int32_t RepeatInterval = 20;  // updates
    uint32_t DecState = 0, IncState = 0, ThumbState = 0;
    int32_t DragOffsetX = 0, DragOffsetY = 0;
    int32_t LastStep = 0;
    TNotifyEvent OnChange;

private:
    // position + delta, without leaving the 32-bit range.
    void Step(int32_t delta);
};

// An owner-drawn list of equally high rows with an optional sibling scroll bar.
class TDXListBox : public TDXControl {
public:
    TDXListBox(TDXGroup* parent, int32_t itemWidth, int32_t rowHeight, TDXScrollBar* scrollBar);

    void MouseDown(TDXMouseButton button, TDXShiftState shift, int32_t x, int32_t y) override;
    void Paint(IDirectDrawSurface7* surface, const RECT& rect) override;
    void Update() override;
    void WheelUp() override;
    void WheelDown() override;
    void SetVisible(bool show) override;
    void SetEnabled(bool enable) override;
    virtual void DrawItem(IDirectDrawSurface7* surface, const RECT& row, bool hot, bool selected, int32_t index);

    // Clamps selection and top row, sizes the box, places and shows the
    // scroll bar when not every item fits.
    void UpdateLayout();
    // The item at a point relative to the box, or -1.
    int32_t ItemAt(int32_t x, int32_t y) const;
    // The attached scroll bar while it exists.
    TDXScrollBar* ScrollBar() const;
    void SetScrollBar(TDXScrollBar* scrollBar);

    TDrawItemEvent OnDrawItem;
    int32_t VisibleRows = 0;
    int32_t ItemCount = 0;
    int32_t Selected = 0;
    int32_t TopRow = 0;
    int32_t ItemWidth = 0;
    int32_t RowHeight = 0;

private:
    TDXScrollBar* scrollBar_ = nullptr;
    std::weak_ptr<const void> scrollBarLife_;
};

}  // namespace DXWin
