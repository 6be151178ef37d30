// The game program started from a shell, as a player or a script starts it:
// its options (--help, --version, and an unknown one); without a display, its
// word that it needs one; without a sound device, one line that it runs
// silent; a damaged archive, named, with exit code 1; SIGTERM and SIGINT
// close it in order as its Exit button does (exit code 0, nothing said),
// during the start-up, the intro, the loading picture and on the main page,
// headless and in a window on a private virtual X server; and a display that
// goes away under it ends it with a line and exit code 1.
#include <gtest/gtest.h>

// Before the X headers, whose macros the engine's names would meet.
#include "ui/frontend/FrontEnd.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/app/GamePictures.h"
#include "tests/app/VirtualScreen.h"

namespace {

using namespace xtest;

// How long a program that closes in order may take to end (its shut-down
// pauses 500 ms); only a guard against a hang, not a measure.
constexpr int kCloseBoundMs = 10000;

// Environment changes for one run: a name and its value, or null to unset it.
using TEnvironment = std::vector<std::pair<std::string, const char*>>;

// One run of the program in a folder of its own, its output kept in two files.
class TProgramRun {
public:
    TProgramRun() {
        char folder[] = "/tmp/ost-program-XXXXXX";
        if (mkdtemp(folder)) folder_ = folder;
    }
    ~TProgramRun() {
        game.Stop();
        std::remove(OutName().c_str());
        std::remove(ErrName().c_str());
        if (!folder_.empty()) rmdir(folder_.c_str());
    }
    TProgramRun(const TProgramRun&) = delete;
    TProgramRun& operator=(const TProgramRun&) = delete;

    bool Start(const std::vector<std::string>& arguments, const TEnvironment& environment,
               const std::string& program = OST_GAME_PROGRAM) {
        if (folder_.empty()) return false;
        std::vector<std::string> argv = {program};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        const std::string out = OutName(), err = ErrName();
        // A sanitizer build's leak checker lists the suppressions it used on
        // stderr when the program ends: not the game's words.
        const char* leaks = getenv("LSAN_OPTIONS");
        const std::string leakOptions = std::string(leaks ? leaks : "") + (leaks && *leaks ? ":" : "") +
                                        "print_suppressions=0";
        return game.Start([&] {
            if (chdir(folder_.c_str()) != 0) _exit(126);
            const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (o < 0 || e < 0) _exit(126);
            dup2(o, STDOUT_FILENO);
            dup2(e, STDERR_FILENO);
            setenv("LSAN_OPTIONS", leakOptions.c_str(), 1);
            for (const auto& [name, value] : environment) {
                if (value) setenv(name.c_str(), value, 1);
                else unsetenv(name.c_str());
            }
            std::vector<char*> args;
            for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execv(program.c_str(), args.data());
        });
    }

    // Waits up to timeoutMs for the sign while the program runs.
    bool WaitFor(const std::function<bool(pid_t)>& sign, int timeoutMs) {
        const auto deadline = TClock::now() + std::chrono::milliseconds(timeoutMs);
        while (game.Running() && TClock::now() < deadline) {
            if (sign(game.Pid())) return true;
            Pause(5);
        }
        return false;
    }

    std::string Out() const { return ReadText(OutName()); }
    std::string Err() const { return ReadText(ErrName()); }

    TChild game;

private:
    std::string OutName() const { return folder_ + "/stdout.txt"; }
    std::string ErrName() const { return folder_ + "/stderr.txt"; }

