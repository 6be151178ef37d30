// The device's account of a quad's texels: each pixel it names, blended from
// the pixel before with the texel it names, is the pixel DrawPrimitive draws
// (texels of any colour, black ones, one black texel throughout, and texels
// changed after a drawing); every other pixel stays; quads it cannot describe
// say so.
#include <string>

#include "DisplayTestUtil.h"

namespace {

struct QuadTexels : DisplayFixture {
    DirectDrawPtr dd;
    DDSurfacePtr target, texture;
    D3DDevicePtr device;

    // The texture is 16 x 12, not square, so that mixed up rows and columns would show. Address
    // mode, filter and colour operation stay at the new device's defaults until a test sets them.
    void Make(const TDDPixelFormat& format) {
        dd = NewDirectDraw();
        target = NewSurface(*dd, 64, 48, format, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE);
        texture = NewSurface(*dd, 16, 12, PixelFormatARGB8888(), DDSCAPS_TEXTURE);
        WriteAll(*texture, Pattern(16, 12, 0xFFFFFFFF, 3));
        Direct3DPtr d3d;
        ASSERT_EQ(GetDirect3D(dd, d3d), DD_OK);
        ASSERT_EQ(d3d->CreateDevice(IID_IDirect3DHALDevice, target, device), D3D_OK);
        // Stays bound for the whole test; later writes, fills and copies change this same surface.
        device->SetTexture(0, texture);
        device->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, 1);
        device->SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_ONE);
        device->SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCALPHA);
    }
};

// Draws the quad over a pattern: each pixel the device names is the pixel
// before blended with the named texel of texels (the texture's, row by row,
// 16 x 12), every other pixel stays.
void ExpectDrawnAsNamed(QuadTexels& t, const TD3DTLVertex* quad, const std::vector<uint32_t>& texels, bool is565) {
    // For 5-5-5 the mask leaves the unused top bit clear in the pixels the quad is drawn over.
    WriteAll(*t.target, Pattern(64, 48, is565 ? 0xFFFF : 0x7FFF, 5));
    const std::vector<uint32_t> before = ReadAll(*t.target);
    TQuadTexels map;
    // Asked before the drawing, with the state it will use. The return value says whether the quad
    // can be described, map.mapped whether it names any pixels; both are needed here.
    ASSERT_TRUE(t.device->MapQuadTexels(quad, map));
    ASSERT_TRUE(map.mapped);
    ASSERT_EQ(t.device->BeginScene(), D3D_OK);
    ASSERT_EQ(t.device->DrawPrimitive(D3DPT_TRIANGLEFAN, D3DFVF_TLVERTEX, quad, 4, 0), D3D_OK);
    ASSERT_EQ(t.device->EndScene(), D3D_OK);
    const std::vector<uint32_t> after = ReadAll(*t.target);
    int differences = 0;
    std::string first;
    for (int64_t y = 0; y < 48; ++y)
        for (int64_t x = 0; x < 64; ++x) {
            // The pixel as two bytes, low byte first, as BlendRow16 takes a row. Outside the named
            // rectangle they stay as they are, so the comparison below also catches stray drawing.
            uint8_t want[2] = {uint8_t(before[size_t(y * 64 + x)]), uint8_t(before[size_t(y * 64 + x)] >> 8)};
            if (x >= map.left && x < map.right && y >= map.top && y < map.bottom) {
                // One texel column for each pixel column and one texel row for each pixel row,
                // counted from the rectangle's top left corner; right and bottom are exclusive. A
                // quad starting at x = -5 with one texel a pixel has texel column 5 at pixel
                // column 0.
                const int32_t tx = map.columns[size_t(x - map.left)], ty = map.rows[size_t(y - map.top)];
                // Checked before texels is indexed; the last valid pair, (15, 11), is index 11 *
                // 16 + 15 = 191 of 192.
                ASSERT_TRUE(tx >= 0 && tx < 16 && ty >= 0 && ty < 12);
                const uint32_t texel = texels[size_t(ty * 16 + tx)];
                // Blends one pixel in place on the scalar path, with the layout and factors the
                // device gave, so a wrong factor in the map shows as well as a wrong texel.
                BlendRow16(want, reinterpret_cast<const uint8_t*>(&texel), 1, map.layout, map.srcFactor, map.dstFactor,
                           TPixelRowPath::Scalar);
            }
            if (uint32_t(want[0] | want[1] << 8) != after[size_t(y * 64 + x)] && differences++ == 0)
                first = "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
        }
    EXPECT_EQ(differences, 0) << first;
}

