// The spell routines of a computer side on scenarios built from sources with
// the data kit's writer: mages of a kit-written prototype know every map
// spell (one of them free), the real spell rules decide where a spell may be
// cast and whether it would change anything, and the test answers each cast
// command, playing the spell's effect as the case needs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ai/AIHandler.h"
#include "engine/Data/DataPath.h"
#include "engine/Data2/Data2.h"
#include "engine/DPFrame/Random.h"
#include "rules/MapSpells.h"
#include "tests/world/WorldFixture.h"
#include "tools/kit/PrototypeWriter.h"
#include "tools/kit/ScenarioWriter.h"
#include "world/GameWide.h"
#include "world/Group.h"
#include "world/Player.h"
#include "world/Scenario.h"
#include "world/Unit.h"

using namespace AIHandler;
using namespace GameData;

namespace {

constexpr int32_t kMage = 4;
constexpr int32_t kFreeSpell = 12;  // costs neither mana nor action points
constexpr int32_t kBlue = 1, kRed = 2;
using Spells = std::vector<int32_t>;
using Routine = TAIHandler::TSpellRoutine;

template <class T>
fixture::TBytes Written(void (*write)(TStream&, const std::vector<T>&), const std::vector<T>& records) {
    TMemoryStream stream;
    write(stream, records);
    return fixture::TBytes(stream.Memory(), stream.Memory() + stream.GetSize());
}

// Every map spell: level 1, any target, one point of mana and of action
// points (the free spell none), contests won by the caster.
fixture::TBytes MapSpellRecords() {
    std::vector<TSpellPrototype> spells;
    for (int16_t id = 1; id <= 61; ++id) {
        TSpellPrototype s;
        std::memset(static_cast<void*>(&s), 0, sizeof s);
        s.ID = id;
        s.Usage = 1;
        std::snprintf(s.Name, sizeof s.Name, "Spell %d", id);
        s.RequiredLevel = 1;
        s.TargetFlags = stfAnything;
        s.ManaCost = id == kFreeSpell ? 0 : 1;
        s.ActionPointCost = id == kFreeSpell ? 0 : 1;
        s.EffectValue(1) = 100;
        spells.push_back(s);
    }
    return Written(kit::WriteSpellPrototypes, spells);
}

// A mage from the knight: no hero, 100 hit points, 50 mana, every map spell.
TUnitPrototype Mage(const TUnitPrototype& knight) {
    TUnitPrototype m = knight;
    m.ID = kMage;
    std::strcpy(m.Name, "Mage");
    m.Hero = 0;
    for (int attribute : {0, 2}) {
        const int i = TUnitStats::AttributeIndex(attribute);
        m.Stats.Value(i) = m.Stats.Value(i + 1) = attribute == 0 ? 100 : 50;
    }
    for (int32_t id = 1; id <= 61; ++id) {
        MaskSet(m.Stats.SpellsAllowed, SpellMaskIndex(id));
        MaskSet(m.Stats.SpellsKnown, SpellMaskIndex(id));
    }
    return m;
}

// The map (16 x 8 of open land, or the rows given), Wilds, Blue (on turn),
// Red (Blue's enemy) and Green (Blue's ally).
std::string Source(const std::string& objects, const std::vector<std::string>& rows = {}) {
    std::string map;
    for (int y = 0; y < 8; ++y) map += (size_t(y) < rows.size() ? rows[size_t(y)] : std::string(16, '.')) + "\n";
    return "[scenario]\non-turn 1\n[legend]\n. 1 0\n~ 255 0\n[map]\n" + map + R"([players]
"Wilds" computer relations=-nnn
"Blue" computer relations=n-ea
"Red" computer relations=ne-n
"Green" computer relations=nan-
[objects]
)" + objects;
}

// A state whose next draw gives exactly that integer.
DPFrame::TRandomState StateDrawing(uint32_t value) {
    constexpr uint64_t a = 0x0000015A00004E35ull;
    uint64_t inverse = a;  // Newton's iteration for the inverse modulo 2^64
    for (int i = 0; i < 6; ++i) inverse *= 2 - a * inverse;
    const uint64_t next = (uint64_t(value) << 32) | 0x1234u;
    const uint64_t x = (next - 1) * inverse;
    return {uint32_t(x), uint32_t(x >> 32)};
}

int32_t DrawsSince(DPFrame::TRandomState before) {
    for (int32_t n = 0; n < 1000; ++n) {
        if (before.Low == DPFrame::AIRandomState.Low && before.High == DPFrame::AIRandomState.High) return n;
        DPFrame::NextRandom(before);
    }
    return -1;
}

struct Cast {
    uint32_t Caster;
    int32_t Spell, X, Y;
    bool operator==(const Cast&) const = default;
};

