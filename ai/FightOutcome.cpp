/*
 * Compares two results by cost and gain alone; an exact tie returns false, so the current best
 * stays.
 */
#include "ai/FightOutcome.h"

namespace AIHandler {

bool IsBetterFightOutcome(GameData::TFightOutcome candidate, GameData::TFightOutcome best) {
    const double c = candidate.Cost, e = candidate.Gain, d = best.Cost, f = best.Gain;
    if (c == d) return e > f;
    if (c < d) return e >= f;
    if (e <= f) return false;
    const double cd = c > 0 ? c : 1, dd = d > 0 ? d : 1;
    // Gain 6 at cost 4 loses to gain 4 at cost 1: 9 against 16.
    return e * e / cd > f * f / dd;
}

}  // namespace AIHandler
