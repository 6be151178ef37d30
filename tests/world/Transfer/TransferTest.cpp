// The campaign transfer: collecting a won mission's units, the next
// mission's own and required units, the choice, the record and placing.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <tuple>
#include <vector>

#include "tests/world/Builder/ScenarioBuilder.h"
#include "tests/world/WorldFixture.h"
#include "world/Group.h"
#include "world/Scenario.h"
#include "world/Transfer.h"

using namespace GameData;
using namespace worldtest;
using testworld::TScenarioBuilder;

namespace {

// Keeps the order of the list, so comparing the result checks the sequence as well as the members.
std::vector<uint32_t> Ids(const Data::TDataList<TUnit>& list) {
    std::vector<uint32_t> ids;
    for (const TUnit* unit : list.List) ids.push_back(unit->ID);
    return ids;
}

struct Transfer : WorldFixture {
    std::unique_ptr<TScenario> scenario;
    TTransfer transfer;

    void SetUp() override {
        WorldFixture::SetUp();
        scenario = TScenarioBuilder().Map(8, 8).Human().Human().Build();
    }
    void TearDown() override {
        // Units still held by the transfer are let go first, then the scenario with its own, both
        // before the base fixture ends.
        transfer.Clear();
        scenario.reset();
        WorldFixture::TearDown();
    }

    // The caller must hand the returned unit to a list or to the scenario, which then owns it.
    TUnit* NewUnit(int32_t prototype, uint32_t id) {
        auto* unit = new TUnit;
        unit->InitFromPrototype(FindUnitPrototype(prototype));
        unit->ID = id;
        return unit;
    }
    // A unit in the pool, standing in a group of the owner at the square.
    TUnit* UnitInGroup(TGroup*& group, uint8_t owner, uint32_t id, int32_t prototype = kWolf) {
        // The first call with a null pointer creates the group and stores it for the caller; later
        // calls add to the same group, and their owner argument is then ignored.
        if (!group) {
            group = new TGroup(scenario.get());
            group->Owner = owner;
            group->X = 20;
            group->Y = 20;
            scenario->AddMapObject(group);
        }
        TUnit* unit = NewUnit(prototype, id);
        scenario->AddUnit(unit, false);
        group->AppendSlot(unit);
        unit->Owner = group;
        return unit;
    }
    // Adds a unit that belongs to the scenario but stands in no group, entered in both the pool
    // and the loose list.
    TUnit* LooseUnit(uint32_t id, int32_t prototype = kWolf) {
        TUnit* unit = NewUnit(prototype, id);
        scenario->AddUnit(unit, false);
        scenario->LooseUnits.Add(unit);
        return unit;
    }
};

}  // namespace

