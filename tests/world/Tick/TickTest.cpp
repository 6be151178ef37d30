// The scenario's tick: the update pass, animations, the spell effect, dead
// units and corpses; the end of a round and the busy test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <utility>
#include <memory>
#include <vector>

#include "tests/world/Builder/ScenarioBuilder.h"
#include "tests/world/WorldFixture.h"
#include "world/City.h"
#include "world/Cosmetic.h"
#include "world/Decorations.h"
#include "world/Group.h"
#include "world/Scenario.h"

using namespace GameData;
using namespace worldtest;
using testworld::TScenarioBuilder;

namespace {

// An object whose update runs a step of the test.
class TScripted : public testworld::TTestObject {
public:
    TScripted(TScenario* scenario, int16_t x, int16_t y, std::function<void(TScripted&)> step = {})
        : TTestObject(scenario, mokDoodle, x, y), step_(std::move(step)) {}
    // The count goes up before the step runs, so an update is counted even when its step
    // rearranges the map's list. An object made without a step holds an empty function, and
    // calling that would throw, hence the check.
    void Update() override {
        ++Updates;
        if (step_) step_(*this);
    }
    int32_t Updates = 0;

private:
    std::function<void(TScripted&)> step_;
};

// An animation that finishes in its n-th update.
class TShortAnimation : public TAnimation {
public:
    TShortAnimation(TScenario* scenario, int32_t updates) : TAnimation(scenario), left_(updates) {}
    void Update() override {
        // Only the decrement that lands exactly on zero finishes the animation: from 3 the counter
        // goes 2, 1, 0, and the third update sets the flag. The start value must be at least 1,
        // since from 0 the first update gives -1 and passes the mark.
        if (--left_ == 0) Finished = 1;
    }

private:
    int32_t left_;
};

// A spell effect that hits in its impact frame and ends after its last.
class TFakeSpell : public TSpellEffect {
public:
    // The list is borrowed, so it must stay alive for as long as Apply can still be called.
    TFakeSpell(int32_t impactFrame, int32_t frames, std::vector<int32_t>* applied)
        : impact_(impactFrame), frames_(frames), applied_(applied) {}
    // True for one frame only. With impact 1 and 2 frames, the first call makes the frame 1 and
    // returns true; the second makes it 2 and returns false, and from then on IsFinished holds.
    bool Step() override { return ++frame_ == impact_; }
    bool IsFinished() const override { return frame_ >= frames_; }
    // Records the slot and harms nobody, so a test that needs dying units has to give them zero
    // hit points itself.
    void Apply(TScenario&, TGroup&, int32_t casterSlot) override { applied_->push_back(casterSlot); }

private:
    int32_t frame_ = 0, impact_, frames_;
    std::vector<int32_t>* applied_;
};

// Two human sides on an 8 by 8 map, with side 0 on turn because a scenario without a valid side on
// turn counts as busy.
struct Tick : WorldFixture {
    std::unique_ptr<TScenario> scenario;