struct SpellRoutines : sprites_test::DisplayFixture {
    void SetUp() override {
        DisplayFixture::SetUp();
        fixture::TDataSet set = worldtest::MakeWorldDataSet();
        set["globals"]["spells.txt"] = MapSpellRecords();
        Load(set);
        std::vector<TUnitPrototype> units(Data2::GlobalData->UnitPrototypes.begin(),
                                          Data2::GlobalData->UnitPrototypes.end());
        units.push_back(Mage(*FindUnitPrototype(worldtest::kKnight)));
        set["globals"]["units.txt"] = Written(kit::WriteUnitPrototypes, units);
        Unload();
        Load(set);
        Data2::GlobalData->GameRules[Data2::HeightDiffMild] = 50;
        Data2::GlobalData->GameRules[Data2::HeightDiffSteep] = 100;
        Data2::GlobalData->GameRules[Data2::HeightDiffBlocked] = 200;
    }
    void TearDown() override {
        scenario.reset();
        Unload();
        DisplayFixture::TearDown();
    }
    void Load(const fixture::TDataSet& set) {
        folder = fixture::MakeTempFolder();
        fixture::WriteDataSet(folder, set);
        Data::InitDataPath(folder);
        Data2::OpenArchives();
        Data2::CreateGlobalData();
    }
    void Unload() {
        Data2::FreeGlobalData();
        Data2::CloseArchives();
        fixture::RemoveFolder(folder);
    }

    // Builds the source; every unit has 100 hit points of 100 (made units
    // vary), Blue's group of the unit labelled "s" is selected, with its
    // move range, the computer players' state keeps the lists in order, and
    // Blue's casts are answered.
    TScenario& Build(const std::string& objects, const std::vector<std::string>& rows = {}) {
        kit::TScenarioBuild build = kit::BuildScenario(kit::ParseScenarioSource("test.txt", Source(objects, rows)), "/nonexistent");
        labels = build.Labels;
        scenario = std::move(build.Scenario);
        for (TUnit* unit : scenario->Units.List) {
            const int i = TUnitStats::AttributeIndex(0);
            unit->Base.Value(i) = unit->Base.Value(i + 1) = 100;
            unit->Base.Value(i + 2) = 0;
            unit->UpdateStats(true);
        }
        KeepOrder();
        casts.clear();
        kinds.clear();
        TGroup* s = GroupOf("s");
        Blue().SelectObject(s);
        scenario->ComputeMoveRange(s->SquareX(), s->SquareY(), *s);
        AI().CommandSeam = [this](const TPlayerCommand& c) { return Answer(c); };
        return *scenario;
    }
    TPlayer& Blue() { return *scenario->Players[kBlue]; }
    TAIHandler& AI() { return *Blue().AI; }
    TUnit* Unit(const std::string& label) { return scenario->FindUnitById(labels.at(label)); }
    uint32_t Id(const std::string& label) { return labels.at(label); }
    TGroup* GroupOf(const std::string& label) { return Unit(label)->GetGroup(); }

    // A cast pays the spell's costs, then plays `effect`; the answer is done.
    int32_t Answer(const TPlayerCommand& c) {
        kinds.push_back(c.Kind());
        if (c.Kind() != pckCastSpell) return crDone;
        TUnit* caster = scenario->FindUnitById(uint32_t(c.Words[1]));
        if (!caster) return crCannotGo;
        const TSpellPrototype* spell = FindSpellPrototype(c.Words[2]);
        caster->AddMana(-spell->ManaCost);
        caster->AddActionPoints(-spell->ActionPointCost);
        casts.push_back({caster->ID, c.Words[2], c.Words[3], c.Words[4]});
        if (effect) effect(c.Words[2], c.Words[3], c.Words[4]);
        return crDone;
    }
    Spells CastSpells() const {
        Spells spells;
        for (const Cast& c : casts) spells.push_back(c.Spell);
        return spells;
    }
    std::vector<uint32_t> Casters() const {
        std::vector<uint32_t> ids;
        for (const Cast& c : casts) ids.push_back(c.Caster);
        return ids;
    }

    // The units of the group know only these map spells.
    static void KnowOnly(TGroup* group, const Spells& spells) {
        for (TUnit* u : group->Units) {
            if (!u) continue;
            u->Base.SpellsKnown = 0;
            for (int32_t id : spells) MaskSet(u->Base.SpellsKnown, SpellMaskIndex(id));
            u->UpdateStats(true);
        }
    }
    static void Set(TGroup* group, int16_t TUnitStats::*field, int32_t value) {
        for (TUnit* u : group->Units)
            if (u) Set(u, field, value);
    }
    static void Set(TUnit* unit, int16_t TUnitStats::*field, int32_t value) {
        unit->Base.*field = int16_t(value);
        unit->UpdateStats(true);
    }
    // The computer players' state: every one of the next 40 draws is 0.3
    // or more, so no list of the routines is reordered.
    static void KeepOrder() {
        for (uint32_t seed = 1;; ++seed) {
            DPFrame::TRandomState state{seed * 2654435761u, seed};
            DPFrame::TRandomState probe = state;
            bool keeps = true;
            for (int i = 0; i < 40 && keeps; ++i) keeps = DPFrame::NextRandom(probe) >= 644245095;  // 0.3 x 2^31
            if (keeps) {
                DPFrame::AIRandomState = state;
                return;
            }
        }
    }

