// The fog's effect on a 5-6-5 pixel as factors: the game's fog tiles are
// black textures blended onto the view with a destination factor per texel
// (their colour adds nothing), so that one tile turns each channel d of a
// pixel, widened to 8 bits, into (d * f + 127) / 255 and keeps its top bits.
// The fogged view keeps such a factor per pixel for each of the two tiles a
// square may have, and blends the weather's pixels through them. Each kernel
// has a scalar, an SSE2 and an AVX2 form, the weather row an AVX-512 one too,
// all giving the same bytes; the path is the display's row path
// (platform/display/PixelRows.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/display/PixelRows.h"

namespace GameData {

// The destination factor of each of n ARGB texels (0xAARRGGBB, contiguous)
// for the blend factors (D3DBLEND_*, as the display's blend takes them):
// false when a texel's colour would add to the pixel (a colour other than
// black while the source factor is not zero); out is then unspecified.
bool FogFactorsOfTexels(uint8_t* out, const uint8_t* texels, size_t n, uint32_t srcFactor, uint32_t dstFactor,
                        TPixelRowPath path);

// The factors of a row of pixels: first[i] and second[i] for pixel i, which
// lies in cell (phase + i) / kFogFactorCell of cells; a cell's bit 0 is clear
// only when every first factor of it is 255, bit 1 the same for second (the
// wide forms then leave them unread).
inline constexpr size_t kFogFactorCell = 40;
struct TFogFactors {
    const uint8_t* first;
    const uint8_t* second;
    const uint8_t* cells;
    size_t phase;
};

// Each of n pixels of dst: the weather's pixel darkened by its first factor,
// then by its second; where the weather has the key, the pixel under it.
// dst overlaps neither.
void FogWeatherRow565(uint8_t* dst, const uint8_t* under, const uint8_t* weather, const TFogFactors& factors, size_t n,
                      uint16_t key, TPixelRowPath path);

}  // namespace GameData
