// The state of one fight: the attacking and the defending group, six unit
// slots with one command each, and the saved unit states and commands of a
// simulated round. Slots 0 to 2 are the attackers' units in group order,
// slots 3 to 5 the defenders'; a slot's unit is looked up afresh at every
// use, so a unit that leaves its group shifts the later ones down a slot.
//
// The context owns no group and no unit: they belong to the scenario, or to
// the computer tactics' copies. Nothing here locks.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/DPFrame/Random.h"
#include "world/Commands.h"
#include "world/UnitStats.h"

class TActionThread;

namespace GameData {

class TGroup;
class TUnit;
struct TSpellPrototype;

inline constexpr int32_t kFightSlots = 6;
inline constexpr int32_t kFirstDefenderSlot = 3;

enum TFightCommandKind : int32_t {
    fckNone = 0,
    fckAttack = 1,  // strike the target slot in the blow phase
    fckSpell = 2,   // cast the spell at the target slot in the spell phase
    fckGuard = 3,   // a defender protects the defender of the target slot
};

// The word that goes with a side's three commands.
enum TFightDecision : int32_t {
    fdAutomatic = 1,  // a local choice: the computer chooses; never posted
    fdFlee = 2,       // the attackers leave the fight
    fdAccept = 3,     // the three commands are the side's commands this round
};

// 16 bytes, little-endian, also sent byte for byte: occupied u8, three
// padding bytes (not read), kind i32, spell ID i32 (-1 none), target slot
// i32 (-1 none).
struct TFightCommand {
    static constexpr int kByteSize = 16;
    uint8_t Occupied = 0;
    int32_t Kind = fckNone;
    int32_t SpellID = -1;
    int32_t Target = -1;

    void Encode(uint8_t* out) const;
    static TFightCommand Decode(const uint8_t* in);
    bool operator==(const TFightCommand&) const = default;
};

inline bool IsDefenderSlot(int32_t slot) { return slot >= kFirstDefenderSlot; }
inline bool SameSide(int32_t a, int32_t b) { return IsDefenderSlot(a) == IsDefenderSlot(b); }

// Player command 15: word 1 the decision, words 2 to 13 the choosing side's
// three commands in slot order.
struct TFightDecisionRecord {
    int32_t Decision = fdAccept;
    std::array<TFightCommand, 3> Commands{};
};
TPlayerCommand PackFightDecision(const TFightDecisionRecord& record);
TFightDecisionRecord UnpackFightDecision(const TPlayerCommand& command);
// The check every machine applies to a received decision before it takes
// effect. A command whose kind is not 0 to 3, whose target is not -1 to 5, a
// spell without a fight-spell record, or a guard that is not a defender's at
// a defender becomes a cleared command (its occupied byte kept); the other
// kinds carry no spell ID. A decision other than flee or accept, or a flee of
// the defenders (which is never acted upon), counts as accept.
TFightDecisionRecord CheckFightDecision(const TFightDecisionRecord& record, bool defenders);

class TFightContext {
public:
    TFightContext();
    TFightContext(const TFightContext&) = delete;
    TFightContext& operator=(const TFightContext&) = delete;
    ~TFightContext();

    // ---- set-up ----
    // The occupied bytes of the side's commands follow the group's unit count.
    void SetAttackers(TGroup* group);
    void SetDefenders(TGroup* group);
    void SetGroups(TGroup* attackers, TGroup* defenders);
    // Every attacking unit gets a defence bonus of 0, every defending one the percent.
    void SetDefenceBonus(int32_t percent);
    // No groups, commands cleared.
    void Reset();

    // ---- commands ----
    void ClearCommands();
    void ClearCommand(int32_t slot);
    void SetAttackCommand(int32_t slot, int32_t target);
    void SetGuardCommand(int32_t slot, int32_t target);
    void SetSpellCommand(int32_t slot, int32_t target, int32_t spellId);
    // The received three commands of a side, copied whole into its slots.
    void ReceiveCommands(bool defenders, const std::array<TFightCommand, 3>& commands);