    AnsiString folder;
    std::unique_ptr<TScenario> scenario;
    std::map<std::string, uint32_t> labels;
    std::vector<int32_t> kinds;
    std::vector<Cast> casts;
    std::function<void(int32_t spell, int32_t x, int32_t y)> effect;
};

// ---- lists and the shuffle ----

TEST(SpellLists, EachCallShufflesAndCrossesOutItsOwnCopy) {
    TAIHandler::TSpellList first = TAIHandler::CopySpellList(Routine::Harm);
    EXPECT_EQ(first.Spells, (Spells{9, 24, 57, 55, 42, 29, 51, 27, 13}));
    EXPECT_DOUBLE_EQ(first.SwapProbability, 0.1);
    std::reverse(first.Spells.begin(), first.Spells.end());
    first.Spells[0] = 0;
    EXPECT_EQ(TAIHandler::CopySpellList(Routine::Harm).Spells, (Spells{9, 24, 57, 55, 42, 29, 51, 27, 13}));
    // The simulated choice keeps its sixteen in order.
    EXPECT_EQ(TAIHandler::CopySpellList(Routine::Simulated).Spells.size(), 16u);
    EXPECT_DOUBLE_EQ(TAIHandler::CopySpellList(Routine::Simulated).SwapProbability, 0.0);
}

TEST_F(SpellRoutines, ShuffleSwapsNeighboursBelowTheProbabilityOneDrawEach) {
    Build("group 1 2 2 Mage@s\n");
    struct Case {
        Spells list;
        double probability;
        uint32_t firstDraw;
        Spells after;
        int32_t draws;
    };
    const Case cases[] = {
        {{6, 39}, 0.1, 214748365, {6, 39}, 1},   // 0.1 and a little more: kept
        {{6, 39}, 0.1, 214748364, {39, 6}, 1},   // just below 0.1: swapped
        {{6, 39}, 0.1, 2147483647, {6, 39}, 1},
        {{4}, 0.1, 0, {4}, 0},                   // one entry draws nothing
        {{}, 0.1, 0, {}, 0},
        {{1, 2, 3, 4, 5}, 1.0, 0, {2, 3, 4, 5, 1}, 4},  // the first moves down all the way
        {{1, 2, 3, 4, 5}, 0.0, 0, {1, 2, 3, 4, 5}, 4},
    };
    for (const Case& k : cases) {
        DPFrame::AIRandomState = StateDrawing(k.firstDraw);
        const DPFrame::TRandomState before = DPFrame::AIRandomState;
        Spells list = k.list;
        AI().ShuffleSpells(list, k.probability);
        EXPECT_EQ(list, k.after) << k.firstDraw;
        EXPECT_EQ(DrawsSince(before), k.draws) << k.list.size();
    }
}

// ---- conditions and stop rules of the simple routines ----

TEST_F(SpellRoutines, Spell39WaitsForAHaleGroupInGoodHeart) {
    struct Case {
        int32_t hitPoints, morale;
        bool casts39;
    };
    const Case cases[] = {{69, 80, false}, {70, 80, true}, {100, 50, false}, {100, 51, true}, {69, 51, false}};
    for (const Case& k : cases) {
        for (const bool guard : {false, true}) {
            Build("group 1 2 2 Mage@s\ngroup 1 4 2 Knight@f\n");
            KnowOnly(GroupOf("s"), {39});
            Set(GroupOf("f"), &TUnitStats::HITPOINTS, k.hitPoints * GroupOf("f")->GetWeakestMaxHitPoints() / 100);
            Set(GroupOf("f"), &TUnitStats::MORALE, k.morale);
            casts.clear();
            const bool cast = guard ? AI().CastGuardSpells(GroupOf("f")) : AI().CastFighterSpells(GroupOf("f"));
            EXPECT_EQ(cast, k.casts39) << k.hitPoints << " " << k.morale;
            EXPECT_EQ(CastSpells(), k.casts39 ? Spells{39} : Spells{}) << k.hitPoints << " " << k.morale;
        }
    }
}

