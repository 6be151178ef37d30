// Groups gaining and losing units: adding, removing, splitting, merging,
// changing the owner, placing units on the map and deleting a group.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ai/AIHandler.h"
#include "engine/DPFrame/Random.h"
#include "tests/world/MapObjects/WorldFixture.h"
#include "world/Commands.h"
#include "world/Conversation.h"
#include "world/Group.h"
#include "world/Player.h"
#include "world/Scenario.h"

namespace {

using namespace GameData;

struct World {
    worldtest::TWorld world{10, 10};
    TScenario& s = world.scenario;
    World() {
        for (int i = 0; i < 2; ++i) s.Players.Add(new TPlayer(&s));
        s.PlayerOnTurn = 0;
    }
    TUnit* Unit(uint32_t id, bool hero = false) {
        auto* unit = new TUnit;
        unit->ID = id;
        unit->Hero = hero;
        unit->Base.LEVEL = 1;
        unit->Base.HITPOINTS = unit->Base.HITPOINTSBASE = 10;
        unit->Base.ACTIONPOINTSBASE = 20;
        unit->UpdateStats();
        s.AddUnit(unit, false);
        return unit;
    }
    TGroup* Group(int x, int y, uint8_t owner) {
        auto* g = new TGroup(&s);
        g->X = int16_t(x * 40 + 20);
        g->Y = int16_t(y * 40 + 20);
        g->Owner = owner;
        s.AddMapObject(g);
        return g;
    }
    int32_t GroupCount() const {
        int32_t n = 0;
        for (const TMapObject* o : s.MapObjects) n += o->Kind == mokGroup;
        return n;
    }
};

std::vector<uint32_t> Ids(const TGroup& g) {
    std::vector<uint32_t> ids;
    for (const TUnit* u : g.Units) ids.push_back(u ? u->ID : 0);
    return ids;
}

}  // namespace

TEST(GroupMembership, AddAndRemoveUnits) {
    World w;
    TGroup* g = w.Group(2, 2, 0);
    auto* fresh = new TUnit;
    fresh->ID = 77;
    g->AddUnit(fresh, true, false, true);  // registered in the pool, known to the side's computer player
    EXPECT_EQ(w.s.FindUnitById(77), fresh);
    EXPECT_EQ(fresh->GetGroup(), g);
    EXPECT_EQ(w.s.Players[0]->AI->Units.Count(), 1);
    g->AddUnit(w.Unit(5), false, false, false);
    TUnit* hero = w.Unit(6, true);
    g->AddUnit(hero, false, false, false);
    EXPECT_EQ(Ids(*g), (std::vector<uint32_t>{6, 77, 5}));  // the hero first
    try {
        g->AddUnit(w.Unit(8), false, false, false);
        ADD_FAILURE() << "a fourth unit joined";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Maximum number of units in group reached.");
    }
    EXPECT_EQ(g->GetUnitCount(), 3);

    g->RemoveUnit(1, true, true);  // 77 leaves the pool and the computer player's records
    EXPECT_EQ(w.s.FindUnitById(77), nullptr);
    EXPECT_EQ(w.s.Players[0]->AI->Units.Count(), 0);
    EXPECT_EQ(Ids(*g), (std::vector<uint32_t>{6, 5, 0}));
    g->RemoveUnitByPointer(w.s.FindUnitById(8), false, false);  // not in the group: nothing
    EXPECT_EQ(g->GetUnitCount(), 2);
    g->RemoveUnitByPointer(hero, false, false);
    EXPECT_EQ(hero->GetOwner(), nullptr);
    EXPECT_EQ(w.s.FindUnitById(6), hero);  // still in the pool

    // A private copy draws nothing and registers nothing.
    TGroup copy(&w.s, true);
    DPFrame::TRandomState before = DPFrame::GameRandomState;
    auto* loose = std::make_unique<TUnit>().release();
    loose->ID = 90;
    copy.AddUnit(loose, true, true, true);
    copy.RemoveUnit(0, true, true);
    EXPECT_EQ(DPFrame::GameRandomState.Low, before.Low);
    EXPECT_EQ(DPFrame::GameRandomState.High, before.High);
    EXPECT_EQ(w.s.FindUnitById(90), nullptr);
    delete loose;
}

