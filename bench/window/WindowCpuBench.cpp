// The share of a core the game program uses while it waits for the player in
// a real window: the built program, started as a player starts it (full
// screen) on a private virtual X server of 1024 x 768 x 24, driven there by
// the pointer as a player drives it, its user and system time over
// 5 s read from /proc (counter "cpu_percent"; the X server's own beside it,
// "server_percent": what it spends putting the frames on its screen). On the
// main menu; on mission 1's map screen in its rain, once the book is closed
// and the greeting answered; and on the same map screen without weather: a
// save the benchmark makes through the game's own code (this program started
// again with --make-still-save, the game headless with the weather cleared)
// and loads through the Load page. The reference in the same run: a window of
// this program's own that only waits for events (SDL_WaitEvent).
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "bench/window/StillSave.h"
#include "tests/app/GamePictures.h"
#include "tests/app/VirtualScreen.h"

namespace {

using namespace xtest;

constexpr int kMeasureSeconds = 5;
constexpr const char* kStillSaveFlag = "--make-still-save=";
constexpr const char* kWaitingWindowFlag = "--waiting-window";

// ---- the processes ---------------------------------------------------------------

// Clock ticks of user and system time the process has used; -1 when gone.
long long CpuTicks(pid_t pid) {
    const std::string text = ReadText("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    long long utime = 0, stime = 0;
    // The fields after the name start at the third (state); utime and stime are the 14th and 15th.
    const char* p = text.c_str() + close + 2;
    for (int field = 3; field <= 15 && *p; ++field) {
        if (field == 14) utime = std::atoll(p);
        if (field == 15) stime = std::atoll(p);
        p = std::strchr(p, ' ');
        if (!p) break;
        ++p;
    }
    return utime + stime;
}

// The shares of a core the processes used over the next kMeasureSeconds.
void MeasureShares(pid_t pid, pid_t server, double& share, double& serverShare) {
    using TClock = std::chrono::steady_clock;
    const long long before = CpuTicks(pid), serverBefore = CpuTicks(server);
    const TClock::time_point start = TClock::now();
    std::this_thread::sleep_for(std::chrono::seconds(kMeasureSeconds));
    const long long after = CpuTicks(pid), serverAfter = CpuTicks(server);
    const double seconds = std::chrono::duration<double>(TClock::now() - start).count();
    const double tick = double(sysconf(_SC_CLK_TCK));
    auto percent = [&](long long from, long long to) {
        return from >= 0 && to >= from ? 100.0 * double(to - from) / tick / seconds : -1;
    };
    share = percent(before, after);
    serverShare = percent(serverBefore, serverAfter);
}

// The reference: a window that waits for events and does nothing else.
int RunWaitingWindow() {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return 2;
    SDL_Window* window = SDL_CreateWindow("waiting", 0, 0, 1024, 768, SDL_WINDOW_SHOWN);
    if (!window) return 3;
    if (const char* fd = std::getenv(bench::kReadyFd)) {
        const char ready = 'r';
        if (write(std::atoi(fd), &ready, 1) != 1) return 4;
        close(std::atoi(fd));
    }
    SDL_Event event;
    while (SDL_WaitEvent(&event))
        if (event.type == SDL_QUIT) break;  // SDL makes SIGTERM a quit
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}

// Starts this program again with the argument, told to write a byte to a
// pipe when ready; true once it did within timeoutMs.
bool StartSelf(TChild& child, const std::string& argument, int timeoutMs) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    const bool started = child.Start([&] {
        close(fds[0]);
        fcntl(fds[1], F_SETFD, 0);
        const std::string fd = std::to_string(fds[1]);
        setenv(bench::kReadyFd, fd.c_str(), 1);
        execl("/proc/self/exe", "bench_window_cpu", argument.c_str(), static_cast<char*>(nullptr));
    });
    close(fds[1]);
    pollfd ready{fds[0], POLLIN, 0};
    char byte = 0;
    const bool ok = started && poll(&ready, 1, timeoutMs) == 1 && read(fds[0], &byte, 1) == 1;
    close(fds[0]);
    return ok;
}

// ---- the game on the virtual screen ----------------------------------------------

// Whether the 5-6-5 colour is the book's and pages' parchment.
bool Parchment(uint16_t c) {
    const int r = (c >> 11) << 3, g = ((c >> 5) & 63) << 2, b = (c & 31) << 3;
    return r >= 184 && r <= 248 && g >= 168 && g <= 224 && b >= 120 && b <= 184 && r - b >= 40;
}

// The game program full screen on the server, and what its screen shows.
class TGameOnScreen {
public:
    TGameOnScreen(const TVirtualServer& server, Display* display) : server_(server), display_(display) {}
    ~TGameOnScreen() {
        game_.Stop();
        if (!folder_.empty()) {
            std::remove((folder_ + "/output.txt").c_str());
            rmdir(folder_.c_str());
        }
    }

