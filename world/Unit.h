// One unit of a scenario: a creature, soldier or hero with two statistics
// blocks. Every rule changes the base block and then calls UpdateStats, which
// rebuilds the effective block (base plus after-effects); every rule reads
// the effective block.
//
// Record, little-endian: ID i32, prototype ID i32 (0 none), the base block
// (128 bytes), kind i64, hero u8, name (string), effect count i32, the effects
// (148 bytes each), city player index u8. Nothing else is stored: loading
// rebuilds the effective block and the map sprites, and the container that
// loads the unit sets its owner.
//
// Game-wide data (Data2::GlobalData) gives the prototypes, the game-rule
// constants and the sprites; without it every constant reads 0 and no
// prototype is found.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Data/DataObject.h"
#include "engine/Data2/Prototypes.h"
#include "engine/Gfx/Sprite.h"
#include "platform/Strings.h"
#include "platform/display/Direct3D.h"
#include "world/GameWide.h"
#include "world/UnitStats.h"

namespace GameData {

class TMapObject;
class TGroup;
class TCity;
class TPlayer;

enum TUnitKind : int16_t {
    ukHuman = 1,
    ukUndead = 4,  // morale always normal
};

// After-effect types with a rule of their own.
enum TAfterEffectType : int32_t {
    aetImmuneToSpells1 = 11,
    aetImmuneToSpells2 = 44,
    aetImmuneToAttackSpells1 = 49,
    aetImmuneToSpells3 = 75,
    aetTransformation = 87,   // the previous prototype comes back when the fight ends
    aetBlowsHitSelf = 100,
    aetImmuneToAttackSpells2 = 114,
    aetLeavesAfterFight = 120,  // the unit leaves its group and the game when the fight ends
    aetSkillBase = 5000,        // 5000 + skill ID: the timed part of a learned skill
};

// The ten sprite sets of a prototype, eight directions each.
enum TUnitSpriteSet : int32_t {
    ussMapStand = 0,
    ussMapDeath = 1,
    ussMapWalk = 2,
    ussUnused = 3,
    ussMapCast = 4,
    ussFightStand = 5,
    ussFightDeath = 6,
    ussFightWalk = 7,
    ussFightAttack = 8,
    ussFightCast = 9,
};
inline constexpr int32_t kUnitSpriteSets = 10;
inline constexpr int32_t kDirections = 8;

class TUnit : public Data::TDataObject {
public:
    TUnit() = default;
    ~TUnit() override;
    TUnit(const TUnit&) = delete;
    TUnit& operator=(const TUnit&) = delete;

    // ---- life and storage ----
    // A new unit of level 1 made from the prototype, holding its map sprites.
    void InitFromPrototype(const TUnitPrototype* prototype);
    // The same at a chosen level: level values, experience and morale for
    // it, the allowed spells it has reached, attributes spread by up to 10 %
    // (game-rules state).
    void InitFromPrototype(const TUnitPrototype* prototype, int32_t level);
    // Copies ID, prototype, hero flag, name, owner, defence bonus, both blocks
    // and the after-effects (a source that is not a unit raises as the base
    // does). Sprites, wounds, kind, previous prototype and city player index
    // are not copied.
    void Assign(const Data::TDataObject& source) override;
    // The part a fight simulation needs: prototype, both blocks, after-effects
    // and defence bonus.
    void CopyForSimulation(const TUnit& source);
    // Unknown prototype: EInvalidData "Prototype not found."; a negative
    // effect count or one the rest of the stream cannot hold: "Invalid data.".
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) const override;
    // Back to an empty unit; wounds, defence bonus, previous prototype and
    // sort key stay.
    void Clear() override;

    // ---- owner ----
    TMapObject* GetOwner() const { return Owner; }
    // The owner's TMapObjectKind (2 group, 6 city), 0 without an owner.
    int32_t GetOwnerKind() const;
    // The owner when it is a group, else null.
    TGroup* GetGroup() const;
    // The owner when it is a city, else null.
    TCity* GetCity() const;
    // The side the unit belongs to: its group's owner, or in a city the side
    // its in-city index names (255: the city's owner); null when that names
    // no player and for a unit in neither.
    TPlayer* GetPlayer() const;
    // The unit stands in its city's civilian units (it can be hired).
    bool IsCivilian() const;
    // The unit stands in a closed city (one entered like a building).
    bool IsInFlaggedCity() const;
    // "%s (%d)" with the name and the effective LEVEL; the bare name when
    // LEVEL is 0 or less.
    AnsiString GetDisplayName() const;

