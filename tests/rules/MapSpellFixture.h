// Map spells over the world's test data set: every map spell ID has a record
// (level 1, target "Anything", no costs, effect values 0 until a test sets
// them), on a 12 x 12 open map with three sides: 0 the caster's (human, on
// turn and viewing), 1 its enemy, 2 neutral to both.
#pragma once

#include <chrono>
#include <cstdint>
#include <thread>
#include <initializer_list>
#include <memory>
#include <vector>

#include "engine/DPFrame/Random.h"
#include "rules/MapSpells.h"
#include "tests/world/WorldFixture.h"
#include "world/Group.h"
#include "world/Scenario.h"
#include "world/Unit.h"

namespace mapspelltest {

// The cast's effect prepares on a worker: waits (up to a minute) until it
// has, so that the ticks of a cast do not depend on the worker's speed.
inline void WaitUntilPrepared(const GameData::TGroup& group) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (group.Spell && group.Spell->IsPreparing() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

inline constexpr int16_t kMapSide = 12;

struct MapSpellFixture : sprites_test::DisplayFixture {
    void SetUp() override;
    void TearDown() override;
    // A group of the owner on the square with units of the prototypes
    // (registered with new IDs, not told to any computer player).
    GameData::TGroup* AddGroup(uint8_t owner, int32_t x, int32_t y,
                               std::initializer_list<int32_t> prototypes = {worldtest::kKnight});
    // The shared record of a map spell: its level, target flags and the
    // effect values from E1 on.
    static GameData::TSpellPrototype& Record(int32_t spellId);
    static void SetSpell(int32_t spellId, int16_t level, int32_t flags, const std::vector<int16_t>& effects);
    // The unit knows and may cast the spell.
    static void Teach(GameData::TUnit& unit, int32_t spellId);
    static void SetBase(GameData::TUnit& unit, int16_t GameData::TUnitStats::*field, int32_t value);
    // The group of the side on turn is selected; the caster is its slot.
    void Select(GameData::TGroup& group);
    // The caster: a knight of side 0 on the square, raised to LEVEL 4 (so L
    // = 4, M = 50, A = 10), alone in the selected group.
    void AddCaster(int32_t x, int32_t y);
    // The spell's impact cast by the slot of the group at the square, drawing
    // from `state`; `draws` counts what it took.
    GameData::TMapSpellOutcome Cast(GameData::TGroup& group, int32_t slot, int32_t spellId, int32_t x, int32_t y);

    AnsiString folder;
    std::unique_ptr<GameData::TScenario> scenario;
    GameData::TGroup* caster = nullptr;
    GameData::TUnit* c = nullptr;
    DPFrame::TRandomState state{1, 0};
    int32_t draws = 0;
};

}  // namespace mapspelltest