TEST_F(SpellRoutines, MoraleSpellsGoOnUntilTheGroupIsSteady) {
    struct Case {
        int32_t morale, gain;
        Spells cast;
    };
    const Case cases[] = {
        {49, 20, {7}},       // 69 after the first: steady
        {49, 5, {7, 37}},    // each crossed out once cast
        {50, 5, {37}},       // 7 only below 50
        {55, 5, {37}},
    };
    for (const Case& k : cases) {
        Build("group 1 2 2 Mage@s Mage@t\ngroup 1 3 3 Knight@f Mage\n");
        KnowOnly(GroupOf("s"), {7, 37});
        Set(GroupOf("f"), &TUnitStats::MORALE, k.morale);
        effect = [this, &k](int32_t, int32_t, int32_t) {
            for (TUnit* u : GroupOf("f")->Units)
                if (u) u->AddMorale(k.gain);
        };
        casts.clear();
        EXPECT_TRUE(AI().CastMoraleSpells(GroupOf("f")));
        EXPECT_EQ(CastSpells(), k.cast) << k.morale << " " << k.gain;
    }
}

TEST_F(SpellRoutines, HealingComesFromEveryUnitUntilFourFifths) {
    struct Case {
        int32_t hitPoints, gain;
        size_t casts;
        int32_t after;
    };
    const Case cases[] = {
        {50, 10, 3, 80},  // the third reaches 80 %
        {75, 10, 1, 85},
        {40, 10, 3, 70},  // the units run out first
        {40, 0, 3, 40},   // a free spell that heals nothing: once a unit
    };
    for (const Case& k : cases) {
        Build("group 1 2 2 Mage@s Mage@t Mage@u\ngroup 1 3 2 Mage@f\n");
        KnowOnly(GroupOf("s"), {kFreeSpell});
        Set(Unit("f"), &TUnitStats::HITPOINTS, k.hitPoints);
        effect = [this, &k](int32_t, int32_t, int32_t) { Unit("f")->AddHitPoints(k.gain); };
        casts.clear();
        EXPECT_TRUE(AI().CastHealingSpells(GroupOf("f")));
        EXPECT_EQ(casts.size(), k.casts) << k.hitPoints;
        EXPECT_EQ(Unit("f")->Effective.HITPOINTS, k.after) << k.hitPoints;
        std::vector<uint32_t> expected = {Id("s"), Id("t"), Id("u")};
        expected.resize(k.casts);
        EXPECT_EQ(Casters(), expected) << k.hitPoints;
    }
}

TEST_F(SpellRoutines, HarmSpellsStopAfterSpell9AndKeepTheirConditions) {
    struct Case {
        const char* what;
        std::string others;  // beside the caster at (2, 2) and the wolves at (5, 2)
        Spells known;
        int32_t actionPoints;
        Spells cast;
    };
    const Case cases[] = {
        {"9 ends it", "", {9, 24, 57}, 30, {9}},
        {"the others go on", "", {24, 57, 13}, 30, {24, 57, 13}},
        {"55 with an ally within 2", "group 3 7 4 Knight\n", {55, 13}, 30, {13}},
        {"55 with the ally farther", "group 3 8 4 Knight\n", {55, 13}, 30, {55, 13}},
        {"27 at units x 10 = action points", "", {27, 13}, 20, {13}},
        {"27 below", "", {27, 13}, 21, {27, 13}},
    };
    for (const Case& k : cases) {
        Build("group 1 2 2 Mage@s\ngroup 2 5 2 Wolf@e Wolf\n" + k.others);
        KnowOnly(GroupOf("s"), k.known);
        Set(GroupOf("e"), &TUnitStats::ACTIONPOINTS, k.actionPoints);
        casts.clear();
        EXPECT_TRUE(AI().CastHarmSpells(GroupOf("e"))) << k.what;
        EXPECT_EQ(CastSpells(), k.cast) << k.what;
    }
    // 45 of the combat spells spares friends the same way.
    Build("group 1 2 2 Mage@s\ngroup 2 5 2 Wolf@e\ngroup 3 5 4 Knight\n");
    KnowOnly(GroupOf("s"), {45});
    EXPECT_FALSE(AI().CastCombatSpells(GroupOf("e")));
}

TEST_F(SpellRoutines, SightAtOneAnswersTrueWithoutCastingOrDrawing) {
    Build("group 1 2 2 Mage@s\ngroup 1 3 2 Knight@f\n");
    Set(GroupOf("f"), &TUnitStats::SIGHT, 1);
    const DPFrame::TRandomState before = DPFrame::AIRandomState;
    EXPECT_TRUE(AI().CastSightSpells(GroupOf("f")));
    EXPECT_TRUE(kinds.empty());
    EXPECT_EQ(DrawsSince(before), 0);
    Set(GroupOf("f"), &TUnitStats::SIGHT, 2);
    EXPECT_TRUE(AI().CastSightSpells(GroupOf("f")));
    EXPECT_EQ(CastSpells(), Spells{16});
}

