// The placement, ownership, position and city commands of conversations over
// the scripts' scenario: who gets what, where units stand, what a refusal
// leaves, and the squares and units no map has.
#include <gtest/gtest.h>

#include "ai/AIHandler.h"
#include "engine/DPFrame/Random.h"
#include "tests/script/UnitCommandsTest.h"
#include "world/City.h"
#include "world/Merchant.h"
#include "world/Player.h"
#include "world/Scenario.h"
#include "world/Wrap32.h"
#include "platform/Streams.h"

namespace {

using namespace GameData;
using scripttest::UnitCommandFixture;

struct Placement : UnitCommandFixture {
    // LOCAL0 and LOCAL1 after a page that must succeed.
    std::pair<int32_t, int32_t> Locals(const std::string& source) {
        talk.Locals[0] = talk.Locals[1] = 77;
        EXPECT_EQ(Page(source), "") << source;
        return {talk.Locals[0], talk.Locals[1]};
    }
    TGroup* GroupOf(const std::string& label) { return Unit(label)->GetGroup(); }
};

TEST_F(Placement, RefusalsInTheirFormsChangeNothing) {
    struct Case {
        const char* Source;
        const char* Message;  // wrapped unless it begins with "="
    };
    const Case cases[] = {
        {"<GIVEARMY(5,0,0,{@guard})>", "GiveArmy:Invalid Player"},
        {"<GIVEARMY(3,0,0,{@guard})>", "GiveArmy:Invalid Player"},
        {"<PLACEUNITOFPROTOTYPE(5,2,1,0,0)>", "[PlaceUnitOfPrototype] Bad player index: 5"},
        {"<PLACEUNITOFPROTOTYPE(0-2,2,1,0,0)>", "[PlaceUnitOfPrototype] Bad player index: -2"},
        {"<PLACEUNITOFPROTOTYPE(4,2,1,0,0)>", "[PlaceUnitOfPrototype] Bad player index: 4"},
        {"<PLACEUNITOFPROTOTYPE(1,2,0,0,0)>", "Level cannot be less than 1! Level = 0"},
        {"<PLACEUNITOFPROTOTYPE(1,99,1,0,0)>", "Bad prototype ID! ID = 99"},
        {"<PLACEUNITOFPROTOTYPE(1,2,1,0,0,{@hero})>", "=Object with given ID is already in list ({@hero})."},
        {"<PLACEUNITOFPROTOTYPE(1,2,1,0,0,0,0)>", "Parameter(s) 0 NOT expected!"},
        {"<PLACEUNITSTOCITY({@keep},2,{@loose})>", "Flag can be only 0 or 1"},
        {"<PLACEUNITSTOCITY({@keep},1)>", "Command should have at least 3 parameters!"},
        {"<PLACEUNITSTOCITY(999999,1,{@loose})>", "City object not found! ID = 999999."},
        {"<PLACEUNITSTOCITY({@blue},1,{@loose})>", "Object not city! ID={@blue}"},
        {"<GETUNITPOSITION(999999)>", "Unit not found: 999999."},
        {"<MOVEGROUP(8,0)>", "MoveGroup: square (8, 0) is outside the map!"},
        {"<MOVEGROUP(0,0-1)>", "MoveGroup: square (0, -1) is outside the map!"},
        {"<MOVEGROUP(2147483647,0-2147483647)>", "MoveGroup: square (2147483647, -2147483647) is outside the map!"},
        {"<MOVEGROUP(0,0,{@visitor})>", "MoveGroup: no group on the map!"},
        {"<MOVEGROUP(0,0,{@loose})>", "Unit {@loose} is not in group"},
        {"<MOVEGROUP(0,0,999999)>", "Unit not found: 999999."},
        {"<UNITINAREA(0,{@hero})>", "Area not found: 0."},
        {"<GETUNITSINAREA(9)>", "Area not found: 9."},
        {"<GETUNITSINAREA(1,5)>", "GetUnitsInArea: bad player index: 5."},
        {"<UNITSINCITY({@blue},{@hero})>", "City object not found! ID = {@blue}."},
        {"<SETCITYOWNER(999999)>", "City object not found! ID = 999999."},
        {"<SETCITYOWNER({@blue},1)>", "Object not city! ID={@blue}"},
        {"<SETCITYOWNER({@keep},3)>", "Invalid player index: 3."},
        {"<SETCITYOWNER({@keep},5)>", "Invalid player index: 5."},
        {"<GETCONTROLLER({@blue})>", "City object not found! ID = {@blue}."},
        {"<ENABLEMERCHANT(999999,1)>", "Merchant not found! ID=999999"},
        {"<MERCHANTENABLED(0)>", "Merchant not found! ID=0"},
    };
    DPFrame::GameRandomState = {5, 6};
    const std::vector<uint8_t> before = Bytes();
    for (const Case& c : cases) {
        const std::string source = Expand(c.Source);
        const std::string message = Expand(c.Message);
        const std::string expected =
            message[0] == '=' ? message.substr(1) : Wrapped(message, source.substr(1, source.size() - 2));
        EXPECT_EQ(Page(source), "!" + expected) << source;
        EXPECT_EQ(Bytes(), before) << source;
    }
    EXPECT_EQ(DPFrame::GameRandomState.Low, 5u);
    EXPECT_EQ(DPFrame::GameRandomState.High, 6u);

    // The talking group's side when there is none, or when it has none.
    blue->Owner = kNoOwner;
    EXPECT_EQ(Page("<PLACEUNITOFPROTOTYPE(0-1,2,1,0,0)>"),
              "!" + Wrapped("[PlaceUnitOfPrototype] Bad player index: 255", "PLACEUNITOFPROTOTYPE(0-1,2,1,0,0)"));
    EXPECT_EQ(Page("<GIVEARMY(0-1,0,0,{@red1})>"),
              "!" + Wrapped("GiveArmy:Invalid Player", Expand("GIVEARMY(0-1,0,0,{@red1})")));
    blue->Owner = 1;
    talk.SetGroup(nullptr);
    for (const char* source : {"PLACEUNITOFPROTOTYPE(0-1,2,1,0,0)", "GIVEARMY(0-5,0,0)"})
        EXPECT_EQ(Page("<" + std::string(source) + ">"), "!" + Wrapped("No group to get PlayerIndex from!", source));
    EXPECT_EQ(Page("<MOVEGROUP(1,1)>"), "!" + Wrapped("MoveGroup: no group on the map!", "MOVEGROUP(1,1)"));
    EXPECT_EQ(Bytes(), before);
}

TEST_F(Placement, GiveArmyHandsOverGroupsCitiesAndLooseUnits) {
    AIHandler::TAIHandler& redAI = *s->GetPlayer(2)->AI;
    AIHandler::TAIHandler& blueAI = *s->GetPlayer(1)->AI;
    // One unit of a group hands over the whole group, and the computer
    // players' records move with it.
    ASSERT_NE(blueAI.FindAIUnit(Unit("hero")), nullptr);
    ASSERT_EQ(Page("<GIVEARMY(2,0,0,{@guard},999999,{@guard})>"), "");
    EXPECT_EQ(blue->Owner, 2);
    EXPECT_NE(redAI.FindAIUnit(Unit("hero")), nullptr);
    EXPECT_EQ(blueAI.FindAIUnit(Unit("hero")), nullptr);
    EXPECT_EQ(talk.MapChanged, 1);
    // Side -1: the talking group's, now red.
    TGroup* red = GroupOf("red1");
    talk.SetGroup(red);
    red->Owner = 1;
    ASSERT_EQ(Page("<GIVEARMY(0-1,0,0,{@hero})>"), "");
    EXPECT_EQ(blue->Owner, 1);
    // A city's unit hands over the whole city; the visitor's group is a group.
    ASSERT_EQ(Page("<GIVEARMY(0,0,0,{@civilian},{@visitor})>"), "");
    EXPECT_EQ(City("keep").Owner, 0);
    EXPECT_EQ(City("keep").VisitingGroup->Owner, 0);
    EXPECT_EQ(Unit("garrison")->GetPlayer(), s->GetPlayer(0));
    // A loose unit goes onto the map near the square, for the side; text
    // after the list is not examined.
    ASSERT_EQ(Page("<GIVEARMY(1,3,0,{@loose},0,junk)>"), "");
    EXPECT_EQ(s->LooseUnits.IndexOf(Unit("loose")), -1);
    ASSERT_NE(GroupOf("loose"), nullptr);
    EXPECT_EQ(GroupOf("loose")->Owner, 1);
    EXPECT_EQ(Locals("<GETUNITPOSITION({@loose})>"), std::make_pair(3, 0));
}

TEST_F(Placement, PlaceUnitOfPrototypeMakesAUnitOfItsLevel) {
    const uint32_t next = s->PeekObjectId();
    const auto made = Locals("<PLACEUNITOFPROTOTYPE(1,2,25,3,0)>");
    EXPECT_EQ(made.first, int32_t(next));
    TUnit* unit = s->FindUnitById(next);
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->Base.LEVEL, 25);
    EXPECT_EQ(unit->Base.EXPERIENCES, Low16Of(unit->Base.ExperienceForLevel(25)));
    EXPECT_EQ(unit->GetPlayer(), s->GetPlayer(1));
    EXPECT_EQ(talk.MapChanged, 1);
    EXPECT_EQ(Locals("<GETUNITPOSITION(" + std::to_string(next) + ")>"), std::make_pair(3, 0));
    // Next to a full square it takes the nearest free one; a given ID above
    // the counter moves the counter, so the next new ID is free.
    const uint32_t given = s->PeekObjectId() + 100;
    EXPECT_EQ(Locals("<PLACEUNITOFPROTOTYPE(2,2,1,3,0," + std::to_string(given) + ")>").first, int32_t(given));
    const uint32_t counter = s->PeekObjectId();
    EXPECT_GT(counter, given);
    EXPECT_EQ(Locals("<PLACEUNITOFPROTOTYPE(1,1,1,3,0)>").first, int32_t(counter));
    EXPECT_NE(s->FindUnitById(given)->GetGroup(), s->FindUnitById(next)->GetGroup());
    // Side -1: the talking group's side, joining where there is room.
    const int32_t joined = Locals("<PLACEUNITOFPROTOTYPE(0-1,2,1,1,1)>").first;
    EXPECT_EQ(s->FindUnitById(uint32_t(joined))->GetGroup(), blue);
}

