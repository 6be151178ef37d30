// Fights over the world's test data set with a set of fight spells: a
// scenario holding the unit pool, an attacking and a defending group, and a
// fight context over them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "engine/DPFrame/Random.h"
#include "rules/FightContext.h"
#include "tests/world/WorldFixture.h"
#include "world/Group.h"
#include "world/Scenario.h"
#include "world/Unit.h"

namespace fighttest {

inline constexpr int32_t kFleeActionPoints = 3;
inline constexpr int32_t kCityDefenceBonus = 25;
// Of a computer side's values against the first human side, by difficulty.
inline constexpr int32_t kDifficultyPercent[3] = {50, 150, 200};
// Fight spells of the data set: mana 2 and action points 2 unless a test
// says otherwise; friends and enemies are targets.
GameData::TSpellPrototype FightSpell(int16_t id, int16_t level, int16_t kind, std::initializer_list<int16_t> effects,
                                     int16_t mana = 2, int16_t actionPoints = 2);
const std::vector<GameData::TSpellPrototype>& FightSpells();
// How many draws lead from one state to another (-1 when not within 100000).
int32_t DrawsBetween(DPFrame::TRandomState from, const DPFrame::TRandomState& to);
fixture::TDataSet MakeFightDataSet();

struct FightFixture : sprites_test::DisplayFixture {
    void SetUp() override;
    void TearDown() override;
    // A unit of the prototype in the pool (a new ID) and in the group.
    GameData::TUnit* AddUnit(GameData::TGroup& group, int32_t prototype = worldtest::kKnight);
    // The unit may cast the fight spell.
    static void Teach(GameData::TUnit& unit, int32_t spellId);
    // The base block's value changed and the unit recomputed.
    static void SetBase(GameData::TUnit& unit, int16_t GameData::TUnitStats::*field, int32_t value);
    void SetGroups() { context.SetGroups(attackers, defenders); }

    AnsiString folder;
    std::unique_ptr<GameData::TScenario> scenario;
    // Map objects of the scenario, which frees them.
    GameData::TGroup *attackers = nullptr, *defenders = nullptr;
    GameData::TFightContext context;
};

}  // namespace fighttest
