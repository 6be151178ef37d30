// The display's row loops: the SSE2, AVX2 and AVX-512 rows give the scalar
// rows' pixels, row by row (every factor pair, alpha edge values, odd widths
// and addresses, both 16-bit layouts) and through whole blits and quads that
// are clipped.
#include <algorithm>
#include <array>
#include <random>

#include "DisplayTestUtil.h"
#include "platform/display/PixelRows.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The tests cross this list with itself for 16 source and destination pairs, and one test indexes
// it modulo 4, so that index has to change with the number of entries.
constexpr uint32_t kFactors[] = {D3DBLEND_ZERO, D3DBLEND_ONE, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA};

constexpr TPixelRowPath kAllPaths[] = {TPixelRowPath::Scalar, TPixelRowPath::Sse2, TPixelRowPath::Avx2,
                                       TPixelRowPath::Avx512};

// The vector paths this build and processor have.
std::vector<TPixelRowPath> VectorPaths() {
    // The list leaves out the scalar row, which is the reference, and it may be empty. Tests that
    // only compare vector paths with scalar skip in that case, since their loops would check
    // nothing.
    std::vector<TPixelRowPath> paths;
    for (TPixelRowPath path : kAllPaths)
        if (path != TPixelRowPath::Scalar && PixelRowPathAvailable(path)) paths.push_back(path);
    return paths;
}

// Texels whose alphas run through the edge values, then random ones.
Bytes Texels(size_t n, std::mt19937& rng) {
    static const uint8_t edges[] = {0, 1, 2, 127, 128, 129, 253, 254, 255};
    Bytes t(4 * n);
    for (size_t i = 0; i < n; ++i) {
        const uint32_t v = rng();
        std::memcpy(&t[4 * i], &v, 4);
        // Byte 3 is the alpha. Adding n turns the edge list with the row length, so that a given
        // alpha meets different positions in a vector step: with n = 7 the row starts 254, 255, 0,
        // 1.
        if (i < std::size(edges)) t[4 * i + 3] = edges[(i + n) % std::size(edges)];
    }
    return t;
}

TEST(PixelRows, VectorBlendsGiveTheScalarPixelsForEveryFactorPair) {
    if (VectorPaths().empty()) GTEST_SKIP() << "no vector rows in this build";
    // A fixed seed gives the same numbers on each run, so a failing case can be repeated.
    std::mt19937 rng(16);
    // Every length up to a few steps of the widest path, and a whole row.
    std::vector<size_t> lengths;
    for (size_t n = 1; n <= 70; ++n) lengths.push_back(n);
    // 803 = 50 * 16 + 3, so a long row still ends in a tail after steps of 4, 8 or 16 pixels.
    lengths.push_back(803);
    for (TPixelLayout16 layout : {TPixelLayout16::R5G6B5, TPixelLayout16::X1R5G5B5})
        for (uint32_t sf : kFactors)
            for (uint32_t df : kFactors)
                for (size_t n : lengths)
                    for (size_t misalign : {size_t(0), size_t(1)})
                        for (const char* kind : {"random", "black", "clear and black"}) {
                            SCOPED_TRACE(testing::Message() << "layout " << int(layout) << " factors " << sf << "/"
                                                            << df << " n " << n << " misaligned " << misalign << " "
                                                            << kind);
                            Bytes texels = Texels(n, rng);
                            // Shades: black texels of any alpha; fog: runs of
                            // clear texels between them.
                            for (size_t i = 0; i < texels.size(); ++i) {
                                // Both black kinds lose their three colour bytes here and keep
                                // byte 3, the alpha.
                                if (kind[0] != 'r' && i % 4 != 3) texels[i] = 0;
                                // With misalign 0, texels 0 to 5 keep their alpha and 6 to 17
                                // become wholly zero, then the pattern repeats every 18. With
                                // misalign 1 the runs start one texel earlier, so their ends fall
                                // elsewhere in a vector step.
                                if (kind[0] == 'c' && (i / 4 + misalign) / 6 % 3 != 0) texels[i] = 0;
                            }
                            // The extra leading byte moves the row to an offset of 1. It takes
                            // part in the comparison below, so a write just before the row shows
                            // up as well.
                            Bytes pixels(2 * n + misalign);
                            for (auto& b : pixels) b = uint8_t(rng());
                            // Texels and pixels at odd addresses too.
                            Bytes texelsAt(texels.size() + misalign);
                            std::copy(texels.begin(), texels.end(), texelsAt.begin() + std::ptrdiff_t(misalign));
                            Bytes scalar = pixels;
                            BlendRow16(scalar.data() + misalign, texelsAt.data() + misalign, n, layout, sf, df,
                                       TPixelRowPath::Scalar);
                            for (TPixelRowPath path : VectorPaths()) {
                                // The blend works in place, so each path needs its own copy of the
                                // untouched pixels.
                                Bytes vector = pixels;
                                BlendRow16(vector.data() + misalign, texelsAt.data() + misalign, n, layout, sf, df,
                                           path);
                                // The assertion ends the test at the first difference, and the
                                // trace above names the layout, factors, length and kind of that
                                // case.
                                ASSERT_EQ(vector, scalar) << "path " << int(path);
                            }
                        }
}

