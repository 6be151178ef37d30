// Module DXApp: the application object. It owns the one top-level window and
// its window procedure, the main message loop with the fixed-rate frame step
// that drives the game (updates at a fixed rate, rendering as often as the
// machine allows, catch-up after stalls), the nested loop of modal windows,
// the switches between full screen and a window, the device-loss hooks, the
// game clock (elapsed milliseconds and update count) and the screenshot writer.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>

#include "platform/Strings.h"
#include "platform/window/Window.h"

// Screenshot grabbing on or off (Ctrl+G toggles it); starts off. The frame
// step turns it off when a screenshot cannot be written.
extern bool FrameGrabbing;

namespace DXApp {

// Flags of the application (TDXApplication::Flags).
inline constexpr uint32_t kAllowSystemCloseFullScreen = 0x01;
inline constexpr uint32_t kVariableNoStepLimit = 0x02;
inline constexpr uint32_t kWindowedFallback = 0x04;
inline constexpr uint32_t kSwitchFallback = 0x08;
inline constexpr uint32_t kNeverHideCursor = 0x10;
inline constexpr uint32_t kAlwaysHideCursor = 0x20;
inline constexpr uint32_t kVariableNoMinimumStep = 0x40;
inline constexpr uint32_t kFixedSizeWindow = 0x80;
inline constexpr uint32_t kAltEnterSwitches = 0x100;

// The back buffer as a lock gives it.
struct TBackBufferLock {
    const uint8_t* Bits = nullptr;
    int32_t Pitch = 0;
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t BitsPerPixel = 0;
};

// What the application needs of the display: its windowed flag, cooperative
// level, lost surfaces, mode changes, the current mode and the back buffer.
// Display failures are raised as EDirectXError.
class TDisplayLink {
public:
    virtual ~TDisplayLink() = default;
    virtual bool IsWindowed() = 0;
    // 0 fine, 1 another program holds the display, 2 the windowed device must be rebuilt.
    virtual int TestCooperativeLevel() = 0;
    virtual bool IsLost() = 0;
    virtual bool RestoreSurfaces() = 0;
    virtual void ReleaseObjects() = 0;
    // Mode indices below 0 mean the display's default mode.
    virtual void InitFullScreen(int mode) = 0;
    virtual void InitWindowed(const RECT& clientRect) = 0;
    virtual void ResetFullScreen(int mode) = 0;
    virtual void ResetWindowed(const RECT& clientRect) = 0;
    virtual void SetWindowPosition(int x, int y) = 0;
    virtual int CurrentMode() = 0;
    virtual void CurrentModeSize(int& width, int& height) = 0;
    virtual bool LockBackBuffer(TBackBufferLock& lock) = 0;
    virtual void UnlockBackBuffer() = 0;
    // A hook the display runs just before it shows a frame (null removes it),
    // so that a screenshot shows the frame that was just composed. A display
    // without it leaves the back buffer intact after presenting.
    virtual void SetBeforePresent(std::function<void()> hook) {}
};

// A display that never changes: windowed, never lost, one 800 x 600 mode. Tools
// and tests that draw into a back buffer of their own derive from it and give
// only the back-buffer lock; RunBeforePresent runs the screenshot hook.
class TFixedDisplayLink : public TDisplayLink {
public:
    bool IsWindowed() override { return true; }
    int TestCooperativeLevel() override { return 0; }
    bool IsLost() override { return false; }
    bool RestoreSurfaces() override { return true; }
    void ReleaseObjects() override {}
    void InitFullScreen(int) override {}
    void InitWindowed(const RECT&) override {}
    void ResetFullScreen(int) override {}
    void ResetWindowed(const RECT&) override {}
    void SetWindowPosition(int, int) override {}
    int CurrentMode() override { return 0; }
    void CurrentModeSize(int& width, int& height) override {
        width = 800;
        height = 600;
    }
    void SetBeforePresent(std::function<void()> hook) override { beforePresent_ = std::move(hook); }

protected:
    void RunBeforePresent() {
        if (beforePresent_) beforePresent_();
    }

private:
    std::function<void()> beforePresent_;
};

using TAppCallback = std::function<void()>;
using TMessageCallback = std::function<void(UINT message, WPARAM wParam, LPARAM lParam)>;

class TDXApplication {
public:
    TDXApplication();
    ~TDXApplication();
    TDXApplication(const TDXApplication&) = delete;
    TDXApplication& operator=(const TDXApplication&) = delete;

    // Creates the window (hidden, 0 x 0) of a new class with the application's
    // window procedure. Raises Exception "Register class failed." or "Error
    // creating window.".
    void Initialize(void* instance, const AnsiString& title, const AnsiString& className, uint32_t flags,
                    int updatesPerSecond, TAppCallback onDestroy, TAppCallback onUpdate, TAppCallback onRender,
                    TAppCallback onSurfacesRestored, TAppCallback onBeforeDeviceRelease,
                    TAppCallback onAfterDeviceCreate, TAppCallback onModeSet, TMessageCallback onMessage);

