// A PNG picture through the kit's GFX writer and the loader onto the screen
// gives the picture's pixels: every encoding, opaque and keyed, alpha raw and
// compressed, unclipped and clipped, in software and resident.
#include <string>

#include "SpriteFixture.h"
#include "tools/kit/PngImage.h"

namespace sprites_test {
namespace {

constexpr int kW = 24, kH = 16;
constexpr RECT kHalf{0, 0, 20, 600};     // clips the sprites drawn at x = 10
constexpr RECT kHalf2{20, 0, 800, 600};  // the other side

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
    uint8_t depthLowByte = 0;  // put into the record's bit-depth word when set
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
    std::vector<uint8_t> record = kit::EncodeGfx(picture, o);
    // Any alpha mode means 32-bit pixels, whatever the depth's low byte.
    if (c.depthLowByte) record[12] = c.depthLowByte;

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
                                         Case{"alpha lzrw", 3, false, 0xFF},
                                         Case{"alpha raw depth 16", 0, false, 0xFF, 16},
                                         Case{"alpha lzrw depth 24", 3, false, 0xFF, 24}),
                         [](const testing::TestParamInfo<Case>& info) {
                             std::string n = info.param.name;
                             for (char& ch : n)
                                 if (ch == ' ') ch = '_';
                             return n;
                         });

// Create takes the whole bit-depth word: an alpha mode in the high byte makes
// a 32-bit alpha picture (the fog's small map is 0xFF20).
TEST_F(DisplayFixture, CreateTakesTheBitDepthWord) {
    struct Made {
        uint16_t depth;
        size_t pixelBytes;
        bool alpha;
    } made[] = {{16, 2, false}, {24, 3, false}, {32, 4, false}, {0xFF20, 4, true}, {0xFF10, 4, true}, {0x0118, 4, true}};
    for (const Made& m : made) {
        SCOPED_TRACE(m.depth);
        Gfx::TSprite sprite;
        sprite.Create(5, 3, m.depth);
        EXPECT_EQ(sprite.BitDepthWord(), m.depth);
        EXPECT_EQ(sprite.HasAlpha(), m.alpha);
        EXPECT_EQ(sprite.Frame(0).Pixels.size(), 5u * 3u * m.pixelBytes);
    }
    for (uint16_t depth : {uint16_t(8), uint16_t(0xFF08), uint16_t(0xFF00), uint16_t(0x0121)}) {
        Gfx::TSprite sprite;
        try {
            sprite.Create(5, 3, depth);
            ADD_FAILURE() << depth;
        } catch (const Gfx::EGraphicsError& e) {
            EXPECT_STREQ(e.what(), "Unsupported sprite size or depth.");
        }
    }
    // A 0xFF20 picture draws its opaque pixels and leaves the clear ones, in
    // software and resident.
    for (bool resident : {false, true}) {
        SCOPED_TRACE(resident ? "resident" : "software");
        Gfx::TSprite sprite;
        sprite.Create(4, 4, 0xFF20);
        uint32_t* argb = reinterpret_cast<uint32_t*>(const_cast<uint8_t*>(sprite.Frame(0).Pixels.data()));
        argb[1 * 4 + 2] = 0xFF00FF00;
        if (resident) sprite.MakeResident(false);
        EXPECT_EQ(sprite.HasSurfaces(), resident);
        Clear();
        BeginScene();
        EXPECT_EQ(sprite.Draw(Back(), 0, 10, 20, nullptr), DD_OK);
        EndScene();
        const std::vector<uint16_t> screen = Pixels();
        EXPECT_EQ(screen[21 * 800 + 12], 0x07E0);
        EXPECT_EQ(screen[20 * 800 + 10], kBackground);
        EXPECT_EQ(screen[23 * 800 + 13], kBackground);
    }
}

