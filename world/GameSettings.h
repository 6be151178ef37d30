// The player's settings that the world reads: the three volumes, the walking
// speed, the difficulty and whether automatic fight commands may cast spells.
// One global record; the game controller loads and saves it.
#pragma once

#include <cstdint>

namespace GameData {

struct TGameSettings {
    int32_t MusicVolume = 100;   // 0 to 100; 0 silences the music
    int32_t SFXVolume = 100;     // 0 to 100; effects and ambient sounds
    int32_t SpeechVolume = 100;  // 0 to 100; narration
    int32_t MovementSpeed = 2;   // 0 to 4: speed class of walking groups
    int32_t Difficulty = 1;      // 0 to 2
    uint8_t CastInAutoCombat = 1;  // automatic fight commands of a local human side may cast spells
};

extern TGameSettings GameSettings;

}  // namespace GameData
