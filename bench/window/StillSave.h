// The game's side of the window benchmark, apart from the X headers (whose
// macros its names would meet).
#pragma once

#include <string>

namespace bench {

// The environment variable naming the pipe a child writes a byte to when ready.
inline constexpr const char* kReadyFd = "OST_WINDOW_READY_FD";

// The game program measured: the one built beside this benchmark, or another
// build's that OST_WINDOW_GAME names (to set two builds side by side); and
// its folder, with a trailing slash (its data and save folder are there).
std::string GameProgram();
std::string GameFolder();

// The game headless on the program's data (from GameFolder()): New game, the book closed, every
// page of the greeting answered with its first answer; on the map screen the
// weather is cleared and the game saved as fileName in the save folder.
// Says so through the ready pipe; SIGTERM ends it. Gives the exit code.
int MakeStillSave(const std::string& fileName);

}  // namespace bench