TEST_F(Transfer, CollectsTheLivingUnitsOfTheSideRestoredInPoolOrder) {
    TGroup *side1 = nullptr, *side0 = nullptr;
    TUnit* tired = UnitInGroup(side1, 1, 3000);
    TUnit* dead = UnitInGroup(side1, 1, 3001);
    TUnit* fresh = UnitInGroup(side1, 1, 3002, kKnight);
    UnitInGroup(side0, 0, 2000);
    TAfterEffect effect{};
    effect.Type = 30;
    effect.TurnsLeft = 4;
    // Makes the effective attack differ from the base, so that the later comparison proves the
    // effect was really removed.
    effect.Modifiers.ATTACK = 7;
    tired->AddAfterEffect(effect);
    // Hit points, mana and morale are all moved away from their full or normal values, otherwise
    // the restoring would not show.
    tired->Base.HITPOINTS = int16_t(tired->Base.HitPointsMax() / 2);
    tired->Base.MANA = 1;
    tired->Base.MORALE = 3;
    tired->UpdateStats();
    dead->Base.HITPOINTS = 0;
    dead->UpdateStats();

    transfer.CollectUnits(*scenario, 1);

    // Of the four units, 3001 is dead and 2000 belongs to side 0, which leaves two.
    EXPECT_EQ(Ids(transfer.Offered), (std::vector<uint32_t>{3000, 3002}));
    EXPECT_TRUE(tired->AfterEffects.empty());
    EXPECT_EQ(tired->Effective.ATTACK, tired->Base.ATTACK);
    EXPECT_EQ(tired->Effective.HITPOINTS, tired->Base.HitPointsMax());
    EXPECT_EQ(tired->Effective.MANA, tired->Base.ManaMax());
    EXPECT_EQ(tired->Effective.MORALE, kNormalMorale);
    EXPECT_EQ(tired->Owner, nullptr);
    EXPECT_EQ(fresh->Owner, nullptr);
    EXPECT_EQ(tired->Required + tired->Taken, 0);
    // The dead unit stays behind, dead, with the other side's unit.
    EXPECT_EQ(scenario->FindUnitById(3000), nullptr);
    EXPECT_EQ(scenario->FindUnitById(3001), dead);
    EXPECT_TRUE(dead->IsDead());
    EXPECT_NE(scenario->FindUnitById(2000), nullptr);
    // The finished group no longer lists the units that left.
    EXPECT_EQ(side1->GetUnitCount(), 1);
    // The dead unit has moved up from slot 1 to slot 0, since the units on either side of it left.
    EXPECT_EQ(side1->Units[0], dead);
    // The finished scenario goes first; the offer outlives it.
    scenario.reset();
    EXPECT_EQ(transfer.Offered[0]->ID, 3000u);
}

TEST_F(Transfer, TheNextMissionAddsItsUnitsAndRequiredOnesGoFirst) {
    auto* carried = NewUnit(kKnight, 10);
    auto* other = NewUnit(kWolf, 11);
    transfer.Offered.Add(carried);
    transfer.Offered.Add(other);
    LooseUnit(5000);
    LooseUnit(5001);
    LooseUnit(5002);
    // This list's order sets the order of the offer: 5002 comes before 5000, although the loose
    // units were added the other way round. No unit has ID 4242, so it is passed over.
    for (uint32_t id : {5002u, 4242u, 5000u}) scenario->TakenUnitIds.Add(id);
    // Here 5000 stands before 10, yet 10 ends up first among the chosen, because the offer's order
    // counts. ID 77 matches no unit and is ignored.
    for (uint32_t id : {5000u, 10u, 77u}) scenario->RequiredUnitIds.Add(id);

    transfer.CollectListedUnits(*scenario);
    EXPECT_EQ(Ids(transfer.Offered), (std::vector<uint32_t>{10, 11, 5002, 5000}));
    EXPECT_EQ(scenario->LooseUnits.Count(), 1);
    EXPECT_EQ(scenario->FindUnitById(5000), nullptr);
    EXPECT_EQ(scenario->FindUnitById(5001), scenario->LooseUnits[0]);
    EXPECT_EQ(transfer.Offered[2]->Taken, 1);
    EXPECT_EQ(carried->Taken, 0);

    TUnit* chosenFirst = NewUnit(kWolf, 12);
    transfer.Chosen.Add(chosenFirst);
    transfer.SelectRequiredUnits(*scenario);
    // The required units in their offered order, in front of the chosen.
    EXPECT_EQ(Ids(transfer.Chosen), (std::vector<uint32_t>{10, 5000, 12}));
    // Unit 5002 was taken but is not required, so it stays on offer.
    EXPECT_EQ(Ids(transfer.Offered), (std::vector<uint32_t>{11, 5002}));
    EXPECT_EQ(carried->Required, 1);
    EXPECT_EQ(transfer.Chosen[1]->Required, 1);
    EXPECT_EQ(transfer.Chosen[1]->Taken, 1);
    EXPECT_EQ(chosenFirst->Required, 0);

    // The window moves units to the ends of the lists; a unit not in the
    // source list changes nothing.
    transfer.SelectUnit(other);
    transfer.SelectUnit(other);
    EXPECT_EQ(Ids(transfer.Chosen), (std::vector<uint32_t>{10, 5000, 12, 11}));
    // This unit is marked as required and is moved back all the same: DeselectUnit does not hold
    // it.
    transfer.DeselectUnit(carried);
    transfer.DeselectUnit(carried);
    EXPECT_EQ(Ids(transfer.Offered), (std::vector<uint32_t>{5002, 10}));
    EXPECT_EQ(Ids(transfer.Chosen), (std::vector<uint32_t>{5000, 12, 11}));
}

