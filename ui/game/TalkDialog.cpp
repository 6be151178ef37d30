#include "ui/game/TalkDialog.h"

#include "ui/game/Game.h"
#include "world/Commands.h"
#include "world/Cosmetic.h"
#include "world/Player.h"
#include "world/Scenario.h"

namespace Main {

std::function<int32_t(TTalkDialog& dialog)> ShowPageHook;

namespace {

constexpr std::string_view kChoice = "<CHOICE>";
constexpr std::string_view kEndChoice = "<ENDCHOICE>";

// The answers of a page: each "<CHOICE>" up to its "<ENDCHOICE>".
int32_t CountAnswers(std::string_view text) {
    int32_t count = 0;
    for (size_t at = text.find(kChoice); at != std::string_view::npos; at = text.find(kChoice, at)) {
        const size_t end = text.find(kEndChoice, at + kChoice.size());
        if (end == std::string_view::npos) break;
        ++count;
        at = end + kEndChoice.size();
    }
    return count;
}

}  // namespace

TTalkDialog::TTalkDialog(DXWin::TDXWindowSystem* windowSystem)
    : DXWin::TDXWindow(windowSystem, DXWin::wfModal | DXWin::wfCentre, 0) {}

TTalkDialog::~TTalkDialog() {
    if (Game && Game->TalkDialog == this) Game->TalkDialog = nullptr;
}

void TTalkDialog::SetText(Gfx::TSprite* ownerFace, const AnsiString& ownerName, Gfx::TSprite* leaderPortrait,
                          const AnsiString& leaderName, const AnsiString& text) {
    OwnerFace = ownerFace;
    OwnerName = ownerName;
    LeaderPortrait = leaderPortrait;
    LeaderName = leaderName;
    Text = text;
    AnswerCount = CountAnswers(text);
}

bool TTalkDialog::IsValidAnswer(int32_t result) const {
    if (AnswerCount == 0) return result == 1;
    return result >= 2000 && int64_t(result) < 2000 + int64_t(AnswerCount);
}

void TTalkDialog::Answer(int32_t result) {
    Answered = true;
    AnswerResult = result;
    EndModal(result);
    Close();
}

int32_t TTalkDialog::ShowPage() {
    if (ShowPageHook) return ShowPageHook(*this);
    return ShowModal(false);
}

void TTalkDialog::Update() {
    GameData::TScenario* scenario = Game ? Game->Scenario.get() : nullptr;
    GameData::TPlayer* side = scenario ? scenario->GetPlayerOnTurn() : nullptr;
    if (!side) {
        Close();
        return;
    }
    if (AutoAnswerCountdown >= 0 && !Answered && side->Controller == GameData::pcComputer) {
        if (AutoAnswerCountdown > 0) {
            --AutoAnswerCountdown;
        } else {
            AutoAnswerCountdown = -1;
            // The choice is this machine's own; every machine then closes
            // the page with the answer the command carries.
            const int32_t answer = AnswerCount > 0 ? 2000 + GameData::CosmeticRandom() % AnswerCount : 1;
            side->PostCommand(true, GameData::TPlayerCommand(GameData::pckAnswer, answer));
        }
    }
    DXWin::TDXWindow::Update();
}

}  // namespace Main