    void SetUp() override {
        WorldFixture::SetUp();
        scenario = TScenarioBuilder().Map(8, 8).Human().Human().Build();
        scenario->PlayerOnTurn = 0;
    }
    void TearDown() override {
        // The scenario goes before the base fixture is torn down, the reverse of the order in
        // SetUp.
        scenario.reset();
        WorldFixture::TearDown();
    }
    // Builds a group whose slots follow the order of the hit points, so {0, 10, 0} puts a living
    // unit in slot 1 between two dead ones. An entry of zero makes a unit that is dead from the
    // start but stays in its slot until the scenario clears it.
    TGroup* AddGroup(uint8_t owner, int32_t squareX, int32_t squareY, std::vector<int16_t> hitPoints) {
        auto* group = new TGroup(scenario.get());
        group->Owner = owner;
        // Squares are 40 wide and the extra 20 reaches the middle: square (2, 3) becomes (100,
        // 140), the position its corpses are later checked against.
        group->X = int16_t(squareX * 40 + 20);
        group->Y = int16_t(squareY * 40 + 20);
        scenario->AddMapObject(group);
        for (int16_t hp : hitPoints) {
            auto* unit = new TUnit;
            unit->InitFromPrototype(FindUnitPrototype(kWolf));
            scenario->AddUnit(unit, true);
            // Written after the prototype has filled in its own value; UpdateStats has to follow
            // so that the effective stats agree with the base.
            unit->Base.HITPOINTS = hp;
            unit->UpdateStats();
            group->AppendSlot(unit);
            // The link runs both ways, from the slot to the unit and from the unit to its group,
            // and the helper sets each side itself.
            unit->Owner = group;
        }
        return group;
    }
    // The pointers are borrowed from the map's object list and must not be used once a later tick
    // or round may have removed the corpse.
    std::vector<TNaturalCorpse*> Corpses() const {
        std::vector<TNaturalCorpse*> corpses;
        for (TMapObject* o : scenario->MapObjects)
            if (o->Kind == mokNaturalCorpse) corpses.push_back(static_cast<TNaturalCorpse*>(o));
        return corpses;
    }
    // The dying animations of every group end.
    void EndDying() {
        // Stands in for the animation's end by resetting every group, dying or not. The dead units
        // stay in their slots; it takes the next Tick to remove them.
        for (TMapObject* o : scenario->MapObjects)
            if (o->Kind == mokGroup) {
                static_cast<TGroup*>(o)->Phase = gpNone;
                static_cast<TGroup*>(o)->AnimState = gasIdle;
            }
    }
};

}  // namespace

// The updates run down the map, at Y 20, 60, 200, 300 and 400, while the steps move, remove and
// add entries. A plain walk by index would miss an object or update one twice as soon as the
// entries shift.
TEST_F(Tick, EachListedObjectIsUpdatedOnceWhateverTheUpdatesDo) {
    // A walker going south passes the object below it; a merger removes one
    // object already updated and one not yet; a spawner queues a new object.
    auto* walker = new TScripted(scenario.get(), 100, 20, [&](TScripted& self) {
        // The first tick takes the walker from 20 to 120, past the object at 60. Its new place
        // lies ahead of the running pass, yet it must not be updated again there.
        scenario->MoveMapObject(scenario->IndexOfMapObject(&self), self.X, int16_t(self.Y + 100));
    });
    // Results for the two removed objects are kept in locals, so the checks need not read objects
    // that the merger has taken off the map.
    int32_t belowUpdates = 0;
    bool victimUpdated = false, merged = false;
    auto* below = new TScripted(scenario.get(), 100, 60, [&](TScripted&) { ++belowUpdates; });
    auto* victim = new TScripted(scenario.get(), 100, 300, [&](TScripted&) { victimUpdated = true; });
    auto* merger = new TScripted(scenario.get(), 100, 200, [&](TScripted&) {
        // The merger is updated again in the second tick, when both objects are already gone and
        // must not be removed twice.
        if (merged) return;
        scenario->RemoveMapObject(below, false);
        scenario->RemoveMapObject(victim, false);
        merged = true;
    });
    TScripted* spawned = nullptr;
    auto* spawner = new TScripted(scenario.get(), 100, 400, [&](TScripted&) {
        // Spawns once only. At Y 10 the new object lies above all the others, which is why index 0
        // is expected for it.
        if (!spawned) scenario->QueueMapObject(spawned = new TScripted(scenario.get(), 100, 10));
    });
    for (TMapObject* o : std::vector<TMapObject*>{walker, below, merger, victim, spawner}) scenario->AddMapObject(o);

    scenario->Tick(1);
    EXPECT_EQ(walker->Updates, 1);
    EXPECT_EQ(belowUpdates, 1);
    EXPECT_EQ(merger->Updates, 1);
    EXPECT_FALSE(victimUpdated);
    EXPECT_EQ(spawner->Updates, 1);
    // The queued object joins at the end of the tick, in draw order, not updated yet.
    ASSERT_NE(spawned, nullptr);
    // Five objects were added, the merger removed two and one was queued, which makes four.
    EXPECT_EQ(scenario->MapObjects.Count(), 4);
    EXPECT_EQ(scenario->IndexOfMapObject(spawned), 0);
    EXPECT_EQ(spawned->Updates, 0);
    EXPECT_EQ(scenario->PendingMapObjects.Count(), 0);
    EXPECT_EQ(scenario->UpdateCounter, 1);
    scenario->Tick(2);
    EXPECT_EQ(walker->Updates, 2);
    EXPECT_EQ(spawner->Updates, 2);
    EXPECT_EQ(spawned->Updates, 1);
}

