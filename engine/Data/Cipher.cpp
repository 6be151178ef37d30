// The cipher of our data files.
//
// Table: 1024 entries of 64 bits, filled from the fixed seed kCipherSeed with
// the game's deterministic generator NextRandom (never the C library's rand,
// whose sequence differs between C libraries). Entry e takes three draws
// r1, r2, r3 (31 bits each): e = r1 | r2 << 31 | r3 << 62. Read as little-endian
// bytes the table is a keystream of 8192 bytes, ks[0..8191].
//
// Key: k = FNV-1a (32 bits) of the ASCII-lower-cased file name without its
// directory.
//
// Byte rule at absolute file position p (p counted from the file's first byte):
//   x = ks[(p + k) mod 8192]
//   y = ks[((p div 8192) * 0x9E3779B1 + (k div 8192)) mod 8192] xor low byte of (p div 8192)
//   coded = ((plain xor x) + y) mod 256,   plain = ((coded - y) mod 256) xor x
// y is constant over each aligned 8192-byte block, and x runs through the
// keystream contiguously. The keystream is held twice over, end to end, so that
// x of a whole block is one contiguous stretch wherever the key places its
// wrap point: each block is transformed in one run, 16 or 32 bytes at a time,
// with odd bytes only at the ends of a call.
#include "engine/Data/Cipher.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "engine/DPFrame/Random.h"


namespace Data {
namespace {

constexpr uint32_t kSeedLow = 0x4B54534F;   // the fixed seed of the table
constexpr uint32_t kSeedHigh = 0x31544144;
constexpr size_t kTableEntries = 1024;
constexpr size_t kKeystreamBytes = kTableEntries * 8;
constexpr uint64_t kKeystreamMask = kKeystreamBytes - 1;

struct TCipherTable {
    // ks[0..8191] followed by the same bytes again: Keystream[j .. j + 8191]
    // is the keystream read from j onwards, wrapping, for any j < 8192.
    alignas(64) uint8_t Keystream[2 * kKeystreamBytes];

