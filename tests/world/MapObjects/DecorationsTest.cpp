// Decorations, drawings, corpses and animations: their records and errors,
// stamping onto the runtime layers, the doodle animation modes and the
// animation timing.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/world/MapObjects/WorldFixture.h"
#include "world/Cosmetic.h"
#include "world/Decorations.h"

namespace {

using namespace GameData;
using worldtest::Block;

constexpr int32_t kTree = 100;      // one frame, 40 x 60, hot spot at its foot
constexpr int32_t kFire = 101;      // four frames
constexpr int32_t kStone = 102;     // one frame
constexpr int32_t kBackLast = 103;  // three frames, the last one a background: two drawn
constexpr int32_t kCorpse = 500;    // of the unit sprite list

std::vector<uint8_t> BackgroundLast() {
    kit::TArgbImage strip(30, 10, 0xFF406080);
    kit::TGfxOptions o;
    o.Id = kBackLast;
    o.Frames = 3;
    o.Animation = 2;
    return kit::EncodeGfx(strip, o);
}

struct Decorations : testing::Test {
    Decorations() {
        worldtest::OpenList(world.scenario.DoodleSprites,
                            {Block(40, 60, 1, 0xFF206020, kTree, 20, 55), Block(20, 20, 4, 0xFFC04010, kFire, 10, 10),
                             Block(10, 10, 1, 0xFF808080, kStone), BackgroundLast()});
        worldtest::OpenList(world.global->SpriteListC, {Block(30, 20, 8, 0xFF802020, kCorpse, 15, 10)});
        TDoodlePrototype tree = worldtest::Prototype(1, kTree, "Oak");
        TDoodlePrototype fire = worldtest::Prototype(2, kFire, "Camp fire");
        fire.AnimationMode = 1;
        fire.Period = 3;
        TDoodlePrototype stone = worldtest::Prototype(3, kStone, "Stone");
        stone.AnimationMode = 1;
        stone.Period = 1;
        TDoodlePrototype flicker = worldtest::Prototype(4, kFire, "Flicker");
        flicker.AnimationMode = 2;
        flicker.Period = 2;
        flicker.Chance = 3;
        TDoodlePrototype backLast = worldtest::Prototype(5, kBackLast, "Banner");
        backLast.AnimationMode = 1;
        backLast.Period = 1;
        worldtest::SetPrototypes(world.scenario, {tree, fire, stone, flicker, backLast});
    }
    const TDoodlePrototype* P(int32_t id) { return world.scenario.FindDoodlePrototype(id); }
    std::unique_ptr<TDoodle> Doodle(int32_t prototype, int16_t x, int16_t y) {
        auto d = std::make_unique<TDoodle>(&world.scenario);
        d->SetPrototype(P(prototype));
        d->X = x;
        d->Y = y;
        return d;
    }
    // A generator that gives the values in turn, then 0.
    void Draws(std::vector<int32_t> values) {
        draws = std::move(values);
        next = 0;
    }
    worldtest::TWorld world;
    std::vector<int32_t> draws;
    size_t next = 0;
    TScopedCosmeticGenerator fixed{[this] { return next < draws.size() ? draws[next++] : 0; }};
};

TEST_F(Decorations, PrototypesComeBackFromTheirFile) {
    ASSERT_EQ(world.scenario.DoodlePrototypes.Count(), 5);
    const TDoodlePrototype& f = world.scenario.DoodlePrototypes[3];
    EXPECT_EQ(f.ID, 4);
    EXPECT_EQ(f.SpriteID, kFire);
    EXPECT_EQ(f.Chance, 3);
    EXPECT_EQ(f.AnimationMode, 2);
    EXPECT_EQ(f.Period, 2);
    EXPECT_STREQ(f.Name, "Flicker");
    EXPECT_EQ(f.Loaded, 1);
    EXPECT_EQ(world.scenario.FindDoodlePrototype(9), nullptr);

    // 16-bit fields keep the low bits; a count the file cannot hold, a long
    // name and a missing token are refused.
    struct Case {
        const char* text;
        const char* error;
    };
    for (const Case& c : {Case{"1 7 8 65537 0 0 0 0 -1 0 0 0 \"a\"\r\n", ""},
                          Case{"9 7 8 1 0 0 0 0 0 0 0 \"a\" ", "Invalid data."},
                          Case{"-1 0 0\n", "Invalid data."},
                          Case{"1 7 8 1 0 0 0 0 0 0 0 ", "error"}}) {
        Data::TDynamicArray<TDoodlePrototype> out;
        TMemoryStream s(c.text, strlen(c.text));
        std::string error;
        try {
            LoadDoodlePrototypes(s, out);
        } catch (const std::exception& e) {
            error = e.what();
        }
        if (std::string(c.error) == "error")
            EXPECT_FALSE(error.empty()) << c.text;
        else
            EXPECT_EQ(error, c.error) << c.text;
        if (error.empty()) {
            ASSERT_EQ(out.Count(), 1);
            EXPECT_EQ(out[0].Chance, 1);
            EXPECT_EQ(out[0].MoveCostChange, -1);
        }
    }
    std::string longName = "1 7 8 0 0 0 0 0 0 0 0 0 \"" + std::string(80, 'x') + "\" ";
    Data::TDynamicArray<TDoodlePrototype> out;
    TMemoryStream s(longName.data(), longName.size());
    EXPECT_THROW(LoadDoodlePrototypes(s, out), Data::EInvalidData);
}

TEST_F(Decorations, EveryKindRoundTripsByteForByte) {
    auto doodle = Doodle(2, 300, -20);
    doodle->ID = 1001;
    doodle->StampFlag = 0;
    doodle->Tick = 77;
    doodle->Frame = 3;
    auto drawing = std::make_unique<TDrawing>(&world.scenario);
    drawing->ID = 1002;
    drawing->Init(nullptr, 5, 4, 12, 13);
    auto corpse = std::make_unique<TCorpse>(&world.scenario);
    corpse->ID = 1003;
    corpse->InitWithGlobalSprite(kCorpse, 6, 9, 100, 200);
    corpse->SeenFlag = 0;
    auto natural = std::make_unique<TNaturalCorpse>(&world.scenario);
    natural->ID = 1004;
    natural->Init(kCorpse, 2, -1, 9, 140, 60);
    auto animation = std::make_unique<TAnimation>(&world.scenario);
    animation->ID = 1005;
    animation->Init(kFire, 50, 60, 30, 4, 9);
    animation->Tick = 3;
    animation->Frame = 1;

    struct Case {
        TMapObject* object;
        std::function<std::unique_ptr<TMapObject>()> make;
        size_t size;
    };
    TScenario* s = &world.scenario;
    const std::vector<Case> cases = {
        {doodle.get(), [s] { return std::make_unique<TDoodle>(s); }, 27},
        {drawing.get(), [s] { return std::make_unique<TDrawing>(s); }, 12},
        {corpse.get(), [s] { return std::make_unique<TCorpse>(s); }, 21},
        {natural.get(), [s] { return std::make_unique<TNaturalCorpse>(s); }, 25},
        {animation.get(), [s] { return std::make_unique<TAnimation>(s); }, 33},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> bytes = worldtest::Save(*c.object);
        EXPECT_EQ(bytes.size(), c.size) << c.object->Kind;
        std::unique_ptr<TMapObject> back = c.make();
        ASSERT_EQ(worldtest::LoadError(*back, bytes), "") << c.object->Kind;
        EXPECT_EQ(worldtest::Save(*back), bytes) << c.object->Kind;
        EXPECT_EQ(back->GetSprite(), c.object->GetSprite()) << c.object->Kind;
        // Every other kind refuses the record, and so does every truncation.
        for (const Case& other : cases)
            if (other.object != c.object) {
                std::unique_ptr<TMapObject> wrong = other.make();
                EXPECT_EQ(worldtest::LoadError(*wrong, bytes), "Invalid data.") << c.object->Kind;
            }
        for (size_t n = 0; n < bytes.size(); ++n) {
            std::unique_ptr<TMapObject> cut = c.make();
            const std::string error = worldtest::LoadError(*cut, std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(n)));
            EXPECT_NE(error, "") << c.object->Kind << " cut at " << n;
            EXPECT_NE(error, "left over") << c.object->Kind << " cut at " << n;
        }
    }
    // What reading restores beyond the bytes.
    auto back = std::make_unique<TDoodle>(&world.scenario);
    worldtest::Load(*back, worldtest::Save(*doodle));
    EXPECT_EQ(back->Name, "Camp fire");
    EXPECT_EQ(back->Prototype, P(2));
    EXPECT_EQ(back->SoundTrack, -1);
    EXPECT_EQ(back->Layer, doodle->Layer);
    auto plain = std::make_unique<TDrawing>(&world.scenario);
    worldtest::Load(*plain, worldtest::Save(*drawing));
    EXPECT_EQ(plain->GetSprite(), nullptr);
}