TEST_F(Placement, DeleteKillAndAskWhereUnitsAre) {
    struct Position {
        const char* Unit;
        std::pair<int32_t, int32_t> Where;
    };
    const Position positions[] = {
        {"hero", {1, 1}}, {"red2", {6, 1}}, {"garrison", {-1, Id("keep")}}, {"loose", {-2, 0}}};
    for (const Position& p : positions)
        EXPECT_EQ(Locals(Expand("<GETUNITPOSITION({@" + std::string(p.Unit) + "})>")), p.Where) << p.Unit;

    // To the loose units, not in the turn of its computer side.
    ASSERT_EQ(Page("<DELETEUNIT({@red1},1)><DELETEUNIT(999999,1)>"), "");
    EXPECT_EQ(Locals("<GETUNITPOSITION({@red1})>"), std::make_pair(-2, 0));
    EXPECT_GE(s->LooseUnits.IndexOf(Unit("red1")), 0);
    s->PlayerOnTurn = 2;
    EXPECT_EQ(Page("<DELETEUNIT({@red2},1)>"),
              "!" + Wrapped("[DeleteUnit] Moving unit to offline in same player's turn!", Expand("DELETEUNIT({@red2},1)")));
    // Out of the game; the last unit of a group takes the group off the map.
    const uint32_t redGroup = GroupOf("red2")->ID;
    ASSERT_EQ(Page("<DELETEUNIT({@red2},0)><DELETEUNIT({@loose},0)>"), "");
    EXPECT_EQ(Unit("red2"), nullptr);
    EXPECT_EQ(Unit("loose"), nullptr);
    EXPECT_EQ(s->FindObjectById(redGroup), nullptr);
    s->PlayerOnTurn = 1;

    // Killing: 1000 hit points off the base; again and again it stays dead.
    ASSERT_EQ(Page("<SETPROPERTY({@hero},HITPOINTSEVERY,0)><SETPROPERTY({@hero},HITPOINTSBASE,1200)>"
                   "<SETPROPERTY({@hero},HITPOINTS,1200)><KILLUNIT({@hero})><KILLUNIT(999999)>"),
              "");
    EXPECT_EQ(Unit("hero")->Base.HITPOINTS, 200);
    EXPECT_EQ(Locals("<LIVESUNIT({@hero})>").first, 1);
    ASSERT_EQ(Page("<SETPROPERTY({@guard},HITPOINTSEVERY,0)><SETPROPERTY({@guard},HITPOINTSBASE,900)>"
                   "<SETPROPERTY({@guard},HITPOINTS,900)><KILLUNIT({@guard})>"),
              "");
    EXPECT_EQ(Locals("<LIVESUNIT({@guard})>").first, 0);
    EXPECT_EQ(Unit("guard")->KilledByScript, 1);
    EXPECT_NE(s->DeathsPending.load(), 0);
    ASSERT_EQ(Page("<LOOP(40)><KILLUNIT({@red1})><ENDLOOP>"), "");
    EXPECT_EQ(Unit("red1")->Base.HITPOINTS, INT16_MIN);
    EXPECT_EQ(Locals("<LIVESUNIT({@red1})><SET(LOCAL1,LOCAL0)><LIVESUNIT(999999)>"), std::make_pair(0, 0));
}

