// The player's settings: the three volumes, the walking speed, the
// difficulty, whether the end of a turn asks first and whether automatic
// fight commands may cast spells. One global record that the world and the
// screens read; the game controller loads it from "osk.ini" and the options
// page saves it. (The save folder is Data2::SaveDirectory.)
#pragma once

#include <cstdint>

namespace GameData {

struct TGameSettings {
    int32_t MusicVolume = 100;   // 0 to 100; 0 silences the music
    int32_t SFXVolume = 100;     // 0 to 100; effects and ambient sounds
    int32_t SpeechVolume = 100;  // 0 to 100; narration
    int32_t MovementSpeed = 2;   // 0 to 4: speed class of walking groups
    int32_t Difficulty = 1;      // 0 to 2
    uint8_t ConfirmEndTurn = 1;  // the end-turn button asks first
    uint8_t CastInAutoCombat = 1;  // automatic fight commands of a local human side may cast spells
};

extern TGameSettings GameSettings;

}  // namespace GameData
