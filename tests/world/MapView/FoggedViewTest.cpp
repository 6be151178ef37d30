// The map view under weather and fog through the fogged copy kept between
// frames: every frame equals the plain order (the view copied, the spell
// effect, the weather, the fog) pixel for pixel, across scrolls, object
// moves, fog changes, weather coming and going, spell effects, maps smaller
// than the view and the quads' texel offsets; and the kept copy spares the
// fog's blending where nothing changed.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/engine/Gfx/Sprites/SpriteFixture.h"
#include "tests/world/DrawReference.h"
#include "tests/world/MapObjects/WorldFixture.h"
#include "tests/world/MapView/SurfacePixels.h"
#include "world/Cosmetic.h"
#include "world/Decorations.h"
#include "world/Fog.h"
#include "world/Player.h"
#include "world/Scenario.h"
#include "world/Sight.h"
#include "world/SpellEffect.h"

namespace {

using namespace GameData;
using worldtest::PixelsOf;

void Fill(IDirectDrawSurface7* surface, const RECT* r, uint16_t colour) {
    TDDBltFx fx;
    fx.fillColor = colour;
    RECT target = r ? *r : RECT{0, 0, int32_t(surface->Width()), int32_t(surface->Height())};
    surface->Blt(&target, static_cast<IDirectDrawSurface7*>(nullptr), nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
}

std::unique_ptr<Gfx::TSprite> Sprite(const kit::TArgbImage& picture, uint8_t alpha, bool key = false) {
    kit::TGfxOptions o;
    o.AlphaMode = alpha;
    o.UseKey = key;
    if (alpha) o.BitDepth = 32;
    auto sprite = worldtest::LoadSprite(kit::EncodeGfx(picture, o), 0, 0);
    sprite->CreateSurfaces();
    return sprite;
}

template <class F>
kit::TArgbImage Tile(int w, int h, F argb) {
    kit::TArgbImage p(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p.At(x, y) = argb(x, y);
    return p;
}

// A spell effect that fills a map rectangle.
struct TFilledSpell : TSpellEffect {
    bool Step() override { return false; }
    bool IsFinished() const override { return false; }
    void Apply(TScenario&, TGroup&, int32_t) override {}
    void Draw(IDirectDrawSurface7* surface, int32_t offsetX, int32_t offsetY) override {
        const RECT r{400 + offsetX, 300 + offsetY, 480 + offsetX, 340 + offsetY};
        Fill(surface, &r, 0x07E0);
    }
};

struct FoggedView : sprites_test::DisplayFixture {
    void SetUp() override {
        DisplayFixture::SetUp();
        view = fw->CreateOffscreenSurface(800, 600, DDSCAPS_3DDEVICE);
        reference = fw->CreateOffscreenSurface(800, 600, DDSCAPS_3DDEVICE);
        // Fog tiles of every kind the map view meets: clear, shaded by a
        // gradient, tinted, smaller than a square, blended by their alpha
        // rather than premultiplied, and opaque (a square never seen).
        tiles.push_back(Sprite(Tile(40, 40, [](int, int) { return 0u; }), 0xFF));
        tiles.push_back(Sprite(Tile(40, 40, [](int x, int y) { return uint32_t(x * 6 + y) << 24; }), 0xFF));
        tiles.push_back(Sprite(Tile(40, 40, [](int x, int y) { return uint32_t(0x80 + x + y) << 24 | 0x203040; }), 0xFF));
        tiles.push_back(Sprite(Tile(36, 30, [](int x, int y) { return uint32_t(0x40 + 4 * x + 2 * y) << 24 | 0x100808; }),
                               0xFF));
        tiles.push_back(Sprite(Tile(40, 40, [](int x, int y) { return uint32_t(5 * y) << 24 | 0x804020 | uint32_t(x); }),
                               0x80));
        tiles.push_back(Sprite(Tile(40, 40, [](int, int) { return 0xFF000000u; }), 0xFF));
        // The game's kind only: black, premultiplied (6, 7; with 0, 1 and 5).
        tiles.push_back(Sprite(Tile(36, 30, [](int x, int y) { return uint32_t(0x40 + 4 * x + 2 * y) << 24; }), 0xFF));
        tiles.push_back(Sprite(Tile(40, 40, [](int x, int y) { return uint32_t(250 - 6 * y + x % 3) << 24; }), 0xFF));
    }
    void TearDown() override {
        world.reset();
        objects.clear();
        tiles.clear();
        view.reset();
        reference.reset();
        DisplayFixture::TearDown();
    }
    TScenario& S() { return world->scenario; }

    // black: only the game's kind of fog tiles, whose factors the kept copy
    // blends the weather through.
    void MakeWorld(int16_t columns, int16_t rows, bool black = false) {
        world = std::make_unique<worldtest::TWorld>(columns, rows);
        TBackground& b = S().Background;
        b.Columns = (columns * 40 + 159) / 160;
        b.Rows = (rows * 40 + 159) / 160;
        for (int32_t i = 0; i < b.Columns * b.Rows; ++i)
            b.Tiles.push_back(worldtest::LoadSprite(
                kit::EncodeGfx(worldtest::OpaquePattern(160, 160, 100 + uint32_t(i)), kit::TGfxOptions{}), 0, 0));
        for (int32_t mask = 0; mask < 512; ++mask) {
            const size_t visible[] = {1, 2, 3, 4}, blackVisible[] = {1, 6, 7, 0};
            world->global->Sprites[kFirstVisibleEdgeTile + mask] =
                tiles[mask == 511 ? 0 : black ? blackVisible[mask % 4] : visible[mask % 4]].get();
            world->global->Sprites[kFirstSeenEdgeTile + mask] =
                tiles[size_t(mask == 0 ? 5 : mask == 511 ? 0 : black ? 7 : 2)].get();
        }
        S().CreateSurfaces();
        S().Players.Add(new TPlayer(&S()));
        S().ViewingPlayer = S().Players[0];
        objects.push_back(Sprite(worldtest::OpaquePattern(30, 24, 7), 0, true));
        for (int i = 0; i < 30; ++i) {
            auto* d = new TDrawing(&S());
            d->Init(objects.back().get(), 0, 5, int16_t(rng() % uint32_t(columns * 40)),
                    int16_t(rng() % uint32_t(rows * 40)));
            S().AddMapObject(d);
        }
    }
    void RandomFog(int32_t squares) {
        TFog& fog = *S().ViewingPlayer->Fog;
        for (int32_t i = 0; i < squares; ++i)
            fog.SetState(int32_t(rng() % uint32_t(S().Width)), int32_t(rng() % uint32_t(S().Height)),
                         uint8_t(rng() % 3));
    }
    void Tick(int32_t updates) {
        for (int32_t i = 0; i < updates; ++i) {
            ++S().UpdateCounter;
            S().StepWeatherRain();
            S().StepWeatherSnow();
            S().StepWeatherSand();
        }
    }

    // One frame through the kept copy onto the back buffer and one in the
    // plain order into the reference; both start from the same picture.
    void Frame(const std::string& what) {
        const int32_t x = S().ViewOriginX, y = S().ViewOriginY;
        Fill(Back(), nullptr, 0x1234);
        Fill(reference.get(), nullptr, 0x1234);
        // Splashes draw from the cosmetic generator: both orders draw the same.
        uint32_t cosmetic = 0;
        TScopedCosmeticGenerator generator(
            [&cosmetic] { return int32_t((cosmetic = cosmetic * 1103515245u + 12345u) >> 1); });
        BeginScene();
        S().DrawIncremental(view.get(), x, false, TScenario::kDrawAll, viewRect, y);
        cosmetic = 7;
        const uint32_t before = fw->Device()->DrawCalls();
        S().DrawViewUnderFog(Back(), view.get(), viewRect, rect, x, y);
        LastDrawCalls = fw->Device()->DrawCalls() - before;
        cosmetic = 7;
        fw->Device()->SetRenderTarget(reference.get(), 0);
        RECT to = rect, from = viewRect;
        reference->Blt(&to, view.get(), &from, DDBLT_WAIT, nullptr);
        S().DrawSpellEffect(reference.get(), x, rect, y);
        S().DrawWeather(reference.get(), x, rect, y);
        S().DrawFog(reference.get(), x, rect, y);
        fw->Device()->SetRenderTarget(Back(), 0);
        EndScene();
        std::string first;
        EXPECT_EQ(sprites_test::CountDifferences(Pixels(), PixelsOf(reference.get()), 800, &first), 0)
            << what << ": " << first;
    }

    std::unique_ptr<worldtest::TWorld> world;
    std::vector<std::unique_ptr<Gfx::TSprite>> tiles, objects;
    DDSurfacePtr view, reference;
    const RECT viewRect{0, 0, 784, 592};
    const RECT rect{8, 4, 792, 596};  // the view away from the surface's corner
    // The map larger than the view at each texel offset the display set-up
    // may choose, and a map smaller than the view (negative origins): body
    // runs in each world, its fog random, the view at (300, 200).
    template <class F>
    void ForEachWorld(bool black, F body) {
        struct TCase {
            int16_t columns, rows;
            float texelOffset;
        };
        for (const TCase& c :
             {TCase{40, 30, 0.01f}, TCase{40, 30, -0.01f}, TCase{40, 30, -0.51f}, TCase{15, 10, -0.01f}}) {
            SCOPED_TRACE(std::to_string(c.columns) + " x " + std::to_string(c.rows) + ", offset " +
                         std::to_string(c.texelOffset));
            Gfx::TexelOffset = c.texelOffset;
            MakeWorld(c.columns, c.rows, black);
            RandomFog(c.columns * c.rows);
            S().SetViewOrigin(300, 200);
            body();
            world.reset();
        }
    }

    std::mt19937 rng{11};
    uint32_t LastDrawCalls = 0;
};

TEST_F(FoggedView, EveryFrameEqualsThePlainOrderAcrossScrollsWeatherAndFogChanges) {
    ForEachWorld(false, [&] {
        const int32_t scrolls[][2] = {{10, 5}, {-7, 0}, {0, -599}, {799, 0}, {800, 0}, {3, -3}, {0, 0}, {-40, 40}};
        for (int32_t step = 0; step < 64; ++step) {
            const int32_t sign = step / 8 % 2 ? -1 : 1;
            const int32_t* d = scrolls[step % 8];
            S().SetViewOrigin(S().ViewOriginX + sign * d[0], S().ViewOriginY + sign * d[1]);
            if (step % 3 == 0) RandomFog(3);
            if (step == 8) S().SetSpellEffect(std::make_unique<TFilledSpell>());
            if (step == 11) S().SetSpellEffect(nullptr);
            if (step == 16) S().SetWeather(wkPicture);
            if (step == 20) S().SetWeather(wkRain);
            if (step == 28) S().SetWeather(wkSnow);
            if (step == 34) S().SetWeather(wkNone);  // the flakes and drops fade out
            if (step % 2) {
                const int32_t i = int32_t(rng() % uint32_t(S().MapObjects.Count()));
                auto* o = static_cast<TDrawing*>(S().MapObjects[i]);
                S().MoveMapObject(i, int16_t(o->X + 13), int16_t(o->Y - 7));
            }
            Tick(30);
            Frame("step " + std::to_string(step));
        }
        EXPECT_EQ(S().ActiveRain + S().ActiveSnow, 0);
    });
}

TEST_F(FoggedView, TheKeptCopyBlendsOnlyTheFogThatChanged) {
    MakeWorld(40, 30);
    RandomFog(40 * 30);
    S().SetViewOrigin(300, 200);
    Frame("first");
    const uint32_t whole = LastDrawCalls;
    EXPECT_GT(whole, 100u);
    Frame("scroll after a whole drawing");  // the texels of the first frame's quads were not taken
    Frame("unchanged");
    EXPECT_EQ(LastDrawCalls, 0u);
    S().ViewingPlayer->Fog->SetState(12, 9, fsVisible);
    Frame("one square seen");  // its own square and its neighbours' edges
    EXPECT_GT(LastDrawCalls, 0u);
    EXPECT_LT(LastDrawCalls, 30u);
    S().SetViewOrigin(S().ViewOriginX + 10, S().ViewOriginY);
    Frame("scrolled once");
    S().SetViewOrigin(S().ViewOriginX + 10, S().ViewOriginY);
    Frame("scrolled twice");  // the new column of squares and the edges
    EXPECT_GT(LastDrawCalls, 0u);
    EXPECT_LT(LastDrawCalls, whole / 3);
    // With weather, and without the kept copy, every frame blends the whole fog.
    S().SetWeather(wkRain);
    Tick(40);
    Frame("rain");
    EXPECT_GT(LastDrawCalls, 100u);
    S().SetWeather(wkNone);
    Tick(200);
    S().KeepFoggedView = false;
    Frame("plain");
    EXPECT_GT(LastDrawCalls, 100u);
}

// Under weather with the game's black tiles, frames whose view stands blend
// the weather through the kept copy's factors; frames scrolling by take the
// plain order, and the copy is made again once the view stands.
TEST_F(FoggedView, RainAndSnowThroughTheKeptCopyEqualThePlainOrder) {
    ForEachWorld(true, [&] {
        S().SetWeather(wkRain);
        Tick(300);
        const int32_t scrolls[][2] = {{10, 5}, {-7, 0}, {0, -599}, {799, 0}, {3, -3}, {-40, 40}};
        uint32_t factorFrames = 0;
        for (int32_t step = 0; step < 48; ++step) {
            // Two frames of three stand; the third scrolls.
            if (step % 3 == 2) {
                const int32_t* d = scrolls[step / 3 % 6];
                const int32_t sign = step / 18 % 2 ? -1 : 1;
                S().SetViewOrigin(S().ViewOriginX + sign * d[0], S().ViewOriginY + sign * d[1]);
            }
            if (step % 4 == 1) RandomFog(3);
            if (step % 2) {
                const int32_t i = int32_t(rng() % uint32_t(S().MapObjects.Count()));
                auto* o = static_cast<TDrawing*>(S().MapObjects[i]);
                S().MoveMapObject(i, int16_t(o->X + 13), int16_t(o->Y - 7));
            }
            if (step == 20) S().SetWeather(wkNone);  // the drops fade out over the next frames
            if (step == 30) S().SetWeather(wkRain);  // and come again
            if (step == 38) S().SetWeather(wkSnow);
            Tick(step >= 20 && step < 30 ? 60 : 10);
            Frame("step " + std::to_string(step));
            if (step % 3 == 1 && S().ActiveRain + S().ActiveSnow > 0 && LastDrawCalls < 40) ++factorFrames;
        }
        EXPECT_GT(factorFrames, 6u);
    });
}

TEST_F(FoggedView, TheKeptCopyUnderRainBlendsOnlyTheFogThatChanged) {
    MakeWorld(40, 30, true);
    RandomFog(40 * 30);
    S().SetViewOrigin(300, 200);
    S().SetWeather(wkRain);
    Tick(300);
    Frame("first");
    EXPECT_GT(LastDrawCalls, 100u);
    Frame("the view stands: the copy is made");
    EXPECT_GT(LastDrawCalls, 100u);
    Tick(5);
    Frame("unchanged, the drops fallen on");
    EXPECT_EQ(LastDrawCalls, 0u);
    S().ViewingPlayer->Fog->SetState(12, 9, fsVisible);
    Frame("one square seen");
    EXPECT_GT(LastDrawCalls, 0u);
    EXPECT_LT(LastDrawCalls, 30u);
    S().SetViewOrigin(S().ViewOriginX + 10, S().ViewOriginY);
    Frame("scrolled: the plain order");
    EXPECT_GT(LastDrawCalls, 100u);
    Frame("standing again");
    Frame("unchanged again");
    EXPECT_EQ(LastDrawCalls, 0u);
    // A tile of another kind in the view: the plain order while the weather
    // lasts, through the kept copy again once it has gone.
    world->global->Sprites[kFirstSeenEdgeTile + 0] = tiles[2].get();
    S().ViewingPlayer->Fog->SetState(10, 8, fsUnknown);
    Frame("a tinted tile");
    Frame("a tinted tile, unchanged");
    EXPECT_GT(LastDrawCalls, 100u);
    S().SetWeather(wkNone);
    Tick(2000);
    EXPECT_EQ(S().ActiveRain, 0);
    Frame("the rain gone");
    Frame("no weather, unchanged");
    EXPECT_EQ(LastDrawCalls, 0u);
}

// Frames in the plain order whose view is copied and weathered in one pass
// equal the copy followed by the weather laid in tiles: rain, snow and sand,
// views at the origin, negative and past a tile, odd sizes, rectangles away
// from the surface's edges and one cut by them.
TEST_F(FoggedView, TheCopyAndTheWeatherInOnePassEqualTheTwoSteps) {
    struct TCase {
        int32_t weather;
        RECT viewRect, rect;
        int32_t x, y;
    };
    const TCase cases[] = {
        {wkRain, {0, 0, 800, 600}, {0, 0, 800, 600}, 0, 0},
        {wkRain, {0, 0, 800, 600}, {0, 0, 800, 600}, -30, -45},
        {wkSnow, {0, 0, 800, 600}, {0, 0, 800, 600}, 258, 513},
        {wkSand, {5, 2, 702, 599}, {3, 1, 700, 598}, 301, 203},
        {wkRain, {0, 0, 784, 592}, {8, 4, 792, 596}, -300, 200},
        {wkSnow, {0, 0, 800, 597}, {-5, 3, 795, 600}, 40, 7},  // cut by the surface: the two steps themselves
    };
    MakeWorld(40, 30, true);
    RandomFog(40 * 30);
    S().KeepFoggedView = false;
    for (const TCase& c : cases) {
        SCOPED_TRACE("weather " + std::to_string(c.weather) + " at " + std::to_string(c.x) + ", " +
                     std::to_string(c.y));
        S().ClearWeather();
        S().SetWeather(c.weather);
        Tick(300);
        ASSERT_GT(S().ActiveRain + S().ActiveSnow + S().ActiveSand, 0);
        Fill(Back(), nullptr, 0x1234);
        Fill(reference.get(), nullptr, 0x1234);
        uint32_t cosmetic = 0;
        TScopedCosmeticGenerator generator(
            [&cosmetic] { return int32_t((cosmetic = cosmetic * 1103515245u + 12345u) >> 1); });
        BeginScene();
        S().DrawIncremental(view.get(), c.x, true, TScenario::kDrawAll, c.viewRect, c.y);
        cosmetic = 3;
        S().DrawViewUnderFog(Back(), view.get(), c.viewRect, c.rect, c.x, c.y);
        cosmetic = 3;
        fw->Device()->SetRenderTarget(reference.get(), 0);
        RECT to = c.rect, from = c.viewRect;
        reference->Blt(&to, view.get(), &from, DDBLT_WAIT, nullptr);
        S().DrawWeather(reference.get(), c.x, c.rect, c.y);
        S().DrawFog(reference.get(), c.x, c.rect, c.y);
        fw->Device()->SetRenderTarget(Back(), 0);
        EndScene();
        std::string first;
        EXPECT_EQ(sprites_test::CountDifferences(Pixels(), PixelsOf(reference.get()), 800, &first), 0) << first;
    }
}

}  // namespace