TEST(GroupMembership, SplitLeavesTheCampWithTheStayingUnits) {
    World w;
    TGroup* g = w.Group(3, 3, 1);
    for (uint32_t id : {1u, 2u, 3u}) g->AddUnit(w.Unit(id, id == 3), false, false, false);
    g->DeployState = dsDeployed;
    g->DeployStyle = 2;
    g->Direction = 6;
    g->StayMarks[1] = 1;  // unit 1 (slot 1 after the hero) stays
    ASSERT_EQ(Ids(*g), (std::vector<uint32_t>{3, 1, 2}));
    g->Split();
    ASSERT_EQ(w.GroupCount(), 2);
    TGroup* camp = w.s.FindGroupAt(3, 3, g);
    ASSERT_NE(camp, nullptr);
    EXPECT_EQ(Ids(*camp), (std::vector<uint32_t>{1, 0, 0}));
    EXPECT_EQ(camp->DeployState, dsDeployed);
    EXPECT_EQ(camp->DeployStyle, 2);
    EXPECT_EQ(camp->Direction, 6);
    EXPECT_EQ(camp->Owner, 1);
    EXPECT_EQ(w.s.FindUnitById(1)->GetGroup(), camp);
    EXPECT_EQ(Ids(*g), (std::vector<uint32_t>{3, 2, 0}));
    EXPECT_EQ(g->DeployState, dsPacked);
    EXPECT_EQ(g->StayMarks[0] + g->StayMarks[1] + g->StayMarks[2], 0);
    // All marked is no split.
    camp->StayMarks[0] = 1;
    camp->Split();
    EXPECT_EQ(w.GroupCount(), 2);
}

TEST(GroupMembership, MergeDeleteAndTheTalkingGroup) {
    World w;
    TGroup* a = w.Group(1, 1, 0);
    TGroup* b = w.Group(2, 1, 0);
    TGroup* c = w.Group(3, 1, 0);
    a->AddUnit(w.Unit(1), false, false, false);
    a->AddUnit(w.Unit(2), false, false, false);
    b->AddUnit(w.Unit(3), false, false, false);
    b->AddUnit(w.Unit(4), false, false, false);
    c->AddUnit(w.Unit(5, true), false, false, false);
    c->DeployState = dsDeployed;
    c->Direction = 4;
    // Two and two make more than three: nothing.
    a->Merge(*b);
    EXPECT_EQ(w.GroupCount(), 3);
    EXPECT_EQ(a->GetUnitCount(), 2);
    // The other's units come first, its facing and camp too; it is deleted.
    auto* talk = new TConversation;
    talk->ID = 9;
    talk->SetScenario(&w.s);
    talk->SetGroup(c);
    ASSERT_EQ(talk->GetGroup(), c);
    w.s.Conversations.Add(talk);
    w.s.Players[1]->SelectObject(c);
    a->Merge(*c);
    EXPECT_EQ(w.GroupCount(), 2);
    EXPECT_EQ(Ids(*a), (std::vector<uint32_t>{5, 1, 2}));
    EXPECT_EQ(a->Direction, 4);
    EXPECT_EQ(a->DeployState, dsDeployed);
    EXPECT_EQ(w.s.FindUnitById(5)->GetGroup(), a);
    EXPECT_EQ(talk->GetGroup(), nullptr);
    EXPECT_EQ(w.s.Players[1]->SelectedObject, nullptr);

    // Deleting a group deletes its units and clears the grid.
    talk->SetGroup(b);
    a->DeployState = dsPacked;  // else its camp covers b's square too
    w.s.RefreshOccupancy();
    ASSERT_EQ(w.s.GroupGrid[size_t(w.s.SquareIndex(2, 1))], b);
    w.s.RemoveMapObject(b, false);
    EXPECT_EQ(talk->GetGroup(), nullptr);
    EXPECT_EQ(w.s.FindUnitById(3), nullptr);
    EXPECT_EQ(w.s.GroupGrid[size_t(w.s.SquareIndex(2, 1))], nullptr);
}

TEST(GroupMembership, PlacingAndRemovingUnitsOnTheMap) {
    World w;
    auto* first = new TUnit;
    first->ID = 40;
    w.s.PlaceUnitAt(first, 85, 130, 1, true, false, false);  // a new group on square (2, 3)
    TGroup* g = first->GetGroup();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->X, 100);
    EXPECT_EQ(g->Y, 140);
    EXPECT_EQ(g->Owner, 1);
    auto* second = new TUnit;
    second->ID = 41;
    w.s.PlaceUnitAt(second, 100, 140, 0, true, false, false);  // onto the group: joins it
    EXPECT_EQ(second->GetGroup(), g);
    EXPECT_EQ(w.GroupCount(), 1);
    // A unit whose ID the pool holds already: no group is left behind.
    auto* twin = new TUnit;
    twin->ID = 40;
    try {
        w.s.PlaceUnitAt(twin, 300, 300, 0, true, false, false);
        ADD_FAILURE() << "placed";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Error placing unit!");
    }
    EXPECT_EQ(w.GroupCount(), 1);
    twin->Owner = nullptr;
    delete twin;

    // The last unit leaving takes the group off the map and out of the selection.
    w.s.Players[0]->SelectObject(g);
    w.s.RemoveUnit(first, true, false);
    EXPECT_EQ(w.GroupCount(), 1);
    w.s.RemoveUnit(second, true, false);
    EXPECT_EQ(w.GroupCount(), 0);
    EXPECT_EQ(w.s.Players[0]->SelectedObject, nullptr);
    EXPECT_EQ(w.s.FindUnitById(41), nullptr);
}

