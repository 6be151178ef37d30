/*
 * Builds the corner button bar from two tables indexed by the same button number, one for look and
 * hint and one for the operation, and turns presses into commands for the side on turn.
 * TakesOrders is the common gate: UpdateButtons shows and enables the buttons by it, and the
 * orders ask it again themselves because keys can call them without a button. Selecting,
 * deploying, packing and ending the turn go out through PostCommand instead of changing the
 * scenario here. The end-of-turn question outlives its modal loop in question_ and is deleted by a
 * later update, by the next question or by the destructor.
 */
#include "ui/game/ButtonBar.h"

#include "engine/Gfx/Colors.h"
#include "engine/Gfx/Sprite.h"
#include "ui/game/Buttons.h"
#include "ui/game/Diary.h"
#include "ui/game/Game.h"
#include "ui/game/Scrolls.h"
#include "world/Commands.h"
#include "world/GameSettings.h"
#include "world/Group.h"
#include "world/Player.h"
#include "world/Scenario.h"

namespace Main {

namespace {

struct TBarButtonLayout {
    int32_t x, y;
    const char* hint;
    int32_t hotKey;
    int32_t normalSprite;  // the hover sprite follows it
};

// In the order of TButtonWindow::TBarButton.
constexpr TBarButtonLayout kButtons[TButtonWindow::kButtonCount] = {
    {6, 26, "End of turn", hkEndTurn, 1068},
    {53, -1, "Next group", hkNextGroup, 1064},
    {99, 24, "Next group with APs", hkNextGroupWithPoints, 1066},
    {99, 76, "Deploy/Pack group", hkDeployPack, 1076},
    {5, 79, "Creaturepedia", hkEncyclopaedia, 1072},
    {53, 104, "Diary", hkDiary, 1070},
    {53, 51, "Main menu", hkMainMenu, 1074},
};
constexpr int32_t kButtonSize = 40;

}  // namespace

TButtonWindow::TButtonWindow(DXWin::TDXWindowSystem* windowSystem) : TOSKWindow(windowSystem, 0) {
    Constructing("TButtonWindow");
    SetPosition(kButtonBarX, kButtonBarY);
    SetSize(kButtonBarSize, kButtonBarSize);
    using TOperation = void (TButtonWindow::*)();
    // Must keep the order of kButtons: the loop below pairs entry i of both tables, so a swapped
    // entry would put another action under a button's picture and hint.
    static constexpr TOperation operations[kButtonCount] = {
        &TButtonWindow::EndTurn,      &TButtonWindow::NextGroup,         &TButtonWindow::NextGroupWithAP,
        &TButtonWindow::DeployPack,   &TButtonWindow::OpenCreaturePedia, &TButtonWindow::OpenDiary,
        &TButtonWindow::OpenMainMenu};
    for (int32_t i = 0; i < kButtonCount; ++i) {
        auto* button = new DXWin::TDXButton(this, this, DXWin::cfEnabled | DXWin::cfVisible);
        buttons_[i] = button;
        button->SetPosition(kButtons[i].x, kButtons[i].y);
        button->SetSize(kButtonSize, kButtonSize);
        // The hot key table belongs to Game; without a Game the plain hint is used.
        button->Hint = Game ? Game->HotKeys[kButtons[i].hotKey].Caption(kButtons[i].hint) : AnsiString(kButtons[i].hint);
        button->OnPaint = [this, i](IDirectDrawSurface7* surface, const RECT& rect) { PaintButton(i, surface, rect); };
        const TOperation operation = operations[i];
        // A pointer to a virtual member still dispatches on the object, so an override in a
        // derived class is what the button runs.
        button->OnClick = [this, operation](DXWin::TDXControl*) { (this->*operation)(); };
    }
    OnPaint = DXWin::TPaintEvent(this, &TButtonWindow::PaintBar);
    OnUpdate = DXWin::TNotifyEvent(this, &TButtonWindow::UpdateButtons);
}

TButtonWindow::~TButtonWindow() { delete question_; }

// After a true result scenario_ and its player on turn are not null, and the callers use both
// without testing them again.
bool TButtonWindow::TakesOrders() const {
    GameData::TPlayer* onTurn = scenario_ ? scenario_->GetPlayerOnTurn() : nullptr;
    return onTurn && onTurn == scenario_->ViewingPlayer && onTurn->Controller == GameData::pcLocalHuman;
}

void TButtonWindow::UpdateButtons(DXWin::TDXControl*) {
    // The question may still be rolling up when its modal loop has returned, so it is deleted here
    // once it is hidden and not right after the answer.
    if (question_ && !question_->IsVisible()) {
        delete question_;
        question_ = nullptr;
    }
    const bool shown = TakesOrders();
    const bool busy = shown && scenario_->IsBusy();
    for (DXWin::TDXButton* button : buttons_) {
        button->SetVisible(shown);
        // While the bar is hidden the enabled flags stay as they were; the first update that shows
        // it sets them anew.
        if (shown) button->SetEnabled(!busy);
    }
}

void TButtonWindow::PaintBar(IDirectDrawSurface7* surface, const RECT& rect) {
    if (Gfx::TSprite* bar = GlobalSprite(kButtonBarSprite)) bar->Draw(surface, 0, rect.left, rect.top, &rect);
    GameData::TScenario* scenario = Game ? Game->Scenario.get() : nullptr;
    GameData::TPlayer* onTurn = scenario ? scenario->GetPlayerOnTurn() : nullptr;
    // A local human's turn gets no portrait, as the buttons take that space.
    if (!onTurn || onTurn->Controller == GameData::pcLocalHuman) return;
    if (Gfx::TSprite* portrait = onTurn->GetPortrait())
        portrait->Draw(surface, 0, rect.left + kBarPortraitOffset, rect.top + kBarPortraitOffset, &rect);
}

void TButtonWindow::PaintButton(int32_t i, IDirectDrawSurface7* surface, const RECT& rect) {
    const DXWin::TDXButton* button = buttons_[i];
    const bool hot = (button->Flags & DXWin::cfHot) != 0;
    // A button held down while the mouse has moved off it is drawn as normal, not as pressed.
    const bool pressed = hot && (button->Flags & DXWin::cfPressed) != 0;
    // For End of turn this is 1068, or 1069 under the mouse.
    Gfx::TSprite* sprite = GlobalSprite(kButtons[i].normalSprite + (hot ? 1 : 0));
    if (!sprite) return;
    const int32_t shift = pressed ? 1 : 0;
    // Puts the sprite's hot spot on the middle of the button: with edges at 6 and 46 the middle is
    // 26, so a hot spot at 20 draws from 6, or from 7 when pressed.
    sprite->Draw(surface, 0, (rect.left + rect.right) / 2 - sprite->HotSpotX() + shift,
                 (rect.top + rect.bottom) / 2 - sprite->HotSpotY() + shift);
}

int32_t TButtonWindow::RunModal(DXWin::TDXWindow& window) {
    if (ShowModalHook) {
        window.Show();
        return ShowModalHook(window);
    }
    return window.ShowModal(true);
}

void TButtonWindow::EndTurn() {
    if (!TakesOrders()) return;
    PlayInterfaceSound(kInterfaceClick);
    if (GameData::GameSettings.ConfirmEndTurn) {
        // The question of an earlier confirmation goes at once.
        delete question_;
        question_ = new THorizYesNoDialog(WindowSystem);
        const uint32_t colour = Game ? Game->CurrentPlayerColor() : 0;
        for (TTextButton* button : {question_->YesButton, question_->NoButton})
            button->SetColors(0, colour, colour, 0);
        question_->SetText("End turn?");
        // The modal loop handles other events, which may destroy this bar. The alive test
        // therefore stands first in the condition below, before a member is touched.
        DXWin::TAlive alive(this);
        const int32_t answer = RunModal(*question_);
        // The turn may have passed on while the question was open, so the right to give orders is
        // asked again before the command is posted.
        if (!alive || answer != kYesResult || !TakesOrders()) return;
    }
    scenario_->GetPlayerOnTurn()->PostCommand(true, GameData::TPlayerCommand(GameData::pckEndTurn));
}

void TButtonWindow::SelectNextGroup(bool withPoints) {
    if (!TakesOrders()) return;
    PlayInterfaceSound(kInterfaceClick);
    GameData::TPlayer* side = scenario_->GetPlayerOnTurn();
    const auto& objects = scenario_->MapObjects;
    const int32_t n = objects.Count();
    if (n == 0) return;
    const GameData::TGroup* selected = side->GetSelectedGroup();
    const int32_t at = selected ? objects.IndexOf(selected) : -1;
    const int32_t start = at >= 0 ? at : n - 1;
    // Goes round the list as a ring from the object after start and ends on coming back to it:
    // with 5 objects and index 2 selected it looks at 3, 4, 0 and 1.
    for (int32_t j = (start + 1) % n; j != start; j = (j + 1) % n) {
        // Objects of another kind leave group null and are passed over below.
        auto* group = objects[j]->Kind == GameData::mokGroup ? dynamic_cast<GameData::TGroup*>(objects[j]) : nullptr;
        if (!group || group->GetPlayer() != side || (withPoints && !group->CanStepAnywhere())) continue;
        side->PostCommand(true, GameData::TPlayerCommand(GameData::pckSelect, int32_t(group->ID)));
        return;
    }
}

void TButtonWindow::NextGroup() { SelectNextGroup(false); }

void TButtonWindow::NextGroupWithAP() { SelectNextGroup(true); }

void TButtonWindow::DeployPack() {
    if (!TakesOrders()) return;
    GameData::TPlayer* side = scenario_->GetPlayerOnTurn();
    GameData::TGroup* group = side->GetSelectedGroup();
    // Stands before the sound, so a press without a selected group of one's own is silent.
    if (!group || side->GetRelationToGroup(group) != GameData::prSelf) return;
    PlayInterfaceSound(kInterfaceClick);
    // A group in neither of these two states gets the click but no command.
    if (group->DeployState == GameData::dsDeployed)
        side->PostCommand(true, GameData::TPlayerCommand(GameData::pckPack, int32_t(group->ID)));
    else if (group->DeployState == GameData::dsPacked)
        side->PostCommand(true, GameData::TPlayerCommand(GameData::pckDeploy, int32_t(group->ID)));
}

void TButtonWindow::OpenCreaturePedia() {
    if (Game) Game->ShowCreaturePedia();
}

void TButtonWindow::OpenDiary() {
    if (!TakesOrders()) return;
    PlayInterfaceSound(kInterfaceClick);
    auto* diary = new TDiaryDialog(WindowSystem);
    // Until FreeWhenClosed is set the dialog belongs to this method, so a Fill that throws must
    // delete it before the exception goes on.
    try {
        diary->Fill(scenario_);
    } catch (...) {
        delete diary;
        throw;
    }
    // From here on closing disposes of the dialog, so diary must not be used after RunModal.
    diary->FreeWhenClosed = true;
    RunModal(*diary);
}

void TButtonWindow::OpenMainMenu() {
    if (!TakesOrders()) return;
    PlayInterfaceSound(kInterfaceClick);
    if (Game) Game->ReturnToMainMenu(0);
}

}  // namespace Main
