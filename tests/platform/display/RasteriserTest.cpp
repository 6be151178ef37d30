/*
 * Draws textured and plain triangle fans through a Direct3D device into a 64 x 48 target in 565
 * and checks the pixels read back against values worked out on the CPU. The fixture's Make has to
 * run before the device, target or texture is used. From there a picture goes from WriteAll into
 * the texture, through a draw between BeginScene and EndScene, and back out of the target with
 * ReadAll. Device state such as the bound texture, blend factors, viewport and culling lasts from
 * one draw to the next, so a test that draws repeatedly sets again what it depends on.
 */
#include <algorithm>
#include <cmath>

#include "DisplayTestUtil.h"

namespace {

struct RasteriserTest : DisplayFixture {
    DirectDrawPtr dd;
    DDSurfacePtr target, texture;
    D3DDevicePtr device;

    // Builds the display object, the target, a texture of tw x th texels and a device drawing into
    // the target, in that order, since each step needs the one before. It returns void because
    // ASSERT_EQ leaves a function with a plain return.
    void Make(uint32_t tw, uint32_t th) {
        dd = NewDirectDraw();
        // The 3DDEVICE capability is what lets a surface be drawn into: SetRenderTarget refuses
        // one without it, as a later test checks.
        target = NewSurface(*dd, 64, 48, PixelFormat565(), DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE);
        texture = NewSurface(*dd, tw, th, PixelFormatARGB8888(), DDSCAPS_TEXTURE);
        Direct3DPtr d3d;
        ASSERT_EQ(GetDirect3D(dd, d3d), DD_OK);
        ASSERT_EQ(d3d->CreateDevice(IID_IDirect3DHALDevice, target, device), D3D_OK);
        // Reference clamps its texel indices to the texture, so the device has to clamp its
        // coordinates too instead of wrapping to the far side.
        device->SetTextureStageState(0, D3DTSS_ADDRESS, D3DTADDRESS_CLAMP);
    }
};

// Corners run around the outline, so a fan from corner 0 gives triangles (0, 1, 2) and (0, 2, 3).
// Positions are in pixels; u and v are fractions of the texture, 1 being its far edge.
struct Quad {
    double x[4], y[4], u[4], v[4];
};

// Sets position, colours and texture coordinates and leaves the remaining fields as TD3DTLVertex
// constructs them. The colour is white with alpha 0; the blending test still expects the alpha of
// the texel, and untextured draws raise the colour to 0xFFFFFFFF themselves. Narrowing to float
// can shift a position slightly, so a reference has to start from the stored sx and sy.
TD3DTLVertex Vertex(double x, double y, double u, double v) {
    TD3DTLVertex t;
    t.sx = static_cast<float>(x);
    t.sy = static_cast<float>(y);
    t.color = 0x00FFFFFF;
    t.specular = 0x00FFFFFF;
    t.tu = static_cast<float>(u);
    t.tv = static_cast<float>(v);
    return t;
}

// Cuts the low bits off each channel without rounding and ignores alpha. For 0xFF8040C0 red is
// 0x80 >> 3 = 16, green 0x40 >> 2 = 16 and blue 0xC0 >> 3 = 24, which pack to 0x8218.
uint32_t To565(uint32_t argb) { return ((argb >> 19) & 0x1F) << 11 | ((argb >> 10) & 0x3F) << 5 | ((argb >> 3) & 0x1F); }

// The reference: a pixel centre (x, y) is covered by fan triangle (0, i, i + 1)
// when it lies strictly inside, or on a top or left edge; its texel is the one
// containing the barycentric interpolation of u, v. Pixels whose texel
// coordinate lies within 1e-6 of a texel border are left out of the
// comparison (either answer is right there).
void Reference(const Quad& q, uint32_t tw, uint32_t th, const std::vector<uint32_t>& texels,
               std::vector<uint32_t>& out, std::vector<bool>& undecided) {
    // A quad is two fan triangles, (0, 1, 2) and (0, 2, 3), that share the diagonal from corner 0
    // to corner 2.
    for (int t = 1; t <= 2; ++t) {
        int idx[3] = {0, t, t + 1};
        double ax = q.x[idx[0]], ay = q.y[idx[0]], bx = q.x[idx[1]], by = q.y[idx[1]], cx = q.x[idx[2]], cy = q.y[idx[2]];
        // Twice the signed area. With y growing downwards it is positive when the corners run
        // clockwise on the screen.
        double area = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
        // A flat triangle covers nothing, and the weights below divide by the area.
        if (area == 0) continue;
        // Swapping two corners makes the triangle clockwise, so that inside is the positive side
        // of all three edges. The indices are swapped along with the positions, otherwise u and v
        // would be taken from the wrong corners.
        if (area < 0) {
            std::swap(idx[1], idx[2]);
            std::swap(bx, cx);
            std::swap(by, cy);
            area = -area;
        }
        const double px[3] = {ax, bx, cx}, py[3] = {ay, by, cy};
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) {
                bool inside = true;
                double w[3];
                for (int e = 0; e < 3; ++e) {
                    const double x0 = px[e], y0 = py[e], x1 = px[(e + 1) % 3], y1 = py[(e + 1) % 3];
                    // The edge function: 0 on the line through the edge, positive on the inner
                    // side and growing with the distance from it.
                    const double ev = (x1 - x0) * (y - y0) - (y1 - y0) * (x - x0);
                    // In clockwise order a top edge runs to the right and a left edge runs
                    // upwards. The two triangles walk their shared diagonal in opposite
                    // directions, so a pixel centre lying on it belongs to exactly one of them and
                    // is neither missed nor drawn twice.
                    const bool topLeft = (y1 == y0 && x1 > x0) || y1 < y0;
                    if (ev < 0 || (ev == 0 && !topLeft)) inside = false;
                    // Each edge gives the weight of the corner opposite it: edge 0, from a to b,
                    // yields the weight of c in w[2]. Divided by the doubled area, the three
                    // weights add up to 1.
                    w[(e + 2) % 3] = ev / area;
                }
                if (!inside) continue;
                double u = 0, v = 0;
                for (int k = 0; k < 3; ++k) {
                    u += w[k] * q.u[idx[k]];
                    v += w[k] * q.v[idx[k]];
                }
                // Coordinates in texels. For the 1:1 quad on pixel centres su is x - 3, a whole
                // number at each covered pixel, so those pixels count as undecided;
                // OneToOneQuadCopiesEveryTexelExactlyOnce settles the same placement by exact
                // texel.
                const double su = u * tw, sv = v * th;
                if (std::fabs(su - std::round(su)) < 1e-6 || std::fabs(sv - std::round(sv)) < 1e-6)
                    undecided[y * 64 + x] = true;
                // Rounding can put a sample on the quad's border a hair below 0 or at tw itself,
                // which would index outside the texture.
                const int tx = std::clamp(static_cast<int>(std::floor(su)), 0, static_cast<int>(tw) - 1);
                const int ty = std::clamp(static_cast<int>(std::floor(sv)), 0, static_cast<int>(th) - 1);
                out[y * 64 + x] = To565(texels[ty * tw + tx]);
            }
    }
}

