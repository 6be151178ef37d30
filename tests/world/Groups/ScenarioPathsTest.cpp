// The scenario's side of movement on maps drawn as text: the group grid for
// the side on turn, fills and paths that pass own and allied groups and stop
// at foreign ones, attack squares, the groups on and near squares.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "tests/world/Groups/TextMap.h"
#include "world/City.h"
#include "world/Commands.h"
#include "world/Fog.h"
#include "world/Group.h"
#include "world/Player.h"
#include "world/Scenario.h"

using namespace GameData;
using grouptest::GiveUnit;
using grouptest::Result;
using grouptest::TextMap;

TEST(ScenarioPaths, OwnAndAlliedGroupsLetTheSidePassForeignOnesDoNot) {
    TextMap m({
        "a.b.c..",
        ".......",
        "###.###",
        ".......",
    });
    TScenario& s = m.world.scenario;
    TGroup& own = *m.At(0, 0);
    s.ComputeMoveRange(0, 0, own);
    EXPECT_EQ(m.Range(), (std::vector<std::string>{
                             "0123*67",  // the foreign group's square is never entered
                             "1123456",
                             "***4***",
                             "7655567",
                         }));
    EXPECT_EQ(s.StepCostForPlayer(1, 0, 2, 0, own.GetPlayer()), 10);   // allied
    EXPECT_EQ(s.StepCostForPlayer(3, 0, 4, 0, own.GetPlayer()), 255);  // enemy
    EXPECT_EQ(s.StepCostForPlayer(3, 0, 4, 0, nullptr), 255);          // no side: nobody passes
    const int32_t steps = s.FindPath(0, 0, 5, 0, own);
    ASSERT_GT(steps, 0);
    for (int32_t i = 0; i < steps; ++i) EXPECT_FALSE(s.Paths.Path[i] == (TPathSquare{4, 0})) << i;
    EXPECT_TRUE(s.IsGroupInRange(*m.At(2, 0)));
    EXPECT_FALSE(s.IsGroupInRange(*m.At(4, 0)));
    // The grid as the searches read it: free, own, allied, foreign, off the map.
    for (const auto& [x, y, friendly] : {std::tuple{1, 0, true}, std::tuple{0, 0, true}, std::tuple{2, 0, true},
                                         std::tuple{4, 0, false}, std::tuple{-1, 0, false}})
        EXPECT_EQ(own.IsGridFriendlyOrFree(x, y), friendly) << x << "," << y;
    EXPECT_TRUE(m.At(4, 0)->IsGridFriendlyOrFree(4, 0));
    EXPECT_FALSE(m.At(4, 0)->IsGridFriendlyOrFree(2, 0));
    // A step anywhere: without units there are no points; the cheapest
    // neighbour here costs 10.
    EXPECT_FALSE(own.CanStepAnywhere());
    TUnit* walker = GiveUnit(s, own, 900, 9);
    EXPECT_FALSE(own.CanStepAnywhere());
    walker->Effective.ACTIONPOINTS = 10;
    EXPECT_TRUE(own.CanStepAnywhere());
    own.RemoveUnit(0, true, false);

    // Attack squares around the enemy, from the range just filled.
    int32_t x = -1, y = -1;
    ASSERT_TRUE(s.FindAttackSquare(*m.At(4, 0), own, x, y));
    EXPECT_EQ(std::pair(x, y), std::pair(3, 0));
    EXPECT_TRUE(s.CanAttackGroup(*m.At(4, 0), own));

    // The approach for the side on turn's selected group (groups ignored).
    s.Players[0]->SelectObject(&own);
    ASSERT_EQ(s.Players[0]->GetSelectedGroup(), &own);
    // Without units the reach is 100: a free square within it is the
    // answer; one with a group on it gives the square before it.
    x = 6, y = 3;
    ASSERT_TRUE(s.FindApproachSquare(x, y));
    EXPECT_EQ(std::pair(x, y), std::pair(6, 3));
    x = 4, y = 0;
    ASSERT_TRUE(s.FindApproachSquare(x, y));
    EXPECT_EQ(std::pair(x, y), std::pair(3, 0));
    s.Players[0]->SelectObject(nullptr);
    EXPECT_FALSE(s.FindApproachSquare(x, y));
}