    TCipherTable() {
        uint32_t low = kSeedLow, high = kSeedHigh;
        for (size_t i = 0; i < kTableEntries; ++i) {
            uint64_t r1 = static_cast<uint32_t>(DPFrame::NextRandom(low, high));
            uint64_t r2 = static_cast<uint32_t>(DPFrame::NextRandom(low, high));
            uint64_t r3 = static_cast<uint32_t>(DPFrame::NextRandom(low, high));
            uint64_t entry = r1 | (r2 << 31) | (r3 << 62);
            for (int b = 0; b < 8; ++b) Keystream[i * 8 + b] = static_cast<uint8_t>(entry >> (8 * b));
        }
        std::memcpy(Keystream + kKeystreamBytes, Keystream, kKeystreamBytes);
    }
};

const TCipherTable& Table() {
    static const TCipherTable table;  // built once, thread-safe
    return table;
}

inline uint8_t BlockByte(const uint8_t* ks, uint64_t position, uint32_t key) {
    uint64_t block = position >> 13;
    uint64_t index = (block * 0x9E3779B1u + (key >> 13)) & kKeystreamMask;
    return static_cast<uint8_t>(ks[index] ^ static_cast<uint8_t>(block));
}

template <bool Encipher>
inline uint8_t TransformByte(uint8_t v, uint8_t x, uint8_t y) {
    return Encipher ? static_cast<uint8_t>((v ^ x) + y) : static_cast<uint8_t>((v - y) ^ x);
}

// One stretch of constant y: n bytes from in to out against the keystream
// bytes x. out is in, lies below it, or does not overlap it: every step loads
// its bytes before it stores, and its stores end below the next step's loads.
template <bool Encipher>
void TransformRunBytes(uint8_t* out, const uint8_t* in, size_t n, const uint8_t* x, uint8_t y) {
    for (size_t i = 0; i < n; ++i) out[i] = TransformByte<Encipher>(in[i], x[i], y);
}

#if defined(__x86_64__)
// Sixteen bytes at a time (SSE2, the x86-64 baseline), four lanes per step so
// that loads and stores overlap.
template <bool Encipher>
inline __m128i TransformSse2(__m128i v, __m128i x, __m128i y) {
    return Encipher ? _mm_add_epi8(_mm_xor_si128(v, x), y) : _mm_xor_si128(_mm_sub_epi8(v, y), x);
}

template <bool Encipher>
void TransformRunSse2(uint8_t* out, const uint8_t* in, size_t n, const uint8_t* x, uint8_t y) {
    const __m128i yy = _mm_set1_epi8(static_cast<char>(y));
    size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        auto* o = reinterpret_cast<__m128i*>(out + i);
        const auto* p = reinterpret_cast<const __m128i*>(in + i);
        const auto* k = reinterpret_cast<const __m128i*>(x + i);
        const __m128i v0 = TransformSse2<Encipher>(_mm_loadu_si128(p), _mm_loadu_si128(k), yy);
        const __m128i v1 = TransformSse2<Encipher>(_mm_loadu_si128(p + 1), _mm_loadu_si128(k + 1), yy);
        const __m128i v2 = TransformSse2<Encipher>(_mm_loadu_si128(p + 2), _mm_loadu_si128(k + 2), yy);
        const __m128i v3 = TransformSse2<Encipher>(_mm_loadu_si128(p + 3), _mm_loadu_si128(k + 3), yy);
        _mm_storeu_si128(o, v0);
        _mm_storeu_si128(o + 1, v1);
        _mm_storeu_si128(o + 2, v2);
        _mm_storeu_si128(o + 3, v3);
    }
    for (; i + 16 <= n; i += 16) {
        const auto* p = reinterpret_cast<const __m128i*>(in + i);
        const auto* k = reinterpret_cast<const __m128i*>(x + i);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         TransformSse2<Encipher>(_mm_loadu_si128(p), _mm_loadu_si128(k), yy));
    }
    TransformRunBytes<Encipher>(out + i, in + i, n - i, x + i, y);
}

// Thirty-two bytes at a time where the processor has AVX2 (chosen at run
// time). The odd bytes at the end are done here too, in the same encoding:
// handing them to the SSE2 form would run legacy SSE instructions while the
// upper halves of the registers are in use, which costs this processor about
// a hundred nanoseconds each time, more than a small read itself.
template <bool Encipher>
__attribute__((target("avx2"))) inline __m256i TransformAvx2(__m256i v, __m256i x, __m256i y) {
    return Encipher ? _mm256_add_epi8(_mm256_xor_si256(v, x), y) : _mm256_xor_si256(_mm256_sub_epi8(v, y), x);
}

template <bool Encipher>
__attribute__((target("avx2"))) void TransformRunAvx2(uint8_t* out, const uint8_t* in, size_t n, const uint8_t* x,
                                                      uint8_t y) {
    const __m256i yy = _mm256_set1_epi8(static_cast<char>(y));
    size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        auto* o = reinterpret_cast<__m256i*>(out + i);
        const auto* p = reinterpret_cast<const __m256i*>(in + i);
        const auto* k = reinterpret_cast<const __m256i*>(x + i);
        const __m256i v0 = TransformAvx2<Encipher>(_mm256_loadu_si256(p), _mm256_loadu_si256(k), yy);
        const __m256i v1 = TransformAvx2<Encipher>(_mm256_loadu_si256(p + 1), _mm256_loadu_si256(k + 1), yy);
        _mm256_storeu_si256(o, v0);
        _mm256_storeu_si256(o + 1, v1);
    }
    if (i + 32 <= n) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
        const __m256i k = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), TransformAvx2<Encipher>(v, k, yy));
        i += 32;
    }
    if (i + 16 <= n) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        const __m128i k = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i));
        const __m128i y16 = _mm256_castsi256_si128(yy);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), TransformSse2<Encipher>(v, k, y16));
        i += 16;
    }
    for (; i < n; ++i) out[i] = TransformByte<Encipher>(in[i], x[i], y);
}
#endif

