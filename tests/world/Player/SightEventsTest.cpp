// What a side takes in from its fog: foreign groups and places coming into
// view (seen flags, conversations, spotted flags, announcements to allies),
// script areas in view, corpses, the prototypes a local human has seen; the
// visibility of places, the turn start's sight, the selected city and the
// units' city queries.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "tests/world/Builder/ScenarioBuilder.h"
#include "world/City.h"
#include "world/Decorations.h"
#include "world/Fog.h"
#include "world/Group.h"

using namespace GameData;
using testworld::AddConversation;

namespace {

// Side 0 (on turn, viewing) and side 1 human allies, side 2 a computer enemy
// of both; a 16 x 16 flat map. Empty groups see 2 squares (a 3 x 3 block).
struct SightEvents : testing::Test {
    void SetUp() override {
        scenario = testworld::TScenarioBuilder()
                       .Map(16, 16)
                       .Human()
                       .Human()
                       .Computer()
                       .Relation(0, 1, prAllied)
                       .Relation(0, 2, prEnemy)
                       .Relation(1, 2, prEnemy)
                       .Build();
        scenario->PlayerOnTurn = 0;
        scenario->ViewingPlayer = scenario->Players[0];
        for (int32_t i = 0; i < 3; ++i) prototypes[i].ID = 70 + i;
    }
    TPlayer& Side(int32_t i) { return *scenario->Players[i]; }
    // A group of the owner at a square's centre; its units (living, of
    // prototypes 70, 71, ... in slot order) are registered with new IDs.
    TGroup* AddGroup(uint8_t owner, int32_t x, int32_t y, int32_t units = 0) {
        auto* group = new TGroup(scenario.get());
        group->Owner = owner;
        group->X = int16_t(x * 40 + 20);
        group->Y = int16_t(y * 40 + 20);
        scenario->AddMapObject(group);
        for (int32_t i = 0; i < units; ++i) group->AddUnit(NewUnit(i), true, true, false);
        return group;
    }
    TUnit* NewUnit(int32_t prototype) {
        auto* unit = new TUnit;
        unit->Prototype = &prototypes[prototype];
        unit->Base.HITPOINTS = unit->Effective.HITPOINTS = 10;
        return unit;
    }
    TCity* AddCity(uint8_t owner, std::vector<TField> occupied, std::vector<TField> sight = {}) {
        auto* city = new TCity(scenario.get());
        city->Owner = owner;
        for (TField f : occupied) city->Occupied.InsertField(f);
        for (TField f : sight) city->SightSquares.InsertField(f);
        scenario->AddMapObject(city);
        return city;
    }
    // The conversations queued so far, oldest first; the queue is emptied.
    std::vector<uint32_t> Queued() {
        std::vector<uint32_t> ids;
        while (TConversation* c = scenario->PopConversation()) ids.push_back(c->ID);
        return ids;
    }
    std::vector<std::pair<int32_t, int32_t>> TakeNotes(TPlayer& p) {
        std::vector<std::pair<int32_t, int32_t>> notes;
        while (p.GetNotificationCount() > 0) {
            auto n = p.PopNotification();
            notes.emplace_back(n->Kind, n->UnitId);
        }
        return notes;
    }
    void See(int32_t player, int32_t x, int32_t y) { Side(player).Fog->SetState(x, y, fsVisible); }

    TUnitPrototype prototypes[3]{};
    std::unique_ptr<TScenario> scenario;
};

using Notes = std::vector<std::pair<int32_t, int32_t>>;
using Ids = std::vector<uint32_t>;

}  // namespace

