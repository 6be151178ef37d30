// The share of a core the game uses while it waits for the player, headless,
// on the sample data set beside the built program: on the main menu, and on
// the map screen of a new game with nothing to do, in its rain and with the
// weather cleared (the mission's greeting answered, on the side's own turn).
// Each case runs the
// program's own start-up and loop in a child process (this program started
// again with --idle-child=menu, =map or =map-dry); once the child shows the screen it
// says so through a pipe, and its user and system time over 5 s of real time
// are read from /proc. References in the same run: a child that only sleeps,
// and one that wakes 100 times a second and does nothing else (the least a
// loop of 100 updates a second can cost).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "app/Startup.h"
#include "engine/Base/Base.h"
#include "engine/DXApp/DXApp.h"
#include "platform/Files.h"
#include "platform/window/CloseSignals.h"
#include "platform/window/Window.h"
#include "ui/frontend/FrontEnd.h"
#include "ui/game/Game.h"
#include "ui/game/TalkDialog.h"
#include "world/Scenario.h"

namespace {

constexpr const char* kReadyFd = "OST_IDLE_READY_FD";
constexpr int kMeasureSeconds = 5;
constexpr int kReadyBoundMs = 60000;

LPARAM Point(int x, int y) { return static_cast<LPARAM>((static_cast<uint32_t>(y) << 16) | (x & 0xFFFF)); }

void Click(int x, int y) {
    HWND window = DXApp::Application->Window;
    PostMessageA(window, WM_MOUSEMOVE, 0, Point(x, y));
    PostMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, Point(x, y));
    PostMessageA(window, WM_LBUTTONUP, 0, Point(x, y));
}