    std::string folder_;
};

// Signs of how far the program is, read from outside it.
// Its start-up began: it blocks SIGINT and SIGTERM to take them as requests.
bool CatchesCloseSignals(pid_t pid) {
    const std::string status = ReadText("/proc/" + std::to_string(pid) + "/status");
    const size_t at = status.find("SigBlk:");
    if (at == std::string::npos) return false;
    const unsigned long long blocked = std::strtoull(status.c_str() + at + 7, nullptr, 16);
    const unsigned long long both = (1ull << (SIGINT - 1)) | (1ull << (SIGTERM - 1));
    return (blocked & both) == both;
}

// The program holds a file whose path ends so open.
bool HoldsFile(pid_t pid, const std::string& ending) {
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    DIR* dir = opendir(fds.c_str());
    if (!dir) return false;
    bool found = false;
    while (dirent* entry = readdir(dir)) {
        char target[4096];
        const ssize_t n = readlink((fds + "/" + entry->d_name).c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        const std::string path(target, static_cast<size_t>(n));
        found = found || (path.size() >= ending.size() && path.compare(path.size() - ending.size(), ending.size(), ending) == 0);
    }
    closedir(dir);
    return found;
}

// Sends the signal and expects the program to end by itself with exit code 0.
void ExpectClosesOn(TProgramRun& run, int signal) {
    ASSERT_TRUE(run.game.Running()) << "the program ended early:\n" << run.Err();
    ASSERT_EQ(kill(run.game.Pid(), signal), 0);
    ASSERT_TRUE(run.game.WaitExit(kCloseBoundMs)) << "the program did not end on signal " << signal;
    const int status = run.game.ExitStatus();
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0) << run.Err();
    EXPECT_EQ(run.Err(), "");
}

// Ends within the bound and gives its exit code; -1 when it hangs or a signal ended it.
int ExitCodeOf(TProgramRun& run) {
    if (!run.game.WaitExit(kCloseBoundMs)) return -1;
    const int status = run.game.ExitStatus();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Neither a display nor the headless switch: the options answer before the
// program would need one.
const TEnvironment kNoDisplay = {{"DISPLAY", nullptr}, {"WAYLAND_DISPLAY", nullptr}, {"OST_HEADLESS", nullptr}};

TEST(GameProgram, AnswersHelpAndVersionAndRefusesWhatItDoesNotKnow) {
    TProgramRun help;
    ASSERT_TRUE(help.Start({"--help"}, kNoDisplay));
    EXPECT_EQ(ExitCodeOf(help), 0);
    const std::string usage = help.Out();
    EXPECT_EQ(usage.rfind("Usage: ostrakand [--help | --version]\n", 0), 0u) << usage;
    for (const char* mention : {"--version", "OST_HEADLESS=1", "SIGTERM"})
        EXPECT_NE(usage.find(mention), std::string::npos) << mention;
    EXPECT_EQ(help.Err(), "");

    // The version as the main menu's version line shows it.
    TProgramRun version;
    ASSERT_TRUE(version.Start({"--version"}, kNoDisplay));
    EXPECT_EQ(ExitCodeOf(version), 0);
    EXPECT_EQ(version.Out(), "Ostrakand " + std::string(Main::TMainMenu::VersionText().c_str()) + "\n");
    EXPECT_EQ(version.Err(), "");

    // Anything else is a usage error, exit code 2, with the usage; an option
    // after a known one is not looked at.
    struct TCase {
        std::vector<std::string> arguments;
        std::string said;
    };
    const TCase refused[] = {
        {{"--fullscreen"}, "unknown option '--fullscreen'"},
        {{"-h"}, "unknown option '-h'"},
        {{"save1.sav", "--help"}, "unexpected argument 'save1.sav'"},
    };
    for (const TCase& c : refused) {
        SCOPED_TRACE(c.said);
        TProgramRun run;
        ASSERT_TRUE(run.Start(c.arguments, kNoDisplay));
        EXPECT_EQ(ExitCodeOf(run), 2);
        EXPECT_EQ(run.Out(), "");
        EXPECT_EQ(run.Err(), "ostrakand: " + c.said + "\n\n" + usage);
    }
}

// Without a display to show a window on (none named, or one named that no X
// server answers) and without the headless switch: the program says so, names
// the switch and ends with exit code 1 instead of running on unseen.
TEST(GameProgram, WithoutADisplaySaysItNeedsOneAndEnds) {
    int free = 900;
    while (access(("/tmp/.X11-unix/X" + std::to_string(free)).c_str(), F_OK) == 0) ++free;
    const std::string nowhere = ":" + std::to_string(free);
    const TEnvironment unnamed = {{"DISPLAY", nullptr},  {"WAYLAND_DISPLAY", nullptr}, {"OST_HEADLESS", nullptr},
                                  {"SDL_VIDEODRIVER", nullptr}, {"SDL_AUDIODRIVER", "dummy"}};
    TEnvironment unanswered = unnamed;
    unanswered[0].second = nowhere.c_str();
    const TEnvironment* const environments[] = {&unnamed, &unanswered};
    for (const TEnvironment* environment : environments) {
        SCOPED_TRACE(environment == &unnamed ? "no DISPLAY" : "DISPLAY=" + nowhere);
        TProgramRun run;
        ASSERT_TRUE(run.Start({}, *environment));
        EXPECT_EQ(ExitCodeOf(run), 1);
        EXPECT_EQ(run.Out(), "");
        const std::string said = run.Err();
        EXPECT_NE(said.find("ostrakand: found no display to show the game on."), std::string::npos) << said;
        EXPECT_NE(said.find("set OST_HEADLESS=1 to run it without a window"), std::string::npos) << said;
    }
}

// Without a sound device: the sound library's probing stays off the console
// and the game says once that it runs silent, then plays on. ALSA is sent to
// a card that no machine has; SDL is also asked for a driver it lacks.
TEST(GameProgram, WithoutASoundDeviceSaysOnceThatItRunsSilent) {
    const TEnvironment noCard = {{"OST_HEADLESS", "1"}, {"SDL_AUDIODRIVER", "alsa"}, {"ALSA_CARD", "OstrakandNoCard"}};
    const TEnvironment noDriver = {{"OST_HEADLESS", "1"}, {"SDL_AUDIODRIVER", "ostrakand-none"}};
    const TEnvironment* const environments[] = {&noCard, &noDriver};
    const std::string silent = "ostrakand: no sound device found; the game runs silent.\n";
    for (const TEnvironment* environment : environments) {
        SCOPED_TRACE(environment == &noCard ? "ALSA without its card" : "no SDL audio driver");
        TProgramRun run;
        ASSERT_TRUE(run.Start({}, *environment));
        // Past the sound and through the intro, so that a sound restarted
        // after a video would show too.
        ASSERT_TRUE(run.WaitFor([](pid_t pid) { return HoldsFile(pid, "/sounds.dat") && !HoldsFile(pid, "/intro1.avi"); },
                                60000))
            << run.Err();
        ASSERT_TRUE(run.game.Running());
        ASSERT_EQ(kill(run.game.Pid(), SIGTERM), 0);
        EXPECT_EQ(ExitCodeOf(run), 0);
        EXPECT_EQ(run.Err(), silent);
    }
}

// The built program beside a data folder of its own: the sample data, with
// the archives that a test damages copied and the others linked. Removed
// when it goes.
class TProgramCopy {
public:
    TProgramCopy() {
        char folder[] = "/tmp/ost-program-copy-XXXXXX";
        if (!mkdtemp(folder)) return;
        folder_ = folder;
        namespace fs = std::filesystem;
        const fs::path built = OST_GAME_PROGRAM;
        std::error_code error;
        // A second name of the program (it finds its data beside the name it
        // runs under); a copy where the folder is on another disk.
        bool made = link(built.c_str(), Program().c_str()) == 0 || fs::copy_file(built, Program(), error);
        made = made && fs::copy_file(built.parent_path() / "data.ini", folder_ / "data.ini", error);
        made = made && fs::create_directory(folder_ / "Data", error);
        for (const fs::directory_entry& entry : fs::directory_iterator(built.parent_path() / "Data", error)) {
            fs::create_symlink(entry.path(), folder_ / "Data" / entry.path().filename(), error);
            made = made && !error;
        }
        made = made && !error;
        ok_ = made && access(Program().c_str(), X_OK) == 0;
    }
    ~TProgramCopy() {
        std::error_code ignored;
        if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
    }
    TProgramCopy(const TProgramCopy&) = delete;
    TProgramCopy& operator=(const TProgramCopy&) = delete;

    bool Ok() const { return ok_; }
    std::string Program() const { return (folder_ / "ostrakand").string(); }
    // Replaces the link to the archive by its first bytes.
    bool CutArchive(const std::string& name, size_t bytes) {
        const std::filesystem::path file = folder_ / "Data" / name;
        std::string kept = ReadText(std::filesystem::read_symlink(file).string());
        if (kept.size() <= bytes) return false;
        kept.resize(bytes);
        std::filesystem::remove(file);
        std::ofstream out(file, std::ios::binary);
        out << kept;
        return bool(out);
    }

private:
    std::filesystem::path folder_;
    bool ok_ = false;
};

// A data archive that the start-up cannot read: one message that names it,
// the shut-down, and exit code 1, so that a launcher tells it from an Exit.
TEST(GameProgram, ADamagedArchiveAtTheStartEndsWithCodeOneAndNamesTheArchive) {
    TProgramCopy copy;
    ASSERT_TRUE(copy.Ok()) << "cannot set up a program folder";
    ASSERT_TRUE(copy.CutArchive("globals.dat", 20000));
    TProgramRun run;
    ASSERT_TRUE(run.Start({}, {{"OST_HEADLESS", "1"}, {"SDL_AUDIODRIVER", "dummy"}}, copy.Program()));
    EXPECT_EQ(ExitCodeOf(run), 1);
    // Without a display the message box is a line on standard error.
    EXPECT_EQ(run.Err(), "Ostrakand: globals.dat: Invalid data.\n");
}

TEST(GameProgram, SignalsCloseTheHeadlessGameInOrder) {
    // SDL's silent audio driver: a sound device as a player has one (and with
    // it SDL's events, which once swallowed both signals).
    const TEnvironment headless = {{"OST_HEADLESS", "1"}, {"SDL_AUDIODRIVER", "dummy"}, {"DISPLAY", nullptr}};
    struct TCase {
        const char* when;
        std::function<bool(pid_t)> sign;
        int signal;
    };
    const auto intro = [](pid_t pid) { return HoldsFile(pid, "/Video/intro1.avi"); };
    const auto pastIntro = [](pid_t pid) { return HoldsFile(pid, "/sounds.dat") && !HoldsFile(pid, "/intro1.avi"); };
    const TCase cases[] = {
        {"start-up", CatchesCloseSignals, SIGTERM},
        {"start-up", CatchesCloseSignals, SIGINT},
        {"intro", intro, SIGTERM},
        {"intro", intro, SIGINT},
        {"loading or main page", pastIntro, SIGTERM},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.when) + ", signal " + std::to_string(c.signal));
        TProgramRun run;
        ASSERT_TRUE(run.Start({}, headless));
        ASSERT_TRUE(run.WaitFor(c.sign, 60000)) << "no sign of the " << c.when << ":\n" << run.Err();
        ExpectClosesOn(run, c.signal);
    }
}

