/*
 * Gives the program a small set of Windows window and message calls on top of SDL. Window calls
 * change a record, and ApplyNative then passes the differences on to the SDL window. Input runs
 * the other way: PeekMessageA pumps SDL, each event becomes messages at the end of one shared
 * queue, and DispatchMessageA hands a taken message to the window procedure. Headless, windows are
 * records without an SDL window and messages come from posts or the idle hook. A class must be
 * registered before a window is made from it, and apart from the queue and the message box hook
 * the shared state belongs to the main thread.
 */
#include "platform/window/Window.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/System.h"
#include "platform/window/LostDisplay.h"
#include "platform/window/SdlInput.h"

namespace {

// A registered window class. CreateWindowExA copies style and procedure into the window, so
// unregistering the class leaves its existing windows working.
struct TClass {
    AnsiString name;
    UINT style = 0;
    WNDPROC proc = nullptr;
};

// State of one window, and the source for the calls that report its position, visibility or style.
// The "shown" fields remember what SDL already knows, so that ApplyNative sends just the changes.
struct TWindowRecord {
    HWND handle = nullptr;
    UINT classStyle = 0;
    WNDPROC proc = nullptr;
    AnsiString title;
    uint32_t style = 0;
    uint32_t exStyle = 0;
    RECT rect;  // window rectangle, screen coordinates; the client area fills it
    bool visible = false;
    bool minimized = false;
    bool maximized = false;
    // Set once WM_DESTROY has been handled; from then on Find no longer returns the record
    // although it is still in the list.
    bool destroying = false;
    intptr_t userData = 0;
    // Null for a headless window; code that touches SDL has to check it.
    SDL_Window* sdl = nullptr;
    // What the SDL window was last told.
    bool shownFullScreen = false;
    bool shownVisible = false;
    bool shownMinimized = false;
    RECT shownRect;
};

struct TLayer {
    // The queue is shared with posting threads.
    std::mutex queueMutex;
    // Used with queueMutex; PostMessageA notifies it so that waits outside SDL end early.
    std::condition_variable queueSignal;
    std::deque<MSG> queue;

    // Everything below belongs to the main thread.
    std::vector<TClass> classes;
    // Held by pointer so that a record keeps its address when the vector grows; a pointer from
    // Find stays good until that window is destroyed.
    std::vector<std::unique_ptr<TWindowRecord>> windows;
    // Grows by 0x10 per window (0x100, 0x110, ...) and is not wound back, so the handle of a
    // destroyed window finds nothing instead of a newer window.
    uintptr_t nextHandle = 0x100;
    // Atomic because PostMessageA and MessageBoxA read it on other threads.
    std::atomic<bool> headless{false};
    bool sdlVideo = false;
    // The thread that last called CreateWindowExA; PostMessageA compares against it to decide
    // whether SDL's wait needs waking.
    std::thread::id mainThread;
    // SDL event type that ends a wait. It is 0 until StartSdl has run and (uint32_t)-1 if SDL had
    // no number left to give.
    uint32_t wakeEvent = 0;
    HWND active = nullptr;
    HWND capture = nullptr;
    uint8_t keys[256] = {};  // 0x80 down, 0x01 toggled
    bool cursorVisible = true;
    std::function<void()> idleHook;
    platform::TSdlInput input;

    // Held while the hook runs or the box is open, so boxes appear one at a time. It is not
    // recursive: a hook must not call MessageBoxA or SetMessageBoxHook itself.
    std::mutex boxMutex;
    std::function<int(const AnsiString&, const AnsiString&, UINT)> boxHook;
};

// Deliberately not freed, so code that still runs while the process ends, such as a posting thread
// or a static destructor, finds the layer intact.
TLayer& Layer() {
    static TLayer* layer = new TLayer;  // lives to the end of the process
    return *layer;
}

// Gives null for a null or unknown handle and for a window in the last stage of destruction, which
// is how the public calls turn such handles into a harmless failure.
TWindowRecord* Find(HWND hwnd) {
    if (!hwnd) return nullptr;
    for (auto& w : Layer().windows)
        if (w->handle == hwnd && !w->destroying) return w.get();
    return nullptr;
}

// Like Find but includes windows being destroyed; DestroyWindow needs it to tell what is left
// after WM_DESTROY.
TWindowRecord* FindAny(HWND hwnd) {
    if (!hwnd) return nullptr;
    for (auto& w : Layer().windows)
        if (w->handle == hwnd) return w.get();
    return nullptr;
}

// WS_CAPTION is made of two bits and both must be set for an ordinary window. A plain WS_POPUP
// window, or one with just WS_BORDER, therefore counts as full screen.
bool IsFullScreenStyle(const TWindowRecord& r) { return (r.style & WS_CAPTION) != WS_CAPTION; }

int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }

bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Gives the window the position and size of the whole display it is on.
// Desktop full screen is a request to the window manager; on an X server
// without one the request goes unanswered and the window would keep the size
// it was created with, so the window is made to cover the display itself.
void CoverDisplay(SDL_Window* window) {
    int display = SDL_GetWindowDisplayIndex(window);
    SDL_Rect bounds;
    // A negative index means SDL could not tell the display, so the first one is used. If the
    // bounds can't be had either, the window keeps its size.
    if (SDL_GetDisplayBounds(display < 0 ? 0 : display, &bounds) != 0 || bounds.w <= 0 || bounds.h <= 0) return;
    SDL_SetWindowSize(window, bounds.w, bounds.h);
    SDL_SetWindowPosition(window, bounds.x, bounds.y);
}

// Brings the SDL window in line with the record.
void ApplyNative(TWindowRecord& r) {
    // Headless windows end here; their record is all there is.
    if (!r.sdl) return;
    bool fullScreen = IsFullScreenStyle(r);
    // Hiding comes first and showing comes after the mode and size changes, so the user doesn't
    // see the window pass through the steps between.
    if (!r.visible && r.shownVisible) {
        SDL_HideWindow(r.sdl);
        r.shownVisible = false;
    }
    if (fullScreen != r.shownFullScreen) {
        if (fullScreen) CoverDisplay(r.sdl);
        SDL_SetWindowBordered(r.sdl, fullScreen ? SDL_FALSE : SDL_TRUE);
        SDL_SetWindowFullscreen(r.sdl, fullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
        r.shownFullScreen = fullScreen;
        // Forgets the last size sent, because full screen has overridden it. Without this, a
        // window of 800x600 that goes full screen and back would compare equal to its old
        // rectangle and not get its size again.
        r.shownRect = RECT{};
    }
    if (!fullScreen && !SameRect(r.rect, r.shownRect)) {
        // The record may hold an empty rectangle, but SDL needs a size of at least 1 by 1.
        SDL_SetWindowSize(r.sdl, std::max(1, Width(r.rect)), std::max(1, Height(r.rect)));
        SDL_SetWindowPosition(r.sdl, r.rect.left, r.rect.top);
        r.shownRect = r.rect;
    }
    if (r.visible && !r.shownVisible) {
        SDL_ShowWindow(r.sdl);
        r.shownVisible = true;
    }
    // Minimising a hidden window is held back until it is shown, since shownMinimized stays behind
    // until then.
    if (r.visible && r.minimized != r.shownMinimized) {
        if (r.minimized) SDL_MinimizeWindow(r.sdl);
        else SDL_RestoreWindow(r.sdl);
        r.shownMinimized = r.minimized;
    }
}

// SDL's video stays up from the first window to the end of the process, like
// the layer itself: shutting it down unloads the X libraries it opened, and
// what they still hold would be lost.
bool StartSdl() {
    TLayer& L = Layer();
    if (L.sdlVideo) return true;
    // The hints have to be set before the video starts. They leave SIGINT and SIGTERM to the
    // program, keep a full-screen window from minimising when it loses focus, and deliver the
    // click that gives the window focus as a normal click too.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return false;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && std::strcmp(driver, "x11") == 0) platform::EndOnLostDisplay();
    L.wakeEvent = SDL_RegisterEvents(1);
    L.sdlVideo = true;
    return true;
}

// Flips the toggle bit only on a change from up to down, so auto-repeat doesn't disturb it.
// Starting at 0x00: press 0x81, repeat 0x81, release 0x01, next press 0x80, release 0x00.
void SetKey(int vk, bool down) {
    uint8_t& k = Layer().keys[vk & 0xFF];
    if (down && !(k & 0x80)) k ^= 0x01;
    k = down ? static_cast<uint8_t>(k | 0x80) : static_cast<uint8_t>(k & ~0x80);
}

// Windows keeps the key state of the messages a thread has taken; so do we.
void NoteTaken(const MSG& m) {
    TLayer& L = Layer();
    switch (m.message) {
    case WM_KEYDOWN: case WM_SYSKEYDOWN: case WM_KEYUP: case WM_SYSKEYUP: {
        bool down = m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN;
        int vk = static_cast<int>(m.wParam & 0xFF);
        bool extended = (static_cast<uint32_t>(m.lParam) & KF_EXTENDED_BIT) != 0;
        // Bits 16 to 23 of lParam hold the scan code.
        uint32_t scan = (static_cast<uint32_t>(m.lParam) >> 16) & 0xFF;
        int left = 0, right = 0, side = 0;
        // The right Shift key is told by its scan code 0x36, as it carries no extended flag; Ctrl
        // and Alt are told apart by that flag.
        if (vk == VK_SHIFT) { left = VK_LSHIFT; right = VK_RSHIFT; side = scan == 0x36 ? right : left; }
        if (vk == VK_CONTROL) { left = VK_LCONTROL; right = VK_RCONTROL; side = extended ? right : left; }
        if (vk == VK_MENU) { left = VK_LMENU; right = VK_RMENU; side = extended ? right : left; }
        if (side) {
            SetKey(side, down);
            // The side is updated first, then the general key is worked out from both sides. If
            // both Shift keys are down and one is released, VK_SHIFT stays down.
            SetKey(vk, (L.keys[left] & 0x80) || (L.keys[right] & 0x80));
        } else {
            SetKey(vk, down);
        }
        return;
    }
    default:
        break;
    }
    // Messages in this range carry the state of the buttons in wParam, so even a plain move brings
    // all three in line. The wheel message lies outside the range.
    if (m.message >= WM_MOUSEMOVE && m.message <= WM_MBUTTONDBLCLK) {
        SetKey(VK_LBUTTON, (m.wParam & MK_LBUTTON) != 0);
        SetKey(VK_RBUTTON, (m.wParam & MK_RBUTTON) != 0);
        SetKey(VK_MBUTTON, (m.wParam & MK_MBUTTON) != 0);
        if (L.headless) {
            // Headless, the cursor is where the last mouse message put it.
            L.input.SetLastMouse(POINT{SignedLoWord(static_cast<uintptr_t>(m.lParam)),
                                       SignedHiWord(static_cast<uintptr_t>(m.lParam))});
        }
    }
}

// Tells the translator which window the input belongs to and how its real size relates to the
// client area. The first live window with an SDL window is taken; with none, the earlier mapping
// stays. It runs before each pump because size, style and renderer can change in between.
void UpdateMapping() {
    TLayer& L = Layer();
    TWindowRecord* w = nullptr;
    for (auto& r : L.windows)
        if (r->sdl && !r->destroying) { w = r.get(); break; }
    if (!w) return;
    platform::TSdlInput::TMapping m;
    SDL_GetWindowSize(w->sdl, &m.windowWidth, &m.windowHeight);
    m.clientWidth = std::max(1, Width(w->rect));
    m.clientHeight = std::max(1, Height(w->rect));
    if (SDL_Renderer* renderer = SDL_GetRenderer(w->sdl)) {
        int lw = 0, lh = 0;
        SDL_RenderGetLogicalSize(renderer, &lw, &lh);
        // With a logical size set on the renderer, SDL scales mouse coordinates itself, and
        // scaling them a second time would put them in the wrong place.
        m.alreadyLogical = lw > 0 && lh > 0;
    }
    L.input.SetWindow(w->handle, (w->classStyle & CS_DBLCLKS) != 0);
    L.input.SetMapping(m);
    L.input.SetFullScreen(IsFullScreenStyle(*w));
}

// Updates the window records from one SDL event, then lets the translator turn it into messages.
// closeSeen is shared by the events of one pump: SDL follows the closing of its last window with
// SDL_QUIT, and the second of the two is dropped so that one click doesn't ask to close twice.
void TranslateSdlEvent(const SDL_Event& e, bool& closeSeen) {
    TLayer& L = Layer();
    // Carries nothing; its arrival has already ended the wait.
    if (e.type == L.wakeEvent) return;
    if (e.type == SDL_WINDOWEVENT) {
        for (auto& r : L.windows) {
            if (!r->sdl || SDL_GetWindowID(r->sdl) != e.window.windowID) continue;
            switch (e.window.event) {
            // The desktop made this change, so the "shown" value moves along with it; otherwise
            // the next ApplyNative would send it back to SDL.
            case SDL_WINDOWEVENT_MINIMIZED: r->minimized = r->shownMinimized = true; break;
            case SDL_WINDOWEVENT_RESTORED: r->minimized = r->shownMinimized = false; r->maximized = false; break;
            case SDL_WINDOWEVENT_FOCUS_GAINED: L.active = r->handle; break;
            case SDL_WINDOWEVENT_FOCUS_LOST:
                if (L.active == r->handle) L.active = nullptr;
                if (L.capture) ReleaseCapture();
                break;
            default: break;
            }
        }
    }
    if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE) {
        if (closeSeen) return;
        closeSeen = true;
    }
    if (e.type == SDL_QUIT) {
        if (closeSeen) return;
        closeSeen = true;
    }
    L.input.SetModifiers(static_cast<uint16_t>(SDL_GetModState()));
    // A key event carries the modifiers from the moment it happened, while SDL_GetModState may
    // already include later events of the same batch.
    if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) L.input.SetModifiers(e.key.keysym.mod);
    std::vector<MSG> out;
    L.input.Translate(e, timeGetTime(), out);
    // Locked just for the append, so posting threads aren't held up by the translation.
    std::lock_guard<std::mutex> lock(L.queueMutex);
    for (const MSG& m : out) L.queue.push_back(m);
}

