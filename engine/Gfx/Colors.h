// Colour conversions between 0x00RRGGBB colours and 16-bit pixels. The pure
// conversions stand at global scope beside the pixel kernels; the ones that
// depend on the display's 16-bit layout live in namespace Gfx.
#pragma once

#include <cstdint>

// 0x00RRGGBB to a 5-6-5 pixel.
constexpr uint32_t ColorTo565(uint32_t c) {
    return (((c >> 16) & 0xFF) >> 3) << 11 | (((c >> 8) & 0xFF) >> 2) << 5 | ((c & 0xFF) >> 3);
}

// 0x00RRGGBB to a 5-5-5 pixel.
constexpr uint32_t ColorTo555(uint32_t c) {
    return (((c >> 16) & 0xFF) >> 3) << 10 | (((c >> 8) & 0xFF) >> 3) << 5 | ((c & 0xFF) >> 3);
}

// The low word turned from 5-6-5 into 5-5-5 (green's lowest bit dropped); the
// high word passes through unchanged.
constexpr uint32_t Pixel565To555(uint32_t p) {
    return (p & 0x001F) | ((p & 0xFFC0) >> 1) | (p & 0xFFFF0000u);
}

// A 5-6-5 pixel to 0x00RRGGBB; the unused low bits of each channel are zero.
constexpr uint32_t Pixel565ToColor(uint32_t p) {
    return (p & 0xF800) << 8 | ((p >> 5) & 0x3F) << 10 | (p & 0x1F) << 3;
}

// A 5-5-5 pixel to 0x00RRGGBB.
constexpr uint32_t Pixel555ToColor(uint32_t p) {
    return (p & 0x7C00) << 9 | ((p >> 5) & 0x1F) << 11 | (p & 0x1F) << 3;
}

// Red and blue bytes exchanged; the top byte is dropped.
constexpr uint32_t SwapRedBlue(uint32_t c) {
    return ((c >> 16) & 0xFF) | (c & 0xFF00) | (c & 0xFF) << 16;
}

namespace Gfx {

// True while the display's 16-bit pixels are 5-6-5, false for 5-5-5. Measured
// once by GfxInit; true until then.
extern bool DisplayIs565;

// 0x00RRGGBB in the display's own 16-bit layout.
inline uint32_t ColorToPixel(uint32_t c) { return DisplayIs565 ? ColorTo565(c) : ColorTo555(c); }

// A pixel of the display's own 16-bit layout to 0x00RRGGBB.
inline uint32_t PixelToColor(uint32_t p) { return DisplayIs565 ? Pixel565ToColor(p) : Pixel555ToColor(p); }

// A 5-6-5 drawing colour (the form every caller passes) in the display's layout.
inline uint32_t DrawColorToPixel(uint32_t c565) { return DisplayIs565 ? c565 : Pixel565To555(c565); }

}  // namespace Gfx