template <bool Encipher>
void TransformRun(TCipherLanes lanes, uint8_t* out, const uint8_t* in, size_t n, const uint8_t* x, uint8_t y) {
    switch (lanes) {
#if defined(__x86_64__)
        case TCipherLanes::Avx2: TransformRunAvx2<Encipher>(out, in, n, x, y); return;
        case TCipherLanes::Sse2: TransformRunSse2<Encipher>(out, in, n, x, y); return;
#endif
        default: TransformRunBytes<Encipher>(out, in, n, x, y); return;
    }
}

template <bool Encipher>
void Transform(TCipherLanes lanes, uint8_t* out, const uint8_t* in, size_t n, uint64_t p, uint32_t key) {
    const uint8_t* ks = Table().Keystream;
    while (n > 0) {
        const uint64_t toBlockEnd = kKeystreamBytes - (p & kKeystreamMask);
        const uint64_t run = n < toBlockEnd ? n : toBlockEnd;
        TransformRun<Encipher>(lanes, out, in, static_cast<size_t>(run), ks + ((p + key) & kKeystreamMask),
                               BlockByte(ks, p, key));
        out += run;
        in += run;
        n -= static_cast<size_t>(run);
        p += run;
    }
}

}  // namespace

void BuildCipherTable() { (void)Table(); }

uint32_t CipherKeyFor(std::string_view fileName) {
    size_t start = fileName.find_last_of("\\/");
    std::string_view name = start == std::string_view::npos ? fileName : fileName.substr(start + 1);
    uint32_t hash = 2166136261u;
    for (char c : name) {
        unsigned char b = static_cast<unsigned char>(c);
        if (b >= 'A' && b <= 'Z') b = static_cast<unsigned char>(b + ('a' - 'A'));
        hash = (hash ^ b) * 16777619u;
    }
    return hash;
}

bool CipherLanesAvailable(TCipherLanes lanes) {
    switch (lanes) {
        case TCipherLanes::Bytes: return true;
#if defined(__x86_64__)
        case TCipherLanes::Sse2: return true;
        case TCipherLanes::Avx2: return __builtin_cpu_supports("avx2");
#endif
        default: return false;
    }
}

TCipherLanes BestCipherLanes() {
    static const TCipherLanes best = CipherLanesAvailable(TCipherLanes::Avx2)   ? TCipherLanes::Avx2
                                     : CipherLanesAvailable(TCipherLanes::Sse2) ? TCipherLanes::Sse2
                                                                                : TCipherLanes::Bytes;
    return best;
}

void EncipherBlock(uint8_t* data, size_t count, uint64_t position, uint32_t key, TCipherLanes lanes) {
    Transform<true>(lanes, data, data, count, position, key);
}

void DecipherBlock(uint8_t* data, size_t count, uint64_t position, uint32_t key, TCipherLanes lanes) {
    Transform<false>(lanes, data, data, count, position, key);
}

void DecipherCopy(uint8_t* out, const uint8_t* in, size_t count, uint64_t position, uint32_t key, TCipherLanes lanes) {
    Transform<false>(lanes, out, in, count, position, key);
}

uint8_t EncipherByte(uint8_t plain, uint64_t position, uint32_t key) {
    const uint8_t* ks = Table().Keystream;
    return TransformByte<true>(plain, ks[(position + key) & kKeystreamMask], BlockByte(ks, position, key));
}

uint8_t DecipherByte(uint8_t coded, uint64_t position, uint32_t key) {
    const uint8_t* ks = Table().Keystream;
    return TransformByte<false>(coded, ks[(position + key) & kKeystreamMask], BlockByte(ks, position, key));
}

}  // namespace Data
