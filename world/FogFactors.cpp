/*
 * Turns the alphas of fog texels into factor bytes and darkens rows of 16-bit weather pixels with
 * up to two such factors per pixel. FogFactorsOfTexels and FogWeatherRow565 pick a scalar or
 * vector form by the given path, and the wider forms hand short rows (for factors, also the tail)
 * to narrower ones, so all forms must give the same bytes. The scalar weather form applies both
 * factors to each pixel it darkens, while the vector forms skip a factor whose cell bit is clear.
 * The two agree only if a clear bit stands for factors of 255 throughout the cell.
 */
#include "world/FogFactors.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "platform/display/Direct3D.h"

namespace GameData {

namespace {

// A factor as (alpha & mask) ^ flip: 0, 255, alpha or 255 - alpha, as the
// display's blend takes D3DBLEND_ZERO, ONE, SRCALPHA and anything else.
struct TFactorBits {
    uint8_t mask, flip;
    // The two values spare the loops a branch per texel. Flipping all bits of a byte is the same
    // as 255 minus it: alpha 64 gives 191.
    explicit TFactorBits(uint32_t factor)
        : mask(factor != D3DBLEND_ZERO && factor != D3DBLEND_ONE ? 0xFF : 0),
          flip(factor != D3DBLEND_ZERO && factor != D3DBLEND_SRCALPHA ? 0xFF : 0) {}
};

// ---- scalar ----

bool FactorsScalar(uint8_t* out, const uint8_t* texels, size_t n, TFactorBits bits, uint32_t& colours) {
    // colours comes in with what the caller found in earlier texels of the row, 0 for none, so the
    // result speaks for the whole row and not just for these n texels.
    for (size_t i = 0; i < n; ++i) {
        uint32_t texel;
        // Copied because the texel bytes need not be aligned. The top byte is the alpha, the lower
        // three the colour.
        std::memcpy(&texel, texels + 4 * i, 4);
        colours |= texel & 0xFFFFFF;
        out[i] = uint8_t(((texel >> 24) & bits.mask) ^ bits.flip);
    }
    return colours == 0;
}

// Widens each channel to 8 bits by repeating its top bits (31 becomes 255, 16 becomes 132), scales
// it by f / 255 with rounding and cuts it back. Red 31 with f 128 gives (255 * 128 + 127) / 255 =
// 128, which is stored as 16. A factor of 255 returns the pixel unchanged, which is what lets the
// vector forms leave such factors out.
inline uint32_t Darken565(uint32_t v, uint32_t f) {
    uint32_t r = v >> 11, g = (v >> 5) & 0x3F, b = v & 0x1F;
    r = (((r << 3) | (r >> 2)) * f + 127) / 255;
    g = (((g << 2) | (g >> 4)) * f + 127) / 255;
    b = (((b << 3) | (b >> 2)) * f + 127) / 255;
    return (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3);
}

// Going byte by byte needs no alignment and fixes the order as low byte first.
inline uint16_t Load16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline void Store16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// Sets the result that the vector forms must match. The second darkening works on the first one's
// pixel, already cut back to 565, so the two factors can't be multiplied into one without changing
// the rounding. A weather pixel equal to the key shows the row underneath, undarkened.
void WeatherScalar(uint8_t* dst, const uint8_t* under, const uint8_t* weather, const TFogFactors& f, size_t n,
                   uint16_t key) {
    for (size_t i = 0; i < n; ++i) {
        const uint16_t v = Load16(weather + 2 * i);
        Store16(dst + 2 * i, v == key ? Load16(under + 2 * i) : Darken565(Darken565(v, f.first[i]), f.second[i]));
    }
}

// The cells' bits for the pixels i to i + count - 1 (count at most a cell).
inline uint32_t CellBits(const TFogFactors& f, size_t i, size_t count) {
    // A run no longer than a cell touches at most two cells, that of its first pixel and that of
    // its last. With cells of 64 pixels, say, and phase 60, the pixels 0 to 7 lie at 60 to 67 and
    // take the bits of cells 0 and 1.
    return f.cells[(f.phase + i) / kFogFactorCell] | f.cells[(f.phase + i + count - 1) / kFogFactorCell];
}

// The same for steps of a row with i rising, without a division a step.
class TCellWalk {
public:
    // end_ counts in pixels of the row, not from the start of the first cell. With cells of 64 and
    // phase 70, the row starts in cell 1, which ends at pixel 128 - 70 = 58.
    explicit TCellWalk(const TFogFactors& f)
        : cells_(f.cells), cell_(f.phase / kFogFactorCell), end_((cell_ + 1) * kFogFactorCell - f.phase) {}
    uint32_t Bits(size_t i, size_t count) {
        // The walk only moves forward, so i must not fall from one call to the next.
        while (i >= end_) {
            ++cell_;
            end_ += kFogFactorCell;
        }
        // The next cell is read only when the step really reaches into it, so a step that stops
        // exactly at the last cell's end reads nothing beyond.
        return i + count > end_ ? cells_[cell_] | cells_[cell_ + 1] : cells_[cell_];
    }

private:
    const uint8_t* cells_;
    size_t cell_, end_;  // the cell of the last step, and where it ends
};

#if defined(__x86_64__)

// ---- SSE2: eight pixels, sixteen texels a step ----

bool FactorsSse2(uint8_t* out, const uint8_t* texels, size_t n, TFactorBits bits) {
    const __m128i colour = _mm_set1_epi32(0xFFFFFF);
    const __m128i mask = _mm_set1_epi8(static_cast<char>(bits.mask)), flip = _mm_set1_epi8(static_cast<char>(bits.flip));
    __m128i colours = _mm_setzero_si128();
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const auto* p = reinterpret_cast<const __m128i*>(texels + 4 * i);
        const __m128i t0 = _mm_loadu_si128(p), t1 = _mm_loadu_si128(p + 1), t2 = _mm_loadu_si128(p + 2),
                      t3 = _mm_loadu_si128(p + 3);
        // Collects the colour bits of all texels in one register, to be tested once after the
        // loop.
        colours = _mm_or_si128(colours, _mm_and_si128(_mm_or_si128(_mm_or_si128(t0, t1), _mm_or_si128(t2, t3)), colour));
        // The shifts leave values from 0 to 255, so neither saturating pack clips anything and the
        // sixteen alphas keep their order.
        const __m128i a = _mm_packus_epi16(_mm_packs_epi32(_mm_srli_epi32(t0, 24), _mm_srli_epi32(t1, 24)),
                                           _mm_packs_epi32(_mm_srli_epi32(t2, 24), _mm_srli_epi32(t3, 24)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_xor_si128(_mm_and_si128(a, mask), flip));
    }
    // Only zero or not matters to the scalar tail, so any colour found so far is passed on as a
    // plain 1.
    uint32_t rest = _mm_movemask_epi8(_mm_cmpeq_epi32(colours, _mm_setzero_si128())) == 0xFFFF ? 0 : 1;
    return FactorsScalar(out + i, texels + 4 * i, n - i, bits, rest);
}

// Multiplying by 0x8081 and shifting right by 16 + 7 bits is an exact division by 255 for every
// unsigned 16-bit value. The largest value that comes here, 255 * 255 + 127 = 65152, still fits
// and gives 255, as the scalar division does.
inline __m128i Divide255(__m128i v) {
    return _mm_srli_epi16(_mm_mulhi_epu16(v, _mm_set1_epi16(static_cast<short>(0x8081))), 7);
}

// Darken565 in eight lanes, for factors from 0 to 255 widened to 16 bits. The low half of each
// product is enough, since 255 * 255 fits in an unsigned lane.
inline __m128i Darken565x8(__m128i v, __m128i f) {
    const __m128i half = _mm_set1_epi16(127);
    const __m128i r = _mm_srli_epi16(v, 11);
    const __m128i g = _mm_and_si128(_mm_srli_epi16(v, 5), _mm_set1_epi16(0x3F));
    const __m128i b = _mm_and_si128(v, _mm_set1_epi16(0x1F));
    const __m128i wr = _mm_or_si128(_mm_slli_epi16(r, 3), _mm_srli_epi16(r, 2));
    const __m128i wg = _mm_or_si128(_mm_slli_epi16(g, 2), _mm_srli_epi16(g, 4));
    const __m128i wb = _mm_or_si128(_mm_slli_epi16(b, 3), _mm_srli_epi16(b, 2));
    const __m128i nr = Divide255(_mm_add_epi16(_mm_mullo_epi16(wr, f), half));
    const __m128i ng = Divide255(_mm_add_epi16(_mm_mullo_epi16(wg, f), half));
    const __m128i nb = Divide255(_mm_add_epi16(_mm_mullo_epi16(wb, f), half));
    // Masking the 8-bit channels and shifting them once replaces shifting down and up again: red's
    // top five bits land in bits 11 to 15, green's top six in bits 5 to 10.
    return _mm_or_si128(_mm_or_si128(_mm_slli_epi16(_mm_and_si128(nr, _mm_set1_epi16(0xF8)), 8),
                                     _mm_slli_epi16(_mm_and_si128(ng, _mm_set1_epi16(0xFC)), 3)),
                        _mm_srli_epi16(nb, 3));
}

// Loads exactly eight bytes, so the last step of a row doesn't read past its factors.
inline __m128i Factors8(const uint8_t* f) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(f)), _mm_setzero_si128());
}

