// A small scene of keyed, shadowed, alpha-blended, rotated, stretched and
// mirrored sprites, software and resident, against a reference image that a
// plain per-pixel drawer makes from the source pictures.
#include <cmath>
#include <numbers>
#include <string>

#include "SpriteFixture.h"

namespace sprites_test {
namespace {

// Reference drawer on a 5-6-5 screen of 800 x 600.
struct Reference {
    // Starts in the colour that DisplayFixture::Clear gives the back buffer, so pixels nobody
    // draws compare equal. Braces around the two values would be read as a list of two elements.
    std::vector<uint16_t> screen = std::vector<uint16_t>(800 * 600, kBackground);

    // Writes the picture's pixel (sx, sy) at (x, y) by the rule of the sprite kind.
    enum Kind { Keyed, Shadowed, Blended, Premultiplied };
    // Keyed writes pixels of alpha 255 and skips the rest; Shadowed also darkens the screen where
    // alpha is 1 to 254. The other kinds mix with what the screen already holds, so the order of
    // calls matters.
    void Put(int x, int y, uint32_t argb, Kind kind) {
        // Drops pixels off the screen one by one, which is all the clipping the Draw methods have.
        if (x < 0 || y < 0 || x >= 800 || y >= 600) return;
        uint16_t& d = screen[size_t(y) * 800 + size_t(x)];
        const uint32_t a = argb >> 24;
        // For a shadow, 0xF7DE clears the lowest bit of each 5-6-5 channel so the shift cannot
        // push it into the neighbour: 0x18E3 (3, 7, 3) becomes 0x10C2, then 0x0861 (1, 3, 1).
        if (kind == Keyed || kind == Shadowed) {
            if (a == 255)
                d = uint16_t(ColorTo565(argb & 0xFFFFFF));
            else if (kind == Shadowed && a > 0)
                d = uint16_t((d & 0xF7DE) >> 1);
            return;
        }
        const uint32_t dst = Pixel565ToColor(d);
        uint32_t out = 0;
        for (int shift : {0, 8, 16}) {
            const double s = double((argb >> shift) & 0xFF), t = double((dst >> shift) & 0xFF), al = a / 255.0;
            double v = kind == Blended ? t * (1 - al) + s * al : t * (1 - al) + s;  // premultiplied source
            // Blended with alpha 128, source 200 and screen 100 gives 49.8 + 100.4, cut to 150. A
            // premultiplied source is added unscaled, so the sum can pass 255 and would spill into
            // the next channel without the cap.
            v = std::min(255.0, std::trunc(v));
            out |= uint32_t(v) << shift;
        }
        d = uint16_t(ColorTo565(out));
    }
    void Draw(const kit::TArgbImage& p, int x, int y, Kind kind) {
        for (int j = 0; j < p.Height; ++j)
            for (int i = 0; i < p.Width; ++i) Put(x + i, y + j, p.At(i, j), kind);
    }
    void DrawMirrored(const kit::TArgbImage& p, int x, int y, Kind kind) {
        for (int j = 0; j < p.Height; ++j)
            for (int i = 0; i < p.Width; ++i) Put(x + i, y + j, p.At(p.Width - 1 - i, j), kind);
    }
    // Halving i and j repeats each source pixel as a 2 x 2 block, with no filtering.
    void DrawStretched2(const kit::TArgbImage& p, int x, int y) {
        for (int j = 0; j < 2 * p.Height; ++j)
            for (int i = 0; i < 2 * p.Width; ++i) Put(x + i, y + j, p.At(i / 2, j / 2), Keyed);
    }
    // A quarter turn clockwise on the screen, centred on (cx, cy).
    void DrawQuarterTurn(const kit::TArgbImage& p, int cx, int cy) {
        const int n = p.Width;  // square
        // Source (sx, sy) lands at column n - 1 - sy, row sx. With n = 16 around (120, 40), the
        // top left pixel goes to the top right corner, (127, 32).
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) Put(cx - n / 2 + i, cy - n / 2 + j, p.At(j, n - 1 - i), Keyed);
    }
};

// The same seed gives the same picture on every run, as the unsigned arithmetic wraps. Later rules
// override earlier ones: a shadow replaces a hole, and alphas replaces both with a mix of 0, 255
// and in-between values.
kit::TArgbImage Pattern(int w, int h, uint32_t seed, bool holes, bool shadows, bool alphas) {
    kit::TArgbImage p(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            seed = seed * 1664525u + 1013904223u;
            uint32_t rgb = (seed >> 8) & 0xF0F0F0;
            if (rgb == 0xF000F0) rgb = 0x101010;  // never the key
            uint32_t a = 255;
            if (holes && (x * 3 + y) % 7 == 0) a = 0;
            // With h = 12 this marks rows 7 to 11, every third column.
            if (shadows && y > h / 2 && x % 3 == 0) a = 100;
            if (alphas) a = (seed >> 24) % 3 == 0 ? 0 : (seed >> 24) % 3 == 1 ? 255 : (seed >> 16) & 0xFF;
            p.At(x, y) = a << 24 | rgb;
        }
    return p;
}

// The colour key is switched on just for alpha mode 0; the other modes carry transparency in their
// alpha.
std::unique_ptr<Gfx::TSprite> Make(const kit::TArgbImage& p, int compression, bool shadow, uint8_t alphaMode) {
    kit::TGfxOptions o;
    o.Compression = compression;
    o.UseKey = alphaMode == 0;
    o.Shadow = shadow;
    o.AlphaMode = alphaMode;
    return LoadSprite(kit::EncodeGfx(p, o));
}

struct Scene : DisplayFixture {};

// Each sprite is drawn to the back buffer and, in the same order, to the reference. The first
// three overlap around (25, 15), so swapping calls on one side alone would change the result.
TEST_F(Scene, MatchesThePerPixelReference) {
    Reference ref;
    const kit::TArgbImage keyed = Pattern(20, 14, 1, true, false, false);
    const kit::TArgbImage shadowed = Pattern(18, 12, 2, true, true, false);
    const kit::TArgbImage blended = Pattern(16, 16, 3, false, false, true);
    const kit::TArgbImage square = Pattern(16, 16, 4, true, false, false);
    kit::TArgbImage cutout = Pattern(12, 10, 5, false, false, false);
    // The colour must go to zero along with the alpha, because Put adds a premultiplied source
    // unscaled and leftover colour would show through.
    for (uint32_t& px : cutout.Pixels)
        if ((px >> 16 & 0xFF) < 0x40) px = 0;  // premultiplied with alpha 0 or 255 only

    auto softKeyed = Make(keyed, 1, false, 0);
    auto softShadow = Make(shadowed, 0, true, 0);
    auto softBlend = Make(blended, 3, false, 0x01);
    auto rotated = Make(square, 2, false, 0);
    auto stretched = Make(keyed, 0, false, 0);
    auto mirrored = Make(keyed, 3, false, 0);
    auto mirroredAlpha = Make(cutout, 0, false, 0xFF);
    for (auto* s : {rotated.get(), stretched.get(), mirrored.get(), mirroredAlpha.get()}) s->MakeResident(true);
    softShadow->MakeResident(true);  // keeps its shadow in software
    // Stops the test here if the sprite has surfaces, since the shadow draw below is meant to
    // cover the software path.
    ASSERT_FALSE(softShadow->HasSurfaces());

    BeginScene();
    softKeyed->Draw(Back(), 0, 10, 10);
    ref.Draw(keyed, 10, 10, Reference::Keyed);
    softShadow->Draw(Back(), 0, 20, 15);
    ref.Draw(shadowed, 20, 15, Reference::Shadowed);
    softBlend->Draw(Back(), 0, 25, 5);
    ref.Draw(blended, 25, 5, Reference::Blended);
    rotated->DrawRotated(Back(), 0, 120, 40, float(std::numbers::pi / 2), 1, 1);
    ref.DrawQuarterTurn(square, 120, 40);
    // The rectangle is 40 x 28, exactly twice the 20 x 14 picture, as DrawStretched2 assumes.
    stretched->DrawStretched(Back(), 0, RECT{150, 10, 190, 38});
    ref.DrawStretched2(keyed, 150, 10);
    mirrored->DrawMirrored(Back(), 0, 790, 30);
    // Columns 790 to 799 fit on the screen, so the right half of the source shows, flipped.
    ref.DrawMirrored(keyed, 790, 30, Reference::Keyed);
    mirroredAlpha->DrawMirrored(Back(), 0, 230, 12);
    ref.DrawMirrored(cutout, 230, 12, Reference::Premultiplied);
    // A partly visible blended sprite blends like a whole one.
    softBlend->Draw(Back(), 0, -6, 590);
    // Source columns 6 to 15 and rows 0 to 9 remain visible.
    ref.Draw(blended, -6, 590, Reference::Blended);
    EndScene();

    std::string first;
    EXPECT_EQ(CountDifferences(Pixels(), ref.screen, 800, &first), 0) << first;
}

// The strip is opaque, so a single pixel drawn from a wrong frame would differ from the
// background.
TEST_F(Scene, FramesOutsideTheAnimationDrawNothing) {
    kit::TGfxOptions o;
    o.Frames = 3;
    o.Animation = 2;  // the last frame is the background
    kit::TArgbImage strip(30, 4, 0xFF2040C0);
    auto sprite = LoadSprite(kit::EncodeGfx(strip, o));
    EXPECT_EQ(sprite->GetAnimationLength(), 2);
    // Frame 2 exists in the record but is the first one past the animation length of 2, so it must
    // be refused like -1 and 1000.
    for (int frame : {-1, 2, 1000}) sprite->Draw(Back(), frame, 0, 0);
    sprite->MakeResident(false);
    for (int frame : {-1, 2}) {
        sprite->Draw(Back(), frame, 0, 0);
        sprite->DrawMirrored(Back(), frame, 0, 0);
        sprite->DrawStretched(Back(), frame, RECT{0, 0, 20, 8});
    }
    std::string first;
    EXPECT_EQ(CountDifferences(Pixels(), std::vector<uint16_t>(800 * 600, kBackground), 800, &first), 0) << first;
}

}  // namespace
}  // namespace sprites_test
