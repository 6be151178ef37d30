// The map view's origin, its glide and the fog overlay on the software
// display.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "tests/engine/Gfx/Sprites/SpriteFixture.h"
#include "tests/world/MapObjects/WorldFixture.h"
#include "tools/sampledata/Pictures.h"
#include "tools/sampledata/SpriteFile.h"
#include "world/Fog.h"
#include "world/Player.h"
#include "world/Scenario.h"
#include "world/Sight.h"

namespace {

using namespace GameData;

TEST(MapView, ScrollToGlidesAndLandsOnTheTarget) {
    struct Case {
        int32_t from, to, frames;
        std::vector<int32_t> steps;
    };
    for (const Case& c : {Case{0, 100, 4, {25, 50, 75, 100}}, Case{0, 10, 4, {2, 4, 7, 10}},
                          Case{100, 0, 3, {67, 34, 0}}, Case{5, 5, 2, {5, 5}}}) {
        TScenario s;
        s.SetMapSize(64, 64);
        s.SetViewOrigin(c.from, 0);
        s.ScrollTo(c.to, c.to, c.frames);
        EXPECT_EQ(s.ViewOriginX, c.from);  // nothing moves before the first tick
        std::vector<int32_t> got;
        for (int32_t i = 0; i < c.frames; ++i) {
            s.StepScroll();
            got.push_back(s.ViewOriginX);
        }
        EXPECT_EQ(got, c.steps) << c.from << " to " << c.to;
        EXPECT_EQ(s.ViewOriginY, c.to);
        s.StepScroll();  // no steps left
        EXPECT_EQ(s.ViewOriginX, c.to);
    }
    TScenario s;
    s.SetMapSize(64, 64);
    s.ScrollTo(300, 200, 0);  // at once
    EXPECT_EQ(s.ViewOriginX, 300);
    EXPECT_EQ(s.ViewOriginY, 200);
    EXPECT_EQ(s.ScrollStepsLeft, 0);
}

TEST(MapView, TheOriginIsClampedToTheMapAndItsSidePanels) {
    struct Case {
        int16_t width, height;
        int32_t x, y, wantX, wantY;
    };
    // A 30 x 20 map: W = 1200 - 800 + 230 = 630, H = 800 - 600 = 200.
    for (const Case& c : {Case{30, 20, 100, 50, 100, 50}, Case{30, 20, 5000, 900, 630, 200},
                          Case{30, 20, -40, -1, 0, 0}, Case{30, 20, 630, 200, 630, 200},
                          // 10 x 10: W = 400 - 800 + 230 = -170, H = -200: a point
                          // not below them becomes them, one below becomes 0.
                          Case{10, 10, 0, 0, -170, -200}, Case{10, 10, -500, -500, 0, 0}}) {
        TScenario s;
        s.SetMapSize(c.width, c.height);
        s.SetViewOrigin(c.x, c.y);
        EXPECT_EQ(s.ViewOriginX, c.wantX) << c.width << " " << c.x;
        EXPECT_EQ(s.ViewOriginY, c.wantY) << c.height << " " << c.y;
        s.SetViewOrigin(0, 0);
        s.ScrollTo(c.x, c.y, 2);
        EXPECT_EQ(s.ScrollTargetX, c.wantX);
        EXPECT_EQ(s.ScrollTargetY, c.wantY);
    }
}

// A 40 x 40 premultiplied alpha tile of one texel value, with its surfaces.
auto AlphaTile(uint32_t argb) {
    kit::TArgbImage p(40, 40);
    for (uint32_t& v : p.Pixels) v = argb;
    kit::TGfxOptions o;
    o.AlphaMode = Gfx::kAlphaPremultiplied;
    o.BitDepth = 32;
    auto sprite = sprites_test::LoadSprite(kit::EncodeGfx(p, o));
    sprite->CreateSurfaces();
    return sprite;
}

struct MapViewFog : sprites_test::DisplayFixture {
    void SetUp() override {
        DisplayFixture::SetUp();
        world = std::make_unique<worldtest::TWorld>(6, 5);
        // Every square unknown: each one draws the visible-edge tile of no
        // visible neighbour and the seen-edge tile of no seen one.
        visible = sprites_test::LoadSprite(worldtest::Block(40, 40, 1, 0xFF00FF00));
        seen = sprites_test::LoadSprite(worldtest::Block(20, 20, 1, 0xFF0000FF));
        visible->CreateSurfaces();
        seen->CreateSurfaces();
        world->global->Sprites[kFirstVisibleEdgeTile] = visible.get();
        world->global->Sprites[kFirstSeenEdgeTile] = seen.get();
    }
    void TearDown() override {
        world.reset();
        DisplayFixture::TearDown();
    }
    // The fog over a cleared back buffer; gives the draw calls it made.
    uint32_t DrawFogCountingCalls(const RECT& rect, int32_t viewX = 0, int32_t viewY = 0) {
        Clear();
        BeginScene();
        const uint32_t before = fw->Device()->DrawCalls();
        world->scenario.DrawFog(Back(), viewX, rect, viewY);
        const uint32_t calls = fw->Device()->DrawCalls() - before;
        EndScene();
        return calls;
    }
    std::unique_ptr<worldtest::TWorld> world;
    std::unique_ptr<Gfx::TSprite> visible, seen;
};

TEST_F(MapViewFog, CoversOnlySquaresInsideTheMap) {
    TScenario& s = world->scenario;
    const RECT rect{10, 20, 570, 420};
    Clear();
    s.DrawFog(Back(), 0, rect, 0);  // no viewing player: nothing
    for (uint16_t v : Pixels()) ASSERT_EQ(v, sprites_test::kBackground);

    s.Players.Add(new TPlayer(&s));
    s.ViewingPlayer = s.Players[0];
    // The view starts 100 pixels into the map: columns 2 to 5 show (square 2
    // from x -10), rows 0 to 4, and right of the map (x 150 on) nothing.
    s.DrawFog(Back(), 100, rect, 0);
    const std::vector<uint16_t> p = Pixels();
    const uint16_t green = uint16_t(ColorTo565(0x00FF00)), blue = uint16_t(ColorTo565(0x0000FF));
    auto at = [&](int x, int y) { return p[size_t(y) * 800 + size_t(x)]; };
    EXPECT_EQ(at(10, 20), green);     // square 2's right part, clipped at the left
    EXPECT_EQ(at(149, 219), green);   // square (5, 4), its bottom-right pixel
    EXPECT_EQ(at(35, 25), blue);      // square 3's seen tile over its visible one
    EXPECT_EQ(at(150, 20), sprites_test::kBackground);  // right of the map
    EXPECT_EQ(at(60, 220), sprites_test::kBackground);  // below the map
    EXPECT_EQ(at(9, 25), sprites_test::kBackground);    // left of the rectangle
    // Seeing a square and its neighbours leaves it without edges.
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 6; ++x) s.ViewingPlayer->Fog->SetState(x, y, fsVisible);
    Clear();
    s.DrawFog(Back(), 100, rect, 0);
    EXPECT_EQ(Pixels()[size_t(60) * 800 + 60], sprites_test::kBackground);  // square (3, 1)
    world->global->Sprites[kFirstVisibleEdgeTile] = nullptr;
    world->global->Sprites[kFirstSeenEdgeTile] = nullptr;
}

