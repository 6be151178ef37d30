// Reference drawings for headless map-object tests: pictures whose pixels
// all differ, and an 800 x 600 screen drawn pixel by pixel from them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/Gfx/Colors.h"
#include "platform/Bitmap.h"
#include "tests/engine/Gfx/Sprites/SpriteFixture.h"
#include "tools/kit/GfxWriter.h"

namespace worldtest {

// Every pixel its own opaque colour (never the key), so misplaced pixels show.
inline kit::TArgbImage OpaquePattern(int w, int h, uint32_t seed) {
    kit::TArgbImage p(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            seed = seed * 1664525u + 1013904223u;
            uint32_t rgb = (seed >> 8) & 0xF8FCF8;
            if (rgb == 0xF800F8) rgb = 0x102010;
            p.At(x, y) = 0xFF000000u | rgb;
        }
    return p;
}

// A sprite of `frames` frames side by side, frame k filled with colours[k]
// (0x00RRGGBB; the last colour repeats), with its hot spot and animation.
inline std::unique_ptr<Gfx::TSprite> SolidSprite(int w, int h, const std::vector<uint32_t>& colours, int frames = 1,
                                                 int hotX = 0, int hotY = 0, int animation = 0) {
    kit::TArgbImage picture(w * frames, h);
    for (int f = 0; f < frames; ++f)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                picture.At(f * w + x, y) = 0xFF000000u | colours[size_t(std::min<int>(f, int(colours.size()) - 1))];
    kit::TGfxOptions options;
    options.Frames = frames;
    options.Animation = animation;
    options.HotX = hotX;
    options.HotY = hotY;
    return sprites_test::LoadSprite(kit::EncodeGfx(picture, options));
}

struct TReference {
    std::vector<uint16_t> screen = std::vector<uint16_t>(800 * 600, sprites_test::kBackground);
    RECT clip{};
    void Set(int x, int y, uint16_t colour) {
        if (x >= clip.left && y >= clip.top && x < clip.right && y < clip.bottom) screen[size_t(y) * 800 + size_t(x)] = colour;
    }
    // Part (sx, sy, w, h) of a picture with its top-left at (x, y).
    void Blit(const kit::TArgbImage& p, int sx, int sy, int w, int h, int x, int y) {
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i) Set(x + i, y + j, uint16_t(ColorTo565(p.At(sx + i, sy + j) & 0xFFFFFF)));
    }
};

// An 800 x 600 bitmap of 16-bit pixels in the reference's background.
inline TBitmap BackgroundBitmap() {
    TBitmap bitmap(800, 600, pf16bit);
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x) {
            bitmap.ScanLine(y)[2 * x] = uint8_t(sprites_test::kBackground);
            bitmap.ScanLine(y)[2 * x + 1] = uint8_t(sprites_test::kBackground >> 8);
        }
    return bitmap;
}

// A 16-bit bitmap's pixels, row by row, as the reference screen holds them.
inline std::vector<uint16_t> BitmapPixels(const TBitmap& bitmap) {
    std::vector<uint16_t> pixels;
    for (int y = 0; y < bitmap.Height(); ++y) {
        const uint8_t* row = bitmap.ScanLine(y);
        for (int x = 0; x < bitmap.Width(); ++x) pixels.push_back(uint16_t(row[2 * x] | row[2 * x + 1] << 8));
    }
    return pixels;
}

}  // namespace worldtest