TEST_F(Tick, FinishedAnimationsLeaveInTheTickTheyFinish) {
    auto* quick = new TShortAnimation(scenario.get(), 1);
    auto* slow = new TShortAnimation(scenario.get(), 3);
    scenario->AddMapObject(quick);
    scenario->AddMapObject(slow);
    // Cleared by hand so that a later 1 can only come from a tick. It stays 0 after the first
    // tick, as the slow animation has two updates to go, and turns 1 by the third, when the last
    // one has left.
    scenario->NoAnimationRunning = 0;
    scenario->Tick(1);
    EXPECT_EQ(scenario->IndexOfMapObject(quick), -1);
    EXPECT_GE(scenario->IndexOfMapObject(slow), 0);
    EXPECT_EQ(scenario->NoAnimationRunning, 0);
    scenario->Tick(2);
    scenario->Tick(3);
    EXPECT_EQ(scenario->MapObjects.Count(), 0);
    EXPECT_EQ(scenario->NoAnimationRunning, 1);
}

// Death goes in stages: CheckDeaths puts the group into gpDie and marks deaths as pending, a tick
// leaves the units alone while that phase lasts, and the first tick after it removes units and
// group and leaves a corpse for each unit.
TEST_F(Tick, ThreeUnitsDyingTogetherLeaveThreeCorpsesAndNoSelection) {
    // A fixed draw makes the corpse lifetimes predictable, so the object has to live until the
    // second tick has created the corpses.
    TScopedCosmeticGenerator random([] { return 3; });
    TGroup* group = AddGroup(1, 2, 3, {0, 0, 0});
    group->Direction = 2;
    // A unit killed by script leaves a corpse with lifetime -1, the value that rounds do not count
    // down.
    group->Units[1]->KilledByScript = 1;
    scenario->GetPlayer(0)->SelectedObject = group;
    scenario->GetPlayer(1)->SelectedObject = group;
    scenario->CheckDeaths();
    EXPECT_EQ(group->Phase, gpDie);
    EXPECT_TRUE(scenario->DeathsPending);
    EXPECT_TRUE(scenario->IsBusy());
    // Nothing goes while the group is still to die.
    scenario->Tick(1);
    EXPECT_EQ(scenario->Units.Count(), 3);
    EndDying();
    scenario->Tick(2);
    EXPECT_FALSE(scenario->DeathsPending);
    EXPECT_EQ(scenario->Units.Count(), 0);
    const std::vector<TNaturalCorpse*> corpses = Corpses();
    ASSERT_EQ(corpses.size(), 3u);
    std::multiset<int32_t> lifetimes;
    for (const TNaturalCorpse* c : corpses) {
        EXPECT_EQ(c->Layer, kCorpseLayer);
        EXPECT_EQ(c->X, 100);
        EXPECT_EQ(c->Y, 140);
        EXPECT_EQ(c->Sprite->ID, uint32_t(SetSprite(ussMapDeath, 2)));
        EXPECT_EQ(c->Frame, 0);
        lifetimes.insert(c->Lifetime);
    }
    // The draw of 3 gives 3 % 4 = 3, so the two ordinary corpses get kCorpseRounds + 1. A multiset
    // suits the comparison because equal lifetimes must both count while the order of the corpses
    // does not matter.
    const int32_t natural = 3 % 4 + kCorpseRounds - 2;
    EXPECT_EQ(lifetimes, (std::multiset<int32_t>{-1, natural, natural}));
    // Only the corpses are left: the emptied group is off the map, so a selection still pointing
    // at it would be stale.
    EXPECT_EQ(scenario->MapObjects.Count(), 3);
    EXPECT_EQ(scenario->GetPlayer(0)->SelectedObject, nullptr);
    EXPECT_EQ(scenario->GetPlayer(1)->SelectedObject, nullptr);
}

