// One frame of the fight window mid-round: the backdrop copied from the map
// window's surface, six fighters in depth order, three attack arrows drawn
// along their lines and the selection ring, beside the copy of the 800 x 600
// backdrop alone (960,000 bytes, counter "x_copy"), both in the same loop.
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
#include "ui/game/FightWindow.h"
#include "ui/game/Game.h"
#include "world/Group.h"
#include "world/Player.h"
#include "world/Scenario.h"
#include "world/Unit.h"

namespace {

using namespace GameData;

// Builds a fight between two groups of three and freezes it in the middle of a round. The
// benchmark calls DrawContents directly with no game update between frames, so the same picture is
// drawn each time.
struct FightScreen {
    FightScreen() {
        kit::UseGameDisplay();
        fw = D3DFrame::D3DFramework;
        DXApp::Application = &app;
        Data2::GlobalData = global.get();
        arrow = benchgame::SolidSprite(64, 16, 0xD03020, 0, 8, true);
        // The global data and the units get plain pointers; arrow and fighter keep ownership and
        // must outlive their use in drawing.
        global->Sprites[Main::kAttackArrowSprite] = arrow.get();
        fighter = benchgame::SolidSprite(48, 56, 0x806040, 24, 48);
        Main::WindowSystem = &ws;
        Main::Game = &game;
        game.Scenario = std::make_unique<TScenario>();
        s = game.Scenario.get();
        s->SetMapSize(16, 16);
        s->RefreshMapLayers();
        // One player for each side; the groups below use the same index as their owner.
        for (int i = 0; i < 2; ++i) s->Players.Add(new TPlayer(s));
        s->PlayerOnTurn = 0;
        s->ViewingPlayer = s->Players[0];
        for (int side = 0; side < 2; ++side) {
            groups[side] = new TGroup(s);
            groups[side]->Owner = uint8_t(side);
            // The middle of a 40 pixel square: side 0 stands at (100, 100), side 1 at (140, 100),
            // which are the neighbouring squares (2, 2) and (3, 2).
            groups[side]->X = int16_t((2 + side) * 40 + 20);
            groups[side]->Y = 2 * 40 + 20;
            s->AddMapObject(groups[side]);
            for (int i = 0; i < 3; ++i) {
                auto* unit = new TUnit();
                unit->Base.HITPOINTS = unit->Base.HITPOINTSBASE = 10;
                unit->Base.ACTIONPOINTS = 20;
                // The values above are set in Base, so the unit's stats are brought up to date
                // from it before the unit joins its group.
                unit->UpdateStats();
                groups[side]->AddUnit(unit, true, true, false);
            }
        }
        // The fight's backdrop is copied from this window's surface, so the window needs its
        // scenario and surfaces before a frame is drawn.
        game.MapWindow = new Main::TMapWindow(&ws);
        game.MapWindow->SetScenario(s);
        game.MapWindow->RecreateSurfaces();
        fight = new Main::TFightDialog(&ws);
        fight->StartGroupFight(*groups[0], *groups[1]);
        // Every fighter shows the same sprite, held by the benchmark.
        for (TGroup* g : groups)
            for (TUnit* u : g->Units)
                if (u)
                    for (int d = 0; d < 8; ++d) u->Sprites[ussFightStand][d] = fighter.get();
        // Fighters 0, 1 and 2 attack slots 3, 4 and 5, one arrow for each pair.
        for (int i = 0; i < 3; ++i) fight->Context.SetAttackCommand(i, 3 + i);
        fight->Phase = 9;
        // A selected slot is needed for the selection ring to be part of the frame.
        fight->SelectedSlot = 0;
        frame = fw->CreateOffscreenSurface(800, 600, 0);
    }
    ~FightScreen() {
        // Takes the shared sprite back from the units while it still exists, so that none points
        // at it when the game and then the sprites are destroyed after this body. Empty slots are
        // skipped here as in the constructor.
        for (TGroup* g : groups)
            for (TUnit* u : g->Units)
                if (u)
                    for (int d = 0; d < 8; ++d) u->Sprites[ussFightStand][d] = nullptr;
        Main::Game = nullptr;
        Main::WindowSystem = nullptr;
        Data2::GlobalData = nullptr;
        DXApp::Application = nullptr;
    }

    D3DFrame::TD3DFramework* fw = nullptr;
    DXApp::TDXApplication app;
    std::unique_ptr<Data2::TGlobalData> global = std::make_unique<Data2::TGlobalData>(Data2::TGlobalData::TEmpty{});
    std::unique_ptr<Gfx::TSprite> arrow, fighter;
    DXWin::TDXWindowSystem ws;
    Main::TGame game;
    TScenario* s = nullptr;
    TGroup* groups[2] = {};
    Main::TFightDialog* fight = nullptr;
    DDSurfacePtr frame;
};

void FightFrameBesideTheBackdropCopy(benchmark::State& state) {
    FightScreen f;
    // Without the map surface there would be no backdrop to copy, and the frame would look cheaper
    // than it is.
    if (!f.game.MapWindow->RenderTarget()) {
        state.SkipWithError("no map surface");
        return;
    }
    IDirectDrawSurface7* back = f.fw->BackBuffer().get();
    const RECT screen{0, 0, 800, 600};
    bench::TPaired paired;
    for (auto _ : state)
        paired.Run(
            state,
            [&] {
                // The scene's opening and closing are timed with the frame, as drawing the arrows
                // and the ring belongs inside a scene.
                f.fw->Device()->BeginScene();
                f.fight->DrawContents(back, screen);
                f.fw->Device()->EndScene();
            },
            [&] { back->Blt(&screen, f.frame.get(), nullptr, DDBLT_WAIT, nullptr); });
    state.counters["x_copy"] = paired.Ratio();
}
BENCHMARK(FightFrameBesideTheBackdropCopy)->Name("fight window frame mid-round, six fighters, three arrows")->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
