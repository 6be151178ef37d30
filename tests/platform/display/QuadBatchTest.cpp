// Quads drawn together (IDirect3DDevice7::DrawQuads) give the pixels, draw
// counts and bound texture of drawing them one by one with DrawPrimitive, on
// every row path and both 16-bit layouts: black tiles side by side (moved
// copies of one quad), one over another, overlapping, cut by the viewport and
// the target, clear around a rectangle of other alphas, at fractions of a
// pixel, among coloured, scaled, wrapping and untextured quads; and texels
// changed between two batches draw as they are now.
#include <string>

#include "DisplayTestUtil.h"

namespace {

// Sets only the position and the texture coordinates; the other fields stay as TD3DTLVertex's
// default initialisation leaves them.
TD3DTLVertex Vertex(float x, float y, float u, float v) {
    TD3DTLVertex t;
    t.sx = x;
    t.sy = y;
    t.tu = u;
    t.tv = v;
    return t;
}

// A quad of the texture's texels one to one at (x, y), w x h pixels, its
// texture coordinates as a sprite's quads have them (offset by a hundredth).
TD3DQuad Quad(IDirectDrawSurface7* texture, float x, float y, float w, float h, float scale = 1) {
    // A quad without a texture counts as 1 x 1 texels, so that the null pointer is not followed
    // and the divisions below hold.
    const float tw = texture ? float(texture->Width()) : 1, th = texture ? float(texture->Height()) : 1;
    // At scale 1 a 20 pixel side over 20 texels ends at 20.01 / 20 = 1.0005. Scale 1/2 with 40
    // pixels gives 1.00025, the 20 texels stretched over twice as many pixels.
    const float u = (w + 0.01f) / tw * scale, v = (h + 0.01f) / th * scale;
    TD3DQuad q;
    // The quad holds a bare pointer, so the surface must be kept alive elsewhere until the quad is
    // drawn; here the fixture's members do that.
    q.texture = texture;
    // Corners go round from the top left to the bottom left, the order in which a fan of four
    // vertices makes two triangles that fill the rectangle.
    q.corners[0] = Vertex(x, y, 0, 0);
    q.corners[1] = Vertex(x + w, y, u, 0);
    q.corners[2] = Vertex(x + w, y + h, u, v);
    q.corners[3] = Vertex(x, y + h, 0, v);
    return q;
}

struct QuadBatch : DisplayFixture {
    // Odd sizes, so that a full row or column is no whole number of steps of two or more pixels.
    static constexpr uint32_t kWidth = 97, kHeight = 61;
    DirectDrawPtr dd;
    DDSurfacePtr target;
    D3DDevicePtr device;
    // Black texels of many alphas (two of them; one clear but for a
    // rectangle inside), of one alpha, coloured ones.
    DDSurfacePtr shade, other, framed, uniform, coloured;

