/*
 * Runs a game inside one window: window messages and frame steps take turns on the same thread,
 * and the game's own code is reached through stored callbacks. Initialize must come first, since
 * it creates the window that StartFullScreen or StartWindowed then shows, and Run follows. The
 * loop empties the message queue before each frame step, and HandleMessage turns messages into
 * changes of Active, timing and display mode. Mode switches raise Switching so that the messages
 * they cause are not taken for the user's, and reset the timing so that the time they took is not
 * caught up.
 */
#include "engine/DXApp/DXApp.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "engine/D3DFrame/DXError/DXError.h"
#include "platform/Bitmap.h"
#include "platform/Exceptions.h"
#include "platform/Files.h"
#include "platform/Streams.h"
#include "platform/System.h"
#include "platform/window/CloseSignals.h"

bool FrameGrabbing = false;

namespace DXApp {

namespace {

constexpr const char* kFatalSuffix = "\nFatal error - program will now exit.";
constexpr uint32_t kFixedWindowStyle = 0x00CA0000;  // caption, system menu, minimise box
constexpr uint32_t kClassStyle = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;

LRESULT ApplicationWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // The window's user data holds the application pointer. It is still zero while CreateWindowExA
    // runs and again after the destructor clears it, so messages at those times get the default
    // handling.
    auto* app = reinterpret_cast<TDXApplication*>(GetWindowLongA(hwnd, GWL_USERDATA));
    if (!app) return DefWindowProcA(hwnd, message, wParam, lParam);
    return app->HandleMessage(message, wParam, lParam);
}

// Sets the switching flag for a scope and clears it at the end.
class TSwitching {
public:
    explicit TSwitching(bool& flag) : flag_(flag) { flag_ = true; }
    ~TSwitching() { flag_ = false; }
    TSwitching(const TSwitching&) = delete;
    TSwitching& operator=(const TSwitching&) = delete;
private:
    bool& flag_;
};

TDXApplication* CreateApplication() {
    try {
        return new TDXApplication();
    } catch (...) {
        // This runs during static initialisation, where no caller could catch the exception. _Exit
        // ends the process without running static destructors, so the holder never sees a missing
        // object.
        std::_Exit(1);
    }
}

// At the end of the process the application object is deleted only when
// its window is gone, as the shut-down leaves it. A window still there means
// the process is ending some other way (its display went away), and
// destroying it would talk to a display that may never answer.
struct TApplicationHolder {
    TDXApplication* object = CreateApplication();
    ~TApplicationHolder() {
        if (!object->Window) delete object;
    }
};
// Must stay above Application: objects in one source file are initialised in the order of their
// definitions, and Application copies the pointer from here.
TApplicationHolder holder;

}  // namespace

TDXApplication* Application = holder.object;

TDXApplication::TDXApplication() : ScreenshotDirectory(ProgramDirectory() + "Bmp\\") {
    // Only a default: an owner that assigns OnCapture replaces the bitmap writer.
    OnCapture = [this] { SaveScreenshot(); };
}

TDXApplication::~TDXApplication() {
    if (Window) {
        // The window goes quietly: no shut-down callback, no quit message.
        SetWindowLongA(Window, GWL_USERDATA, 0);
        ::DestroyWindow(Window);
        Window = nullptr;
    }
    if (!ClassName.empty()) UnregisterClassA(ClassName.c_str());
}

void TDXApplication::Call(const TAppCallback& callback) {
    // A copy: the callback may replace itself (a modal loop started inside it).
    if (callback) {
        TAppCallback copy = callback;
        copy();
    }
}