TEST(GroupMembership, OwnerChangeMovesTheUnitsBetweenComputerPlayers) {
    World w;
    TGroup* g = w.Group(1, 1, 0);
    g->AddUnit(w.Unit(1), false, false, true);
    g->AddUnit(w.Unit(2), false, false, true);
    EXPECT_EQ(w.s.Players[0]->AI->Units.Count(), 2);
    g->SetOwner(1);
    EXPECT_EQ(g->Owner, 1);
    EXPECT_EQ(w.s.Players[0]->AI->Units.Count(), 0);
    EXPECT_EQ(w.s.Players[1]->AI->Units.Count(), 2);
    g->SetOwner(7);  // no such side: the units leave 1 and join nobody
    EXPECT_EQ(w.s.Players[1]->AI->Units.Count(), 0);
}

TEST(GroupCamp, DeployAndPackPayTheirPointsInTurn) {
    World w;
    w.world.global->GameRules[Data2::HeightDiffBlocked] = 12;
    w.world.global->GameRules[Data2::HeightDiffSteep] = 8;
    w.world.global->GameRules[Data2::HeightDiffMild] = 4;
    std::fill(w.s.MoveCosts.begin(), w.s.MoveCosts.end(), uint8_t(9));
    w.s.RefreshMapLayers();
    TGroup* g = w.Group(4, 4, 0);
    TUnit* a = w.Unit(1);
    TUnit* b = w.Unit(2);
    g->AddUnit(a, false, false, false);
    g->AddUnit(b, false, false, false);
    auto points = [](TUnit* u, int16_t v) {
        u->Base.ACTIONPOINTS = v;
        u->UpdateStats();
    };
    auto result = [&] {
        TPlayerCommand c = w.s.Players[0]->TakeCommand();
        return c.Kind() == pckFollowUp ? c.Words[1] : -1;
    };

    points(a, 5);
    points(b, 0);
    g->Deploy();
    EXPECT_EQ(result(), crNoActionPoints);
    EXPECT_EQ(g->DeployState, dsPacked);
    EXPECT_EQ(a->Effective.ACTIONPOINTS, 5);

    // 4 and 3: taken from the first, the second, the first ... leaving 1 and 0.
    points(a, 4);
    points(b, 3);
    g->Deploy();
    EXPECT_EQ(result(), -1);  // the result comes when the camp stands
    EXPECT_EQ(g->DeployState, dsDeploying);
    EXPECT_EQ(a->Effective.ACTIONPOINTS, 1);
    EXPECT_EQ(b->Effective.ACTIONPOINTS, 0);
    EXPECT_EQ(w.s.GroupGrid[size_t(w.s.SquareIndex(5, 5))], g);  // the camp's squares are taken

    g->DeployState = dsDeployed;
    g->Pack();
    EXPECT_EQ(result(), crNoActionPoints);
    EXPECT_EQ(g->DeployState, dsDeployed);
    points(a, 10);
    g->Pack();
    EXPECT_EQ(g->DeployState, dsPacking);
    EXPECT_EQ(a->Effective.ACTIONPOINTS, 4);

    // No room: dear ground, a slope, a group next to the camp's squares, the map edge.
    g->DeployState = dsPacked;
    points(a, 10);
    EXPECT_TRUE(g->CanDeploy());
    w.s.MoveCosts[size_t(w.s.SquareIndex(3, 5))] = 10;
    EXPECT_FALSE(g->CanDeploy());
    g->Deploy();
    EXPECT_EQ(result(), crInTheWay);
    w.s.MoveCosts[size_t(w.s.SquareIndex(3, 5))] = 9;
    w.s.RuntimeHeights[size_t(w.s.SquareIndex(5, 3))] = 12;
    EXPECT_FALSE(g->CanDeploy());
    w.s.RuntimeHeights[size_t(w.s.SquareIndex(5, 3))] = 11;
    EXPECT_TRUE(g->CanDeploy());
    // Another group: a packed one only on its square, a camp also next to it.
    TGroup* other = w.Group(6, 4, 1);
    EXPECT_TRUE(g->CanDeploy());
    EXPECT_FALSE(g->CanDeployAt(5, 4));  // (6, 4) is one of its neighbours
    other->DeployState = dsDeployed;
    EXPECT_FALSE(g->CanDeploy());
    other->X = 7 * 40 + 20;
    EXPECT_TRUE(g->CanDeploy());
    // Another square: itself free and cheap, its neighbours but the group's own square.
    EXPECT_TRUE(g->CanDeployAt(3, 4));
    EXPECT_FALSE(g->CanDeployAt(0, 4));  // the map edge
}
