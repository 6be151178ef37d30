// Rectangle fills on memory surfaces and bitmaps (5-6-5 and 5-5-5 displays,
// clips, rectangles partly or wholly outside), the texture-format rules, and
// the word length used by text wrapping.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/Gfx/Colors.h"
#include "engine/Gfx/GfxSetup.h"

namespace {

// Fixture with a bare DirectDraw object and no framework, enough to create memory surfaces. The
// tests switch DisplayIs565 by hand, so TearDown restores it for whatever runs next.
struct Surfaces : testing::Test {
    void SetUp() override { ASSERT_EQ(DirectDrawCreateEx(nullptr, dd), DD_OK); }
    void TearDown() override { Gfx::DisplayIs565 = true; }

    // The flags name the description fields that are filled in. System memory is requested so that
    // the surface can be locked and read back without a display mode.
    DDSurfacePtr Make(uint32_t w, uint32_t h, const TDDPixelFormat& format) {
        TDDSurfaceDesc desc;
        desc.flags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
        desc.width = w;
        desc.height = h;
        desc.pixelFormat = format;
        desc.caps.caps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
        DDSurfacePtr s;
        EXPECT_EQ(dd->CreateSurface(desc, s), DD_OK);
        return s;
    }
    // Copies row by row because the pitch may exceed width * 2 bytes. The result has no padding,
    // so pixel (x, y) is at y * width + x. The surface must have 16-bit pixels.
    static std::vector<uint16_t> Pixels16(IDirectDrawSurface7& s) {
        TDDSurfaceDesc d;
        EXPECT_EQ(s.Lock(nullptr, d, DDLOCK_WAIT), DD_OK);
        std::vector<uint16_t> out(d.width * d.height);
        for (uint32_t y = 0; y < d.height; ++y)
            std::memcpy(&out[y * d.width], static_cast<uint8_t*>(d.surface) + y * d.pitch, d.width * 2);
        s.Unlock(nullptr);
        return out;
    }
    DirectDrawPtr dd;
};

// Each case is drawn by the Gfx function and again by a plain pixel loop into want, then the whole
// 10 x 8 surface is compared. That also catches pixels written where nothing should change.
TEST_F(Surfaces, FillAndFrameMatchReference) {
    struct Case {
        const char* name;
        int x, y, w, h;
        bool clip;
        RECT clipRect;
        bool frame;
    } cases[] = {
        {"inside", 2, 1, 5, 3, false, {}, false},
        {"right half outside", 7, 2, 10, 2, false, {}, false},
        {"negative corner", -3, -2, 5, 4, false, {}, false},
        {"wholly outside", 20, 0, 5, 5, false, {}, false},
        {"zero width", 1, 1, 0, 5, false, {}, false},
        {"clipped", 0, 0, 10, 8, true, {3, 2, 6, 5}, false},
        {"clip outside surface", 0, 0, 4, 4, true, {50, 50, 60, 60}, false},
        {"frame", 1, 1, 6, 4, false, {}, true},
        {"frame of width 1", 4, 0, 1, 6, false, {}, true},
        {"frame partly outside", -2, 3, 5, 9, true, {0, 0, 9, 7}, true},
        {"huge frame", INT32_MIN + 1, 2, INT32_MAX, 3, false, {}, true},
    };
    for (bool is565 : {true, false}) {
        Gfx::DisplayIs565 = is565;
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << " 565 " << is565);
            const int W = 10, H = 8;
            DDSurfacePtr s = Make(W, H, is565 ? PixelFormat565() : PixelFormat555());
            Gfx::GfxFillRect(s.get(), 0, 0, W, H, 0x0000, nullptr);
            const uint32_t colour = 0xF81F;  // 5-6-5 magenta, drawn as the display's own
            // Magenta has red and blue at 31 and green at 0. In 5-5-5 red moves down one bit, 31
            // << 10 | 31 = 0x7C1F, so the fill has to convert the colour it is given.
            const uint16_t drawn = is565 ? 0xF81F : 0x7C1F;
            std::vector<uint16_t> want(W * H, 0);
            // Marks the part of a rectangle that lies on the surface and in the clip. Corner (-3,
            // -2) with size 5 x 4 ends before (2, 2), so columns 0 and 1 of rows 0 and 1 remain.
            // Coordinates are 64-bit so that sums of extreme values cannot overflow.
            auto mark = [&](int64_t x0, int64_t y0, int64_t w, int64_t h) {
                for (int64_t y = std::max<int64_t>(y0, 0); y < std::min<int64_t>(y0 + h, H); ++y)
                    for (int64_t x = std::max<int64_t>(x0, 0); x < std::min<int64_t>(x0 + w, W); ++x) {
                        if (x < 0 || y < 0 || x >= W || y >= H) continue;
                        // Right and bottom are exclusive: the clip {3, 2, 6, 5} keeps columns 3 to
                        // 5 and rows 2 to 4.
                        if (c.clip && (x < c.clipRect.left || x >= c.clipRect.right || y < c.clipRect.top ||
                                       y >= c.clipRect.bottom))
                            continue;
                        want[y * W + x] = drawn;
                    }
            };
            const RECT* clip = c.clip ? &c.clipRect : nullptr;
            if (c.frame) {
                EXPECT_EQ(Gfx::GfxFrameRect(s.get(), c.x, c.y, c.w, c.h, colour, clip), DD_OK);
                if (c.w >= 1 && c.h >= 1) {
                    // A frame is four edges one pixel thick. Corners are marked twice with the
                    // same value, and for width 1 the left and right edges are the same column.
                    mark(c.x, c.y, c.w, 1);
                    mark(c.x, int64_t(c.y) + c.h - 1, c.w, 1);
                    mark(c.x, c.y, 1, c.h);
                    // The huge frame starts at -2147483647 and is 2147483647 wide, so its right
                    // edge is column -1 and the surface must stay empty.
                    mark(int64_t(c.x) + c.w - 1, c.y, 1, c.h);
                }
            } else {
                EXPECT_EQ(Gfx::GfxFillRect(s.get(), c.x, c.y, c.w, c.h, colour, clip), DD_OK);
                // An empty rectangle still returns DD_OK but must leave the surface untouched.
                if (c.w >= 1 && c.h >= 1) mark(c.x, c.y, c.w, c.h);
            }
            EXPECT_EQ(Pixels16(*s), want);
        }
    }
}