TEST_F(Decorations, UnknownPrototypesAndSpritesAreRefused) {
    auto doodle = Doodle(1, 20, 20);
    std::vector<uint8_t> bytes = worldtest::Save(*doodle);
    bytes[12] = 42;  // prototype ID
    TDoodle d(&world.scenario);
    EXPECT_EQ(worldtest::LoadError(d, bytes), "Prototype not found.");
    TDoodle orphan(nullptr);
    bytes[12] = 1;
    EXPECT_EQ(worldtest::LoadError(orphan, bytes), "Prototype not found.");

    TCorpse corpse(&world.scenario);
    corpse.InitWithGlobalSprite(kCorpse, 0, 9, 0, 0);
    bytes = worldtest::Save(corpse);
    bytes[17] = 0xE7;  // sprite 999
    bytes[18] = 0x03;
    TCorpse c(&world.scenario);
    EXPECT_EQ(worldtest::LoadError(c, bytes), "Sprite with given ID not found (999).");
    TNaturalCorpse n(&world.scenario);
    EXPECT_THROW(n.Init(77, 0, 1, 9, 0, 0), Exception);

    TAnimation a(&world.scenario);
    EXPECT_THROW(a.Init(999, 0, 0, 10, 1, 0), Exception);
    a.Init(0, 0, 0, 10, 1, 0);  // no sprite: nothing to show
    EXPECT_EQ(a.GetSprite(), nullptr);
    bytes = worldtest::Save(a);
    bytes[29] = 0x50;  // sprite 80
    TAnimation b(&world.scenario);
    EXPECT_EQ(worldtest::LoadError(b, bytes), "Sprite with given ID not found (80).");
}

