/*
 * Copies and blends rows of 16-bit pixels, laid out 5-6-5 or 1-5-5-5, from keyed pixels, 32-bit
 * texels, rows of alphas or one alpha for a whole block. The keyed copies and blends hand their
 * rows to a scalar, SSE2, AVX2 or AVX-512 form of the same arithmetic, so a change of rounding,
 * factor or layout has to be made in every form. A blend widens the pixel's channels to 8 bits,
 * mixes, divides by 255 and cuts back to 5 or 6 bits. The path is taken as given: it has to come
 * from PixelRowPath, which caps the processor's widest path by the shared rowLimit, or be tested
 * with PixelRowPathAvailable.
 */
#include "platform/display/PixelRows.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "platform/display/Direct3D.h"

namespace {

// Starts at the widest path, so that nothing is capped until LimitPixelRowPath is called.
std::atomic<TPixelRowPath> rowLimit{TPixelRowPath::Avx512};

// Read byte by byte, low byte first, so the pixel may lie at an odd address.
inline uint16_t Load16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// Bits of v above the sixteenth are dropped.
inline void Store16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// ---- scalar ----

void KeyedCopyScalar(uint8_t* dst, const uint8_t* src, size_t n, uint16_t key) {
    // A key pixel still gets a store, of the value it already had, so the whole destination row is
    // both read and written.
    for (size_t i = 0; i < n; ++i, dst += 2, src += 2) {
        uint16_t v, old;
        // memcpy instead of a cast pointer, as neither row has to be aligned to two bytes.
        std::memcpy(&v, src, 2);
        std::memcpy(&old, dst, 2);
        v = v == key ? old : v;  // a select: a branch would mispredict on the key pixels
        std::memcpy(dst, &v, 2);
    }
}

// Gives a blend factor as a number out of 255. With alpha 64, D3DBLEND_SRCALPHA gives 64 and
// D3DBLEND_INVSRCALPHA gives 191. The lane forms below encode the same four cases as a mask and a
// flip and have to agree with this one.
uint32_t Factor(uint32_t factor, uint32_t alpha) {
    switch (factor) {
        case D3DBLEND_ZERO: return 0;
        case D3DBLEND_ONE: return 255;
        case D3DBLEND_SRCALPHA: return alpha;
        default: return 255 - alpha;  // D3DBLEND_INVSRCALPHA
    }
}

// Adding 127 before the division rounds to the nearest value. For s = 200, fs = 128, d = 100, fd =
// 127 the sum is 25600 + 12700 + 127 = 38427, which gives 150. Two factors of 255 can pass the
// range: 200 and 100 give 300, which is cut to 255.
inline uint32_t Mix(uint32_t s, uint32_t fs, uint32_t d, uint32_t fd) {
    const uint32_t v = (s * fs + d * fd + 127) / 255;
    return v < 255 ? v : 255;
}

// The top bits are repeated below, so that the ends of the range map to each other: 0 gives 0, 31
// gives 248 + 7 = 255, and 16 gives 128 + 4 = 132. Shifting right by 3 gives v back, so a pixel
// that a blend leaves alone survives the round trip.
inline uint32_t Widen5(uint32_t v) { return (v << 3) | (v >> 2); }
// The same for six bits: 63 gives 252 + 3 = 255 and 32 gives 128 + 2 = 130.
inline uint32_t Widen6(uint32_t v) { return (v << 2) | (v >> 4); }

// The reference for the wider forms. A texel is four bytes with alpha in the top byte of the
// 32-bit value, then red, green and blue. A layout other than R5G6B5 is read and written as
// 1-5-5-5.
void BlendScalar(uint8_t* dst, const uint8_t* texels, size_t n, TPixelLayout16 layout, uint32_t sf, uint32_t df) {
    const bool is565 = layout == TPixelLayout16::R5G6B5;
    for (size_t i = 0; i < n; ++i, dst += 2, texels += 4) {
        uint32_t texel;
        std::memcpy(&texel, texels, 4);
        const uint32_t a = texel >> 24, sr = (texel >> 16) & 0xFF, sg = (texel >> 8) & 0xFF, sb = texel & 0xFF;
        // Both factors come from the texel's alpha and hold for all three colour channels; the
        // pixel has no alpha of its own that takes part.
        const uint32_t fs = Factor(sf, a), fd = Factor(df, a);
        const uint32_t v = Load16(dst);
        uint32_t dr, dg;
        if (is565) {
            dr = Widen5((v >> 11) & 0x1F);
            dg = Widen6((v >> 5) & 0x3F);
        } else {
            // Bit 15 of a 1-5-5-5 pixel is masked away here and is not put back, so each blended
            // pixel is stored with that bit clear.
            dr = Widen5((v >> 10) & 0x1F);
            dg = Widen5((v >> 5) & 0x1F);
        }
        const uint32_t db = Widen5(v & 0x1F);
        const uint32_t r = Mix(sr, fs, dr, fd), g = Mix(sg, fs, dg, fd), b = Mix(sb, fs, db, fd);
        // Narrowing cuts the low bits off without rounding: a red of 150 becomes 150 >> 3 = 18.
        Store16(dst, is565 ? (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3) : (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3));
    }
}

// A black texel of alpha a over the pixel v: each channel (d * fd + 127) / 255,
// which stays within 255.
inline uint32_t ShadeScalar(uint32_t v, uint32_t fd, bool is565) {
    // With a black source the term s * fs is zero whatever the source factor, which is why the
    // alpha-only blends take just the destination factor. For d = 132 and fd = 191: 25212 + 127 =
    // 25339, which gives 99, stored in five bits as 12.
    auto shade = [fd](uint32_t d) { return (d * fd + 127) / 255; };
    if (is565)
        return (shade(Widen5((v >> 11) & 0x1F)) >> 3) << 11 | (shade(Widen6((v >> 5) & 0x3F)) >> 2) << 5 |
               (shade(Widen5(v & 0x1F)) >> 3);
    return (shade(Widen5((v >> 10) & 0x1F)) >> 3) << 10 | (shade(Widen5((v >> 5) & 0x1F)) >> 3) << 5 |
           (shade(Widen5(v & 0x1F)) >> 3);
}

// One byte of alpha stands for each pixel, where BlendScalar reads a four-byte texel.
void BlendAlphaScalar(uint8_t* dst, const uint8_t* alphas, size_t n, bool is565, uint32_t df) {
    for (size_t i = 0; i < n; ++i, dst += 2) Store16(dst, ShadeScalar(Load16(dst), Factor(df, alphas[i]), is565));
}

// ---- SSE2: eight pixels a step in 16-bit lanes ----
#if defined(__x86_64__)

void KeyedCopySse2(uint8_t* dst, const uint8_t* src, size_t n, uint16_t key) {
    // A shorter row has no last eight pixels to go back to: n - 8 below would wrap round.
    if (n < 8) return KeyedCopyScalar(dst, src, n, key);
    const __m128i k = _mm_set1_epi16(static_cast<short>(key));
    auto eight = [&](size_t i) {
        auto* d = reinterpret_cast<__m128i*>(dst + 2 * i);
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * i));
        const __m128i keep = _mm_cmpeq_epi16(v, k);
        // Eight key pixels (most of a sparse overlay) leave the row as it is.
        if (_mm_movemask_epi8(keep) == 0xFFFF) return;
        // keep is all ones in the lanes of key pixels, so those take the old destination and the
        // others take the source.
        _mm_storeu_si128(d, _mm_or_si128(_mm_and_si128(keep, _mm_loadu_si128(d)), _mm_andnot_si128(keep, v)));
    };
    size_t i = 0;
    // For n = 20 the steps start at 0 and 8, and the last one at 12, which does pixels 12 to 15 a
    // second time.
    for (; i + 8 <= n; i += 8) eight(i);
    // The last eight again: copying a pixel twice gives it once, as source
    // and destination do not overlap.
    if (i < n) eight(n - 8);
}

// A factor as (alpha & mask) ^ flip: 0, 255, alpha or 255 - alpha (any other
// value, as in Factor).
struct TLaneFactor {
    // Both are 0 or 255 in all eight lanes: mask lets the alpha through, flip inverts what is
    // left.
    __m128i mask, flip;
    explicit TLaneFactor(uint32_t factor) {
        // D3DBLEND_ONE has the mask clear and the flip set, so an alpha of 64 gives 0 ^ 255 = 255.
        // D3DBLEND_INVSRCALPHA has both set and gives 64 ^ 255 = 191.
        const bool alpha = factor != D3DBLEND_ZERO && factor != D3DBLEND_ONE;
        const bool inverted = factor != D3DBLEND_ZERO && factor != D3DBLEND_SRCALPHA;
        mask = _mm_set1_epi16(alpha ? 0xFF : 0);
        flip = _mm_set1_epi16(inverted ? 0xFF : 0);
    }
    // The flip equals 255 - a only while each lane holds an alpha of 0 to 255 with its upper byte
    // clear.
    __m128i Of(__m128i a) const { return _mm_xor_si128(_mm_and_si128(a, mask), flip); }
};