void TDXApplication::Initialize(void* instance, const AnsiString& title, const AnsiString& className,
                                uint32_t flags, int updatesPerSecond, TAppCallback onDestroy,
                                TAppCallback onUpdate, TAppCallback onRender, TAppCallback onSurfacesRestored,
                                TAppCallback onBeforeDeviceRelease, TAppCallback onAfterDeviceCreate,
                                TAppCallback onModeSet, TMessageCallback onMessage) {
    TSwitching switching(Switching);
    ResetTiming();
    Instance = instance;
    std::memset(Title, 0, sizeof(Title));
    // At most 79 bytes are copied, so the last byte of the cleared buffer stays zero and Title is
    // always terminated.
    std::memcpy(Title, title.data(), std::min(title.size(), sizeof(Title) - 1));
    Flags = flags;
    SetUpdateRate(updatesPerSecond);
    OnDestroy = std::move(onDestroy);
    OnUpdate = std::move(onUpdate);
    OnRender = std::move(onRender);
    OnSurfacesRestored = std::move(onSurfacesRestored);
    OnBeforeDeviceRelease = std::move(onBeforeDeviceRelease);
    OnAfterDeviceCreate = std::move(onAfterDeviceCreate);
    OnModeSet = std::move(onModeSet);
    OnMessage = std::move(onMessage);

    WNDCLASSA wc;
    wc.style = kClassStyle;
    wc.lpfnWndProc = ApplicationWindowProc;
    wc.lpszClassName = className.c_str();
    if (!RegisterClassA(wc)) throw Exception("Register class failed.");
    ClassName = className;
    HWND hwnd = CreateWindowExA(0, className.c_str(), Title, WS_POPUP | WS_SYSMENU, 0, 0, 0, 0);
    if (!hwnd) throw Exception("Error creating window.");
    // Messages reach HandleMessage only from here on. Window is set right after, as the handler
    // passes it to nearly every system call.
    SetWindowLongA(hwnd, GWL_USERDATA, reinterpret_cast<intptr_t>(this));
    Window = hwnd;
}

bool TDXApplication::IsWindowed() const { return Display != nullptr && Display->IsWindowed(); }

// Only a real change acts, so repeated activation messages do not restart the clock. On activation
// the reset keeps the time spent inactive from being made up by a burst of updates.
void TDXApplication::SetActive(bool active) {
    if (active == Active) return;
    Active = active;
    if (active) {
        ResetTiming();
        RepaintRequested = true;
    }
}

// Step is in whole milliseconds, so 60 updates per second give 1000 / 60 = 16 ms, which is really
// 62.5 per second. The cap at 1000 keeps Step from becoming 0. A rate of 0 or less leaves Step
// alone and selects the variable-step half of FrameStep.
void TDXApplication::SetUpdateRate(int updatesPerSecond) {
    UpdatesPerSecond = std::min(updatesPerSecond, 1000);
    if (UpdatesPerSecond > 0) Step = 1000 / UpdatesPerSecond;
}

// Stores the client area in screen coordinates. If the system cannot give the rectangle, the
// previous one stays.
void TDXApplication::ReadClientRect() {
    RECT r;
    if (!GetClientRect(Window, r)) return;
    POINT topLeft{r.left, r.top}, bottomRight{r.right, r.bottom};
    ClientToScreen(Window, topLeft);
    ClientToScreen(Window, bottomRight);
    ClientRect = RECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
}

