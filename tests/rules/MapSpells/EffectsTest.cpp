// Map spells at their impact: the changes of the group, area, movement,
// revealing and summoning spells, the draws they take from the random state,
// and the frame around them (experience, the failure sound, observers).
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "tests/rules/FightFixture.h"
#include "tests/rules/MapSpellFixture.h"
#include "world/Commands.h"
#include "world/Fog.h"
#include "rules/MapSpellShapes.h"
#include "world/Player.h"

using namespace GameData;
using namespace mapspelltest;
using worldtest::kKnight;
using worldtest::kSkeleton;
using worldtest::kWolf;

namespace {

using TStat = int16_t TUnitStats::*;

struct Effects : MapSpellFixture {
    void SetUp() override {
        MapSpellFixture::SetUp();
        AddCaster(1, 1);
    }
    // The draws a list of contests takes, replayed on a copy of the state.
    int32_t ContestDraws(std::initializer_list<std::pair<int32_t, int32_t>> contests) const {
        DPFrame::TRandomState s = state;
        for (auto [p, r] : contests) GaussContest(s, p, r);
        return fighttest::DrawsBetween(state, s);
    }
    static void MakeImmune(TUnit& unit) {
        TAfterEffect e{};
        e.Type = aetImmuneToSpells1;
        e.TurnsLeft = 3;
        unit.AddAfterEffect(e);
    }
};

TEST_F(Effects, GroupSpellsWithoutContestsChangeTheTargetsAsTheirRowsSay) {
    struct Case {
        int32_t spell;
        std::vector<int16_t> e;
        int32_t prototype;
        TStat field;
        int32_t before;  // set first (0: as made)
        int32_t after;
    };
    // The wolf (level 5): 50 hit points, attack 18, counter-attack 12,
    // defence 9, action points 22, mana 18, sight 4, morale 50.
    const Case cases[] = {
        {2, {1, 100, 2, 100}, kWolf, &TUnitStats::DEFENCE, 0, 9 + 5},
        {2, {1, 100, 2, 100}, kWolf, &TUnitStats::COUNTERATTACK, 0, 12 + 6},
        {3, {1, 200}, kSkeleton, &TUnitStats::HITPOINTS, 0, 30 - 8},  // its own kind value: undead
        {3, {1, 200}, kWolf, &TUnitStats::MORALE, 0, 50 + 9},
        {4, {2, 100}, kWolf, &TUnitStats::ACTIONPOINTS, 0, 22 + 6},
        {6, {1, 100, 50, 100}, kWolf, &TUnitStats::DEFENCE, 0, 4},  // scaled to 50 %
        {6, {1, 100, 50, 100}, kWolf, &TUnitStats::ATTACK, 0, 18 + 5},
        {12, {}, kWolf, &TUnitStats::HITPOINTS, 10, 50},
        {14, {7, 50}, kWolf, &TUnitStats::HITPOINTS, 0, 43},
        {14, {7, 50}, kWolf, &TUnitStats::ACTIONPOINTS, 0, 11},
        {15, {100, 2}, kWolf, &TUnitStats::DEFENCE, 0, 9 + 6},
        {22, {}, kWolf, &TUnitStats::MANA, 1, 18},
        {22, {}, kWolf, &TUnitStats::ACTIONPOINTS, 0, 0},
        {24, {100, 50}, kWolf, &TUnitStats::HITPOINTS, 0, 50 - 27},  // (4 - 1) x 9
        {24, {100, 50}, kWolf, &TUnitStats::ATTACK, 0, 9},
        {25, {100}, kWolf, &TUnitStats::SIGHT, 0, 8},
        {27, {100, 1, 100, 0, 0, 100}, kWolf, &TUnitStats::ATTACK, 0, 18 - 5},
        {32, {0, 0, 0, 100}, kWolf, &TUnitStats::MORALE, 40, 50},  // 100 % of the way to 50
        {35, {1, 100, 50}, kWolf, &TUnitStats::ACTIONPOINTS, 0, 11},
        {38, {1, 100, 2}, kWolf, &TUnitStats::SIGHT, 0, 4 + 5},
        {39, {2, 9, 50, 100, 100}, kWolf, &TUnitStats::SIGHT, 0, 9},
        {39, {2, 9, 50, 100, 100}, kWolf, &TUnitStats::HITPOINTS, 0, 25},
        {44, {0, 30, 1}, kWolf, &TUnitStats::DEFENCE, 0, 1},
        {54, {100}, kSkeleton, &TUnitStats::HITPOINTS, 10, 22},  // 4 x 100 x 3 / 100
        {58, {7, 3, 100}, kWolf, &TUnitStats::SIGHT, 0, 7},
        {60, {5, 100, 0}, kWolf, &TUnitStats::HITPOINTS, 0, 50 - 9},
    };
    for (const Case& k : cases) {
        SetSpell(k.spell, 1, stfAnything, k.e);
        TGroup* target = AddGroup(1, 3, 1, {k.prototype});
        TUnit& t = *target->Units[0];
        if (k.before) SetBase(t, k.field, k.before);
        const TMapSpellOutcome outcome = Cast(*caster, 0, k.spell, 3, 1);
        EXPECT_TRUE(outcome.Happened) << k.spell;
        EXPECT_EQ(t.Effective.*k.field, k.after) << "spell " << k.spell;
        EXPECT_EQ(draws, 0) << k.spell;
        scenario->RemoveMapObject(target, false);
    }
}

TEST_F(Effects, ContestedAndAreaSpellsChangeTheTargetsAsTheirRowsSay) {
    // The caster: L = 4, M = 50, A = 10. The wolf (level 5): 50 hit points,
    // attack 18, counter-attack 12, defence 9, action points 22, mana 18,
    // sight 4, morale 50; the skeleton (undead, level 1): 30 hit points.
    // A contest is forced through with the resistance's factor 0 (a normal
    // draw of mean 0 is 0) and lost with the power's factor 0; the target
    // stands at the centre of every block, out of the caster's reach.
    struct Case {
        int32_t spell;
        std::vector<int16_t> e;
        int32_t prototype;
        TStat field;
        int32_t after;
        bool happened = true;
        uint8_t owner = 1;
        TStat set = nullptr;  // set to setTo before the cast
        int32_t setTo = 0;
        int32_t spread = 0;   // a random part: after - spread to after
        TStat set2 = nullptr;  // then set2 to setTo2
        int32_t setTo2 = 0;
    };
    const Case cases[] = {
        {10, {1000, 0, 5, 0}, kSkeleton, &TUnitStats::HITPOINTS, 5},  // falls to E3
        {10, {0, 100, 5, 0}, kSkeleton, &TUnitStats::HITPOINTS, 30, false},
        {10, {1000, 0, 5, 0}, kWolf, &TUnitStats::HITPOINTS, 50, false},  // undead only
        {13, {1000, 0, 50, 50, 50}, kWolf, &TUnitStats::ATTACK, 9},
        {13, {1000, 0, 50, 50, 50}, kWolf, &TUnitStats::SIGHT, 2},
        {13, {0, 100, 50, 50, 50}, kWolf, &TUnitStats::ATTACK, 18, false},
        {16, {1000, 0, 1}, kWolf, &TUnitStats::SIGHT, 1},
        {16, {0, 100, 1}, kWolf, &TUnitStats::SIGHT, 4, false},
        {17, {1000, 0, 5, 100, 0, 100}, kWolf, &TUnitStats::HITPOINTS, 50 - 9},  // 100 x 4 / 100 + 5
        {17, {1000, 0, 5, 100, 0, 100}, kWolf, &TUnitStats::DEFENCE, 9 - 4},
        {17, {0, 100, 5, 100, 0, 100}, kWolf, &TUnitStats::HITPOINTS, 50, false},
        {20, {100, 100, 100, 100, 0}, kWolf, &TUnitStats::HITPOINTS, 50 - 4},
        {20, {100, 100, 100, 100, 0}, kWolf, &TUnitStats::ATTACK, 18 - 4},
        {20, {100, 100, 100, 100, 0}, kWolf, &TUnitStats::MORALE, 50 - 4 - 4},  // and the wound's loss
        {20, {100, 100, 100, 100, 0}, kSkeleton, &TUnitStats::HITPOINTS, 30, false},  // the living only
        {29, {10, 0, 100, 100}, kWolf, &TUnitStats::ACTIONPOINTS, 22 - 4},
        {29, {10, 0, 100, 100}, kWolf, &TUnitStats::HITPOINTS, 50 - 4},
        {29, {0, 1, 100, 100}, kWolf, &TUnitStats::HITPOINTS, 50, false},
        {30, {10, 0, 50, 0, 0, 0}, kWolf, &TUnitStats::ACTIONPOINTS, 11},
        {30, {0, 1, 50, 0, 0, 0}, kWolf, &TUnitStats::ACTIONPOINTS, 22, false},
        // Scaled past the 16-bit store (30000 x 32767 %), the points stop at
        // its top (then at the maximum), never wrapping to a loss.
        {30, {10, 0, INT16_MAX, 0, 0, 0}, kWolf, &TUnitStats::ACTIONPOINTS, INT16_MAX, true, 1,
         &TUnitStats::ACTIONPOINTSBASE, 30000, INT16_MAX - 30000, &TUnitStats::ACTIONPOINTS, 30000},
        {31, {1000, 0, 100, 0}, kWolf, &TUnitStats::HITPOINTS, 50 - 4},
        {31, {0, 100, 100, 0}, kWolf, &TUnitStats::HITPOINTS, 50, false},
        {34, {1000, 0, 10}, kWolf, &TUnitStats::MANA, 18 - 7},  // 18 x 4 x 10 / 100
        {34, {0, 100, 10}, kWolf, &TUnitStats::MANA, 18, false},
        // The blow of spells 41 and 42: a normal draw of mean 10 against 0,
        // or of mean 0 against 900.
        {41, {100, 0, 100, 1, 0}, kWolf, &TUnitStats::DEFENCE, 9 - 4},
        {41, {100, 0, 100, 1, 0}, kWolf, &TUnitStats::HITPOINTS, 50 - 5, true, 1, nullptr, 0, 10},
        {41, {0, 10000, 100, 1, 0}, kWolf, &TUnitStats::DEFENCE, 9, false},
        {42, {100, 0, 100, 100, 1, 0}, kWolf, &TUnitStats::ATTACK, 18 - 4},
        {42, {100, 0, 100, 100, 1, 0}, kWolf, &TUnitStats::COUNTERATTACK, 12 - 4},
        {42, {0, 10000, 100, 100, 1, 0}, kWolf, &TUnitStats::ATTACK, 18, false},
        {51, {1000, 0}, kWolf, &TUnitStats::ATTACK, 18 - 2},  // 3 - n
        {51, {1000, 0}, kWolf, &TUnitStats::DEFENCE, 9 - 2},
        {51, {0, 100}, kWolf, &TUnitStats::ATTACK, 18, false},
        {52, {1000, 0, 10, 50, 0}, kWolf, &TUnitStats::ACTIONPOINTS, 5},  // 10, then scaled to 50 %
        {52, {0, 100, 10, 50, 0}, kWolf, &TUnitStats::ACTIONPOINTS, 22, false},
        {53, {1000, 0, 0, 1}, kWolf, &TUnitStats::ACTIONPOINTS, 0},
        {53, {1000, 0, 0, 1}, kWolf, &TUnitStats::HITPOINTS, 50 - 15},  // (4 - 1) x (4 + 1)
        {53, {0, 100, 0, 1}, kWolf, &TUnitStats::ACTIONPOINTS, 22, false},
        // Area spells at the centre of their block.
        {19, {10, 0, 0, 0, 0, 50}, kWolf, &TUnitStats::COUNTERATTACK, 6, true, 1, &TUnitStats::DEFENCE, 0},
        {19, {10, 0, 0, 0, 0, 50}, kWolf, &TUnitStats::HITPOINTS, 50 - 14, true, 1, &TUnitStats::DEFENCE, 0, 7},
        {19, {10, 0, 0, 0, 0, 50}, kWolf, &TUnitStats::COUNTERATTACK, 12, false, 1, &TUnitStats::DEFENCE, 1000},
        {26, {100, 0, 0, 2, 0, 0, 3}, kWolf, &TUnitStats::DEFENCE, 9 + 4 + 2},
        {26, {100, 0, 0, 2, 0, 0, 3}, kWolf, &TUnitStats::ATTACK, 18 - 3},
        {37, {1000, 100, 0, 0, 1}, kWolf, &TUnitStats::MORALE, 50 - 10},  // an enemy's falls
        {37, {1000, 100, 0, 0, 1}, kWolf, &TUnitStats::MORALE, 50, false, 2},  // neutral: untouched
        {45, {50, 0, 0, 100}, kWolf, &TUnitStats::ACTIONPOINTS, 11},
        {45, {50, 0, 0, 100}, kWolf, &TUnitStats::HITPOINTS, 50 - 6},  // 100 x (4 + 3 - 1) / 100
        {46, {10}, kWolf, &TUnitStats::MORALE, 60},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "spell " << k.spell << " expecting " << k.after);
        // A new caster each time: the experience of a cast raises its level.
        scenario->RemoveMapObject(caster, false);
        AddCaster(1, 1);
        SetSpell(k.spell, 1, stfAnything, k.e);
        TGroup* target = AddGroup(k.owner, 6, 6, {k.prototype});
        TUnit& t = *target->Units[0];
        if (k.set) SetBase(t, k.set, k.setTo);
        if (k.set2) SetBase(t, k.set2, k.setTo2);
        const TMapSpellOutcome outcome = Cast(*caster, 0, k.spell, 6, 6);
        EXPECT_EQ(outcome.Happened, k.happened);
        EXPECT_LE(t.Effective.*k.field, k.after);
        EXPECT_GE(t.Effective.*k.field, k.after - k.spread);
        scenario->RemoveMapObject(target, false);
    }
}

