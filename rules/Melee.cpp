/*
 * Carries a fight round from its commands to the end of the fight, working on one shared
 * TFightContext. PairMeleeTargets rewrites guard commands into attack commands, so it has to run
 * before the blows, which act on attack commands alone. Real and expected blows share one loop and
 * differ in the unit method handed to it. FinishRound compares a FightState taken before the round
 * with the state after it to decide whether the fight goes on. EndFight then unwinds everything in
 * a fixed order.
 */
#include "rules/Melee.h"

#include "platform/Streams.h"
#include "world/City.h"
#include "world/GameWide.h"
#include "world/Group.h"
#include "world/Scenario.h"
#include "world/Unit.h"

namespace GameData {
namespace {

// The city whose own group defends with a lent garrison row; null in a
// fight of two groups.
TCity* CityDefendedBy(const TScenario& scenario, const TGroup* defenders) {
    if (!defenders) return nullptr;
    // The group is matched by address, so a private copy of a city's group finds no city here.
    for (TMapObject* object : scenario.MapObjects)
        if (object->Kind == mokCity && static_cast<TCity*>(object)->OwnGroup.get() == defenders)
            return static_cast<TCity*>(object);
    return nullptr;
}

bool IsAttackOn(const TFightCommand& c, int32_t target) { return c.Kind == fckAttack && c.Target == target; }

// Each slot of the side in order strikes its target when both still stand
// and it can attack.
template <class Strike>
void Blows(TFightContext& context, bool defenders, Strike strike) {
    const int32_t first = defenders ? kFirstDefenderSlot : 0;
    for (int32_t i = 0; i < (defenders ? context.DefenderCount() : context.AttackerCount()); ++i) {
        const int32_t slot = first + i;
        const TFightCommand& c = context.Commands[slot];
        // Both ends are tested again right before the blow, so a unit that fell to an earlier blow
        // of this pass neither strikes nor is struck.
        if (!context.IsSlotAlive(slot) || c.Kind != fckAttack || !context.IsSlotAlive(c.Target)) continue;
        TUnit& unit = *context.UnitAt(slot);
        if (unit.CanAttack()) strike(unit, *context.UnitAt(c.Target));
    }
}

}  // namespace

void PairMeleeTargets(TFightContext& context) {
    // Marks attackers that a guard has already intercepted. It matters for chains: if D1 guards D0
    // and D2 guards D1, the attacker that D1 drew onto itself now aims at D1, and without the mark
    // D2 would draw it away again.
    bool taken[3] = {};
    for (int32_t i = 0; i < context.DefenderCount(); ++i) {
        const int32_t d = i + kFirstDefenderSlot;
        const TFightCommand& guard = context.Commands[d];
        if (!context.IsSlotAlive(d) || guard.Kind != fckGuard || guard.Target < kFirstDefenderSlot) continue;
        const int32_t g = guard.Target;
        int32_t engaged = -1;
        // The lowest attacker slot aiming at the guarded unit is intercepted. If attackers 0 and 1
        // both strike D0 and D1 guards it, attacker 0 and D1 now fight each other while attacker 1
        // still reaches D0.
        for (int32_t j = 0; j < context.AttackerCount() && engaged < 0; ++j)
            if (context.IsSlotAlive(j) && IsAttackOn(context.Commands[j], g) && !taken[j]) engaged = j;
        if (engaged >= 0) {
            context.SetAttackCommand(d, engaged);
            context.SetAttackCommand(engaged, d);
            taken[engaged] = true;
            continue;
        }
        // With nobody to intercept, the guard strikes back at the first attacker aiming at the
        // guard itself, whose command stays as it is.
        for (int32_t j = 0; j < context.AttackerCount() && engaged < 0; ++j)
            if (context.IsSlotAlive(j) && IsAttackOn(context.Commands[j], d)) engaged = j;
        if (engaged >= 0)
            context.SetAttackCommand(d, engaged);
        else
            context.ClearCommand(d);
    }
    // This sweep comes last because the pairing gives guards attack commands without asking
    // whether they can attack.
    for (int32_t slot = 0; slot < kFightSlots; ++slot) {
        const TFightCommand& c = context.Commands[slot];
        if (!context.IsSlotAlive(slot) || c.Kind != fckAttack) continue;
        if (!context.UnitAt(slot)->CanAttack() || !context.IsSlotAlive(c.Target)) context.ClearCommand(slot);
    }
}

void ExecuteAttacks(TFightContext& context) {
    Blows(context, false, [](TUnit& unit, TUnit& target) { unit.Attack(target); });
}

void ExecuteCounterAttacks(TFightContext& context) {
    Blows(context, true, [](TUnit& unit, TUnit& target) { unit.CounterAttack(target); });
}

void SimulateAttacks(TFightContext& context) {
    Blows(context, false, [](TUnit& unit, TUnit& target) { unit.SimulateAttack(target); });
}

void SimulateCounterAttacks(TFightContext& context) {
    Blows(context, true, [](TUnit& unit, TUnit& target) { unit.SimulateCounterAttack(target); });
}

bool IsFightOver(const TFightContext& context) {
    return context.AttackersDefeated() || context.DefendersDefeated() || !context.Attackers->CanAnyAttack();
}

std::vector<uint8_t> FightState(const TFightContext& context) {
    TMemoryStream out;
    auto word = [&out](int64_t value) { out.WriteI32(static_cast<int32_t>(value)); };
    for (const TGroup* group : {context.Attackers, context.Defenders}) {
        // The -1 keeps a missing group apart from a group without units.
        word(group ? group->GetUnitCount() : -1);
        if (!group) continue;
        for (const TUnit* unit : group->Units) {
            if (!unit) continue;
            word(unit->ID);
            word(unit->Prototype ? unit->Prototype->ID : -1);
            word(unit->PreviousPrototype ? unit->PreviousPrototype->ID : -1);
            unit->Base.SaveToStream(out);
            unit->Effective.SaveToStream(out);
            word(int64_t(unit->AfterEffects.size()));
            for (const TAfterEffect& effect : unit->AfterEffects) effect.SaveToStream(out);
        }
    }
    return out.Bytes();
}

bool FinishRound(TFightContext& context, const std::vector<uint8_t>& roundStart) {
    if (IsFightOver(context)) return true;
    if (FightState(context) != roundStart) return false;
    const int32_t cost = GameRule(Data2::AttackActionPoints);
    if (cost <= 0) {
        FleeFight(context);
        return true;
    }
    for (TUnit* unit : context.Attackers->Units)
        if (unit && !unit->IsDead()) unit->AddActionPoints(-cost);
    // The charge may have left no attacker able to strike, so the end test is asked a second time.
    return IsFightOver(context);
}

void FleeFight(TFightContext& context) {
    if (context.Attackers) context.Attackers->PayFleeCost();
}

void EndFight(TFightContext& context, bool shown) {
    context.RemoveFightEffects();
    if (shown) context.RefreshUnitSprites();
    TScenario* scenario = context.Attackers ? context.Attackers->Scenario
                          : context.Defenders ? context.Defenders->Scenario
                                              : nullptr;
    if (scenario) {
        scenario->EndFight(context);
        // The garrison row goes back before the dead are removed, so that
        // dead defenders leave the garrison, not a group off the map.
        if (TCity* city = CityDefendedBy(*scenario, context.Defenders)) city->RestoreDefenders();
    }
    // Groups of a simulation are no map objects: their dead stay.
    const bool real = scenario && context.Attackers && !context.Attackers->IsPrivateCopy();
    // The context is reset before the dead are removed, because that removal can free a whole
    // group the context pointed to.
    context.Reset();
    if (real) scenario->RemoveDeadUnits();
}

}  // namespace GameData
