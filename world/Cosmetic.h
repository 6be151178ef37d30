// Presentation randomness: start frames and runs of animations, weather
// particles, corpse directions, ambient sounds. It never changes the world,
// need not agree between the machines of a network game and never draws from
// the game's deterministic random states. The default generator is seeded
// from the clock; tests put a fixed one in its place. Main thread only.
#pragma once

#include <cstdint>
#include <functional>

namespace GameData {

// A source of non-negative values.
using TCosmeticGenerator = std::function<int32_t()>;

// The next non-negative value of the current generator.
int32_t CosmeticRandom();

// Installs a generator (an empty one brings back the clock-seeded default)
// and returns the one it replaced.
TCosmeticGenerator SetCosmeticGenerator(TCosmeticGenerator generator);

// A generator for the life of a scope (tests).
class TScopedCosmeticGenerator {
public:
    explicit TScopedCosmeticGenerator(TCosmeticGenerator generator)
        : previous_(SetCosmeticGenerator(std::move(generator))) {}
    ~TScopedCosmeticGenerator() { SetCosmeticGenerator(std::move(previous_)); }
    TScopedCosmeticGenerator(const TScopedCosmeticGenerator&) = delete;
    TScopedCosmeticGenerator& operator=(const TScopedCosmeticGenerator&) = delete;

private:
    TCosmeticGenerator previous_;
};

}  // namespace GameData
