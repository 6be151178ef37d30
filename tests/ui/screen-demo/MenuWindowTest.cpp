// The game's main menu in a real window on a private virtual X server of
// 800 x 600: the main page, the options page and the lobby's connection page
// each equal the frame the same program draws headless (the game's cursor
// included, as the pointer stands where the headless run put it), and Esc
// ends the program with exit code 0, also while the network games page is
// searching for games. Skipped when Xvfb is not installed.
#include <gtest/gtest.h>
#include <X11/keysym.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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

TEST_F(ScreenDemoWindow, EndingTheProgramWhileTheGamesPageSearchesClosesItCleanly) {
    // A port that takes the page's queries and never answers: each search
    // runs its whole second, so the program ends in the middle of one.
    const int silent = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(silent, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length), 0);
    struct TClose {
        int fd;
        ~TClose() { close(fd); }
    } closeSilent{silent};
    const std::vector<std::string> args{"--menu", "5", "--lobby", "127.0.0.1:" + std::to_string(ntohs(address.sin_port))};

    ASSERT_NO_FATAL_FAILURE(OpenServer());
    std::vector<uint16_t> want;
    ASSERT_NO_FATAL_FAILURE(HeadlessFrame(args, want));
    MoveTo(790, 590);
    TChild demo;
    ASSERT_TRUE(Start(demo, args, server.Name()));
    std::string first;
    ASSERT_TRUE(Until(demo, [&] { return Differences(screen, want, 0, 0, 800, 600, &first) == 0; }))
        << (demo.Running() ? std::to_string(Differences(screen, want, 0, 0, 800, 600)) + " pixels differ, first " + first
                           : "the program ended early:\n" + ReadText(output));
    ASSERT_TRUE(Said("gathering", 60000)) << ReadText(output);
    Press(XK_Escape);
    ASSERT_TRUE(demo.WaitExit(30000)) << "the program did not end while the page searched";
    ASSERT_TRUE(WIFEXITED(demo.ExitStatus())) << ReadText(output);
    EXPECT_EQ(WEXITSTATUS(demo.ExitStatus()), 0) << ReadText(output);
}

}  // namespace