TEST(PixelRows, BlackTexelsFromTheirAlphasGiveTheTexelsPixels) {
    // Alphas alone (rows of their own and one alpha for all) against the
    // scalar blend of the texels alpha << 24, on every path, for every
    // destination factor (and source factors, which a black source ignores).
    std::mt19937 rng(53);
    // The pointer array further down names three alpha rows one by one and must follow this count.
    constexpr size_t kRows = 3;
    for (TPixelLayout16 layout : {TPixelLayout16::R5G6B5, TPixelLayout16::X1R5G5B5})
        for (uint32_t df : kFactors)
            for (size_t n = 1; n <= 70; n += n < 40 ? 1 : 3) {
                // Lengths go one by one up to 40 and then in threes up to 70.
                SCOPED_TRACE(testing::Message() << "layout " << int(layout) << " factor " << df << " n " << n);
                // Six bytes lie between the pixels of one row and the next: n = 7 gives 14 bytes
                // of pixels in a pitch of 20. They are filled and compared like the rest, so a
                // write past a row's end is caught.
                const size_t pitch = 2 * n + 6;
                Bytes pixels(kRows * pitch);
                for (auto& b : pixels) b = uint8_t(rng());
                // Random alphas with the edge values and runs of clear ones.
                std::vector<Bytes> alphas(kRows, Bytes(n));
                for (size_t r = 0; r < kRows; ++r)
                    for (size_t i = 0; i < n; ++i) {
                        const Bytes texel = Texels(1, rng);
                        // The clear runs are nine long and shift by five from row to row: columns
                        // 9 to 17 in row 0, 4 to 12 in row 1. A path that handles clear alphas in
                        // groups thus meets them at different columns.
                        alphas[r][i] = (i + r * 5) / 9 % 3 == 1 ? 0 : texel[3];
                    }
                // The length picks the shared alpha: n = 6 gives 0, n = 7 gives 1 and n = 11 gives
                // 255.
                const uint8_t uniform = std::array<uint8_t, 6>{0, 1, 127, 128, 254, 255}[n % 6];
                // Builds the expected block from full texels with the scalar row, either with the
                // one shared alpha or with each row's own alphas.
                auto scalar = [&](bool same) {
                    Bytes out = pixels;
                    for (size_t r = 0; r < kRows; ++r) {
                        Bytes texels(4 * n);
                        // The vector starts zeroed, so writing only byte 3 leaves the colour
                        // black.
                        for (size_t i = 0; i < n; ++i) texels[4 * i + 3] = same ? uniform : alphas[r][i];
                        // The source factor changes with length and row because black times any
                        // factor stays black. The alpha-only functions take no source factor, and
                        // their result has to match whichever one is used here.
                        BlendRow16(out.data() + r * pitch, texels.data(), n, layout, kFactors[(n + r) % 4], df,
                                   TPixelRowPath::Scalar);
                    }
                    return out;
                };
                const Bytes wantRows = scalar(false), wantUniform = scalar(true);
                const uint8_t* rows[kRows] = {alphas[0].data(), alphas[1].data(), alphas[2].data()};
                // The scalar path is checked too, because its alpha-only rows are separate calls
                // from the texel blend that made the expected pixels.
                for (TPixelRowPath path : kAllPaths) {
                    if (!PixelRowPathAvailable(path)) continue;
                    Bytes out = pixels;
                    BlendAlphaRows16(out.data(), ptrdiff_t(pitch), rows, kRows, n, layout, df, path);
                    ASSERT_EQ(out, wantRows) << "path " << int(path);
                    // Starting again from the original pixels keeps the first blend out of the
                    // second result.
                    out = pixels;
                    BlendUniformRows16(out.data(), ptrdiff_t(pitch), kRows, n, uniform, layout, df, path);
                    ASSERT_EQ(out, wantUniform) << "path " << int(path) << " alpha " << int(uniform);
                }
            }
}

