// The map view: the view origin and its glide, the fog overlay and the
// scenario's display surfaces.
#include <algorithm>

#include "engine/D3DFrame/D3DFrame.h"
#include "engine/Gfx/Sprite.h"
#include "world/Fog.h"
#include "world/Player.h"
#include "world/Scenario.h"

namespace GameData {

namespace {

constexpr int64_t kSidePanelWidth = 230;  // pixels the panels cover right of the map view

int32_t ClampTo(int64_t v, int64_t most) {
    const int64_t r = v < most ? std::max<int64_t>(v, 0) : most;
    return int32_t(std::clamp<int64_t>(r, INT32_MIN, INT32_MAX));
}

}  // namespace

void TScenario::ClampViewOrigin(int32_t& x, int32_t& y) const {
    x = ClampTo(x, int64_t(Width) * kSquareSize - ViewWidth + kSidePanelWidth);
    y = ClampTo(y, int64_t(Height) * kSquareSize - ViewHeight);
}

void TScenario::SetViewOrigin(int32_t x, int32_t y) {
    ClampViewOrigin(x, y);
    ViewOriginX = ScrollTargetX = x;
    ViewOriginY = ScrollTargetY = y;
    ScrollStepsLeft = 0;
}

void TScenario::ScrollTo(int32_t x, int32_t y, int32_t frames) {
    if (frames <= 0) return SetViewOrigin(x, y);
    ClampViewOrigin(x, y);
    ScrollTargetX = x;
    ScrollTargetY = y;
    ScrollStepsLeft = frames;
}

void TScenario::StepScroll() {
    if (ScrollStepsLeft <= 0) return;
    ViewOriginX = int32_t(ViewOriginX + (int64_t(ScrollTargetX) - ViewOriginX) / ScrollStepsLeft);
    ViewOriginY = int32_t(ViewOriginY + (int64_t(ScrollTargetY) - ViewOriginY) / ScrollStepsLeft);
    --ScrollStepsLeft;
}

void TScenario::DrawFog(IDirectDrawSurface7* surface, int32_t viewX, const RECT& rect, int32_t viewY) const {
    if (!surface || !ViewingPlayer || !ViewingPlayer->Fog) return;
    const TFog& fog = *ViewingPlayer->Fog;
    const int64_t width = int64_t(rect.right) - rect.left, height = int64_t(rect.bottom) - rect.top;
    const int64_t firstX = std::max<int64_t>(viewX / kSquareSize, 0);
    const int64_t lastX = std::min<int64_t>(Width - 1, (viewX + width - 1) / kSquareSize);
    const int64_t firstY = std::max<int64_t>(viewY / kSquareSize, 0);
    const int64_t lastY = std::min<int64_t>(Height - 1, (viewY + height - 1) / kSquareSize);
    for (int64_t y = firstY; y <= lastY; ++y)
        for (int64_t x = firstX; x <= lastX; ++x) {
            Gfx::TSprite* tiles[2] = {};
            fog.GetEdgeTiles(int32_t(x), int32_t(y), tiles[0], tiles[1]);
            const int32_t px = int32_t(x * kSquareSize + rect.left - viewX);
            const int32_t py = int32_t(y * kSquareSize + rect.top - viewY);
            for (Gfx::TSprite* tile : tiles)
                if (tile) tile->Draw(surface, 0, px, py, &rect);
        }
}

void TScenario::ReleaseSurfaces() {
    WeatherSurface.reset();
    DoodleSprites.ReleaseSurfaces();
}

void TScenario::CreateSurfaces() {
    const D3DFrame::TD3DFramework* display = D3DFrame::D3DFramework;
    if (!display || !display->DirectDraw()) return;
    WeatherSurface.reset();
    WeatherSurface = D3DFrame::D3DFramework->CreateOffscreenSurface(kWeatherSpace, kWeatherSpace, 0);
    TDDColorKey key;
    WeatherSurface->SetColorKey(DDCKEY_SRCBLT, &key);
    DoodleSprites.RecreateSurfaces();
}

void TScenario::RestoreSprites() { DoodleSprites.RestoreSurfaces(); }

}  // namespace GameData
