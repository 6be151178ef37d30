// Module D3DFrame: the program's one display object. It enumerates the display
// drivers, their 3D devices, display modes and texture formats once, and
// creates on request the display object, the primary surface and back buffer
// and the 3D device for one driver, device and mode, full screen or in a
// window. It offers the operations the engine draws with: clearing and
// presenting the back buffer, locking it or taking its device context,
// off-screen surfaces and textures, the viewport, a cache of the textures bound
// to stages 0-7, and the tests and repairs for lost surfaces.
//
// Every failing call that creates or sets something raises EDirectXError (or a
// subclass) with the result's name in its message; the per-frame operations
// return their results instead. Main thread only, except CreateSurface,
// CreateOffscreenSurface and CreateTexture, which the loading job also calls
// while the main thread leaves the display alone.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/D3DFrame/DXError/DXError.h"
#include "platform/display/Direct3D.h"
#include "platform/display/Gdi.h"

namespace D3DFrame {

// Options of the framework (a 32-bit set).
using TD3DFrameworkFlags = uint32_t;
inline constexpr TD3DFrameworkFlags d3dfUseDirect3D = 0x01;         // enumerate 3D devices, create one
inline constexpr TD3DFrameworkFlags d3dfRequireDefaultMode = 0x02;  // leave out drivers/devices without it
inline constexpr TD3DFrameworkFlags d3dfMatchDefaultDepth = 0x04;   // the default mode's bit depth counts too
inline constexpr TD3DFrameworkFlags d3dfSoftwareFallback = 0x08;    // may switch to the software device
inline constexpr TD3DFrameworkFlags d3dfSeparateBackBuffer = 0x10;  // blit, not flip, in full screen

// Decides which display modes are kept; null keeps every mode above 8 bits.
using TModeFilter = bool (*)(const TDDSurfaceDesc& mode);

struct TD3DDeviceInfo {
    std::string name;         // at most 79 characters
    std::string description;  // at most 79 characters
    GUID guid;
    TD3DDeviceDesc desc;
    bool hardware = false;
    int defaultMode = 0;
    std::vector<TDDSurfaceDesc> modes;
    std::vector<TDDPixelFormat> depthFormats;
    std::vector<TDDPixelFormat> textureFormats;  // empty until the device is first created
};

struct TD3DDriverInfo {
    std::string name;
    std::string description;
    bool primary = false;  // enumerated without a GUID
    GUID guid;
    TDDCaps hardwareCaps;
    TDDCaps emulationCaps;
    bool canRenderWindowed = false;
    int defaultHardwareDevice = -1;
    int defaultSoftwareDevice = -1;
    int defaultMode = 0;
    std::vector<TDDSurfaceDesc> modes;  // sorted by bit count, width, height
    std::vector<TD3DDeviceInfo> devices;
};

class TD3DFramework {
public:
    // Enumerates at once; raises "No drivers or 3D devices were enumerated."
    // when no driver is usable. width, height and bitDepth name the default mode.
    TD3DFramework(HWND window, const char* title, TD3DFrameworkFlags flags, int width, int height, int bitDepth,
                  TModeFilter modeFilter);
    ~TD3DFramework();
    TD3DFramework(const TD3DFramework&) = delete;
    TD3DFramework& operator=(const TD3DFramework&) = delete;

    // Starting and changing the display. A negative or out-of-range index
    // means the default one; windowed starts use the client rectangle (screen
    // coordinates), full-screen starts the mode index.
    void Initialize(bool windowed, int driver, int device, int mode, const RECT& clientRect);
    void SetMode(bool windowed, int device, int mode, const RECT& clientRect);
    void InitFullScreen(int driver, int device, int mode);
    void InitWindowed(int driver, int device, const RECT& clientRect);
    void SetFullScreenMode(int device, int mode);
    void SetWindowedMode(int device, const RECT& clientRect);
    void ResetFullScreen(int mode);
    void ResetWindowed(const RECT& clientRect);
    void SetWindowPosition(int x, int y);
    // Device, surfaces, display object; every surface and texture made from
    // the display object becomes invalid.
    void ReleaseObjects();

    // Per frame.
    HRESULT ClearBackBuffer();
    void Present();
    bool LockBackBuffer();
    HRESULT UnlockBackBuffer();
    bool GetBackBufferDC();
    void ReleaseBackBufferDC();
    bool IsLost();
    // 0 success, 1 another program holds the display, 2 anything else.
    int TestCooperativeLevel();
    bool RestoreSurfaces();