    bool Start(std::string& why) {
        char folder[] = "/tmp/ost-window-cpu-XXXXXX";
        if (!mkdtemp(folder)) return (why = "no folder", false);
        folder_ = folder;
        const std::string program = bench::GameProgram(), output = folder_ + "/output.txt";
        const std::string name = server_.Name();
        if (!game_.Start([&] {
                if (chdir(folder_.c_str()) != 0) _exit(126);
                const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                if (out >= 0) {
                    dup2(out, STDOUT_FILENO);
                    dup2(out, STDERR_FILENO);
                }
                setenv("DISPLAY", name.c_str(), 1);
                unsetenv("OST_HEADLESS");
                setenv("SDL_AUDIODRIVER", "dummy", 1);
                execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            }))
            return (why = "cannot start " + program, false);
        return true;
    }

    pid_t Pid() { return game_.Running() ? game_.Pid() : -1; }

    // Grabs the screen until shows holds, up to timeoutSeconds; false (and
    // why) when it does not or the program ends.
    bool WaitFor(const char* what, const std::function<bool()>& shows, int timeoutSeconds, std::string& why) {
        const auto deadline = TClock::now() + std::chrono::seconds(timeoutSeconds);
        while (TClock::now() < deadline && game_.Running()) {
            if (GrabRoot(display_, screen) && shows()) return true;
            Pause(20);  // between two looks
        }
        why = std::string(game_.Running() ? "did not see " : "the program ended before ") + what + "\n" +
              ReadText(folder_ + "/output.txt");
        return false;
    }

    uint16_t At(int x, int y) const {
        const TPlacement place(screen);
        return screen.At565(place.X(x), place.Y(y));
    }
    bool TitlePage() const { return Mismatches(screen, kTitlePage).empty(); }
    bool Book() const { return Parchment(At(300, 200)) && Parchment(At(300, 400)); }
    // A page of a conversation: parchment across the middle of the map
    // (between the lines of its text), whatever the page's height.
    bool TalkPage() const {
        if (Book()) return false;
        int parchment = 0, points = 0;
        for (int y = 285; y <= 325; y += 10)
            for (int x = 300; x <= 600; x += 30, ++points) parchment += Parchment(At(x, y));
        return parchment * 10 >= points * 6;
    }
    // The map screen: the message log's parchment along the top, no page over it.
    bool MapScreen() const { return Parchment(At(300, 30)) && Parchment(At(600, 20)) && !Book() && !TalkPage(); }

    // The pointer moved to (x, y) of the game's picture, as a hand moves it.
    void MoveTo(int x, int y) {
        const TPlacement place(screen);
        XTestFakeMotionEvent(display_, DefaultScreen(display_), place.X(x), place.Y(y), CurrentTime);
        XFlush(display_);
        Pause(50);
    }
    void Click(int x, int y) {
        MoveTo(x, y);
        XTestFakeButtonEvent(display_, 1, True, CurrentTime);
        XFlush(display_);
        Pause(100);  // how long a hand holds the button
        XTestFakeButtonEvent(display_, 1, False, CurrentTime);
        XFlush(display_);
    }
    // A sum of the pixels where a page's text lies: another page, another sum.
    uint64_t PageText() const {
        const TPlacement place(screen);
        uint64_t sum = 0;
        for (int y = 230; y < 380; y += 2)
            for (int x = 160; x < 640; x += 2) sum = sum * 31 + screen.Rgb(place.X(x), place.Y(y));
        return sum;
    }

    // A page of the greeting: its first answer (the first line of the answers'
    // blue) clicked, or a page without answers passed with a click.
    void AnswerTalkPage() {
        const TPlacement place(screen);
        for (int y = 230; y < 380; ++y)
            for (int x = 160; x < 640; ++x) {
                const uint32_t p = screen.Rgb(place.X(x), place.Y(y));
                if (((p >> 16) & 0xFF) <= 80 && ((p >> 8) & 0xFF) <= 70 && (p & 0xFF) >= 150) {
                    Click(x + 20, y + 3);
                    return;
                }
            }
        Click(400, 300);
    }

    // From the title page: New, the book closed, the computer sides' first
    // moves, the greeting of the side's first turn answered: the map screen.
    bool NewGameToTheMap(std::string& why) {
        Click(680, 150);  // New
        if (!WaitFor("the mission's book", [&] { return Book(); }, 90, why)) return false;
        Click(400, 300);
        if (!WaitFor("the greeting", [&] { return TalkPage(); }, 90, why)) return false;
        for (int page = 0; page < 10; ++page) {
            const uint64_t text = PageText();
            AnswerTalkPage();
            // The next page, or the map once the last is gone.
            if (!WaitFor("the page answered", [&] { return MapScreen() || (TalkPage() && PageText() != text); }, 30,
                         why))
                return false;
            if (MapScreen()) return true;
        }
        why = "the greeting did not end";
        return false;
    }