    // Builds surfaces and device anew, so that no texels, viewport or render state of an earlier
    // case carry over. A failed ASSERT leaves only this method, and the calling test goes on.
    void Make(bool is565) {
        dd = NewDirectDraw();
        target = NewSurface(*dd, kWidth, kHeight, is565 ? PixelFormat565() : PixelFormat555(),
                            DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE);
        // Takes the bits of the pattern that mask lets through, then sets those of fixed in every
        // texel: mask 0 with 0x9A000000 gives the same black texel throughout.
        auto texture = [&](uint32_t w, uint32_t h, uint32_t mask, uint32_t seed, uint32_t fixed) {
            DDSurfacePtr t = NewSurface(*dd, w, h, PixelFormatARGB8888(), DDSCAPS_TEXTURE);
            std::vector<uint32_t> texels = Pattern(w, h, mask, seed);
            for (uint32_t& v : texels) v |= fixed;
            WriteAll(*t, texels);
            return t;
        };
        shade = texture(20, 20, 0xFF000000, 3, 0);
        other = texture(20, 16, 0xFF000000, 4, 0);
        uniform = texture(20, 20, 0, 0, 0x9A000000);
        // The fixed lowest alpha bit keeps every texel's alpha above 0, so once the border is
        // cleared below, the clear texels are exactly those of the border.
        framed = texture(20, 20, 0xFF000000, 6, 0x01000000);
        std::vector<uint32_t> clearAround = ReadAll(*framed);
        // i % 20 is the column and i / 20 the row. Columns 5 to 13 of rows 3 to 16 keep their
        // alphas; i = 65, column 5 of row 3, is the first kept.
        for (size_t i = 0; i < clearAround.size(); ++i)
            if (i % 20 < 5 || i % 20 >= 14 || i / 20 < 3 || i / 20 >= 17) clearAround[i] = 0;
        WriteAll(*framed, clearAround);
        coloured = texture(20, 20, 0xFFFFFFFF, 5, 0);
        Direct3DPtr d3d;
        ASSERT_EQ(GetDirect3D(dd, d3d), DD_OK);
        ASSERT_EQ(d3d->CreateDevice(IID_IDirect3DHALDevice, target, device), D3D_OK);
        // The result is the texel plus the target's pixel times one minus the texel's alpha, so a
        // black texel only darkens and a texel of 0 leaves the pixel as it was.
        device->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, 1);
        device->SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_ONE);
        device->SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCALPHA);
        // Coordinates that end just past 1, like 1.0005, stay on the last texel instead of
        // starting again at the first.
        device->SetTextureStageState(0, D3DTSS_ADDRESS, D3DTADDRESS_CLAMP);
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    }

    // The target's pixels after the quads drawn over a pattern together, and
    // one by one; each with its draw count, the bound texture staying.
    void ExpectAsOneByOne(const std::vector<TD3DQuad>& quads, const TD3DViewport* viewport) {
        const std::vector<uint32_t> pattern = Pattern(kWidth, kHeight, 0xFFFF, 9);
        if (viewport) {
            ASSERT_EQ(device->SetViewport(*viewport), D3D_OK);
        }
        // Bound before the batch although the quads name their own textures: finding it still
        // bound afterwards shows that DrawQuads put back or never touched the binding.
        device->SetTexture(0, coloured);
        WriteAll(*target, pattern);
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        const uint32_t before = device->DrawCalls();
        EXPECT_EQ(device->DrawQuads(quads.data(), quads.size()), D3D_OK);
        const uint32_t together = device->DrawCalls() - before;
        ASSERT_EQ(device->EndScene(), D3D_OK);
        DDSurfacePtr bound;
        device->GetTexture(0, bound);
        EXPECT_EQ(bound, coloured);
        const std::vector<uint32_t> got = ReadAll(*target);

        // Both drawings must start from the same pixels, because the blend reads what is already
        // in the target.
        WriteAll(*target, pattern);
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        for (const TD3DQuad& q : quads) {
            // SetTexture is given an owning pointer, which the quad's bare one gets through
            // weak_from_this; an untextured quad unbinds the texture of the quad before.
            device->SetTexture(0, q.texture ? q.texture->weak_from_this().lock() : nullptr);
            device->DrawPrimitive(D3DPT_TRIANGLEFAN, D3DFVF_TLVERTEX, q.corners, 4, 0);
        }
        ASSERT_EQ(device->EndScene(), D3D_OK);
        // The counter runs on through both drawings, so the batch's share is taken off as well:
        // from 0, with 12 for the batch and 24 at the end, 12 are left for the single draws.
        EXPECT_EQ(together, device->DrawCalls() - before - together);
        const std::vector<uint32_t> want = ReadAll(*target);
        // Counts all differing pixels but names only the first, to keep a failure readable. Index
        // 1000 is named (30, 10), as 10 * 97 + 30 = 1000.
        int differences = 0;
        std::string first;
        for (size_t i = 0; i < want.size(); ++i)
            if (got[i] != want[i] && differences++ == 0)
                first = "(" + std::to_string(i % kWidth) + ", " + std::to_string(i / kWidth) + ")";
        EXPECT_EQ(differences, 0) << first;
        // Two untouched targets would be equal too, so the quads must have changed at least one
        // pixel.
        EXPECT_NE(want, pattern);
    }
};