// A foreign group coming into view is seen once: its units' conversations
// are queued leader first; with report the side and its allies (not the
// enemy) hear of each unit and the spotted flags name a unit.
TEST_F(SightEvents, AForeignGroupFirstSeen) {
    for (const bool report : {true, false}) {
        SCOPED_TRACE(report);
        TGroup* enemy = AddGroup(2, 5, 5);
        for (int32_t i = 0; i < 3; ++i) {
            TUnit* unit = NewUnit(i);
            unit->Hero = i < 2;  // two heroes: the second in slot order leads
            enemy->AddUnit(unit, true, true, false);
        }
        TUnit* leader = enemy->GetLeader();
        ASSERT_EQ(leader, enemy->Units[1]);
        const int32_t first = int32_t(enemy->Units[0]->ID), lead = int32_t(leader->ID),
                      last = int32_t(enemy->Units[2]->ID);
        AddConversation(*scenario, 2001, 0x1, cotUnitSeen, last);
        AddConversation(*scenario, 2002, 0x1, cotUnitSeen, first);
        AddConversation(*scenario, 2003, 0x1, cotUnitSeen, lead);
        AddConversation(*scenario, 2004, 0x2, cotUnitSeen, lead);  // for the ally only
        AddGroup(0, 3, 3);  // the side's own group is never "seen"

        Side(0).UpdateVisibility(report);  // nothing in view yet
        EXPECT_EQ(enemy->Seen, 0);
        See(0, 5, 5);
        See(0, 3, 3);
        Side(0).UpdateVisibility(report);
        EXPECT_EQ(enemy->Seen, 1);
        EXPECT_EQ(enemy->RedrawFlag, 1);
        EXPECT_EQ(Queued(), (Ids{2003, 2002, 2001}));
        EXPECT_EQ(Side(0).Spotted, report);
        EXPECT_EQ(Side(0).UnitSpotted, report);
        EXPECT_EQ(Side(0).LocationSpotted, 0);
        const Notes expected = report ? Notes{{3, first}, {3, lead}, {3, last}} : Notes{};
        EXPECT_EQ(TakeNotes(Side(0)), expected);
        EXPECT_EQ(TakeNotes(Side(1)), expected);
        EXPECT_TRUE(TakeNotes(Side(2)).empty());

        // Seen already: a second look adds nothing.
        Side(0).ClearSpottedFlags();
        Side(0).UpdateVisibility(report);
        EXPECT_TRUE(Queued().empty());
        EXPECT_EQ(Side(0).Spotted, 0);
        EXPECT_TRUE(TakeNotes(Side(0)).empty());
        scenario = nullptr;
        SetUp();
    }
}

// The viewing side on turn sees a foreign group on a visible square only
// once its visibility update has marked it seen; other sides go by the fog.
TEST_F(SightEvents, TheViewingSideOnTurnSeesByTheSeenFlag) {
    TGroup* enemy = AddGroup(2, 6, 6);
    See(0, 6, 6);
    See(1, 6, 6);
    EXPECT_FALSE(Side(0).IsObjectVisible(enemy));
    EXPECT_TRUE(Side(1).IsObjectVisible(enemy));
    Side(0).UpdateVisibility(false);
    EXPECT_TRUE(Side(0).IsObjectVisible(enemy));
}

// A city or building first coming into view: its discovery squares (the
// sight squares, else the occupied ones) are revealed, its conversations
// queued and, with report, a location is spotted; it counts as visible
// once every discovery square has been seen.
TEST_F(SightEvents, PlacesFirstSeen) {
    for (const bool report : {true, false}) {
        SCOPED_TRACE(report);
        TCity* withSight = AddCity(2, {{2, 2}, {3, 2}}, {{2, 4}, {3, 4}, {4, 4}});
        TCity* withoutSight = AddCity(kNoOwner, {{10, 10}, {11, 10}});
        auto* building = new TBuilding(scenario.get());
        building->Occupied.InsertField({14, 1});
        scenario->AddMapObject(building);
        AddConversation(*scenario, 2001, 0x1, cotLocationSeen, int32_t(withSight->ID));
        AddConversation(*scenario, 2002, 0x1, cotLocationSeen, int32_t(withoutSight->ID));
        AddConversation(*scenario, 2003, 0x1, cotLocationSeen, int32_t(building->ID));

        // Occupied squares in view do not discover a place with sight squares.
        See(0, 2, 2);
        See(0, 3, 2);
        Side(0).UpdateVisibility(report);
        EXPECT_TRUE(Queued().empty());
        EXPECT_FALSE(Side(0).IsObjectVisible(withSight));

        See(0, 4, 4);
        See(0, 11, 10);
        Side(0).UpdateVisibility(report);
        Ids queued = Queued();
        std::sort(queued.begin(), queued.end());  // in map-object order
        EXPECT_EQ(queued, (Ids{2001, 2002}));
        EXPECT_EQ(Side(0).Fog->GetState(2, 4, 9), fsSeen);
        EXPECT_EQ(Side(0).Fog->GetState(4, 4, 9), fsVisible);
        EXPECT_EQ(Side(0).Fog->GetState(10, 10, 9), fsSeen);
        EXPECT_TRUE(Side(0).IsObjectVisible(withSight));
        EXPECT_TRUE(Side(0).IsObjectVisible(withoutSight));
        EXPECT_FALSE(Side(0).IsObjectVisible(building));
        EXPECT_FALSE(Side(0).IsObjectShown(building));
        EXPECT_EQ(Side(0).Spotted, report);
        EXPECT_EQ(Side(0).LocationSpotted, report);
        EXPECT_EQ(Side(0).UnitSpotted, 0);
        EXPECT_TRUE(TakeNotes(Side(0)).empty());  // places are not announced

        // Discovered: staying in view raises nothing more.
        Side(0).UpdateVisibility(report);
        EXPECT_TRUE(Queued().empty());
        // The ally's own fog has not seen them.
        EXPECT_FALSE(Side(1).IsObjectVisible(withSight));
        scenario = nullptr;
        SetUp();
    }
}