// Draws each quad over black and counts the pixels where the device and Reference disagree,
// leaving out the undecided ones.
TEST_F(RasteriserTest, QuadsMatchTheReferenceForOneToOneStretchedAndRotatedMappings) {
    const uint32_t tw = 16, th = 8;
    const double U = 1.0, V = 1.0;
    // Turns a w x h quad by a radians about (cx, cy). As y grows downwards, a positive angle turns
    // it clockwise and the corners keep their clockwise order. In the 30 degree case corner 1 at
    // offset (16, -8) moves to about (17.86, 1.07), so it lands at (47.86, 23.07).
    auto turned = [&](double cx, double cy, double a, double w, double h) {
        Quad q;
        const double lx[4] = {-w / 2, w / 2, w / 2, -w / 2}, ly[4] = {-h / 2, -h / 2, h / 2, h / 2};
        const double us[4] = {0, U, U, 0}, vs[4] = {0, 0, V, V};
        for (int i = 0; i < 4; ++i) {
            q.x[i] = lx[i] * std::cos(a) - ly[i] * std::sin(a) + cx;
            q.y[i] = lx[i] * std::sin(a) + ly[i] * std::cos(a) + cy;
            q.u[i] = us[i];
            q.v[i] = vs[i];
        }
        return q;
    };
    struct Case {
        const char* name;
        Quad q;
    };
    // The sprite offset stretches the coordinates by a hundredth of a texel: each pixel advances
    // 16.01 / 16 = 1.000625 texels, which moves samples off the texel borders except in the first
    // column and row. The clipped quad runs past the left, top and bottom of the target.
    const Case cases[] = {
        {"1:1 on pixel centres", {{3, 19, 19, 3}, {5, 5, 13, 13}, {0, U, U, 0}, {0, 0, V, V}}},
        {"1:1 with the sprite offset", {{3, 19, 19, 3}, {5, 5, 13, 13}, {0, (16 + 0.01) / 16, (16 + 0.01) / 16, 0}, {0, 0, (8 + 0.01) / 8, (8 + 0.01) / 8}}},
        {"half-pixel corners", {{2.5, 18.5, 18.5, 2.5}, {4.5, 4.5, 12.5, 12.5}, {0, U, U, 0}, {0, 0, V, V}}},
        {"stretched 3x", {{1, 49, 49, 1}, {2, 2, 26, 26}, {0, U, U, 0}, {0, 0, V, V}}},
        {"shrunk", {{10, 18, 18, 10}, {10, 10, 13, 13}, {0, U, U, 0}, {0, 0, V, V}}},
        {"clipped at the target edges", {{-7, 60, 60, -7}, {-3, -3, 70, 70}, {0, U, U, 0}, {0, 0, V, V}}},
        {"rotated 30 degrees", turned(30, 22, 0.5235987756, 32, 16)},
        {"rotated 200 degrees, stretched", turned(33, 25, 3.4906585, 45, 30)},
    };
    Make(tw, th);
    const auto texels = Pattern(tw, th, 0xFFFFFFFF, 7);
    WriteAll(*texture, texels);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TDDBltFx fx;
        fx.fillColor = 0;
        // Back to black, or pixels left by the previous case would count as mismatches in this
        // one.
        target->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx);
        // The device snaps positions to 1/256 pixel; so does the reference.
        Quad q = c.q;
        TD3DTLVertex v[4];
        for (int i = 0; i < 4; ++i) {
            v[i] = Vertex(q.x[i], q.y[i], q.u[i], q.v[i]);
            // The rounding starts from the float the device receives, not from the double in the
            // case. A corner at 47.8564 becomes 12251 / 256 = 47.85546875. Texture coordinates are
            // narrowed to float but not snapped.
            q.x[i] = std::round(double{v[i].sx} * 256) / 256;
            q.y[i] = std::round(double{v[i].sy} * 256) / 256;
            q.u[i] = v[i].tu;
            q.v[i] = v[i].tv;
        }
        ASSERT_EQ(device->SetTexture(0, texture), D3D_OK);
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLEFAN, D3DFVF_TLVERTEX, v, 4, 0), D3D_OK);
        ASSERT_EQ(device->EndScene(), D3D_OK);
        std::vector<uint32_t> expected(64 * 48, 0);
        std::vector<bool> undecided(64 * 48, false);
        Reference(q, tw, th, texels, expected, undecided);
        const auto got = ReadAll(*target);
        int mismatches = 0, covered = 0;
        for (size_t i = 0; i < got.size(); ++i) {
            // Counts expected pixels that are not black, so that a quad missing the target
            // altogether cannot pass by comparing two black pictures.
            if (expected[i]) ++covered;
            if (!undecided[i] && got[i] != expected[i]) ++mismatches;
        }
        EXPECT_EQ(mismatches, 0);
        EXPECT_GT(covered, 0);
    }
}

