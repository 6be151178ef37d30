// The conversation commands on sides, quests and objectives and other
// conversations, over the scripts' fixture (side 1 on turn; its group of the
// hero and the guard talks).
#include <gtest/gtest.h>

#include "engine/DPFrame/Random.h"
#include "tests/script/ConversationFixture.h"
#include "world/Area.h"
#include "world/City.h"
#include "world/Fog.h"
#include "world/Player.h"

namespace {

using namespace GameData;
using scripttest::Wrapped;

// One page source with its expected outcome. Source goes through Expand first, so Error texts must
// quote the expanded command. A Local0 of -7 says that the page never stored a result.
struct Case {
    std::string Source;
    std::string Text;  // "!" and the error when it fails
    int32_t Local0;
};

// State builds up within a test: gold, relations, quests and flags left by one case are the
// starting point of the next, so reordering the rows of a table changes what later rows should
// expect.
struct SideCommands : scripttest::ConversationFixture {
    // Runs the cases in order (each sees what the earlier ones did), with
    // LOCAL0 set to -7 before each.
    void RunCases(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            // A value that no row expects as a result. A command that stores 0 is thereby told
            // apart from one that stores nothing.
            talk.Locals[0] = -7;
            EXPECT_EQ(Page(c.Source), c.Text) << c.Source;
            EXPECT_EQ(talk.Locals[0], c.Local0) << c.Source;
        }
    }
    std::string Error(const std::string& message, const std::string& command) { return "!" + Wrapped(message, command); }
    // The whole scenario as bytes, so that two states can be compared without naming the fields
    // that might differ.
    std::vector<uint8_t> Saved() const {
        TMemoryStream stream;
        s->SaveToStream(stream);
        return stream.Bytes();
    }
    TPlayer* Side(int32_t index) const { return s->GetPlayer(index); }
};

TEST_F(SideCommands, GoldAndItsSide) {
    Side(1)->Gold = 300;
    // The amounts are added with 32-bit wraparound. 300 - 500 gives -200; adding 2147483647 twice
    // gives 4294967094, which less 2^32 is -202. The second of those gifts names side -1, which
    // stands for the talking group's side just as a missing parameter does, while -2 is refused.
    RunCases({
        {"<GIVEMONEY(0-500)><GETMONEY>", "", -200},
        {"<GIVEMONEY(2147483647,1)><GIVEMONEY(2147483647,0-1)><GETMONEY(1)>", "", -202},
        {"<GIVEMONEY(5,2)><GETMONEY(2)>", "", 5},
        {"<GETMONEY(0)>", "", 0},
        {"<GIVEMONEY(5,0-2)>", Error("Invalid player index: -2.", "GIVEMONEY(5,0-2)"), -7},
        {"<GIVEMONEY(5,3)>", Error("Invalid player index: 3.", "GIVEMONEY(5,3)"), -7},
        {"<GIVEMONEY(5,5)>", Error("Invalid player index: 5.", "GIVEMONEY(5,5)"), -7},
        {"<GETMONEY(3)>", Error("Invalid player index: 3.", "GETMONEY(3)"), -7},
        {"<GIVEMONEY(1,1,1)>", Error("Parameter(s) 1 NOT expected!", "GIVEMONEY(1,1,1)"), -7},
        {"<GIVEMONEY>", Error("Parameter expected!", "GIVEMONEY"), -7},
    });
    // The totals are those of the successful rows alone: the refused gifts, including the one with
    // a parameter too many, added nothing.
    EXPECT_EQ(Side(1)->Gold, -202);
    EXPECT_EQ(Side(2)->Gold, 5);
}

