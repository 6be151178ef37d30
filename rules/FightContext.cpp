/*
 * Keeps the working state of one fight, two groups seen as six slots with a command each, and
 * converts a side's three commands to and from the player command that carries them. Commands
 * reach the slots through the setters, through ReceiveCommands or from a worker thread that writes
 * straight into this context. The slot functions rest on IsSlotUsed and UnitAt, which ask the
 * groups at each call. A simulated round is bracketed by SaveUnitStates and RestoreUnitStates,
 * which handle units, while SaveCommands and RestoreCommands handle commands separately. The
 * groups must be set before a save, a spell payment or a worker job has anything to act on.
 */
#include "rules/FightContext.h"

#include <algorithm>
#include <cstring>

#include "engine/AThread/AThread.h"
#include "rules/FightTactics.h"
#include "world/GameSettings.h"
#include "world/GameWide.h"
#include "world/Player.h"
#include "world/Group.h"
#include "world/Scenario.h"
#include "world/Unit.h"
#include "world/Wrap32.h"

namespace GameData {
namespace {

// Shifting an unsigned copy gives the low byte first on any host. For example, 258 becomes 2, 1,
// 0, 0 and -1 becomes four bytes of 255.
void PutI32(uint8_t* out, int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(u >> (8 * i));
}

// Each byte is widened to 32 unsigned bits before the shift, because a plain uint8_t would be
// promoted to a signed int, and a high top byte would then shift into its sign.
int32_t GetI32(const uint8_t* in) {
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(in[i]) << (8 * i);
    return static_cast<int32_t>(u);
}

// Byte 8 of a player command is the first byte of word 2.
constexpr int kFirstCommandByte = 8;
// Three commands of 16 bytes from byte 8 end at byte 56, which must be exactly the size of a
// player command. Changing either layout alone stops the build here.
static_assert(kFirstCommandByte + 3 * TFightCommand::kByteSize == TPlayerCommand::kByteSize);

// Both the record and the ID range 65 to 125, ends included, must agree. An ID without a record
// gives false.
bool IsFightSpellRecord(int32_t spellId) {
    const TSpellPrototype* spell = FindSpellPrototype(spellId);
    return spell && spell->Usage == 2 && spellId >= 65 && spellId <= 125;
}

TFightCommand Cleared(uint8_t occupied) {
    TFightCommand c;
    c.Occupied = occupied;
    return c;
}

}  // namespace

// ---- the record ----

void TFightCommand::Encode(uint8_t* out) const {
    out[0] = Occupied;
    // The padding is written as zero so that equal commands always give equal bytes.
    out[1] = out[2] = out[3] = 0;
    PutI32(out + 4, Kind);
    PutI32(out + 8, SpellID);
    PutI32(out + 12, Target);
}

// Takes the values as they come, without range checks; CheckFightDecision does those.
TFightCommand TFightCommand::Decode(const uint8_t* in) {
    TFightCommand c;
    c.Occupied = in[0];
    c.Kind = GetI32(in + 4);
    c.SpellID = GetI32(in + 8);
    c.Target = GetI32(in + 12);
    return c;
}

// The commands land at bytes 8, 24 and 40, behind the command number and the decision.
TPlayerCommand PackFightDecision(const TFightDecisionRecord& record) {
    uint8_t bytes[TPlayerCommand::kByteSize] = {};
    PutI32(bytes, pckFightDecision);
    PutI32(bytes + 4, record.Decision);
    for (int i = 0; i < 3; ++i) record.Commands[i].Encode(bytes + kFirstCommandByte + i * TFightCommand::kByteSize);
    return TPlayerCommand::Decode(bytes);
}

// Word 0 is not looked at, so the caller must already know that this is a fight decision.
TFightDecisionRecord UnpackFightDecision(const TPlayerCommand& command) {
    uint8_t bytes[TPlayerCommand::kByteSize];
    command.Encode(bytes);
    TFightDecisionRecord record;
    record.Decision = GetI32(bytes + 4);
    for (int i = 0; i < 3; ++i)
        record.Commands[i] = TFightCommand::Decode(bytes + kFirstCommandByte + i * TFightCommand::kByteSize);
    return record;
}

TFightDecisionRecord CheckFightDecision(const TFightDecisionRecord& record, bool defenders) {
    TFightDecisionRecord checked;
    // Flee survives only for the attackers; any other value, fdAutomatic included, turns into
    // accept.
    checked.Decision = record.Decision == fdFlee && !defenders ? fdFlee : fdAccept;
    for (int i = 0; i < 3; ++i) {
        const TFightCommand& c = record.Commands[i];
        // Target -1 passes for an attack or a spell. A guard needs a target of 3 to 5, since
        // IsDefenderSlot(-1) is false.
        bool sound = c.Kind >= fckNone && c.Kind <= fckGuard && c.Target >= -1 && c.Target < kFightSlots;
        if (sound && c.Kind == fckSpell) sound = IsFightSpellRecord(c.SpellID);
        if (sound && c.Kind == fckGuard) sound = defenders && IsDefenderSlot(c.Target);
        TFightCommand& out = checked.Commands[i];
        // Starting from a cleared command means a rejected one passes on nothing but its occupied
        // byte.
        out = Cleared(c.Occupied);
        if (!sound) continue;
        out.Kind = c.Kind;
        out.Target = c.Target;
        out.SpellID = c.Kind == fckSpell ? c.SpellID : -1;
    }
    return checked;
}

// ---- set-up ----

TFightContext::TFightContext() { Reset(); }

// Defined here because destroying the unique_ptr members needs the complete unit and thread types,
// which the header only declares.
TFightContext::~TFightContext() = default;

void TFightContext::SetAttackers(TGroup* group) {
    Attackers = group;
    // Only the occupied bytes change, so kinds and targets from before stay. With two units the
    // bytes become 1, 1, 0; they reflect the count at this call.
    for (int32_t i = 0; i < 3; ++i) Commands[i].Occupied = group && i < group->GetUnitCount() ? 1 : 0;
}

void TFightContext::SetDefenders(TGroup* group) {
    Defenders = group;
    for (int32_t i = 0; i < 3; ++i)
        Commands[i + kFirstDefenderSlot].Occupied = group && i < group->GetUnitCount() ? 1 : 0;
}

void TFightContext::SetGroups(TGroup* attackers, TGroup* defenders) {
    SetAttackers(attackers);
    SetDefenders(defenders);
}

void TFightContext::SetDefenceBonus(int32_t percent) {
    for (int32_t i = 0; i < AttackerCount(); ++i)
        if (TUnit* u = Attackers->Units[i]) u->DefenceBonus = 0;
    for (int32_t i = 0; i < DefenderCount(); ++i)
        if (TUnit* u = Defenders->Units[i]) u->DefenceBonus = percent;
}

// ClearCommands keeps occupied bytes, so it is the null groups that set them to 0. Saved stats,
// saved commands and private images are left as they are.
void TFightContext::Reset() {
    SetGroups(nullptr, nullptr);
    ClearCommands();
}

// ---- commands ----

void TFightContext::ClearCommands() {
    for (int32_t slot = 0; slot < kFightSlots; ++slot) ClearCommand(slot);
}

void TFightContext::ClearCommand(int32_t slot) {
    if (slot < 0 || slot >= kFightSlots) return;
    Commands[slot] = Cleared(Commands[slot].Occupied);
}

void TFightContext::SetAttackCommand(int32_t slot, int32_t target) {
    if (slot < 0 || slot >= kFightSlots) return;
    Commands[slot].Kind = fckAttack;
    // SpellOfSlot goes by the spell ID and not by the kind, so an ID left from an earlier spell
    // command would still be found.
    Commands[slot].SpellID = -1;
    Commands[slot].Target = target;
}

void TFightContext::SetGuardCommand(int32_t slot, int32_t target) {
    if (slot < 0 || slot >= kFightSlots) return;
    Commands[slot].Kind = fckGuard;
    Commands[slot].SpellID = -1;
    Commands[slot].Target = target;
}

// Stores the choice unchecked; IsValidSpellTarget is the separate test for caster, spell and
// target.
void TFightContext::SetSpellCommand(int32_t slot, int32_t target, int32_t spellId) {
    if (slot < 0 || slot >= kFightSlots) return;
    Commands[slot].Kind = fckSpell;
    Commands[slot].SpellID = spellId;
    Commands[slot].Target = target;
}

void TFightContext::ReceiveCommands(bool defenders, const std::array<TFightCommand, 3>& commands) {
    const int32_t first = defenders ? kFirstDefenderSlot : 0;
    // The occupied bytes are overwritten too, and nothing is checked here.
    for (int32_t i = 0; i < 3; ++i) Commands[first + i] = commands[i];
}

// ---- slots ----

TGroup* TFightContext::GroupOfSlot(int32_t slot) const {
    if (slot < 0 || slot >= kFightSlots) return nullptr;
    return IsDefenderSlot(slot) ? Defenders : Attackers;
}

int32_t TFightContext::AttackerCount() const { return Attackers ? Attackers->GetUnitCount() : 0; }
int32_t TFightContext::DefenderCount() const { return Defenders ? Defenders->GetUnitCount() : 0; }

TUnit* TFightContext::UnitAt(int32_t slot) const {
    if (!IsSlotUsed(slot)) return nullptr;
    // IsSlotUsed has already ruled out a null group and a position past its units. Slot 4, for
    // example, reads Defenders->Units[1].
    return GroupOfSlot(slot)->Units[IsDefenderSlot(slot) ? slot - kFirstDefenderSlot : slot];
}

bool TFightContext::IsSlotUsed(int32_t slot) const {
    if (slot >= 0 && slot < kFirstDefenderSlot) return slot < AttackerCount();
    if (slot >= kFirstDefenderSlot && slot < kFightSlots) return slot - kFirstDefenderSlot < DefenderCount();
    return false;
}

bool TFightContext::IsSlotAlive(int32_t slot) const {
    const TUnit* unit = UnitAt(slot);
    return unit && !unit->IsDead();
}

int32_t TFightContext::SlotOfUnit(const TUnit* unit) const {
    if (!unit) return -1;
    for (int32_t slot = 0; slot < kFightSlots; ++slot)
        if (UnitAt(slot) == unit) return slot;
    return -1;
}

// A side without a group counts as defeated.
bool TFightContext::AttackersDefeated() const { return !Attackers || Attackers->IsAllDead(); }
bool TFightContext::DefendersDefeated() const { return !Defenders || Defenders->IsAllDead(); }

// ---- saved state ----

void TFightContext::SaveUnitStates() {
    for (int32_t slot = 0; slot < kFightSlots; ++slot) {
        TUnit* unit = UnitAt(slot);
        if (!unit) {
            std::memset(static_cast<void*>(&SavedStats[slot]), 0, sizeof SavedStats[slot]);
            continue;
        }
        // Only the base block is copied. The mark separates the effects present now from later
        // ones, which RestoreUnitStates drops.
        SavedStats[slot] = unit->Base;
        unit->MarkAfterEffects();
    }
}

void TFightContext::RestoreUnitStates() {
    // Counting down keeps slots and saved stats in step. If the unit in slot 4 leaves, the one
    // from slot 5 moves into 4 but has already been restored; counting up would pass it over.
    for (int32_t slot = kFightSlots - 1; slot >= 0; --slot) {
        TUnit* unit = UnitAt(slot);
        if (!unit) continue;
        unit->Base = SavedStats[slot];
        const bool image = IsPrivateImage(unit);
        if (unit->DropUnmarkedAfterEffects()) {
            // It has left its group; a simulation's image is freed here.
            if (image) ForgetPrivateImage(unit);
            // The unit may be gone by now, so its stats must not be updated.
            continue;
        }
        unit->UpdateStats(true);
    }
}

// There is one level of saving: a second save replaces the first.
void TFightContext::SaveCommands() { SavedCommands = Commands; }
void TFightContext::RestoreCommands() { Commands = SavedCommands; }

// ---- spells ----

const TSpellPrototype* TFightContext::SpellOfSlot(int32_t slot, const TSpellPrototype* spell) const {
    if (spell) return spell;
    if (slot < 0 || slot >= kFightSlots) return nullptr;
    return FindSpellPrototype(Commands[slot].SpellID);
}

bool TFightContext::SpellMatchesPhase(int32_t slot, const TSpellPrototype* spell, int32_t fightKind,
                                      int32_t level) const {
    spell = SpellOfSlot(slot, spell);
    if (!spell) return false;
    return (fightKind == 0 || fightKind == spell->FightKind) && (level == 0 || level == spell->RequiredLevel);
}

int32_t TFightContext::PaySpellCost(int32_t slot, const TSpellPrototype* spell) {
    spell = SpellOfSlot(slot, spell);
    TUnit* unit = UnitAt(slot);
    if (!spell || !unit) return 0;
    // The subtraction runs in 64 bits so that it cannot overflow before Saturate16 narrows the
    // result. Whether the caster can afford the spell is not asked here.
    unit->Base.ACTIONPOINTS = Saturate16(int64_t(unit->Base.ACTIONPOINTS) - spell->ActionPointCost);
    unit->Base.MANA = Saturate16(int64_t(unit->Base.MANA) - spell->ManaCost);
    unit->UpdateStats(true);
    return spell->ManaCost;
}

bool TFightContext::IsValidSpellTarget(int32_t slot, int32_t spellId, int32_t target) const {
    const TSpellPrototype* spell = FindSpellPrototype(spellId);
    const TUnit* unit = UnitAt(slot);
    if (!spell || !unit || !unit->CanCastSpell(*spell)) return false;
    if (target < 0 || target >= kFightSlots) return false;
    // Bit 16 allows the caster itself, bit 1 its own side and bit 2 the other side. With flags 2,
    // a caster in slot 1 may aim at slot 4 but not at slot 2. Bit 1 also admits the caster, as a
    // slot is on its own side.
    if ((spell->TargetFlags & 16) && target == slot) return true;
    if ((spell->TargetFlags & 1) && SameSide(slot, target)) return true;
    if ((spell->TargetFlags & 2) && !SameSide(slot, target)) return true;
    return false;
}

// ---- end of a fight ----

void TFightContext::RemoveFightEffects() {
    for (int32_t slot = kFightSlots - 1; slot >= 0; --slot) {
        TUnit* unit = UnitAt(slot);
        if (!unit) continue;
        const bool image = IsPrivateImage(unit);
        // EndFightAfterEffects must stay on the left of the && so that it runs for every unit, not
        // just for images. The image test is made beforehand, while the unit still exists.
        if (unit->EndFightAfterEffects() && image) ForgetPrivateImage(unit);
    }
}

void TFightContext::RefreshUnitSprites() {
    // With either group missing, neither side is refreshed.
    if (!Attackers || !Defenders) return;
    for (int32_t slot = 0; slot < kFightSlots; ++slot)
        if (TUnit* unit = UnitAt(slot)) unit->ReloadSprites();
}

void TFightContext::AddImage(TGroup& group, std::unique_ptr<TUnit> unit) {
    unit->Owner = &group;
    // The plain pointer is taken first, because both branches below empty the unique_ptr and the
    // group still needs the unit.
    TUnit* image = unit.get();
    if (group.IsPrivateCopy() || !group.Scenario) {
        // A simulation's image stays out of the scenario and draws nothing.
        image->ReleaseAllSprites();
        privateImages_.push_back(std::move(unit));
    } else {
        group.Scenario->AddUnit(unit.release(), true);
    }
    group.AppendSlot(image);
}

bool TFightContext::IsPrivateImage(const TUnit* unit) const {
    return std::any_of(privateImages_.begin(), privateImages_.end(),
                       [unit](const std::unique_ptr<TUnit>& p) { return p.get() == unit; });
}

void TFightContext::ForgetPrivateImage(const TUnit* unit) {
    // Erasing the entry destroys the unit, so it must have left its group first, or the group
    // would keep a dangling pointer.
    std::erase_if(privateImages_, [unit](const std::unique_ptr<TUnit>& p) { return p.get() == unit; });
}

// ---- the computer's choice on a worker ----

void TFightContext::StartAttackerCommands() { StartCommands(false); }
void TFightContext::StartDefenderCommands() { StartCommands(true); }

void TFightContext::StartCommands(bool defenders) {
    // This must come before the job fields are set: the old job may still be reading them, and its
    // fallback commands go to the side named by the old jobDefenders_.
    FreeCommandThread();
    const TGroup* group = defenders ? Defenders : Attackers;
    const TPlayer* player = group ? group->GetPlayer() : nullptr;
    jobDefenders_ = defenders;
    // A group without a player counts as not human and gets the search.
    jobHuman_ = player && player->Controller == pcLocalHuman;
    jobSpellsAllowed_ = GameSettings.CastInAutoCombat != 0;
    jobState_ = DPFrame::GameRandomState;
    jobChoice_ = CommandChoice;
    // Cleared before the thread starts, or a caller could take the previous job's flag for this
    // one's.
    commandDone_.store(false, std::memory_order_release);
    commandThread_ = std::make_unique<TActionThread>();
    commandThread_->SetMethod(&TFightContext::ComputeCommands, this);
    commandThread_->Start(THREAD_PRIORITY_NORMAL);
}

void TFightContext::ComputeCommands() {
    struct TDone {
        std::atomic<bool>& flag;
        // The destructor sets the flag on every way out, an exception included. The release pairs
        // with the acquire in IsCommandDone, so a reader that sees true also sees the commands
        // written before it.
        ~TDone() { flag.store(true, std::memory_order_release); }
    } done{commandDone_};
    if (jobChoice_) {
        // The choice receives this context itself and not a copy, so the slots and units should be
        // left alone until the job is done.
        jobChoice_(*this, jobDefenders_, jobHuman_, jobSpellsAllowed_, jobState_);
    } else if (jobHuman_) {
        if (jobDefenders_) AutoDefenderCommands(*this, jobSpellsAllowed_, jobState_);
        else AutoAttackerCommands(*this, jobSpellsAllowed_, jobState_);
    } else {
        if (jobDefenders_) ChooseDefenderCommands(*this, jobState_);
        else ChooseAttackerCommands(*this, jobState_);
    }
}

// May still be true for a moment after IsCommandDone, since the flag is set before the thread's
// method returns.
bool TFightContext::IsCommandThreadRunning() const { return commandThread_ && commandThread_->IsRunning(); }

void TFightContext::FreeCommandThread() {
    if (!commandThread_) return;
    commandThread_->Kill();
    // The result has to be read before the reset destroys the thread object.
    const bool failed = !commandThread_->Success();
    commandThread_.reset();
    if (failed) GiveFallbackCommands(*this, jobDefenders_);
}

}  // namespace GameData
