// Small helpers of the display tests: a display object in the default
// simulated hardware and direct pixel access through locks.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/display/Direct3D.h"
#include "platform/display/DisplayConfig.h"

inline DirectDrawPtr NewDirectDraw() {
    DirectDrawPtr dd;
    EXPECT_EQ(DirectDrawCreateEx(nullptr, dd), DD_OK);
    return dd;
}

inline DDSurfacePtr NewSurface(IDirectDraw7& dd, uint32_t w, uint32_t h, const TDDPixelFormat& format,
                               uint32_t caps = DDSCAPS_OFFSCREENPLAIN) {
    TDDSurfaceDesc d;
    d.flags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    d.width = w;
    d.height = h;
    d.pixelFormat = format;
    d.caps.caps = caps;
    DDSurfacePtr s;
    EXPECT_EQ(dd.CreateSurface(d, s), DD_OK);
    return s;
}

// A textured vertex at (x, y) with texture coordinates (u, v).
inline TD3DTLVertex TexturedVertex(float x, float y, float u, float v, uint32_t colour = 0xFFFFFFFF) {
    TD3DTLVertex t;
    t.sx = x;
    t.sy = y;
    t.tu = u;
    t.tv = v;
    t.color = colour;
    return t;
}

// A full-screen 640 x 480 x 16 flip chain of one back buffer on a window.
inline void NewFlipChain(IDirectDraw7& dd, DDSurfacePtr& primary, DDSurfacePtr& back) {
    HWND window = reinterpret_cast<HWND>(static_cast<intptr_t>(0x10));
    ASSERT_EQ(dd.SetCooperativeLevel(window, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN | DDSCL_FPUSETUP), DD_OK);
    ASSERT_EQ(dd.SetDisplayMode(640, 480, 16, 0, 0), DD_OK);
    TDDSurfaceDesc d;
    d.flags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
    d.backBufferCount = 1;
    d.caps.caps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_3DDEVICE;
    ASSERT_EQ(dd.CreateSurface(d, primary), DD_OK);
    TDDSCaps caps;
    caps.caps = DDSCAPS_BACKBUFFER;
    ASSERT_EQ(primary->GetAttachedSurface(caps, back), DD_OK);
}

// Reads or writes all pixels (as 32-bit values) of a surface through a lock.
inline std::vector<uint32_t> ReadAll(IDirectDrawSurface7& s) {
    TDDSurfaceDesc d;
    EXPECT_EQ(s.Lock(nullptr, d, DDLOCK_WAIT), DD_OK);
    const uint32_t bytes = d.pixelFormat.bitCount / 8;
    std::vector<uint32_t> out(static_cast<size_t>(d.width) * d.height);
    for (uint32_t y = 0; y < d.height; ++y)
        for (uint32_t x = 0; x < d.width; ++x) {
            uint32_t v = 0;
            std::memcpy(&v, static_cast<uint8_t*>(d.surface) + y * d.pitch + x * bytes, bytes);
            out[y * d.width + x] = v;
        }
    s.Unlock(nullptr);
    return out;
}

inline void WriteAll(IDirectDrawSurface7& s, const std::vector<uint32_t>& pixels) {
    TDDSurfaceDesc d;
    ASSERT_EQ(s.Lock(nullptr, d, DDLOCK_WAIT), DD_OK);
    const uint32_t bytes = d.pixelFormat.bitCount / 8;
    for (uint32_t y = 0; y < d.height; ++y)
        for (uint32_t x = 0; x < d.width; ++x)
            std::memcpy(static_cast<uint8_t*>(d.surface) + y * d.pitch + x * bytes, &pixels[y * d.width + x], bytes);
    s.Unlock(nullptr);
}

// A deterministic pseudo-random pixel pattern.
inline std::vector<uint32_t> Pattern(uint32_t w, uint32_t h, uint32_t mask, uint32_t seed) {
    std::vector<uint32_t> p(static_cast<size_t>(w) * h);
    uint32_t x = seed * 2654435761u + 1;
    for (auto& v : p) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        v = x & mask;
    }
    return p;
}

struct DisplayFixture : ::testing::Test {
    void SetUp() override { ResetDisplayConfig(); }
    void TearDown() override { ResetDisplayConfig(); }
};
