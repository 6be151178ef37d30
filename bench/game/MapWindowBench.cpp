// The map window on a 128 x 128 map: a whole paint of the view drawn from
// scratch with a 30-step path of arrows (20 of them on the screen) and the
// spell-range ring, beside a blit of an 800 x 600 surface onto the back buffer (counter
// "x_blit"); and one update of the window with the pointer over a square 30
// steps away (the target evaluated, its path found, the cursor and hint
// set), beside the scenario's path search to that square alone (counter
// "x_path"). Both run in the same loop as their reference.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/Paired.h"
#include "bench/game/Sprites.h"
#include "engine/D3DFrame/D3DFrame.h"
#include "engine/DXApp/DXApp.h"
#include "engine/Data2/Data2.h"
#include "engine/Gfx/Sprite.h"
#include "tools/kit/GameData.h"
#include "tools/kit/GfxWriter.h"
#include "ui/game/Game.h"
#include "world/Group.h"
#include "world/Player.h"
#include "world/Scenario.h"
#include "world/Unit.h"

namespace {

using namespace GameData;

std::unique_ptr<Gfx::TSprite> Arrow(uint32_t colour) { return benchgame::SolidSprite(24, 24, colour, 12, 12); }

struct MapScreen {
    MapScreen() {
        kit::UseGameDisplay();
        fw = D3DFrame::D3DFramework;
        DXApp::Application = &app;
        Data2::GlobalData = global.get();
        global->GameRules[Data2::HeightDiffMild] = 20;
        global->GameRules[Data2::HeightDiffSteep] = 40;
        global->GameRules[Data2::HeightDiffBlocked] = 80;
        global->GameRules[Main::kPathMarginRule] = 4;
        for (int i = 0; i < 3; ++i) {
            arrows.push_back(Arrow(0x20C020u << i));
            global->Sprites[Main::kPathArrowSprite + i] = arrows.back().get();
        }
        TSpellPrototype spell{};
        spell.ID = 1;
        spell.Usage = 1;
        spell.TargetFlags = 1;
        global->SpellPrototypes.Add(spell);

        Main::WindowSystem = &ws;
        Main::Game = &game;
        game.Scenario = std::make_unique<TScenario>();
        s = game.Scenario.get();
        s->SetMapSize(128, 128);
        s->RefreshMapLayers();
        s->Players.Add(new TPlayer(s));
        s->PlayerOnTurn = 0;
        s->ViewingPlayer = s->Players[0];
        group = new TGroup(s);
        group->Owner = 0;
        group->X = 2 * 40 + 20;
        group->Y = 7 * 40 + 20;
        s->AddMapObject(group);
        auto* unit = new TUnit();
        unit->Base.HITPOINTS = unit->Base.HITPOINTSBASE = 10;
        unit->Base.LEVEL = 3;
        unit->Base.ACTIONPOINTS = 20;
        unit->UpdateStats();
        group->AddUnit(unit, true, true, false);
        s->Players[0]->SelectObject(group);
        s->Players[0]->SetResult(crDone);
        s->SetViewOrigin(0, 0);

        game.MapWindow = new Main::TMapWindow(&ws);
        map = game.MapWindow;
        map->SetScenario(s);
        map->Show();
        app.MouseX = 400;
        app.MouseY = 300;
        frame = fw->CreateOffscreenSurface(800, 600, 0);
    }
    ~MapScreen() {
        Main::Game = nullptr;
        Main::WindowSystem = nullptr;
        Data2::GlobalData = nullptr;
        DXApp::Application = nullptr;
    }

    D3DFrame::TD3DFramework* fw = nullptr;
    DXApp::TDXApplication app;
    std::unique_ptr<Data2::TGlobalData> global = std::make_unique<Data2::TGlobalData>(Data2::TGlobalData::TEmpty{});
    std::vector<std::unique_ptr<Gfx::TSprite>> arrows;
    DXWin::TDXWindowSystem ws;
    Main::TGame game;
    TScenario* s = nullptr;
    TGroup* group = nullptr;
    Main::TMapWindow* map = nullptr;
    DDSurfacePtr frame;
};

void PaintWithPathAndRing(benchmark::State& state) {
    MapScreen m;
    // The path to the square 30 steps right of the group, beyond the screen's edge.
    GameData::TMapObject* target = nullptr;
    int32_t sx = 0, sy = 0;
    m.map->EvaluateTarget((2 + 30) * 40 + 20, m.group->Y, target, sx, sy);
    m.game.ArmedSpell = 1;
    m.game.CasterSlot = 0;
    if (m.map->PathLength != 30) {
        state.SkipWithError("no 30-step path");
        return;
    }
    IDirectDrawSurface7* back = m.fw->BackBuffer().get();
    const RECT screen{0, 0, 800, 600};
    bench::TPaired paired;
    for (auto _ : state)
        paired.Run(
            state,
            [&] {
                m.fw->Device()->BeginScene();
                m.map->Invalidate();
                m.map->PaintMap(back, screen);
                m.fw->Device()->EndScene();
            },
            [&] { back->Blt(&screen, m.frame.get(), nullptr, DDBLT_WAIT, nullptr); });
    state.counters["x_blit"] = paired.Ratio();
}
BENCHMARK(PaintWithPathAndRing)->Name("map window paint from scratch, 30-step path and range ring")->UseManualTime()->Unit(benchmark::kMicrosecond);

void UpdateBesidePathSearch(benchmark::State& state) {
    MapScreen m;
    // The pointer over the square 30 steps right of the group.
    m.s->SetViewOrigin((2 + 30) * 40 + 20 - 500, 0);
    m.app.MouseX = 500;
    bench::TPaired paired;
    const int32_t gx = m.group->SquareX(), gy = m.group->SquareY();
    int32_t steps = 0;
    for (auto _ : state)
        paired.Run(
            state, [&] { m.map->UpdateMap(m.map); },
            [&] { steps = m.s->FindPath(gx, gy, gx + 30, gy, *m.group); });
    if (m.map->PathLength != 30 || steps != 30) state.SkipWithError("no 30-step path");
    state.counters["x_path"] = paired.Ratio();
}
BENCHMARK(UpdateBesidePathSearch)->Name("map window update, pointer 30 steps away, 128 x 128")->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