// Loading yields the units sorted by ID, while the flags must still reach the right unit. If the
// pairs were stored in the offered order, unit 10 would receive the 1, 0 of unit 30 instead of its
// own 0, 1.
TEST_F(Transfer, FlagsFollowTheirUnitsThroughSaveAndLoad) {
    // Offered out of ID order, each with its own pair of flags.
    const struct {
        // The four pairs cover every combination of the two flags, so a shifted or swapped pair
        // shows up.
        uint32_t id;
        uint8_t required, taken;
    } offered[] = {{30, 1, 0}, {10, 0, 1}, {20, 1, 1}, {40, 0, 0}};
    for (const auto& o : offered) {
        TUnit* unit = NewUnit(kWolf, o.id);
        unit->Required = o.required;
        unit->Taken = o.taken;
        transfer.Offered.Add(unit);
    }
    transfer.Chosen.Add(NewUnit(kKnight, 7));
    transfer.Chosen.Add(NewUnit(kWolf, 3));
    TMemoryStream saved;
    transfer.SaveToStream(saved);

    TTransfer loaded;
    saved.SetPosition(0);
    loaded.LoadFromStream(saved);
    // The whole stream must be consumed; bytes left over would mean that saving and loading
    // disagree on the format.
    EXPECT_EQ(saved.GetPosition(), saved.GetSize());
    EXPECT_EQ(Ids(loaded.Offered), (std::vector<uint32_t>{10, 20, 30, 40}));
    EXPECT_EQ(Ids(loaded.Chosen), (std::vector<uint32_t>{3, 7}));
    for (const auto& o : offered) {
        const TUnit* unit = loaded.Offered.FindById(o.id);
        ASSERT_NE(unit, nullptr);
        EXPECT_EQ(unit->Required, o.required) << o.id;
        EXPECT_EQ(unit->Taken, o.taken) << o.id;
        EXPECT_EQ(unit->Owner, nullptr);
    }
    // Written again in the sorted order, it reads back alike.
    TMemoryStream again;
    loaded.SaveToStream(again);
    TTransfer twice;
    again.SetPosition(0);
    twice.LoadFromStream(again);
    EXPECT_EQ(Ids(twice.Offered), Ids(loaded.Offered));
    EXPECT_EQ(twice.Offered.FindById(30)->Required, 1);
    EXPECT_EQ(twice.Offered.FindById(10)->Taken, 1);
}

TEST_F(Transfer, MalformedFlagBlocksAreRefused) {
    transfer.Offered.Add(NewUnit(kWolf, 10));
    TMemoryStream lists;
    transfer.Offered.SaveToStream(lists);
    transfer.Chosen.SaveToStream(lists);
    // Builds a stream by hand: the two unit lists, a tag of four characters without its
    // terminator, the count, then one byte for each flag of a pair. Count and pairs are separate
    // arguments so that they can contradict each other.
    const auto withFlags = [&](TMemoryStream& s, const char* tag, int32_t count, int pairs) {
        s.WriteBuffer(lists.Memory(), lists.GetSize());
        s.WriteBuffer(tag, 4);
        s.WriteI32(count);
        for (int i = 0; i < pairs; ++i) {
            s.WriteU8(1);
            s.WriteU8(1);
        }
        s.SetPosition(0);
    };
    // In turn: a wrong tag, a negative count, a count of 2 with data for one pair, and a huge
    // count with the same two bytes behind it.
    for (const auto& [tag, count, pairs] : {std::tuple{"lisx", 1, 1}, std::tuple{"list", -1, 0},
                                            std::tuple{"list", 2, 1}, std::tuple{"list", INT32_MAX, 1}}) {
        TMemoryStream s;
        withFlags(s, tag, count, pairs);
        TTransfer t;
        EXPECT_THROW(t.LoadFromStream(s), Data::EInvalidData) << tag << " " << count;
    }
    // More pairs than offered units: the rest are ignored.
    TMemoryStream s;
    // One unit is offered, so the first pair goes to it; the other two must still be read past, or
    // the position would stop short of the end.
    withFlags(s, "list", 3, 3);
    TTransfer t;
    t.LoadFromStream(s);
    EXPECT_EQ(t.Offered[0]->Taken, 1);
    EXPECT_EQ(s.GetPosition(), s.GetSize());
}

