/*
 * Checks DirectDraw surfaces through their pixels and result codes: blits, locks, loss and
 * restoring, creation limits, stored descriptions, GDI drawing, flips and use from several
 * threads. Blit tests write known pixels with WriteAll, blit, and compare the whole destination
 * from ReadAll with the picture ReferenceBlt computes from the same arrays. A colour key is set on
 * the source surface beforehand but takes effect only in blits that pass DDBLT_KEYSRC. A lock or a
 * device context keeps its surface busy until it is given back, so the tests release it before
 * going on.
 */
#include <cmath>
#include <thread>

#include "DisplayTestUtil.h"
#include "platform/Exceptions.h"
#include "platform/display/Gdi.h"
#include "platform/display/Present.h"

namespace {

using SurfaceTest = DisplayFixture;

// The reference of a (possibly keyed, stretched, clipped) blit: destination
// pixel (x, y) inside the clipped rectangle takes source pixel
// floor((i + 0.5) * sw / dw) along each axis, unless it equals the key.
std::vector<uint32_t> ReferenceBlt(std::vector<uint32_t> dst, uint32_t dw, uint32_t dh, const std::vector<uint32_t>& src,
                                   uint32_t sw, RECT d, RECT s, bool keyed, uint32_t key) {
    // The destination rectangle may reach past the surface, but the source one must lie inside
    // src, which is indexed unchecked. dst is a copy while src is not written, so passing one
    // array for both still reads the picture from before the blit.
    const int rw = d.right - d.left, rh = d.bottom - d.top, qw = s.right - s.left, qh = s.bottom - s.top;
    // A rectangle wholly outside leaves both loops empty, and the destination comes back
    // unchanged.
    for (int y = std::max(0, d.top); y < std::min<int>(dh, d.bottom); ++y)
        for (int x = std::max(0, d.left); x < std::min<int>(dw, d.right); ++x) {
            // The offset counts from the unclipped edge, so clipping neither shifts nor rescales
            // the picture. With d.left = -3 and no stretch, x = 0 takes source column 3. Stretched
            // from 5 to 15 columns starting at x = 2, x = 6 has offset 4 and takes floor(4.5 * 5 /
            // 15) = column 1.
            const int sx = s.left + static_cast<int>(std::floor((x - d.left + 0.5) * qw / rw));
            const int sy = s.top + static_cast<int>(std::floor((y - d.top + 0.5) * qh / rh));
            const uint32_t v = src[sy * sw + sx];
            if (keyed && v == key) continue;
            dst[y * dw + x] = v;
        }
    return dst;
}

// Runs each case on fresh surfaces. The 33 x 27 destination has an odd width, so at 2 bytes a
// pixel its rows do not end on a 4-byte boundary and a mix-up of pitch and width shows.
TEST_F(SurfaceTest, BltMatchesReferenceForKeysClipsStretchesAndFormats) {
    struct Case {
        const char* name;
        bool is565;
        uint32_t sw, sh;
        RECT src, dst;
        bool keyed;
    };
    const Case cases[] = {
        {"copy 1:1", true, 16, 8, {0, 0, 16, 8}, {3, 2, 19, 10}, false},
        {"odd width keyed", true, 7, 5, {0, 0, 7, 5}, {1, 1, 8, 6}, true},
        {"555 keyed", false, 9, 4, {1, 0, 8, 4}, {0, 0, 7, 4}, true},
        {"clipped left top", true, 10, 10, {0, 0, 10, 10}, {-3, -4, 7, 6}, true},
        {"clipped right bottom", false, 10, 10, {2, 2, 9, 9}, {28, 21, 35, 28}, false},
        {"stretch up", true, 5, 3, {0, 0, 5, 3}, {2, 2, 17, 11}, true},
        {"stretch up unkeyed, rows repeated", false, 4, 3, {0, 0, 4, 3}, {1, 3, 30, 20}, false},
        {"stretch across, keyed", true, 6, 6, {1, 1, 6, 6}, {0, 0, 33, 4}, true},
        {"stretch down clipped", true, 20, 12, {0, 0, 20, 12}, {-2, 25, 5, 31}, false},
        {"entirely outside", true, 4, 4, {0, 0, 4, 4}, {40, 40, 44, 44}, false},
    };
    auto dd = NewDirectDraw();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TDDPixelFormat f = c.is565 ? PixelFormat565() : PixelFormat555();
        auto src = NewSurface(*dd, c.sw, c.sh, f);
        auto dst = NewSurface(*dd, 33, 27, f);
        const uint32_t mask = c.is565 ? 0xFFFF : 0x7FFF;
        auto sp = Pattern(c.sw, c.sh, mask & 0x0007, 1);  // few values, so the key hits often
        // Repeats the small value in all four hex digits, 5 becoming 0x5555, so that each colour
        // channel carries bits and different values stay different.
        for (auto& v : sp) v = v * 0x1111 & mask;
        const auto dp = Pattern(33, 27, mask, 2);
        WriteAll(*src, sp);
        WriteAll(*dst, dp);
        // Taken from the source itself, so the key occurs there at least once.
        const uint32_t key = sp[0];
        TDDColorKey ck{key, key};
        // The key is set in the unkeyed cases too; those then show that it is ignored without
        // DDBLT_KEYSRC.
        ASSERT_EQ(src->SetColorKey(DDCKEY_SRCBLT, &ck), DD_OK);
        // A rectangle clipped away entirely still counts as success.
        ASSERT_EQ(dst->Blt(&c.dst, src, &c.src, DDBLT_WAIT | (c.keyed ? DDBLT_KEYSRC : 0), nullptr), DD_OK);
        // The whole surface is compared, so a write outside the rectangle is noticed as well.
        EXPECT_EQ(ReadAll(*dst), ReferenceBlt(dp, 33, 27, sp, c.sw, c.dst, c.src, c.keyed, key));
    }
}