// min(255, (s * fs + d * fd + 127) / 255) per lane. Each product is at most
// 65025; a sum past 65535 saturates, which still divides to at least 255.
// v / 255 = (v * 0x8081) >> 23 for every 16-bit v.
inline __m128i MixLanes(__m128i s, __m128i fs, __m128i d, __m128i fd) {
    // The 127 goes to the destination's product first: 65025 + 127 = 65152 still fits, so only the
    // outer addition can saturate. Saturation at 65535 gives 257, which the minimum below cuts to
    // 255.
    const __m128i sum = _mm_adds_epu16(_mm_mullo_epi16(s, fs),
                                       _mm_adds_epu16(_mm_mullo_epi16(d, fd), _mm_set1_epi16(127)));
    // The high half of the product is already a shift by 16, and 7 more make the 23. For 38427
    // this gives 150, the same as the scalar division.
    const __m128i q = _mm_srli_epi16(_mm_mulhi_epu16(sum, _mm_set1_epi16(static_cast<short>(0x8081))), 7);
    // The signed minimum will do, as a quotient is at most 257.
    return _mm_min_epi16(q, _mm_set1_epi16(255));
}

// Each lane must hold the bare channel: a stray higher bit would be shifted into the widened
// value. SplitLanes therefore masks the field before it calls this.
inline __m128i Widen5Lanes(__m128i v) { return _mm_or_si128(_mm_slli_epi16(v, 3), _mm_srli_epi16(v, 2)); }
inline __m128i Widen6Lanes(__m128i v) { return _mm_or_si128(_mm_slli_epi16(v, 2), _mm_srli_epi16(v, 4)); }

// Channel c (0 blue, 8 green, 16 red, 24 alpha) of eight texels in 16-bit lanes.
template <int Shift>
inline __m128i TexelChannel(__m128i t0, __m128i t1) {
    // The pack narrows 32-bit lanes to 16 with signed saturation, which leaves values of 0 to 255
    // unchanged. The four texels of t0 land in the low lanes and those of t1 in the high ones,
    // which is pixel order.
    const __m128i byte = _mm_set1_epi32(0xFF);
    return _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(t0, Shift), byte), _mm_and_si128(_mm_srli_epi32(t1, Shift), byte));
}

// The channels of eight 16-bit pixels widened to 8 bits, and back.
template <bool Is565>
inline void SplitLanes(__m128i v, __m128i& r, __m128i& g, __m128i& b) {
    const __m128i five = _mm_set1_epi16(0x1F), six = _mm_set1_epi16(0x3F);
    if (Is565) {
        // Red needs no mask here, because a logical shift by 11 leaves just its five bits.
        r = Widen5Lanes(_mm_srli_epi16(v, 11));
        g = Widen6Lanes(_mm_and_si128(_mm_srli_epi16(v, 5), six));
    } else {
        // Here the mask is needed, as bit 15 would otherwise come down with the red.
        r = Widen5Lanes(_mm_and_si128(_mm_srli_epi16(v, 10), five));
        g = Widen5Lanes(_mm_and_si128(_mm_srli_epi16(v, 5), five));
    }
    b = Widen5Lanes(_mm_and_si128(v, five));
}

// Takes channels of 0 to 255 only: blue is shifted without a mask, so anything above that would
// run into the green field.
template <bool Is565>
inline __m128i PackLanes(__m128i r, __m128i g, __m128i b) {
    // Masking first lets one shift per channel both cut and place it. A red of 99 is 96 after the
    // mask, and 96 << 8 = 24576 is the same as 12 << 11. The 1-5-5-5 fields lie one bit lower,
    // hence the shift by 7.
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
inline __attribute__((always_inline)) void EightAtATime(uint8_t* dst, const uint8_t* texels, size_t n, FStep&& step) {
    // The end of the row can't be done by going back over the last eight, as the keyed copy does:
    // the pixels in the overlap would be blended twice. For n = 20, two steps run in place and
    // four pixels go through the copies.
    size_t i = 0;
    for (; i + 8 <= n; i += 8) step(dst + 2 * i, texels + TexelBytes * i);
    if (i == n) return;
    // The unused lanes are zero, so they can't spoil a step's tests for clear or black texels; the
    // row's own texels decide those. The extra byte keeps tail from being an array of no elements
    // when TexelBytes is 0.
    alignas(16) uint8_t pixels[16] = {}, tail[TexelBytes * 8 + 1] = {};
    std::memcpy(pixels, dst + 2 * i, 2 * (n - i));
    if (TexelBytes) std::memcpy(tail, texels + TexelBytes * i, TexelBytes * (n - i));
    step(pixels, tail);
    // Only the row's own pixels go back; what the step made of the padding is dropped.
    std::memcpy(dst + 2 * i, pixels, 2 * (n - i));
}

// Clear texels (0) keep the pixel when its own factor is then 255: each
// channel (d * 255 + 127) / 255 is d, and 5-6-5 pixels have no spare bit.
template <bool Is565>
bool ClearKeeps(uint32_t df) {
    // A 1-5-5-5 blend writes bit 15 as zero, so skipping it could leave a set bit that the scalar
    // form clears. A factor value outside the named ones gives false here and merely takes the
    // full blend, with the same result.
    return Is565 && (df == D3DBLEND_ONE || df == D3DBLEND_INVSRCALPHA);
}

// Has three ways through a step, the cheapest first: all texels clear, all texels black, and the
// full mix. The tests only save work; the result is that of BlendScalar in each case.
template <bool Is565>
inline __attribute__((always_inline)) void BlendRowSse2(uint8_t* dst, const uint8_t* texels, size_t n,
                                                        const TLaneFactor& srcFactor, const TLaneFactor& dstFactor,
                                                        bool clearKeeps) {
    EightAtATime<4>(dst, texels, n, [&](uint8_t* d, const uint8_t* t) __attribute__((always_inline)) {
        auto* p = reinterpret_cast<__m128i*>(d);
        const __m128i t0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t));
        const __m128i t1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + 16));
        // Lane j of the two registers joined is zero only if texels j and j + 4 both are, so one
        // comparison answers for all eight.
        const __m128i any = _mm_or_si128(t0, t1);
        if (clearKeeps && _mm_movemask_epi8(_mm_cmpeq_epi32(any, _mm_setzero_si128())) == 0xFFFF) return;
        const __m128i a = TexelChannel<24>(t0, t1);
        const __m128i fs = srcFactor.Of(a), fd = dstFactor.Of(a);
        __m128i dr, dg, db;
        SplitLanes<Is565>(_mm_loadu_si128(p), dr, dg, db);
        // The alpha byte is masked out, so that black texels of any alpha pass the next test.
        const __m128i colour = _mm_and_si128(any, _mm_set1_epi32(0x00FFFFFF));
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(colour, _mm_setzero_si128())) == 0xFFFF) {
            // Black texels (shades, fog): the source adds nothing but the
            // rounding, and d * fd + 127 stays below 65280, so no lane
            // saturates or passes 255.
            auto shade = [&](__m128i c) {
                const __m128i sum = _mm_add_epi16(_mm_mullo_epi16(c, fd), _mm_set1_epi16(127));
                return _mm_srli_epi16(_mm_mulhi_epu16(sum, _mm_set1_epi16(static_cast<short>(0x8081))), 7);
            };
            _mm_storeu_si128(p, PackLanes<Is565>(shade(dr), shade(dg), shade(db)));
            return;
        }
        _mm_storeu_si128(p, PackLanes<Is565>(MixLanes(TexelChannel<16>(t0, t1), fs, dr, fd),
                                             MixLanes(TexelChannel<8>(t0, t1), fs, dg, fd),
                                             MixLanes(TexelChannel<0>(t0, t1), fs, db, fd)));
    });
}

