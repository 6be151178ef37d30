// What the world reads of the game-wide data: prototypes by ID, the
// game-rule constants and the unit sprite list. Without game-wide data (Data2::GlobalData null) no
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

// The game-wide sprite in a slot (null without game-wide data or outside
// the slots).
Gfx::TSprite* GameWideSprite(int32_t slot);

// The game-wide unit sprite list (null without game-wide data): units and
// corpses take their sprites from it.
Gfx::TSpriteList* UnitSpriteList();

}  // namespace GameData