TEST_F(SideCommands, RelationsAndTheCitiesTheyEmpty) {
    // A unit of side 1 stays among the keep's other units while sides 1
    // and 2 are allied; becoming enemies takes it out of the game.
    auto& keep = static_cast<TCity&>(*s->FindObjectById(uint32_t(Id("keep"))));
    // A first index of -2 is taken as the talking group's side, here side 1, unlike in GIVEMONEY,
    // which refuses it. The second row names side 1 twice and must pass without an error.
    RunCases({
        {"<CHANGERELATION(0-2,2,2)>", "", -7},
        {"<CHANGERELATION(1,1,0)>", "", -7},
    });
    // One command sets the relation in both directions. For a side towards itself the stored entry
    // stays neutral, but GetRelationTo answers prSelf.
    EXPECT_EQ(Side(1)->Relations[2], prAllied);
    EXPECT_EQ(Side(2)->Relations[1], prAllied);
    EXPECT_EQ(Side(1)->Relations[1], prNeutral);
    EXPECT_EQ(Side(1)->GetRelationTo(1), prSelf);
    // The ID is kept instead of the unit's pointer, because the unit is looked up again after it
    // has left the game.
    const uint32_t other = uint32_t(Id("other"));
    // Puts the unit under side 1 inside the keep. This comes after the alliance is made, so the
    // later change to enemies is what removes it.
    Unit("other")->CityPlayerIndex = 1;
    const int32_t others = keep.OtherUnits.Count();
    // A negative index is refused as the second side, though it is accepted as the first. None of
    // these rows may alter the alliance, or the unit would be gone before the step that is meant
    // to remove it.
    RunCases({
        {"<CHANGERELATION(1,2,3)>", Error("ChangeRelation:Invalid relation!", "CHANGERELATION(1,2,3)"), -7},
        {"<CHANGERELATION(3,2,1)>", Error("ChangeRelation:Invalid 1st player index!", "CHANGERELATION(3,2,1)"), -7},
        {"<CHANGERELATION(1,0-1,1)>",
         Error("ChangeRelation:Invalid 2nd player index!", "CHANGERELATION(1,0-1,1)"), -7},
        {"<CHANGERELATION(1,3,1)>", Error("ChangeRelation:Invalid 2nd player index!", "CHANGERELATION(1,3,1)"), -7},
        {"<CHANGERELATION(1,2)>", Error("Parameter expected!", "CHANGERELATION(1,2)"), -7},
    });
    EXPECT_EQ(Side(1)->Relations[2], prAllied);
    ASSERT_NE(s->FindUnitById(other), nullptr);
    // The command names side 2 first, yet side 1's unit is the one to go: the order of the two
    // sides does not matter to the clearing. Only that unit leaves, so the count drops by one and
    // the garrison remains.
    EXPECT_EQ(Page("<CHANGERELATION(2,1,1)>"), "");
    EXPECT_EQ(Side(1)->Relations[2], prEnemy);
    EXPECT_EQ(Side(2)->Relations[1], prEnemy);
    EXPECT_EQ(s->FindUnitById(other), nullptr);
    EXPECT_EQ(keep.OtherUnits.Count(), others - 1);
    EXPECT_NE(Unit("garrison"), nullptr);
}

TEST_F(SideCommands, FogOverAnArea) {
    const TArea& area = *s->Areas.FindById(3);
    // One square of the area stands for the whole. Its fog state for side 1 is read again after
    // each command, so the steps below depend on their order.
    const TField square = area.Fields[0];
    TFog& fog = *Side(1)->Fog;
    auto state = [&] { return int(fog.GetState(square.X, square.Y, 9)); };
    ASSERT_EQ(state(), 0);
    // Reveal value 1 takes the square from state 0 to 1, and value 0 takes it back. The side is
    // left out the first time and given as -2 the second; both mean the talking group's side.
    EXPECT_EQ(Page("<SETFOGAREA(3,1)>"), "");
    EXPECT_EQ(state(), 1);
    EXPECT_EQ(Page("<SETFOGAREA(3,0,0-2)>"), "");
    EXPECT_EQ(state(), 0);
    // Kept in sight until the side's next turn: forgetting leaves it.
    EXPECT_EQ(Page("<SETFOGAREA(3,2,1)><SETFOGAREA(3,0)>"), "");
    EXPECT_EQ(state(), 2);
    // The area must be listed once for side 1. The assertion stops the test before the entry is
    // read from an empty list.
    ASSERT_EQ(Side(1)->KeptVisibleAreas.Count(), 1);
    EXPECT_EQ(Side(1)->KeptVisibleAreas[0], &area);
    // With both the reveal value and the side wrong, as in (3,3,3), the side is reported, so it is
    // tested first. An unknown area raises the lookup's own message, without the conversation
    // heading.
    RunCases({
        {"<SETFOGAREA(3,3)>", Error("SetFogArea: invalid reveal value.", "SETFOGAREA(3,3)"), -7},
        {"<SETFOGAREA(3,3,3)>", Error("SetFogArea: invalid player.", "SETFOGAREA(3,3,3)"), -7},
        {"<SETFOGAREA(3,1,5)>", Error("SetFogArea: invalid player.", "SETFOGAREA(3,1,5)"), -7},
        {"<SETFOGAREA(9,1)>", "!Object with given ID not found (9).", -7},
        {"<SETFOGAREA(0,1)>", "!Object with given ID not found (0).", -7},
        {"<SETFOGAREA(3)>", Error("Parameter expected!", "SETFOGAREA(3)"), -7},
    });
    EXPECT_EQ(Side(2)->KeptVisibleAreas.Count(), 0);
}

