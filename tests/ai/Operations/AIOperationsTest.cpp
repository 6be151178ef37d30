// What a computer side does to its own records: tasks and armies taking and
// releasing records, what a task aims at, the script lines that steer both,
// and the commands it posts with what it makes of their results.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ai/AIHandler.h"
#include "platform/Exceptions.h"
#include "tests/ai/Operations/AIWorld.h"
#include "world/City.h"
#include "world/Fog.h"
#include "world/Group.h"
#include "world/Player.h"
#include "world/Unit.h"

using namespace AIHandler;
using namespace GameData;

using namespace aitest;

// Each refused call must leave both sides of a membership alone: the record's Busy and InArmy
// flags, and the lists of the task and the army. The world starts with 11 and 12 free and 13 in
// the army, so one record of each standing can be tried against the other's rules.
TEST(AIOperations, MembershipRefusalsKeepFlagsAndListsTogether) {
    TWorld w;
    TAIUnit* r11 = w.rec(11);
    TAIUnit* r12 = w.rec(12);
    TAIUnit* r13 = w.rec(13);
    ASSERT_TRUE(r11 && r12 && r13);
    // Makes 11 the busy record that the refusals below need; 12 stays free and 13 is the army's.
    EXPECT_TRUE(w.hold->AssignUnit(r11));
    struct Case {
        const char* What;
        bool Result;
        bool Expected;
    };
    // The calls run while this table is being filled, in the order of the rows, not in the loop
    // below. The order matters: 11 has to be busy for the refusals, so the row that releases it
    // comes last.
    const Case cases[] = {
        {"a busy record joins no second task", w.kill->AssignUnit(r11), false},
        {"an army's record joins no task alone", w.kill->AssignUnit(r13), false},
        {"a free record leaves no task", w.hold->UnassignUnit(r12), false},
        {"an army's record does not leave alone", w.hold->UnassignUnit(r13), false},
        {"a busy record joins no army", w.army->AddUnit(r11), false},
        {"an army's record joins no second army", w.army->AddUnit(r13), false},
        {"only an army's own record leaves it", w.army->RemoveUnit(r12), false},
        {"the busy record leaves its task", w.hold->UnassignUnit(r11), true},
    };
    for (const Case& c : cases) EXPECT_EQ(c.Result, c.Expected) << c.What;
    // The one accepted release undid the one assignment, so both tasks are empty again. A refusal
    // that had changed a list or a flag before returning false would show here.
    EXPECT_EQ(TWorld::Members(w.hold), Ids{});
    EXPECT_EQ(TWorld::Members(w.kill), Ids{});
    EXPECT_EQ(r11->Busy + r12->Busy + r13->Busy, 0);
    EXPECT_EQ(r13->Army, w.army);
    EXPECT_FALSE(w.army->IsBusy());
    // A whole army joins a task without any test; a record then joining
    // the busy army also joins the army's task.
    w.hold->AssignArmy(w.army);
    EXPECT_TRUE(w.army->IsBusy());
    EXPECT_TRUE(w.hold->HasArmyUnit(w.army));
    EXPECT_FALSE(w.kill->HasArmyUnit(w.army));
    EXPECT_TRUE(w.army->AddUnit(r12));
    // The army's own member was put in first and the newcomer was appended, so the order is 13,
    // 12. AssignUnit would have refused both of them, being army records.
    EXPECT_EQ(TWorld::Members(w.hold), (Ids{13, 12}));
    EXPECT_EQ(w.ai().FindTaskOfUnit(r12), w.hold);
    EXPECT_EQ(w.ai().FindArmyOfUnit(r12), w.army);
    // Both members are in the task, so the release succeeds and clears both Busy flags; the army
    // itself keeps its two records, as the next assignment relies on.
    EXPECT_TRUE(w.hold->UnassignArmy(w.army));
    EXPECT_EQ(TWorld::Members(w.hold), Ids{});
    EXPECT_EQ(r12->Busy + r13->Busy, 0);
    // Leaving the army keeps the record in its task.
    w.hold->AssignArmy(w.army);
    EXPECT_TRUE(w.army->RemoveUnit(r12));
    EXPECT_EQ(r12->InArmy, 0);
    EXPECT_EQ(TWorld::Members(w.hold), (Ids{13, 12}));
}

