/*
 * Keeps a unit's fighting values in two layers and changes them through blows, turns, spells and
 * skills. Base and the after-effect list hold the lasting state, and UpdateStats derives Effective
 * from them, so a method that changes either must end in UpdateStats or leave that to its caller.
 * A blow runs through TakeDamage into experience, morale and possibly a new level, then into the
 * morale of the victim's group. Sprites are borrowed from a shared list, kept by set and
 * direction, and go back through the release methods.
 */
#include "world/Unit.h"

#include <algorithm>
#include <bit>
#include <bitset>

#include "engine/Data/Tokenizer.h"
#include "world/City.h"
#include "world/Group.h"
#include "world/Location.h"
#include "world/MapObject.h"
#include "world/Player.h"
#include "world/Scenario.h"
#include "world/Wrap32.h"

namespace GameData {
namespace {

// Wraps instead of saturating: 40000 becomes -25536. Saturate16 is used where a value must stop at
// the limit.
int16_t Low16(int64_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

// After-effect types 65 to 128 end with the fight; EndFightAfterEffects leaves other types on the
// unit.
bool IsFightSpellType(int32_t type) { return type >= 65 && type <= 128; }

// The prototype's sprite ID of a set and direction.
int32_t SpriteId(const TUnitPrototype* prototype, int32_t set, int32_t direction) {
    // Set and direction index the table unchecked, so callers must pass values in range. The 0 for
    // a missing prototype makes AcquireSprite return null.
    return prototype ? prototype->SpriteSets[set][direction] : 0;
}

bool IsSet(int32_t set) { return set >= 0 && set < kUnitSpriteSets; }
bool IsDirection(int32_t direction) { return direction >= 0 && direction < kDirections; }

// The pointer is nulled even when there is no sprite list, so releasing the same slot twice does
// nothing the second time.
void ReleaseSprite(Gfx::TSprite*& sprite) {
    if (sprite && UnitSpriteList()) UnitSpriteList()->Release(sprite);
    sprite = nullptr;
}

// What this returns belongs to the shared list and has to go back through ReleaseSprite. Null
// means that there is no list or that the ID is 0.
Gfx::TSprite* AcquireSprite(int32_t id, bool resident, bool dropFrames) {
    Gfx::TSpriteList* list = UnitSpriteList();
    if (!list || id == 0) return nullptr;
    Gfx::TSprite* sprite = list->Acquire(id);
    if (resident) sprite->MakeResident(dropFrames);
    return sprite;
}

// Attribute numbers as AttributeIndex takes them; AddUpToMaximum converts them before it touches a
// stored value.
constexpr int32_t kHitPointsAttribute = 0, kManaAttribute = 2, kActionPointsAttribute = 4;

// The four frame sprites of spell effects' icons, by spell group.
constexpr int32_t kEffectFrameSlot = 1132;

}  // namespace

TUnit::~TUnit() { ReleaseAllSprites(); }

// ---- life and storage ----

void TUnit::InitFromPrototype(const TUnitPrototype* prototype) {
    // A null prototype gives a unit with empty stats and no name. Base must be complete before
    // UpdateStats copies it to Effective, and Prototype must be set before LoadMapSprites looks up
    // its sprite IDs.
    Prototype = prototype;
    Base = prototype ? prototype->Stats : TUnitStats{};
    Base.ComputeLevelValues();
    Base.SetExperienceForLevel();
    Base.SetNormalMorale(GameRule(Data2::NormalMorale));
    Kind = prototype ? prototype->Kind : 0;
    Hero = prototype && prototype->Hero ? 1 : 0;
    Name = prototype ? AnsiString(prototype->Name) : AnsiString();
    RecordWounds = 1;
    UpdateStats(true);
    LoadMapSprites();
}

void TUnit::InitFromPrototype(const TUnitPrototype* prototype, int32_t level) {
    // Sets everything up at the prototype's own level first; the level is then replaced and the
    // values that depend on it are computed again.
    InitFromPrototype(prototype);
    Base.LEVEL = Low16(level);
    Base.ComputeLevelValues();
    Base.SetExperienceForLevel();
    Base.SetNormalMorale(GameRule(Data2::NormalMorale));
    // The lookup gives the required level of a spell, or nothing for an ID that has no prototype.
    Base.LearnSpellsForLevel([](int32_t spellId) -> std::optional<int32_t> {
        const TSpellPrototype* spell = FindSpellPrototype(spellId);
        if (!spell) return std::nullopt;
        return spell->RequiredLevel;
    });
    // Randomize changes Base after the level values are in place, so Effective has to be derived
    // once more.
    Base.Randomize();
    UpdateStats(true);
}

// Sprite pointers are not copied: both units would otherwise release the same sprites when they
// are destroyed.
void TUnit::Assign(const Data::TDataObject& source) {
    const auto* other = dynamic_cast<const TUnit*>(&source);
    if (!other) {
        TDataObject::Assign(source);
        return;
    }
    ID = other->ID;
    Prototype = other->Prototype;
    Hero = other->Hero;
    Name = other->Name;
    Owner = other->Owner;
    DefenceBonus = other->DefenceBonus;
    Base = other->Base;
    AfterEffects = other->AfterEffects;
    Effective = other->Effective;
}

// Takes over what a blow is computed from, but not the owner: player lookups, and with them the
// difficulty scaling, go by the copy's own Owner.
void TUnit::CopyForSimulation(const TUnit& source) {
    Prototype = source.Prototype;
    Base = source.Base;
    AfterEffects = source.AfterEffects;
    Effective = source.Effective;
    DefenceBonus = source.DefenceBonus;
}

// Reads the fields in exactly the order SaveToStream writes them; a change to one needs the same
// change in the other.
void TUnit::LoadFromStream(TStream& stream) {
    TDataObject::LoadFromStream(stream);
    int32_t prototypeId = stream.ReadI32();
    Prototype = FindUnitPrototype(prototypeId);
    // Thrown before the stats are read, so the stream is left in the middle of the unit's record.
    if (!Prototype) throw Data::EInvalidData("Prototype not found.");
    Base.LoadFromStream(stream);
    Kind = stream.ReadI64();
    Hero = stream.ReadU8();
    Name = Data::ReadString(stream);
    const int32_t count = Data::ReadStreamCount(stream, TAfterEffect::kByteSize);
    AfterEffects.resize(static_cast<size_t>(count));
    for (TAfterEffect& effect : AfterEffects) effect.LoadFromStream(stream);
    CityPlayerIndex = stream.ReadU8();
    // Effective is not in the record and is rebuilt here from Base and the loaded after-effects,
    // which must therefore both be read by now.
    UpdateStats(true);
    LoadMapSprites();
}

void TUnit::SaveToStream(TStream& stream) const {
    TDataObject::SaveToStream(stream);
    stream.WriteI32(Prototype ? Prototype->ID : 0);
    Base.SaveToStream(stream);
    stream.WriteI64(Kind);
    stream.WriteU8(Hero);
    Data::WriteString(stream, Name);
    stream.WriteI32(static_cast<int32_t>(AfterEffects.size()));
    for (const TAfterEffect& effect : AfterEffects) effect.SaveToStream(stream);
    stream.WriteU8(CityPlayerIndex);
}

void TUnit::Clear() {
    ReleaseAllSprites();
    Prototype = nullptr;
    Base = TUnitStats{};
    Effective = TUnitStats{};
    Kind = 0;
    Hero = 0;
    Name = AnsiString();
    Owner = nullptr;
    AfterEffects.clear();
    CityPlayerIndex = 0;
    RecordWounds = 1;
    LevelledUp = 0;
    KilledByScript = 0;
}

int32_t TUnit::GetOwnerKind() const { return Owner ? Owner->Kind : 0; }

// The static_cast relies on the kind mokGroup being carried by a TGroup and nothing else. The city
// lookup below checks the real type as well.
TGroup* TUnit::GetGroup() const { return GetOwnerKind() == mokGroup ? static_cast<TGroup*>(Owner) : nullptr; }

TCity* TUnit::GetCity() const { return GetOwnerKind() == mokCity ? dynamic_cast<TCity*>(Owner) : nullptr; }

// A group has one player for its units, while a city decides unit by unit. A unit with neither
// owner has no player, so callers must expect null.
TPlayer* TUnit::GetPlayer() const {
    if (const TGroup* group = GetGroup()) return group->GetPlayer();
    if (const TCity* city = GetCity()) return city->GetUnitPlayer(*this);
    return nullptr;
}

bool TUnit::IsCivilian() const {
    const TCity* city = GetCity();
    return city && city->IsCivilianUnit(this);
}

bool TUnit::IsInFlaggedCity() const {
    const TCity* city = GetCity();
    return city && city->Closed != 0;
}

// A unit named Guard at level 3 shows as "Guard (3)"; at level 0 or below the bare name is shown.
AnsiString TUnit::GetDisplayName() const {
    if (Effective.LEVEL <= 0) return Name;
    return Format("%s (%d)", Name.c_str(), Effective.LEVEL);
}

// ---- damage and blows ----

bool TUnit::CanAttack() const { return !IsDead() && Effective.ACTIONPOINTS >= GameRule(Data2::AttackActionPoints); }

bool TUnit::CanEnter(const TMapObject& location) const {
    return !IsDead() && Effective.ACTIONPOINTS >= GetEntryCost(&location);
}

// Both values follow the difficulty through the unit's player (a computer
// enemy of the human side in a campaign); a unit of no player is unscaled.
int32_t TUnit::ScaledByPlayer(int32_t value) const {
    const TPlayer* player = GetPlayer();
    return player ? player->ScaleByDifficulty(value) : value;
}

int32_t TUnit::AttackValue(int16_t strength) const {
    // Morale shifts the strength by -5 to +5, in steps of ten points rounded to the nearest.
    // Morale 50 gives 55 / 10 - 5 = 0, morale 100 gives +5 and morale 0 gives -5.
    return ScaledByPlayer(strength + (Effective.MORALE + 5) / 10 - 5);
}

// DefenceBonus is a percentage on top of the defence: defence 20 with a bonus of 25 gives 20 * 125
// / 100 = 25 before the difficulty scaling.
int32_t TUnit::DefenceValue(bool withBonus) const {
    if (!withBonus) return ScaledByPlayer(Effective.DEFENCE);
    return ScaledByPlayer(static_cast<int32_t>(
        static_cast<int64_t>(Effective.DEFENCE) * (100 + static_cast<int64_t>(DefenceBonus)) / 100));
}

// A counter blow uses COUNTERATTACK and ignores the target's defence bonus. With strength 30 at
// morale 50, no scaling and no randomness, against defence 20 with bonus 25, an attack does 5
// damage and a counter blow 10.
int16_t TUnit::Damage(const TUnit& target, bool counter, bool random) const {
    int32_t attack = AttackValue(counter ? Effective.COUNTERATTACK : Effective.ATTACK);
    // Draws from the game's shared random state, so a call with random set moves the sequence on
    // for whatever draws next.
    if (random) attack = GaussRandom(DPFrame::GameRandomState, attack);
    int16_t damage = Low16(static_cast<int64_t>(attack) - target.DefenceValue(!counter));
    return damage < 0 ? 0 : damage;
}

int16_t TUnit::GetAttackDamage(const TUnit& target) const { return Damage(target, false, true); }
int16_t TUnit::GetCounterAttackDamage(const TUnit& target) const { return Damage(target, true, true); }
// The expected values draw no random number, so asking for them leaves the game's random sequence
// as it was.
int16_t TUnit::GetExpectedAttackDamage(const TUnit& target) const { return Damage(target, false, false); }
int16_t TUnit::GetExpectedCounterAttackDamage(const TUnit& target) const { return Damage(target, true, false); }

void TUnit::Blow(TUnit& target, bool counter) {
    // The damage is fixed before either unit changes, so nothing that follows in this blow alters
    // it.
    int16_t damage = Damage(target, counter, true);
    int32_t dealt = 0;
    // Under this effect the blow lands on the striker itself. dealt stays 0, so the striker earns
    // no experience for damage dealt.
    if (HasAfterEffect(aetBlowsHitSelf))
        TakeDamage(damage);
    else
        dealt = target.TakeDamage(damage);
    // The cost is taken from Base, where it lasts. Base may fall below 0, while UpdateStats shows
    // 0 in Effective.
    Base.ACTIONPOINTS = Saturate16(Base.ACTIONPOINTS - static_cast<int64_t>(GameRule(Data2::AttackActionPoints)));
    UpdateStats(true);
    // dealt is what the target really had to lose, so a blow far beyond its hit points earns
    // nothing extra.
    AddExperience(static_cast<int32_t>(static_cast<int64_t>(dealt) * GameRule(Data2::ExperiencePerDamageDealt)),
                  target.Effective.LEVEL);
    if (target.IsDead()) {
        // The kill's experience comes before the morale gain, so a level won by it already counts
        // in the level difference there.
        AddExperience(GameRule(Data2::ExperiencePerKill), target.Effective.LEVEL);
        GainMoraleForKill(target);
        target.SpreadMoraleLoss();
    }
}

void TUnit::Attack(TUnit& target) { Blow(target, false); }
void TUnit::CounterAttack(TUnit& target) { Blow(target, true); }

// A blow without randomness, kill rewards or morale loss in the group. It still changes hit
// points, experience and morale of the unit hit, so it is meant for units set up with
// CopyForSimulation, not for those on the map.
void TUnit::SimulatedBlow(TUnit& target, bool counter) {
    int16_t damage = Damage(target, counter, false);
    if (HasAfterEffect(aetBlowsHitSelf))
        TakeDamage(damage);
    else
        target.TakeDamage(damage);
    // Taken from Effective, not Base: the cost lasts until the next UpdateStats copies Base over
    // it.
    Effective.ACTIONPOINTS = Saturate16(Effective.ACTIONPOINTS - static_cast<int64_t>(GameRule(Data2::AttackActionPoints)));
}

void TUnit::SimulateAttack(TUnit& target) { SimulatedBlow(target, false); }
void TUnit::SimulateCounterAttack(TUnit& target) { SimulatedBlow(target, true); }

int32_t TUnit::TakeDamage(int32_t damage) {
    // The part of the damage the unit can really lose: 15 damage at 10 hit points counts as 10.
    // Wound, experience, morale and the return value use this figure.
    int32_t counted = std::min<int32_t>(Effective.HITPOINTS, damage);
    if (counted > 0 && RecordWounds) Wounds.push_back({counted, 0});
    // Comes before the loss of hit points. A level gained here raises them first, and the damage
    // is then taken from the raised value.
    AddExperience(static_cast<int32_t>(static_cast<int64_t>(counted) * GameRule(Data2::ExperiencePerDamageTaken)), 1);
    int32_t maximum = Effective.HitPointsMax();
    if (maximum > 0) {
        // The morale loss grows with the share of hit points lost and shrinks with the level. With
        // a factor of 20, losing 15 of 30 gives a loss of 10: a level 3 unit gets 3 - 1 - 10 = -8,
        // while for a level 12 unit the result is +1 and morale stays.
        int64_t loss = static_cast<int64_t>(GameRule(Data2::MoraleLossFactor)) * counted / maximum;
        int64_t m = static_cast<int64_t>(Effective.LEVEL) - 1 - loss;
        if (m < 0) AddMorale(static_cast<int32_t>(std::max<int64_t>(m, INT32_MIN)));
    }
    // The whole damage comes off, not just the counted part, so Base may end below 0; UpdateStats
    // raises the effective value to 0.
    Base.HITPOINTS = Saturate16(static_cast<int64_t>(Base.HITPOINTS) - damage);
    UpdateStats(true);
    return counted;
}

// ---- experience and levels ----

void TUnit::AddExperience(int32_t amount, int32_t level) {
    // The scenario's level cap holds the experience at that of the cap
    // level; what the unit had above it already stays.
    int64_t cap = INT64_MAX;
    // A unit without a player or a scenario has no cap, and neither has one whose scenario gives a
    // cap level of 0 or less.
    if (const TPlayer* player = GetPlayer(); player && player->Scenario)
        if (const int32_t capLevel = player->Scenario->MaxUnitLevel(); capLevel > 0)
            cap = std::max<int64_t>(Base.ExperienceForLevel(capLevel), Base.EXPERIENCES);
    int64_t divisor = std::max<int64_t>(Effective.LEVEL, 1);
    // Experience is weighted by the opponent's level over the unit's own: 10 points from a level 4
    // opponent give a level 2 unit 20. Levels below 1 divide by 1, and fractions are dropped.
    int64_t gain = static_cast<int64_t>(amount) * level / divisor;
    Base.EXPERIENCES = Saturate16(std::min(Base.EXPERIENCES + gain, cap));
    // Must come before CheckLevelUp, which reads the experience from Effective.
    UpdateStats(true);
    CheckLevelUp();
}

bool TUnit::CanLevelUp() const {
    return !IsDead() && Base.LevelForExperience(Effective.EXPERIENCES) > Effective.LEVEL;
}

bool TUnit::CheckLevelUp() {
    if (!CanLevelUp()) return false;
    // The old maximums must be read before LEVEL changes. The current values then rise by as much
    // as the maximums do: 18 of 30 hit points become 24 of 36, so the unit keeps its wounds.
    int64_t hitPoints = Base.HitPointsMax(), mana = Base.ManaMax(), actionPoints = Base.ActionPointsMax();
    // Goes straight to the level that the experience allows, so several levels can be gained at
    // once.
    Base.LEVEL = Low16(Base.LevelForExperience(Base.EXPERIENCES));
    Base.HITPOINTS = Saturate16(Base.HITPOINTS + (Base.HitPointsMax() - hitPoints));
    Base.MANA = Saturate16(Base.MANA + (Base.ManaMax() - mana));
    Base.ACTIONPOINTS = Saturate16(Base.ACTIONPOINTS + (Base.ActionPointsMax() - actionPoints));
    // Nine of the ten attributes follow the level; MORALEREGENERATE keeps its value.
    // Attributes 1 and 3 and 6 to 9 (HPREGENERATE, MANAREGENERATE, ATTACK,
    // COUNTERATTACK, DEFENCE, SIGHT) follow the level.
    for (int attribute : {1, 3, 6, 7, 8, 9})
        Base.Value(TUnitStats::AttributeIndex(attribute)) = Base.AttributeLevelValue(attribute);
    UpdateStats(true);
    LevelledUp = 1;
    return true;
}

// ---- turns and points ----

void TUnit::NewTurn(bool rested) {
    // Read before anything changes, since it tells whether the unit still had all its action
    // points from the turn before.
    bool full = Effective.ACTIONPOINTS == Effective.ActionPointsMax();
    AgeAfterEffects();
    // Without clamping, so that the values noted next are exactly Base plus modifiers. If Base has
    // 2 action points and an effect takes 5, -3 is noted; a refill to 10 then adds 13, Base
    // becomes 15, and the effect brings it back to 10.
    UpdateStats(false);
    const int64_t a = Effective.ACTIONPOINTS, h = Effective.HITPOINTS, m = Effective.MANA, o = Effective.MORALE;
    UpdateStats(true);
    Effective.RefillActionPoints(GameRule(Data2::NormalMorale));
    // This branch needs both the caller's flag and a full store of action points.
    if (full && rested) {
        Effective.RegenerateMana(1);
        Effective.RegenerateHitPoints(1);
    } else {
        Effective.RegenerateMana(2);
        Effective.RegenerateHitPoints(3);
    }
    // Base receives the differences, not the effective values themselves; otherwise the modifiers
    // of the after-effects would become part of it and count twice.
    Base.ACTIONPOINTS = Saturate16(Base.ACTIONPOINTS + (Effective.ACTIONPOINTS - a));
    Base.HITPOINTS = Saturate16(Base.HITPOINTS + (Effective.HITPOINTS - h));
    Base.MANA = Saturate16(Base.MANA + (Effective.MANA - m));
    Base.MORALE = Low16(Base.MORALE + (Effective.MORALE - o));
    UpdateStats(true);
}

// Room is measured on Effective, but the change goes to Base. With a maximum of 30, adding 5 at 28
// adds 2 and at 32 adds nothing, while -5 is taken in full.
void TUnit::AddUpToMaximum(int32_t attribute, int32_t delta) {
    const int index = TUnitStats::AttributeIndex(attribute);
    const int64_t value = Effective.Value(index), maximum = Effective.AttributeLevelValue(attribute);
    // A loss is taken in full, held at the store's limit. A gain stops at the
    // maximum; above it (the base already lost the excess, UpdateStats) a
    // gain adds nothing.
    const int64_t rise = delta < 0 || value + delta <= maximum ? delta : std::max<int64_t>(maximum - value, 0);
    int16_t& base = Base.Value(index);
    base = Saturate16(base + rise);
    UpdateStats(true);
}

void TUnit::AddHitPoints(int32_t delta) { AddUpToMaximum(kHitPointsAttribute, delta); }
void TUnit::AddActionPoints(int32_t delta) { AddUpToMaximum(kActionPointsAttribute, delta); }
void TUnit::AddMana(int32_t delta) { AddUpToMaximum(kManaAttribute, delta); }

// The change is cut so that the effective morale stays within 0 to 100: adding 20 at 90 adds 10 to
// Base.
void TUnit::AddMorale(int32_t delta) {
    int64_t e = Effective.MORALE;
    int64_t d = delta;
    if (e + d > 100)
        d = 100 - e;
    else if (e + d < 0)
        d = -e;
    Base.MORALE = Low16(Base.MORALE + d);
    UpdateStats(true);
}

void TUnit::GainMoraleForKill(const TUnit& victim) {
    // A stronger victim gives more, and the gain is at least 1. With factor 2 and base 5, a level
    // 2 unit gains 2 * 2 + 5 = 9 for a level 4 victim; a level 9 unit would get -5 and gains 1
    // instead.
    int64_t g = static_cast<int64_t>(GameRule(Data2::KillMoraleFactor)) * (victim.Effective.LEVEL - Effective.LEVEL) +
                GameRule(Data2::KillMoraleBase);
    AddMorale(static_cast<int32_t>(std::clamp<int64_t>(g, 1, INT32_MAX)));
}

void TUnit::SpreadMoraleLoss() {
    // Works through the dead unit's own group, so it must run while the unit is still in it. Units
    // outside a group, such as those in a city, spread nothing.
    TGroup* group = GetGroup();
    if (!group) return;
    for (TUnit* unit : group->Units)
        if (unit && unit != this && !unit->IsDead()) unit->LoseMoraleForDeathOf(*this);
}

void TUnit::LoseMoraleForDeathOf(const TUnit& dead) {
    // Twice the gain formula, as a loss of at least 2. The level difference is seen from the
    // survivor: with factor 2 and base 5, a level 2 unit loses 18 for a dead level 4 comrade.
    int64_t g = static_cast<int64_t>(GameRule(Data2::KillMoraleFactor)) * (dead.Effective.LEVEL - Effective.LEVEL) +
                GameRule(Data2::KillMoraleBase);
    AddMorale(static_cast<int32_t>(std::clamp<int64_t>(-2 * std::max<int64_t>(1, g), INT32_MIN, -1)));
}

// ---- after-effects ----

void TUnit::AddAfterEffect(const TAfterEffect& effect) {
    // New effects must go to the end: UpdateStats takes the position in the list as their age.
    AfterEffects.push_back(effect);
    UpdateStats(true);
}

void TUnit::RemoveAfterEffectsOfType(int32_t type) {
    std::erase_if(AfterEffects, [type](const TAfterEffect& e) { return e.Type == type; });
    UpdateStats(true);
}

void TUnit::RemoveAllAfterEffects() {
    AfterEffects.clear();
    UpdateStats(true);
}

bool TUnit::HasAfterEffect(int32_t type) const {
    return std::any_of(AfterEffects.begin(), AfterEffects.end(), [type](const TAfterEffect& e) { return e.Type == type; });
}

// Walks backwards so that erasing does not skip an entry. It leaves Effective as it was; NewTurn
// derives it again afterwards.
void TUnit::AgeAfterEffects() {
    for (size_t i = AfterEffects.size(); i-- > 0;)
        if (AfterEffects[i].TurnsLeft <= 1)  // would reach 0 (compared first: a stored count may be the least)
            AfterEffects.erase(AfterEffects.begin() + static_cast<ptrdiff_t>(i));
        else
            --AfterEffects[i].TurnsLeft;
}

void TUnit::RestorePreviousPrototype() {
    // A loaded unit has no previous prototype: then prototype and name stay.
    if (!PreviousPrototype) return;
    // The previous prototype is used up by this, so a second call changes nothing.
    Prototype = PreviousPrototype;
    PreviousPrototype = nullptr;
    Name = Prototype->Name;
}

// Returns true when the unit has left its group. The caller must then not touch it again, since
// the removal may have deleted it.
bool TUnit::EndFightAfterEffects() {
    for (size_t i = AfterEffects.size(); i-- > 0;) {
        int32_t type = AfterEffects[i].Type;
        if (!IsFightSpellType(type)) continue;
        if (type == aetLeavesAfterFight) {
            LeaveGroupForGood();
            return true;  // this unit may be gone: nothing more of it is read
        }
        // The prototype goes back before the effect is erased; the UpdateStats after the loop then
        // sees both changes.
        if (type == aetTransformation) RestorePreviousPrototype();
        AfterEffects.erase(AfterEffects.begin() + static_cast<ptrdiff_t>(i));
    }
    UpdateStats(true);
    return false;
}

void TUnit::LeaveGroupForGood() {
    if (TGroup* group = GetGroup()) group->RemoveUnitByPointer(this, true, false);
}

// First half of a pair with DropUnmarkedAfterEffects: marks what the unit carries now, so that
// effects added later with Mark 0 can be told apart and taken off again.
void TUnit::MarkAfterEffects() {
    for (TAfterEffect& e : AfterEffects) e.Mark = 1;
}

// With two effects marked and a third added since, the third goes and the two lose their marks.
// Effective is not derived again here, so it keeps the dropped modifiers until the next
// UpdateStats. True has the same meaning as in EndFightAfterEffects.
bool TUnit::DropUnmarkedAfterEffects() {
    for (size_t i = AfterEffects.size(); i-- > 0;) {
        TAfterEffect& e = AfterEffects[i];
        if (e.Mark) {
            e.Mark = 0;
            continue;
        }
        if (e.Type == aetLeavesAfterFight) {
            LeaveGroupForGood();
            return true;  // this unit may be gone: nothing more of it is read
        }
        AfterEffects.erase(AfterEffects.begin() + static_cast<ptrdiff_t>(i));
    }
    return false;
}

void TUnit::UpdateStats(bool clamp) {
    // Starts from Base again on every call, so anything written straight into Effective is lost
    // here.
    Effective = Base;
    // Newest first: of the effects of one spell type only the newest counts.
    std::bitset<129> seen;
    for (size_t i = AfterEffects.size(); i-- > 0;) {
        const TAfterEffect& e = AfterEffects[i];
        // Spell effects of one type do not add up. Effects of a type outside this range skip the
        // test and all count.
        if (e.Type >= 1 && e.Type <= 128) {
            if (seen[static_cast<size_t>(e.Type)]) continue;
            seen[static_cast<size_t>(e.Type)] = true;
        }
        Effective.AddModifiers(e);
    }
    if (clamp) {
        // Raises the effective values alone. Base keeps its negative, so a penalty that ends gives
        // back exactly what it took.
        for (int16_t* v : {&Effective.ACTIONPOINTS, &Effective.HITPOINTS, &Effective.MANA, &Effective.ATTACK,
                           &Effective.COUNTERATTACK, &Effective.DEFENCE, &Effective.SIGHT})
            if (*v < 0) *v = 0;
        Effective.MORALE = std::clamp<int16_t>(Effective.MORALE, 0, 100);
        // A maximum below 0 (of a level past the tables) caps at 0, so a
        // second clamp changes nothing and no value wraps.
        auto excess = [](int16_t value, int16_t maximum) {
            return static_cast<int64_t>(value) - std::max<int64_t>(maximum, 0);
        };
        // The excess comes off Base, while Effective shows it until the next call. With Base 30, a
        // modifier of +10 and a maximum of 35, Effective is 40, Base drops to 25, and the next
        // call gives 35.
        if (int64_t e = excess(Effective.HITPOINTS, Effective.HitPointsMax()); e > 0)
            Base.HITPOINTS = Saturate16(Base.HITPOINTS - e);
        if (int64_t e = excess(Effective.MANA, Effective.ManaMax()); e > 0) Base.MANA = Saturate16(Base.MANA - e);
        if (int64_t e = excess(Effective.ACTIONPOINTS, Effective.ActionPointsMax()); e > 0)
            Base.ACTIONPOINTS = Saturate16(Base.ACTIONPOINTS - e);
    }
    // Comes last so that it overrides Base, after-effects and clamping: changes to an undead
    // unit's morale reach Base but do not show.
    if (Prototype && Prototype->Kind == ukUndead) Effective.MORALE = Low16(GameRule(Data2::NormalMorale));
}

// ---- spells and skills ----

bool TUnit::HasLevelForSpell(int32_t spellId) const {
    const TSpellPrototype* spell = FindSpellPrototype(spellId);
    return spell && Effective.LEVEL >= spell->RequiredLevel;
}

bool TUnit::HasLevelForSkill(int32_t skillId) const {
    const TSkillPrototype* skill = FindSkillPrototype(skillId);
    return skill && Effective.LEVEL >= skill->RequiredLevel;
}

void TUnit::LearnSpell(int32_t index) {
    // The index is a position in the spell mask, which SpellMaskIndex derives from a spell's ID.
    MaskSet(Base.SpellsKnown, index);
    UpdateStats(true);
}

void TUnit::LearnSkill(int32_t skillId) {
    const TSkillPrototype* skill = FindSkillPrototype(skillId);
    if (!skill) return;  // an ID from a peer's command that no prototype has
    TAfterEffect learned{};
    learned.Modifiers = skill->Learned;
    // This part becomes a lasting piece of Base; the timed part below is an after-effect and ages
    // with the turns.
    Base.AddModifiers(learned);
    if (skill->Duration > 0) {
        TAfterEffect timed{};
        timed.Modifiers = skill->Timed;
        timed.TurnsLeft = skill->Duration;
        timed.Type = aetSkillBase + skillId;
        AfterEffects.push_back(timed);
    }
    UpdateStats(true);
    // The modifiers reached Base without passing AddExperience, so the level has to be tested
    // here.
    CheckLevelUp();
}

bool TUnit::CanCastSpell(const TSpellPrototype& spell) const {
    int32_t index = SpellMaskIndex(spell.ID);
    // The spell must be both allowed and known; either bit alone is not enough.
    return Effective.ACTIONPOINTS >= spell.ActionPointCost && Effective.MANA >= spell.ManaCost &&
           MaskHas(Effective.SpellsAllowed, index) && MaskHas(Effective.SpellsKnown, index) &&
           Effective.LEVEL >= spell.RequiredLevel;
}

bool TUnit::IsImmuneToSpell(int32_t spellId) const {
    const TSpellPrototype* spell = FindSpellPrototype(spellId);
    if (!spell) return false;
    const int32_t level = spell->RequiredLevel;
    // The four skills are graded by the spell's required level: up to 2, up to 4, up to 6, and
    // any. A spell of level 5 is stopped by skill 47 or 48 but not by 45 or 46.
    if ((HasSkill(45) && level <= 2) || (HasSkill(46) && level <= 4) || (HasSkill(47) && level <= 6) || HasSkill(48))
        return true;
    if (HasAfterEffect(aetImmuneToSpells1) || HasAfterEffect(aetImmuneToSpells3) || HasAfterEffect(aetImmuneToSpells2))
        return true;
    // These two effects stop just the spells of fight kind 2, so they are tested after the ones
    // that stop every spell.
    if (HasAfterEffect(aetImmuneToAttackSpells1) || HasAfterEffect(aetImmuneToAttackSpells2))
        return spell->FightKind == 2;
    return false;
}

int32_t TUnit::GetKnownSpellCount() const { return std::popcount(Effective.SpellsKnown); }

// Looks at knowledge and level alone. Mana, action points and the allowed mask are left to
// CanCastSpell.
bool TUnit::HasCastableSpell() const {
    for (int32_t i = 1; i <= 64; ++i)
        if (KnowsSpell(i) && HasLevelForSpell(i)) return true;
    return false;
}

void TUnit::ForgetSpellsAboveLevel() {
    for (int32_t i = 1; i <= 64; ++i) {
        if (!KnowsSpell(i)) continue;
        const TSpellPrototype* spell = FindSpellPrototype(i);
        // A known spell without a prototype has no level to compare and stays known.
        if (spell && spell->RequiredLevel > Effective.LEVEL) MaskClear(Base.SpellsKnown, i);
    }
    UpdateStats(true);
}

// ---- wounds ----

void TUnit::AgeWounds() {
    // The age is raised before the test, so a wound recorded at age 0 goes on the call that brings
    // it to kLifetime.
    for (size_t i = Wounds.size(); i-- > 0;)
        if (++Wounds[i].Age >= TWoundInfo::kLifetime) Wounds.erase(Wounds.begin() + static_cast<ptrdiff_t>(i));
}

// ---- sprites ----

Gfx::TSprite* TUnit::GetSprite(int32_t set, int32_t direction) const {
    return IsSet(set) && IsDirection(direction) ? Sprites[set][direction] : nullptr;
}

void TUnit::LoadSet(int32_t set, bool resident) {
    // Direction 0 stands for the whole set. The attack and cast sets of the fight are loaded by
    // single directions and must not be loaded through here, or a held direction 0 would hide
    // missing ones.
    if (Sprites[set][0]) return;
    for (int32_t d = 0; d < kDirections; ++d) {
        if (Sprites[set][d]) continue;
        Sprites[set][d] = AcquireSprite(SpriteId(Prototype, set, d), resident, false);
    }
}

void TUnit::ReleaseSet(int32_t set) {
    for (Gfx::TSprite*& sprite : Sprites[set]) ReleaseSprite(sprite);
}

// Loads one direction on first request and returns the held sprite afterwards. Null means a
// direction out of range or no sprite to acquire.
Gfx::TSprite* TUnit::LoadDirection(int32_t set, int32_t direction) {
    if (!IsDirection(direction)) return nullptr;
    Gfx::TSprite*& sprite = Sprites[set][direction];
    if (!sprite) sprite = AcquireSprite(SpriteId(Prototype, set, direction), true, false);
    return sprite;
}

void TUnit::ReleaseDirection(int32_t set, int32_t direction) {
    if (IsDirection(direction)) ReleaseSprite(Sprites[set][direction]);
}

void TUnit::LoadMapSprites() {
    // The sprites already held must go back first, since setting a unit up again would overwrite
    // their pointers.
    ReleaseAllSprites();
    Portrait = AcquireSprite(Prototype ? Prototype->PortraitSpriteID : 0, false, false);
    LoadSet(ussMapStand, false);
    LoadSet(ussMapDeath, false);
}

void TUnit::ReleaseAllSprites() {
    ReleaseSprite(Portrait);
    ReleaseSprite(Picture);
    for (int32_t set = 0; set < kUnitSpriteSets; ++set) ReleaseSet(set);
}

void TUnit::ReloadSprites() {
    const int32_t portraitId = Prototype ? Prototype->PortraitSpriteID : 0;
    // The portrait's ID tells whether the sprites still match the prototype; no portrait counts as
    // ID 0. When it matches, nothing is reloaded.
    if (Portrait ? static_cast<int32_t>(Portrait->ID) == portraitId : portraitId == 0) return;
    ReleaseSprite(Portrait);
    Portrait = AcquireSprite(portraitId, false, false);
    for (int32_t set : {ussMapStand, ussMapDeath}) {
        ReleaseSet(set);
        LoadSet(set, false);
    }
    // Picture and fight sprites are replaced if they were held and are not loaded anew otherwise.
    // Pointers handed out earlier must be fetched again after this.
    if (Picture) {
        ReleasePicture();
        GetPicture();
    }
    for (int32_t set = ussFightStand; set <= ussFightCast; ++set)
        for (int32_t d = 0; d < kDirections; ++d)
            if (Sprites[set][d]) {
                ReleaseSprite(Sprites[set][d]);
                Sprites[set][d] = AcquireSprite(SpriteId(Prototype, set, d), true, false);
            }
}

void TUnit::LoadMapWalkSprites() { LoadSet(ussMapWalk, false); }
void TUnit::ReleaseMapWalkSprites() { ReleaseSet(ussMapWalk); }
void TUnit::LoadMapCastSprites() { LoadSet(ussMapCast, false); }
void TUnit::ReleaseMapCastSprites() { ReleaseSet(ussMapCast); }

Gfx::TSprite* TUnit::GetPicture() {
    // Acquired on first request and held until ReleasePicture; the one sprite of a unit loaded
    // with dropFrames set.
    if (!Picture) Picture = AcquireSprite(Prototype ? Prototype->PictureSpriteID : 0, true, true);
    return Picture;
}

void TUnit::ReleasePicture() { ReleaseSprite(Picture); }

// The fight sets are made resident when loaded, unlike the map sets above.
void TUnit::LoadFightStandSprites() { LoadSet(ussFightStand, true); }
void TUnit::ReleaseFightStandSprites() { ReleaseSet(ussFightStand); }
void TUnit::LoadFightDeathSprites() { LoadSet(ussFightDeath, true); }
void TUnit::ReleaseFightDeathSprites() { ReleaseSet(ussFightDeath); }
void TUnit::LoadFightWalkSprites() { LoadSet(ussFightWalk, true); }
void TUnit::ReleaseFightWalkSprites() { ReleaseSet(ussFightWalk); }
Gfx::TSprite* TUnit::LoadFightAttackSprite(int32_t direction) { return LoadDirection(ussFightAttack, direction); }
void TUnit::ReleaseFightAttackSprite(int32_t direction) { ReleaseDirection(ussFightAttack, direction); }
Gfx::TSprite* TUnit::LoadFightCastSprite(int32_t direction) { return LoadDirection(ussFightCast, direction); }
void TUnit::ReleaseFightCastSprite(int32_t direction) { ReleaseDirection(ussFightCast, direction); }

void TUnit::ReleaseFightSprites() {
    // Counts on the fight sets being numbered without a gap from ussFightStand to ussFightCast, as
    // ReloadSprites does.
    for (int32_t set = ussFightStand; set <= ussFightCast; ++set) ReleaseSet(set);
}

void TUnit::DrawAfterEffectIcons(IDirectDrawSurface7* surface, int32_t x, int32_t y, const RECT* clip) const {
    if (!Data2::GlobalData) return;
    int32_t slot = 0;
    for (const TAfterEffect& effect : AfterEffects) {
        // The stored icon reference is a number from files, never drawn;
        // only effects made by spells show (frame and spell icon).
        if (effect.Type < 1 || effect.Type > 128) continue;
        // Four icons to a row, filled from the left, with further rows above. The sixth icon has
        // slot 5, so column 1 and row 1: left is x + 17 and bottom is y + 57.
        const int32_t column = slot % 4, row = slot / 4;
        // Counted before the sprites are looked up, so an effect without a loaded icon still takes
        // its place.
        ++slot;
        const int32_t left = x + 17 * column, bottom = y + 74 - 17 * row;
        // Folds the fight types onto 1 to 64 to choose the frame: type 77 becomes 13 and gets
        // group 1. The icon is looked up by the unfolded type.
        const int32_t k = (effect.Type - 1) % 64 + 1;
        const int32_t group = k <= 12 ? 0 : k <= 23 ? 1 : k <= 35 ? 2 : 3;
        // The frame is 22 pixels square and leaves 3 around the icon of 16. At a step of 17,
        // neighbouring frames overlap by 5.
        if (Gfx::TSprite* frame = Data2::GlobalData->Sprites[kEffectFrameSlot + group])
            frame->DrawStretched(surface, 0, RECT{left + 3, bottom - 19, left + 25, bottom + 3}, clip);
        const TSpellPrototype* spell = FindSpellPrototype(effect.Type);
        if (Gfx::TSprite* icon = spell ? Data2::GlobalData->SpriteListD.FindLoaded(spell->IconSpriteID) : nullptr)
            icon->DrawStretched(surface, 0, RECT{left + 6, bottom - 16, left + 22, bottom}, clip);
    }
}

// ---- sort keys ----

int32_t CompareUnitKeyAscending(const TUnit* a, const TUnit* b) {
    // Compares instead of subtracting, so keys far apart cannot overflow. The result is -1, 0 or
    // 1, which the descending order can simply negate.
    return a->SortKey > b->SortKey ? 1 : (a->SortKey < b->SortKey ? -1 : 0);
}

int32_t CompareUnitKeyDescending(const TUnit* a, const TUnit* b) { return -CompareUnitKeyAscending(a, b); }

}  // namespace GameData
