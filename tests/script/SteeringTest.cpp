// The computer-player commands of conversations: the lines they queue on
// which side's handler, in order, with tasks and armies whose AI IDs two
// sides share, and their refusals.
#include <gtest/gtest.h>

#include <memory>

#include "ai/AIHandler.h"
#include "tests/script/UnitCommandsTest.h"
#include "world/Player.h"
#include "world/Scenario.h"

namespace {

using namespace GameData;
using AIHandler::TAIArmy;
using AIHandler::TAIHandler;
using AIHandler::TAITask;
using scripttest::UnitCommandFixture;

// Gives the three sides' handlers known tasks, an army and unit records, and lets a test compare
// their queues as text. Side 0 is the wilds, 1 is blue and 2 is red.
struct Steering : UnitCommandFixture {
    void SetUp() override {
        UnitCommandFixture::SetUp();
        // AI IDs are counted per side, so the wilds and red can share one;
        // red has a second task and an army. Every unit of a side has its
        // record but the hero and red's dead unit.
        AddTask(0, shared);
        AddTask(2, shared);
        AddTask(2, redTask);
        // The army is owned here only until it has its ID; release() then hands it to the
        // handler's list. AddTask does the same with tasks.
        auto army = std::make_unique<TAIArmy>(&ai(2));
        army->ID = uint32_t(redArmy);
        ai(2).Armies.Add(army.release());
        ai(1).RemoveUnit(Unit("hero"), false);
        ai(2).RemoveUnit(Unit("red2"), false);
        // The refusal cases need units with and without a record, so those expected to have one
        // are checked here. The garrison's side comes from its city's owner.
        for (const char* label : {"red1", "garrison", "guard"}) ASSERT_NE(Unit(label)->GetPlayer()->AI->FindAIUnit(Unit(label)), nullptr);
    }
    TAIHandler& ai(int32_t side) { return *s->GetPlayer(side)->AI; }
    void AddTask(int32_t side, int32_t id) {
        auto task = std::make_unique<TAITask>();
        task->Init(&ai(side), false);
        task->ID = uint32_t(id);
        ai(side).Tasks.Add(task.release());
    }
    // Every side's queued lines, one text per side, lines separated by "|".
    std::vector<std::string> Queues() {
        // The result has one entry per side, in side order, and an empty queue gives "". Two lines
        // A and B become "A|B".
        std::vector<std::string> queues;
        for (int32_t side = 0; side < 3; ++side) {
            std::string lines;
            const AIHandler::TAIScriptStack& stack = ai(side).ScriptStack;
            for (int32_t i = 0; i < stack.Count; ++i) lines += (i ? "|" : "") + std::string(stack.Lines[size_t(i)]);
            queues.push_back(lines);
        }
        return queues;
    }
    void ClearQueues() {
        for (int32_t side = 0; side < 3; ++side) ai(side).ScriptStack.Clear();
    }
    // Puts the numbers in for {T}, {R} and {A}, then lets Expand replace the {@LABEL} marks, so
    // "ASSIGN_UNIT_TASK {@red1} {R}" ends in 20001. Commands and expected lines both go through
    // it.
    std::string Names(std::string text) const {
        for (const auto& [name, value] : {std::pair{std::string("{T}"), shared}, {std::string("{R}"), redTask},
                                          {std::string("{A}"), redArmy}})
            for (size_t at = text.find(name); at != std::string::npos; at = text.find(name))
                text.replace(at, name.size(), std::to_string(value));
        return Expand(text);
    }
    // The three IDs differ, so an army's ID given as a task, or a task's as an army, is not found.
    const int32_t shared = 20000, redTask = 20001, redArmy = 20002;
};

TEST_F(Steering, LinesGoToTheSideThatHoldsWhatTheyName) {
    struct Case {
        const char* Source;
        std::vector<std::string> Queues;  // the wilds', blue's, red's
    };
    // The shared task's lines go to the wilds alone, the first of the two sides that have it. In
    // ASSIGNUNITS the unknown unit 999999 is skipped and the 0 ends the list, so "junk" is never
    // looked at. ASSIGNARMY looks up its task only: army 10077 is not one the fixture adds, yet
    // the line carries it. ASSIGNUNITSARMY passes over blue's guard, as the army is red's, while
    // the unassigning commands follow each unit to its own side.
    const Case cases[] = {
        {"<ACTIVATETASK({T})><DEACTIVATETASK({T})><DELETETASK({T})>",
         {"ACTIVATE_TASK {T}|DEACTIVATE_TASK {T}|DELETE_TASK {T}", "", ""}},
        {"<ACTIVATETASK({R})>", {"", "", "ACTIVATE_TASK {R}"}},
        {"<ASSIGNUNITS({R},{@red1},999999,{@garrison},0,junk)>",
         {"", "", "ASSIGN_UNIT_TASK {@red1} {R}|ASSIGN_UNIT_TASK {@garrison} {R}"}},
        {"<UNASSIGNUNITS({@garrison},{@guard})>", {"", "UNASSIGN_UNIT_TASK {@guard}", "UNASSIGN_UNIT_TASK {@garrison}"}},
        {"<ASSIGNARMY({R},10077)>", {"", "", "ASSIGN_ARMY_TASK 10077 {R}"}},
        {"<UNASSIGNARMY({A})>", {"", "", "UNASSIGN_ARMY_TASK {A}"}},
        {"<ASSIGNUNITSARMY({A},{@guard},{@red1},999999)>", {"", "", "ADD_UNIT_ARMY {@red1} {A}"}},
        {"<UNASSIGNUNITSARMY({@red1},{@guard})>", {"", "REMOVE_UNIT_ARMY {@guard}", "REMOVE_UNIT_ARMY {@red1}"}},
    };
    for (const Case& c : cases) {
        ClearQueues();
        EXPECT_EQ(Page(Names(c.Source)), "") << c.Source;
        std::vector<std::string> expected;
        for (const std::string& q : c.Queues) expected.push_back(Names(q));
        EXPECT_EQ(Queues(), expected) << c.Source;
    }
}

TEST_F(Steering, RefusalsKeepTheLinesQueuedBefore) {
    struct Case {
        const char* Source;
        const char* Message;
        std::string RedQueue;
    };
    // Units are handled one at a time, so when red1 comes before a bad unit its line is already
    // queued and stays. A 0 straight after the task leaves an empty list, which is refused even
    // though red1 follows it. The guard is an error for ASSIGNUNITS, where ASSIGNUNITSARMY skips
    // it.
    const Case cases[] = {
        {"ACTIVATETASK(99)", "Task with given ID not found: 99", ""},
        {"DEACTIVATETASK({A})", "Task with given ID not found: {A}", ""},
        {"DELETETASK(99)", "[DeleteTask] Task with given ID not found: 99", ""},
        {"ASSIGNARMY(99,{A})", "[AssignArmy] Task with given ID not found: 99", ""},
        {"UNASSIGNARMY({R})", "[UnAssignArmy] Army with given ID not found: {R}", ""},
        {"ACTIVATETASK({R},1)", "Parameter(s) 1 NOT expected!", ""},
        {"ASSIGNUNITS({R})", "Command should have at least 1 parameters!", ""},
        {"ASSIGNUNITS({R},0,{@red1})", "Command should have at least 1 parameters!", ""},
        {"ASSIGNUNITS(99,{@red1})", "Task with given ID not found: 99", ""},
        {"ASSIGNUNITS({R},{@red1},{@loose})", "[AssignUnits] Unit with id: {@loose} is offline!",
         "ASSIGN_UNIT_TASK {@red1} {R}"},
        {"ASSIGNUNITS({R},{@guard})", "[AssignUnits] Unit with id: {@guard} doesn't have good player!", ""},
        {"ASSIGNUNITS({R},{@red2})", "[AssignUnits] Unit with id: {@red2} doesn't have an AIUnit!", ""},
        {"ASSIGNUNITSARMY({A})", "[AssignUnitsArmy] Command should have at least 2 parameters!", ""},
        {"ASSIGNUNITSARMY(99,{@red1})", "[AssignUnitsArmy] Army with given ID not found: 99", ""},
        {"ASSIGNUNITSARMY({A},{@loose})", "[AssignUnitsArmy] Unit with id: {@loose} is offline!", ""},
        {"ASSIGNUNITSARMY({A},{@red1},{@red2})", "[AssignUnitsArmy] Unit with id: {@red2} doesn't have an AIUnit!",
         "ADD_UNIT_ARMY {@red1} {A}"},
        {"UNASSIGNUNITS()", "[UnAssignUnits] Command should have at least 1 parameter!", ""},
        {"UNASSIGNUNITS({@red1},{@hero})", "[UnAssignUnits] Unit with id: {@hero} doesn't have an AI unit!",
         "UNASSIGN_UNIT_TASK {@red1}"},
        {"UNASSIGNUNITSARMY(0)", "[UnAssignUnitsArmy] Command should have at least 1 parameter!", ""},
        {"UNASSIGNUNITSARMY({@hero})", "[UnAssignUnitsArmy] Unit with id: {@hero} doesn't have an AI Unit!", ""},
    };
    for (const Case& c : cases) {
        ClearQueues();
        const std::string source = Names(c.Source);
        // The report quotes the command without its angle brackets and with the numbers filled in,
        // hence the bare source in the table.
        EXPECT_EQ(Page("<" + source + ">"), "!" + Wrapped(Names(c.Message), source)) << source;
        EXPECT_EQ(Queues(), (std::vector<std::string>{"", "", Names(c.RedQueue)})) << source;
    }
    // A unit known to two handlers: the first line is queued, then the error.
    ClearQueues();
    // Red1 is now known to the wilds as well as to red. The wilds' handler comes first and takes
    // the line; meeting the unit again at red raises the error, so red's queue stays empty.
    ASSERT_TRUE(ai(0).AddUnit(Unit("red1")));
    EXPECT_EQ(Page(Names("<UNASSIGNUNITSARMY({@red1})>")),
              "!" + Wrapped("AIUnit in two AIHandlers!", Names("UNASSIGNUNITSARMY({@red1})")));
    EXPECT_EQ(Queues(), (std::vector<std::string>{Names("REMOVE_UNIT_ARMY {@red1}"), "", ""}));
}

// A queue holds 500 lines. Of the 600 asked for, the last 100 find no room and are dropped without
// an error, so the page still succeeds.
TEST_F(Steering, AFullQueueDropsNewLines) {
    ClearQueues();
    ASSERT_EQ(Page(Names("<LOOP(600)><ACTIVATETASK({R})><ENDLOOP>")), "");
    const AIHandler::TAIScriptStack& stack = ai(2).ScriptStack;
    EXPECT_EQ(stack.Count, 500);
    EXPECT_EQ(std::string(stack.Lines[499]), Names("ACTIVATE_TASK {R}"));
}

}  // namespace