TEST(ScenarioPaths, GridForTheSideOnTurnAndGroupsOnSquares) {
    TextMap m({
        "a...",
        "..C.",
        "....",
        "c..b",
    }, false);
    TScenario& s = m.world.scenario;
    auto grid = [&](int x, int y) { return s.GroupGrid[size_t(s.SquareIndex(x, y))]; };
    // Foreign groups are marked only once seen.
    EXPECT_EQ(grid(0, 0), m.At(0, 0));
    EXPECT_EQ(grid(2, 1), nullptr);
    EXPECT_EQ(grid(3, 3), nullptr);  // allied but not seen
    m.At(2, 1)->Seen = 1;
    s.RefreshOccupancy();
    for (int y = 0; y < 3; ++y)
        for (int x = 1; x < 4; ++x) EXPECT_EQ(grid(x, y), m.At(2, 1)) << x << "," << y;  // deployed: 3 x 3
    EXPECT_EQ(grid(0, 3), nullptr);
    // No side on turn: the grid stays.
    s.PlayerOnTurn = -1;
    m.At(2, 1)->Seen = 0;
    s.RefreshOccupancy();
    EXPECT_EQ(grid(1, 0), m.At(2, 1));

    // On and near squares: a deployed group covers its neighbours, a packed one only its square.
    EXPECT_EQ(s.FindGroupAt(2, 1, nullptr), m.At(2, 1));
    EXPECT_EQ(s.FindGroupAt(2, 1, m.At(2, 1)), nullptr);
    EXPECT_EQ(s.FindGroupNear(3, 2, nullptr), m.At(2, 1));
    EXPECT_EQ(s.FindGroupNear(1, 3, nullptr), nullptr);  // next to the packed group at (0, 3)
    EXPECT_EQ(s.FindGroupNear(0, 3, nullptr), m.At(0, 3));
    EXPECT_FALSE(s.IsSquareFree(3, 2));
    EXPECT_TRUE(s.IsSquareFree(1, 3));
    EXPECT_FALSE(s.IsSquareFree(4, 0));  // off the map
    s.RuntimeMoveCosts[size_t(s.SquareIndex(1, 3))] = 255;
    EXPECT_FALSE(s.IsSquareFree(1, 3));
}


TEST(GroupOrders, WalkStopsOnTheLastFreeAffordableSquare) {
    // Squares 3 and 4 of the path hold allied groups; the 5th is the first
    // beyond 45 points: the walk will stop on square 2.
    TextMap m({
        "a..bb....",
    });
    TScenario& s = m.world.scenario;
    TGroup& g = *m.At(0, 0);
    GiveUnit(s, g, 1, 45);
    g.MoveTo(8, 0, true, 0);
    EXPECT_EQ(Result(s, 0), -1);  // walking: the result comes at the end
    EXPECT_EQ(g.Phase, gpFollowPath);
    EXPECT_EQ(g.StopSquareSet, 1);
    EXPECT_EQ(std::pair(int(g.StopSquareX), int(g.StopSquareY)), std::pair(2, 0));
    EXPECT_EQ(std::pair(int(g.WalkTargetX), int(g.WalkTargetY)), std::pair(8, 0));
    EXPECT_EQ(g.PathIndex, 0);
    EXPECT_EQ(s.Paths.Path[7], (TPathSquare{8, 0}));

    // Not even the first step: 3 and the owner's note; no path: 7; its own square: 1.
    TextMap n({
        "a....#.",
    });
    TScenario& t = n.world.scenario;
    TGroup& h = *n.At(0, 0);
    GiveUnit(t, h, 1, 5);
    h.MoveTo(3, 0, true, 0);
    EXPECT_EQ(Result(t, 0), crNoActionPoints);
    EXPECT_EQ(t.Players[0]->ShortOfActionPoints, 1);
    EXPECT_EQ(h.Phase, gpNone);
    h.MoveTo(6, 0, true, 0);
    EXPECT_EQ(Result(t, 0), crCannotGo);
    h.MoveTo(0, 0, true, 0);
    EXPECT_EQ(Result(t, 0), crDone);
    // The reserve counts: 15 points less 10 kept cannot pay a step of 10.
    h.Units[0]->Base.ACTIONPOINTS = 15;
    h.Units[0]->UpdateStats();
    h.MoveTo(1, 0, true, 10);
    EXPECT_EQ(Result(t, 0), crNoActionPoints);
}

