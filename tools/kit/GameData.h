// The game's display and game-wide data for the data kit's tools: the writers
// that make units (their prototypes and sprites come from the game-wide data)
// and the readers that load sprites and fonts as the game does.
#pragma once

#include <string>

namespace kit {

// The game's display: full screen 800 x 600 at 16 bits (5-6-5) on the
// software display (headless), set up once and kept until the program ends.
// Loading sprites and fonts through it converts pixels as the game does.
void UseGameDisplay();
// No display: sprites and fonts keep their stored pixels.
void UseNoDisplay();

// The archives of a data folder opened and the game-wide data loaded from
// them over the game's display, for the life of the object; both are closed
// and freed again at its end. Raises the game's errors.
class TGameDataSession {
public:
    explicit TGameDataSession(const std::string& dataFolder);
    ~TGameDataSession();
    TGameDataSession(const TGameDataSession&) = delete;
    TGameDataSession& operator=(const TGameDataSession&) = delete;
};

}  // namespace kit