// A colour key is compared at the pixel depth: a 16-bit sprite whose stored
// key carries bits above its low 16 still leaves its key pixels out, in
// software as resident.
TEST_F(DisplayFixture, ColourKeysCompareAtThePixelDepth) {
    kit::TArgbImage p(kW, kH, 0xFF336699);
    for (int x = 0; x < kW; ++x) p.At(x, 5) = 0;  // transparent: stored as the key
    for (int compression : {0, 1, 3}) {
        kit::TGfxOptions o;
        o.Compression = compression;
        o.UseKey = true;
        std::vector<uint8_t> record = kit::EncodeGfx(p, o);
        record[4 + 20 + 2] = 0x01;  // key 0x0001F81F
        for (bool resident : {false, true}) {
            SCOPED_TRACE(std::to_string(compression) + (resident ? " resident" : " software"));
            auto sprite = LoadSprite(record);
            ASSERT_EQ(sprite->ColorKey(), 0x0001F81Fu);
            if (resident) sprite->MakeResident(false);
            for (const RECT* clip : {static_cast<const RECT*>(nullptr), &kHalf}) {
                Clear();
                BeginScene();
                sprite->Draw(Back(), 0, 10, 10, clip);
                EndScene();
                const std::vector<uint16_t> screen = Pixels();
                EXPECT_EQ(screen[15 * 800 + 12], kBackground);
                EXPECT_EQ(screen[14 * 800 + 12], uint16_t(ColorTo565(0x336699)));
            }
        }
    }
}

// A partly covered alpha sprite blends its visible pixels exactly as when it
// is drawn whole, in every mode and for LZRW1-KH frames too (which are
// decompressed whole for clipped drawing rather than refused).
TEST_F(DisplayFixture, ClippedAlphaRowsBlendAsWholeRows) {
    kit::TArgbImage p(kW, kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) p.At(x, y) = uint32_t((x * 11 + y * 7) % 256) << 24 | 0x80C040u;
    for (uint8_t mode : {uint8_t(0xFF), uint8_t(0xFE), uint8_t(0x80)})
        for (int compression : {0, 3}) {
            SCOPED_TRACE(std::to_string(mode) + " " + std::to_string(compression));
            kit::TGfxOptions o;
            o.Compression = compression;
            o.AlphaMode = mode;
            auto sprite = LoadSprite(kit::EncodeGfx(p, o));
            Clear();
            EXPECT_EQ(sprite->Draw(Back(), 0, 10, 10, nullptr), DD_OK);
            std::vector<uint16_t> want = Pixels();
            for (int y = 0; y < 600; ++y)
                for (int x = 0; x < 20; ++x) want[size_t(y) * 800 + size_t(x)] = kBackground;
            Clear();
            EXPECT_NO_THROW(sprite->Draw(Back(), 0, 10, 10, &kHalf2));
            std::string first;
            EXPECT_EQ(CountDifferences(Pixels(), want, 800, &first), 0) << first;
        }
}