template <bool Is565>
void BlendSse2(uint8_t* dst, ptrdiff_t pitch, const uint8_t* const* texelRows, size_t rows, size_t n, uint32_t sf,
               uint32_t df) {
    // The factors and the clear test depend only on the arguments, so they are worked out once for
    // all rows. Each row has its own texel pointer, while the destination moves on by pitch bytes.
    const TLaneFactor srcFactor(sf), dstFactor(df);
    const bool clearKeeps = ClearKeeps<Is565>(df);
    for (size_t r = 0; r < rows; ++r, dst += pitch)
        BlendRowSse2<Is565>(dst, texelRows[r], n, srcFactor, dstFactor, clearKeeps);
}

// Black texels from their alphas: each channel (d * fd + 127) / 255 (no lane
// saturates, as in the black texels' way above).
inline __m128i ShadeLanes(__m128i d, __m128i fd) {
    // For d = 132 and fd = 191 the sum is 25339, the high half of its product 12719, and 12719 >>
    // 7 = 99, as in ShadeScalar.
    const __m128i sum = _mm_add_epi16(_mm_mullo_epi16(d, fd), _mm_set1_epi16(127));
    return _mm_srli_epi16(_mm_mulhi_epu16(sum, _mm_set1_epi16(static_cast<short>(0x8081))), 7);
}

template <bool Is565>
inline __attribute__((always_inline)) void BlendAlphaRowSse2(uint8_t* dst, const uint8_t* alphas, size_t n,
                                                             const TLaneFactor& dstFactor, bool clearKeeps) {
    // One byte a pixel: the step reads eight alphas, and EightAtATime pads a shorter end with
    // zeros.
    EightAtATime<1>(dst, alphas, n, [&](uint8_t* d, const uint8_t* t) __attribute__((always_inline)) {
        auto* p = reinterpret_cast<__m128i*>(d);
        // Interleaving with zero bytes widens the alphas to 16-bit lanes with clear upper bytes,
        // as TLaneFactor::Of needs.
        const __m128i a =
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(t)), _mm_setzero_si128());
        if (clearKeeps && _mm_movemask_epi8(_mm_cmpeq_epi16(a, _mm_setzero_si128())) == 0xFFFF) return;
        const __m128i fd = dstFactor.Of(a);
        __m128i dr, dg, db;
        SplitLanes<Is565>(_mm_loadu_si128(p), dr, dg, db);
        _mm_storeu_si128(p, PackLanes<Is565>(ShadeLanes(dr, fd), ShadeLanes(dg, fd), ShadeLanes(db, fd)));
    });
}

template <bool Is565>
void BlendAlphaSse2(uint8_t* dst, ptrdiff_t pitch, const uint8_t* const* alphaRows, size_t rows, size_t n,
                    uint32_t df) {
    const TLaneFactor dstFactor(df);
    const bool clearKeeps = ClearKeeps<Is565>(df);
    for (size_t r = 0; r < rows; ++r, dst += pitch)
        BlendAlphaRowSse2<Is565>(dst, alphaRows[r], n, dstFactor, clearKeeps);
}

// ---- AVX2: sixteen pixels a step, where the processor has it ----
//
// The same lane arithmetic as the SSE2 rows on twice the lanes.

#define OST_AVX2 __attribute__((target("avx2")))

// The target attribute allows AVX2 instructions in this function alone, while the rest of the file
// is built for the plain processor. Such a function may therefore run only where
// PixelRowPathAvailable says yes to Avx2.
OST_AVX2 void KeyedCopyAvx2(uint8_t* dst, const uint8_t* src, size_t n, uint16_t key) {
    if (n < 16) {
        // Rows shorter than a step (a glyph's, a narrow sprite's) go to the
        // SSE2 form with the upper halves of the registers cleared: legacy
        // SSE instructions after AVX ones that left them in use cost this
        // processor over a hundred nanoseconds, more than the row.
        _mm256_zeroupper();
        return KeyedCopySse2(dst, src, n, key);
    }
    const __m256i k = _mm256_set1_epi16(static_cast<short>(key));
    size_t i = 0;
    // For n = 40 the steps start at 0 and 16; at 32 a whole step no longer fits, so i goes back to
    // 24 and the step covers pixels 24 to 39.
    for (;; i += 16) {
        if (i + 16 > n) {
            if (i == n) break;
            i = n - 16;  // the last sixteen again, as in the SSE2 row
        }
        auto* d = reinterpret_cast<__m256i*>(dst + 2 * i);
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 2 * i));
        const __m256i keep = _mm256_cmpeq_epi16(v, k);
        // The mask has one bit for each of the 32 bytes, so -1 means sixteen key pixels, and the
        // store is left out.
        if (_mm256_movemask_epi8(keep) != -1)
            _mm256_storeu_si256(d, _mm256_or_si256(_mm256_and_si256(keep, _mm256_loadu_si256(d)),
                                                   _mm256_andnot_si256(keep, v)));
        // The step that ends at the row's end is the last, whether i got there by sixteens or was
        // moved back.
        if (i == n - 16) break;
    }
}

// Same meaning as in TLaneFactor, on sixteen lanes.
struct TLaneFactor256 {
    __m256i mask, flip;
};

OST_AVX2 inline TLaneFactor256 LaneFactor256(uint32_t factor) {
    // The same two conditions as in TLaneFactor's constructor. BlendAvx2 uses both forms within
    // one row, so if they differed, the row's end would be blended by another rule than its start.
    const bool alpha = factor != D3DBLEND_ZERO && factor != D3DBLEND_ONE;
    const bool inverted = factor != D3DBLEND_ZERO && factor != D3DBLEND_SRCALPHA;
    return {_mm256_set1_epi16(alpha ? 0xFF : 0), _mm256_set1_epi16(inverted ? 0xFF : 0)};
}

OST_AVX2 inline __m256i FactorOf256(const TLaneFactor256& f, __m256i a) {
    return _mm256_xor_si256(_mm256_and_si256(a, f.mask), f.flip);
}

// Exact for any unsigned 16-bit lane, including the saturated 65535, which gives 257. The callers
// that can saturate must cut that to 255.
OST_AVX2 inline __m256i Divide255Lanes256(__m256i sum) {
    return _mm256_srli_epi16(_mm256_mulhi_epu16(sum, _mm256_set1_epi16(static_cast<short>(0x8081))), 7);
}

OST_AVX2 inline __m256i MixLanes256(__m256i s, __m256i fs, __m256i d, __m256i fd) {
    // As in MixLanes, the rounding is added to the destination's product first, where it can't
    // saturate.
    const __m256i sum = _mm256_adds_epu16(_mm256_mullo_epi16(s, fs),
                                          _mm256_adds_epu16(_mm256_mullo_epi16(d, fd), _mm256_set1_epi16(127)));
    return _mm256_min_epi16(Divide255Lanes256(sum), _mm256_set1_epi16(255));
}

// Like the SSE2 form, takes lanes with nothing above the channel's own bits.
OST_AVX2 inline __m256i Widen5Lanes256(__m256i v) {
    return _mm256_or_si256(_mm256_slli_epi16(v, 3), _mm256_srli_epi16(v, 2));
}
OST_AVX2 inline __m256i Widen6Lanes256(__m256i v) {
    return _mm256_or_si256(_mm256_slli_epi16(v, 2), _mm256_srli_epi16(v, 4));
}

// Channel (0 blue, 8 green, 16 red, 24 alpha) of sixteen texels in 16-bit
// lanes, in pixel order (the pack works within each 128-bit half).
template <int Shift>
OST_AVX2 inline __m256i TexelChannel256(__m256i t0, __m256i t1) {
    const __m256i byte = _mm256_set1_epi32(0xFF);
    const __m256i packed = _mm256_packs_epi32(_mm256_and_si256(_mm256_srli_epi32(t0, Shift), byte),
                                              _mm256_and_si256(_mm256_srli_epi32(t1, Shift), byte));
    // The pack leaves the quarters as t0 low, t1 low, t0 high, t1 high. 0xD8 picks quarters 0, 2,
    // 1, 3, which puts the texels back in the order of the pixels they belong to.
    return _mm256_permute4x64_epi64(packed, 0xD8);
}

template <bool Is565>
OST_AVX2 inline void SplitLanes256(__m256i v, __m256i& r, __m256i& g, __m256i& b) {
    const __m256i five = _mm256_set1_epi16(0x1F), six = _mm256_set1_epi16(0x3F);
    if (Is565) {
        // A shift alone isolates the top field; the other fields need a mask as well.
        r = Widen5Lanes256(_mm256_srli_epi16(v, 11));
        g = Widen6Lanes256(_mm256_and_si256(_mm256_srli_epi16(v, 5), six));
    } else {
        r = Widen5Lanes256(_mm256_and_si256(_mm256_srli_epi16(v, 10), five));
        g = Widen5Lanes256(_mm256_and_si256(_mm256_srli_epi16(v, 5), five));
    }
    b = Widen5Lanes256(_mm256_and_si256(v, five));
}