// When a step spans two cells, a factor set in just one of them is applied to all eight pixels;
// the 255s of the other cell change nothing.
inline __m128i Fog8(__m128i v, const TFogFactors& f, size_t i, uint32_t bits) {
    if (bits & 1) v = Darken565x8(v, Factors8(f.first + i));
    if (bits & 2) v = Darken565x8(v, Factors8(f.second + i));
    return v;
}

inline void Weather8(uint8_t* dst, const uint8_t* under, const uint8_t* weather, const TFogFactors& f, size_t i,
                     uint32_t bits, __m128i key) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(weather + 2 * i));
    const __m128i keep = _mm_cmpeq_epi16(v, key);
    const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(under + 2 * i));
    // The mask is all ones in lanes that match the key, so those take the pixel underneath and the
    // rest the darkened weather.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * i),
                     _mm_or_si128(_mm_and_si128(keep, u), _mm_andnot_si128(keep, Fog8(v, f, i, bits))));
}

// No branch on the key pixels (the weather's pixels lie scattered): only on
// the cells' bits, which stay the same over whole squares. A row's last
// step may overlap the one before: each pixel comes out the same.
void WeatherSse2(uint8_t* dst, const uint8_t* under, const uint8_t* weather, const TFogFactors& f, size_t n,
                 uint16_t key) {
    // The overlapping last step reaches back to n - 8, which needs at least eight pixels.
    if (n < 8) return WeatherScalar(dst, under, weather, f, n, key);
    const __m128i k = _mm_set1_epi16(static_cast<short>(key));
    TCellWalk walk(f);
    size_t i = 0;
    for (; i + 8 <= n; i += 8) Weather8(dst, under, weather, f, i, walk.Bits(i, 8), k);
    // With n = 11 this redoes pixels 3 to 10. It takes CellBits because the step starts before the
    // walk's position. dst may be the same row as under, since a kept pixel is written back
    // unchanged, but not the same as weather: the redone pixels would be darkened twice.
    if (i < n) Weather8(dst, under, weather, f, n - 8, CellBits(f, n - 8, 8), k);
}