TEST(GameProgram, SignalsCloseTheGameInItsWindowAtTheLoadingPictureAndTheMainPage) {
    if (!OnPath("Xvfb")) GTEST_SKIP() << "no Xvfb to run the program on";
    TVirtualServer server;
    std::string why;
    ASSERT_TRUE(server.Start(1024, 768, why)) << why;
    std::string whyNot;
    const TDisplayHandle handle = OpenWithXTest(server.Name(), whyNot);
    ASSERT_NE(handle.get(), nullptr) << whyNot;
    const TEnvironment windowed = {{"DISPLAY", server.Name().c_str()}, {"OST_HEADLESS", nullptr},
                                   {"SDL_AUDIODRIVER", "dummy"}};
    // The first run takes the loading picture when a grab catches it (the
    // data loads in a moment), else the main page; the second the main page.
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE("signal " + std::to_string(signal));
        TProgramRun run;
        ASSERT_TRUE(run.Start({}, windowed));
        TScreen screen;
        std::string seen;
        const bool shown = run.WaitFor(
            [&](pid_t) {
                if (!GrabRoot(handle.get(), screen)) return false;
                if (signal == SIGTERM && Mismatches(screen, kLoadingPicture).empty()) seen = "the loading picture";
                else if (Mismatches(screen, kTitlePage).empty()) seen = "the main page";
                return !seen.empty();
            },
            90000);
        ASSERT_TRUE(shown) << "neither the loading picture nor the main page showed:\n" << run.Err();
        std::printf("(signal %d on %s)\n", signal, seen.c_str());
        ExpectClosesOn(run, signal);
    }
}

