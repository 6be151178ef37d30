// The simulated display hardware: drivers, their capabilities, display modes,
// 3D devices and texture formats, plus failures tests can inject. The default
// is one primary driver that renders in a window, with the 16-bit 5-6-5 modes
// 640 x 480, 800 x 600 and 1024 x 768, a 16-bit 5-6-5 desktop of 1024 x 768,
// and one hardware 3D device with ARGB texture formats.
//
// Tests change DisplayConfig() before creating display objects and call
// ResetDisplayConfig() afterwards. Objects read the configuration when they
// are created (modes and devices also when enumerated).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/display/Direct3D.h"

struct TDeviceConfig {
    std::string name = "Software HAL";
    std::string description = "Ostrakand software rasteriser";
    TD3DDeviceDesc desc;  // deviceGuid identifies the device
    std::vector<TDDPixelFormat> zBufferFormats;
    std::vector<TDDPixelFormat> textureFormats;
};

struct TDriverConfig {
    bool primary = true;  // enumerated without a GUID
    GUID guid;            // for secondary drivers
    std::string name = "display";
    std::string description = "Ostrakand software display";
    TDDCaps hardwareCaps;
    TDDCaps emulationCaps;
    std::vector<TDDSurfaceDesc> modes;  // display modes as reported
    std::vector<TDeviceConfig> devices;
};

struct TDisplayConfig {
    std::vector<TDriverConfig> drivers;
    TDDSurfaceDesc desktopMode;  // the desktop's mode while windowed
};

// A display mode record (caps, size, pitch, pixel format and refresh rate).
TDDSurfaceDesc MakeDisplayMode(uint32_t width, uint32_t height, const TDDPixelFormat& format);
TDisplayConfig DefaultDisplayConfig();
TDeviceConfig DefaultHardwareDevice();
TDeviceConfig DefaultSoftwareDevice();

// The live configuration (main thread).
TDisplayConfig& DisplayConfig();
void ResetDisplayConfig();

// Failure injection: the named call returns result for its next count calls
// (count < 0: until cleared). Names: "DirectDrawCreateEx", "GetDeviceIdentifier",
// "GetCaps", "EnumDisplayModes", "GetDirect3D", "EnumDevices",
// "EnumZBufferFormats", "SetCooperativeLevel", "SetDisplayMode",
// "GetDisplayMode", "CreateSurface", "CreateClipper", "SetHWnd", "SetClipper",
// "GetAttachedSurface", "CreateDevice" (any device), "CreateDevice.HAL"
// (hardware devices only), "EnumTextureFormats", "SetViewport", "Lock".
// Thread-safe.
void InjectFailure(const std::string& call, HRESULT result, int count = -1);
void ClearFailures();
// DD_OK, or the injected result (consuming one count).
HRESULT InjectedFailure(const char* call);
