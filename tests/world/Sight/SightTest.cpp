// Line of sight on hand-worked grids, the fog-byte helpers and the arc
// tangent every machine must compute alike.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "world/Sight.h"

using namespace GameData;

namespace {

// The sample data's numbers: tolerance 3 degrees, eye height 2, scale 1.
constexpr TSightRules kRules{3, 2, 1};

// A map with its heights, one side's fog bytes and its work maps.
struct TMap {
    TMap(int32_t w, int32_t h) : Width(w), Height(h), Heights(size_t(w * h), 0), Bytes(size_t(w * h), 0) {
        Work.Resize(w, h);
    }
    TFogGrid Fog() { return TFogGrid{Width, Height, Bytes.data()}; }
    int16_t& HeightAt(int32_t x, int32_t y) { return Heights[size_t(y * Width + x)]; }
    uint8_t State(int32_t x, int32_t y) const { return Bytes[size_t(y * Width + x)]; }
    void See(int32_t x, int32_t y, int32_t sight, const TSightRules& rules = kRules) {
        Work.ComputeSight(Heights.data(), Fog(), TSightSquare{x, y}, sight, rules);
    }
    // The budgets of the (2r + 1) squares around (x, y), row by row.
    std::vector<int32_t> Budgets(int32_t x, int32_t y, int32_t r) const {
        std::vector<int32_t> out;
        for (int32_t dy = -r; dy <= r; ++dy)
            for (int32_t dx = -r; dx <= r; ++dx) out.push_back(Work.Budget(x + dx, y + dy));
        return out;
    }
    std::vector<uint8_t> States(int32_t x, int32_t y, int32_t r) const {
        std::vector<uint8_t> out;
        for (int32_t dy = -r; dy <= r; ++dy)
            for (int32_t dx = -r; dx <= r; ++dx) out.push_back(TFogGrid{Width, Height, const_cast<uint8_t*>(Bytes.data())}.Get(x + dx, y + dy, 9));
        return out;
    }
    int32_t Width, Height;
    std::vector<int16_t> Heights;
    std::vector<uint8_t> Bytes;
    TSightWork Work;
};

uint64_t Bits(double v) { return std::bit_cast<uint64_t>(v); }

}  // namespace

// Our arc tangent against recorded bits (what every machine must compute);
// within one unit in the last place of the C library's on a grid of the
// arguments sight uses, and the same whole degrees wherever sight takes them.
TEST(SightArcTangent, GoldenBitsAndAccuracy) {
    struct Case {
        double y, x;
        uint64_t bits;
    };
    const Case cases[] = {
        {0, 0, 0x0000000000000000ull},     {0, 10, 0x0000000000000000ull},    {10, 10, 0x3FE921FB54442D18ull},
        {-10, 10, 0xBFE921FB54442D18ull},  {5, 0, 0x3FF921FB54442D18ull},     {-5, 0, 0xBFF921FB54442D18ull},
        {0, -10, 0x400921FB54442D18ull},   {-2, 10, 0xBFC94441F8F7260Cull},   {28, 20, 0x3FEE6AE1355353D0ull},
        {-2, 30, 0xBFB10A9C765F3724ull},   {68, 50, 0x3FEDFA0CA4CC5720ull},   {3, 1, 0x3FF3FC176B7A8560ull},
        {1, 3, 0x3FD4978FA3269EE1ull},     {-7, 16, 0xBFDA64EEC3CC23FDull},   {123, -4567, 0x4008EAD6704E53C1ull},
        {-1, -1, 0xC002D97C7F3321D2ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.y << ", " << c.x);
        EXPECT_EQ(Bits(SightArcTangent(c.y, c.x)), c.bits) << std::hexfloat << SightArcTangent(c.y, c.x);
    }
    for (int y = -300; y <= 300; y += 7)
        for (int x = -2000; x <= 2000; x += 13) {
            const double ours = SightArcTangent(y, x), libc = std::atan2(double(y), double(x));
            ASSERT_LE(std::fabs(ours - libc), std::fabs(std::nextafter(libc, 10.0) - libc) * 1.01) << y << ", " << x;
        }
    auto degrees = [](double angle) { return int32_t(std::trunc(angle * 180.0 / 3.14159265358979323846)); };
    for (int g = -400; g <= 400; ++g)
        for (int d = 0; d <= 1810; d += 3)
            ASSERT_EQ(degrees(SightArcTangent(g, d)), degrees(std::atan2(double(g), double(d)))) << g << ", " << d;
}