void ClickButton(DXWin::TDXControl* button) {
    const RECT r = button->GetScreenRect();
    Click((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

// The child: the program's start-up and loop; the intro is cut short, and for
// the map screen the main menu's New game is clicked and the mission's book
// closed. Once the screen shows,
// the idle hook goes (so that the loop runs as in the program) and the parent
// is told. SIGTERM ends it as it ends the program.
int RunChild(const std::string& screen) {
    platform::TCloseSignals closeSignals;
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    platform::UseHeadlessWindows();
    Base::ProgramDirectory = OST_PROGRAM_DIR;
    const char* fdText = std::getenv(kReadyFd);
    const int readyFd = fdText ? std::atoi(fdText) : -1;
    bool videoClicked = false, newGameClicked = false, bookClicked = false;
    int sideUpdates = 0;
    // The dry map screen answers the greeting at once, as a player would
    // before leaving the game alone.
    if (screen == "map-dry") Main::ShowPageHook = [](Main::TTalkDialog& page) { return page.AnswerCount > 0 ? 2000 : 1; };
    platform::SetIdleHook([&] {
        if (Main::VideoWindow && Main::VideoWindow->Playing()) {
            if (!videoClicked) Click(400, 300);
            videoClicked = true;
            return;
        }
        videoClicked = false;
        bool shown = false;
        if (screen == "menu") {
            shown = Main::MainMenu && Main::MainMenu->IsVisible();
        } else if (Main::Game && Main::Game->Active && !(Main::LoadingScreen && Main::LoadingScreen->Running())) {
            shown = !(Main::MainMenu && Main::MainMenu->IsVisible());
        } else if (!newGameClicked && Main::MainMenu && Main::MainMenu->IsVisible()) {
            newGameClicked = true;
            ClickButton(Main::MainMenu->MainButtons[Main::mbNew]);
        } else if (newGameClicked && !bookClicked && Main::Game && !(Main::MainMenu && Main::MainMenu->IsVisible()) &&
                   !(Main::LoadingScreen && Main::LoadingScreen->Running())) {
            // The mission's book shows before the game starts; a click closes it.
            bookClicked = true;
            Click(400, 300);
        }
        if (!shown) return;
        if (screen == "map-dry") {
            // The dry map screen: the side's own turn and no weather falls
            // (what still moves are the map's animations and the pointer's frames).
            GameData::TScenario* scenario = Main::Game->Scenario.get();
            if (!bookClicked || !scenario || scenario->Turn < 1 || !scenario->ViewingPlayer ||
                scenario->ViewingPlayer != scenario->GetPlayerOnTurn() || ++sideUpdates < 100)
                return;
            scenario->ClearWeather();
        }
        platform::SetIdleHook(nullptr);
        if (readyFd >= 0) {
            const char ready = 'r';
            if (write(readyFd, &ready, 1) != 1) std::_Exit(3);
            close(readyFd);
        }
    });
    return RunApplication(nullptr, 1);
}

// A reference child: sleeps, or wakes every 10 ms.
[[noreturn]] void RunReference(bool ticking, int readyFd) {
    const char ready = 'r';
    if (write(readyFd, &ready, 1) != 1) std::_Exit(3);
    close(readyFd);
    for (;;) {
        if (ticking) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        else pause();
    }
}

// Clock ticks of user and system time the process has used.
long long CpuTicks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    // Fields after the name start at the third (state); utime and stime are the 14th and 15th.
    for (int i = 3; i <= 15 && (fields >> field); ++i) {
        if (i == 14) utime = std::atoll(field.c_str());
        if (i == 15) stime = std::atoll(field.c_str());
    }
    return utime + stime;
}

enum class TChild { Sleeping, Ticking, Menu, Map, DryMap };

void BM_IdleCpu(benchmark::State& state, TChild kind) {
    if ((kind == TChild::Menu || kind == TChild::Map || kind == TChild::DryMap) &&
        !FileExists(AnsiString(OST_PROGRAM_DIR) + "data.ini")) {
        state.SkipWithError("no sample data beside the program (build the sample-data target)");
        return;
    }
    for (auto _ : state) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            state.SkipWithError("no pipe");
            return;
        }
        const pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            if (kind == TChild::Sleeping || kind == TChild::Ticking) RunReference(kind == TChild::Ticking, fds[1]);
            fcntl(fds[1], F_SETFD, 0);
            const std::string fd = std::to_string(fds[1]);
            setenv(kReadyFd, fd.c_str(), 1);
            const char* arg = kind == TChild::Menu  ? "--idle-child=menu"
                              : kind == TChild::Map ? "--idle-child=map"
                                                    : "--idle-child=map-dry";
            execl("/proc/self/exe", "bench_idle_cpu", arg, static_cast<char*>(nullptr));
            std::_Exit(127);
        }
        close(fds[1]);
        pollfd ready{fds[0], POLLIN, 0};
        char byte = 0;
        const bool shown = poll(&ready, 1, kReadyBoundMs) == 1 && read(fds[0], &byte, 1) == 1;
        close(fds[0]);
        double share = -1;
        if (shown) {
            using TClock = std::chrono::steady_clock;
            const long long before = CpuTicks(pid);
            const TClock::time_point start = TClock::now();
            std::this_thread::sleep_for(std::chrono::seconds(kMeasureSeconds));
            const long long after = CpuTicks(pid);
            const double seconds = std::chrono::duration<double>(TClock::now() - start).count();
            if (before >= 0 && after >= before)
                share = 100.0 * double(after - before) / double(sysconf(_SC_CLK_TCK)) / seconds;
            state.SetIterationTime(seconds);
        }
        kill(pid, SIGTERM);
        int status = 0;
        for (int i = 0; i < 100 && waitpid(pid, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (waitpid(pid, &status, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        if (share < 0) {
            state.SkipWithError("the child did not reach its screen");
            return;
        }
        state.counters["cpu_percent"] = share;
    }
}

BENCHMARK_CAPTURE(BM_IdleCpu, reference_sleeping, TChild::Sleeping)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_IdleCpu, reference_100_wakes_a_second, TChild::Ticking)
    ->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_IdleCpu, main_menu, TChild::Menu)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_IdleCpu, map_screen, TChild::Map)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_IdleCpu, map_screen_without_weather, TChild::DryMap)
    ->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    const std::string childFlag = "--idle-child=";
    if (argc == 2 && std::strncmp(argv[1], childFlag.c_str(), childFlag.size()) == 0)
        return RunChild(argv[1] + childFlag.size());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