TEST(FillBitmap, EveryDepthClipAndBounds) {
    struct Case { TPixelFormat format; RECT rect; bool clip; RECT clipRect; } cases[] = {
        {pf16bit, {1, 1, 4, 3}, false, {}},
        {pf16bit, {-5, -5, 100, 100}, false, {}},
        {pf24bit, {2, 0, 7, 5}, true, {0, 1, 5, 9}},
        {pf32bit, {0, 0, 3, 2}, false, {}},
        {pf32bit, {6, 6, 9, 9}, false, {}},  // outside
    };
    for (const Case& c : cases) {
        // Pixels outside the fill are expected to be 0, so the test relies on a new bitmap
        // starting zeroed.
        TBitmap bmp(6, 5, c.format);
        const int size = bmp.BytesPerPixel();
        const uint32_t colour = 0xFFE0;  // yellow
        // The colour is passed as a 5-6-5 value for every depth. A 16-bit bitmap stores it
        // unchanged; 24 and 32 bits store the expanded colour.
        const uint32_t value = size == 2 ? colour : Pixel565ToColor(colour);
        Gfx::FillBitmapRect(bmp, c.rect, colour, c.clip ? &c.clipRect : nullptr);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 6; ++x) {
                // Edges are half-open here too. The 24-bit case, {2, 0, 7, 5} clipped by {0, 1, 5,
                // 9}, fills columns 2 to 4 and rows 1 to 4 of the 6 x 5 bitmap.
                bool in = x >= c.rect.left && x < c.rect.right && y >= c.rect.top && y < c.rect.bottom;
                if (c.clip)
                    in = in && x >= c.clipRect.left && x < c.clipRect.right && y >= c.clipRect.top &&
                         y < c.clipRect.bottom;
                // Zeroed first because only three bytes are copied for 24-bit pixels, which leaves
                // the top byte at 0.
                uint32_t p = 0;
                std::memcpy(&p, bmp.ScanLine(y) + x * size, size);
                ASSERT_EQ(p, in ? value : 0u) << "format " << c.format << " at " << x << "," << y;
            }
    }
}

// The cases fix the order of preference: DXT5, then DXT3 when compressed formats are allowed, then
// ARGB8888, then ARGB4444. ARGB1555 and 32 bits without alpha are not accepted even when nothing
// else is offered.
TEST(TextureFormats, RulesInOrder) {
    const TDDPixelFormat dxt3 = PixelFormatFourCC(MakeFourCC('D', 'X', 'T', '3'));
    const TDDPixelFormat dxt5 = PixelFormatFourCC(MakeFourCC('D', 'X', 'T', '5'));
    const TDDPixelFormat argb = PixelFormatARGB8888(), a4 = PixelFormatARGB4444(), a1 = PixelFormatARGB1555();
    TDDPixelFormat x8 = argb;  // 32 bits without alpha
    // Only the alpha flag is removed and the bit count stays 32, so a rule that looked at the
    // depth alone would wrongly pick this format.
    x8.flags &= ~DDPF_ALPHAPIXELS;
    struct Case {
        std::vector<TDDPixelFormat> formats;
        const TDDPixelFormat* withCompressed;
        const TDDPixelFormat* withoutCompressed;
    } cases[] = {
        {{a4, dxt3, argb, dxt5}, &dxt5, &argb},
        {{a4, dxt3, argb}, &dxt3, &argb},
        {{a1, a4, x8}, &a4, &a4},
        {{a1, x8}, nullptr, nullptr},
        {{}, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        const TDDPixelFormat* with = Gfx::FindTextureFormat(c.formats, true);
        const TDDPixelFormat* without = Gfx::FindTextureFormat(c.formats, false);
        // A null result is compared as an empty format, so finding nothing where a format is
        // expected, or the reverse, shows up as a difference.
        EXPECT_EQ(with ? *with : TDDPixelFormat{}, c.withCompressed ? *c.withCompressed : TDDPixelFormat{});
        EXPECT_EQ(without ? *without : TDDPixelFormat{}, c.withoutCompressed ? *c.withoutCompressed : TDDPixelFormat{});
    }
}

// A word ends before the first space, line feed or carriage return, so a leading space gives 0, as
// do empty and null text. Bytes above 0x7F count as letters, which matters where char is signed
// and they are negative.
TEST(Text, WordLength) {
    struct Case { const char* text; int want; } cases[] = {
        {"", 0}, {"word", 4}, {"two words", 3}, {"line\nbreak", 4}, {"cr\rx", 2}, {" lead", 0}, {nullptr, 0},
        {"\xE4\xF6\xFC tail", 3},
    };
    for (const Case& c : cases) EXPECT_EQ(Gfx::WordLength(c.text), c.want) << (c.text ? c.text : "null");
}

}  // namespace