TEST_F(QuadBatch, QuadsDrawnTogetherGiveThePixelsOfDrawingThemOneByOne) {
    struct TCase {
        const char* what;
        bool viewport;
        // A function, not a ready list: the quads point at textures that exist only once Make has
        // run for the case.
        std::vector<TD3DQuad> (*quads)(QuadBatch&);
    };
    const TCase cases[] = {
        {"rows of tiles side by side, then a second pass over them", false,
         [](QuadBatch& t) {
             std::vector<TD3DQuad> q;
             // Tiles start at x = 5, 25, 45 and 65, each where the one before ends, with the
             // uniform texture third to break the run of one texture. The next loop draws over
             // their upper 16 rows, the last one directly below them at y = 23.
             for (int i = 0; i < 4; ++i) q.push_back(Quad(i == 2 ? t.uniform.get() : t.shade.get(), 5.f + 20 * i, 3, 20, 20));
             for (int i = 0; i < 4; ++i) q.push_back(Quad(i % 2 ? t.other.get() : t.shade.get(), 5.f + 20 * i, 3, 20, 16));
             for (int i = 0; i < 4; ++i) q.push_back(Quad(t.shade.get(), 5.f + 20 * i, 23, 20, 20));
             return q;
         }},
        {"overlapping, with gaps and out of order", false,
         [](QuadBatch& t) {
             // The second quad covers five columns of the first, the fourth starts left of the
             // third and runs into it, and the last ends at x = 9, one column short of the first.
             return std::vector<TD3DQuad>{Quad(t.shade.get(), 10, 10, 20, 20), Quad(t.other.get(), 25, 10, 20, 16),
                                          Quad(t.shade.get(), 50, 10, 20, 20), Quad(t.uniform.get(), 40, 14, 20, 20),
                                          Quad(t.shade.get(), 12, 12, 20, 20), Quad(t.shade.get(), 2, 10, 7, 20)};
         }},
        {"cut by the target's and the viewport's edges, odd widths", true,
         [](QuadBatch& t) {
             std::vector<TD3DQuad> q;
             // The viewport spans x 3 to 82 and y 4 to 53. The tile at -27 lies wholly outside,
             // the one at -7 is cut on the left, the one at 73 on the right, and the one at 93 is
             // past the viewport though partly on the target.
             for (int i = -1; i < 6; ++i) q.push_back(Quad(t.shade.get(), 20.f * i - 7, -5, 20, 20));
             for (int i = -1; i < 6; ++i) q.push_back(Quad(t.uniform.get(), 20.f * i - 7, 50, 20, 20));
             q.push_back(Quad(t.other.get(), 83, 30, 13, 9));
             return q;
         }},
        {"clear but for a rectangle inside, whole and cut", true,
         [](QuadBatch& t) {
             std::vector<TD3DQuad> q;
             // Neighbours overlap by four columns, but only with their clear borders. The kept
             // rows fall on y -6 to 7, of which the viewport leaves 4 to 7.
             for (int i = -1; i < 6; ++i) q.push_back(Quad(t.framed.get(), 16.f * i - 3, -9, 20, 20));
             for (int i = 0; i < 5; ++i) q.push_back(Quad(t.framed.get(), 17.f * i, 20.5f, 20, 20));
             q.push_back(Quad(t.framed.get(), 70, 45, 20, 20));
             return q;
         }},
        {"at fractions of a pixel", false,
         [](QuadBatch& t) {
             // The first two quads meet at x = 30.5, so the batch must give the pixels along that
             // edge to the same quad as single drawing does.
             return std::vector<TD3DQuad>{Quad(t.shade.get(), 10.5f, 10.25f, 20, 20),
                                          Quad(t.shade.get(), 30.5f, 10.25f, 20, 20),
                                          Quad(t.other.get(), 60.75f, 30.5f, 20, 16)};
         }},
        {"among coloured, scaled, wrapping and untextured quads", false,
         [](QuadBatch& t) {
             // tv now runs from -0.5 to 0.5005, so the upper half of the quad lies above the
             // texture.
             TD3DQuad above = Quad(t.shade.get(), 30, 30, 20, 20);
             for (TD3DTLVertex& v : above.corners) v.tv -= 0.5f;
             // Order matters here: the quads overlap, and the one textured with the target spans
             // its top left 20 x 20 pixels, where the first quad was drawn from (10, 10).
             return std::vector<TD3DQuad>{Quad(t.shade.get(), 10, 10, 20, 20), Quad(t.coloured.get(), 20, 10, 20, 20),
                                          Quad(t.shade.get(), 30, 10, 20, 20), Quad(t.shade.get(), 0, 30, 40, 30, 1.0f / 2),
                                          above, Quad(nullptr, 60, 5, 10, 10), Quad(t.target.get(), 70, 30, 20, 20),
                                          Quad(t.uniform.get(), 35, 12, 20, 20)};
         }},
    };
    for (TPixelRowPath path : {TPixelRowPath::Scalar, TPixelRowPath::Sse2, TPixelRowPath::Avx2, TPixelRowPath::Avx512}) {
        if (!PixelRowPathAvailable(path)) continue;
        LimitPixelRowPath(path);
        for (bool is565 : {true, false})
            for (const TCase& c : cases) {
                SCOPED_TRACE(testing::Message() << c.what << ", path " << int(path) << (is565 ? ", 5-6-5" : ", 5-5-5"));
                Make(is565);
                const TD3DViewport viewport{3, 4, 80, 50, 0, 1};
                // Must come after Make, which replaces the surfaces the quads point at.
                const std::vector<TD3DQuad> quads = c.quads(*this);
                ExpectAsOneByOne(quads, c.viewport ? &viewport : nullptr);
            }
    }
    // Lifts the limit again, as the last path tried may be a narrower one where Avx512 is not
    // available.
    LimitPixelRowPath(TPixelRowPath::Avx512);
}

