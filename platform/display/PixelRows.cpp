#include "platform/display/PixelRows.h"

#include <atomic>
#include <cstring>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "platform/display/Direct3D.h"

namespace {

std::atomic<bool> scalarRows{false};

inline uint16_t Load16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline void Store16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// ---- scalar ----

void KeyedCopyScalar(uint8_t* dst, const uint8_t* src, size_t n, uint16_t key) {
    for (size_t i = 0; i < n; ++i, dst += 2, src += 2) {
        uint16_t v, old;
        std::memcpy(&v, src, 2);
        std::memcpy(&old, dst, 2);
        v = v == key ? old : v;  // a select: a branch would mispredict on the key pixels
        std::memcpy(dst, &v, 2);
    }
}

uint32_t Factor(uint32_t factor, uint32_t alpha) {
    switch (factor) {
        case D3DBLEND_ZERO: return 0;
        case D3DBLEND_ONE: return 255;
        case D3DBLEND_SRCALPHA: return alpha;
        default: return 255 - alpha;  // D3DBLEND_INVSRCALPHA
    }
}

inline uint32_t Mix(uint32_t s, uint32_t fs, uint32_t d, uint32_t fd) {
    const uint32_t v = (s * fs + d * fd + 127) / 255;
    return v < 255 ? v : 255;
}

inline uint32_t Widen5(uint32_t v) { return (v << 3) | (v >> 2); }
inline uint32_t Widen6(uint32_t v) { return (v << 2) | (v >> 4); }

void BlendScalar(uint8_t* dst, const uint8_t* texels, size_t n, TPixelLayout16 layout, uint32_t sf, uint32_t df) {
    const bool is565 = layout == TPixelLayout16::R5G6B5;
    for (size_t i = 0; i < n; ++i, dst += 2, texels += 4) {
        uint32_t texel;
        std::memcpy(&texel, texels, 4);
        const uint32_t a = texel >> 24, sr = (texel >> 16) & 0xFF, sg = (texel >> 8) & 0xFF, sb = texel & 0xFF;
        const uint32_t fs = Factor(sf, a), fd = Factor(df, a);
        const uint32_t v = Load16(dst);
        uint32_t dr, dg;
        if (is565) {
            dr = Widen5((v >> 11) & 0x1F);
            dg = Widen6((v >> 5) & 0x3F);
        } else {
            dr = Widen5((v >> 10) & 0x1F);
            dg = Widen5((v >> 5) & 0x1F);
        }
        const uint32_t db = Widen5(v & 0x1F);
        const uint32_t r = Mix(sr, fs, dr, fd), g = Mix(sg, fs, dg, fd), b = Mix(sb, fs, db, fd);
        Store16(dst, is565 ? (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3) : (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3));
    }
}

// A uniform row's source share per channel: s * fs + 127 (at most 65152).
struct TUniformSource {
    uint32_t r, g, b, fd;
    TUniformSource(uint32_t texel, uint32_t sf, uint32_t df) {
        const uint32_t a = texel >> 24, fs = Factor(sf, a);
        r = ((texel >> 16) & 0xFF) * fs + 127;
        g = ((texel >> 8) & 0xFF) * fs + 127;
        b = (texel & 0xFF) * fs + 127;
        fd = Factor(df, a);
    }
};

inline uint32_t MixUniform(uint32_t c, uint32_t d, uint32_t fd) {
    const uint32_t v = (c + d * fd) / 255;
    return v < 255 ? v : 255;
}

inline uint32_t Pack(bool is565, uint32_t r, uint32_t g, uint32_t b) {
    return is565 ? (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3) : (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3);
}

void BlendUniformScalar(uint8_t* dst, const TUniformSource& s, size_t n, bool is565) {
    for (size_t i = 0; i < n; ++i, dst += 2) {
        const uint32_t v = Load16(dst);
        uint32_t dr, dg;
        if (is565) {
            dr = Widen5((v >> 11) & 0x1F);
            dg = Widen6((v >> 5) & 0x3F);
        } else {
            dr = Widen5((v >> 10) & 0x1F);
            dg = Widen5((v >> 5) & 0x1F);
        }
        const uint32_t db = Widen5(v & 0x1F);
        Store16(dst, Pack(is565, MixUniform(s.r, dr, s.fd), MixUniform(s.g, dg, s.fd), MixUniform(s.b, db, s.fd)));
    }
}

void FillRow16(uint8_t* dst, size_t n, uint32_t pixel) {
    for (size_t i = 0; i < n; ++i, dst += 2) Store16(dst, pixel);
}

// ---- SSE2: eight pixels a step in 16-bit lanes ----
#if defined(__x86_64__)

void KeyedCopySse2(uint8_t* dst, const uint8_t* src, size_t n, uint16_t key) {
    if (n < 8) return KeyedCopyScalar(dst, src, n, key);
    const __m128i k = _mm_set1_epi16(static_cast<short>(key));
    auto eight = [&](size_t i) {
        auto* d = reinterpret_cast<__m128i*>(dst + 2 * i);
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * i));
        const __m128i keep = _mm_cmpeq_epi16(v, k);
        // Eight key pixels (most of a sparse overlay) leave the row as it is.
        if (_mm_movemask_epi8(keep) == 0xFFFF) return;
        _mm_storeu_si128(d, _mm_or_si128(_mm_and_si128(keep, _mm_loadu_si128(d)), _mm_andnot_si128(keep, v)));
    };
    size_t i = 0;
    for (; i + 8 <= n; i += 8) eight(i);
    // The last eight again: copying a pixel twice gives it once, as source
    // and destination do not overlap.
    if (i < n) eight(n - 8);
}

