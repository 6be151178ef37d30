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
// keystream contiguously, so whole blocks are transformed sixteen bytes at a time.
#include "engine/Data/Cipher.h"

#include <cstring>

#include "engine/DPFrame/Random.h"


namespace Data {
namespace {

constexpr uint32_t kSeedLow = 0x4B54534F;   // the fixed seed of the table
constexpr uint32_t kSeedHigh = 0x31544144;
constexpr size_t kTableEntries = 1024;
constexpr size_t kKeystreamBytes = kTableEntries * 8;
constexpr uint64_t kKeystreamMask = kKeystreamBytes - 1;

struct TCipherTable {
    uint8_t Keystream[kKeystreamBytes];

    TCipherTable() {
        uint32_t low = kSeedLow, high = kSeedHigh;
        for (size_t i = 0; i < kTableEntries; ++i) {
            uint64_t r1 = static_cast<uint32_t>(DPFrame::NextRandom(low, high));
            uint64_t r2 = static_cast<uint32_t>(DPFrame::NextRandom(low, high));
            uint64_t r3 = static_cast<uint32_t>(DPFrame::NextRandom(low, high));
            uint64_t entry = r1 | (r2 << 31) | (r3 << 62);
            for (int b = 0; b < 8; ++b) Keystream[i * 8 + b] = static_cast<uint8_t>(entry >> (8 * b));
        }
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

// Sixteen byte lanes at a time (plain SSE2 on x86-64, NEON on ARM); byte
// arithmetic wraps per lane.
typedef uint8_t TLanes __attribute__((vector_size(16)));

template <bool Encipher>
void TransformRun(uint8_t* d, size_t n, const uint8_t* x, uint8_t y) {
    TLanes yy;
    for (int i = 0; i < 16; ++i) yy[i] = y;
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        TLanes v, k;
        std::memcpy(&v, d + i, 16);
        std::memcpy(&k, x + i, 16);
        v = Encipher ? static_cast<TLanes>((v ^ k) + yy) : static_cast<TLanes>((v - yy) ^ k);
        std::memcpy(d + i, &v, 16);
    }
    for (; i < n; ++i)
        d[i] = Encipher ? static_cast<uint8_t>((d[i] ^ x[i]) + y) : static_cast<uint8_t>((d[i] - y) ^ x[i]);
}

template <bool Encipher>
void Transform(uint8_t* d, size_t n, uint64_t p, uint32_t key) {
    const uint8_t* ks = Table().Keystream;
    while (n > 0) {
        uint64_t toBlockEnd = kKeystreamBytes - (p & kKeystreamMask);
        uint64_t j = (p + key) & kKeystreamMask;
        uint64_t toKeystreamEnd = kKeystreamBytes - j;
        uint64_t run = n;
        if (run > toBlockEnd) run = toBlockEnd;
        if (run > toKeystreamEnd) run = toKeystreamEnd;
        TransformRun<Encipher>(d, static_cast<size_t>(run), ks + j, BlockByte(ks, p, key));
        d += run;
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

void EncipherBlock(uint8_t* data, size_t count, uint64_t position, uint32_t key) {
    Transform<true>(data, count, position, key);
}

void DecipherBlock(uint8_t* data, size_t count, uint64_t position, uint32_t key) {
    Transform<false>(data, count, position, key);
}

uint8_t EncipherByte(uint8_t plain, uint64_t position, uint32_t key) {
    const uint8_t* ks = Table().Keystream;
    uint8_t x = ks[(position + key) & kKeystreamMask];
    return static_cast<uint8_t>((plain ^ x) + BlockByte(ks, position, key));
}

uint8_t DecipherByte(uint8_t coded, uint64_t position, uint32_t key) {
    const uint8_t* ks = Table().Keystream;
    uint8_t x = ks[(position + key) & kKeystreamMask];
    return static_cast<uint8_t>(static_cast<uint8_t>(coded - BlockByte(ks, position, key)) ^ x);
}

}  // namespace Data
