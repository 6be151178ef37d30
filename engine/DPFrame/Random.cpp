/*
 * Advances a 64-bit linear congruential state kept in two words, and gives the three shared states
 * one common fixed start.
 */
#include "engine/DPFrame/Random.h"

#include <initializer_list>

namespace DPFrame {

TRandomState GameRandomState;
TRandomState AIRandomState;
TRandomState SavedRandomState;

int32_t NextRandom(uint32_t& low, uint32_t& high) {
    uint64_t x = (static_cast<uint64_t>(high) << 32) | low;
    x = x * 0x0000015A00004E35ull + 1;
    low = static_cast<uint32_t>(x);
    high = static_cast<uint32_t>(x >> 32);
    // Masking only the result keeps it non-negative; the state keeps its full high word.
    return static_cast<int32_t>(high & 0x7FFFFFFFu);
}

void SeedRandomStates() {
    for (TRandomState* state : {&GameRandomState, &AIRandomState, &SavedRandomState}) {
        *state = TRandomState{};
        NextRandom(*state);
    }
}

}  // namespace DPFrame