template <bool Is565>
OST_AVX2 inline __m256i PackLanes256(__m256i r, __m256i g, __m256i b) {
    // Keeps the bits that survive and moves each field with a single shift, as PackLanes does.
    const __m256i top5 = _mm256_set1_epi16(0xF8);
    if (Is565)
        return _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(r, top5), 8),
                                               _mm256_slli_epi16(_mm256_and_si256(g, _mm256_set1_epi16(0xFC)), 3)),
                               _mm256_srli_epi16(b, 3));
    return _mm256_or_si256(
        _mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(r, top5), 7),
                        _mm256_slli_epi16(_mm256_and_si256(g, top5), 2)),
        _mm256_srli_epi16(b, 3));
}

// Blends sixteen pixels in place. It reads and writes all 32 bytes of pixels and 64 bytes of
// texels, so it may be called only for whole steps of a row.
template <bool Is565>
OST_AVX2 inline void BlendSixteen(uint8_t* dst, const uint8_t* texels, const TLaneFactor256& srcFactor,
                                  const TLaneFactor256& dstFactor, bool clearKeeps) {
    const __m256i zero = _mm256_setzero_si256();
    auto* p = reinterpret_cast<__m256i*>(dst);
    const __m256i t0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(texels));
    const __m256i t1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(texels + 32));
    const __m256i any = _mm256_or_si256(t0, t1);
    // Reached before the destination is loaded, so a clear stretch of a sprite costs two loads and
    // a test.
    if (clearKeeps && _mm256_movemask_epi8(_mm256_cmpeq_epi32(any, zero)) == -1) return;
    const __m256i a = TexelChannel256<24>(t0, t1);
    const __m256i fd = FactorOf256(dstFactor, a);
    __m256i dr, dg, db;
    SplitLanes256<Is565>(_mm256_loadu_si256(p), dr, dg, db);
    const __m256i colour = _mm256_and_si256(any, _mm256_set1_epi32(0x00FFFFFF));
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(colour, zero)) == -1) {
        // Black texels: as in the SSE2 row, no lane saturates.
        const __m256i round = _mm256_set1_epi16(127);
        _mm256_storeu_si256(
            p, PackLanes256<Is565>(Divide255Lanes256(_mm256_add_epi16(_mm256_mullo_epi16(dr, fd), round)),
                                   Divide255Lanes256(_mm256_add_epi16(_mm256_mullo_epi16(dg, fd), round)),
                                   Divide255Lanes256(_mm256_add_epi16(_mm256_mullo_epi16(db, fd), round))));
        return;
    }
    // Worked out only now, as black texels have no use for a source factor.
    const __m256i fs = FactorOf256(srcFactor, a);
    _mm256_storeu_si256(p, PackLanes256<Is565>(MixLanes256(TexelChannel256<16>(t0, t1), fs, dr, fd),
                                               MixLanes256(TexelChannel256<8>(t0, t1), fs, dg, fd),
                                               MixLanes256(TexelChannel256<0>(t0, t1), fs, db, fd)));
}

// A row's last pixels (fewer than sixteen) go through the SSE2 steps:
// blending them again within an overlapping last sixteen would wait for the
// stores just made.
template <bool Is565>
OST_AVX2 void BlendAvx2(uint8_t* dst, ptrdiff_t pitch, const uint8_t* const* texelRows, size_t rows, size_t n,
                        uint32_t sf, uint32_t df) {
    const TLaneFactor256 srcFactor = LaneFactor256(sf), dstFactor = LaneFactor256(df);
    // The same factors once more in 128-bit form, for the end of the row.
    const TLaneFactor srcFactor128(sf), dstFactor128(df);
    const bool clearKeeps = ClearKeeps<Is565>(df);
    // For n = 40 this is 32, and the last eight pixels go to the SSE2 steps. Below sixteen it is 0
    // and the whole row goes there.
    const size_t wide = n / 16 * 16;
    for (size_t r = 0; r < rows; ++r, dst += pitch) {
        const uint8_t* texels = texelRows[r];
        for (size_t i = 0; i < wide; i += 16)
            BlendSixteen<Is565>(dst + 2 * i, texels + 4 * i, srcFactor, dstFactor, clearKeeps);
        // BlendRowSse2 is forced inline, so its steps are built here with this function's target
        // and not as legacy SSE instructions.
        if (wide < n)
            BlendRowSse2<Is565>(dst + 2 * wide, texels + 4 * wide, n - wide, srcFactor128, dstFactor128, clearKeeps);
    }
}

// Rows of 32 to kShortRowBytes bytes, 32 a step and the last 32 again
// (source and destination do not overlap): the library's copy costs more in
// its call and its choice of way than such a row takes.
constexpr size_t kShortRowBytes = 1024;

OST_AVX2 void CopyShortRowsAvx2(uint8_t* dst, ptrdiff_t dstPitch, const uint8_t* src, ptrdiff_t srcPitch,
                                size_t bytes, size_t rows) {
    // Needs at least 32 bytes, or the subtraction wraps; CopyRows sends shorter rows elsewhere.
    // For 100 bytes, last is 68: the steps start at 0, 32 and 64, and the final one covers bytes
    // 68 to 99. For exactly 32 the loop doesn't run and the final move does it all.
    const size_t last = bytes - 32;
    for (size_t r = 0; r < rows; ++r, dst += dstPitch, src += srcPitch) {
        for (size_t i = 0; i < last; i += 32)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i),
                                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + last),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + last)));
    }
}

template <bool Is565>
OST_AVX2 void BlendAlphaAvx2(uint8_t* dst, ptrdiff_t pitch, const uint8_t* const* alphaRows, size_t rows, size_t n,
                             uint32_t df) {
    const TLaneFactor256 dstFactor = LaneFactor256(df);
    // Only the row's end uses this one; it must stand for the same factor as dstFactor.
    const TLaneFactor dstFactor128(df);
    const bool clearKeeps = ClearKeeps<Is565>(df);
    const size_t wide = n / 16 * 16;
    const __m256i round = _mm256_set1_epi16(127);
    for (size_t r = 0; r < rows; ++r, dst += pitch) {
        const uint8_t* alphas = alphaRows[r];
        for (size_t i = 0; i < wide; i += 16) {
            // Sixteen alpha bytes are widened to 16-bit lanes in pixel order, so no permute is
            // needed as with texels.
            const __m256i a = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(alphas + i)));
            // testz is true when every bit of a is zero, that is, when all sixteen alphas are.
            if (clearKeeps && _mm256_testz_si256(a, a)) continue;
            const __m256i fd = FactorOf256(dstFactor, a);
            auto* p = reinterpret_cast<__m256i*>(dst + 2 * i);
            __m256i dr, dg, db;
            SplitLanes256<Is565>(_mm256_loadu_si256(p), dr, dg, db);
            _mm256_storeu_si256(
                p, PackLanes256<Is565>(Divide255Lanes256(_mm256_add_epi16(_mm256_mullo_epi16(dr, fd), round)),
                                       Divide255Lanes256(_mm256_add_epi16(_mm256_mullo_epi16(dg, fd), round)),
                                       Divide255Lanes256(_mm256_add_epi16(_mm256_mullo_epi16(db, fd), round))));
        }
        if (wide < n) BlendAlphaRowSse2<Is565>(dst + 2 * wide, alphas + wide, n - wide, dstFactor128, clearKeeps);
    }
}

#undef OST_AVX2

// AVX-512 (byte and word lanes, on 256 or 512 bits): the keyed copy stores
// only the pixels that are not the key, 32 a step, the row's end through a
// masked load, all rows of a block in one call (the key's lanes and the
// row's end mask worked out once); the blend takes 32 pixels a step, the
// row's end through masked loads and stores.
__attribute__((target("avx512bw,avx512vl"))) void KeyedCopyRowsAvx512(uint8_t* dst, ptrdiff_t dstPitch,
                                                                       const uint8_t* src, ptrdiff_t srcPitch,
                                                                       size_t n, size_t rows, uint16_t key) {
    const __m512i k = _mm512_set1_epi16(static_cast<short>(key));
    const size_t wide = n / 32 * 32;
    // n - wide is 0 to 31, so the shift stays within 32 bits. For n = 40 this gives 0xFF, and for
    // a multiple of 32 it gives 0, which skips the masked step.
    const __mmask32 end = static_cast<__mmask32>((uint32_t{1} << (n - wide)) - 1);
    for (size_t r = 0; r < rows; ++r, dst += dstPitch, src += srcPitch) {
        for (size_t i = 0; i < wide; i += 32) {
            const __m512i v = _mm512_loadu_si512(src + 2 * i);
            // The destination is not loaded at all: key pixels are simply left out of the store,
            // where the narrower forms read them and write them back.
            _mm512_mask_storeu_epi16(dst + 2 * i, _mm512_cmpneq_epi16_mask(v, k), v);
        }
        if (end) {
            // Masked-off lanes are not read from memory and come back as zero. The comparison has
            // to be masked too: with a key other than zero those lanes would count as different
            // and be stored past the row's end.
            const __m512i v = _mm512_maskz_loadu_epi16(end, src + 2 * wide);
            _mm512_mask_storeu_epi16(dst + 2 * wide, _mm512_mask_cmpneq_epi16_mask(end, v, k), v);
        }
    }
}

