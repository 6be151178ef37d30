/*
 * Picks fight commands for one side by playing actions out on copies of the units and scoring what
 * they do. The greedy path takes the side's actors one after another, scores their possible
 * actions, carries the winner out so that the next actor sees the result, then restores everything
 * and writes commands. The search path lets the greedy choice play the opponent, enumerates
 * combinations for its own side, evaluates a full round for each and keeps the best outcome. Both
 * work through one mutable TFightContext, so each trial must save units and commands first and
 * restore them before the next one starts. The random state is passed by reference through every
 * step, so the order of trials is part of the result.
 */
#include "rules/FightTactics.h"

#include <algorithm>
#include <cmath>

#include "engine/AThread/AThread.h"
#include "engine/Data/Sort.h"
#include "rules/FightSpells.h"
#include "rules/Melee.h"
#include "world/Group.h"
#include "world/Unit.h"

namespace GameData {
namespace {

// Evaluate writes this cost, and leaves the gain as it was, when a spell of the choosing side did
// not get through.
constexpr double kFailedSpellCost = 1000000.0;

// Index 5 gives ID 69. Callers must sort out kMeleeIndex first, since -1 would turn into 63.
int32_t SpellId(int32_t index) { return index + kSpellIndexBase; }

// The group holds raw pointers only; the copies belong to the units vector, which therefore has to
// outlive the group. A null group gives null and adds nothing.
std::unique_ptr<TGroup> CopyGroup(const TGroup* real, std::vector<std::unique_ptr<TUnit>>& units) {
    if (!real) return nullptr;
    auto group = std::make_unique<TGroup>(real->Scenario, true);
    group->Owner = real->Owner;
    for (TUnit* unit : real->Units) {
        if (!unit) continue;
        auto copy = std::make_unique<TUnit>();
        copy->CopyFrom(*unit);
        copy->RecordWounds = 0;
        // The same positions as the real group's, so slots name the same units.
        copy->Owner = group.get();
        group->AppendSlot(copy.get());
        // Moving the unique_ptr does not move the unit, so the pointer given to the group above
        // stays good, even when the vector grows.
        units.push_back(std::move(copy));
    }
    return group;
}

// The living units of a group in position order.
std::vector<TUnit*> LivingUnits(const TGroup* group) {
    // A missing group gives an empty list, so callers need no null test of their own.
    std::vector<TUnit*> out;
    if (group)
        for (TUnit* unit : group->Units)
            if (unit && !unit->IsDead()) out.push_back(unit);
    return out;
}

// A unit's state and the units of both groups at the start of a greedy
// choice, put back at its end (a unit made on the way leaves again).
class TGreedySnapshot {
public:
    // Restore is not called by a destructor: whoever makes a snapshot must call it on every way
    // out, or the simulated wounds and commands stay in the context.
    explicit TGreedySnapshot(TFightContext& context) : context_(context) {
        for (int32_t slot = 0; slot < kFightSlots; ++slot)
            if (TUnit* unit = context.UnitAt(slot)) {
                auto copy = std::make_unique<TUnit>();
                copy->CopyForSimulation(*unit);
                saved_.push_back({unit, std::move(copy)});
            }
        context.SaveCommands();
    }
    void Restore() {
        context_.RestoreCommands();
        for (TGroup* group : {context_.Attackers, context_.Defenders}) {
            if (!group) continue;
            // Runs downward, so that if removing a unit closes the gap, the units that move up
            // have been checked already.
            for (int32_t slot = kGroupSlots - 1; slot >= 0; --slot) {
                TUnit* unit = group->Units[slot];
                // Units are recognised by address, not by slot, so one that changed its position
                // is still known as an old one.
                if (unit && std::none_of(saved_.begin(), saved_.end(), [unit](const auto& s) { return s.unit == unit; }))
                    group->RemoveUnit(slot, false, false);
            }
        }
        // The state is written back into the same unit objects, which keeps the pointers in
        // Greedy's target and actor lists usable after the restore.
        for (auto& s : saved_) s.unit->CopyForSimulation(*s.copy);
    }

private:
    struct TSaved {
        TUnit* unit;
        std::unique_ptr<TUnit> copy;
    };
    TFightContext& context_;
    std::vector<TSaved> saved_;
};

// Works in two passes: the first fills choices while units are being changed, the second writes
// commands once the snapshot is back. The context's own units are simulated on, so a caller with
// real units has to go through Auto.
void Greedy(TFightContext& context, bool defenders, bool spellsAllowed, DPFrame::TRandomState& state) {
    TGroup* own = defenders ? context.Defenders : context.Attackers;
    TGroup* other = defenders ? context.Attackers : context.Defenders;
    const int32_t firstSlot = defenders ? kFirstDefenderSlot : 0;
    // Targets by effective DEFENCE, lowest first; actors by MANA, most first.
    std::vector<TUnit*> targets = LivingUnits(other);
    // SortKey is a scratch field that is overwritten for every sort; targets and actors use it for
    // different stats.
    for (TUnit* t : targets) t->SortKey = t->Effective.DEFENCE;
    // The order left here also settles ties, because a later target must score strictly more to
    // replace an earlier one.
    Data::QuickSort(targets.data(), int32_t(targets.size()), CompareUnitKeyAscending);
    std::vector<TUnit*> actors;
    if (own)
        for (int32_t position = 0; position < kGroupSlots; ++position) {
            TUnit* unit = own->Units[position];
            if (!unit) continue;
            if (unit->IsDead() || !unit->CanAttack()) {
                // A unit that cannot act loses any old command at once, as the second pass only
                // covers the actors.
                context.ClearCommand(firstSlot + position);
                continue;
            }
            unit->SortKey = unit->Effective.MANA;
            actors.push_back(unit);
        }
    if (defenders && actors.empty()) return;
    Data::QuickSort(actors.data(), int32_t(actors.size()), CompareUnitKeyDescending);

    struct TChoice {
        TUnit* target = nullptr;
        int32_t spell = kMeleeIndex;
    };
    // Entry a belongs to actors[a], so the actors must not be sorted again after this.
    std::vector<TChoice> choices(actors.size());
    {
        TGreedySnapshot snapshot(context);
        // Without spells the range is just -1 to -1, the blow. With spells it runs from -1 to 63,
        // so three living targets mean 3 x 65 = 195 scored actions for one actor.
        const int32_t lastIndex = spellsAllowed ? kSpellIndices - 1 : kMeleeIndex;
        for (size_t a = 0; a < actors.size(); ++a) {
            TUnit& actor = *actors[a];
            // Starting at 0 with a strict comparison keeps actions that do no damage from being
            // chosen, a healing spell for instance.
            int32_t best = 0;
            TChoice choice;
            for (TUnit* target : targets) {
                // Tested again for each actor, since the simulated action of an earlier one may
                // have killed the target.
                if (target->IsDead()) continue;
                for (int32_t index = kMeleeIndex; index <= lastIndex; ++index) {
                    const int32_t score = ScoreFightAction(actor, *target, defenders, context, index, state);
                    // On equal scores the first stays. The blow is tried before the spells, so it
                    // wins a tie against a spell on the same target.
                    if (score > best) {
                        best = score;
                        choice = {target, index};
                    }
                }
            }
            if (best > 0) {
                // ScoreFightAction has undone its trial, so the winner is played again, this time
                // to stay until the snapshot is restored.
                SimulateFightAction(actor, *choice.target, defenders, context, choice.spell, state);
            } else {
                // Melee at the living target of the lowest DEFENCE, the first
                // of equals; none when every target is dead.
                choice = {};
                for (TUnit* target : targets)
                    if (!target->IsDead() &&
                        (!choice.target || target->Effective.DEFENCE < choice.target->Effective.DEFENCE))
                        choice.target = target;
            }
            // Kept aside instead of written as a command, because Restore puts the old commands
            // back.
            choices[a] = choice;
        }
        snapshot.Restore();
    }
    for (size_t a = 0; a < actors.size(); ++a) {
        const int32_t slot = context.FindSlot(actors[a]);
        // Slots are looked up only after the restore, when the units made during the simulation
        // are gone.
        const int32_t target = context.FindSlot(choices[a].target);
        if (slot < 0) continue;
        if (target < 0) context.ClearCommand(slot);
        else if (choices[a].spell == kMeleeIndex) context.SetAttackCommand(slot, target);
        else context.SetSpellCommand(slot, target, SpellId(choices[a].spell));
    }
}

// Slot numbers mean the same unit in both contexts, so commands are copied as they are. The other
// side's slots are left alone.
void CopySideCommands(const TFightContext& from, TFightContext& to, bool defenders) {
    const int32_t first = defenders ? kFirstDefenderSlot : 0;
    const int32_t count = defenders ? from.DefenderCount() : from.AttackerCount();
    for (int32_t i = 0; i < count && i < 3; ++i) to.Commands[first + i] = from.Commands[first + i];
}

// Greedy runs on copies; the real context receives nothing but this side's commands.
void Auto(TFightContext& context, bool defenders, bool spellsAllowed, DPFrame::TRandomState& state) {
    TPrivateFight fight(context);
    Greedy(fight.Context, defenders, spellsAllowed, state);
    CopySideCommands(fight.Context, context, defenders);
}

// Hit points and death of every slot's unit before a simulated round.
struct TBefore {
    TUnit* unit = nullptr;
    bool dead = false;
    int32_t hitPoints = 0;
};

// An empty slot keeps a null unit, which is how Evaluate knows to skip it. A unit made during the
// round is missing here and so is not scored.
std::array<TBefore, kFightSlots> Before(const TFightContext& context) {
    std::array<TBefore, kFightSlots> out{};
    for (int32_t slot = 0; slot < kFightSlots; ++slot)
        if (TUnit* unit = context.UnitAt(slot)) out[slot] = {unit, unit->IsDead(), unit->Effective.HITPOINTS};
    return out;
}

// The share of its hit points a unit lost, against the level value of its
// maximum after the round (a maximum below 1 counts as 1).
double Loss(const TBefore& b, int32_t h) {
    // With a maximum of 40, falling from 20 to 12 gives 0.2, while being healed from 12 to 20
    // gives -0.2.
    const int32_t max = std::max<int32_t>(1, b.unit->Effective.HitPointsMax());
    return double(b.hitPoints - h) / double(max);
}

// Hit points below zero count as zero, so overkill does not change a score.
int32_t Now(const TBefore& b) { return std::max<int32_t>(0, b.unit->Effective.HITPOINTS); }
double Twice(const TBefore& b, double v) { return b.unit->Hero ? 2 * v : v; }
double Trunc(double v) { return std::trunc(v); }

// Simulates the round; false when a spell of the choosing side failed.
bool SimulateRound(TFightContext& context, bool defenders, DPFrame::TRandomState& state, int32_t& manaSpent) {
    // Plays spells first, then attacks, then counter-attacks, so units struck down by a spell are
    // already so when the blows are simulated.
    const TFightSpellTotals totals = ExecuteFightSpells(context, true, state);
    manaSpent = totals.ManaSpent[defenders ? 1 : 0];
    // Only the choosing side's failure ends the round; a failed spell of the predicted side is
    // simply part of it.
    if (!totals.AllGotThrough[defenders ? 1 : 0]) return false;
    SimulateAttacks(context);
    SimulateCounterAttacks(context);
    return true;
}

template <class Valid, class Try>
int64_t Enumerate(const TFightContext& context, bool defenders, Valid valid, Try tryCombination) {
    const int32_t first = defenders ? kFirstDefenderSlot : 0;
    const int32_t units = defenders ? context.DefenderCount() : context.AttackerCount();
    auto lastSpell = [&](int32_t position) {
        // A dead unit is left with the melee index, which the validity test accepts only without a
        // target, so it adds exactly one choice: doing nothing.
        return context.IsSlotAlive(first + position) ? kSpellIndices - 1 : kMeleeIndex;
    };
    int64_t tried = 0;
    auto attempt = [&](const TFightCombination& c) {
        ++tried;
        tryCombination(c);
    };
    for (int32_t r = -1; r < kFightSlots; ++r)
        for (int32_t s = kMeleeIndex; s <= lastSpell(0); ++s) {
            if (TActionThread::StopRequested()) return -1;
            if (!valid(0, s, r)) continue;
            if (units <= 1) {
                // Places without a unit get -1 for both target and spell, which reads as no
                // command.
                attempt({r, -1, -1, s, -1, -1});
                continue;
            }
            for (int32_t k = -1; k < kFightSlots; ++k)
                for (int32_t l = kMeleeIndex; l <= lastSpell(1); ++l) {
                    if (!valid(1, l, k)) continue;
                    if (units >= 3 && context.IsSlotAlive(first + 2)) {
                        // Asked again here because the loops for a third unit make up the bulk of
                        // the work, and a stop should not wait for them all.
                        if (TActionThread::StopRequested()) return -1;
                        for (int32_t i = -1; i < kFightSlots; ++i)
                            for (int32_t j = kMeleeIndex; j <= lastSpell(2); ++j)
                                if (valid(2, j, i)) attempt({r, k, i, s, l, j});
                    } else {
                        attempt({r, k, -1, s, l, -1});
                    }
                }
        }
    return tried;
}

// The real context is read to make the copies and then left untouched until the search has
// finished.
int64_t Choose(TFightContext& real, bool defenders, DPFrame::TRandomState& state) {
    TPrivateFight fight(real);
    TFightContext& context = fight.Context;
    // The other side as the greedy choice would play it.
    Greedy(context, !defenders, true, state);
    TFightOutcome best;
    auto valid = [&](int32_t position, int32_t spell, int32_t target) {
        return defenders ? IsValidDefenderChoice(context, position, spell, target)
                         : IsValidAttackerChoice(context, position, spell, target);
    };
    auto tryCombination = [&](const TFightCombination& combination) {
        // The combination is written before the save, so restoring commands returns to this
        // combination. The next one overwrites this side's slots, and the predicted commands of
        // the other side stay as they were.
        if (defenders) ApplyDefenderCombination(context, combination);
        else ApplyAttackerCombination(context, combination);
        context.SaveUnitStates();
        context.SaveCommands();
        // Must follow SaveCommands: whatever the pairing changes in the commands is taken back
        // below, so the next trial starts from the same prediction.
        if (defenders) PairMeleeTargets(context);
        TFightOutcome outcome = defenders ? EvaluateDefenderRound(context, state) : EvaluateAttackerRound(context, state);
        context.RestoreUnitStates();
        context.RestoreCommands();
        // Evaluate does not know the combination it scored, so it is attached here before the
        // comparison.
        outcome.Combination = combination;
        if (AIHandler::IsBetterFightOutcome(outcome, best)) best = outcome;
    };
    const int64_t tried = Enumerate(context, defenders, valid, tryCombination);
    // A stopped search returns before the first write to the real context.
    if (tried < 0) return 0;
    const int32_t first = defenders ? kFirstDefenderSlot : 0;
    // All three slots are emptied, because the fallback only fills slots without a command and an
    // old one would survive.
    for (int32_t i = 0; i < 3; ++i) real.ClearCommand(first + i);
    if (best.Gain != 0) {
        if (defenders) ApplyDefenderCombination(real, best.Combination);
        else ApplyAttackerCombination(real, best.Combination);
    }
    // Also serves the winning combination: a unit it left idle, with target -1, still gets a blow
    // if it can attack.
    GiveFallbackCommands(real, defenders);
    return tried;
}

}  // namespace

// ---- the private context ----

TPrivateFight::TPrivateFight(const TFightContext& real) {
    attackers_ = CopyGroup(real.Attackers, units_);
    defenders_ = CopyGroup(real.Defenders, units_);
    Context.Reset();
    Context.SetAttackers(attackers_.get());
    Context.SetDefenders(defenders_.get());
}

// Context is declared first and so destroyed last; emptying it here happens while its groups still
// exist.
TPrivateFight::~TPrivateFight() { Context.Reset(); }

// ---- entry points ----

void AutoAttackerCommands(TFightContext& context, bool spellsAllowed, DPFrame::TRandomState& state) {
    Auto(context, false, spellsAllowed, state);
}

void AutoDefenderCommands(TFightContext& context, bool spellsAllowed, DPFrame::TRandomState& state) {
    Auto(context, true, spellsAllowed, state);
}

int64_t ChooseAttackerCommands(TFightContext& context, DPFrame::TRandomState& state) {
    return Choose(context, false, state);
}

int64_t ChooseDefenderCommands(TFightContext& context, DPFrame::TRandomState& state) {
    return Choose(context, true, state);
}

void GreedyAttackerCommands(TFightContext& context, bool spellsAllowed, DPFrame::TRandomState& state) {
    Greedy(context, false, spellsAllowed, state);
}

void GreedyDefenderCommands(TFightContext& context, bool spellsAllowed, DPFrame::TRandomState& state) {
    Greedy(context, true, spellsAllowed, state);
}

// ---- one action ----

void SimulateFightAction(TUnit& actor, TUnit& target, bool counter, TFightContext& context, int32_t spellIndex,
                         DPFrame::TRandomState& state) {
    if (spellIndex == kMeleeIndex) {
        if (counter) actor.SimulateCounterAttack(target);
        else actor.SimulateAttack(target);
        return;
    }
    // A unit that is not in the context has no slot, and the spell then does nothing.
    const int32_t a = context.FindSlot(&actor), t = context.FindSlot(&target);
    if (a < 0 || t < 0) return;
    // The contest and the effect are handed only the caster's slot, so spell and target reach them
    // through this command. It stays set afterwards; restoring it is up to the caller.
    context.SetSpellCommand(a, t, SpellId(spellIndex));
    if (context.IsValidSpellTarget(a, SpellId(spellIndex), t) && FightSpellContest(context, a, nullptr, true, state))
        ApplyFightSpell(context, a, nullptr, state);
}

int32_t ScoreFightAction(TUnit& actor, TUnit& target, bool counter, TFightContext& context, int32_t spellIndex,
                         DPFrame::TRandomState& state) {
    // Spells may reach other slots than actor and target (lures, images,
    // confusion): the whole context goes back.
    context.SaveUnitStates();
    context.SaveCommands();
    const int32_t h0 = target.Effective.HITPOINTS;
    SimulateFightAction(actor, target, counter, context, spellIndex, state);
    const int32_t h1 = target.Effective.HITPOINTS;
    const int32_t damage = h1 > h0 ? 0 : h0 - h1;
    int32_t score;
    // A target at 8 struck for 12 ends at -4 and scores 100; one at 20 struck for 5 scores 5, or
    // 10 if a hero. Damage above 100 that does not kill outranks a plain kill.
    if (damage > 0 && h1 <= 0) score = target.Hero ? 150 : 100;
    else score = target.Hero ? 2 * damage : damage;
    context.RestoreUnitStates();
    context.RestoreCommands();
    return score;
}

// ---- the search's steps ----

namespace {

bool IsValidChoice(const TFightContext& context, int32_t slot, int32_t spellIndex, int32_t target, bool defender) {
    // Idleness exists once, with the melee index; otherwise it would be tried again for each
    // spell.
    if (target == -1) return spellIndex == kMeleeIndex;
    if (target < -1 || target >= kFightSlots) return false;
    if (!context.IsSlotAlive(target) || !context.IsSlotAlive(slot)) return false;
    // An attacker may not strike its own side. A defender may name its own side, which
    // ApplyDefenderCombination turns into guarding.
    if (spellIndex == kMeleeIndex && !defender && target < kFirstDefenderSlot) return false;
    const TUnit* unit = context.UnitAt(slot);
    if (!unit || !unit->CanAttack()) return false;
    if (spellIndex != kMeleeIndex) return context.IsValidSpellTarget(slot, SpellId(spellIndex), target);
    return true;
}

}  // namespace

bool IsValidAttackerChoice(const TFightContext& context, int32_t slot, int32_t spellIndex, int32_t target) {
    return IsValidChoice(context, slot, spellIndex, target, false);
}

bool IsValidDefenderChoice(const TFightContext& context, int32_t position, int32_t spellIndex, int32_t target) {
    // Defenders are named by position within the group, so the slot offset is added here; targets
    // are full slot numbers already.
    return IsValidChoice(context, position + kFirstDefenderSlot, spellIndex, target, true);
}

// For {4, -1, 3, -1, -1, 5} slot 0 strikes slot 4, slot 1 gets no command and slot 2 casts spell
// 69 at slot 3.
void ApplyAttackerCombination(TFightContext& context, const TFightCombination& c) {
    for (int32_t i = 0; i < context.AttackerCount() && i < 3; ++i) {
        if (!context.IsSlotAlive(i) || c[i] == -1) context.ClearCommand(i);
        else if (c[3 + i] == kMeleeIndex) context.SetAttackCommand(i, c[i]);
        else context.SetSpellCommand(i, c[i], SpellId(c[3 + i]));
    }
}

void ApplyDefenderCombination(TFightContext& context, const TFightCombination& c) {
    for (int32_t i = 0; i < context.DefenderCount() && i < 3; ++i) {
        const int32_t slot = kFirstDefenderSlot + i;
        if (!context.IsSlotAlive(slot) || c[i] == -1) context.ClearCommand(slot);
        else if (c[3 + i] != kMeleeIndex) context.SetSpellCommand(slot, c[i], SpellId(c[3 + i]));
        else if (c[i] < kFirstDefenderSlot) context.SetAttackCommand(slot, c[i]);
        else context.SetGuardCommand(slot, c[i]);
    }
}

namespace {

// The round simulated and scored slot by slot from what each unit was
// before it; the side's mana spent costs a tenth a point.
template <class Score>
TFightOutcome Evaluate(TFightContext& context, bool defenders, DPFrame::TRandomState& state, Score score) {
    // Has to be taken before the round, which changes the units in place.
    const auto before = Before(context);
    TFightOutcome outcome;
    int32_t mana = 0;
    if (!SimulateRound(context, defenders, state, mana)) {
        outcome.Cost = kFailedSpellCost;
        return outcome;
    }
    for (int32_t slot = 0; slot < kFightSlots; ++slot)
        if (before[slot].unit) score(slot, before[slot], outcome);
    outcome.Cost += 0.1 * mana;
    return outcome;
}

}  // namespace

TFightOutcome EvaluateAttackerRound(TFightContext& context, DPFrame::TRandomState& state) {
    // With a maximum of 40, a loss of 10 brings 25 gain on a defender and costs 12 on an attacker,
    // 12.5 being cut before a hero is doubled to 24. Healing an own unit lowers the cost.
    return Evaluate(context, false, state, [](int32_t slot, const TBefore& b, TFightOutcome& outcome) {
        if (b.dead) return;
        const int32_t h = Now(b);
        if (IsDefenderSlot(slot)) outcome.Gain += Twice(b, h <= 0 ? 100 : Trunc(Loss(b, h) * 100));
        else outcome.Cost += Twice(b, h <= 0 ? 50 : Trunc(Loss(b, h) * 50));
    });
}

TFightOutcome EvaluateDefenderRound(TFightContext& context, DPFrame::TRandomState& state) {
    // Both sides go into the gain here; only mana adds to the cost of a completed round. A
    // defender is scored by what it did not lose: 10 lost of a maximum of 40 gives 75, and an
    // unhurt one gives 100 even if it was wounded before.
    return Evaluate(context, true, state, [](int32_t slot, const TBefore& b, TFightOutcome& outcome) {
        if (IsDefenderSlot(slot) && b.dead) {
            // Brought back to life: not doubled for a hero.
            if (b.unit->Effective.HITPOINTS > 0) outcome.Gain += 10;
            return;
        }
        if (b.dead) return;
        const int32_t h = Now(b);
        if (IsDefenderSlot(slot)) outcome.Gain += Twice(b, h <= 0 ? 0 : Trunc((1 - Loss(b, h)) * 100));
        else outcome.Gain += Twice(b, h <= 0 ? 30 : Trunc(Loss(b, h) * 30));
    });
}

void GiveFallbackCommands(TFightContext& context, bool defenders) {
    const int32_t own = defenders ? kFirstDefenderSlot : 0, other = defenders ? 0 : kFirstDefenderSlot;
    int32_t target = -1;
    // Among equal DEFENCE the lowest slot is taken, as only a strictly lower value replaces it.
    for (int32_t slot = other; slot < other + 3; ++slot)
        if (context.IsSlotAlive(slot) &&
            (target < 0 || context.UnitAt(slot)->Effective.DEFENCE < context.UnitAt(target)->Effective.DEFENCE))
            target = slot;
    // With nobody left to strike, the commands stay as they are.
    if (target < 0) return;
    for (int32_t slot = own; slot < own + 3; ++slot)
        if (context.IsSlotAlive(slot) && context.UnitAt(slot)->CanAttack() && context.Commands[slot].Kind == fckNone)
            context.SetAttackCommand(slot, target);
}

}  // namespace GameData