// Sprites stored as surfaces (compressions 4 to 8): a plain 5-6-5 surface
// holds pitch x height bytes, a block-compressed one its linear size; each
// loads straight into surfaces, draws, and saves by the same size rule.
TEST_F(DisplayFixture, StoredSurfaceSpritesOfEveryKind) {
    struct Kind {
        const char* name;
        int compression;
        uint32_t fourCC;  // 0: 5-6-5
    } kinds[] = {{"5-6-5", 4, 0},
                 {"DXT1", 5, MakeFourCC('D', 'X', 'T', '1')},
                 {"DXT2", 6, MakeFourCC('D', 'X', 'T', '2')},
                 {"DXT3", 7, MakeFourCC('D', 'X', 'T', '3')},
                 {"DXT4", 8, MakeFourCC('D', 'X', 'T', '4')},
                 {"DXT5", 4, MakeFourCC('D', 'X', 'T', '5')}};
    constexpr int w = 8, h = 4;  // left half green, right half red
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        TDDSurfaceDesc desc;
        desc.flags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
        desc.width = w;
        desc.height = h;
        desc.pixelFormat = k.fourCC ? PixelFormatFourCC(k.fourCC) : PixelFormat565();
        desc.caps.caps = k.fourCC ? DDSCAPS_TEXTURE : DDSCAPS_OFFSCREENPLAIN;
        std::vector<uint8_t> data;
        if (k.fourCC) {
            const size_t step = k.fourCC == MakeFourCC('D', 'X', 'T', '1') ? 8 : 16;
            data.assign(2 * step, 0);
            for (int b = 0; b < 2; ++b) {
                uint8_t* block = data.data() + b * step;
                if (step == 16) std::memset(block, 0xFF, 8);  // opaque in both alpha forms
                const uint16_t colour = b == 0 ? 0x07E0 : 0xF800;
                std::memcpy(block + step - 8, &colour, 2);
                std::memcpy(block + step - 6, &colour, 2);
            }
            desc.flags |= DDSD_LINEARSIZE;
        } else {
            TDDSurfaceDesc probe;
            fw->CreateSurface(desc)->GetSurfaceDesc(probe);
            data.assign(size_t(probe.pitch) * h, 0);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const uint16_t colour = x < 4 ? 0x07E0 : 0xF800;
                    std::memcpy(data.data() + y * probe.pitch + x * 2, &colour, 2);
                }
            desc.flags |= DDSD_PITCH;
        }
        desc.pitch = int32_t(data.size());
        TMemoryStream record;
        record.WriteU32(31);
        record.WriteU32(0x20584647);  // "GFX "
        record.WriteU16(uint16_t(k.compression));
        record.WriteU16(0);
        record.WriteU16(k.fourCC ? 0xFF20 : 16);
        record.WriteU16(1);
        record.WriteI16(w);
        record.WriteI16(h);
        record.WriteI16(0);
        record.WriteI16(0);
        record.WriteU32(Gfx::kNoColorKey);
        record.WriteU32(Gfx::kNoShadow);
        record.WriteU32(0);
        record.WriteU32(0);
        WriteSurfaceDesc(record, desc);
        record.WriteBuffer(data.data(), int64_t(data.size()));

        std::vector<uint8_t> bytes = record.Bytes();
        for (int pass = 0; pass < 2; ++pass) {
            auto sprite = LoadSprite(bytes);
            EXPECT_TRUE(sprite->HasSurfaces());
            EXPECT_TRUE(sprite->FramesDropped());
            Clear();
            BeginScene();
            EXPECT_EQ(sprite->Draw(Back(), 0, 10, 10, nullptr), DD_OK);
            EndScene();
            const std::vector<uint16_t> screen = Pixels();
            EXPECT_EQ(screen[11 * 800 + 11], 0x07E0);
            EXPECT_EQ(screen[12 * 800 + 16], 0xF800);
            EXPECT_EQ(screen[11 * 800 + 18], kBackground);
            // Saved by the same rule: the description's size field, then that many bytes.
            TMemoryStream saved;
            sprite->SaveToStream(saved);
            bytes = saved.Bytes();
            int32_t size;
            std::memcpy(&size, bytes.data() + 4 + 36 + 16, 4);
            EXPECT_EQ(size, int32_t(data.size()));
            ASSERT_EQ(bytes.size(), 4 + 36 + 124 + data.size());
            EXPECT_TRUE(std::equal(data.begin(), data.end(), bytes.end() - ptrdiff_t(data.size())));
        }
        // A size field that is not the surface's: refused.
        std::vector<uint8_t> bad = record.Bytes();
        const int32_t wrong = int32_t(data.size()) + 16;
        std::memcpy(bad.data() + 4 + 36 + 16, &wrong, 4);
        bad.resize(bad.size() + 16);
        try {
            LoadSprite(bad);
            ADD_FAILURE() << "loaded";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), "Unequal surface sizes!");
        }
    }
}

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

// A frame of transparent black texels only changes no pixel in any alpha
// mode (the next frame shows it: its black texels leave the screen as it
// was), so it draws no quad at all.
TEST_F(DisplayFixture, WhollyTransparentAlphaFramesDrawNoQuad) {
    kit::TArgbImage p(2 * 16, 16);  // frame 1: one white texel at (5, 5)
    p.At(16 + 5, 5) = 0xFFFFFFFF;
    for (uint8_t mode : {uint8_t(0xFF), uint8_t(0xFE), uint8_t(0x80)}) {
        SCOPED_TRACE(int(mode));
        kit::TGfxOptions o;
        o.AlphaMode = mode;
        o.Frames = 2;
        auto sprite = LoadSprite(kit::EncodeGfx(p, o));
        sprite->CreateSurfaces();
        ASSERT_TRUE(sprite->HasSurfaces());
        Clear();
        BeginScene();
        const uint32_t before = fw->Device()->DrawCalls();
        EXPECT_EQ(sprite->Draw(Back(), 0, 10, 10, nullptr), DD_OK);
        EXPECT_EQ(fw->Device()->DrawCalls(), before);
        EXPECT_EQ(sprite->Draw(Back(), 1, 10, 10, nullptr), DD_OK);
        EXPECT_EQ(fw->Device()->DrawCalls(), before + 1);
        EndScene();
        std::vector<uint16_t> px = Pixels();
        EXPECT_NE(px[size_t(15) * 800 + 15], kBackground);
        px[size_t(15) * 800 + 15] = kBackground;
        for (uint16_t v : px) ASSERT_EQ(v, kBackground);
    }
}

}  // namespace
}  // namespace sprites_test