// ---- AVX2: sixteen pixels, thirty-two texels a step ----

#define OST_AVX2 __attribute__((target("avx2")))

// The target attribute allows these instructions in this function whatever the rest of the file is
// built for, so it may run only where the processor has AVX2.
OST_AVX2 bool FactorsAvx2(uint8_t* out, const uint8_t* texels, size_t n, TFactorBits bits) {
    const __m256i colour = _mm256_set1_epi32(0xFFFFFF);
    const __m256i mask = _mm256_set1_epi8(static_cast<char>(bits.mask));
    const __m256i flip = _mm256_set1_epi8(static_cast<char>(bits.flip));
    // The packs leave each lane's quarters in the order 0, 2, 4, 6, 1, 3, 5, 7.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    __m256i colours = _mm256_setzero_si256();
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const auto* p = reinterpret_cast<const __m256i*>(texels + 4 * i);
        const __m256i t0 = _mm256_loadu_si256(p), t1 = _mm256_loadu_si256(p + 1), t2 = _mm256_loadu_si256(p + 2),
                      t3 = _mm256_loadu_si256(p + 3);
        colours = _mm256_or_si256(
            colours, _mm256_and_si256(_mm256_or_si256(_mm256_or_si256(t0, t1), _mm256_or_si256(t2, t3)), colour));
        const __m256i a =
            _mm256_packus_epi16(_mm256_packs_epi32(_mm256_srli_epi32(t0, 24), _mm256_srli_epi32(t1, 24)),
                                _mm256_packs_epi32(_mm256_srli_epi32(t2, 24), _mm256_srli_epi32(t3, 24)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                            _mm256_xor_si256(_mm256_and_si256(_mm256_permutevar8x32_epi32(a, order), mask), flip));
    }
    // A mask of -1 means that all 32 bytes are zero, so no colour has turned up yet and the SSE2
    // form can judge the remaining texels alone. Otherwise the row's answer is already settled,
    // and the scalar form finishes the factors with a 1 carried in.
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(colours, _mm256_setzero_si256())) != -1) {
        uint32_t rest = 1;
        return FactorsScalar(out + i, texels + 4 * i, n - i, bits, rest);
    }
    return FactorsSse2(out + i, texels + 4 * i, n - i, bits);
}