// Moves every waiting SDL event into the queue; waits up to timeoutMs first
// when asked and nothing is there.
void PumpSdl(int timeoutMs) {
    TLayer& L = Layer();
    if (!L.sdlVideo) return;
    UpdateMapping();
    bool closeSeen = false;
    SDL_Event e;
    if (timeoutMs > 0) {
        if (SDL_WaitEventTimeout(&e, timeoutMs)) TranslateSdlEvent(e, closeSeen);
    }
    while (SDL_PollEvent(&e)) TranslateSdlEvent(e, closeSeen);
}

// Through a copy: the hook may replace or remove itself.
void RunIdleHook() {
    std::function<void()> hook = Layer().idleHook;
    if (hook) hook();
}

// The answer can be out of date as soon as the lock is released; PeekMessageA therefore checks the
// queue again under its own lock.
bool QueueEmpty() {
    TLayer& L = Layer();
    std::lock_guard<std::mutex> lock(L.queueMutex);
    return L.queue.empty();
}

}  // namespace

// Fails on a missing or empty name, a missing procedure, or a name that SameText finds already
// registered.
bool RegisterClassA(const WNDCLASSA& wc) {
    TLayer& L = Layer();
    if (!wc.lpszClassName || !wc.lpfnWndProc || !*wc.lpszClassName) return false;
    for (const TClass& c : L.classes)
        if (SameText(c.name, wc.lpszClassName)) return false;
    L.classes.push_back(TClass{wc.lpszClassName, wc.style, wc.lpfnWndProc});
    return true;
}

