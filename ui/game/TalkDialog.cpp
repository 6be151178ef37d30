#include "ui/game/TalkDialog.h"

namespace Main {

std::function<int32_t(TTalkDialog& dialog)> ShowPageHook;

TTalkDialog::TTalkDialog(DXWin::TDXWindowSystem* windowSystem)
    : DXWin::TDXWindow(windowSystem, DXWin::wfModal | DXWin::wfCentre, 0) {}

void TTalkDialog::SetText(Gfx::TSprite* ownerFace, const AnsiString& ownerName, Gfx::TSprite* leaderPortrait,
                          const AnsiString& leaderName, const AnsiString& text) {
    OwnerFace = ownerFace;
    OwnerName = ownerName;
    LeaderPortrait = leaderPortrait;
    LeaderName = leaderName;
    Text = text;
}

void TTalkDialog::Answer(int32_t result) {
    Answered = true;
    AnswerResult = result;
    EndModal(result);
}

int32_t TTalkDialog::ShowPage() {
    if (ShowPageHook) return ShowPageHook(*this);
    return ShowModal(false);
}

}  // namespace Main
