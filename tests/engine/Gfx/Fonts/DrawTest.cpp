// Drawn text against an independent glyph blitter that reads the font image
// the data kit wrote, on headless 16-bit surfaces.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/D3DFrame/DXError/DXError.h"
#include "engine/Gfx/ColorText.h"
#include "engine/Gfx/Font.h"
#include "platform/display/DirectDraw.h"
#include "platform/display/DisplayConfig.h"
#include "tests/engine/Gfx/Fonts/FontFixture.h"

namespace {

// Draws text through TFont and TColorText on an off-screen 16-bit surface and compares each pixel
// with a Picture drawn by simple reference code. The fixture makes a new surface for each test and
// fills it with the same pattern that a new Picture holds. A test then draws the same text on both
// and calls ExpectSurface; where it draws several cases, it fills the surface again before each
// one. The last two tests also set a display, so that a font can keep its glyphs in a strip, and
// cover refusal, release, loss and recovery of that strip.
constexpr int kW = 120, kH = 60;

// A 16-bit 5-6-5 picture and the plainest possible text blitter.
struct Picture {
    // Rows follow each other without padding, so pixel (x, y) is at y * kW + x; a surface has its
    // own pitch.
    std::vector<uint16_t> px = std::vector<uint16_t>(size_t(kW) * kH);

    // Neighbouring pixels differ, so a pixel drawn by mistake, or skipped where the glyph should
    // cover it, shows up in the comparison. Values wrap at 16 bits; pixel (2, 1) is 2 * 977 + 131
    // = 2085.
    Picture() {
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) px[size_t(y) * kW + size_t(x)] = uint16_t(x * 977 + y * 131);
    }

    // The clip is cut down to the picture, with right and bottom exclusive. Letter spacing follows
    // every character, and a break returns to the first x.
    void Text(const kit::FontImage& f, int x, int y, std::string_view text, uint32_t colour, RECT clip,
              int letterSpacing = 0, int lineSpacing = 0) {
        const int x0 = x;
        for (char ch : text) {
            // A plain char may be signed, and 0xE9 would then index the width table with a
            // negative number.
            const unsigned char c = static_cast<unsigned char>(ch);
            // CR and LF each count as a break, so "\r\n" moves down two lines.
            if (c == '\n' || c == '\r') {
                y += f.height + lineSpacing;
                x = x0;
                continue;
            }
            for (int gy = 0; gy < f.height; ++gy)
                for (int gx = 0; gx < f.widths[c]; ++gx) {
                    const int px_ = x + gx, py = y + gy;
                    if (px_ < std::max(0, int(clip.left)) || px_ >= std::min(kW, int(clip.right)) ||
                        py < std::max(0, int(clip.top)) || py >= std::min(kH, int(clip.bottom)))
                        continue;
                    // Pixels of the key colour leave the background alone. The others are added to
                    // the colour as one 16-bit number, with carries running between channels and
                    // the top one lost: 0x0841 + 0xF800 gives 0x0041.
                    const uint32_t v = f.GetPixel(c, gx, gy);
                    if (v != f.colorKey) px[size_t(py) * kW + size_t(px_)] = uint16_t(v + colour);
                }
            x += f.widths[c] + letterSpacing;
        }
    }
};

class FontDraw : public testing::Test {
protected:
    void SetUp() override {
        // The assertions stop the setup at the first failed call, so no later step uses a missing
        // device or surface.
        ASSERT_EQ(DirectDrawCreateEx(nullptr, dd), DD_OK);
        TDDSurfaceDesc desc;
        desc.flags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
        desc.width = kW;
        desc.height = kH;
        desc.caps.caps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
        desc.pixelFormat = PixelFormat565();
        ASSERT_EQ(dd->CreateSurface(desc, surface), DD_OK);
        // The surface starts with the pattern, so a test that draws once can compare it with a new
        // Picture without calling Fill.
        Fill(Picture());
    }

    void Fill(const Picture& p) {
        TDDSurfaceDesc locked;
        ASSERT_EQ(surface->Lock(nullptr, locked, DDLOCK_WAIT), DD_OK);
        // Rows are copied one at a time because the surface's pitch may be larger than the 240
        // bytes of a picture row.
        for (int y = 0; y < kH; ++y)
            std::memcpy(static_cast<uint8_t*>(locked.surface) + ptrdiff_t(y) * locked.pitch, &p.px[size_t(y) * kW], kW * 2);
        surface->Unlock(nullptr);
    }