// Here the removal is called directly, with no dying phase before it. The survivor moves up from
// slot 1 to slot 0.
TEST_F(Tick, ALivingGroupLosesItsDeadUnitsAndLooseDeadUnitsGo) {
    TGroup* group = AddGroup(1, 4, 4, {0, 10, 0});
    TUnit* living = group->Units[1];
    auto* loose = new TUnit;
    loose->InitFromPrototype(FindUnitPrototype(kWolf));
    loose->Base.HITPOINTS = 0;
    loose->UpdateStats();
    scenario->AddUnit(loose, true);
    // A loose unit is listed in the pool and here as well, and has to leave both, or a deleted
    // unit would stay reachable through the other list.
    scenario->LooseUnits.Add(loose);
    scenario->RemoveDeadUnits();
    EXPECT_EQ(group->GetUnitCount(), 1);
    EXPECT_EQ(group->Units[0], living);
    // Three units were dead, but the loose one stood in no group and leaves no corpse.
    EXPECT_EQ(Corpses().size(), 2u);
    // The dead loose unit is deleted and unlisted.
    EXPECT_EQ(scenario->Units.Count(), 1);
    EXPECT_EQ(scenario->LooseUnits.Count(), 0);
}

TEST_F(Tick, ACitysDeadLeaveWithoutCorpsesAndDeadCiviliansAreUnlisted) {
    auto* city = new TCity(scenario.get());
    city->X = 220;
    city->Y = 220;
    scenario->AddMapObject(city);
    city->SetRowCount(1);
    // Only makes the unit and does not add it to the scenario; the final count relies on the
    // city's own add calls to enter it in the pool.
    auto unit = [&](int16_t hp) {
        auto* u = new TUnit;
        u->InitFromPrototype(FindUnitPrototype(kWolf));
        u->Base.HITPOINTS = hp;
        u->UpdateStats();
        return u;
    };
    ASSERT_TRUE(city->AddDefender(0, unit(10), true, true, false));
    ASSERT_TRUE(city->AddDefender(0, unit(0), true, true, false));
    city->AddOtherUnit(unit(0), true, true, false);
    city->AddOtherUnit(unit(10), true, true, false);
    city->AddCivilianUnit(unit(0), true, true, false);
    scenario->RemoveDeadUnits();
    EXPECT_EQ(Corpses().size(), 0u);
    // Five units went in, three of them dead, so two remain.
    EXPECT_EQ(scenario->Units.Count(), 2);
    EXPECT_FALSE(city->GarrisonAt(0)->IsDead());
    // A fallen defender leaves its garrison slot empty, whereas the lists of other and civilian
    // units shrink.
    EXPECT_EQ(city->GarrisonAt(1), nullptr);
    ASSERT_EQ(city->OtherUnits.Count(), 1);
    EXPECT_FALSE(city->OtherUnits[0]->IsDead());
    EXPECT_EQ(city->CivilianUnits.Count(), 0);
}