// ---- stamping ---------------------------------------------------------------

TEST_F(Decorations, StampModesRectangleEdgesAndClamps) {
    TScenario& s = world.scenario;
    TDoodlePrototype road = worldtest::Prototype(10, kTree, "Road");
    road.StampMode = 2;
    road.MoveCostChange = -10;
    road.HeightChange = 300;
    TDoodlePrototype spot = worldtest::Prototype(11, kStone, "Spot");
    spot.StampMode = 1;
    spot.MoveCostChange = 10;
    spot.HeightChange = -300;
    TDoodlePrototype none = worldtest::Prototype(12, kStone, "None");
    none.StampMode = 3;
    none.MoveCostChange = 10;
    worldtest::SetPrototypes(s, {road, spot, none});

    auto layers = [&] {
        std::vector<std::pair<int, int>> changed;
        for (int y = 0; y < s.Height; ++y)
            for (int x = 0; x < s.Width; ++x)
                if (s.RuntimeMoveCosts[size_t(s.SquareIndex(x, y))] != 100) changed.push_back({x, y});
        return changed;
    };
    auto reset = [&] {
        std::fill(s.RuntimeMoveCosts.begin(), s.RuntimeMoveCosts.end(), 100);
        std::fill(s.RuntimeHeights.begin(), s.RuntimeHeights.end(), 0);
    };
    using Squares = std::vector<std::pair<int, int>>;

    // Mode 2: the tree's rectangle from (30, 30) to (70, 90) covers column 1
    // ((30 + 20) / 40 = 1 up to (70 - 20) / 40 + 1 = 2 excluded) and row 1
    // (up to (90 - 20) / 40 + 1 = 2 excluded).
    reset();
    auto d = Doodle(10, 50, 85);
    d->StampOnMap();
    EXPECT_EQ(layers(), (Squares{{1, 1}}));
    EXPECT_EQ(s.RuntimeMoveCosts[size_t(s.SquareIndex(1, 1))], 90);
    EXPECT_EQ(s.RuntimeHeights[size_t(s.SquareIndex(1, 1))], 300);
    // Over the top-left corner, (-20, -45) to (20, 15): the divisions
    // truncate towards zero, so square (0, 0) changes.
    reset();
    d->X = 0;
    d->Y = 10;
    d->StampOnMap();
    EXPECT_EQ(layers(), (Squares{{0, 0}}));
    // Past the bottom-right corner, (290, 290) to (330, 350): rows up to 9
    // are held to the map's 8.
    reset();
    d->X = 310;
    d->Y = 345;
    d->StampOnMap();
    EXPECT_EQ(layers(), (Squares{{7, 7}}));
    // The stamp flag switches it off.
    reset();
    d->StampFlag = 0;
    d->StampOnMap();
    EXPECT_EQ(layers(), (Squares{}));

    // Mode 1: the doodle's own square, nothing off the map; pixel -1 is still
    // square 0.
    reset();
    auto p = Doodle(11, -1, 100);
    p->StampOnMap();
    EXPECT_EQ(layers(), (Squares{{0, 2}}));
    EXPECT_EQ(s.RuntimeMoveCosts[size_t(s.SquareIndex(0, 2))], 110);
    EXPECT_EQ(s.RuntimeHeights[size_t(s.SquareIndex(0, 2))], -300);
    reset();
    p->X = -40;
    p->StampOnMap();
    p->X = 100;
    p->Y = 320;
    p->StampOnMap();
    EXPECT_EQ(layers(), (Squares{}));
    // Other modes change nothing.
    reset();
    Doodle(12, 100, 100)->StampOnMap();
    EXPECT_EQ(layers(), (Squares{}));

    // Clamps: the cost stays in 0..255 and the height in 16 bits.
    struct Clamp {
        int proto;
        uint8_t cost;
        int16_t height;
        uint8_t wantCost;
        int16_t wantHeight;
    };
    for (const Clamp& c : {Clamp{11, 250, -32700, 255, -32768}, Clamp{10, 5, 32600, 0, 32767},
                           Clamp{11, 255, 0, 255, -300}, Clamp{10, 10, -300, 0, 0}}) {
        reset();
        auto o = Doodle(c.proto, 20, 20);
        const size_t i = size_t(s.SquareIndex(0, 0));
        s.RuntimeMoveCosts[i] = c.cost;
        s.RuntimeHeights[i] = c.height;
        if (c.proto == 10) o->Y = 55;  // the tree over square (0, 0) alone
        o->StampOnMap();
        EXPECT_EQ(s.RuntimeMoveCosts[i], c.wantCost) << int(c.cost);
        EXPECT_EQ(s.RuntimeHeights[i], c.wantHeight) << c.height;
    }
    // Without a prototype nothing changes.
    reset();
    TDoodle bare(&s);
    bare.StampOnMap();
    EXPECT_EQ(layers(), (Squares{}));
}