TEST_F(Effects, ContestsAreDrawnForExactlyTheUnitsTheirRowsTest) {
    // Spell 9 draws for every unit that is not immune, the undead too, and
    // then changes only the living.
    SetSpell(9, 1, stfAnything, {100, 100, 1, 1, 0});
    TGroup* target = AddGroup(1, 3, 1, {kSkeleton, kWolf, kWolf});
    MakeImmune(*target->Units[2]);
    const int32_t skeletonDefence = target->Units[0]->Effective.DEFENCE, wolfDefence = target->Units[1]->Effective.DEFENCE;
    const int32_t expected = ContestDraws({{4, skeletonDefence}, {4, wolfDefence}});
    Cast(*caster, 0, 9, 3, 1);
    EXPECT_EQ(draws, expected);
    EXPECT_FALSE(target->Units[0]->HasAfterEffectOfType(9));
    EXPECT_FALSE(target->Units[2]->HasAfterEffectOfType(9));

    // Spell 7 over 5 x 5 skips neutral units without a draw and draws once
    // for a friend and once for a foe.
    SetSpell(7, 1, stfAnything, {100, 100, 100});
    TGroup* own = AddGroup(0, 7, 8, {kWolf});
    AddGroup(2, 8, 8, {kWolf, kWolf});
    TGroup* foe = AddGroup(1, 9, 8, {kWolf});
    const int32_t mo = own->Units[0]->Effective.MORALE, mf = foe->Units[0]->Effective.MORALE;
    const int32_t sevenDraws = ContestDraws({{51, mo}, {51, mf}});
    Cast(*caster, 0, 7, 8, 8);
    EXPECT_EQ(draws, sevenDraws);

    // The blow of spell 40: one normal draw per unit reached, also when it
    // does no harm.
    SetSpell(40, 1, stfAnything, {0, 10000});
    DPFrame::TRandomState s = state;
    GaussRandom(s, ((50 + 5) / 10 - 5));
    GaussRandom(s, ((50 + 5) / 10 - 5));
    const int32_t blowDraws = fighttest::DrawsBetween(state, s);
    TGroup* two = AddGroup(1, 3, 3, {kWolf, kWolf});
    const int32_t hp = two->Units[0]->Effective.HITPOINTS;
    EXPECT_FALSE(Cast(*caster, 0, 40, 3, 3).Happened);
    EXPECT_EQ(draws, blowDraws);
    EXPECT_EQ(two->Units[0]->Effective.HITPOINTS, hp);
}

