// Software blending: the integer channel blend against a double-precision
// reference over every destination, source and alpha value, and the row
// blenders against a per-pixel reference on 5-6-5, 5-5-5 and 32-bit rows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "engine/Gfx/Colors.h"
#include "engine/Gfx/Gfx_asm.h"

namespace {

// The blends in real numbers, truncated toward zero. Each is evaluated as one
// quotient of integers, which a double holds closely enough that truncation
// is exact (a non-integral quotient n / 510 is at least 1/510 from an integer).
double Exact(uint32_t mode, int d, int s, int a) {
    double v;
    if (mode == kBlendPremultiplied)
        v = (2.0 * d * (255 - a) + 255.0) / 510.0 + s;  // dst (1 - a/255) + 0.5 + src
    else if (mode == kBlendAdditive)
        v = double(s) * a / 255.0 + d;  // src a/255 + dst
    else
        v = (double(d) * (255 - a) + double(s) * a) / 255.0;  // dst (1 - a/255) + src a/255
    return std::min(std::trunc(v), 255.0);
}

// The same formulas written term by term in floating point, as a naive
// version would: its rounding can land just below an integral result.
double Naive(uint32_t mode, int d, int s, int a) {
    const double fa = a / 255.0;
    double v;
    if (mode == kBlendPremultiplied) v = d * (1 - fa) + 0.5 + s;
    else if (mode == kBlendAdditive) v = s * fa + d;
    else v = d * (1 - fa) + s * fa;
    return std::min(std::trunc(v), 255.0);
}

TEST(Blend, IntegerChannelsEqualTheRealValuedBlendEverywhere) {
    for (uint32_t mode : {kBlendPremultiplied, kBlendAdditive, kBlendAlpha, 0x80u}) {
        int64_t naiveDiffers = 0;
        for (int a = 0; a < 256; ++a)
            for (int d = 0; d < 256; ++d)
                for (int s = 0; s < 256; ++s) {
                    const double want = Exact(mode, d, s, a);
                    const uint32_t got = BlendChannel(mode, d, s, a);
                    if (got != uint32_t(want)) {
                        FAIL() << "mode " << mode << " a " << a << " d " << d << " s " << s << " got " << got
                               << " want " << want;
                    }
                    // Where a term-by-term floating version differs, it is only
                    // by falling one below an exactly integral result.
                    const double naive = Naive(mode, d, s, a);
                    if (naive != want) {
                        ++naiveDiffers;
                        ASSERT_EQ(naive, want - 1) << "a " << a << " d " << d << " s " << s;
                    }
                }
        RecordProperty("naive_differs_mode_" + std::to_string(mode), std::to_string(naiveDiffers));
    }
    // Equal colours blended by alpha stay the same colour.
    for (int a = 0; a < 256; ++a)
        for (int c = 0; c < 256; ++c) ASSERT_EQ(BlendChannel(kBlendAlpha, c, c, a), uint32_t(c));
}

uint32_t RefPixel(uint32_t mode, uint32_t dst, uint32_t src) {
    const int a = src >> 24;
    uint32_t out = 0;
    for (int shift : {16, 8, 0})
        out |= uint32_t(Exact(mode, (dst >> shift) & 0xFF, (src >> shift) & 0xFF, a)) << shift;
    return out;
}

TEST(Blend, RowsMatchReferenceOnEveryDestinationLayout) {
    std::mt19937 rng(3);
    for (uint32_t mode : {kBlendPremultiplied, kBlendAdditive, kBlendAlpha}) {
        for (int count : {1, 2, 9, 64}) {
            std::vector<uint32_t> src(count);
            for (auto& p : src) {
                p = rng();
                if (rng() % 4 == 0) p &= 0x00FFFFFF;  // fully transparent
                if (rng() % 4 == 0) p |= 0xFF000000;  // opaque
            }
            for (bool is565 : {true, false}) {
                SCOPED_TRACE(testing::Message() << "mode " << mode << " count " << count << " 565 " << is565);
                std::vector<uint16_t> dst(count + 1), want;
                for (auto& p : dst) p = uint16_t(is565 ? rng() : rng() & 0x7FFF);
                want = dst;
                for (int i = 0; i < count; ++i) {
                    const uint32_t c = RefPixel(mode, is565 ? Pixel565ToColor(want[i]) : Pixel555ToColor(want[i]), src[i]);
                    want[i] = uint16_t(is565 ? ColorTo565(c) : ColorTo555(c));
                }
                BlendRow16(src.data(), dst.data(), count, mode, is565);
                EXPECT_EQ(dst, want);
            }
            std::vector<uint32_t> dst32(count + 1), want32;
            for (auto& p : dst32) p = rng();
            want32 = dst32;
            for (int i = 0; i < count; ++i) want32[i] = RefPixel(mode, want32[i], src[i]);
            BlendRow32(src.data(), dst32.data(), count, mode);
            EXPECT_EQ(dst32, want32);
        }
    }
}

}  // namespace
