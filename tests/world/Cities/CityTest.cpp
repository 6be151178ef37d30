// Cities: the garrison's rows, moves between the containers, the change of
// owner by conquest and by scripts, hostile units expelled, and the record
// with its refusals.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/Data2/Data2.h"
#include "platform/Exceptions.h"
#include "platform/Streams.h"
#include "tests/world/Builder/ScenarioBuilder.h"
#include "tests/world/Cities/RecordBytes.h"
#include "world/City.h"
#include "world/Player.h"

using namespace GameData;

namespace {

// Sides 0 and 1 enemies, 2 allied to 0 and an enemy of 1; a city of side 0
// with two garrison rows.
struct CityFixture : testing::Test {
    void SetUp() override {
        data.GameRules[Data2::DefenderMinMorale] = 20;
        Data2::GlobalData = &data;
        scenario = testworld::TScenarioBuilder()
                       .Map(16, 16)
                       .Human()
                       .Computer()
                       .Computer()
                       .Relation(0, 1, prEnemy)
                       .Relation(0, 2, prAllied)
                       .Relation(1, 2, prEnemy)
                       .Build();
        city = std::make_unique<TCity>(scenario.get());
        city->Owner = 0;
        city->SetRowCount(2);
    }
    void TearDown() override { Data2::GlobalData = nullptr; }
    // A unit in the pool: hero or not, its morale, its in-city player byte.
    TUnit* Unit(bool hero = false, int16_t morale = 50, uint8_t player = kNoOwner) {
        auto* unit = new TUnit();
        unit->Hero = hero;
        unit->Effective.MORALE = morale;
        unit->Base.MORALE = morale;
        unit->CityPlayerIndex = player;
        scenario->AddUnit(unit, true);
        return unit;
    }
    std::vector<TUnit*> Row(int32_t r) const {
        return {city->GarrisonAt(3 * r), city->GarrisonAt(3 * r + 1), city->GarrisonAt(3 * r + 2)};
    }
    Data2::TGlobalData data{Data2::TGlobalData::TEmpty{}};
    std::unique_ptr<TScenario> scenario;
    std::unique_ptr<TCity> city;
};


}  // namespace

TEST_F(CityFixture, NewCity) {
    EXPECT_EQ(city->Kind, mokCity);
    EXPECT_EQ(city->Layer, 20);
    EXPECT_EQ(TCity(scenario.get()).GarrisonSlotCount(), 3);
    EXPECT_EQ(city->Merchants[0]->Kind, mkInnkeeper);
    EXPECT_EQ(city->Merchants[3]->Kind, mkHerbalist);
    EXPECT_EQ(city->Merchants[5]->Kind, mkHouse);
    EXPECT_EQ(city->GetPlayer(), scenario->Players[0]);
    city->Owner = kNoOwner;
    EXPECT_EQ(city->GetPlayer(), nullptr);
}

// The tests in order: a full row first (even for a hero where a hero
// stands), then a second hero, then low morale.
TEST_F(CityFixture, CanPlaceInRowOrder) {
    TUnit* hero = Unit(true);
    city->AddDefender(0, hero, false, false, false);
    city->AddDefender(0, Unit(), false, false, false);
    EXPECT_EQ(city->CanPlaceInRow(0, *Unit(true, 5)), rpSecondHero);
    EXPECT_EQ(city->CanPlaceInRow(0, *Unit(false, 5)), rpLowMorale);
    EXPECT_EQ(city->CanPlaceInRow(0, *Unit(false, 20)), rpAllowed);
    city->AddDefender(0, Unit(), false, false, false);
    EXPECT_EQ(city->CanPlaceInRow(0, *Unit(true, 5)), rpRowFull);
    EXPECT_EQ(city->CanPlaceInRow(1, *Unit(true)), rpAllowed);
    EXPECT_EQ(city->CanPlaceInRow(2, *Unit()), rpRowFull);   // outside the garrison
    EXPECT_EQ(city->CanPlaceInRow(-1, *Unit()), rpRowFull);
    EXPECT_FALSE(city->AddDefender(0, Unit(), false, false, false));  // no room: nothing changes
    EXPECT_FALSE(city->AddDefender(5, Unit(), false, false, false));
    EXPECT_EQ(hero->Owner, city.get());
}