TEST_F(Effects, HealingPassesOverTheGroupUntilThePoolOrTheWoundsRunOut) {
    SetSpell(1, 1, stfAnything, {1, 100});  // pool 4 x 100 / 100 + 1 = 5
    TGroup* target = AddGroup(0, 3, 1, {kWolf, kWolf, kWolf});
    SetBase(*target->Units[0], &TUnitStats::HITPOINTS, 48);
    SetBase(*target->Units[2], &TUnitStats::HITPOINTS, 45);
    EXPECT_TRUE(Cast(*caster, 0, 1, 3, 1).Happened);
    EXPECT_EQ(target->Units[0]->Effective.HITPOINTS, 50);
    EXPECT_EQ(target->Units[1]->Effective.HITPOINTS, 50);
    EXPECT_EQ(target->Units[2]->Effective.HITPOINTS, 48);
    // Nothing to heal, or no pool: the failure sound for a seen caster.
    const TMapSpellOutcome full = Cast(*caster, 0, 1, 3, 1);
    EXPECT_TRUE(full.Happened);
    const TMapSpellOutcome healed = Cast(*caster, 0, 1, 3, 1);
    EXPECT_FALSE(healed.Happened);
    EXPECT_TRUE(healed.FailureSound);
    SetSpell(1, 1, stfAnything, {-4, 100});
    SetBase(*target->Units[1], &TUnitStats::HITPOINTS, 10);
    EXPECT_FALSE(Cast(*caster, 0, 1, 3, 1).Happened);
    EXPECT_EQ(target->Units[1]->Effective.HITPOINTS, 10);
}

