// A PNG picture through the kit's GFX writer and the loader onto the screen
// gives the picture's pixels: every encoding, opaque and keyed, alpha raw and
// compressed, unclipped and clipped, in software and resident.
#include <string>

#include "SpriteFixture.h"
#include "tools/kit/PngImage.h"

namespace sprites_test {
namespace {

constexpr int kW = 24, kH = 16;

// Runs, literals and (when keyed) transparent holes; no pixel is magenta.
kit::TArgbImage Picture(bool holes) {
    kit::TArgbImage p(kW, kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            uint32_t rgb = (x / 4 % 2) ? 0x20C040 + uint32_t(y) * 0x080000 : 0x104080 + uint32_t(x * 9) + uint32_t(y << 9);
            if (x > 16) rgb = uint32_t(x * 37 + y * 101) * 0x010203 & 0xFFFFFF;
            const bool hole = holes && ((x + y) % 5 == 0 || (y == 3 && x < 12) || y == 9);
            p.At(x, y) = hole ? 0x00000000 : (0xFF000000 | rgb);
        }
    return p;
}

struct Case {
    const char* name;
    int compression;
    bool keyed;
    uint8_t alphaMode;
};

// The screen the picture should give at (x, y) within clip (null: the screen).
std::vector<uint16_t> Expected(const kit::TArgbImage& p, int x, int y, const RECT* clip) {
    std::vector<uint16_t> want(800 * 600, kBackground);
    for (int py = 0; py < p.Height; ++py)
        for (int px = 0; px < p.Width; ++px) {
            const int sx = x + px, sy = y + py;
            if (sx < 0 || sy < 0 || sx >= 800 || sy >= 600) continue;
            if (clip && (sx < clip->left || sx >= clip->right || sy < clip->top || sy >= clip->bottom)) continue;
            const uint32_t argb = p.At(px, py);
            if (argb >> 24) want[size_t(sy) * 800 + size_t(sx)] = uint16_t(ColorTo565(argb & 0xFFFFFF));
        }
    return want;
}

struct RoundTrip : DisplayFixture, testing::WithParamInterface<Case> {};

TEST_P(RoundTrip, ScreenShowsThePicture) {
    const Case& c = GetParam();
    const bool holes = c.keyed || c.alphaMode != 0;
    // Through PNG bytes, as the data kit reads pictures.
    const std::vector<uint8_t> png = kit::EncodePng(Picture(holes));
    const kit::TArgbImage picture = kit::DecodePng(png.data(), png.size());
    kit::TGfxOptions o;
    o.Id = 77;
    o.Compression = c.compression;
    o.UseKey = c.keyed;
    o.AlphaMode = c.alphaMode;
    const std::vector<uint8_t> record = kit::EncodeGfx(picture, o);

    const RECT clip{105, 103, 115, 200};
    struct Placement {
        const char* name;
        int x, y;
        const RECT* clip;
    } placements[] = {{"unclipped", 30, 40, nullptr}, {"off two edges", -5, 590, nullptr},
                      {"off the right edge", 790, 7, nullptr}, {"clip rectangle", 100, 100, &clip}};
    for (const char* path : {"software", "resident", "resident without frames"}) {
        auto sprite = LoadSprite(record);
        ASSERT_EQ(sprite->ID, 77u);
        if (std::string(path) != "software") sprite->MakeResident(std::string(path) != "resident");
        ASSERT_EQ(sprite->HasSurfaces(), std::string(path) != "software");
        for (const Placement& at : placements) {
            SCOPED_TRACE(std::string(c.name) + ", " + path + ", " + at.name);
            Clear();
            BeginScene();
            EXPECT_EQ(sprite->Draw(Back(), 0, at.x, at.y, at.clip), DD_OK);
            EndScene();
            std::string first;
            EXPECT_EQ(CountDifferences(Pixels(), Expected(picture, at.x, at.y, at.clip), 800, &first), 0) << first;
        }
    }
    // The software path into a bitmap as well.
    if (c.alphaMode == 0) {
        auto sprite = LoadSprite(record);
        TBitmap bitmap(800, 600, pf16bit);
        Gfx::FillBitmapRect(bitmap, RECT{0, 0, 800, 600}, kBackground, nullptr);
        sprite->DrawToBitmap(bitmap, 0, -5, 590, nullptr);
        std::vector<uint16_t> got(800 * 600);
        for (int y = 0; y < 600; ++y) std::memcpy(&got[size_t(y) * 800], bitmap.ScanLine(y), 1600);
        std::string first;
        EXPECT_EQ(CountDifferences(got, Expected(picture, -5, 590, nullptr), 800, &first), 0) << first;
    }
}

INSTANTIATE_TEST_SUITE_P(Encodings, RoundTrip,
                         testing::Values(Case{"raw", 0, false, 0}, Case{"raw keyed", 0, true, 0},
                                         Case{"byte runs", 1, false, 0}, Case{"byte runs keyed", 1, true, 0},
                                         Case{"word runs", 2, false, 0}, Case{"word runs keyed", 2, true, 0}, Case{"lzrw", 3, false, 0},
                                         Case{"lzrw keyed", 3, true, 0}, Case{"alpha raw", 0, false, 0xFF},
                                         Case{"alpha lzrw", 3, false, 0xFF}),
                         [](const testing::TestParamInfo<Case>& info) {
                             std::string n = info.param.name;
                             for (char& ch : n)
                                 if (ch == ' ') ch = '_';
                             return n;
                         });

TEST_F(DisplayFixture, SavedSpriteReloadsByteForByte) {
    for (int compression = 0; compression <= 3; ++compression) {
        kit::TGfxOptions o;
        o.Id = 5;
        o.Compression = compression;
        o.UseKey = true;
        o.Shadow = compression != 3;
        o.Frames = 2;
        kit::TArgbImage strip(2 * kW, kH, 0xFF336699);
        for (int x = 0; x < 2 * kW; ++x) strip.At(x, 3) = x % 3 ? 0x80000000 : 0;
        const std::vector<uint8_t> record = kit::EncodeGfx(strip, o);
        auto sprite = LoadSprite(record);
        EXPECT_EQ(sprite->GetFrameCount(), 2);
        TMemoryStream saved;
        sprite->SaveToStream(saved);
        EXPECT_EQ(saved.Bytes(), record) << "compression " << compression;
    }
}

}  // namespace
}  // namespace sprites_test