TEST_F(Transfer, PlacedUnitsStandInThePlacementAreaAndTheRestAreDeleted) {
    scenario->GetPlayer(1)->PlacementArea = std::make_unique<TArea>();
    // The squares are filled in the order of the chosen list: the hero gets column 2 and the
    // soldier column 3, in a group of his own.
    for (TField f : {TField{2, 2}, TField{3, 2}}) scenario->GetPlayer(1)->PlacementArea->InsertField(f);
    TUnit* hero = NewUnit(kKnight, 77);
    hero->Hero = 1;
    TUnit* soldier = NewUnit(kWolf, 10);
    transfer.Chosen.Add(hero);
    transfer.Chosen.Add(soldier);
    transfer.Offered.Add(NewUnit(kWolf, 11));

    transfer.PlaceUnits(*scenario, 1);
    EXPECT_EQ(transfer.Offered.Count(), 0);
    EXPECT_EQ(transfer.Chosen.Count(), 0);
    // Heroes keep their IDs, the others take new ones.
    EXPECT_EQ(scenario->FindUnitById(77), hero);
    EXPECT_NE(soldier->ID, 10u);
    EXPECT_EQ(scenario->FindUnitById(soldier->ID), soldier);
    ASSERT_NE(hero->GetGroup(), nullptr);
    ASSERT_NE(soldier->GetGroup(), nullptr);
    EXPECT_EQ(hero->GetPlayer(), scenario->GetPlayer(1));
    EXPECT_EQ(hero->GetGroup()->SquareX(), 2);
    EXPECT_EQ(soldier->GetGroup()->SquareX(), 3);
}

// Placement goes through the chosen list in order and stops at the hero. Afterwards unit 10's
// object is in the scenario, 77 and 12 are still chosen and 13 is still offered, so the teardown
// finds no unit in two places.
TEST_F(Transfer, AHeroWhoseIDIsTakenStopsThePlacementWithEveryUnitOwnedOnce) {
    LooseUnit(77);  // the new mission holds the ID already
    TUnit* first = NewUnit(kWolf, 10);
    TUnit* hero = NewUnit(kKnight, 77);
    hero->Hero = 1;
    TUnit* last = NewUnit(kWolf, 12);
    for (TUnit* unit : {first, hero, last}) transfer.Chosen.Add(unit);
    transfer.Offered.Add(NewUnit(kWolf, 13));

    EXPECT_THROW(transfer.PlaceUnits(*scenario, 1), Exception);
    // The first stands in the scenario; the hero and the one after it stay
    // chosen, the offer is kept; each is freed once (by its one owner).
    EXPECT_EQ(scenario->FindUnitById(first->ID), first);
    EXPECT_EQ(Ids(transfer.Chosen), (std::vector<uint32_t>{77, 12}));
    EXPECT_EQ(transfer.Offered.Count(), 1);
    // The lookup finds the mission's own unit 77, which the failed placement has not replaced.
    EXPECT_NE(scenario->FindUnitById(77), hero);
    EXPECT_EQ(hero->Owner, nullptr);
}