TEST(PixelRows, BlendedRowsGiveEachRowAsBlendedAlone) {
    // Rows of a block pitch bytes apart, each with its own texel row (some
    // repeated, as a stretched quad's are), on every path.
    std::mt19937 rng(24);
    // The pitch holds 64 pixels, so the lengths below must not exceed that. The longest, 57,
    // leaves 14 bytes between rows, and these must come through unchanged.
    constexpr size_t kRows = 5, kPitch = 2 * 64;
    for (size_t n : {size_t(7), size_t(40), size_t(57)}) {
        std::vector<Bytes> texelRows;
        for (size_t r = 0; r < 3; ++r) texelRows.push_back(Texels(n, rng));
        // Rows 1 and 2 share one texel row next to each other, and row 4 comes back to row 0's. A
        // path that reuses work from the row before has to notice both the repeat and the change.
        const uint8_t* rows[kRows] = {texelRows[0].data(), texelRows[1].data(), texelRows[1].data(),
                                      texelRows[2].data(), texelRows[0].data()};
        Bytes block(kRows * kPitch);
        for (auto& b : block) b = uint8_t(rng());
        // The expected block is made by one scalar call for each row, which the block call must
        // equal byte for byte.
        Bytes alone = block;
        for (size_t r = 0; r < kRows; ++r)
            BlendRow16(alone.data() + r * kPitch, rows[r], n, TPixelLayout16::R5G6B5, D3DBLEND_ONE,
                       D3DBLEND_INVSRCALPHA, TPixelRowPath::Scalar);
        for (TPixelRowPath path : kAllPaths) {
            if (!PixelRowPathAvailable(path)) continue;
            Bytes together = block;
            BlendRows16(together.data(), kPitch, rows, kRows, n, TPixelLayout16::R5G6B5, D3DBLEND_ONE,
                        D3DBLEND_INVSRCALPHA, path);
            EXPECT_EQ(together, alone) << "n " << n << " path " << int(path);
        }
    }
}

// The expected values here are worked out from the blend rule and not taken from the scalar row,
// so a mistake shared by all paths would still show.
TEST(PixelRows, BlendFollowsTheChannelRule) {
    // One pixel of each layout, worked by hand: 50 % red over white.
    constexpr int kPixels = 17;  // a step of every path and a tail
    for (TPixelRowPath path : kAllPaths) {
        if (!PixelRowPathAvailable(path)) continue;
        // Alpha is 0x80 = 128 and red is 255, with green and blue 0. The inverse alpha is 255 -
        // 128 = 127.
        const uint32_t texel = 0x80FF0000;
        Bytes t(4 * kPixels), p565(2 * kPixels), p555(2 * kPixels);
        for (int i = 0; i < kPixels; ++i) {
            std::memcpy(&t[4 * i], &texel, 4);
            p565[2 * i] = p565[2 * i + 1] = 0xFF;
            // White in 5-5-5 is 0x7FFF, stored low byte first, with the unused top bit clear.
            p555[2 * i] = 0xFF;
            p555[2 * i + 1] = 0x7F;
        }
        BlendRow16(p565.data(), t.data(), kPixels, TPixelLayout16::R5G6B5, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA,
                   path);
        BlendRow16(p555.data(), t.data(), kPixels, TPixelLayout16::X1R5G5B5, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA,
                   path);
        // r = 255; g = b = (255 * 127 + 127) / 255 = 127.
        for (int i = 0; i < kPixels; ++i) {
            // Red is full at 31, green is 127 >> 2 = 31 and blue is 127 >> 3 = 15, which packs to
            // 0xFBEF.
            EXPECT_EQ(p565[2 * i] | p565[2 * i + 1] << 8, 0x1F << 11 | (127 >> 2) << 5 | 127 >> 3) << i;
            // Green has five bits here, so it is 15 like blue and the pixel is 0x7DEF. The unused
            // top bit is expected to be 0.
            EXPECT_EQ(p555[2 * i] | p555[2 * i + 1] << 8, 0x1F << 10 | (127 >> 3) << 5 | 127 >> 3) << i;
        }
    }
}