TEST_F(SpellRoutines, SummoningNeedsAnApproachSquareAndStopsAtTheThird) {
    // Walled in by the river: no approach square, nothing cast, no draw.
    Build("group 1 0 0 Mage@s Mage\n", {".~" + std::string(14, '.'), "~~" + std::string(14, '.')});
    const DPFrame::TRandomState before = DPFrame::AIRandomState;
    int32_t x = -1, y = -1;
    EXPECT_FALSE(AI().CastSummonSpells(GroupOf("s"), x, y));
    EXPECT_TRUE(kinds.empty());
    EXPECT_EQ(DrawsSince(before), 0);

    Build("group 1 2 2 Mage@s Mage\n");
    EXPECT_TRUE(AI().CastSummonSpells(GroupOf("s"), x, y));
    EXPECT_EQ(CastSpells(), (Spells{61, 47, 28}));
    for (const Cast& c : casts) EXPECT_EQ((std::pair{c.X, c.Y}), (std::pair{x, y}));
    EXPECT_TRUE(TAIHandler::IsInBox(x, y, 2, 2, 1));
    EXPECT_TRUE(scenario->IsSquareFree(x, y));
    // Entries are not crossed out: the second unit casts where the first ran dry.
    Build("group 1 2 2 Mage@s Mage@t\n");
    KnowOnly(GroupOf("s"), {50});
    EXPECT_TRUE(AI().CastSummonSpells(GroupOf("s"), x, y));
    EXPECT_EQ(Casters(), (std::vector<uint32_t>{Id("s"), Id("t")}));
}

TEST_F(SpellRoutines, Spell36TakesItsPaths) {
    // Spell 36 takes hold when the caster's morale beats the sum of the
    // enemy group's.
    struct Case {
        const char* what;
        Spells known;
        int32_t casterMorale, enemyMorale;
        int32_t gain27, gainMorale;  // what the casts of 27 and the morale spells change
        bool result;
        Spells cast;
    };
    const Case cases[] = {
        {"no unit may cast it", {27, 37}, 90, 10, 0, 0, false, {}},
        {"it takes hold", {36}, 80, 30, 0, 0, true, {36}},
        {"the enemy too bold for 27", {36, 27, 37}, 80, 45, 0, 0, false, {}},
        {"the caster not steady enough", {36, 27, 37}, 59, 35, 0, 0, false, {}},
        {"27 makes it take hold", {36, 27, 37}, 70, 40, -10, 0, true, {27, 36}},
        {"then the caster's morale", {36, 27, 37}, 70, 40, 0, 20, true, {27, 37, 36}},
        {"nothing helps", {36, 27, 37}, 70, 40, 0, 0, false, {27, 37}},
        {"no morale spell", {36, 27}, 70, 40, 0, 0, false, {27}},
    };
    for (const Case& k : cases) {
        Build("group 1 2 2 Mage@s\ngroup 2 4 2 Wolf@e Wolf\n");
        auto* record = const_cast<TSpellPrototype*>(FindSpellPrototype(36));
        record->EffectValue(2) = 100;
        KnowOnly(GroupOf("s"), k.known);
        Set(GroupOf("s"), &TUnitStats::MORALE, k.casterMorale);
        Set(GroupOf("e"), &TUnitStats::MORALE, k.enemyMorale);
        Set(GroupOf("e"), &TUnitStats::ACTIONPOINTS, 30);
        effect = [this, &k](int32_t spell, int32_t, int32_t) {
            TGroup* g = GroupOf(spell == 27 ? "e" : "s");
            const int32_t gain = spell == 27 ? k.gain27 : k.gainMorale;
            for (TUnit* u : g->Units)
                if (u) u->AddMorale(gain);
        };
        casts.clear();
        EXPECT_EQ(AI().CastSpell36(GroupOf("e")), k.result) << k.what;
        EXPECT_EQ(CastSpells(), k.cast) << k.what;
    }
}

// ---- groups that go during a routine ----

TEST_F(SpellRoutines, ACasterGroupDestroyedMidRoutineEndsItWithWhatWasCast) {
    // Each routine would cast again; the first cast destroys the caster.
    const std::vector<std::pair<const char*, std::function<bool(SpellRoutines&)>>> routines = {
        {"healing", [](SpellRoutines& t) { return t.AI().CastHealingSpells(t.GroupOf("f")); }},
        {"harm", [](SpellRoutines& t) { return t.AI().CastHarmSpells(t.GroupOf("e")); }},
        {"area", [](SpellRoutines& t) { return t.AI().CastAreaSpells(4, 2); }},
        {"summon", [](SpellRoutines& t) {
             int32_t x, y;
             return t.AI().CastSummonSpells(t.GroupOf("s"), x, y);
         }},
        {"support", [](SpellRoutines& t) { return t.AI().SupportWoundedGroup(t.GroupOf("f"), t.GroupOf("e")); }},
        {"attack", [](SpellRoutines& t) { return t.AI().AttackWithAllSpells(t.GroupOf("s"), t.GroupOf("e")); }},
    };
    for (const auto& [what, routine] : routines) {
        Build("group 1 2 2 Mage@s Mage Mage\ngroup 1 2 4 Knight@f\ngroup 2 4 2 Wolf@e\ngroup 2 5 2 Wolf\n"
              "group 2 4 3 Wolf\ngroup 2 5 3 Wolf\n");
        Set(Unit("f"), &TUnitStats::HITPOINTS, 5);
        const uint32_t casterId = GroupOf("s")->ID;
        effect = [this, casterId](int32_t, int32_t, int32_t) {
            if (TGroup* s = scenario->FindGroupById(casterId)) scenario->RemoveMapObject(s, true);
        };
        casts.clear();
        EXPECT_TRUE(routine(*this)) << what;
        EXPECT_EQ(casts.size(), 1u) << what;
        EXPECT_EQ(scenario->FindGroupById(casterId), nullptr) << what;
    }
}

