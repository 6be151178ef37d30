// The window layer: one top-level window with a window procedure, a message
// queue, the cursor, mouse capture, keyboard state and message boxes, in the
// Windows shape the engine is written against. Two backends share this API: an
// SDL window (the default) and a headless one for tests and machines without a
// display, where messages come only from PostMessageA and the test itself.
//
// Coordinates: the client area is the logical size the window was given
// (800 x 600 for the game), whatever size the real window or screen has; mouse
// messages carry client coordinates in that space, clamped to the client area.
// Screen coordinates are client coordinates plus the window's position.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/Strings.h"
#include "platform/window/Messages.h"

struct SDL_Window;

struct WNDCLASSA {
    UINT style = 0;
    WNDPROC lpfnWndProc = nullptr;
    const char* lpszClassName = nullptr;
};

// Classes and windows. A class name may be registered once (false again, as
// on Windows); a window of an unknown class is not created (null).
bool RegisterClassA(const WNDCLASSA& wc);
bool UnregisterClassA(const char* className);
HWND CreateWindowExA(uint32_t exStyle, const char* className, const char* title, uint32_t style,
                     int x, int y, int width, int height);
// Sends WM_DESTROY to the window procedure, then removes the window.
bool DestroyWindow(HWND hwnd);
bool IsWindow(HWND hwnd);

LRESULT DefWindowProcA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// The queue. Posting is thread-safe; everything else belongs to the main
// thread. Taking a message off the queue updates the key states that
// GetKeyState reports, as Windows does.
bool PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
bool PeekMessageA(MSG& msg, UINT removeFlag);
// Blocks until a message arrives; false for WM_QUIT.
bool GetMessageA(MSG& msg);
// Returns when the queue holds a message.
void WaitMessage();
// Returns when the queue holds a message or after timeoutMs, whichever comes
// first. With the fake clock it returns at once when a headless idle hook
// drives the clock, and otherwise advances the clock as Sleep does.
void WaitMessageTimeout(uint32_t timeoutMs);
// Posts the WM_CHAR of a key-down where the key produces a control character
// (Backspace 8, Tab 9, Enter 13, Esc 27, Ctrl+letter 1..26); printable
// characters arrive as WM_CHAR from text input. True when it posted one.
bool TranslateMessage(const MSG& msg);
LRESULT DispatchMessageA(const MSG& msg);

// Window state. GWL_STYLE reads WS_VISIBLE and WS_MINIMIZE but setting it
// leaves visibility alone (ShowWindow and SetWindowPos change that). A style
// without a caption is shown as a full-screen window (desktop full screen with
// the client area scaled to fit); a captioned style as a window of the size
// given, at the position given.
intptr_t GetWindowLongA(HWND hwnd, int index);
intptr_t SetWindowLongA(HWND hwnd, int index, intptr_t value);
bool SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int width, int height, uint32_t flags);
bool MoveWindow(HWND hwnd, int x, int y, int width, int height, bool repaint);
bool ShowWindow(HWND hwnd, int command);
bool UpdateWindow(HWND hwnd);
HWND SetFocus(HWND hwnd);
HWND GetActiveWindow();
bool IsIconic(HWND hwnd);
bool IsZoomed(HWND hwnd);
bool GetWindowRect(HWND hwnd, RECT& rect);
bool GetClientRect(HWND hwnd, RECT& rect);
bool ClientToScreen(HWND hwnd, POINT& point);
bool ScreenToClient(HWND hwnd, POINT& point);
int GetSystemMetrics(int index);

// Cursor, capture and keyboard.
bool GetCursorPos(POINT& point);
bool SetCursorPos(int x, int y);
HWND SetCapture(HWND hwnd);
bool ReleaseCapture();
HWND GetCapture();
// Negative while the key (or mouse button) is down; bit 0 toggles with each press.
int16_t GetKeyState(int virtualKey);
// The system cursor: SetCursor(nullptr) hides it, any other handle shows it.
using HCURSOR = struct TCursorTag*;
HCURSOR LoadArrowCursor();
HCURSOR SetCursor(HCURSOR cursor);

// A modal message box with an OK button. Without a display the text goes to
// standard error. Text is Windows-1252. May be called from any thread.
int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type);

namespace platform {

// Selects the headless backend; call before the first window is created.
void UseHeadlessWindows();
bool HeadlessWindows();

// Connects to the desktop's display for the windows to come. False when there
// is none to show a window on: SDL's video cannot start, or it found only a
// stand-in without a screen (its off-screen or dummy driver, not asked for
// through SDL_VIDEODRIVER).
bool ConnectDisplay();

// Headless: called whenever a peek finds the queue empty and while a wait has
// nothing to return, so that a test can advance the clock and post input. The
// hook may replace or remove itself.
void SetIdleHook(std::function<void()> hook);
// Replaces the message box (text, caption, type) -> answer; null restores it.
void SetMessageBoxHook(std::function<int(const AnsiString&, const AnsiString&, UINT)> hook);

// Drops every queued message, key and button state, capture and cursor state.
void ResetInputState();
bool SystemCursorVisible();

// The SDL window behind a window handle (null headless); the display presents into it.
SDL_Window* SdlWindowOf(HWND hwnd);

}  // namespace platform
