/*
 * Moves the game's options between the global GameSettings and the ini file, one key per field.
 * Loading and saving must name the same keys, or a saved value would come back as its default.
 */
#include "ui/game/Settings.h"

#include <algorithm>

#include "engine/Base/Base.h"
#include "platform/IniFile.h"
#include "world/GameSettings.h"

namespace Main {

using GameData::GameSettings;
using GameData::TGameSettings;

AnsiString SettingsFileName() { return Base::ProgramDirectory + kSettingsFileName; }

void LoadSettings() {
    const TIniFile file(SettingsFileName());
    const TGameSettings defaults;
    // Filled apart from the global, so GameSettings changes in one assignment after the last key
    // is read.
    TGameSettings read;
    read.MusicVolume = file.ReadInteger(kSettingsSection, "MusicVolume", defaults.MusicVolume);
    read.SFXVolume = file.ReadInteger(kSettingsSection, "SFXVolume", defaults.SFXVolume);
    read.SpeechVolume = file.ReadInteger(kSettingsSection, "SpeechVolume", defaults.SpeechVolume);
    // Limits hand-edited values: a speed of 9 becomes 4, and -1 becomes 0.
    read.MovementSpeed = std::clamp(file.ReadInteger(kSettingsSection, "MovementSpeed", defaults.MovementSpeed), 0, 4);
    read.Difficulty = std::clamp(file.ReadInteger(kSettingsSection, "Difficulty", defaults.Difficulty), 0, 2);
    read.ConfirmEndTurn = file.ReadBool(kSettingsSection, "ConfirmEndTurn", defaults.ConfirmEndTurn != 0);
    read.CastInAutoCombat = file.ReadBool(kSettingsSection, "CastInAutoCombat", defaults.CastInAutoCombat != 0);
    // Replaces the whole struct, so a field without a key here returns to its default.
    GameSettings = read;
}

void SaveSettings() {
    TIniFile file(SettingsFileName());
    file.WriteInteger(kSettingsSection, "MusicVolume", GameSettings.MusicVolume);
    file.WriteInteger(kSettingsSection, "SFXVolume", GameSettings.SFXVolume);
    file.WriteInteger(kSettingsSection, "SpeechVolume", GameSettings.SpeechVolume);
    file.WriteInteger(kSettingsSection, "MovementSpeed", GameSettings.MovementSpeed);
    file.WriteInteger(kSettingsSection, "Difficulty", GameSettings.Difficulty);
    // Flags are numbers in memory; whatever is not zero is saved as true.
    file.WriteBool(kSettingsSection, "ConfirmEndTurn", GameSettings.ConfirmEndTurn != 0);
    file.WriteBool(kSettingsSection, "CastInAutoCombat", GameSettings.CastInAutoCombat != 0);
}

}  // namespace Main
