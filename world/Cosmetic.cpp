/*
 * Supplies presentation-only random numbers from one replaceable generator that is seeded from the
 * clock on first use and again whenever an empty one is installed.
 */
#include "world/Cosmetic.h"

#include <chrono>
#include <random>

namespace GameData {

namespace {

TCosmeticGenerator ClockSeeded() {
    const auto seed = static_cast<uint32_t>(std::chrono::system_clock::now().time_since_epoch().count());
    return [engine = std::minstd_rand(seed)]() mutable { return static_cast<int32_t>(engine() & 0x7FFFFFFF); };
}

TCosmeticGenerator& Current() {
    static TCosmeticGenerator generator = ClockSeeded();
    return generator;
}

}  // namespace

int32_t CosmeticRandom() {
    const int32_t v = Current()();
    // Folds negatives without overflow: -1 gives 0, and INT32_MIN gives INT32_MAX, where plain
    // negation would overflow.
    return v < 0 ? -(v + 1) : v;
}

TCosmeticGenerator SetCosmeticGenerator(TCosmeticGenerator generator) {
    TCosmeticGenerator previous = std::move(Current());
    Current() = generator ? std::move(generator) : ClockSeeded();
    return previous;
}

}  // namespace GameData