// A case that breaks goes on to DefWindowProcA, and one that returns is finished here. Standard
// exceptions from callbacks or the display are shown and end here, because they must not travel
// through the system code that called the window procedure.
LRESULT TDXApplication::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    try {
        // The callback sees keyboard, mouse and application messages before the switch does, but
        // cannot hold them back. WM_USER itself is not passed on, only numbers above it. The copy
        // keeps the callback alive if it replaces OnMessage.
        if (OnMessage && ((message >= WM_KEYFIRST && message <= WM_KEYLAST) ||
                          (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) || message > WM_USER)) {
            TMessageCallback copy = OnMessage;
            copy(message, wParam, lParam);
        }
        switch (message) {
        case WM_DESTROY:
            // OnDestroy runs while Window is still valid. The quit message then makes PumpOne
            // return false, which ends the loops.
            Call(OnDestroy);
            PostQuitMessage(0);
            Window = nullptr;
            return 0;
        case WM_MOVE:
            // While Switching is set, the switch code itself reads the client rectangle and sets
            // up the device, so reacting here would do the work twice on a half-changed window.
            if (!Switching && IsWindowed()) {
                ReadClientRect();
                // The coordinates are signed, as a window may lie left of or above the main
                // screen: a low word of 0xFFF6 means -10, not 65526.
                Display->SetWindowPosition(SignedLoWord(static_cast<uintptr_t>(lParam)),
                                           SignedHiWord(static_cast<uintptr_t>(lParam)));
            }
            break;
        case WM_SIZE:
            if (!Switching) {
                SetActive(wParam != SIZE_MINIMIZED && wParam != SIZE_MAXHIDE);
                // A minimised window has just become inactive and is skipped, so the display is
                // not reset to an empty client area.
                if (Active && IsWindowed()) {
                    ReadClientRect();
                    Display->ResetWindowed(ClientRect);
                    Call(OnModeSet);
                }
            }
            break;
        case WM_ACTIVATE:
            // Only full screen pauses when it loses activation; a windowed game keeps running in
            // the background. A nonzero high word means the window is minimised.
            if (!Switching && !IsWindowed()) SetActive(LoWord(wParam) != WA_INACTIVE && HiWord(wParam) == 0);
            return 0;
        case WM_CLOSE:
            // Closing takes two passes. The first calls Quit, which sets Quitting and posts
            // WM_CLOSE again; the second finds Quitting set and destroys the window. In full
            // screen the first pass is ignored unless kAllowSystemCloseFullScreen is set.
            if (Quitting) DestroyWindow();
            else if ((Flags & kAllowSystemCloseFullScreen) || IsWindowed()) Quit();
            return 0;
        case WM_ACTIVATEAPP:
            Call(wParam != 0 ? OnActivate : OnDeactivate);
            return 0;
        case WM_SETCURSOR:
            // Only the client area hides the cursor, so the sizing arrows on the frame still
            // appear. kNeverHideCursor wins over kAlwaysHideCursor.
            if (LoWord(static_cast<uintptr_t>(lParam)) == HTCLIENT && !(Flags & kNeverHideCursor) &&
                ((Flags & kAlwaysHideCursor) || (Active && !IsWindowed()))) {
                SetCursor(nullptr);
                return 1;
            }
            break;
        case WM_NCLBUTTONDOWN:
        case WM_NCMBUTTONDOWN:
            // A press on the frame can put the system into its own move or size loop, during which
            // Run does not get its turn. The reset keeps that pause from being caught up.
            if (!IsZoomed(Window)) ResetTiming();
            break;
        case WM_NCRBUTTONDOWN:
            ResetTiming();
            break;
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            if (wParam == static_cast<WPARAM>(VK_MENU) && !IsWindowed()) return 0;
            if ((Flags & kAltEnterSwitches) && wParam == static_cast<WPARAM>(VK_RETURN) &&
                (static_cast<uint32_t>(lParam) & KF_ALTDOWN_BIT)) {
                if (IsWindowed()) GoFullScreen();
                else GoWindowed();
            }
            break;
        case WM_SYSCOMMAND: {
            // The system uses the low four bits of the command for itself, so they are masked off
            // before comparing: 0xF002 becomes 0xF000, which is SC_SIZE.
            uint32_t command = static_cast<uint32_t>(wParam) & 0xFFF0;
            if ((command == SC_SIZE || command == SC_MOVE || command == SC_MAXIMIZE || command == SC_MONITORPOWER) &&
                !IsWindowed())
                return 0;
            break;
        }
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
            // With the mouse captured, the button release arrives even when the cursor has left
            // the window by then.
            SetCapture(Window);
            break;
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
        case WM_MBUTTONUP:
            ReleaseCapture();
            break;
        case WM_ENTERMENULOOP:
        case WM_ENTERSIZEMOVE:
            // The system runs its own loop while a menu is open or the window is dragged. The game
            // pauses for that time and resumes only if the window is the active one and not
            // minimised.
            if (!Switching) SetActive(false);
            break;
        case WM_EXITMENULOOP:
        case WM_EXITSIZEMOVE:
            if (!Switching) SetActive(GetActiveWindow() == Window && !IsIconic(Window));
            break;
        case WM_PAINT:
            RepaintRequested = true;
            return 0;
        case WM_POWERBROADCAST:
            return BROADCAST_QUERY_DENY;
        default:
            break;
        }
    } catch (const std::exception& e) {
        ShowError(e);
    }
    return DefWindowProcA(Window, message, wParam, lParam);
}

