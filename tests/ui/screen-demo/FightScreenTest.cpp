// The fight window in a real window: screen-demo plays the sample scenario
// on a private virtual X server of 800 x 600 with side 1 the only human; on
// its turn Aldric's group attacks the first enemy group and the fight window
// opens. Key 1 selects Aldric, over the enemy in defender slot 3 the pointer
// becomes the attack cursor (start-up sprite 3), over Aldric the plain one
// (1); Esc leaves in the middle of the fight. Held with the first attacker
// selected and the pointer on the first defender, the window shows the very
// frame the same program draws headless, attack cursor included. Skipped
// when Xvfb is not installed.
#include <gtest/gtest.h>
#include <X11/keysym.h>

#include <string>
#include <vector>

#include "tests/ui/screen-demo/ScreenDemoFixture.h"

namespace {

using namespace screendemo;

struct FightScreenWindow : ScreenDemoWindow {
    bool SaidSince(size_t since, const std::string& line) {
        return Until(demo, [&] { return ReadText(output).find(line + "\n", since) != std::string::npos; });
    }
    size_t Mark() const { return ReadText(output).size(); }
    TChild demo;
};

TEST_F(FightScreenWindow, KeyOneSelectsAldricAndTheEnemyShowsTheAttackCursor) {
    ASSERT_NO_FATAL_FAILURE(OpenServer());
    MoveTo(400, 560);
    ASSERT_TRUE(Start(demo, {"--scenario", "sample.scn", "--human", "1", "--skip-talk", "--fight"}, server.Name()));
    ASSERT_TRUE(SaidSince(0, "fight shown")) << ReadText(output);
    SavePng(screen, "fight.png");
    size_t mark = Mark();
    Press(XK_1);
    // The first defender stands at cell (3, 0) of the arena at (208, 150).
    MoveTo(208 + 3 * 64 + 32, 150 + 32);
    EXPECT_TRUE(SaidSince(mark, "fight cursor 3")) << ReadText(output).substr(mark);
    mark = Mark();
    MoveTo(208 + 32, 150 + 3 * 64 + 32);
    EXPECT_TRUE(SaidSince(mark, "fight cursor 1")) << ReadText(output).substr(mark);

    Press(XK_Escape);
    ASSERT_TRUE(demo.WaitExit(30000)) << "the demo did not end on Esc";
    EXPECT_TRUE(WIFEXITED(demo.ExitStatus()) && WEXITSTATUS(demo.ExitStatus()) == 0) << ReadText(output);
}

TEST_F(FightScreenWindow, TheHeldFightInTheWindowEqualsItsHeadlessFrame) {
    const std::vector<std::string> args = {"--scenario", "sample.scn", "--human", "1", "--skip-talk", "--fight", "--hold"};
    std::vector<uint16_t> want;
    ASSERT_NO_FATAL_FAILURE(HeadlessFrame(args, want));
    const std::string headless = ReadText(output);
    const size_t heldAt = headless.find("held at update ");
    ASSERT_NE(heldAt, std::string::npos) << headless;
    const std::string heldLine = headless.substr(heldAt, headless.find('\n', heldAt) - heldAt);
    EXPECT_NE(headless.find("fight cursor 3\n"), std::string::npos) << headless;

    ASSERT_NO_FATAL_FAILURE(OpenServer());
    MoveTo(400, 560);
    ASSERT_TRUE(Start(demo, args, server.Name()));
    ASSERT_TRUE(SaidSince(0, heldLine)) << ReadText(output);
    EXPECT_TRUE(SaidSince(0, "fight cursor 3")) << ReadText(output);
    std::string first;
    const bool equal = Until(demo, [&] { return Differences(screen, want, 0, 0, 800, 600, &first) == 0; });
    SavePng(screen, "xvfb-fight.png");
    ASSERT_TRUE(equal) << Differences(screen, want, 0, 0, 800, 600) << " pixels differ, first " << first << "\n"
                       << ReadText(output);
    Press(XK_Escape);
    ASSERT_TRUE(demo.WaitExit(30000)) << "the demo did not end on Esc";
    EXPECT_TRUE(WIFEXITED(demo.ExitStatus()) && WEXITSTATUS(demo.ExitStatus()) == 0) << ReadText(output);
}

}  // namespace
