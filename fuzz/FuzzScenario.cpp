// Scenario streams (files and save games) over fixed resources: the shared
// world's game-wide data and a "scenario" archive with doodle prototypes and
// sprites, a picture list and a background. An accepted stream is ticked,
// drawn as the map window draws it (a frame from scratch, then one after a
// scroll and more ticks, which must show what a drawing from scratch shows),
// saved and read back; a stream saved from a loaded scenario reads back to
// the same bytes.
#include <cstring>

#include "fuzz/FuzzSpriteDraw.h"
#include "fuzz/FuzzWorld.h"
#include "tests/world/MapViewPaint.h"
#include "world/Scenario.h"

namespace {

std::vector<uint8_t> Saved(const GameData::TScenario& scenario) {
    TMemoryStream stream;
    scenario.SaveToStream(stream);
    return stream.Bytes();
}

void Reload(GameData::TScenario& scenario, const std::vector<uint8_t>& bytes) {
    TMemoryStream stream(bytes.data(), bytes.size());
    scenario.LoadFromStream(stream);
}

std::vector<uint8_t> Pixels(IDirectDrawSurface7& surface) {
    TDDSurfaceDesc d;
    if (surface.Lock(nullptr, d, DDLOCK_WAIT) != DD_OK) __builtin_trap();
    std::vector<uint8_t> out(size_t(d.width) * 2 * d.height);
    for (uint32_t y = 0; y < d.height; ++y)
        std::memcpy(&out[size_t(y) * d.width * 2], static_cast<uint8_t*>(d.surface) + int64_t(y) * d.pitch,
                    size_t(d.width) * 2);
    surface.Unlock(nullptr);
    return out;
}

// Two map-window frames with the side on turn viewing (fog on): from
// scratch, then incrementally after a scroll and two more ticks.
void DrawFrames(GameData::TScenario& scenario) {
    D3DFrame::TD3DFramework& fw = fuzz::SpriteScreen();
    static const DDSurfacePtr view = fw.CreateOffscreenSurface(800, 600, DDSCAPS_3DDEVICE);
    static const DDSurfacePtr whole = fw.CreateOffscreenSurface(800, 600, DDSCAPS_3DDEVICE);
    IDirectDrawSurface7* back = fw.BackBuffer().get();
    scenario.ViewingPlayer = scenario.GetPlayerOnTurn();
    scenario.SetViewOrigin(scenario.ViewOriginX, scenario.ViewOriginY);
    fw.Device()->BeginScene();
    worldtest::PaintMapView(scenario, view.get(), back, true, true);
    scenario.SetViewOrigin(scenario.ViewOriginX + 13, scenario.ViewOriginY + 7);
    scenario.Tick(2000);
    scenario.Tick(2010);
    worldtest::PaintMapView(scenario, view.get(), back, false, true);
    D3DFrame::ClearSurface(whole.get());
    const RECT rect{0, 0, scenario.ViewWidth, scenario.ViewHeight};
    scenario.Draw(whole.get(), scenario.ViewOriginX, GameData::TScenario::kDrawAll, rect, scenario.ViewOriginY);
    fw.Device()->EndScene();
    if (Pixels(*view) != Pixels(*whole)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::SpriteScreen();
    fuzz::SharedWorld();
    fuzz::OpenScenarioArchive();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    GameData::TScenario scenario;
    try {
        TMemoryStream stream(data, size);
        scenario.LoadFromStream(stream);
    } catch (const Exception&) {
        return 0;
    }
    for (int32_t t = 1; t <= 20; ++t) scenario.Tick(t * 10);
    DrawFrames(scenario);
    const std::vector<uint8_t> ticked = Saved(scenario);
    // What the loading steps change (sight, repairs) settles in one load.
    Reload(scenario, ticked);
    const std::vector<uint8_t> once = Saved(scenario);
    Reload(scenario, once);
    if (Saved(scenario) != once) __builtin_trap();
    return 0;
}
