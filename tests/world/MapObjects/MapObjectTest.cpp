// The map-object base: its record, the square and pixel helpers, bounds, hit
// tests and the redraw bookkeeping of the incremental map drawing.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "tests/world/MapObjects/WorldFixture.h"
#include "world/Cosmetic.h"
#include "world/MapObject.h"
#include "world/Scenario.h"

namespace {

using namespace GameData;
using worldtest::LoadSprite;

// A concrete object that shows whatever sprite and frame the test gives it,
// with a marker a little larger than its sprite.
class TProbe : public TMapObject {
public:
    explicit TProbe(TScenario* scenario) : TMapObject(scenario) {}
    Gfx::TSprite* GetSprite() const override { return sprite; }
    int32_t GetFrame() const override { return frame; }
    RECT GetMarkerBounds() const override {
        RECT r = GetSpriteRect();
        // The margins differ, 5 pixels on three sides and 2 below, so mixing up top and bottom
        // shows in the expected corners.
        return RECT{r.left - 5, r.top - 5, r.right + 5, r.bottom + 2};
    }
    Gfx::TSprite* sprite = nullptr;
    int32_t frame = 0;
};

TEST(MapObjectSquares, SnapAndCentreWithNegativePixels) {
    struct Case {
        int32_t x, y, wantX, wantY;
    };
    // Squares are 40 pixels wide. The division drops its fraction towards zero, then 20 is added:
    // 85 / 40 is 2, giving 100, and -45 / 40 is -1, giving -20. Everything from -39 to 39
    // therefore lands on 20.
    for (const Case& c : {Case{85, 0, 100, 20}, Case{-45, 45, -20, 60}, Case{0, -1, 20, 20}, Case{39, 40, 20, 60},
                          Case{-40, -80, -20, -60}, Case{-41, -79, -20, -20}}) {
        int32_t x = c.x, y = c.y;
        SnapToSquareCentre(x, y);
        EXPECT_EQ(x, c.wantX) << c.x;
        EXPECT_EQ(y, c.wantY) << c.y;
    }
    EXPECT_TRUE(IsSquareCentre(60, 100));
    EXPECT_FALSE(IsSquareCentre(61, 100));
    EXPECT_FALSE(IsSquareCentre(-20, 20));  // snaps to 20: towards zero
    int32_t px = 0, py = 0;
    // This way multiplies, so nothing is rounded: 3 * 40 + 20 is 140, and -1 * 40 + 20 is -20, a
    // centre that IsSquareCentre refuses above.
    SquareToPixel(3, -1, px, py);
    EXPECT_EQ(px, 140);
    EXPECT_EQ(py, -20);
}

TEST(MapObjectSquares, OnTheMapBySquare) {
    TScenario scenario;
    // 4 by 8 squares cover 160 by 320 pixels. The same rounding towards zero applies, so -39
    // counts as square 0 and is on the map, while -40 is square -1 and off it.
    scenario.SetMapSize(4, 8);
    TProbe o(&scenario);
    struct Case {
        int16_t x, y;
        bool on;
    };
    for (const Case& c : {Case{-1, 0, true}, Case{-40, 0, false}, Case{-39, -39, true}, Case{159, 319, true},
                          Case{160, 0, false}, Case{0, 320, false}}) {
        o.X = c.x;
        o.Y = c.y;
        EXPECT_EQ(o.IsOnMap(), c.on) << c.x << ", " << c.y;
    }
    TProbe loose(nullptr);
    EXPECT_FALSE(loose.IsOnMap());
}

TEST(MapObjectRecord, RoundTripsAndChecksTheKind) {
    TProbe o(nullptr);
    o.Kind = mokDrawing;
    o.ID = 0x81020304;
    o.X = -300;
    o.Y = 7000;
    o.Layer = -2;
    o.Name = "kept";
    o.Selected = 1;
    const std::vector<uint8_t> bytes = worldtest::Save(o);
    ASSERT_EQ(bytes.size(), size_t(kMapObjectRecordSize));
    // Little-endian fields in record order: the four ID bytes, the kind 4 in two bytes, X -300 as
    // 0xFED4, Y 7000 as 0x1B58 and the layer -2 as 0xFFFE. Name and selection have no bytes here.
    const std::vector<uint8_t> want = {0x04, 0x03, 0x02, 0x81, 4, 0, 0xD4, 0xFE, 0x58, 0x1B, 0xFE, 0xFF};
    EXPECT_EQ(bytes, want);

    TProbe back(nullptr);
    // The kind is set before loading because the record's kind must match the object's own; the
    // corpse below refuses these same bytes.
    back.Kind = mokDrawing;
    worldtest::Load(back, bytes);
    EXPECT_EQ(back.ID, o.ID);
    EXPECT_EQ(back.X, -300);
    EXPECT_EQ(back.Y, 7000);
    EXPECT_EQ(back.Layer, -2);
    EXPECT_EQ(worldtest::Save(back), bytes);

    TProbe other(nullptr);
    other.Kind = mokCorpse;
    EXPECT_EQ(worldtest::LoadError(other, bytes), "Invalid data.");
    for (size_t n = 0; n < bytes.size(); ++n)
        EXPECT_FALSE(worldtest::LoadError(back, std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(n))).empty())
            << n;
    // Clearing keeps name, kind and selection.
    back.Name = "n";
    back.Selected = 1;
    back.Clear();
    EXPECT_EQ(back.X, 0);
    EXPECT_EQ(back.Layer, kDefaultLayer);
    EXPECT_EQ(back.Name, "n");
    EXPECT_EQ(back.Kind, mokDrawing);
    EXPECT_EQ(back.Selected, 1);
}

