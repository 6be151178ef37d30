// The game's sound framework: opened at start-up for the application's window
// and closed at shut-down. Without a usable sound device the game is silent:
// the global stays null and every sound operation does nothing.
#pragma once

#include "engine/DSFrame/DSFramework.h"

namespace Main {

// True once StartSound has opened a device.
extern bool SoundStarted;

// Deletes any framework, then opens one for the application's window with 16
// tracks (3 reserved: music, ambience, speech), 500 ms buffers, 44100 Hz,
// 16-bit stereo and its update thread. A device that cannot be opened leaves
// the global null without a message.
void StartSound();
// Deletes the framework; nothing when there is none.
void StopSound();
// StartSound again once a device has been opened before (after a video has
// had the device); nothing in a game that never had sound.
void RestartSound();

}  // namespace Main