// Names the two features that PixelRowPathAvailable asks the processor for. The second one brings
// the masked 256-bit forms that TWords256 uses.
#define OST_AVX512 __attribute__((target("avx512bw,avx512vl")))

struct TLaneFactor512 {
    __m512i mask, flip;
};

OST_AVX512 inline TLaneFactor512 LaneFactor512(uint32_t factor) {
    // Has to agree with Factor, like the narrower forms.
    const bool alpha = factor != D3DBLEND_ZERO && factor != D3DBLEND_ONE;
    const bool inverted = factor != D3DBLEND_ZERO && factor != D3DBLEND_SRCALPHA;
    return {_mm512_set1_epi16(alpha ? 0xFF : 0), _mm512_set1_epi16(inverted ? 0xFF : 0)};
}

// Takes alphas of 0 to 255 in 16-bit lanes, as the flip works on the low byte only.
OST_AVX512 inline __m512i FactorOf512(const TLaneFactor512& f, __m512i a) {
    return _mm512_xor_si512(_mm512_and_si512(a, f.mask), f.flip);
}

OST_AVX512 inline __m512i Divide255Lanes512(__m512i sum) {
    return _mm512_srli_epi16(_mm512_mulhi_epu16(sum, _mm512_set1_epi16(static_cast<short>(0x8081))), 7);
}

OST_AVX512 inline __m512i MixLanes512(__m512i s, __m512i fs, __m512i d, __m512i fd) {
    // Only the outer addition can saturate, so the minimum below is what holds a bright sum at
    // 255.
    const __m512i sum = _mm512_adds_epu16(_mm512_mullo_epi16(s, fs),
                                          _mm512_adds_epu16(_mm512_mullo_epi16(d, fd), _mm512_set1_epi16(127)));
    return _mm512_min_epu16(Divide255Lanes512(sum), _mm512_set1_epi16(255));
}

OST_AVX512 inline __m512i Widen5Lanes512(__m512i v) {
    return _mm512_or_si512(_mm512_slli_epi16(v, 3), _mm512_srli_epi16(v, 2));
}
OST_AVX512 inline __m512i Widen6Lanes512(__m512i v) {
    return _mm512_or_si512(_mm512_slli_epi16(v, 2), _mm512_srli_epi16(v, 4));
}

template <bool Is565>
OST_AVX512 inline void SplitLanes512(__m512i v, __m512i& r, __m512i& g, __m512i& b) {
    // Every channel comes out as 0 to 255 with a clear upper byte, which keeps the 16-bit products
    // that follow from overflowing.
    const __m512i five = _mm512_set1_epi16(0x1F), six = _mm512_set1_epi16(0x3F);
    if (Is565) {
        r = Widen5Lanes512(_mm512_srli_epi16(v, 11));
        g = Widen6Lanes512(_mm512_and_si512(_mm512_srli_epi16(v, 5), six));
    } else {
        r = Widen5Lanes512(_mm512_and_si512(_mm512_srli_epi16(v, 10), five));
        g = Widen5Lanes512(_mm512_and_si512(_mm512_srli_epi16(v, 5), five));
    }
    b = Widen5Lanes512(_mm512_and_si512(v, five));
}

template <bool Is565>
OST_AVX512 inline __m512i PackLanes512(__m512i r, __m512i g, __m512i b) {
    // The inputs must not pass 255, as blue is placed without a mask.
    const __m512i top5 = _mm512_set1_epi16(0xF8);
    if (Is565)
        return _mm512_or_si512(_mm512_or_si512(_mm512_slli_epi16(_mm512_and_si512(r, top5), 8),
                                               _mm512_slli_epi16(_mm512_and_si512(g, _mm512_set1_epi16(0xFC)), 3)),
                               _mm512_srli_epi16(b, 3));
    return _mm512_or_si512(
        _mm512_or_si512(_mm512_slli_epi16(_mm512_and_si512(r, top5), 7),
                        _mm512_slli_epi16(_mm512_and_si512(g, top5), 2)),
        _mm512_srli_epi16(b, 3));
}

// Thirty-two pixels (those of mask) blended with their texels t0 (the first
// sixteen) and t1. The texels' high and low 16-bit halves are gathered in
// pixel order by one two-register permute each: alpha and red, green and blue.
template <bool Is565>
OST_AVX512 inline void BlendThirtyTwo(uint8_t* dst, __m512i t0, __m512i t1, __mmask32 mask,
                                      const TLaneFactor512& srcFactor, const TLaneFactor512& dstFactor,
                                      bool clearKeeps) {
    // Texels outside mask have to be zero, as the masked loads in BlendAvx512 make them: this test
    // and the one for black look at all 32 texels.
    const __m512i any = _mm512_or_si512(t0, t1);
    if (clearKeeps && _mm512_test_epi32_mask(any, any) == 0) return;
    // The arguments run from the highest lane down, so lane 0 takes word 1 and lane 31 takes word
    // 63. Words 0 to 31 are those of t0 and 32 to 63 those of t1. The odd words are the texels'
    // upper halves.
    const __m512i odd = _mm512_set_epi16(63, 61, 59, 57, 55, 53, 51, 49, 47, 45, 43, 41, 39, 37, 35, 33, 31, 29, 27,
                                         25, 23, 21, 19, 17, 15, 13, 11, 9, 7, 5, 3, 1);
    const __m512i high = _mm512_permutex2var_epi16(t0, odd, t1);
    const __m512i byte = _mm512_set1_epi16(0xFF);
    // Each word holds the alpha in its upper byte and the red in its lower one: a shift gives the
    // first, and a mask gives the second further down.
    const __m512i a = _mm512_srli_epi16(high, 8);
    const __m512i fd = FactorOf512(dstFactor, a);
    __m512i dr, dg, db;
    // Loads only the pixels of mask, so that nothing past the row's end is read.
    SplitLanes512<Is565>(_mm512_maskz_loadu_epi16(mask, dst), dr, dg, db);
    if (_mm512_test_epi32_mask(any, _mm512_set1_epi32(0x00FFFFFF)) == 0) {
        // Black texels: as in the SSE2 row, no lane saturates.
        const __m512i round = _mm512_set1_epi16(127);
        _mm512_mask_storeu_epi16(
            dst, mask,
            PackLanes512<Is565>(Divide255Lanes512(_mm512_add_epi16(_mm512_mullo_epi16(dr, fd), round)),
                                Divide255Lanes512(_mm512_add_epi16(_mm512_mullo_epi16(dg, fd), round)),
                                Divide255Lanes512(_mm512_add_epi16(_mm512_mullo_epi16(db, fd), round))));
        return;
    }
    // One less in every index picks the even words, with green in the upper byte and blue in the
    // lower. Black texels have returned by now and never pay for this permute.
    const __m512i low = _mm512_permutex2var_epi16(t0, _mm512_sub_epi16(odd, _mm512_set1_epi16(1)), t1);
    const __m512i fs = FactorOf512(srcFactor, a);
    _mm512_mask_storeu_epi16(dst, mask,
                             PackLanes512<Is565>(MixLanes512(_mm512_and_si512(high, byte), fs, dr, fd),
                                                 MixLanes512(_mm512_srli_epi16(low, 8), fs, dg, fd),
                                                 MixLanes512(_mm512_and_si512(low, byte), fs, db, fd)));
}