// With u from 0 to 1 over 16 pixels each pixel centre falls exactly on a texel border, and here
// the answer is fixed: pixel (10 + i, 20 + j) shows texel (i, j). Pixel (25, 27) takes texel (15,
// 7), while column 26 and row 28 lie on the right and bottom edges and stay black.
TEST_F(RasteriserTest, OneToOneQuadCopiesEveryTexelExactlyOnce) {
    Make(16, 8);
    const auto texels = Pattern(16, 8, 0xFFFFFFFF, 3);
    WriteAll(*texture, texels);
    // Corners on pixel centres, as the sprites draw them.
    TD3DTLVertex v[4] = {Vertex(10, 20, 0, 0), Vertex(26, 20, 1, 0), Vertex(26, 28, 1, 1), Vertex(10, 28, 0, 1)};
    device->SetTexture(0, texture);
    device->BeginScene();
    ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLEFAN, D3DFVF_TLVERTEX, v, 4, 0), D3D_OK);
    device->EndScene();
    const auto got = ReadAll(*target);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            const bool in = x >= 10 && x < 26 && y >= 20 && y < 28;
            // Nothing has cleared the target, so this also requires a new surface to start out as
            // 0.
            const uint32_t want = in ? To565(texels[(y - 20) * 16 + (x - 10)]) : 0;
            ASSERT_EQ(got[y * 64 + x], want) << x << "," << y;
        }
}

