// A selected deployed group drawn headless (camp, corners, wound numbers,
// badge, gauges) against a reference drawn pixel by pixel from the source
// pictures and the font's glyphs.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/Gfx/Colors.h"
#include "tests/engine/Gfx/Fonts/FontFixture.h"
#include "tests/engine/Gfx/Sprites/SpriteFixture.h"
#include "tests/world/DrawReference.h"
#include "tests/world/MapObjects/WorldFixture.h"
#include "world/Group.h"
#include "world/Player.h"
#include "world/Scenario.h"
#include "world/Unit.h"

namespace {

using namespace GameData;

kit::TArgbImage Pattern(int w, int h, uint32_t seed) { return worldtest::OpaquePattern(w, h, seed); }

// The hot spot goes both into the encoded picture and to the loader. The caller owns the sprite
// and must keep it alive while a sprite slot points at it, since the slots hold plain pointers.
std::unique_ptr<Gfx::TSprite> Sprite(const kit::TArgbImage& picture, int hotX, int hotY) {
    kit::TGfxOptions o;
    o.HotX = hotX;
    o.HotY = hotY;
    return worldtest::LoadSprite(kit::EncodeGfx(picture, o), hotX, hotY);
}

struct Reference : worldtest::TReference {
    // The colour is 0xRRGGBB and is converted to 565 here, whereas Text expects a colour that is
    // already 565.
    void Fill(int x, int y, int w, int h, uint32_t rgb) {
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i) Set(x + i, y + j, uint16_t(ColorTo565(rgb)));
    }
    // A black frame one pixel thick, lying inside the w x h rectangle: a height of 4 leaves two
    // rows free between the lines.
    void Outline(int x, int y, int w, int h) {
        Fill(x, y, w, 1, 0);
        Fill(x, y + h - 1, w, 1, 0);
        Fill(x, y, 1, h, 0);
        Fill(x + w - 1, y, 1, h, 0);
    }
    // Glyphs follow each other without a gap, each advancing x by its own width. The character is
    // made unsigned before it indexes the widths, as a plain char may be negative above 127.
    void Text(const kit::FontImage& f, int x, int y, const std::string& text, uint32_t colour) {
        for (char ch : text) {
            const unsigned char c = static_cast<unsigned char>(ch);
            for (int gy = 0; gy < f.height; ++gy)
                for (int gx = 0; gx < f.widths[c]; ++gx) {
                    const uint32_t v = f.GetPixel(c, gx, gy);
                    // A glyph's pixel value is added to the text colour, not replaced by it, and
                    // the sum is cut to 16 bits. Pixels of the key colour leave the background as
                    // it is.
                    if (v != f.colorKey) Set(x + gx, y + gy, uint16_t(v + colour));
                }
            x += f.widths[c];
        }
    }
};

using GroupDraw = sprites_test::DisplayFixture;

}  // namespace

