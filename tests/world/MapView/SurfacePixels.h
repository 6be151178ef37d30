// A surface's 16-bit pixels, row by row, for the map view's drawing tests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/display/DirectDraw.h"

namespace worldtest {

inline std::vector<uint16_t> PixelsOf(IDirectDrawSurface7* surface) {
    TDDSurfaceDesc d;
    EXPECT_EQ(surface->Lock(nullptr, d, DDLOCK_WAIT), DD_OK);
    std::vector<uint16_t> out(size_t(d.width) * d.height);
    for (uint32_t y = 0; y < d.height; ++y)
        std::memcpy(&out[size_t(y) * d.width], static_cast<uint8_t*>(d.surface) + int64_t(y) * d.pitch,
                    size_t(d.width) * 2);
    surface->Unlock(nullptr);
    return out;
}

}  // namespace worldtest
