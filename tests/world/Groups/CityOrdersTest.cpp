// Groups and places on maps drawn as text: entry costs, orders to enter or
// attack a city or building, a city's visiting group leaving through its
// entrances, entering and leaving a city, and units placed into and removed
// from cities.
#include <gtest/gtest.h>

#include <functional>
#include <tuple>
#include <string>
#include <utility>
#include <vector>

#include "tests/world/Builder/ScenarioBuilder.h"
#include "tests/world/Groups/TextMap.h"
#include "world/City.h"
#include "world/Fog.h"

using namespace GameData;
using grouptest::GiveUnit;
using grouptest::Result;
using grouptest::TextMap;

namespace {

constexpr int32_t kCityCost = 9;
constexpr int32_t kBuildingCost = 4;

// The 6 x 5 map of the rows given (see TextMap) with a city of side 0 on
// square (1, 1), entered from the squares listed.
struct CityMap : TextMap {
    explicit CityMap(const std::vector<std::string>& rows, std::vector<TField> entrances = {{2, 1}})
        : TextMap(rows), s(world.scenario) {
        world.global->GameRules[Data2::CityEntryActionPoints] = kCityCost;
        world.global->GameRules[Data2::BuildingEntryActionPoints] = kBuildingCost;
        world.global->GameRules[Data2::AttackActionPoints] = 4;
        city = new TCity(&s);
        city->Owner = 0;
        city->PositionX = city->PositionY = 1;
        city->Occupied.InsertField({1, 1});
        for (const TField& f : entrances) city->Entrances.InsertField(f);
        s.AddMapObject(city);
    }
    // A group of side 0 on the square with one unit (ID 1) of the points.
    TGroup& Group(int x, int y, int16_t points) {
        auto* g = new TGroup(&s);
        g->Owner = 0;
        g->X = int16_t(x * 40 + 20);
        g->Y = int16_t(y * 40 + 20);
        s.AddMapObject(g);
        GiveUnit(s, *g, 1, points);
        return *g;
    }
    // A group of side 0 whose units hold the points given (and the entry's)
    // enters the city, and the city screen closes: the visiting group waits
    // for its orders.
    TGroup& Visit(const std::vector<int16_t>& points) {
        auto* g = new TGroup(&s);
        g->Owner = 0;
        s.AddMapObject(g);
        uint32_t id = 100;
        for (int16_t p : points) GiveUnit(s, *g, id++, int16_t(p + kCityCost));
        city->EnterGroup(g);
        city->LeaveCity();
        return *city->VisitingGroup;
    }
    TScenario& s;
    TCity* city = nullptr;
};

std::pair<int32_t, int32_t> Square(const TGroup& g) { return {g.SquareX(), g.SquareY()}; }

// The command a side posted: its kind and first word.
std::pair<int32_t, int32_t> Posted(TScenario& s, int player) {
    const TPlayerCommand c = s.Players[player]->TakeCommand();
    return {c.Kind(), c.Words[1]};
}

}  // namespace

TEST(EntryCosts, ByPlaceAndUnit) {
    CityMap m({"......"});
    TBuilding building(&m.s);
    TCity open(&m.s), closed(&m.s);
    closed.Closed = 1;
    TGroup group(&m.s);
    // A city's kind word on an object that is no city costs nothing.
    testworld::TTestObject fake(&m.s, mokCity, 20, 20);
    const std::pair<const TMapObject*, int32_t> costs[] = {
        {&building, kBuildingCost}, {&open, kCityCost}, {&closed, kBuildingCost}, {&group, 0}, {&fake, 0}, {nullptr, 0}};
    for (const auto& [object, cost] : costs) EXPECT_EQ(GetEntryCost(object), cost);

    struct Case {
        int16_t points, hitPoints;
        bool canEnter;
    };
    for (const Case& c : {Case{9, 10, true}, Case{8, 10, false}, Case{30, 0, false}}) {
        TUnit unit;
        unit.Effective.ACTIONPOINTS = c.points;
        unit.Effective.HITPOINTS = c.hitPoints;
        EXPECT_EQ(unit.CanEnter(open), c.canEnter) << c.points << " " << c.hitPoints;
    }
    TGroup* g = &m.Group(0, 0, 12);
    TUnit* a = g->Units[0];
    TUnit* b = GiveUnit(m.s, *g, 2, 8);
    EXPECT_FALSE(g->CanAllEnter(open));
    EXPECT_TRUE(g->CanAllEnter(building));
    g->PayEntryCost(building);
    EXPECT_EQ(a->Effective.ACTIONPOINTS, 8);
    EXPECT_EQ(b->Effective.ACTIONPOINTS, 4);
    EXPECT_TRUE(TGroup(&m.s).CanAllEnter(open));  // no unit to refuse
}