    // ---- rules ----
    bool IsDead() const { return Effective.HITPOINTS <= 0; }
    bool CanAttack() const;
    // Alive, with the action points that entering the place costs
    // (GetEntryCost).
    bool CanEnter(const TMapObject& location) const;
    // Random damage (game-rules state) and the expected damage without the
    // spread; 16-bit values, never below 0. The target's defence bonus counts
    // against attacks, not against counter-attacks. Attack and defence values
    // follow the difficulty of the attacker's and the target's player.
    int16_t GetAttackDamage(const TUnit& target) const;
    int16_t GetCounterAttackDamage(const TUnit& target) const;
    int16_t GetExpectedAttackDamage(const TUnit& target) const;
    int16_t GetExpectedCounterAttackDamage(const TUnit& target) const;
    // One blow with its consequences: damage (on the attacker itself under
    // effect 100), action points, experience, kill morale.
    void Attack(TUnit& target);
    void CounterAttack(TUnit& target);
    // An expected blow on simulation copies: damage as above, the attacker's
    // effective action points drop directly; no experience, no kill morale.
    void SimulateAttack(TUnit& target);
    void SimulateCounterAttack(TUnit& target);
    // Returns the damage counted (at most the hit points left). A unit whose
    // hit-point maximum is 0 or less loses no morale.
    int32_t TakeDamage(int32_t damage);
    // Base EXPERIENCES += amount * level / effective LEVEL (LEVEL below 1
    // counts as 1; the store saturates in 16 bits), at most the experience
    // of the scenario's level cap (or what the unit had, when more) for a
    // unit of a side; then the level test.
    void AddExperience(int32_t amount, int32_t level);
    bool CanLevelUp() const;
    bool CheckLevelUp();
    // The unit's part of its side's new turn; rested: it stands in a city or
    // in a deployed group.
    void NewTurn(bool rested);
    // A loss counts in full; a gain stops at the maximum.
    void AddHitPoints(int32_t delta);
    void AddActionPoints(int32_t delta);
    void AddMana(int32_t delta);
    void AddMorale(int32_t delta);
    void GainMoraleForKill(const TUnit& victim);
    // Called on a unit that just died: the other living units of its group
    // lose morale (LoseMoraleForDeathOf each).
    void SpreadMoraleLoss();
    void LoseMoraleForDeathOf(const TUnit& dead);

    // ---- after-effects ----
    void AddAfterEffect(const TAfterEffect& effect);
    void RemoveAfterEffectsOfType(int32_t type);
    void RemoveAllAfterEffects();
    bool HasAfterEffect(int32_t type) const;
    bool HasAfterEffectOfType(int32_t type) const { return HasAfterEffect(type); }
    // Turn start: every effect loses a turn, those at 0 go; no UpdateStats.
    void AgeAfterEffects();
    // End of a fight: the fight spells' effects go (a transformation restores
    // the previous prototype and its name first). A unit that must leave the
    // game (effect 120) leaves its group at once, deleted from the scenario's
    // pool (a private copy's group deletes nothing), and true comes back: the
    // caller must not touch the unit again.
    bool EndFightAfterEffects();
    // Before a simulated fight round: every effect is marked.
    void MarkAfterEffects();
    // After it: marked effects are unmarked and kept, the others go; an
    // unmarked effect 120 ends it as above. No UpdateStats.
    bool DropUnmarkedAfterEffects();
    void UpdateStats(bool clamp = true);

    // ---- spells and skills (indexes and IDs 1 to 64 of the effective masks) ----
    bool KnowsSpell(int32_t index) const { return MaskHas(Effective.SpellsKnown, index); }
    bool IsSpellAllowed(int32_t index) const { return MaskHas(Effective.SpellsAllowed, index); }
    bool HasSkill(int32_t index) const { return MaskHas(Effective.SkillsKnown, index); }
    bool IsSkillAllowed(int32_t index) const { return MaskHas(Effective.SkillsAllowed, index); }
    // False when no prototype has the ID.
    bool HasLevelForSpell(int32_t spellId) const;
    bool HasLevelForSkill(int32_t skillId) const;
    void LearnSpell(int32_t index);
    // An ID without a prototype changes nothing.
    void LearnSkill(int32_t skillId);
    bool CanCastSpell(const TSpellPrototype& spell) const;
    // An ID without a prototype: not immune.
    bool IsImmuneToSpell(int32_t spellId) const;
    int32_t GetKnownSpellCount() const;
    bool HasCastableSpell() const;
    void ForgetSpellsAboveLevel();