// Blends single pixels from a 1 x 1 texture over a patterned target and requires an exact match
// with the same sum worked out in double.
TEST_F(RasteriserTest, BlendingMatchesADoubleReferenceForEveryFactorPair) {
    Make(1, 1);
    const uint32_t pairs[][2] = {{D3DBLEND_ONE, D3DBLEND_INVSRCALPHA},
                                 {D3DBLEND_SRCALPHA, D3DBLEND_ONE},
                                 {D3DBLEND_ONE, D3DBLEND_ONE},
                                 {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA}};
    // The weight of one side of the blend, from 0 to 1. The alpha is that of the source for both
    // sides, as no pair here uses destination alpha.
    auto factor = [](uint32_t f, double s, double a) {
        switch (f) {
            case D3DBLEND_ONE: return 1.0;
            case D3DBLEND_SRCALPHA: return a / 255.0;
            case D3DBLEND_INVSRCALPHA: return 1.0 - a / 255.0;
            default: return s * 0;
        }
    };
    device->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, 1);
    device->SetTexture(0, texture);
    const auto dsts = Pattern(64, 48, 0xFFFF, 11);
    const auto srcs = Pattern(64, 48, 0xFFFFFFFF, 12);
    for (const auto& p : pairs) {
        device->SetRenderState(D3DRENDERSTATE_SRCBLEND, p[0]);
        device->SetRenderState(D3DRENDERSTATE_DESTBLEND, p[1]);
        // One pixel per draw so every pixel has its own source colour.
        WriteAll(*target, dsts);
        device->BeginScene();
        // Every seventh pixel is enough: 439 draws for each pair. A row of 64 is not a multiple of
        // 7, so the columns visited shift from row to row.
        for (int i = 0; i < 64 * 48; i += 7) {
            // The texture is rewritten between draws of one scene, so each draw has to use the
            // texel as it stands at that call.
            WriteAll(*texture, {srcs[i]});
            const double x = i % 64, y = i / 64;
            // One pixel wide and high from a pixel centre: only (x, y) is covered, since the
            // neighbouring centres lie on the right and bottom edges.
            TD3DTLVertex v[4] = {Vertex(x, y, 0, 0), Vertex(x + 1, y, 1, 0), Vertex(x + 1, y + 1, 1, 1),
                                 Vertex(x, y + 1, 0, 1)};
            ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLEFAN, D3DFVF_TLVERTEX, v, 4, 0), D3D_OK);
        }
        device->EndScene();
        const auto got = ReadAll(*target);
        for (int i = 0; i < 64 * 48; i += 7) {
            const uint32_t d = dsts[i], s = srcs[i];
            const double a = s >> 24;
            // The destination widens by repeating its top bits.
            const uint32_t r5 = (d >> 11) & 31, g6 = (d >> 5) & 63, b5 = d & 31;
            const double dr = (r5 << 3 | r5 >> 2), dg = (g6 << 2 | g6 >> 4), db = (b5 << 3 | b5 >> 2);
            auto ch = [&](double sc, double dc) {
                // Rounds once, after adding both products, and then caps at 255. With alpha 128,
                // source 200 and destination 132, SRCALPHA with INVSRCALPHA gives 100.39 + 65.74,
                // rounded to 166, and red is stored as 166 >> 3 = 20. With ONE in place of
                // SRCALPHA the sum is 266 and is capped.
                const double out = std::round(sc * factor(p[0], sc, a) + dc * factor(p[1], sc, a));
                return static_cast<uint32_t>(std::min(255.0, out));
            };
            const uint32_t r = ch((s >> 16) & 255, dr), g = ch((s >> 8) & 255, dg), b = ch(s & 255, db);
            ASSERT_EQ(got[i], (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3)) << std::hex << "src " << s << " dst " << d;
        }
    }
}

