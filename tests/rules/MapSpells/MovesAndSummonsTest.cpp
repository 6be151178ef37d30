// The map spells that move groups, reveal the map and make units.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/rules/FightFixture.h"
#include "tests/rules/MapSpellFixture.h"
#include "world/Fog.h"
#include "world/Player.h"

using namespace GameData;
using namespace mapspelltest;
using worldtest::kKnight;
using worldtest::kSkeleton;
using worldtest::kWolf;

namespace {

// Puts the caster on column 2, row 5. The tests below aim from there through the inherited Cast,
// whose Happened tells whether the spell did its work.
struct Moves : MapSpellFixture {
    void SetUp() override {
        MapSpellFixture::SetUp();
        AddCaster(2, 5);
    }
    // A move cost of 255 keeps a square from counting as free ground, which is how the throw test
    // below leaves the target nowhere to land.
    void Block(int32_t x, int32_t y) { scenario->RuntimeMoveCosts[size_t(scenario->SquareIndex(x, y))] = 255; }
};

// The push has two outcomes: the group slides one square away from the caster, or it stays put and
// is hit a second time.
TEST_F(Moves, PushBackMovesTheGroupOnOrHitsItAgain) {
    // A sure hit: power 10 x 30000 / 100 against no resistance.
    SetSpell(57, 1, stfAnything, {30000, 0, 1, 0, 0, 0, 0, 5, 0, 0});
    struct Case {
        int32_t x;          // the target's column in row 5 (the caster stands at 2, 5)
        bool blockBeyond;   // a group stands on the square behind it
        int32_t movedTo;    // its column afterwards
        int32_t hitPoints;  // the wolf's afterwards
    };
    // The wolf starts at 50. On free ground it loses E3 = 1 and ends at 49. When it cannot move it
    // loses E8 = 5 as well: 50 - 1 - 5 = 44. In column 11 no group stands behind it, yet the
    // result is the same as when it is blocked.
    const Case cases[] = {{4, false, 5, 49}, {4, true, 4, 44}, {11, false, 11, 44}};
    for (const Case& k : cases) {
        TGroup* target = AddGroup(1, k.x, 5, {kWolf});
        TGroup* behind = k.blockBeyond ? AddGroup(2, k.x + 1, 5, {kWolf}) : nullptr;
        EXPECT_TRUE(Cast(*caster, 0, 57, k.x, 5).Happened);
        EXPECT_EQ(target->SquareX(), k.movedTo) << k.x;
        EXPECT_EQ(target->SquareY(), 5);
        EXPECT_EQ(target->Units[0]->Effective.HITPOINTS, k.hitPoints) << k.x << " " << k.blockBeyond;
        // The cases share one row, so leftovers would spoil the next one: the wolf pushed to
        // column 5 in the first case would stand right behind column 4 in the second.
        scenario->RemoveMapObject(target, false);
        if (behind) scenario->RemoveMapObject(behind, false);
    }
}

TEST_F(Moves, TheThrowLandsOnAFreeSquareWithinTheLevel) {
    // Level 1 limits the throw to one square, which the bounds on dx and dy rely on. The target at
    // (6, 6) is over 4 squares from the caster, beyond the reach of level plus two, so Cast does
    // not depend on that reach.
    SetBase(*c, &TUnitStats::LEVEL, 1);
    SetSpell(48, 1, stfAnything, {100});
    TGroup* target = AddGroup(1, 6, 6, {kWolf});
    const int32_t defence = target->Units[0]->Effective.DEFENCE;
    // The landing square is random, so the throw is repeated from wherever the group came down
    // last. One draw per throw is part of the rule: a search that drew again after a blocked
    // square would change the random sequence.
    for (int i = 0; i < 8; ++i) {
        const int32_t fromX = target->SquareX(), fromY = target->SquareY();
        const DPFrame::TRandomState before = state;
        ASSERT_TRUE(Cast(*caster, 0, 48, fromX, fromY).Happened);
        EXPECT_EQ(fighttest::DrawsBetween(before, state), 1);
        const int32_t dx = target->SquareX() - fromX, dy = target->SquareY() - fromY;
        EXPECT_TRUE(std::abs(dx) <= 1 && std::abs(dy) <= 1 && (dx != 0 || dy != 0)) << dx << "," << dy;
        if (target->Units[0]->IsDead()) break;
        SetBase(*target->Units[0], &TUnitStats::HITPOINTS, 50);
    }
    // With no free square in reach it stays, hit all the same.
    SetBase(*target->Units[0], &TUnitStats::HITPOINTS, 50);
    // The position is read after the last throw. The loop then blocks the eight neighbours and the
    // group's own square.
    const int32_t x = target->SquareX(), y = target->SquareY();
    for (int32_t dy = -1; dy <= 1; ++dy)
        for (int32_t dx = -1; dx <= 1; ++dx) Block(x + dx, y + dy);
    EXPECT_TRUE(Cast(*caster, 0, 48, x, y).Happened);
    EXPECT_EQ(target->SquareX(), x);
    EXPECT_EQ(target->SquareY(), y);
    // E1 = 100 makes the damage the target's full defence, and having nowhere to land does not
    // reduce it.
    EXPECT_EQ(target->Units[0]->Effective.HITPOINTS, 50 - defence);
}

TEST_F(Moves, AGroupThrownOutOfTheSideOnTurnsSightIsUnseen) {
    // E1 = 0 makes the throw harmless, so the wolf survives and its Seen flag can be checked
    // afterwards.
    SetSpell(48, 1, stfAnything, {0});
    TGroup* target = AddGroup(1, 8, 8, {kWolf});
    target->Seen = 1;
    // With the fog of side 0 cleared, whatever square the group lands on is out of sight, so the
    // throw itself has to reset Seen and ask for a redraw.
    scenario->GetPlayer(0)->Fog->Clear();
    Cast(*caster, 0, 48, 8, 8);
    EXPECT_EQ(target->Seen, 0);
    EXPECT_EQ(target->RedrawFlag, 1);
}

TEST_F(Moves, TeleportStaysOnTheMap) {
    SetSpell(21, 1, stfAnything, {});
    EXPECT_TRUE(Cast(*caster, 0, 21, 7, 3).Happened);
    EXPECT_EQ(caster->SquareX(), 7);
    EXPECT_EQ(caster->SquareY(), 3);
    // Row 3 and column 7 are valid, so the other coordinate alone causes each refusal. The caster
    // must stay where the first teleport put it.
    EXPECT_FALSE(Cast(*caster, 0, 21, -1, 3).Happened);
    EXPECT_FALSE(Cast(*caster, 0, 21, 7, kMapSide).Happened);
    EXPECT_EQ(caster->SquareX(), 7);
    EXPECT_EQ(caster->SquareY(), 3);
}

TEST_F(Moves, RevealingStoresItsRadiusAndOnlyLearnsUnknownSquares) {
    // r = (E1 - E2 x (8 - L) / 100) / 2 = (10 - 4) / 2 = 3.
    SetSpell(33, 1, 0, {10, 100});
    TFog& fog = *scenario->GetPlayer(0)->Fog;
    fog.Clear();
    EXPECT_TRUE(Cast(*caster, 0, 33, 8, 8).Happened);
    // The cast writes the radius it worked out into E10 of the spell's own record, so the record
    // differs after casting.
    EXPECT_EQ(Record(33).E10, 3);
    EXPECT_EQ(fog.GetState(8, 8, 9), fsSeen);
    EXPECT_EQ(fog.GetState(11, 8, 9), fsSeen);   // distance 3
    EXPECT_EQ(fog.GetState(10, 10, 9), fsSeen);  // 2.83 <= 3.5
    EXPECT_EQ(fog.GetState(11, 10, 9), fsUnknown);  // 3.61
    EXPECT_EQ(fog.GetState(4, 8, 9), fsUnknown);
    // The caster's own sight stays visible.
    EXPECT_EQ(fog.GetState(2, 5, 9), fsVisible);
    // A negative radius reveals nothing and is stored as it is.
    fog.Clear();
    // With E1 = 0 and the same level the sum is (0 - 100 x 4 / 100) / 2 = -2. The cast still
    // counts as having happened.
    SetSpell(33, 1, 0, {0, 100});
    EXPECT_TRUE(Cast(*caster, 0, 33, 8, 8).Happened);
    EXPECT_EQ(Record(33).E10, -2);
    EXPECT_EQ(fog.GetState(8, 8, 9), fsUnknown);
}

// ---- summoning ----

TEST_F(Moves, SummonedUnitsTakeTheirLevelsLifetimesAndIds) {
    SetBase(*c, &TUnitStats::LEVEL, 5);
    struct Case {
        int32_t spell;
        std::vector<int16_t> e;
        int32_t level;
        int32_t turns;  // of the temporary life; 0 permanent
        uint32_t ids;   // taken from the counter, the new group's included
    };
    // With L = 5, spell 23 gives 5 / 2 = 2 and spell 47 gives 5 x 40 / 100 = 2. Spells 59 and 61
    // take the level straight from E1, so 7 may exceed the caster's own.
    const Case cases[] = {
        {23, {kWolf, kWolf}, 2, 0, 3},   // L / 2
        {47, {40, kWolf}, 2, 3, 3},      // L x E1 / 100, L - 3 + 1 turns
        {50, {100, kSkeleton}, 5, 3, 3},
        {59, {7, kWolf}, 7, 3, 3},
        {61, {7, kWolf}, 7, 3, 2},       // one ID fewer
    };
    int32_t x = 3;
    for (const Case& k : cases) {
        // The 3 is the spell level in the lifetime formula: 5 - 3 + 1 = 3 turns for the temporary
        // units.
        SetSpell(k.spell, 3, stfAnything, k.e);
        const uint32_t before = scenario->PeekObjectId();
        ASSERT_TRUE(Cast(*caster, 0, k.spell, x, 8).Happened) << k.spell;
        EXPECT_EQ(scenario->PeekObjectId() - before, k.ids) << k.spell;
        TGroup* made = scenario->FindGroupAt(x, 8, nullptr);
        ASSERT_NE(made, nullptr) << k.spell;
        EXPECT_EQ(made->Owner, 0);
        TUnit& u = *made->Units[0];
        EXPECT_EQ(u.Effective.LEVEL, k.level) << k.spell;
        EXPECT_EQ(scenario->FindUnitById(u.ID), &u);
        if (k.turns == 0) {
            EXPECT_TRUE(u.AfterEffects.empty()) << k.spell;
        } else {
            ASSERT_EQ(u.AfterEffects.size(), 1u) << k.spell;
            EXPECT_EQ(u.AfterEffects[0].TurnsLeft, k.turns) << k.spell;
            // A temporary unit is dead by its base values, and its one after-effect holds it above
            // zero. Losing that effect is what kills it, so anything that strips after-effects
            // ends its life early.
            EXPECT_EQ(u.Base.HITPOINTS, -1000);
            EXPECT_GT(u.Effective.HITPOINTS, 0);
            // When the life runs out, the unit is dead.
            u.AgeAfterEffects();
            // Three agings match the 3 turns of the temporary cases. A case with a longer life
            // would need more. UpdateStats must follow, to rebuild the effective values without
            // the expired effect.
            u.AgeAfterEffects();
            u.AgeAfterEffects();
            u.UpdateStats(true);
            EXPECT_TRUE(u.IsDead()) << k.spell;
        }
        // Five cases use columns 3, 5, 7, 9 and 11, which keeps each new group off the earlier
        // ones. A sixth would need column 13, so check it against kMapSide.
        x += 2;
    }
    // A caster of level 1 makes a unit of level 0 with spell 23.
    SetBase(*c, &TUnitStats::LEVEL, 1);
    SetSpell(23, 1, stfAnything, {kWolf, kWolf});
    ASSERT_TRUE(Cast(*caster, 0, 23, 4, 10).Happened);
    // Integer division gives 1 / 2 = 0, and a level of 0 is no reason to refuse the summoning.
    EXPECT_EQ(scenario->FindGroupAt(4, 10, nullptr)->Units[0]->Effective.LEVEL, 0);
}

TEST_F(Moves, ASummoningThatCannotPlaceMakesNothingAndDrawsNothing) {
    SetSpell(23, 1, stfAnything, {kWolf, kWolf});
    SetSpell(59, 1, stfAnything, {1, 999});  // no such prototype
    TGroup* full = AddGroup(0, 6, 6, {kWolf, kWolf, kWolf});
    struct Case {
        int32_t spell, x, y;
    };
    // The reasons differ: a full group for 23 and 28, an unknown prototype on free ground for 59,
    // and a square off the map.
    for (const Case& k : {Case{23, 6, 6}, Case{59, 8, 8}, Case{23, -1, 4}, Case{28, 6, 6}}) {
        // The ID counter and the unit list are compared because a unit that was made and then
        // thrown away would still have used up an ID.
        const uint32_t ids = scenario->PeekObjectId();
        const int32_t units = scenario->Units.Count();
        EXPECT_FALSE(Cast(*caster, 0, k.spell, k.x, k.y).Happened) << k.spell;
        EXPECT_EQ(draws, 0) << k.spell;
        EXPECT_EQ(scenario->PeekObjectId(), ids) << k.spell;
        EXPECT_EQ(scenario->Units.Count(), units) << k.spell;
    }
    EXPECT_EQ(full->GetUnitCount(), 3);
}

TEST_F(Moves, ImagesFillTheGroupAndCopiesLiveOnTheCastersLife) {
    SetSpell(56, 1, stfAnything, {});
    TGroup* one = AddGroup(0, 6, 6, {kWolf});
    EXPECT_TRUE(Cast(*caster, 0, 56, 6, 6).Happened);
    ASSERT_EQ(one->GetUnitCount(), 3);
    // The wolf keeps slot 0 and the images take the two free slots. They copy the caster, not the
    // wolf, but without hero status or spells.
    for (int32_t slot = 1; slot < 3; ++slot) {
        const TUnit& image = *one->Units[slot];
        EXPECT_EQ(image.Prototype, c->Prototype);
        EXPECT_EQ(image.Hero, 0);
        EXPECT_EQ(image.Effective.HITPOINTS, c->Effective.HITPOINTS);
        EXPECT_EQ(image.Effective.SpellsKnown, 0u);
        ASSERT_EQ(image.AfterEffects.size(), 1u);
        EXPECT_EQ(image.AfterEffects[0].TurnsLeft, 4);
    }
    EXPECT_FALSE(Cast(*caster, 0, 56, 6, 6).Happened);  // full
    // 28: one copy that lives for L - level + 1 turns.
    SetSpell(28, 2, stfAnything, {});
    EXPECT_TRUE(Cast(*caster, 0, 28, 8, 6).Happened);
    const TUnit& copy = *scenario->FindGroupAt(8, 6, nullptr)->Units[0];
    EXPECT_EQ(copy.Effective.HITPOINTS, c->Effective.HITPOINTS);
    EXPECT_EQ(copy.Effective.MANA, 0);
    EXPECT_EQ(copy.Hero, 0);
    ASSERT_EQ(copy.AfterEffects.size(), 1u);
    // Here L is 4 and the spell level 2, so the copy lives 4 - 2 + 1 = 3 turns.
    EXPECT_EQ(copy.AfterEffects[0].TurnsLeft, 3);
}

}  // namespace
