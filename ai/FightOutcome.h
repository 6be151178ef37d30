// The result of one simulated fight round as the computer's fight tactics
// judge it, and the comparison that keeps the better of two.
#pragma once

#include <array>
#include <cstdint>

namespace GameData {

// The combination tried: the target slots of the side's first, second and
// third unit, then their spell indices (spell ID - 64; -1 a melee blow; a
// target and spell of -1 is no command). Cost is what the side lost, gain
// what it achieved.
struct TFightOutcome {
    std::array<int32_t, 6> Combination{};
    double Cost = 0;
    double Gain = 0;
};

}  // namespace GameData

namespace AIHandler {

// Only cost and gain count: better at the same cost with more gain; cheaper
// with no less gain; dearer only with more gain and a larger gain² / cost
// (a cost of 0 or less divides by 1).
bool IsBetterFightOutcome(GameData::TFightOutcome candidate, GameData::TFightOutcome best);

}  // namespace AIHandler
