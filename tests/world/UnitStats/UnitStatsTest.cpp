/*
 * Checks unit stat records, level and experience arithmetic, spell and skill masks, random draws,
 * move costs, rectangle merging and a logarithm against fixed expected results. Tests that need a
 * stat record start from an all-zero one, set the few fields a rule reads, call the rule and
 * compare. Random tests carry an explicit generator state, so their results depend on the seed and
 * on the number of draws made before. One check goes through the global generator state and seeds
 * it first, which keeps the tests independent of the order they run in.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>

#include "world/UnitStats.h"

using GameData::TAfterEffect;
using GameData::TUnitStats;

namespace {

// Clears the record byte by byte, padding included, so that whole records can later be compared
// with memcmp and fields a test leaves alone count as 0.
TUnitStats Zero() {
    TUnitStats s;
    std::memset(&s, 0, sizeof s);
    return s;
}

TUnitStats Curve(int16_t base, int16_t delta) {
    TUnitStats s = Zero();
    s.EXPERIENCEBASE = base;
    s.EXPERIENCEDELTA = delta;
    return s;
}

}  // namespace

TEST(UnitStats, LayoutAndPropertyNames) {
    TUnitStats s = Zero();
    // The low byte is k + 1 and the high byte is k, so every value is distinct and swapped bytes
    // show up. Value 3 becomes 0x0304 and is stored as 4, then 3.
    for (int k = 0; k < TUnitStats::kValueCount; ++k) s.Value(k) = static_cast<int16_t>(0x0100 * k + k + 1);
    // Eight different bytes in one mask and only the two outermost bits in the other reveal a
    // wrong byte order as well as a wrong offset.
    s.SkillsAllowed = 0x1122334455667788ull;
    s.SpellsKnown = 0x8000000000000001ull;
    TMemoryStream out;
    s.SaveToStream(out);
    ASSERT_EQ(out.GetSize(), 128);
    const uint8_t* b = out.Memory();
    // Offsets by name, as the scripts address them.
    const std::map<std::string, int> offsets = {
        {"LEVEL", 0},           {"EXPERIENCES", 2},     {"MORALE", 4},           {"HITPOINTS", 8},
        {"HITPOINTSEVERY", 14}, {"HPREGENERATE", 16},   {"MANA", 24},            {"MANAREGENERATEBASE", 34},
        {"ACTIONPOINTS", 40},   {"MORALEREGENERATE", 48}, {"ATTACKBASE", 58},    {"COUNTERATTACK", 64},
        {"DEFENCEDELTA", 76},   {"SIGHTEVERY", 86},     {"EXPERIENCEBASE", 88},  {"EXPERIENCEDELTA", 90},
    };
    for (const auto& [name, offset] : offsets) {
        int index = GameData::UnitStatsPropertyIndex(name);
        // Values are packed two bytes each from the start of the record, so a property's index is
        // half its offset: LEVEL is 0 and HITPOINTS, at offset 8, is 4.
        ASSERT_EQ(index * 2, offset) << name;
        EXPECT_EQ(GameData::UnitStatsPropertyName(index), name);
        EXPECT_EQ(b[offset] | (b[offset + 1] << 8), static_cast<uint16_t>(s.Value(index))) << name;
    }
    EXPECT_EQ(b[6], 4);  // hire price, value 3, has no property name
    EXPECT_STREQ(GameData::UnitStatsPropertyName(3), "");
    EXPECT_STREQ(GameData::UnitStatsPropertyName(46), "");
    // Lookup ignores case. Index 28 is offset 56, the slot just before ATTACKBASE at 58.
    EXPECT_EQ(GameData::UnitStatsPropertyIndex("attack"), 28);
    // A name must match in full: ATTACKS begins with a valid name and still gives -1, as does the
    // empty string, although value 3 has an empty name.
    for (const char* bad : {"", "HITPOINTSMAX", "ATTACKS", "X"}) EXPECT_EQ(GameData::UnitStatsPropertyIndex(bad), -1) << bad;
    // Masks: low 32-bit word first, skills allowed at 96, spells known at 120.
    EXPECT_EQ(b[96], 0x88);
    EXPECT_EQ(b[103], 0x11);
    EXPECT_EQ(b[120], 0x01);
    EXPECT_EQ(b[127], 0x80);

    TUnitStats back = Zero();
    // Writing leaves the position at the end of the stream, so it has to be rewound before the
    // same stream is read back.
    out.SetPosition(0);
    back.LoadFromStream(out);
    EXPECT_EQ(std::memcmp(&back, &s, sizeof s), 0);

    TAfterEffect effect;
    std::memset(&effect, 0, sizeof effect);
    effect.Modifiers = s;
    effect.TurnsLeft = 3;
    effect.Type = 5007;
    effect.IconReference = -2;
    TMemoryStream e;
    effect.SaveToStream(e);
    // The modifiers take the first 128 bytes in the same format as a plain record, and the
    // effect's own fields take the remaining 20, with TurnsLeft first.
    ASSERT_EQ(e.GetSize(), 148);
    EXPECT_EQ(e.Memory()[128], 3);
    // 5007 is 0x138F, too large for one byte, so two bytes are joined, low byte first.
    EXPECT_EQ(e.Memory()[136] | (e.Memory()[137] << 8), 5007);
    TAfterEffect again;
    std::memset(&again, 0, sizeof again);
    e.SetPosition(0);
    again.LoadFromStream(e);
    EXPECT_EQ(std::memcmp(&again, &effect, sizeof effect), 0);
}

TEST(UnitStats, MaskBitsAreGuarded) {
    // Mask indices are 1-based and count down from the top bit: index i is bit 64 - i, so 1 is the
    // highest bit, 33 is bit 31 and 64 is the lowest. An index outside 1 to 64 gives an empty mask
    // instead of an undefined shift.
    EXPECT_EQ(GameData::MaskBit(1), 0x8000000000000000ull);
    EXPECT_EQ(GameData::MaskBit(64), 1ull);
    EXPECT_EQ(GameData::MaskBit(33), 1ull << 31);
    for (int bad : {0, -1, 65, 128, INT32_MIN, INT32_MAX}) EXPECT_EQ(GameData::MaskBit(bad), 0ull) << bad;
    // Spell ids 65 to 128 fold onto 1 to 64 by subtracting 64, while ids up to 64 stay as they
    // are.
    EXPECT_EQ(GameData::SpellMaskIndex(65), 1);
    EXPECT_EQ(GameData::SpellMaskIndex(128), 64);
    EXPECT_EQ(GameData::SpellMaskIndex(61), 61);
    uint64_t mask = ~0ull;
    GameData::MaskClear(mask, 0);  // no such index: nothing changes
    EXPECT_EQ(mask, ~0ull);
    GameData::MaskClear(mask, 64);
    EXPECT_FALSE(GameData::MaskHas(mask, 64));
    EXPECT_TRUE(GameData::MaskHas(mask, 63));
    EXPECT_FALSE(GameData::MaskHas(mask, 200));
}

TEST(UnitStats, LevelRule) {
    struct Case { int16_t base, delta, every; int32_t level; int16_t value; };
    // The rule is base + (level - 1) / every * delta, with the integer division done first. For
    // base 10, delta 3, every 2 at level 5, 4 / 2 gives 2 steps and 10 + 2 * 3 = 16; level 6 gives
    // 5 / 2 = 2 and the same 16. In the last row 30000 + 19000 = 49000 wraps to -16536.
    const Case cases[] = {
        {10, 3, 2, 1, 10},  {10, 3, 2, 2, 10},   {10, 3, 2, 3, 13},  {10, 3, 2, 4, 13},
        {10, 3, 2, 5, 16},  {10, 3, 2, 6, 16},   {10, 3, 2, 20, 37}, {7, 99, 0, 20, 7},   // EVERY 0 ignores DELTA
        {50, -4, 1, 20, -26}, {20, 5, 3, 0, 20},  // (0 - 1) / 3 truncates toward zero
        {20, 5, -2, 5, 10},  {30000, 1000, 1, 20, -16536},  // kept in 16 bits
    };
    for (const Case& c : cases)
        EXPECT_EQ(TUnitStats::LevelValue(c.base, c.delta, c.every, c.level), c.value)
            << c.base << " " << c.delta << " " << c.every << " L" << c.level;

    TUnitStats s = Zero();
    s.LEVEL = 5;
    for (int a = 0; a < TUnitStats::kAttributeCount; ++a) {
        int i = TUnitStats::AttributeIndex(a);
        // An attribute is four neighbouring values: the current one, then BASE, DELTA and EVERY.
        // The -1 marks the current value as stale, so one that ComputeLevelValues skips is
        // noticed.
        s.Value(i) = -1;
        s.Value(i + 1) = static_cast<int16_t>(10 * (a + 1));  // BASE
        s.Value(i + 2) = static_cast<int16_t>(a);             // DELTA
        s.Value(i + 3) = static_cast<int16_t>(a % 3);         // EVERY
    }
    s.ComputeLevelValues();
    for (int a = 0; a < TUnitStats::kAttributeCount; ++a) {
        int every = a % 3;
        // Level 5 means four levels gained. Attribute 2 has BASE 30, DELTA 2 and EVERY 2, so it
        // gets 30 + 4 / 2 * 2 = 34; an EVERY of 0 leaves just BASE.
        int expected = 10 * (a + 1) + (every ? 4 / every * a : 0);
        EXPECT_EQ(s.Value(TUnitStats::AttributeIndex(a)), expected) << "attribute " << a;
    }
    EXPECT_EQ(s.HitPointsMax(), s.HITPOINTS);
    EXPECT_EQ(s.ManaMax(), s.MANA);
    EXPECT_EQ(s.ActionPointsMax(), s.ACTIONPOINTS);
    EXPECT_EQ(s.LEVEL, 5);
    EXPECT_EQ(s.EXPERIENCEBASE, 0);  // untouched
}

TEST(UnitStats, ExperienceCurve) {
    TUnitStats s = Curve(100, 50);
    struct Case { int32_t level, experience; };
    // Reaching level n adds base + (n - 1) * delta to the total of the level before. With 100 and
    // 50 that is 150 for level 2, then 200 more for 350, then 250 more for 600. Level 1 and below
    // need nothing.
    const Case forLevel[] = {{-5, 0}, {0, 0}, {1, 0}, {2, 150}, {3, 350}, {4, 600}, {20, 11400}};
    for (const Case& c : forLevel) EXPECT_EQ(s.ExperienceForLevel(c.level), c.experience) << c.level;

    // The inverse lookup: the second number is now the input and the first the expected level. A
    // threshold counts as reached when met exactly, so 149 is still level 1 and 150 is level 2.
    // Negative experience stays at level 1.
    const Case levelFor[] = {{1, -100}, {1, 0}, {1, 149}, {2, 150}, {3, 599}, {4, 600},
                             {20, 11400}, {19, 11399}, {20, 10000000}};
    for (const Case& c : levelFor) EXPECT_EQ(s.LevelForExperience(c.experience), c.level) << c.experience;
    EXPECT_EQ(Curve(1, 0).LevelForExperience(10000000), 20);  // never 21

    // The closed form equals the 32-bit running sum, wrap-around included,
    // for any curve and level.
    for (int16_t base : {int16_t(0), int16_t(100), int16_t(-32768), int16_t(32767)}) {
        for (int16_t delta : {int16_t(0), int16_t(50), int16_t(-7), int16_t(32767)}) {
            TUnitStats c = Curve(base, delta);
            // Unsigned, because its wrap-around is defined in C++ while signed overflow is not.
            uint32_t sum = 0;
            for (int32_t n = 2; n <= 5000; ++n) {
                sum += static_cast<uint32_t>(base + (n - 1) * delta);
                // The sum runs through every level, but only the low ones and every 997th are
                // compared, which reaches the wrapped range without thousands of checks per curve.
                if (n < 30 || n % 997 == 0) {
                    ASSERT_EQ(c.ExperienceForLevel(n), static_cast<int32_t>(sum)) << n;
                }
            }
        }
    }
    EXPECT_NO_FATAL_FAILURE(Curve(32767, 32767).ExperienceForLevel(INT32_MAX));  // constant time, no overflow

    s.LEVEL = 4;
    s.SetExperienceForLevel();
    EXPECT_EQ(s.EXPERIENCES, 600);
    s.SetNormalMorale(50);
    EXPECT_EQ(s.MORALE, 50);
}

TEST(UnitStats, LearnSpellsForLevel) {
    TUnitStats s = Zero();
    s.LEVEL = 5;
    for (int i : {1, 5, 6, 64}) GameData::MaskSet(s.SpellsAllowed, i);
    GameData::MaskSet(s.SpellsKnown, 9);  // known without being allowed: kept
    std::map<int32_t, int32_t> required = {{1, 1}, {5, 5}, {6, 6}, {9, 1}};  // 64 has no prototype
    // The callback returns the level a spell requires, or nothing when the spell has no prototype.
    // At level 5, spell 5 is learned because an equal level is enough, 6 is one level too high,
    // and 64 is skipped although it is allowed.
    s.LearnSpellsForLevel([&](int32_t id) -> std::optional<int32_t> {
        auto it = required.find(id);
        if (it == required.end()) return std::nullopt;
        return it->second;
    });
    uint64_t expected = GameData::MaskBit(1) | GameData::MaskBit(5) | GameData::MaskBit(9);
    EXPECT_EQ(s.SpellsKnown, expected);
    s.LearnSpellsForLevel(nullptr);  // no prototypes: nothing learned, nothing lost
    EXPECT_EQ(s.SpellsKnown, expected);
}

TEST(UnitStats, TurnSteps) {
    struct Case { int16_t morale, regenerate; int32_t norm; int16_t after; };
    // Morale above the norm falls by 1 per turn whatever the regeneration, as 80 to 79 and 51 to
    // 50 show. Below the norm it rises by the regeneration but stops at the norm: 40 + 20 ends at
    // 50, not 60.
    const Case morale[] = {{80, 5, 50, 79}, {40, 20, 50, 50}, {40, 5, 50, 45}, {50, 5, 50, 50}, {51, 0, 50, 50}};
    for (const Case& c : morale) {
        TUnitStats s = Zero();
        s.LEVEL = 3;
        s.ACTIONPOINTSBASE = 10;
        s.ACTIONPOINTSDELTA = 2;
        s.ACTIONPOINTSEVERY = 1;
        s.MORALE = c.morale;
        s.MORALEREGENERATE = c.regenerate;
        s.RefillActionPoints(c.norm);
        EXPECT_EQ(s.MORALE, c.after) << c.morale;
        // Action points are refilled to the level value, not added to: 10 + (3 - 1) / 1 * 2 = 14.
        EXPECT_EQ(s.ACTIONPOINTS, 14);
    }

    struct Regen { int16_t value, regenerate; int32_t divisor; int16_t after; };
    // The gain is regeneration / divisor, rounded down here: 9 / 2 adds 4 to 10 and gives 14. A
    // divisor of 0 or less acts as 1, and the result is capped at the maximum of 100.
    const Regen regen[] = {{10, 9, 1, 19}, {10, 9, 2, 14}, {10, 9, 3, 13}, {95, 20, 1, 100},
                           {120, 5, 1, 100}, {10, 9, 0, 19}, {10, 9, -3, 19}};  // above the maximum: pulled down
    for (const Regen& r : regen) {
        TUnitStats s = Zero();
        s.LEVEL = 1;
        // At level 1 no DELTA steps apply, so BASE alone sets both maximums to 100.
        s.HITPOINTSBASE = s.MANABASE = 100;
        s.HITPOINTS = s.MANA = r.value;
        s.HPREGENERATE = s.MANAREGENERATE = r.regenerate;
        s.RegenerateHitPoints(r.divisor);
        s.RegenerateMana(r.divisor);
        EXPECT_EQ(s.HITPOINTS, r.after) << r.value << "/" << r.divisor;
        EXPECT_EQ(s.MANA, r.after);
    }
}

TEST(UnitStats, AddModifiers) {
    TUnitStats s = Zero();
    s.ATTACK = 32767;
    s.DEFENCE = 5;
    s.SkillsKnown = GameData::MaskBit(2);
    TAfterEffect e;
    std::memset(&e, 0, sizeof e);
    e.Modifiers.ATTACK = 1;
    e.Modifiers.DEFENCE = -7;
    e.Modifiers.KillExperienceStep = 3;
    e.Modifiers.SkillsKnown = GameData::MaskBit(4);
    e.Modifiers.SpellsAllowed = GameData::MaskBit(64);
    // Numeric values are summed, so a negative modifier lowers a stat, while masks are joined with
    // OR and keep the bits the unit already had.
    s.AddModifiers(e);
    EXPECT_EQ(s.ATTACK, -32768);  // 16-bit wrap-around
    EXPECT_EQ(s.DEFENCE, -2);
    EXPECT_EQ(s.KillExperienceStep, 3);
    EXPECT_EQ(s.SkillsKnown, GameData::MaskBit(2) | GameData::MaskBit(4));
    EXPECT_EQ(s.SpellsAllowed, 1ull);
}

TEST(UnitStats, RandomHelpers) {
    // One step of the generator from {low, high}.
    auto stepped = [](uint32_t low, uint32_t high) {
        uint64_t x = ((uint64_t(high) << 32) | low) * 0x15A00004E35ull + 1;
        return std::pair<uint32_t, uint32_t>(uint32_t(x), uint32_t(x >> 32));
    };
    struct Case { int32_t value; int32_t low, high; bool draws; };
    // Results stay within a tenth of the value, the tenth being an integer: 100 gives 90 to 110,
    // while 5 / 10 is 0 and returns 5 unchanged, yet still draws. From -10 down the result is 0
    // and the state is not touched. In the last row the low bound exposes a sum that wrapped to a
    // negative number.
    const Case cases[] = {{5, 5, 5, true},   {0, 0, 0, true},     {-9, 0, 0, true},   {-10, 0, 0, false},
                          {100, 90, 110, true}, {-500, 0, 0, false}, {2000000000, 1800000000, 2147483647, true}};
    for (const Case& c : cases) {
        DPFrame::TRandomState state{12345, 678};
        for (int round = 0; round < 50; ++round) {
            // Has to be computed before the call below, which advances the state; a drawing call
            // must advance it by exactly one step.
            auto next = stepped(state.Low, state.High);
            int32_t v = GameData::RandomizeValue(state, c.value);
            EXPECT_GE(v, c.low) << c.value;
            EXPECT_LE(v, c.high) << c.value;
            EXPECT_EQ(state.Low == next.first && state.High == next.second, c.draws) << c.value;
            if (!c.draws) break;
        }
    }

    DPFrame::TRandomState state;
    EXPECT_EQ(GameData::GaussRandom(state, 0), 0);
    EXPECT_NE(state.Low, 0u);  // draws were consumed
    for (int i = 0; i < 200; ++i) {
        // Both ends are excluded; a 0 would have an infinite logarithm.
        double u = GameData::UniformRandom(state);
        EXPECT_GT(u, 0.0);
        EXPECT_LT(u, 1.0);
        int32_t g = GameData::GaussRandom(state, 800);
        EXPECT_GT(g, 0);
        EXPECT_LT(g, 1600);
    }
    // Contests are deterministic for equal states.
    DPFrame::TRandomState a{7, 0}, b{7, 0};
    // Both states must also advance by the same number of draws, or later rounds would drift
    // apart.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(GameData::GaussContest(a, 100, 90), GameData::GaussContest(b, 100, 90));
    EXPECT_FALSE(GameData::GaussContest(a, 0, 0));  // a tie loses
    // Without a state the game-rules state draws.
    DPFrame::GameRandomState = {1, 0};
    GameData::RandomizeValue(50);
    // From {1, 0} one step gives 0x15A00004E35 + 1, whose low 32 bits are 0x4E36, so exactly one
    // draw was taken.
    EXPECT_EQ(DPFrame::GameRandomState.Low, 0x4E36u);

    struct Ratio { int32_t a, b; bool wins; };
    // The first number must be strictly greater to win. A second number of 0 is accepted: 1
    // against 0 wins, 0 or -1 against 0 loses.
    const Ratio ratios[] = {{5, 5, false}, {6, 5, true}, {4, 5, false}, {1, 0, true}, {0, 0, false}, {-1, 0, false}};
    for (const Ratio& r : ratios) EXPECT_EQ(GameData::RatioContest(r.a, r.b), r.wins) << r.a << "/" << r.b;
}

TEST(UnitStats, EntryCostAndDirtyRects) {
    struct Cost { int32_t kind; bool closed; int32_t cost; };
    // The last two arguments are the costs 4 and 2. Kind 3 costs 4; kind 6 costs 2 when open but 4
    // when closed; the other kinds listed cost 0, closed or not.
    const Cost costs[] = {{3, false, 4}, {6, false, 2}, {6, true, 4}, {1, false, 0}, {2, true, 0}, {8, false, 0}};
    for (const Cost& c : costs) EXPECT_EQ(GameData::GetEntryCost(c.kind, c.closed, 4, 2), c.cost) << c.kind;

    // Arguments are left, top, right, bottom. A zero or negative width gives 0, and the full int32
    // range needs 64-bit sides, since each is UINT32_MAX long.
    EXPECT_EQ(GameData::RectArea(0, 0, 10, 5), 50u);
    EXPECT_EQ(GameData::RectArea(5, 0, 5, 10), 0u);
    EXPECT_EQ(GameData::RectArea(0, 0, -1, 10), 0u);
    EXPECT_EQ(GameData::RectArea(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX), uint64_t(UINT32_MAX) * UINT32_MAX);
    struct Merge { GameData::TDirtyRect a, b; bool merge; };
    // The results match merging when the bounding box is no larger than the two areas added
    // together. Side by side, 200 against 200 merges; the overlapping corners need 15 * 15 = 225
    // against 200 and do not.
    const Merge merges[] = {
        {{0, 0, 10, 10}, {10, 0, 20, 10}, true},   // touching side by side
        {{0, 0, 10, 10}, {2, 2, 5, 5}, true},      // contained
        {{0, 0, 10, 10}, {5, 5, 15, 15}, false},   // overlapping corners waste area
        {{0, 0, 10, 10}, {0, 20, 10, 30}, false},  // apart
        {{0, 0, 0, 0}, {0, 0, 0, 0}, true},        // empty
        {{INT32_MIN, INT32_MIN, 0, 0}, {0, 0, INT32_MAX, INT32_MAX}, false},  // huge, no overflow
    };
    for (const Merge& m : merges) EXPECT_EQ(GameData::ShouldMergeRects(m.a, m.b), m.merge) << m.b.Left << "," << m.b.Top;
}

TEST(UnitStats, NaturalLogMatchesTheLibrary) {
    EXPECT_EQ(GameData::NaturalLog(1.0), 0.0);
    EXPECT_EQ(GameData::NaturalLog(0.0), -HUGE_VAL);
    // NaN compares unequal even to itself, so an equality check could not be used.
    EXPECT_TRUE(std::isnan(GameData::NaturalLog(-1.0)));
    // Within two units in the last place of the library's (correctly rounded
    // in practice) logarithm over the range the polar method uses and beyond.
    DPFrame::TRandomState state{99, 1};
    for (int i = 0; i < 20000; ++i) {
        double x = GameData::UniformRandom(state);
        if (i % 4 == 1) x = x * x * x;  // small values
        if (i % 4 == 2) x = 1.0 + x * 1e6;
        double expected = std::log(x);
        double got = GameData::NaturalLog(x);
        // The distance from the expected value to its neighbour nearer zero is one unit in the
        // last place. The tiny extra term keeps the limit above zero when the expected logarithm
        // is exactly 0.
        EXPECT_LE(std::fabs(got - expected), 2.0 * std::fabs(std::nextafter(expected, 0.0) - expected) + 1e-300) << x;
    }
    // Picks points where a logarithm loses accuracy easily: near the square root of one half, just
    // below 1, and at the smallest and very large doubles. The tolerance is absolute for
    // logarithms up to 1 in size and relative beyond that.
    for (double x : {0.5, 0.7071067811865476, 0.9999999999999999, 1e-300, 4.9e-324, 2.0, 1e300})
        EXPECT_NEAR(GameData::NaturalLog(x), std::log(x), 4e-16 * std::max(1.0, std::fabs(std::log(x)))) << x;
}

// The same draws on every machine and in every build type: golden values from
// fixed states.
TEST(UnitStats, GaussRandomGoldenValues) {
    struct Golden { uint32_t low, high; int32_t mean; int32_t first, second, third; };
    const Golden golden[] = {
        {0x1, 0x0, 10, 12, 11, 13},
        {0x4E36, 0x0, 100, 97, 94, 85},
        {0x3039, 0x2A6, 800, 761, 865, 717},
        {0xDEADBEEF, 0x1234567, 5000, 5739, 4464, 5901},
        {0x7, 0x7, -300, -300, -308, -299},
        {0xFFFFFFFF, 0xFFFFFFFF, 1000000, 951854, 1035189, 1061620},
        {0x2A, 0x0, 2, 2, 2, 2},
        {0x63, 0x1, 30000, 28517, 30099, 24792},
    };
    for (const Golden& g : golden) {
        DPFrame::TRandomState state{g.low, g.high};
        // The three calls share one state and must stay in this order. The second and third
        // results also depend on how many draws the earlier calls used, so a change in draw count
        // shows up even if the first result still matches.
        EXPECT_EQ(GameData::GaussRandom(state, g.mean), g.first) << g.low << " " << g.high << " " << g.mean;
        EXPECT_EQ(GameData::GaussRandom(state, g.mean), g.second) << g.low << " " << g.high << " " << g.mean;
        EXPECT_EQ(GameData::GaussRandom(state, g.mean), g.third) << g.low << " " << g.high << " " << g.mean;
    }
}