TEST_F(GroupDraw, SelectedDeployedGroupMatchesTheReference) {
    worldtest::TWorld world(20, 20);
    // The badge picture is a grid of 10 x 8 cells: the column follows the number of units, the row
    // the owner's colour.
    const kit::TArgbImage camp = Pattern(100, 90, 1), badges = Pattern(3 * 10, 5 * 8, 2);
    std::vector<kit::TArgbImage> corners;
    std::vector<std::unique_ptr<Gfx::TSprite>> sprites;
    // The four slots run top left, top right, bottom left, bottom right. Each picture has its own
    // seed, so that swapped corners would show up as differences.
    for (int i = 0; i < 4; ++i) {
        corners.push_back(Pattern(7, 6, 10 + uint32_t(i)));
        sprites.push_back(Sprite(corners.back(), 0, 0));
        world.global->Sprites[kCornerSpriteSlot + i] = sprites.back().get();
    }
    // The hot spot is the middle of the 100 x 90 picture, so the camp starts at 50 left of and 45
    // above the group. The slot offset 2 is the group's DeployStyle.
    sprites.push_back(Sprite(camp, 50, 45));
    world.global->Sprites[kDeployedSpriteSlot + 2] = sprites.back().get();
    sprites.push_back(Sprite(badges, 0, 0));
    world.global->Sprites[kBadgeSpriteSlot] = sprites.back().get();
    world.global->DigitWidth = 10;
    world.global->DigitHeight = 8;
    const kit::FontImage glyphs = fonttest::MakeImage(5, 7, {{'1', 4}});
    auto font = fonttest::LoadImage(glyphs);
    world.global->HeldFonts[kWoundFontIndex] = font.get();

    TUnitPrototype knight{};
    TUnit a, b;
    // The values tell two rules apart: hit points are summed over the units (30 + 10 of 40 + 40),
    // while action points show the unit with the fewest (5 of 20), not the sum of 20 of 40.
    for (TUnit* u : {&a, &b}) {
        u->Prototype = &knight;
        u->Effective.HITPOINTSBASE = 40;
        u->Effective.ACTIONPOINTSBASE = 20;
        u->Effective.LEVEL = 1;
    }
    a.Effective.HITPOINTS = 30;
    b.Effective.HITPOINTS = 10;  // 40 of 80
    a.Effective.ACTIONPOINTS = 15;
    b.Effective.ACTIONPOINTS = 5;  // 5 of 20
    // Two hits in one frame (age 10) show as one number; an older one above.
    a.Wounds = {{7, 100}, {6, 10}};
    // This wound has the same age as the 6 on the other unit, so the two add up to 11 across
    // units.
    b.Wounds = {{5, 10}};

    for (int i = 0; i < 4; ++i) world.scenario.Players.Add(new TPlayer(&world.scenario));
    world.scenario.ViewingPlayer = world.scenario.Players[3];
    world.scenario.Players[3]->Colour = 2;  // the badge's row is the colour's, not the owner's index
    TGroup g(&world.scenario);
    g.X = 220;
    g.Y = 180;
    g.Owner = 3;
    g.AppendSlot(&a);
    g.AppendSlot(&b);
    g.DeployState = dsDeployed;
    g.DeployStyle = 2;
    g.Select();

    Clear();
    const RECT clip{10, 20, 790, 590};
    const int32_t viewX = 40, viewY = 30;
    BeginScene();
    g.Draw(Back(), viewX, clip, viewY);
    g.DrawOver(Back(), viewX, clip, viewY);  // with the gauges: the owner views
    EndScene();

    Reference ref;
    ref.clip = clip;
    const int x = 220 + clip.left - viewX, y = 180 + clip.top - viewY;  // the group on the surface
    ref.Blit(camp, 0, 0, 100, 90, x - 50, y - 45);
    // The frame is 121 pixels wide and high with the group's pixel in its centre; right and bottom
    // are exclusive. Here x = 190 and y = 170, which gives 130 to 251 across and 110 to 231 down.
    const int left = x - 60, top = y - 60, right = x + 61, bottom = y + 61;
    auto cornersInto = [&](Reference& r) {
        r.Blit(corners[0], 0, 0, 7, 6, left, top);
        r.Blit(corners[1], 0, 0, 7, 6, right - 7, top);
        r.Blit(corners[2], 0, 0, 7, 6, left, bottom - 6);
        r.Blit(corners[3], 0, 0, 7, 6, right - 7, bottom - 6);
    };
    cornersInto(ref);
    // "7" (5 wide) at age 100, "11" (8 wide) at age 10.
    ref.Text(glyphs, x - 2, y - 10 - 20, "7", ColorTo565(uint32_t(255 - 50) << 16));
    // A number is centred on x by half its width, rises one pixel per 10 of age from 20 above the
    // group, and loses one step of red per 2 of age: age 10 gives y - 21 and red 250, age 100
    // gives y - 30 and red 205.
    ref.Text(glyphs, x - 4, y - 1 - 20, "11", ColorTo565(uint32_t(255 - 5) << 16));
    ref.Blit(badges, 10, 2 * 8, 10, 8, left, bottom - 8);  // two units, owner 3 of colour 2
    const int l = left + 10, w = right - l;
    // Background and bar start on the outline's left column and cover it, but stop short of the
    // right one, which stays black.
    auto gauge = [&](int t, int filled, uint32_t background, uint32_t bar) {
        ref.Outline(l, t, w, 4);
        ref.Fill(l, t + 1, w - 1, 2, background);
        ref.Fill(l, t + 1, filled, 2, bar);
    };
    // With w = 111 the bars are 110 * 5 / 20 = 27 and 110 * 40 / 80 = 55 pixels long, rounded
    // down. The gauges are 4 high but 3 apart, so they share one black line.
    gauge(bottom - 7, (w - 1) * 5 / 20, 0x5B7F4F, 0xB6FF9F);
    gauge(bottom - 10, (w - 1) * 40 / 80, 0x7B504B, 0xF7A096);  // no mana: no third gauge

    std::string first;
    EXPECT_EQ(sprites_test::CountDifferences(Pixels(), ref.screen, 800, &first), 0) << first;

    // Into a bitmap: the camp, the corners and the badge in the same places;
    // no wound numbers or gauges, and nothing under a spread group.
    TBitmap bitmap = worldtest::BackgroundBitmap();
    g.DrawToBitmap(bitmap, viewX, clip, viewY);
    g.DrawUnderToBitmap(bitmap, viewX, clip, viewY);
    g.DrawOverToBitmap(bitmap, viewX, clip, viewY);
    Reference still;
    still.clip = clip;
    still.Blit(camp, 0, 0, 100, 90, x - 50, y - 45);
    cornersInto(still);
    still.Blit(badges, 10, 2 * 8, 10, 8, left, bottom - 8);
    EXPECT_EQ(sprites_test::CountDifferences(worldtest::BitmapPixels(bitmap), still.screen, 800, &first), 0) << first;

    // A colour beyond the five rows takes row 0.
    world.scenario.Players[3]->Colour = 7;
    TBitmap beyond = worldtest::BackgroundBitmap();
    g.DrawToBitmap(beyond, viewX, clip, viewY);
    g.DrawOverToBitmap(beyond, viewX, clip, viewY);
    // The reference is reused: the new badge is opaque and covers the earlier one in the same
    // place.
    still.Blit(badges, 10, 0, 10, 8, left, bottom - 8);
    EXPECT_EQ(sprites_test::CountDifferences(worldtest::BitmapPixels(beyond), still.screen, 800, &first), 0) << first;

    // Without units no badge; in another side's view no gauges.
    g.ClearSlots();
    world.scenario.ViewingPlayer = world.scenario.Players[0];
    Clear();
    // Only the upper pass is drawn, so the corners are expected without the camp, which Draw
    // paints.
    g.DrawOver(Back(), viewX, clip, viewY);
    Reference plain;
    plain.clip = clip;
    cornersInto(plain);
    EXPECT_EQ(sprites_test::CountDifferences(Pixels(), plain.screen, 800, &first), 0) << first;
    // The font was declared after the world and is destroyed before it, so the world's pointer is
    // cleared first.
    world.global->HeldFonts[kWoundFontIndex] = nullptr;
}