TEST_F(SpellRoutines, ATargetDestroyedEndsTheAttackRoutines) {
    for (const bool harm : {false, true}) {
        Build("group 1 2 2 Mage@s Mage\ngroup 2 4 2 Wolf@e\n");
        const uint32_t targetId = GroupOf("e")->ID;
        effect = [this, targetId](int32_t, int32_t, int32_t) {
            if (TGroup* e = scenario->FindGroupById(targetId)) scenario->RemoveMapObject(e, true);
        };
        casts.clear();
        EXPECT_TRUE(harm ? AI().CastHarmSpells(GroupOf("e")) : AI().CastStrikeSpells(GroupOf("e")));
        EXPECT_EQ(casts.size(), 1u);
    }
}

// ---- searches ----

TEST_F(SpellRoutines, CountingEnemiesStopsAtAFriend) {
    struct Case {
        std::string others;
        bool crowded;
        int32_t count;
    };
    // Four Red wolves around (8, 4); r = 2 wants four.
    const std::string wolves = "group 2 7 3 Wolf\ngroup 2 9 3 Wolf\ngroup 2 7 5 Wolf\ngroup 2 10 6 Wolf\n";
    const Case cases[] = {
        {"", true, 4},
        {"group 3 6 2 Knight\n", false, 0},  // an ally in the corner
        {"group 1 10 2 Knight\n", false, 0},  // one of the side's own
        {"group 0 8 4 Wolf\n", true, 4},      // neutrals do not count
        {"group 2 11 4 Wolf\n", true, 4},     // outside the box
    };
    for (const Case& k : cases) {
        Build("group 1 0 0 Mage@s\n" + wolves + k.others);
        int32_t count = -1;
        EXPECT_EQ(AI().CountEnemiesNear(8, 4, 2, count), k.crowded) << k.others;
        EXPECT_EQ(count, k.count) << k.others;
        EXPECT_EQ(AI().IsNoFriendNear(8, 4, 2), k.count > 0 || k.crowded) << k.others;
    }
    // Three are no crowd; the box keeps to the map.
    Build("group 1 15 7 Mage@s\ngroup 2 0 0 Wolf\ngroup 2 1 0 Wolf\ngroup 2 0 1 Wolf\n");
    int32_t count = -1;
    EXPECT_FALSE(AI().CountEnemiesNear(0, 0, 2, count));
    EXPECT_EQ(count, 3);
    EXPECT_FALSE(AI().CountEnemiesNear(-1, -1, 1, count));
    EXPECT_EQ(count, 1);
}

TEST_F(SpellRoutines, TheCrowdedSquareIsTheFirstWithTheMostEnemies) {
    struct Case {
        std::string wolves;
        bool found;
        int32_t x, y;
    };
    const Case cases[] = {
        // Four in a square: (11, 4) is the first centre whose box holds them.
        {"group 2 12 4 Wolf\ngroup 2 12 5 Wolf\ngroup 2 13 4 Wolf\ngroup 2 13 5 Wolf\n", true, 11, 4},
        // A fifth at (14, 6): only (12, 4) and later centres hold all five.
        {"group 2 12 4 Wolf\ngroup 2 12 5 Wolf\ngroup 2 13 4 Wolf\ngroup 2 13 5 Wolf\ngroup 2 14 6 Wolf\n", true, 12,
         4},
        // Behind (10, 4): found only by the centres (x - i, y - j).
        {"group 2 6 0 Wolf\ngroup 2 6 1 Wolf\ngroup 2 7 0 Wolf\ngroup 2 7 1 Wolf\n", true, 8, 2},
        // Too few anywhere.
        {"group 2 12 4 Wolf\ngroup 2 12 5 Wolf\ngroup 2 13 4 Wolf\n", false, -1, -1},
    };
    for (const Case& k : cases) {
        Build("group 1 0 7 Mage@s\n" + k.wolves);
        int32_t x = -1, y = -1;
        EXPECT_EQ(AI().FindCrowdedSquare(10, 4, 2, x, y), k.found) << k.wolves;
        EXPECT_EQ((std::pair{x, y}), (std::pair{k.x, k.y})) << k.wolves;
    }
}

