// The program's start-up, headless, on the sample data set: from the start of
// the start-up to the first frame presented while the main menu shows (the
// shut-down that follows is not timed), with the process's peak memory.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "app/Startup.h"
#include "engine/Base/Base.h"
#include "engine/DXApp/DXApp.h"
#include "platform/Files.h"
#include "platform/display/Present.h"
#include "platform/window/Window.h"
#include "ui/frontend/FrontEnd.h"

namespace {

void BM_StartupToMainMenu(benchmark::State& state) {
    const AnsiString programDirectory = OST_PROGRAM_DIR;
    if (!FileExists(programDirectory + "data.ini")) {
        state.SkipWithError("no sample data beside the program (build the sample-data target)");
        return;
    }
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    platform::UseHeadlessWindows();
    Base::ProgramDirectory = programDirectory;
    ShutDownPauseMs = 0;
    DXApp::TDXApplication* saved = DXApp::Application;
    for (auto _ : state) {
        platform::ResetInputState();
        auto app = std::make_unique<DXApp::TDXApplication>();
        DXApp::Application = app.get();
        using TClock = std::chrono::steady_clock;
        const TClock::time_point start = TClock::now();
        double seconds = -1;
        uint32_t menuFrames = 0;
        bool failed = false;
        platform::SetMessageBoxHook([&](const AnsiString&, const AnsiString&, UINT) {
            failed = true;
            return 1;
        });
        platform::SetIdleHook([&] {
            if (seconds >= 0 || !Main::MainMenu || !Main::MainMenu->IsVisible()) return;
            auto presenter = std::dynamic_pointer_cast<THeadlessPresenter>(CurrentPresenter());
            if (!presenter) return;
            if (menuFrames == 0) {
                menuFrames = presenter->FrameCount() + 1;  // the next frame shows the menu
                return;
            }
            if (presenter->FrameCount() < menuFrames) return;
            seconds = std::chrono::duration<double>(TClock::now() - start).count();
            DXApp::Application->Quit();
        });
        RunApplication(nullptr, 1);
        platform::SetIdleHook(nullptr);
        platform::SetMessageBoxHook(nullptr);
        app.reset();
        DXApp::Application = saved;
        if (failed || seconds < 0) {
            state.SkipWithError("the start-up did not reach the main menu");
            return;
        }
        state.SetIterationTime(seconds);
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MB"] = double(usage.ru_maxrss) / 1024.0;
}

BENCHMARK(BM_StartupToMainMenu)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
