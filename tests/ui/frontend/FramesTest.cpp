// Whole headless frames of the menu's pages against stored reference
// pictures (tests/ui/frontend/references, see ReferenceFrames.h): the
// main page with the mouse over Options (band, picture, marker, plates in
// their looks, version line), the save page with a saved thumbnail and a row
// too long for the list ("..."), and the options page.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>

#include "tests/engine/DSFrame/SoundFixture.h"
#include "tests/ui/frontend/MenuFixture.h"
#include "tests/ui/frontend/ReferenceFrames.h"
#include "world/GameSettings.h"

namespace {

using namespace menutest;

struct MenuFrames : MenuFixture {
    void SetUp() override {
        // Save times are shown in local time: one zone for every machine.
        const char* zone = std::getenv("TZ");
        savedZone = zone ? zone : "";
        hadZone = zone != nullptr;
        setenv("TZ", "UTC", 1);
        tzset();
        MenuFixture::SetUp();
        GameData::GameSettings = GameData::TGameSettings{};
        DSFrame::DSFramework = sound.framework.get();
    }
    void TearDown() override {
        DSFrame::DSFramework = nullptr;
        MenuFixture::TearDown();
        if (hadZone) setenv("TZ", savedZone.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }
    void ExpectReference(const std::string& name) {
        ExpectReferenceFrame(Pixels(), OST_FRONTEND_REFERENCES, name);
    }

    soundtest::Sound sound;
    std::string savedZone;
    bool hadZone = false;
};

TEST_F(MenuFrames, EachPageMatchesItsReference) {
    struct TCase {
        const char* name;
        std::function<void()> show;
    };
    const TCase cases[] = {
        {"main-hovered",
         [this] {
             menu().Show(0);
             const Main::TMenuButton* options = menu().MainButtons[Main::mbOptions];
             Mouse(WM_MOUSEMOVE, options->X + 10, options->Y + 10);
         }},
        {"save-page",
         [this] {
             game().LoadScenario("m1.scn", 1);
             Main::TGameParams params;
             params.SetDefaults();
             game().StartGame(params);
             // 2024-03-07 15:07:09 and 2024-03-06 09:30:00, UTC.
             WriteSave("01.sav", 1709824029, 2, false, std::string(120, 'W'), 0x1234);
             WriteSave("auto02.sav", 1709717400, 2, true, "Mission 2", 0x4321);
             game().ReturnToMainMenu(1);
             Mouse(WM_MOUSEMOVE, 5, 5);
             menu().SavePage.List->Selected = 1;
         }},
        {"options-page",
         [this] {
             menu().Show(3);
             Mouse(WM_MOUSEMOVE, 5, 5);
         }},
        {"options-page-without-sound",
         [this] {
             DSFrame::DSFramework = nullptr;
             menu().Show(3);
             Mouse(WM_MOUSEMOVE, 5, 5);
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        c.show();
        Frame();
        Frame();
        ExpectReference(c.name);
        game().Deactivate();
        game().FreeScenario();
        menu().HideMenu();
    }
}

}  // namespace
