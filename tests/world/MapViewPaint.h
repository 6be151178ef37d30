// The map window's frame as the game controller paints it, for tests and
// benchmarks that need a whole map-view frame on the screen.
#pragma once

#include "engine/D3DFrame/D3DFrame.h"
#include "engine/Gfx/Geometry.h"
#include "world/Scenario.h"

namespace worldtest {

// The map view brought up to date in the off-screen surface (from scratch
// with force) and copied to the screen; then onto the screen the spell
// effect, the weather, the fog (when on; through the scenario's fogged view),
// a black strip of 230 pixels right
// of the map over the map's pixel height, and the over-layer. The view is
// the scenario's origin and size at the screen's top-left.
inline void PaintMapView(GameData::TScenario& s, IDirectDrawSurface7* offscreen, IDirectDrawSurface7* screen,
                         bool force, bool fog) {
    const RECT rect{0, 0, s.ViewWidth, s.ViewHeight};
    const int32_t x = s.ViewOriginX, y = s.ViewOriginY;
    s.DrawIncremental(offscreen, x, force, GameData::TScenario::kDrawAll, rect, y);
    if (fog) {
        s.DrawViewUnderFog(screen, offscreen, rect, rect, x, y);
    } else {
        RECT whole = rect;
        screen->Blt(&whole, offscreen, &rect, DDBLT_WAIT, nullptr);
        s.DrawSpellEffect(screen, x, rect, y);
        s.DrawWeather(screen, x, rect, y);
    }
    const int32_t right = s.Width * GameData::kSquareSize - x;
    RECT strip{right, 0, right + 230, s.Height * GameData::kSquareSize};
    if (Gfx::Intersect(strip, rect)) {
        TDDBltFx fx;
        fx.fillColor = 0;
        screen->Blt(&strip, static_cast<IDirectDrawSurface7*>(nullptr), nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
    }
    s.DrawOverLayer(screen, x, rect, y);
}

}  // namespace worldtest