TEST_F(QuadBatch, TexelsChangedBetweenTwoBatchesDrawAsTheyAreNow) {
    for (bool is565 : {true, false}) {
        SCOPED_TRACE(is565 ? "5-6-5" : "5-5-5");
        Make(is565);
        // The same quads serve all three drawings; the texels change in place, so neither the
        // pointers nor the corners tell the device that anything is different.
        const std::vector<TD3DQuad> quads{Quad(shade.get(), 10, 10, 20, 20), Quad(shade.get(), 30, 10, 20, 20)};
        ExpectAsOneByOne(quads, nullptr);
        WriteAll(*shade, std::vector<uint32_t>(20 * 20, 0x55000000));  // one alpha now
        ExpectAsOneByOne(quads, nullptr);
        WriteAll(*shade, Pattern(20, 20, 0xFFFFFFFF, 6));  // coloured now
        ExpectAsOneByOne(quads, nullptr);
    }
}

TEST_F(QuadBatch, OutsideAScenePixelsStay) {
    Make(true);
    const TD3DQuad quad = Quad(shade.get(), 10, 10, 20, 20);
    const std::vector<uint32_t> before = ReadAll(*target);
    // Make leaves no scene open, so the call must return the error and draw nothing, even for a
    // quad that lies wholly on the target.
    EXPECT_EQ(device->DrawQuads(&quad, 1), D3DERR_SCENE_NOT_IN_SCENE);
    EXPECT_EQ(ReadAll(*target), before);
}

}  // namespace