// Walks one device through refused calls and then through viewport and culling. The order matters:
// a refused draw must leave the scene open and the device usable for the next step.
TEST_F(RasteriserTest, StatesScenesAndHostileVertices) {
    Make(4, 4);
    TD3DTLVertex v[4] = {Vertex(0, 0, 0, 0), Vertex(4, 0, 1, 0), Vertex(4, 4, 1, 1), Vertex(0, 4, 0, 1)};
    // No scene has begun yet, so even a valid fan is refused.
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLEFAN, D3DFVF_TLVERTEX, v, 4, 0), D3DERR_SCENE_NOT_IN_SCENE);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    EXPECT_EQ(device->BeginScene(), D3DERR_SCENE_IN_SCENE);
    TD3DTLVertex bad[4] = {v[0], v[1], v[2], v[3]};
    bad[2].sx = NAN;
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLEFAN, D3DFVF_TLVERTEX, bad, 4, 0), DDERR_INVALIDPARAMS);
    // Finite, unlike NAN, and therefore accepted, though 1e30 is far beyond the range of a 64-bit
    // integer. Only the result code is checked.
    TD3DTLVertex huge[4] = {Vertex(-1e30, -1e30, 0, 0), Vertex(1e30, -1e30, 1, 0), Vertex(1e30, 1e30, 1, 1),
                            Vertex(-1e30, 1e30, 0, 1)};
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLEFAN, D3DFVF_TLVERTEX, huge, 4, 0), D3D_OK);
    // Two vertices do not make a triangle.
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLEFAN, D3DFVF_TLVERTEX, v, 2, 0), DDERR_INVALIDPARAMS);
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLEFAN, 0x102, v, 4, 0), D3DERR_INVALIDVERTEXTYPE);
    device->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, 1);
    // The draw is what must report the unsupported factor. The factor stays set afterwards, which
    // is why blending is switched off before the next draws.
    device->SetRenderState(D3DRENDERSTATE_SRCBLEND, 99);
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLEFAN, D3DFVF_TLVERTEX, v, 4, 0), D3DERR_UNSUPPORTEDFACTORVALUE);
    EXPECT_EQ(device->EndScene(), D3D_OK);
    // A viewport outside the target is refused; drawing is clipped to it.
    TD3DViewport vp;
    // 60 + 10 reaches column 70 of a target 64 wide.
    vp.x = 60;
    vp.width = 10;
    vp.height = 10;
    EXPECT_EQ(device->SetViewport(vp), DDERR_INVALIDPARAMS);
    // Columns and rows 1 and 2 only, so of the 16 pixels of the 4 x 4 quad just 4 may be lit.
    vp.x = 1;
    vp.y = 1;
    vp.width = 2;
    vp.height = 2;
    ASSERT_EQ(device->SetViewport(vp), D3D_OK);
    device->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, 0);
    // Without a texture the pixels take the vertex colour, so any lit pixel comes from the white
    // vertices below.
    device->SetTexture(0, nullptr);
    TDDBltFx fx;
    // The huge quad may have left pixels behind. The counts below rely on a TDDBltFx filling with
    // 0 as constructed.
    target->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx);
    TD3DTLVertex white[4] = {v[0], v[1], v[2], v[3]};
    for (auto& w : white) w.color = 0xFFFFFFFF;
    device->BeginScene();
    device->DrawPrimitive(D3DPT_TRIANGLEFAN, D3DFVF_TLVERTEX, white, 4, 0);
    device->EndScene();
    const auto got = ReadAll(*target);
    int lit = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            if (got[y * 64 + x]) {
                ++lit;
                EXPECT_TRUE(x >= 1 && x < 3 && y >= 1 && y < 3) << x << "," << y;
            }
    EXPECT_EQ(lit, 4);

    // Counter-clockwise quads are culled unless culling is off.
    TD3DTLVertex reversed[4] = {white[0], white[3], white[2], white[1]};
    // Back to the whole target, otherwise the small viewport would cut the reversed quad down to 4
    // pixels as well.
    vp.x = vp.y = 0;
    vp.width = 64;
    vp.height = 48;
    device->SetViewport(vp);
    // Clears, draws the reversed quad with the given cull mode and counts the lit pixels. Clearing
    // each time keeps one count from leaking into the next.
    auto litAfter = [&](uint32_t cull) {
        target->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx);
        device->SetRenderState(D3DRENDERSTATE_CULLMODE, cull);
        device->BeginScene();
        device->DrawPrimitive(D3DPT_TRIANGLEFAN, D3DFVF_TLVERTEX, reversed, 4, 0);
        device->EndScene();
        const auto px = ReadAll(*target);
        return std::count_if(px.begin(), px.end(), [](uint32_t p) { return p != 0; });
    };
    EXPECT_EQ(litAfter(D3DCULL_CCW), 0);
    // All of the 4 x 4 quad, the same pixels the clockwise order would cover.
    EXPECT_EQ(litAfter(D3DCULL_NONE), 16);
}

