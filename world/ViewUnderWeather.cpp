#include "world/ViewUnderWeather.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "world/Weather.h"

namespace GameData {

namespace {

// ---- scalar ----

void UnderScalar(uint8_t* dst, const uint8_t* view, const uint8_t* weather, size_t n, uint16_t key) {
    for (size_t i = 0; i < n; ++i) {
        uint16_t v, under;
        std::memcpy(&v, weather + 2 * i, 2);
        std::memcpy(&under, view + 2 * i, 2);
        v = v == key ? under : v;  // a select: the key pixels lie scattered
        std::memcpy(dst + 2 * i, &v, 2);
    }
}

#if defined(__x86_64__)

// ---- SSE2: eight pixels a step; a row's last step may overlap the one
// before, which gives each pixel the same value again ----

inline void Under8(uint8_t* dst, const uint8_t* view, const uint8_t* weather, size_t i, __m128i key) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(weather + 2 * i));
    const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(view + 2 * i));
    const __m128i keep = _mm_cmpeq_epi16(v, key);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * i),
                     _mm_or_si128(_mm_and_si128(keep, u), _mm_andnot_si128(keep, v)));
}

void UnderSse2(uint8_t* dst, const uint8_t* view, const uint8_t* weather, size_t n, uint16_t key) {
    if (n < 8) return UnderScalar(dst, view, weather, n, key);
    const __m128i k = _mm_set1_epi16(static_cast<short>(key));
    size_t i = 0;
    for (; i + 8 <= n; i += 8) Under8(dst, view, weather, i, k);
    if (i < n) Under8(dst, view, weather, n - 8, k);
}

// ---- AVX2: sixteen pixels a step ----

#define OST_AVX2 __attribute__((target("avx2")))

OST_AVX2 inline void Under16(uint8_t* dst, const uint8_t* view, const uint8_t* weather, size_t i, __m256i key) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weather + 2 * i));
    const __m256i u = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(view + 2 * i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 2 * i), _mm256_blendv_epi8(v, u, _mm256_cmpeq_epi16(v, key)));
}

OST_AVX2 void UnderAvx2(uint8_t* dst, const uint8_t* view, const uint8_t* weather, size_t n, uint16_t key) {
    if (n < 16) return UnderSse2(dst, view, weather, n, key);
    const __m256i k = _mm256_set1_epi16(static_cast<short>(key));
    size_t i = 0;
    for (; i + 16 <= n; i += 16) Under16(dst, view, weather, i, k);
    if (i < n) Under16(dst, view, weather, n - 16, k);
}

#undef OST_AVX2

// ---- AVX-512 (byte and word lanes): thirty-two pixels a step, the row's
// end through masked loads and a masked store ----

#define OST_AVX512 __attribute__((target("avx512bw,avx512vl")))

OST_AVX512 void UnderAvx512(uint8_t* dst, const uint8_t* view, const uint8_t* weather, size_t n, uint16_t key) {
    const __m512i k = _mm512_set1_epi16(static_cast<short>(key));
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m512i v = _mm512_loadu_si512(weather + 2 * i);
        const __m512i u = _mm512_loadu_si512(view + 2 * i);
        _mm512_storeu_si512(dst + 2 * i, _mm512_mask_blend_epi16(_mm512_cmpeq_epi16_mask(v, k), v, u));
    }
    if (i == n) return;
    const __mmask32 row = static_cast<__mmask32>((uint32_t{1} << (n - i)) - 1);
    const __m512i v = _mm512_maskz_loadu_epi16(row, weather + 2 * i);
    const __m512i u = _mm512_maskz_loadu_epi16(row, view + 2 * i);
    _mm512_mask_storeu_epi16(dst + 2 * i, row, _mm512_mask_blend_epi16(_mm512_cmpeq_epi16_mask(v, k), v, u));
}

#undef OST_AVX512

#endif

}  // namespace

void ViewUnderWeatherRow16(uint8_t* dst, const uint8_t* view, const uint8_t* weather, size_t n, uint16_t key,
                           TPixelRowPath path) {
#if defined(__x86_64__)
    if (path >= TPixelRowPath::Avx512) return UnderAvx512(dst, view, weather, n, key);
    if (path == TPixelRowPath::Avx2) return UnderAvx2(dst, view, weather, n, key);
    if (path == TPixelRowPath::Sse2) return UnderSse2(dst, view, weather, n, key);
#else
    (void)path;
#endif
    UnderScalar(dst, view, weather, n, key);
}

void CopyViewUnderWeather(const TPixelRows16& screen, int64_t width, int64_t height, const RECT& rect,
                          const TPixelRows16& view, const TPixelRows16& weather, int32_t viewX, int32_t viewY,
                          uint16_t key, TPixelRowPath path, const RECT* clip) {
    // The tiles start at -(viewX % 256) and -(viewY % 256), the remainders
    // keeping the sign of the view position: left of and above a negative
    // one's first tile the weather lays nothing. Screen pixel (x, y) takes
    // weather pixel ((x + restX) & 255, (y + restY) & 255).
    const int64_t restX = viewX % kWeatherSpace, restY = viewY % kWeatherSpace;
    const int64_t weatherLeft = std::clamp<int64_t>(-restX, 0, width);
    const int64_t left = rect.left, right = rect.right;
    const int64_t clipLeft = clip ? std::max<int64_t>(clip->left, 0) : 0;
    const int64_t clipRight = clip ? std::min<int64_t>(clip->right, width) : width;
    const int64_t clipTop = clip ? std::max<int64_t>(clip->top, 0) : 0;
    const int64_t clipBottom = clip ? std::min<int64_t>(clip->bottom, height) : height;
    for (int64_t y = clipTop; y < clipBottom; ++y) {
        uint8_t* dst = screen.pixels + y * screen.pitch;
        const bool inRect = y >= rect.top && y < rect.bottom;
        // The view's row under this one: screen pixel x lies over its pixel x - left.
        const uint8_t* viewRow = inRect ? view.pixels + (y - rect.top) * view.pitch : nullptr;
        auto copy = [&](int64_t a, int64_t b) {
            a = std::max(a, clipLeft);
            b = std::min(b, clipRight);
            if (a < b) std::memcpy(dst + 2 * a, viewRow + 2 * (a - left), size_t(2 * (b - a)));
        };
        if (y + restY < 0) {
            if (inRect) copy(left, right);
            continue;
        }
        const uint8_t* from = weather.pixels + ((y + restY) & 255) * weather.pitch;
        // The weather over [a, b), a at or right of its first tile, cut where
        // its tiles meet; over the view's pixels with them, else keyed.
        auto lay = [&](int64_t a, int64_t b, bool overView) {
            a = std::max(a, clipLeft);
            b = std::min(b, clipRight);
            for (int64_t x = a; x < b;) {
                const int64_t column = (x + restX) & 255;
                const int64_t n = std::min(b - x, kWeatherSpace - column);
                if (overView)
                    ViewUnderWeatherRow16(dst + 2 * x, viewRow + 2 * (x - left), from + 2 * column, size_t(n), key, path);
                else
                    KeyedCopyRow16(dst + 2 * x, from + 2 * column, size_t(n), key, path);
                x += n;
            }
        };
        if (inRect) {
            const int64_t split = std::clamp(weatherLeft, left, right);
            copy(left, split);
            lay(split, right, true);
            lay(weatherLeft, std::max(weatherLeft, left), false);
            lay(std::max(weatherLeft, right), width, false);
        } else {
            lay(weatherLeft, width, false);
        }
    }
}

}  // namespace GameData