TEST_F(SurfaceTest, BltWithinOneSurfaceReadsThePictureFromBeforeTheBlt) {
    // Overlapping moves in every direction, clipped at the edges, plain,
    // keyed and stretched: each gives what a blit from a copy gives.
    struct Case {
        RECT src, dst;
        bool keyed;
    };
    // Each direction needs its own copying order. Moving down by 5 from the top row on would
    // overwrite row 5 before it is read, while moving up has the same trouble from the bottom; a
    // move within the rows raises the question again for the pixels of one row.
    const Case cases[] = {
        {{0, 0, 30, 20}, {3, 2, 33, 22}, false},   // right and down
        {{3, 2, 33, 27}, {0, 0, 30, 25}, false},   // left and up
        {{0, 5, 33, 27}, {0, 0, 33, 22}, false},   // up by 5
        {{0, 0, 33, 22}, {0, 5, 33, 27}, false},   // down by 5
        {{1, 0, 33, 27}, {0, 0, 32, 27}, false},   // left by 1
        {{0, 0, 30, 27}, {3, 0, 33, 27}, false},   // right by 3 within the rows
        {{2, 4, 33, 20}, {9, 4, 40, 20}, false},   // right by 7, clipped at the right
        {{0, 0, 25, 27}, {8, -3, 33, 24}, false},  // right, clipped at the top
        {{0, 0, 30, 20}, {2, 3, 32, 23}, true},
        {{0, 0, 10, 10}, {5, 5, 25, 25}, false},   // stretched over itself
    };
    auto dd = NewDirectDraw();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "from " << c.src.left << "," << c.src.top << " to " << c.dst.left << ","
                                        << c.dst.top << (c.keyed ? " keyed" : ""));
        auto surface = NewSurface(*dd, 33, 27, PixelFormat565());
        auto before = Pattern(33, 27, 0xFFFF, 3);
        // Every fifth pixel holds the key, 179 of the 891, so the keyed case has holes spread over
        // the picture.
        for (size_t i = 0; i < before.size(); i += 5) before[i] = 0x1234;
        WriteAll(*surface, before);
        TDDColorKey ck{0x1234, 0x1234};
        ASSERT_EQ(surface->SetColorKey(DDCKEY_SRCBLT, &ck), DD_OK);
        ASSERT_EQ(surface->Blt(&c.dst, surface, &c.src, DDBLT_WAIT | (c.keyed ? DDBLT_KEYSRC : 0), nullptr), DD_OK);
        // The untouched array stands for both the destination and the source.
        EXPECT_EQ(ReadAll(*surface), ReferenceBlt(before, 33, 27, before, 33, c.dst, c.src, c.keyed, 0x1234));
    }
}