// Flat ground: every square reached is visible; the budgets of the Part's
// worked case for sight 3 and the eight neighbours for sight 2.
TEST(Sight, FlatGround) {
    TMap map(9, 9);
    map.See(4, 4, 3);
    const std::vector<int32_t> budgets = {
        -1, -1, -1, -1, -1, -1, -1,  //
        -1, -1, 0,  3,  0,  -1, -1,  //
        -1, 0,  6,  9,  6,  0,  -1,  //
        -1, 3,  9,  15, 9,  3,  -1,  //
        -1, 0,  6,  9,  6,  0,  -1,  //
        -1, -1, 0,  3,  0,  -1, -1,  //
        -1, -1, -1, -1, -1, -1, -1,  //
    };
    EXPECT_EQ(map.Budgets(4, 4, 3), budgets);
    for (size_t i = 0; i < budgets.size(); ++i)
        EXPECT_EQ(map.States(4, 4, 3)[i], budgets[i] >= 0 ? 2 : 0) << i;

    TMap two(5, 5);
    two.See(2, 2, 2);
    const std::vector<uint8_t> states = {
        0, 0, 0, 0, 0,  //
        0, 2, 2, 2, 0,  //
        0, 2, 2, 2, 0,  //
        0, 2, 2, 2, 0,  //
        0, 0, 0, 0, 0,  //
    };
    EXPECT_EQ(two.States(2, 2, 2), states);
    EXPECT_EQ(two.Work.Budget(3, 2), 3);
    EXPECT_EQ(two.Work.Budget(3, 3), 0);
    EXPECT_EQ(two.Work.Budget(4, 2), -1);
}

