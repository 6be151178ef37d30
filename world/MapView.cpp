// The map view: the scenario's display surfaces.
#include "engine/D3DFrame/D3DFrame.h"
#include "world/Scenario.h"

namespace GameData {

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
