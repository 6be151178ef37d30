// What the world reads of the game-wide data: prototypes by ID and the
// game-rule constants. Without game-wide data (Data2::GlobalData null) no
// prototype is found and every constant reads 0.
#pragma once

#include <cstdint>

#include "engine/Data2/Data2.h"

namespace GameData {

// The first prototype with the ID, or null.
const TUnitPrototype* FindUnitPrototype(int32_t id);
const TSpellPrototype* FindSpellPrototype(int32_t id);
const TSkillPrototype* FindSkillPrototype(int32_t id);

int32_t GameRule(Data2::TGameRule rule);

}  // namespace GameData