bool UnregisterClassA(const char* className) {
    TLayer& L = Layer();
    if (!className) return false;
    for (size_t i = 0; i < L.classes.size(); ++i) {
        if (SameText(L.classes[i].name, className)) {
            L.classes.erase(L.classes.begin() + static_cast<std::ptrdiff_t>(i));
            return true;
        }
    }
    return false;
}

// Makes the record, and unless headless a hidden SDL window with it. The record joins the list
// after everything that can fail, so a null result leaves no half-made window behind. The window
// procedure is not called during creation.
HWND CreateWindowExA(uint32_t exStyle, const char* className, const char* title, uint32_t style,
                     int x, int y, int width, int height) {
    TLayer& L = Layer();
    const TClass* cls = nullptr;
    for (const TClass& c : L.classes)
        if (className && SameText(c.name, className)) cls = &c;
    if (!cls) return nullptr;
    L.mainThread = std::this_thread::get_id();
    auto rec = std::make_unique<TWindowRecord>();
    rec->classStyle = cls->style;
    rec->proc = cls->proc;
    rec->title = title ? title : "";
    rec->style = style;
    rec->exStyle = exStyle;
    // A negative width or height becomes 0, so the rectangle is never inside out.
    rec->rect = RECT{x, y, x + std::max(0, width), y + std::max(0, height)};
    rec->visible = (style & WS_VISIBLE) != 0;
    if (!L.headless) {
        if (!StartSdl()) return nullptr;
        std::string utf8 = platform::Windows1252ToUtf8(rec->title);
        // Created hidden so that ApplyNative can set border and full-screen mode before the user
        // sees it.
        rec->sdl = SDL_CreateWindow(utf8.c_str(), x, y, std::max(1, width), std::max(1, height), SDL_WINDOW_HIDDEN);
        if (!rec->sdl) return nullptr;
        // SDL was just given this rectangle, so ApplyNative need not send it again.
        rec->shownRect = rec->rect;
        // SDL reports typed text only while text input is on, and WM_CHAR for printable characters
        // comes from those events.
        SDL_StartTextInput();
    }
    rec->handle = reinterpret_cast<HWND>(L.nextHandle);
    L.nextHandle += 0x10;
    HWND handle = rec->handle;
    L.windows.push_back(std::move(rec));
    ApplyNative(*L.windows.back());
    return handle;
}

// Sends WM_DESTROY while the handle still works, so the procedure can use its window for cleaning
// up, and then takes the record out of reach, gives up capture and activation, and frees the SDL
// objects.
bool DestroyWindow(HWND hwnd) {
    TLayer& L = Layer();
    TWindowRecord* r = Find(hwnd);
    if (!r) return false;
    SendMessageA(hwnd, WM_DESTROY, 0, 0);
    // Looked up anew because the procedure may have changed the window list, which would leave the
    // old pointer dangling.
    r = FindAny(hwnd);
    if (!r || r->destroying) return true;  // destroyed while WM_DESTROY was handled
    r->destroying = true;
    if (L.capture == hwnd) ReleaseCapture();
    if (L.active == hwnd) L.active = nullptr;
    for (size_t i = 0; i < L.windows.size(); ++i) {
        if (L.windows[i]->handle != hwnd) continue;
        if (SDL_Window* sdl = L.windows[i]->sdl) {
            // A renderer made for the window goes with it (SDL leaves it behind).
            if (SDL_Renderer* renderer = SDL_GetRenderer(sdl)) SDL_DestroyRenderer(renderer);
            SDL_DestroyWindow(sdl);
        }
        L.windows.erase(L.windows.begin() + static_cast<std::ptrdiff_t>(i));
        break;
    }
    return true;
}

bool IsWindow(HWND hwnd) { return Find(hwnd) != nullptr; }

LRESULT DefWindowProcA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    case WM_SYSCOMMAND:
        // The low four bits of a system command are reserved on Windows and have to be masked off:
        // 0xF063 becomes 0xF060, SC_CLOSE.
        switch (wParam & 0xFFF0) {
        // Goes through WM_CLOSE rather than destroying at once, so the window procedure can ask
        // the user or refuse.
        case SC_CLOSE: SendMessageA(hwnd, WM_CLOSE, 0, 0); break;
        case SC_MINIMIZE: ShowWindow(hwnd, SW_MINIMIZE); break;
        case SC_RESTORE: ShowWindow(hwnd, SW_RESTORE); break;
        default: break;
        }
        return 0;
    case WM_SETCURSOR:
        // The low word of lParam is the hit-test result; the arrow is set for the client area
        // alone.
        if (LoWord(static_cast<uintptr_t>(lParam)) == HTCLIENT) SetCursor(LoadArrowCursor());
        return 0;
    default:
        return 0;
    }
}

