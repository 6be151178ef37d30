// Block-compressed surfaces: the five block formats decode as their layout
// says, a surface locks whole and gives its blocks (its pitch field the
// linear size), blits read the decoded texels, and what is drawn into such a
// surface is compressed into its blocks.
#include <cstring>

#include "DisplayTestUtil.h"
#include "platform/display/Dxt.h"

namespace {

using DxtTest = DisplayFixture;

constexpr uint32_t kDxt1 = MakeFourCC('D', 'X', 'T', '1'), kDxt2 = MakeFourCC('D', 'X', 'T', '2'),
                   kDxt3 = MakeFourCC('D', 'X', 'T', '3'), kDxt4 = MakeFourCC('D', 'X', 'T', '4'),
                   kDxt5 = MakeFourCC('D', 'X', 'T', '5');

// A colour block of two end points; by default texel i takes index i % 4.
void ColourBlock(uint8_t* p, uint16_t c0, uint16_t c1, uint32_t indices = 0xE4E4E4E4) {
    std::memcpy(p, &c0, 2);
    std::memcpy(p + 2, &c1, 2);
    std::memcpy(p + 4, &indices, 4);
}

std::vector<uint32_t> Decode(uint32_t code, const std::vector<uint8_t>& block) {
    std::vector<uint32_t> out(16);
    DecodeDxt(code, block.data(), 4, 4, reinterpret_cast<uint8_t*>(out.data()), 16);
    return out;
}

TEST_F(DxtTest, EachFormatDecodesItsBlocks) {
    EXPECT_EQ(DxtBlockBytes(kDxt1), 8u);
    for (uint32_t code : {kDxt2, kDxt3, kDxt4, kDxt5}) EXPECT_EQ(DxtBlockBytes(code), 16u);
    EXPECT_EQ(DxtBlockBytes(MakeFourCC('Y', 'U', 'Y', '2')), 0u);
    EXPECT_EQ(DxtLinearSize(kDxt1, 6, 5), 2 * 2 * 8);
    EXPECT_EQ(DxtLinearSize(kDxt5, 1, 1), 16);

    // Four colours: red, blue, two thirds red, one third red.
    std::vector<uint8_t> four(8);
    ColourBlock(four.data(), 0xF800, 0x001F);
    const std::vector<uint32_t> a = Decode(kDxt1, four);
    EXPECT_EQ(a[0], 0xFFFF0000u);
    EXPECT_EQ(a[1], 0xFF0000FFu);
    EXPECT_EQ(a[2], 0xFFAA0055u);
    EXPECT_EQ(a[3], 0xFF5500AAu);
    // DXT1 with the end points the other way round: three colours and
    // transparent black.
    std::vector<uint8_t> three(8);
    ColourBlock(three.data(), 0x001F, 0xF800);
    const std::vector<uint32_t> b = Decode(kDxt1, three);
    EXPECT_EQ(b[2], 0xFF7F007Fu);
    EXPECT_EQ(b[3], 0x00000000u);

    // Explicit alpha (DXT2, DXT3): four bits per texel, low nibble first; the
    // colour block always has four colours.
    for (uint32_t code : {kDxt2, kDxt3}) {
        std::vector<uint8_t> block(16);
        for (int i = 0; i < 8; ++i) block[size_t(i)] = uint8_t(0x10 * (2 * i + 1) + 2 * i);
        ColourBlock(block.data() + 8, 0x001F, 0xF800);
        const std::vector<uint32_t> c = Decode(code, block);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(c[size_t(i)] >> 24, uint32_t(i * 17)) << i;
        EXPECT_EQ(c[3] & 0xFFFFFF, 0xAA0055u);
    }
    // Interpolated alpha (DXT4, DXT5): eight levels when the first is above
    // the second, else six and 0 and 255.
    for (uint32_t code : {kDxt4, kDxt5}) {
        for (bool eight : {true, false}) {
            std::vector<uint8_t> block(16);
            block[0] = eight ? 210 : 10;
            block[1] = eight ? 0 : 210;
            uint64_t bits = 0;
            for (int i = 0; i < 16; ++i) bits |= uint64_t(i % 8) << (3 * i);
            for (int i = 0; i < 6; ++i) block[size_t(2 + i)] = uint8_t(bits >> (8 * i));
            ColourBlock(block.data() + 8, 0xF800, 0x001F);
            const std::vector<uint32_t> c = Decode(code, block);
            const uint32_t want[2][8] = {{210, 0, 180, 150, 120, 90, 60, 30}, {10, 210, 50, 90, 130, 170, 0, 255}};
            for (int i = 0; i < 16; ++i) EXPECT_EQ(c[size_t(i)] >> 24, want[eight ? 0 : 1][i % 8]) << i;
        }
    }
}

TEST_F(DxtTest, SurfacesLockTheirBlocksAndBlitTheirTexels) {
    DirectDrawPtr dd = NewDirectDraw();
    for (uint32_t code : {kDxt1, kDxt2, kDxt3, kDxt4, kDxt5}) {
        SCOPED_TRACE(code);
        DDSurfacePtr s = NewSurface(*dd, 6, 5, PixelFormatFourCC(code), DDSCAPS_TEXTURE);
        TDDSurfaceDesc d;
        ASSERT_EQ(s->GetSurfaceDesc(d), DD_OK);
        EXPECT_TRUE(d.flags & DDSD_LINEARSIZE);
        EXPECT_FALSE(d.flags & DDSD_PITCH);
        EXPECT_EQ(d.pitch, DxtLinearSize(code, 6, 5));
        RECT part{0, 0, 4, 4};
        EXPECT_EQ(s->Lock(&part, d, DDLOCK_WAIT), DDERR_INVALIDRECT);
        ASSERT_EQ(s->Lock(nullptr, d, DDLOCK_WAIT), DD_OK);
        EXPECT_EQ(d.pitch, DxtLinearSize(code, 6, 5));
        // Every block one colour, 5-6-5 green; opaque.
        const uint32_t step = DxtBlockBytes(code);
        for (int64_t at = 0; at < d.pitch; at += step) {
            uint8_t* block = static_cast<uint8_t*>(d.surface) + at;
            std::memset(block, step == 16 && code != kDxt4 && code != kDxt5 ? 0xFF : 0, step);
            if (step == 16 && (code == kDxt4 || code == kDxt5)) block[0] = block[1] = 255;
            ColourBlock(block + step - 8, 0x07E0, 0x07E0, 0);
        }
        ASSERT_EQ(s->Unlock(nullptr), DD_OK);
        DDSurfacePtr out = NewSurface(*dd, 6, 5, PixelFormatARGB8888());
        ASSERT_EQ(out->Blt(nullptr, s, nullptr, DDBLT_WAIT, nullptr), DD_OK);
        for (uint32_t v : ReadAll(*out)) ASSERT_EQ(v, 0xFF00FF00u);

        // Drawn into: a blit of red texels is compressed into the blocks.
        DDSurfacePtr red = NewSurface(*dd, 6, 5, PixelFormatARGB8888());
        WriteAll(*red, std::vector<uint32_t>(30, 0xFFFF0000u));
        ASSERT_EQ(s->Blt(nullptr, red, nullptr, DDBLT_WAIT, nullptr), DD_OK);
        ASSERT_EQ(s->Lock(nullptr, d, DDLOCK_WAIT | DDLOCK_READONLY), DD_OK);
        uint16_t first;
        std::memcpy(&first, static_cast<uint8_t*>(d.surface) + step - 8, 2);
        EXPECT_EQ(first, 0xF800);
        s->Unlock(nullptr);
        ASSERT_EQ(out->Blt(nullptr, s, nullptr, DDBLT_WAIT, nullptr), DD_OK);
        for (uint32_t v : ReadAll(*out)) ASSERT_EQ(v, 0xFFFF0000u);
    }
    // Other FourCC codes are not block formats we hold: they cannot be locked.
    DDSurfacePtr other = NewSurface(*dd, 4, 4, PixelFormatFourCC(MakeFourCC('Y', 'U', 'Y', '2')));
    TDDSurfaceDesc d;
    EXPECT_EQ(other->Lock(nullptr, d, DDLOCK_WAIT), DDERR_CANTLOCKSURFACE);
}

// Compressing keeps a block's colours when it holds at most its end points,
// and its transparency (DXT1) and alpha levels (DXT3, DXT5).
TEST_F(DxtTest, EncodingKeepsTwoColourBlocksAndAlpha) {
    std::vector<uint32_t> texels(16);
    for (int i = 0; i < 16; ++i) texels[size_t(i)] = (i % 3 ? 0xFF00FF00u : 0xFF0000FFu) & (i == 5 ? 0 : ~0u);
    for (uint32_t code : {kDxt1, kDxt3, kDxt5}) {
        SCOPED_TRACE(code);
        std::vector<uint8_t> block(DxtBlockBytes(code));
        std::vector<uint32_t> in = texels;
        if (code != kDxt1) in[5] = 0x000000FFu;  // a transparent blue texel
        EncodeDxt(code, reinterpret_cast<const uint8_t*>(in.data()), 16, 4, 4, block.data());
        const std::vector<uint32_t> out = Decode(code, block);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(out[size_t(i)], in[size_t(i)]) << i;
    }
}

}  // namespace