template <bool Is565>
OST_AVX512 void BlendAvx512(uint8_t* dst, ptrdiff_t pitch, const uint8_t* const* texelRows, size_t rows, size_t n,
                            uint32_t sf, uint32_t df) {
    const TLaneFactor512 srcFactor = LaneFactor512(sf), dstFactor = LaneFactor512(df);
    const bool clearKeeps = ClearKeeps<Is565>(df);
    const size_t wide = n / 32 * 32, rest = n - wide;
    // One bit for each pixel left over, which is 0 to 31 of them.
    const __mmask32 restMask = static_cast<__mmask32>((uint64_t{1} << rest) - 1);
    // The texels of the row's end fill up to two registers of sixteen. For n = 52, rest is 20: the
    // first mask is 0xFFFF and the second 0xF. For a rest of 5 they are 0x1F and 0, and a load
    // with an empty mask reads nothing.
    const __mmask16 firstMask = static_cast<__mmask16>(rest >= 16 ? 0xFFFF : (1u << rest) - 1);
    const __mmask16 secondMask = static_cast<__mmask16>(rest >= 16 ? (1u << (rest - 16)) - 1 : 0);
    for (size_t r = 0; r < rows; ++r, dst += pitch) {
        const uint8_t* texels = texelRows[r];
        for (size_t i = 0; i < wide; i += 32)
            BlendThirtyTwo<Is565>(dst + 2 * i, _mm512_loadu_si512(texels + 4 * i),
                                  _mm512_loadu_si512(texels + 4 * i + 64), ~__mmask32{0}, srcFactor, dstFactor,
                                  clearKeeps);
        if (rest)
            BlendThirtyTwo<Is565>(dst + 2 * wide, _mm512_maskz_loadu_epi32(firstMask, texels + 4 * wide),
                                  _mm512_maskz_loadu_epi32(secondMask, texels + 4 * wide + 64), restMask, srcFactor,
                                  dstFactor, clearKeeps);
    }
}

// (d * fd + 127) / 255 per lane, no lane saturating.
OST_AVX512 inline __m512i ShadeLanes512(__m512i d, __m512i fd) {
    // The largest sum is 255 * 255 + 127 = 65152, so a plain addition is enough.
    return Divide255Lanes512(_mm512_add_epi16(_mm512_mullo_epi16(d, fd), _mm512_set1_epi16(127)));
}

