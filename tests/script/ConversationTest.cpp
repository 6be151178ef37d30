// Conversation pages over the scripts' fixture: the markup, the display
// text, notes, loops and their bound, and the text, variable and flow
// commands.
#include <gtest/gtest.h>

#include "engine/DPFrame/Random.h"
#include "tests/script/ConversationFixture.h"
#include "world/Player.h"

namespace {

using namespace GameData;
using Conversation = scripttest::ConversationFixture;
using scripttest::Wrapped;

// Shows which parts of a page reach the player. Text outside TEXT and CHOICE is dropped, tags
// match in any case, number tags and CHOICE blocks are passed on as they stand, and CRLF becomes a
// newline.
TEST_F(Conversation, MarkupGivesTheDisplayText) {
    struct Case {
        const char* Source;
        const char* Text;
    };
    // LOOP reads its count once: with LOCAL0 at 2 the body runs twice although it raises LOCAL0 by
    // 5 each time. WHILE reads its condition before every pass, so 3 counts down to "321". The
    // nested loops add 1 in 2 * 3 = 6 passes.
    const Case cases[] = {
        {"<1><TEXT>Welcome!<CRLF>Rest here.<ENDTEXT><CHOICE>Thanks<ENDCHOICE><CHOICE>No<ENDCHOICE>",
         "<1>Welcome!\nRest here.<CHOICE>Thanks<ENDCHOICE><CHOICE>No<ENDCHOICE>"},
        {"<0>", "<0>"},
        {"<2>hidden<crlf><Text>Shown <crlf>As Is<endtext> also hidden", "<2>Shown \nAs Is"},
        {"<TEXT>a<CRLF(7)>b<ENDTEXT>", "a\nb"},
        {"<IFEQUAL(1,1)><CHOICE>Yes<ENDCHOICE><ELSE><CHOICE>No<ENDCHOICE><ENDIF>", "<CHOICE>Yes<ENDCHOICE>"},
        {"<IFEQUAL(1,2)><CHOICE>Yes<ENDCHOICE><ENDIF><CHOICE>Always<ENDCHOICE>", "<CHOICE>Always<ENDCHOICE>"},
        {"<LOOP(0)><TEXT>x<ENDTEXT><ENDLOOP><LOOP(-1)><TEXT>y<ENDTEXT><ENDLOOP>", ""},
        {"<LOOP(3)><TEXT>x<ENDTEXT><ENDLOOP>", "xxx"},
        {"<SET(LOCAL0,2)><LOOP(LOCAL0)><SET(LOCAL0,LOCAL0+5)><TEXT>x<ENDTEXT><ENDLOOP>", "xx"},
        {"<SET(LOCAL0,3)><WHILE(LOCAL0)><TEXT><SHOWEXPRESSION(LOCAL0)><ENDTEXT><SET(LOCAL0,LOCAL0-1)><ENDWHILE>",
         "321"},
        {"<SET(LOCAL0,0)><WHILE(LOCAL0)><TEXT>never<ENDTEXT><ENDWHILE>", ""},
        {"<SET(LOCAL1,0)><LOOP(2)><LOOP(3)><SET(LOCAL1,LOCAL1+1)><ENDLOOP><ENDLOOP><TEXT><SHOWEXPRESSION(LOCAL1)>"
         "<ENDTEXT>",
         "6"},
        {"<WHILE(0)><LOOP(1)><ENDLOOP><ENDWHILE><TEXT>after<ENDTEXT>", "after"},
        {"<NOTE>first<ENDNOTE><NOTE(2)>second<ENDNOTE><TEXT>t<ENDTEXT>", "t"},
    };
    // Counted before the pages run, so that the notes can be shown to leave these lists unchanged.
    const int32_t blueLog = s->GetPlayer(1)->ConversationNotes.Count();
    const int32_t redLog = s->GetPlayer(2)->ConversationNotes.Count();
    for (const Case& c : cases) EXPECT_EQ(Page(c.Source), c.Text) << c.Source;
    // Notes go to the diary's notes of their side, not to its log of talks.
    const TStringList& blueNotes = s->GetPlayer(1)->DiaryNotes;
    const TStringList& redNotes = s->GetPlayer(2)->DiaryNotes;
    // Stops the test before an empty list would be indexed with -1 below.
    ASSERT_GE(blueNotes.Count(), 1);
    ASSERT_GE(redNotes.Count(), 1);
    // A NOTE without a parameter goes to the talking group's side, and NOTE(2) to side 2.
    EXPECT_EQ(blueNotes[blueNotes.Count() - 1], "first");
    EXPECT_EQ(redNotes[redNotes.Count() - 1], "second");
    EXPECT_EQ(s->GetPlayer(1)->ConversationNotes.Count(), blueLog);
    EXPECT_EQ(s->GetPlayer(2)->ConversationNotes.Count(), redLog);
}

TEST_F(Conversation, PageIndicesOutsideTheListGiveNothing) {
    talk.Pages.Add("<0><TEXT>a<ENDTEXT>");
    // With a single page, index 1 is the first one past the end.
    for (int32_t index : {-1, 1, 2}) {
        // Both values are set beforehand because ExecutePage has to clear them even when it finds
        // no page to run; otherwise the caller would see the previous page's text and flag.
        AnsiString text = "stale";
        talk.MapChanged = 1;
        talk.ExecutePage(index, text);
        EXPECT_EQ(text, "");
        EXPECT_EQ(talk.MapChanged, 0);
    }
}

TEST_F(Conversation, BlockErrorsInTheirForms) {
    struct Case {
        const char* Source;
        std::string Error;
    };
    // Errors come in two forms. Block tags such as NOTE and LOOP are quoted with their angle
    // brackets, plain commands without them, and errors about what may stand inside TEXT, CHOICE
    // or NOTE have no heading at all. A loop's missing end is reported even for LOOP(0), whose
    // body would not run. Inside TEXT, NOTE with parentheses gets its own message, while a bare
    // NOTE counts as an unknown command.
    const Case cases[] = {
        {"<FOO(1)>", Wrapped("Unknown command: FOO", "FOO(1)")},
        {"<NOTE(5)>x<ENDNOTE>", Wrapped("Invalid player index: 5.", "<NOTE(5)>")},
        {"<NOTE(3)>x<ENDNOTE>", Wrapped("Invalid player index: 3.", "<NOTE(3)>")},
        {"<NOTE(1,2)>x<ENDNOTE>", Wrapped("Parameter(s) 2 NOT expected!", "<NOTE(1,2)>")},
        {"<LOOP>x<ENDLOOP>", Wrapped("Parameter expected!", "<LOOP>")},
        {"<LOOP(0)><TEXT>x<ENDTEXT>", Wrapped("Could not find <EndLoop> in text: ENDTEXT>", "<LOOP(0)>")},
        {"<LOOP(1)>plain", Wrapped("Could not find <EndLoop> in text: plain", "<LOOP(1)>")},
        {"<WHILE(1)><LOOP(1)><ENDLOOP>", Wrapped("Could not find <EndWhile> in text: ENDLOOP>", "<WHILE(1)>")},
        {"<WHILE>x<ENDWHILE>", Wrapped("Parameter expected!", "<WHILE>")},
        {"<TEXT><TEXT>", "No nested <Text> commands supported!"},
        {"<TEXT><CHOICE>", "No <Choice> command supported in <Text> command!"},
        {"<TEXT><NOTE(1)>", "No <Note()> command supported in <Text> command!"},
        {"<TEXT><IFTRUE(1)>", "No <If..> commands supported in <Text> command!"},
        {"<TEXT>open", "Could not find <EndText>!"},
        {"<TEXT>", "Could not find <EndText>!"},
        {"<TEXT><NOTE>", Wrapped("Unknown command: NOTE", "NOTE")},
        {"<TEXT><LOOP(1)>", Wrapped("Unknown command: LOOP", "LOOP(1)")},
        {"<CHOICE><CHOICE>", "No nested <Choice> commands supported!"},
        {"<CHOICE><TEXT>", "No <Text> command supported in <Choice> command!"},
        {"<CHOICE><NOTE(1)>", "No <Note()> command supported in <Choice> command!"},
        {"<CHOICE><IF>", "No <If..> commands supported in <Choice> command!"},
        {"<CHOICE>open", "Could not find <EndChoice>!"},
        {"<NOTE><TEXT>", "No <Text> command supported in <Note()> command!"},
        {"<NOTE><CHOICE>", "No <Choice> command supported in <Note()> command!"},
        {"<NOTE><NOTE(1)>", "No nested <Note()> commands supported!"},
        {"<NOTE><IFTRUE(1)>", "No <If..> commands supported in <Note> command!"},
        {"<NOTE>open", "Could not find <EndNote>!"},
        // A missing end is found before the IF tag runs.
        {"<GETTURN><IFTRUE(1)><TEXT>x<ENDTEXT>", Wrapped("Could not find <EndIf> in text: ENDTEXT>", "GETTURN")},
    };
    for (const Case& c : cases) EXPECT_EQ(Page(c.Source), "!" + c.Error) << c.Source;
}

TEST_F(Conversation, EndlessAndHugePagesEndWithAnError) {
    // Long enough that a thousand passes stay within the text bound, as the last check of this
    // test shows, while the tables' larger counts go over it.
    const std::string body(994, 'x');
    struct Case {
        std::string Source;
        std::string Error;
    };
    // Two separate bounds are met. The first two pages produce no display text, so only the length
    // of the run can stop them. The others pile up text: a million passes of 994 characters,
    // 100000 notes of the same size, and 200000 * 10 = 2000000 digits. Notes count against the
    // text bound although they are not displayed.
    const Case cases[] = {
        {"<WHILE(1)>" + body + "<ENDWHILE>", Wrapped("Page runs too long!", "<WHILE(1)>")},
        {"<LOOP(2147483647)><CRLF>" + body + "<ENDLOOP>", Wrapped("Page runs too long!", "<LOOP(2147483647)>")},
        {"<LOOP(1000)><LOOP(1000)><TEXT>" + body + "<ENDTEXT><ENDLOOP><ENDLOOP>",
         Wrapped("Page text too long!", "<LOOP(1000)>")},
        {"<LOOP(100000)><NOTE>" + body + "<ENDNOTE><ENDLOOP>", Wrapped("Page text too long!", "<NOTE>")},
        {"<LOOP(200000)><TEXT><SHOWEXPRESSION(1000000000)><ENDTEXT><ENDLOOP>",
         Wrapped("Page text too long!", "SHOWEXPRESSION(1000000000)")},
    };
    // The failure message shows only the start of the source, which is about a thousand characters
    // long.
    for (const Case& c : cases) EXPECT_EQ(Page(c.Source), "!" + c.Error) << c.Source.substr(0, 40);
    // A page within the bounds still runs whole.
    EXPECT_EQ(Page("<LOOP(1000)><TEXT>" + body + "<ENDTEXT><ENDLOOP>").size(), 994'000u);
}

TEST_F(Conversation, NestingIsBounded) {
    std::string deep;
    // The loops are properly closed and run once each, so neither a missing end nor the run's
    // length can be the cause: the depth alone must raise the error.
    for (int i = 0; i < 300; ++i) deep += "<LOOP(1)>";
    for (int i = 0; i < 300; ++i) deep += "<ENDLOOP>";
    EXPECT_EQ(Page(deep), "!" + Wrapped("Blocks nested too deeply!", "<LOOP(1)>"));
}

TEST_F(Conversation, TextVariableAndFlowCommands) {
    const std::string hero = Unit("hero")->Name;
    const std::string guard = Unit("guard")->Name;
    // The answer that GETCHOSEN is expected to store in LOCAL0.
    talk.ChosenAnswer = 2;
    struct Case {
        const char* Source;
        std::string Text;  // "!" and the error when it fails
        int32_t Local0;
    };
    // Expressions are worked out from left to right without precedence: 2+3*4 is (2+3)*4 = 20. A
    // failing SET keeps the old value, so LOCAL0 stays 5 after the division by zero. WRITELOG
    // accepts 1/0 because it does not evaluate its parameters, whereas WRITEEXPRESSIONLOG does.
    // Unit indices start at 0, so with two units 1 is the guard and 2 is refused. An unknown unit
    // ID shows no name, without an error.
    const Case cases[] = {
        {"<0><1><2><TEXT><CRLF><ENDTEXT>", "<0><1><2>\n", 0},
        {"<TEXT><SHOWEXPRESSION(2+3*4)><ENDTEXT>", "20", 0},
        {"<SHOWEXPRESSION(1,2)>", "!" + Wrapped("Parameter(s) 2 NOT expected!", "SHOWEXPRESSION(1,2)"), 0},
        {"<SET(LOCAL0,7)><SET(GOLD,LOCAL0+1)><TEXT><SHOWEXPRESSION(GLOBAL7)><ENDTEXT>", "8", 7},
        {"<SET(LOCAL0,5)><SET(LOCAL0,1/0)>", "!Division by zero", 5},
        {"<SET(NOPE,1)>", "!Unknown variable:NOPE!", 0},
        {"<WRITELOG(1/0,,)><WRITEEXPRESSIONLOG(1,2)>", "", 0},
        {"<WRITEEXPRESSIONLOG(1/0)>", "!Division by zero", 0},
        {"<DELETE(1)>", "!" + Wrapped("Parameter(s) 1 NOT expected!", "DELETE(1)"), 0},
        {"<IFGREATER(0-1,2)><SET(LOCAL0,1)><ELSE><SET(LOCAL0,2)><ENDIF>", "", 2},
        {"<IFUNEQUAL(1,2)><SET(LOCAL0,3)><ENDIF>", "", 3},
        {"<IFTRUE(0)><SET(LOCAL0,1)><ENDIF><IFFALSE(0)><SET(LOCAL0,LOCAL0+4)><ENDIF>", "", 4},
        {"<GETCHOSEN>", "", 2},
        {"<GETCHOSEN(1)>", "!" + Wrapped("Parameter(s) 1 NOT expected!", "GETCHOSEN(1)"), 0},
        {"<GETTURN>", "", 7},
        {"<GETUNITSINGROUP>", "", 2},
        {"<GETUNITID(1)>", "", Id("guard")},
        {"<GETUNITID(2)>", "!" + Wrapped("Bad unit index!", "GETUNITID(2)"), 0},
        {"<GETUNITID(0-1)>", "!" + Wrapped("Bad unit index!", "GETUNITID(0-1)"), 0},
        {"<GETHEROID>", "", Id("hero")},
        {"<GETHEROID(20)>", "!" + Wrapped("Quest with given ID not fount! Id=20", "GETHEROID(20)"), 0},
        {"<TEXT><SHOWNAME><ENDTEXT>", hero, 0},
        {"<TEXT><SHOWNAME({@guard})><ENDTEXT>", guard, 0},
        {"<TEXT><SHOWNAME(999999)>-<ENDTEXT>", "-", 0},
    };
    for (const Case& c : cases) {
        // Cleared for each row, so an expected 0 means that the page either stored 0 or left the
        // variable alone.
        talk.Locals[0] = 0;
        EXPECT_EQ(Page(c.Source), c.Text) << c.Source;
        EXPECT_EQ(talk.Locals[0], c.Local0) << c.Source;
    }
}

TEST_F(Conversation, GroupCommandsFollowTheSlots) {
    TUnit* hero = Unit("hero");
    TUnit* guard = Unit("guard");
    // Heroes in slots 0 and 2, none between.
    blue->Units[2] = guard;
    blue->Units[1] = nullptr;
    guard->Hero = 1;
    // SHOWNAME joins the names of all heroes in slot order with nothing between them, while
    // GETHEROID ends with the ID of the later one.
    EXPECT_EQ(Page("<TEXT><SHOWNAME><ENDTEXT><GETHEROID>"), std::string(hero->Name) + std::string(guard->Name));
    EXPECT_EQ(talk.Locals[0], Id("guard"));
    // The index counts units, not slots: 1 skips the empty slot and reaches the guard in slot 2.
    EXPECT_EQ(Page("<GETUNITID(1)>"), "");
    EXPECT_EQ(talk.Locals[0], Id("guard"));
    // Puts the guard back in its slot as a common unit before the group is left.
    blue->Units[1] = guard;
    blue->Units[2] = nullptr;
    guard->Hero = 0;

    // A group of no hero shows its first unit; an empty one refuses.
    auto* red = dynamic_cast<TGroup*>(s->FindObjectById(uint32_t(Id("red"))));
    talk.SetGroup(red);
    EXPECT_EQ(Page("<TEXT><SHOWNAME><ENDTEXT>"), std::string(Unit("red1")->Name));
    TUnit* saved[kGroupSlots];
    // The slots are emptied by hand, so the group itself stays on the map, and are filled again
    // afterwards so that the scenario keeps its units.
    std::copy(std::begin(red->Units), std::end(red->Units), saved);
    std::fill(std::begin(red->Units), std::end(red->Units), nullptr);
    EXPECT_EQ(Page("<SHOWNAME>"), "!" + Wrapped("Trying to show name of empty group", "SHOWNAME"));
    std::copy(std::begin(saved), std::end(saved), red->Units);

    // Without a group: nothing to show, count 0, no unit ID.
    talk.SetGroup(nullptr);
    // GETHEROID must replace this with 0 when there is no group, whereas GETUNITID refuses.
    talk.Locals[0] = 9;
    EXPECT_EQ(Page("<TEXT><SHOWNAME>.<ENDTEXT><GETHEROID>"), ".");
    EXPECT_EQ(talk.Locals[0], 0);
    EXPECT_EQ(Page("<GETUNITID(0)>"), "!" + Wrapped("No group to get UnitID from!", "GETUNITID(0)"));
}

TEST_F(Conversation, SetAliasDefinesAndMoves) {
    struct Case {
        const char* Source;
        std::string Error;
    };
    // Alias names are stored in upper case, so boss and BOSS are one alias and the second row
    // moves it from local 3 to local 4. The highest indices accepted are 31 for locals and 1023
    // for globals. A target whose index is not a number, or that is no variable at all, fails
    // without the conversation heading.
    const Case cases[] = {
        {"<SETALIAS(boss,local3)>", ""},
        {"<SETALIAS(BOSS,LOCAL4)>", ""},
        {"<SETALIAS(Treasure,global12)>", ""},
        {"<SETALIAS(X,LOCAL32)>",
         Wrapped("Bad index of local variable!\nThere is 32 local variables with index starting at 0!",
                 "SETALIAS(X,LOCAL32)")},
        {"<SETALIAS(X,GLOBAL1024)>",
         Wrapped("Bad index of global variable!\nThere is 1024 global variables with index starting at 0!",
                 "SETALIAS(X,GLOBAL1024)")},
        {"<SETALIAS(X,LOCALQ)>", "'Q' is not a valid integer value"},
        {"<SETALIAS(X,temp)>", "Unknown variable:TEMP!"},
        {"<SETALIAS(X)>", Wrapped("Parameter expected!", "SETALIAS(X)")},
    };
    for (const Case& c : cases) EXPECT_EQ(Page(c.Source), c.Error.empty() ? "" : "!" + c.Error) << c.Source;
    // One entry shows that the alias was moved, not added twice, and that the alias of a global is
    // not kept in this list.
    ASSERT_EQ(talk.LocalAliases.size(), 1u);
    EXPECT_EQ(talk.LocalAliases[0].Name, "BOSS");
    EXPECT_EQ(talk.LocalAliases[0].Index, 4);
    // Aliases last from page to page and are found in either case; each write must land in the
    // variable that the alias names.
    EXPECT_EQ(Page("<SET(boss,9)><SET(TREASURE,3)>"), "");
    EXPECT_EQ(talk.Locals[4], 9);
    EXPECT_EQ(s->GlobalVariables[12], 3);
}

TEST_F(Conversation, GetRandomDrawsOnlyForAPositiveBound) {
    struct Case {
        const char* Source;
        bool Draws;
    };
    // A bound of 1 can only give 0, yet it still uses up a draw. That matters for every later
    // random number, so skipping it as needless would change the sequence.
    const Case cases[] = {{"<GETRANDOM(1)>", true}, {"<GETRANDOM(0)>", false}, {"<GETRANDOM(0-5)>", false}};
    for (const Case& c : cases) {
        DPFrame::TRandomState before = DPFrame::GameRandomState;
        // Not a possible result for these bounds, so the 0 expected below must have been stored by
        // the command.
        talk.Locals[0] = 7;
        EXPECT_EQ(Page(c.Source), "");
        EXPECT_EQ(talk.Locals[0], 0) << c.Source;
        DPFrame::TRandomState expected = before;
        // The reference state advances by one step only where a draw is expected; comparing both
        // halves then shows exactly how often the game's generator was used.
        if (c.Draws) DPFrame::NextRandom(expected);
        EXPECT_EQ(DPFrame::GameRandomState.Low, expected.Low) << c.Source;
        EXPECT_EQ(DPFrame::GameRandomState.High, expected.High) << c.Source;
    }
    DPFrame::GameRandomState = {1, 2};
    DPFrame::TRandomState copy = DPFrame::GameRandomState;
    // Replays the same step on a copy: the result is the next draw modulo the bound, here between
    // 0 and 5.
    EXPECT_EQ(Page("<GETRANDOM(6)>"), "");
    EXPECT_EQ(talk.Locals[0], DPFrame::NextRandom(copy) % 6);
}

TEST_F(Conversation, ValidatingAPageReadsEveryBranchAndRunsNothing) {
    struct Case {
        const char* Source;
        std::string Error;  // "" when the page reads
    };
    // Validation checks structure, command names and parameter counts, but evaluates nothing: the
    // unknown variable NOPE, the division by zero and side 9 all pass. Branches that a run would
    // skip are still read, so FLY is found behind ELSE and the faulty LOOP inside WHILE(0).
    const Case cases[] = {
        {"<IFTRUE(NOPE)><SET(LOCAL0,1)><ELSE><DELETE><NOTE(9)>n<ENDNOTE><ENDIF>", ""},
        {"<LOOP(1/0)><GETRANDOM(5)><ENDLOOP><WHILE(1)><TEXT>x<SHOWNAME><ENDTEXT><ENDWHILE>", ""},
        {"<IFTRUE(0)><ELSE><FLY><ENDIF>", Wrapped("Unknown command: FLY", "FLY")},
        {"<IFTRUE(1)><ELSE><TEXT><CHOICE><ENDTEXT><ENDIF>", "No <Choice> command supported in <Text> command!"},
        {"<WHILE(0)><LOOP><ENDLOOP><ENDWHILE>", Wrapped("Parameter expected!", "<LOOP>")},
        {"<NOTE(1,2)>x<ENDNOTE>", Wrapped("Parameter(s) 2 NOT expected!", "<NOTE(1,2)>")},
        {"<LOOP(0)><TEXT>x<ENDTEXT>", Wrapped("Could not find <EndLoop> in text: ENDTEXT>", "<LOOP(0)>")},
        {"<NOTE>open", "Could not find <EndNote>!"},
    };
    const int32_t notes = s->GetPlayer(1)->DiaryNotes.Count();
    for (const Case& c : cases) {
        // The page is stored directly, since the Page helper would execute it.
        talk.Pages.Clear();
        talk.Pages.Add(c.Source);
        // A marker for the previous command text. It has to survive validation, also when that
        // ends in an error, and the Validating flag must be cleared on both ways out.
        talk.CommandText = "before";
        EXPECT_EQ(Failure([&] { talk.ValidatePage(0); }), c.Error) << c.Source;
        EXPECT_EQ(talk.CommandText, "before") << c.Source;
        EXPECT_FALSE(talk.Validating);
    }
    // The pages held SET, GETRANDOM, DELETE and NOTE commands; none of them may have taken effect.
    EXPECT_EQ(talk.Locals[0], 0);
    EXPECT_EQ(talk.DeleteFlag, 0);
    EXPECT_EQ(s->GetPlayer(1)->DiaryNotes.Count(), notes);
    // A page read for its errors still runs as before.
    EXPECT_EQ(Page("<LOOP(2)><TEXT>x<ENDTEXT><ENDLOOP>"), "xx");
}

TEST_F(Conversation, DeleteMarksTheConversation) {
    // DELETE only sets a flag: the page keeps its text and the conversation can still be read
    // afterwards.
    EXPECT_EQ(Page("<0><DELETE>"), "<0>");
    EXPECT_EQ(talk.DeleteFlag, 1);
}

}  // namespace