TEST_F(SideCommands, WithoutATalkingGroup) {
    // Commands that fall back on the group's side or hero must now fail by name. GETMONEY(2) still
    // works, since an explicit side needs no group, and it reads side 2's untouched gold of 0.
    talk.SetGroup(nullptr);
    const std::string missing = "No group to get PlayerIndex from!";
    RunCases({
        {"<GIVEMONEY(5)>", Error(missing, "GIVEMONEY(5)"), -7},
        {"<GETMONEY>", Error(missing, "GETMONEY"), -7},
        {"<GIVEOBJECTIVE(22)>", Error(missing, "GIVEOBJECTIVE(22)"), -7},
        {"<CHANGERELATION(0-5,2,1)>", Error(missing, "CHANGERELATION(0-5,2,1)"), -7},
        {"<SETFOGAREA(3,1,0-3)>", Error(missing, "SETFOGAREA(3,1,0-3)"), -7},
        {"<GIVEQUEST(21)>", Error("No group to get HeroID from!", "GIVEQUEST(21)"), -7},
        {"<GETMONEY(2)>", "", 0},
    });
}

TEST_F(SideCommands, QuestsAndObjectives) {
    TUnit* hero = Unit("hero");
    // Expand replaces a label such as {@guard} by the unit's ID, and the error quotes the command
    // after that, so the expected texts are built from the numbers.
    const std::string heroId = std::to_string(Id("hero"));
    const std::string guardId = std::to_string(Id("guard"));
    // Quest 21 is followed through its states: not given, given to the group's hero by default,
    // reset, then given again by an explicit hero ID. After the reset no hero's name is shown,
    // hence the empty brackets. Objective 22 goes from not given to active, and the failing rows
    // between must not disturb either.
    RunCases({
        {"<GIVEQUEST(21,{@guard})>", Error("Unit is not a hero: " + guardId + ".", "GIVEQUEST(21," + guardId + ")"), -7},
        {"<GIVEQUEST(21,999999)>", Error("Hero not found: 999999.", "GIVEQUEST(21,999999)"), -7},
        {"<GIVEQUEST(20)>", Error("Quest/Objective is not of quest type: 20.", "GIVEQUEST(20)"), -7},
        {"<GIVEQUEST(77)>", Error("Quest/Objective not found: 77.", "GIVEQUEST(77)"), -7},
        {"<GETQUESTSTATE(21)>", "", qsNotGiven},
        {"<GIVEQUEST(21)><GETQUESTSTATE(21)>", "", qsActive},
        {"<TEXT><SHOWQUESTHERONAME(21)><ENDTEXT><GETHEROID(21)>", std::string(hero->Name), Id("hero")},
        {"<GETQUESTSTATE(20)>", Error("TQuestObjective is not of Quest type! ID=20", "GETQUESTSTATE(20)"), -7},
        {"<GETQUESTSTATE(77)>", Error("Quest with qiven ID not found! ID=77", "GETQUESTSTATE(77)"), -7},
        {"<SHOWQUESTHERONAME(22)>", Error("TQuestObjective is not of Quest type! ID=22", "SHOWQUESTHERONAME(22)"), -7},
        {"<SHOWQUESTHERONAME(0)>", Error("Quest with qiven ID not found! ID=0", "SHOWQUESTHERONAME(0)"), -7},
        {"<RESETQUEST(21)><GETQUESTSTATE(21)><TEXT>[<SHOWQUESTHERONAME(21)>]<ENDTEXT>", "[]", qsNotGiven},
        {"<RESETQUEST(22)>", Error("Quest/Objective is not of quest type: 22.", "RESETQUEST(22)"), -7},
        {"<RESETQUEST(77)>", Error("Quest/Objective not found: 77.", "RESETQUEST(77)"), -7},
        {"<GIVEQUEST(21," + heroId + ")><GETQUESTSTATE(21)>", "", qsActive},
        {"<GETOBJECTIVESTATE(22)>", "", qsNotGiven},
        {"<GIVEOBJECTIVE(22)><GETOBJECTIVESTATE(22)>", "", qsActive},
        {"<GIVEOBJECTIVE(21)>", Error("Quest/Objective is not of objective type: 21.", "GIVEOBJECTIVE(21)"), -7},
        {"<GIVEOBJECTIVE(77)>", Error("Quest/Objective not found: 77.", "GIVEOBJECTIVE(77)"), -7},
        {"<GIVEOBJECTIVE(22,3)>", Error("Invalid player index: 3.", "GIVEOBJECTIVE(22,3)"), -7},
        {"<GIVEOBJECTIVE(22,0-2)>", Error("Invalid player index: -2.", "GIVEOBJECTIVE(22,0-2)"), -7},
        {"<GETOBJECTIVESTATE(21)>",
         Error("TQuestObjective is not of Objective type! ID=21", "GETOBJECTIVESTATE(21)"), -7},
        {"<GETOBJECTIVESTATE(77)>", Error("Objective with qiven ID not found! ID=77", "GETOBJECTIVESTATE(77)"), -7},
    });
    // The giver's target is recorded differently by type: a quest keeps the hero's ID, an
    // objective the side's index. Side 1 here also shows that the refused sides 3 and -2 were not
    // stored.
    const TQuestObjective& quest = *s->Objectives.FindById(21);
    EXPECT_EQ(quest.GivenID, Id("hero"));
    EXPECT_EQ(s->Objectives.FindById(22)->PlayerIndex, 1);
    // Giving an objective that is already active replaces its side instead of failing.
    EXPECT_EQ(Page("<GIVEOBJECTIVE(22,2)>"), "");
    EXPECT_EQ(s->Objectives.FindById(22)->PlayerIndex, 2);
}

