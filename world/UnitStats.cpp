/*
 * Holds the number blocks behind a unit's rules: growth by level, experience, regeneration,
 * modifiers from effects, and their 128-byte record. Everything goes through tables of member
 * pointers, so loops over an index replace code per field, and the record, the property names and
 * the modifiers share one order. LEVEL drives the derived values and must be set before the
 * methods that compute from it. The free functions below supply the random spreads and contests,
 * built only from a caller's random state, and some small cost and rectangle arithmetic.
 */
#include "world/UnitStats.h"

#include <algorithm>
#include <cmath>

#include "platform/Strings.h"

using DPFrame::NextRandom;
using DPFrame::TRandomState;

namespace GameData {
namespace {

using TStatsField = int16_t TUnitStats::*;
// The order is the record's order and is also relied on by attribute arithmetic: each attribute
// takes four neighbouring slots (current, base, delta, every). Moving an entry changes stored data
// and must be matched in kPropertyNames.
constexpr TStatsField kFields[TUnitStats::kValueCount] = {
    &TUnitStats::LEVEL, &TUnitStats::EXPERIENCES, &TUnitStats::MORALE, &TUnitStats::HirePrice,
    &TUnitStats::HITPOINTS, &TUnitStats::HITPOINTSBASE, &TUnitStats::HITPOINTSDELTA, &TUnitStats::HITPOINTSEVERY,
    &TUnitStats::HPREGENERATE, &TUnitStats::HPREGENERATEBASE, &TUnitStats::HPREGENERATEDELTA,
    &TUnitStats::HPREGENERATEEVERY,
    &TUnitStats::MANA, &TUnitStats::MANABASE, &TUnitStats::MANADELTA, &TUnitStats::MANAEVERY,
    &TUnitStats::MANAREGENERATE, &TUnitStats::MANAREGENERATEBASE, &TUnitStats::MANAREGENERATEDELTA,
    &TUnitStats::MANAREGENERATEEVERY,
    &TUnitStats::ACTIONPOINTS, &TUnitStats::ACTIONPOINTSBASE, &TUnitStats::ACTIONPOINTSDELTA,
    &TUnitStats::ACTIONPOINTSEVERY,
    &TUnitStats::MORALEREGENERATE, &TUnitStats::MORALEREGENERATEBASE, &TUnitStats::MORALEREGENERATEDELTA,
    &TUnitStats::MORALEREGENERATEEVERY,
    &TUnitStats::ATTACK, &TUnitStats::ATTACKBASE, &TUnitStats::ATTACKDELTA, &TUnitStats::ATTACKEVERY,
    &TUnitStats::COUNTERATTACK, &TUnitStats::COUNTERATTACKBASE, &TUnitStats::COUNTERATTACKDELTA,
    &TUnitStats::COUNTERATTACKEVERY,
    &TUnitStats::DEFENCE, &TUnitStats::DEFENCEBASE, &TUnitStats::DEFENCEDELTA, &TUnitStats::DEFENCEEVERY,
    &TUnitStats::SIGHT, &TUnitStats::SIGHTBASE, &TUnitStats::SIGHTDELTA, &TUnitStats::SIGHTEVERY,
    &TUnitStats::EXPERIENCEBASE, &TUnitStats::EXPERIENCEDELTA, &TUnitStats::KillExperienceBase,
    &TUnitStats::KillExperienceStep,
};

using TMaskField = uint64_t TUnitStats::*;
// The same index order is used for the four 64-bit masks stored after the values.
constexpr TMaskField kMasks[4] = {&TUnitStats::SkillsAllowed, &TUnitStats::SkillsKnown, &TUnitStats::SpellsAllowed,
                                  &TUnitStats::SpellsKnown};

// Parallel to kFields. An empty entry marks a value that cannot be reached by name.
const char* const kPropertyNames[TUnitStats::kValueCount] = {
    "LEVEL", "EXPERIENCES", "MORALE", "",
    "HITPOINTS", "HITPOINTSBASE", "HITPOINTSDELTA", "HITPOINTSEVERY",
    "HPREGENERATE", "HPREGENERATEBASE", "HPREGENERATEDELTA", "HPREGENERATEEVERY",
    "MANA", "MANABASE", "MANADELTA", "MANAEVERY",
    "MANAREGENERATE", "MANAREGENERATEBASE", "MANAREGENERATEDELTA", "MANAREGENERATEEVERY",
    "ACTIONPOINTS", "ACTIONPOINTSBASE", "ACTIONPOINTSDELTA", "ACTIONPOINTSEVERY",
    "MORALEREGENERATE", "MORALEREGENERATEBASE", "MORALEREGENERATEDELTA", "MORALEREGENERATEEVERY",
    "ATTACK", "ATTACKBASE", "ATTACKDELTA", "ATTACKEVERY",
    "COUNTERATTACK", "COUNTERATTACKBASE", "COUNTERATTACKDELTA", "COUNTERATTACKEVERY",
    "DEFENCE", "DEFENCEBASE", "DEFENCEDELTA", "DEFENCEEVERY",
    "SIGHT", "SIGHTBASE", "SIGHTDELTA", "SIGHTEVERY",
    "EXPERIENCEBASE", "EXPERIENCEDELTA", "", "",
};

// Attribute numbers, not value indexes; AttributeIndex turns them into the slot of the current
// value.
constexpr int kHitPoints = 0, kMana = 2, kActionPoints = 4;
constexpr int32_t kMaxLevel = 20;

// Wraps instead of saturating: 40000 becomes -25536. Callers that need a limit apply it before
// this.
int16_t Low16(int64_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

}  // namespace

// The index is not checked; callers keep it within the table.
int16_t& TUnitStats::Value(int index) { return this->*kFields[index]; }
int16_t TUnitStats::Value(int index) const { return this->*kFields[index]; }
uint64_t& TUnitStats::Mask(int index) { return this->*kMasks[index]; }
uint64_t TUnitStats::Mask(int index) const { return this->*kMasks[index]; }

// The value grows by delta once per full "every" levels above level 1. With base 10, delta 2,
// every 3 at level 8, 7 / 3 gives 2 steps and the result is 14. An "every" of 0 means no growth
// and also keeps the division valid.
int16_t TUnitStats::LevelValue(int16_t base, int16_t delta, int16_t every, int32_t level) {
    if (every == 0) return base;
    // 64 bits: a level far outside 1..20 must not overflow on its way to 16 bits.
    int64_t steps = (static_cast<int64_t>(level) - 1) / every;
    return Low16(steps * delta + base);
}

// Reads the three growth slots and LEVEL of this same block, so a block whose modifiers changed
// any of them gives a different maximum.
int16_t TUnitStats::AttributeLevelValue(int attribute) const {
    int i = AttributeIndex(attribute);
    return LevelValue(Value(i + 1), Value(i + 2), Value(i + 3), LEVEL);
}

int16_t TUnitStats::HitPointsMax() const { return AttributeLevelValue(kHitPoints); }
int16_t TUnitStats::ManaMax() const { return AttributeLevelValue(kMana); }
int16_t TUnitStats::ActionPointsMax() const { return AttributeLevelValue(kActionPoints); }

// Overwrites the current values too, so hit points, mana and action points end up full.
void TUnitStats::ComputeLevelValues() {
    for (int a = 0; a < kAttributeCount; ++a) Value(AttributeIndex(a)) = AttributeLevelValue(a);
}

// Total experience needed to reach a level; going from level k to k + 1 costs base + k * delta.
// With base 100 and delta 50, level 3 needs 150 + 200 = 350.
int32_t TUnitStats::ExperienceForLevel(int32_t level) const {
    if (level <= 1) return 0;
    // The closed form of the sum, (n - 1) * base + n (n - 1) / 2 * delta, taken
    // modulo 2^32 like the sum itself, in constant time for any n.
    uint64_t n = static_cast<uint64_t>(level);
    // The even factor is halved before multiplying, so the division is exact.
    uint64_t pairs = (n % 2 == 0) ? (n / 2) * (n - 1) : n * ((n - 1) / 2);
    uint64_t sum = (n - 1) * static_cast<uint64_t>(static_cast<int64_t>(EXPERIENCEBASE)) +
                   pairs * static_cast<uint64_t>(static_cast<int64_t>(EXPERIENCEDELTA));
    return static_cast<int32_t>(static_cast<uint32_t>(sum));
}

// Searches downwards, so the highest level whose threshold is met wins. With the thresholds 0, 150
// and 350 for levels 1 to 3, 200 gives level 2. Negative experience falls through to level 1.
int32_t TUnitStats::LevelForExperience(int32_t experience) const {
    for (int32_t n = kMaxLevel; n >= 1; --n)
        if (ExperienceForLevel(n) <= experience) return n;
    return 1;
}

void TUnitStats::SetExperienceForLevel() { EXPERIENCES = Low16(ExperienceForLevel(LEVEL)); }

void TUnitStats::SetNormalMorale(int32_t normalMorale) { MORALE = Low16(normalMorale); }

// Only adds spells. One that is not allowed, or for which the lookup gives no level, is left as it
// was.
void TUnitStats::LearnSpellsForLevel(const TSpellLevelLookup& requiredLevelOf) {
    for (int32_t i = 1; i <= 64; ++i) {
        if (!MaskHas(SpellsAllowed, i)) continue;
        std::optional<int32_t> required = requiredLevelOf ? requiredLevelOf(i) : std::nullopt;
        if (required && LEVEL >= *required) MaskSet(SpellsKnown, i);
    }
}

// Spreads only the base slots, leaving growth per level alone, then recomputes so that the current
// values match the new bases.
void TUnitStats::Randomize(TRandomState& state) {
    for (int a = 0; a < kAttributeCount; ++a) {
        int16_t& base = Value(AttributeIndex(a) + 1);
        base = Low16(RandomizeValue(state, base));
    }
    ComputeLevelValues();
}

void TUnitStats::Randomize() { Randomize(DPFrame::GameRandomState); }

// Morale drifts towards normal: above it falls by 1 a call, otherwise it rises by MORALEREGENERATE
// without passing normal. With normal 50 and a rate of 8, 45 becomes 50 and 53 becomes 52.
void TUnitStats::RefillActionPoints(int32_t normalMorale) {
    ACTIONPOINTS = ActionPointsMax();
    if (MORALE > normalMorale)
        MORALE = Low16(MORALE - 1);
    else
        MORALE = Low16(std::min<int64_t>(normalMorale, static_cast<int64_t>(MORALE) + MORALEREGENERATE));
}

// The rate is divided first and truncated: 5 with divisor 2 heals 2. A value already above the
// maximum is cut down to it.
void TUnitStats::RegenerateHitPoints(int32_t divisor) {
    if (divisor < 1) divisor = 1;
    HITPOINTS = Low16(std::min<int64_t>(HitPointsMax(), HITPOINTS + HPREGENERATE / divisor));
}

void TUnitStats::RegenerateMana(int32_t divisor) {
    if (divisor < 1) divisor = 1;
    MANA = Low16(std::min<int64_t>(ManaMax(), MANA + MANAREGENERATE / divisor));
}

// Adds to every slot, LEVEL and growth slots included, but does not recompute current values.
// Masks are ORed, so an effect can grant a bit but not take one away, and subtracting cannot undo
// it; the block has to be rebuilt from its base.
void TUnitStats::AddModifiers(const TAfterEffect& effect) {
    for (int k = 0; k < kValueCount; ++k) Value(k) = Low16(Value(k) + effect.Modifiers.Value(k));
    for (int m = 0; m < 4; ++m) Mask(m) |= effect.Modifiers.Mask(m);
}

// Bytes are assembled by hand, so the little-endian record reads the same on any host. The 48
// values fill bytes 0 to 95 and the masks follow from 96.
void TUnitStats::LoadFromStream(TStream& stream) {
    uint8_t raw[kByteSize];
    stream.ReadBuffer(raw, kByteSize);
    for (int k = 0; k < kValueCount; ++k) Value(k) = static_cast<int16_t>(raw[2 * k] | (raw[2 * k + 1] << 8));
    for (int m = 0; m < 4; ++m) {
        uint64_t v = 0;
        for (int b = 7; b >= 0; --b) v = (v << 8) | raw[96 + 8 * m + b];
        Mask(m) = v;
    }
}

void TUnitStats::SaveToStream(TStream& stream) const {
    uint8_t raw[kByteSize];
    for (int k = 0; k < kValueCount; ++k) {
        uint16_t v = static_cast<uint16_t>(Value(k));
        raw[2 * k] = static_cast<uint8_t>(v);
        raw[2 * k + 1] = static_cast<uint8_t>(v >> 8);
    }
    for (int m = 0; m < 4; ++m)
        for (int b = 0; b < 8; ++b) raw[96 + 8 * m + b] = static_cast<uint8_t>(Mask(m) >> (8 * b));
    stream.WriteBuffer(raw, kByteSize);
}

const char* UnitStatsPropertyName(int index) {
    return index >= 0 && index < TUnitStats::kValueCount ? kPropertyNames[index] : "";
}

// An empty name is refused first because it would otherwise match the first unnamed slot.
int UnitStatsPropertyIndex(std::string_view name) {
    if (name.empty()) return -1;
    for (int k = 0; k < TUnitStats::kValueCount; ++k)
        if (SameText(name, kPropertyNames[k])) return k;
    return -1;
}

// The modifier block and five 32-bit fields make 148 bytes; the order must stay the same as in
// SaveToStream.
void TAfterEffect::LoadFromStream(TStream& stream) {
    Modifiers.LoadFromStream(stream);
    TurnsLeft = stream.ReadI32();
    Reserved = stream.ReadI32();
    Type = stream.ReadI32();
    Mark = stream.ReadI32();
    IconReference = stream.ReadI32();
}

void TAfterEffect::SaveToStream(TStream& stream) const {
    Modifiers.SaveToStream(stream);
    stream.WriteI32(TurnsLeft);
    stream.WriteI32(Reserved);
    stream.WriteI32(Type);
    stream.WriteI32(Mark);
    stream.WriteI32(IconReference);
}

double NaturalLog(double x) {
    // Zero gives minus infinity, a negative number or NaN gives NaN, and plus infinity returns
    // itself.
    if (!(x > 0.0) || !std::isfinite(x)) return x == 0.0 ? -HUGE_VAL : (x > 0.0 ? x : std::nan(""));
    // x = m * 2^e with m in [sqrt(1/2), sqrt(2)); ln m = 2 atanh(t) with
    // t = (m - 1) / (m + 1), |t| <= 0.1716, whose odd series has converged to
    // double precision by the term t^25. Only exact scaling, the four basic
    // operations and fixed constants are used, so every IEEE machine (without
    // fused multiply-add) gets the same bits.
    int e = 0;
    double m = std::frexp(x, &e);  // m in [1/2, 1), exact
    // Centres m around 1 to keep t small; lowering e makes up for the doubling. For x = 1 this
    // gives m = 1 and e = 0, so the result is exactly 0.
    if (m < 0.70710678118654752440) {
        m *= 2.0;
        --e;
    }
    double t = (m - 1.0) / (m + 1.0);
    double t2 = t * t;
    double sum = 0.0;
    // Horner's scheme from the smallest term up, yielding t2/3 + t2^2/5 and so on; the leading 1
    // is added separately in lnM.
    for (int k = 25; k >= 3; k -= 2) sum = (sum + 1.0 / k) * t2;
    double lnM = 2.0 * t + 2.0 * t * sum;
    // ln 2 in two parts: the high part has few enough bits that e * high is exact.
    constexpr double kLn2High = 6.93147180369123816490e-01;
    constexpr double kLn2Low = 1.90821492927058770002e-10;
    // The small parts are summed before the large one to lose less in rounding.
    return e * kLn2High + (lnM + e * kLn2Low);
}

// Zero is drawn again, so the result is never 0; the factor 2^-31 keeps it below 1.
double UniformRandom(TRandomState& state) {
    int32_t r;
    do r = NextRandom(state);
    while (r == 0);
    return r * (1.0 / 2147483648.0);
}

// The polar method: points are drawn in a square until one falls inside the unit circle. The
// number of draws therefore varies, and the second normal value the method could give is dropped,
// so nothing is kept between calls.
double NormalRandom(TRandomState& state, double mean, double deviation) {
    double u, s;
    do {
        u = 2.0 * UniformRandom(state) - 1.0;
        double v = 2.0 * UniformRandom(state) - 1.0;
        s = u * u + v * v;
    } while (s >= 1.0 || s == 0.0);  // s = 0 (both draws exactly 1/2) would divide by zero
    return u * std::sqrt(-2.0 * NaturalLog(s) / s) * deviation + mean;
}

// The deviation is an eighth of the mean: 80 gives 10. Halves round up, and a mean of 0 gives 0
// but still uses up draws.
int32_t GaussRandom(TRandomState& state, int32_t mean) {
    double x = NormalRandom(state, static_cast<double>(mean), mean * 0.125);
    double r = std::floor(x + 0.5);
    // Clamped into 32 bits: a float-to-integer conversion out of range is undefined.
    if (r >= 2147483647.0) return INT32_MAX;
    if (r <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(r);
}

// Spreads by up to a tenth either way: 50 gives b = 5, a range of 11 and a result from 45 to 55.
// Values from 0 to 9 have b = 0 and stay unchanged, though a number is still drawn. Negative
// results become 0.
int32_t RandomizeValue(TRandomState& state, int32_t value) {
    int64_t b = static_cast<int64_t>(value) * 10 / 100;
    int64_t range = 2 * b + 1;
    int64_t r = range > 0 ? NextRandom(state) % range : 0;
    int64_t result = value + r - b;
    if (result < 0) return 0;
    return result > INT32_MAX ? INT32_MAX : static_cast<int32_t>(result);  // computed in 64 bits
}

int32_t RandomizeValue(int32_t value) { return RandomizeValue(DPFrame::GameRandomState, value); }

// The two draws are separate statements because operands of one comparison have no fixed order,
// and the state must advance for a first. A tie counts as a loss for a.
bool GaussContest(TRandomState& state, int32_t a, int32_t b) {
    int32_t g1 = GaussRandom(state, a);
    int32_t g2 = GaussRandom(state, b);
    return g1 > g2;
}

bool GaussContest(int32_t a, int32_t b) { return GaussContest(DPFrame::GameRandomState, a, b); }

// Uses no random numbers. Dividing as doubles lets b be 0: a positive a then wins, while 0 against
// 0 does not.
bool RatioContest(int32_t a, int32_t b) { return static_cast<double>(a) / static_cast<double>(b) > 1.0; }

// A closed city costs the same as a building; kinds other than 3 and 6 cost nothing.
int32_t GetEntryCost(int32_t mapObjectKind, bool closedCity, int32_t buildingEntryActionPoints,
                     int32_t cityEntryActionPoints) {
    if (mapObjectKind == 3) return buildingEntryActionPoints;
    if (mapObjectKind == 6) return closedCity ? buildingEntryActionPoints : cityEntryActionPoints;
    return 0;
}

uint64_t RectArea(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    if (left >= right || top >= bottom) return 0;
    // Widened before subtracting, since the difference of two 32-bit coordinates can need 33 bits
    // with its sign.
    uint64_t width = static_cast<uint64_t>(static_cast<int64_t>(right) - left);
    uint64_t height = static_cast<uint64_t>(static_cast<int64_t>(bottom) - top);
    return width * height;  // below 2^64
}

// Merges when the common bounding box covers no more than both areas together, overlap counted
// twice. Two 10 by 10 squares shifted by 5 give 150 against 200 and merge; with a gap of 10
// between them the box is 300 and they stay apart.
bool ShouldMergeRects(const TDirtyRect& a, const TDirtyRect& b) {
    unsigned __int128 box = RectArea(std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right),
                                     std::max(a.Bottom, b.Bottom));
    // The sum of two areas can pass 64 bits, hence the 128-bit type.
    unsigned __int128 parts = static_cast<unsigned __int128>(RectArea(a.Left, a.Top, a.Right, a.Bottom)) +
                              RectArea(b.Left, b.Top, b.Right, b.Bottom);
    return box <= parts;
}

}  // namespace GameData
