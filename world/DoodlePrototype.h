// Doodle prototypes: what a scenario's decorations look like and do, read from
// the scenario's token file of prototypes.
//
// File: a count, then twelve tokens per prototype in the order of the fields
// below (the 16-bit fields keep the low 16 bits of their number; the name is
// at most 79 characters).
#pragma once

#include <cstdint>

#include "engine/Data/Containers.h"
#include "platform/Streams.h"

namespace GameData {

inline constexpr int32_t kDoodleNameSize = 80;
inline constexpr int32_t kDoodlePrototypeTokens = 12;

struct TDoodlePrototype {
    int32_t ID;
    int32_t SpriteID;        // of the scenario's doodle sprite list
    int16_t Chance;          // animation mode 2: one in this many periods starts a run (0: every period)
    int16_t AnimationMode;   // 0 none, 1 loops through the frames, 2 runs that start at random
    int16_t Period;          // updates per animation frame; no animation when not above 0
    int16_t StampMode;       // 1 the doodle's own square, 2 every square under its sprite
    int16_t HeightChange;    // added to the runtime height of stamped squares
    int16_t MoveCostChange;  // added to the runtime move cost of stamped squares
    int16_t Layer;           // draw layer of the doodle
    int32_t SoundID;         // ambient loop of the effects bank, 0 none
    int32_t SoundVolume;     // percent
    char Name[kDoodleNameSize];
    uint8_t Loaded;          // 1 once read
};

// Reads a prototype file. A count that cannot fit in the file or a name too
// long raises "Invalid data.", a bad number the tokenizer's conversion error;
// the array is then unchanged.
void LoadDoodlePrototypes(TStream& stream, Data::TDynamicArray<TDoodlePrototype>& prototypes);

}  // namespace GameData