TEST_F(Decorations, StampModeTwoOnTheDocumentedRectangle) {
    // A sprite rectangle from (30, 30) to (110, 70) changes columns 1 and 2 of
    // row 1.
    TScenario& s = world.scenario;
    s.DoodleSprites.Clear();
    worldtest::OpenList(s.DoodleSprites, {Block(80, 40, 1, 0xFF00FF00, 7)});
    TDoodlePrototype wide = worldtest::Prototype(20, 7, "Wall");
    wide.StampMode = 2;
    wide.HeightChange = 5;
    worldtest::SetPrototypes(s, {wide});
    auto d = Doodle(20, 30, 30);
    ASSERT_EQ(worldtest::Corners(d->GetSpriteRect()), worldtest::TCorners({30, 30, 110, 70}));
    d->StampOnMap();
    for (int y = 0; y < s.Height; ++y)
        for (int x = 0; x < s.Width; ++x)
            EXPECT_EQ(s.RuntimeHeights[size_t(s.SquareIndex(x, y))], (y == 1 && (x == 1 || x == 2)) ? 5 : 0)
                << x << ", " << y;
}

// ---- animation ----------------------------------------------------------------

TEST_F(Decorations, DoodleAnimationModes) {
    auto frames = [](TDoodle& d, int updates) {
        std::vector<int32_t> seen;
        for (int i = 0; i < updates; ++i) {
            d.Update();
            seen.push_back(d.GetFrame());
        }
        return seen;
    };
    using Frames = std::vector<int32_t>;
    // Mode 1 loops one frame every period from a random start frame.
    Draws({6});
    auto fire = Doodle(2, 100, 100);
    EXPECT_EQ(fire->Frame, 2);  // 6 mod 4
    EXPECT_EQ(frames(*fire, 9), (Frames{2, 2, 3, 3, 3, 0, 0, 0, 1}));
    // One frame never animates; nor does a background-last sprite of two
    // drawn frames beyond them.
    auto stone = Doodle(3, 100, 100);
    EXPECT_EQ(frames(*stone, 3), (Frames{0, 0, 0}));
    Draws({5});
    auto banner = Doodle(5, 100, 100);
    EXPECT_EQ(banner->Frame, 1);  // 5 mod 2
    EXPECT_EQ(frames(*banner, 4), (Frames{0, 1, 0, 1}));
    // Mode 2: at frame 0 a run starts when the draw mod the chance is 0, and
    // then runs to its end.
    Draws({4, 2, 3});
    auto flicker = Doodle(4, 100, 100);
    EXPECT_EQ(flicker->Frame, 0);
    EXPECT_EQ(next, 0u);  // no start frame for runs
    EXPECT_EQ(frames(*flicker, 12), (Frames{0, 0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 0}));
    EXPECT_EQ(next, 3u);  // one draw per period while at frame 0
    // Chance 0 starts a new run at every period.
    TDoodlePrototype every = *P(4);
    every.Chance = 0;
    auto always = std::make_unique<TDoodle>(&world.scenario);
    always->SetPrototype(&every);
    next = draws.size();
    EXPECT_EQ(frames(*always, 10), (Frames{0, 1, 1, 2, 2, 3, 3, 0, 0, 1}));
    // No period, no animation.
    every.Period = 0;
    always->SetPrototype(&every);
    EXPECT_EQ(frames(*always, 4), (Frames{0, 0, 0, 0}));
}

