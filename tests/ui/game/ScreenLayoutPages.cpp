/*
 * Installs the hook that answers talk pages without input, either at once or after stepping the
 * window system and calling back. Both functions set the same hook, so the later call replaces the
 * earlier.
 */
#include "engine/DXApp/DXApp.h"
#include "tests/ui/game/ScreenLayout.h"
#include "ui/game/Game.h"
#include "ui/game/TalkDialog.h"

namespace layouttest {

void AnswerPagesAtOnce(bool on) {
    if (on) Main::ShowPageHook = [](Main::TTalkDialog& dialog) { return dialog.AnswerCount > 0 ? 2000 : 1; };
    else Main::ShowPageHook = nullptr;
}

void ShowEachPage(const std::function<void()>& look) {
    // The callback is copied because the hook outlives this call; whatever it captures by
    // reference must live until the hook is replaced.
    Main::ShowPageHook = [look](Main::TTalkDialog& dialog) {
        DXApp::TDXApplication* app = DXApp::Application;
        auto step = [app] {
            ++app->UpdateCount;
            app->ElapsedTime += 10;
            Main::WindowSystem->Update();
            Main::WindowSystem->ProcessRequests();
        };
        // The last page rolls up and goes first.
        auto anotherPage = [&dialog] {
            for (int32_t i = 0; i < Main::WindowSystem->WindowCount(); ++i) {
                const DXWin::TDXWindow* w = Main::WindowSystem->WindowAtIndex(i);
                if (w != &dialog && w->IsVisible() && dynamic_cast<const Main::TTalkDialog*>(w)) return true;
            }
            return false;
        };
        for (int i = 0; i < 500 && app && anotherPage(); ++i) step();
        dialog.Show();
        // At most 500 steps, adding 5000 to ElapsedTime, so a stuck page cannot hang the run;
        // look() is called even then.
        for (int i = 0; i < 500 && app && dialog.State != Main::ssStill; ++i) step();
        look();
        return dialog.AnswerCount > 0 ? 2000 : 1;
    };
}

}  // namespace layouttest
