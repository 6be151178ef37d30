// What the program does when the X server it shows its window on goes away
// (closed, crashed, the session ended): it says so on standard error and ends
// at once with kLostDisplayExitCode. Nothing is shut down in order then: every
// call that would reach the display could wait on it for ever.
#pragma once

namespace platform {

inline constexpr int kLostDisplayExitCode = 1;

// Takes over Xlib's handler of a lost connection, which would run the
// process's exit handlers while the window still exists. Call once the SDL
// video driver in use is known to be X11.
void EndOnLostDisplay();

}  // namespace platform
