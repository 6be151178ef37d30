// The panel in the top-right corner of the map screen: the whole map under
// the viewing side's fog with the outline of what the map view shows, and
// the gold, turn and number of the side on turn below it. A click or drag on
// the map moves the view there.
#pragma once

#include <cstdint>

#include "ui/game/Themed.h"
#include "world/Sight.h"

namespace GameData {
class TScenario;
}

namespace Main {

inline constexpr int32_t kSmallMapX = 617, kSmallMapWidth = 183, kSmallMapHeight = 153;
inline constexpr int32_t kSmallMapSprite = 1053;
// The box the minimap is fitted into, in the window.
inline constexpr int32_t kMinimapLeft = 22, kMinimapTop = 18;
inline constexpr int32_t kMinimapWidth = GameData::kMinimapBoxWidth, kMinimapHeight = GameData::kMinimapBoxHeight;

class TSmallMapWindow : public TOSKWindow {
public:
    explicit TSmallMapWindow(DXWin::TDXWindowSystem* windowSystem);

    // The scenario shown (null: nothing drawn, no input); the minimap is
    // fitted to its map's shape.
    void SetScenario(GameData::TScenario* scenario);
    GameData::TScenario* Scenario() const { return scenario_; }

    void PaintPanel(IDirectDrawSurface7* surface, const RECT& rect);
    void PaintMap(IDirectDrawSurface7* surface, const RECT& rect);
    void MapMouseDown(DXWin::TDXMouseButton button, DXWin::TDXShiftState shift, int32_t x, int32_t y);
    void MapMouseUp(DXWin::TDXMouseButton button, DXWin::TDXShiftState shift, int32_t x, int32_t y);
    void MapMouseMove(DXWin::TDXShiftState shift, int32_t x, int32_t y);
    // The read-outs' hints under the mouse.
    void UpdateHint(DXWin::TDXControl* sender = nullptr);

    DXWin::TDXControl* Map() const { return map_; }
    bool Dragging() const { return dragging_ != 0; }
    // The view's outline on the minimap, relative to the map control.
    RECT Outline() const;

    // The map window's centring reads it: the view's right-hand part is
    // covered by the panels.
    int32_t Side = 2;

private:
    bool ViewerIsLocalHuman() const;

    GameData::TScenario* scenario_ = nullptr;
    uint8_t dragging_ = 0;
    DXWin::TDXControl* map_ = nullptr;
};

}  // namespace Main
