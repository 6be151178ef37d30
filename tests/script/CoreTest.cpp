// The script core: expressions, variable names, parameters, the splitting
// of tags and IF blocks, in both dialects where they differ.
#include <gtest/gtest.h>

#include <climits>

#include "tests/script/ScriptFixture.h"

namespace {

using namespace GameData;
using scripttest::ScriptFixture;

const std::string kLocalIndex =
    "Bad index of local variable!\nThere is 32 local variables with index starting at 0!";
const std::string kGlobalIndex =
    "Bad index of global variable!\nThere is 1024 global variables with index starting at 0!";

// The wrapped report of the fixture's check (ID 20).
std::string Wrapped(const std::string& message, const std::string& command) {
    return "[TCheck]\n" + message + "\nCommand:" + command + " CheckID=20";
}

struct ScriptCore : ScriptFixture {
    void SetUp() override {
        ScriptFixture::SetUp();
        conversation.ID = 31;
        conversation.SetScenario(s.get());
        conversation.LocalAliases.push_back({"Count", 4});
    }
    TConversation conversation;
};

TEST_F(ScriptCore, ExpressionsFoldFromTheLeftAndWrap) {
    check->Locals[1] = -1;
    check->Locals[2] = 6;
    struct Case {
        const char* Text;
        int32_t Value;
        std::string Error;  // bare messages
    };
    const Case cases[] = {
        {"2+3*4", 20, ""},
        {"10-2-3", 5, ""},
        {"3*-2", -2, ""},  // 3 * (empty = 0), then - 2
        {"-7/2", -3, ""},
        {"", 0, ""},
        {"   ", 0, ""},
        {" LOCAL2 + 1 ", 7, ""},
        {"GOLD*2", 80, ""},  // the alias "Gold", found in any case
        {"007", 7, ""},
        {"2147483647+1", INT32_MIN, ""},
        {"65536*65536", 0, ""},
        {"0-2147483647-2", INT32_MAX, ""},
        {"2147483648", 0, "'2147483648' is not a valid integer value"},
        {"99999999999999999999", 0, "'99999999999999999999' is not a valid integer value"},
        {"5/0", 0, "Division by zero"},
        {"0-2147483647-1/LOCAL1", 0, "Integer overflow"},
        {"FOO", 0, "Unknown variable:FOO!"},
        {"1 2", 0, "Unknown variable:1 2!"},
        {"X1", 0, "Unknown variable:X1!"},
        // The left part first: its error wins over the right's.
        {"FOO/0", 0, "Unknown variable:FOO!"},
        {"5/0+FOO", 0, "Division by zero"},
    };
    for (const Case& c : cases) {
        int32_t value = 0;
        EXPECT_EQ(Failure([&] { value = check->EvaluateExpression(c.Text); }), c.Error) << c.Text;
        if (c.Error.empty()) {
            EXPECT_EQ(value, c.Value) << c.Text;
        }
    }
    // A megabyte of terms folds without recursion.
    std::string big = "0";
    while (big.size() < (1u << 20)) big += "+1";
    EXPECT_EQ(check->EvaluateExpression(big), int32_t(big.size() / 2));
}

TEST_F(ScriptCore, VariableNames) {
    struct Case {
        const char* Name;
        int32_t* Slot;  // null: the name fails
        std::string Error;
    };
    int32_t* const globals = s->GlobalVariables;
    const Case cases[] = {
        {"LOCAL31", &check->Locals[31], ""},
        {"GLOBAL1023", &globals[1023], ""},
        {"LOCAL0", &check->Locals[0], ""},
        {"LOCALX1F", &check->Locals[31], ""},
        {"LOCAL$1F", &check->Locals[31], ""},
        {"LOCAL0X1F", &check->Locals[31], ""},
        {"LOCAL 5", &check->Locals[5], ""},
        {"GLOBAL+7", &globals[7], ""},
        {"GOLD", &globals[7], ""},
        {"gold", &globals[7], ""},
        {"LOCAL32", nullptr, Wrapped(kLocalIndex, "")},
        {"LOCAL-1", nullptr, Wrapped(kLocalIndex, "")},
        {"LOCAL$FFFFFFFF", nullptr, Wrapped(kLocalIndex, "")},
        {"GLOBAL1024", nullptr, Wrapped(kGlobalIndex, "")},
        {"LOCALX", nullptr, "'X' is not a valid integer value"},
        {"LOCAL", nullptr, "'' is not a valid integer value"},
        {"LOCAL5 ", nullptr, "'5 ' is not a valid integer value"},
        // An alias that begins like an indexed name can be defined, not used.
        {"LOCALITY", nullptr, "'ITY' is not a valid integer value"},
        {"Local5", nullptr, "Unknown variable:Local5!"},
        {"COUNT", nullptr, "Unknown variable:COUNT!"},  // a check has no local aliases
    };
    for (const Case& c : cases) {
        int32_t* slot = nullptr;
        EXPECT_EQ(Failure([&] { slot = &check->GetVariable(c.Name); }), c.Error) << c.Name;
        EXPECT_EQ(slot, c.Slot) << c.Name;
    }
    EXPECT_EQ(&conversation.GetVariable("count"), &conversation.Locals[4]);
    EXPECT_EQ(&conversation.GetVariable("GOLD"), &globals[7]);
    // LOCAL-1 names a bad local in SET; in an expression it is LOCAL minus 1.
    EXPECT_EQ(RunFailure("<SET(LOCAL-1,2)>"), Wrapped(kLocalIndex, "SET(LOCAL-1,2)"));
    EXPECT_EQ(RunFailure("<SET(LOCAL0,LOCAL-1)>"), "'' is not a valid integer value");
}

TEST_F(ScriptCore, ParametersOfBothDialects) {
    struct Case {
        const char* List;
        std::string CheckPieces, ConversationPieces;  // "|" after each piece read, then the error
    };
    // Reads GetParameter until the list is empty, then CheckNoMoreParameters.
    auto read = [](TScriptCore& core, const char* text) {
        std::string out;
        std::string_view list = text;
        try {
            while (!list.empty()) out += core.GetParameter(list) + "|";
            core.CheckNoMoreParameters(list);
        } catch (const Exception& e) {
            out += e.Message.substr(0, e.Message.find('\n', e.Message.find('\n') + 1));
        }
        return out;
    };
    const Case cases[] = {
        {"1,2", "1|2|", "1|2|"},
        {" 1 , 2 ", "1|2|", "1|2|"},
        {"1,2,", "1|2|", "1|2|"},  // a trailing comma is ignored
        {"1,,2", "1||2|", "1||2|"},
        {" ", "[TCheck]\nParameter expected!", "|"},  // blanks: none, or one empty parameter
        {"1, ", "1|", "1||"},  // a check trims the list first
    };
    for (const Case& c : cases) {
        EXPECT_EQ(read(*check, c.List), c.CheckPieces) << c.List;
        EXPECT_EQ(read(conversation, c.List), c.ConversationPieces) << c.List;
    }
    // Raw and optional pieces are not trimmed; blanks are 0, nothing the
    // default.
    std::string_view list = " 4 ,, ,";
    EXPECT_EQ(check->GetRawParameter(list), " 4 ");
    EXPECT_EQ(check->GetOptionalParameter(list, -1), -1);
    EXPECT_EQ(check->GetOptionalParameter(list, -1), 0);
    EXPECT_EQ(list, "");
    EXPECT_EQ(check->GetRawParameter(list), "");
    EXPECT_EQ(check->GetOptionalParameter(list, 9), 9);

    // Through tags: surplus text is shown as it stands.
    struct Tag {
        const char* Script;
        int32_t Result;
        std::string Error;
    };
    const Tag tags[] = {
        {"<IFEQUAL(1,1,)><SETRESULT(1)><ENDIF>", 1, ""},
        {"<IFEQUAL(1,1,2)><ENDIF>", 0, Wrapped("Parameter(s) 2 NOT expected!", "IFEQUAL(1,1,2)")},
        {"<IFTRUE(1,  2 x)><ENDIF>", 0, Wrapped("Parameter(s)   2 X NOT expected!", "IFTRUE(1,  2 X)")},
        {"<IFTRUE( )><ENDIF>", 0, Wrapped("Parameter expected!", "IFTRUE( )")},
        {"<SETRESULT(3)", 0, Wrapped("Parameter expected!", "SETRESULT(3")},  // no ")": no parameters
        {"<SET (LOCAL0,5)>", 0, Wrapped("Unknown command: SET .", "SET (LOCAL0,5)")},
        // A unit list ends at its first 0 (or empty piece); the rest is not read.
        {"<LIVEUNITSAND({@hero},0,FOO)><SETRESULT(LOCAL0)>", 1, ""},
        {"<LIVEUNITSAND({@hero},,99999)><SETRESULT(LOCAL0)>", 1, ""},
        {"<LIVEUNITSAND({@hero},99999,0)><SETRESULT(LOCAL0)>", 0, ""},
        {"<LIVEUNITSOR(99999,FOO)>", 0, "Unknown variable:FOO!"},
    };
    for (const Tag& t : tags) {
        int32_t result = 0;
        EXPECT_EQ(Failure([&] { result = Run(t.Script); }), Expand(t.Error)) << t.Script;
        EXPECT_EQ(result, t.Result) << t.Script;
    }
    // In a conversation, the blank parameter of IFTRUE( ) is 0: false.
    AnsiString keyword, parameters;
    conversation.SplitCommand("<IFTRUE( )>", keyword, parameters);
    std::string_view rest = parameters;
    EXPECT_EQ(conversation.GetExpressionParameter(rest), 0);
}

TEST_F(ScriptCore, TagsSplitIntoKeywordAndParameters) {
    struct Case {
        const char* Tag;
        const char* Keyword;
        const char* Parameters;
    };
    const Case cases[] = {
        {"<SET(LOCAL0,5)>", "SET", "LOCAL0,5"},
        {"<SET (LOCAL0,5)>", "SET ", "LOCAL0,5"},
        {"<SET(LOCAL0,5>", "SET", ""},
        {"<GETTURN>", "GETTURN", ""},
        {"<A)B(C)>", "A)B", ""},  // the first ")" stands before the "("
        {"<A)(>", "A)", ""},
        {"<>", "", ""},
        {"<", "", ""},  // a lone "<" has no characters to drop
    };
    for (const Case& c : cases) {
        AnsiString keyword = "x", parameters = "x";
        check->SplitCommand(c.Tag, keyword, parameters);
        EXPECT_EQ(keyword, c.Keyword) << c.Tag;
        EXPECT_EQ(parameters, c.Parameters) << c.Tag;
    }
    EXPECT_EQ(check->CommandText, "");
}

TEST_F(ScriptCore, IfBlocks) {
    struct Case {
        const char* Script;
        int32_t Result;
        std::string Error;
    };
    const Case cases[] = {
        {"<IFTRUE(1)><SETRESULT(1)><ELSE><SETRESULT(2)><ENDIF>", 1, ""},
        {"<IFTRUE(0)><SETRESULT(1)><ELSE><SETRESULT(2)><ENDIF>", 2, ""},
        {"<IFTRUE(0)><SETRESULT(1)><ENDIF>", 0, ""},
        // ELSE belongs to its own depth.
        {"<IFTRUE(0)><IFTRUE(1)><ELSE><SETRESULT(5)><ENDIF><ELSE><SETRESULT(3)><ENDIF>", 3, ""},
        {"<IFTRUE(1)><IFFALSE(0)><SETRESULT(4)><ENDIF><SETRESULT(LOCAL0+RESULT)><ENDIF>", 0,
         "Unknown variable:RESULT!"},
        {"<iftrue(1)><IFFALSE(1)><ENDIF><setresult(7)><Else><SETRESULT(8)><endif>", 7, ""},
        // Every tag beginning with <IF opens a block, whatever follows.
        {"<IFTRUE(0)><IFX><ENDIF><SETRESULT(1)><ENDIF><SETRESULT(6)>", 6, ""},
        {"<IFX><ENDIF>", 0, Wrapped("Unknown command: IFX.", "IFX")},
        {"<IFTRUE(0)><IFTRUE(1)><SETRESULT(1)><ELSE><SETRESULT(2)><ENDIF><ELSE><IFFALSE(0)><SETRESULT(3)><ELSE>"
         "<SETRESULT(4)><ENDIF><ENDIF>",
         3, ""},
        // A "<IF" inside an IF tag counts for the blocks around it, not for
        // its own: the inner block ends at the first <ENDIF>, the second is
        // stray.
        {"<IFTRUE(1)><IFTRUE(0)<IF><SETRESULT(6)><ENDIF><SETRESULT(7)><ENDIF><ENDIF>", 0,
         Wrapped("Unknown command: ENDIF.", "ENDIF")},
        {"<ELSE>", 0, Wrapped("Unknown command: ELSE.", "ELSE")},
        {"<ENDIF>", 0, Wrapped("Unknown command: ENDIF.", "ENDIF")},
        {"text <CRLF><crlf> more<SETRESULT(2)>", 2, ""},
        {"<SETRESULT(1)><", 1, Wrapped("Unknown command: .", "")},
        // The end is looked for before the condition runs, and only inside
        // the text.
        {"<IFTRUE(FOO)><ENDIF", 0, Wrapped("Could not find <EndIf>!", "")},
        {"<IFTRUE(1)><IF(1)><ENDIF>", 0, Wrapped("Could not find <EndIf>!", "")},
    };
    for (const Case& c : cases) {
        check->CommandText.clear();
        int32_t result = 0;
        EXPECT_EQ(Failure([&] { result = Run(c.Script); }), c.Error) << c.Script;
        if (c.Error.empty()) {
            EXPECT_EQ(result, c.Result) << c.Script;
        }
    }
    // The report shows the command text of the last command run, also one
    // of an earlier run.
    Run("<SET(LOCAL0,1)>");
    EXPECT_EQ(RunFailure("<IFTRUE(FOO)>"), "[TCheck]\nCould not find <EndIf>!\nCommand:SET(LOCAL0,1) CheckID=20");
    // The conversation's report names what follows the last "<".
    EXPECT_EQ(Failure([&] { conversation.FindEndIf("a<IF(1)>b<ELSE>c"); }),
              "[TConversation]\nCould not find <EndIf> in text: ELSE>c\nCommand: ConversationID=31");
    EXPECT_EQ(Failure([&] { conversation.FindEndIf("plain"); }),
              "[TConversation]\nCould not find <EndIf> in text: plain\nCommand: ConversationID=31");
    EXPECT_EQ(check->FindEndIf("a<IF><endif><ELSE><ENDIF>"), 19);
    EXPECT_EQ(TScriptCore::FindElse("a<IF><else><endif><ELSE><ENDIF>"), 19);
    EXPECT_EQ(TScriptCore::FindElse("a<ENDIF><ELSE>"), 0);
    EXPECT_EQ(TScriptCore::FindElse("<ELSE"), 0);
}

TEST_F(ScriptCore, NestingIsBounded) {
    auto nested = [](int depth) {
        std::string script;
        for (int i = 0; i < depth; ++i) script += "<IFTRUE(1)>";
        script += "<SETRESULT(9)>";
        for (int i = 0; i < depth; ++i) script += "<ENDIF>";
        return script;
    };
    EXPECT_EQ(Run(nested(kMaxBlockDepth)), 9);
    EXPECT_EQ(RunFailure(nested(kMaxBlockDepth + 1)), Wrapped("Blocks nested too deeply!", "IFTRUE(1)"));
    // Far deeper nesting fails the same way, without exhausting the stack.
    EXPECT_EQ(RunFailure(nested(100000)), Wrapped("Blocks nested too deeply!", "IFTRUE(1)"));
}

TEST_F(ScriptCore, IntToTextAndIsNumber) {
    EXPECT_EQ(IntToText(0), "0");
    EXPECT_EQ(IntToText(-17), "-17");
    EXPECT_EQ(IntToText(INT32_MIN), "-2147483648");
    EXPECT_TRUE(IsNumber(""));
    EXPECT_TRUE(IsNumber("0123"));
    EXPECT_FALSE(IsNumber("-1"));
    EXPECT_FALSE(IsNumber("1 "));
}

}  // namespace