// Unknown squares: a seen-edge tile of opaque black over a half-dark
// visible-edge tile. The picture is the seen tile's alone, so the tile under
// it is not drawn at all.
TEST_F(MapViewFog, AnOpaqueSeenTileLeavesTheTileUnderItUndrawn) {
    const auto shade = AlphaTile(0x80000000), black = AlphaTile(0xFF000000), dim = AlphaTile(0xFE000000);
    EXPECT_FALSE(shade->HidesWhatIsUnder(0));
    EXPECT_TRUE(black->HidesWhatIsUnder(0));
    EXPECT_FALSE(dim->HidesWhatIsUnder(0));
    EXPECT_FALSE(visible->HidesWhatIsUnder(0));  // no alpha
    TScenario& s = world->scenario;
    s.Players.Add(new TPlayer(&s));
    s.ViewingPlayer = s.Players[0];
    const RECT rect{0, 0, 240, 200};
    world->global->Sprites[kFirstVisibleEdgeTile] = shade.get();
    for (Gfx::TSprite* seenTile : {black.get(), dim.get()}) {
        SCOPED_TRACE(seenTile == black.get() ? "opaque" : "nearly opaque");
        world->global->Sprites[kFirstSeenEdgeTile] = seenTile;
        const uint32_t calls = DrawFogCountingCalls(rect);
        EXPECT_EQ(calls, seenTile == black.get() ? 30u : 60u);  // 6 x 5 squares
        const std::vector<uint16_t> p = Pixels();
        EXPECT_EQ(p[size_t(100) * 800 + 100], 0);       // black over the squares
        EXPECT_EQ(p[size_t(100) * 800 + 240], sprites_test::kBackground);  // and nothing right of the map
    }
    world->global->Sprites[kFirstVisibleEdgeTile] = nullptr;
    world->global->Sprites[kFirstSeenEdgeTile] = nullptr;
}