// Lines along one row: a ridge hides the low squares behind it but not a
// higher peak; a valley seen from above is all visible and lengthens the
// reach; a 45-degree slope keeps exactly 45 degrees; and a square exactly the
// tolerance below the angle before it is seen, one degree more is not.
TEST(Sight, HandWorkedRows) {
    struct Case {
        const char* name;
        std::vector<int16_t> heights;  // x = 0 .. 6 of row 1; x = 0 the origin
        int32_t sight;
        TSightRules rules;
        std::vector<uint8_t> states;   // x = 1 .. 6
        std::vector<int32_t> budgets;  // x = 1 .. 6
        std::vector<int32_t> angles;   // x = 1 .. 6
    };
    const Case cases[] = {
        // a = -11, 54 (the ridge), -3, -2, 53 (the peak), then -2 behind it.
        {"ridge", {0, 0, 300, 0, 0, 700, 0}, 10, kRules, {2, 2, 0, 0, 2, 0}, {51, 43, 39, 33, 25, 21},
         {-11, 54, 54, 54, 54, 54}},
        // From a plateau into a valley and up again: all seen, budgets +2 down.
        {"valley", {200, 100, 0, 0, 100, 200, 200}, 10, kRules, {2, 2, 2, 2, 2, 2}, {53, 49, 43, 35, 27, 21},
         {-50, -47, -36, -16, -2, -1}},
        // Sight 2 downhill reaches one square further than on the flat.
        {"downhill reach", {300, 200, 100, 0, 0, 0, 0}, 2, kRules, {2, 2, 0, 0, 0, 0}, {5, 1, -1, -1, -1, -1},
         {-50, -47, -90, -90, -90, -90}},
        // g = d at every square: atan 1 is exactly 45 degrees.
        {"slope 45", {0, 120, 220, 320, 420, 520, 620}, 10, kRules, {2, 2, 2, 2, 2, 2}, {49, 41, 33, 25, 17, 9},
         {45, 45, 45, 45, 45, 45}},
        // a = -11, then -14 (g = -5 over d = 20): 3 degrees below, at the
        // tolerance; then -9.
        {"at tolerance", {0, 0, -30, -30, -30, -30, -30}, 4, kRules, {2, 2, 2, 0, 0, 0}, {15, 11, 5, -1, -1, -1},
         {-11, -11, -9, -90, -90, -90}},
        {"beyond tolerance", {0, 0, -30, -30, -30, -30, -30}, 4, TSightRules{2, 2, 1}, {2, 0, 2, 0, 0, 0},
         {15, 11, 5, -1, -1, -1}, {-11, -11, -9, -90, -90, -90}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMap map(7, 3);
        for (int32_t y = 0; y < 3; ++y)
            for (int32_t x = 0; x < 7; ++x) map.HeightAt(x, y) = c.heights[size_t(x)];
        map.See(0, 1, c.sight, c.rules);
        std::vector<uint8_t> states;
        std::vector<int32_t> budgets, angles;
        for (int32_t x = 1; x <= 6; ++x) {
            states.push_back(map.State(x, 1));
            budgets.push_back(map.Work.Budget(x, 1));
            angles.push_back(map.Work.Angle(x, 1));
        }
        EXPECT_EQ(states, c.states);
        EXPECT_EQ(budgets, c.budgets);
        EXPECT_EQ(angles, c.angles);
    }
}

// The map's edge and corner bound the walk; an origin off the map adds
// nothing; a sight scripts can set past 16 bits reaches the whole map.
TEST(Sight, EdgesOriginsAndLargeSight) {
    TMap corner(5, 5);
    corner.See(0, 0, 3);
    const std::vector<int32_t> budgets = {
        15, 9, 3, -1,  //
        9,  6, 0, -1,  //
        3,  0, -1, -1,  //
        -1, -1, -1, -1,  //
    };
    std::vector<int32_t> got;
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x) got.push_back(corner.Work.Budget(x, y));
    EXPECT_EQ(got, budgets);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(corner.State(x, y), got[size_t(y * 4 + x)] >= 0 ? 2 : 0);

    TMap edge(5, 5);
    edge.See(2, 4, 2);
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 5; ++x) EXPECT_EQ(edge.State(x, y), (y >= 3 && x >= 1 && x <= 3) ? 2 : 0);

    TMap off(5, 5);
    for (TSightSquare o : {TSightSquare{-1, 2}, TSightSquare{5, 0}, TSightSquare{2, -1}, TSightSquare{0, 5}}) {
        off.See(o.X, o.Y, 30000);
        EXPECT_EQ(off.Bytes, std::vector<uint8_t>(25, 0));
    }

    TMap wide(128, 128);
    for (int32_t y = 0; y < 128; ++y)
        for (int32_t x = 0; x < 128; ++x) wide.HeightAt(x, y) = int16_t((x * 37 + y * 11) % 7 * 10);
    wide.See(3, 120, 30000);
    EXPECT_EQ(wide.Bytes.size(), 128u * 128u);
    int32_t reached = 0;
    for (int32_t y = 0; y < 128; ++y)
        for (int32_t x = 0; x < 128; ++x) reached += wide.Work.Budget(x, y) >= 0;
    EXPECT_EQ(reached, 128 * 128);
    EXPECT_EQ(wide.Work.Budget(3, 120), 30000 * 6 - 3);
    wide.See(64, 64, INT32_MAX);  // clamped, no overflow
    EXPECT_GT(wide.Work.Budget(0, 0), 0);

    // A new pass starts from no budget: a second, smaller sight leaves
    // nothing of the first in the work maps.
    TMap again(9, 9);
    again.See(4, 4, 5);
    again.See(4, 4, 2);
    EXPECT_EQ(again.Work.Budget(6, 4), -1);
    EXPECT_EQ(again.Work.Angle(6, 4), -90);
}

