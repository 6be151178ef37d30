// The map view's drawing on the software display: the layered drawing with
// the viewing player's filter, the incremental redraw against a drawing from
// scratch, its strips and dirty rectangles, and lost surfaces.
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
#include "tests/world/MapViewPaint.h"
#include "world/City.h"
#include "world/Decorations.h"
#include "world/Fog.h"
#include "world/Player.h"
#include "world/Scenario.h"
#include "world/SpellEffect.h"

namespace {

using namespace GameData;
using worldtest::PixelsOf;
using worldtest::Corners;
using worldtest::TCorners;

// A picture of its own colours with holes of the key colour.
kit::TArgbImage Holed(int w, int h, uint32_t seed) {
    kit::TArgbImage p = worldtest::OpaquePattern(w, h, seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if ((x + 2 * y) % 7 == 0) p.At(x, y) = 0xFFFF00FF;
    return p;
}

std::unique_ptr<Gfx::TSprite> MakeSprite(const kit::TArgbImage& picture, int frames, bool key, uint8_t alpha,
                                         int hotX, int hotY) {
    kit::TGfxOptions o;
    o.Frames = frames;
    o.UseKey = key;
    o.AlphaMode = alpha;
    if (alpha) o.BitDepth = 32;
    auto sprite = worldtest::LoadSprite(kit::EncodeGfx(picture, o), hotX, hotY);
    sprite->CreateSurfaces();
    return sprite;
}

// A corpse (which a side sees by its seen flag) that notes each of its
// drawings instead of drawing.
struct TLogged : TDrawing {
    TLogged(TScenario* s, std::string name, int16_t layer, int16_t x, int16_t y, std::vector<std::string>& log,
            Gfx::TSprite* sprite, uint8_t seen = 1)
        : TDrawing(s, mokCorpse), Tag(std::move(name)), Log(log) {
        Init(sprite, 0, layer, x, y);
        SeenFlag = seen;
    }
    void Draw(IDirectDrawSurface7*, int32_t, const RECT&, int32_t) override { Log.push_back(Tag + " draw"); }
    void DrawUnder(IDirectDrawSurface7*, int32_t, const RECT&, int32_t) override { Log.push_back(Tag + " under"); }
    void DrawOver(IDirectDrawSurface7*, int32_t, const RECT&, int32_t) override { Log.push_back(Tag + " over"); }
    std::string Tag;
    std::vector<std::string>& Log;
};

void Fill(IDirectDrawSurface7* surface, RECT r, uint16_t colour) {
    TDDBltFx fx;
    fx.fillColor = colour;
    surface->Blt(&r, static_cast<IDirectDrawSurface7*>(nullptr), nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
}

// A spell effect that fills a map rectangle.
struct TFilledSpell : TSpellEffect {
    bool Step() override { return false; }
    bool IsFinished() const override { return false; }
    void Apply(TScenario&, TGroup&, int32_t) override {}
    void Draw(IDirectDrawSurface7* surface, int32_t offsetX, int32_t offsetY) override {
        Fill(surface, RECT{Area.left + offsetX, Area.top + offsetY, Area.right + offsetX, Area.bottom + offsetY}, Colour);
    }
    RECT Area{};
    uint16_t Colour = 0;
};

// A map object whose over-layer fills a map rectangle.
struct TOverFill : TMapObject {
    TOverFill(TScenario* s, RECT area, uint16_t colour) : TMapObject(s), Area(area), Colour(colour) {}
    Gfx::TSprite* GetSprite() const override { return nullptr; }
    void DrawOver(IDirectDrawSurface7* surface, int32_t viewX, const RECT& clip, int32_t viewY) override {
        const int32_t dx = clip.left - viewX, dy = clip.top - viewY;
        Fill(surface, RECT{Area.left + dx, Area.top + dy, Area.right + dx, Area.bottom + dy}, Colour);
    }
    RECT Area;
    uint16_t Colour;
};

struct MapViewDraw : sprites_test::DisplayFixture {
    static constexpr int16_t kColumns = 30, kRows = 20;  // 1200 x 800 map pixels

    void SetUp() override {
        DisplayFixture::SetUp();
        world = std::make_unique<worldtest::TWorld>(kColumns, kRows);
        view = fw->CreateOffscreenSurface(800, 600, DDSCAPS_3DDEVICE);
        reference = fw->CreateOffscreenSurface(800, 600, DDSCAPS_3DDEVICE);
    }
    void TearDown() override {
        world.reset();
        sprites.clear();
        view.reset();
        reference.reset();
        DisplayFixture::TearDown();
    }
    TScenario& S() { return world->scenario; }

    // 8 x 5 tiles of 160 pixels: 1280 x 800, wider than the map.
    void AddBackground() {
        TBackground& b = S().Background;
        b.Columns = 8;
        b.Rows = 5;
        for (uint32_t i = 0; i < 40; ++i) {
            tiles.push_back(worldtest::OpaquePattern(160, 160, 100 + i));
            b.Tiles.push_back(worldtest::LoadSprite(kit::EncodeGfx(tiles.back(), kit::TGfxOptions{}), 0, 0));
        }
    }
    // Sprites of every drawing path: keyed with three frames, opaque, alpha
    // (a textured quad on the 3D device), and a large keyed one.
    void MakeSprites() {
        sprites.push_back(MakeSprite(Holed(3 * 30, 24, 1), 3, true, 0, 15, 20));
        sprites.push_back(MakeSprite(worldtest::OpaquePattern(17, 13, 2), 1, false, 0, 8, 6));
        kit::TArgbImage glass = worldtest::OpaquePattern(20, 20, 3);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x) glass.At(x, y) = (glass.At(x, y) & 0xFFFFFF) | uint32_t(40 + 10 * x) << 24;
        sprites.push_back(MakeSprite(glass, 1, false, 0x80, 10, 10));
        sprites.push_back(MakeSprite(Holed(120, 90, 4), 1, true, 0, 60, 80));
    }
    TDrawing* AddDrawing(int32_t sprite, int16_t layer, int16_t x, int16_t y, int16_t kind = mokDrawing) {
        auto* d = new TDrawing(&S(), kind);
        d->Init(sprites[size_t(sprite)].get(), 0, layer, x, y);
        S().AddMapObject(d);
        return d;
    }
    // A city with two waving flags (four frames) of owner 1.
    void AddCity() {
        sprites.push_back(MakeSprite(Holed(4 * 12, 20, 5), 4, true, 0, 6, 19));
        world->global->Sprites[kFirstFlagSpriteSlot + 5 * 1 + 1] = sprites.back().get();
        flagSlot = kFirstFlagSpriteSlot + 5 * 1 + 1;
        auto* city = new TCity(&S());
        city->Owner = 1;
        for (int16_t y = 5; y <= 6; ++y)
            for (int16_t x = 8; x <= 9; ++x) city->Occupied.InsertField({x, y});
        city->Flags.Add(TFlagInfo{1, 330, 210});
        city->Flags.Add(TFlagInfo{1, 380, 250});
        S().AddMapObject(city);
    }

    // The picture drawn from scratch at the scenario's view origin.
    std::vector<uint16_t> Reference(const RECT& rect) {
        D3DFrame::ClearSurface(reference.get());
        BeginScene();
        S().Draw(reference.get(), S().ViewOriginX, TScenario::kDrawAll, rect, S().ViewOriginY);
        EndScene();
        return PixelsOf(reference.get());
    }
    void Incremental(const RECT& rect, bool force = false) {
        BeginScene();
        S().DrawIncremental(view.get(), S().ViewOriginX, force, TScenario::kDrawAll, rect, S().ViewOriginY);
        EndScene();
    }
    void ExpectSameAsFull(const RECT& rect, const std::string& what) {
        const std::vector<uint16_t> got = PixelsOf(view.get()), want = Reference(rect);
        std::string first;
        EXPECT_EQ(sprites_test::CountDifferences(got, want, 800, &first), 0) << what << ": " << first;
    }
    std::vector<TCorners> Parts() const {
        std::vector<TCorners> out;
        for (const RECT& r : world->scenario.LastDrawnParts) out.push_back(Corners(r));
        return out;
    }

    std::unique_ptr<worldtest::TWorld> world;
    std::vector<std::unique_ptr<Gfx::TSprite>> sprites;
    std::vector<kit::TArgbImage> tiles;
    DDSurfacePtr view, reference;
    int32_t flagSlot = 0;
};

TEST_F(MapViewDraw, IncrementalDrawingEqualsAFullDrawingAfterScrollsAndChanges) {
    AddBackground();
    MakeSprites();
    for (bool viewer : {false, true}) {
        SCOPED_TRACE(viewer ? "viewing player" : "no viewing player");
        S().MapObjects.Clear();
        std::mt19937 random(viewer ? 7u : 3u);
        auto pick = [&](int32_t n) { return int32_t(random() % uint32_t(n)); };
        if (viewer && S().Players.Count() == 0) {
            S().Players.Add(new TPlayer(&S()));
            S().ViewingPlayer = S().Players[0];
        }
        S().ViewingPlayer = viewer ? S().Players[0] : nullptr;
        AddCity();
        // Every other object a corpse, which the viewing player sees by its
        // seen flag.
        auto add = [&] {
            TDrawing* d = AddDrawing(pick(4), int16_t(5 + pick(8)), int16_t(pick(kColumns * 40)),
                                     int16_t(pick(kRows * 40)), pick(2) ? mokCorpse : mokDrawing);
            d->SeenFlag = uint8_t(pick(2));
        };
        for (int32_t i = 0; i < 40; ++i) add();
        const RECT rect{8, 4, 792, 596};  // 784 x 592, away from the surface's corner
        S().SetViewOrigin(300, 100);
        Incremental(rect, true);
        ExpectSameAsFull(rect, "first");
        const int32_t scrolls[6][2] = {{10, 5}, {-7, 0}, {0, -599}, {799, 0}, {800, 0}, {3, -3}};
        for (int32_t step = 0; step < 48; ++step) {
            const int32_t sign = step / 6 % 2 ? -1 : 1;
            S().SetViewOrigin(S().ViewOriginX + sign * scrolls[step % 6][0], S().ViewOriginY + sign * scrolls[step % 6][1]);
            for (int32_t n = pick(4); n > 0; --n) {
                const int32_t index = pick(S().MapObjects.Count());
                auto* d = dynamic_cast<TDrawing*>(S().MapObjects[index]);
                switch (pick(6)) {
                    case 0:
                        if (d) S().MoveMapObject(index, int16_t(d->X + pick(81) - 40), int16_t(d->Y + pick(61) - 30));
                        break;
                    case 1:
                        add();
                        break;
                    case 2:
                        if (d) S().RemoveMapObjectAt(index, false);
                        break;
                    case 3:
                        if (d) d->Selected ? d->Deselect() : d->Select();
                        break;
                    case 4:
                        if (d && d->Sprite == sprites[0].get()) d->Frame = (d->Frame + 1) % 3;
                        break;
                    default:
                        if (d) d->SeenFlag ^= 1;  // a corpse comes into or out of the viewer's knowledge
                        break;
                }
            }
            S().UpdateCounter += 10;  // the flags wave
            Incremental(rect);
            ExpectSameAsFull(rect, "step " + std::to_string(step));
        }
    }
    world->global->Sprites[flagSlot] = nullptr;
}

TEST_F(MapViewDraw, TheBackgroundDrawsTheTilesUnderTheRectangleAtAnyOrigin) {
    AddBackground();
    const RECT rect{8, 4, 792, 596};
    for (const auto& [x, y] : std::vector<std::pair<int32_t, int32_t>>{{250, 170}, {-300, -100}, {600, 500}, {0, 0}}) {
        Clear();
        S().Background.Draw(Back(), x, rect, y);
        worldtest::TReference want;
        want.clip = rect;
        for (int r = 0; r < 5; ++r)
            for (int c = 0; c < 8; ++c)
                want.Blit(tiles[size_t(r * 8 + c)], 0, 0, 160, 160, rect.left + c * 160 - x, rect.top + r * 160 - y);
        std::string first;
        EXPECT_EQ(sprites_test::CountDifferences(Pixels(), want.screen, 800, &first), 0) << x << ", " << y << ": " << first;
    }
}

TEST_F(MapViewDraw, WhatTheBackgroundLeavesUncoveredIsBlackOverStalePixels) {
    // 7 x 4 tiles (1120 x 640, short of the map on the right and below)
    // as blits of their own; then with one tile that does not cover its
    // place: keyed, smaller, or drawn from memory frames.
    MakeSprites();
    const RECT rect{8, 4, 792, 596};
    const uint16_t stale = 0x1234;
    for (const char* odd : {"none", "keyed", "smaller", "memory"}) {
        SCOPED_TRACE(odd);
        TBackground& b = S().Background;
        b.Clear();
        b.Columns = 7;
        b.Rows = 4;
        for (uint32_t i = 0; i < 28; ++i) {
            const bool isOdd = i == 18 && odd[0] != 'n';  // under every view below
            const int side = isOdd && odd[0] == 's' ? 150 : 160;
            b.Tiles.push_back(isOdd && odd[0] == 'k' ? MakeSprite(Holed(side, side, 200 + i), 1, true, 0, 0, 0)
                                                     : MakeSprite(worldtest::OpaquePattern(side, side, 200 + i), 1,
                                                                  false, 0, 0, 0));
            if (isOdd && odd[0] == 'm') b.Tiles.back()->ReleaseSurfaces();
        }
        S().MapObjects.Clear();
        AddDrawing(3, 10, 1150, 700);  // over the gap below and right of the background
        TDrawing* mover = AddDrawing(0, 10, 700, 400);  // over the odd tile
        for (const auto& [x, y] : std::vector<std::pair<int32_t, int32_t>>{{630, 200}, {0, 0}, {200, 100}}) {
            SCOPED_TRACE(testing::Message() << "origin " << x << ", " << y);
            S().SetViewOrigin(x, y);
            Fill(view.get(), RECT{0, 0, 800, 600}, stale);
            Incremental(rect, true);
            ExpectSameAsFull(rect, "from scratch");
        }
        // The background ends 4 pixels inside the view's right edge and 2
        // rows above its bottom; a scroll right by 10 and down by 5 moves
        // them out, so the strips hold background pixels of the former
        // picture where the gap is now, as do the moved objects' places.
        S().SetViewOrigin(340, 50);
        Incremental(rect, true);
        S().SetViewOrigin(350, 55);
        S().MoveMapObject(S().IndexOfMapObject(mover), 1110, 500);
        Incremental(rect);
        ExpectSameAsFull(rect, "scrolled");
        // Only the wholly opaque tiles claim what they cover.
        S().SetViewOrigin(630, 200);
        const RECT covered = b.CoveredPart(630, rect, 200);
        EXPECT_EQ(Corners(covered), odd[0] == 'n' ? (TCorners{8, 4, 498, 444}) : (TCorners{0, 0, 0, 0}));
    }
}

TEST_F(MapViewDraw, AScrollDrawsTheTwoUncoveredStripsAndTheTriggersDrawEverything) {
    AddBackground();
    const RECT rect{0, 0, 800, 600};
    struct Case {
        int32_t dx, dy;
        std::vector<TCorners> strips;  // surface rectangles, in drawing order
    };
    // From (100, 100): right and down gives the bottom strip over the whole
    // width, then the right strip from the new top to the old bottom.
    for (const Case& c : {Case{10, 5, {{0, 595, 800, 600}, {790, 0, 800, 595}}},
                          Case{10, -5, {{0, 0, 800, 5}, {790, 5, 800, 600}}},
                          Case{-10, 5, {{0, 595, 800, 600}, {0, 0, 10, 595}}},
                          Case{-10, -5, {{0, 0, 800, 5}, {0, 5, 10, 600}}},
                          Case{10, 0, {{790, 0, 800, 600}}},  // the top strip is empty
                          Case{0, -5, {{0, 0, 800, 5}}}}) {
        S().SetViewOrigin(100, 100);
        Incremental(rect, true);
        EXPECT_EQ(Parts(), (std::vector<TCorners>{Corners(rect)}));
        S().SetViewOrigin(100 + c.dx, 100 + c.dy);
        Incremental(rect);
        EXPECT_EQ(Parts(), c.strips) << c.dx << ", " << c.dy;
        ExpectSameAsFull(rect, std::to_string(c.dx) + ", " + std::to_string(c.dy));
        Incremental(rect);  // unchanged: nothing is drawn
        EXPECT_TRUE(Parts().empty());
    }

    // Each trigger draws the whole picture again (a smaller rectangle, so
    // that the map is a whole rectangle wider and higher than it).
    const RECT small{0, 0, 400, 200};
    MakeSprites();
    TDrawing* gone = AddDrawing(1, 10, 500, 300);
    S().Players.Add(new TPlayer(&S()));
    struct Trigger {
        const char* what;
        void (*act)(TScenario&, TDrawing*, RECT&, int32_t&, bool&);
    };
    for (const Trigger& t : std::vector<Trigger>{
             {"force", [](TScenario&, TDrawing*, RECT&, int32_t&, bool& force) { force = true; }},
             {"rectangle", [](TScenario&, TDrawing*, RECT& r, int32_t&, bool&) { r.right = 399; }},
             {"layers", [](TScenario&, TDrawing*, RECT&, int32_t& layers, bool&) { layers = TScenario::kDrawObjects; }},
             {"view width", [](TScenario& s, TDrawing*, RECT&, int32_t&, bool&) { s.SetViewOrigin(s.ViewOriginX - 400, 0); }},
             {"view height", [](TScenario& s, TDrawing*, RECT&, int32_t&, bool&) { s.SetViewOrigin(s.ViewOriginX, s.ViewOriginY + 200); }},
             {"removal", [](TScenario& s, TDrawing* d, RECT&, int32_t&, bool&) { s.RemoveMapObject(d, false); }},
             {"new round", [](TScenario& s, TDrawing*, RECT&, int32_t&, bool&) { s.NewRound(); }},
             {"viewing player", [](TScenario& s, TDrawing*, RECT&, int32_t&, bool&) { s.ViewingPlayer = s.Players[0]; }}}) {
        S().ViewingPlayer = nullptr;
        S().SetViewOrigin(900, 0);
        if (S().MapObjects.Count() == 0) gone = AddDrawing(1, 10, 500, 300);
        Incremental(small, true);
        RECT r = small;
        int32_t layers = TScenario::kDrawAll;
        bool force = false;
        t.act(S(), gone, r, layers, force);
        BeginScene();
        S().DrawIncremental(view.get(), S().ViewOriginX, force, layers, r, S().ViewOriginY);
        EndScene();
        EXPECT_EQ(Parts(), (std::vector<TCorners>{Corners(r)})) << t.what;
    }
}

TEST_F(MapViewDraw, ChangedObjectsRedrawTheirMergedRectanglesAndLeaveNoTrace) {
    AddBackground();
    MakeSprites();
    const RECT rect{0, 0, 800, 600};
    S().SetViewOrigin(0, 0);
    Incremental(rect, true);

    // Two new objects over each other: one rectangle; far apart: two.
    AddDrawing(1, 10, 100, 100);
    AddDrawing(1, 11, 100, 100);
    Incremental(rect);
    EXPECT_EQ(Parts(), (std::vector<TCorners>{{92, 94, 109, 107}}));
    TDrawing* far = AddDrawing(1, 10, 600, 400);
    AddDrawing(1, 10, 200, 100);
    Incremental(rect);
    EXPECT_EQ(Parts(), (std::vector<TCorners>{{192, 94, 209, 107}, {592, 394, 609, 407}}));  // list order

    // A moved object: its old and new places, side by side, as one.
    S().MoveMapObject(S().IndexOfMapObject(far), 610, 400);
    Incremental(rect);
    EXPECT_EQ(Parts(), (std::vector<TCorners>{{592, 394, 619, 407}}));
    ExpectSameAsFull(rect, "moved");
    // Far from where it was: the box over both places, nothing left behind.
    S().MoveMapObject(S().IndexOfMapObject(far), 300, 500);
    Incremental(rect);
    EXPECT_EQ(Parts(), (std::vector<TCorners>{{292, 394, 619, 507}}));
    ExpectSameAsFull(rect, "moved far");

    // 1000 separate changes are drawn one by one; 1001 take the full path.
    sprites.push_back(MakeSprite(worldtest::OpaquePattern(2, 2, 9), 1, false, 0, 0, 0));
    const int32_t dot = int32_t(sprites.size()) - 1;
    for (int32_t count : {1000, 1001}) {
        S().MapObjects.Clear();
        S().SetViewOrigin(0, 0);
        Incremental(rect, true);
        for (int32_t i = 0; i < count; ++i)
            AddDrawing(dot, 10, int16_t(10 + i % 40 * 20), int16_t(10 + i / 40 * 20));
        Incremental(rect);
        EXPECT_EQ(Parts().size(), count == 1000 ? 1000u : 1u) << count;
        ExpectSameAsFull(rect, std::to_string(count) + " changes");
    }
}

TEST_F(MapViewDraw, LayersFollowTheViewingPlayersFilter) {
    std::vector<std::string> log;
    TScenario& s = S();
    MakeSprites();
    Gfx::TSprite* sprite = sprites[1].get();
    // "hidden" has not been seen by the viewing player; "far" lies beyond
    // the drawn rectangle and is never drawn.
    s.AddMapObject(new TLogged(&s, "low", 5, 60, 60, log, sprite));
    s.AddMapObject(new TLogged(&s, "corpse", 9, 65, 60, log, sprite));
    s.AddMapObject(new TLogged(&s, "hidden", 10, 220, 60, log, sprite, 0));
    s.AddMapObject(new TLogged(&s, "high", 12, 60, 60, log, sprite));
    s.AddMapObject(new TLogged(&s, "far", 12, 1000, 60, log, sprite));
    const RECT rect{0, 0, 800, 600};
    s.Draw(view.get(), 0, TScenario::kDrawAll, rect, 0);
    EXPECT_EQ(log, (std::vector<std::string>{"low under", "corpse under", "hidden under", "high under", "low draw",
                                             "corpse draw", "hidden draw", "high draw"}));
    log.clear();
    s.DrawOverLayer(view.get(), 0, rect, 0);
    EXPECT_EQ(log, (std::vector<std::string>{"low over", "corpse over", "hidden over", "far over", "high over"}));

    s.Players.Add(new TPlayer(&s));
    s.ViewingPlayer = s.Players[0];
    log.clear();
    s.Draw(view.get(), 0, TScenario::kDrawAll, rect, 0);
    EXPECT_EQ(log, (std::vector<std::string>{"low draw", "corpse draw", "low under", "corpse under", "high under",
                                             "high draw"}));
    log.clear();
    s.DrawOverLayer(view.get(), 0, rect, 0);
    EXPECT_EQ(log, (std::vector<std::string>{"low over", "corpse over", "far over", "high over"}));
    log.clear();
    s.Draw(view.get(), 0, TScenario::kDrawBackground, rect, 0);
    EXPECT_TRUE(log.empty());
}

TEST_F(MapViewDraw, AlphaSpritesLandInTheDrawnSurfaceAndTheBackBufferIsTheTargetAgain) {
    MakeSprites();
    AddDrawing(2, 10, 50, 50);  // the alpha sprite
    Clear();
    D3DFrame::ClearSurface(view.get());
    BeginScene();
    S().Draw(view.get(), 0, TScenario::kDrawAll, RECT{0, 0, 800, 600}, 0);
    EndScene();
    EXPECT_EQ(fw->Device()->RenderTarget(), fw->BackBuffer());
    const std::vector<uint16_t> drawn = PixelsOf(view.get());
    EXPECT_NE(drawn[size_t(45) * 800 + 45], 0);
    for (uint16_t p : Pixels()) ASSERT_EQ(p, sprites_test::kBackground);
}

TEST_F(MapViewDraw, TheMapWindowsFrameLaysSpellFogStripAndOverLayerInOrder) {
    AddBackground();  // 1280 pixels wide: past the map's 1200
    std::unique_ptr<Gfx::TSprite> fogTile = worldtest::LoadSprite(worldtest::Block(40, 40, 1, 0xFF00FF00), 0, 0);
    world->global->Sprites[kFirstVisibleEdgeTile] = fogTile.get();  // every unknown square
    S().Players.Add(new TPlayer(&S()));
    S().ViewingPlayer = S().Players[0];
    auto spell = std::make_unique<TFilledSpell>();
    spell->Area = RECT{1100, 100, 1140, 120};
    spell->Colour = 0xF800;
    S().SetSpellEffect(std::move(spell));
    // The over-layer reaches from the map into the strip right of it.
    S().AddMapObject(new TOverFill(&S(), RECT{1180, 300, 1240, 320}, 0x001F));  // at square (0, 0)
    S().ViewingPlayer->Fog->SetState(0, 0, fsVisible);  // which the viewing player sees
    S().SetViewOrigin(1000, 0);  // pulled back to 630: the map ends at screen x 570
    ASSERT_EQ(S().ViewOriginX, 630);
    const uint16_t green = uint16_t(ColorTo565(0x00FF00));
    for (bool fog : {true, false}) {
        Clear();
        BeginScene();
        worldtest::PaintMapView(S(), view.get(), Back(), true, fog);
        EndScene();
        const std::vector<uint16_t> p = Pixels();
        const std::vector<uint16_t> map = PixelsOf(view.get());
        auto at = [&](int x, int y) { return p[size_t(y) * 800 + size_t(x)]; };
        SCOPED_TRACE(fog ? "fog" : "no fog");
        EXPECT_EQ(at(475, 110), fog ? green : 0xF800);   // the spell, under the fog
        EXPECT_EQ(at(10, 500), fog ? green : map[size_t(500) * 800 + 10]);
        EXPECT_EQ(at(600, 100), 0);                        // the strip over the background
        EXPECT_EQ(at(799, 500), 0);
        EXPECT_NE(map[size_t(100) * 800 + 600], 0);        // which the view holds there
        EXPECT_EQ(at(560, 310), 0x001F);                   // the over-layer over both
        EXPECT_EQ(at(600, 310), 0x001F);
    }
    world->global->Sprites[kFirstVisibleEdgeTile] = nullptr;
}

TEST_F(MapViewDraw, LostSurfacesAreRestoredForTheScenariosSprites) {
    const kit::TArgbImage picture = worldtest::OpaquePattern(24, 16, 11), doodle = worldtest::OpaquePattern(8, 8, 12);
    kit::TGfxOptions p, d;
    p.Id = 7;
    d.Id = 3;
    worldtest::OpenList(S().Pictures, {kit::EncodeGfx(picture, p)});
    worldtest::OpenList(S().DoodleSprites, {kit::EncodeGfx(doodle, d)});
    Gfx::TSprite* portrait = S().Pictures.Acquire(7);
    Gfx::TSprite* tree = S().DoodleSprites.Acquire(3);
    portrait->MakeResident(true);
    tree->MakeResident(true);
    auto expectDrawn = [&](const char* when) {
        Clear();
        portrait->Draw(Back(), 0, 100, 100, nullptr);
        tree->Draw(Back(), 0, 200, 100, nullptr);
        worldtest::TReference want;
        want.clip = RECT{0, 0, 800, 600};
        want.Blit(picture, 0, 0, 24, 16, 100, 100);
        want.Blit(doodle, 0, 0, 8, 8, 200, 100);
        std::string first;
        EXPECT_EQ(sprites_test::CountDifferences(Pixels(), want.screen, 800, &first), 0) << when << ": " << first;
    };
    expectDrawn("resident");
    fw->DirectDraw()->SimulateSurfaceLoss();
    ASSERT_TRUE(fw->RestoreSurfaces());
    S().RestoreSprites();
    expectDrawn("restored");
    // The device made again: released, then made anew.
    S().ReleaseSurfaces();
    EXPECT_EQ(S().WeatherSurface, nullptr);
    EXPECT_FALSE(portrait->HasSurfaces());
    S().CreateSurfaces();
    ASSERT_NE(S().WeatherSurface, nullptr);
    expectDrawn("made again");
    S().Pictures.Release(portrait);
    S().DoodleSprites.Release(tree);
}

}  // namespace