// MoveToCity on the map: the group at (4, 1) of the map below heads for the
// entrance (2, 1), attacking a hostile city that has defenders, else
// entering; where it stands already, it acts at once.
TEST(CityOrders, ToACityOrBuilding) {
    struct Case {
        const char* name;
        uint8_t owner;       // the city's
        bool defended;
        int16_t points;      // of the single unit
        int32_t startX;      // 4 walks, 2 stands on the entrance
        bool building;       // a building instead of the city
        int32_t result;      // posted follow-up, -1 none
        std::pair<int32_t, int32_t> command;  // posted command kind and word, {0, 0} none
        uint8_t action;      // the arrival action set
        bool walks;
        bool stopsOnEntrance;
    };
    const Case cases[] = {
        {"enemy, defended, walks to attack", 2, true, 40, 4, false, -1, {0, 0}, gaaAttack, true, false},
        {"enemy, undefended, walks to enter", 2, false, 40, 4, false, -1, {0, 0}, gaaEnterOrMeet, true, false},
        {"own city, walks to enter", 0, true, 40, 4, false, -1, {0, 0}, gaaEnterOrMeet, true, false},
        {"reaches but cannot pay the entry", 0, false, 25, 4, false, -1, {0, 0}, gaaEnterOrMeet, true, true},
        {"enters at once", 0, false, 9, 2, false, -1, {pckEnterCity, -1}, gaaEnterOrMeet, false, false},
        {"enters a building at once", 0, false, 4, 2, true, -1, {pckEnterBuilding, -1}, gaaEnterOrMeet, false, false},
        {"cannot pay at once", 0, false, 3, 2, true, crNoActionPoints, {pckFollowUp, crNoActionPoints},
         gaaEnterOrMeet, false, false},
        {"attacks at once", 2, true, 4, 2, false, -1, {pckFightCity, -1}, gaaAttack, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CityMap m({
            "......",
            ".#....",
        });
        m.city->Owner = c.owner;
        if (c.defended) m.city->AddDefender(0, new TUnit, true, true, false);
        TLocation* place = m.city;
        if (c.building) {
            auto* building = new TBuilding(&m.s);
            building->Occupied.InsertField({1, 1});
            building->Entrances.InsertField({2, 1});
            m.s.AddMapObject(building);
            place = building;
        }
        TGroup* g = &m.Group(c.startX, 1, c.points);
        g->MoveToCity(*place, 0, true);
        EXPECT_EQ(g->ArrivalAction, c.action);
        EXPECT_EQ(g->TargetLocation, place);
        EXPECT_EQ(g->TargetGroup, nullptr);
        EXPECT_EQ(g->Phase == gpFollowPath, c.walks);
        EXPECT_EQ(std::pair(int(g->WalkTargetX), int(g->WalkTargetY)), c.walks ? std::pair(2, 1) : std::pair(0, 0));
        // 25 points reach the entrance (20) but leave 5 for an entry of 9.
        EXPECT_EQ(g->StopSquareSet == 1 && g->StopSquareX == 2 && g->StopSquareY == 1, c.stopsOnEntrance);
        const auto posted = Posted(m.s, 0);
        const int32_t id = int32_t(place->ID);
        EXPECT_EQ(posted, c.command.second == -1 ? std::pair(c.command.first, id) : c.command);
        EXPECT_EQ(m.s.Players[0]->ShortOfActionPoints, c.result == crNoActionPoints);
    }

    // Attacking with no unit able to attack sets 3 at once and posts nothing.
    CityMap m({
        "......",
        ".#....",
    });
    m.city->Owner = 2;
    m.city->AddDefender(0, new TUnit, true, true, false);
    m.Group(2, 1, 3).MoveToCity(*m.city, 0, true);
    EXPECT_EQ(Posted(m.s, 0).first, pckNone);
    EXPECT_EQ(m.s.Players[0]->GetResult(), crNoActionPoints);
    EXPECT_EQ(m.s.Players[0]->ShortOfActionPoints, 1);

    // No entrance the group can reach: 7.
    CityMap walled({
        "...#..",
        "..##..",
        "...#..",
    });
    TGroup& w = walled.Group(5, 1, 90);
    w.MoveToCity(*walled.city, 0, true);
    EXPECT_EQ(Result(walled.s, 0), crCannotGo);
    EXPECT_EQ(w.Phase, gpNone);
}

// The selected city's visiting group leaves through the entrance nearest
// to where it goes: onto an entrance at once, else stepping onto it and
// walking on; what it finds there may end the order.
TEST(CityOrders, TheVisitingGroupStepsOutOfTheCity) {
    const std::vector<std::string> open = {
        "......",
        ".#....",
        "......",
        "......",
        "......",
    };
    // The open map with groups: x, y and letter each.
    auto with = [&](std::vector<std::tuple<int, int, char>> groups) {
        std::vector<std::string> rows = open;
        for (const auto& [x, y, c] : groups) rows[size_t(y)][size_t(x)] = c;
        return rows;
    };
    struct Case {
        const char* name;
        std::vector<std::string> rows;
        std::vector<TField> entrances;
        int16_t points;
        bool enemyUnseen;  // the side has not seen the enemy's groups yet
        std::function<void(TGroup&, CityMap&)> order;
        int32_t result;  // -1: none (walking)
        std::pair<int32_t, int32_t> exit;  // where it stands now; {-1, -1}: still in the city
        uint8_t phase;
        std::function<void(const TGroup&, CityMap&)> check;
    };
    auto moveTo = [](int x, int y) { return [x, y](TGroup& g, CityMap&) { g.MoveTo(x, y, true, 0); }; };
    const Case cases[] = {
        {"onto an entrance", open, {{2, 1}}, 50, false, moveTo(2, 1), crDone, {2, 1}, gpNone,
         [](const TGroup& g, CityMap&) { EXPECT_EQ(g.Direction, 2); }},
        {"beyond it", open, {{2, 1}}, 50, false, moveTo(5, 1), -1, {2, 1}, gpFollowPath,
         [](const TGroup& g, CityMap&) {
             EXPECT_EQ(g.PathIndex, 1);
             EXPECT_EQ(std::pair(int(g.WalkTargetX), int(g.WalkTargetY)), std::pair(5, 1));
         }},
        {"through the nearest entrance", open, {{2, 1}, {1, 2}}, 50, false, moveTo(1, 4), -1, {1, 2}, gpFollowPath,
         [](const TGroup& g, CityMap&) { EXPECT_EQ(g.Direction, 0); }},  // down the map
        {"nowhere", open, {{2, 1}}, 50, false, moveTo(1, 1), crCannotGo, {-1, -1}, gpNone, nullptr},
        // The enemy at (3, 0) comes into sight from the exit.
        {"spotting from a free exit", with({{3, 0, 'c'}}), {{2, 1}}, 50, true, moveTo(5, 1), crSpotted, {2, 1}, gpNone,
         [](const TGroup&, CityMap& m) {
             EXPECT_EQ(m.s.Paths.GetRange(2, 1), 0);
             EXPECT_EQ(m.At(3, 0)->Seen, 1);
         }},
        // (The ally on the exit sees what the group would: the spotting is
        // set by hand.)
        {"spotting from a taken exit walks on", with({{2, 1, 'b'}}), {{2, 1}}, 50, false,
         [](TGroup& g, CityMap& m) {
             m.s.Players[0]->Spotted = 1;
             g.MoveTo(5, 1, true, 0);
         },
         -1, {2, 1}, gpFollowPath,
         [](const TGroup& g, CityMap&) {
             EXPECT_EQ(g.StopPending, 1);
             EXPECT_EQ(g.PendingSpotted, 1);
         }},
        {"the exit is the stop square", with({{3, 1, 'b'}}), {{2, 1}}, 15, false, moveTo(5, 1), crNoActionPoints, {2, 1},
         gpNone, [](const TGroup&, CityMap& m) { EXPECT_EQ(m.s.Players[0]->ShortOfActionPoints, 1); }},
        {"joining a group on the exit", with({{2, 1, 'a'}}), {{2, 1}}, 50, false,
         [](TGroup& g, CityMap& m) { g.MoveToJoin(*m.At(2, 1), 0, true); }, crDone, {2, 1}, gpNone,
         [](const TGroup& g, CityMap& m) {
             EXPECT_EQ(g.GetUnitCount(), 2);
             EXPECT_EQ(m.s.FindGroupAt(2, 1, &g), nullptr);
         }},
        {"attacking next to the exit", with({{3, 1, 'c'}}), {{2, 1}}, 50, false,
         [](TGroup& g, CityMap& m) { g.MoveToAttack(*m.At(3, 1), gaaAttack, true, 0); }, -1, {2, 1}, gpTurn,
         [](const TGroup& g, CityMap& m) {
             EXPECT_EQ(g.EncounterState, 1);
             EXPECT_EQ(m.At(3, 1)->EncounterTargetState, 1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CityMap m(c.rows, c.entrances);
        for (TGroup* g : m.groups) {
            GiveUnit(m.s, *g, 1 + uint32_t(g->SquareX()), 20);
            if (c.enemyUnseen && g->Owner == 2) g->Seen = 0;
        }
        m.s.RefreshOccupancy();
        TGroup& visitor = m.Visit({c.points});
        ASSERT_TRUE(visitor.IsCityVisitor());
        EXPECT_EQ(m.s.Players[0]->SelectedObject, m.city);
        // What the entry discovered (the city itself) was reported then.
        m.s.Players[0]->ClearSpottedFlags();
        c.order(visitor, m);
        EXPECT_EQ(Result(m.s, 0), c.result);
        const bool out = c.exit.first >= 0;
        EXPECT_EQ(m.s.IndexOfMapObject(&visitor) >= 0, out);
        EXPECT_EQ(m.city->VisitingGroup.get() != &visitor, out);
        EXPECT_EQ(visitor.Phase, c.phase);
        if (out) {
            EXPECT_EQ(Square(visitor), c.exit);
            EXPECT_EQ(visitor.Owner, 0);
            EXPECT_EQ(m.s.Players[0]->SelectedObject, &visitor);
            EXPECT_FALSE(visitor.IsCityVisitor());
            // The city waits with a new, empty visiting group of the same side.
            EXPECT_EQ(m.city->VisitingGroup->GetUnitCount(), 0);
            EXPECT_EQ(m.city->VisitingGroup->Owner, 0);
        } else {
            EXPECT_TRUE(visitor.IsCityVisitor());
        }
        if (c.check) c.check(visitor, m);
    }
}

// Entering: the group's units become the visiting group, the group pays
// and leaves the map; an enemy's city passes to the group's side.
TEST(CityVisits, EnteringAndLeaving) {
    struct Case {
        uint8_t owner;
        int32_t closed;
        uint8_t ownerAfter;
        int16_t pointsAfter;
    };
    // Side 0 enters: its own city, an ally's, an enemy's, one without owner;
    // a closed city costs what a building does.
    for (const Case& c : {Case{0, 0, 0, 11}, Case{1, 0, 1, 11}, Case{2, 0, 0, 11}, Case{kNoOwner, 0, kNoOwner, 11},
                          Case{0, 1, 0, 16}}) {
        SCOPED_TRACE(int(c.owner));
        CityMap m({
            "......",
            ".#a...",
        });
        m.city->Owner = c.owner;
        m.city->Closed = c.closed;
        TGroup* g = m.At(2, 1);
        TUnit* hero = GiveUnit(m.s, *g, 1, 20);
        hero->Hero = 1;
        TUnit* soldier = GiveUnit(m.s, *g, 2, 20);
        m.city->EnterGroup(g);
        EXPECT_EQ(m.s.CityScreenOpen, 1);
        EXPECT_EQ(m.city->Owner, c.ownerAfter);
        TGroup& v = *m.city->VisitingGroup;
        EXPECT_EQ(v.Owner, 0);
        EXPECT_EQ(v.Units[0], hero);
        EXPECT_EQ(v.Units[1], soldier);
        EXPECT_EQ(hero->Owner, &v);
        EXPECT_EQ(hero->CityPlayerIndex, 0);
        EXPECT_EQ(soldier->Effective.ACTIONPOINTS, c.pointsAfter);
        EXPECT_EQ(m.s.Players[0]->SelectedObject, &v);
        EXPECT_EQ(m.At(2, 1), nullptr);  // the group left the map
        EXPECT_TRUE(m.s.IsInCityVisitingGroup(hero));

        m.city->LeaveCity();
        EXPECT_EQ(m.s.CityScreenOpen, 0);
        EXPECT_EQ(m.s.Players[0]->SelectedObject, m.city);
        EXPECT_EQ(m.s.Paths.GetRange(2, 1), 0);
        EXPECT_EQ(m.s.Paths.GetRange(4, 1), 20);
        EXPECT_TRUE(v.IsCityVisitor());
        // Selecting something else stores the visitors with the other units.
        m.s.Players[0]->SelectObject(nullptr);
        EXPECT_EQ(v.GetUnitCount(), 0);
        EXPECT_EQ(m.city->OtherUnits.Count(), 2);
        EXPECT_EQ(hero->Owner, m.city);
        EXPECT_FALSE(m.s.IsInCityVisitingGroup(hero));
    }

    // Nothing without a group but the open screen; units still visiting are
    // stored before others enter.
    CityMap m({
        "......",
        ".#a...",
    });
    m.city->EnterGroup(nullptr);
    EXPECT_EQ(m.s.CityScreenOpen, 1);
    TUnit* early = new TUnit;
    m.s.AddUnit(early, true);
    m.city->VisitingGroup->AddUnit(early, false, false, false);
    GiveUnit(m.s, *m.At(2, 1), 1, 20);
    m.city->EnterGroup(m.At(2, 1));
    EXPECT_EQ(m.city->VisitingGroup->GetUnitCount(), 1);
    EXPECT_EQ(m.city->OtherUnits.IndexOf(early), 0);
}

TEST(CityVisits, OtherUnitsSortBySideThenStrength) {
    CityMap m({"......"});
    struct Unit {
        uint8_t side;
        int16_t hitPoints, defence, counter, attack;
    };
    // Strengths: 75 x HP + 100 x DEF + 50 x CA + 25 x ATT + 12 x mana maximum.
    const Unit units[] = {{1, 10, 0, 0, 0}, {0, 1, 1, 0, 0}, {0, 2, 0, 0, 0},
                          {kNoOwner, 0, 0, 0, 0}, {0, 0, 0, 1, 2}, {0, 0, 0, 0, 0}};
    for (const Unit& u : units) {
        auto* unit = new TUnit;
        unit->CityPlayerIndex = u.side;
        unit->Effective.HITPOINTS = u.hitPoints;
        unit->Effective.DEFENCE = u.defence;
        unit->Effective.COUNTERATTACK = u.counter;
        unit->Effective.ATTACK = u.attack;
        m.city->AddOtherUnit(unit, true, true, false);
    }
    std::vector<int> order;
    m.city->SortOtherUnits();
    for (int32_t i = 0; i < m.city->OtherUnits.Count(); ++i)
        for (int k = 0; k < 6; ++k)
            if (int32_t(m.city->OtherUnits[i]->ID) == int32_t(m.s.Units[k]->ID)) order.push_back(k);
    // Side 0 by strength: 0 (unit 5), 100 (4), 150 (2), 175 (1); then side 1, then 255.
    EXPECT_EQ(order, (std::vector<int>{5, 4, 2, 1, 0, 3}));
}

// Units placed onto a city join its other units as its owner's; removing
// them takes them out of the city's lists; a city's visiting group stays
// when its last unit goes; a city leaving the map takes its units along.
TEST(CityVisits, PlacingAndRemovingUnits) {
    CityMap m({
        "......",
        ".#....",
    });
    m.city->Owner = 1;
    auto* placed = new TUnit;
    placed->CityPlayerIndex = 2;
    m.s.PlaceUnitAt(placed, 60, 60, 0, true, true, false);
    EXPECT_EQ(m.city->OtherUnits.IndexOf(placed), 0);
    EXPECT_EQ(placed->CityPlayerIndex, kNoOwner);
    EXPECT_EQ(placed->Owner, m.city);
    EXPECT_EQ(m.s.FindUnitById(placed->ID), placed);
    EXPECT_EQ(m.s.FindGroupAt(1, 1, nullptr), nullptr);
    m.s.RemoveUnit(placed, true, false);
    EXPECT_EQ(m.city->OtherUnits.Count(), 0);
    EXPECT_EQ(m.s.Units.Count(), 0);

    auto* visitor = new TUnit;
    m.s.AddUnit(visitor, true);
    m.city->VisitingGroup->AddUnit(visitor, false, false, false);
    EXPECT_TRUE(m.s.IsInCityVisitingGroup(visitor));
    m.s.Players[0]->SelectedObject = m.city->VisitingGroup.get();
    m.s.RemoveUnit(visitor, true, false);
    EXPECT_EQ(m.city->VisitingGroup->GetUnitCount(), 0);
    EXPECT_EQ(m.s.Players[0]->SelectedObject, m.city->VisitingGroup.get());

    // A group on the map that loses its last unit leaves every selection.
    TGroup* g = &m.Group(4, 0, 10);
    TUnit* lone = g->Units[0];
    EXPECT_FALSE(m.s.IsInCityVisitingGroup(lone));
    m.s.Players[1]->SelectedObject = g;
    m.s.RemoveUnit(lone, true, false);
    EXPECT_EQ(m.s.Players[1]->SelectedObject, nullptr);
    EXPECT_EQ(m.s.FindGroupAt(4, 0, nullptr), nullptr);

    // The city leaves: its units are deleted, a walk heading there forgets it.
    TGroup* w = &m.Group(5, 0, 50);
    w->MoveToCity(*m.city, 0, true);
    ASSERT_EQ(w->TargetLocation, m.city);
    m.city->AddOtherUnit(new TUnit, true, true, false);
    m.city->AddDefender(0, new TUnit, true, true, false);
    m.city->AddCivilianUnit(new TUnit, true, true, false);
    auto* visiting = new TUnit;
    m.s.AddUnit(visiting, true);
    m.city->VisitingGroup->AddUnit(visiting, false, false, false);
    EXPECT_EQ(m.s.Units.Count(), 5);
    m.s.RemoveMapObject(m.city, false);
    EXPECT_EQ(m.s.Units.Count(), 1);
    EXPECT_EQ(w->TargetLocation, nullptr);
}

// A merge takes the other group's sight away; a group that leaves the map
// no longer sees.
TEST(CityVisits, SightFollowsMergesAndRemovals) {
    TextMap m({
        "a.......a",
        ".........",
    });
    TScenario& s = m.world.scenario;
    TGroup& left = *m.At(0, 0);
    TGroup& right = *m.At(8, 0);
    GiveUnit(s, left, 1, 10);
    GiveUnit(s, right, 2, 10);
    s.RefreshSightOf(0);
    const TFog& fog = *s.Players[0]->Fog;
    EXPECT_EQ(fog.GetState(8, 1, fsUnknown), fsVisible);
    left.Merge(right);
    EXPECT_EQ(fog.GetState(8, 1, fsUnknown), fsSeen);
    EXPECT_EQ(fog.GetState(1, 1, fsUnknown), fsVisible);
    s.RemoveMapObject(&left, false);
    EXPECT_EQ(fog.GetState(1, 1, fsUnknown), fsSeen);
}

// Every other side learns of each unit entering a city, seen or not.
TEST(CityVisits, AVisitIsAnnouncedToTheOtherSides) {
    CityMap m({
        "......",
        ".#a...",
    });
    TGroup& g = *m.At(2, 1);
    GiveUnit(m.s, g, 1, 20);
    GiveUnit(m.s, g, 2, 20);
    g.AnnounceCityVisit(*m.city);
    EXPECT_EQ(m.s.Players[0]->GetNotificationCount(), 0);
    for (int player : {1, 2}) {
        ASSERT_EQ(m.s.Players[player]->GetNotificationCount(), 2);
        for (int32_t i = 0; i < 2; ++i) {
            const TNotification& n = *m.s.Players[player]->GetNotification(i);
            EXPECT_EQ(n.Kind, nkCityEntered);
            EXPECT_EQ(std::pair(int(n.X), int(n.Y)), std::pair(2, 1));
            EXPECT_EQ(n.UnitId, int32_t(g.Units[i]->ID));
            EXPECT_EQ(n.Extra, int32_t(m.city->ID));
        }
    }
}