// A script area in view raises its conversations at every update (the
// queue keeps them once); corpses in view are seen.
TEST_F(SightEvents, AreasInViewAndCorpses) {
    auto area = std::make_unique<TArea>();
    area->ID = 3000;
    area->InsertField({7, 7});
    area->InsertField({8, 7});
    scenario->Areas.Add(area.release());
    AddConversation(*scenario, 2001, 0x1, cotAreaVisible, 3000);
    auto* corpse = new TCorpse(scenario.get());
    corpse->X = 8 * 40 + 20;
    corpse->Y = 7 * 40 + 20;
    corpse->SeenFlag = 0;
    scenario->AddMapObject(corpse);

    Side(0).UpdateVisibility(true);
    EXPECT_TRUE(Queued().empty());
    EXPECT_FALSE(Side(0).IsObjectShown(corpse));
    See(0, 8, 7);
    Side(0).UpdateVisibility(true);
    Side(0).UpdateVisibility(true);
    EXPECT_EQ(Queued(), (Ids{2001}));
    EXPECT_EQ(corpse->SeenFlag, 1);
    EXPECT_TRUE(Side(0).IsObjectShown(corpse));
    Side(0).UpdateVisibility(false);
    EXPECT_EQ(Queued(), (Ids{2001}));
    EXPECT_EQ(Side(0).Spotted, 0);  // areas are no discovery
}

// What the viewing side's map view shows of each kind on a square it has
// never seen, and once the square is in view: groups, corpses and places
// go by what the side sees; decorations, drawings and animations stand
// there whatever the fog.
TEST_F(SightEvents, WhatTheMapViewShowsByKind) {
    auto at = [](TMapObject* object, int32_t x, int32_t y) {
        object->X = int16_t(x * 40 + 20);
        object->Y = int16_t(y * 40 + 20);
        return object;
    };
    auto* corpse = new TCorpse(scenario.get());
    auto* natural = new TNaturalCorpse(scenario.get());
    corpse->SeenFlag = natural->SeenFlag = 0;
    auto* building = new TBuilding(scenario.get());
    building->Occupied.InsertField({10, 9});
    const struct Case {
        const char* kind;
        TMapObject* object;
        bool shownUnseen;
    } cases[] = {
        {"doodle", at(new TDoodle(scenario.get()), 9, 9), true},
        {"drawing", at(new TDrawing(scenario.get()), 9, 9), true},
        {"animation", at(new TAnimation(scenario.get()), 9, 9), true},
        {"corpse", at(corpse, 9, 9), false},
        {"natural corpse", at(natural, 9, 9), false},
        {"building", at(building, 10, 9), false},
        {"city", AddCity(2, {{9, 10}}), false},
        {"group", AddGroup(2, 9, 9), false},
    };
    for (const Case& c : cases)
        if (c.object->Kind != mokGroup && c.object->Kind != mokCity) scenario->AddMapObject(c.object);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(Side(0).IsObjectShown(c.object), c.shownUnseen);
        EXPECT_FALSE(Side(0).IsObjectVisible(c.object));
    }
    // The object under the mouse is one the view shows: the group on (9, 9)
    // and the building on (10, 9) only once seen.
    TMapObject* group = cases[7].object;
    auto hit = [&](int32_t x, int32_t y, bool visible) {
        const int32_t i = visible ? scenario->HitTestVisible(x, y) : scenario->HitTest(x, y);
        return i < 0 ? nullptr : scenario->MapObjects[i];
    };
    EXPECT_EQ(hit(380, 380, false), group);
    EXPECT_EQ(hit(420, 380, false), building);
    EXPECT_EQ(hit(380, 380, true), nullptr);
    EXPECT_EQ(hit(420, 380, true), nullptr);
    for (int32_t x = 9; x <= 10; ++x)
        for (int32_t y = 9; y <= 10; ++y) See(0, x, y);
    Side(0).UpdateVisibility(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        EXPECT_TRUE(Side(0).IsObjectShown(c.object));
    }
    EXPECT_FALSE(Side(0).IsObjectShown(nullptr));
    EXPECT_EQ(hit(380, 380, true), group);
    EXPECT_EQ(hit(420, 380, true), building);
    scenario->ViewingPlayer = nullptr;  // without a viewing side every object counts
    Side(0).Fog->Reset();
    EXPECT_EQ(hit(380, 380, true), group);
}