bool TDXApplication::PumpOne(bool& took) {
    MSG msg;
    took = PeekMessageA(msg, PM_REMOVE);
    if (!took) return true;
    if (msg.message == WM_QUIT) {
        // Kept for Run to return, and for RunModalLoop to post again to the loop around it.
        ExitCode = static_cast<int32_t>(msg.wParam);
        return false;
    }
    TranslateMessage(msg);
    DispatchMessageA(msg);
    return true;
}

bool TDXApplication::QuitOnCloseRequest() {
    // Testing Quitting first makes a close request that stays set call Quit only once; after that
    // the loop goes on to handle the posted WM_CLOSE.
    if (Quitting || !Window || !platform::CloseRequested()) return false;
    Quit();
    return true;
}

int TDXApplication::Run() {
    for (;;) {
        if (QuitOnCloseRequest()) continue;
        bool took;
        if (!PumpOne(took)) return ExitCode;
        // Going round again after each message means a frame step runs only once the queue is
        // empty.
        if (took) continue;
        if (Active) {
            FrameStep();
            RestUntilNextStep();
        } else {
            WaitMessage();
        }
    }
}

void TDXApplication::RunModalLoop(const bool* done, TAppCallback onUpdate, TAppCallback onRender) {
    // The callbacks go back on every way out, also when an exception passes.
    struct TRestore {
        TDXApplication& app;
        TAppCallback update, render;
        ~TRestore() {
            app.OnUpdate = std::move(update);
            app.OnRender = std::move(render);
        }
    } restore{*this, OnUpdate, OnRender};
    if (onUpdate) OnUpdate = std::move(onUpdate);
    if (onRender) OnRender = std::move(onRender);
    // done may be null; then only quitting ends the loop. The test is repeated after every message
    // and every step, so a handler that sets *done ends the loop without another frame.
    while (!Quitting && !(done && *done)) {
        if (QuitOnCloseRequest()) continue;
        bool took;
        if (!PumpOne(took)) {
            // The outer loops must see the quit message too.
            PostQuitMessage(ExitCode);
            return;
        }
        if (took) continue;
        if (Active) {
            FrameStep();
            // A step that ended the loop (an update that closed the modal
            // window) is not followed by a rest.
            if (!Quitting && !(done && *done)) RestUntilNextStep();
        } else {
            WaitMessage();
        }
    }
}

void TDXApplication::RequestUpdate() {
    updateRequested_ = true;
    PostMessageA(nullptr, WM_NULL, 0, 0);
}

// The unsigned subtraction cast to signed stays right when timeGetTime wraps round. With a Step of
// 16, 5 ms since the last update leave a rest of 11, and 20 ms leave 0. A negative difference
// counts as 0, so the rest is never longer than one step. Without a fixed rate the minimum is the
// same 10 ms that FrameStep demands.
uint32_t TDXApplication::MsUntilNextStep() const {
    if (TimingReset || CaptureRequest || updateRequested_) return 0;
    const int32_t since = static_cast<int32_t>(timeGetTime() - LastUpdateTime);
    int32_t step = Step;
    if (UpdatesPerSecond <= 0) step = (Flags & kVariableNoMinimumStep) ? 0 : 10;
    return since < step ? static_cast<uint32_t>(step - std::max(since, 0)) : 0;
}

void TDXApplication::RestUntilNextStep() {
    if (const uint32_t ms = MsUntilNextStep()) WaitMessageTimeout(ms);
}

// A failure to reload the surfaces is fatal: the game could not draw on, so the error is shown and
// the normal quit begins instead of the exception leaving the frame step.
void TDXApplication::CallSurfacesRestored() {
    try {
        Call(OnSurfacesRestored);
    } catch (const std::exception& e) {
        ShowError(AnsiString(e.what()) + kFatalSuffix);
        Quit();
    }
}

void TDXApplication::Capture() {
    // Cleared before the attempt, so a capture that fails is not tried again on every following
    // frame.
    CaptureRequest = false;
    try {
        Call(OnCapture);
    } catch (const std::exception& e) {
        // A screenshot that cannot be written (no "Bmp" folder, a full disk)
        // stops grabbing; the game goes on.
        FrameGrabbing = false;
        ShowError(e);
    }
}