// Texels of every colour, black texels of any alpha (blended from their
// alphas), and one black texel throughout (no texel read).
std::vector<uint32_t> Texels(int kind, uint32_t seed) {
    std::vector<uint32_t> t = Pattern(16, 12, 0xFFFFFFFF, seed);
    // Kind 1 keeps only the alpha, 0x80FF1234 becoming 0x80000000. Kind 2 ignores the seed, since
    // every texel is the same.
    for (uint32_t& v : t) v = kind == 0 ? v : kind == 1 ? v & 0xFF000000 : 0x9A000000;
    return t;
}

TEST_F(QuadTexels, TheNamedTexelsBlendedPixelByPixelGiveTheDrawnPixels) {
    struct TCase {
        const char* what;
        float left, top, right, bottom, u0, v0, u1, v1;
        uint32_t address;
        bool is565;
    };
    // Stretched twice puts 16 texels on 32 pixels and starts at u = -0.25, four texels before the
    // texture, which wraps to column 12. Shrunk steps two texels a pixel. The quad cut at the
    // right and bottom keeps 9 of its 16 columns and 8 of its 12 rows.
    const TCase cases[] = {
        {"one texel a pixel", 10, 8, 26, 20, 0, 0, 1, 1, D3DTADDRESS_CLAMP, true},
        {"offset by a hundredth", 10, 8, 26, 20, 0, 0, 16.01f / 16, 12.01f / 12, D3DTADDRESS_CLAMP, true},
        {"short by a hundredth", 10, 8, 26, 20, 0, 0, 15.99f / 16, 11.99f / 12, D3DTADDRESS_CLAMP, true},
        {"cut by the left and top edges", -5, -3, 11, 9, 0, 0, 1, 1, D3DTADDRESS_CLAMP, true},
        {"cut by the right and bottom edges", 55, 40, 71, 52, 0, 0, 1, 1, D3DTADDRESS_CLAMP, false},
        {"stretched twice, wrapping", 4, 4, 36, 28, -0.25f, 0.5f, 0.75f, 1.5f, D3DTADDRESS_WRAP, true},
        {"shrunk", 30, 20, 38, 26, 0, 0, 1, 1, D3DTADDRESS_WRAP, false},
        {"above the texture, wrapping", 10, 8, 26, 20, 0, -0.5f, 1, 0.5f, D3DTADDRESS_WRAP, false},
    };
    for (const TCase& c : cases)
        for (int kind : {0, 1, 2}) {
            SCOPED_TRACE(testing::Message() << c.what << ", texels of kind " << kind);
            // A new device for each run, so the address mode has to be set after this, not before.
            Make(c.is565 ? PixelFormat565() : PixelFormat555());
            const std::vector<uint32_t> texels = Texels(kind, 3);
            WriteAll(*texture, texels);
            device->SetTextureStageState(0, D3DTSS_ADDRESS, c.address);
            // Corners run clockwise from the top left, as the fan needs them; u changes only with
            // x and v only with y.
            const TD3DTLVertex quad[4] = {TexturedVertex(c.left, c.top, c.u0, c.v0), TexturedVertex(c.right, c.top, c.u1, c.v0),
                                          TexturedVertex(c.right, c.bottom, c.u1, c.v1), TexturedVertex(c.left, c.bottom, c.u0, c.v1)};
            ExpectDrawnAsNamed(*this, quad, texels, c.is565);
        }
}