// The X server goes away under the game on its main page (the session ended,
// the server crashed): the game ends by itself with exit code 1 and says why,
// instead of running on for ever without a screen.
TEST(GameProgram, EndsWithALineWhenItsDisplayGoesAway) {
    if (!OnPath("Xvfb")) GTEST_SKIP() << "no Xvfb to run the program on";
    TVirtualServer server;
    std::string why;
    ASSERT_TRUE(server.Start(1024, 768, why)) << why;
    std::string whyNot;
    TDisplayHandle handle = OpenWithXTest(server.Name(), whyNot);
    ASSERT_NE(handle.get(), nullptr) << whyNot;
    TProgramRun run;
    ASSERT_TRUE(run.Start({}, {{"DISPLAY", server.Name().c_str()}, {"OST_HEADLESS", nullptr},
                               {"SDL_AUDIODRIVER", "dummy"}}));
    TScreen screen;
    const bool shown = run.WaitFor(
        [&](pid_t) { return GrabRoot(handle.get(), screen) && Mismatches(screen, kTitlePage).empty(); }, 90000);
    ASSERT_TRUE(shown) << "the main page did not show:\n" << run.Err();
    handle.reset();
    server.Stop();
    ASSERT_TRUE(run.game.WaitExit(kCloseBoundMs)) << "the game runs on without its display";
    const int status = run.game.ExitStatus();
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(run.Err(), "ostrakand: lost the connection to the display " + server.Name() + "; the game ends.\n");
}

}  // namespace