// Each row gets a fresh world, queues its lines, runs them in one call and then compares task
// members, army members and the kill task's state. A line that finds nothing to act on must
// neither stop the lines after it nor remain queued.
TEST(AIOperations, ScriptLinesRunInOrderAndSkipWhatTheyCannotFind) {
    struct Case {
        // Before prepares the world ahead of the lines. Hold, Kill and Army are the unit IDs
        // expected afterwards, in list order. KillActive is compared only if the kill task still
        // exists. In Lines, {H} and {K} stand for the IDs of the hold and kill tasks, which are
        // read from each row's own world.
        const char* What;
        std::function<void(TWorld&)> Before;
        std::vector<std::string> Lines;
        Ids Hold, Kill, Army;
        bool KillActive;
    };
    auto busy11 = [](TWorld& w) { w.kill->AssignUnit(w.rec(11)); };
    auto armyInHold = [](TWorld& w) { w.hold->AssignArmy(w.army); };
    const Case cases[] = {
        {"a free unit joins a task", nullptr, {"ASSIGN_UNIT_TASK 11 {H}"}, {11}, {}, {13}, true},
        {"a busy unit joins no second task", busy11, {"ASSIGN_UNIT_TASK 11 {H}"}, {}, {11}, {13}, true},
        {"a unit leaves its first task", busy11, {"UNASSIGN_UNIT_TASK 11"}, {}, {}, {13}, true},
        {"an army joins a task", nullptr, {"ASSIGN_ARMY_TASK 900 {K}"}, {}, {13}, {13}, true},
        {"a free unit joining a busy army takes the army's task", armyInHold, {"ADD_UNIT_ARMY 12 900"}, {13, 12},
         {}, {13, 12}, true},
        {"a busy unit joins no army", busy11, {"ADD_UNIT_ARMY 11 900"}, {}, {11}, {13}, true},
        {"unassigning an army stops at the first member not in the task",
         [](TWorld& w) {
             w.army->AddUnit(w.rec(12));  // the army: 13, then 12
             // The records are put in by hand, with Busy set to match, because AssignUnit refuses
             // an army's record and AssignArmy would put both into one task. With 13 in one task
             // and 12 in the other, the expected lists {13} and {12} say that neither task loses
             // its record.
             for (auto [task, unit] : {std::pair{w.hold, 13u}, std::pair{w.kill, 12u}}) {
                 task->Units.Add(w.rec(unit));
                 w.rec(unit)->Busy = 1;
             }
         },
         {"UNASSIGN_ARMY_TASK 900"}, {13}, {12}, {13, 12}, true},
        {"a unit leaves its army and keeps its task", armyInHold, {"REMOVE_UNIT_ARMY 13"}, {13}, {}, {}, true},
        {"a task is deleted with its units released", busy11, {"DELETE_TASK {K}", "ASSIGN_UNIT_TASK 11 {H}"}, {11},
         {}, {13}, true},
        {"deactivate, then activate with a live target", nullptr, {"DEACTIVATE_TASK {K}", "ACTIVATE_TASK {K}"}, {}, {},
         {13}, true},
        {"activate with a target gone from the pool leaves the task inactive",
         [](TWorld& w) { w.kill->Header->Target->ObjectId = 77; },
         {"DEACTIVATE_TASK {K}", "ACTIVATE_TASK {K}"}, {}, {}, {13}, false},
        {"unknown keywords, other case, empty lines and extra tokens do nothing but the known part", nullptr,
         {"", "   ", "FOO 11 {H}", "assign_unit_task 11 {H}", "ASSIGN_UNIT_TASK  12   {H}  99 x"}, {12}, {}, {13}, true},
        {"a missing unit, task or army changes nothing", nullptr,
         {"ASSIGN_UNIT_TASK 77 {H}", "ASSIGN_UNIT_TASK 21 {H}", "ASSIGN_UNIT_TASK 11 5", "ADD_UNIT_ARMY 11 901",
          "ASSIGN_ARMY_TASK 901 {H}", "DELETE_TASK 3", "UNASSIGN_UNIT_TASK 12", "REMOVE_UNIT_ARMY 12"},
         {}, {}, {13}, true},
    };
    for (const Case& c : cases) {
        TWorld w;
        if (c.Before) c.Before(w);
        // The ID is taken before any line runs, since DELETE_TASK {K} leaves the w.kill pointer
        // unusable. From here on the kill task is looked up by this number.
        const uint32_t killId = w.kill->ID;
        for (std::string line : c.Lines) {
            // Both marks are three characters long, hence the fixed 3. With a hold task of ID
            // 10001, "ASSIGN_UNIT_TASK 11 {H}" becomes "ASSIGN_UNIT_TASK 11 10001". Only the first
            // occurrence of each mark in a line is replaced.
            for (auto [mark, task] : {std::pair{"{H}", w.hold->ID}, std::pair{"{K}", killId}})
                if (size_t at = line.find(mark); at != std::string::npos) line.replace(at, 3, std::to_string(task));
            w.ai().ScriptStack.Push(line);
        }
        // True means that there were lines to run, not that they did anything: the rows made of
        // unknown or missing things expect it too.
        ASSERT_TRUE(w.ai().ExecuteScriptStack()) << c.What;
        EXPECT_EQ(w.ai().ScriptStack.Count, 0) << c.What;
        EXPECT_EQ(TWorld::Members(w.hold), c.Hold) << c.What;
        TAITask* kill = w.ai().FindTask(killId);
        EXPECT_EQ(kill ? TWorld::Members(kill) : Ids{}, c.Kill) << c.What;
        if (kill) {
            EXPECT_EQ(kill->Active != 0, c.KillActive) << c.What;
        }
        EXPECT_EQ(TWorld::Members(w.army), c.Army) << c.What;
        // Over the side's whole record list, Busy must be set exactly when some task holds the
        // record. This catches a line that changes the flag without the list, or the list without
        // the flag, even on units the row does not mention.
        for (const TAIUnit* r : w.ai().Units.List)
            EXPECT_EQ(r->Busy != 0, w.ai().FindTaskOfUnit(r) != nullptr) << c.What << " " << r->Fitness->GameUnitId;
    }
    TWorld w;
    // With nothing queued the call reports false.
    EXPECT_FALSE(w.ai().ExecuteScriptStack());
    // A number that is none raises the class library's conversion error
    // (which ends the turn); the line is taken out all the same.
    w.ai().ScriptStack.Push("DELETE_TASK 1x");
    EXPECT_THROW(w.ai().ExecuteScriptStack(), EConvertError);
    EXPECT_EQ(w.ai().ScriptStack.Count, 0);
}