TEST_F(Effects, ImmunityAndTheSpellsThatReachTheImmune) {
    TGroup* target = AddGroup(1, 3, 1, {kWolf});
    TUnit& t = *target->Units[0];
    MakeImmune(t);
    // Spell 5: nothing reached, no draw, and the caster still loses E5 morale.
    SetSpell(5, 1, stfAnything, {100, 100, 5, 100, 7});
    const int32_t morale = c->Effective.MORALE;
    EXPECT_FALSE(Cast(*caster, 0, 5, 3, 1).Happened);
    EXPECT_EQ(draws, 0);
    EXPECT_EQ(c->Effective.MORALE, morale - 7);
    // Spells 11 and 49 reach the immune too.
    for (int32_t spell : {11, 49}) {
        EXPECT_TRUE(Cast(*caster, 0, spell, 3, 1).Happened) << spell;
        EXPECT_TRUE(t.HasAfterEffectOfType(spell)) << spell;
    }
    // 18 lowers the hit points of the immune to m1 % as well.
    SetSpell(18, 1, stfAnything, {50, 50, 50, 0, 0, 0, 100, 100, 100});
    EXPECT_TRUE(Cast(*caster, 0, 18, 3, 1).Happened);
    EXPECT_EQ(t.Effective.HITPOINTS, 25);
}