// The capture normally runs from the display's hook, just before the frame is shown. If rendering
// never triggers the hook, or there is no display, it runs after OnRender instead. The captured
// flag keeps it to one capture when a render presents several times.
void TDXApplication::RenderAndCapture() {
    const bool capture = CaptureRequest && OnCapture;
    bool captured = false;
    if (capture && Display) {
        Display->SetBeforePresent([this, &captured] {
            if (!captured) {
                captured = true;
                Capture();
            }
        });
    }
    // The hook refers to a local variable of this call, so it must be gone before the function
    // returns, also when OnRender throws.
    struct TUnhook {
        TDisplayLink* display;
        ~TUnhook() {
            if (display) display->SetBeforePresent(nullptr);
        }
    } unhook{capture ? Display : nullptr};
    Call(OnRender);
    if (capture && !captured) {
        captured = true;
        Capture();
    }
}

// Checks the display first and returns without touching the clock if it cannot be used. After that
// it makes at most one update per call; catching up happens over several calls, with messages
// handled in between.
void TDXApplication::FrameStep() {
    int level = Display ? Display->TestCooperativeLevel() : 0;
    if (level == 1) return;
    if (level == 2 && IsWindowed()) RebuildWindowedDevice();

    POINT cursor;
    GetCursorPos(cursor);
    // In a window the mouse position is relative to the client area; in full screen, screen
    // coordinates are kept as they are.
    if (IsWindowed()) ScreenToClient(Window, cursor);
    MouseX = cursor.x;
    MouseY = cursor.y;

    if (Display && Display->IsLost()) {
        // Surfaces that cannot be restored yet end the step, and the next step tries again.
        if (!Display->RestoreSurfaces()) return;
        CallSurfacesRestored();
        ResetTiming();
    }

    if (UpdatesPerSecond > 0) {
        // The first step after a reset sets both clocks to now and only renders, so the first
        // update comes one full Step later.
        if (TimingReset) {
            NowTime = timeGetTime();
            LastUpdateTime = LastRenderTime = NowTime;
            TimingReset = false;
            StepLength = Step;
            Call(OnRender);
            return;
        }
        StepLength = Step;
        NowTime = timeGetTime();
        // A request moves the last update back just far enough to make one due. With a Step of 16,
        // a last update at 995 and the time at 1000, it becomes 984; the update then sets it to
        // 1000, and later ones count from there.
        if (updateRequested_.exchange(false) && static_cast<int32_t>(NowTime - LastUpdateTime) < Step)
            LastUpdateTime = NowTime - static_cast<uint32_t>(Step);
        if (static_cast<int32_t>(NowTime - LastUpdateTime) < Step) return;
        // Adding Step instead of taking the current time keeps the remainder. With a Step of 16, a
        // last update at 1000 and the time at 1040, the clock goes to 1016 and is still 24 ms
        // behind, so rendering is skipped; the next step reaches 1032 and renders.
        LastUpdateTime += static_cast<uint32_t>(Step);
        ElapsedTime += Step;
        UpdateCount += 1;
        Call(OnUpdate);
        // Rendering is dropped while updates are behind, but a frame is still drawn once a second
        // has passed since the last one, or when a capture is waiting.
        if (static_cast<int32_t>(NowTime - LastUpdateTime) >= Step &&
            static_cast<int32_t>(NowTime - LastRenderTime) < 1000 && !CaptureRequest)
            return;
        LastRenderTime = NowTime;
        RenderAndCapture();
        Sleep(1);
        return;
    }

    if (TimingReset) {
        NowTime = timeGetTime();
        LastUpdateTime = NowTime;
        StepLength = 0;
        TimingReset = false;
        Call(OnRender);
        return;
    }
    NowTime = timeGetTime();
    int32_t elapsed = std::max<int32_t>(0, static_cast<int32_t>(NowTime - LastUpdateTime));
    // LastUpdateTime is left alone here, so short passes add up until 10 ms have gathered.
    if (!(Flags & kVariableNoMinimumStep) && elapsed < 10) return;
    StepLength = elapsed;
    LastUpdateTime = NowTime;
    // After a stall of 200 ms the game moves on by only 50; the other 150 are dropped, as
    // LastUpdateTime is already at the current time.
    if (!(Flags & kVariableNoStepLimit)) StepLength = std::min(StepLength, 50);
    ElapsedTime += StepLength;
    Call(OnUpdate);
    Call(OnRender);
}