// A factor as (alpha & mask) ^ flip: 0, 255, alpha or 255 - alpha (any other
// value, as in Factor).
struct TLaneFactor {
    __m128i mask, flip;
    explicit TLaneFactor(uint32_t factor) {
        const bool alpha = factor != D3DBLEND_ZERO && factor != D3DBLEND_ONE;
        const bool inverted = factor != D3DBLEND_ZERO && factor != D3DBLEND_SRCALPHA;
        mask = _mm_set1_epi16(alpha ? 0xFF : 0);
        flip = _mm_set1_epi16(inverted ? 0xFF : 0);
    }
    __m128i Of(__m128i a) const { return _mm_xor_si128(_mm_and_si128(a, mask), flip); }
};

// min(255, (s * fs + d * fd + 127) / 255) per lane. Each product is at most
// 65025; a sum past 65535 saturates, which still divides to at least 255.
// v / 255 = (v * 0x8081) >> 23 for every 16-bit v.
inline __m128i MixLanes(__m128i s, __m128i fs, __m128i d, __m128i fd) {
    const __m128i sum = _mm_adds_epu16(_mm_mullo_epi16(s, fs),
                                       _mm_adds_epu16(_mm_mullo_epi16(d, fd), _mm_set1_epi16(127)));
    const __m128i q = _mm_srli_epi16(_mm_mulhi_epu16(sum, _mm_set1_epi16(static_cast<short>(0x8081))), 7);
    return _mm_min_epi16(q, _mm_set1_epi16(255));
}

inline __m128i Widen5Lanes(__m128i v) { return _mm_or_si128(_mm_slli_epi16(v, 3), _mm_srli_epi16(v, 2)); }
inline __m128i Widen6Lanes(__m128i v) { return _mm_or_si128(_mm_slli_epi16(v, 2), _mm_srli_epi16(v, 4)); }

// Channel c (0 blue, 8 green, 16 red, 24 alpha) of eight texels in 16-bit lanes.
template <int Shift>
inline __m128i TexelChannel(__m128i t0, __m128i t1) {
    const __m128i byte = _mm_set1_epi32(0xFF);
    return _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(t0, Shift), byte), _mm_and_si128(_mm_srli_epi32(t1, Shift), byte));
}

// The channels of eight 16-bit pixels widened to 8 bits, and back.
template <bool Is565>
inline void SplitLanes(__m128i v, __m128i& r, __m128i& g, __m128i& b) {
    const __m128i five = _mm_set1_epi16(0x1F), six = _mm_set1_epi16(0x3F);
    if (Is565) {
        r = Widen5Lanes(_mm_srli_epi16(v, 11));
        g = Widen6Lanes(_mm_and_si128(_mm_srli_epi16(v, 5), six));
    } else {
        r = Widen5Lanes(_mm_and_si128(_mm_srli_epi16(v, 10), five));
        g = Widen5Lanes(_mm_and_si128(_mm_srli_epi16(v, 5), five));
    }
    b = Widen5Lanes(_mm_and_si128(v, five));
}

