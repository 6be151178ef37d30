/*
 * Writes a small data set to a temporary folder, loads it as the global game data and builds a
 * scenario with one attacking and one defending group for each test. Spell records are made in
 * memory, serialized into the set's globals and read back when the global data is created, so
 * tests see them as loaded data. Units enter the scenario's pool first and then a group slot.
 * Changes to a unit go into its base block and show in the effective values only after a
 * recompute. Teardown undoes the set-up from the scenario back to the folder.
 */
#include "tests/rules/FightFixture.h"

#include <cstdio>
#include <cstring>

#include "engine/Data/DataPath.h"
#include "engine/Data2/Data2.h"
#include "tools/kit/PrototypeWriter.h"

namespace fighttest {

using GameData::TSpellPrototype;

TSpellPrototype FightSpell(int16_t id, int16_t level, int16_t kind, std::initializer_list<int16_t> effects,
                           int16_t mana, int16_t actionPoints) {
    TSpellPrototype s;
    // Zeroing the whole record gives each field not set below, unused effect values included, a
    // fixed 0. The cast to void* keeps compilers from warning about memset on a class type.
    std::memset(static_cast<void*>(&s), 0, sizeof s);
    s.ID = id;
    s.Usage = 2;
    std::snprintf(s.Name, sizeof s.Name, "Spell %d", id);
    s.RequiredLevel = level;
    s.FightKind = kind;
    s.ManaCost = mana;
    s.ActionPointCost = actionPoints;
    s.TargetFlags = 1 | 2;
    // Effect values count from 1: {5, 100} becomes value 1 = 5 and value 2 = 100, and the rest
    // stay 0. The list must not be longer than the record's effect values.
    int n = 1;
    for (int16_t e : effects) s.EffectValue(n++) = e;
    return s;
}

// Built once on the first call and shared afterwards, so the reference stays valid between tests.
const std::vector<TSpellPrototype>& FightSpells() {
    static const std::vector<TSpellPrototype> spells = [] {
        std::vector<TSpellPrototype> s = {
            FightSpell(65, 1, 1, {5, 100}),                       // heal L + 5
            FightSpell(66, 2, 3, {1, 100, 2, 100}),               // defence and counter-attack
            FightSpell(67, 8, 3, {1, 100, 0}),                    // attack, level 8
            FightSpell(69, 1, 2, {100, 100, 4, 100, 10}),         // morale contest
            FightSpell(71, 1, 1, {100}),                          // morale
            FightSpell(74, 2, 2, {1000, 100, 0, 7}),              // undead only, draws also in simulations
            FightSpell(76, 2, 2, {1000, 100, 0}),                 // hit points set to 0
            FightSpell(77, 1, 2, {100, 100, 2, 100, 3, 500}),     // random damage
            FightSpell(78, 1, 2, {3, 100}, 2, 0),                 // random damage, no action points
            FightSpell(86, 1, 1, {}),                             // mana filled, action points gone
            FightSpell(87, 2, 2, {1000, 100, worldtest::kWolf}),  // transformation
            FightSpell(88, 1, 1, {}),                             // lure
            FightSpell(94, 1, 3, {}),                             // deflect
            FightSpell(98, 1, 2, {100, 100, 50}),                 // mana drain
            FightSpell(100, 1, 2, {}),                            // blows hit self
            FightSpell(104, 1, 2, {200, 100}),                    // spell blow
            FightSpell(120, 1, 3, {}),                            // mirror images
            FightSpell(122, 1, 2, {1000, 100, 1, 0}),             // confusion
            FightSpell(123, 3, 2, {1000, 100}),                   // kill
            FightSpell(125, 1, 1, {}),                            // full heal
        };
        s.push_back(FightSpell(200, 1, 1, {}));  // an ID outside the fight spells
        // These two indexes count rows of the list above: 16 is spell 120 and 3 is spell 69. A row
        // inserted before them would move the change to another spell.
        s[16].TargetFlags = 1 | 16;
        s[3].CastingExperience = 10;
        return s;
    }();
    return spells;
}

// Works on its own copy of the starting state and steps it until both halves match, so the
// caller's state does not move.
int32_t DrawsBetween(DPFrame::TRandomState from, const DPFrame::TRandomState& to) {
    for (int32_t n = 0; n <= 100000; ++n) {
        // Compared before stepping, so equal states give 0 and a distance of exactly 100000 is
        // still found.
        if (from.Low == to.Low && from.High == to.High) return n;
        DPFrame::NextRandom(from);
    }
    return -1;
}

fixture::TDataSet MakeFightDataSet() {
    fixture::TDataSet set = worldtest::MakeWorldDataSet();
    auto& globals = set["globals"];
    std::vector<TSpellPrototype> spells = {FightSpell(1, 1, 0, {}), FightSpell(2, 3, 0, {}), FightSpell(30, 1, 0, {})};
    // FightSpell marks its records with usage 2; these three are switched to 1 before the fight
    // spells join the list.
    for (auto& s : spells) s.Usage = 1;
    spells.insert(spells.end(), FightSpells().begin(), FightSpells().end());
    TMemoryStream stream;
    kit::WriteSpellPrototypes(stream, spells);
    globals["spells.txt"] = fixture::TBytes(stream.Memory(), stream.Memory() + stream.GetSize());
    std::map<int, int32_t> rules = worldtest::WorldGameRules();
    rules[Data2::FleeActionPoints] = kFleeActionPoints;
    rules[Data2::CityDefenceBonus] = kCityDefenceBonus;
    // The three difficulty rules lie at consecutive indexes from DifficultyPercent on.
    for (int32_t d = 0; d < 3; ++d) rules[Data2::DifficultyPercent + d] = kDifficultyPercent[d];
    globals["rules.txt"] = fixture::Text(fixture::Numbers(42, rules) + "0\r\n");
    return set;
}

// The data set must be on disk before the path is set, and the archives open before the global
// data is created from them. The groups come last because they need the scenario.
void FightFixture::SetUp() {
    DisplayFixture::SetUp();
    folder = fixture::MakeTempFolder();
    fixture::WriteDataSet(folder, MakeFightDataSet());
    Data::InitDataPath(folder);
    Data2::OpenArchives();
    Data2::CreateGlobalData();
    DPFrame::SeedRandomStates();
    scenario = std::make_unique<GameData::TScenario>();
    attackers = new GameData::TGroup(scenario.get());
    scenario->AddMapObject(attackers);
    defenders = new GameData::TGroup(scenario.get());
    scenario->AddMapObject(defenders);
}

void FightFixture::TearDown() {
    // The context refers to both groups, so it lets go of them before the scenario frees them.
    context.Reset();
    attackers = defenders = nullptr;
    scenario.reset();
    Data2::FreeGlobalData();
    Data2::CloseArchives();
    fixture::RemoveFolder(folder);
    DisplayFixture::TearDown();
}

GameData::TUnit* FightFixture::AddUnit(GameData::TGroup& group, int32_t prototype) {
    auto* unit = new GameData::TUnit;
    unit->InitFromPrototype(GameData::FindUnitPrototype(prototype));
    scenario->AddUnit(unit, true);
    unit->Owner = &group;
    group.AppendSlot(unit);
    return unit;
}

// A spell ID is first turned into its bit index, which serves both masks: allowed and known. The
// recompute then carries the change from the base block to the unit.
void FightFixture::Teach(GameData::TUnit& unit, int32_t spellId) {
    const int32_t index = GameData::SpellMaskIndex(spellId);
    GameData::MaskSet(unit.Base.SpellsAllowed, index);
    GameData::MaskSet(unit.Base.SpellsKnown, index);
    unit.UpdateStats(true);
}

// The member pointer lets one helper set any 16-bit stat. The value is narrowed to int16_t, so it
// must lie within -32768 to 32767.
void FightFixture::SetBase(GameData::TUnit& unit, int16_t GameData::TUnitStats::*field, int32_t value) {
    unit.Base.*field = static_cast<int16_t>(value);
    unit.UpdateStats(true);
}

}  // namespace fighttest