TEST(PixelRows, KeyedCopyLeavesKeyPixelsAndGivesTheScalarPixels) {
    std::mt19937 rng(4);
    for (uint16_t key : {uint16_t{0xF81F}, uint16_t{0x0000}, uint16_t{0xFFFF}})
        for (size_t n : {size_t(1), size_t(7), size_t(8), size_t(15), size_t(16), size_t(17), size_t(33), size_t(63),
                         size_t(64), size_t(800)})
            for (size_t misalign : {size_t(0), size_t(1)}) {
                SCOPED_TRACE(testing::Message() << "key " << key << " n " << n << " misaligned " << misalign);
                Bytes src(2 * n + misalign), dst(2 * n + misalign);
                for (size_t i = 0; i < n; ++i) {
                    // About a quarter of the pixels hold the key, mixed singly and in short runs
                    // among the others, so a vector step usually has to keep some pixels and copy
                    // others.
                    const uint16_t v = rng() % 4 == 0 ? key : uint16_t(rng());
                    src[misalign + 2 * i] = uint8_t(v);
                    src[misalign + 2 * i + 1] = uint8_t(v >> 8);
                }
                for (auto& b : dst) b = uint8_t(rng());
                for (TPixelRowPath path : kAllPaths) {
                    if (!PixelRowPathAvailable(path)) continue;
                    Bytes out = dst;
                    KeyedCopyRow16(out.data() + misalign, src.data() + misalign, n, key, path);
                    // The expected pixel comes straight from the source and the old destination,
                    // so the scalar path is tested on its own and not against itself.
                    for (size_t i = misalign; i < out.size(); i += 2) {
                        // A pixel counts as keyed only when both of its bytes match, and then both
                        // destination bytes must be the old ones.
                        const bool keyed = (src[i] | src[i + 1] << 8) == key;
                        ASSERT_EQ(out[i], keyed ? dst[i] : src[i]) << int(path) << " pixel " << i / 2;
                        ASSERT_EQ(out[i + 1], keyed ? dst[i + 1] : src[i + 1]) << int(path) << " pixel " << i / 2;
                    }
                }
            }
}