TEST_F(Tick, ASpellWaitsForTheDeadAndHitsThroughTheGroupThatCast) {
    std::vector<int32_t> applied;
    TGroup* caster = AddGroup(0, 1, 1, {10, 10});
    TGroup* victim = AddGroup(1, 3, 1, {0});
    auto spell = std::make_unique<TFakeSpell>(1, 2, &applied);
    spell->GroupId = caster->ID;
    // The caster is the group's second unit, so the scenario must turn this ID into slot 1 before
    // it calls Apply.
    spell->CasterId = caster->Units[1]->ID;
    scenario->SetSpellEffect(std::move(spell));
    // The command stays pending while the effect runs; its end hands the player a follow-up
    // command that carries crDone.
    scenario->GetPlayer(0)->SetResult(crPending);

    scenario->Tick(1);  // the impact
    EXPECT_EQ(applied, std::vector<int32_t>{1});
    // The fake spell deals no damage. The victim has had zero hit points from the start and begins
    // to die only through this call.
    scenario->CheckDeaths();  // as the spell's application does
    EXPECT_EQ(victim->Phase, gpDie);
    scenario->Tick(2);  // finished, but a group is dying
    ASSERT_NE(scenario->SpellEffect, nullptr);
    EXPECT_FALSE(scenario->GetPlayer(0)->HasCommand());
    EndDying();
    scenario->Tick(3);
    EXPECT_EQ(scenario->SpellEffect, nullptr);
    EXPECT_EQ(Corpses().size(), 1u);
    const TPlayerCommand done = scenario->GetPlayer(0)->TakeCommand();
    EXPECT_EQ(done.Kind(), pckFollowUp);
    EXPECT_EQ(done.Words[1], crDone);
}

TEST_F(Tick, ASpellWhoseCasterIsGoneAppliesNothingAndStillEnds) {
    std::vector<int32_t> applied;
    TGroup* caster = AddGroup(0, 1, 1, {10});
    // Impact and end fall in the same frame, so the second tick meets both: the missing caster
    // must cancel the hit without holding up the end.
    auto spell = std::make_unique<TFakeSpell>(2, 2, &applied);
    spell->GroupId = caster->ID;
    spell->CasterId = 4242;  // not in the group
    scenario->SetSpellEffect(std::move(spell));
    scenario->Tick(1);
    scenario->Tick(2);
    EXPECT_TRUE(applied.empty());
    EXPECT_EQ(scenario->SpellEffect, nullptr);
    EXPECT_EQ(scenario->GetPlayer(0)->TakeCommand().Kind(), pckFollowUp);
    // Nor when the group that cast has left the map.
    auto again = std::make_unique<TFakeSpell>(1, 1, &applied);
    // Both IDs are copied while the group is still on the map, so the spell names a real caster
    // that then disappears.
    again->GroupId = caster->ID;
    again->CasterId = caster->Units[0]->ID;
    scenario->RemoveMapObject(caster, false);
    scenario->SetSpellEffect(std::move(again));
    scenario->Tick(3);
    EXPECT_TRUE(applied.empty());
    EXPECT_EQ(scenario->SpellEffect, nullptr);
}

TEST_F(Tick, CorpsesAgeByRoundsAndASelectedOneIsLetGo) {
    std::map<int32_t, TNaturalCorpse*> corpses;
    for (int32_t lifetime : {2, 1, 0, -1}) {
        auto* corpse = new TNaturalCorpse(scenario.get());
        corpse->Lifetime = lifetime;
        // The size before the insertion serves as a running index, giving X 20, 60, 100 and 140.
        corpse->X = int16_t(20 + 40 * corpses.size());
        scenario->AddMapObject(corpse);
        corpses[lifetime] = corpse;
    }
    // Lifetime 1 runs out in the first round, so this selection has to be dropped with the corpse.
    scenario->GetPlayer(1)->SelectedObject = corpses[1];
    const int16_t turn = scenario->Turn;
    scenario->LastDrawnLayers = 7;
    scenario->NewRound();
    EXPECT_EQ(scenario->Turn, turn + 1);
    EXPECT_EQ(scenario->LastDrawnLayers, 0);
    // One round turns 2 into 1 and removes the corpses that had 1 and 0, while -1 is left alone:
    // two remain.
    EXPECT_EQ(scenario->MapObjects.Count(), 2);
    EXPECT_EQ(scenario->GetPlayer(1)->SelectedObject, nullptr);
    EXPECT_EQ(corpses[2]->Lifetime, 1);
    // The first of these rounds removes the corpse now at 1; the other shows that -1 is still not
    // counted down.
    scenario->NewRound();
    scenario->NewRound();
    ASSERT_EQ(scenario->MapObjects.Count(), 1);
    EXPECT_EQ(scenario->MapObjects[0], corpses[-1]);
    EXPECT_EQ(corpses[-1]->Lifetime, -1);
}

