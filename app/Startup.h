// The program's spine: the start-up switches, the order in which the global
// objects are created before the main loop runs and destroyed when the
// window goes, and the display-mode filter.
#pragma once

#include <functional>

#include "platform/display/DirectDraw.h"

// Open the sound device, play the intro videos, start full screen. Set to
// true by the start-up; nothing sets them to false.
extern bool SoundSwitch;
extern bool VideoSwitch;
extern bool FullScreenSwitch;

// True exactly for 16-bit modes of 640 x 480, 800 x 600 or 1024 x 768.
bool IsSupportedDisplayMode(const TDDSurfaceDesc& mode);

// The start-up in its fourteen steps; returns normally or raises. When the
// window goes while the loading screen runs, the start-up stops there.
void StartApplication(void* instance, int showCommand);
// The application's OnDestroy: stops every sound, then frees the game, the
// window system with its windows, the game-wide data, the start-up data, the
// archives, the display and the sound framework, each only when it exists;
// then pauses 500 ms.
void ShutDownApplication();
// What main does: the start-up, then the main loop, and the loop's exit code
// (0 after the main menu's Exit). An exception shows its message box, destroys
// the window (which shuts down) and ends with kFailureExitCode.
int RunApplication(void* instance, int showCommand);
inline constexpr int kFailureExitCode = 1;

// Told the name of each shut-down step as it runs ("sound stop", "game",
// "window system", "global data", "main data", "archives", "display",
// "sound", "pause"); for tests.
extern std::function<void(const char* step)> ShutDownStepHook;
// The pause at the end of the shut-down, in milliseconds (500).
extern int ShutDownPauseMs;
