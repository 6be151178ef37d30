// The deterministic random generator behind every game-rule decision: a
// 64-bit linear congruential generator over a state the caller holds. Machines
// of a network game stay in step by starting from the same states and drawing
// in the same order. Nothing here is locked.
#pragma once

#include <cstdint>

namespace DPFrame {

// A 64-bit state held as two 32-bit words.
struct TRandomState {
    uint32_t Low = 0;
    uint32_t High = 0;
};

// x := x * 0x15A00004E35 + 1 (mod 2^64); returns the new high word with its
// top bit cleared (0 .. 2^31 - 1).
int32_t NextRandom(uint32_t& low, uint32_t& high);
inline int32_t NextRandom(TRandomState& state) { return NextRandom(state.Low, state.High); }

// The game-rules state.
extern TRandomState GameRandomState;
// The computer players' state, reseeded from the game-rules state at every
// turn of a computer or remote side.
extern TRandomState AIRandomState;
// Keeps the game-rules state across the computer's choice of fight commands.
extern TRandomState SavedRandomState;

// Each of the three states := 0, then one step (so each is 1 afterwards).
void SeedRandomStates();

}  // namespace DPFrame