TEST(GroupOrders, ACampMustPackOrLeaveTheMarkedUnitsBehind) {
    TextMap m({
        "........",
        ".A......",
        "........",
    });
    TScenario& s = m.world.scenario;
    TGroup& g = *m.At(1, 1);
    GiveUnit(s, g, 1, 50);
    GiveUnit(s, g, 2, 50);
    g.MoveTo(6, 1, true, 0);
    EXPECT_EQ(Result(s, 0), crMustPack);
    EXPECT_EQ(g.Phase, gpNone);
    g.StayMarks[1] = 1;
    g.MoveTo(6, 1, true, 0);
    EXPECT_EQ(g.Phase, gpFollowPath);
    EXPECT_EQ(g.DeployState, dsPacked);
    EXPECT_EQ(g.GetUnitCount(), 1);
    TGroup* camp = s.FindGroupAt(1, 1, &g);
    ASSERT_NE(camp, nullptr);
    EXPECT_EQ(camp->DeployState, dsDeployed);
    EXPECT_EQ(camp->Units[0]->ID, 2u);
}

TEST(GroupOrders, JoinAttackAndMeet) {
    TextMap m({
        "a.a..c",
        "......",
    });
    TScenario& s = m.world.scenario;
    TGroup& g = *m.At(0, 0);
    TGroup& friendGroup = *m.At(2, 0);
    TGroup& enemy = *m.At(5, 0);
    GiveUnit(s, g, 1, 60);
    GiveUnit(s, friendGroup, 2, 60);
    GiveUnit(s, enemy, 3, 60);
    g.MoveToJoin(friendGroup, 0, true);
    EXPECT_EQ(g.MergeOnArrival, 1);
    EXPECT_EQ(g.TargetGroup, &friendGroup);
    EXPECT_EQ(g.Phase, gpFollowPath);
    // Already on the square: merged at once.
    g.Phase = gpNone;
    g.X = friendGroup.X;
    s.MoveMapObject(s.IndexOfMapObject(&g), g.X, g.Y);
    g.MoveToJoin(friendGroup, 0, true);
    EXPECT_EQ(Result(s, 0), crDone);
    EXPECT_EQ(g.GetUnitCount(), 2);
    EXPECT_EQ(s.FindGroupAt(2, 0, &g), nullptr);  // the other group is gone

    // Next to the enemy: attack at once; the two face each other and wait.
    g.X = 4 * 40 + 20;
    s.MoveMapObject(s.IndexOfMapObject(&g), g.X, g.Y);
    g.MoveToAttack(enemy, gaaAttack, true, 0);
    EXPECT_EQ(g.EncounterState, 1);
    EXPECT_EQ(enemy.EncounterTargetState, 1);
    EXPECT_EQ(g.Phase, gpTurn);
    EXPECT_EQ(g.FinalDirection, 2);      // toward +x
    EXPECT_EQ(enemy.FinalDirection, 6);  // toward -x
    // In an encounter nothing moves.
    g.MoveTo(0, 1, true, 0);
    EXPECT_EQ(Result(s, 0), -1);
    EXPECT_EQ(g.Phase, gpTurn);
    EXPECT_EQ(g.WalkTargetX, 2);  // still the join's

    // A meeting from afar walks to the square beside; nobody able to attack: 3.
    g.EncounterState = enemy.EncounterTargetState = 0;
    g.Phase = enemy.Phase = gpNone;
    g.X = 20;
    s.MoveMapObject(s.IndexOfMapObject(&g), g.X, g.Y);
    g.MoveToAttack(enemy, gaaEnterOrMeet, true, 0);
    EXPECT_EQ(g.ArrivalAction, gaaEnterOrMeet);
    EXPECT_EQ(g.Phase, gpFollowPath);
    EXPECT_EQ(std::pair(int(g.WalkTargetX), int(g.WalkTargetY)), std::pair(4, 0));
    g.Phase = gpNone;
    m.world.global->GameRules[Data2::AttackActionPoints] = 4;
    for (TUnit* u : g.Units)
        if (u) {
            u->Base.ACTIONPOINTS = 3;
            u->UpdateStats();
        }
    g.X = 4 * 40 + 20;
    s.MoveMapObject(s.IndexOfMapObject(&g), g.X, g.Y);
    ASSERT_FALSE(g.CanAnyAttack());
    g.MoveToAttack(enemy, gaaAttack, true, 0);
    EXPECT_EQ(Result(s, 0), crNoActionPoints);
    EXPECT_EQ(g.EncounterState, 0);
}