// A wholly clear tile (most seen-edge tiles of a seen area) is not drawn;
// the other tile of its square still is, in either place.
TEST_F(MapViewFog, AWhollyClearTileIsNotDrawn) {
    const auto clear = AlphaTile(0x00000000), black = AlphaTile(0xFF000000);
    EXPECT_TRUE(clear->DrawsNothing(0));
    EXPECT_FALSE(black->DrawsNothing(0));
    EXPECT_FALSE(visible->DrawsNothing(0));  // no alpha
    EXPECT_FALSE(clear->DrawsNothing(1));    // no such frame
    TScenario& s = world->scenario;
    s.Players.Add(new TPlayer(&s));
    s.ViewingPlayer = s.Players[0];
    const RECT rect{0, 0, 240, 200};
    const struct {
        Gfx::TSprite *visibleTile, *seenTile;
        uint32_t calls;
        bool dark;
    } cases[] = {{clear.get(), black.get(), 30, true},
                 {black.get(), clear.get(), 30, true},
                 {clear.get(), clear.get(), 0, false}};
    for (const auto& c : cases) {
        world->global->Sprites[kFirstVisibleEdgeTile] = c.visibleTile;
        world->global->Sprites[kFirstSeenEdgeTile] = c.seenTile;
        const uint32_t calls = DrawFogCountingCalls(rect);
        EXPECT_EQ(calls, c.calls);  // 6 x 5 squares
        const std::vector<uint16_t> p = Pixels();
        EXPECT_EQ(p[size_t(100) * 800 + 100], c.dark ? 0 : sprites_test::kBackground);
        EXPECT_EQ(p[size_t(100) * 800 + 240], sprites_test::kBackground);
    }
    world->global->Sprites[kFirstVisibleEdgeTile] = nullptr;
    world->global->Sprites[kFirstSeenEdgeTile] = nullptr;
}

// The game's fog-edge tile for a mask, as the sample data encodes it.
std::unique_ptr<Gfx::TSprite> SampleFogTile(int32_t mask, double darkness) {
    sampledata::TPicture picture;
    picture.Id = 1;
    picture.Alpha = true;
    picture.Frames.push_back(sampledata::FogEdgeTile(mask, darkness));
    auto sprite = sprites_test::LoadSprite(sampledata::EncodeSprite(picture));
    sprite->CreateSurfaces();
    return sprite;
}

