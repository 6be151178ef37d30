// A surface's 16-bit pixels, row by row, for the map view's drawing tests.
#pragma once

#include <vector>

#include "tests/engine/Gfx/Sprites/SpriteFixture.h"

namespace worldtest {

inline std::vector<uint16_t> PixelsOf(IDirectDrawSurface7* surface) {
    return sprites_test::DisplayFixture::SurfacePixels(surface);
}

}  // namespace worldtest
