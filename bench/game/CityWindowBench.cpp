// Frames of the city screen on the sample data: Aldric's group in Highmoor,
// the whole overview (city view, title, merchant buttons, the three grids
// with the garrison's two rows) and the mage's page (room, portrait, four
// rows of spells, the group), each beside the copy of an 800 x 600 backdrop
// (960,000 bytes, counter "x_copy") in the same loop.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/Paired.h"
#include "engine/D3DFrame/D3DFrame.h"
#include "engine/DXApp/DXApp.h"
#include "engine/Data/DataPath.h"
#include "engine/Data2/Data2.h"
#include "tools/kit/GameData.h"
#include "ui/game/CityWindow.h"
#include "ui/game/Game.h"
#include "world/City.h"
#include "world/Group.h"
#include "world/Player.h"
#include "world/Scenario.h"

namespace {

// Starts the game on the sample data and opens the city screen once, so that Run times nothing but
// drawing. A failed setup does not throw: it leaves city or backdrop null or the window closed,
// which Run turns into a benchmark error.
struct SampleCity {
    SampleCity() {
        kit::UseGameDisplay();
        fw = D3DFrame::D3DFramework;
        DXApp::Application = &app;
        // The steps build on each other: the data path, then the archives found under it, then the
        // data, the window system and the game.
        Data::InitDataPath(std::string(OST_SAMPLE_DATA_DIR) + "/");
        Data2::OpenArchives();
        Data2::CreateMainData();
        Data2::CreateGlobalData();
        Main::WindowSystem = new DXWin::TDXWindowSystem;
        Main::CreateGame();
        Main::TGame& game = *Main::Game;
        std::unique_ptr<TStream> stream = Data2::ScenarioArchive->Open("sample.scn");
        game.Scenario = std::make_unique<GameData::TScenario>();
        game.Scenario->LoadFromStream(*stream);
        GameData::TScenario* s = game.Scenario.get();
        s->Turn = 1;
        // Side 1 is on turn and also the viewer, and the search below takes a city of the same
        // owner.
        s->PlayerOnTurn = 1;
        s->ViewingPlayer = s->Players[1];
        game.SetWindowsScenario(s);
        s->RefreshOccupancy();
        // The group is looked up by its square in the sample scenario, so moving it there makes
        // the setup fail.
        GameData::TGroup* vanguard = s->FindGroupAt(6, 8, nullptr);
        for (GameData::TMapObject* o : s->MapObjects)
            if (auto* c = dynamic_cast<GameData::TCity*>(o); c && !city && c->Owner == 1) city = c;
        // Returning here leaves backdrop null; the constructor has still completed, so the
        // destructor runs and frees what was made.
        if (!vanguard || !city) return;
        game.CityWindow->Open(*city, vanguard);
        // Set before LayoutGrids and Refresh, so that both work with the garrison's rows expanded.
        game.CityWindow->DefendersExpanded = true;
        game.CityWindow->LayoutGrids();
        game.CityWindow->Refresh();
        backdrop = fw->CreateOffscreenSurface(800, 600, 0);
    }
    ~SampleCity() {
        // The surface goes first, then the rest in the reverse order of the constructor;
        // Application is cleared last, while app still exists.
        backdrop.reset();
        Main::FreeGame();
        Main::FreeWindowSystem();
        Data2::FreeGlobalData();
        Data2::FreeMainData();
        Data2::CloseArchives();
        DXApp::Application = nullptr;
    }

    void Run(benchmark::State& state) {
        if (!city || !Main::Game->CityWindow->IsVisible() || !backdrop) {
            state.SkipWithError("the sample's city screen did not open");
            return;
        }
        IDirectDrawSurface7* back = fw->BackBuffer().get();
        const RECT screen{0, 0, 800, 600};
        bench::TPaired paired;
        for (auto _ : state)
            paired.Run(
                state,
                [&] {
                    // The scene is opened and closed inside the timed part, so its cost counts
                    // towards the frame; the plain copy beside it needs no scene.
                    fw->Device()->BeginScene();
                    Main::WindowSystem->Draw(back);
                    fw->Device()->EndScene();
                },
                [&] { back->Blt(&screen, backdrop.get(), nullptr, DDBLT_WAIT, nullptr); });
        state.counters["x_copy"] = paired.Ratio();
    }

    D3DFrame::TD3DFramework* fw = nullptr;
    DXApp::TDXApplication app;
    GameData::TCity* city = nullptr;
    DDSurfacePtr backdrop;
};

void CityOverviewBesideTheBackdropCopy(benchmark::State& state) {
    SampleCity f;
    f.Run(state);
}
BENCHMARK(CityOverviewBesideTheBackdropCopy)->Name("city screen overview, garrison expanded")->UseManualTime()->Unit(benchmark::kMicrosecond);

void MagePageBesideTheBackdropCopy(benchmark::State& state) {
    SampleCity f;
    // Turns the page before the timing starts. Without a city the call is skipped and Run reports
    // the error.
    if (f.city) Main::Game->CityWindow->SelectMerchant(Main::cpMage);
    f.Run(state);
}
BENCHMARK(MagePageBesideTheBackdropCopy)->Name("city screen, the mage's page")->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
