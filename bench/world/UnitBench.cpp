// The effective block of a unit rebuilt from its base block and 0, 8 or 32
// after-effects (every rule ends with it), beside a plain copy of the
// 128-byte block.
#include <benchmark/benchmark.h>

#include <cstring>

#include "world/Unit.h"

namespace {

void MakeUnit(GameData::TUnit& unit, int effects) {
    unit.Base.LEVEL = 5;
    unit.Base.HITPOINTSBASE = 40;
    unit.Base.HITPOINTS = 40;
    unit.Base.ACTIONPOINTSBASE = 20;
    unit.Base.ACTIONPOINTS = 20;
    for (int i = 0; i < effects; ++i) {
        GameData::TAfterEffect e{};
        e.Type = i % 3 == 0 ? 5000 + i : 1 + i % 20;  // some merged, some not
        e.TurnsLeft = 3;
        e.Modifiers.ATTACK = 1;
        e.Modifiers.SpellsKnown = uint64_t(1) << (i % 64);
        unit.AfterEffects.push_back(e);
    }
}

void BM_UpdateStats(benchmark::State& state) {
    GameData::TUnit unit;
    MakeUnit(unit, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        unit.UpdateStats(true);
        benchmark::DoNotOptimize(unit.Effective);
    }
}
BENCHMARK(BM_UpdateStats)->Arg(0)->Arg(8)->Arg(32);

// The reference: copying the block alone.
void BM_CopyStatsBlock(benchmark::State& state) {
    GameData::TUnitStats base{}, effective{};
    base.LEVEL = 5;
    for (auto _ : state) {
        benchmark::DoNotOptimize(base);
        std::memcpy(&effective, &base, sizeof effective);
        benchmark::DoNotOptimize(effective);
    }
}
BENCHMARK(BM_CopyStatsBlock);

}  // namespace