TEST_F(Tick, BusyWithoutASideOnTurnWhileACommandRunsOrDeathsWait) {
    TPlayer* side = scenario->GetPlayer(0);
    side->SetResult(crDone);
    EXPECT_FALSE(scenario->IsBusy());
    side->SetResult(crPending);
    EXPECT_TRUE(scenario->IsBusy());
    // Replaces crPending, so that the pending deaths alone must make the scenario busy.
    side->SetResult(crNoActionPoints);
    scenario->DeathsPending = 1;
    EXPECT_TRUE(scenario->IsBusy());
    scenario->DeathsPending = 0;
    scenario->PlayerOnTurn = -1;
    EXPECT_TRUE(scenario->IsBusy());
    // Only two sides were built, so index 5 names nobody, just like -1.
    scenario->PlayerOnTurn = 5;
    EXPECT_TRUE(scenario->IsBusy());
}

namespace {

// Units start out owned by the fixture and pass to the scenario only when a placement succeeds. A
// refused unit therefore stays in the list here and is still freed.
struct Placement : Tick {
    TUnit* NewUnit(bool hero = false, uint32_t id = 0) {
        auto* unit = new TUnit;
        unit->InitFromPrototype(FindUnitPrototype(hero ? kKnight : kWolf));
        unit->ID = id;
        made.emplace_back(unit);
        return unit;
    }
    // The unit now belongs to the scenario.
    void Placed(TUnit* unit) {
        // Skipping this after a successful placement would leave two owners and free the unit
        // twice. The released entry stays behind as a null pointer, which does no harm.
        for (auto& u : made)
            if (u.get() == unit) u.release();
    }
    // A cost of 255 closes a square to placement; Open writes 1 to make it usable again.
    void Block(int32_t x, int32_t y) { scenario->RuntimeMoveCosts[size_t(scenario->SquareIndex(x, y))] = 255; }
    void BlockAll() { std::fill(scenario->RuntimeMoveCosts.begin(), scenario->RuntimeMoveCosts.end(), 255); }
    void Open(int32_t x, int32_t y) { scenario->RuntimeMoveCosts[size_t(scenario->SquareIndex(x, y))] = 1; }
    std::pair<int32_t, int32_t> SquareOf(const TUnit* unit) const {
        const TGroup* group = unit->GetGroup();
        // A unit without a group gives (-1, -1), which cannot match a square on the map.
        return group ? std::pair{group->SquareX(), group->SquareY()} : std::pair{-1, -1};
    }
    std::vector<std::unique_ptr<TUnit>> made;
};

}  // namespace