// Removing the middle unit of a full row closes it up; moves between the
// containers, including the refusals that change nothing.
TEST_F(CityFixture, RowsAndMoves) {
    TUnit *a = Unit(), *b = Unit(), *c = Unit();
    for (TUnit* u : {a, b, c}) city->AddDefender(0, u, false, false, false);
    city->RemoveDefenderAt(1, false, false);
    EXPECT_EQ(Row(0), (std::vector<TUnit*>{a, c, nullptr}));
    EXPECT_EQ(b->Owner, nullptr);
    city->AddOtherUnit(b, false, false, false);

    // Other units to the garrison, row -1: the first row with room.
    EXPECT_TRUE(city->MoveUnit(ccOtherUnits, b->ID, ccGarrison, -1));
    EXPECT_EQ(Row(0), (std::vector<TUnit*>{a, c, b}));
    EXPECT_FALSE(city->IsOtherUnit(b));
    TUnit* d = Unit();
    city->AddOtherUnit(d, false, false, false);
    EXPECT_TRUE(city->MoveUnit(ccOtherUnits, d->ID, ccGarrison, -1));
    EXPECT_EQ(city->FindDefenderRow(d), 1);
    // Garrison to garrison: row -1 or the same row change nothing; a full
    // row refuses; another row with room takes it.
    EXPECT_FALSE(city->MoveUnit(ccGarrison, a->ID, ccGarrison, -1));
    EXPECT_FALSE(city->MoveUnit(ccGarrison, a->ID, ccGarrison, 0));
    EXPECT_FALSE(city->MoveUnit(ccGarrison, d->ID, ccGarrison, 0));
    EXPECT_EQ(Row(0), (std::vector<TUnit*>{a, c, b}));
    EXPECT_TRUE(city->MoveUnit(ccGarrison, a->ID, ccGarrison, 1));
    EXPECT_EQ(Row(0), (std::vector<TUnit*>{c, b, nullptr}));
    EXPECT_EQ(Row(1), (std::vector<TUnit*>{d, a, nullptr}));
    // Into the visiting group: a second hero and a fourth unit are refused
    // before the unit leaves its container.
    TUnit *h1 = Unit(true), *h2 = Unit(true);
    city->AddCivilianUnit(h1, false, false, false);
    city->AddCivilianUnit(h2, false, false, false);
    EXPECT_TRUE(city->MoveUnit(ccCivilianUnits, h1->ID, ccVisitingGroup, 0));
    EXPECT_EQ(h1->Owner, city->VisitingGroup.get());
    EXPECT_FALSE(city->MoveUnit(ccCivilianUnits, h2->ID, ccVisitingGroup, 0));
    EXPECT_TRUE(city->IsCivilianUnit(h2));
    EXPECT_TRUE(city->MoveUnit(ccGarrison, c->ID, ccVisitingGroup, 0));
    EXPECT_TRUE(city->MoveUnit(ccGarrison, b->ID, ccVisitingGroup, 0));
    EXPECT_FALSE(city->MoveUnit(ccGarrison, d->ID, ccVisitingGroup, 0));  // full
    EXPECT_EQ(city->FindDefenderRow(d), 1);
    // Unknown units, wrong containers and bad kinds change nothing.
    EXPECT_FALSE(city->MoveUnit(ccOtherUnits, d->ID, ccGarrison, 0));
    EXPECT_FALSE(city->MoveUnit(ccCivilianUnits, 99999, ccOtherUnits, 0));
    EXPECT_FALSE(city->MoveUnit(7, d->ID, ccOtherUnits, 0));
    EXPECT_FALSE(city->MoveUnit(ccGarrison, d->ID, -2, 0));
    // The visiting group stored into the other units.
    city->StoreVisitingGroup();
    EXPECT_EQ(city->VisitingGroup->GetUnitCount(), 0);
    EXPECT_EQ(city->OtherUnits.Count(), 3);
    EXPECT_EQ(h1->Owner, city.get());
}