TEST_F(SideCommands, CallAndTheActiveFlag) {
    TConversation& greeting = *s->Conversations.FindById(40);
    TConversation& reminder = *s->Conversations.FindById(41);
    // CALL on a running conversation is accepted without an error but must queue nothing.
    greeting.Running = 1;
    // CALL does not look at the active flag, so the reminder is queued while ACTIVE(41) still
    // gives 0. SETACTIVE reduces its value to a flag: 5 is read back as 1.
    RunCases({
        {"<CALL(40)>", "", -7},
        {"<CALL(41)><CALL(41)>", "", -7},
        {"<CALL(99)>", Error("Conversation not found! ID=99", "CALL(99)"), -7},
        {"<ACTIVE(41)>", "", 0},
        {"<SETACTIVE(41,5)><ACTIVE(41)>", "", 1},
        {"<SETACTIVE(40,0)><ACTIVE(40)>", "", 0},
        {"<SETACTIVE(99,1)>", Error("Conversation not found! ID=99", "SETACTIVE(99,1)"), -7},
        {"<ACTIVE(0)>", Error("Conversation not found! ID=0", "ACTIVE(0)"), -7},
        {"<SETACTIVE(41)>", Error("Parameter expected!", "SETACTIVE(41)"), -7},
    });
    // The inactive reminder was queued once; the running greeting not.
    EXPECT_EQ(s->QueuedConversationCount(), 1);
    EXPECT_EQ(s->PopConversation(), &reminder);
    EXPECT_EQ(reminder.Active, 1);
    EXPECT_EQ(greeting.Active, 0);
}

TEST_F(SideCommands, ARemovedCityTakesItsVisitorsOutOfTheTalk) {
    auto& keep = static_cast<TCity&>(*s->FindObjectById(uint32_t(Id("keep"))));
    TConversation& greeting = *s->Conversations.FindById(40);
    TConversation& reminder = *s->Conversations.FindById(41);
    // One conversation talks with the group inside the keep and the other with a group elsewhere,
    // so that the removal can be seen to clear only the link that it concerns.
    greeting.SetGroup(keep.VisitingGroup.get());
    reminder.SetGroup(blue);
    ASSERT_EQ(greeting.GetGroup(), keep.VisitingGroup.get());
    s->RemoveMapObject(&keep, false);
    EXPECT_EQ(greeting.GetGroup(), nullptr);
    EXPECT_EQ(reminder.GetGroup(), blue);
    greeting.Pages.Clear();
    // GETUNITSINGROUP counts a missing group as 0 and lets the page go on, so the error has to
    // come from GETMONEY, which needs the group's side.
    greeting.Pages.Add("<GETUNITSINGROUP><GETMONEY>");
    AnsiString text;
    EXPECT_EQ(Failure([&] { greeting.ExecutePage(0, text); }),
              "[TConversation]\nNo group to get PlayerIndex from!\nCommand:GETMONEY ConversationID=40");
    EXPECT_EQ(greeting.Locals[0], 0);
}

