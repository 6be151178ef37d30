// The statistics block of units, prototypes, skills and after-effects, the
// level and experience rules, and the small random and rule helpers that the
// unit rules are built on.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "engine/DPFrame/Random.h"
#include "platform/Streams.h"

namespace GameData {

// ---- masks of skills and spells ----
// Index i (1 to 64) of a mask is bit 64 - i: index 1 the top bit, index 64
// bit 0. Every mask test and change goes through MaskBit, which gives no bit
// for an index outside 1..64 (a shift of 64 or more would be undefined).
constexpr uint64_t MaskBit(int32_t index) {
    return index >= 1 && index <= 64 ? uint64_t(1) << (64 - index) : 0;
}
constexpr bool MaskHas(uint64_t mask, int32_t index) { return (mask & MaskBit(index)) != 0; }
constexpr void MaskSet(uint64_t& mask, int32_t index) { mask |= MaskBit(index); }
constexpr void MaskClear(uint64_t& mask, int32_t index) { mask &= ~MaskBit(index); }
// Fight spell 64 + k uses the mask index of map spell k.
constexpr int32_t SpellMaskIndex(int32_t spellId) { return spellId > 64 && spellId <= 128 ? spellId - 64 : spellId; }

struct TAfterEffect;

// ---- TUnitStats ----
// 128 bytes, little-endian: 48 signed 16-bit values, then four 64-bit masks
// (each stored as two 32-bit words, low word first). The field names are the
// scripts' property names; the three fields without one are written in mixed
// case.
struct TUnitStats {
    int16_t LEVEL;
    int16_t EXPERIENCES;
    int16_t MORALE;
    int16_t HirePrice;  // gold per level
    int16_t HITPOINTS, HITPOINTSBASE, HITPOINTSDELTA, HITPOINTSEVERY;
    int16_t HPREGENERATE, HPREGENERATEBASE, HPREGENERATEDELTA, HPREGENERATEEVERY;
    int16_t MANA, MANABASE, MANADELTA, MANAEVERY;
    int16_t MANAREGENERATE, MANAREGENERATEBASE, MANAREGENERATEDELTA, MANAREGENERATEEVERY;
    int16_t ACTIONPOINTS, ACTIONPOINTSBASE, ACTIONPOINTSDELTA, ACTIONPOINTSEVERY;
    int16_t MORALEREGENERATE, MORALEREGENERATEBASE, MORALEREGENERATEDELTA, MORALEREGENERATEEVERY;
    int16_t ATTACK, ATTACKBASE, ATTACKDELTA, ATTACKEVERY;
    int16_t COUNTERATTACK, COUNTERATTACKBASE, COUNTERATTACKDELTA, COUNTERATTACKEVERY;
    int16_t DEFENCE, DEFENCEBASE, DEFENCEDELTA, DEFENCEEVERY;
    int16_t SIGHT, SIGHTBASE, SIGHTDELTA, SIGHTEVERY;
    int16_t EXPERIENCEBASE;
    int16_t EXPERIENCEDELTA;
    int16_t KillExperienceBase;  // experience a unit is worth when a spell kills it:
    int16_t KillExperienceStep;  // (LEVEL - 1) * step + base
    uint64_t SkillsAllowed;
    uint64_t SkillsKnown;
    uint64_t SpellsAllowed;
    uint64_t SpellsKnown;

    static constexpr int kValueCount = 48;
    static constexpr int kAttributeCount = 10;
    static constexpr int kByteSize = 128;

    // The 48 values by block index (0 LEVEL ... 47 KillExperienceStep).
    int16_t& Value(int index);
    int16_t Value(int index) const;
    // The four masks in block order: skills allowed, skills known, spells
    // allowed, spells known.
    uint64_t& Mask(int index);
    uint64_t Mask(int index) const;

    // Attribute a (0 hit points ... 9 sight): its current value is block
    // index 4 + 4a, followed by BASE, DELTA and EVERY.
    static constexpr int AttributeIndex(int attribute) { return 4 + 4 * attribute; }
    // The level rule: BASE when EVERY is 0, else (level - 1) / EVERY * DELTA +
    // BASE (32-bit, truncating), kept in 16 bits.
    static int16_t LevelValue(int16_t base, int16_t delta, int16_t every, int32_t level);
    int16_t AttributeLevelValue(int attribute) const;
    int16_t HitPointsMax() const;     // HITPOINTSMAX
    int16_t ManaMax() const;          // MANAMAX
    int16_t ActionPointsMax() const;  // ACTIONPOINTSMAX

