#include "ui/game/GameWindows.h"

#include "world/Player.h"
#include "world/Scenario.h"

namespace Main {

std::function<void(const char* window)> GameWindowConstructionHook;

namespace {

constexpr int32_t kScreenWidth = 800;
constexpr int32_t kScreenHeight = 600;
constexpr int32_t kSidePanelWidth = 145;

void Constructing(const char* name) {
    if (GameWindowConstructionHook) GameWindowConstructionHook(name);
}

}  // namespace

TScenarioWindow::TScenarioWindow(DXWin::TDXWindowSystem* windowSystem, DXWin::TDXControlFlags flags,
                                 const char* name)
    : DXWin::TDXWindow(windowSystem, flags, 0) {
    Constructing(name);
}

TMapWindow::TMapWindow(DXWin::TDXWindowSystem* windowSystem)
    : TScenarioWindow(windowSystem, DXWin::wfBackground, "TMapWindow") {
    SetPosition(0, 0);
    SetSize(kScreenWidth, kScreenHeight);
}

void TMapWindow::SetScenario(GameData::TScenario* scenario) {
    scenario_ = scenario;
    FullRedraw = true;
    StopClickMarker();
}

bool TMapWindow::IsPointInView(int32_t x, int32_t y) const {
    if (!scenario_) return false;
    const GameData::TScenario& s = *scenario_;
    return int64_t(x) >= s.ViewOriginX && int64_t(x) < int64_t(s.ViewOriginX) + s.ViewWidth &&
           int64_t(y) >= s.ViewOriginY && int64_t(y) < int64_t(s.ViewOriginY) + s.ViewHeight;
}

void TMapWindow::CenterOn(int32_t x, int32_t y, int32_t frames, bool setsResult) {
    if (!scenario_) return;
    GameData::TScenario& s = *scenario_;
    s.ScrollTo(x - (s.ViewWidth - kSidePanelWidth) / 2, y - s.ViewHeight / 2, frames);
    CameraMovePending = true;
    CameraMoveSetsResult = setsResult;
}

void TMapWindow::Update() {
    if (CameraMovePending && scenario_ && scenario_->ScrollStepsLeft <= 0) {
        CameraMovePending = false;
        if (CameraMoveSetsResult)
            if (GameData::TPlayer* side = scenario_->GetPlayerOnTurn()) side->SetResult(GameData::crDone);
    }
    TScenarioWindow::Update();
}

TSmallMapWindow::TSmallMapWindow(DXWin::TDXWindowSystem* windowSystem)
    : TScenarioWindow(windowSystem, 0, "TSmallMapWindow") {}

TFightDialog::TFightDialog(DXWin::TDXWindowSystem* windowSystem) : DXWin::TDXWindow(windowSystem, 0, 0) {
    Constructing("TFightDialog");
}

TButtonWindow::TButtonWindow(DXWin::TDXWindowSystem* windowSystem)
    : TScenarioWindow(windowSystem, 0, "TButtonWindow") {}

TGroupInfoWindow::TGroupInfoWindow(DXWin::TDXWindowSystem* windowSystem)
    : TScenarioWindow(windowSystem, 0, "TGroupInfoWindow") {}

TCityWindow::TCityWindow(DXWin::TDXWindowSystem* windowSystem)
    : TScenarioWindow(windowSystem, 0, "TCityWindow") {}

void TCityWindow::Close() {
    if (scenario_) scenario_->CityScreenOpen = 0;
    DXWin::TDXWindow::Close();
}

void TCityWindow::Open(GameData::TCity& city, GameData::TGroup* group) {
    if (scenario_) scenario_->CityScreenOpen = 1;
}

TUnitDetailWindow::TUnitDetailWindow(DXWin::TDXWindowSystem* windowSystem)
    : DXWin::TDXWindow(windowSystem, DXWin::wfModal | DXWin::wfCentre, 0) {
    Constructing("TUnitDetailWindow");
}

}  // namespace Main