template <bool Is565>
inline __m128i PackLanes(__m128i r, __m128i g, __m128i b) {
    const __m128i top5 = _mm_set1_epi16(0xF8);
    if (Is565)
        return _mm_or_si128(_mm_or_si128(_mm_slli_epi16(_mm_and_si128(r, top5), 8),
                                         _mm_slli_epi16(_mm_and_si128(g, _mm_set1_epi16(0xFC)), 3)),
                            _mm_srli_epi16(b, 3));
    return _mm_or_si128(
        _mm_or_si128(_mm_slli_epi16(_mm_and_si128(r, top5), 7), _mm_slli_epi16(_mm_and_si128(g, top5), 2)),
        _mm_srli_epi16(b, 3));
}

// Runs step (pixels, texels) over n pixels eight at a time; the last few go
// through eight-pixel copies, so that no lane reads or writes past the row.
template <size_t TexelBytes, class FStep>
inline void EightAtATime(uint8_t* dst, const uint8_t* texels, size_t n, FStep&& step) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) step(dst + 2 * i, texels + TexelBytes * i);
    if (i == n) return;
    alignas(16) uint8_t pixels[16] = {}, tail[TexelBytes * 8 + 1] = {};
    std::memcpy(pixels, dst + 2 * i, 2 * (n - i));
    if (TexelBytes) std::memcpy(tail, texels + TexelBytes * i, TexelBytes * (n - i));
    step(pixels, tail);
    std::memcpy(dst + 2 * i, pixels, 2 * (n - i));
}

template <bool Is565>
void BlendSse2(uint8_t* dst, const uint8_t* texels, size_t n, uint32_t sf, uint32_t df) {
    const TLaneFactor srcFactor(sf), dstFactor(df);
    EightAtATime<4>(dst, texels, n, [&](uint8_t* d, const uint8_t* t) {
        auto* p = reinterpret_cast<__m128i*>(d);
        const __m128i t0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t));
        const __m128i t1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + 16));
        const __m128i a = TexelChannel<24>(t0, t1);
        const __m128i fs = srcFactor.Of(a), fd = dstFactor.Of(a);
        __m128i dr, dg, db;
        SplitLanes<Is565>(_mm_loadu_si128(p), dr, dg, db);
        _mm_storeu_si128(p, PackLanes<Is565>(MixLanes(TexelChannel<16>(t0, t1), fs, dr, fd),
                                             MixLanes(TexelChannel<8>(t0, t1), fs, dg, fd),
                                             MixLanes(TexelChannel<0>(t0, t1), fs, db, fd)));
    });
}

template <bool Is565>
void BlendUniformSse2(uint8_t* dst, const TUniformSource& s, size_t n) {
    const __m128i fd = _mm_set1_epi16(static_cast<short>(s.fd));
    const __m128i cr = _mm_set1_epi16(static_cast<short>(s.r)), cg = _mm_set1_epi16(static_cast<short>(s.g)),
                  cb = _mm_set1_epi16(static_cast<short>(s.b));
    const __m128i divide = _mm_set1_epi16(static_cast<short>(0x8081)), most = _mm_set1_epi16(255);
    // min(255, (c + d * fd) / 255), as MixLanes with the source's share in c.
    auto mix = [&](__m128i c, __m128i d) {
        const __m128i sum = _mm_adds_epu16(_mm_mullo_epi16(d, fd), c);
        return _mm_min_epi16(_mm_srli_epi16(_mm_mulhi_epu16(sum, divide), 7), most);
    };
    EightAtATime<0>(dst, nullptr, n, [&](uint8_t* d, const uint8_t*) {
        auto* p = reinterpret_cast<__m128i*>(d);
        __m128i dr, dg, db;
        SplitLanes<Is565>(_mm_loadu_si128(p), dr, dg, db);
        _mm_storeu_si128(p, PackLanes<Is565>(mix(cr, dr), mix(cg, dg), mix(cb, db)));
    });
}

#endif

}  // namespace

bool PixelRowPathAvailable(TPixelRowPath path) {
#if defined(__x86_64__)
    (void)path;
    return true;
#else
    return path == TPixelRowPath::Scalar;
#endif
}