    // Compares the surface with the reference and names the first differing pixel.
    void ExpectSurface(const Picture& expected) {
        TDDSurfaceDesc locked;
        ASSERT_EQ(surface->Lock(nullptr, locked, DDLOCK_WAIT), DD_OK);
        // Every difference is counted but only the first is described, so a shifted text does not
        // print thousands of failures.
        int differing = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                uint16_t got;
                std::memcpy(&got, static_cast<uint8_t*>(locked.surface) + ptrdiff_t(y) * locked.pitch + x * 2, 2);
                const uint16_t want = expected.px[size_t(y) * kW + size_t(x)];
                if (got != want && differing++ == 0)
                    ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << got << " instead of " << want;
            }
        // The surface is unlocked before the check, so that the next drawing call finds it free
        // even after a mismatch.
        surface->Unlock(nullptr);
        EXPECT_EQ(differing, 0);
    }

    DirectDrawPtr dd;
    DDSurfacePtr surface;
};

// Glyph shapes differ per character (see the fixture), some widths differ,
// and glyph pixels hold offsets that the colour is added to.
kit::FontImage TestImage(int16_t width, int16_t height) {
    // The 9-pixel glyph widens the cell: with a width of 7 most glyphs leave two columns unused,
    // which must not be drawn.
    kit::FontImage image = fonttest::MakeImage(width, height, {{'i', 3}, {0xE9, 9}});
    // These offsets replace some of the fixture's body and key pixels. For 'A' (65) at x = 1, y =
    // 1, (1 + 65) % 5 is 1, so the pixel becomes 0x0841 * 2 = 0x1082. The cells used here are at
    // most 10 wide, so no offset reaches the key 0xF81F.
    for (int c = 0; c < 256; ++c)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < image.cellWidth; ++x)
                if ((x * y + c) % 5 == 1) image.SetPixel(static_cast<unsigned char>(c), x, y, 0x0841 * uint32_t(x + 1));
    return image;
}

}  // namespace

