// Whole frames of the map screen on the sample data, as the game draws them
// (the back buffer cleared, every window, then the message log): the map
// with its fog and objects, the group panel with Aldric's vanguard selected,
// the small map, the button bar, the read-outs and four lines of the log;
// each beside a plain copy of 960,000 bytes (an 800 x 600 frame of 16-bit
// pixels twice over) in the same loop, counter "x_copy". The frames: drawn
// from scratch (every kept picture dropped), after a 10-pixel scroll with the
// groups in view moving 2 pixels, and unchanged; each without weather
// (rain:0) and in full rain (rain:1); on the sample scenario (map:0) and on
// the sample grown to 128 x 128 squares (map:1).
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "bench/Paired.h"
#include "engine/D3DFrame/D3DFrame.h"
#include "engine/DXApp/DXApp.h"
#include "engine/Data/DataPath.h"
#include "engine/Data2/Data2.h"
#include "tools/kit/GameData.h"
#include "tools/kit/GfxWriter.h"
#include "ui/game/Game.h"
#include "ui/game/GameWindows.h"
#include "ui/game/SmallMap.h"
#include "world/Group.h"
#include "world/Player.h"
#include "world/Scenario.h"

namespace {

using namespace GameData;

// An opaque 160 x 160 background tile of the grown map.
std::unique_ptr<Gfx::TSprite> Tile(uint32_t seed) {
    kit::TArgbImage p(kBackgroundTileSize, kBackgroundTileSize);
    for (int y = 0; y < p.Height; ++y)
        for (int x = 0; x < p.Width; ++x)
            p.At(x, y) = 0xFF000000u | ((seed * 2654435761u + uint32_t(x / 8) * 40503u + uint32_t(y / 8) * 9973u) & 0x70A050);
    const std::vector<uint8_t> bytes = kit::EncodeGfx(p, kit::TGfxOptions{});
    auto sprite = std::make_unique<Gfx::TSprite>(Gfx::kSpriteConvert);
    TMemoryStream stream(bytes.data(), bytes.size());
    sprite->LoadFromStream(stream);
    sprite->CreateSurfaces();
    return sprite;
}

struct SampleMapScreen {
    explicit SampleMapScreen(bool grown) {
        kit::UseGameDisplay();
        fw = D3DFrame::D3DFramework;
        DXApp::Application = &app;
        app.MouseX = 300;  // over the map, away from its edges
        app.MouseY = 300;
        Data::InitDataPath(std::string(OST_SAMPLE_DATA_DIR) + "/");
        Data2::OpenArchives();
        Data2::CreateMainData();
        Data2::CreateGlobalData();
        Main::WindowSystem = new DXWin::TDXWindowSystem;
        Main::CreateGame();
        Main::TGame& game = *Main::Game;
        std::unique_ptr<TStream> stream = Data2::ScenarioArchive->Open("sample.scn");
        game.Scenario = std::make_unique<TScenario>();
        game.Scenario->LoadFromStream(*stream);
        s = game.Scenario.get();
        if (grown) {
            // The same objects in the top-left corner of a 128 x 128 map of
            // 32 x 32 background tiles.
            s->SetMapSize(kMaxMapSide, kMaxMapSide);
            s->Background.Tiles.clear();
            s->Background.Columns = s->Background.Rows = kMaxMapSide * kSquareSize / kBackgroundTileSize;
            for (uint32_t i = 0; i < uint32_t(s->Background.Columns * s->Background.Rows); ++i)
                s->Background.Tiles.push_back(Tile(i));
            s->RefreshMapLayers();
        }
        s->Turn = 1;
        s->PlayerOnTurn = 1;
        s->ViewingPlayer = s->Players[1];
        s->ResetFog();
        s->RefreshAllSight();
        s->RefreshOccupancy();
        group = s->FindGroupAt(6, 8, nullptr);
        if (!group) return;
        s->Players[1]->SelectObject(group);
        s->Players[1]->SetResult(crDone);
        game.Active = 1;
        game.SetWindowsScenario(s);
        game.ShowGameWindows();
        for (const char* line : {"Welcome to Ostrakand.", "Aldric's vanguard stands at the ford.",
                                 "Rain is coming from the west.", "Turn 1 of side 1."})
            game.AddMessage(line);
        // The view on the vanguard, and the panel slid in.
        game.MapWindow->CenterOn(group->X, group->Y, 0, false);
        for (int i = 0; i < 200; ++i) {
            ++app.UpdateCount;
            app.ElapsedTime += 10;
            Main::WindowSystem->Update();
        }
        originX = s->ViewOriginX;
        originY = s->ViewOriginY;
        for (TMapObject* o : s->MapObjects)
            if (auto* g = dynamic_cast<TGroup*>(o); g && g->X >= originX - 100 && g->X < originX + 900 &&
                                                     g->Y >= originY - 100 && g->Y < originY + 700)
                movers.push_back(g);
        s->SetWeather(wkRain);
        for (int i = 0; i < 1200; ++i) {
            ++s->UpdateCounter;
            s->StepWeatherRain();
        }
        rain = s->ActiveRain;
    }
    ~SampleMapScreen() {
        Main::FreeGame();
        Main::FreeWindowSystem();
        Data2::FreeGlobalData();
        Data2::FreeMainData();
        Data2::CloseArchives();
        DXApp::Application = nullptr;
    }