OST_AVX2 inline __m256i Divide255x16(__m256i v) {
    return _mm256_srli_epi16(_mm256_mulhi_epu16(v, _mm256_set1_epi16(static_cast<short>(0x8081))), 7);
}

OST_AVX2 inline __m256i Darken565x16(__m256i v, __m256i f) {
    const __m256i half = _mm256_set1_epi16(127);
    const __m256i r = _mm256_srli_epi16(v, 11);
    const __m256i g = _mm256_and_si256(_mm256_srli_epi16(v, 5), _mm256_set1_epi16(0x3F));
    const __m256i b = _mm256_and_si256(v, _mm256_set1_epi16(0x1F));
    const __m256i wr = _mm256_or_si256(_mm256_slli_epi16(r, 3), _mm256_srli_epi16(r, 2));
    const __m256i wg = _mm256_or_si256(_mm256_slli_epi16(g, 2), _mm256_srli_epi16(g, 4));
    const __m256i wb = _mm256_or_si256(_mm256_slli_epi16(b, 3), _mm256_srli_epi16(b, 2));
    const __m256i nr = Divide255x16(_mm256_add_epi16(_mm256_mullo_epi16(wr, f), half));
    const __m256i ng = Divide255x16(_mm256_add_epi16(_mm256_mullo_epi16(wg, f), half));
    const __m256i nb = Divide255x16(_mm256_add_epi16(_mm256_mullo_epi16(wb, f), half));
    return _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(nr, _mm256_set1_epi16(0xF8)), 8),
                                           _mm256_slli_epi16(_mm256_and_si256(ng, _mm256_set1_epi16(0xFC)), 3)),
                           _mm256_srli_epi16(nb, 3));
}

// The same skipping by cell bits as in Fog8; each load takes exactly the sixteen factors of the
// step.
OST_AVX2 inline __m256i Fog16(__m256i v, const TFogFactors& f, size_t i, uint32_t bits) {
    if (bits & 1)
        v = Darken565x16(v, _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(f.first + i))));
    if (bits & 2)
        v = Darken565x16(v, _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(f.second + i))));
    return v;
}

OST_AVX2 inline void Weather16(uint8_t* dst, const uint8_t* under, const uint8_t* weather, const TFogFactors& f,
                               size_t i, uint32_t bits, __m256i key) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weather + 2 * i));
    const __m256i keep = _mm256_cmpeq_epi16(v, key);
    const __m256i u = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(under + 2 * i));
    // The blend chooses by the top bit of each byte. The 16-bit compare sets both bytes of a lane
    // alike, so a pixel is never mixed from two sources.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 2 * i), _mm256_blendv_epi8(Fog16(v, f, i, bits), u, keep));
}

OST_AVX2 void WeatherAvx2(uint8_t* dst, const uint8_t* under, const uint8_t* weather, const TFogFactors& f, size_t n,
                          uint16_t key) {
    // Rows of 8 to 15 pixels get one or two SSE2 steps; shorter ones fall through to the scalar
    // form.
    if (n < 16) return WeatherSse2(dst, under, weather, f, n, key);
    const __m256i k = _mm256_set1_epi16(static_cast<short>(key));
    TCellWalk walk(f);
    size_t i = 0;
    for (; i + 16 <= n; i += 16) Weather16(dst, under, weather, f, i, walk.Bits(i, 16), k);
    // With n = 40 the loop covers pixels 0 to 31 and this step 24 to 39.
    if (i < n) Weather16(dst, under, weather, f, n - 16, CellBits(f, n - 16, 16), k);
}

// ---- AVX-512 (byte and word lanes): thirty-two pixels a step ----

#define OST_AVX512 __attribute__((target("avx512bw,avx512vl")))

OST_AVX512 inline __m512i Divide255x32(__m512i v) {
    return _mm512_srli_epi16(_mm512_mulhi_epu16(v, _mm512_set1_epi16(static_cast<short>(0x8081))), 7);
}

