// Who may cast a map spell where, who learns that one was cast, and the cast
// command from its checks through the tick to its follow-up.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "tests/rules/MapSpellFixture.h"
#include "world/City.h"
#include "world/Commands.h"
#include "world/Fog.h"
#include "world/Player.h"

using namespace GameData;
using namespace mapspelltest;

namespace {

// One selected group of side 0 at (5, 5) that knows spells 1, 2 and 33. Spell 3 is left out on
// purpose: later tests use it as the one not known.
struct Targeting : MapSpellFixture {
    void SetUp() override {
        MapSpellFixture::SetUp();
        caster = AddGroup(0, 5, 5);
        Select(*caster);
        for (int32_t id : {1, 2, 33}) Teach(*caster->Units[0], id);
    }
    // The slot is an index into the active group, not a unit ID.
    bool Can(int32_t spellId, int32_t x, int32_t y, int32_t slot = 0) {
        return CanCastSpellAt(*scenario, slot, spellId, x, y);
    }
};

TEST_F(Targeting, TheReachIsTheExactDistanceOfLevelPlusTwo) {
    struct Case {
        int16_t level;
        int32_t dx, dy;
        bool reached;
    };
    // Level 3 reaches 5: (3, 4) is exactly 5 away, (4, 4) is 5.66. Level 0 reaches 2, so (2, 1) at
    // 2.24 is out. Level -2 reaches 0, the caster's own square. Level -3 gives -1 and refuses even
    // that, which a plain comparison of squares would miss, since (-1) x (-1) = 1 is more than 0.
    const Case cases[] = {{3, 3, 4, true},  {3, 4, 4, false}, {3, -5, 0, true}, {3, 0, 6, false},
                          {0, 2, 0, true},  {0, 2, 1, false}, {0, -1, -1, true}, {-2, 0, 0, true},
                          {-3, 0, 0, false}};
    for (const Case& c : cases) {
        // A required level below the lowest case leaves distance as the sole reason for a refusal.
        Record(1).RequiredLevel = -5;
        SetBase(*caster->Units[0], &TUnitStats::LEVEL, c.level);
        EXPECT_EQ(Can(1, 5 + c.dx, 5 + c.dy), c.reached) << c.level << " " << c.dx << "," << c.dy;
    }
}

TEST_F(Targeting, EachFlagAcceptsItsTargetsAndSeenMattersForFoes) {
    SetBase(*caster->Units[0], &TUnitStats::LEVEL, 4);  // (-1, 5) lies in reach
    TGroup* enemy = AddGroup(1, 6, 5);
    TGroup* neutral = AddGroup(2, 4, 5);
    AddGroup(0, 5, 6);
    enemy->Seen = neutral->Seen = 0;
    struct Square {
        int32_t x, y;
    };
    const Square enemySq{6, 5}, neutralSq{4, 5}, friendSq{5, 6}, self{5, 5}, empty{5, 4};
    const Square offMap{-1, 5};
    struct Case {
        int32_t flags;
        Square square;
        // The two differ just for enemies and neutrals. An unseen enemy does not pass as empty
        // ground either: with both flags set its square is still refused.
        bool unseen, seen;  // with the foreign groups unseen, then seen
    };
    const Case cases[] = {
        {stfEnemies, enemySq, false, true},   {stfEnemies, neutralSq, false, false},
        {stfNeutrals, neutralSq, false, true}, {stfNeutrals, enemySq, false, false},
        {stfFriends, friendSq, true, true},   {stfFriends, self, true, true},
        {stfFriends, enemySq, false, false},  {stfSelf, self, true, true},
        {stfSelf, friendSq, false, false},    {stfEmptyGround, empty, true, true},
        {stfEmptyGround, friendSq, false, false}, {stfEmptyGround, offMap, false, false},
        {stfAnything, offMap, true, true},    {stfEnemies | stfEmptyGround, enemySq, false, true},
        {stfEnemies | stfEmptyGround, empty, true, true}, {0, empty, false, false},
    };
    // Flags 0 accept no square, while stfAnything accepts even one off the map. Reach still
    // applies to both, hence the raised level above.
    for (const Case& c : cases) {
        SetSpell(1, 1, c.flags, {});
        enemy->Seen = neutral->Seen = 0;
        EXPECT_EQ(Can(1, c.square.x, c.square.y), c.unseen) << c.flags << " at " << c.square.x << "," << c.square.y;
        enemy->Seen = neutral->Seen = 1;
        EXPECT_EQ(Can(1, c.square.x, c.square.y), c.seen) << c.flags << " at " << c.square.x << "," << c.square.y;
    }
}

// One condition is broken at a time and put right again before the next, so each refusal has a
// single cause. Keep that order when adding a condition.
TEST_F(Targeting, TheCasterMustPayKnowAndStandInTheActiveGroup) {
    EXPECT_TRUE(Can(1, 5, 5));
    EXPECT_FALSE(Can(1, 5, 5, 1));  // an empty slot
    EXPECT_FALSE(Can(3, 5, 5));     // not known
    EXPECT_FALSE(Can(62, 5, 5));    // no map spell
    EXPECT_FALSE(Can(0, 5, 5));
    Record(1).ManaCost = 1000;
    EXPECT_FALSE(Can(1, 5, 5));
    Record(1).ManaCost = 0;
    Record(1).RequiredLevel = 9;
    EXPECT_FALSE(Can(1, 5, 5));
    Record(1).RequiredLevel = 1;
    scenario->GetPlayer(0)->SelectObject(nullptr);
    EXPECT_FALSE(Can(1, 5, 5));
    Select(*caster);
    // The group is still selected by side 0, but the question is asked for the side on turn.
    scenario->PlayerOnTurn = 1;
    EXPECT_FALSE(Can(1, 5, 5));
}

TEST_F(Targeting, RevealingNeedsOnlyThePriceAndFarSquaresStayExact) {
    // Flags 0 would refuse any square for another spell. Spell 33 skips both the target and the
    // distance test, even off the map, and is held back by its costs.
    SetSpell(33, 1, 0, {});
    for (auto [x, y] : std::vector<std::pair<int32_t, int32_t>>{{5, 5}, {100, 100}, {-40, 3}, {INT_MAX, INT_MIN}})
        EXPECT_TRUE(Can(33, x, y)) << x << "," << y;
    Record(33).ActionPointCost = 1000;
    EXPECT_FALSE(Can(33, 5, 5));
    // Far squares are out of reach, never a wrapped distance.
    for (auto [x, y] : std::vector<std::pair<int32_t, int32_t>>{
             {INT_MAX, 5}, {INT_MIN, 5}, {5, INT_MAX}, {INT_MAX, INT_MAX}, {5 + 65536, 5}})
        EXPECT_FALSE(Can(1, x, y)) << x << "," << y;
}

TEST_F(Targeting, ACitysVisitingGroupIsNoCasterUntilItStepsOut) {
    auto* city = new TCity(scenario.get());
    city->X = 5 * kSquareSize + 20;
    city->Y = 9 * kSquareSize + 20;
    city->Owner = 0;
    scenario->AddMapObject(city);
    TUnit* visitor = caster->Units[0];
    // The unit is moved between groups, not copied, so the visitor pointer stays good through the
    // whole test.
    caster->RemoveUnitByPointer(visitor, false, false);
    city->VisitingGroup->SetOwner(0);
    city->VisitingGroup->AddUnit(visitor, false, false, false);
    scenario->GetPlayer(0)->SelectObject(city);
    // Selecting the city makes its visiting group the active one. Without this check the refusals
    // below could come from having no active group at all.
    ASSERT_EQ(scenario->GetPlayer(0)->GetActiveGroup(), city->VisitingGroup.get());
    TGroup& group = *city->VisitingGroup;
    // Off the map it is never updated, so its cast could not play: the test
    // and the command both refuse it, on its own square ("Self") and on a
    // friend's next to the city ("Friends").
    SetSpell(1, 1, stfFriends | stfSelf, {});
    TGroup* friends = AddGroup(0, 6, 9);
    for (auto [x, y] : std::vector<std::pair<int32_t, int32_t>>{{group.SquareX(), group.SquareY()}, {6, 9}}) {
        EXPECT_FALSE(Can(1, x, y)) << x << "," << y;
        EXPECT_FALSE(CastSpell(*scenario, *scenario->GetPlayer(0), visitor->ID, 1, x, y)) << x << "," << y;
    }
    // A refused command must not leave an effect behind, or it would look like a cast in progress.
    EXPECT_EQ(scenario->SpellEffect, nullptr);
    // The same unit in a group on the map casts at the friend.
    city->VisitingGroup->RemoveUnitByPointer(visitor, false, false);
    friends->AddUnit(visitor, false, false, false);
    scenario->GetPlayer(0)->SelectObject(friends);
    // The group already had a unit of its own, so the visitor's slot has to be looked up instead
    // of assuming 0.
    EXPECT_TRUE(Can(1, 6, 9, IndexOfUnitInGroup(friends, visitor->ID)));
    EXPECT_TRUE(CastSpell(*scenario, *scenario->GetPlayer(0), visitor->ID, 1, 6, 9));
}

TEST_F(Targeting, ObserversAreToldOnceAndOnlyForSquaresOfTheMap) {
    // Each side sees one square: side 0 two of the area, side 1 one, side 2
    // one just outside it.
    auto see = [&](int32_t player, int32_t x, int32_t y) {
        scenario->GetPlayer(player)->Fog->SetState(x, y, fsVisible);
    };
    // Cleared first so that sight from elsewhere cannot add observers.
    for (int32_t p = 0; p < 3; ++p) scenario->GetPlayer(p)->Fog->Clear();
    see(0, 0, 0);
    see(0, 2, 2);
    see(1, 1, 0);
    see(2, 3, 0);
    // Radius 2 around the centre (0, 0), given last. Much of that area lies off the map and must
    // be skipped. The 7 and 8 are what the note reports as its position, separate from the centre.
    NotifySpellSeen(*scenario, 2, 17, 1234, 7, 8, 0, 0);
    for (int32_t p = 0; p < 3; ++p) {
        TPlayer& player = *scenario->GetPlayer(p);
        ASSERT_EQ(player.GetNotificationCount(), p == 2 ? 0 : 1) << p;
        if (p == 2) continue;
        const std::unique_ptr<TNotification> note = player.PopNotification();
        EXPECT_EQ(note->Kind, 2);
        EXPECT_EQ(note->X, 7);
        EXPECT_EQ(note->Y, 8);
        EXPECT_EQ(note->UnitId, 1234);
        EXPECT_EQ(note->Extra, 17);
    }
    // Radius 0 watches the centre alone.
    NotifySpellSeen(*scenario, 0, 1, 1, 0, 0, 1, 0);
    // Side 0 is back at zero because its first note was popped above. It sees (0, 0) but not the
    // centre (1, 0), which side 1 does see.
    EXPECT_EQ(scenario->GetPlayer(0)->GetNotificationCount(), 0);
    EXPECT_EQ(scenario->GetPlayer(1)->GetNotificationCount(), 1);
}

// ---- the command ----

struct CastCommand : Targeting {
    // Each tick gets a later time than the one before, across several calls within a test.
    void Tick() { scenario->Tick(++clock); }
    // Ticks until the side's slot holds a follow-up; its result (-1 after the bound).
    int32_t RunUntilFollowUp(int32_t bound = 2000) {
        TPlayer& side = *scenario->GetPlayer(0);
        for (int i = 0; i < bound; ++i) {
            Tick();
            // Taking the command empties the slot. Commands of other kinds are dropped while
            // waiting.
            if (side.HasCommand()) {
                const TPlayerCommand c = side.TakeCommand();
                if (c.Kind() == pckFollowUp) return c.Words[1];
            }
        }
        return -1;
    }
    int32_t clock = 0;
};

TEST_F(CastCommand, RefusedCastsChangeNothing) {
    TUnit* unit = caster->Units[0];
    TGroup* other = AddGroup(1, 6, 6);
    const int32_t id = int32_t(unit->ID);
    struct Case {
        int32_t caster, spell, x, y;
        const char* why;
    };
    const Case cases[] = {
        {id + 1000, 1, 5, 5, "no such caster"},  {int32_t(other->Units[0]->ID), 1, 5, 5, "not in the active group"},
        {id, 0, 5, 5, "spell 0"},                 {id, 62, 5, 5, "no map spell"},
        {id, 3, 5, 5, "not known"},               {id, 1, 9, 9, "out of reach"},
        {id, 33, 40000, 5, "beyond 16 bits"},     {id, 33, 5, INT_MIN, "beyond 16 bits"},
    };
    TPlayer& side = *scenario->GetPlayer(0);
    // The group must stay idle after each refusal, or the next case would be refused for being
    // busy instead of for its own reason. The last two cases use spell 33, which has no distance
    // limit, so the coordinate range alone stops them: 40000 is above 32767.
    for (const Case& c : cases) {
        EXPECT_FALSE(CastSpell(*scenario, side, c.caster, c.spell, c.x, c.y)) << c.why;
        EXPECT_EQ(caster->Spell, nullptr) << c.why;
        EXPECT_EQ(caster->Phase, gpNone) << c.why;
    }
    // This cast is valid in every other respect, so the turn alone refuses it.
    scenario->PlayerOnTurn = 1;
    EXPECT_FALSE(CastSpell(*scenario, side, id, 1, 5, 5)) << "not on turn";
}

TEST_F(CastCommand, AnAcceptedCastPaysAppliesAndEndsWithAFollowUp) {
    SetSpell(12, 1, stfFriends, {});
    Record(12).ManaCost = 3;
    Record(12).ActionPointCost = 2;
    TUnit* unit = caster->Units[0];
    Teach(*unit, 12);
    // The wound makes the healing visible: spell 12 must bring the unit from 7 back to its
    // maximum.
    SetBase(*unit, &TUnitStats::HITPOINTS, 7);
    // Read before the command, so the differences below hold whenever the price is taken.
    const int32_t mana = unit->Effective.MANA, points = unit->Effective.ACTIONPOINTS;
    ASSERT_TRUE(CastSpell(*scenario, *scenario->GetPlayer(0), unit->ID, 12, 5, 5));
    EXPECT_EQ(caster->Phase, gpPrepareSpell);
    ASSERT_NE(caster->Spell, nullptr);
    EXPECT_EQ(caster->Spell->SpellId, 12);
    EXPECT_EQ(caster->Spell->CasterId, uint32_t(unit->ID));
    // A second cast waits for the first to end.
    EXPECT_FALSE(CastSpell(*scenario, *scenario->GetPlayer(0), unit->ID, 12, 5, 5));
    WaitUntilPrepared(*caster);
    EXPECT_EQ(RunUntilFollowUp(), crDone);
    EXPECT_EQ(scenario->SpellEffect, nullptr);
    // The price is paid once. The refused second cast must not charge another 3.
    EXPECT_EQ(unit->Effective.MANA, mana - 3);
    EXPECT_EQ(unit->Effective.ACTIONPOINTS, points - 2);
    EXPECT_EQ(unit->Effective.HITPOINTS, unit->Effective.HitPointsMax());
}

}  // namespace
