// The map view's copy to the screen and the weather laid over it, in one pass
// over the screen's rows: each pixel the weather covers takes the weather's
// pixel, or the view's where the weather has its key, so the screen's rows are
// written once instead of copied and then overlaid. The pixels are those of a
// plain copy of the view followed by the weather surface's keyed tiles as
// ForEachWeatherTile lays them (world/Weather.h). Each row kernel has a scalar,
// an SSE2, an AVX2 and an AVX-512 form giving the same bytes; the path is the
// display's row path (platform/display/PixelRows.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/display/DirectDraw.h"
#include "platform/display/PixelRows.h"

namespace GameData {

// n pixels: dst[i] is weather[i], or view[i] where weather[i] is the key.
// dst overlaps neither.
void ViewUnderWeatherRow16(uint8_t* dst, const uint8_t* view, const uint8_t* weather, size_t n, uint16_t key,
                           TPixelRowPath path);

// 16-bit rows: the first pixel and the bytes from one row to the next.
struct TPixelRows16 {
    uint8_t* pixels = nullptr;
    ptrdiff_t pitch = 0;
};

// Over a screen of width x height pixels: the view's pixels (view.pixels at
// the first pixel of the copied rectangle) copied into rect, which lies
// inside the screen, then the weather's 256 x 256 pixels (from weather.pixels
// on) laid over the whole screen in tiles for the view at (viewX, viewY),
// leaving what lies under the key. None of the three overlaps another. With
// a clip, only the screen's pixels inside it are written.
void CopyViewUnderWeather(const TPixelRows16& screen, int64_t width, int64_t height, const RECT& rect,
                          const TPixelRows16& view, const TPixelRows16& weather, int32_t viewX, int32_t viewY,
                          uint16_t key, TPixelRowPath path, const RECT* clip = nullptr);

}  // namespace GameData