TEST_F(Effects, SpellsOnAnEmptySquareReachNoOne) {
    for (int32_t spell : {2, 5, 12, 36, 43, 48, 57, 60}) {
        SetSpell(spell, 1, stfAnything, {100, 100, 100, 100, 100});
        const DPFrame::TRandomState before = state;
        const TMapSpellOutcome outcome = Cast(*caster, 0, spell, 6, 6);
        EXPECT_FALSE(outcome.Happened) << spell;
        EXPECT_EQ(draws, 0) << spell;
        EXPECT_EQ(state.Low, before.Low) << spell;
    }
}

TEST_F(Effects, ConversionTakesTheGroupUnlessItHoldsAHeroOrTheContestFails) {
    SetSpell(36, 1, stfAnything, {30000, 1});
    TGroup* wolves = AddGroup(1, 3, 1, {kWolf, kWolf});
    EXPECT_TRUE(Cast(*caster, 0, 36, 3, 1).Happened);
    EXPECT_EQ(wolves->Owner, 0);
    SetSpell(36, 1, stfAnything, {0, 100});  // no power: a tie loses
    TGroup* knights = AddGroup(1, 3, 3, {kKnight});
    EXPECT_FALSE(Cast(*caster, 0, 36, 3, 3).Happened);
    EXPECT_EQ(knights->Owner, 1);
}

TEST_F(Effects, TheCasterEarnsForDamageAndForEveryDeadUnitOfEnemyGroups) {
    SetSpell(60, 2, stfAnything, {50});
    Record(60).CastingExperience = 8;
    TGroup* victim = AddGroup(1, 3, 1, {kWolf});
    TGroup* fallen = AddGroup(1, 9, 9, {kSkeleton});
    TGroup* neutral = AddGroup(2, 9, 1, {kSkeleton});
    for (TUnit* u : {victim->Units[0], fallen->Units[0], neutral->Units[0]}) {
        SetBase(*u, &TUnitStats::KillExperienceBase, 10);
        SetBase(*u, &TUnitStats::KillExperienceStep, 5);
    }
    SetBase(*fallen->Units[0], &TUnitStats::HITPOINTS, 0);
    SetBase(*neutral->Units[0], &TUnitStats::HITPOINTS, 0);
    const int32_t before = c->Base.EXPERIENCES;
    EXPECT_TRUE(Cast(*caster, 0, 60, 3, 1).Happened);
    EXPECT_TRUE(victim->Units[0]->IsDead());
    // Casting 8 x 2 / 4, damage 50 x 2 x 2 / 4, the wolf (4 x 5 + 10) x 5 / 4,
    // the skeleton that fell before 10 x 1 / 4; the neutral skeleton nothing.
    EXPECT_EQ(c->Base.EXPERIENCES - before, 4 + 50 + 37 + 2);
    EXPECT_TRUE(Cast(*caster, 0, 60, 5, 5).FailureSound);
    // A caster the viewing side does not see fails silently.
    scenario->ViewingPlayer = scenario->GetPlayer(1);
    scenario->GetPlayer(1)->Fog->Clear();
    EXPECT_FALSE(Cast(*caster, 0, 60, 5, 5).FailureSound);
}

