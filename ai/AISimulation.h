// Attack spells chosen by simulating each candidate on private copies of the
// caster's and the target's groups: the spell that would cost the target the
// most hit points is cast, again and again while it still would.
#pragma once

#include <array>
#include <cstdint>

namespace AIHandler {

// The candidates of TAIHandler::CastSimulatedSpells, in the order they are
// tried (never shuffled; of equal losses the later one wins).
inline constexpr std::array<int32_t, 16> kSimulatedSpells = {10, 43, 24, 42, 41, 17, 57, 40,
                                                             53, 20, 5,  48, 60, 31, 29, 14};

}  // namespace AIHandler
