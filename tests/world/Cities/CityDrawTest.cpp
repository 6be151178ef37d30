// A selected city drawn headless (animated owner flags, selection corners)
// against a reference drawn pixel by pixel from the source pictures.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/engine/Gfx/Sprites/SpriteFixture.h"
#include "tests/world/DrawReference.h"
#include "tests/world/MapObjects/WorldFixture.h"
#include "world/City.h"
#include "world/Scenario.h"

namespace {

using namespace GameData;

// The picture holds its frames side by side. It is encoded and loaded again, so the drawing uses a
// sprite that went through the real loader.
std::unique_ptr<Gfx::TSprite> Sprite(const kit::TArgbImage& picture, int frames, int animation, int hotX, int hotY) {
    kit::TGfxOptions o;
    o.Frames = frames;
    o.Animation = animation;
    return worldtest::LoadSprite(kit::EncodeGfx(picture, o), hotX, hotY);
}

using Reference = worldtest::TReference;

using CityDraw = sprites_test::DisplayFixture;

// Five slots per kind, one for each owner from 0 to 4: kind 1 of owner 2 is 7 slots after the
// first, kind 3 of owner 2 is 17 after it.
int32_t FlagSlot(int32_t kind, int32_t owner) { return kFirstFlagSpriteSlot + 5 * kind + owner; }

}  // namespace

// Compares the same city in four states: selected on the display, selected in a bitmap, ownerless
// and deselected, and selected but out of view. The expected frames and positions are worked out
// by hand, so a change to the timing or the hot spots shows up as differing pixels.
TEST_F(CityDraw, SelectedCityWithAnimatedFlagsMatchesTheReference) {
    worldtest::TWorld world(20, 20);
    std::vector<std::unique_ptr<Gfx::TSprite>> sprites;
    std::vector<kit::TArgbImage> corners;
    for (int i = 0; i < 4; ++i) {
        corners.push_back(worldtest::OpaquePattern(7 + i, 6 + i, 10 + uint32_t(i)));  // sizes differ: each corner keeps inside
        sprites.push_back(Sprite(corners.back(), 1, 0, 0, 0));
        // The slot holds a plain pointer and the vector keeps the sprite alive, so the vector must
        // last as long as the city is drawn. Growing it moves the owners, not the sprites.
        world.global->Sprites[kCornerSpriteSlot + i] = sprites.back().get();
    }
    // Kind 1 of owner 2: four frames of 12 x 20; kind 3 of owner 2: three
    // frames, animation 2 (two drawn); owner 0's kind 1 is another picture.
    const kit::TArgbImage banner = worldtest::OpaquePattern(4 * 12, 20, 1), pennant = worldtest::OpaquePattern(3 * 10, 16, 2), grey = worldtest::OpaquePattern(12, 20, 3);
    sprites.push_back(Sprite(banner, 4, 0, 6, 19));
    world.global->Sprites[FlagSlot(1, 2)] = sprites.back().get();
    sprites.push_back(Sprite(pennant, 3, 2, 0, 15));
    world.global->Sprites[FlagSlot(3, 2)] = sprites.back().get();
    sprites.push_back(Sprite(grey, 1, 0, 6, 19));
    world.global->Sprites[FlagSlot(1, 0)] = sprites.back().get();

    TCity city(&world.scenario);
    city.Owner = 2;
    for (int16_t y = 3; y <= 4; ++y)
        for (int16_t x = 4; x <= 6; ++x) city.Occupied.InsertField({x, y});  // pixels 160..280 x 120..200
    // The place in this list is the index i in the frame formula, so the order of these four lines
    // matters to the results below.
    city.Flags.Add(TFlagInfo{1, 170, 130});
    city.Flags.Add(TFlagInfo{3, 250, 140});
    city.Flags.Add(TFlagInfo{1, 200, 190});
    city.Flags.Add(TFlagInfo{2, 220, 150});  // no sprite: skipped
    world.scenario.UpdateCounter = 1234;       // 123 + (i x 577) mod 421
    // The counter is divided by 10, giving 123, and the flag's index adds an offset that keeps
    // flags out of step: 123 % 4 = 3, 279 % 2 = 1 and 435 % 4 = 3. The second is taken modulo 2
    // because only two of its three frames are drawn.
    EXPECT_EQ(city.GetFlagFrame(0), 123 % 4);
    EXPECT_EQ(city.GetFlagFrame(1), (123 + 156) % 2);
    EXPECT_EQ(city.GetFlagFrame(2), (123 + 312) % 4);
    EXPECT_EQ(city.GetFlagFrame(3), 0);
    // Position minus hot spot gives the top left: 170 - 6 = 164 and 130 - 19 = 111; the frame size
    // of 12 x 20 gives the other corner.
    EXPECT_EQ(worldtest::Corners(city.GetFlagBounds(0)), (worldtest::TCorners{164, 111, 176, 131}));
    EXPECT_EQ(worldtest::Corners(city.GetFlagBounds(1)), (worldtest::TCorners{250, 125, 260, 141}));
    EXPECT_EQ(worldtest::Corners(city.GetFlagBounds(3)), (worldtest::TCorners{0, 0, 0, 0}));
    // Index 4 is past the last flag and gives the same empty rectangle as a flag without a sprite.
    EXPECT_EQ(worldtest::Corners(city.GetFlagBounds(4)), (worldtest::TCorners{0, 0, 0, 0}));
    city.Select();

    const RECT clip{10, 20, 790, 590};
    const int32_t viewX = 40, viewY = 30;
    // Shift from map to screen pixels, here -30 and -10: the first flag at (164, 111) lands on
    // (134, 101).
    const int dx = clip.left - viewX, dy = clip.top - viewY;
    Clear();
    BeginScene();
    city.Draw(Back(), viewX, clip, viewY);
    city.DrawOver(Back(), viewX, clip, viewY);
    EndScene();

    Reference ref;
    ref.clip = clip;
    ref.Blit(banner, 3 * 12, 0, 12, 20, 164 + dx, 111 + dy);
    ref.Blit(pennant, 1 * 10, 0, 10, 16, 250 + dx, 125 + dy);
    ref.Blit(banner, 3 * 12, 0, 12, 20, 194 + dx, 171 + dy);
    const int left = 160 + dx, top = 120 + dy, right = 280 + dx, bottom = 200 + dy;
    // Top left, top right, bottom left, bottom right, each set against the inside of the occupied
    // rectangle by its own size. The corners must go in after the flags: the first flag covers 134
    // to 146 across and the top left corner 130 to 137, and they overlap.
    auto cornersInto = [&](Reference& r) {
        r.Blit(corners[0], 0, 0, 7, 6, left, top);
        r.Blit(corners[1], 0, 0, 8, 7, right - 8, top);
        r.Blit(corners[2], 0, 0, 9, 8, left, bottom - 8);
        r.Blit(corners[3], 0, 0, 10, 9, right - 10, bottom - 9);
    };
    cornersInto(ref);
    std::string first;
    EXPECT_EQ(sprites_test::CountDifferences(Pixels(), ref.screen, 800, &first), 0) << first;

    // Into a bitmap every flag shows frame 0; the corners are the same.
    TBitmap bitmap = worldtest::BackgroundBitmap();
    city.DrawToBitmap(bitmap, viewX, clip, viewY);
    city.DrawOverToBitmap(bitmap, viewX, clip, viewY);
    Reference still;
    still.clip = clip;
    still.Blit(banner, 0, 0, 12, 20, 164 + dx, 111 + dy);
    still.Blit(pennant, 0, 0, 10, 16, 250 + dx, 125 + dy);
    still.Blit(banner, 0, 0, 12, 20, 194 + dx, 171 + dy);
    cornersInto(still);
    EXPECT_EQ(sprites_test::CountDifferences(worldtest::BitmapPixels(bitmap), still.screen, 800, &first), 0) << first;

    // Ten ticks later every flag moves on one frame; deselected, no corners;
    // a city without owner shows owner 0's flags (kind 3 has none there).
    world.scenario.UpdateCounter = 1244;
    // Checked while owner 2 still holds the city: 124 % 4 = 0, so the four-frame flag wraps from 3
    // to 0. Owner 0's flag has a single frame and would show no step.
    EXPECT_EQ(city.GetFlagFrame(0), 0);
    city.Deselect();
    city.Owner = kNoOwner;
    Clear();
    city.Draw(Back(), viewX, clip, viewY);
    city.DrawOver(Back(), viewX, clip, viewY);
    Reference ownerless;
    ownerless.clip = clip;
    ownerless.Blit(grey, 0, 0, 12, 20, 164 + dx, 111 + dy);
    ownerless.Blit(grey, 0, 0, 12, 20, 194 + dx, 171 + dy);
    EXPECT_EQ(sprites_test::CountDifferences(Pixels(), ownerless.screen, 800, &first), 0) << first;

    // Selected but outside the view: no corners.
    city.Select();
    Clear();
    // This view starts at (1000, 1000), far beyond the city's 160 to 280 across and 120 to 200
    // down. The untouched background is the expected result.
    city.DrawOver(Back(), 1000, clip, 1000);
    EXPECT_EQ(Pixels(), Reference{}.screen);
}

