/*
 * Shows the scenario's small map with the fog and view outline on it, and turns mouse positions on
 * it into scroll positions of the map window. The window paints the panel and read-outs, while a
 * child control, map_, covers just the fitted map and sends its paint, mouse and update events
 * back to the window's methods. SetScenario has to come first, since it sizes and shows that
 * control. Painting and input read the scenario afresh each time, so the one thing remembered
 * between events is whether a drag is running.
 */
#include "ui/game/SmallMap.h"

#include <algorithm>

#include "engine/DXApp/DXApp.h"
#include "engine/Gfx/Colors.h"
#include "engine/Gfx/Font.h"
#include "engine/Gfx/GfxSetup.h"
#include "engine/Gfx/Sprite.h"
#include "ui/game/Game.h"
#include "ui/game/MapWindow.h"
#include "world/Fog.h"
#include "world/Player.h"
#include "world/Scenario.h"

namespace Main {

namespace {

constexpr int32_t kReadOutFont = 3;
// The vertical middle of the read-outs, which is also the middle of their hint areas (130 to 148).
constexpr int32_t kReadOutY = 139;
constexpr uint32_t kFrameGrey = 0x606060;
constexpr uint32_t kOutlineGrey = 0xA0A0A0;

// One read-out below the map; positions are relative to the window.
struct TReadOut {
    int32_t centreX;
    RECT hintArea;
    const char* name;
};
constexpr TReadOut kGold{70, {39, 130, 81, 148}, "Gold"};
constexpr TReadOut kTurn{122, {91, 130, 133, 148}, "Turn"};
constexpr TReadOut kPlayer{173, {142, 130, 184, 148}, "Player"};

// Right and bottom edges lie outside: the gold area takes x from 39 to 80, not 81.
bool Holds(const RECT& r, int32_t x, int32_t y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

}  // namespace

TSmallMapWindow::TSmallMapWindow(DXWin::TDXWindowSystem* windowSystem) : TOSKWindow(windowSystem, 0) {
    Constructing("TSmallMapWindow");
    SetPosition(kSmallMapX, 0);
    SetSize(kSmallMapWidth, kSmallMapHeight);
    OnPaint = DXWin::TPaintEvent(this, &TSmallMapWindow::PaintPanel);
    // Created without the visible flag, so the map stays hidden until SetScenario has a map to
    // fit.
    map_ = new DXWin::TDXControl(this, this, DXWin::cfEnabled);
    map_->Hint = "Map of terrain";
    map_->OnPaint = DXWin::TPaintEvent(this, &TSmallMapWindow::PaintMap);
    map_->OnMouseDown = DXWin::TMouseEvent(this, &TSmallMapWindow::MapMouseDown);
    map_->OnMouseUp = DXWin::TMouseEvent(this, &TSmallMapWindow::MapMouseUp);
    map_->OnMouseMove = DXWin::TMouseMoveEvent(this, &TSmallMapWindow::MapMouseMove);
    map_->OnUpdate = DXWin::TNotifyEvent(this, &TSmallMapWindow::UpdateHint);
}

void TSmallMapWindow::SetScenario(GameData::TScenario* scenario) {
    scenario_ = scenario;
    // A drag begun on the previous scenario must not scroll the new one.
    dragging_ = 0;
    if (!scenario || scenario->Width <= 0 || scenario->Height <= 0) {
        map_->Hide();
        return;
    }
    // The map's shape fitted into the box.
    const GameData::TMinimapSize size = GameData::FitMinimap(scenario->Width, scenario->Height);
    // Centres the fitted map in its box: one 20 pixels narrower than the box starts at 10 + 22 =
    // 32.
    const int32_t left = (kMinimapWidth - size.Width) / 2 + kMinimapLeft;
    const int32_t top = (kMinimapHeight - size.Height) / 2 + kMinimapTop;
    map_->SetBoundsRect(RECT{left, top, left + size.Width, top + size.Height});
    map_->Show();
}

// Also covers a missing scenario, so the mouse handlers may use scenario_ once this has returned
// true.
bool TSmallMapWindow::ViewerIsLocalHuman() const {
    return scenario_ && scenario_->ViewingPlayer && scenario_->ViewingPlayer->Controller == GameData::pcLocalHuman;
}

void TSmallMapWindow::PaintPanel(IDirectDrawSurface7* surface, const RECT& rect) {
    GameData::TPlayer* onTurn = scenario_ ? scenario_->GetPlayerOnTurn() : nullptr;
    if (!onTurn) return;
    if (Gfx::TSprite* panel = GlobalSprite(kSmallMapSprite)) panel->Draw(surface, 0, rect.left, rect.top, &rect);
    Gfx::TFont* font = GlobalFont(kReadOutFont);
    if (!font) return;
    const int32_t y = rect.top + kReadOutY - font->Height() / 2;
    Gfx::DrawTextCentered(font, surface, rect.left + kGold.centreX, y, std::to_string(onTurn->Gold), 0);
    Gfx::DrawTextCentered(font, surface, rect.left + kTurn.centreX, y, std::to_string(scenario_->Turn), 0);
    Gfx::DrawTextCentered(font, surface, rect.left + kPlayer.centreX, y, std::to_string(scenario_->PlayerOnTurn), 0);
}

// Scales the view from map pixels, 40 to a tile, down to the control. On a map 100 tiles wide
// (4000 pixels) shown 100 wide, an origin of 1000 and a view of 800 give x0 = 25 and w = 21.
RECT TSmallMapWindow::Outline() const {
    if (!scenario_ || scenario_->Width <= 0 || scenario_->Height <= 0) return RECT{};
    const int64_t cw = map_->Width, ch = map_->Height;
    const int64_t mapW = int64_t(scenario_->Width) * 40, mapH = int64_t(scenario_->Height) * 40;
    int64_t x0 = scenario_->ViewOriginX * cw / mapW, y0 = scenario_->ViewOriginY * ch / mapH;
    // The added pixel keeps the outline from becoming empty when a small view rounds down to 0.
    int64_t w = scenario_->ViewWidth * cw / mapW + 1, h = scenario_->ViewHeight * ch / mapH + 1;
    // Pushes the outline back inside: on the same map an origin of 3200 gives 80, and 80 + 21
    // would pass 100, so x0 becomes 79.
    x0 = std::min(x0, cw - w);
    y0 = std::min(y0, ch - h);
    // x0 is negative here when the view is wider than the map or starts before it; the outline
    // then spans the full width.
    if (x0 < 0) x0 = 0, w = cw;
    if (y0 < 0) y0 = 0, h = ch;
    return RECT{int32_t(x0), int32_t(y0), int32_t(x0 + w), int32_t(y0 + h)};
}

void TSmallMapWindow::PaintMap(IDirectDrawSurface7* surface, const RECT& rect) {
    if (!scenario_) return;
    const int32_t cw = map_->Width, ch = map_->Height;
    const uint32_t grey = Gfx::ColorToPixel(kFrameGrey);
    // Frame lines are drawn just outside the control, and only along sides where the map leaves
    // part of the box free. The horizontal ones are two pixels longer to close the corners.
    if (ch < kMinimapHeight) {
        Gfx::GfxFillRect(surface, rect.left - 1, rect.top - 1, cw + 2, 1, grey, nullptr);
        Gfx::GfxFillRect(surface, rect.left - 1, rect.bottom, cw + 2, 1, grey, nullptr);
    }
    if (cw < kMinimapWidth) {
        Gfx::GfxFillRect(surface, rect.left - 1, rect.top, 1, ch, grey, nullptr);
        Gfx::GfxFillRect(surface, rect.right, rect.top, 1, ch, grey, nullptr);
    }
    GameData::TPlayer* viewer = scenario_->ViewingPlayer;
    if (!viewer) {
        Gfx::GfxFillRect(surface, rect.left, rect.top, cw, ch, 0, nullptr);
        return;
    }
    // The scenario's picture of the map as it is, at the corner (it is made
    // at the minimap's size), and the fog stretched over the whole minimap.
    if (scenario_->Thumbnail.Width() > 0) scenario_->Thumbnail.Draw(surface, 0, rect.left, rect.top);
    // The fog goes over the picture and below the outline, so the outline stays visible on
    // unexplored ground.
    if (viewer->Fog && viewer->Fog->Minimap) viewer->Fog->Minimap->DrawStretched(surface, 0, rect, nullptr, true);
    const RECT o = Outline();
    const uint32_t outline = Gfx::ColorToPixel(kOutlineGrey);
    const int32_t x = rect.left + o.left, y = rect.top + o.top, w = o.right - o.left, h = o.bottom - o.top;
    Gfx::GfxFillRect(surface, x, y, w, 1, outline, &rect);
    Gfx::GfxFillRect(surface, x, y + h - 1, w, 1, outline, &rect);
    Gfx::GfxFillRect(surface, x, y, 1, h, outline, &rect);
    Gfx::GfxFillRect(surface, x + w - 1, y, 1, h, outline, &rect);
}

// Scrolls the map window so that the point under the mouse becomes the middle of its view. Both
// the viewing player and the player on turn must be local humans, and the scenario must not be
// busy; otherwise no drag starts.
void TSmallMapWindow::MapMouseDown(DXWin::TDXMouseButton button, DXWin::TDXShiftState, int32_t x, int32_t y) {
    if (!ViewerIsLocalHuman() || button != DXWin::mbLeft) return;
    GameData::TPlayer* onTurn = scenario_->GetPlayerOnTurn();
    if (!onTurn || onTurn->Controller != GameData::pcLocalHuman || scenario_->IsBusy()) return;
    TMapWindow* mapWindow = Game ? Game->MapWindow : nullptr;
    if (!mapWindow || map_->Width <= 0 || map_->Height <= 0) return;
    dragging_ = 1;
    const RECT& view = mapWindow->ViewRect;
    const int64_t viewW = int64_t(view.right) - view.left, viewH = int64_t(view.bottom) - view.top;
    // Turns the position into map pixels and steps back half a view to get its left edge: x = 50
    // on a control 100 wide, for 100 tiles and a view of 600, gives 2000 - 300 = 1700.
    const int64_t px = int64_t(x) * scenario_->Width * 40 / map_->Width - viewW / 2;
    const int64_t py = int64_t(y) * scenario_->Height * 40 / map_->Height - viewH / 2;
    // Keeps the narrowing to 32 bits in range and leaves the receiver room to add to the value.
    mapWindow->ScrollTo(int32_t(std::clamp<int64_t>(px, INT32_MIN / 2, INT32_MAX / 2)),
                        int32_t(std::clamp<int64_t>(py, INT32_MIN / 2, INT32_MAX / 2)));
}

void TSmallMapWindow::MapMouseUp(DXWin::TDXMouseButton button, DXWin::TDXShiftState, int32_t, int32_t) {
    if (ViewerIsLocalHuman() && button == DXWin::mbLeft) dragging_ = 0;
}

void TSmallMapWindow::MapMouseMove(DXWin::TDXShiftState shift, int32_t x, int32_t y) {
    // A move during a drag is handled as a new press, so the turn and busy checks are repeated at
    // each step.
    if (ViewerIsLocalHuman() && dragging_) MapMouseDown(DXWin::mbLeft, shift, x, y);
}

void TSmallMapWindow::UpdateHint(DXWin::TDXControl*) {
    GameData::TPlayer* onTurn = scenario_ ? scenario_->GetPlayerOnTurn() : nullptr;
    if (!onTurn || !DXApp::Application) return;
    // The read-out areas belong to the window, so the mouse is converted to its coordinates
    // although the event comes from the map control.
    const POINT p = ScreenToClient(POINT{DXApp::Application->MouseX, DXApp::Application->MouseY});
    // Stays empty outside the three areas, which clears the window's hint there.
    AnsiString hint;
    if (Holds(kGold.hintArea, p.x, p.y)) hint = Format("%s: %d", kGold.name, static_cast<int>(onTurn->Gold));
    else if (Holds(kTurn.hintArea, p.x, p.y)) hint = Format("%s: %d", kTurn.name, static_cast<int>(scenario_->Turn));
    else if (Holds(kPlayer.hintArea, p.x, p.y))
        hint = Format("%s: %d", kPlayer.name, static_cast<int>(scenario_->PlayerOnTurn));
    if (Hint != hint) Hint = hint;
}

}  // namespace Main