// The flag must be set before the message is handled, as it makes WM_CLOSE destroy the window. It
// also ends any running modal loops.
void TDXApplication::Quit() {
    Quitting = true;
    PostMessageA(Window, WM_CLOSE, 0, 0);
}

void TDXApplication::ShowError(const std::exception& error) { ShowError(AnsiString(error.what())); }

void TDXApplication::ShowError(const AnsiString& message) {
    MessageBoxA(Window, message.c_str(), Title, MB_OK | MB_ICONERROR);
}

void TDXApplication::DestroyWindow() {
    if (!Window) return;
    // Destroying the window sends WM_DESTROY, whose handler clears Window during the call, so the
    // handle is held in a local.
    HWND hwnd = Window;
    ::DestroyWindow(hwnd);
    Window = nullptr;
}

void TDXApplication::SetCursorPos(int x, int y) {
    POINT p{x, y};
    ClientToScreen(Window, p);
    ::SetCursorPos(p.x, p.y);
}

// ---- window sizes and mode switches -----------------------------------------

uint32_t TDXApplication::WindowedStyle() const {
    return (Flags & kFixedSizeWindow) ? kFixedWindowStyle : WS_OVERLAPPEDWINDOW;
}

// Adds the frame on both sides and the caption on top. With a 4-pixel frame and a 23-pixel
// caption, a client area of 640 x 480 needs a window of 648 x 511.
void TDXApplication::WindowSizeFor(int clientWidth, int clientHeight, int& width, int& height) const {
    bool fixed = (Flags & kFixedSizeWindow) != 0;
    int frameX = GetSystemMetrics(fixed ? SM_CXFIXEDFRAME : SM_CXSIZEFRAME);
    int frameY = GetSystemMetrics(fixed ? SM_CYFIXEDFRAME : SM_CYSIZEFRAME);
    width = clientWidth + 2 * frameX;
    height = clientHeight + 2 * frameY + GetSystemMetrics(SM_CYCAPTION);
}

void TDXApplication::SetFullScreenStyles() {
    SetWindowLongA(Window, GWL_STYLE, static_cast<intptr_t>(WS_POPUP | WS_SYSMENU));
    SetWindowLongA(Window, GWL_EXSTYLE, static_cast<intptr_t>(WS_EX_TOPMOST));
}

void TDXApplication::ModeSize(int& width, int& height) const {
    width = kScreenWidth;
    height = kScreenHeight;
    if (Display) Display->CurrentModeSize(width, height);
}

// The position and client size do not affect the full-screen window. They are stored as the place
// and size LeaveFullScreen will give the window later.
void TDXApplication::StartFullScreen(int mode, int x, int y, int clientWidth, int clientHeight) {
    TSwitching switching(Switching);
    ResetTiming();
    int width, height;
    WindowSizeFor(clientWidth, clientHeight, width, height);
    SavedWindowRect = RECT{x, y, x + width, y + height};
    SavedStyle = WindowedStyle();
    SavedExStyle = 0;
    SavedDisplayMode = -1;
    SetFullScreenStyles();
    if (Display) {
        Display->ReleaseObjects();
        Display->InitFullScreen(mode);
    }
    int modeWidth, modeHeight;
    ModeSize(modeWidth, modeHeight);
    SetWindowPos(Window, nullptr, 0, 0, modeWidth, modeHeight, SWP_NOZORDER | SWP_NOREDRAW);
    ShowWindow(Window, SW_SHOWNORMAL);
    UpdateWindow(Window);
    SetFocus(Window);
    Call(OnModeSet);
    // WM_SIZE and WM_ACTIVATE were ignored during the switch, so the active state is set by hand.
    SetActive(true);
}