// The device has to share ownership of a bound texture. Once the fixture lets go, the device's
// reference is the last one: unbinding must free the surface, so nothing else, the display object
// included, may hold it strongly.
TEST_F(RasteriserTest, BoundTextureStaysAliveWhileTheDeviceHoldsIt) {
    Make(2, 2);
    std::weak_ptr<IDirectDrawSurface7> watch = texture;
    device->SetTexture(0, texture);
    texture.reset();
    EXPECT_FALSE(watch.expired());
    device->SetTexture(0, nullptr);
    EXPECT_TRUE(watch.expired());
}

}  // namespace

namespace {

// Switches the device between targets of different sizes and counts lit pixels to see both where a
// draw lands and which viewport applies.
TEST_F(RasteriserTest, RenderTargetSwitchesDrawIntoTheNewSurfaceWithItsWholeViewport) {
    Make(2, 2);
    const DDSurfacePtr other = NewSurface(*dd, 32, 16, PixelFormat565(), DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE);
    const DDSurfacePtr plain = NewSurface(*dd, 32, 16, PixelFormat565());
    EXPECT_EQ(device->SetRenderTarget(nullptr, 0), DDERR_INVALIDPARAMS);
    EXPECT_EQ(device->SetRenderTarget(plain.get(), 0), DDERR_INVALIDCAPS);
    // Both refusals must leave the device on its first target.
    EXPECT_EQ(device->RenderTarget(), target);

    TD3DViewport small;
    // Set before the switch on purpose: if this 2 x 2 viewport were carried over, only 4 pixels of
    // the new target would light up.
    small.width = small.height = 2;
    ASSERT_EQ(device->SetViewport(small), D3D_OK);
    device->SetTexture(0, nullptr);
    // Larger than either target, so the number of lit pixels is the area of the viewport in force.
    auto fill = [&] {
        TD3DTLVertex v[4] = {Vertex(0, 0, 0, 0), Vertex(100, 0, 1, 0), Vertex(100, 100, 1, 1), Vertex(0, 100, 0, 1)};
        for (auto& w : v) w.color = 0xFFFFFFFF;
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLEFAN, D3DFVF_TLVERTEX, v, 4, 0), D3D_OK);
        ASSERT_EQ(device->EndScene(), D3D_OK);
    };
    auto lit = [](IDirectDrawSurface7& s) {
        const auto px = ReadAll(s);
        return std::count_if(px.begin(), px.end(), [](uint32_t p) { return p != 0; });
    };
    // Inside a scene the target changes too; the new one's viewport is all of it.
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    ASSERT_EQ(device->SetRenderTarget(other.get(), 0), D3D_OK);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    EXPECT_EQ(device->RenderTarget(), other);
    TD3DViewport vp;
    device->GetViewport(vp);
    EXPECT_EQ(vp.width, 32u);
    EXPECT_EQ(vp.height, 16u);
    fill();
    EXPECT_EQ(lit(*other), 32 * 16);
    EXPECT_EQ(lit(*target), 0);

    // The device holds the target it draws into, and goes back to the first.
    std::weak_ptr<IDirectDrawSurface7> watch = other;
    const DDSurfacePtr first = target;
    ASSERT_EQ(device->SetRenderTarget(first.get(), 0), D3D_OK);
    fill();
    // Returning to the first surface resets the viewport too: all 3072 pixels are lit, not the 2 x
    // 2 corner chosen earlier.
    EXPECT_EQ(lit(*first), 64 * 48);
    EXPECT_FALSE(watch.expired());
}

}  // namespace