// Recomputing a side's sight takes in what came into view for the side on
// turn only (with report) and records the prototypes a local human sees:
// of groups in view and of units standing in a city it has discovered.
TEST_F(SightEvents, RefreshSightReportsForTheSideOnTurnAndRecordsPrototypes) {
    AddGroup(0, 2, 2, 1);     // prototype 70, own
    AddGroup(2, 3, 3, 2);     // 70, 71: in sight of the own group
    AddGroup(2, 12, 12, 3);   // far away
    TCity* city = AddCity(2, {{2, 1}});
    city->AddOtherUnit(NewUnit(2), true, true, false);  // 72
    TCity* hidden = AddCity(2, {{14, 14}});
    TUnit* far = NewUnit(2);
    far->Prototype = nullptr;  // a unit without prototype records nothing
    hidden->AddOtherUnit(far, true, true, false);

    scenario->RefreshSight(&Side(0));
    EXPECT_EQ(Side(0).Spotted, 1);
    EXPECT_EQ(Side(0).UnitSpotted + Side(0).LocationSpotted, 1);
    EXPECT_EQ(std::vector<int32_t>(Side(0).SeenPrototypes.begin(), Side(0).SeenPrototypes.end()),
              (std::vector<int32_t>{70, 71, 72}));
    // The ally was recomputed but is not on turn: no report; a human, it
    // records from its own fog, which shows what side 0's group sees.
    EXPECT_EQ(Side(1).Spotted, 0);
    EXPECT_EQ(std::vector<int32_t>(Side(1).SeenPrototypes.begin(), Side(1).SeenPrototypes.end()),
              (std::vector<int32_t>{70, 71, 72}));
    // A computer side records nothing.
    scenario->RefreshSight(&Side(2));
    EXPECT_EQ(Side(2).SeenPrototypes.Count(), 0);
    // Game start: fogs cleared and recomputed without events or records.
    Side(0).SeenPrototypes.Clear();
    Side(0).ClearSpottedFlags();
    scenario->ResetFog();
    EXPECT_EQ(Side(0).Spotted, 0);
    EXPECT_EQ(Side(0).SeenPrototypes.Count(), 0);
    EXPECT_EQ(Side(0).Fog->GetState(3, 3, 9), fsVisible);
    city->RemoveOtherUnit(city->OtherUnits[0], true, false);
    hidden->RemoveOtherUnit(far, true, false);
}

// The turn start clears the seen flags, then the sight is recomputed for
// every side: a foreign group in view is seen again at once, and the
// side's own cities (not the others) begin their turn.
TEST_F(SightEvents, TurnStartSeesAgainAndOwnCitiesBeginTheirTurn) {
    AddGroup(0, 2, 2);
    TGroup* enemy = AddGroup(2, 3, 3, 1);
    AddConversation(*scenario, 2001, 0x1, cotUnitSeen, int32_t(enemy->Units[0]->ID));
    enemy->Seen = 1;
    TCity* own = AddCity(0, {{8, 8}});
    TCity* foreign = AddCity(2, {{12, 8}});
    // Points no unit can have: a unit's turn start recomputes them.
    TUnit* a = NewUnit(0);
    TUnit* b = NewUnit(0);
    a->Effective.ACTIONPOINTS = b->Effective.ACTIONPOINTS = 12345;
    own->AddOtherUnit(a, true, true, false);
    foreign->AddOtherUnit(b, true, true, false);

    Side(0).BeginTurn();
    EXPECT_EQ(enemy->Seen, 1);
    EXPECT_EQ(Queued(), (Ids{2001}));
    EXPECT_EQ(Side(0).Fog->GetState(3, 3, 9), fsVisible);
    EXPECT_NE(a->Effective.ACTIONPOINTS, 12345);
    EXPECT_EQ(b->Effective.ACTIONPOINTS, 12345);
    own->RemoveUnit(a, true, false);
    foreign->RemoveUnit(b, true, false);
}