TPixelRowPath PixelRowPath() {
    return scalarRows.load(std::memory_order_relaxed) || !PixelRowPathAvailable(TPixelRowPath::Sse2)
               ? TPixelRowPath::Scalar
               : TPixelRowPath::Sse2;
}

void UseScalarPixelRows(bool scalar) { scalarRows.store(scalar, std::memory_order_relaxed); }

void KeyedCopyRow16(uint8_t* dst, const uint8_t* src, size_t n, uint16_t key, TPixelRowPath path) {
#if defined(__x86_64__)
    if (path == TPixelRowPath::Sse2) return KeyedCopySse2(dst, src, n, key);
#endif
    (void)path;
    KeyedCopyScalar(dst, src, n, key);
}

void BlendRow16(uint8_t* dst, const uint8_t* texels, size_t n, TPixelLayout16 layout, uint32_t srcFactor,
                uint32_t dstFactor, TPixelRowPath path) {
#if defined(__x86_64__)
    if (path == TPixelRowPath::Sse2) {
        if (layout == TPixelLayout16::R5G6B5)
            BlendSse2<true>(dst, texels, n, srcFactor, dstFactor);
        else
            BlendSse2<false>(dst, texels, n, srcFactor, dstFactor);
        return;
    }
#endif
    (void)path;
    BlendScalar(dst, texels, n, layout, srcFactor, dstFactor);
}

void BlendUniformRow16(uint8_t* dst, uint32_t texel, size_t n, TPixelLayout16 layout, uint32_t srcFactor,
                       uint32_t dstFactor, TPixelRowPath path) {
    const bool is565 = layout == TPixelLayout16::R5G6B5;
    const TUniformSource s(texel, srcFactor, dstFactor);
    if (s.fd == 0)
        return FillRow16(dst, n, Pack(is565, MixUniform(s.r, 0, 0), MixUniform(s.g, 0, 0), MixUniform(s.b, 0, 0)));
    // (d * 255 + c) / 255 is d for c < 255, and a widened channel keeps its
    // bits; 5-5-5 pixels still lose bit 15.
    if (s.fd == 255 && is565 && s.r < 255 && s.g < 255 && s.b < 255) return;
#if defined(__x86_64__)
    if (path == TPixelRowPath::Sse2)
        return is565 ? BlendUniformSse2<true>(dst, s, n) : BlendUniformSse2<false>(dst, s, n);
#endif
    (void)path;
    BlendUniformScalar(dst, s, n, is565);
}

namespace {

inline uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Whether the eight texels at t all equal texel.
inline bool GroupIs(const uint8_t* t, uint32_t texel, TPixelRowPath path) {
#if defined(__x86_64__)
    if (path == TPixelRowPath::Sse2) {
        const __m128i v = _mm_set1_epi32(static_cast<int>(texel));
        const __m128i a = _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t)), v);
        const __m128i b = _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t + 16)), v);
        return _mm_movemask_epi8(_mm_and_si128(a, b)) == 0xFFFF;
    }
#endif
    (void)path;
    for (int i = 0; i < 8; ++i)
        if (Load32(t + 4 * i) != texel) return false;
    return true;
}

}  // namespace

void BlendRowRuns16(uint8_t* dst, const uint8_t* texels, size_t n, TPixelLayout16 layout, uint32_t srcFactor,
                    uint32_t dstFactor, TPixelRowPath path) {
    size_t mixed = 0;  // the first texel of the part not drawn yet, which holds no run
    auto blendMixed = [&](size_t end) {
        if (end > mixed)
            BlendRow16(dst + 2 * mixed, texels + 4 * mixed, end - mixed, layout, srcFactor, dstFactor, path);
    };
    size_t i = 0;
    while (i + 8 <= n) {
        const uint32_t texel = Load32(texels + 4 * i);
        if (!GroupIs(texels + 4 * i, texel, path)) {
            i += 8;
            continue;
        }
        size_t end = i + 8;
        while (end + 8 <= n && GroupIs(texels + 4 * end, texel, path)) end += 8;
        while (end < n && Load32(texels + 4 * end) == texel) ++end;
        blendMixed(i);
        BlendUniformRow16(dst + 2 * i, texel, end - i, layout, srcFactor, dstFactor, path);
        mixed = i = end;
    }
    blendMixed(n);
}