TEST(PixelRows, BlocksOfRowsCopyAsEachRowAlone) {
    // Rows of a block, pitches apart at odd addresses, from one pixel
    // (narrow rows of each move size) to past the short rows' limit (whole
    // steps of 32 pixels with no row's end among them): plain copies as the
    // library's, keyed copies as the scalar row's.
    std::mt19937 rng(32);
    constexpr size_t kRows = 4;
    for (size_t n : {size_t(1), size_t(2), size_t(3), size_t(4), size_t(7), size_t(8), size_t(15), size_t(16),
                     size_t(17), size_t(31), size_t(32), size_t(64), size_t(160), size_t(511), size_t(513),
                     size_t(800)}) {
        // The two pitches differ, so mixing them up would show from the second row on. Both are
        // even, which keeps each row at an odd offset after the one byte added at the start.
        const size_t srcPitch = 2 * n + 6, dstPitch = 2 * n + 34;
        Bytes src(kRows * srcPitch + 1), dst(kRows * dstPitch + 1);
        // A third of the bytes are 0x1F, so about one pixel in nine is the key 0x1F1F. Many more
        // match in one byte only, which shows up a comparison made byte by byte.
        for (size_t i = 0; i < src.size(); ++i) src[i] = rng() % 3 == 0 ? 0x1F : uint8_t(rng());
        for (auto& b : dst) b = uint8_t(rng());
        // Two expected blocks start from the same destination, so the bytes between rows must keep
        // their old values in both.
        Bytes copied = dst, keyed = dst;
        for (size_t r = 0; r < kRows; ++r) {
            std::memcpy(copied.data() + 1 + r * dstPitch, src.data() + 1 + r * srcPitch, 2 * n);
            KeyedCopyRow16(keyed.data() + 1 + r * dstPitch, src.data() + 1 + r * srcPitch, n, 0x1F1F,
                           TPixelRowPath::Scalar);
        }
        for (TPixelRowPath path : kAllPaths) {
            if (!PixelRowPathAvailable(path)) continue;
            SCOPED_TRACE(testing::Message() << "n " << n << " path " << int(path));
            Bytes out = dst;
            CopyRows(out.data() + 1, std::ptrdiff_t(dstPitch), src.data() + 1, std::ptrdiff_t(srcPitch), 2 * n, kRows,
                     path);
            EXPECT_EQ(out, copied);
            // The keyed copy must start from the old destination again, since the pixels it leaves
            // alone would otherwise hold the plain copy's result.
            out = dst;
            KeyedCopyRows16(out.data() + 1, std::ptrdiff_t(dstPitch), src.data() + 1, std::ptrdiff_t(srcPitch), n,
                            kRows, 0x1F1F, path);
            EXPECT_EQ(out, keyed);
        }
    }
}

// Whole blits and quads on 5-6-5 and 5-5-5 surfaces, clipped at the edges
// and by a viewport: the same pixels with either row path.
struct PixelRowsSceneTest : DisplayFixture {
    void TearDown() override {
        // Draw lowers the row path limit and leaves it there, and the setting outlives the
        // fixture. Raising it to the last path here keeps later tests from running on a lowered
        // limit.
        LimitPixelRowPath(TPixelRowPath::Avx512);
        DisplayFixture::TearDown();
    }