namespace {

// A filtered quad stretched over most of the target, over the destination
// picture dst, with the blend factors src and dst (blending off without).
std::vector<uint32_t> StretchedQuad(RasteriserTest& t, const std::vector<uint32_t>& picture, bool blend,
                                    uint32_t srcFactor = D3DBLEND_ONE, uint32_t dstFactor = D3DBLEND_ZERO) {
    // Sets all the state it depends on at each call, as the texture, filters and factors of the
    // previous call are still in the device. The blend factors play a part only when blend is
    // true.
    WriteAll(*t.target, picture);
    t.device->SetTexture(0, t.texture);
    t.device->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTFG_LINEAR);
    t.device->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTFN_LINEAR);
    t.device->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, blend ? 1 : 0);
    t.device->SetRenderState(D3DRENDERSTATE_SRCBLEND, srcFactor);
    t.device->SetRenderState(D3DRENDERSTATE_DESTBLEND, dstFactor);
    // The extra hundredth keeps pixel centres off the edges: columns 4 to 61 and rows 3 to 47 are
    // covered, and the pixels around them keep the picture written first.
    TD3DTLVertex v[4] = {Vertex(3.01, 2.01, 0, 0), Vertex(61.01, 2.01, 1, 0), Vertex(61.01, 47.01, 1, 1),
                         Vertex(3.01, 47.01, 0, 1)};
    t.device->BeginScene();
    EXPECT_EQ(t.device->DrawPrimitive(D3DPT_TRIANGLEFAN, D3DFVF_TLVERTEX, v, 4, 0), D3D_OK);
    t.device->EndScene();
    return ReadAll(*t.target);
}

}  // namespace

// Repeats a quad of unchanged shape while the picture beneath it or the texels change. Anything
// the device keeps from an earlier draw of the same quad must not show up as old pixels.
TEST_F(RasteriserTest, AStretchedQuadDrawnAgainTakesItsTexelsAsTheyAreNow) {
    Make(7, 5);
    const auto first = Pattern(7, 5, 0xFFFFFFFF, 21), second = Pattern(7, 5, 0xFFFFFFFF, 22);
    const auto dst = Pattern(64, 48, 0xFFFF, 23), otherDst = Pattern(64, 48, 0xFFFF, 24);
    WriteAll(*texture, first);
    const auto blended = StretchedQuad(*this, dst, true, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
    // The same quad again, over the same and over another picture.
    EXPECT_EQ(StretchedQuad(*this, dst, true, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA), blended);
    // Both factors depend on the source alpha, so the picture beneath shows through and another
    // one must give another result.
    const auto overOther = StretchedQuad(*this, otherDst, true, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
    EXPECT_NE(overOther, blended);
    // Written without blending and blended with the factors one and zero, the
    // filtered texels land alike.
    const auto written = StretchedQuad(*this, dst, false);
    EXPECT_EQ(StretchedQuad(*this, dst, true), written);
    EXPECT_NE(written, blended);

    // The texture's pixels change: the quad shows the new ones, as a texture
    // that always held them does.
    WriteAll(*texture, second);
    const auto changed = StretchedQuad(*this, dst, true, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
    EXPECT_NE(changed, blended);
    // A fresh surface has no earlier draws behind it, so it serves as the reference for the
    // rewritten texture. The old one stays alive in the device until StretchedQuad binds this one.
    texture = NewSurface(*dd, 7, 5, PixelFormatARGB8888(), DDSCAPS_TEXTURE);
    WriteAll(*texture, second);
    EXPECT_EQ(StretchedQuad(*this, dst, true, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA), changed);
    EXPECT_EQ(StretchedQuad(*this, dst, false), StretchedQuad(*this, dst, true));
}
