// LZRW1-KH: hand-made blocks with known output, round trips through our
// compressor, and hostile input that must be rejected without reading or
// writing outside the given buffers (each buffer has its exact size, so the
// sanitizer build catches any stray access).
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "engine/Gfx/KH.h"
#include "tools/kit/Lzrw1Kh.h"

namespace {

using Bytes = std::vector<uint8_t>;

int64_t Decode(const Bytes& block, Bytes& out) {
    return LZRW1KHDecompress(block.data(), block.size(), out.data(), out.size());
}

// The list is sized once and filled: appending to a two-byte vector made
// GCC 12's -O3 report a false -Warray-bounds inside std::vector.
Bytes Chunk(const Bytes& block) {
    Bytes list(2 + block.size());
    list[0] = uint8_t(block.size());
    list[1] = uint8_t(block.size() >> 8);
    std::copy(block.begin(), block.end(), list.begin() + 2);
    return list;
}

TEST(Lzrw, HandMadeBlocksDecodeAsDocumented) {
    struct Case { const char* name; Bytes block; Bytes want; } cases[] = {
        {"empty", {}, {}},
        {"flag only", {0x40}, {}},
        {"stored", {0x80, 1, 2, 3, 4}, {1, 2, 3, 4}},
        // literal 'A', then a copy at offset 1 of 18 bytes
        {"overlapping copy", {0x40, 0x40, 0x00, 'A', 0x00, 0x1F}, Bytes(19, 'A')},
        {"short run", {0x40, 0x80, 0x00, 0x00, 0x00, 0x00, 0x41}, Bytes(16, 0x41)},
        {"long run", {0x40, 0x80, 0x00, 0x00, 0x01, 0x00, 0x41}, Bytes(272, 0x41)},
        {"longest run", {0x40, 0x80, 0x00, 0x00, 0x0F, 0xFF, 0x07}, Bytes(4111, 0x07)},
        // literals a b c, then copy offset 3 length 3: abcabc; the control's
        // unused low bits do not matter once the block ends
        {"copy mid group", {0x40, 0x10, 0x0F, 'a', 'b', 'c', 0x00, 0x30}, {'a', 'b', 'c', 'a', 'b', 'c'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes out(c.want.size());
        EXPECT_EQ(Decode(c.block, out), int64_t(c.want.size()));
        EXPECT_EQ(out, c.want);
    }
    // Seventeen literals need a second control word.
    Bytes block{0x40, 0x00, 0x00};
    for (int i = 0; i < 16; ++i) block.push_back(uint8_t(i));
    block.insert(block.end(), {0x00, 0x00, 99});
    Bytes out(17);
    ASSERT_EQ(Decode(block, out), 17);
    EXPECT_EQ(out[16], 99);

    // A chunk list decodes to the concatenation; a list length of 0 writes nothing.
    Bytes list = Chunk({0x80, 'x', 'y'});
    const Bytes second = Chunk({0x40, 0x80, 0x00, 0x00, 0x00, 0x00, 'z'});
    list.insert(list.end(), second.begin(), second.end());
    Bytes all(18);
    ASSERT_EQ(LZRW1KHDecompressChunks(list.data(), list.size(), all.data(), all.size()), 18);
    EXPECT_EQ(std::string(all.begin(), all.end()), "xy" + std::string(16, 'z'));
    EXPECT_EQ(LZRW1KHDecompressChunks(list.data(), 0, all.data(), all.size()), 0);
    EXPECT_TRUE(LZRW1KHDecompressExact(list.data(), list.size(), all.data(), 18));
    EXPECT_FALSE(LZRW1KHDecompressExact(list.data(), list.size(), all.data(), 17));  // a row of the wrong width
    Bytes wide(19);
    EXPECT_FALSE(LZRW1KHDecompressExact(list.data(), list.size(), wide.data(), 19));
}

Bytes SpriteLikePixels(int width, int height, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes out;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint16_t p = (x / 8 + y / 8) % 3 == 0 ? 0xF81F : uint16_t((x * 3 + y) << 5 | (y & 31));
            if (rng() % 16 == 0) p = uint16_t(rng());
            out.push_back(uint8_t(p));
            out.push_back(uint8_t(p >> 8));
        }
    return out;
}

TEST(Lzrw, RoundTripsThroughOurCompressor) {
    std::mt19937 rng(11);
    Bytes random(5000);
    for (auto& b : random) b = uint8_t(rng());
    std::string text;
    while (text.size() < 20000) text += "The quick brown fox jumps over the lazy dog. ";
    struct Case { const char* name; Bytes data; size_t chunk; } cases[] = {
        {"empty", {}, 16384},
        {"one byte", {42}, 16384},
        {"random (stored)", random, 16384},
        {"zeros", Bytes(100000, 0), 16384},
        {"run boundaries", Bytes(4111 * 3 + 15, 9), 65534},
        {"text", Bytes(text.begin(), text.end()), 16384},
        {"text in tiny chunks", Bytes(text.begin(), text.begin() + 999), 7},
        {"single-byte chunks", Bytes(text.begin(), text.begin() + 50), 1},
        {"sprite pixels", SpriteLikePixels(640, 480, 3), 16384},
        {"largest chunks", SpriteLikePixels(400, 300, 4), 65534},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes list = kit::LzrwCompressChunks(c.data.data(), c.data.size(), c.chunk);
        Bytes out(c.data.size());
        ASSERT_EQ(LZRW1KHDecompressChunks(list.data(), list.size(), out.data(), out.size()), int64_t(c.data.size()));
        EXPECT_EQ(out, c.data);
        EXPECT_LE(list.size(), c.data.size() + 3 * ((c.data.size() + c.chunk - 1) / c.chunk));
        // Exactly one byte too little room is rejected.
        if (!c.data.empty()) {
            Bytes small(c.data.size() - 1);
            EXPECT_EQ(LZRW1KHDecompressChunks(list.data(), list.size(), small.data(), small.size()), kLzrwInvalid);
        }
    }
    // Repetitive data really compresses.
    EXPECT_LT(kit::LzrwCompressChunks(reinterpret_cast<const uint8_t*>(text.data()), text.size()).size(),
              text.size() / 4);
    const Bytes pixels = SpriteLikePixels(200, 100, 1);
    EXPECT_THROW(kit::LzrwCompressChunks(pixels.data(), pixels.size(), 65535), std::invalid_argument);
}

// A random block of every kind of item (strings of literals, copies of every
// length at short and long offsets, overlapping ones included, and runs),
// with the bytes it must decode to, made item by item as the format reads.
struct TItemBlock {
    Bytes block{0x40}, plain;
};

TItemBlock RandomItems(std::mt19937& rng, size_t items) {
    TItemBlock b;
    size_t slot = 0;
    for (size_t i = 0; i < items; ++i) {
        if (i % 16 == 0) {
            slot = b.block.size();
            b.block.insert(b.block.end(), {0, 0});
        }
        const uint32_t kind = rng() % 10;
        if (kind < 5 || b.plain.empty()) {  // literal
            const uint8_t v = uint8_t(rng());
            b.block.push_back(v);
            b.plain.push_back(v);
            continue;
        }
        b.block[slot + (i % 16) / 8] |= uint8_t(0x80 >> (i % 8));
        if (kind < 9) {  // copy: short offsets often, so that copies overlap
            const size_t n = 3 + rng() % 16;
            size_t offset = kind < 7 ? 1 + rng() % 20 : 1 + rng() % 4095;
            if (offset > b.plain.size()) offset = b.plain.size();
            b.block.push_back(uint8_t(offset >> 4));
            b.block.push_back(uint8_t((offset & 15) << 4 | (n - 3)));
            for (size_t k = 0; k < n; ++k) b.plain.push_back(b.plain[b.plain.size() - offset]);
        } else {  // run
            const size_t n = 16 + (rng() % 4 == 0 ? rng() % 4096 : rng() % 40);
            const uint8_t v = uint8_t(rng());
            b.block.insert(b.block.end(), {0, uint8_t((n - 16) >> 8), uint8_t(n - 16), v});
            b.plain.insert(b.plain.end(), n, v);
        }
    }
    return b;
}

TEST(Lzrw, EveryItemMixDecodesAsWrittenWhateverTheRoom) {
    std::mt19937 rng(21);
    for (int trial = 0; trial < 400; ++trial) {
        SCOPED_TRACE(trial);
        // Lengths that end blocks mid-group and on a group's last item.
        const size_t items = trial < 40 ? size_t(trial) + 1 : 1 + rng() % 600;
        const TItemBlock b = RandomItems(rng, items);
        // Exact room, a little more, and far more (decoding ends in the
        // middle of the capacity).
        for (size_t extra : {size_t(0), size_t(1 + rng() % 40), size_t(5000)}) {
            Bytes out(b.plain.size() + extra);
            ASSERT_EQ(Decode(b.block, out), int64_t(b.plain.size()));
            ASSERT_TRUE(std::equal(b.plain.begin(), b.plain.end(), out.begin()));
        }
        // One byte too little room is rejected.
        Bytes small(b.plain.size() - 1);
        ASSERT_EQ(Decode(b.block, small), kLzrwInvalid);
    }
    // A copy reaching one byte before the start, after whole groups of
    // literals, copies and runs.
    TItemBlock b;
    do b = RandomItems(rng, 16 * 12);
    while (b.plain.size() >= 4095);
    Bytes block = b.block;
    block.insert(block.end(), {0x80, 0x00, uint8_t((b.plain.size() + 1) >> 4), uint8_t(((b.plain.size() + 1) & 15) << 4)});
    Bytes out(b.plain.size() + 100);
    EXPECT_EQ(Decode(block, out), kLzrwInvalid);
}

TEST(Lzrw, HostileInputIsRejected) {
    struct Case { const char* name; Bytes block; size_t capacity; } cases[] = {
        {"control word cut", {0x40, 0x00}, 16},
        {"control word without item", {0x40, 0x00, 0x00}, 16},
        {"copy pair cut", {0x40, 0x80, 0x00, 0x00}, 16},
        {"run cut", {0x40, 0x80, 0x00, 0x00, 0x00, 0x00}, 64},
        {"copy before output start", {0x40, 0x40, 0x00, 'A', 0x00, 0x20}, 64},
        {"copy with no output yet", {0x40, 0x80, 0x00, 0x00, 0x10}, 64},
        {"literal past capacity", {0x40, 0x00, 0x00, 1, 2, 3}, 2},
        {"copy past capacity", {0x40, 0x40, 0x00, 'A', 0x00, 0x1F}, 18},
        {"run past capacity", {0x40, 0x80, 0x00, 0x00, 0x00, 0x00, 0x41}, 15},
        {"stored past capacity", {0x80, 1, 2, 3}, 2},
        {"second group cut", {0x40, 0x00, 0x00, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0x80}, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes out(c.capacity);
        EXPECT_EQ(Decode(c.block, out), kLzrwInvalid);
        const Bytes list = Chunk(c.block);
        EXPECT_EQ(LZRW1KHDecompressChunks(list.data(), list.size(), out.data(), out.size()), kLzrwInvalid);
    }
    struct ListCase { const char* name; Bytes list; } lists[] = {
        {"length byte alone", {0x05}},
        {"chunk past list", {0x05, 0x00, 0x80, 1, 2}},
        {"huge chunk length", {0xFF, 0xFF, 0x80}},
        {"good chunk then a stray byte", {0x02, 0x00, 0x80, 7, 0x01}},
    };
    for (const ListCase& c : lists) {
        SCOPED_TRACE(c.name);
        Bytes out(64);
        EXPECT_EQ(LZRW1KHDecompressChunks(c.list.data(), c.list.size(), out.data(), out.size()), kLzrwInvalid);
    }

    // Every cut of a valid compressed list, and random damage to it: each
    // decode either is rejected or stays within the output.
    const Bytes pixels = SpriteLikePixels(64, 32, 8);
    const Bytes list = kit::LzrwCompressChunks(pixels.data(), pixels.size(), 1000);
    for (size_t cut = 0; cut < list.size(); ++cut) {
        const Bytes part(list.begin(), list.begin() + cut);
        Bytes out(pixels.size());
        const int64_t n = LZRW1KHDecompressChunks(part.data(), part.size(), out.data(), out.size());
        ASSERT_TRUE(n == kLzrwInvalid || (n >= 0 && n < int64_t(pixels.size()))) << "cut " << cut;
    }
    std::mt19937 rng(5);
    for (int trial = 0; trial < 3000; ++trial) {
        Bytes damaged = list;
        for (int k = 0; k < 1 + int(rng() % 4); ++k) damaged[rng() % damaged.size()] = uint8_t(rng());
        Bytes out(pixels.size());
        const int64_t n = LZRW1KHDecompressChunks(damaged.data(), damaged.size(), out.data(), out.size());
        ASSERT_TRUE(n == kLzrwInvalid || (n >= 0 && n <= int64_t(out.size())));
        Bytes garbage(1 + rng() % 300);
        for (auto& b : garbage) b = uint8_t(rng());
        Bytes small(rng() % 5000);
        const int64_t m = LZRW1KHDecompress(garbage.data(), garbage.size(), small.data(), small.size());
        ASSERT_TRUE(m == kLzrwInvalid || (m >= 0 && m <= int64_t(small.size())));
    }
}

}  // namespace