TEST(GroupVisibility, WhatASideSeesOfGroupsAndWhatTheViewShows) {
    TextMap m({
        "a.c.",
        ".C..",
    }, false);
    TScenario& s = m.world.scenario;
    TPlayer& p = *s.Players[0];
    p.Fog->Width = 4;
    p.Fog->Height = 2;
    p.Fog->Visibility.assign(8, fsUnknown);
    TGroup& own = *m.At(0, 0);
    TGroup& walker = *m.At(2, 0);
    TGroup& camp = *m.At(1, 1);
    EXPECT_TRUE(p.IsObjectVisible(&own));
    // Another side's group: by the fog ...
    EXPECT_FALSE(p.IsObjectVisible(&walker));
    p.Fog->SetState(2, 0, fsVisible);
    EXPECT_TRUE(p.IsObjectVisible(&walker));
    // ... or, for the viewing side on turn, by the seen flag.
    s.ViewingPlayer = &p;
    EXPECT_FALSE(p.IsObjectVisible(&walker));
    walker.Seen = 1;
    EXPECT_TRUE(p.IsObjectVisible(&walker));
    camp.Seen = 1;
    // A walking group within 40 pixels of a camp's centre hides under it.
    EXPECT_TRUE(p.IsObjectShown(&walker));
    walker.X = int16_t(camp.X + 30);
    walker.Y = camp.Y;
    EXPECT_TRUE(p.IsObjectShown(&walker));  // standing still
    walker.Phase = gpFollowPath;
    EXPECT_FALSE(p.IsObjectShown(&walker));
    walker.X = int16_t(camp.X + 40);
    EXPECT_TRUE(p.IsObjectShown(&walker));
    EXPECT_TRUE(p.IsObjectShown(&camp));

    // Selecting a group fills its move range, also when it is selected again.
    p.SelectObject(&own);
    EXPECT_EQ(s.Paths.GetRange(0, 0), 0);
    s.ComputeMoveRange(3, 1, own);
    p.SelectObject(&own);
    EXPECT_EQ(s.Paths.GetRange(0, 0), 0);
}

TEST(ScenarioPaths, CityEntranceSquares) {
    TextMap m({
        "a..b..",
        "......",
    });
    TScenario& s = m.world.scenario;
    auto* city = new TCity(&s);
    for (TField f : {TField{3, 0}, TField{4, 0}, TField{3, 1}}) city->Entrances.InsertField(f);
    city->Owner = 2;  // the enemy, without defenders
    s.AddMapObject(city);
    TGroup& own = *m.At(0, 0);
    s.ComputeMoveRange(0, 0, own);
    int32_t x = -1, y = -1;
    // An open city: the allied group's square (3, 0) is the cheapest entrance.
    ASSERT_TRUE(s.FindCityEntrySquare(*city, own, x, y));
    EXPECT_EQ(std::pair(x, y), std::pair(3, 0));
    // A closed one: free entrances only.
    city->Closed = 1;
    ASSERT_TRUE(s.FindCityEntrySquare(*city, own, x, y));
    EXPECT_EQ(std::pair(x, y), std::pair(3, 1));
    EXPECT_TRUE(s.CanEnterCity(*city, own));
    EXPECT_TRUE(s.IsCitySquare(4, 0));
    EXPECT_FALSE(s.IsCitySquare(2, 1));
    EXPECT_FALSE(s.IsCitySquare(70000, 0));
    // The nearest free square skips entrances.
    x = 4, y = 0;
    ASSERT_TRUE(s.FindNearestFreeSquare(x, y));
    EXPECT_EQ(std::pair(x, y), std::pair(5, 0));
}