// The fog drawn as a whole gives the pixels and draw calls of each square's
// tiles drawn one by one: the game's tiles (of many alphas, of one, wholly
// clear), with tiles larger than a square or without alpha among them, over random fog states, views at odd offsets and rectangles cut by
// the map's edges, at either texel offset of the display.
TEST_F(MapViewFog, TheFogEqualsEachSquaresTilesDrawnOneByOne) {
    world.reset();  // the game-wide data of a larger map
    world = std::make_unique<worldtest::TWorld>(13, 9);
    TScenario& s = world->scenario;
    s.Players.Add(new TPlayer(&s));
    s.ViewingPlayer = s.Players[0];
    std::vector<std::unique_ptr<Gfx::TSprite>> tiles;
    for (int32_t kind = 0; kind < 2; ++kind)
        for (int32_t mask = 0; mask < 512; ++mask) tiles.push_back(SampleFogTile(mask, kind ? 1.0 : 0.5));
    // Larger than a square: it reaches into the squares right of and below it.
    kit::TArgbImage largePixels(52, 47);
    for (uint32_t& v : largePixels.Pixels) v = 0x70000000;
    kit::TGfxOptions largeOptions;
    largeOptions.AlphaMode = Gfx::kAlphaPremultiplied;
    largeOptions.BitDepth = 32;
    auto large = sprites_test::LoadSprite(kit::EncodeGfx(largePixels, largeOptions));
    large->CreateSurfaces();
    struct TView {
        int32_t x, y;
        RECT rect;
    };
    const TView views[] = {{0, 0, {0, 0, 520, 360}}, {13, 27, {7, 5, 397, 301}}, {-30, -50, {100, 80, 700, 500}},
                           {455, 330, {0, 0, 800, 600}}};
    const struct {
        const char* what;
        Gfx::TSprite* odd;  // in place of some of the game's tiles
    } sets[] = {{"the game's tiles", nullptr}, {"a tile larger than a square", large.get()},
                {"a tile without alpha", visible.get()}};
    std::mt19937 random(11);
    for (float offset : {-0.01f, 0.01f})
        for (const auto& set : sets) {
            for (int32_t kind = 0; kind < 2; ++kind)
                for (int32_t mask = 0; mask < 512; ++mask)
                    world->global->Sprites[(kind ? kFirstSeenEdgeTile : kFirstVisibleEdgeTile) + mask] =
                        set.odd && mask % 7 == 3 ? set.odd : tiles[size_t(kind * 512 + mask)].get();
            Gfx::TexelOffset = offset;
            for (int round = 0; round < 3; ++round) {
                for (int32_t y = 0; y < 9; ++y)
                    for (int32_t x = 0; x < 13; ++x)
                        s.ViewingPlayer->Fog->SetState(x, y, uint8_t(random() % 3));
                for (const TView& v : views) {
                    SCOPED_TRACE(testing::Message() << set.what << ", texel offset " << offset << ", view at "
                                                    << v.x << ", " << v.y);
                    const uint32_t calls = DrawFogCountingCalls(v.rect, v.x, v.y);
                    const std::vector<uint16_t> got = Pixels();
                    Clear();
                    BeginScene();
                    const uint32_t before = fw->Device()->DrawCalls();
                    for (int32_t y = 0; y < 9; ++y)
                        for (int32_t x = 0; x < 13; ++x) {
                            Gfx::TSprite* drawn[2];
                            s.ViewingPlayer->Fog->GetDrawnEdgeTiles(x, y, drawn[0], drawn[1]);
                            for (Gfx::TSprite* tile : drawn)
                                if (tile)
                                    tile->Draw(Back(), 0, x * kSquareSize + v.rect.left - v.x,
                                               y * kSquareSize + v.rect.top - v.y, &v.rect);
                        }
                    const uint32_t want = fw->Device()->DrawCalls() - before;
                    EndScene();
                    std::string first;
                    EXPECT_EQ(sprites_test::CountDifferences(got, Pixels(), 800, &first), 0) << first;
                    EXPECT_EQ(calls, want);
                    EXPECT_GT(calls, 0u);
                }
            }
        }
    Gfx::TexelOffset = 0.01f;
    for (int32_t kind = 0; kind < 2; ++kind)
        for (int32_t mask = 0; mask < 512; ++mask)
            world->global->Sprites[(kind ? kFirstSeenEdgeTile : kFirstVisibleEdgeTile) + mask] = nullptr;
}

}  // namespace