    // The main loop; returns the quit message's code.
    int Run();
    // The nested loop of modal windows: runs like Run until *done is true or
    // the application quits, with the given callbacks in place of the update
    // and render callbacks (null keeps the current one). The callbacks are put
    // back however the loop ends.
    void RunModalLoop(const bool* done, TAppCallback onUpdate, TAppCallback onRender);
    // One pass of the loop when the queue is empty.
    void FrameStep();

    void Quit();
    void ShowError(const std::exception& error);
    void ShowError(const AnsiString& message);
    void DestroyWindow();

    void StartFullScreen(int mode, int x, int y, int clientWidth, int clientHeight);
    void StartWindowed(int showCommand, int x, int y, int clientWidth, int clientHeight);
    void SetFullScreenMode(int mode);
    void GoFullScreen();
    void GoWindowed();

    // Moves the system cursor to a point in client coordinates.
    void SetCursorPos(int x, int y);
    void SetUpdateRate(int updatesPerSecond);
    // The next frame step restarts the clock (renders once, catches nothing up).
    void ResetTiming() { TimingReset = true; }
    // Any thread: the next update is due now, for an owner whose update looks
    // at a worker that has just ended; wakes a loop that rests. The updates
    // after it keep the rate, counted from then.
    void RequestUpdate();
    // The default capture callback: writes the back buffer as a bitmap file.
    void SaveScreenshot();

    // The window procedure's handling of one message.
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

    // Windowed as the display reports it; without a display, full screen.
    bool IsWindowed() const;
    void SetDisplay(TDisplayLink* display) { Display = display; }

    HWND Window = nullptr;
    void* Instance = nullptr;
    char Title[80] = {};
    AnsiString ClassName;
    uint32_t Flags = 0;
    bool Active = false;
    bool Switching = false;
    bool Quitting = false;
    int32_t ExitCode = 0;
    int32_t ElapsedTime = 0;
    int32_t StepLength = 0;
    int32_t UpdateCount = 0;
    bool TimingReset = false;
    uint32_t NowTime = 0;
    uint32_t LastUpdateTime = 0;
    uint32_t LastRenderTime = 0;
    int32_t UpdatesPerSecond = 0;
    int32_t Step = 0;
    RECT ClientRect;
    RECT SavedWindowRect;
    uint32_t SavedStyle = 0;
    uint32_t SavedExStyle = 0;
    int32_t SavedDisplayMode = -1;

    TAppCallback OnDestroy;
    TAppCallback OnUpdate;
    TAppCallback OnRender;
    TAppCallback OnSurfacesRestored;
    TAppCallback OnBeforeDeviceRelease;
    TAppCallback OnAfterDeviceCreate;
    TAppCallback OnModeSet;
    TMessageCallback OnMessage;
    TAppCallback OnCapture;
    TAppCallback OnActivate;
    TAppCallback OnDeactivate;

    int32_t MouseX = 0;
    int32_t MouseY = 0;
    bool CaptureRequest = false;
    // The window asked to be painted again (it was uncovered, shown or made
    // active): the next rendered frame is presented even when it is the
    // one shown already. The render clears it.
    bool RepaintRequested = true;
    int32_t ScreenshotCounter = 0;
    // Where screenshots go: the program directory + "Bmp\".
    AnsiString ScreenshotDirectory;

    TDisplayLink* Display = nullptr;

    static constexpr int kScreenWidth = 800;
    static constexpr int kScreenHeight = 600;

private:
    void SetActive(bool active);
    void ReadClientRect();
    void WindowSizeFor(int clientWidth, int clientHeight, int& width, int& height) const;
    uint32_t WindowedStyle() const;
    void SetFullScreenStyles();
    void ModeSize(int& width, int& height) const;
    void EnterFullScreen(int mode);
    void LeaveFullScreen();
    void RebuildWindowedDevice();
    void ShowFallback(const std::exception& error, const char* explanation);
    void CallSurfacesRestored();
    void RenderAndCapture();
    void Capture();
    // Takes and handles one message; false when it was the quit message.
    bool PumpOne(bool& took);
    // A close requested from outside the program (SIGINT, SIGTERM) quits as
    // the menu's Exit does; true when it called Quit now.
    bool QuitOnCloseRequest();
    // Between two frame steps the loop rests until the next update is due
    // (0 when it is due now, or the clock was reset) or a message arrives.
    uint32_t MsUntilNextStep() const;
    void RestUntilNextStep();
    std::atomic<bool> updateRequested_{false};
    static void Call(const TAppCallback& callback);
};

// The one application object, created before main runs.
extern TDXApplication* Application;

}  // namespace DXApp
