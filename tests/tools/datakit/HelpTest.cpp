// datakit's usage: the command list and each command's usage on request
// (exit 0), the list without a command and an unknown command (exit 2).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/tools/datakit/DatakitRun.h"

using namespace datakit_test;

TEST(DatakitHelp, UsageOnRequestExitsZero) {
    struct TCase {
        std::vector<std::string> args;
        int exitCode;
        std::string outStart;  // the start of what is printed on standard output
    } const cases[] = {
        {{"--help"}, 0, "usage: datakit COMMAND [ARGS...]\n"},
        {{"-h"}, 0, "usage: datakit COMMAND [ARGS...]\n"},
        {{"help"}, 0, "usage: datakit COMMAND [ARGS...]\n"},
        {{}, 2, "usage: datakit COMMAND [ARGS...]\n"},
        {{"scenario", "--help"}, 0, "usage: datakit scenario SOURCE OUT.scn "},
        {{"check", "--plain", "-h", "a.scn"}, 0, "usage: datakit check [--plain] "},
        {{"help", "pack"}, 0, "usage: datakit pack "},
        {{"--help", "info"}, 0, "usage: datakit info [--plain] "},
        {{"help", "nothing"}, 2, ""},
        {{"nothing", "--help"}, 2, ""},
    };
    for (const TCase& c : cases) {
        std::string shown;
        for (const std::string& a : c.args) shown += a + " ";
        SCOPED_TRACE(shown);
        const TRun run = RunDatakit(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_EQ(run.out.rfind(c.outStart, 0), 0u) << run.out;
        if (c.exitCode == 0) {
            EXPECT_EQ(run.err, "");
        }
    }
    // A command's usage says what it does.
    const TRun run = RunDatakit({"scenario", "--help"});
    EXPECT_NE(run.out.find("builds a scenario from its text source"), std::string::npos) << run.out;
}