TEST_F(Placement, MoveGroupAndSquares) {
    // Onto a taken square all the same; squares, areas and cities then.
    ASSERT_EQ(Page("<MOVEGROUP(6,1)>"), "");
    EXPECT_EQ(blue->X, 6 * 40 + 20);
    EXPECT_EQ(blue->Y, 60);
    struct Case {
        const char* Source;
        int32_t Local0;
    };
    const Case cases[] = {
        {"<SQUAREEMPTY(2,2)>", 1},
        {"<SQUAREEMPTY(6,1)>", 0},
        {"<SQUAREEMPTY(4,0)>", 0},  // the keep
        {"<SQUAREEMPTY(8,0)>", 0},
        {"<SQUAREEMPTY(0-2147483647,2147483647)>", 0},
        {"<UNITINAREA(2,{@hero})>", 1},
        {"<UNITINAREA(1,{@hero})>", 0},
        {"<UNITINAREA(2,999999)>", 0},
        {"<UNITINAREA(2,{@garrison})>", 0},
        {"<GETUNITSINAREA(2)>", 3},  // the dead second red unit does not count
        {"<GETUNITSINAREA(2,1)>", 2},
        {"<GETUNITSINAREA(2,0-1)>", 3},
        {"<GETUNITSINAREA(3,0)>", 0},
        {"<UNITSINCITY({@keep},{@garrison},{@other},{@civilian},{@visitor})>", 1},
        {"<UNITSINCITY({@keep})>", 1},
        {"<UNITSINCITY({@keep},{@garrison},{@hero})>", 0},
        {"<UNITSINCITY({@keep},999999)>", 0},
        {"<UNITSINCITY({@hamlet},{@loose})>", 0},
        {"<GETCONTROLLER({@keep})>", 2},
        {"<GETCONTROLLER({@hamlet})>", 255},
    };
    for (const Case& c : cases) {
        talk.Locals[0] = 77;
        EXPECT_EQ(Page(c.Source), "") << c.Source;
        EXPECT_EQ(talk.Locals[0], c.Local0) << c.Source;
    }
    // A deployed group at a corner covers squares off the map.
    blue->DeployState = dsDeployed;
    ASSERT_EQ(Page("<MOVEGROUP(0,0,{@guard})>"), "");
    EXPECT_EQ(Locals("<SQUAREEMPTY(1,1)>").first, 0);
    EXPECT_EQ(Locals("<SQUAREEMPTY(2,2)>").first, 1);
}

