// The fog's factors: a black texel's factor darkens a pixel exactly as the
// display's blend does, the weather row blends through two factors in order
// and keeps the pixel under its key, and every row path gives the same bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/display/Direct3D.h"
#include "platform/display/PixelRows.h"
#include "world/FogFactors.h"

namespace {

using namespace GameData;

const TPixelRowPath kPaths[] = {TPixelRowPath::Scalar, TPixelRowPath::Sse2, TPixelRowPath::Avx2,
                                TPixelRowPath::Avx512};

std::vector<uint8_t> Pixels(const std::vector<uint16_t>& p) {
    std::vector<uint8_t> bytes(p.size() * 2);
    std::memcpy(bytes.data(), p.data(), bytes.size());
    return bytes;
}

// The display's own blend of one black texel of each alpha over each pixel,
// against the factor of that texel darkening it (premultiplied and
// alpha-blended factors alike).
TEST(FogFactors, AFactorDarkensAsTheDisplayBlendsABlackTexel) {
    for (const auto& [sf, df] : {std::pair{D3DBLEND_ONE, D3DBLEND_INVSRCALPHA},
                                std::pair{D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA}, std::pair{D3DBLEND_ONE, D3DBLEND_ONE},
                                std::pair{D3DBLEND_ZERO, D3DBLEND_SRCALPHA}}) {
        SCOPED_TRACE(std::to_string(sf) + " " + std::to_string(df));
        std::vector<uint32_t> texels(256);
        for (uint32_t a = 0; a < 256; ++a) texels[a] = a << 24;
        for (TPixelRowPath path : kPaths) {
            if (!PixelRowPathAvailable(path)) continue;
            std::vector<uint8_t> factors(256);
            ASSERT_TRUE(FogFactorsOfTexels(factors.data(), reinterpret_cast<const uint8_t*>(texels.data()), 256, sf, df,
                                           path));
            const std::vector<uint8_t> clear(256, 255), cells(8, 3);
            for (uint32_t v = 0; v < 65536; v += 7) {
                std::vector<uint16_t> blended(256, uint16_t(v)), weather(256, uint16_t(v)), fogged(256, 0), under(256, 1);
                BlendRow16(reinterpret_cast<uint8_t*>(blended.data()), reinterpret_cast<const uint8_t*>(texels.data()),
                           256, TPixelLayout16::R5G6B5, sf, df, TPixelRowPath::Scalar);
                const uint16_t key = uint16_t(v + 1);
                FogWeatherRow565(reinterpret_cast<uint8_t*>(fogged.data()), reinterpret_cast<const uint8_t*>(under.data()),
                                 reinterpret_cast<const uint8_t*>(weather.data()),
                                 TFogFactors{factors.data(), clear.data(), cells.data(), 0}, 256, key, path);
                ASSERT_EQ(fogged, blended) << "pixel " << v;
            }
        }
    }
}

TEST(FogFactors, ATexelWithColourIsRefusedUnlessItsSourceFactorIsZero) {
    std::vector<uint32_t> texels(40, 0x80000000u);
    texels[37] = 0x80000100u;
    std::vector<uint8_t> factors(40);
    for (TPixelRowPath path : kPaths) {
        if (!PixelRowPathAvailable(path)) continue;
        const auto* t = reinterpret_cast<const uint8_t*>(texels.data());
        EXPECT_FALSE(FogFactorsOfTexels(factors.data(), t, 40, D3DBLEND_ONE, D3DBLEND_INVSRCALPHA, path));
        EXPECT_TRUE(FogFactorsOfTexels(factors.data(), t, 37, D3DBLEND_ONE, D3DBLEND_INVSRCALPHA, path));
        EXPECT_TRUE(FogFactorsOfTexels(factors.data(), t, 40, D3DBLEND_ZERO, D3DBLEND_INVSRCALPHA, path));
    }
}

// Two factors in order with the 5-6-5 rounding between them, the key, cells
// whose clear bits stand for factors of 255, rows of every length and phase:
// each path gives the scalar bytes, and the scalar bytes are two blends.
TEST(FogFactors, EveryPathGivesTheSameWeatherRows) {
    std::mt19937 rng(3);
    const size_t kMost = 300;
    std::vector<uint32_t> texels(kMost);
    std::vector<uint8_t> first(kMost + 80), second(kMost + 80), cells(16);
    std::vector<uint16_t> under(kMost), weather(kMost);
    for (int round = 0; round < 400; ++round) {
        const size_t n = rng() % kMost + 1, phase = rng() % 40;
        const uint16_t key = uint16_t(rng() % 4);
        for (uint8_t& c : cells) c = uint8_t(rng() % 4);
        for (size_t i = 0; i < first.size(); ++i) {
            const uint8_t bits = cells[(phase + i) / kFogFactorCell];
            first[i] = bits & 1 ? uint8_t(rng()) : 255;
            second[i] = bits & 2 ? uint8_t(rng() % 3 == 0 ? 0 : rng()) : 255;
        }
        for (size_t i = 0; i < n; ++i) {
            under[i] = uint16_t(rng());
            weather[i] = rng() % 3 ? key : uint16_t(rng());
        }
        const TFogFactors f{first.data(), second.data(), cells.data(), phase};
        std::vector<uint16_t> expected(n, 0x1234);
        FogWeatherRow565(reinterpret_cast<uint8_t*>(expected.data()), reinterpret_cast<const uint8_t*>(under.data()),
                         reinterpret_cast<const uint8_t*>(weather.data()), f, n, key, TPixelRowPath::Scalar);
        // The scalar bytes: the texels of the two factors blended in turn.
        std::vector<uint16_t> blended(weather.begin(), weather.begin() + long(n));
        for (const std::vector<uint8_t>* plane : {&first, &second}) {
            for (size_t i = 0; i < n; ++i) texels[i] = uint32_t(255 - (*plane)[i]) << 24;
            BlendRow16(reinterpret_cast<uint8_t*>(blended.data()), reinterpret_cast<const uint8_t*>(texels.data()), n,
                       TPixelLayout16::R5G6B5, D3DBLEND_ONE, D3DBLEND_INVSRCALPHA, TPixelRowPath::Scalar);
        }
        for (size_t i = 0; i < n; ++i)
            if (weather[i] == key) blended[i] = under[i];
        ASSERT_EQ(expected, blended) << "round " << round;
        for (TPixelRowPath path : kPaths) {
            if (!PixelRowPathAvailable(path)) continue;
            std::vector<uint16_t> got(n, 0x4321);
            FogWeatherRow565(reinterpret_cast<uint8_t*>(got.data()), reinterpret_cast<const uint8_t*>(under.data()),
                             reinterpret_cast<const uint8_t*>(weather.data()), f, n, key, path);
            ASSERT_EQ(Pixels(got), Pixels(expected)) << "round " << round << ", path " << int(path);
        }
    }
}

}  // namespace