TEST_F(SpellRoutines, SearchesPassOverTheCastersSquareAndWhatIsOutOfReach) {
    // The caster at (4, 4) with reach 3 (level 1 + 2); Red at (9, 4) and (1, 1).
    Build("group 1 4 4 Mage@s Knight@k\ngroup 1 6 4 Knight@a\ngroup 1 7 4 Knight@b Mage@bm\n"
          "group 1 2 2 Knight@c\ngroup 1 8 4 Knight@far\ngroup 2 9 4 Wolf\ngroup 2 1 0 Wolf\n");
    Data::TObjectList<TAIUnit> records{false};
    for (const char* label : {"s", "k", "a", "b", "bm", "c", "far"}) records.Add(AI().FindAIUnitById(Id(label)));
    // Wounds: the caster's own group most, then c, then a.
    Set(Unit("k"), &TUnitStats::HITPOINTS, 1);
    Set(Unit("c"), &TUnitStats::HITPOINTS, 10);
    Set(Unit("a"), &TUnitStats::HITPOINTS, 20);
    Set(Unit("far"), &TUnitStats::HITPOINTS, 1);
    const TGroup* s = GroupOf("s");
    EXPECT_EQ(AI().FindMostWoundedGroup(records, s->SquareX(), s->SquareY(), 3), GroupOf("c"));
    // Near an enemy (within 2): b (and far, out of reach); c near the wolf at (1, 0).
    Set(Unit("a"), &TUnitStats::ATTACK, 30);
    Set(GroupOf("b"), &TUnitStats::ATTACK, 30);
    Set(Unit("c"), &TUnitStats::ATTACK, 25);
    EXPECT_EQ(AI().FindWeakestAttackerNearEnemy(records, 4, 4, 3), GroupOf("c"));
    Set(Unit("c"), &TUnitStats::ATTACK, 40);
    Set(Unit("b"), &TUnitStats::ATTACK, 10);
    Set(Unit("bm"), &TUnitStats::ATTACK, 10);
    EXPECT_EQ(AI().FindWeakestAttackerNearEnemy(records, 4, 4, 3), GroupOf("b"));
    // Totals of 1000 and more never count.
    Set(Unit("a"), &TUnitStats::DEFENCE, 1000);
    Set(GroupOf("b"), &TUnitStats::DEFENCE, 600);
    Set(Unit("c"), &TUnitStats::DEFENCE, 1000);
    EXPECT_EQ(AI().FindWeakestDefenderNearEnemy(records, 4, 4, 3), nullptr);
    Set(Unit("c"), &TUnitStats::DEFENCE, 999);
    EXPECT_EQ(AI().FindWeakestDefenderNearEnemy(records, 4, 4, 3), GroupOf("c"));
    // Nobody wounded: none.
    for (const char* label : {"k", "a", "c", "far"}) Set(Unit(label), &TUnitStats::HITPOINTS, 1000);
    EXPECT_EQ(AI().FindMostWoundedGroup(records, 4, 4, 3), nullptr);
}

// ---- composites ----

TEST_F(SpellRoutines, AreaSpellsGoOnlyWhereEnemiesCrowdAndStopWhenTheCrowdThins) {
    // Five wolves around (5, 2), three columns off the mages, who know two
    // area spells and a strike spell.
    Build("group 1 2 2 Mage@s Mage\ngroup 2 5 2 Wolf@e\ngroup 2 5 3 Wolf\ngroup 2 6 2 Wolf\ngroup 2 6 3 Wolf\n"
          "group 2 7 3 Wolf\n");
    KnowOnly(GroupOf("s"), {19, 18, 17});
    // Each area spell destroys one wolf of the square's box, not e.
    effect = [this](int32_t spell, int32_t x, int32_t y) {
        if (spell == 17) return;
        for (TMapObject* object : scenario->MapObjects)
            if (auto* g = dynamic_cast<TGroup*>(object); g && g->Owner == kRed && g != GroupOf("e") &&
                                                           TAIHandler::IsInBox(g->SquareX(), g->SquareY(), x, y, 2)) {
                scenario->RemoveMapObject(g, true);
                return;
            }
    };
    EXPECT_TRUE(AI().AttackWithAllSpells(GroupOf("s"), GroupOf("e")));
    // Four still crowd after the first, three no longer; once something
    // was cast, the other alternatives are not tried.
    EXPECT_EQ(CastSpells(), (Spells{19, 18}));
    for (const Cast& c : casts) EXPECT_EQ((std::pair{c.X, c.Y}), (std::pair{5, 2}));
    // Without a crowd no area spell: the strike spell at the enemy.
    Build("group 1 2 2 Mage@s Mage\ngroup 2 5 2 Wolf@e\ngroup 2 6 2 Wolf\n");
    KnowOnly(GroupOf("s"), {19, 18, 17});
    EXPECT_TRUE(AI().AttackWithAllSpells(GroupOf("s"), GroupOf("e")));
    EXPECT_EQ(CastSpells(), (Spells{17}));
    EXPECT_EQ((std::pair{casts[0].X, casts[0].Y}), (std::pair{5, 2}));
}