void TDXApplication::StartWindowed(int showCommand, int x, int y, int clientWidth, int clientHeight) {
    {
        // The guard's block ends before the fallback at the bottom. StartFullScreen has a guard of
        // its own, and nesting them would clear the flag too early.
        TSwitching switching(Switching);
        ResetTiming();
        SetWindowLongA(Window, GWL_STYLE, static_cast<intptr_t>(WindowedStyle()));
        SetWindowLongA(Window, GWL_EXSTYLE, 0);
        int width, height;
        WindowSizeFor(clientWidth, clientHeight, width, height);
        MoveWindow(Window, x, y, width, height, true);
        if ((Flags & kFixedSizeWindow) && showCommand == SW_SHOWMAXIMIZED) showCommand = SW_SHOWNORMAL;
        ShowWindow(Window, showCommand);
        UpdateWindow(Window);
        SetFocus(Window);
        if (IsIconic(Window)) {
            ClientRect = RECT{0, 0, 16, 16};
            SetActive(false);
        } else {
            ReadClientRect();
            SetActive(true);
        }
        try {
            if (Display) {
                Display->ReleaseObjects();
                Display->InitWindowed(ClientRect);
            }
            Call(OnModeSet);
            return;
        } catch (const EDirectXError& e) {
            if (!(Flags & kWindowedFallback)) throw;
            ShowFallback(e, "\n\nError initializing windowed mode. Switching to fullscreen.");
            if (IsIconic(Window)) ShowWindow(Window, SW_SHOWNORMAL);
        }
    }
    StartFullScreen(-1, 50, 50, 640, 480);
}

void TDXApplication::ShowFallback(const std::exception& error, const char* explanation) {
    ShowError(AnsiString(error.what()) + explanation);
}

void TDXApplication::EnterFullScreen(int mode) {
    TSwitching switching(Switching);
    ResetTiming();
    Call(OnBeforeDeviceRelease);
    if (IsWindowed()) {
        // Saved before SetFullScreenStyles overwrites it. The visible and minimised bits are
        // dropped so that putting the style back does not minimise the window; LeaveFullScreen
        // shows it explicitly.
        SavedStyle = static_cast<uint32_t>(GetWindowLongA(Window, GWL_STYLE)) & ~(WS_VISIBLE | WS_MINIMIZE);
        SavedExStyle = static_cast<uint32_t>(GetWindowLongA(Window, GWL_EXSTYLE));
        GetWindowRect(Window, SavedWindowRect);
        SetFullScreenStyles();
        Display->ReleaseObjects();
        Display->InitFullScreen(mode);
    } else if (Display) {
        // Already in full screen: the device is only reset to the new mode, and the saved window
        // placement must stay untouched.
        Display->ResetFullScreen(mode);
    }
    int modeWidth, modeHeight;
    ModeSize(modeWidth, modeHeight);
    SetWindowPos(Window, nullptr, 0, 0, modeWidth, modeHeight, SWP_NOZORDER);
    Call(OnAfterDeviceCreate);
    Call(OnModeSet);
}

void TDXApplication::LeaveFullScreen() {
    TSwitching switching(Switching);
    ResetTiming();
    Call(OnBeforeDeviceRelease);
    // Asked before the device is released, so that GoFullScreen, or the fallback in GoWindowed,
    // can return to the same mode.
    if (Display) SavedDisplayMode = Display->CurrentMode();
    SetWindowPos(Window, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOZORDER);
    if (Display) Display->ReleaseObjects();
    SetWindowLongA(Window, GWL_STYLE, static_cast<intptr_t>(SavedStyle));
    SetWindowLongA(Window, GWL_EXSTYLE, static_cast<intptr_t>(SavedExStyle));
    // HWND_NOTOPMOST takes the window out of the topmost layer that full screen put it in. The
    // client rectangle is read only afterwards, when the window has its final place and frame.
    SetWindowPos(Window, HWND_NOTOPMOST, SavedWindowRect.left, SavedWindowRect.top,
                 SavedWindowRect.right - SavedWindowRect.left, SavedWindowRect.bottom - SavedWindowRect.top,
                 SWP_SHOWWINDOW);
    ReadClientRect();
    if (Display) Display->InitWindowed(ClientRect);
    Call(OnAfterDeviceCreate);
    Call(OnModeSet);
}

