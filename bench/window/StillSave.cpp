/*
 * Drives the game without a window from its start-up to a quiet map screen and writes a save
 * there. The work hangs on the idle hook, which the running loop calls again and again: each call
 * looks at what is showing and takes at most one step, with flags that remember the steps done.
 * Clicks are posted as window messages, so their effect shows in a later call.
 */
#include "bench/window/StillSave.h"

#include <unistd.h>

#include <cstdlib>

#include "app/Startup.h"
#include "engine/Base/Base.h"
#include "engine/DXApp/DXApp.h"
#include "platform/window/CloseSignals.h"
#include "platform/window/Window.h"
#include "ui/frontend/FrontEnd.h"
#include "ui/game/Game.h"
#include "ui/game/TalkDialog.h"
#include "world/Scenario.h"

namespace bench {
namespace {

// Packs y into the high 16 bits and x into the low 16, as mouse messages carry them: (400, 300)
// becomes 0x012C0190.
LPARAM Point(int x, int y) { return static_cast<LPARAM>((static_cast<uint32_t>(y) << 16) | (x & 0xFFFF)); }

void ClickInside(HWND window, const RECT& r) {
    const int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
    PostMessageA(window, WM_MOUSEMOVE, 0, Point(x, y));
    PostMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, Point(x, y));
    PostMessageA(window, WM_LBUTTONUP, 0, Point(x, y));
}

}  // namespace

std::string GameProgram() {
    const char* other = std::getenv("OST_WINDOW_GAME");
    return other && *other ? other : OST_GAME_PROGRAM;
}

// Keeps the slash itself; a program name without one gives an empty folder.
std::string GameFolder() {
    const std::string program = GameProgram();
    return program.substr(0, program.rfind('/') + 1);
}

int MakeStillSave(const std::string& fileName) {
    platform::TCloseSignals closeSignals;
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    platform::UseHeadlessWindows();
    Base::ProgramDirectory = GameFolder();
    const char* fdText = std::getenv(kReadyFd);
    const int readyFd = fdText ? std::atoi(fdText) : -1;
    Main::ShowPageHook = [](Main::TTalkDialog& page) { return page.AnswerCount > 0 ? 2000 : 1; };
    bool newGameClicked = false, bookClicked = false, saved = false;
    int sideUpdates = 0;
    // The hook holds references to this function's locals, which stay alive because RunApplication
    // runs the loop before the function returns.
    platform::SetIdleHook([&] {
        HWND window = DXApp::Application->Window;
        if (saved) return;
        if (Main::VideoWindow && Main::VideoWindow->Playing()) {
            ClickInside(window, RECT{400, 300, 401, 301});
            return;
        }
        const bool menu = Main::MainMenu && Main::MainMenu->IsVisible();
        const bool loading = Main::LoadingScreen && Main::LoadingScreen->Running();
        // The flag is set with the click, since the menu may still be visible at the next call and
        // would be clicked twice.
        if (!newGameClicked && menu) {
            newGameClicked = true;
            ClickInside(window, Main::MainMenu->MainButtons[Main::mbNew]->GetScreenRect());
        } else if (newGameClicked && !bookClicked && Main::Game && !menu && !loading) {
            bookClicked = true;  // the mission's book shows first; a click closes it
            ClickInside(window, RECT{400, 300, 401, 301});
        } else if (bookClicked && Main::Game && Main::Game->Active && Main::Game->Scenario && !menu && !loading) {
            // The side's own turn, the greeting answered (at once, by the hook).
            GameData::TScenario& scenario = *Main::Game->Scenario;
            // The count comes last in the chain, so it grows just on calls where the side is on
            // turn; the first 99 of them return and the 100th goes on to save.
            if (scenario.Turn < 1 || !scenario.ViewingPlayer || scenario.ViewingPlayer != scenario.GetPlayerOnTurn() ||
                ++sideUpdates < 100)
                return;
            scenario.ClearWeather();
            Main::Game->SaveGame(fileName.c_str(), false, false);
            saved = true;
            // The byte goes out after SaveGame has returned, so a parent waiting on the pipe does
            // not go on before that.
            const char ready = 'r';
            if (readyFd >= 0 && write(readyFd, &ready, 1) != 1) std::_Exit(3);
        }
    });
    return RunApplication(nullptr, 1);
}

}  // namespace bench