TEST_F(SideCommands, ATalkingGroupRemovedBetweenPagesIsForgotten) {
    TConversation& greeting = *s->Conversations.FindById(40);
    greeting.Pages.Clear();
    greeting.Pages.Add("<TEXT><SHOWNAME><ENDTEXT>");
    greeting.Pages.Add("<TEXT><SHOWNAME>.<ENDTEXT><GETUNITSINGROUP>");
    greeting.Pages.Add("<GETUNITID(0)>");
    auto* red = dynamic_cast<TGroup*>(s->FindObjectById(uint32_t(Id("red"))));
    ASSERT_NE(red, nullptr);
    // Emptied by the page's own DELETEUNIT commands, or killed by KILLUNIT
    // and removed by the tick while the page waits.
    const auto runPage = [&](const std::string& source) {
        greeting.Pages.Add(source.c_str());
        AnsiString text;
        greeting.ExecutePage(greeting.Pages.Count() - 1, text);
    };
    // Paired with groups by index: the first empties blue within one page, the second kills red1
    // and lets the game's ticks remove red.
    const std::function<void()> removals[] = {
        [&] {
            // The full list of commands is built before any of them runs, as deleting units while
            // walking the group's units would change what is being walked.
            std::string source;
            for (TUnit* unit : greeting.GroupUnits()) source += "<DELETEUNIT(" + std::to_string(unit->ID) + ",0)>";
            runPage(source);
        },
        [&] {
            runPage("<KILLUNIT(" + std::to_string(Unit("red1")->ID) + ")>");
            int32_t time = 0;
            // Time advances by 10 per tick, to at most 50000. The cap ends the loop if the group
            // never leaves, and the assertion after the removal then fails instead of the test
            // hanging.
            for (int32_t i = 0; i < 5000 && s->FindObjectById(uint32_t(Id("red"))); ++i) s->Tick(time += 10);
        },
    };
    TGroup* groups[] = {blue, red};
    for (int k = 0; k < 2; ++k) {
        // Read before the removal, since the group's pointer must not be followed once the group
        // has left the map.
        const uint32_t id = groups[k]->ID;
        greeting.SetGroup(groups[k]);
        AnsiString text;
        greeting.ExecutePage(0, text);
        EXPECT_NE(text, "");
        removals[k]();
        ASSERT_EQ(s->FindObjectById(id), nullptr) << k;
        EXPECT_EQ(greeting.GetGroup(), nullptr) << k;
        // A leftover 9 would show that GETUNITSINGROUP stored nothing; the expected 0 is its count
        // for no group.
        greeting.Locals[0] = 9;
        greeting.ExecutePage(1, text);
        EXPECT_EQ(text, ".");
        EXPECT_EQ(greeting.Locals[0], 0);
        EXPECT_EQ(Failure([&] { greeting.ExecutePage(2, text); }),
                  "[TConversation]\nNo group to get UnitID from!\nCommand:GETUNITID(0) ConversationID=40");
    }
}

// The fixture's conversation is not in the scenario's list, so nothing but
// its own lookup tells it that its group is gone: a page empties the group
// (which leaves the map) and then uses it, as does the next page.
TEST_F(SideCommands, AConversationOutsideTheListForgetsTheGroupItsPageRemoved) {
    ASSERT_EQ(s->Conversations.FindById(talk.ID), nullptr);
    const uint32_t id = blue->ID;
    std::string deletions;
    // Builds a DELETEUNIT for each unit of the group, so the page below removes the group before
    // its own last command runs.
    for (TUnit* unit : talk.GroupUnits()) deletions += "<DELETEUNIT(" + std::to_string(unit->ID) + ",1)>";
    ASSERT_FALSE(deletions.empty());
    const std::string noGroup = "!" + Wrapped("MoveGroup: no group on the map!", "MOVEGROUP(2,2)");
    // MOVEGROUP stands in the same page as the deletions: the group must be looked up anew for
    // each command, not once when the page starts.
    EXPECT_EQ(Page(deletions + "<MOVEGROUP(2,2)>"), noGroup);
    ASSERT_EQ(s->FindObjectById(id), nullptr);
    EXPECT_EQ(talk.GetGroup(), nullptr);
    talk.Locals[0] = 9;
    EXPECT_EQ(Page("<GETUNITSINGROUP><TEXT><SHOWNAME>.<ENDTEXT>"), ".");
    EXPECT_EQ(talk.Locals[0], 0);
    EXPECT_EQ(Page("<MOVEGROUP(2,2)>"), noGroup);
}