TEST_F(Placement, CitiesAndMerchants) {
    // Loose units into a city's lists; others are left where they are.
    ASSERT_EQ(Page("<DELETEUNIT({@red1},1)><PLACEUNITSTOCITY({@hamlet},1,{@loose},{@hero})>"
                   "<PLACEUNITSTOCITY({@hamlet},0,{@red1})>"),
              "");
    TCity& hamlet = City("hamlet");
    EXPECT_EQ(Unit("loose")->GetCity(), &hamlet);
    EXPECT_TRUE(Unit("loose")->IsCivilian());
    EXPECT_EQ(Unit("red1")->GetCity(), &hamlet);
    EXPECT_FALSE(Unit("red1")->IsCivilian());
    EXPECT_EQ(Unit("hero")->GetGroup(), blue);
    EXPECT_EQ(s->LooseUnits.Count(), 0);

    // Owners by mode; the side on turn without a side.
    struct Case {
        const char* Source;
        int32_t Owner;
        bool GarrisonPasses;  // the old owner's garrison now belongs to the new one
    };
    const Case cases[] = {
        {"<SETCITYOWNER({@keep},1)>", 1, true},     {"<SETCITYOWNER({@keep},1,1)>", 1, true},
        {"<SETCITYOWNER({@keep},1,2)>", 1, true},   {"<SETCITYOWNER({@keep},1,3)>", 1, false},
        {"<SETCITYOWNER({@keep},1,7)>", 1, true},   {"<SETCITYOWNER({@keep})>", 1, true},
        {"<SETCITYOWNER({@keep},2)>", 2, false},
    };
    for (const Case& c : cases) {
        Reset();
        ASSERT_EQ(Page(c.Source), "") << c.Source;
        EXPECT_EQ(City("keep").Owner, c.Owner) << c.Source;
        const TUnit* garrison = Unit("garrison");  // expelled when it stays an enemy's
        EXPECT_EQ(garrison && garrison->GetPlayer() == s->GetPlayer(1), c.GarrisonPasses) << c.Source;
    }

    // Merchants of every city by ID: enabled only by exactly 1.
    const TCity& market = City("market");
    ASSERT_NE(market.Merchants[0], nullptr);
    ASSERT_NE(market.Merchants[1], nullptr);
    const std::string inn = std::to_string(market.Merchants[0]->ID);
    const std::string mage = std::to_string(market.Merchants[1]->ID);
    for (const auto& [flag, enabled] : {std::pair{"1", 1}, {"2", 0}, {"0-1", 0}, {"1", 1}, {"0", 0}}) {
        ASSERT_EQ(Page("<ENABLEMERCHANT(" + mage + "," + flag + ")>"), "");
        EXPECT_EQ(market.Merchants[1]->Enabled, enabled) << flag;
        EXPECT_EQ(Locals("<MERCHANTENABLED(" + mage + ")>").first, enabled);
    }
    EXPECT_EQ(Locals("<MERCHANTENABLED(" + inn + ")>").first, market.Merchants[0]->Enabled ? 1 : 0);
}