TEST_F(Effects, ObserversLearnWithinEachSpellsRadius) {
    struct Case {
        int32_t spell;
        int32_t radius;  // -1: nobody is told
    };
    const Case cases[] = {{7, 2}, {55, 2}, {26, 1}, {38, 1}, {2, 0}, {60, 0}, {13, -1}, {33, -1}, {58, -1}};
    TPlayer& watcher = *scenario->GetPlayer(2);
    for (const Case& k : cases)
        for (int32_t d = 0; d <= 2; ++d) {
            watcher.Fog->Clear();
            watcher.Fog->SetState(6 + d, 6, fsVisible);
            watcher.ClearNotifications();
            Cast(*caster, 0, k.spell, 6, 6);
            const bool told = k.radius >= d;
            ASSERT_EQ(watcher.GetNotificationCount(), told ? 1 : 0) << k.spell << " at " << d;
            if (!told) continue;
            const TNotification* note = watcher.GetNotification(0);
            EXPECT_EQ(note->Extra, k.spell);
            EXPECT_EQ(note->X, 1);  // the caster's square
            EXPECT_EQ(note->UnitId, int32_t(c->ID));
        }
}

TEST_F(Effects, AreaSpellsTakeTheirValueFromTheOffset) {
    // 8: action points scaled and damage by the ring; the caster's own group
    // is reached like any other.
    SetSpell(8, 1, stfAnything, {100, 50, 0, 40, 20, 10});
    TGroup* centre = AddGroup(1, 6, 6, {kWolf});
    TGroup* near = AddGroup(1, 7, 7, {kWolf, kWolf});
    TGroup* far = AddGroup(2, 8, 4, {kWolf});
    TGroup* outside = AddGroup(1, 9, 6, {kWolf});
    EXPECT_TRUE(Cast(*caster, 0, 8, 6, 6).Happened);
    EXPECT_EQ(centre->Units[0]->Effective.HITPOINTS, 50 - 40 * (4 + 3 - 1) / 100);
    EXPECT_EQ(near->Units[1]->Effective.HITPOINTS, 50 - 20 * (4 + 3 - 2) / 100);
    EXPECT_EQ(near->Units[0]->Effective.ACTIONPOINTS, 11);
    EXPECT_EQ(far->Units[0]->Effective.ACTIONPOINTS, 0);
    EXPECT_EQ(outside->Units[0]->Effective.HITPOINTS, 50);
    // 55: the unmirrored tables, power against resistance at (+1, 0) and
    // (-1, 0), which a contest replay on the same order shows.
    SetSpell(55, 1, stfAnything, {0, 0, 0});
    TGroup* right = AddGroup(1, 4, 9, {kWolf});
    TGroup* left = AddGroup(1, 2, 9, {kWolf});
    const int32_t d = right->Units[0]->Effective.DEFENCE;
    ASSERT_EQ(left->Units[0]->Effective.DEFENCE, d);
    const int32_t expected = ContestDraws({{5 * 10, 2 * d}, {2 * 10, 4 * d}});
    Cast(*caster, 0, 55, 3, 9);
    EXPECT_EQ(draws, expected);
    EXPECT_EQ(S55P(1, 0), 2);
    EXPECT_EQ(S55R(1, 0), 4);
    EXPECT_EQ(S55P(-1, 0), 5);
    EXPECT_EQ(S55R(-1, 0), 2);
    EXPECT_EQ(S55P(0, 0), 10);
    EXPECT_EQ(S55R(0, 0), 1);
    EXPECT_EQ(S19(0, 0), 8);
    EXPECT_EQ(S19(2, -1), 2);
}

}  // namespace