// Calls the procedure directly on the caller's thread, past the queue. The record isn't touched
// after the call, so the procedure may destroy its own window. A dead or unknown handle gives 0.
LRESULT SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    TWindowRecord* r = Find(hwnd);
    if (!r || !r->proc) return 0;
    return r->proc(hwnd, message, wParam, lParam);
}

// May be called from any thread. The handle isn't checked here; a message for a window that is
// gone by the time of dispatch is dropped in SendMessageA.
bool PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    TLayer& L = Layer();
    MSG m;
    m.hwnd = hwnd;
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    m.time = timeGetTime();
    {
        std::lock_guard<std::mutex> lock(L.queueMutex);
        L.queue.push_back(m);
    }
    L.queueSignal.notify_all();
    // The main thread may be waiting inside SDL, which doesn't see queueSignal, so an SDL event is
    // pushed to end that wait. A post from the main thread itself needs none, as that thread is
    // not waiting.
    if (!L.headless && std::this_thread::get_id() != L.mainThread && L.wakeEvent != 0 &&
        L.wakeEvent != static_cast<uint32_t>(-1)) {
        SDL_Event wake{};
        wake.type = L.wakeEvent;
        SDL_PushEvent(&wake);
    }
    return true;
}

void PostQuitMessage(int exitCode) {
    // The cast through uint32_t keeps a negative code from being sign-extended: -1 travels as
    // 0xFFFFFFFF. The message goes to the end of the queue, so those posted earlier are handled
    // first.
    PostMessageA(nullptr, WM_QUIT, static_cast<WPARAM>(static_cast<uint32_t>(exitCode)), 0);
}

bool PeekMessageA(MSG& msg, UINT removeFlag) {
    TLayer& L = Layer();
    PumpSdl(0);
    // Gives the hook one chance to post something before the queue is looked at.
    if (L.headless && L.idleHook && QueueEmpty()) RunIdleHook();
    {
        std::lock_guard<std::mutex> lock(L.queueMutex);
        if (L.queue.empty()) return false;
        msg = L.queue.front();
        // A message that is merely looked at stays queued and leaves the key state alone;
        // NoteTaken is for removed ones.
        if (!(removeFlag & PM_REMOVE)) return true;
        L.queue.pop_front();
    }
    NoteTaken(msg);
    return true;
}

// Returns once the queue holds a message, without taking it.
void WaitMessage() {
    TLayer& L = Layer();
    for (;;) {
        if (!QueueEmpty()) return;
        if (L.headless) {
            // Runs the hook again and again without sleeping, so a hook must sooner or later post
            // a message for this to return.
            if (L.idleHook) {
                RunIdleHook();
                continue;
            }
            std::unique_lock<std::mutex> lock(L.queueMutex);
            // The condition is tested under the lock, so a message posted since the check above
            // isn't missed.
            L.queueSignal.wait_for(lock, std::chrono::milliseconds(20), [&] { return !L.queue.empty(); });
        } else if (L.sdlVideo) {
            PumpSdl(50);
        } else {
            std::unique_lock<std::mutex> lock(L.queueMutex);
            L.queueSignal.wait_for(lock, std::chrono::milliseconds(20), [&] { return !L.queue.empty(); });
        }
    }
}

// Waits once at most and may return with the queue still empty; the caller has to look for itself.
void WaitMessageTimeout(uint32_t timeoutMs) {
    TLayer& L = Layer();
    if (timeoutMs == 0 || !QueueEmpty()) return;
    if (platform::FakeClockActive()) {
        // A test's hook drives the fake clock itself; without one the wait
        // advances it, as Sleep does.
        if (!(L.headless && L.idleHook)) ::Sleep(timeoutMs);
        return;
    }
    if (!L.headless && L.sdlVideo) {
        // SDL's wait ends early for a window event and for a message posted
        // from another thread (its wake event); one from this thread is queued.
        PumpSdl(static_cast<int>(std::min<uint32_t>(timeoutMs, 0x7FFFFFFF)));
        return;
    }
    std::unique_lock<std::mutex> lock(L.queueMutex);
    L.queueSignal.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return !L.queue.empty(); });
}

// Returns false for WM_QUIT, which ends the usual message loop; msg is still filled, with the exit
// code in wParam.
bool GetMessageA(MSG& msg) {
    while (!PeekMessageA(msg, PM_REMOVE)) WaitMessage();
    return msg.message != WM_QUIT;
}

