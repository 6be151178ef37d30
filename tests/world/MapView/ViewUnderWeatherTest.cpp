// The view's copy and the weather in one pass: each row path gives the
// scalar bytes, and a whole pass gives the pixels of the two steps it stands
// for (the view's rectangle copied, then the weather surface laid over the
// whole screen in keyed tiles as ForEachWeatherTile lays them), over view
// positions of either sign and past a tile, odd sizes, rectangles away from
// the screen's edges and a weather gap left of or above a negative view.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/display/PixelRows.h"
#include "world/ViewUnderWeather.h"
#include "world/Weather.h"

namespace {

using namespace GameData;

const TPixelRowPath kPaths[] = {TPixelRowPath::Scalar, TPixelRowPath::Sse2, TPixelRowPath::Avx2,
                                TPixelRowPath::Avx512};

constexpr uint16_t kKey = 0;

// Pixels, most of them the key in the weather (drops lie scattered), some
// equal to the key plus one or with the key's low byte.
std::vector<uint16_t> Random(size_t n, std::mt19937& rng, bool weather) {
    std::vector<uint16_t> p(n);
    for (uint16_t& v : p) {
        const uint32_t r = rng();
        v = uint16_t(r >> 16);
        if (weather) v = r % 10 < 7 ? kKey : r % 10 == 7 ? uint16_t(kKey + 1) : r % 10 == 8 ? uint16_t(0x0100) : v;
    }
    return p;
}

TEST(ViewUnderWeather, EveryRowPathGivesTheWeatherOrTheViewUnderItsKey) {
    std::mt19937 rng(5);
    for (size_t n : {size_t(1), size_t(7), size_t(8), size_t(15), size_t(16), size_t(17), size_t(31), size_t(32),
                     size_t(33), size_t(63), size_t(70), size_t(256), size_t(300)}) {
        for (size_t shift : {size_t(0), size_t(1)}) {  // rows at odd byte addresses too
            const std::vector<uint16_t> view = Random(n, rng, false), weather = Random(n, rng, true);
            std::vector<uint8_t> v(2 * n + 1), w(2 * n + 1);
            std::memcpy(v.data() + shift, view.data(), 2 * n);
            std::memcpy(w.data() + shift, weather.data(), 2 * n);
            std::vector<uint16_t> want(n);
            for (size_t i = 0; i < n; ++i) want[i] = weather[i] == kKey ? view[i] : weather[i];
            for (TPixelRowPath path : kPaths) {
                if (!PixelRowPathAvailable(path)) continue;
                SCOPED_TRACE("n " + std::to_string(n) + " shift " + std::to_string(shift) + " path " +
                             std::to_string(int(path)));
                // Guard pixels either side stay as they were.
                std::vector<uint8_t> out(2 * n + 5, 0xA5);
                ViewUnderWeatherRow16(out.data() + 2 + shift, v.data() + shift, w.data() + shift, n, kKey, path);
                std::vector<uint16_t> got(n);
                std::memcpy(got.data(), out.data() + 2 + shift, 2 * n);
                EXPECT_EQ(got, want);
                EXPECT_EQ(out[shift], 0xA5);
                EXPECT_EQ(out[1 + shift], 0xA5);
                EXPECT_EQ(out[2 + shift + 2 * n], 0xA5);
            }
        }
    }
}

struct TPassCase {
    int32_t width, height;
    RECT rect;
    int32_t viewX, viewY;
};

// The two steps: the copy, then each tile keyed over the screen.
std::vector<uint16_t> TwoSteps(std::vector<uint16_t> screen, const TPassCase& c, const std::vector<uint16_t>& view,
                               int64_t viewWidth, const std::vector<uint16_t>& weather) {
    const RECT& r = c.rect;
    for (int64_t y = r.top; y < r.bottom; ++y)
        std::memcpy(&screen[size_t(y * c.width + r.left)], &view[size_t((y - r.top) * viewWidth)],
                    size_t(2 * (r.right - r.left)));
    ForEachWeatherTile(c.width, c.height, c.viewX, c.viewY, [&](const RECT& target, const RECT& source) {
        for (int64_t y = target.top; y < target.bottom; ++y)
            for (int64_t x = target.left; x < target.right; ++x) {
                const uint16_t v = weather[size_t((source.top + y - target.top) * 256 + source.left + x - target.left)];
                if (v != kKey) screen[size_t(y * c.width + x)] = v;
            }
    });
    return screen;
}

TEST(ViewUnderWeather, APassGivesTheCopyAndTheTilesOverIt) {
    const TPassCase cases[] = {
        {800, 600, {0, 0, 800, 600}, 0, 0},
        {800, 600, {0, 0, 800, 600}, 2000, 2000},
        {800, 600, {0, 0, 800, 600}, 258, 513},     // a tile and two past the view's origin
        {800, 600, {0, 0, 800, 600}, -3, -17},      // the weather starts at (3, 17)
        {800, 600, {8, 4, 792, 596}, 300, 200},     // the rectangle away from the edges
        {801, 603, {3, 1, 700, 598}, -300, 255},    // odd sizes; the gap wider than a tile
        {37, 300, {0, 10, 37, 290}, -255, -1},      // narrower than a tile
        {1000, 20, {10, 2, 990, 18}, 511, -30},     // the weather below the rectangle's rows
        {500, 40, {0, 0, 120, 40}, -200, 0},        // the rectangle left of the weather
        {500, 40, {150, 0, 180, 40}, -200, 0},      // ... and cut by its first tile
    };
    std::mt19937 rng(9);
    const std::vector<uint16_t> weather = Random(256 * 256, rng, true);
    for (const TPassCase& c : cases) {
        const int64_t viewWidth = c.rect.right - c.rect.left + 3;  // rows wider than the rectangle
        const std::vector<uint16_t> screen = Random(size_t(c.width * c.height), rng, false);
        const std::vector<uint16_t> view = Random(size_t(viewWidth * (c.rect.bottom - c.rect.top)), rng, false);
        const std::vector<uint16_t> want = TwoSteps(screen, c, view, viewWidth, weather);
        for (TPixelRowPath path : kPaths) {
            if (!PixelRowPathAvailable(path)) continue;
            SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " at " +
                         std::to_string(c.viewX) + ", " + std::to_string(c.viewY) + " path " +
                         std::to_string(int(path)));
            std::vector<uint16_t> got = screen;
            std::vector<uint16_t> v = view, w = weather;
            CopyViewUnderWeather(TPixelRows16{reinterpret_cast<uint8_t*>(got.data()), 2 * ptrdiff_t(c.width)},
                                 c.width, c.height, c.rect,
                                 TPixelRows16{reinterpret_cast<uint8_t*>(v.data()), 2 * ptrdiff_t(viewWidth)},
                                 TPixelRows16{reinterpret_cast<uint8_t*>(w.data()), 512}, c.viewX, c.viewY, kKey,
                                 path);
            size_t differences = 0, first = 0;
            for (size_t i = got.size(); i-- > 0;)
                if (got[i] != want[i]) ++differences, first = i;
            EXPECT_EQ(differences, 0u) << "first at " << first % size_t(c.width) << ", " << first / size_t(c.width);
        }
    }
}

}  // namespace