TEST_F(SurfaceTest, RectanglesAreValidatedAndFillsClipped) {
    auto dd = NewDirectDraw();
    auto src = NewSurface(*dd, 8, 8, PixelFormat565());
    auto dst = NewSurface(*dd, 8, 8, PixelFormat565());
    // Past the left edge, past the right edge, zero width, reversed, and a rectangle whose width
    // of 4294967295 overflows a signed 32-bit subtraction. Source and lock rectangles are refused,
    // not clipped.
    const RECT bad[] = {{-1, 0, 4, 4}, {0, 0, 9, 4}, {4, 4, 4, 6}, {5, 0, 2, 3}, {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}};
    for (const RECT& r : bad) {
        EXPECT_EQ(dst->Blt(nullptr, src, &r, DDBLT_WAIT, nullptr), DDERR_INVALIDRECT);
        TDDSurfaceDesc d;
        // A refused lock must not leave the surface locked, or the next round would report it busy
        // instead.
        EXPECT_EQ(src->Lock(&r, d, DDLOCK_WAIT), DDERR_INVALIDRECT);
    }
    // A fill reaching past the edges is clipped.
    TDDBltFx fx;
    fx.fillColor = 0xABCD;
    // Unlike a source rectangle, a destination may overhang. Here rows 6 and 7 remain over the
    // full width, which are pixels 48 to 63 of the 8 x 8 surface.
    RECT fill{-5, 6, 100, 1000};
    ASSERT_EQ(dst->Blt(&fill, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);
    auto px = ReadAll(*dst);
    for (uint32_t i = 0; i < 64; ++i) EXPECT_EQ(px[i], i >= 48 ? 0xABCDu : 0u) << i;
    // A rectangle lock points at its first pixel; a second lock is refused.
    TDDSurfaceDesc d;
    RECT r{2, 3, 5, 7};
    ASSERT_EQ(dst->Lock(&r, d, DDLOCK_WAIT), DD_OK);
    TDDSurfaceDesc whole;
    EXPECT_EQ(dst->Lock(nullptr, whole, DDLOCK_WAIT), DDERR_SURFACEBUSY);
    // DDBLT_WAIT does not wait for a lock held by the caller: the blit returns busy at once.
    EXPECT_EQ(dst->Blt(nullptr, src, nullptr, DDBLT_WAIT, nullptr), DDERR_SURFACEBUSY);
    // The description gives the width of the surface, not the 3 columns of the locked rectangle.
    EXPECT_EQ(d.width, 8u);
    EXPECT_EQ(dst->Unlock(nullptr), DD_OK);
    ASSERT_EQ(dst->Lock(nullptr, whole, DDLOCK_WAIT), DD_OK);
    // Three rows down and two pixels of 2 bytes across. The two pointers come from separate locks,
    // so the pixels must stay at the same address in between.
    EXPECT_EQ(static_cast<uint8_t*>(d.surface) - static_cast<uint8_t*>(whole.surface), 3 * whole.pitch + 2 * 2);
    EXPECT_EQ(dst->Unlock(nullptr), DD_OK);
    // Both locks have been given back, and one more unlock is an error.
    EXPECT_EQ(dst->Unlock(nullptr), DDERR_NOTLOCKED);
}

// Turns a 4 x 2 picture whose rows differ, so that the direction of the turn can be read from the
// columns it ends up in.
TEST_F(SurfaceTest, RotatedBltTurnsClockwiseAboutTheRectangleCentre) {
    auto dd = NewDirectDraw();
    auto src = NewSurface(*dd, 4, 2, PixelFormat565());
    auto dst = NewSurface(*dd, 8, 8, PixelFormat565());
    // Top row 1, bottom row 2.
    WriteAll(*src, {1, 1, 1, 1, 2, 2, 2, 2});
    TDDBltFx fx;
    // The angle is in hundredths of a degree: 9000 is a quarter turn.
    fx.rotationAngle = 9000;
    // Centred on (4, 4). Turned upright, the 4 x 2 picture is 2 wide and 4 high and fills columns
    // 3 and 4 of rows 2 to 5, beyond the rectangle's own rows 3 and 4.
    RECT d{2, 3, 6, 5};
    ASSERT_EQ(dst->Blt(&d, src, nullptr, DDBLT_WAIT | DDBLT_ROTATIONANGLE, &fx), DD_OK);
    auto px = ReadAll(*dst);
    // A quarter turn clockwise stands the picture up: its top row on the right.
    for (int y = 1; y < 7; ++y) {
        // Rows 1 and 6 lie outside the turned picture.
        if (y < 2 || y > 5) continue;
        EXPECT_EQ(px[y * 8 + 3], 2u) << y;
        EXPECT_EQ(px[y * 8 + 4], 1u) << y;
    }
    EXPECT_EQ(px[0], 0u);
}

// Compares three kinds of surface through a loss: one made with the helper's default capabilities,
// which is lost, one in system memory and a managed texture, which both stay. The steps build on
// each other, from loss to a taken display, restoring, and finally a mode change that restoring
// cannot undo.
TEST_F(SurfaceTest, LostSurfacesFailUntilRestoredAndManagedOnesSurvive) {
    auto dd = NewDirectDraw();
    auto video = NewSurface(*dd, 4, 4, PixelFormat565());
    auto system = NewSurface(*dd, 4, 4, PixelFormat565(), DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY);
    TDDSurfaceDesc td;
    td.flags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    td.width = td.height = 4;
    td.pixelFormat = PixelFormatARGB8888();
    td.caps.caps = DDSCAPS_TEXTURE;
    // This capability is what sets the texture apart from a plain one and keeps it through the
    // loss.
    td.caps.caps2 = DDSCAPS2_TEXTUREMANAGE;
    DDSurfacePtr texture;
    ASSERT_EQ(dd->CreateSurface(td, texture), DD_OK);
    // A known picture, so that the check after restoring can tell that it is gone: the surface
    // then reads 0xCCCC throughout.
    WriteAll(*video, std::vector<uint32_t>(16, 0x1234));

    dd->SimulateSurfaceLoss();
    EXPECT_EQ(video->IsLost(), DDERR_SURFACELOST);
    EXPECT_EQ(system->IsLost(), DD_OK);
    EXPECT_EQ(texture->IsLost(), DD_OK);
    TDDSurfaceDesc d;
    EXPECT_EQ(video->Lock(nullptr, d, DDLOCK_WAIT), DDERR_SURFACELOST);
    // A lost source is enough to fail the blit, although the destination is intact.
    EXPECT_EQ(system->Blt(nullptr, video, nullptr, DDBLT_WAIT, nullptr), DDERR_SURFACELOST);

    // While another program holds the screen nothing restores.
    dd->SimulateDisplayTaken(true);
    EXPECT_EQ(dd->TestCooperativeLevel(), DDERR_EXCLUSIVEMODEALREADYSET);
    // Surfaces come back only once the display does, so a caller has to ask TestCooperativeLevel
    // first and restore afterwards.
    EXPECT_NE(video->Restore(), DD_OK);
    dd->SimulateDisplayTaken(false);
    EXPECT_EQ(dd->TestCooperativeLevel(), DD_OK);
    EXPECT_EQ(dd->RestoreAllSurfaces(), DD_OK);
    EXPECT_EQ(video->IsLost(), DD_OK);
    // The contents are gone and must be drawn again.
    EXPECT_EQ(ReadAll(*video), std::vector<uint32_t>(16, 0xCCCC));

    // After a mode change only a new display object helps.
    dd->SimulateModeChange();
    EXPECT_EQ(dd->TestCooperativeLevel(), DDERR_WRONGMODE);
    EXPECT_EQ(video->Restore(), DDERR_WRONGMODE);
    // The surface outlives the display object that made it. Calls on it stay valid and report it
    // lost.
    dd.reset();
    EXPECT_EQ(video->IsLost(), DDERR_SURFACELOST);
}

// Writes a description with distinctive values, reads it back from the start of the stream and
// compares field by field.
TEST_F(SurfaceTest, SurfaceDescriptionRoundTripsThroughItsStoredForm) {
    TDDSurfaceDesc d;
    d.flags = DDSD_CAPS | DDSD_PIXELFORMAT | DDSD_LINEARSIZE;
    // Four different bytes, so one dropped or misplaced between writing and reading changes the
    // value; the negative pitch does the same for the sign.
    d.width = 0x01020304;
    d.height = 7;
    d.pitch = -5;
    d.ckSrcBlt = {0xF81F, 0xF81F};
    d.pixelFormat = PixelFormatARGB4444();
    d.caps.caps = DDSCAPS_TEXTURE;
    d.caps.caps2 = DDSCAPS2_TEXTUREMANAGE;
    d.textureStage = 3;
    // Gives the description a real pixel address. An address means nothing in a stored form, so it
    // must come back as null.
    int marker = 0;
    d.surface = &marker;
    TMemoryStream m;
    WriteSurfaceDesc(m, d);
    // The stored size is fixed and does not depend on which flags are set.
    EXPECT_EQ(m.GetSize(), int64_t{kSurfaceDescStoredSize});
    // Writing left the position at the end, where there is nothing to read.
    m.SetPosition(0);
    TDDSurfaceDesc r;
    ReadSurfaceDesc(m, r);
    EXPECT_EQ(r.width, d.width);
    EXPECT_EQ(r.pitch, -5);
    EXPECT_EQ(r.ckSrcBlt.low, 0xF81Fu);
    EXPECT_EQ(r.pixelFormat, d.pixelFormat);
    EXPECT_EQ(r.caps.caps2, DDSCAPS2_TEXTUREMANAGE);
    EXPECT_EQ(r.textureStage, 3u);
    EXPECT_EQ(r.surface, nullptr);
    // A short stream raises the read error.
    TMemoryStream shortStream;
    // Three bytes are fewer than the stored size, so the read cannot be completed.
    shortStream.Write("abc", 3);
    shortStream.SetPosition(0);
    EXPECT_THROW(ReadSurfaceDesc(shortStream, r), EReadError);
}

TEST_F(SurfaceTest, CreateSurfaceRejectsAbsurdSizesAndFormats) {
    auto dd = NewDirectDraw();
    struct Case {
        uint32_t w, h, bits;
        HRESULT expected;
    };
    // A side may be 16384 but not 16385. Two sides of 16384 pass that limit, yet at 4 bytes a
    // pixel they need 1 GiB and are refused as out of memory. For 0xFFFFFFFF squared the byte
    // count would overflow even 64 bits, so the sides have to be judged before any size is
    // multiplied out.
    const Case cases[] = {{0, 4, 16, DDERR_INVALIDPARAMS},       {4, 0, 16, DDERR_INVALIDPARAMS},
                          {16385, 1, 16, DDERR_INVALIDPARAMS},   {0xFFFFFFFF, 0xFFFFFFFF, 32, DDERR_INVALIDPARAMS},
                          {16384, 16384, 32, DDERR_OUTOFMEMORY}, {4, 4, 8, DDERR_INVALIDPIXELFORMAT},
                          {4, 4, 24, DDERR_INVALIDPIXELFORMAT},  {3, 5, 16, DD_OK}};
    for (const Case& c : cases) {
        TDDSurfaceDesc d;
        d.flags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
        d.width = c.w;
        d.height = c.h;
        d.pixelFormat = PixelFormat565();
        // Only the bit count changes; the rest of the format remains that of 565.
        d.pixelFormat.bitCount = c.bits;
        d.caps.caps = DDSCAPS_OFFSCREENPLAIN;
        DDSurfacePtr s;
        EXPECT_EQ(dd->CreateSurface(d, s), c.expected) << c.w << "x" << c.h << "x" << c.bits;
        // A failed creation must leave the pointer null.
        EXPECT_EQ(s != nullptr, c.expected == DD_OK);
    }
    // An odd width gets a pitch rounded up to 4 bytes.
    auto s = NewSurface(*dd, 3, 5, PixelFormat565());
    // 3 pixels of 2 bytes are 6, rounded up to 8.
    EXPECT_EQ(s->Pitch(), 8);
}

TEST_F(SurfaceTest, EllipseOutlinesWithAlternatePenAndHollowBrush) {
    auto dd = NewDirectDraw();
    auto s = NewSurface(*dd, 40, 40, PixelFormat565());
    HDC dc;
    // The surface belongs to the device context from here to ReleaseDC, and a lock in between is
    // refused as busy.
    ASSERT_EQ(s->GetDC(dc), DD_OK);
    TDDSurfaceDesc d;
    EXPECT_EQ(s->Lock(nullptr, d, DDLOCK_WAIT), DDERR_SURFACEBUSY);
    LOGBRUSH lb;
    lb.lbColor = RGB(255, 0, 0);
    // An alternate pen sets every other pixel of the outline, which is why only about half of the
    // circle is expected below.
    HPEN pen = ExtCreatePen(PS_COSMETIC | PS_ALTERNATE, 1, lb, 0, nullptr);
    LOGBRUSH hollow;
    hollow.lbStyle = BS_HOLLOW;
    HBRUSH brush = CreateBrushIndirect(hollow);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    // An object cannot be deleted while a device context uses it. The old pen and brush go back in
    // first, and then both deletions succeed.
    EXPECT_FALSE(DeleteObject(pen));  // still selected
    // GDI leaves out the right and bottom edges, so the circle spans 10 to 30 both ways: centre
    // (20, 20) and radius 10, the figures the distance check uses.
    EXPECT_TRUE(Ellipse(dc, 10, 10, 31, 31));
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    EXPECT_TRUE(DeleteObject(pen));
    EXPECT_TRUE(DeleteObject(brush));
    ASSERT_EQ(s->ReleaseDC(dc), DD_OK);
    auto px = ReadAll(*s);
    int red = 0, other = 0, outside = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            const uint32_t v = px[y * 40 + x];
            const double r = std::hypot(x - 20.0, y - 20.0);
            if (v == 0xF800) {
                ++red;
                // The outline may stray by one pixel from the true circle.
                if (std::fabs(r - 10.0) > 1.0) ++outside;
            } else if (v != 0) {
                ++other;
            }
        }
    // About half of a circumference of 63 pixels, all on the circle, nothing filled.
    EXPECT_GT(red, 20);
    EXPECT_LT(red, 45);
    EXPECT_EQ(outside, 0);
    EXPECT_EQ(other, 0);
    EXPECT_EQ(px[20 * 40 + 20], 0u);
}

