// The program entry: the command line, the start-up, the main loop, the shut-down.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "app/Startup.h"
#include "engine/Base/Base.h"
#include "platform/window/CloseSignals.h"
#include "platform/window/Window.h"
#include "ui/frontend/FrontEnd.h"

namespace {

constexpr const char* kUsage =
    "Usage: ostrakand [--help | --version]\n"
    "Starts the game full screen. The main menu's Exit ends it; so do Ctrl+C (SIGINT) and SIGTERM,\n"
    "which close it the same way.\n"
    "\n"
    "  --help     show this text and end\n"
    "  --version  show the version and end\n"
    "\n"
    "Environment:\n"
    "  OST_HEADLESS=1  run without a window (no display needed)\n";

// The exit code when an argument is not one of the options above.
constexpr int kUsageError = 2;

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("Ostrakand %s\n", Main::TMainMenu::VersionText().c_str());
            return 0;
        }
        std::fprintf(stderr, "ostrakand: %s '%s'\n\n%s", argv[i][0] == '-' ? "unknown option" : "unexpected argument",
                     argv[i], kUsage);
        return kUsageError;
    }
    // Before any thread starts: SIGINT and SIGTERM close the game as its Exit does.
    platform::TCloseSignals closeSignals;
    Base::InstallOutOfMemoryHandler();
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    // Machines without a display (and test runs) use the headless window and
    // presenter, as the display layer does.
    const char* headless = std::getenv("OST_HEADLESS");
    if (headless && headless[0] == '1') {
        platform::UseHeadlessWindows();
    } else if (!platform::ConnectDisplay()) {
        std::fputs("ostrakand: found no display to show the game on. Start it in a desktop session (DISPLAY names\n"
                   "the X display), or set OST_HEADLESS=1 to run it without a window.\n",
                   stderr);
        return 1;
    }
    return RunApplication(nullptr, 1);
}