// Dimming, the area helpers and their empty-area answers.
TEST(FogGrid, DimmingAndAreas) {
    std::vector<uint8_t> bytes = {0, 1, 2, 2, 1, 0};
    TFogGrid fog{3, 2, bytes.data()};
    auto area = [](std::initializer_list<TField> fields) {
        TArea a;
        for (const TField& f : fields) a.InsertField(f);
        return a;
    };
    const TArea empty;
    EXPECT_TRUE(fog.AllSeen(empty));
    EXPECT_FALSE(fog.AnyVisible(empty));
    const TArea mixed = area({{0, 0}, {2, 0}, {1, 1}, {7, 7}, {-1, 0}});
    EXPECT_TRUE(fog.AnyVisible(mixed));
    EXPECT_FALSE(fog.AllSeen(mixed));
    EXPECT_TRUE(fog.AllSeen(area({{1, 0}, {2, 0}})));

    fog.RevealArea(mixed, 1);  // 0 -> 1; 2 stays
    EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 1, 2, 2, 1, 0}));
    fog.ForgetArea(area({{0, 0}, {2, 0}, {0, 1}, {2, 1}}));  // the visible ones stay
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0, 1, 2, 2, 1, 0}));
    fog.RevealArea(area({{1, 0}, {2, 1}}), 2);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0, 2, 2, 2, 1, 2}));
    fog.DimVisible();
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0, 1, 1, 1, 1, 1}));
}

// Edge tiles: squares off the map count as unknown, so a corner of a map
// that is all visible still has edges; a square inside one has none.
TEST(FogGrid, EdgeTiles) {
    std::vector<uint8_t> bytes(9, 2);
    TFogGrid fog{3, 3, bytes.data()};
    int32_t visible = 0, seen = 0;
    fog.GetEdgeTiles(1, 1, visible, seen);
    EXPECT_EQ(visible, -1);
    EXPECT_EQ(seen, 522 + 511);
    fog.GetEdgeTiles(0, 0, visible, seen);  // bits 4, 5, 7, 8
    EXPECT_EQ(visible, 10 + 432);
    EXPECT_EQ(seen, 522 + 432);
    fog.GetEdgeTiles(2, 2, visible, seen);  // bits 0, 1, 3, 4
    EXPECT_EQ(visible, 10 + 27);
    bytes = {1, 0, 2, 0, 1, 0, 0, 0, 0};
    fog.GetEdgeTiles(1, 1, visible, seen);  // visible: bit 2; seen: bits 0, 2, 4
    EXPECT_EQ(visible, 10 + 4);
    EXPECT_EQ(seen, 522 + 21);
    fog.GetEdgeTiles(-5, -5, visible, seen);
    EXPECT_EQ(visible, 10);
    EXPECT_EQ(seen, 522);
}

// The small map: the fog's three shades, then groups in their owner's
// colour with clear-alpha neighbours that stay on the map.
TEST(FogGrid, MinimapPixels) {
    std::vector<uint8_t> bytes = {2, 1, 0, 2, 2, 2};
    TFogGrid fog{3, 2, bytes.data()};
    std::vector<uint32_t> pixels(6, 0x12345678u);
    fog.FillMinimap(pixels.data());
    EXPECT_EQ(pixels, (std::vector<uint32_t>{0, 0x80000000u, 0xFF000000u, 0, 0, 0}));
    MarkMinimapGroup(pixels.data(), 3, 2, 0, 1, MinimapOwnerColour(2));
    EXPECT_EQ(pixels, (std::vector<uint32_t>{0x00FF0000u, 0x80000000u, 0xFF000000u, 0xFFFF0000u, 0x00FF0000u, 0}));
    MarkMinimapGroup(pixels.data(), 3, 2, 1, 1, MinimapOwnerColour(7));  // later groups overwrite; 7 counts as 0
    EXPECT_EQ(pixels, (std::vector<uint32_t>{0x00FF0000u, 0x00505050u, 0xFF000000u, 0x00505050u, 0xFF505050u,
                                             0x00505050u}));
    MarkMinimapGroup(pixels.data(), 3, 2, 3, 0, 0xFFFFFFFFu);  // off the map: nothing
    EXPECT_EQ(pixels[2], 0xFF000000u);
    EXPECT_EQ(MinimapOwnerColour(1), 0xFF0000FFu);
    EXPECT_EQ(MinimapOwnerColour(4), 0xFFFFFF00u);
}