OST_AVX512 inline __m512i Darken565x32(__m512i v, __m512i f) {
    const __m512i half = _mm512_set1_epi16(127);
    const __m512i r = _mm512_srli_epi16(v, 11);
    const __m512i g = _mm512_and_si512(_mm512_srli_epi16(v, 5), _mm512_set1_epi16(0x3F));
    const __m512i b = _mm512_and_si512(v, _mm512_set1_epi16(0x1F));
    const __m512i wr = _mm512_or_si512(_mm512_slli_epi16(r, 3), _mm512_srli_epi16(r, 2));
    const __m512i wg = _mm512_or_si512(_mm512_slli_epi16(g, 2), _mm512_srli_epi16(g, 4));
    const __m512i wb = _mm512_or_si512(_mm512_slli_epi16(b, 3), _mm512_srli_epi16(b, 2));
    const __m512i nr = Divide255x32(_mm512_add_epi16(_mm512_mullo_epi16(wr, f), half));
    const __m512i ng = Divide255x32(_mm512_add_epi16(_mm512_mullo_epi16(wg, f), half));
    const __m512i nb = Divide255x32(_mm512_add_epi16(_mm512_mullo_epi16(wb, f), half));
    return _mm512_or_si512(_mm512_or_si512(_mm512_slli_epi16(_mm512_and_si512(nr, _mm512_set1_epi16(0xF8)), 8),
                                           _mm512_slli_epi16(_mm512_and_si512(ng, _mm512_set1_epi16(0xFC)), 3)),
                           _mm512_srli_epi16(nb, 3));
}

OST_AVX512 inline void Weather32(uint8_t* dst, const uint8_t* under, const uint8_t* weather, const TFogFactors& f,
                                 size_t i, uint32_t bits, __m512i key) {
    __m512i v = _mm512_loadu_si512(weather + 2 * i);
    // The key is compared before v is darkened: a darkened pixel could happen to equal the key, or
    // a key pixel stop matching it.
    const __mmask32 keep = _mm512_cmpeq_epi16_mask(v, key);
    if (bits & 1) v = Darken565x32(v, _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(f.first + i))));
    if (bits & 2)
        v = Darken565x32(v, _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(f.second + i))));
    // A set bit in keep takes the pixel underneath, a clear one the weather.
    _mm512_storeu_si512(dst + 2 * i, _mm512_mask_blend_epi16(keep, v, _mm512_loadu_si512(under + 2 * i)));
}

OST_AVX512 void WeatherAvx512(uint8_t* dst, const uint8_t* under, const uint8_t* weather, const TFogFactors& f,
                              size_t n, uint16_t key) {
    // This is the widest step, so cells must be at least 32 pixels wide for the two-cell lookup to
    // hold.
    if (n < 32) return WeatherAvx2(dst, under, weather, f, n, key);
    const __m512i k = _mm512_set1_epi16(static_cast<short>(key));
    TCellWalk walk(f);
    size_t i = 0;
    for (; i + 32 <= n; i += 32) Weather32(dst, under, weather, f, i, walk.Bits(i, 32), k);
    // With n = 70 the loop stops at 64 and this step covers pixels 38 to 69.
    if (i < n) Weather32(dst, under, weather, f, n - 32, CellBits(f, n - 32, 32), k);
}

#endif

}  // namespace

// Writes n factor bytes for the destination side of the blend and returns whether the source side
// adds nothing, because its texels are all black or its factor is zero. Only then does the blend
// come down to multiplying by the factors. An empty row counts as black.
bool FogFactorsOfTexels(uint8_t* out, const uint8_t* texels, size_t n, uint32_t srcFactor, uint32_t dstFactor,
                        TPixelRowPath path) {
    const TFactorBits bits(dstFactor);
    bool black;
#if defined(__x86_64__)
    // There is no AVX-512 form of this step, so that path uses AVX2 as well; the comparison relies
    // on the order of the path values.
    if (path >= TPixelRowPath::Avx2) {
        black = FactorsAvx2(out, texels, n, bits);
    } else if (path == TPixelRowPath::Sse2) {
        black = FactorsSse2(out, texels, n, bits);
    } else
#endif
    {
        (void)path;
        uint32_t colours = 0;
        black = FactorsScalar(out, texels, n, bits, colours);
    }
    return black || srcFactor == D3DBLEND_ZERO;
}

// Both factor rows need n bytes, and the cells must cover phase + n pixels. The path must be one
// the processor supports, as nothing here checks it.
void FogWeatherRow565(uint8_t* dst, const uint8_t* under, const uint8_t* weather, const TFogFactors& factors, size_t n,
                      uint16_t key, TPixelRowPath path) {
#if defined(__x86_64__)
    if (path >= TPixelRowPath::Avx512) return WeatherAvx512(dst, under, weather, factors, n, key);
    if (path == TPixelRowPath::Avx2) return WeatherAvx2(dst, under, weather, factors, n, key);
    if (path == TPixelRowPath::Sse2) return WeatherSse2(dst, under, weather, factors, n, key);
#else
    (void)path;
#endif
    // Takes any path not handled above, and every path on other processors.
    WeatherScalar(dst, under, weather, factors, n, key);
}

}  // namespace GameData