TEST(MapObjectBounds, SpriteRectHitTestAndMarker) {
    auto sprite = LoadSprite(worldtest::Block(20, 10, 2, 0xFF3060A0), 4, 8);
    TProbe o(nullptr);
    EXPECT_EQ(worldtest::Corners(o.GetSpriteRect()), worldtest::TCorners({0, 0, 0, 0}));
    EXPECT_FALSE(o.HitTest(0, 0));
    o.sprite = sprite.get();
    o.X = 100;
    o.Y = 50;
    // The hot spot (4, 8) sits on the position: left is 100 - 4 = 96, top is 50 - 8 = 42, and one
    // frame of 20 by 10 gives 116 and 52. Right and bottom are exclusive, so (115, 51) is the last
    // pixel hit.
    EXPECT_EQ(worldtest::Corners(o.GetSpriteRect()), worldtest::TCorners({96, 42, 116, 52}));
    EXPECT_TRUE(o.HitTest(96, 42));
    EXPECT_TRUE(o.HitTest(115, 51));
    EXPECT_FALSE(o.HitTest(116, 51));
    EXPECT_FALSE(o.HitTest(100, 52));
    // Only a selected object, or a group, includes its marker.
    EXPECT_EQ(worldtest::Corners(o.GetDrawBounds()), worldtest::TCorners({96, 42, 116, 52}));
    o.Select();
    EXPECT_EQ(worldtest::Corners(o.GetDrawBounds()), worldtest::TCorners({91, 37, 121, 54}));
    o.Deselect();
    o.Kind = mokGroup;
    EXPECT_EQ(worldtest::Corners(o.GetDrawBounds()), worldtest::TCorners({91, 37, 121, 54}));
    // The kind is still mokGroup, so the marker counts: a rectangle starting at 120 shares the
    // last pixel column before the right edge 121, one starting at 121 only touches it.
    EXPECT_TRUE(o.IntersectsRect(RECT{120, 53, 200, 200}));
    EXPECT_FALSE(o.IntersectsRect(RECT{121, 53, 200, 200}));
}

TEST(MapObjectBounds, RedrawAfterEachKindOfChange) {
    auto a = LoadSprite(worldtest::Block(20, 10, 3, 0xFF3060A0), 0, 0);
    auto b = LoadSprite(worldtest::Block(20, 10, 1, 0xFF3060A0), 0, 0);
    TProbe o(nullptr);
    o.sprite = a.get();
    o.X = 40;
    EXPECT_TRUE(o.NeedsRedraw());  // never drawn
    o.RememberDrawState();
    EXPECT_FALSE(o.NeedsRedraw());

    // The changes build on one another: deselection needs the selection before it, and each is
    // compared with the state remembered last. Both sprites share size and hot spot, so swapping
    // them leaves the rectangle unchanged and must still be noticed.
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"selection", [&] { o.Select(); }},
        {"deselection", [&] { o.Deselect(); }},
        {"frame", [&] { o.frame = 2; }},
        {"sprite", [&] { o.sprite = b.get(); }},
        {"redraw flag", [&] { o.RedrawFlag = 1; }},
        {"position", [&] { o.X += 1; }},
    };
    for (const auto& [what, change] : changes) {
        change();
        EXPECT_TRUE(o.NeedsRedraw()) << what;
        o.RememberDrawState();
        EXPECT_FALSE(o.NeedsRedraw()) << what;
        EXPECT_EQ(o.RedrawFlag, 0) << what;
    }
}

}  // namespace

namespace {

TEST(CosmeticRandom, AFixedGeneratorServesItsScopeAndNegativesFold) {
    // The negatives fold as -(v + 1): -1 becomes 0 and -8 becomes 7, where a mere change of sign
    // would give 1 and 8.
    std::vector<int32_t> values = {7, -1, -8, 3};
    size_t next = 0;
    {
        GameData::TScopedCosmeticGenerator fixed([&] { return values[next++ % values.size()]; });
        EXPECT_EQ(GameData::CosmeticRandom(), 7);
        EXPECT_EQ(GameData::CosmeticRandom(), 0);
        EXPECT_EQ(GameData::CosmeticRandom(), 7);
        EXPECT_EQ(GameData::CosmeticRandom(), 3);
    }
    // The clock-seeded default is back.
    for (int i = 0; i < 100; ++i) EXPECT_GE(GameData::CosmeticRandom(), 0);
    // Four calls took four values, and the hundred calls after the scope took none from the fixed
    // generator.
    EXPECT_EQ(next, 4u);
}

}  // namespace