void TDXApplication::SetFullScreenMode(int mode) {
    if (IsIconic(Window)) return;
    const bool wasWindowed = IsWindowed();
    // Taken before the attempt, as the way back if the new mode fails. An error during that way
    // back is not caught here and goes to the caller.
    const int previous = (!wasWindowed && Display) ? Display->CurrentMode() : -1;
    try {
        EnterFullScreen(mode);
    } catch (const EDirectXError& e) {
        if (!(Flags & kSwitchFallback)) throw;
        if (wasWindowed) {
            ShowFallback(e, "\n\nError switching to fullscreen mode. Switching back to desktop.");
            LeaveFullScreen();
        } else {
            ShowFallback(e, "\n\nError setting display mode. Restoring previous.");
            EnterFullScreen(previous);
        }
    }
}

void TDXApplication::GoFullScreen() {
    // Until a full-screen mode has been left, SavedDisplayMode is -1, which selects the display's
    // default mode.
    if (IsWindowed()) SetFullScreenMode(SavedDisplayMode);
}

void TDXApplication::GoWindowed() {
    if (IsWindowed() || IsIconic(Window)) return;
    try {
        LeaveFullScreen();
    } catch (const EDirectXError& e) {
        if (!(Flags & kSwitchFallback)) throw;
        ShowFallback(e, "\n\nError switching to windowed mode. Switching back to fullscreen.");
        EnterFullScreen(SavedDisplayMode);
    }
}

// Replaces the device without touching window styles or placement. Display must not be null;
// FrameStep calls this only when IsWindowed is true, which implies a display.
void TDXApplication::RebuildWindowedDevice() {
    Call(OnBeforeDeviceRelease);
    Display->ReleaseObjects();
    ReadClientRect();
    Display->InitWindowed(ClientRect);
    Call(OnAfterDeviceCreate);
    Call(OnModeSet);
}

// ---- screenshots ------------------------------------------------------------

void TDXApplication::SaveScreenshot() {
    // The counter advances whatever happens below.
    struct TAdvance {
        int32_t& counter;
        // Starts again at 0 after the largest value instead of overflowing. The destructor runs at
        // the end of the function, so the file name below still uses the old number.
        ~TAdvance() { counter = counter < INT32_MAX ? counter + 1 : 0; }
    } advance{ScreenshotCounter};

    TBackBufferLock lock;
    if (!Display || !Display->LockBackBuffer(lock)) return;  // nothing to read: no file
    struct TUnlock {
        TDisplayLink* display;
        ~TUnlock() { display->UnlockBackBuffer(); }
    } unlock{Display};
    // Only 16-bit buffers are written. The pitch must cover a full row of two bytes per pixel, or
    // the copy would read past it; this also refuses a negative pitch.
    const bool usable = lock.Bits != nullptr && lock.BitsPerPixel == 16 && lock.Width > 0 && lock.Height > 0 &&
                        static_cast<int64_t>(lock.Pitch) >= static_cast<int64_t>(lock.Width) * 2;
    if (!usable) return;

    // The number is padded to six digits, so counter 7 gives 000007.bmp.
    AnsiString name = Format("%s%.6d.bmp", ScreenshotDirectory.c_str(), ScreenshotCounter);
    TFileStream file(name, fmCreate);
    TBitmap bitmap(kScreenWidth, kScreenHeight, pf16bit);
    // The bitmap is always 800 x 600. A 1024 x 768 buffer is cut to 600 rows of 1600 bytes, and a
    // 640 x 480 one fills only 480 rows of 1280 bytes.
    const int rows = std::min(kScreenHeight, lock.Height);
    const size_t rowBytes = static_cast<size_t>(std::min(kScreenWidth, lock.Width)) * 2;
    for (int y = 0; y < rows; ++y)
        std::memcpy(bitmap.ScanLine(y), lock.Bits + static_cast<int64_t>(y) * lock.Pitch, rowBytes);
    bitmap.SaveToStream(file);
}

}  // namespace DXApp
