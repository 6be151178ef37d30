// The program's start-up, headless, on the sample data set: from the start of
// the start-up to the first frame presented while the main menu shows (the
// shut-down that follows is not timed), with the process's peak memory and
// the processor time of all its threads meanwhile. With the intro, and with
// the intro skipped (a program folder without the video folder, which the
// start-up passes over as a missing file). The reference in the same run: the
// program started and ended with --version, the cost of a process of it.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/Startup.h"
#include "engine/Base/Base.h"
#include "engine/DXApp/DXApp.h"
#include "platform/Files.h"
#include "platform/display/Present.h"
#include "platform/window/Window.h"
#include "ui/frontend/FrontEnd.h"

namespace {

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// A program folder that holds the sample's settings and archives but not its
// videos; empty when it cannot be made.
std::string FolderWithoutVideos() {
    char folder[] = "/tmp/ost-startup-XXXXXX";
    if (!mkdtemp(folder)) return std::string();
    const std::string from = OST_PROGRAM_DIR, to = std::string(folder) + "/";
    bool ok = symlink((from + "data.ini").c_str(), (to + "data.ini").c_str()) == 0 &&
              mkdir((to + "Data").c_str(), 0755) == 0;
    for (const char* archive : {"globals.dat", "graphics.dat", "scenario.dat", "sounds.dat"})
        ok = ok && symlink((from + "Data/" + archive).c_str(), (to + "Data/" + archive).c_str()) == 0;
    return ok ? to : std::string();
}

void BM_StartupToMainMenu(benchmark::State& state) {
    const bool intro = state.range(0) != 0;
    if (!FileExists(AnsiString(OST_PROGRAM_DIR) + "data.ini")) {
        state.SkipWithError("no sample data beside the program (build the sample-data target)");
        return;
    }
    const AnsiString programDirectory = intro ? std::string(OST_PROGRAM_DIR) : FolderWithoutVideos();
    if (programDirectory.empty()) {
        state.SkipWithError("no program folder without the videos");
        return;
    }
    struct TRemoveFolder {
        std::string folder;  // empty: the program's own
        ~TRemoveFolder() {
            if (folder.empty()) return;
            for (const char* file : {"Data/globals.dat", "Data/graphics.dat", "Data/scenario.dat", "Data/sounds.dat",
                                     "data.ini"})
                unlink((folder + file).c_str());
            rmdir((folder + "Data").c_str());
            rmdir(folder.c_str());
        }
    } removeFolder{intro ? std::string() : std::string(programDirectory.c_str())};
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    platform::UseHeadlessWindows();
    Base::ProgramDirectory = programDirectory;
    ShutDownPauseMs = 0;
    DXApp::TDXApplication* saved = DXApp::Application;
    double cpuTotal = 0;
    for (auto _ : state) {
        platform::ResetInputState();
        auto app = std::make_unique<DXApp::TDXApplication>();
        DXApp::Application = app.get();
        using TClock = std::chrono::steady_clock;
        const TClock::time_point start = TClock::now();
        const double cpuStart = CpuSeconds();
        double seconds = -1, cpu = 0;
        // Frames presented before the menu showed: the first one presented
        // after is the menu's (a frame that changed nothing is not presented).
        uint32_t framesBefore = 0;
        bool failed = false;
        platform::SetMessageBoxHook([&](const AnsiString&, const AnsiString&, UINT) {
            failed = true;
            return 1;
        });
        platform::SetIdleHook([&] {
            if (seconds >= 0) return;
            auto presenter = std::dynamic_pointer_cast<THeadlessPresenter>(CurrentPresenter());
            if (!presenter) return;
            if (!Main::MainMenu || !Main::MainMenu->IsVisible()) {
                framesBefore = presenter->FrameCount();
                return;
            }
            if (presenter->FrameCount() <= framesBefore) return;
            seconds = std::chrono::duration<double>(TClock::now() - start).count();
            cpu = CpuSeconds() - cpuStart;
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
        cpuTotal += cpu;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MB"] = double(usage.ru_maxrss) / 1024.0;
    state.counters["cpu_ms"] = 1000.0 * cpuTotal / double(state.iterations());
}

// The reference: the program started with --version until it has ended.
void BM_ProgramVersion(benchmark::State& state) {
    const std::string program = std::string(OST_PROGRAM_DIR) + "ostrakand";
    char* const argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("--version"), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        pid_t pid = 0;
        int status = 0;
        if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ) != 0 ||
            waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the program did not start and end");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    posix_spawn_file_actions_destroy(&actions);
}

BENCHMARK(BM_ProgramVersion)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
// Argument: 1 with the intro, 0 with the intro skipped.
BENCHMARK(BM_StartupToMainMenu)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
