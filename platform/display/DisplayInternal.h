// Internals shared by the parts of the software display (not for callers).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/display/DirectDraw.h"
#include "platform/display/Gdi.h"

// The surfaces made from one display object, and the conditions that decide
// whether lost surfaces can be restored.
struct TSurfaceRegistry {
    std::mutex mutex;
    std::vector<IDirectDrawSurface7*> surfaces;
    bool modeChanged = false;   // Restore fails until a new display object exists
    bool displayTaken = false;  // another program holds the screen
    bool orphaned = false;      // the display object is gone

    void Add(IDirectDrawSurface7* surface);
    void Remove(IDirectDrawSurface7* surface);
    // Calls f for every live surface under the registry lock.
    template <class F>
    void ForEach(F f) {
        std::lock_guard<std::mutex> guard(mutex);
        for (IDirectDrawSurface7* s : surfaces) f(s);
    }
};

// Reads and writes pixels of 1-4 bytes.
inline uint32_t ReadPixel(const uint8_t* p, uint32_t bytes) {
    switch (bytes) {
        case 2: return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8;
        case 4:
            return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                   static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
        case 3: return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16;
        default: return p[0];
    }
}
inline void WritePixel(uint8_t* p, uint32_t bytes, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    if (bytes > 1) p[1] = static_cast<uint8_t>(v >> 8);
    if (bytes > 2) p[2] = static_cast<uint8_t>(v >> 16);
    if (bytes > 3) p[3] = static_cast<uint8_t>(v >> 24);
}

// Access to a surface's memory for the device and the GDI layer; the caller
// holds the surface's mutex.
struct TSurfaceAccess {
    static std::mutex& Mutex(IDirectDrawSurface7& s) { return s.mutex_; }
    static uint8_t* Pixels(IDirectDrawSurface7& s) { return s.pixels_.data(); }
    static uint32_t BytesPerPixel(const IDirectDrawSurface7& s) { return s.bytesPerPixel_; }
    static bool Lost(const IDirectDrawSurface7& s) { return s.lost_; }
    static bool Busy(const IDirectDrawSurface7& s) { return s.locked_; }
    static std::shared_ptr<const TTexelSummary>& TexelSummary(IDirectDrawSurface7& s) { return s.texelSummary_; }
    static void PixelsChanged(IDirectDrawSurface7& s, const RECT* area = nullptr) { s.PixelsChanged(area); }
};

struct TGdiObject {
    enum Kind { kPen, kBrush } kind = kPen;
    uint32_t style = 0;
    COLORREF color = 0;
    int selections = 0;  // contexts that have it selected
};

struct TDeviceContext {
    IDirectDrawSurface7* surface = nullptr;
    TGdiObject defaultPen{TGdiObject::kPen, PS_SOLID, 0, 1};
    TGdiObject defaultBrush{TGdiObject::kBrush, BS_SOLID, 0x00FFFFFF, 1};
    TGdiObject* pen = &defaultPen;
    TGdiObject* brush = &defaultBrush;
};

// Width of a surface's rows in bytes, rounded up to 4.
uint64_t RowPitch(uint64_t width, uint32_t bytesPerPixel);
