// Picture, span, resampling and ARGB conversion kernels against plain
// per-pixel references.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "engine/Gfx/Colors.h"
#include "engine/Gfx/Gfx_asm.h"

namespace {

// Most tests here fill a source with repeatable values, build the expected destination one pixel
// at a time, run the kernel and compare whole buffers. The expected buffer starts as a copy of the
// destination, so bytes the kernel should leave alone are compared too. Get and Put move pixels of
// two to four bytes as plain integers, which lets one reference loop serve several depths. Small
// cases with fixed results back up the computed references.
std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = uint8_t(rng());
    return v;
}

// Assembles the pixel low byte first, so bytes 11 22 33 read with size 3 give 0x00332211. Bits
// above the pixel's width are zero.
uint32_t Get(const std::vector<uint8_t>& v, size_t at, int size) {
    uint32_t p = 0;
    for (int i = 0; i < size; ++i) p |= uint32_t(v[at + i]) << (8 * i);
    return p;
}
// Bits above the pixel's width are dropped: 0xFF112233 written with size 3 reads back as
// 0x00112233.
void Put(std::vector<uint8_t>& v, size_t at, int size, uint32_t p) {
    for (int i = 0; i < size; ++i) v[at + i] = uint8_t(p >> (8 * i));
}

TEST(ColorHelpers, KnownValues) {
    struct Case { uint32_t got, want; } cases[] = {
        {ColorTo565(0xFFFFFF), 0xFFFF},        {ColorTo555(0xFFFFFF), 0x7FFF},
        {Pixel565To555(0xFFFF), 0x7FFF},       {Pixel565ToColor(0xFFFF), 0xF8FCF8},
        {Pixel555ToColor(0x7FFF), 0xF8F8F8},   {ColorTo565(0x808080), 0x8410},
        {Pixel565To555(0x1234FFFF), 0x12347FFF}, {SwapRedBlue(0xAA112233), 0x332211},
        {ColorTo565(0xFF0000), 0xF800},        {ColorTo555(0x00FF00), 0x03E0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
    // Every 16-bit pixel survives a trip through 0x00RRGGBB.
    for (uint32_t p = 0; p < 0x10000; ++p) {
        // The trip is lossless because widening keeps each channel in the top bits of its byte,
        // where narrowing takes it from again.
        ASSERT_EQ(ColorTo565(Pixel565ToColor(p)), p);
        // A 5-5-5 pixel has 15 bits of colour, so values with bit 15 set are not tried.
        if (p < 0x8000) {
            ASSERT_EQ(ColorTo555(Pixel555ToColor(p)), p);
        }
    }
}

// Each picture kernel against a per-pixel reference, with odd sizes, padded
// pitches (the padding must stay untouched) and the documented values.
TEST(PictureKernels, MatchReferenceAndKeepPadding) {
    struct Kernel {
        const char* name;
        void (*fn)(const void*, void*, int, int, ptrdiff_t, ptrdiff_t);
        int srcSize, dstSize;
        // Expected destination pixel for one source pixel. For 565to555 the mask 0xFFC0 drops
        // green's lowest bit before red and green move down by one: 0x07E0 becomes 0x07C0, then
        // 0x03E0.
        uint32_t (*ref)(uint32_t);
    } kernels[] = {
        {"565to555", Convert565To555Rect, 2, 2, [](uint32_t p) { return (p & 0x1F) | ((p & 0xFFC0) >> 1); }},
        {"24to32", Convert24To32Rect, 3, 4, [](uint32_t p) { return p & 0xFFFFFF; }},
        {"32to24", Convert32To24Rect, 4, 3, [](uint32_t p) { return p & 0xFFFFFF; }},
    };
    // Padding is in bytes, not pixels. A 3-wide 16-bit source with 1 byte of padding has a pitch
    // of 7, so its second row starts at an odd offset.
    struct Size { int w, h, srcPad, dstPad; } sizes[] = {{1, 1, 0, 0}, {3, 5, 1, 3}, {17, 2, 7, 0}, {64, 3, 0, 5}};
    for (const Kernel& k : kernels) {
        for (const Size& s : sizes) {
            SCOPED_TRACE(testing::Message() << k.name << " " << s.w << "x" << s.h);
            const ptrdiff_t sp = s.w * k.srcSize + s.srcPad, dp = s.w * k.dstSize + s.dstPad;
            std::vector<uint8_t> src = RandomBytes(sp * s.h, s.w * 31 + s.h);
            std::vector<uint8_t> dst(dp * s.h, 0xCD), want = dst;
            for (int y = 0; y < s.h; ++y)
                for (int x = 0; x < s.w; ++x)
                    Put(want, y * dp + x * k.dstSize, k.dstSize, k.ref(Get(src, y * sp + x * k.srcSize, k.srcSize)));
            k.fn(src.data(), dst.data(), s.w, s.h, sp, dp);
            EXPECT_EQ(dst, want);
        }
    }
    // In place, and the documented values.
    uint16_t px[3] = {0xFFFF, 0x07E0, 0xF81F};
    // Source and destination are the same row here; the pitch of 6 is three 2-byte pixels.
    Convert565To555Rect(px, px, 3, 1, 6, 6);
    EXPECT_EQ(px[0], 0x7FFF);
    EXPECT_EQ(px[1], 0x03E0);
    EXPECT_EQ(px[2], 0x7C1F);
    const uint8_t b24[3] = {0x11, 0x22, 0x33};
    // Starts with all bits set, so the check fails unless the kernel clears the top byte.
    uint32_t p32 = 0xFFFFFFFF;
    Convert24To32Rect(b24, &p32, 1, 1, 3, 4);
    EXPECT_EQ(p32, 0x00332211u);
    p32 = 0xAA332211;
    // The fourth byte is a guard: storing the last pixel as a full 32-bit word would overwrite
    // 0x5A.
    uint8_t out24[4] = {0, 0, 0, 0x5A};
    Convert32To24Rect(&p32, out24, 1, 1, 4, 3);
    EXPECT_EQ(out24[0], 0x11);
    EXPECT_EQ(out24[1], 0x22);
    EXPECT_EQ(out24[2], 0x33);
    EXPECT_EQ(out24[3], 0x5A);
}

// Keyed and keyed-add copies of every depth against a reference loop.
TEST(SpanKernels, KeyedCopiesMatchReference) {
    // Some keys are wider than the pixel. In the plain 16-bit copy 0x1F81F equals no pixel, so
    // even the planted 0xF81F pixels must be copied.
    struct Case { int size; bool add; uint32_t key; uint32_t colour; } cases[] = {
        {2, false, 0xF81F, 0},       {2, false, 0xFFFFFFFF, 0},  {2, false, 0x1F81F, 0},
        {2, true, 0x0000, 0x1000},   {2, true, 0xFFFF0000, 0xFFFF}, {3, false, 0x00112233, 0},
        {3, false, 0xFF112233, 0},   {3, true, 0x000000, 0xF00001}, {4, false, 0xFF00FF00, 0},
        {4, false, 0xFFFFFFFF, 0},   {4, true, 0, 0x01010101},
    };
    for (const Case& c : cases) {
        for (int count : {1, 2, 7, 33}) {
            SCOPED_TRACE(testing::Message() << "size " << c.size << " add " << c.add << " key " << std::hex << c.key
                                            << " count " << std::dec << count);
            std::vector<uint8_t> src = RandomBytes(count * c.size, count + c.size);
            // Plant the key (in the pixel's width) in every third pixel.
            for (int i = 0; i < count; i += 3) Put(src, i * c.size, c.size, c.key);
            // Four extra bytes follow the last pixel to catch writes past the end.
            std::vector<uint8_t> dst = RandomBytes(count * c.size + 4, 99), want = dst;
            // Size 4 is handled apart because shifting a 32-bit value by 32 is undefined.
            const uint32_t widthMask = c.size == 4 ? 0xFFFFFFFF : (1u << (8 * c.size)) - 1;
            // The 16-bit add copy compares only the key's low half, so 0xFFFF0000 acts as key 0.
            // The other kernels compare the whole key.
            const uint32_t key = (c.add && c.size == 2) ? (c.key & 0xFFFF) : c.key;
            for (int i = 0; i < count; ++i) {
                const uint32_t p = Get(src, i * c.size, c.size);
                // The colour is added to the pixel as one number and wraps at the pixel's width,
                // with carries crossing channels: 0x0842 + 0xFFFF gives 0x0841 in 16 bits.
                if (p != key) Put(want, i * c.size, c.size, (c.add ? p + c.colour : p) & widthMask);
            }
            // Packs depth and add flag into one number: 2 bytes without add is 4, 4 bytes with add
            // is 9.
            switch (c.size * 2 + c.add) {
                case 4: KeyedCopy16(src.data(), dst.data(), count, c.key); break;
                case 5: KeyedAddCopy16(src.data(), dst.data(), count, c.key, c.colour); break;
                case 6: KeyedCopy24(src.data(), dst.data(), count, c.key); break;
                case 7: KeyedAddCopy24(src.data(), dst.data(), count, c.key, c.colour); break;
                case 8: KeyedCopy32(src.data(), dst.data(), count, c.key); break;
                case 9: KeyedAddCopy32(src.data(), dst.data(), count, c.key, c.colour); break;
            }
            EXPECT_EQ(dst, want);
        }
    }
    // Glyph rule: 0x0842 + 0x1000 = 0x1842; a key pixel writes nothing.
    uint16_t src[2] = {0x0842, 0x0000}, dst[2] = {0xAAAA, 0xBBBB};
    KeyedAddCopy16(src, dst, 2, 0, 0x1000);
    EXPECT_EQ(dst[0], 0x1842);
    EXPECT_EQ(dst[1], 0xBBBB);
}

TEST(ScaleNearest, MatchesReference) {
    struct Case { int sw, sh, dw, dh; } cases[] = {{4, 4, 2, 2}, {5, 3, 1, 1}, {7, 9, 3, 4}, {3, 2, 8, 5},
                                                  {1, 1, 4, 3}, {64, 48, 40, 40}, {2, 5, 1, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh);
        std::vector<uint32_t> src(c.sw * c.sh);
        // Multiplying by an odd constant modulo 2^32 keeps the pixels distinct, so picking a wrong
        // source pixel shows up.
        for (size_t i = 0; i < src.size(); ++i) src[i] = uint32_t(i) * 2654435761u;
        std::vector<uint32_t> dst(c.dw * c.dh + 1, 0xDEADBEEF), want = dst;
        for (int y = 0; y < c.dh; ++y)
            for (int x = 0; x < c.dw; ++x) {
                // Maps first to first and last to last, rounding down between: 7 columns to 3
                // picks 0, 3 and 6. A single output column takes column 0, which also avoids
                // dividing by zero.
                const int sx = c.dw == 1 ? 0 : x * (c.sw - 1) / (c.dw - 1);
                const int sy = c.dh == 1 ? 0 : y * (c.sh - 1) / (c.dh - 1);
                want[y * c.dw + x] = src[sy * c.sw + sx];
            }
        ScaleNearest32(src.data(), c.sw, c.sh, dst.data(), c.dw, c.dh);
        EXPECT_EQ(dst, want);
    }
    const uint32_t s4[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    uint32_t d2[4];
    // With 4 to 2 each axis picks 0 and 3, so the result is the four corners.
    ScaleNearest32(s4, 4, 4, d2, 2, 2);
    EXPECT_EQ(d2[0], 0u);
    EXPECT_EQ(d2[1], 3u);
    EXPECT_EQ(d2[2], 12u);
    EXPECT_EQ(d2[3], 15u);
}

// Each channel's top bits land in its mask, whatever the mask's position and
// width; channels without a mask vanish.
TEST(ConvertARGB, EveryFormatTakesTheTopBitsOfEachChannel) {
    const TPixelMasks formats[] = {
        {32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000},  // A8R8G8B8
        {32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000},  // A8B8G8R8
        {32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0},           // X8R8G8B8
        {32, 0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000},  // A2R10G10B10
        {32, 0x00007C00, 0x000003E0, 0x0000001F, 0x00008000},  // 5-5-5-1 in a 32-bit pixel
        {16, 0x0F00, 0x00F0, 0x000F, 0xF000},                  // A4R4G4B4
        {16, 0xF800, 0x07E0, 0x001F, 0},                       // R5G6B5
        {16, 0x7C00, 0x03E0, 0x001F, 0x8000},                  // A1R5G5B5
    };
    const std::vector<uint8_t> bytes = RandomBytes(4 * 37, 5);
    for (const TPixelMasks& f : formats) {
        SCOPED_TRACE(testing::Message() << std::hex << f.Red << " " << f.Alpha);
        const int size = f.BitsPerPixel / 8;
        std::vector<uint8_t> dst(37 * size + 2, 0xEE), want = dst;
        for (int i = 0; i < 37; ++i) {
            const uint32_t s = Get(bytes, i * 4, 4);
            uint32_t out = 0;
            const uint32_t masks[4] = {f.Red, f.Green, f.Blue, f.Alpha};
            // Bit positions of the source channels, in the same order as the masks above.
            const int from[4] = {16, 8, 0, 24};
            for (int c = 0; c < 4; ++c) {
                const uint32_t m = masks[c];
                // Skipping is also needed for the scan below, which would find no set bit to stop
                // at in a zero mask.
                if (!m) continue;
                const uint32_t byte = (s >> from[c]) & 0xFF;
                // Position of the mask's lowest set bit and length of its run of ones: 0x07E0
                // gives 5 and 6. This relies on each mask being contiguous.
                int lo = 0, bits = 0;
                while (!(m >> lo & 1)) ++lo;
                while (lo + bits < 32 && (m >> (lo + bits) & 1)) ++bits;
                // Keep the byte's top bits; a wider channel gets the byte at its top.
                const uint64_t v = bits <= 8 ? byte >> (8 - bits) : uint64_t(byte) << (bits - 8);
                // Byte 0xAB under mask 0x0F00 becomes 0xA and lands as 0x0A00. Under the 10-bit
                // mask 0x3FF00000 it becomes 0x2AC and lands as 0x2AC00000.
                out |= uint32_t(v << lo) & m;
            }
            Put(want, i * size, size, out);
        }
        ConvertARGBSpan(bytes.data(), dst.data(), 37, f);
        EXPECT_EQ(dst, want);
    }
}

}  // namespace