// The 16-bit lanes of a 512-bit register (32 pixels) and of a 256-bit one
// (16, for a row's last few pixels at half the cost), with AVX-512 masks: the
// steps the black texels' blend takes, named alike for both widths (P is the
// intrinsics' prefix, H that of the half width, S the whole register's suffix).
#define OST_WORD_LANES(Name, Vector, Mask, P, H, S)                                                               \
    struct Name {                                                                                                 \
        using V = Vector;                                                                                         \
        using M = Mask;                                                                                           \
        OST_AVX512 static V Alphas(M m, const uint8_t* p) { return P##_cvtepu8_epi16(H##_maskz_loadu_epi8(m, p)); } \
        OST_AVX512 static bool Zero(V a) { return P##_test_epi16_mask(a, a) == 0; }                              \
        OST_AVX512 static V Load(M m, const uint8_t* p) { return P##_maskz_loadu_epi16(m, p); }                  \
        OST_AVX512 static void Store(uint8_t* p, M m, V v) { P##_mask_storeu_epi16(p, m, v); }                   \
        OST_AVX512 static V Set(int v) { return P##_set1_epi16(static_cast<short>(v)); }                         \
        template <int Imm>                                                                                        \
        OST_AVX512 static V Ternary(V a, V b, V c) { return P##_ternarylogic_epi32(a, b, c, Imm); }              \
        OST_AVX512 static V Right(V v, int n) { return P##_srli_epi16(v, n); }                                   \
        OST_AVX512 static V Left(V v, int n) { return P##_slli_epi16(v, n); }                                    \
        OST_AVX512 static V And(V a, V b) { return P##_and_##S(a, b); }                                          \
        /* The low five bits widened to 8 (as 33 x / 4), and (d * fd + 127) * 0x8081 >> 16. */                   \
        OST_AVX512 static V Widen5(V v) {                                                                         \
            return Right(P##_mullo_epi16(And(v, Set(0x1F)), Set(33)), 2);                                         \
        }                                                                                                         \
        OST_AVX512 static V Product(V d, V fd) {                                                                  \
            return P##_mulhi_epu16(P##_add_epi16(P##_mullo_epi16(d, fd), Set(127)), Set(0x8081));                 \
        }                                                                                                         \
    }

// Alphas reads from a half-width register, as an alpha byte takes half the room of a pixel's lane.
// Widen5 masks its own input: 16 gives 16 * 33 = 528, and 528 >> 2 = 132, the same as the scalar
// Widen5. Product stops at the high half, so its callers must still account for a shift by 7.
OST_WORD_LANES(TWords512, __m512i, __mmask32, _mm512, _mm256, si512);
// The mask type has sixteen bits here, one for each pixel of the narrower register.
OST_WORD_LANES(TWords256, __m256i, __mmask16, _mm256, _mm, si256);
#undef OST_WORD_LANES

// Black texels from their alphas, the pixels of mask in one step, in fewer
// steps than the texels' way: the factor (a & mask) ^ flip in one ternary
// step; channels widened to 8 bits by two shifts and a bit select each (5-6-5
// red and green) or as 33 x / 4; each d * fd + 127 divided by 255 as (that *
// 0x8081) >> 16, the result being this >> 7, and narrowed and put in place
// straight from there.
template <class W, bool Is565>
OST_AVX512 inline void BlendAlphaStep(uint8_t* dst, const uint8_t* alphas, typename W::M mask,
                                      typename W::V factorMask, typename W::V factorFlip, bool clearKeeps) {
    using V = typename W::V;
    // Alphas outside mask are neither read nor left undefined: they are zero and can't upset the
    // test that follows.
    const V a = W::Alphas(mask, alphas);
    if (clearKeeps && W::Zero(a)) return;
    const V fd = W::template Ternary<0x6A>(a, factorMask, factorFlip);  // (a & b) ^ c
    // Loaded only after the clear test, so a clear step doesn't touch the destination.
    const V v = W::Load(mask, dst);
    V r, g;
    if (Is565) {
        // c ? a : b, bit by bit
        r = W::template Ternary<0xE4>(W::Right(v, 8), W::Right(v, 13), W::Set(0xF8));
        // Green in the same way: bits 2 to 7 come from the shift by 3 and the two low bits from
        // the shift by 9. The red bits that the second shift brings along lie under the 0xFC and
        // are not selected.
        g = W::template Ternary<0xE4>(W::Right(v, 3), W::Right(v, 9), W::Set(0xFC));
    } else {
        // Widen5 masks to five bits, which also removes the red above the green and the spare bit
        // above the red.
        r = W::Widen5(W::Right(v, 10));
        g = W::Widen5(W::Right(v, 5));
    }
    const V b = W::Widen5(v);
    // The 8-bit result lies in bits 7 to 14 of each lane, with leftover fraction bits below it.
    const V qr = W::Product(r, fd), qg = W::Product(g, fd), qb = W::Product(b, fd);
    // The top five bits of the result are bits 10 to 14, already the place of 1-5-5-5 red; 5-6-5
    // red lies one higher. For 12719 the shift gives 25438, and the mask leaves 24576, which is 12
    // << 11.
    const V red = Is565 ? W::And(W::Left(qr, 1), W::Set(0xF800)) : W::And(qr, W::Set(0x7C00));
    // 5-6-5 green keeps six bits, 9 to 14, and moves them down by 4 to bits 5 to 10. Five-bit
    // green keeps bits 10 to 14 and moves them down by 5.
    const V green = Is565 ? W::And(W::Right(qg, 4), W::Set(0x07E0)) : W::And(W::Right(qg, 5), W::Set(0x03E0));
    // Blue needs no mask: the shift by 10 drops the fraction, and bit 15 is clear because a result
    // does not pass 255.
    W::Store(dst, mask, W::template Ternary<0xFE>(red, green, W::Right(qb, 10)));  // a | b | c
}

template <bool Is565>
OST_AVX512 void BlendAlphaAvx512(uint8_t* dst, ptrdiff_t pitch, const uint8_t* const* alphaRows, size_t rows,
                                 size_t n, uint32_t df) {
    // The same choice of mask and flip as in LaneFactor512, filled into both register widths
    // because a row may use both.
    const bool alpha = df != D3DBLEND_ZERO && df != D3DBLEND_ONE;
    const bool inverted = df != D3DBLEND_ZERO && df != D3DBLEND_SRCALPHA;
    const __m512i mask = TWords512::Set(alpha ? 0xFF : 0), flip = TWords512::Set(inverted ? 0xFF : 0);
    const __m256i mask256 = TWords256::Set(alpha ? 0xFF : 0), flip256 = TWords256::Set(inverted ? 0xFF : 0);
    const bool clearKeeps = ClearKeeps<Is565>(df);
    const size_t wide = n / 32 * 32, rest = n - wide;
    const auto restMask = static_cast<__mmask32>((uint64_t{1} << rest) - 1);
    for (size_t r = 0; r < rows; ++r, dst += pitch) {
        const uint8_t* alphas = alphaRows[r];
        for (size_t i = 0; i < wide; i += 32)
            BlendAlphaStep<TWords512, Is565>(dst + 2 * i, alphas + i, ~__mmask32{0}, mask, flip, clearKeeps);
        // More than sixteen pixels left need the wide register; one to sixteen fit the narrow one,
        // and then all the bits set in restMask lie in its low half.
        if (rest > 16)
            BlendAlphaStep<TWords512, Is565>(dst + 2 * wide, alphas + wide, restMask, mask, flip, clearKeeps);
        else if (rest)
            BlendAlphaStep<TWords256, Is565>(dst + 2 * wide, alphas + wide, static_cast<__mmask16>(restMask), mask256,
                                             flip256, clearKeeps);
    }
}

// One alpha for all: each channel of the result depends on that channel of
// the pixel alone, so three tables of the narrowed results, already in place,
// give the pixels by permutes of 32 words (the 6-bit green of 5-6-5 pixels
// from a pair of tables).
struct TUniformTables512 {
    // Each entry is a finished field at its place in the pixel, so the three looked-up values need
    // only be joined. greenHigh counts for 5-6-5 only.
    __m512i red, greenLow, greenHigh, blue;
};

template <bool Is565>
OST_AVX512 inline TUniformTables512 UniformTables512(uint32_t fd) {
    // Lane i holds i, so running the blend over this register fills entry i with the result for a
    // channel of value i.
    const __m512i index = _mm512_set_epi16(31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13,
                                           12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    const __m512i f = _mm512_set1_epi16(static_cast<short>(fd));
    // The five-bit results serve red and blue, and green too in 1-5-5-5. With fd = 191, entry 16
    // is widened to 132, shaded to 99 and cut to 12.
    const __m512i five = _mm512_srli_epi16(ShadeLanes512(Widen5Lanes512(index), f), 3);
    TUniformTables512 t;
    t.red = _mm512_slli_epi16(five, Is565 ? 11 : 10);
    t.blue = five;
    if (Is565) {
        t.greenLow = _mm512_slli_epi16(_mm512_srli_epi16(ShadeLanes512(Widen6Lanes512(index), f), 2), 5);
        // Continues the six-bit greens with the values 32 to 63.
        const __m512i high = _mm512_add_epi16(index, _mm512_set1_epi16(32));
        t.greenHigh = _mm512_slli_epi16(_mm512_srli_epi16(ShadeLanes512(Widen6Lanes512(high), f), 2), 5);
    } else {
        // Five-bit green fits one table; the second is set as well so that no member is left
        // undefined.
        t.greenLow = t.greenHigh = _mm512_slli_epi16(five, 5);
    }
    return t;
}

template <bool Is565>
OST_AVX512 inline void BlendUniformThirtyTwo(uint8_t* dst, __mmask32 mask, const TUniformTables512& t) {
    const __m512i v = _mm512_maskz_loadu_epi16(mask, dst);
    // The red bits above the green stay in the index, since the permute ignores them.
    const __m512i g = _mm512_srli_epi16(v, 5);
    // The permutes read the low five (six for the pair) bits of each index.
    const __m512i green =
        Is565 ? _mm512_permutex2var_epi16(t.greenLow, g, t.greenHigh) : _mm512_permutexvar_epi16(g, t.greenLow);
    // For 1-5-5-5 the spare bit falls outside the index and so does not reach the result, as in
    // the other forms.
    const __m512i red = _mm512_permutexvar_epi16(_mm512_srli_epi16(v, Is565 ? 11 : 10), t.red);
    // The whole pixel serves as the index: its low five bits are the blue.
    const __m512i blue = _mm512_permutexvar_epi16(v, t.blue);
    _mm512_mask_storeu_epi16(dst, mask, _mm512_ternarylogic_epi64(red, green, blue, 0xFE));  // red | green | blue
}

template <bool Is565>
OST_AVX512 void BlendUniformAvx512(uint8_t* dst, ptrdiff_t pitch, size_t rows, size_t n, uint32_t fd) {
    // The tables cost a few blends' work and are built once for the block, since the factor is the
    // same for every pixel.
    const TUniformTables512 tables = UniformTables512<Is565>(fd);
    const size_t wide = n / 32 * 32;
    const __mmask32 restMask = static_cast<__mmask32>((uint64_t{1} << (n - wide)) - 1);
    for (size_t row = 0; row < rows; ++row, dst += pitch) {
        for (size_t i = 0; i < wide; i += 32) BlendUniformThirtyTwo<Is565>(dst + 2 * i, ~__mmask32{0}, tables);
        if (wide < n) BlendUniformThirtyTwo<Is565>(dst + 2 * wide, restMask, tables);
    }
}

#undef OST_AVX512

#endif

}  // namespace

// Tells whether this build and this processor can run a path. Outside x86-64 only Scalar is
// available.
bool PixelRowPathAvailable(TPixelRowPath path) {
    switch (path) {
        case TPixelRowPath::Scalar: return true;
#if defined(__x86_64__)
        case TPixelRowPath::Sse2: return true;
        case TPixelRowPath::Avx2: return __builtin_cpu_supports("avx2");
        case TPixelRowPath::Avx512:
            // AVX2 is asked for as well, because CopyRows takes its AVX2 copy on the Avx512 path
            // too.
            return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512bw") &&
                   __builtin_cpu_supports("avx512vl");
#endif
        default: return false;
    }
}

TPixelRowPath PixelRowPath() {
    // The processor is asked once, at the first call; later calls reuse the answer.
    static const TPixelRowPath widest = PixelRowPathAvailable(TPixelRowPath::Avx512) ? TPixelRowPath::Avx512
                                        : PixelRowPathAvailable(TPixelRowPath::Avx2)   ? TPixelRowPath::Avx2
                                        : PixelRowPathAvailable(TPixelRowPath::Sse2)   ? TPixelRowPath::Sse2
                                                                                       : TPixelRowPath::Scalar;
    // Read anew at each call, so a changed limit holds from the next call on. Relaxed order is
    // enough, as no other data depends on the value.
    const TPixelRowPath limit = rowLimit.load(std::memory_order_relaxed);
    // The comparison needs the enumerators to run from narrow to wide. A limit above what the
    // processor has changes nothing.
    return limit < widest ? limit : widest;
}

// Affects only what PixelRowPath returns afterwards. The row functions use the path they are
// handed and don't look at the limit.
void LimitPixelRowPath(TPixelRowPath widest) { rowLimit.store(widest, std::memory_order_relaxed); }

void KeyedCopyRow16(uint8_t* dst, const uint8_t* src, size_t n, uint16_t key, TPixelRowPath path) {
    switch (path) {
#if defined(__x86_64__)
        // The pitches are 0 because there is just the one row.
        case TPixelRowPath::Avx512: return KeyedCopyRowsAvx512(dst, 0, src, 0, n, 1, key);
        case TPixelRowPath::Avx2: return KeyedCopyAvx2(dst, src, n, key);
        case TPixelRowPath::Sse2: return KeyedCopySse2(dst, src, n, key);
#endif
        default: return KeyedCopyScalar(dst, src, n, key);
    }
}

void KeyedCopyRows16(uint8_t* dst, ptrdiff_t dstPitch, const uint8_t* src, ptrdiff_t srcPitch, size_t n,
                     size_t rows, uint16_t key, TPixelRowPath path) {
    switch (path) {
#if defined(__x86_64__)
        case TPixelRowPath::Avx512:
            // The whole block goes over in one call, while the other paths set up the key again
            // for each row.
            return KeyedCopyRowsAvx512(dst, dstPitch, src, srcPitch, n, rows, key);
        case TPixelRowPath::Avx2:
            for (size_t r = 0; r < rows; ++r, dst += dstPitch, src += srcPitch) KeyedCopyAvx2(dst, src, n, key);
            return;
        case TPixelRowPath::Sse2:
            for (size_t r = 0; r < rows; ++r, dst += dstPitch, src += srcPitch) KeyedCopySse2(dst, src, n, key);
            return;
#endif
        // Takes Scalar and, where the x86-64 cases are not built, every other path too.
        default:
            for (size_t r = 0; r < rows; ++r, dst += dstPitch, src += srcPitch) KeyedCopyScalar(dst, src, n, key);
    }
}

namespace {

// Rows of fewer than 32 bytes (a narrow strip or a small sprite): each row
// through two moves of the largest power of two not above its length, the
// second ending at the row's end, inline (the library's copy costs more in
// its call than such a row takes; source and destination do not overlap).
template <size_t Step>
void CopyNarrowRowsBy(uint8_t* dst, ptrdiff_t dstPitch, const uint8_t* src, ptrdiff_t srcPitch, size_t bytes,
                      size_t rows) {
    // Works only if bytes is from Step to twice Step: less would reach outside the row, and more
    // would leave a gap in the middle. For 11 bytes and a step of 8 the moves cover bytes 0 to 7
    // and 3 to 10.
    for (size_t r = 0; r < rows; ++r, dst += dstPitch, src += srcPitch) {
        // Fixed sizes let the compiler turn these copies into plain loads and stores.
        uint8_t head[Step], tail[Step];
        std::memcpy(head, src, Step);
        std::memcpy(tail, src + bytes - Step, Step);
        std::memcpy(dst, head, Step);
        std::memcpy(dst + bytes - Step, tail, Step);
    }
}

void CopyNarrowRows(uint8_t* dst, ptrdiff_t dstPitch, const uint8_t* src, ptrdiff_t srcPitch, size_t bytes,
                    size_t rows) {
    // Testing from the largest down keeps bytes below twice the step that is chosen, as
    // CopyNarrowRowsBy needs. A row of no bytes passes every test and copies nothing.
    if (bytes >= 16) return CopyNarrowRowsBy<16>(dst, dstPitch, src, srcPitch, bytes, rows);
    if (bytes >= 8) return CopyNarrowRowsBy<8>(dst, dstPitch, src, srcPitch, bytes, rows);
    if (bytes >= 4) return CopyNarrowRowsBy<4>(dst, dstPitch, src, srcPitch, bytes, rows);
    if (bytes >= 2) return CopyNarrowRowsBy<2>(dst, dstPitch, src, srcPitch, bytes, rows);
    if (bytes == 1) return CopyNarrowRowsBy<1>(dst, dstPitch, src, srcPitch, bytes, rows);
}

}  // namespace

// Lengths are in bytes here, where the keyed copies and blends count pixels.
void CopyRows(uint8_t* dst, ptrdiff_t dstPitch, const uint8_t* src, ptrdiff_t srcPitch, size_t bytes, size_t rows,
              TPixelRowPath path) {
    // Has to come before the AVX2 way, which can't take fewer than 32 bytes.
    if (bytes < 32) return CopyNarrowRows(dst, dstPitch, src, srcPitch, bytes, rows);
#if defined(__x86_64__)
    // The Avx512 path goes this way as well. Longer rows, and those of the narrower paths, are
    // left to memcpy below.
    if (path >= TPixelRowPath::Avx2 && bytes <= kShortRowBytes)
        return CopyShortRowsAvx2(dst, dstPitch, src, srcPitch, bytes, rows);
#endif
    (void)path;
    for (size_t r = 0; r < rows; ++r, dst += dstPitch, src += srcPitch) std::memcpy(dst, src, bytes);
}

void BlendRow16(uint8_t* dst, const uint8_t* texels, size_t n, TPixelLayout16 layout, uint32_t srcFactor,
                uint32_t dstFactor, TPixelRowPath path) {
    // The address of the parameter serves as an array of one row pointer, and with one row the
    // pitch of 0 is not used to reach another.
    BlendRows16(dst, 0, &texels, 1, n, layout, srcFactor, dstFactor, path);
}

void BlendRows16(uint8_t* dst, ptrdiff_t pitch, const uint8_t* const* texelRows, size_t rows, size_t n,
                 TPixelLayout16 layout, uint32_t srcFactor, uint32_t dstFactor, TPixelRowPath path) {
    // The layout is settled once here and becomes a template argument, so the lane loops carry no
    // test for it.
    const bool is565 = layout == TPixelLayout16::R5G6B5;
    switch (path) {
#if defined(__x86_64__)
        case TPixelRowPath::Avx512:
            return is565 ? BlendAvx512<true>(dst, pitch, texelRows, rows, n, srcFactor, dstFactor)
                         : BlendAvx512<false>(dst, pitch, texelRows, rows, n, srcFactor, dstFactor);
        case TPixelRowPath::Avx2:
            return is565 ? BlendAvx2<true>(dst, pitch, texelRows, rows, n, srcFactor, dstFactor)
                         : BlendAvx2<false>(dst, pitch, texelRows, rows, n, srcFactor, dstFactor);
        case TPixelRowPath::Sse2:
            return is565 ? BlendSse2<true>(dst, pitch, texelRows, rows, n, srcFactor, dstFactor)
                         : BlendSse2<false>(dst, pitch, texelRows, rows, n, srcFactor, dstFactor);
#endif
        default:
            for (size_t r = 0; r < rows; ++r, dst += pitch)
                BlendScalar(dst, texelRows[r], n, layout, srcFactor, dstFactor);
    }
}

// Blends black texels given by their alphas alone. There is no source factor to pass, as it would
// only multiply zeros.
void BlendAlphaRows16(uint8_t* dst, ptrdiff_t pitch, const uint8_t* const* alphaRows, size_t rows, size_t n,
                      TPixelLayout16 layout, uint32_t dstFactor, TPixelRowPath path) {
    const bool is565 = layout == TPixelLayout16::R5G6B5;
    switch (path) {
#if defined(__x86_64__)
        case TPixelRowPath::Avx512:
            return is565 ? BlendAlphaAvx512<true>(dst, pitch, alphaRows, rows, n, dstFactor)
                         : BlendAlphaAvx512<false>(dst, pitch, alphaRows, rows, n, dstFactor);
        case TPixelRowPath::Avx2:
            return is565 ? BlendAlphaAvx2<true>(dst, pitch, alphaRows, rows, n, dstFactor)
                         : BlendAlphaAvx2<false>(dst, pitch, alphaRows, rows, n, dstFactor);
        case TPixelRowPath::Sse2:
            return is565 ? BlendAlphaSse2<true>(dst, pitch, alphaRows, rows, n, dstFactor)
                         : BlendAlphaSse2<false>(dst, pitch, alphaRows, rows, n, dstFactor);
#endif
        default:
            for (size_t r = 0; r < rows; ++r, dst += pitch) BlendAlphaScalar(dst, alphaRows[r], n, is565, dstFactor);
    }
}

void BlendUniformRows16(uint8_t* dst, ptrdiff_t pitch, size_t rows, size_t n, uint8_t alpha, TPixelLayout16 layout,
                        uint32_t dstFactor, TPixelRowPath path) {
    const bool is565 = layout == TPixelLayout16::R5G6B5;
    // Such a blend would give every pixel back unchanged, so the block is left untouched. A
    // 1-5-5-5 block goes on even with alpha 0, because the blend clears bit 15.
    if (alpha == 0 && (is565 ? ClearKeeps<true>(dstFactor) : ClearKeeps<false>(dstFactor))) return;
#if defined(__x86_64__)
    // With a single alpha the factor is one number, so the scalar Factor works it out for the
    // whole block.
    if (path == TPixelRowPath::Avx512)
        return is565 ? BlendUniformAvx512<true>(dst, pitch, rows, n, Factor(dstFactor, alpha))
                     : BlendUniformAvx512<false>(dst, pitch, rows, n, Factor(dstFactor, alpha));
#endif
    // The narrower paths: rows of that alpha, a piece at a time.
    uint8_t alphas[256];
    std::memset(alphas, alpha, sizeof alphas);
    // All 64 row pointers lead to the same 256 alphas, which lets BlendAlphaRows16 do many rows in
    // a call without a buffer the size of the block.
    const uint8_t* same[64];
    std::fill(std::begin(same), std::end(same), alphas);
    // Cuts the block into pieces of at most 256 pixels by 64 rows. For n = 300 and 100 rows that
    // makes four calls: widths 256 and 44, each with 64 and then 36 rows. The pieces don't
    // overlap, so no pixel is blended twice.
    for (size_t x = 0; x < n; x += sizeof alphas)
        for (size_t r = 0; r < rows; r += std::size(same))
            BlendAlphaRows16(dst + r * pitch + 2 * x, pitch, same, std::min(rows - r, std::size(same)),
                             std::min(n - x, sizeof alphas), layout, dstFactor, path);
}
