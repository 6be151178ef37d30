/*
 * Builds a table of display drivers, their modes and 3D devices, then opens a DirectDraw display
 * from it, in a window or full screen, with an optional Direct3D device. The constructor fills the
 * table. Initialize picks a driver and creates DirectDraw, and SetMode rebuilds surfaces and
 * device through SetModeSteps, changing to a software device where allowed. driver_, device_ and
 * mode_ are indexes into the table, and currentMode_ holds the size and depth in use. The
 * per-frame methods work on the back buffer and Present shows it. Enumeration drops entries that
 * fail, while later setup steps throw.
 */
#include "engine/D3DFrame/D3DFrame.h"

#include <algorithm>
#include <cmath>

#include "platform/window/Window.h"

namespace D3DFrame {

TD3DFramework* D3DFramework = nullptr;

namespace {

constexpr size_t kNameLength = 79;  // names are kept in 80-character fields

// A null text becomes an empty one; a longer text is shortened to length characters.
std::string Cut(const char* text, size_t length) {
    std::string s = text ? text : "";
    if (s.size() > length) s.resize(length);
    return s;
}

// Orders by depth first, then width, then height: 800x600 at 16 bits comes before 640x480 at 32
// bits. FindDefaultMode depends on this order when several depths share a size.
bool CompareModes(const TDDSurfaceDesc& a, const TDDSurfaceDesc& b) {
    if (a.pixelFormat.bitCount != b.pixelFormat.bitCount) return a.pixelFormat.bitCount < b.pixelFormat.bitCount;
    if (a.width != b.width) return a.width < b.width;
    return a.height < b.height;
}

// A depth without a case gives 0, which matches no device mask, so modes of that depth are left
// out of the device's list.
uint32_t RenderDepthBit(uint32_t bits) {
    switch (bits) {
        case 32: return DDBD_32;
        case 24: return DDBD_24;
        case 16: return DDBD_16;
        case 8: return DDBD_8;
        default: return 0;
    }
}

// Smallest power of two not below v: 300 gives 512 and 256 stays 256. Zero and negative values
// give 1. The search stops at 2 to the 30th, so the shift cannot overflow.
uint32_t NextPowerOfTwo(int64_t v) {
    uint32_t p = 1;
    while (p < v && p < (1u << 30)) p <<= 1;
    return p;
}

}  // namespace

// The null rectangles make the fill cover the whole surface. A null surface is reported as an
// error code, which lets ClearBackBuffer pass its pointer on unchecked.
HRESULT ClearSurface(IDirectDrawSurface7* surface) {
    if (!surface) return DDERR_INVALIDPARAMS;
    TDDBltFx fx;
    fx.fillColor = 0;
    return surface->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
}

// Compares the masks as well as the depth, because a 16-bit format may also split its bits
// differently, such as 5-5-5.
bool IsPixelFormat565(const TDDSurfaceDesc& d) {
    return d.pixelFormat.bitCount == 16 && d.pixelFormat.redMask == 0xF800 && d.pixelFormat.greenMask == 0x07E0 &&
           d.pixelFormat.blueMask == 0x001F;
}

// ---- construction and enumeration ------------------------------------------------------
TD3DFramework::TD3DFramework(HWND window, const char* title, TD3DFrameworkFlags flags, int width, int height,
                             int bitDepth, TModeFilter modeFilter) {
    try {
        Enumerate(window, title, flags, width, height, bitDepth, modeFilter);
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the partial state
        // is released here.
        Cleanup();
        throw;
    }
}

TD3DFramework::~TD3DFramework() { Cleanup(); }

void TD3DFramework::Cleanup() {
    ReleaseObjects();
    drivers_.clear();
    stageTextures_ = {};
    flags_ = 0;
    initialised_ = false;
}

// Works in two passes: the driver identifiers are collected first, then each is examined by
// EnumerateDriver. Width, height and bitDepth only select the default modes, while the filter
// decides which modes enter the table at all.
void TD3DFramework::Enumerate(HWND window, const char* title, TD3DFrameworkFlags flags, int width, int height,
                              int bitDepth, TModeFilter filter) {
    flags_ = flags;
    window_ = window;
    title_ = Cut(title, 255);
    // The display entry points are part of the program; no library to load.
    std::vector<std::pair<bool, GUID>> guids;
    // The primary display is reported with a null identifier. The bool keeps that apart from a
    // real GUID, and the GUID is copied so that no pointer is held after the callback.
    DirectDrawEnumerateEx(
        [&](const GUID* guid, const char*, const char*) {
            guids.emplace_back(guid != nullptr, guid ? *guid : GUID{});
            return true;
        },
        DDENUM_ATTACHEDSECONDARYDEVICES | DDENUM_DETACHEDSECONDARYDEVICES | DDENUM_NONDISPLAYDEVICES);
    for (const auto& [hasGuid, guid] : guids) EnumerateDriver(hasGuid ? &guid : nullptr, filter, width, height, bitDepth);
    if (drivers_.empty()) throw EDirectDrawError("No drivers or 3D devices were enumerated.");
    // The first driver listed is the general default. The windowed default is the first one able
    // to render in a window, or -1 when there is none; Initialize falls back on these two.
    defaultDriver_ = 0;
    windowedDriver_ = -1;
    for (size_t i = 0; i < drivers_.size(); ++i)
        if (drivers_[i].canRenderWindowed) {
            windowedDriver_ = static_cast<int>(i);
            break;
        }
    initialised_ = true;
}

// Returns the first mode of the wanted size. As the lists are sorted by depth, 640x480 present at
// 16 and 32 bits gives the 16-bit entry, unless d3dfMatchDefaultDepth asks for the exact depth.
// With no match the result is index 0, or an exception under d3dfRequireDefaultMode, which makes
// EnumerateDriver drop the device or driver being examined.
int TD3DFramework::FindDefaultMode(const std::vector<TDDSurfaceDesc>& modes, int width, int height,
                                   int bitDepth) const {
    for (size_t i = 0; i < modes.size(); ++i) {
        const TDDSurfaceDesc& m = modes[i];
        if (static_cast<int64_t>(m.width) != width || static_cast<int64_t>(m.height) != height) continue;
        if ((flags_ & d3dfMatchDefaultDepth) && static_cast<int64_t>(m.pixelFormat.bitCount) != bitDepth) continue;
        return static_cast<int>(i);
    }
    if (flags_ & d3dfRequireDefaultMode) throw Exception("Default mode not found.");
    return 0;
}

void TD3DFramework::EnumerateDriver(const GUID* guid, TModeFilter filter, int width, int height, int bitDepth) {
    // A driver that fails anywhere is left out; its partial record goes with it.
    try {
        // The record is built locally and moved into drivers_ only after the last check, so the
        // table holds complete entries.
        TD3DDriverInfo driver;
        driver.primary = guid == nullptr;
        if (guid) driver.guid = *guid;
        DirectDrawPtr dd;
        HRESULT hr = DirectDrawCreateEx(guid, dd);
        if (FAILED(hr)) throw EDirectDrawError("Can't create DirectDraw during enumeration (%s).", hr);
        TDDDeviceIdentifier id;
        hr = dd->GetDeviceIdentifier(id, 0);
        if (FAILED(hr)) throw EDirectDrawError("Can't get a device identifier during enumeration (%s).", hr);
        driver.name = Cut(id.driver, kNameLength);
        driver.description = Cut(id.description, kNameLength);
        hr = dd->GetCaps(&driver.hardwareCaps, &driver.emulationCaps);
        if (FAILED(hr)) throw EDirectDrawError("Can't obtain DirectDraw capabilities during enumeration (%s).", hr);
        driver.canRenderWindowed = (driver.hardwareCaps.caps2 & DDCAPS2_CANRENDERWINDOWED) != 0;

        // Modes of 8 bits or fewer are left out, and a null filter accepts the rest. Returning
        // true keeps the enumeration going.
        hr = dd->EnumDisplayModes(0, nullptr, [&](const TDDSurfaceDesc& mode) {
            if (mode.pixelFormat.bitCount > 8 && (!filter || filter(mode))) driver.modes.push_back(mode);
            return true;
        });
        if (FAILED(hr) || driver.modes.empty()) throw EDirectDrawError("Mode enumeration error or no modes (%s).", hr);
        // Sorting has to come before the default is looked up, because defaultMode is an index.
        // The device lists below are copied from this list in order and so are sorted too.
        std::stable_sort(driver.modes.begin(), driver.modes.end(), CompareModes);
        driver.defaultMode = FindDefaultMode(driver.modes, width, height, bitDepth);

        // Without this flag the device table stays empty, and SetModeSteps takes its modes from
        // the driver's own list.
        if (flags_ & d3dfUseDirect3D) {
            Direct3DPtr d3d;
            if (FAILED(GetDirect3D(dd, d3d))) throw EDirect3DError("Can't create Direct3D during enumeration.");
            hr = d3d->EnumDevices([&](const char* description, const char* name, const TD3DDeviceDesc& desc) {
                // This inner handler drops a single device and lets the enumeration go on to the
                // next; the outer one drops the whole driver.
                try {
                    // A device that removes hidden surfaces without a z-buffer is accepted even
                    // where the driver has none. Its depthFormats list then stays empty.
                    const bool zless = (desc.triCaps.rasterCaps & D3DPRASTERCAPS_ZBUFFERLESSHSR) != 0;
                    if (!(driver.hardwareCaps.surfaceCaps.caps & DDSCAPS_ZBUFFER) && !zless)
                        throw EDirect3DError("Device doesn't support z-buffers.");
                    TD3DDeviceInfo device;
                    device.name = Cut(name, kNameLength);
                    device.description = Cut(description, kNameLength);
                    device.desc = desc;
                    device.guid = desc.deviceGuid;
                    device.hardware = (desc.devCaps & D3DDEVCAPS_HWRASTERIZATION) != 0;
                    // Keeps the driver modes whose depth this device can render. A mode index is
                    // therefore valid for one device's list only and may mean another mode in the
                    // next.
                    for (const TDDSurfaceDesc& m : driver.modes)
                        if (desc.renderBitDepths & RenderDepthBit(m.pixelFormat.bitCount)) device.modes.push_back(m);
                    if (device.modes.empty()) throw EDirect3DError("No modes available for device.");
                    if (!zless) {
                        const HRESULT zr = d3d->EnumZBufferFormats(device.guid, [&](const TDDPixelFormat& f) {
                            // The flags must equal DDPF_ZBUFFER exactly, so a depth format
                            // carrying further flags is not listed.
                            if (f.flags == DDPF_ZBUFFER) device.depthFormats.push_back(f);
                            return true;
                        });
                        if (FAILED(zr) || device.depthFormats.empty())
                            throw EDirect3DError("Z-buffer enumeration error or no z-buffers (%s).", zr);
                    }
                    device.defaultMode = FindDefaultMode(device.modes, width, height, bitDepth);
                    driver.devices.push_back(std::move(device));
                } catch (const Exception&) {
                    // The device is left out.
                }
                return true;
            });
            if (FAILED(hr) || driver.devices.empty())
                throw EDirect3DError("Device enumeration error or no devices (%s).", hr);
            // When several devices are of one kind, the last one wins. Hardware prefers the
            // transform-and-lighting device over the plain one, and software prefers an ordinary
            // rasterizer over the reference device. An index of -1 means that there is none.
            int tnl = -1, hal = -1, soft = -1, ref = -1;
            for (size_t i = 0; i < driver.devices.size(); ++i) {
                const TD3DDeviceInfo& d = driver.devices[i];
                const int index = static_cast<int>(i);
                if (d.hardware)
                    (d.guid == IID_IDirect3DTnLHalDevice ? tnl : hal) = index;
                else
                    (d.guid == IID_IDirect3DRefDevice ? ref : soft) = index;
            }
            driver.defaultHardwareDevice = tnl >= 0 ? tnl : hal;
            driver.defaultSoftwareDevice = soft >= 0 ? soft : ref;
        }
        drivers_.push_back(std::move(driver));
    } catch (const Exception&) {
        // Absent from the tables.
    }
}

// ---- starting and changing the display --------------------------------------------------
void TD3DFramework::InitFullScreen(int driver, int device, int mode) { Initialize(false, driver, device, mode, RECT{}); }
// The mode argument is not used for a window: its size comes from the rectangle and its depth from
// the desktop.
void TD3DFramework::InitWindowed(int driver, int device, const RECT& r) { Initialize(true, driver, device, 0, r); }
void TD3DFramework::SetFullScreenMode(int device, int mode) { SetMode(false, device, mode, RECT{}); }
void TD3DFramework::SetWindowedMode(int device, const RECT& r) { SetMode(true, device, 0, r); }
// The reset calls keep the current device and change only the mode or the rectangle.
void TD3DFramework::ResetFullScreen(int mode) { SetMode(false, device_, mode, RECT{}); }
void TD3DFramework::ResetWindowed(const RECT& r) { SetMode(true, device_, 0, r); }

// Moves the rectangle that Present draws to and keeps the size of the current mode; nothing is
// recreated. The sums are made in 64 bits so that a large x or y cannot overflow the addition.
void TD3DFramework::SetWindowPosition(int x, int y) {
    clientRect_.left = x;
    clientRect_.top = y;
    clientRect_.right = static_cast<int32_t>(int64_t{x} + currentMode_.width);
    clientRect_.bottom = static_cast<int32_t>(int64_t{y} + currentMode_.height);
}

void TD3DFramework::Initialize(bool windowed, int driver, int device, int mode, const RECT& clientRect) {
    // This must come before windowed_ changes, because ReleaseDirectDraw reads the old value to
    // decide whether the desktop mode has to be restored.
    ReleaseObjects();
    windowed_ = windowed;
    // An index outside the table, such as -1, selects a default: the windowed driver for a window
    // if one exists, otherwise the first driver.
    if (driver >= 0 && driver < DriverCount())
        driver_ = driver;
    else if (windowed && windowedDriver_ >= 0)
        driver_ = windowedDriver_;
    else
        driver_ = defaultDriver_;
    CreateDirectDraw();
    SetCooperativeLevel();
    SetMode(windowed, device, mode, clientRect);
}

void TD3DFramework::CreateDirectDraw() {
    const TD3DDriverInfo& driver = CurrentDriverInfo();
    // The primary driver is opened with a null identifier, just as it was reported during
    // enumeration.
    HRESULT hr = DirectDrawCreateEx(driver.primary ? nullptr : &driver.guid, directDraw_);
    if (FAILED(hr)) throw EDirectDrawError("Create DirectDraw failed (%s).", hr);
    if (flags_ & d3dfUseDirect3D)
        if (FAILED(GetDirect3D(directDraw_, direct3D_))) throw EDirect3DError("Create Direct3D failed.");
}

// Must follow CreateDirectDraw and precede the mode change and surface creation: full-screen modes
// and flipping surfaces need the exclusive level.
void TD3DFramework::SetCooperativeLevel() {
    const uint32_t level = windowed_ ? (DDSCL_NORMAL | DDSCL_FPUSETUP) : (DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN | DDSCL_FPUSETUP);
    HRESULT hr = directDraw_->SetCooperativeLevel(window_, level);
    if (FAILED(hr)) throw EDirectDrawError("SetCooperativeLevel for DirectDraw failed (%s).", hr);
}

// The message box blocks until the user closes it, so the switch to software starts only after
// that.
void TD3DFramework::ShowFallback(const Exception& e, const char* explanation) {
    const AnsiString text = e.Message + explanation;
    MessageBoxA(window_, text.c_str(), title_.c_str(), MB_OK | MB_ICONERROR);
}

// Rebuilds the display and, when a hardware device cannot be created or runs out of video memory,
// may try again with the driver's default software device. The second attempt cannot loop, since a
// failure there finds a device that is not hardware and is thrown on.
void TD3DFramework::SetMode(bool windowed, int device, int mode, const RECT& clientRect) {
    if (windowed != windowed_) Initialize(windowed, driver_, device, mode, clientRect);
    // Covers a call made while no DirectDraw object exists; the cooperative level has to be set
    // again on the new one.
    if (!directDraw_) {
        CreateDirectDraw();
        SetCooperativeLevel();
    }
    static const char kNoDevice[] =
        "\n\nCould not create 3D device. The 3D hardware may not support rendering in the current display mode.";
    const bool use3D = (flags_ & d3dfUseDirect3D) != 0;
    try {
        SetModeSteps(windowed, device, mode, clientRect);
    } catch (EDirectXError& e) {
        const TD3DDeviceInfo* info = CurrentDeviceInfo();
        const bool hardware = use3D && info && info->hardware;
        // This branch serves windows only, where the depth is the desktop's and cannot be chosen
        // here. In full screen a creation failure goes on to the video memory test below.
        if (dynamic_cast<ECreate3DDeviceError*>(&e) && hardware && windowed) {
            const int software = CurrentDriverInfo().defaultSoftwareDevice;
            if ((flags_ & d3dfSoftwareFallback) && software >= 0) {
                ShowFallback(e, (std::string(kNoDevice) + " Switching to software rasterizer.").c_str());
                SetMode(windowed, software, mode, clientRect);
                return;
            }
            e.Message += std::string(kNoDevice) + " Change display mode of your desktop or select software rasterizer.";
            throw;
        }
        // Other errors, and errors on a software device, leave unchanged.
        if (!(e.ErrorCode == DDERR_OUTOFVIDEOMEMORY && hardware)) throw;
        const TD3DDriverInfo& driver = CurrentDriverInfo();
        const int software = driver.defaultSoftwareDevice;
        int target = -1;
        // Mode indexes differ between devices, so the current mode is searched by size and depth
        // in the software device's list. For example, 800x600 at 16 bits may be entry 3 for the
        // hardware device and entry 1 for the software one.
        if (!windowed && software >= 0) {
            const auto& modes = driver.devices[static_cast<size_t>(software)].modes;
            for (size_t i = 0; i < modes.size(); ++i)
                if (modes[i].width == currentMode_.width && modes[i].height == currentMode_.height &&
                    modes[i].pixelFormat.bitCount == currentMode_.pixelFormat.bitCount) {
                    target = static_cast<int>(i);
                    break;
                }
        }
        // Full screen needs a matching software mode to fall back to. A window passes target as
        // -1, which does no harm because windowed setup ignores the mode.
        if ((flags_ & d3dfSoftwareFallback) && software >= 0 && (windowed || target >= 0)) {
            ShowFallback(e, "\n\nNot enough video memory for hardware device. Switching to software rasterizer.");
            SetMode(windowed, software, target, clientRect);
            return;
        }
        // The exception was caught by reference, so the plain throw passes on the same object with
        // the longer message.
        e.Message += "\n\nNot enough video memory for hardware device.";
        throw;
    }
}

void TD3DFramework::SetModeSteps(bool windowed, int device, int mode, const RECT& clientRect) {
    // The device goes first because it renders to the back buffer. Both are gone before the
    // display mode changes.
    ReleaseDevice();
    ReleaseSurfaces();
    const TD3DDriverInfo& driver = CurrentDriverInfo();
    // Stays null for a window. Both full-screen branches set it before it is dereferenced below.
    const TDDSurfaceDesc* record = nullptr;
    if (flags_ & d3dfUseDirect3D) {
        // The device is settled before the mode, because in Direct3D use the mode indexes its
        // list. An index outside the table selects the default hardware device, or the default
        // software device if there is no hardware one.
        if (device >= 0 && device < static_cast<int>(driver.devices.size()))
            device_ = device;
        else
            device_ = driver.defaultHardwareDevice >= 0 ? driver.defaultHardwareDevice : driver.defaultSoftwareDevice;
        if (device_ < 0) throw EDirect3DError("No drivers or 3D devices were enumerated.");
        const TD3DDeviceInfo& info = driver.devices[static_cast<size_t>(device_)];
        if (!windowed) {
            // A mode outside the list, such as -1, selects the default mode found during
            // enumeration.
            mode_ = mode >= 0 && mode < static_cast<int>(info.modes.size()) ? mode : info.defaultMode;
            record = &info.modes.at(static_cast<size_t>(mode_));
        }
    } else if (!windowed) {
        mode_ = mode >= 0 && mode < static_cast<int>(driver.modes.size()) ? mode : driver.defaultMode;
        record = &driver.modes.at(static_cast<size_t>(mode_));
    }
    if (windowed)
        UseDesktopMode(clientRect);
    else
        SetDisplayMode(*record);
    // These tests follow UseDesktopMode because the desktop's depth is known only once it has
    // filled currentMode_.
    if (windowed) {
        if (!driver.canRenderWindowed) throw EDirect3DError("Driver does not support windowed mode.");
        if (currentMode_.pixelFormat.bitCount <= 8)
            throw EDirect3DError("Application requires 16-bit or higher display mode to run in a window.");
    }
    CreateSurfaces();
    CreateDevice();
}

// Takes depth and pixel format from the desktop but the size from the client rectangle: left 100
// and right 740 give a width of 640. The differences are made in 64 bits to avoid overflow.
void TD3DFramework::UseDesktopMode(const RECT& r) {
    clientRect_ = r;
    TDDSurfaceDesc desktop;
    HRESULT hr = directDraw_->GetDisplayMode(desktop);
    if (FAILED(hr)) throw EDirectDrawError("GetDisplayMode failed (%s).", hr);
    currentMode_ = desktop;
    // An inverted rectangle gives no size; surface creation then reports it.
    currentMode_.width = static_cast<uint32_t>(std::max<int64_t>(0, int64_t{r.right} - r.left));
    currentMode_.height = static_cast<uint32_t>(std::max<int64_t>(0, int64_t{r.bottom} - r.top));
}

void TD3DFramework::SetDisplayMode(const TDDSurfaceDesc& mode) {
    // Recorded before the call, so that after a failure SetMode can still search the software
    // device's list for the requested mode.
    currentMode_ = mode;
    clientRect_ = RECT{0, 0, static_cast<int32_t>(mode.width), static_cast<int32_t>(mode.height)};
    HRESULT hr = directDraw_->SetDisplayMode(mode.width, mode.height, mode.pixelFormat.bitCount, 0, 0);
    if (FAILED(hr)) throw EDirectDrawError("SetDisplayMode failed (%s).", hr);
}

// Builds one of two layouts: a primary surface with a separate off-screen back buffer that is
// copied, or a flipping chain. Present and IsLost test the same condition, so the three must
// change together.
void TD3DFramework::CreateSurfaces() {
    const uint32_t device3D = (flags_ & d3dfUseDirect3D) ? DDSCAPS_3DDEVICE : 0;
    if (windowed_ || (flags_ & d3dfSeparateBackBuffer)) {
        TDDSurfaceDesc d;
        d.flags = DDSD_CAPS;
        d.caps.caps = DDSCAPS_PRIMARYSURFACE;
        primary_ = CreateSurface(d);
        TDDSurfaceDesc b;
        b.flags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
        b.width = currentMode_.width;
        b.height = currentMode_.height;
        b.caps.caps = DDSCAPS_OFFSCREENPLAIN | device3D;
        backBuffer_ = CreateSurface(b);
        // The clipper limits copies to the visible part of the window; without it Present could
        // draw over other windows. Full screen with a separate back buffer has no need of it.
        if (windowed_) {
            DDClipperPtr clipper;
            HRESULT hr = directDraw_->CreateClipper(0, clipper);
            if (FAILED(hr)) throw EDirectDrawError("CreateClipper failed (%s).", hr);
            hr = clipper->SetHWnd(0, window_);
            if (FAILED(hr)) throw EDirectDrawError("Clipper SetHWnd failed (%s).", hr);
            hr = primary_->SetClipper(clipper);
            if (FAILED(hr)) throw EDirectDrawError("SetClipper failed (%s).", hr);
        }
    } else {
        TDDSurfaceDesc d;
        // The back buffer is created together with the primary surface as one chain, so it is
        // fetched from it and not created on its own.
        d.flags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
        d.backBufferCount = 1;
        d.caps.caps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX | device3D;
        primary_ = CreateSurface(d);
        TDDSCaps caps;
        caps.caps = DDSCAPS_BACKBUFFER;
        HRESULT hr = primary_->GetAttachedSurface(caps, backBuffer_);
        if (FAILED(hr)) throw EDirectDrawError("GetAttachedSurface failed (%s).", hr);
    }
}

void TD3DFramework::CreateDevice() {
    if (!(flags_ & d3dfUseDirect3D)) return;
    const TD3DDeviceInfo* info = CurrentDeviceInfo();
    // A missing device record becomes an error code, so that it raises the same exception as a
    // refused creation. SetMode recognises that exception type when it considers the software
    // device.
    HRESULT hr = info ? direct3D_->CreateDevice(info->guid, backBuffer_, device3D_) : D3DERR_INVALID_DEVICE;
    if (FAILED(hr)) throw ECreate3DDeviceError("CreateDevice failed (%s).", hr);
    // The viewport starts out covering the whole back buffer.
    SetViewport(0, 0, static_cast<int>(currentMode_.width), static_cast<int>(currentMode_.height));
    EnumerateTextureFormats();
}

// Fills the device record once; later mode changes on the same device reuse the list.
// CreateTexture chooses from it when the caller gives no format.
void TD3DFramework::EnumerateTextureFormats() {
    TD3DDeviceInfo* info = MutableDeviceInfo();
    if (!info || !info->textureFormats.empty()) return;
    // Collected locally, so a failed enumeration leaves the record empty and the next call tries
    // again.
    std::vector<TDDPixelFormat> formats;
    HRESULT hr = device3D_->EnumTextureFormats([&](const TDDPixelFormat& f) {
        // Luminance and bump formats are skipped, and so are formats below 16 bits unless they are
        // FOURCC ones, for which the bit count is not tested.
        if (f.flags & (DDPF_LUMINANCE | DDPF_BUMPLUMINANCE | DDPF_BUMPDUDV)) return true;
        if (!(f.flags & DDPF_FOURCC) && f.bitCount < 16) return true;
        formats.push_back(f);
        return true;
    });
    if (FAILED(hr)) throw EDirect3DError("Texture format enumeration error (%s).", hr);
    if (formats.empty()) throw EDirect3DError("No texture formats enumerated.");
    info->textureFormats = std::move(formats);
}

// ---- releasing -------------------------------------------------------------------------------
void TD3DFramework::ReleaseObjects() {
    // The order runs from dependent to owner: the device uses the surfaces, and the surfaces come
    // from DirectDraw.
    ReleaseDevice();
    ReleaseSurfaces();
    ReleaseDirectDraw();
}

void TD3DFramework::ReleaseDevice() {
    // Unbinds stage 0 while the device still exists; without a device the call does nothing.
    SetTexture(nullptr, 0);
    // A new device starts with nothing bound: the cache must not claim otherwise.
    stageTextures_ = {};
    device3D_.reset();
}

void TD3DFramework::ReleaseSurfaces() {
    // A held lock or device context is given back before the surface is dropped. The flags are
    // then cleared whatever the calls return, since they describe a surface that is gone.
    if (locked_ && backBuffer_) backBuffer_->Unlock(nullptr);
    if (dcHeld_ && backBuffer_) backBuffer_->ReleaseDC(dc_);
    locked_ = false;
    dcHeld_ = false;
    dc_ = nullptr;
    backBuffer_.reset();
    primary_.reset();
}

void TD3DFramework::ReleaseDirectDraw() {
    // Only full screen changed the desktop, so only then are its mode and the normal cooperative
    // level restored, while the object still exists.
    if (!windowed_ && directDraw_) {
        directDraw_->RestoreDisplayMode();
        directDraw_->SetCooperativeLevel(window_, DDSCL_NORMAL | DDSCL_FPUSETUP);
    }
    direct3D_.reset();
    directDraw_.reset();
}

// ---- per frame -----------------------------------------------------------------------------------
HRESULT TD3DFramework::ClearBackBuffer() { return ClearSurface(backBuffer_.get()); }

// Copies the whole back buffer to clientRect_, or flips the chain, and waits while the hardware is
// busy. The result is not passed on; a caller learns of lost surfaces from IsLost.
void TD3DFramework::Present() {
    if (!primary_ || !backBuffer_) return;
    if (windowed_ || (flags_ & d3dfSeparateBackBuffer))
        primary_->Blt(&clientRect_, backBuffer_, nullptr, DDBLT_WAIT, nullptr);
    else
        primary_->Flip(nullptr, DDFLIP_WAIT);
}

// Locks are not counted: a second call returns true without locking again, and one successful
// UnlockBackBuffer ends them all. The access data is left in lockDesc_.
bool TD3DFramework::LockBackBuffer() {
    if (locked_) return true;
    if (!backBuffer_) return false;
    locked_ = SUCCEEDED(backBuffer_->Lock(nullptr, lockDesc_, DDLOCK_WAIT));
    return locked_;
}

HRESULT TD3DFramework::UnlockBackBuffer() {
    if (!locked_ || !backBuffer_) return DD_OK;
    const HRESULT hr = backBuffer_->Unlock(nullptr);
    // After a failed unlock the buffer still counts as locked, so the caller can try again. With
    // nothing locked the result is DD_OK.
    if (SUCCEEDED(hr)) locked_ = false;
    return hr;
}

// Follows the same pattern as LockBackBuffer: repeated calls share the one context held in dc_.
bool TD3DFramework::GetBackBufferDC() {
    if (dcHeld_) return true;
    if (!backBuffer_) return false;
    dcHeld_ = SUCCEEDED(backBuffer_->GetDC(dc_));
    return dcHeld_;
}

void TD3DFramework::ReleaseBackBufferDC() {
    if (!dcHeld_ || !backBuffer_) return;
    // dc_ is kept when the release fails, because another attempt needs it.
    if (SUCCEEDED(backBuffer_->ReleaseDC(dc_))) {
        dcHeld_ = false;
        dc_ = nullptr;
    }
}

// A separate back buffer can be lost on its own and is tested too. In a flipping chain the primary
// surface stands for both.
bool TD3DFramework::IsLost() {
    const bool primaryLost = primary_ && primary_->IsLost() != DD_OK;
    if (windowed_ || (flags_ & d3dfSeparateBackBuffer))
        return primaryLost || (backBuffer_ && backBuffer_->IsLost() != DD_OK);
    return primaryLost;
}

// Returns 0 when the display can be used, 1 when exclusive mode is held elsewhere, and 2 for other
// errors or when there is no DirectDraw object.
int TD3DFramework::TestCooperativeLevel() {
    if (!directDraw_) return 2;
    const HRESULT hr = directDraw_->TestCooperativeLevel();
    if (hr == DD_OK) return 0;
    return hr == DDERR_EXCLUSIVEMODEALREADYSET ? 1 : 2;
}

// False both when there is no DirectDraw object and when the restore fails.
bool TD3DFramework::RestoreSurfaces() { return directDraw_ && SUCCEEDED(directDraw_->RestoreAllSurfaces()); }

// Does nothing without a device. A negative argument raises the exception without reaching the
// device, so the clamped values are never applied in its place. The depth range is the full 0 to
// 1.
void TD3DFramework::SetViewport(int x, int y, int width, int height) {
    if (!device3D_) return;
    TD3DViewport v;
    v.x = static_cast<uint32_t>(std::max(0, x));
    v.y = static_cast<uint32_t>(std::max(0, y));
    v.width = static_cast<uint32_t>(std::max(0, width));
    v.height = static_cast<uint32_t>(std::max(0, height));
    v.minZ = 0.0f;
    v.maxZ = 1.0f;
    const HRESULT hr = (x < 0 || y < 0 || width < 0 || height < 0) ? DDERR_INVALIDPARAMS : device3D_->SetViewport(v);
    if (FAILED(hr)) throw EDirect3DError("SetViewport failed (%s).", hr);
}

// Turns a failed creation into an exception, so callers here use the returned surface without
// testing it. A missing DirectDraw object is reported the same way, as DDERR_NOTINITIALIZED.
DDSurfacePtr TD3DFramework::CreateSurface(const TDDSurfaceDesc& desc) {
    DDSurfacePtr surface;
    const HRESULT hr = directDraw_ ? directDraw_->CreateSurface(desc, surface) : DDERR_NOTINITIALIZED;
    if (FAILED(hr)) throw EDirectDrawError("CreateSurface failed (%s).", hr);
    return surface;
}

DDSurfacePtr TD3DFramework::CreateOffscreenSurface(int width, int height, uint32_t extraCaps) {
    TDDSurfaceDesc d;
    d.flags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH;
    // Negative sizes become 0, which creation refuses.
    d.width = static_cast<uint32_t>(std::max(0, width));
    d.height = static_cast<uint32_t>(std::max(0, height));
    d.caps.caps = DDSCAPS_OFFSCREENPLAIN | extraCaps;
    return CreateSurface(d);
}

// Null when either index is outside its table, which includes use without Direct3D, where the
// device list is empty. The pointer refers into drivers_ and is valid only until Cleanup clears
// it.
const TD3DDeviceInfo* TD3DFramework::CurrentDeviceInfo() const {
    if (driver_ < 0 || driver_ >= DriverCount()) return nullptr;
    const auto& devices = drivers_[static_cast<size_t>(driver_)].devices;
    if (device_ < 0 || device_ >= static_cast<int>(devices.size())) return nullptr;
    return &devices[static_cast<size_t>(device_)];
}

// The cast is sound because this method is not const, so the record it reaches is not const
// either.
TD3DDeviceInfo* TD3DFramework::MutableDeviceInfo() { return const_cast<TD3DDeviceInfo*>(CurrentDeviceInfo()); }

DDSurfacePtr TD3DFramework::CreateTexture(int width, int height, int stage, const TDDPixelFormat* format) {
    const TD3DDeviceInfo* info = CurrentDeviceInfo();
    if (!info || !directDraw_) throw EDirect3DError("Create texture failed (%s).", D3DERR_INVALID_DEVICE);
    TDDSurfaceDesc d;
    d.flags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT | DDSD_TEXTURESTAGE;
    d.caps.caps = DDSCAPS_TEXTURE;
    // For hardware the texture is left to the texture manager, which moves it in and out of video
    // memory; a software device reads it from system memory.
    if (info->hardware)
        d.caps.caps2 = DDSCAPS2_TEXTUREMANAGE;
    else
        d.caps.caps |= DDSCAPS_SYSTEMMEMORY;
    d.textureStage = static_cast<uint32_t>(std::max(0, stage));
    int64_t w = width, h = height;
    const uint32_t texCaps = info->desc.triCaps.textureCaps;
    // The steps run in this order: round up to powers of two, limit to the device's maximum, then
    // make square. With both restrictions and a maximum of 256, a request for 300x100 becomes
    // 512x128, then 256x128, then 256x256. The texture can thus differ in size from the request.
    if (texCaps & D3DPTEXTURECAPS_POW2) {
        w = NextPowerOfTwo(w);
        h = NextPowerOfTwo(h);
    }
    // A device that reports a maximum of 0 is treated as allowing 256.
    const int64_t maxW = info->desc.maxTextureWidth ? info->desc.maxTextureWidth : 256;
    const int64_t maxH = info->desc.maxTextureHeight ? info->desc.maxTextureHeight : 256;
    w = std::min(w, maxW);
    h = std::min(h, maxH);
    if (texCaps & D3DPTEXTURECAPS_SQUAREONLY) w = h = std::max(w, h);
    d.width = static_cast<uint32_t>(std::max<int64_t>(0, w));
    d.height = static_cast<uint32_t>(std::max<int64_t>(0, h));
    // A format given by the caller is used as it is, without a search in the device's list.
    if (format) {
        d.pixelFormat = *format;
    } else {
        // Prefers a format with alpha at the display's depth and then any 16-bit format with
        // alpha. On a 32-bit display whose device lists only 16-bit alpha formats, the second
        // search finds one.
        const TDDPixelFormat* chosen = nullptr;
        for (const TDDPixelFormat& f : info->textureFormats)
            if (f.bitCount == currentMode_.pixelFormat.bitCount && (f.flags & DDPF_ALPHAPIXELS)) {
                chosen = &f;
                break;
            }
        if (!chosen)
            for (const TDDPixelFormat& f : info->textureFormats)
                if (f.bitCount == 16 && (f.flags & DDPF_ALPHAPIXELS)) {
                    chosen = &f;
                    break;
                }
        if (!chosen) throw EDirect3DError("Proper texture format not found.");
        d.pixelFormat = *chosen;
    }
    DDSurfacePtr texture;
    // Calls DirectDraw directly and not through CreateSurface, so that a failure is reported as a
    // texture error.
    const HRESULT hr = directDraw_->CreateSurface(d, texture);
    if (FAILED(hr)) throw EDirect3DError("Create texture failed (%s).", hr);
    return texture;
}

// Remembers the texture bound to stages 0 to 7 and skips the device call when it is unchanged.
// Bindings must go through here, or the cache would no longer match the device. Other stages are
// ignored.
void TD3DFramework::SetTexture(const DDSurfacePtr& texture, int stage) {
    if (stage < 0 || stage >= 8 || !device3D_) return;
    DDSurfacePtr& cached = stageTextures_[static_cast<size_t>(stage)];
    if (cached == texture) return;
    cached = texture;
    device3D_->SetTexture(static_cast<uint32_t>(stage), texture);
}

void TD3DFramework::SetAmbientLight(float red, float green, float blue) {
    if (!device3D_) return;
    auto channel = [](float v) {
        // Out-of-range and non-numbers are held to the channel's range.
        const float scaled = v * 255.0f;
        // Written as a negated test so that a NaN, which fails every comparison, also gives 0.
        if (!(scaled > 0.0f)) return 0u;
        return scaled >= 255.0f ? 255u : static_cast<uint32_t>(scaled);
    };
    // Packs the color as alpha, red, green, blue with full alpha. Fractions are cut off: 0.5 gives
    // 127.5 and then 127, so red 1, green 0.5 and blue 0 make 0xFFFF7F00.
    device3D_->SetRenderState(D3DRENDERSTATE_AMBIENT,
                              0xFF000000u | channel(red) << 16 | channel(green) << 8 | channel(blue));
}

}  // namespace D3DFrame