// The Queue calls only write text, so they take numbers that name nothing, such as task -2 or unit
// 0; whether the task or unit exists matters only when the line is run.
TEST(AIOperations, QueuedLinesAreTextInOrderAndAFullQueueDropsTheNewOne) {
    TWorld w;
    TAIHandler& ai = w.ai();
    ai.QueueActivateTask(10001);
    ai.QueueDeactivateTask(-2);
    ai.QueueDeleteTask(7);
    ai.QueueAssignUnitTask(11, 10001);
    ai.QueueUnassignUnitTask(12);
    ai.QueueAssignArmyTask(900, 10002);
    ai.QueueUnassignArmyTask(900);
    ai.QueueAddUnitArmy(12, 900);
    ai.QueueRemoveUnitArmy(0);
    const std::vector<std::string> expected = {
        "ACTIVATE_TASK 10001", "DEACTIVATE_TASK -2",       "DELETE_TASK 7",
        "ASSIGN_UNIT_TASK 11 10001", "UNASSIGN_UNIT_TASK 12", "ASSIGN_ARMY_TASK 900 10002",
        "UNASSIGN_ARMY_TASK 900", "ADD_UNIT_ARMY 12 900",   "REMOVE_UNIT_ARMY 0"};
    // Asserted, not just expected, because the loop below indexes the lines by this count.
    ASSERT_EQ(ai.ScriptStack.Count, int32_t(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(ai.ScriptStack.Lines[i], expected[i]);
    while (ai.ScriptStack.Count < kScriptStackSize) ai.QueueDeleteTask(1);
    // The queue is full of "DELETE_TASK 1" behind the nine lines above. The different number 501
    // shows which line was lost: the last slot must still read 1.
    ai.QueueDeleteTask(501);
    EXPECT_EQ(ai.ScriptStack.Count, kScriptStackSize);
    EXPECT_EQ(ai.ScriptStack.Lines[kScriptStackSize - 1], "DELETE_TASK 1");

    struct Token {
        std::string Line, Token, Rest;
    };
    // Blanks and tabs before the token are skipped, and one separator after it is consumed. In "
    // DELETE_TASK   7 " three blanks follow the keyword, so two stay in front of the 7, while the
    // blank at the end is dropped. "A  B C" likewise leaves " B C". An empty line gives an empty
    // token, not an error.
    const Token tokens[] = {
        {"  DELETE_TASK   7 ", "DELETE_TASK", "  7"}, {"7", "7", ""}, {"", "", ""},
        {"\tA\tB", "A", "B"},                         {"A  B C", "A", " B C"},
    };
    for (const Token& c : tokens) {
        // NextToken cuts the token off the string it is given, so it works on a copy and what
        // remains in the copy is the rest.
        AnsiString line = c.Line;
        EXPECT_EQ(TAIScriptStack::NextToken(line), c.Token) << c.Line;
        EXPECT_EQ(line, c.Rest) << c.Line;
    }
}

// Validity, visibility, hostility and the refreshed square are separate answers: a square off the
// map is valid yet not visible, and a unit inside a city is valid and gets a square on refreshing,
// yet is neither visible nor hostile.
TEST(AIOperations, TargetsOfEveryKind) {
    TWorld w;
    TAIHandler& ai = w.ai();
    TPlayer& side = *w.s->Players[1];
    // Side 1 sees (6, 1) and (2, 6) now, the rest of the map not.
    side.Fog->SetState(6, 1, 2);
    side.Fog->SetState(2, 6, 2);
    // State 2 is a square seen now, state 1 one seen earlier; only the first makes a target
    // visible.
    side.Fog->SetState(3, 3, 1);
    // X and Y are the square stored before the checks, RefreshedX and RefreshedY the one expected
    // after Refresh. Unit and group rows start from (0, 0), so a refreshed (6, 1) can only come
    // from the object. Where no usable object is found the stored square stays, and a city target
    // keeps its stored square as well.
    struct Case {
        const char* What;
        int32_t Kind;
        uint32_t Object;
        int32_t X, Y;
        bool Valid, Visible, Hostile;
        int32_t RefreshedX, RefreshedY;
    };
    const uint32_t enemyGroup = w.enemy->ID, cityId = w.city->ID;
    const Case cases[] = {
        {"nothing", atNone, 0, 4, 4, false, false, false, 4, 4},
        {"an enemy unit seen in its group", atUnit, 21, 0, 0, true, true, true, 6, 1},
        {"an enemy's other unit in a city: never seen nor hostile", atUnit, 31, 0, 0, true, false, false, 1, 6},
        {"a civilian of a city", atUnit, 32, 0, 0, false, false, false, 0, 0},
        {"a unit not in the pool", atUnit, 77, 0, 0, false, false, false, 0, 0},
        {"an enemy group", atGroup, enemyGroup, 0, 0, true, true, true, 6, 1},
        {"an own group", atGroup, w.own->ID, 0, 0, true, true, false, 2, 2},
        {"a square seen now", atField, 0, 6, 1, true, true, false, 6, 1},
        {"a square seen before", atField, 0, 3, 3, true, false, false, 3, 3},
        {"a square off the map", atField, 0, 8, -1, true, false, false, 8, -1},
        {"a city by its entrance", atCity, cityId, 0, 0, true, true, true, 0, 0},
        {"anywhere", atAnywhere, 0, 0, 0, true, false, false, 0, 0},
    };
    for (const Case& c : cases) {
        TAITarget target(&ai);
        target.Kind = c.Kind;
        target.X = c.X;
        target.Y = c.Y;
        // The ID is written directly instead of through SetObject, so that a row can name a unit
        // that is not in the pool.
        target.ObjectId = int32_t(c.Object);
        EXPECT_EQ(target.IsValid(), c.Valid) << c.What;
        // Read after IsValid() on purpose: the field must agree with the answer the call has just
        // given.
        EXPECT_EQ(target.Valid, c.Valid) << c.What;
        EXPECT_EQ(target.IsVisible(), c.Visible) << c.What;
        EXPECT_EQ(target.IsHostile(), c.Hostile) << c.What;
        // Refresh comes last, so visibility was judged while X and Y still held the row's starting
        // square. Unit 21 counted as seen with (0, 0) stored, which shows that the square where
        // the object stands decides.
        target.Refresh();
        EXPECT_EQ(target.X, c.RefreshedX) << c.What;
        EXPECT_EQ(target.Y, c.RefreshedY) << c.What;
    }
    // The city seen no more from its entrance.
    TAITarget city(&ai);
    city.Kind = atCity;
    city.SetObject(w.city);
    EXPECT_TRUE(city.Valid);
    EXPECT_EQ(city.GetObject(), w.city);
    // Only the entrance square changes, from seen now to seen before, and that alone hides the
    // city.
    side.Fog->SetState(2, 6, 1);
    EXPECT_FALSE(city.IsVisible());
    // No object: only a square target is valid; a second object by kind.
    TAITarget field(&ai);
    // Kind has to be set before SetObject, which judges a null object by it: valid for a square,
    // invalid for a unit.
    field.Kind = atField;
    field.SetObject(nullptr);
    EXPECT_TRUE(field.Valid);
    field.Kind = atUnit;
    field.SetObject(nullptr);
    EXPECT_FALSE(field.Valid);
    // The second object is looked up by SecondKind, so the same field finds a unit under atUnit
    // and a group under atGroup. The primary target, invalid at this point, does not matter to it.
    field.SecondObjectId = 21;
    field.SecondKind = atUnit;
    EXPECT_EQ(field.GetSecondObject(), w.s->FindUnitById(21));
    field.SecondObjectId = int32_t(enemyGroup);
    field.SecondKind = atGroup;
    EXPECT_EQ(field.GetSecondObject(), w.enemy);
    TNotification seen;
    seen.X = 3;
    seen.Y = 7;
    field.SetSquareFrom(seen);
    EXPECT_EQ(field.X, 3);
    EXPECT_EQ(field.Y, 7);
}

// Losing validity is final for a record: it must not return to use because its unit has hit points
// again.
TEST(AIOperations, RecordsOfDeadOrRemovedUnitsAreNeverValidAgain) {
    TWorld w;
    TAIUnit* r11 = w.rec(11);
    EXPECT_TRUE(r11->IsValid());
    w.s->FindUnitById(11)->Effective.HITPOINTS = 0;
    EXPECT_FALSE(r11->IsValid());
    // The unit is back at 5 hit points and still in the pool, so only the record's remembered loss
    // can make the next answer false.
    w.s->FindUnitById(11)->Effective.HITPOINTS = 5;
    EXPECT_FALSE(r11->IsValid());
}

namespace {

// A command's bytes: the words given, zero after them, then single bytes.
std::vector<uint8_t> Expected(std::vector<int32_t> words, std::vector<std::pair<int, uint8_t>> bytes = {}) {
    // Whole encoded commands are compared, not single fields, so a value left in a word or byte
    // that the row does not list counts as a difference.
    TPlayerCommand c;
    for (size_t i = 0; i < words.size(); ++i) c.Words[i] = words[i];
    // Bytes are set after the words, so that a zero word cannot overwrite them.
    for (auto [at, value] : bytes) c.SetByte(at, value);
    std::vector<uint8_t> out(TPlayerCommand::kByteSize);
    c.Encode(out.data());
    return out;
}

}  // namespace

TEST(AIOperations, EveryCommandIsPostedWordForWord) {
    TWorld w;
    TAIHandler& ai = w.ai();
    TRecorder rec(ai);
    // The rows for casting and unit flags depend on this state. The selected group holds 11 in
    // slot 0 and 12 in slot 1, so a cast from slot 1 names unit 12 and one from the empty slot 2
    // names 0. The mark on slot 0 is what the flag rows must carry over when they change another
    // unit.
    w.s->Players[1]->SelectObject(w.own);
    w.own->StayMarks[0] = 1;
    const int32_t own = int32_t(w.own->ID), lone = int32_t(w.lone->ID), city = int32_t(w.city->ID);
    struct Case {
        const char* What;
        // Posts are stored as functions so that each runs by itself, after the recorder has been
        // emptied, and its commands can be told from the other rows'.
        std::function<void()> Post;
        std::vector<std::vector<uint8_t>> Commands;
    };
    // Word 0 is the kind of command. In the flag commands bytes 4, 5 and 6 are the three slots.
    // The group has no third unit, and its byte still comes out as 1 when flags are changed by
    // unit or record. Setting 12 to 1 while 11 keeps its mark therefore gives 1, 1, 1; isolating
    // 12 to move gives 1, 0, 1, and isolating it to stay gives 0, 1, 1.
    const Case cases[] = {
        {"end turn", [&] { ai.PostEndTurn(); }, {Expected({1})}},
        {"follow-up", [&] { ai.PostFollowUp(); }, {Expected({3, 1})}},
        {"select", [&] { ai.PostSelectGroup(w.lone); }, {Expected({4, lone})}},
        {"select none", [&] { ai.PostSelectGroup(nullptr); }, {Expected({4, 0})}},
        {"select all moving", [&] { ai.SelectGroupAllMoving(w.own); },
         {Expected({4, own}), Expected({9}, {{6, 1}})}},
        {"move", [&] { ai.PostMove(3, 4, true, 6, 0, false, 0, false); },
         {Expected({5, 3, 4, 0, 0, 6, 0}, {{28, 1}})}},
        {"join", [&] { ai.PostMove(0, 0, false, 0, uint32_t(lone), false, 0, true); },
         {Expected({5, 0, 0, 0, 0, 0, lone}, {{16, 1}})}},
        {"attack", [&] { ai.PostMove(0, 0, false, 2, w.enemy->ID, false, 1, false); },
         {Expected({5, 0, 0, 1, 0, 2, int32_t(w.enemy->ID)})}},
        {"enter city by a move", [&] { ai.PostMove(0, 0, false, 0, w.city->ID, true, 0, false); },
         {Expected({5, 0, 0, 0, 0, 0, city}, {{17, 1}})}},
        {"cast from slot 1", [&] { ai.PostCastSpell(1, 44, 5, 6); }, {Expected({6, 12, 44, 5, 6})}},
        {"cast from an empty slot", [&] { ai.PostCastSpell(2, 44, 5, 6); }, {Expected({6, 0, 44, 5, 6})}},
        {"deploy", [&] { ai.PostDeployGroup(w.own); }, {Expected({7, own})}},
        {"pack", [&] { ai.PostPackGroup(w.own); }, {Expected({8, own})}},
        {"unit flags", [&] { ai.PostUnitFlags(1, 0, 1); }, {Expected({9}, {{4, 1}, {6, 1}})}},
        {"enter city", [&] { ai.PostEnterCity(w.city); }, {Expected({10, city})}},
        {"close city", [&] { ai.PostCloseCity(); }, {Expected({13})}},
        {"move a city unit", [&] { ai.PostMoveCityUnit(2, 31, 1, -1); }, {Expected({14, 2, 31, 1, -1})}},
        {"one unit's flag, the others keep theirs",
         [&] { ai.SetUnitFlag(w.own, w.s->FindUnitById(12), 1); }, {Expected({9}, {{4, 1}, {5, 1}, {6, 1}})}},
        {"the records' flags", [&] { ai.SetRecordFlags(w.own, w.army->Units, 0); },
         {Expected({9}, {{4, 1}, {6, 1}})}},
        {"the records' flags on a member",
         [&] {
             // Unlike the army's record 13 in the row before, which is not in this group and
             // changes nothing, 11 is a member: its mark of 1 gives way to the 0 asked for, and
             // byte 4 disappears from the expected command.
             Data::TObjectList<TAIUnit> records{false};
             records.Add(w.rec(11));
             ai.SetRecordFlags(w.own, records, 0);
         },
         {Expected({9}, {{6, 1}})}},
        {"isolate to stay", [&] { ai.IsolateUnit(w.own, w.s->FindUnitById(12), 1); },
         {Expected({9}, {{5, 1}, {6, 1}})}},
        {"isolate to move", [&] { ai.IsolateUnit(w.own, w.s->FindUnitById(12), 0); },
         {Expected({9}, {{4, 1}, {6, 1}})}},
    };
    for (const Case& c : cases) {
        rec.Posted.clear();
        c.Post();
        // The count is asserted first because the loop reads the recorded commands by index; one
        // call may post two, as selecting a group with all its units moving does.
        ASSERT_EQ(rec.Posted.size(), c.Commands.size()) << c.What;
        for (size_t i = 0; i < c.Commands.size(); ++i) EXPECT_EQ(rec.Bytes(i), c.Commands[i]) << c.What;
    }
}

// PostMove does not hand on the raw answer. An interrupted move counts as done if the group
// already stands on its destination or no group is selected any more; elsewhere both kinds of
// interruption come back as crSpotted. Other answers pass unchanged.
TEST(AIOperations, MoveResultsCountArrivalOnTheDestination) {
    TWorld w;
    TAIHandler& ai = w.ai();
    TPlayer& side = *w.s->Players[1];
    TRecorder rec(ai);
    struct Case {
        const char* What;
        int32_t X, Y;
        bool Join;
        bool Selected;
        int32_t Answer, Result;
    };
    // The group stands on (2, 2) and the recorded posts do not move it, so a row chooses arrival
    // or not by its destination alone: (2, 2) is reached, (3, 2) and (2, 3) are not.
    const Case cases[] = {
        {"2 on the destination", 2, 2, false, true, crSpotted, crDone},
        {"8 on the destination", 2, 2, false, true, crConversationStop, crDone},
        {"2 elsewhere goes on", 3, 2, false, true, crSpotted, crSpotted},
        {"8 elsewhere is repeated as 2", 2, 3, false, true, crConversationStop, crSpotted},
        {"2 with no group selected", 3, 3, false, false, crSpotted, crDone},
        {"8 with no group selected", 3, 3, false, false, crConversationStop, crDone},
        {"7 stays 7", 2, 2, false, true, crCannotGo, crCannotGo},
        {"3 stays 3", 2, 2, false, true, crNoActionPoints, crNoActionPoints},
        {"1 with no group selected", 3, 3, false, false, crDone, crDone},
        {"a join stopped on the target's square", 0, 0, true, true, crSpotted, crDone},
    };
    for (const Case& c : cases) {
        // Selected anew for each row, since an earlier row may have ended with nothing selected.
        side.SelectObject(w.own);
        const uint32_t object = c.Join ? w.lone->ID : 0;
        // The target group is moved onto the same square. The join passes (0, 0) as its square, so
        // crDone can only follow if arrival is measured against the group to be joined.
        if (c.Join) {
            w.lone->X = w.own->X;
            w.lone->Y = w.own->Y;
        }
        // The selection is dropped during the post, not before it, so PostMove starts with a
        // selected group and finds none when it weighs the answer.
        rec.OnPost = [&] { if (!c.Selected) side.SelectObject(nullptr); };
        rec.Answers = {c.Answer};
        EXPECT_EQ(ai.PostMove(c.X, c.Y, false, 0, object, false, 0, c.Join), c.Result) << c.What;
    }
}