    // ---- wounds ----
    // Every update frame of the owner: wounds age by one, those past 199 go.
    void AgeWounds();

    // ---- sprites (the game-wide unit sprite list; each reference taken is
    // given back) ----
    // Releases everything, then holds the portrait and sets 0 and 1.
    void LoadMapSprites();
    void ReleaseAllSprites();
    // After a transformation: the portrait, sets 0 and 1, the picture when
    // held and the held fight sprites, from the new prototype.
    void ReloadSprites();
    void LoadMapWalkSprites();
    void ReleaseMapWalkSprites();
    void LoadMapCastSprites();
    void ReleaseMapCastSprites();
    // The large picture, held and resident from the first request.
    Gfx::TSprite* GetPicture();
    void ReleasePicture();
    void LoadFightStandSprites();
    void ReleaseFightStandSprites();
    void LoadFightDeathSprites();
    void ReleaseFightDeathSprites();
    void LoadFightWalkSprites();
    void ReleaseFightWalkSprites();
    Gfx::TSprite* LoadFightAttackSprite(int32_t direction);
    void ReleaseFightAttackSprite(int32_t direction);
    Gfx::TSprite* LoadFightCastSprite(int32_t direction);
    void ReleaseFightCastSprite(int32_t direction);
    void ReleaseFightSprites();
    // The held sprite of a set and direction, or null.
    Gfx::TSprite* GetSprite(int32_t set, int32_t direction) const;

    // The spell effects' icons over the portrait whose top-left is (x, y):
    // rows of four with a 17-pixel pitch, growing upward; each effect made by
    // a spell takes a slot, with its frame and the spell's icon.
    void DrawAfterEffectIcons(IDirectDrawSurface7* surface, int32_t x, int32_t y, const RECT* clip) const;

    // ---- fields ----
    const TUnitPrototype* Prototype = nullptr;
    const TUnitPrototype* PreviousPrototype = nullptr;  // while a transformation is in force
    int64_t Kind = 0;  // copy of the prototype's kind; the rules read the prototype's
    uint8_t Hero = 0;
    AnsiString Name;
    TMapObject* Owner = nullptr;  // the group or city holding the unit
    std::vector<TAfterEffect> AfterEffects;  // in the order added
    int32_t DefenceBonus = 0;  // percent, set for each fight
    uint8_t CityPlayerIndex = 0;  // 255: the city's owner
    Gfx::TSprite* Portrait = nullptr;
    Gfx::TSprite* Picture = nullptr;
    Gfx::TSprite* Sprites[kUnitSpriteSets][kDirections] = {};
    std::vector<TWoundInfo> Wounds;
    uint8_t RecordWounds = 1;
    int32_t SortKey = 0;  // scratch key of the computer players' sorts
    uint8_t Required = 0, Taken = 0;  // campaign transfer marks
    TUnitStats Base{};
    TUnitStats Effective{};
    uint8_t LevelledUp = 0;
    uint8_t KilledByScript = 0;

private:
    // Effect 120: out of the group (and the pool) for good.
    void LeaveGroupForGood();
    int32_t ScaledByPlayer(int32_t value) const;
    int32_t AttackValue(int16_t strength) const;
    int32_t DefenceValue(bool withBonus) const;
    int16_t Damage(const TUnit& target, bool counter, bool random) const;
    void Blow(TUnit& target, bool counter);
    void SimulatedBlow(TUnit& target, bool counter);
    void LoadSet(int32_t set, bool resident);
    void ReleaseSet(int32_t set);
    Gfx::TSprite* LoadDirection(int32_t set, int32_t direction);
    void ReleaseDirection(int32_t set, int32_t direction);
    void RestorePreviousPrototype();
    // Adds delta to an attribute's base value (0 hit points, 2 mana, 4 action
    // points), a rise only up to the effective maximum.
    void AddUpToMaximum(int32_t attribute, int32_t delta);
};

// Orders of units by their sort keys: 1, 0 or -1 for greater, equal or less
// (ascending), and the reverse.
int32_t CompareUnitKeyAscending(const TUnit* a, const TUnit* b);
int32_t CompareUnitKeyDescending(const TUnit* a, const TUnit* b);

}  // namespace GameData