    // ---- slots ----
    TGroup* GroupOfSlot(int32_t slot) const;
    // The unit of a slot now, or null (no group, or a position past its units).
    TUnit* UnitAt(int32_t slot) const;
    bool IsSlotUsed(int32_t slot) const;
    bool IsSlotAlive(int32_t slot) const;
    // The first slot holding the unit, or -1 (also for null). Only used
    // slots hold units, so this is also the tactics' search.
    int32_t SlotOfUnit(const TUnit* unit) const;
    int32_t FindSlot(const TUnit* unit) const { return SlotOfUnit(unit); }
    int32_t AttackerCount() const;
    int32_t DefenderCount() const;
    bool AttackersDefeated() const;
    bool DefendersDefeated() const;

    // ---- saved state of a simulated round ----
    void SaveUnitStates();
    // From slot 5 down: base blocks back, effects added since the save
    // removed (an image made since then leaves its group), stats recomputed.
    void RestoreUnitStates();
    void SaveCommands();
    void RestoreCommands();

    // ---- spells ----
    // With a null record the slot command's spell is meant (null when none).
    const TSpellPrototype* SpellOfSlot(int32_t slot, const TSpellPrototype* spell) const;
    // Fight kind 0 and level 0 match any.
    bool SpellMatchesPhase(int32_t slot, const TSpellPrototype* spell, int32_t fightKind, int32_t level) const;
    // The caster pays the action points and mana; returns the mana cost.
    int32_t PaySpellCost(int32_t slot, const TSpellPrototype* spell);
    bool IsValidSpellTarget(int32_t slot, int32_t spellId, int32_t target) const;

    // ---- end of a fight ----
    // From slot 5 down, every slot unit loses its fight effects; an image
    // leaves its group and the game.
    void RemoveFightEffects();
    // Each used slot's unit shows its current prototype's sprites.
    void RefreshUnitSprites();

    // A unit made in the fight (an image) joins the group of the side;
    // registered in the scenario's unit pool under a new ID, unless the
    // group is a simulation's private copy, whose images the context keeps.
    void AddImage(TGroup& group, std::unique_ptr<TUnit> unit);

    // ---- the computer's choice of a side's commands on a worker ----
    // The job chooses the attackers' (defenders') commands: the greedy
    // choice for a local human side (spells when the settings allow them),
    // the search for any other. It draws from a copy of the game-rules
    // state taken here, so the real state never changes; the side's
    // player, the setting and that copy are read here on the main thread.
    // A thread left from an earlier job is freed first.
    void StartAttackerCommands();
    void StartDefenderCommands();
    bool IsCommandThreadRunning() const;
    bool HasCommandThread() const { return commandThread_ != nullptr; }
    // Stops a running job and waits for it; a job that ended with an error
    // leaves the side the fallback commands (each unit that can strikes the
    // weakest defence), so the fight goes on.
    void FreeCommandThread();
    // Set when the job has ended, however it ended.
    bool IsCommandDone() const { return commandDone_.load(std::memory_order_acquire); }
    // The choice the job makes (context, defenders, a local human's
    // automatic commands, spells allowed, the job's random state); null is
    // the computer's fight tactics. Read when a job starts.
    using TCommandChoice = void (*)(TFightContext&, bool, bool, bool, DPFrame::TRandomState&);
    TCommandChoice CommandChoice = nullptr;

    TGroup* Attackers = nullptr;
    TGroup* Defenders = nullptr;
    std::array<TUnitStats, kFightSlots> SavedStats{};
    std::array<TFightCommand, kFightSlots> SavedCommands{};
    std::array<TFightCommand, kFightSlots> Commands{};

private:
    // A simulation's image that this context owns; freed once it has left
    // its group.
    bool IsPrivateImage(const TUnit* unit) const;
    void ForgetPrivateImage(const TUnit* unit);
    std::vector<std::unique_ptr<TUnit>> privateImages_;

    void StartCommands(bool defenders);
    void ComputeCommands();
    std::unique_ptr<TActionThread> commandThread_;
    std::atomic<bool> commandDone_{false};
    bool jobDefenders_ = false;
    bool jobHuman_ = false;
    bool jobSpellsAllowed_ = false;
    TCommandChoice jobChoice_ = nullptr;
    DPFrame::TRandomState jobState_{};
};

}  // namespace GameData
