// Whole headless frames against stored reference pictures: 800 x 600 PNG
// files of the 5-6-5 pixels widened to 8 bits a channel (so that they read
// back exactly). With OST_WRITE_REFERENCES=FOLDER the frames are written
// there instead and the check is skipped: after a deliberate change of a
// look, write them anew, look at them and copy them over the stored ones.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/Gfx/Colors.h"
#include "tests/engine/Gfx/Sprites/SpriteFixture.h"
#include "tools/kit/PngImage.h"

namespace menutest {

inline uint32_t Widen565(uint16_t p) {
    const uint32_t r = (p >> 11) & 31, g = (p >> 5) & 63, b = p & 31;
    return 0xFF000000u | (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2);
}

// The frame against folder/name.png.
inline void ExpectReferenceFrame(const std::vector<uint16_t>& pixels, const std::string& folder,
                                 const std::string& name) {
    ASSERT_EQ(pixels.size(), size_t(800 * 600));
    if (const char* out = std::getenv("OST_WRITE_REFERENCES")) {
        kit::TArgbImage image(800, 600);
        for (size_t i = 0; i < pixels.size(); ++i) image.Pixels[i] = Widen565(pixels[i]);
        kit::WritePng(std::string(out) + "/" + name + ".png", image);
        GTEST_SKIP() << "written " << name << ".png";
    }
    const kit::TArgbImage want = kit::ReadPng(folder + "/" + name + ".png");
    ASSERT_EQ(want.Width, 800);
    ASSERT_EQ(want.Height, 600);
    std::vector<uint16_t> reference(pixels.size());
    for (size_t i = 0; i < reference.size(); ++i) reference[i] = uint16_t(ColorTo565(want.Pixels[i] & 0xFFFFFF));
    std::string first;
    EXPECT_EQ(sprites_test::CountDifferences(pixels, reference, 800, &first), 0) << name << ": first " << first;
}

}  // namespace menutest