// Makes WM_CHAR for control characters alone. Printable ones already arrive from SDL's text input
// and would appear twice if they were made here as well.
bool TranslateMessage(const MSG& msg) {
    if (msg.message != WM_KEYDOWN) return false;
    int ch = 0;
    switch (msg.wParam) {
    case VK_BACK: ch = 8; break;
    case VK_TAB: ch = 9; break;
    case VK_RETURN: ch = 13; break;
    case VK_ESCAPE: ch = 27; break;
    default:
        // Ctrl with a letter gives 1 to 26, so Ctrl+C is 'C' - 'A' + 1 = 3. Alt must be up because
        // AltGr shows as Ctrl+Alt on Windows keyboards. The key state is that of the messages
        // taken so far, so Ctrl's own key message has to be taken first.
        if (msg.wParam >= 'A' && msg.wParam <= 'Z' && GetKeyState(VK_CONTROL) < 0 && GetKeyState(VK_MENU) >= 0)
            ch = static_cast<int>(msg.wParam - 'A' + 1);
        break;
    }
    if (ch == 0) return false;
    MSG c = msg;
    c.message = WM_CHAR;
    c.wParam = static_cast<WPARAM>(ch);
    // Keeps the repeat count and scan code and clears the flag bits above them.
    c.lParam = msg.lParam & 0x00FFFFFF;
    TLayer& L = Layer();
    std::lock_guard<std::mutex> lock(L.queueMutex);
    // Put at the front so the character is taken right after its key press, ahead of a release
    // that may already be queued.
    L.queue.push_front(c);
    return true;
}

LRESULT DispatchMessageA(const MSG& msg) {
    if (!msg.hwnd) return 0;
    return SendMessageA(msg.hwnd, msg.message, msg.wParam, msg.lParam);
}

intptr_t GetWindowLongA(HWND hwnd, int index) {
    TWindowRecord* r = Find(hwnd);
    if (!r) return 0;
    switch (index) {
    case GWL_STYLE: return static_cast<intptr_t>(r->style | (r->visible ? WS_VISIBLE : 0) | (r->minimized ? WS_MINIMIZE : 0));
    case GWL_EXSTYLE: return static_cast<intptr_t>(r->exStyle);
    case GWL_USERDATA: return r->userData;
    default: return 0;
    }
}

intptr_t SetWindowLongA(HWND hwnd, int index, intptr_t value) {
    TWindowRecord* r = Find(hwnd);
    if (!r) return 0;
    // Read before the change, as the caller gets the previous value.
    intptr_t old = GetWindowLongA(hwnd, index);
    switch (index) {
    case GWL_STYLE:
        // Visibility and minimising change only through ShowWindow and SetWindowPos.
        r->style = static_cast<uint32_t>(value) & ~(WS_VISIBLE | WS_MINIMIZE);
        break;
    case GWL_EXSTYLE: r->exStyle = static_cast<uint32_t>(value); break;
    // Returns early because nothing SDL shows depends on it.
    case GWL_USERDATA: r->userData = value; return old;
    default: return 0;
    }
    // Adding or removing the caption bits switches between window and full screen here.
    ApplyNative(*r);
    return old;
}

bool SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int width, int height, uint32_t flags) {
    TWindowRecord* r = Find(hwnd);
    if (!r) return false;
    if (!(flags & SWP_NOZORDER)) {
        if (insertAfter == HWND_TOPMOST) r->exStyle |= WS_EX_TOPMOST;
        if (insertAfter == HWND_NOTOPMOST) r->exStyle &= ~WS_EX_TOPMOST;
    }
    if (!(flags & SWP_NOMOVE)) {
        // Moving keeps the size, and sizing below starts from the moved corner, so the order
        // matters. From (100,100,900,700), a call with 0, 0, 640, 480 gives (0,0,800,600) and then
        // (0,0,640,480).
        int w = Width(r->rect), h = Height(r->rect);
        r->rect = RECT{x, y, x + w, y + h};
    }
    if (!(flags & SWP_NOSIZE)) {
        r->rect.right = r->rect.left + std::max(0, width);
        r->rect.bottom = r->rect.top + std::max(0, height);
    }
    if (flags & SWP_SHOWWINDOW) r->visible = true;
    // Comes second, so hiding wins when both flags are given.
    if (flags & SWP_HIDEWINDOW) r->visible = false;
    ApplyNative(*r);
    return true;
}

bool MoveWindow(HWND hwnd, int x, int y, int width, int height, bool repaint) {
    return SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | (repaint ? 0 : SWP_NOREDRAW));
}

// Returns whether the window was visible before, not whether the call worked.
bool ShowWindow(HWND hwnd, int command) {
    TLayer& L = Layer();
    TWindowRecord* r = Find(hwnd);
    if (!r) return false;
    bool wasVisible = r->visible;
    switch (command) {
    case SW_HIDE: r->visible = false; break;
    case SW_SHOWMINIMIZED: case SW_MINIMIZE: r->visible = true; r->minimized = true; break;
    case SW_SHOWMAXIMIZED: r->visible = true; r->minimized = false; r->maximized = true; break;
    // Commands not listed above, SW_RESTORE among them, show the window in its normal state.
    default: r->visible = true; r->minimized = false; r->maximized = false; break;
    }
    // No focus events arrive without SDL, so activation is worked out from the new state.
    if (L.headless) {
        if (r->visible && !r->minimized) L.active = hwnd;
        else if (L.active == hwnd) L.active = nullptr;
    }
    ApplyNative(*r);
    return wasVisible;
}

