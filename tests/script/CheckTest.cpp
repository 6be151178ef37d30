// The twenty keywords of check scripts over the fixture's units in groups,
// in the three lists of a city and its visiting group, loose and dead, and
// its areas; random draws and results.
#include <gtest/gtest.h>

#include "engine/DPFrame/Random.h"
#include "tests/script/ScriptFixture.h"

namespace {

using namespace GameData;
using scripttest::ScriptFixture;

using CheckScripts = ScriptFixture;

std::string Wrapped(const std::string& message, const std::string& command) {
    return "[TCheck]\n" + message + "\nCommand:" + command + " CheckID=20";
}

TEST_F(CheckScripts, EveryKeyword) {
    struct Case {
        const char* Script;  // sets LOCAL0, or fails
        int32_t Local0;
        std::string Error;   // the keyword's error, wrapped with its command text
    };
    const Case cases[] = {
        {"<CRLF(FOO)><SET(LOCAL0,1)>", 1, ""},  // reads nothing
        {"<SET(LOCAL5,GOLD+2)><SET(LOCAL0,LOCAL5)>", 42, ""},
        {"<SET(Gold,3)><SET(LOCAL0,GLOBAL7)>", 3, ""},
        {"<SET(LOCAL0)>", 0, "Parameter expected!"},
        {"<SET(FOO,1/0)>", 0, "Unknown variable:FOO!"},  // the name first
        {"<SET(LOCAL0,1,2)>", 0, "Parameter(s) 2 NOT expected!"},
        {"<IFEQUAL(2,1+1)><SET(LOCAL0,1)><ENDIF>", 1, ""},
        {"<IFGREATER(0-1,0)><ELSE><SET(LOCAL0,1)><ENDIF>", 1, ""},  // signed
        {"<IFUNEQUAL(1,2)><SET(LOCAL0,1)><ENDIF>", 1, ""},
        {"<IFTRUE(0-3)><SET(LOCAL0,1)><ENDIF>", 1, ""},
        {"<IFFALSE(0)><SET(LOCAL0,1)><ENDIF>", 1, ""},
        {"<IFFALSE(0,1)><ENDIF>", 0, "Parameter(s) 1 NOT expected!"},
        {"<SETRESULT>", 0, "Parameter expected!"},
        {"<LIVESUNIT({@hero})>", 1, ""},
        {"<LIVESUNIT({@red2})>", 0, ""},  // dead, still in the pool
        {"<LIVESUNIT(99999)>", 0, ""},
        {"<LIVESUNIT({@hero},1)>", 0, "Parameter(s) 1 NOT expected!"},
        {"<LIVEUNITSAND({@hero},{@red2},{@loose},{@garrison})>", 1, ""},
        {"<LIVEUNITSAND({@hero},99999)>", 0, ""},
        {"<LIVEUNITSAND(99999,0,{@hero})>", 0, ""},
        {"<LIVEUNITSOR(99999,{@loose})>", 1, ""},
        {"<LIVEUNITSOR(99999)>", 0, ""},
        {"<LIVEUNITSOR()>", 0, "Parameter expected!"},
        // Units in groups, the visiting group among them; dead ones count.
        {"<GETPROTOTYPECOUNT(2)>", 5, ""},
        {"<GETPROTOTYPECOUNT(2,2)>", 3, ""},
        {"<GETPROTOTYPECOUNT(1)>", 1, ""},
        {"<GETPROTOTYPECOUNT(1,2)>", 0, ""},
        {"<GETPROTOTYPECOUNT(2,1,FOO)>", 1, ""},  // extra parameters are ignored
        {"<GETPROTOTYPECOUNT(2,5)>", 0, "LivesPrototype: bad player index: 5."},
        {"<GETPROTOTYPECOUNT(2,0-2)>", 0, "LivesPrototype: bad player index: -2."},
        // Living units of groups whose square lies in the area.
        {"<GETUNITSINAREA(1)>", 2, ""},
        {"<GETUNITSINAREA(2,2)>", 1, ""},
        {"<GETUNITSINAREA(2,1)>", 0, ""},
        {"<GETUNITSINAREA(3,0-1)>", 0, ""},
        {"<GETUNITSINAREA(4)>", 0, "Area not found: 4."},
        {"<GETUNITSINAREA(1,5)>", 0, "GetUnitsInArea: bad player index: 5."},
        {"<GETUNITSINAREA(1,1,2)>", 0, "Parameter(s) 2 NOT expected!"},
        {"<UNITINAREA(1,{@hero})>", 1, ""},
        {"<UNITINAREA(2,{@red2})>", 1, ""},
        {"<UNITINAREA(2,{@hero})>", 0, ""},
        {"<UNITINAREA(1,{@loose})>", 0, ""},
        {"<UNITINAREA(9,{@hero})>", 0, "Area not found: 9."},
        {"<GETTURN>", 7, ""},
        {"<GETTURN(3,FOO)>", 7, ""},  // parameters are not read
        // Groups of the side and units in its cities.
        {"<GETUNITS(2)>", 6, ""},
        {"<GETUNITS(1)>", 2, ""},
        {"<GETUNITS(0)>", 1, ""},
        {"<GETUNITS(255)>", 1, ""},  // the city without owner
        {"<GETUNITS(2,0)>", 0, "Parameter(s) 0 NOT expected!"},
        {"<GETCONTROLLER({@keep})>", 2, ""},
        {"<GETCONTROLLER({@hamlet})>", 255, ""},
        {"<GETCONTROLLER({@blue})>", 0, "City object not found! ID = {@blue}."},
        {"<GETCONTROLLER(99999)>", 0, "City object not found! ID = 99999."},
        {"<GETHEROID>", 0, ""},  // replaced below by the hero's ID
        {"<GETHEROID(1)>", 0, "Parameter(s) 1 NOT expected!"},
        {"<UNITSINCITY({@keep},{@garrison},{@other},{@civilian},{@visitor})>", 1, ""},
        {"<UNITSINCITY({@keep})>", 1, ""},
        {"<UNITSINCITY({@keep},{@villager})>", 0, ""},
        {"<UNITSINCITY({@keep},{@hero})>", 0, ""},
        {"<UNITSINCITY({@hamlet},{@garrison})>", 0, ""},
        // A unit in no group is not in the empty visiting group.
        {"<UNITSINCITY({@hamlet},{@loose})>", 0, ""},
        {"<UNITSINCITY({@hamlet},99999)>", 0, ""},
        {"<UNITSINCITY({@red})>", 0, "City object not found! ID = {@red}."},
        {"<NOSUCH(1)>", 0, "Unknown command: NOSUCH."},
    };
    for (const Case& c : cases) {
        check->Locals[0] = 0;
        const std::string script = Expand(c.Script);
        // The failing tag is the last one, or the IF before a last <ENDIF>.
        size_t at = script.rfind('<');
        if (script.compare(at, 7, "<ENDIF>") == 0) at = script.rfind('<', at - 1);
        const std::string command = script.substr(at + 1, script.find('>', at) - at - 1);
        const std::string expected = c.Error.empty() ? ""
                                     : c.Error.rfind("Unknown variable", 0) == 0
                                         ? c.Error
                                         : Wrapped(Expand(c.Error), command);
        EXPECT_EQ(RunFailure(script), expected) << script;
        const int32_t local0 = std::string(c.Script) == "<GETHEROID>" ? Id("hero") : c.Local0;
        if (c.Error.empty()) {
            EXPECT_EQ(check->Locals[0], local0) << script;
        }
    }
}

TEST_F(CheckScripts, RandomDrawsOnceForAPositiveBound) {
    DPFrame::SeedRandomStates();
    DPFrame::TRandomState expected = DPFrame::GameRandomState;
    const int32_t draw = DPFrame::NextRandom(expected) % 10;
    Run("<GETRANDOM(10)>");
    EXPECT_EQ(check->Locals[0], draw);
    EXPECT_EQ(DPFrame::GameRandomState.Low, expected.Low);
    EXPECT_EQ(DPFrame::GameRandomState.High, expected.High);
    for (const char* script : {"<GETRANDOM(0)>", "<GETRANDOM(0-5)>"}) {
        check->Locals[0] = 3;
        Run(script);
        EXPECT_EQ(check->Locals[0], 0) << script;
        EXPECT_EQ(DPFrame::GameRandomState.Low, expected.Low) << script;
    }
    EXPECT_EQ(RunFailure("<GETRANDOM(10,1)>"), Wrapped("Parameter(s) 1 NOT expected!", "GETRANDOM(10,1)"));
    EXPECT_EQ(DPFrame::GameRandomState.Low, expected.Low);
}

TEST_F(CheckScripts, TheLastResultCountsAndEachRunStartsAtZero) {
    EXPECT_EQ(Run("<SETRESULT(1)><SETRESULT(0)>"), 0);
    EXPECT_EQ(Run("<SETRESULT(0-4)>"), -4);
    EXPECT_EQ(Run("no tags at all"), 0);
    EXPECT_EQ(Run(""), 0);
    // Locals and variables keep what a run set, also when it fails later.
    EXPECT_EQ(RunFailure("<SET(LOCAL3,LOCAL3+1)><SET(GLOBAL9,5)><SETRESULT(2)><FAIL>"),
              Wrapped("Unknown command: FAIL.", "FAIL"));
    EXPECT_EQ(check->Result, 2);
    EXPECT_EQ(Run("<SET(LOCAL3,LOCAL3+1)><SETRESULT(LOCAL3*10+GLOBAL9)>"), 25);
    // Lines joined by the separator run as one script.
    TStringList lines;
    for (const char* line : {"<SET(LOCAL0,2)>", "", "<SETRESULT(LOCAL0)>"}) lines.Add(line);
    check->SetLines(lines);
    EXPECT_EQ(check->Run(), 2);
}

TEST_F(CheckScripts, ValidationReadsEverythingAndChangesNothing) {
    struct Case {
        const char* Script;
        std::string Error;
    };
    const Case cases[] = {
        {"<IFTRUE(0)><SETRESULT(1)><ELSE><SET(LOCAL1,LOCAL0/0)><ENDIF><GETRANDOM(5)>", ""},
        {"<GETCONTROLLER(99999)><UNITSINCITY(1,2,3,0,FOO)><GETUNITSINAREA(77,9)>", ""},
        {"<IFTRUE(1)><ELSE><SET(LOCAL32,1)><ENDIF>", Wrapped("Bad index of local variable!\nThere is 32 local variables "
                                                              "with index starting at 0!",
                                                              "SET(LOCAL32,1)")},
        {"<IFFALSE(1)><LIVEUNITSOR(1,FOO)><ENDIF>", "Unknown variable:FOO!"},
        {"<IFTRUE(1)><SETRESULT(1)>", Wrapped("Could not find <EndIf>!", "")},
        {"<IFTRUE(0)><SETRESULT(2147483648)><ENDIF>", "'2147483648' is not a valid integer value"},
        {"<SETRESULT(1)><TALK>", Wrapped("Unknown command: TALK.", "TALK")},
    };
    DPFrame::SeedRandomStates();
    const uint32_t low = DPFrame::GameRandomState.Low;
    for (const Case& c : cases) {
        check->Script = c.Script;
        check->Result = 5;
        check->Locals[0] = 4;
        check->CommandText = "";
        EXPECT_EQ(Failure([&] { check->Validate(); }), c.Error) << c.Script;
        EXPECT_EQ(check->Result, 5) << c.Script;
        EXPECT_EQ(check->Locals[0], 4) << c.Script;
        EXPECT_EQ(check->Locals[1], 0) << c.Script;
        EXPECT_FALSE(check->Validating);
    }
    EXPECT_EQ(DPFrame::GameRandomState.Low, low);
    // A run after a validation evaluates again.
    EXPECT_EQ(Run("<IFTRUE(1)><SETRESULT(3)><ENDIF>"), 3);
}

}  // namespace