TEST_F(Placement, APageRunsAlikeFromOneSave) {
    const std::string page = "<GETRANDOM(1000)><SET(LOCAL5,LOCAL0)><PLACEUNITOFPROTOTYPE(1,2,4,2,2)>"
                             "<SETPROPERTYTOALL(2,0-1,MORALE,LOCAL5)><PLACEUNITOFPROTOTYPE(2,1,2,6,3)>";
    DPFrame::GameRandomState = {11, 12};
    const std::vector<uint8_t> saved = Bytes();
    std::vector<uint8_t> results[2];
    DPFrame::TRandomState states[2];
    for (int run = 0; run < 2; ++run) {
        TMemoryStream stream(saved.data(), saved.size());
        s->LoadFromStream(stream);
        talk.SetGroup(dynamic_cast<TGroup*>(s->FindObjectById(uint32_t(Id("blue")))));
        DPFrame::GameRandomState = {11, 12};
        ASSERT_EQ(Page(page), "") << run;
        results[run] = Bytes();
        states[run] = DPFrame::GameRandomState;
    }
    EXPECT_NE(results[0], saved);
    EXPECT_EQ(results[1], results[0]);
    EXPECT_EQ(states[1].Low, states[0].Low);
    EXPECT_EQ(states[1].High, states[0].High);
}

}  // namespace