TEST_F(GroupDraw, SelectedPackedGroupShowsItsOwnersMarker) {
    worldtest::TWorld world(20, 20);
    const kit::TArgbImage strip = Pattern(3 * 30, 20, 5);  // three frames of 30 x 20
    kit::TGfxOptions o;
    o.Frames = 3;
    auto marker = worldtest::LoadSprite(kit::EncodeGfx(strip, o), 15, 10);
    auto other = worldtest::LoadSprite(kit::EncodeGfx(Pattern(30, 20, 6), kit::TGfxOptions{}), 15, 10);
    world.global->Sprites[kMarkerSpriteSlot + 0] = other.get();
    world.global->Sprites[kMarkerSpriteSlot + 4] = marker.get();
    TGroup g(&world.scenario);
    g.X = 100;
    g.Y = 140;
    g.Owner = 4;
    g.FrameCounter = 57;  // frame 5 % 3 = 2
    EXPECT_EQ(worldtest::Corners(g.GetMarkerBounds()), (worldtest::TCorners{85, 130, 115, 150}));
    const RECT clip{0, 0, 800, 600};
    Clear();
    g.DrawUnder(Back(), 0, clip, 0);
    EXPECT_EQ(Pixels(), Reference{}.screen);  // not selected: nothing
    g.Select();
    g.DrawUnder(Back(), 0, clip, 0);
    Reference ref;
    ref.clip = clip;
    // Frame 2 starts at 2 * 30 = 60 in the strip, and the hot spot (15, 10) moves the group's
    // (100, 140) to (85, 130).
    ref.Blit(strip, 60, 0, 30, 20, 85, 130);
    std::string first;
    EXPECT_EQ(sprites_test::CountDifferences(Pixels(), ref.screen, 800, &first), 0) << first;
    TBitmap bitmap = worldtest::BackgroundBitmap();
    g.DrawUnderToBitmap(bitmap, 0, clip, 0);
    EXPECT_EQ(sprites_test::CountDifferences(worldtest::BitmapPixels(bitmap), ref.screen, 800, &first), 0) << first;
    // Deployed groups draw no marker; owners beyond 4 take owner 0's.
    g.Owner = 200;
    EXPECT_EQ(g.GetMarkerSprite(), other.get());
    g.DeployState = dsDeployed;
    // The marker from the earlier draw is still on the surface and would make the comparison with
    // an empty screen fail.
    Clear();
    g.DrawUnder(Back(), 0, clip, 0);
    EXPECT_EQ(Pixels(), Reference{}.screen);
}