TEST_F(SideCommands, AFailingCommandLeavesTheSavedScenarioAlone) {
    // Each fails at its last test, after the others passed.
    const char* const failing[] = {
        "<GIVEMONEY(100,3)>",        "<GETMONEY(4)>",          "<CHANGERELATION(0-1,2,7)>",
        "<CHANGERELATION(1,2,1,0)>", "<SETFOGAREA(5,1)>",      "<SETFOGAREA(3,9)>",
        "<GIVEQUEST(20)>",           "<GIVEQUEST(21,{@guard})>", "<GIVEOBJECTIVE(21,1)>",
        "<RESETQUEST(20)>",          "<CALL(98)>",             "<SETACTIVE(41,1,1)>",
        "<GETQUESTSTATE(22)>",       "<SHOWQUESTHERONAME(99)>",
    };
    // Taken once, before the loop. Comparing with it after each page also catches a change that an
    // earlier failure left behind.
    const std::vector<uint8_t> before = Saved();
    for (const char* source : failing) {
        EXPECT_EQ(Page(source).substr(0, 1), "!") << source;
        EXPECT_EQ(Saved(), before) << source;
    }
    // The failed CALL must not have put anything in the queue either.
    EXPECT_EQ(s->QueuedConversationCount(), 0);
}

TEST_F(SideCommands, ARunFromOneSavedStateGivesTheSameBytes) {
    TConversation& greeting = *s->Conversations.FindById(40);
    greeting.Pages.Clear();
    // The random amount goes through LOCAL0 into the gold; GETMONEY then overwrites LOCAL0 with
    // the new total, which is what the text shows.
    greeting.Pages.Add("<2><GETRANDOM(1000)><GIVEMONEY(LOCAL0)><TEXT><SHOWNAME> has <GETMONEY><SHOWEXPRESSION(LOCAL0)>"
                       "<ENDTEXT><GIVEQUEST(21)><SETFOGAREA(3,2)><CHANGERELATION(1,2,2)><NOTE>Gold<ENDNOTE>");
    // Folds three draws into LOCAL1 so that their order counts: from 0, draws of 2, 5 and 1 give
    // 2, then 19, then 134.
    greeting.Pages.Add("<LOOP(3)><GETRANDOM(7)><SET(LOCAL1,LOCAL1*7+LOCAL0)><ENDLOOP><SETACTIVE(41,1)><CALL(41)>");
    const std::vector<uint8_t> start = Saved();
    const DPFrame::TRandomState seed = DPFrame::GameRandomState;
    struct TRun {
        std::vector<uint8_t> Bytes;
        std::string Text;
        DPFrame::TRandomState Random;
    };
    auto run = [&] {
        // The generator is global, so it must be put back before each run, or the second would
        // continue from where the first stopped.
        DPFrame::GameRandomState = seed;
        TMemoryStream stream(start.data(), start.size());
        TScenario scenario;
        scenario.LoadFromStream(stream);
        TConversation& talk = *scenario.Conversations.FindById(40);
        // The group is looked up by ID in the freshly loaded scenario; the fixture's blue belongs
        // to another one.
        talk.SetGroup(scenario.FindGroupById(uint32_t(Id("blue"))));
        TRun result;
        for (int32_t page = 0; page < talk.Pages.Count(); ++page) {
            AnsiString text;
            talk.ExecutePage(page, text);
            result.Text += text;
        }
        TMemoryStream out;
        scenario.SaveToStream(out);
        result.Bytes = out.Bytes();
        result.Random = DPFrame::GameRandomState;
        return result;
    };
    const TRun first = run();
    const TRun second = run();
    // Guards against an empty success: two runs that did nothing would also be equal. The last
    // check likewise proves that random numbers were drawn.
    EXPECT_NE(first.Bytes, start);
    EXPECT_EQ(first.Bytes, second.Bytes);
    EXPECT_EQ(first.Text, second.Text);
    EXPECT_EQ(first.Random.Low, second.Random.Low);
    EXPECT_EQ(first.Random.High, second.Random.High);
    EXPECT_NE(first.Random.Low, seed.Low);
}

}  // namespace
