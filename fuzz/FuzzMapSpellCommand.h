// The input of fuzz_map_spell_command, shared with the seed writer: a
// 56-byte player command taken as command 6 (a caster word 0 to 2 names the
// unit in that slot of the casting group), then the spell's record: required
// level, mana cost and action-point cost (i16 each), target flags (i32) and
// E1 to E10 (i16 each). Missing bytes are zero.
#pragma once

#include <cstdint>

namespace fuzz {

inline constexpr int kMapSpellCommandBytes = 56;
inline constexpr int kMapSpellRecordBytes = 3 * 2 + 4 + 10 * 2;
// The fixture: a caster group of side 0 on (3, 3), an enemy group of side 1
// on (4, 3), a neutral group of side 2 on (3, 5), on an 8 x 8 map.
inline constexpr int32_t kMapSpellCasterX = 3, kMapSpellCasterY = 3;
inline constexpr int32_t kMapSpellEnemyX = 4, kMapSpellEnemyY = 3;

}  // namespace fuzz