    // One frame as the game's render callback draws it, without the present.
    void Draw() { drawn = Main::DrawFrame(*fw); }

    TFrameDrawn drawn;

    D3DFrame::TD3DFramework* fw = nullptr;
    DXApp::TDXApplication app;
    TScenario* s = nullptr;
    TGroup* group = nullptr;
    std::vector<TGroup*> movers;
    int32_t originX = 0, originY = 0, rain = 0;
};

// The screen of the case's map (the game and its windows are the program's
// own, so one screen stands at a time).
SampleMapScreen* Screen(benchmark::State& state) {
    static std::unique_ptr<SampleMapScreen> screen;
    static bool screenGrown = false;
    const bool grown = state.range(1) != 0;
    if (screen && screenGrown != grown) screen.reset();
    if (!screen) screen = std::make_unique<SampleMapScreen>(grown);
    screenGrown = grown;
    if (!screen->group || screen->movers.empty() || !screen->rain) {
        state.SkipWithError("the sample's map screen did not come up");
        return nullptr;
    }
    screen->s->ActiveRain = state.range(0) ? screen->rain : 0;
    screen->s->SetViewOrigin(screen->originX, screen->originY);
    Main::Game->MapWindow->Invalidate();
    screen->Draw();
    return screen.get();
}

void FromScratch(benchmark::State& state) {
    SampleMapScreen* m = Screen(state);
    if (!m) return;
    bench::RunBesideFrameCopy(state, [m] {
        Main::Game->MapWindow->Invalidate();
        m->fw->BackBuffer()->ForgetFrame();
        m->Draw();
    });
}

void Scrolled(benchmark::State& state) {
    SampleMapScreen* m = Screen(state);
    if (!m) return;
    int32_t frame = 0;
    bench::RunBesideFrameCopy(state, [&] {
        // Back and forth by 10 pixels; each group in view steps 2 pixels.
        const int32_t dx = frame++ / 20 % 2 ? -10 : 10;
        m->s->SetViewOrigin(m->s->ViewOriginX + dx, m->s->ViewOriginY);
        for (size_t i = 0; i < m->movers.size(); ++i) {
            TGroup* g = m->movers[i];
            m->s->MoveMapObject(m->s->IndexOfMapObject(g), int16_t(g->X + (i % 2 ? dx / 5 : 0)),
                                int16_t(g->Y + (i % 2 ? 0 : dx / 5)));
        }
        m->Draw();
    });
}

void Unchanged(benchmark::State& state) {
    SampleMapScreen* m = Screen(state);
    if (!m) return;
    bench::RunBesideFrameCopy(state, [m] { m->Draw(); });
}

void Cases(benchmark::internal::Benchmark* b) {
    b->ArgNames({"rain", "map"})->ArgsProduct({{0, 1}, {0, 1}})->UseManualTime()->Unit(benchmark::kMicrosecond);
}

}  // namespace

BENCHMARK(FromScratch)->Name("map screen frame, drawn from scratch")->Apply(Cases);
BENCHMARK(Scrolled)->Name("map screen frame, 10-pixel scroll, groups moving")->Apply(Cases);
BENCHMARK(Unchanged)->Name("map screen frame, unchanged")->Apply(Cases);