    // Draws one fixed scene on new surfaces with the given row path limit and returns the target's
    // pixels. Nothing but the limit differs between two calls with the same format, so their
    // results can be compared directly.
    static std::vector<uint32_t> Draw(const TDDPixelFormat& format, TPixelRowPath path) {
        // The limit has to be set before the first blit or quad, or part of the scene would be
        // drawn with the path of the call before.
        LimitPixelRowPath(path);
        DirectDrawPtr dd = NewDirectDraw();
        DDSurfacePtr target = NewSurface(*dd, 61, 37, format, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE);
        // The test below builds this same pattern again to see that the scene changed the target,
        // so the arguments in both places must agree.
        WriteAll(*target, Pattern(61, 37, format == PixelFormat565() ? 0xFFFF : 0x7FFF, 1));

        // Keyed blits of a sprite with a quarter of key pixels, cut by every edge.
        DDSurfacePtr sprite = NewSurface(*dd, 23, 19, format);
        std::vector<uint32_t> pixels = Pattern(23, 19, 0xFFFF, 2);
        for (size_t i = 0; i < pixels.size(); i += 4) pixels[i] = 0x1234;
        WriteAll(*sprite, pixels);
        // Low and high are equal, so the key is a single value and not a range.
        TDDColorKey key{0x1234, 0x1234};
        sprite->SetColorKey(DDCKEY_SRCBLT, &key);
        // Each rectangle is 23 by 19 like the sprite, so nothing is stretched. On the 61 by 37
        // target the first crosses the left and top edges, the second the right and bottom, the
        // third lies inside, and the fourth keeps only three columns and also crosses the bottom.
        for (const RECT& at : {RECT{-5, -3, 18, 16}, RECT{50, 30, 73, 49}, RECT{9, 4, 32, 23}, RECT{-20, 20, 3, 39}})
            EXPECT_EQ(target->Blt(&at, sprite.get(), nullptr, DDBLT_WAIT | DDBLT_KEYSRC, nullptr), DD_OK);

        // Alpha quads one texel per pixel, with every factor pair, clipped by
        // the target and then by a viewport.
        const TDDPixelFormat argb = PixelFormatARGB8888();
        DDSurfacePtr texture = NewSurface(*dd, 29, 13, argb, DDSCAPS_TEXTURE);
        WriteAll(*texture, Pattern(29, 13, 0xFFFFFFFF, 3));
        Direct3DPtr d3d;
        EXPECT_EQ(GetDirect3D(dd, d3d), DD_OK);
        D3DDevicePtr device;
        EXPECT_EQ(d3d->CreateDevice(IID_IDirect3DHALDevice, target, device), D3D_OK);
        // Clamping keeps samples at the quad's border from wrapping round to the opposite side of
        // the texture.
        device->SetTextureStageState(0, D3DTSS_ADDRESS, D3DTADDRESS_CLAMP);
        device->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, 1);
        device->SetTexture(0, texture);
        auto vertex = [](float x, float y, float u, float v) {
            TD3DTLVertex t;
            t.sx = x;
            t.sy = y;
            t.color = t.specular = 0x00FFFFFF;
            t.tu = u;
            t.tv = v;
            return t;
        };
        device->BeginScene();
        int i = 0;
        for (uint32_t sf : kFactors)
            for (uint32_t df : kFactors) {
                device->SetRenderState(D3DRENDERSTATE_SRCBLEND, sf);
                device->SetRenderState(D3DRENDERSTATE_DESTBLEND, df);
                // The first eight quads are cut by the target's edges alone. From the ninth on,
                // the viewport limits drawing to columns 3 to 43 and rows 5 to 31.
                if (i == 8) {
                    TD3DViewport vp;
                    vp.x = 3;
                    vp.y = 5;
                    vp.width = 41;
                    vp.height = 27;
                    EXPECT_EQ(device->SetViewport(vp), D3D_OK);
                }
                // The steps of 7 and 5 move the quads across different edges. Quad 0 starts at
                // (-14, -6), quad 7 at (35, 29) and runs past the right and bottom, and quad 8 at
                // (42, -3) has just two columns inside the viewport.
                const float x = float(i * 7 % 61) - 14, y = float(i * 5 % 37) - 6;
                // The corners lie 29 by 13 pixels apart, the texture's own size, and the
                // coordinates run from 0 to 1, which gives one texel per pixel.
                const TD3DTLVertex quad[4] = {vertex(x, y, 0, 0), vertex(x + 29, y, 1, 0), vertex(x + 29, y + 13, 1, 1),
                                              vertex(x, y + 13, 0, 1)};
                EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLEFAN, D3DFVF_TLVERTEX, quad, 4, 0), D3D_OK);
                ++i;
            }
        device->EndScene();
        // The pixels are read only after the scene has ended, so the quads are finished by then.
        return ReadAll(*target);
    }
};

TEST_F(PixelRowsSceneTest, ClippedBlitsAndQuadsGiveTheSamePixelsOnEveryPath) {
    if (VectorPaths().empty()) GTEST_SKIP() << "no vector rows in this build";
    for (const TDDPixelFormat& format : {PixelFormat565(), PixelFormat555()}) {
        SCOPED_TRACE(format == PixelFormat565() ? "5-6-5" : "5-5-5");
        // One scalar drawing for each format is the reference for all vector paths of that format.
        const std::vector<uint32_t> scalar = Draw(format, TPixelRowPath::Scalar);
        for (TPixelRowPath path : VectorPaths()) EXPECT_EQ(Draw(format, path), scalar) << "path " << int(path);
        // Equal results would also come from a scene that drew nothing at all, so the target must
        // differ from the pattern it started with.
        EXPECT_NE(scalar, Pattern(61, 37, format == PixelFormat565() ? 0xFFFF : 0x7FFF, 1)) << "nothing was drawn";
    }
}

}  // namespace
