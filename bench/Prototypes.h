// A unit prototype the benchmarks share: a human of LEVEL 4 with the given
// morale, 60 hit points, 40 mana, 30 action points, attack 14, counter-attack
// 10 and defence 6, each rising with the level.
#pragma once

#include <cstring>

#include "world/Unit.h"

namespace bench {

inline void SetAttribute(GameData::TUnitStats& s, int attribute, int16_t base, int16_t delta, int16_t every) {
    const int i = GameData::TUnitStats::AttributeIndex(attribute);
    s.Value(i) = base;
    s.Value(i + 1) = base;
    s.Value(i + 2) = delta;
    s.Value(i + 3) = every;
}

inline void MakeFighterPrototype(GameData::TUnitPrototype& prototype, int16_t morale) {
    std::memset(static_cast<void*>(&prototype), 0, sizeof prototype);
    prototype.ID = 1;
    prototype.Kind = 1;
    GameData::TUnitStats& s = prototype.Stats;
    s.LEVEL = 4;
    s.MORALE = morale;
    SetAttribute(s, 0, 60, 5, 1);
    SetAttribute(s, 2, 40, 2, 1);
    SetAttribute(s, 4, 30, 1, 2);
    SetAttribute(s, 6, 14, 2, 1);
    SetAttribute(s, 7, 10, 1, 1);
    SetAttribute(s, 8, 6, 1, 1);
}

}  // namespace bench
