/*
 * Builds the default display configuration from small factory functions and keeps one live copy
 * that callers change in place. Beside it sits a table of failures keyed by call name, which
 * InjectedFailure looks up and counts down. A mutex guards that table but not the configuration.
 * ResetDisplayConfig restores both to their starting state.
 */
#include "platform/display/DisplayConfig.h"

#include <map>
#include <mutex>

const GUID IID_IDirect3DRGBDevice = {0x4F737401, 0x0001, 0x0001, {0x4F, 0x53, 0x54, 0x52, 0x47, 0x42, 0x00, 0x01}};
const GUID IID_IDirect3DRefDevice = {0x4F737401, 0x0001, 0x0002, {0x4F, 0x53, 0x54, 0x52, 0x45, 0x46, 0x00, 0x02}};
const GUID IID_IDirect3DHALDevice = {0x4F737401, 0x0001, 0x0003, {0x4F, 0x53, 0x54, 0x48, 0x41, 0x4C, 0x00, 0x03}};
const GUID IID_IDirect3DTnLHalDevice = {0x4F737401, 0x0001, 0x0004, {0x4F, 0x53, 0x54, 0x54, 0x4E, 0x4C, 0x00, 0x04}};

TDDSurfaceDesc MakeDisplayMode(uint32_t width, uint32_t height, const TDDPixelFormat& format) {
    TDDSurfaceDesc m;
    m.flags = DDSD_HEIGHT | DDSD_WIDTH | DDSD_PITCH | DDSD_PIXELFORMAT | DDSD_REFRESHRATE;
    m.width = width;
    m.height = height;
    // Bytes per row with no padding: 640 pixels at 16 bits give 640 * 2 = 1280.
    m.pitch = static_cast<int32_t>(width * (format.bitCount / 8));
    m.refreshRate = 60;
    m.pixelFormat = format;
    return m;
}

namespace {

std::vector<TDDPixelFormat> DefaultTextureFormats() {
    TDDPixelFormat rgb565 = PixelFormat565();
    return {PixelFormatARGB8888(), PixelFormatARGB1555(), PixelFormatARGB4444(), rgb565};
}

TDDPixelFormat ZBuffer16() {
    TDDPixelFormat z;
    z.flags = DDPF_ZBUFFER;
    z.bitCount = 16;
    z.redMask = 0xFFFF;  // the depth mask
    return z;
}

}  // namespace

TDeviceConfig DefaultHardwareDevice() {
    TDeviceConfig d;
    d.desc.devCaps = D3DDEVCAPS_HWRASTERIZATION;
    d.desc.triCaps.textureCaps = D3DPTEXTURECAPS_ALPHA;
    d.desc.renderBitDepths = DDBD_16 | DDBD_32;
    d.desc.zBufferBitDepths = DDBD_16;
    d.desc.maxTextureWidth = 2048;
    d.desc.maxTextureHeight = 2048;
    d.desc.deviceGuid = IID_IDirect3DHALDevice;
    d.zBufferFormats = {ZBuffer16()};
    d.textureFormats = DefaultTextureFormats();
    return d;
}

TDeviceConfig DefaultSoftwareDevice() {
    // Starts from the hardware device, so changes to its formats, depths or texture limits carry
    // over here. Only the names, devCaps and GUID differ.
    TDeviceConfig d = DefaultHardwareDevice();
    d.name = "RGB Emulation";
    d.description = "Ostrakand software rasteriser (emulation)";
    d.desc.devCaps = 0;
    d.desc.deviceGuid = IID_IDirect3DRGBDevice;
    return d;
}

TDisplayConfig DefaultDisplayConfig() {
    TDisplayConfig c;
    TDriverConfig driver;
    driver.hardwareCaps.caps2 = DDCAPS2_CANRENDERWINDOWED;
    driver.hardwareCaps.surfaceCaps.caps = DDSCAPS_BACKBUFFER | DDSCAPS_COMPLEX | DDSCAPS_FLIP |
                                           DDSCAPS_OFFSCREENPLAIN | DDSCAPS_PRIMARYSURFACE |
                                           DDSCAPS_TEXTURE | DDSCAPS_3DDEVICE | DDSCAPS_VIDEOMEMORY |
                                           DDSCAPS_ZBUFFER;
    driver.hardwareCaps.videoMemoryTotal = 64u << 20;
    driver.hardwareCaps.videoMemoryFree = 64u << 20;
    // Spelling out std::pair in the first element fixes the list's element type, which the other
    // braces then convert to.
    for (auto [w, h] : {std::pair{640u, 480u}, {800u, 600u}, {1024u, 768u}})
        driver.modes.push_back(MakeDisplayMode(w, h, PixelFormat565()));
    driver.devices.push_back(DefaultHardwareDevice());
    c.drivers.push_back(driver);
    c.desktopMode = MakeDisplayMode(1024, 768, PixelFormat565());
    return c;
}

namespace {

TDisplayConfig& LiveConfig() {
    // Built on the first call, so it is ready even if another static initialiser asks for it.
    static TDisplayConfig config = DefaultDisplayConfig();
    return config;
}

struct TFailure {
    HRESULT result;
    int count;
};

std::mutex& FailureMutex() {
    static std::mutex m;
    return m;
}

// Hold FailureMutex for as long as the returned reference is in use.
std::map<std::string, TFailure>& Failures() {
    static std::map<std::string, TFailure> f;
    return f;
}

}  // namespace

TDisplayConfig& DisplayConfig() { return LiveConfig(); }
void ResetDisplayConfig() {
    // Assigns into the same object, so references from DisplayConfig() stay valid, but those to
    // its drivers, modes or devices do not.
    LiveConfig() = DefaultDisplayConfig();
    ClearFailures();
}

void InjectFailure(const std::string& call, HRESULT result, int count) {
    std::lock_guard<std::mutex> guard(FailureMutex());
    // Replaces an earlier entry for the same call, so counts restart rather than add up.
    Failures()[call] = TFailure{result, count};
}

void ClearFailures() {
    std::lock_guard<std::mutex> guard(FailureMutex());
    Failures().clear();
}

HRESULT InjectedFailure(const char* call) {
    std::lock_guard<std::mutex> guard(FailureMutex());
    auto& f = Failures();
    // Skips building a std::string key for the lookup when nothing is injected.
    if (f.empty()) return DD_OK;
    auto it = f.find(call);
    if (it == f.end()) return DD_OK;
    // Copied first because the erase below invalidates the iterator.
    const HRESULT result = it->second.result;
    // With a count of 2, the first call leaves 1 and the second removes the entry, yet both return
    // the result. A negative count is never decremented, so it lasts until cleared or replaced.
    if (it->second.count > 0 && --it->second.count == 0) f.erase(it);
    return result;
}
