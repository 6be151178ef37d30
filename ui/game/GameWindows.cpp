#include "ui/game/GameWindows.h"

#include "world/Group.h"
#include "world/Player.h"
#include "world/Scenario.h"

namespace Main {

std::function<void(const char* window)> GameWindowConstructionHook;

void Constructing(const char* name) {
    if (GameWindowConstructionHook) GameWindowConstructionHook(name);
}

TScenarioWindow::TScenarioWindow(DXWin::TDXWindowSystem* windowSystem, DXWin::TDXControlFlags flags,
                                 const char* name)
    : DXWin::TDXWindow(windowSystem, flags, 0) {
    Constructing(name);
}

TCityWindow::TCityWindow(DXWin::TDXWindowSystem* windowSystem)
    : TScenarioWindow(windowSystem, 0, "TCityWindow") {}

void TCityWindow::Close() {
    if (scenario_) scenario_->CityScreenOpen = 0;
    DXWin::TDXWindow::Close();
}

void TCityWindow::Open(GameData::TCity& city, GameData::TGroup* group) {
    if (scenario_) scenario_->CityScreenOpen = 1;
}

}  // namespace Main