TEST_F(QuadTexels, TexelsChangedByALockOrABlitAreDrawnAsTheyAreNow) {
    // Each change leaves texels of another kind than the last drawing's, so
    // that what the device worked out from the old ones would show.
    for (bool is565 : {true, false}) {
        SCOPED_TRACE(is565 ? "5-6-5" : "5-5-5");
        Make(is565 ? PixelFormat565() : PixelFormat555());
        // 16 x 12 pixels for 16 x 12 texels, so each texel is drawn once and a stale one anywhere
        // can show.
        const TD3DTLVertex quad[4] = {TexturedVertex(10, 8, 0, 0), TexturedVertex(26, 8, 1, 0), TexturedVertex(26, 20, 1, 1),
                                      TexturedVertex(10, 20, 0, 1)};
        // Copies the whole of a temporary surface, both rectangles being null. A failed ASSERT in
        // here ends only the lambda, not the test.
        auto copyFrom = [&](const std::vector<uint32_t>& texels) {
            DDSurfacePtr other = NewSurface(*dd, 16, 12, PixelFormatARGB8888(), DDSCAPS_TEXTURE);
            WriteAll(*other, texels);
            ASSERT_EQ(texture->Blt(nullptr, other.get(), nullptr, DDBLT_WAIT, nullptr), DD_OK);
        };
        // This trace and those after it last until the loop body ends, so a failure lists every
        // step taken up to it.
        SCOPED_TRACE("written black");
        WriteAll(*texture, Texels(1, 7));
        ExpectDrawnAsNamed(*this, quad, Texels(1, 7), is565);
        SCOPED_TRACE("filled with one black texel");
        TDDBltFx fx;
        // The colour is in the texture's own format: alpha 0x41 over black, another alpha than the
        // 0x9A that kind 2 uses later.
        fx.fillColor = 0x41000000;
        ASSERT_EQ(texture->Blt(nullptr, static_cast<IDirectDrawSurface7*>(nullptr), nullptr,
                               DDBLT_COLORFILL | DDBLT_WAIT, &fx),
                  DD_OK);
        ExpectDrawnAsNamed(*this, quad, std::vector<uint32_t>(16 * 12, 0x41000000), is565);
        SCOPED_TRACE("copied black");
        copyFrom(Texels(1, 8));
        ExpectDrawnAsNamed(*this, quad, Texels(1, 8), is565);
        SCOPED_TRACE("written with one black texel");
        WriteAll(*texture, Texels(2, 0));
        ExpectDrawnAsNamed(*this, quad, Texels(2, 0), is565);
        SCOPED_TRACE("copied coloured");
        copyFrom(Texels(0, 9));
        ExpectDrawnAsNamed(*this, quad, Texels(0, 9), is565);
    }
}

TEST_F(QuadTexels, QuadsDrawnOtherwiseAreNotDescribed) {
    Make(PixelFormat565());
    const TD3DTLVertex square[4] = {TexturedVertex(10, 8, 0, 0), TexturedVertex(26, 8, 1, 0), TexturedVertex(26, 20, 1, 1),
                                    TexturedVertex(10, 20, 0, 1)};
    TQuadTexels map;
    // The plain quad must be described first, or the refusals below would prove nothing.
    EXPECT_TRUE(device->MapQuadTexels(square, map));
    // A square standing on its corner: the texel column depends on both x and y, which one list
    // for columns and one for rows cannot express.
    const TD3DTLVertex turned[4] = {TexturedVertex(20, 4, 0, 0), TexturedVertex(30, 14, 1, 0), TexturedVertex(20, 24, 1, 1),
                                    TexturedVertex(10, 14, 0, 1)};
    EXPECT_FALSE(device->MapQuadTexels(turned, map));
    const TD3DTLVertex tinted[4] = {TexturedVertex(10, 8, 0, 0, 0xFF808080), TexturedVertex(26, 8, 1, 0), TexturedVertex(26, 20, 1, 1),
                                    TexturedVertex(10, 20, 0, 1)};
    // One corner's colour differs, so modulation changes the texels across the quad and no texel
    // alone gives the pixel. The operation stays set for the rest of the test.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    EXPECT_FALSE(device->MapQuadTexels(tinted, map));
    // Linear filtering mixes neighbouring texels, so there is no single one to name for a pixel.
    device->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTFG_LINEAR);
    EXPECT_FALSE(device->MapQuadTexels(square, map));
    // Back to point sampling, so that the next refusal comes from the blend factor alone.
    device->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTFG_POINT);
    device->SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCCOLOR);
    EXPECT_FALSE(device->MapQuadTexels(square, map));
    device->SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_ONE);
    const TD3DTLVertex offScreen[4] = {TexturedVertex(100, 80, 0, 0), TexturedVertex(116, 80, 1, 0), TexturedVertex(116, 92, 1, 1),
                                       TexturedVertex(100, 92, 0, 1)};
    // Lies wholly beyond the 64 x 48 target. That is no refusal: the call succeeds, and mapped
    // being false says there are no pixels to draw.
    EXPECT_TRUE(device->MapQuadTexels(offScreen, map));
    EXPECT_FALSE(map.mapped);
}

}  // namespace