// With animation 2 one frame is not part of the cycle, so a single-frame sprite has a cycle of
// length 0. A plain modulo would divide by zero here; frame 0 must come out whatever the counter
// says.
TEST_F(CityDraw, OneFrameFlagOfAnimationTwoTakesFrameZero) {
    worldtest::TWorld world(8, 8);
    const kit::TArgbImage picture = worldtest::OpaquePattern(9, 11, 4);
    auto flag = Sprite(picture, 1, 2, 0, 0);
    ASSERT_EQ(flag->GetAnimationLength(), 0);
    world.global->Sprites[FlagSlot(0, 1)] = flag.get();
    TCity city(&world.scenario);
    city.Owner = 1;
    city.Flags.Add(TFlagInfo{0, 30, 40});
    const RECT clip{0, 0, 800, 600};
    // From the start of the count to the largest value the counter can hold.
    for (int32_t ticks : {0, 7, 1235, INT32_MAX}) {
        world.scenario.UpdateCounter = ticks;
        EXPECT_EQ(city.GetFlagFrame(0), 0) << ticks;
        // The sprite's only frame is its background: frame 0 draws nothing.
        Clear();
        city.Draw(Back(), 0, clip, 0);
        EXPECT_EQ(Pixels(), Reference{}.screen) << ticks;
    }
    // The bounds still have the full picture size, 9 x 11 from (30, 40), although nothing is
    // drawn.
    EXPECT_EQ(worldtest::Corners(city.GetFlagBounds(0)), (worldtest::TCorners{30, 40, 39, 51}));
}
