/*
 * Reports window constructions to an optional hook; the scenario windows' shared base constructor
 * passes on its name argument before a derived class's constructor body runs.
 */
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

}  // namespace Main