// The selected city, the group a side acts with, and the units' city
// queries.
TEST_F(SightEvents, SelectedCityActiveGroupAndUnitsInCities) {
    TGroup* group = AddGroup(0, 2, 2, 1);
    TCity* city = AddCity(kNoOwner, {{8, 8}});
    TPlayer& side = Side(0);
    EXPECT_EQ(side.GetSelectedCity(), nullptr);
    EXPECT_EQ(side.GetActiveGroup(), nullptr);
    side.SelectObject(group);
    EXPECT_EQ(side.GetSelectedCity(), nullptr);
    EXPECT_EQ(side.GetActiveGroup(), group);
    side.SelectObject(city);
    EXPECT_EQ(side.GetSelectedCity(), city);
    EXPECT_EQ(side.GetSelectedGroup(), nullptr);
    EXPECT_EQ(side.GetActiveGroup(), nullptr);  // an empty visiting group
    TUnit* visitor = NewUnit(0);
    city->VisitingGroup->AddUnit(visitor, true, true, false);
    EXPECT_EQ(side.GetActiveGroup(), city->VisitingGroup.get());

    TUnit* other = NewUnit(0);
    other->CityPlayerIndex = 1;
    city->AddOtherUnit(other, true, true, false);
    TUnit* civilian = NewUnit(0);
    civilian->CityPlayerIndex = kNoOwner;
    city->AddCivilianUnit(civilian, true, true, false);
    struct Case {
        const TUnit* unit;
        TCity* city;
        bool civilian;
        TPlayer* player;
    } cases[] = {
        {group->Units[0], nullptr, false, &Side(0)},
        {other, city, false, &Side(1)},
        {civilian, city, true, nullptr},  // the ownerless city's owner
        {visitor, nullptr, false, nullptr},  // in the visiting group, whose owner names no side
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.unit->GetCity(), c.city);
        EXPECT_EQ(c.unit->IsCivilian(), c.civilian);
        EXPECT_EQ(c.unit->GetPlayer(), c.player);
        EXPECT_FALSE(c.unit->IsInFlaggedCity());
    }
    city->Owner = 2;
    EXPECT_EQ(civilian->GetPlayer(), &Side(2));
    city->Closed = 1;
    EXPECT_TRUE(other->IsInFlaggedCity());
    EXPECT_TRUE(civilian->IsInFlaggedCity());
    EXPECT_FALSE(visitor->IsInFlaggedCity());
    TUnit loose;
    EXPECT_EQ(loose.GetCity(), nullptr);
    EXPECT_EQ(loose.GetPlayer(), nullptr);
    EXPECT_FALSE(loose.IsCivilian());
    city->RemoveUnit(other, true, false);
    city->RemoveUnit(civilian, true, false);
    side.SelectObject(nullptr);
}

// A group's conversations: some unit the object of an active conversation
// of the side and kind; entering an area queues the owner's conversations
// of every area holding the square.
TEST_F(SightEvents, GroupConversations) {
    TGroup* group = AddGroup(2, 4, 4, 2);
    const int32_t second = int32_t(group->Units[1]->ID);
    TConversation* inactive = AddConversation(*scenario, 2001, 0x1, cotGroupMet, second);
    inactive->Active = 0;
    AddConversation(*scenario, 2002, 0x2, cotGroupMet, second);
    AddConversation(*scenario, 2003, 0x1, cotUnitSeen, second);
    struct Case {
        int32_t player, kind;
        bool has;
    } cases[] = {{0, cotGroupMet, false}, {1, cotGroupMet, true}, {0, cotUnitSeen, true}, {2, cotUnitSeen, false}};
    for (const Case& c : cases) EXPECT_EQ(group->HasConversationFor(c.player, c.kind), c.has) << c.player << c.kind;
    inactive->Active = 1;
    EXPECT_TRUE(group->HasConversationFor(0, cotGroupMet));
    EXPECT_TRUE(Queued().empty());  // asking queues nothing

    for (uint32_t id : {3001u, 3002u, 3003u}) {
        auto area = std::make_unique<TArea>();
        area->ID = id;
        area->InsertField({int16_t(id == 3002 ? 5 : 4), 4});
        scenario->Areas.Add(area.release());
    }
    AddConversation(*scenario, 2011, 0x4, cotAreaEntered, 3001);
    AddConversation(*scenario, 2012, 0x4, cotAreaEntered, 3002);  // the square is not in it
    AddConversation(*scenario, 2013, 0x1, cotAreaEntered, 3003);  // for another side
    AddConversation(*scenario, 2014, 0x4, cotAreaEntered, 3003);
    EXPECT_TRUE(group->CheckAreaEvents(cotAreaEntered));
    EXPECT_EQ(Queued(), (Ids{2011, 2014}));
    EXPECT_FALSE(group->CheckAreaEvents(cotAreaVisible));
    group->X = 8 * 40 + 20;
    EXPECT_FALSE(group->CheckAreaEvents(cotAreaEntered));
}