// Fills the back buffer, flips, and asks the presenter for the frame it was given.
TEST_F(SurfaceTest, FlipShowsTheBackBufferAndHeadlessPresenterKeepsIt) {
    auto presenter = std::make_shared<THeadlessPresenter>();
    // The presenter is shared by the whole process, so the test puts null back at the end.
    SetPresenter(presenter);
    auto dd = NewDirectDraw();
    DDSurfacePtr primary, back;
    // An assertion failing inside the helper leaves only the helper; this wrapper stops the test
    // before it uses a null back buffer.
    ASSERT_NO_FATAL_FAILURE(NewFlipChain(*dd, primary, back));
    EXPECT_EQ(back->Width(), 640u);
    TDDBltFx fx;
    fx.fillColor = 0x07E0;
    ASSERT_EQ(back->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx), DD_OK);
    ASSERT_EQ(primary->Flip(nullptr, DDFLIP_WAIT), DD_OK);
    std::vector<uint16_t> frame;
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(presenter->LastFrame(frame, w, h));
    EXPECT_EQ(w, 640u);
    EXPECT_EQ(h, 480u);
    // The fill is uniform, so any pixel would do; this one is column 185 of row 19.
    EXPECT_EQ(frame[12345], 0x07E0);
    SetPresenter(nullptr);
}