    void SetViewport(int x, int y, int width, int height);
    DDSurfacePtr CreateSurface(const TDDSurfaceDesc& desc);
    DDSurfacePtr CreateOffscreenSurface(int width, int height, uint32_t extraCaps);
    // A texture at least width x height (raised to powers of two, held to the
    // device's maximum, made square as the device needs); format null picks
    // an alpha format of the display's depth, else a 16-bit alpha format.
    DDSurfacePtr CreateTexture(int width, int height, int stage, const TDDPixelFormat* format);
    // Binds through the stage cache: nothing when the stage holds this
    // texture already; stages 8 and above are ignored. The cache keeps a
    // reference to each bound texture, so a stale entry can never match a
    // new texture.
    void SetTexture(const DDSurfacePtr& texture, int stage);
    void SetAmbientLight(float red, float green, float blue);

    // State.
    bool Initialised() const { return initialised_; }
    TD3DFrameworkFlags Flags() const { return flags_; }
    int DriverCount() const { return static_cast<int>(drivers_.size()); }
    const TD3DDriverInfo& Driver(int index) const { return drivers_.at(static_cast<size_t>(index)); }
    int DefaultDriver() const { return defaultDriver_; }
    int WindowedDriver() const { return windowedDriver_; }
    HWND Window() const { return window_; }
    const char* Title() const { return title_.c_str(); }
    bool Windowed() const { return windowed_; }
    int CurrentDriver() const { return driver_; }
    int CurrentDevice() const { return device_; }
    int CurrentModeIndex() const { return mode_; }
    // The current device's record, null without a 3D device index.
    const TD3DDeviceInfo* CurrentDeviceInfo() const;
    const DirectDrawPtr& DirectDraw() const { return directDraw_; }
    const DDSurfacePtr& PrimarySurface() const { return primary_; }
    const DDSurfacePtr& BackBuffer() const { return backBuffer_; }
    const Direct3DPtr& Direct3D() const { return direct3D_; }
    const D3DDevicePtr& Device() const { return device3D_; }
    const RECT& ClientRect() const { return clientRect_; }
    // The mode in use: full screen the chosen mode record; windowed the
    // desktop's mode with the client size.
    const TDDSurfaceDesc& CurrentMode() const { return currentMode_; }
    bool Locked() const { return locked_; }
    const TDDSurfaceDesc& LockDesc() const { return lockDesc_; }
    bool DCHeld() const { return dcHeld_; }
    HDC DC() const { return dc_; }
    const DDSurfacePtr& StageTexture(int stage) const { return stageTextures_.at(static_cast<size_t>(stage)); }

private:
    void Enumerate(HWND window, const char* title, TD3DFrameworkFlags flags, int width, int height, int bitDepth,
                   TModeFilter filter);
    void Cleanup();
    void EnumerateDriver(const GUID* guid, TModeFilter filter, int width, int height, int bitDepth);
    int FindDefaultMode(const std::vector<TDDSurfaceDesc>& modes, int width, int height, int bitDepth) const;
    void CreateDirectDraw();
    void SetCooperativeLevel();
    void SetModeSteps(bool windowed, int device, int mode, const RECT& clientRect);
    void UseDesktopMode(const RECT& clientRect);
    void SetDisplayMode(const TDDSurfaceDesc& mode);
    void CreateSurfaces();
    void CreateDevice();
    void EnumerateTextureFormats();
    void ReleaseDevice();
    void ReleaseSurfaces();
    void ReleaseDirectDraw();
    void ShowFallback(const Exception& e, const char* explanation);
    TD3DDriverInfo& CurrentDriverInfo() { return drivers_.at(static_cast<size_t>(driver_)); }
    TD3DDeviceInfo* MutableDeviceInfo();

    bool initialised_ = false;
    TD3DFrameworkFlags flags_ = 0;
    std::vector<TD3DDriverInfo> drivers_;
    int defaultDriver_ = 0;
    int windowedDriver_ = -1;
    HWND window_ = nullptr;
    std::string title_;
    bool windowed_ = false;
    int driver_ = 0, device_ = -1, mode_ = 0;
    DirectDrawPtr directDraw_;
    DDSurfacePtr primary_, backBuffer_;
    Direct3DPtr direct3D_;
    D3DDevicePtr device3D_;
    RECT clientRect_;
    TDDSurfaceDesc currentMode_;
    bool locked_ = false;
    TDDSurfaceDesc lockDesc_;
    bool dcHeld_ = false;
    HDC dc_ = nullptr;
    std::array<DDSurfacePtr, 8> stageTextures_;
};

// Colour-fill of the whole surface with 0, waiting.
HRESULT ClearSurface(IDirectDrawSurface7* surface);
// 16 bits per pixel with the masks 0xF800, 0x07E0, 0x001F.
bool IsPixelFormat565(const TDDSurfaceDesc& desc);

// The program's display framework (null before start-up and after shut-down).
extern TD3DFramework* D3DFramework;

}  // namespace D3DFrame