bool UpdateWindow(HWND hwnd) { return Find(hwnd) != nullptr; }

// With SDL this is a request: the active window changes when the focus event is pumped, so
// GetActiveWindow may still give the old one right after. Headless it changes at once.
HWND SetFocus(HWND hwnd) {
    TLayer& L = Layer();
    HWND old = L.active;
    TWindowRecord* r = Find(hwnd);
    if (!r) return old;
    if (r->sdl) SDL_RaiseWindow(r->sdl);
    if (L.headless && r->visible && !r->minimized) L.active = hwnd;
    return old;
}

HWND GetActiveWindow() { return Layer().active; }

bool IsIconic(HWND hwnd) {
    TWindowRecord* r = Find(hwnd);
    return r && r->minimized;
}

bool IsZoomed(HWND hwnd) {
    TWindowRecord* r = Find(hwnd);
    return r && r->maximized;
}

bool GetWindowRect(HWND hwnd, RECT& rect) {
    TWindowRecord* r = Find(hwnd);
    if (!r) return false;
    rect = r->rect;
    return true;
}

bool GetClientRect(HWND hwnd, RECT& rect) {
    TWindowRecord* r = Find(hwnd);
    if (!r) return false;
    rect = RECT{0, 0, Width(r->rect), Height(r->rect)};
    return true;
}

bool ClientToScreen(HWND hwnd, POINT& point) {
    TWindowRecord* r = Find(hwnd);
    if (!r) return false;
    point.x += r->rect.left;
    point.y += r->rect.top;
    return true;
}

bool ScreenToClient(HWND hwnd, POINT& point) {
    TWindowRecord* r = Find(hwnd);
    if (!r) return false;
    point.x -= r->rect.left;
    point.y -= r->rect.top;
    return true;
}

int GetSystemMetrics(int index) {
    TLayer& L = Layer();
    switch (index) {
    case SM_CXSCREEN: case SM_CYSCREEN: {
        // Stands in for the screen size until SDL's video is up or when it can't tell.
        int w = 1024, h = 768;
        SDL_Rect bounds;
        if (L.sdlVideo && SDL_GetDisplayBounds(0, &bounds) == 0) { w = bounds.w; h = bounds.h; }
        return index == SM_CXSCREEN ? w : h;
    }
    // The constant is half the rectangle, so the full width and height are 2 * 2 = 4.
    case SM_CXDOUBLECLK: case SM_CYDOUBLECLK: return 2 * platform::TSdlInput::kDoubleClickDistance;
    default: return 0;  // frames and caption belong to the desktop's window manager
    }
}

// Reports the place of the last mouse event, or of SetCursorPos, moved to screen coordinates by
// the first live window. The desktop isn't asked, so it agrees with the messages already
// translated.
bool GetCursorPos(POINT& point) {
    TLayer& L = Layer();
    point = L.input.LastMouse();
    for (auto& r : L.windows) {
        if (r->destroying) continue;
        point.x += r->rect.left;
        point.y += r->rect.top;
        break;
    }
    return true;
}

bool SetCursorPos(int x, int y) {
    TLayer& L = Layer();
    TWindowRecord* w = nullptr;
    for (auto& r : L.windows)
        if (!r->destroying) { w = r.get(); break; }
    POINT client{x, y};
    if (w) {
        client.x -= w->rect.left;
        client.y -= w->rect.top;
        // The inner max keeps the upper limit at 0 for an empty client area; std::clamp needs it
        // not to lie below the lower one.
        client.x = std::clamp(client.x, 0, std::max(0, Width(w->rect) - 1));
        client.y = std::clamp(client.y, 0, std::max(0, Height(w->rect) - 1));
    }
    // Stored before the warp, so GetCursorPos gives the new place without waiting for SDL's motion
    // event.
    L.input.SetLastMouse(client);
    if (w && w->sdl) {
        int ww = 0, wh = 0;
        SDL_GetWindowSize(w->sdl, &ww, &wh);
        int cw = std::max(1, Width(w->rect)), ch = std::max(1, Height(w->rect));
        // The client area is scaled evenly and centred, with bars on the spare sides. For a client
        // of 800x600 in a window of 1920x1080 the scale is 1.8 and the side bars are 240 wide;
        // client (400,300) goes to 240 + 400.5 * 1.8 = 960 and 300.5 * 1.8 = 540 after truncation.
        // Adding 0.5 aims at the middle of the client pixel.
        double scale = std::min(static_cast<double>(ww) / cw, static_cast<double>(wh) / ch);
        int px = static_cast<int>((ww - cw * scale) / 2.0 + (client.x + 0.5) * scale);
        int py = static_cast<int>((wh - ch * scale) / 2.0 + (client.y + 0.5) * scale);
        SDL_WarpMouseInWindow(w->sdl, px, py);
    }
    return true;
}

