// The application's view of the display framework: the adapter that lets
// DXApp::TDXApplication start, switch, test and restore the display, read
// the back buffer for screenshots and hook the moment before a frame is
// shown. The fonts learn of the display whenever a device exists and forget
// it before the device goes (sprites ask the display framework themselves).
#pragma once

#include <functional>

#include "engine/D3DFrame/D3DFrame.h"
#include "engine/DXApp/DXApp.h"

namespace Main {

class TD3DDisplayLink : public DXApp::TDisplayLink {
public:
    explicit TD3DDisplayLink(D3DFrame::TD3DFramework& framework) : framework_(framework) {}
    ~TD3DDisplayLink() override;

    bool IsWindowed() override;
    int TestCooperativeLevel() override;
    bool IsLost() override;
    bool RestoreSurfaces() override;
    void ReleaseObjects() override;
    void InitFullScreen(int mode) override;
    void InitWindowed(const RECT& clientRect) override;
    void ResetFullScreen(int mode) override;
    void ResetWindowed(const RECT& clientRect) override;
    void SetWindowPosition(int x, int y) override;
    int CurrentMode() override;
    void CurrentModeSize(int& width, int& height) override;
    bool LockBackBuffer(DXApp::TBackBufferLock& lock) override;
    void UnlockBackBuffer() override;
    void SetBeforePresent(std::function<void()> hook) override { beforePresent_ = std::move(hook); }

    // Runs the hook, then shows the back buffer.
    void Present();
    D3DFrame::TD3DFramework& Framework() const { return framework_; }

private:
    void TellGraphics();
    static void ForgetGraphics();

    D3DFrame::TD3DFramework& framework_;
    std::function<void()> beforePresent_;
};

// The adapter the start-up installs (null before and after).
extern TD3DDisplayLink* DisplayLink;

}  // namespace Main