// A city written with its visitors recorded as stored writes the bytes that
// storing them first writes, whatever order the group's slots and heroes
// give, and the group keeps its units while it is written.
TEST_F(CityFixture, VisitorsRecordedAsStoredWriteWhatStoringThemWrites) {
    struct Case {
        const char* what;
        std::vector<bool> heroes;  // the visiting group's slots in order: hero or not
        int32_t others;            // other units already in the city
    };
    const Case cases[] = {
        {"no visitors", {}, 2},
        {"one soldier", {false}, 0},
        {"a hero first and two soldiers", {true, false, false}, 1},
        {"a soldier before the hero", {false, true}, 0},
        {"a soldier, then two heroes", {false, true, true}, 2},
        {"three soldiers", {false, false, false}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        city = std::make_unique<TCity>(scenario.get());
        city->Owner = 0;
        for (int32_t i = 0; i < c.others; ++i) city->AddOtherUnit(Unit(), false, false, false);
        TGroup& group = *city->VisitingGroup;
        // The slots set as they stand, without the group's sorting.
        for (bool hero : c.heroes) {
            TUnit* unit = Unit(hero);
            unit->Owner = &group;
            group.AppendSlot(unit);
        }
        const std::vector<TUnit*> slots(std::begin(group.Units), std::end(group.Units));
        const std::vector<uint8_t> plain = citytest::RecordBytes(*city);
        std::vector<uint8_t> recorded;
        {
            TStoredVisitorsRecord stored(*city);
            recorded = citytest::RecordBytes(*city);
        }
        EXPECT_EQ(std::vector<TUnit*>(std::begin(group.Units), std::end(group.Units)), slots);
        for (TUnit* unit : slots) {
            if (unit) {
                EXPECT_EQ(unit->Owner, &group);
            }
        }
        EXPECT_EQ(city->OtherUnits.Count(), c.others);
        EXPECT_EQ(citytest::RecordBytes(*city), plain);
        city->StoreVisitingGroup();
        EXPECT_EQ(citytest::RecordBytes(*city), recorded);
    }
}

// Conquest (mode 2) by side 1: the old owner's heroes are deleted, its other
// units pass to the new owner (255), the new owner's become 255, and the
// new owner's enemies (side 2) are deleted. Mode 3 only keeps the books;
// the same owner changes nothing.
TEST_F(CityFixture, ChangeOwner) {
    TUnit* oldHero = Unit(true, 50, kNoOwner);
    TUnit* oldSoldier = Unit(false, 50, kNoOwner);
    TUnit* defender = Unit(false, 50, kNoOwner);
    TUnit* defenderHero = Unit(true, 50, 0);
    TUnit* newOwners = Unit(false, 50, 1);
    TUnit* ally = Unit(false, 50, 2);
    TUnit* civilian = Unit(false, 50, kNoOwner);
    city->AddOtherUnit(oldHero, false, false, false);
    city->AddOtherUnit(oldSoldier, false, false, false);
    city->AddOtherUnit(newOwners, false, false, false);
    city->AddOtherUnit(ally, false, false, false);
    city->AddDefender(0, defenderHero, false, false, false);
    city->AddDefender(0, defender, false, false, false);
    city->AddCivilianUnit(civilian, false, false, false);
    const uint32_t allyId = ally->ID, heroId = oldHero->ID, defenderHeroId = defenderHero->ID;

    city->ChangeOwner(0, 2);
    EXPECT_EQ(city->OtherUnits.Count(), 4);

    city->ChangeOwner(1, 2);
    EXPECT_EQ(city->Owner, 1);
    EXPECT_EQ(scenario->FindUnitById(heroId), nullptr);
    EXPECT_EQ(scenario->FindUnitById(defenderHeroId), nullptr);
    EXPECT_EQ(scenario->FindUnitById(allyId), nullptr);  // an enemy of side 1
    EXPECT_EQ(city->OtherUnits.Count(), 2);
    EXPECT_EQ(oldSoldier->CityPlayerIndex, kNoOwner);
    EXPECT_EQ(newOwners->CityPlayerIndex, kNoOwner);
    EXPECT_EQ(Row(0), (std::vector<TUnit*>{defender, nullptr, nullptr}));  // the row closed up
    EXPECT_EQ(civilian->CityPlayerIndex, kNoOwner);
    EXPECT_EQ(city->GetUnitPlayer(*defender), scenario->Players[1]);

    // Scripts, between sides at peace: the books change and the old
    // owner's garrison moves to the other units.
    scenario->Players[0]->Relations[1] = prNeutral;
    scenario->Players[1]->Relations[0] = prNeutral;
    city->ChangeOwner(0, 3);
    EXPECT_EQ(city->Owner, 0);
    EXPECT_EQ(oldSoldier->CityPlayerIndex, 1);
    EXPECT_EQ(civilian->CityPlayerIndex, 1);
    EXPECT_EQ(defender->CityPlayerIndex, 1);
    EXPECT_FALSE(city->HasDefenders());
    EXPECT_TRUE(city->IsOtherUnit(defender));
    EXPECT_EQ(city->OtherUnits.Count(), 3);

    // At war again, the new owner expels them all.
    scenario->Players[0]->Relations[1] = prEnemy;
    city->ExpelHostileUnits();
    EXPECT_EQ(city->OtherUnits.Count(), 0);
    EXPECT_EQ(city->CivilianUnits.Count(), 0);
}

// Mode 1 takes over every unit not already the new owner's; the unit of
// the new owner becomes the owner's (255).
TEST_F(CityFixture, ChangeOwnerModeOne) {
    scenario->Players[0]->Relations[1] = prNeutral;
    scenario->Players[1]->Relations[0] = prNeutral;
    TUnit* ofZero = Unit(true, 50, 0);
    TUnit* ofTwo = Unit(false, 50, 2);
    TUnit* ofOne = Unit(false, 50, 1);
    city->AddOtherUnit(ofZero, false, false, false);
    city->AddOtherUnit(ofTwo, false, false, false);
    city->AddOtherUnit(ofOne, false, false, false);
    city->ChangeOwner(1, 1);
    EXPECT_EQ(city->OtherUnits.Count(), 3);  // no hero is deleted in mode 1
    for (TUnit* u : {ofZero, ofTwo, ofOne}) EXPECT_EQ(u->CityPlayerIndex, kNoOwner);
}

// The turn start moves low-morale defenders out; the nearest entrance; the
// shown name with the first row of defenders.
TEST_F(CityFixture, TurnEntranceAndName) {
    TUnit* brave = Unit(false, 60);
    TUnit* shaken = Unit(false, 10);
    brave->Name = "Guard";
    city->AddDefender(1, shaken, false, false, false);
    city->AddDefender(1, brave, false, false, false);
    city->LocationName = "Harbour";
    TCity empty(scenario.get());
    empty.LocationName = "Outpost";
    empty.Update();
    EXPECT_EQ(empty.Name, AnsiString("Outpost"));
    shaken->Name = "Recruit";
    city->Update();
    EXPECT_EQ(city->Name, AnsiString("Harbour\nDefenders: Recruit, Guard"));
    city->MoveLowMoraleDefenders();
    EXPECT_EQ(Row(1), (std::vector<TUnit*>{brave, nullptr, nullptr}));
    EXPECT_TRUE(city->IsOtherUnit(shaken));
    city->Update();
    EXPECT_EQ(city->Name, AnsiString("Harbour\nDefenders: Guard"));

    int32_t x = -7, y = -7;
    city->FindNearestEntrance(3, 3, x, y);
    EXPECT_EQ(x, -7);  // no entrances: unchanged
    city->Entrances.InsertField({5, 3});
    city->Entrances.InsertField({1, 3});
    city->Entrances.InsertField({3, 6});
    city->FindNearestEntrance(3, 3, x, y);
    EXPECT_EQ(x, 1);  // (1, 3) and (5, 3) tie; the first in the area's order wins
    EXPECT_EQ(y, 3);
}

// A side that opens a city without a group takes its visiting group; an
// ally's unit still in it goes to the other units, still the ally's. Its
// own units visiting already stay where they are.
TEST_F(CityFixture, EnteringWithoutAGroupGivesTheVisitingGroupToTheSideOnTurn) {
    scenario->PlayerOnTurn = 0;
    TUnit* allied = Unit(false, 50, 2);
    city->VisitingGroup->Owner = 2;  // as an allied group that stepped out leaves it
    city->VisitingGroup->AddUnit(allied, false, false, false);
    city->EnterGroup(nullptr);
    EXPECT_EQ(scenario->CityScreenOpen, 1);
    EXPECT_EQ(city->VisitingGroup->Owner, 0);
    EXPECT_EQ(city->VisitingGroup->GetUnitCount(), 0);
    EXPECT_TRUE(city->IsOtherUnit(allied));
    EXPECT_EQ(city->GetUnitPlayer(*allied), scenario->Players[2]);

    TUnit* own = Unit(false, 50, 0);
    city->VisitingGroup->AddUnit(own, false, false, false);
    city->EnterGroup(nullptr);
    EXPECT_EQ(city->VisitingGroup->Owner, 0);
    EXPECT_EQ(own->GetGroup(), city->VisitingGroup.get());
}

// Each purchase with its price and the gold it takes; every refused
// argument changes nothing.
TEST_F(CityFixture, Purchases) {
    GameData::TSpellPrototype spell{};
    spell.ID = 1;
    data.SpellPrototypes.Add(spell);
    GameData::TSkillPrototype skill{};
    skill.ID = 5;
    skill.ActionPointCost = 3;
    data.SkillPrototypes.Add(skill);
    data.GameRules[Data2::InnMoraleGain] = 15;
    data.GameRules[Data2::InnMoraleCap] = 70;
    data.GameRules[Data2::InnDrinkMalus] = 2;
    data.GameRules[Data2::InnDrinkTurns] = 3;
    auto& inn = static_cast<TInnkeeperMerchant&>(*city->Merchants[0]);
    auto& mage = static_cast<TMageMerchant&>(*city->Merchants[1]);
    auto& master = static_cast<TBattleMasterMerchant&>(*city->Merchants[2]);
    auto& herbalist = static_cast<THerbalistMerchant&>(*city->Merchants[3]);
    inn.DrinkPrice = 4;
    mage.ManaPrice = 2;
    mage.SpellPrices[0] = 25;
    master.SkillPrices[4] = 40;
    herbalist.AbilityPrices[4] = 45;
    herbalist.HealingPrice = 3;
    TPlayer& payer = *scenario->Players[0];
    payer.Gold = 1000;

    TUnit* recruit = Unit();
    recruit->Base.LEVEL = 3;
    recruit->Base.HirePrice = 10;
    recruit->UpdateStats(true);
    city->AddCivilianUnit(recruit, false, false, false);
    EXPECT_FALSE(city->HireUnit(recruit->ID, 5));      // no such payer
    EXPECT_FALSE(city->HireUnit(999999, 0));           // no such unit
    EXPECT_EQ(payer.Gold, 1000);
    EXPECT_TRUE(city->HireUnit(recruit->ID, 0));
    EXPECT_EQ(payer.Gold, 970);                        // level 3 at 10 a level
    EXPECT_TRUE(city->IsOtherUnit(recruit));
    EXPECT_EQ(recruit->CityPlayerIndex, 0);
    EXPECT_FALSE(city->HireUnit(recruit->ID, 0));      // no longer a civilian

    TUnit* outsider = Unit();  // in the pool, not in the city
    EXPECT_FALSE(city->BuyMana(outsider->ID, 0));
    EXPECT_FALSE(city->BuySpell(1, outsider->ID, 0));
    EXPECT_FALSE(city->BuySpell(2, recruit->ID, 0));    // no prototype
    EXPECT_FALSE(city->BuySpell(0, recruit->ID, 0));
    EXPECT_FALSE(city->BuySkill(65, recruit->ID, false, 0));
    EXPECT_FALSE(city->BuyHealing(recruit->ID, -1));
    EXPECT_FALSE(city->VisitInn(outsider->ID, 0));
    EXPECT_EQ(payer.Gold, 970);

    EXPECT_TRUE(city->BuySpell(1, recruit->ID, 0));
    EXPECT_TRUE(recruit->KnowsSpell(1));
    EXPECT_EQ(payer.Gold, 945);
    recruit->Base.ACTIONPOINTSBASE = 10;
    recruit->Base.ACTIONPOINTS = 10;
    recruit->Base.ATTACK = 10;
    recruit->UpdateStats(true);
    EXPECT_TRUE(city->BuySkill(5, recruit->ID, false, 0));
    EXPECT_EQ(payer.Gold, 905);
    EXPECT_EQ(recruit->Effective.ACTIONPOINTS, 7);
    EXPECT_TRUE(city->BuySkill(5, recruit->ID, true, 0));
    EXPECT_EQ(payer.Gold, 860);

    // Mana and healing above their maximum cost nothing and pay nothing back.
    recruit->Base.MANA = int16_t(recruit->Effective.ManaMax() + 5);
    recruit->Base.HITPOINTS = int16_t(recruit->Effective.HitPointsMax() + 5);
    recruit->UpdateStats(false);
    const int16_t mana = recruit->Effective.MANA;
    EXPECT_TRUE(city->BuyMana(recruit->ID, 0));
    EXPECT_TRUE(city->BuyHealing(recruit->ID, 0));
    EXPECT_EQ(payer.Gold, 860);
    EXPECT_LE(recruit->Effective.MANA, mana);


    // The drink: morale up to the cap; at the cap no morale, but the price
    // and the penalty all the same.
    recruit->Base.MORALE = 60;
    recruit->UpdateStats(true);
    const int16_t attack = recruit->Effective.ATTACK;
    EXPECT_TRUE(city->VisitInn(recruit->ID, 0));
    EXPECT_EQ(recruit->Effective.MORALE, 70);
    EXPECT_EQ(recruit->Effective.ATTACK, attack - 2);
    EXPECT_TRUE(city->VisitInn(recruit->ID, 0));
    EXPECT_EQ(recruit->Effective.MORALE, 70);
    EXPECT_EQ(recruit->Effective.ATTACK, attack - 4);
    EXPECT_EQ(payer.Gold, 852);

    // Mana bought and healing are held at the top of the unit's store (here
    // an effect takes the whole store): what the store cannot take is
    // neither given nor paid for.
    struct TopUpCase {
        const char* what;
        bool healing;
        int16_t base, effect;
        int16_t after;  // effective mana or hit points
        int32_t paid;
    };
    const TopUpCase topUpCases[] = {
        {"mana: an empty store", false, 0, 0, 10, 20},
        {"mana: a store at its top", false, INT16_MAX, -INT16_MAX, 0, 0},
        {"mana: four points below the top", false, INT16_MAX - 4, 4 - INT16_MAX, 4, 8},
        {"healing: an empty store", true, 0, 0, 10, 30},
        {"healing: a store at its top", true, INT16_MAX, -INT16_MAX, 0, 0},
        {"healing: four points below the top", true, INT16_MAX - 4, 4 - INT16_MAX, 4, 12},
    };
    for (const TopUpCase& c : topUpCases) {
        SCOPED_TRACE(c.what);
        TUnit* buyer = Unit();
        buyer->Base.LEVEL = 1;
        buyer->Base.MANABASE = 10;
        buyer->Base.MANADELTA = 0;
        buyer->Base.HITPOINTSBASE = 10;
        buyer->Base.HITPOINTSDELTA = 0;
        int16_t& store = c.healing ? buyer->Base.HITPOINTS : buyer->Base.MANA;
        store = c.base;
        if (c.effect != 0) {
            TAfterEffect e{};
            e.Type = 31;
            e.TurnsLeft = 5;
            (c.healing ? e.Modifiers.HITPOINTS : e.Modifiers.MANA) = c.effect;
            buyer->AddAfterEffect(e);
        }
        buyer->UpdateStats(true);
        city->AddOtherUnit(buyer, false, false, false);
        const int32_t gold = payer.Gold;
        EXPECT_TRUE(c.healing ? city->BuyHealing(buyer->ID, 0) : city->BuyMana(buyer->ID, 0));
        EXPECT_EQ(c.healing ? buyer->Effective.HITPOINTS : buyer->Effective.MANA, c.after);
        EXPECT_EQ(gold - payer.Gold, c.paid);
        EXPECT_GE(store, c.base);
    }
}

// A garrison row fights in the city's own group and comes back after.
TEST_F(CityFixture, DefendersForAFight) {
    TUnit *a = Unit(), *b = Unit();
    city->AddDefender(1, a, false, false, false);
    city->AddDefender(1, b, false, false, false);
    city->PrepareDefenders(1);
    EXPECT_EQ(city->OwnGroup->Owner, 0);
    EXPECT_EQ(city->OwnGroup->GetUnitCount(), 2);
    EXPECT_EQ(a->Owner, city->OwnGroup.get());
    EXPECT_EQ(Row(1), (std::vector<TUnit*>{a, b, nullptr}));  // the garrison keeps them
    city->RestoreDefenders();
    EXPECT_EQ(city->OwnGroup->GetUnitCount(), 0);
    EXPECT_EQ(a->Owner, city.get());
    EXPECT_EQ(b->Owner, city.get());
    city->PrepareDefenders(7);
    EXPECT_EQ(city->OwnGroup->GetUnitCount(), 0);
}

// The city screen's commands go to the side on turn.
TEST_F(CityFixture, Posting) {
    city->PostEnterMerchant(2);  // nobody on turn: nothing
    scenario->PlayerOnTurn = 1;
    TPlayer& side = *scenario->Players[1];
    city->PostMoveUnit(ccOtherUnits, 1234, ccGarrison, -1);
    TPlayerCommand move = side.TakeCommand();
    EXPECT_EQ(move.Kind(), pckMoveCityUnit);
    EXPECT_EQ(move.Words[1], ccOtherUnits);
    EXPECT_EQ(move.Words[2], 1234);
    EXPECT_EQ(move.Words[3], ccGarrison);
    EXPECT_EQ(move.Words[4], -1);
    city->PostEnterMerchant(3);
    EXPECT_EQ(side.TakeCommand(), TPlayerCommand(pckEnterMerchant, 3));
    city->PostTransaction(2, 77, 1, 5);
    TPlayerCommand buy = side.TakeCommand();
    EXPECT_EQ(buy.Kind(), pckTransaction);
    EXPECT_EQ(buy.Words[1], 2);
    EXPECT_EQ(buy.Words[2], 77);
    EXPECT_EQ(buy.Words[3], 1);
    EXPECT_EQ(buy.Words[4], 5);
    side.SetResult(crDone);
}

// The record reads back byte for byte; hostile records are refused.
TEST_F(CityFixture, RecordRoundTripAndRefusals) {
    city->ID = 2000;
    city->LocationName = "Harbour";
    city->Occupied.InsertField({4, 4});
    city->Picture = 7;
    city->Music = 0x12345;
    TUnit* u = Unit();
    TUnit* v = Unit();
    TUnit* w = Unit();
    city->AddOtherUnit(u, false, false, false);
    city->AddDefender(1, v, false, false, false);
    city->AddCivilianUnit(w, false, false, false);
    city->Flags.Add(TFlagInfo{1, 170, 150});
    city->Closed = 1;
    const std::vector<uint8_t> record = citytest::RecordBytes(*city);
    EXPECT_EQ(city->Merchants[0]->ID, 0u);  // writing draws no ID

    TCity back(scenario.get());
    TMemoryStream in(record.data(), record.size());
    back.LoadFromStream(in);
    EXPECT_EQ(back.Name, AnsiString("Harbour"));
    EXPECT_EQ(back.Rows, 2);
    EXPECT_EQ(back.GarrisonAt(3), v);
    EXPECT_EQ(v->Owner, &back);
    EXPECT_EQ(back.Flags.Count(), 1);
    EXPECT_EQ(citytest::RecordBytes(back), record);

    // Offsets in the record: after the location part come picture, fight
    // background, owner, rows, reserved, music, then the other units.
    TMemoryStream head;
    static_cast<const TLocation&>(*city).TLocation::SaveToStream(head);
    const size_t rows = size_t(head.GetSize()) + 9;
    auto refused = [&](std::vector<uint8_t> bytes, const char* what) {
        TCity bad(scenario.get());
        TMemoryStream s(bytes.data(), bytes.size());
        EXPECT_THROW(bad.LoadFromStream(s), Exception) << what;
    };
    auto put = [](std::vector<uint8_t>& b, size_t at, int32_t v) {
        for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(uint32_t(v) >> (8 * i));
    };
    std::vector<uint8_t> bad = record;
    put(bad, rows, 3);
    refused(bad, "count not 3 x rows");
    bad = record;
    put(bad, rows, -1);
    refused(bad, "negative rows");
    bad = record;
    put(bad, rows + 12, -1);
    refused(bad, "negative other-unit count");
    bad = record;
    put(bad, rows + 16, 424242);
    refused(bad, "unknown unit");
    // The flag kind: find the flag record by its position values.
    bad = record;
    for (size_t i = 0; i + 12 <= bad.size(); ++i)
        if (bad[i] == 1 && bad[i + 4] == 170 && bad[i + 8] == 150) {
            put(bad, i, kFlagKindCount);
            break;
        }
    refused(bad, "flag kind");
    for (size_t n = 0; n < record.size(); n += 7) {
        std::vector<uint8_t> cut(record.begin(), record.begin() + std::ptrdiff_t(n));
        refused(cut, "truncated");
    }
}
