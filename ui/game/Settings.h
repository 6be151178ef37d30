// The settings file "osk.ini" in the program's folder, section "Settings":
// read into GameData::GameSettings when the game object starts, written
// back only by the options page.
#pragma once

#include "platform/Strings.h"

namespace Main {

inline constexpr const char* kSettingsFileName = "osk.ini";
inline constexpr const char* kSettingsSection = "Settings";

// The file's path: Base::ProgramDirectory + "osk.ini".
AnsiString SettingsFileName();
// Every key read with its default (a missing file, key or a value that is
// no number gives the default); MovementSpeed is held to 0..4 and
// Difficulty to 0..2, the volumes are taken as read. Writes nothing.
void LoadSettings();
// The five numbers and the two flags (1 or 0) into the section; the file's
// other sections and keys stay. A file that cannot be written raises
// EFCreateError.
void SaveSettings();

}  // namespace Main
