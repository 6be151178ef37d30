/*
 * Loads a data set with plain map spell records, builds a small three-sided scenario and lets a
 * test shape spells, groups and a caster before casting. Spell records live in the global data and
 * are edited in place, so a change holds for later casts of the same test. Each cast draws from
 * the fixture's own random state, which moves on from cast to cast, and the draws it took are
 * counted afterwards. Teaching and base values go through the fight fixture's helpers.
 */
#include "tests/rules/MapSpellFixture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/Data/DataPath.h"
#include "engine/Data2/Data2.h"
#include "tests/rules/FightFixture.h"
#include "tests/world/Builder/ScenarioBuilder.h"
#include "tools/kit/PrototypeWriter.h"
#include "world/Player.h"

namespace mapspelltest {

using namespace GameData;

namespace {

fixture::TDataSet MakeMapSpellDataSet() {
    fixture::TDataSet set = worldtest::MakeWorldDataSet();
    std::vector<TSpellPrototype> spells;
    for (int16_t id = kFirstMapSpell; id <= kLastMapSpell; ++id) {
        TSpellPrototype s;
        std::memset(static_cast<void*>(&s), 0, sizeof s);
        s.ID = id;
        s.Usage = 1;
        std::snprintf(s.Name, sizeof s.Name, "Map spell %d", id);
        s.RequiredLevel = 1;
        s.TargetFlags = stfAnything;
        spells.push_back(s);
    }
    TMemoryStream stream;
    kit::WriteSpellPrototypes(stream, spells);
    set["globals"]["spells.txt"] = fixture::TBytes(stream.Memory(), stream.Memory() + stream.GetSize());
    return set;
}

}  // namespace

void MapSpellFixture::SetUp() {
    DisplayFixture::SetUp();
    folder = fixture::MakeTempFolder();
    fixture::WriteDataSet(folder, MakeMapSpellDataSet());
    Data::InitDataPath(folder);
    Data2::OpenArchives();
    Data2::CreateGlobalData();
    DPFrame::SeedRandomStates();
    // The order of the sides gives their numbers: 0, 1 and 2. Only 0 and 1 are given a relation.
    scenario = testworld::TScenarioBuilder()
                   .Map(kMapSide, kMapSide)
                   .Human("Caster")
                   .Computer("Enemy")
                   .Computer("Neutral")
                   .Relation(0, 1, prEnemy)
                   .Build();
    // Both cost arrays get the same value on every square, so terrain makes no difference to a
    // test.
    std::fill(scenario->RuntimeMoveCosts.begin(), scenario->RuntimeMoveCosts.end(), uint8_t(1));
    std::fill(scenario->MoveCosts.begin(), scenario->MoveCosts.end(), uint8_t(1));
    scenario->Standalone = 1;
    scenario->PlayerOnTurn = 0;
    // Side 0 also views the map; whether a failed cast reports its sound depends on the viewing
    // side seeing the caster.
    scenario->ViewingPlayer = scenario->GetPlayer(0);
}

void MapSpellFixture::TearDown() {
    // The scenario goes while the global data its units were made from still exists.
    scenario.reset();
    Data2::FreeGlobalData();
    Data2::CloseArchives();
    fixture::RemoveFolder(folder);
    DisplayFixture::TearDown();
}

TGroup* MapSpellFixture::AddGroup(uint8_t owner, int32_t x, int32_t y, std::initializer_list<int32_t> prototypes) {
    auto* group = new TGroup(scenario.get());
    group->Owner = owner;
    // Squares become map coordinates at the square's centre: x = 3 gives 3 * kSquareSize +
    // kSquareSize / 2.
    group->X = int16_t(x * kSquareSize + kSquareSize / 2);
    group->Y = int16_t(y * kSquareSize + kSquareSize / 2);
    scenario->AddMapObject(group);
    for (int32_t prototype : prototypes) {
        auto* unit = new TUnit;
        unit->InitFromPrototype(FindUnitPrototype(prototype));
        group->AddUnit(unit, true, true, false);
    }
    return group;
}

// Returns the loaded record itself, not a copy, so writing through it changes the spell for later
// casts. An unknown ID throws.
TSpellPrototype& MapSpellFixture::Record(int32_t spellId) {
    for (TSpellPrototype& s : Data2::GlobalData->SpellPrototypes)
        if (s.ID == spellId) return s;
    throw std::runtime_error("no such spell");
}

void MapSpellFixture::SetSpell(int32_t spellId, int16_t level, int32_t flags, const std::vector<int16_t>& effects) {
    TSpellPrototype& s = Record(spellId);
    s.RequiredLevel = level;
    s.TargetFlags = flags;
    // All ten values are cleared first so none survives from an earlier call: after {1, 100, 2,
    // 100}, a call with {7} leaves value 1 = 7 and the others 0. Costs and casting experience are
    // not touched.
    for (int n = 1; n <= 10; ++n) s.EffectValue(n) = 0;
    int n = 1;
    for (int16_t e : effects) s.EffectValue(n++) = e;
}

void MapSpellFixture::Teach(TUnit& unit, int32_t spellId) { fighttest::FightFixture::Teach(unit, spellId); }

void MapSpellFixture::SetBase(TUnit& unit, int16_t TUnitStats::*field, int32_t value) {
    fighttest::FightFixture::SetBase(unit, field, value);
}

void MapSpellFixture::Select(TGroup& group) { scenario->GetPlayer(group.Owner)->SelectObject(&group); }

// Points `caster` and `c` at the new group and its first unit. A second call leaves the earlier
// group on the map unless the test removes it first.
void MapSpellFixture::AddCaster(int32_t x, int32_t y) {
    caster = AddGroup(0, x, y);
    c = caster->Units[0];
    SetBase(*c, &TUnitStats::LEVEL, 4);
    Select(*caster);
}

TMapSpellOutcome MapSpellFixture::Cast(TGroup& group, int32_t slot, int32_t spellId, int32_t x, int32_t y) {
    // The cast advances `state` in place, so the copy is needed to count the draws. `draws` holds
    // this cast's count alone, or -1 beyond 100000.
    const DPFrame::TRandomState before = state;
    const TMapSpellOutcome outcome = ApplySpellEffect(*scenario, group, slot, spellId, x, y, state);
    draws = fighttest::DrawsBetween(before, state);
    return outcome;
}

}  // namespace mapspelltest