// Has workers create, fill, blit and drop surfaces while the main thread keeps marking all of them
// lost and restoring them, so the display object's own bookkeeping is used from four threads at
// once.
TEST_F(SurfaceTest, WorkerThreadsCreateAndDrawSurfacesWhileTheMainThreadLosesThem) {
    auto dd = NewDirectDraw();
    std::vector<std::thread> workers;
    std::atomic<int> failures{0};
    // Each worker takes its own copy of t, as the loop goes on changing the variable while the
    // thread runs.
    for (int t = 0; t < 3; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                auto s = NewSurface(*dd, 16 + t, 9, PixelFormat565());
                auto k = NewSurface(*dd, 16 + t, 9, PixelFormat565(), DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY);
                TDDBltFx fx;
                fx.fillColor = static_cast<uint32_t>(i);
                // A surface in system memory is not lost, so this fill has no excuse to fail.
                if (k->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx) != DD_OK) ++failures;
                HRESULT hr = s->Blt(nullptr, k, nullptr, DDBLT_WAIT, nullptr);
                // The loss may strike between creating s and blitting to it, so a lost surface is
                // an accepted answer here and nothing else is.
                if (hr != DD_OK && hr != DDERR_SURFACELOST) ++failures;
            }
        });
    for (int i = 0; i < 50; ++i) {
        dd->SimulateSurfaceLoss();
        dd->RestoreAllSurfaces();
    }
    // The workers use dd and failures by reference, so they must have ended before the count is
    // read and the locals go away.
    for (auto& w : workers) w.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST_F(SurfaceTest, BlitsBothWaysBetweenTwoSurfacesOnTwoThreadsFinish) {
    // Each blit holds both surfaces' locks; threads blitting between the
    // same two surfaces in opposite directions must not wait on each other.
    auto dd = NewDirectDraw();
    auto a = NewSurface(*dd, 32, 8, PixelFormat565()), b = NewSurface(*dd, 32, 8, PixelFormat565());
    // The default key is enough: what matters is that the keyed blits have one set on their
    // source.
    TDDColorKey key;
    a->SetColorKey(DDCKEY_SRCBLT, &key);
    b->SetColorKey(DDCKEY_SRCBLT, &key);
    std::atomic<int> failures{0};
    auto blits = [&](IDirectDrawSurface7* to, IDirectDrawSurface7* from) {
        for (int i = 0; i < 2000; ++i) {
            // Alternates plain and keyed blits, so both kinds run against each other from the two
            // sides.
            const uint32_t flags = DDBLT_WAIT | (i % 2 ? DDBLT_KEYSRC : 0);
            if (to->Blt(nullptr, from, nullptr, flags, nullptr) != DD_OK) ++failures;
        }
    };
    // The threads get plain pointers; a and b keep the surfaces alive until both joins are done.
    // Two blits waiting on each other would show as a join that does not return, not as a failed
    // expectation.
    std::thread one(blits, a.get(), b.get()), other(blits, b.get(), a.get());
    one.join();
    other.join();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace

namespace {

// Repeats one stretched blit with the same rectangles while the source pixels change. Whatever is
// kept from an earlier blit must not outlive a write to the source.
TEST_F(SurfaceTest, AStretchedBlitDoneAgainTakesTheSourceAsItIsNow) {
    auto dd = NewDirectDraw();
    const RECT from{0, 0, 6, 4}, to{1, 2, 31, 25};
    auto src = NewSurface(*dd, 6, 4, PixelFormat565());
    auto dst = NewSurface(*dd, 33, 27, PixelFormat565());
    const auto dp = Pattern(33, 27, 0xFFFF, 3), first = Pattern(6, 4, 0xFFFF, 4), second = Pattern(6, 4, 0xFFFF, 5);
    // The last pixel of the top row of the first picture, so the keyed blit of that picture leaves
    // at least one hole.
    const uint32_t key = first[5];
    TDDColorKey ck{key, key};
    ASSERT_EQ(src->SetColorKey(DDCKEY_SRCBLT, &ck), DD_OK);
    // Writes the destination afresh before each blit, so the result depends on the current source
    // alone and holes show dp, not an earlier blit.
    auto blit = [&](uint32_t flags) {
        WriteAll(*dst, dp);
        EXPECT_EQ(dst->Blt(&to, src, &from, DDBLT_WAIT | flags, nullptr), DD_OK);
        return ReadAll(*dst);
    };
    // The first picture returns at the end, which catches a result remembered from the first round
    // or left over from the second.
    for (const auto& pixels : {first, second, first}) {
        WriteAll(*src, pixels);
        // The second pass repeats both blits over an unchanged source. Plain and keyed take turns,
        // so neither may be served with the other's result.
        for (int again = 0; again < 2; ++again) {
            EXPECT_EQ(blit(0), ReferenceBlt(dp, 33, 27, pixels, 6, to, from, false, key));
            EXPECT_EQ(blit(DDBLT_KEYSRC), ReferenceBlt(dp, 33, 27, pixels, 6, to, from, true, key));
        }
    }
    // A colour fill into the source changes it too.
    TDDBltFx fx;
    fx.fillColor = 0x1234;
    ASSERT_EQ(src->Blt(nullptr, static_cast<IDirectDrawSurface7*>(nullptr), nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx),
              DD_OK);
    // The source is 6 x 4, so it now holds 24 pixels of the fill colour. The blit must show them
    // although this change came from a blit and not from WriteAll.
    EXPECT_EQ(blit(0), ReferenceBlt(dp, 33, 27, std::vector<uint32_t>(24, 0x1234), 6, to, from, false, key));
}

}  // namespace