    void ComputeLevelValues();
    // Experience needed for level n: the sum over i = 2..n of
    // (EXPERIENCEBASE + (i - 1) * EXPERIENCEDELTA) in 32 bits; 0 for n <= 1.
    int32_t ExperienceForLevel(int32_t level) const;
    // The highest level from 20 down to 1 whose experience is at most x.
    int32_t LevelForExperience(int32_t experience) const;
    void SetExperienceForLevel();
    void SetNormalMorale(int32_t normalMorale);
    // The required level of the spell prototype with that ID, none when no
    // prototype has it.
    using TSpellLevelLookup = std::function<std::optional<int32_t>(int32_t spellId)>;
    // Sets the known bit of every allowed spell whose required level LEVEL reaches.
    void LearnSpellsForLevel(const TSpellLevelLookup& requiredLevelOf);
    // Spreads each attribute's BASE by up to 10 % (RandomizeValue, in
    // attribute order), then ComputeLevelValues; from the game-rules state
    // unless another is given.
    void Randomize();
    void Randomize(DPFrame::TRandomState& state);
    // ACTIONPOINTS := its level value; MORALE falls by 1 above the norm, else
    // rises by MORALEREGENERATE up to the norm.
    void RefillActionPoints(int32_t normalMorale);
    // HITPOINTS (MANA) := min(maximum, value + regeneration / divisor); a
    // divisor below 1 counts as 1.
    void RegenerateHitPoints(int32_t divisor);
    void RegenerateMana(int32_t divisor);
    // Adds the effect's 48 modifiers (16-bit wrap-around) and ORs its masks.
    void AddModifiers(const TAfterEffect& effect);

    void LoadFromStream(TStream& stream);
    void SaveToStream(TStream& stream) const;
};
static_assert(sizeof(TUnitStats) == TUnitStats::kByteSize);

// The property name of a block index ("" for the three without one), and the
// block index of a name (-1 when none). Names match case-insensitively.
const char* UnitStatsPropertyName(int index);
int UnitStatsPropertyIndex(std::string_view name);

// ---- after-effects and wounds ----
// 148 bytes in streams: the modifiers in the layout of TUnitStats (values
// added, masks ORed), then five 32-bit words. (In memory the record is padded
// to the masks' 8-byte alignment; it is only ever stored field by field.)
struct TAfterEffect {
    TUnitStats Modifiers;
    int32_t TurnsLeft;      // removed when it reaches 0
    int32_t Reserved;       // 0
    int32_t Type;           // spell ID, 5000 + skill ID, or 0
    int32_t Mark;           // 1 while it belongs to a saved simulated fight round
    int32_t IconReference;  // 0, or a sprite drawn as the effect's icon

    static constexpr int kByteSize = 148;
    void LoadFromStream(TStream& stream);
    void SaveToStream(TStream& stream) const;
};
static_assert(TUnitStats::kByteSize + 5 * 4 == TAfterEffect::kByteSize);

struct TWoundInfo {
    int32_t Damage;  // hit points, above 0
    int32_t Age;     // update frames since it was made; removed at 200
    static constexpr int32_t kLifetime = 200;
};
static_assert(sizeof(TWoundInfo) == 8);

// ---- random helpers (NextRandom on the given state) ----
// These decide game rules on every machine of a network game alike, so they
// use no library function whose result may differ between machines: the
// logarithm is our own, and world/ builds without contraction into fused
// multiply-add and without fast-math.
// ln x for x > 0 (within one or two units in the last place); -inf for 0,
// NaN below 0.
double NaturalLog(double x);
double UniformRandom(DPFrame::TRandomState& state);  // in (0, 1)
// Marsaglia's polar method.
double NormalRandom(DPFrame::TRandomState& state, double mean, double deviation);
// Rounded, around the mean with a deviation of mean / 8.
int32_t GaussRandom(DPFrame::TRandomState& state, int32_t mean);
// Within 10 % of the value, never below 0; one draw for every value above -10.
// Without a state: the game-rules state.
int32_t RandomizeValue(DPFrame::TRandomState& state, int32_t value);
int32_t RandomizeValue(int32_t value);
// A draw around a beats one around b (a tie loses); without a state: the
// game-rules state.
bool GaussContest(DPFrame::TRandomState& state, int32_t a, int32_t b);
bool GaussContest(int32_t a, int32_t b);
bool RatioContest(int32_t a, int32_t b);

// ---- small rule helpers ----
// Action points of entering a map object of that kind (3 building, 6 city;
// a closed city counts as a building), every other kind 0.
int32_t GetEntryCost(int32_t mapObjectKind, bool closedCity, int32_t buildingEntryActionPoints,
                     int32_t cityEntryActionPoints);
// Area of a rectangle, 0 unless left < right and top < bottom (exact for any
// 32-bit coordinates).
uint64_t RectArea(int32_t left, int32_t top, int32_t right, int32_t bottom);
// Whether two dirty rectangles are drawn as one: their bounding box wastes no
// area (area(union box) - area(a) - area(b) <= 0).
struct TDirtyRect {
    int32_t Left, Top, Right, Bottom;
};
bool ShouldMergeRects(const TDirtyRect& a, const TDirtyRect& b);

}  // namespace GameData