TEST_F(Decorations, FramesOutsideTheAnimationShowFrameZero) {
    auto fire = Doodle(2, 100, 100);
    for (int32_t frame : {-1, 4, 1000, INT32_MIN, INT32_MAX}) {
        fire->Frame = frame;
        EXPECT_EQ(fire->GetFrame(), 0) << frame;
    }
    fire->Frame = 3;
    EXPECT_EQ(fire->GetFrame(), 3);
    // Updates with such frames stay in range.
    fire->Frame = INT32_MAX;
    fire->Tick = INT32_MAX - 10;
    for (int i = 0; i < 30; ++i) fire->Update();
    EXPECT_GE(fire->GetFrame(), 0);
}

TEST_F(Decorations, AnimationTimingAndEnd) {
    TAnimation a(&world.scenario);
    a.Init(kFire, 100, 100, 30, 2, 5);
    std::vector<int32_t> frames;
    std::vector<bool> shown;
    for (int i = 0; i < 12 && a.Finished == 0; ++i) {
        a.Update();
        frames.push_back(a.Frame);
        shown.push_back(a.GetSprite() != nullptr);
    }
    // Nothing for 4 updates; frames advance at updates 5, 7, 9 and 11, and
    // the fourth advance reaches the end.
    EXPECT_EQ(frames, (std::vector<int32_t>{0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4}));
    EXPECT_EQ(shown, (std::vector<bool>{false, false, false, false, true, true, true, true, true, true, false}));
    EXPECT_EQ(a.Finished, 1);
    EXPECT_EQ(a.Sprite, nullptr);
    EXPECT_EQ(a.RedrawFlag, 1);
    a.Update();  // nothing more without a sprite
    EXPECT_EQ(a.Frame, 4);

    // Frames from a record past the end finish at the next advance; one below
    // 0 counts as 0.
    for (int32_t frame : {4, 50, INT32_MAX, -7}) {
        TAnimation b(&world.scenario);
        b.Init(kFire, 0, 0, 30, 0, 0);
        b.Frame = frame;
        b.Update();
        EXPECT_EQ(b.Finished, frame >= 0 ? 1 : 0) << frame;
        if (frame < 0) {
            EXPECT_EQ(b.Frame, 1);
        }
    }
    // Clearing keeps frame and finished flag.
    a.Clear();
    EXPECT_EQ(a.Frame, 4);
    EXPECT_EQ(a.Finished, 1);
    EXPECT_EQ(a.FrameDelay, 1);
}

}  // namespace
