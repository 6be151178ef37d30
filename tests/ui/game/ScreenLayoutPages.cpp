#include "tests/ui/game/ScreenLayout.h"
#include "ui/game/TalkDialog.h"

namespace layouttest {

void AnswerPagesAtOnce(bool on) {
    if (on) Main::ShowPageHook = [](Main::TTalkDialog& dialog) { return dialog.AnswerCount > 0 ? 2000 : 1; };
    else Main::ShowPageHook = nullptr;
}

}  // namespace layouttest