TEST_F(Placement, NearestSquareRingByRingFirstOfEqualsInScanOrder) {
    TUnit* first = NewUnit();
    scenario->PlaceUnitNear(1, 4, 4, first, false, true, true, false);
    Placed(first);
    EXPECT_EQ(SquareOf(first), (std::pair{4, 4}));
    EXPECT_EQ(first->GetGroup()->Owner, 1);
    EXPECT_EQ(scenario->FindUnitById(first->ID), first);

    // Ring 1 and the nearer squares of ring 2 closed: of two squares at
    // distance^2 5, the one on the earlier row.
    BlockAll();
    // Seen from (4, 4), this square is 1 column and 2 rows away and the next one 2 columns and 1
    // row, so both give 1 + 4 = 5. The later row is opened first to show that the order of opening
    // does not decide.
    Open(3, 6);
    Open(2, 3);
    TUnit* second = NewUnit();
    scenario->PlaceUnitNear(1, 4, 4, second, false, true, true, false);
    Placed(second);
    EXPECT_EQ(SquareOf(second), (std::pair{2, 3}));

    // No square anywhere: refused, nothing changed.
    BlockAll();
    TUnit* third = NewUnit();
    const int32_t objects = scenario->MapObjects.Count();
    try {
        scenario->PlaceUnitNear(1, 4, 4, third, false, true, true, false);
        // Reached only if the call returns without throwing, which would otherwise pass unnoticed.
        ADD_FAILURE() << "placed";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "There is no place for new unit in scenario!");
    }
    EXPECT_EQ(scenario->MapObjects.Count(), objects);
    EXPECT_EQ(scenario->FindUnitById(third->ID), nullptr);
}

TEST_F(Placement, JoiningAnOwnGroupButNeverASecondHero) {
    TUnit* hero = NewUnit(true);
    scenario->PlaceUnitNear(0, 3, 3, hero, true, true, true, false);
    Placed(hero);
    TUnit* soldier = NewUnit();
    scenario->PlaceUnitNear(0, 3, 3, soldier, true, true, true, false);
    Placed(soldier);
    EXPECT_EQ(soldier->GetGroup(), hero->GetGroup());
    TUnit* secondHero = NewUnit(true);
    scenario->PlaceUnitNear(0, 3, 3, secondHero, true, true, true, false);
    Placed(secondHero);
    EXPECT_NE(secondHero->GetGroup(), hero->GetGroup());
    const auto [x, y] = SquareOf(secondHero);
    // The larger of the two offsets is the ring number, so any of the eight squares around (3, 3)
    // will do.
    EXPECT_EQ(std::max(std::abs(x - 3), std::abs(y - 3)), 1);
    // Another side's group is not joined; without join no group is.
    TUnit* stranger = NewUnit();
    scenario->PlaceUnitNear(1, 3, 3, stranger, true, true, true, false);
    Placed(stranger);
    EXPECT_NE(stranger->GetGroup(), hero->GetGroup());
    TUnit* apart = NewUnit();
    scenario->PlaceUnitNear(0, 3, 3, apart, false, true, true, false);
    Placed(apart);
    EXPECT_NE(apart->GetGroup(), hero->GetGroup());
}

TEST_F(Placement, AreaSquaresOffTheMapOrImpassableAreSkipped) {
    TArea area;
    // The map's columns run from 0 to 7, so -1 and 9 lie outside it. With (2, 0) blocked, (5, 0)
    // is the one square of the area left to use.
    for (TField f : {TField{-1, 0}, TField{2, 0}, TField{5, 0}, TField{9, 1}}) area.InsertField(f);
    Block(2, 0);
    TUnit* unit = NewUnit();
    scenario->PlaceUnitInArea(unit, 1, false, true, true, false, area);
    Placed(unit);
    EXPECT_EQ(SquareOf(unit), (std::pair{5, 0}));
    // No square of the area can take it: around the last square, (9, 1)
    // off the map, so the nearest square on it.
    Block(5, 0);
    TUnit* next = NewUnit();
    scenario->PlaceUnitInArea(next, 1, false, true, true, false, area);
    Placed(next);
    EXPECT_EQ(SquareOf(next), (std::pair{7, 1}));
    // An empty area: around (0, 0).
    TUnit* last = NewUnit();
    scenario->PlaceUnitInArea(last, 1, false, true, true, false, TArea());
    Placed(last);
    EXPECT_EQ(SquareOf(last), (std::pair{0, 0}));
}
