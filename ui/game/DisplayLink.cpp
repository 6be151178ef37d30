/*
 * Passes the application's display calls on to the framework and keeps the fonts in step with the
 * device. The calls that start or reset a mode end in TellGraphics, and ReleaseObjects begins with
 * ForgetGraphics. The residency lock is taken again inside these calls, so it has to be one that
 * its own thread can enter repeatedly.
 */
#include "ui/game/DisplayLink.h"

#include "engine/Gfx/Font.h"
#include "engine/Gfx/Residency.h"

namespace Main {

TD3DDisplayLink* DisplayLink = nullptr;

TD3DDisplayLink::~TD3DDisplayLink() {
    // Clears the global only if it still names this adapter, so one installed in the meantime
    // stays in place.
    if (DisplayLink == this) DisplayLink = nullptr;
}

// Device changes hold the residency lock: the loading job may be making
// sprites and fonts resident on the display at the same time.

void TD3DDisplayLink::TellGraphics() {
    TCriticalSectionLock hold(Gfx::ResidencyLock());
    const int bits = static_cast<int>(framework_.CurrentMode().pixelFormat.bitCount);
    // A framework without a DirectDraw object has no display to offer, so the fonts are made to
    // forget theirs.
    if (framework_.DirectDraw()) Gfx::SetFontDisplay(framework_.DirectDraw(), bits);
    else ForgetGraphics();
}

void TD3DDisplayLink::ForgetGraphics() {
    TCriticalSectionLock hold(Gfx::ResidencyLock());
    Gfx::SetFontDisplay(nullptr, 0);
}

bool TD3DDisplayLink::IsWindowed() { return framework_.Windowed(); }
int TD3DDisplayLink::TestCooperativeLevel() { return framework_.TestCooperativeLevel(); }
bool TD3DDisplayLink::IsLost() { return framework_.IsLost(); }

bool TD3DDisplayLink::RestoreSurfaces() {
    TCriticalSectionLock hold(Gfx::ResidencyLock());
    return framework_.RestoreSurfaces();
}

void TD3DDisplayLink::ReleaseObjects() {
    TCriticalSectionLock hold(Gfx::ResidencyLock());
    // The fonts let go before the framework releases its objects. The lock spans both steps, so
    // the loading job can't make a font resident in between.
    ForgetGraphics();
    framework_.ReleaseObjects();
}

void TD3DDisplayLink::InitFullScreen(int mode) {
    TCriticalSectionLock hold(Gfx::ResidencyLock());
    framework_.InitFullScreen(-1, -1, mode);
    TellGraphics();
}

void TD3DDisplayLink::InitWindowed(const RECT& clientRect) {
    TCriticalSectionLock hold(Gfx::ResidencyLock());
    framework_.InitWindowed(-1, -1, clientRect);
    TellGraphics();
}

void TD3DDisplayLink::ResetFullScreen(int mode) {
    TCriticalSectionLock hold(Gfx::ResidencyLock());
    framework_.ResetFullScreen(mode);
    TellGraphics();
}

void TD3DDisplayLink::ResetWindowed(const RECT& clientRect) {
    TCriticalSectionLock hold(Gfx::ResidencyLock());
    framework_.ResetWindowed(clientRect);
    TellGraphics();
}

void TD3DDisplayLink::SetWindowPosition(int x, int y) { framework_.SetWindowPosition(x, y); }
int TD3DDisplayLink::CurrentMode() { return framework_.CurrentModeIndex(); }

void TD3DDisplayLink::CurrentModeSize(int& width, int& height) {
    width = static_cast<int>(framework_.CurrentMode().width);
    height = static_cast<int>(framework_.CurrentMode().height);
    // If either side is not positive both are replaced, so the caller doesn't get a mix of mode
    // and default size.
    if (width <= 0 || height <= 0) {
        width = DXApp::TDXApplication::kScreenWidth;
        height = DXApp::TDXApplication::kScreenHeight;
    }
}

bool TD3DDisplayLink::LockBackBuffer(DXApp::TBackBufferLock& lock) {
    // On failure lock is left as it was. On success Bits points into the locked surface, so it may
    // be used only until UnlockBackBuffer.
    if (!framework_.LockBackBuffer()) return false;
    const TDDSurfaceDesc& desc = framework_.LockDesc();
    lock.Bits = static_cast<const uint8_t*>(desc.surface);
    lock.Pitch = desc.pitch;
    lock.Width = static_cast<int32_t>(desc.width);
    lock.Height = static_cast<int32_t>(desc.height);
    lock.BitsPerPixel = static_cast<int32_t>(desc.pixelFormat.bitCount);
    return true;
}

void TD3DDisplayLink::UnlockBackBuffer() { framework_.UnlockBackBuffer(); }

void TD3DDisplayLink::Present() {
    // The hook is optional, and calling an empty std::function would throw.
    if (beforePresent_) beforePresent_();
    framework_.Present();
}

}  // namespace Main
