// The game's main menu in a real window on a private virtual X server of
// 800 x 600: the main page, the options page and the lobby's connection page
// each equal the frame the same program draws headless (the game's cursor
// included, as the pointer stands where the headless run put it), and Esc
// ends the program with exit code 0. Skipped when Xvfb is not installed.
#include <gtest/gtest.h>
#include <X11/keysym.h>

#include <string>
#include <vector>

#include "tests/ui/screen-demo/ScreenDemoFixture.h"

namespace {

using namespace screendemo;

TEST_F(ScreenDemoWindow, TheMenuPagesInTheWindowEqualTheirHeadlessFrames) {
    ASSERT_NO_FATAL_FAILURE(OpenServer());
    for (const char* page : {"0", "3", "4"}) {
        SCOPED_TRACE(std::string("page ") + page);
        std::vector<uint16_t> want;
        ASSERT_NO_FATAL_FAILURE(HeadlessFrame({"--menu", page}, want));
        MoveTo(790, 590);
        TChild demo;
        ASSERT_TRUE(Start(demo, {"--menu", page}, server.Name()));
        std::string first;
        const bool equal = Until(demo, [&] { return Differences(screen, want, 0, 0, 800, 600, &first) == 0; });
        SavePng(screen, (std::string("xvfb-menu-") + page + ".png").c_str());
        ASSERT_TRUE(equal) << (demo.Running()
                                   ? std::to_string(Differences(screen, want, 0, 0, 800, 600)) + " pixels differ, first " + first
                                   : "the program ended early:\n" + ReadText(output));
        Press(XK_Escape);
        ASSERT_TRUE(demo.WaitExit(30000)) << "the program did not end on Esc";
        ASSERT_TRUE(WIFEXITED(demo.ExitStatus())) << ReadText(output);
        EXPECT_EQ(WEXITSTATUS(demo.ExitStatus()), 0) << ReadText(output);
    }
}

}  // namespace
