// The command executor: what each kind calls and how it reports, the
// refusals every machine applies alike, the follow-up with its winner test
// and autosave, the camera of a selection, and the end of a turn.
#include <gtest/gtest.h>

#include "tests/ui/game/CommandsFixture.h"
#include "world/WorldDigest.h"

namespace {

using namespace gametest;
using GameData::TPlayerCommand;

// The empty derived struct only gives the suite its own name; SetUp rebuilds the whole scenario
// for each test, so a test may change or end it freely.
struct Commands : CommandsFixture {};

// Ids go into braced lists of command words, where a narrowing conversion does not compile, hence
// the cast. The object must not be null.
int32_t Id(const GameData::TMapObject* o) { return int32_t(o->ID); }

TEST_F(Commands, EachKindCallsItsEntryPointAndReports) {
    struct Case {
        const char* what;
        // Runs after the loop has restored the defaults, so it states only how the case differs
        // from them: side 0 viewing, the own group selected, no city open. Left empty, it is
        // skipped.
        std::function<void()> before;
        TPlayerCommand command;
        TCalls calls;
        int32_t result;    // after execution
        int32_t followUp;  // -1 none
    };
    auto openCity = [&] { s->CityScreenOpen = 1; };
    const TPlayerCommand decision = [] {
        GameData::TFightDecisionRecord r;
        r.Decision = GameData::fdAccept;
        r.Commands[0].Occupied = 1;
        r.Commands[0].Kind = GameData::fckAttack;
        r.Commands[0].Target = 4;
        return GameData::PackFightDecision(r);
    }();
    // Side 0 attacks side 1 in the fight cases, so with side 2 viewing, the fight is resolved by
    // one call and Execute is not reached. With side 0 or side 1 viewing, it is started first and
    // then executed. The expected city row is 1 because the fixture puts both defenders there and
    // leaves row 0 empty.
    const Case cases[] = {
        {"fight an enemy group (shown: the side views)", {}, Command({2, Id(enemy)}),
         {Call("StartGroupFight", {Id(own), Id(enemy)}), "Execute"}, 0, 1},
        {"fight an unseen fight of two sides nobody here views", [&] { s->ViewingPlayer = s->Players[2]; },
         Command({2, Id(enemy)}), {Call("ResolveUnshownGroupFight", {Id(own), Id(enemy)})}, 0, 1},
        {"fight a city (the first row with units is 1)", {}, Command({11, Id(city)}),
         {Call("StartCityFight", {Id(own), Id(city), 1}), "Execute"}, 0, 1},
        {"fight a city, unshown", [&] { s->ViewingPlayer = s->Players[2]; }, Command({11, Id(city)}),
         {Call("ResolveUnshownCityFight", {Id(own), Id(city), 1})}, 0, 1},
        {"fight a city whose owner views", [&] { s->ViewingPlayer = s->Players[1]; }, Command({11, Id(city)}),
         {Call("StartCityFight", {Id(own), Id(city), 1}), "Execute"}, 0, 1},
        {"enter a city with its screen", {}, Command({10, Id(city)}),
         {Call("Open", {Id(city), Id(own)}), "StopClickMarker"}, 0, 1},
        {"enter a city with its screen, no group", [&] { side().SelectObject(nullptr); }, Command({10, Id(city)}),
         {Call("Open", {Id(city), 0}), "StopClickMarker"}, 0, 1},
        {"enter a city without its screen", {}, Command({10, Id(closedCity)}), {}, 0, 1},
        {"enter a building", {}, Command({12, Id(building)}), {}, 0, 1},
        {"close the city", openCity, Command({13}), {"Close"}, 0, 1},
        {"move a city unit", openCity, Command({14, 1, 77, 3, -1}), {Call("ApplyUnitMove", {1, 77, 3, -1})}, 1, -1},
        {"enter a merchant", openCity, Command({16, 5}), {Call("SelectMerchant", {5})}, 0, 1},
        {"a transaction", openCity, Command({17, 2, 77, 0, 3}), {Call("ApplyTransaction", {2, 77, 0, 3})}, 1, -1},
        {"a fight decision sets no result", {}, decision,
         {Call("ReceiveCommands", {GameData::fdAccept, GameData::fckAttack, 4})}, 0, -1},
        {"an answer without an open page", {}, Command({18, 2001}), {}, 0, -1},
        {"kind 0", {}, Command({0, 5}), {}, 0, -1},
        {"kind 19", {}, Command({19, 5}), {}, 0, -1},
    };
    for (const Case& c : cases) {
        // A case can leave another viewer, an open city or no selection behind, so all three are
        // set back before the next one.
        s->ViewingPlayer = s->Players[0];
        s->CityScreenOpen = 0;
        side().SelectObject(own);
        if (c.before) c.before();
        // Cleared after the preparation, so that only calls made by the command count.
        calls.clear();
        // Starting from 0 shows whether the command itself set a result; the scenario is built
        // with crDone, which would blur that.
        side().SetResult(0);
        // Execute also takes the follow-up out of the slot, so it is not run here and the slot is
        // free for the next case.
        const TReport r = Execute(c.command);
        EXPECT_EQ(calls, c.calls) << c.what;
        EXPECT_EQ(r.Result, c.result) << c.what;
        EXPECT_EQ(r.FollowUp, c.followUp) << c.what;
    }
}

TEST_F(Commands, EnteringPlacesRaisesTheirConversationsAndPaysTheEntry) {
    s->Conversations.Clear();
    testworld::AddConversation(*s, 900, 1, GameData::cotLocationEntered, Id(closedCity));
    testworld::AddConversation(*s, 901, 1, GameData::cotLocationEntered, Id(building));
    testworld::AddConversation(*s, 902, 1, GameData::cotLocationEntered, Id(city));
    // The casts give the list elements one common type, without which the loop's list could not be
    // deduced.
    for (const GameData::TMapObject* place : {(const GameData::TMapObject*)closedCity, (const GameData::TMapObject*)building,
                                             (const GameData::TMapObject*)city}) {
        // Buildings are entered by kind 12, both sorts of city by kind 10.
        const int32_t kind = place->Kind == GameData::mokBuilding ? 12 : 10;
        Execute(Command({kind, Id(place)}));
        // Popping also empties the queue for the next place, so each check sees the conversation
        // of its own entry. The null check must stop the test, since the next line reads the
        // owner.
        GameData::TConversation* queued = s->PopConversation();
        ASSERT_NE(queued, nullptr) << place->ID;
        EXPECT_EQ(queued->OwnerId, Id(place));
    }
}

// A refused command still has to report, or the side would wait for a result. Kinds tested here
// and in the first test report the same both ways: a refused fight gives 0 and follow-up 1, a
// refused transaction gives 1 and none. Refused moves and casts give 7 without a follow-up.
TEST_F(Commands, RefusedCommandsChangeNothingAndReportAsUsual) {
    // With a conversation waiting at each place, an entry that was wrongly carried out would show
    // up in the queue.
    for (const GameData::TMapObject* place : {(const GameData::TMapObject*)closedCity, (const GameData::TMapObject*)building,
                                             (const GameData::TMapObject*)city})
        testworld::AddConversation(*s, 900 + place->ID, 1, GameData::cotLocationEntered, Id(place));
    // This object claims the city's kind but is no TCity, so a check of the kind alone would let
    // it through to code that treats it as one.
    auto* notACity = new testworld::TTestObject(s, GameData::mokCity, 300, 300);
    s->AddMapObject(notACity);
    const int32_t fake = Id(notACity);
    struct Case {
        const char* what;
        bool noGroup;
        bool cityOpen;
        TPlayerCommand command;
        int32_t result;
        int32_t followUp;
    };
    const Case cases[] = {
        {"fight an unknown group", false, false, Command({2, 9999}), 0, 1},
        {"fight a city as a group", false, false, Command({2, Id(city)}), 0, 1},
        {"fight the own group", false, false, Command({2, Id(own)}), 0, 1},
        {"fight without a group", true, false, Command({2, Id(enemy)}), 0, 1},
        {"move without a group", true, false, Command({5, 3, 3}), 7, -1},
        {"join an unknown group", false, false, [] {
             // Byte 16 makes the move a join, and the last word names the group to join; 9999
             // belongs to no object.
             TPlayerCommand c = Command({5, 3, 3, 0, 0, 0, 9999});
             c.SetByte(16, 1);
             return c;
         }(), 7, -1},
        {"attack a city as a group", false, false, Command({5, 10, 10, 1, 0, 0, Id(city)}), 7, -1},
        {"attack in mode 3", false, false, Command({5, 15, 15, 3, 0, 0, Id(enemy)}), 7, -1},
        {"enter a group as a city", false, false, [&] {
             // Byte 17 makes the move an entry into a city, while the id is that of a group.
             TPlayerCommand c = Command({5, 15, 15, 0, 0, 0, Id(enemy)});
             c.SetByte(17, 1);
             return c;
         }(), 7, -1},
        {"cast without a group", true, false, Command({6, 1, 1, 3, 3}), 7, -1},
        {"cast with a caster from elsewhere", false, false, Command({6, int32_t(enemy->GetLeader()->ID), 1, 3, 3}), 7, -1},
        {"cast no map spell", false, false, Command({6, int32_t(own->GetLeader()->ID), 62, 3, 3}), 7, -1},
        {"cast beyond the caster's reach", false, false, Command({6, int32_t(own->GetLeader()->ID), 1, 3000, 3}), 7, -1},
        {"deploy an unknown group", false, false, Command({7, 9999}), 1, -1},
        {"deploy an enemy's group", false, false, Command({7, Id(enemy)}), 1, -1},
        {"pack a city", false, false, Command({8, Id(city)}), 1, -1},
        {"stay marks without a group", true, false, Command({9, 1}), 0, 1},
        {"enter a city that is a building", false, false, Command({10, Id(building)}), 0, 1},
        {"enter an object of the city's kind that is none", false, false, Command({10, fake}), 0, 1},
        {"enter a closed city without a group", true, false, Command({10, Id(closedCity)}), 0, 1},
        {"fight a city without a group", true, false, Command({11, Id(city)}), 0, 1},
        {"fight an unknown city", false, false, Command({11, 9999}), 0, 1},
        {"enter a city as a building", false, false, Command({12, Id(city)}), 0, 1},
        {"enter a building without a group", true, false, Command({12, Id(building)}), 0, 1},
        {"close no city", false, false, Command({13}), 0, 1},
        {"move a unit without a city", false, false, Command({14, 0, 1, 2, -1}), 1, -1},
        {"merchant without a city", false, false, Command({16, 0}), 0, 1},
        {"merchant slot 6", false, true, Command({16, 6}), 0, 1},
        {"merchant slot -1", false, true, Command({16, -1}), 0, 1},
        {"transaction without a city", false, false, Command({17, 1, 1, 0, 0}), 1, -1},
    };
    for (const Case& c : cases) {
        side().SelectObject(c.noGroup ? nullptr : own);
        s->CityScreenOpen = c.cityOpen;
        // Empties the queue, so that the count of 0 expected below speaks for this case alone.
        while (s->PopConversation()) {
        }
        calls.clear();
        side().SetResult(0);
        // Counted before the command, because a join or a fight that went ahead could change the
        // number of units.
        const auto units = own->GetUnitCount();
        const TReport r = Execute(c.command);
        EXPECT_EQ(calls, TCalls{}) << c.what;
        EXPECT_EQ(r.Result, c.result) << c.what;
        EXPECT_EQ(r.FollowUp, c.followUp) << c.what;
        EXPECT_EQ(own->GetUnitCount(), units) << c.what;
        EXPECT_EQ(own->DeployState, GameData::dsPacked) << c.what;
        EXPECT_EQ(s->QueuedConversationCount(), 0) << c.what;
        // The flag must stay as the case set it: open for the two bad merchant slots, closed for
        // the others.
        EXPECT_EQ(s->CityScreenOpen, c.cityOpen) << c.what;
    }
}

// A side may select another side's group to look at it; a command that
// would act with that selection is refused as without a group, on every
// machine alike, and nothing reaches the group's own side.
TEST_F(Commands, AnotherSidesSelectedGroupActsInNothing) {
    const struct {
        const char* what;
        TPlayerCommand command;
        int32_t result;
        int32_t followUp;
    } cases[] = {
        {"move it (range computed)", [] {
             TPlayerCommand c = Command({5, 14, 14});
             c.SetByte(28, 1);
             return c;
         }(), 7, -1},
        {"move it to join the own group", [&] {
             TPlayerCommand c = Command({5, 2, 2, 0, 0, 0, Id(own)});
             c.SetByte(16, 1);
             return c;
         }(), 7, -1},
        {"attack the own group with it", Command({5, 2, 2, 1, 0, 0, Id(own)}), 7, -1},
        {"fight the own group with it", Command({2, Id(own)}), 0, 1},
        {"fight a city with it", Command({11, Id(city)}), 0, 1},
        {"mark its units to stay", Command({9, 1}), 0, 1},
        {"enter a closed city with it", Command({10, Id(closedCity)}), 0, 1},
        {"enter a building with it", Command({12, Id(building)}), 0, 1},
    };
    for (const auto& c : cases) {
        // Side 0 is on turn while the selected group belongs to side 1, which is the state each of
        // these commands must refuse.
        side().SelectObject(enemy);
        calls.clear();
        side().SetResult(0);
        // Taken after the selection and the result are set, so a difference can only come from the
        // command.
        const uint64_t before = GameData::WorldDigest(*s);
        const TReport r = Execute(c.command);
        EXPECT_EQ(calls, TCalls{}) << c.what;
        EXPECT_EQ(r.Result, c.result) << c.what;
        EXPECT_EQ(r.FollowUp, c.followUp) << c.what;
        EXPECT_EQ(GameData::WorldDigest(*s), before) << c.what;
        // A command carried out in the name of the group's owner would be left in that side's
        // slot.
        EXPECT_FALSE(s->Players[1]->HasCommand()) << c.what;
    }
}

// Marks count only for slots that hold a unit. With two units, 1 1 1 is refused just like 1 1 0,
// giving follow-up 6 and leaving the old marks, while 1 0 1 is accepted with follow-up 1 and
// stored whole, the byte of the empty slot included.
TEST_F(Commands, StayMarksAreRefusedWhenEveryUnitWouldStay) {
    struct Case {
        uint8_t marks[3];
        int32_t followUp;
        uint8_t after[3];
    };
    // The own group has two units: slot 2 is empty, whatever its byte.
    const Case cases[] = {
        {{1, 1, 0}, 6, {0, 0, 0}}, {{1, 1, 1}, 6, {0, 0, 0}}, {{1, 0, 1}, 1, {1, 0, 1}},
        {{0, 1, 0}, 1, {0, 1, 0}}, {{0, 0, 0}, 1, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        // Cleared first, so that zeros after a refusal prove that nothing was written.
        for (uint8_t& m : own->StayMarks) m = 0;
        TPlayerCommand command(GameData::pckStayMarks);
        // The marks lie one byte per slot, directly behind the four bytes of the kind.
        for (int i = 0; i < 3; ++i) command.SetByte(4 + i, c.marks[i]);
        EXPECT_EQ(Execute(command).FollowUp, c.followUp);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(own->StayMarks[i], c.after[i]) << int(c.marks[0]) << int(c.marks[1]) << int(c.marks[2]);
    }
}

TEST_F(Commands, TheFollowUpEndsTheScenarioForTheHighestSideWithoutVariable) {
    struct Case {
        int32_t vars[3];
        bool autosave;
        int32_t winner;  // -1 none
    };
    // A variable of 0 makes its side a winner, and the highest such side is taken: 0 0 0 gives
    // side 2, 1 0 1 gives side 1. With all three set nobody wins and the scenario goes on.
    const Case cases[] = {
        {{0, 0, 0}, false, 2}, {{0, 1, 1}, false, 0}, {{1, 0, 1}, true, 1},
        {{1, 1, 1}, false, -1}, {{1, 1, 1}, true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.winner);
        // This has to come before any use of s or side(): once a scenario has ended, s still
        // points to the old one until BuildScenario sets it again.
        if (!game().Scenario) BuildScenario();  // the last case ended it
        for (int i = 0; i < 3; ++i) s->GlobalVariables[i] = c.vars[i];
        game().AutosavePending = c.autosave;
        game().LastWinner = -1;
        side().SetResult(0);
        // Posted and processed by hand, because Execute reads the side's result afterwards and the
        // side is gone once somebody has won.
        side().PostFollowUp(5);
        game().ProcessPlayerCommand();
        EXPECT_EQ(game().LastWinner, c.winner);
        if (c.winner >= 0) {
            EXPECT_EQ(game().Scenario, nullptr);
            EXPECT_EQ(game().Active, 0);
            // The save is not written, and goes with the scenario.
            EXPECT_EQ(game().AutosavePending, 0);
        } else {
            // Without a winner the follow-up's own code becomes the result, here 5 in place of the
            // 0 set above.
            EXPECT_EQ(side().GetResult(), 5);
            EXPECT_EQ(game().AutosavePending, 0);
        }
    }
}

TEST_F(Commands, TheWinnerTestReadsOneVariablePerSide) {
    struct Case {
        int32_t vars[6];
        int32_t winner;
    };
    // Five sides: variable 5 belongs to nobody.
    const Case cases[] = {
        {{0, 0, 0, 0, 0, 0}, 4}, {{0, 1, 0, 1, 1, 0}, 2}, {{1, 1, 1, 1, 1, 0}, -1}, {{1, 1, 1, 1, 0, 1}, 4},
    };
    for (const Case& c : cases) {
        // Replaces the fixture's scenario, so its groups, cities and building must not be used
        // from here on. The map and the city window are pointed to the new scenario before the
        // command runs.
        game().Scenario =
            testworld::TScenarioBuilder().Map(8, 8).Human().Computer().Human().Computer().Human().Build();
        s = game().Scenario.get();
        map->SetScenario(s);
        cityWindow->SetScenario(s);
        s->PlayerOnTurn = 2;
        s->ViewingPlayer = s->Players[2];
        game().Active = 1;
        game().LastWinner = -1;
        for (int i = 0; i < 6; ++i) s->GlobalVariables[i] = c.vars[i];
        side().PostFollowUp(1);
        game().ProcessPlayerCommand();
        EXPECT_EQ(game().LastWinner, c.winner) << c.vars[0] << c.vars[4];
        EXPECT_EQ(game().Scenario == nullptr, c.winner >= 0);
    }
}

TEST_F(Commands, TheFollowUpLaysOutTheOpenCitysMerchantsAfterItsConversations) {
    s->CityScreenOpen = 1;
    // Kind 3 is the follow-up itself, and its second word, 4, becomes the result. The layout call
    // depends on the open flag set above.
    EXPECT_EQ(Execute(Command({3, 4})).Result, 4);
    EXPECT_EQ(calls, TCalls{"LayoutMerchantButtons"});
}

// The jump is needed when the group's square is seen but off screen, or when another side is
// viewing. It leaves the result at 0 for the map to set; otherwise the command sets 1 itself.
TEST_F(Commands, SelectingMovesTheCameraByWhereTheGroupIsAndWhoSeesIt) {
    struct Case {
        const char* what;
        int16_t viewX;  // the view's left edge
        bool seen;      // the viewing side sees the enemy's square
        int32_t viewer;
        TCalls calls;
        int32_t result;
    };
    const int32_t x = enemy->X, y = enemy->Y;
    const Case cases[] = {
        {"in view for the local viewer", 0, true, 0, {}, 1},
        {"off screen, seen: the view jumps and the map sets the result", 800, true, 0,
         {Call("CenterOn", {x, y, 0, 1})}, 0},
        {"off screen, unseen", 800, false, 0, {}, 1},
        {"in view, but another side views: the jump", 0, true, 2, {Call("CenterOn", {x, y, 0, 1})}, 0},
    };
    for (const Case& c : cases) {
        s->ViewOriginX = c.viewX;
        s->ViewOriginY = 100;
        s->ViewingPlayer = s->Players[c.viewer];
        // The viewing side on turn goes by the group's seen flag, another
        // by its fog.
        enemy->Seen = c.seen;
        // Both sources of visibility get the same value, so a case holds whichever of them its
        // viewer goes by.
        s->Players[c.viewer]->Fog->SetState(15, 15, c.seen ? GameData::fsVisible : 0);
        // Selecting the own group first makes the command a real change of selection in each case.
        side().SelectObject(own);
        calls.clear();
        side().SetResult(0);
        EXPECT_EQ(Execute(Command({4, Id(enemy)})).Result, c.result) << c.what;
        EXPECT_EQ(calls, c.calls) << c.what;
        // A jump ends at the map's next update, with the result.
        map->Update();
        EXPECT_EQ(side().GetResult(), 1) << c.what;
        EXPECT_FALSE(map->CameraMovePending) << c.what;
        EXPECT_EQ(side().SelectedObject, enemy) << c.what;
    }
    // Anything else, or nothing, is done at once.
    for (int32_t id : {Id(city), 0, 9999}) {
        // Id 0 and the unknown 9999 must not leave the side waiting, so the result is there
        // without a map update.
        side().SetResult(0);
        EXPECT_EQ(Execute(Command({4, id})).Result, 1);
    }
}

// Selecting the same group again keeps spell 7 and caster slot 1, while selecting another resets
// both to 0, since the slot refers to a unit of the group selected before.
TEST_F(Commands, ChangingTheSelectionDisarmsTheSpell) {
    for (const bool change : {false, true}) {
        side().SelectObject(own);
        game().ArmedSpell = 7;
        game().CasterSlot = 1;
        Execute(Command({4, Id(change ? enemy : own)}));
        EXPECT_EQ(game().ArmedSpell, change ? 0 : 7);
        EXPECT_EQ(game().CasterSlot, change ? 0 : 1);
    }
}

TEST_F(Commands, EndTurnPassesToTheNextSideAndANewRoundAfterTheLast) {
    game().ArmedSpell = 3;
    s->Turn = 4;
    // Side 1 is a computer side: it starts its thread, which is stopped by
    // the next end turn.
    const int16_t sides[] = {1, 2, 0};
    for (int16_t next : sides) {
        side().SetResult(0);
        // Execute would not do here: it reads side() again after processing, which by then is the
        // next side, and would take a command out of that side's slot.
        side().PostCommand(false, TPlayerCommand(GameData::pckEndTurn));
        game().ProcessPlayerCommand();
        EXPECT_EQ(s->PlayerOnTurn, next);
        EXPECT_EQ(game().ArmedSpell, 0);
        EXPECT_EQ(s->Turn, next == 0 ? 5 : 4);
    }
}

}  // namespace
