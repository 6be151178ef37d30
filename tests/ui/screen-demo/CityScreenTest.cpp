// The city screen in a real window: screen-demo plays the sample scenario on
// a private virtual X server of 800 x 600 with side 1 the only human; on its
// turn Aldric's group enters Highmoor. The window shows the frame the demo
// draws headless; then the pointer expands the garrison, drags the group's
// archer onto the free place of the second garrison row and double-clicks
// Aldric, who goes to the other units. Skipped when Xvfb is not installed.
#include <gtest/gtest.h>
#include <X11/keysym.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/ui/screen-demo/ScreenDemoFixture.h"

namespace {

using namespace screendemo;

struct CityScreenWindow : ScreenDemoWindow {
    // The last "units" line the demo printed.
    std::string Units() const {
        const std::string text = ReadText(output);
        const size_t at = text.rfind("units ");
        if (at == std::string::npos) return "";
        return text.substr(at + 6, text.find('\n', at) - at - 6);
    }
    bool UnitsBecome(const std::string& want) {
        return Until(demo, [&] { return Units() == want; });
    }
    void Button(bool down) {
        XTestFakeButtonEvent(display, 1, down ? True : False, CurrentTime);
        XFlush(display);
    }
    void Click(int x, int y) {
        MoveTo(x, y);
        Pause(100);
        Button(true);
        Pause(50);
        Button(false);
    }
    TChild demo;
};

const std::vector<std::string> kArgs = {"--scenario", "sample.scn", "--human", "1", "--skip-talk", "--city"};

TEST_F(CityScreenWindow, ADragOntoAGarrisonRowAndADoubleClickMoveTheUnits) {
    std::vector<uint16_t> want;
    ASSERT_NO_FATAL_FAILURE(HeadlessFrame(kArgs, want));
    ASSERT_NO_FATAL_FAILURE(OpenServer());
    MoveTo(790, 300);
    std::remove(output.c_str());  // nothing of the headless run is read as this one's
    ASSERT_TRUE(Start(demo, kArgs, server.Name()));
    ASSERT_TRUE(Said("city shown", 60000)) << ReadText(output);
    std::string first;
    const bool same = Until(demo, [&] { return Differences(screen, want, 0, 0, 800, 600, &first) == 0; });
    SavePng(screen, "xvfb-city.png");
    ASSERT_TRUE(same) << Differences(screen, want, 0, 0, 800, 600) << " pixels differ, first " << first;
    ASSERT_TRUE(UnitsBecome("Aldric,Archer,Swordsman | Swordsman,Militia,Archer / Militia,Militia,- | Healer"))
        << ReadText(output);

    // The garrison's toggle shows both rows: the second at (377, 470).
    Click(669, 583);
    ASSERT_TRUE(Until(demo, [&] { return Differences(screen, want, 377, 340, 660, 460) > 0; })) << "the rows did not expand";
    // The archer's cell is the group's second, at (94, 470); its face is
    // grabbed in the middle and carried to the row's third place.
    MoveTo(143, 521);
    Pause(100);
    Button(true);
    Pause(100);
    for (int step = 1; step <= 10; ++step) {
        MoveTo(143 + step * 47, 521 - (step % 2) * 4);
        Pause(30);
    }
    Pause(100);
    Button(false);
    EXPECT_TRUE(UnitsBecome("Aldric,Swordsman | Swordsman,Militia,Archer / Militia,Militia,Archer | Healer"))
        << ReadText(output);

    // A double click on Aldric, the group's first face.
    MoveTo(49, 521);
    Pause(100);
    for (int click = 0; click < 2; ++click) {
        Button(true);
        Pause(30);
        Button(false);
        Pause(30);
    }
    EXPECT_TRUE(Until(demo, [&] { return Units().rfind("Swordsman |", 0) == 0 && Units().find("Aldric") != std::string::npos; }))
        << Units();

    Press(XK_Escape);
    ASSERT_TRUE(demo.WaitExit(30000)) << "the demo did not end on Esc";
    EXPECT_TRUE(WIFEXITED(demo.ExitStatus()) && WEXITSTATUS(demo.ExitStatus()) == 0) << ReadText(output);
}

}  // namespace
