// The program entry: the start-up, the main loop, the shut-down.
#include <cstdlib>
#include <ctime>

#include "app/Startup.h"
#include "engine/Base/Base.h"
#include "platform/window/CloseSignals.h"
#include "platform/window/Window.h"

int main() {
    // First, before any thread starts: SIGINT and SIGTERM close the game as its Exit does.
    platform::TCloseSignals closeSignals;
    Base::InstallOutOfMemoryHandler();
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    // Machines without a display (and test runs) use the headless window and
    // presenter, as the display layer does.
    const char* headless = std::getenv("OST_HEADLESS");
    if (headless && headless[0] == '1') platform::UseHeadlessWindows();
    return RunApplication(nullptr, 1);
}