HWND SetCapture(HWND hwnd) {
    TLayer& L = Layer();
    HWND old = L.capture;
    // An invalid handle leaves the capture as it is; use ReleaseCapture to end it.
    if (!Find(hwnd)) return old;
    L.capture = hwnd;
    if (L.sdlVideo) SDL_CaptureMouse(SDL_TRUE);
    return old;
}

bool ReleaseCapture() {
    TLayer& L = Layer();
    L.capture = nullptr;
    if (L.sdlVideo) SDL_CaptureMouse(SDL_FALSE);
    return true;
}

HWND GetCapture() { return Layer().capture; }

// A key that is down gives a negative number, which is what callers test: 0x81 becomes 0xFF81, or
// -127. A key that is up gives 0 or 1 from the toggle bit.
int16_t GetKeyState(int virtualKey) {
    if (virtualKey < 0 || virtualKey > 0xFF) return 0;
    uint8_t k = Layer().keys[virtualKey];
    return static_cast<int16_t>(((k & 0x80) ? 0xFF80 : 0) | (k & 0x01));
}

// A marker that is merely compared with null, not a pointer to anything.
HCURSOR LoadArrowCursor() { return reinterpret_cast<HCURSOR>(static_cast<uintptr_t>(1)); }

// Only null or not null matters: null hides the system cursor, anything else shows it.
HCURSOR SetCursor(HCURSOR cursor) {
    TLayer& L = Layer();
    HCURSOR old = L.cursorVisible ? LoadArrowCursor() : nullptr;
    bool visible = cursor != nullptr;
    if (visible != L.cursorVisible) {
        L.cursorVisible = visible;
        if (L.sdlVideo) SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
    }
    return old;
}

// Tries the hook, then an SDL box, then stderr. Any answer other than IDOK can come from the hook
// alone.
int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type) {
    TLayer& L = Layer();
    AnsiString body = text ? text : "";
    AnsiString title = caption ? caption : "";
    std::lock_guard<std::mutex> lock(L.boxMutex);
    if (L.boxHook) return L.boxHook(body, title, type);
    if (!L.headless) {
        uint32_t flags = SDL_MESSAGEBOX_INFORMATION;
        if ((type & 0xF0) == MB_ICONERROR) flags = SDL_MESSAGEBOX_ERROR;
        else if ((type & 0xF0) == MB_ICONWARNING) flags = SDL_MESSAGEBOX_WARNING;
        SDL_Window* parent = nullptr;
        // The window list belongs to the main thread, so a box from another thread goes without a
        // parent.
        if (std::this_thread::get_id() == L.mainThread)
            if (TWindowRecord* r = Find(owner)) parent = r->sdl;
        std::string t = platform::Windows1252ToUtf8(title), b = platform::Windows1252ToUtf8(body);
        // If SDL can't show the box, the text still reaches stderr below.
        if (SDL_ShowSimpleMessageBox(flags, t.c_str(), b.c_str(), parent) == 0) return IDOK;
    }
    std::fprintf(stderr, "%s: %s\n", title.c_str(), body.c_str());
    return IDOK;
}

namespace platform {

// Must be called before the first window is created; windows that already have an SDL window keep
// it.
void UseHeadlessWindows() { Layer().headless = true; }
bool HeadlessWindows() { return Layer().headless; }

// Tells whether a real display is there. SDL can start successfully on a driver that shows
// nothing, so success alone isn't enough and the driver's name is checked too.
bool ConnectDisplay() {
    if (!StartSdl()) return false;
    if (SDL_GetHint(SDL_HINT_VIDEODRIVER)) return true;  // the driver the user chose
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver) return false;
    for (const char* standIn : {"offscreen", "dummy", "evdev"})
        if (std::strcmp(driver, standIn) == 0) return false;
    return true;
}

void SetIdleHook(std::function<void()> hook) { Layer().idleHook = std::move(hook); }

void SetMessageBoxHook(std::function<int(const AnsiString&, const AnsiString&, UINT)> hook) {
    TLayer& L = Layer();
    std::lock_guard<std::mutex> lock(L.boxMutex);
    L.boxHook = std::move(hook);
}

// Drops queued messages, WM_QUIT included, and returns keys, buttons, capture and cursor to their
// starting values. Windows, classes and the active window stay.
void ResetInputState() {
    TLayer& L = Layer();
    {
        std::lock_guard<std::mutex> lock(L.queueMutex);
        L.queue.clear();
    }
    std::fill(std::begin(L.keys), std::end(L.keys), 0);
    L.capture = nullptr;
    L.input.ResetButtons();
    L.input.SetLastMouse(POINT{});
    L.cursorVisible = true;
}

bool SystemCursorVisible() { return Layer().cursorVisible; }

// Null for a headless or unknown window. The layer keeps ownership, and the pointer ends with
// DestroyWindow.
SDL_Window* SdlWindowOf(HWND hwnd) {
    TWindowRecord* r = Find(hwnd);
    return r ? r->sdl : nullptr;
}

}  // namespace platform
