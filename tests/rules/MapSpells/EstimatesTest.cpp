// The computer players' questions about map spells: whether a spell would
// change anything at a square, and what it would do to copies of a group,
// without chance and without touching the real units or the game-rules
// state.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/rules/FightFixture.h"
#include "tests/rules/MapSpellFixture.h"
#include "world/Player.h"

using namespace GameData;
using namespace mapspelltest;
using worldtest::kKnight;
using worldtest::kSkeleton;
using worldtest::kWolf;

namespace {

struct Estimates : MapSpellFixture {
    void SetUp() override {
        MapSpellFixture::SetUp();
        AddCaster(1, 1);
    }
    bool Useful(int32_t spellId, int32_t x, int32_t y) { return SpellHasEffectAt(*scenario, 0, spellId, x, y); }
    static void Carry(TUnit& unit, int32_t spellId) {
        TAfterEffect e{};
        e.Type = spellId;
        e.TurnsLeft = 2;
        unit.AddAfterEffect(e);
    }
};

TEST_F(Estimates, TheAnswersOfTheRows) {
    TGroup* wolves = AddGroup(1, 3, 3, {kWolf, kWolf});
    TGroup* lone = AddGroup(1, 6, 6, {kWolf});
    AddGroup(1, 9, 9, {kSkeleton});
    AddGroup(2, 3, 9, {kWolf});  // neutral
    SetSpell(5, 1, stfAnything, {100, 100});   // 50 against 9: through
    SetSpell(9, 1, stfAnything, {100, 100});   // 4 against 9: resisted
    SetSpell(17, 1, stfAnything, {100, 10});   // 10 against 0.9
    SetSpell(40, 1, stfAnything, {100, 0, 1});
    SetSpell(43, 1, stfAnything, {});
    SetSpell(36, 1, stfAnything, {0, 100});
    struct Case {
        int32_t spell, x, y;
        bool useful;
    };
    const Case cases[] = {
        {5, 3, 3, true},   {9, 3, 3, false},  {14, 9, 9, false}, {14, 3, 3, true},  {54, 9, 9, true},
        {54, 3, 3, false}, {59, 3, 3, false}, {61, 3, 3, true},  {61, 5, 5, true}, {43, 6, 6, false},
        {43, 3, 3, true},  {7, 3, 9, true},   {2, 5, 5, false},  {8, 4, 4, true},   {8, 9, 3, false},
        {40, 3, 3, true},  {36, 3, 3, false}, {0, 3, 3, false},  {62, 3, 3, false}, {17, 3, 3, true},
    };
    for (const Case& k : cases) EXPECT_EQ(Useful(k.spell, k.x, k.y), k.useful) << k.spell << " at " << k.x << "," << k.y;
    // Every unit carrying the spell makes it useless, except spell 17.
    for (TUnit* u : wolves->Units)
        if (u) {
            Carry(*u, 2);
            Carry(*u, 17);
            Carry(*u, 5);
        }
    EXPECT_FALSE(Useful(2, 3, 3));
    EXPECT_FALSE(Useful(5, 3, 3));
    EXPECT_TRUE(Useful(17, 3, 3));
    // A fresh walk stops at the first unit that carries the spell.
    Carry(*lone->Units[0], 4);
    EXPECT_FALSE(Useful(4, 6, 6));
}

TEST_F(Estimates, QueriesLeaveTheWorldAndTheGameRulesStateAsTheyWere) {
    TGroup* wolves = AddGroup(1, 3, 3, {kWolf, kWolf});
    SetSpell(60, 1, stfAnything, {1, 100, 300});
    TMemoryStream before;
    scenario->SaveToStream(before);
    const DPFrame::TRandomState rules = DPFrame::GameRandomState;
    DPFrame::TRandomState planning{7, 0};
    int32_t lost = 0;
    for (int i = 0; i < 1000; ++i) {
        const int32_t spell = 1 + i % kLastMapSpell;
        Useful(spell, 3, 3);
        CanCastSpellAt(*scenario, 0, spell, 3, 3);
        TGroupCopy self(*scenario, *caster), target(*scenario, *wolves);
        const int32_t hp = target.TotalHitPoints();
        SimulateSpellOnGroup(*scenario, *self.Group().Units[0], 60, target.Group(), planning);
        lost += hp - target.TotalHitPoints();
    }
    EXPECT_GT(lost, 0);
    TMemoryStream after;
    scenario->SaveToStream(after);
    ASSERT_EQ(before.GetSize(), after.GetSize());
    EXPECT_EQ(std::memcmp(before.Memory(), after.Memory(), size_t(before.GetSize())), 0);
    EXPECT_EQ(DPFrame::GameRandomState.Low, rules.Low);
    EXPECT_EQ(DPFrame::GameRandomState.High, rules.High);
}

TEST_F(Estimates, SimulationsFollowTheirOwnRows) {
    TGroup* two = AddGroup(1, 3, 3, {kWolf, kWolf});
    DPFrame::TRandomState planning{3, 0};
    auto simulate = [&](int32_t spell, TGroupCopy& self, TGroupCopy& target) {
        SimulateSpellOnGroup(*scenario, *self.Group().Units[0], spell, target.Group(), planning);
    };
    {
        // 5: each unit that loses the ratio contest loses 2 x L x E4 / 100 +
        // E3; the caster copy's morale falls by E5 even when nothing is hit.
        SetSpell(5, 1, stfAnything, {100, 100, 3, 100, 6});
        TGroupCopy self(*scenario, *caster), target(*scenario, *two);
        simulate(5, self, target);
        EXPECT_EQ(target.Group().Units[0]->Effective.HITPOINTS, 50 - (2 * 4 * 100 / 100 + 3));
        EXPECT_EQ(self.Group().Units[0]->Effective.MORALE, 50 - 6);
        SetSpell(5, 1, stfAnything, {0, 100, 3, 100, 6});
        TGroupCopy self2(*scenario, *caster), target2(*scenario, *two);
        simulate(5, self2, target2);
        EXPECT_EQ(target2.Group().Units[0]->Effective.HITPOINTS, 50);
        EXPECT_EQ(self2.Group().Units[0]->Effective.MORALE, 50 - 6);
    }
    {
        // 20: the caster copy gains what the target lost, no more.
        SetSpell(20, 1, stfAnything, {1000});
        TGroup* weak = AddGroup(1, 6, 6, {kWolf});
        SetBase(*weak->Units[0], &TUnitStats::HITPOINTS, 7);
        SetBase(*c, &TUnitStats::HITPOINTS, 1);
        TGroupCopy self(*scenario, *caster), target(*scenario, *weak);
        simulate(20, self, target);
        EXPECT_EQ(target.Group().Units[0]->Effective.HITPOINTS, 0);
        EXPECT_EQ(self.Group().Units[0]->Effective.HITPOINTS, 1 + 7);
        EXPECT_EQ(weak->Units[0]->Effective.HITPOINTS, 7);
    }
    {
        // 29 multiplies by (4 - n) and adds an effect the real spell lacks;
        // 48 hits without moving.
        SetSpell(29, 1, stfAnything, {1, 1, 100, 100, 100});
        TGroupCopy self(*scenario, *caster), target(*scenario, *two);
        simulate(29, self, target);
        const TUnit& t = *target.Group().Units[0];
        EXPECT_EQ(t.Effective.HITPOINTS, 50 - 2 * 4);
        EXPECT_EQ(t.Effective.COUNTERATTACK, 12 - 2 * 4);
        EXPECT_TRUE(t.HasAfterEffectOfType(29));
        SetSpell(48, 1, stfAnything, {100});
        simulate(48, self, target);
        EXPECT_EQ(target.Group().SquareX(), 3);
        EXPECT_EQ(target.Group().Units[0]->Effective.HITPOINTS, 50 - 8 - 9);
    }
    // The real units never changed.
    EXPECT_EQ(two->Units[0]->Effective.HITPOINTS, 50);
    EXPECT_EQ(two->Units[0]->AfterEffects.size(), 0u);
}

}  // namespace