    TScreen screen;

private:
    const TVirtualServer& server_;
    Display* display_;
    TChild game_;
    std::string folder_;
};

// ---- the cases -------------------------------------------------------------------

enum class TCase { WaitingWindow, MainMenu, MapInRain, MapWithoutWeather };

const char* ShotName(TCase kind) {
    switch (kind) {
    case TCase::MainMenu: return "window-cpu-menu.png";
    case TCase::MapInRain: return "window-cpu-map-rain.png";
    default: return "window-cpu-map-still.png";
    }
}

// A free two-digit save name ("NN.sav") in the program's save folder, or empty.
std::string FreeSaveName(const std::string& folder) {
    for (int n = 99; n >= 10; --n) {
        const std::string name = std::to_string(n) + ".sav";
        if (access((folder + name).c_str(), F_OK) != 0) return name;
    }
    return "";
}

void BM_WindowCpu(benchmark::State& state, TCase kind) {
    if (!OnPath("Xvfb")) return state.SkipWithError("no Xvfb to run the game on");
    if (kind != TCase::WaitingWindow && access((bench::GameFolder() + "data.ini").c_str(), R_OK) != 0)
        return state.SkipWithError("no sample data beside the program (build the sample-data target)");
    for (auto _ : state) {
        TVirtualServer server;
        std::string why;
        if (!server.Start(1024, 768, why)) return state.SkipWithError(why.c_str());
        const TDisplayHandle handle = OpenWithXTest(server.Name(), why);
        if (!handle) return state.SkipWithError(why.c_str());
        setenv("DISPLAY", server.Name().c_str(), 1);
        double share = -1, serverShare = -1;
        if (kind == TCase::WaitingWindow) {
            TChild window;
            if (!StartSelf(window, kWaitingWindowFlag, 30000))
                return state.SkipWithError("the waiting window did not open");
            MeasureShares(window.Pid(), server.Pid(), share, serverShare);
        } else {
            // The save for the map without weather, made before the game starts.
            std::string saveFile;
            if (kind == TCase::MapWithoutWeather) {
                const std::string saves = bench::GameFolder() + "Data/Save/";
                const std::string name = FreeSaveName(saves);
                TChild maker;
                if (name.empty() || !StartSelf(maker, kStillSaveFlag + name, 120000)) {
                    std::remove((saves + name).c_str());
                    return state.SkipWithError("the save without weather was not made");
                }
                maker.Stop();
                saveFile = saves + name;
            }
            TGameOnScreen game(server, handle.get());
            bool ok = game.Start(why) && game.WaitFor("the title page", [&] { return game.TitlePage(); }, 90, why);
            if (ok && kind == TCase::MainMenu) game.MoveTo(300, 300);  // over the sky
            if (ok && kind == TCase::MapInRain) ok = game.NewGameToTheMap(why);
            if (ok && kind == TCase::MapWithoutWeather) {
                game.Click(680, 300);  // Load: the newest save is the selected row
                Pause(300);
                game.Click(186, 547);  // OK
                ok = game.WaitFor("the loaded map screen", [&] { return game.MapScreen(); }, 90, why);
            }
            // The pointer rests over the message log, as a player's hand leaves it.
            if (ok && kind != TCase::MainMenu) game.MoveTo(300, 30);
            if (ok) {
                // What was measured, when OST_SCREEN_SHOTS names a folder.
                if (game.WaitFor("the screen", [] { return true; }, 5, why)) SavePng(game.screen, ShotName(kind));
                MeasureShares(game.Pid(), server.Pid(), share, serverShare);
            }
            if (!saveFile.empty()) std::remove(saveFile.c_str());
            if (!ok) return state.SkipWithError(why.c_str());
        }
        if (share < 0) return state.SkipWithError("the process ended while measured");
        state.SetIterationTime(kMeasureSeconds);
        state.counters["cpu_percent"] = share;
        state.counters["server_percent"] = serverShare;
    }
}

BENCHMARK_CAPTURE(BM_WindowCpu, reference_waiting_window, TCase::WaitingWindow)
    ->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_WindowCpu, main_menu, TCase::MainMenu)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_WindowCpu, map_screen_rain, TCase::MapInRain)
    ->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_WindowCpu, map_screen_without_weather, TCase::MapWithoutWeather)
    ->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], kWaitingWindowFlag) == 0) return RunWaitingWindow();
    if (argc == 2 && std::strncmp(argv[1], kStillSaveFlag, std::strlen(kStillSaveFlag)) == 0)
        return bench::MakeStillSave(argv[1] + std::strlen(kStillSaveFlag));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