TEST_F(FontDraw, TextMatchesReferenceAcrossClipsBreaksAndSpacing) {
    const kit::FontImage image = TestImage(7, 9);
    auto font = fonttest::LoadImage(image);
    const RECT all{0, 0, kW, kH};
    struct Case {
        const char* name;
        int x, y;
        const char* text;
        uint32_t colour;
        RECT clip;
        // Without a clip the font gets a null pointer while the reference gets the full rectangle,
        // so null has to mean the whole surface.
        bool useClip;
        int letterSpacing, lineSpacing;
    } cases[] = {
        {"plain", 3, 2, "Hi\xE9 there", 0xF800, all, false, 0, 0},
        {"wrapping add", 0, 0, "\xFF\xFE\x80", 0xFFFF, all, false, 0, 0},
        {"clipped", 5, 5, "clip me\nagain", 0x07E0, RECT{9, 8, 40, 17}, true, 0, 0},
        {"partly off the surface", -4, -3, "edge", 0x001F, all, false, 0, 0},
        {"off the right and bottom", 100, 55, "overhang", 0x1234, all, false, 0, 0},
        {"spacing and CR LF", 1, 1, "A\r\nB i", 0x4321, all, false, -2, 3},
        {"clip outside the surface", 2, 2, "none", 0xFFFF, RECT{-50, -50, -1, -1}, true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Picture expected;
        Fill(expected);
        // All cases share one font and the spacings stay set, so both are written each time. With
        // 3 extra pixels per line, "A\r\nB i" puts B at 1 + 2 * (9 + 3) = 25.
        font->SetLetterSpacing(c.letterSpacing);
        font->SetLineSpacing(c.lineSpacing);
        font->DrawText(surface.get(), c.x, c.y, c.text, c.colour, c.useClip ? &c.clip : nullptr);
        expected.Text(image, c.x, c.y, c.text, c.colour, c.clip, c.letterSpacing, c.lineSpacing);
        ExpectSurface(expected);
    }
    // Every glyph reports its width, drawn or not.
    EXPECT_EQ(font->DrawChar(surface.get(), -100, -100, 'i', 0), 3);
    EXPECT_EQ(font->DrawChar(surface.get(), 0, 0, 0xE9, 0), 9);
    // The width comes back even when there is no surface to draw on.
    EXPECT_EQ(font->DrawChar(nullptr, 0, 0, 'x', 0), 7);
}

TEST_F(FontDraw, CentredTextHalvesItsWidthAroundX) {
    const kit::FontImage image = TestImage(7, 9);
    auto font = fonttest::LoadImage(image);
    const RECT clip{0, 0, 70, kH};
    struct Case {
        const char* text;
        int letterSpacing;
        int left;  // x = 60 less half the width, rounded toward zero
    } cases[] = {
        {"ab", 0, 60 - 7},          // 14 wide
        {"abi", 0, 60 - 8},         // 17 wide
        {"abi", 1, 60 - 10},        // 20 wide: every byte adds the spacing
        {"i", 0, 60 - 1},           // 3 wide
        {"", 0, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Picture expected;
        Fill(expected);
        // The spacing changes both the measured width and the steps between glyphs, so it has to
        // be set before the text is centred.
        font->SetLetterSpacing(c.letterSpacing);
        Gfx::DrawTextCentered(font.get(), surface.get(), 60, 4, c.text, 0xF800, &clip);
        expected.Text(image, c.left, 4, c.text, 0xF800, clip, c.letterSpacing);
        ExpectSurface(expected);
    }
    // Without a font the call has to return normally.
    Gfx::DrawTextCentered(nullptr, surface.get(), 60, 4, "none", 0xF800);
}

TEST_F(FontDraw, WrappedLinesAreOneHeightApartInsideTheRectangle) {
    const kit::FontImage image = TestImage(10, 8);
    auto font = fonttest::LoadImage(image);
    font->SetLineSpacing(5);  // not used between wrapped lines
    const RECT rect{4, 3, 54, 19};  // 50 wide, two lines high
    // "abc def" needs 70 pixels, so each word gets its own line, at 3, 11 and 19. The rectangle's
    // bottom is 19 and exclusive, so the third line is lost. With the line spacing, "def" would
    // stand at 16.
    font->DrawWrapped(surface.get(), rect, "abc def ghi", 0x8410);
    Picture expected;
    expected.Text(image, 4, 3, "abc", 0x8410, rect);
    expected.Text(image, 4, 11, "def", 0x8410, rect);  // "ghi" lies below the rectangle
    ExpectSurface(expected);
}

TEST_F(FontDraw, ParagraphInTwoFontsAndColours) {
    const kit::FontImage imageA = TestImage(6, 9);
    const kit::FontImage imageB = TestImage(8, 12);
    auto a = fonttest::LoadImage(imageA);
    auto b = fonttest::LoadImage(imageB);
    Gfx::TColorText text;
    // The runs as a markup parser makes them: wrapped to the width first.
    const int width = 110;
    // Each call starts where the one before it stopped and updates y and x, so the runs have to be
    // wrapped in reading order; the braces below evaluate them from left to right.
    int y = 0, x = 0;
    const std::string runs[] = {
        a->WrapTextFrom(width, "The old road ", y, x),
        b->WrapTextFrom(width, "bends north ", y, x),
        a->WrapTextFrom(width, "past the ford and on to the hills.\nEnd.", y, x),
    };
    text.AddRun(a.get(), 0xF800, 0, 0, runs[0], Gfx::cbNone);
    text.AddRun(b.get(), 0x07E0, 0, 0, runs[1], Gfx::cbNone);
    text.AddRun(a.get(), 0x001F, 0, 0, runs[2], Gfx::cbNone);
    // Layout must get the width used for wrapping, or the soft breaks would no longer match the
    // lines it justifies.
    text.Layout(width);
    const RECT clip{0, 0, kW, 50};
    text.Draw(surface.get(), 5, 2, &clip);

    Picture expected;
    bool justified = false;
    // The reference takes its places from the nodes, so the pixel comparison tests Draw and its
    // offset of 5, 2; the check on soft lines is what tests the justifying.
    for (int i = 0; i < text.Count(); ++i) {
        const Gfx::TColorTextNode* n = text[i];
        const kit::FontImage& image = n->Font == a.get() ? imageA : imageB;
        expected.Text(image, 5 + n->X, 2 + n->Y, n->Text, n->Color, clip);
        if (n->Break == Gfx::cbSoft) {
            justified = true;
            EXPECT_EQ(n->X + n->Font->TextWidth(n->Text), width) << n->Text;  // soft lines end at the width
        }
    }
    // Makes sure that the loop really met a soft break, as its width check would otherwise be
    // skipped unnoticed.
    EXPECT_TRUE(justified);
    // Two lines of the taller font make only 24 pixels, so the text must have at least three.
    EXPECT_GT(text.Height(), 30);
    ExpectSurface(expected);
}

// A strip the display cannot make is an error; the font stays unregistered
// and draws by software.
TEST_F(FontDraw, AStripTheDisplayRefusesIsAnError) {
    auto font = fonttest::LoadImage(TestImage(7, 9));
    Gfx::SetFontDisplay(dd, 16);
    InjectFailure("CreateSurface", DDERR_OUTOFVIDEOMEMORY, 1);
    try {
        font->MakeResident(0xF800, 0x0001);
        ADD_FAILURE() << "made resident";
    } catch (const D3DFrame::EDirectDrawError& e) {
        EXPECT_STREQ(e.what(), "CreateSurface failed (DDERR_OUTOFVIDEOMEMORY).");
    }
    ClearFailures();
    EXPECT_FALSE(font->IsResident());
    EXPECT_FALSE(Gfx::ResidentFontRegistry.Contains(font.get()));
    // The same font can be made resident once the display accepts the strip, so the failed attempt
    // left it usable.
    font->MakeResident(0xF800, 0x0001);
    EXPECT_TRUE(font->IsResident());
}

TEST_F(FontDraw, ResidentStripFollowsDeviceEvents) {
    const kit::FontImage image = TestImage(7, 9);
    auto font = fonttest::LoadImage(image);
    font->MakeResident(0xF800, 0x0001);
    EXPECT_FALSE(font->IsResident());  // no display: software drawing only

    Gfx::SetFontDisplay(dd, 16);
    font->MakeResident(0xF800, 0x0001);
    ASSERT_TRUE(font->IsResident());
    EXPECT_TRUE(Gfx::ResidentFontRegistry.Contains(font.get()));
    const RECT all{0, 0, kW, kH};
    const RECT clip{3, 4, 60, 30};

    // The steps build on each other and must keep their order: a strip is released, made again,
    // then lost and restored.
    struct Step {
        const char* name;
        void (*event)(IDirectDraw7&);
        bool resident;
    } steps[] = {
        {"fresh strip", [](IDirectDraw7&) {}, true},
        {"released", [](IDirectDraw7&) { Gfx::ReleaseAllSurfaces(); }, false},
        {"recreated", [](IDirectDraw7&) { Gfx::RecreateAllSurfaces(); }, true},
        {"lost and restored",
         [](IDirectDraw7& d) {
             // DirectDraw gives a lost surface its memory back but not its contents, so Gfx has to
             // follow and fill the strip again.
             d.SimulateSurfaceLoss();
             d.RestoreAllSurfaces();
             Gfx::RestoreAllSurfaces();
         },
         true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.event(*dd);
        EXPECT_EQ(font->IsResident(), step.resident);
        // A released font stays registered, and the next step brings its strip back without naming
        // the font.
        EXPECT_TRUE(Gfx::ResidentFontRegistry.Contains(font.get()));
        for (uint32_t colour : {0xF800u, 0x07E0u}) {  // the strip's colour, and the software path
            Picture expected;
            Fill(expected);
            font->DrawText(surface.get(), 1, 2, "Strip \xE9i\nline", colour, &clip);
            expected.Text(image, 1, 2, "Strip \xE9i\nline", colour, clip);
            ExpectSurface(expected);
            // This text goes over the first one without a new fill, so the reference keeps its
            // earlier pixels too. It has no clip, and its first three columns fall off the left
            // edge.
            font->DrawText(surface.get(), -3, 50, "edge", colour);
            expected.Text(image, -3, 50, "edge", colour, all);
            ExpectSurface(expected);
        }
    }

    // Deleting a registered font, resident or not, leaves no entry behind.
    Gfx::ReleaseAllSurfaces();
    // After the reset this pointer serves only as the key to look up.
    Gfx::TFont* raw = font.get();
    font.reset();
    EXPECT_FALSE(Gfx::ResidentFontRegistry.Contains(raw));
    // The display was set for all fonts, so it is taken back before the fixture lets go of dd.
    Gfx::SetFontDisplay(nullptr, 0);
}