TEST_F(SpellRoutines, SupportAndAttackTryEachAlternativeOnlyWhileNothingWasCast) {
    // The mages (2, 2) support themselves against two wolves (4, 2) that
    // strike back with nothing, so a group of 2 hit points in all fears
    // their counter-attack and one of 200 does not.
    auto build = [this](int32_t actionPoints, int32_t hitPoints, int32_t morale) {
        Build("group 1 2 2 Mage@s Mage\ngroup 2 4 2 Wolf@e Wolf\n");
        Set(GroupOf("e"), &TUnitStats::COUNTERATTACK, 0);
        Set(GroupOf("e"), &TUnitStats::ATTACK, 0);
        Set(GroupOf("s"), &TUnitStats::ACTIONPOINTS, actionPoints);
        Set(GroupOf("s"), &TUnitStats::HITPOINTS, hitPoints);
        Set(GroupOf("s"), &TUnitStats::MORALE, morale);
    };
    struct Support {
        int32_t actionPoints, hitPoints, morale;
        Spells cast;
    };
    const Support supports[] = {
        {20, 100, 80, {6}},  // able to attack: the fighter spell, nothing else
        {3, 1, 80, {44}},    // no attack, the counter-attack feared, an enemy near: protection
        {3, 100, 30, {37}},  // neither, morale 30: the morale spell
        {3, 100, 31, {}},
    };
    for (const Support& k : supports) {
        build(k.actionPoints, k.hitPoints, k.morale);
        KnowOnly(GroupOf("s"), {6, 44, 37});
        EXPECT_EQ(AI().SupportGroup(GroupOf("s"), GroupOf("e")), !k.cast.empty()) << k.actionPoints;
        EXPECT_EQ(CastSpells(), k.cast) << k.actionPoints << " " << k.hitPoints << " " << k.morale;
    }
    struct Attack {
        Spells known;
        int32_t enemyActionPoints, ownHitPoints;
        bool withOwn;
        Spells cast;
    };
    const Attack attacks[] = {
        {{17, 27, 9, 52}, 30, 1, true, {17}},  // the strike spell, nothing else
        {{27, 9, 52}, 30, 1, true, {27}},       // 27 on a group with action points to lose
        {{27, 9, 52}, 20, 1, true, {9}},        // the counter-attack feared: harm
        {{27, 9, 52}, 20, 1, false, {52}},      // no own group: no harm; the enemy can attack
        {{27, 9, 52}, 20, 100, true, {52}},     // not feared
        {{27, 9, 52}, 3, 100, true, {}},        // an enemy that cannot attack: no combat spell
    };
    for (const Attack& k : attacks) {
        build(20, k.ownHitPoints, 80);
        KnowOnly(GroupOf("s"), k.known);
        Set(GroupOf("e"), &TUnitStats::ACTIONPOINTS, k.enemyActionPoints);
        EXPECT_EQ(AI().AttackWithSpells(k.withOwn ? GroupOf("s") : nullptr, GroupOf("e")), !k.cast.empty());
        EXPECT_EQ(CastSpells(), k.cast) << k.enemyActionPoints << " " << k.ownHitPoints << " " << k.withOwn;
    }
}

TEST_F(SpellRoutines, AWeakFriendIsHealedFromTheCastersGroup) {
    // The wounded friend within reach is healed; the caster's own wounds
    // never choose it.
    Build("group 1 2 2 Mage@s Mage@t\ngroup 1 4 2 Mage@f\ngroup 2 9 6 Wolf@e\n");
    Data::TObjectList<TAIUnit> records{false};
    for (const char* label : {"s", "t", "f"}) records.Add(AI().FindAIUnitById(Id(label)));
    KnowOnly(GroupOf("s"), {kFreeSpell, 2});
    Set(Unit("t"), &TUnitStats::HITPOINTS, 5);
    Set(Unit("f"), &TUnitStats::HITPOINTS, 10);
    effect = [this](int32_t spell, int32_t, int32_t) {
        if (spell == kFreeSpell) Unit("f")->AddHitPoints(20);
    };
    EXPECT_TRUE(AI().SupportWeakFriend(GroupOf("e"), records));
    // Healed by both mages (50 still below 80 %); nothing else once cast.
    EXPECT_EQ(CastSpells(), (Spells{kFreeSpell, kFreeSpell}));
    for (const Cast& c : casts) EXPECT_EQ((std::pair{c.X, c.Y}), (std::pair{4, 2}));
}

}  // namespace
