/*
 * Runs the spell part of a fight round: it picks the casters in a fixed order, charges each one,
 * contests the spell and, if it gets through, applies its effect. TFightSpellPhase yields one slot
 * at a time, and CastFightSpell takes that slot through cost, contest and effect before the next
 * slot is looked for, so earlier spells shape later ones. The effects run in a TCast, built for
 * one cast, which changes units directly or attaches a TAfterEffect holding modifiers. The
 * commands and units in TFightContext are the shared state, and random draws advance the caller's
 * state, so the order of draws matters.
 */
#include "rules/FightSpells.h"

#include <algorithm>
#include <memory>

#include "world/GameWide.h"
#include "world/Player.h"
#include "world/Group.h"
#include "world/Unit.h"
#include "world/Wrap32.h"

namespace GameData {
namespace {

constexpr int32_t kPhaseKinds[3] = {1, 3, 2};  // Neutral, Defend, Attack
constexpr int32_t kPhaseLevels = 8;
// Kinds x sides x levels x positions, 3 x 2 x 8 x 3 = 144 steps. TFightSpellPhase::Next takes a
// step number apart by the same factors, so the two must change together.
constexpr int32_t kPhaseSteps = 3 * 2 * kPhaseLevels * 3;

// Multiplies before dividing, so the fraction is lost only once: 7 at 50 percent is 350 / 100 = 3.
int32_t Percent(int32_t a, int32_t b) { return WrapDiv(WrapMul(a, b), 100); }

using TField = int16_t TUnitStats::*;

// One successful cast: the caster c, the target t and the spell's numbers.
struct TCast {
    TFightContext& Context;
    int32_t CasterSlot, TargetSlot;
    const TSpellPrototype& Spell;
    TUnit& C;
    TUnit& T;
    DPFrame::TRandomState& State;
    // The caster's level, morale and attack, copied when the cast is built. Unlike TS(), they do
    // not follow changes the spell makes to the caster.
    int32_t L, M, A;
    // Sum of what TakeDamage returned, not of the damage asked for; ApplyFightSpell turns it into
    // experience.
    int32_t Counted = 0;

    int32_t E(int n) const { return Spell.EffectValue(n); }
    // L x En / 100
    int32_t LE(int n) const { return Percent(L, E(n)); }
    // A draw below k. With k under 1 it returns 0 without touching the random state, which also
    // avoids a modulo by zero.
    int32_t Rnd(int32_t k) { return k < 1 ? 0 : NextRandom(State) % k; }
    // A reference to the target's live block, so a formula that needs a value from before a change
    // must read it first.
    const TUnitStats& TS() const { return T.Effective; }

    // Damage to the target, or to the caster under the self-hit effect
    // (then not counted).
    void Deal(int32_t d) {
        if (C.HasAfterEffect(aetBlowsHitSelf))
            C.TakeDamage(d);
        else
            Counted = WrapAdd(Counted, T.TakeDamage(d));
    }

    // Starts with zero modifiers and the spell's ID as type. Nothing reaches the target until the
    // effect is passed to Add.
    TAfterEffect NewEffect() const {
        TAfterEffect e{};
        e.Type = Spell.ID;
        return e;
    }
    // Accumulates on the modifier already in e, whereas SetTo overwrites it; on one field, a Plus
    // made before a SetTo would be lost.
    static void Plus(TAfterEffect& e, TField f, int32_t v) {
        e.Modifiers.*f = Low16Of(WrapAdd(e.Modifiers.*f, v));
    }
    // Modifiers are differences, so this stores the wanted value minus the current effective one:
    // attack 30 set to 12 stores -18.
    void SetTo(TAfterEffect& e, TField f, int32_t v) const { e.Modifiers.*f = Low16Of(WrapSub(v, TS().*f)); }
    // The percentage is the share kept, not the share lost: defence 40 at 75 percent aims for 30
    // and stores -10.
    void ScaleTo(TAfterEffect& e, TField f, int32_t percent) const { SetTo(e, f, Percent(TS().*f, percent)); }
    void Add(const TAfterEffect& e) { T.AddAfterEffect(e); }
    void AddEffectWithoutModifiers() { Add(NewEffect()); }

    int32_t SpellBlow();
    void Transform();
    void Lure();
    void MirrorImages();
    void Confuse();
    void Run();
};

// b of the spell blow, in 16 bits.
int32_t TCast::SpellBlow() {
    // The effect values are divided by 100 first, so 250 counts as 2 and 99 as 0. Morale shifts
    // the power by (M + 5) / 10 - 5, which is 0 at morale 50: with E(1) 200, A 20 and M 70 the
    // power is 40 + 2 = 42.
    const int32_t p = WrapAdd(WrapMul(E(1) / 100, A), WrapSub(WrapDiv(WrapAdd(M, 5), 10), 5));
    const int32_t g = GaussRandom(State, ScaleByDifficulty(C, p));
    // The resistance is not drawn. With E(2) 100, defence 10 and a defence bonus of 50 it is 10 x
    // 150 / 100 = 15. It can exceed the drawn power, so the result may be zero or negative and Run
    // must test it.
    const int32_t r = WrapDiv(WrapMul(WrapMul(E(2) / 100, TS().DEFENCE), WrapAdd(T.DefenceBonus, 100)), 100);
    return Low16Of(WrapSub(g, ScaleByDifficulty(T, r)));
}

// Swaps prototype and name at once but leaves Base alone: the new figures come as modifiers, each
// the difference between the new prototype's value and the current effective one. An unknown
// prototype number in E(3) leaves the unit untouched.
void TCast::Transform() {
    const TUnitPrototype* to = FindUnitPrototype(E(3));
    if (!to) return;
    // A second transformation keeps the unit's own prototype to come back to.
    if (!T.PreviousPrototype) T.PreviousPrototype = T.Prototype;
    T.Prototype = to;
    T.Name = to->Name;
    TAfterEffect e = NewEffect();
    for (int a = 0; a < TUnitStats::kAttributeCount; ++a) {
        const int i = TUnitStats::AttributeIndex(a);
        e.Modifiers.Value(i) = Low16Of(WrapSub(to->Stats.AttributeLevelValue(a), TS().Value(i)));
        // Each attribute is followed by three companion values, which are carried over from the
        // prototype's own stats rather than computed for a level.
        for (int k = 1; k <= 3; ++k) e.Modifiers.Value(i + k) = Low16Of(WrapSub(to->Stats.Value(i + k), TS().Value(i + k)));
    }
    Add(e);
}

// Redirects living units of the side opposite the target. If the target is a defender, attackers'
// commands aimed at a defender slot now point at it, while those aimed at their own side stay as
// they are.
void TCast::Lure() {
    const int32_t s = Context.SlotOfUnit(&T);
    if (s < 0) return;
    const bool defender = IsDefenderSlot(s);
    const int32_t first = defender ? 0 : kFirstDefenderSlot;
    for (int32_t slot = first; slot < first + 3; ++slot) {
        if (!Context.IsSlotAlive(slot)) continue;
        TFightCommand& c = Context.Commands[slot];
        if (defender ? c.Target >= kFirstDefenderSlot : c.Target < kFirstDefenderSlot) c.Target = s;
    }
}

// Fills the free places in the target's group with copies of the caster. The count is read once,
// so n is also the position the next image takes.
void TCast::MirrorImages() {
    const int32_t s = Context.SlotOfUnit(&T);
    TGroup* group = IsDefenderSlot(s) ? Context.Defenders : Context.Attackers;
    if (s < 0 || !group) return;
    for (int32_t n = group->GetUnitCount(); n < kGroupSlots; ++n) {
        auto image = std::make_unique<TUnit>();
        image->InitFromPrototype(C.Prototype);
        // Must follow InitFromPrototype, since it replaces the whole base block with the caster's
        // effective values before Randomize varies them.
        SetImageBase(image->Base, C.Effective);
        image->Base.Randomize(State);
        image->UpdateStats(true);
        TAfterEffect e{};
        e.Type = aetLeavesAfterFight;
        // The base block has no hit points, so the image gets all of them through this effect.
        e.Modifiers.HITPOINTS = C.Effective.HITPOINTS;
        e.Modifiers.HITPOINTSBASE = C.Effective.HITPOINTSBASE;
        e.Modifiers.HITPOINTSDELTA = C.Effective.HITPOINTSDELTA;
        // The image's base already holds 1 here, hence the subtraction: a caster's 4 is stored as
        // 3, and 1 + 3 gives 4 again.
        e.Modifiers.HITPOINTSEVERY = Low16Of(C.Effective.HITPOINTSEVERY - 1);
        image->AddAfterEffect(e);
        image->Hero = 0;
        // Ownership of the image passes to the context here, so the pointer must not be used
        // afterwards.
        Context.AddImage(*group, std::move(image));
        Context.Commands[(group == Context.Defenders ? kFirstDefenderSlot : 0) + n].Occupied = 1;
    }
}

// Turns the target against a random living companion, or clears its command if it has none. The
// morale test is cross-multiplied to avoid a division: with E(3) 2, E(4) 3 and target morale 50, M
// 60 gives 120 against 150 and nothing happens, while M 80 gives 160 and the spell works.
void TCast::Confuse() {
    if (WrapMul(M, E(3)) <= WrapMul(TS().MORALE, E(4))) return;
    TGroup* group = Context.GroupOfSlot(TargetSlot);
    TUnit* others[kGroupSlots] = {};
    int32_t k = 0;
    for (int32_t i = 0; group && i < group->GetUnitCount(); ++i)
        if (TUnit* u = group->Units[i]; u && u != &T && !u->IsDead()) others[k++] = u;
    if (k == 0) {
        Context.ClearCommand(TargetSlot);
        return;
    }
    Context.SetAttackCommand(TargetSlot, Context.SlotOfUnit(others[Rnd(k)]));
}

// Works out the effect by spell ID. The modifiers gathered in e count only in cases that call
// Add(e); other cases change hit points, mana, action points, morale or commands directly.
void TCast::Run() {
    TAfterEffect e = NewEffect();
    switch (Spell.ID) {
    case 65: T.AddHitPoints(WrapAdd(LE(2), E(1))); break;
    case 66:
        Plus(e, &TUnitStats::DEFENCE, WrapAdd(LE(2), E(1)));
        Plus(e, &TUnitStats::COUNTERATTACK, WrapAdd(LE(4), E(3)));
        Add(e);
        break;
    case 67:
        Plus(e, &TUnitStats::ATTACK, WrapAdd(LE(2), E(1)));
        Add(e);
        T.AddMorale(LE(3));
        break;
    case 68:
    case 102: {
        const int32_t x = WrapAdd(LE(2), E(1));
        // Spell 68 shares the formula of 102 but limits the effect to one turn and refreshes the
        // target's stats immediately.
        if (Spell.ID == 68) e.TurnsLeft = 1;
        Plus(e, &TUnitStats::ACTIONPOINTS, x);
        Plus(e, &TUnitStats::ACTIONPOINTSBASE, x);
        Add(e);
        if (Spell.ID == 68) T.UpdateStats(true);
        break;
    }
    case 69: Deal(WrapAdd(LE(4), E(3))); break;
    case 70:
        Plus(e, &TUnitStats::ATTACK, WrapAdd(LE(2), E(1)));
        ScaleTo(e, &TUnitStats::DEFENCE, E(3));
        Add(e);
        break;
    case 71: T.AddMorale(LE(1)); break;
    case 72: {
        const int32_t ap = TS().ACTIONPOINTS;
        // AddActionPoints takes a change, so the current points are subtracted from the wanted
        // total. With E(1) 10, L 4, 8 points and E(2) 10 the total is 6 x 8 x 10 / 100 = 4, so -4
        // is added.
        T.AddActionPoints(WrapSub(Percent(WrapMul(WrapSub(E(1), L), ap), E(2)), ap));
        break;
    }
    case 73:
        SetTo(e, &TUnitStats::ATTACK, E(3));
        SetTo(e, &TUnitStats::COUNTERATTACK, E(4));
        Add(e);
        break;
    case 74: {
        // Drawn also in simulations.
        const int32_t p2 = ScaleByDifficulty(C, LE(1));
        const int32_t r2 = ScaleByDifficulty(T, Percent(TS().LEVEL, E(2)));
        // A second contest, on top of the one in FightSpellContest, and a random one even when
        // that was deterministic. Losing it leaves both units as they are.
        if (T.Prototype && T.Prototype->Kind == ukUndead && GaussContest(State, p2, r2)) {
            Deal(WrapAdd(TS().HITPOINTS, E(3)));
            // The change that brings the caster's mana to E(4), whatever it was before.
            C.AddMana(WrapSub(E(4), C.Effective.MANA));
        }
        break;
    }
    case 75:
    case 100:
    case 113: AddEffectWithoutModifiers(); break;
    case 76:
        // Lowers the base by the gap between effective hit points and E(3), leaving active
        // modifiers in place. With base 50, effective 60 and E(3) 5 the base drops by 55 to -5,
        // and the modifiers' 10 brings the total to 5.
        T.Base.HITPOINTS = Low16Of(WrapSub(T.Base.HITPOINTS, WrapSub(TS().HITPOINTS, E(3))));
        T.UpdateStats(true);
        break;
    case 77:
        if (T.Prototype && T.Prototype->Kind == ukUndead)
            Deal(WrapAdd(Rnd(LE(4)), E(3)));
        else
            Deal(WrapAdd(Rnd(LE(6)), E(5)));
        break;
    case 78:
    // LE(2) serves both as the fixed part and as the bound of the draw: with LE(2) 10 and E(1) 5
    // the damage is at most 9 + 10 + 5 = 24.
    case 124: Deal(WrapAdd(WrapAdd(Rnd(LE(2)), LE(2)), E(1))); break;
    case 79:
        Plus(e, &TUnitStats::DEFENCE, WrapAdd(LE(2), E(1)));
        Add(e);
        break;
    case 80:
        // A level-0 caster divides by 0: its attack modifier is then 0.
        if (WrapMul(L, 100) != 0) SetTo(e, &TUnitStats::ATTACK, WrapDiv(WrapMul(TS().ATTACK, E(3)), WrapMul(L, 100)));
        ScaleTo(e, &TUnitStats::COUNTERATTACK, E(4));
        Add(e);
        break;
    case 81:
        Deal(WrapAdd(WrapAdd(Rnd(LE(5)), LE(4)), E(3)));
        Plus(e, &TUnitStats::DEFENCE, WrapNeg(LE(6)));
        Add(e);
        break;
    case 82: {
        // Defence absorbs part of the blow: LE(1) 20 against defence 30 at 50 percent leaves 5. If
        // nothing is left no damage is dealt, but the modifiers below still apply.
        const int32_t d = WrapSub(LE(1), Percent(TS().DEFENCE, E(2)));
        if (d > 0) Deal(d);
        ScaleTo(e, &TUnitStats::DEFENCE, E(3));
        ScaleTo(e, &TUnitStats::ACTIONPOINTS, E(4));
        Add(e);
        break;
    }
    case 83:
        Deal(WrapAdd(WrapAdd(Rnd(LE(3)), LE(2)), E(1)));
        Plus(e, &TUnitStats::COUNTERATTACK, WrapNeg(LE(4)));
        Add(e);
        break;
    case 84: {
        // The damage counts and heals the caster even when it strikes itself.
        TUnit& victim = C.HasAfterEffect(aetBlowsHitSelf) ? C : T;
        // Healing and the counted damage both use what TakeDamage returned, not the amount asked
        // for.
        const int32_t x = victim.TakeDamage(LE(1));
        Counted = WrapAdd(Counted, x);
        C.AddHitPoints(x);
        T.AddMorale(WrapNeg(LE(4)));
        Plus(e, &TUnitStats::ATTACK, WrapNeg(LE(2)));
        Plus(e, &TUnitStats::COUNTERATTACK, WrapNeg(LE(3)));
        Add(e);
        break;
    }
    case 85: T.AddMana(WrapNeg(TS().MANA)); break;
    case 86:
        T.AddMana(WrapSub(TS().ManaMax(), TS().MANA));
        T.AddActionPoints(WrapNeg(TS().ACTIONPOINTS));
        break;
    case 87: Transform(); break;
    case 88: Lure(); break;
    case 89:
        Plus(e, &TUnitStats::ATTACK, WrapNeg(WrapAdd(LE(4), E(3))));
        Plus(e, &TUnitStats::COUNTERATTACK, WrapNeg(WrapAdd(LE(6), E(5))));
        Add(e);
        break;
    case 90:
        Plus(e, &TUnitStats::DEFENCE, WrapAdd(LE(2), E(1)));
        Plus(e, &TUnitStats::ATTACK, WrapNeg(WrapAdd(LE(4), E(3))));
        Plus(e, &TUnitStats::COUNTERATTACK, WrapNeg(WrapAdd(LE(4), E(3))));
        Add(e);
        break;
    case 91:
        // Morale is lowered here as a modifier, so the loss belongs to the effect, unlike the
        // direct AddMorale of spells 71 and 84.
        Plus(e, &TUnitStats::MORALE, WrapNeg(LE(1)));
        Plus(e, &TUnitStats::ATTACK, WrapNeg(WrapAdd(LE(3), E(2))));
        Plus(e, &TUnitStats::COUNTERATTACK, WrapNeg(WrapAdd(LE(5), E(4))));
        Plus(e, &TUnitStats::ACTIONPOINTS, LE(6));
        Add(e);
        break;
    case 92: {
        // k x E(6) / 100 is the share kept: E(3) 9, LE(4) 2 and E(6) 10 keep 70 percent, so attack
        // 40 becomes 28.
        const int32_t k = WrapSub(E(3), LE(4));
        SetTo(e, &TUnitStats::ATTACK, Percent(WrapMul(k, TS().ATTACK), E(6)));
        SetTo(e, &TUnitStats::COUNTERATTACK, Percent(WrapMul(k, TS().COUNTERATTACK), E(6)));
        const int32_t m = WrapSub(E(3), LE(5));
        const int32_t hp = TS().HITPOINTS;
        // Damage is the part of the hit points not kept, so the kept share is subtracted from the
        // current total.
        Deal(WrapSub(hp, Percent(WrapMul(m, hp), E(6))));
        Add(e);
        break;
    }
    case 93:
        T.AddActionPoints(WrapNeg(LE(3)));
        Deal(LE(4));
        Plus(e, &TUnitStats::COUNTERATTACK, WrapNeg(LE(5)));
        Add(e);
        break;
    case 94:
        // A target aiming at anyone other than the caster keeps its command.
        if (Context.Commands[TargetSlot].Target == CasterSlot) Context.ClearCommand(TargetSlot);
        break;
    case 95: {
        // The side with the lower morale is hurt in proportion to the gap. With M 30 against 50,
        // LE(1) 4 and E(2) 10 the caster takes 4 x 20 x 10 / 100 = 8, which is not counted for
        // experience.
        const int32_t d = WrapSub(M, TS().MORALE);
        if (d < 0)
            C.TakeDamage(Percent(WrapMul(LE(1), WrapNeg(d)), E(2)));
        else
            Deal(Percent(WrapMul(Percent(TS().LEVEL, E(1)), d), E(2)));
        break;
    }
    case 96:
        // Both gains are shares of the action points, so they must be taken before the base is
        // overwritten and the stats updated.
        C.AddHitPoints(Percent(C.Effective.ACTIONPOINTS, E(1)));
        C.AddMana(Percent(C.Effective.ACTIONPOINTS, E(2)));
        C.Base.ACTIONPOINTS = Low16Of(E(3));
        C.UpdateStats(true);
        break;
    case 97:
        T.Base.ACTIONPOINTS = Low16Of(E(3));
        T.UpdateStats(true);
        break;
    case 98: {
        // The same amount leaves the target and reaches the caster: 40 mana, L 3 and E(3) 10 move
        // 12.
        const int32_t m = Percent(WrapMul(TS().MANA, L), E(3));
        T.AddMana(WrapNeg(m));
        C.AddMana(m);
        break;
    }
    case 99:
        Plus(e, &TUnitStats::DEFENCE, WrapAdd(Percent(TS().LEVEL, E(2)), E(1)));
        ScaleTo(e, &TUnitStats::ACTIONPOINTS, E(3));
        Add(e);
        break;
    // E(1) is the break-even morale: with E(1) 50, a caster at 60 gives the target 10 morale and
    // one at 40 takes 10 away.
    case 101: T.AddMorale(WrapSub(M, E(1))); break;
    case 103:
        Plus(e, &TUnitStats::ATTACK, E(1));
        Plus(e, &TUnitStats::COUNTERATTACK, E(2));
        Plus(e, &TUnitStats::ACTIONPOINTS, E(5));
        ScaleTo(e, &TUnitStats::HITPOINTS, E(3));
        ScaleTo(e, &TUnitStats::MORALE, E(4));
        Add(e);
        break;
    case 104:
    case 105:
    case 106: {
        const int32_t b = SpellBlow();
        // A blow that does not beat the resistance also skips the modifiers of 105 and 106.
        if (b <= 0) break;
        Deal(b);
        if (Spell.ID == 105) {
            Plus(e, &TUnitStats::DEFENCE, WrapNeg(LE(3)));
            Add(e);
        } else if (Spell.ID == 106) {
            // Keeps (9 - LE(3)) tenths of the attack: LE(3) 2 turns 40 into 7 x 40 / 10 = 28.
            SetTo(e, &TUnitStats::ATTACK, WrapDiv(WrapMul(WrapSub(9, LE(3)), TS().ATTACK), 10));
            SetTo(e, &TUnitStats::COUNTERATTACK, WrapDiv(WrapMul(WrapSub(9, LE(4)), TS().COUNTERATTACK), 10));
            Add(e);
        }
        break;
    }
    case 107:
        Deal(Percent(TS().DEFENCE, E(1)));
        ScaleTo(e, &TUnitStats::ATTACK, E(2));
        ScaleTo(e, &TUnitStats::COUNTERATTACK, E(3));
        SetTo(e, &TUnitStats::DEFENCE, E(4));
        Add(e);
        break;
    case 108:
        // Reaches both sides, the caster's companions included; only the caster and the dead are
        // passed over.
        for (int32_t slot = 0; slot < kFightSlots; ++slot) {
            TUnit* u = Context.UnitAt(slot);
            if (u && u != &C && !u->IsDead()) u->AddActionPoints(WrapNeg(u->Effective.ACTIONPOINTS));
        }
        C.AddMana(WrapNeg(C.Effective.MANA));
        break;
    case 109:
        ScaleTo(e, &TUnitStats::ATTACK, E(1));
        ScaleTo(e, &TUnitStats::COUNTERATTACK, E(2));
        Plus(e, &TUnitStats::DEFENCE, E(3));
        Add(e);
        break;
    case 110:
        T.AddMorale(E(1));
        Plus(e, &TUnitStats::ATTACK, E(2));
        Plus(e, &TUnitStats::COUNTERATTACK, E(3));
        Add(e);
        break;
    case 111:
        T.AddMorale(WrapNeg(E(1)));
        Deal(E(5));
        Plus(e, &TUnitStats::ATTACK, E(2));
        Plus(e, &TUnitStats::COUNTERATTACK, E(3));
        Plus(e, &TUnitStats::DEFENCE, E(4));
        Add(e);
        break;
    case 112:
        Deal(Percent(TS().DEFENCE, E(1)));
        ScaleTo(e, &TUnitStats::ATTACK, E(2));
        ScaleTo(e, &TUnitStats::COUNTERATTACK, E(3));
        Add(e);
        break;
    case 114:
        T.Base.ComputeLevelValues();
        T.UpdateStats(true);
        C.AddMana(WrapNeg(C.Effective.MANA));
        break;
    case 115:
        Plus(e, &TUnitStats::ATTACK, WrapNeg(E(3)));
        Plus(e, &TUnitStats::COUNTERATTACK, WrapNeg(E(4)));
        Plus(e, &TUnitStats::DEFENCE, WrapNeg(E(5)));
        Add(e);
        break;
    case 116: {
        // q = 0 leaves the action points as they are.
        const int32_t q = LE(3);
        const int32_t ap = TS().ACTIONPOINTS;
        // Divides the action points by q through a change: 10 points and q 3 leave 3, so -7 is
        // added.
        if (q != 0) T.AddActionPoints(WrapSub(WrapDiv(ap, q), ap));
        Plus(e, &TUnitStats::DEFENCE, WrapNeg(E(4)));
        Add(e);
        break;
    }
    case 117: {
        const int32_t ap = TS().ACTIONPOINTS;
        T.AddActionPoints(WrapSub(Percent(ap, E(3)), ap));
        Deal(WrapAdd(LE(5), E(4)));
        break;
    }
    case 118: T.AddHitPoints(LE(1)); break;
    case 119: {
        SetTo(e, &TUnitStats::ATTACK, WrapDiv(WrapMul(WrapSub(9, LE(3)), TS().ATTACK), 10));
        SetTo(e, &TUnitStats::COUNTERATTACK, WrapDiv(WrapMul(WrapSub(9, LE(4)), TS().COUNTERATTACK), 10));
        Add(e);
        const int32_t hp = TS().HITPOINTS;
        // With LE(5) 3 and 50 hit points, 6 x 50 / 10 = 30 are kept and 20 are dealt as damage.
        Deal(WrapSub(hp, WrapDiv(WrapMul(WrapSub(9, LE(5)), hp), 10)));
        break;
    }
    case 120: MirrorImages(); break;
    case 121:
        Deal(WrapAdd(WrapAdd(Rnd(LE(5)), LE(4)), E(3)));
        Plus(e, &TUnitStats::ATTACK, WrapNeg(LE(6)));
        Plus(e, &TUnitStats::COUNTERATTACK, WrapNeg(LE(7)));
        Add(e);
        break;
    case 122: Confuse(); break;
    case 123:
        C.AddMana(WrapNeg(C.Effective.MANA));
        // Goes through AddHitPoints rather than Deal, so it is neither turned back on the caster
        // nor counted as damage. If the target dies, ApplyFightSpell still awards the kill.
        T.AddHitPoints(WrapNeg(TS().HITPOINTS));
        break;
    case 125:
        T.AddHitPoints(WrapSub(TS().HitPointsMax(), TS().HITPOINTS));
        C.AddMana(WrapSub(1, C.Effective.MANA));
        break;
    default: break;
    }
}

// A unit without a prototype matches no kind, so spells restricted to a kind fail against it.
bool IsKind(const TUnit& unit, int32_t kind) { return unit.Prototype && unit.Prototype->Kind == kind; }
bool IsHumanOrCreature(const TUnit& unit) { return IsKind(unit, ukHuman) || IsKind(unit, 2); }

}  // namespace

void SetImageBase(TUnitStats& b, const TUnitStats& casterEffective) {
    b = casterEffective;
    b.HITPOINTS = b.HITPOINTSBASE = b.HITPOINTSDELTA = 0;
    // MirrorImages relies on this 1 when it computes the hit point modifier of an image.
    b.HITPOINTSEVERY = 1;
    b.HPREGENERATE = b.HPREGENERATEBASE = b.HPREGENERATEDELTA = 0;
    b.HPREGENERATEEVERY = 1;
    b.MANAREGENERATE = b.MANAREGENERATEBASE = b.MANAREGENERATEDELTA = 0;
    b.MANAREGENERATEEVERY = 1;
    b.SpellsAllowed = b.SpellsKnown = 0;
}

int32_t ScaleByDifficulty(const TUnit& unit, int32_t value) {
    const TPlayer* player = unit.GetPlayer();
    return player ? player->ScaleByDifficulty(value) : value;
}

// ---- the phase ----

TFightSpellPhase::TFightSpellPhase(const TFightContext& context) : context_(context) {
    for (int32_t slot = 0; slot < kFightSlots; ++slot) {
        const TFightCommand& c = context.Commands[slot];
        if (c.Occupied && c.Kind == fckSpell) spells_[slot] = FindSpellPrototype(c.SpellID);
    }
}

int32_t TFightSpellPhase::Next() {
    while (step_ < kPhaseSteps) {
        // The step is used up before any test, so a slot skipped now is not revisited at this kind
        // and level.
        const int32_t step = step_++;
        const int32_t position = step % 3;
        // Position changes fastest, then level, side and kind. Step 77 is position 2, level 77 / 3
        // % 8 + 1 = 2, defenders as 77 / 24 = 3 is odd, and kind index 77 / 48 = 1, Defend.
        const int32_t level = step / 3 % kPhaseLevels + 1;
        const bool defenders = step / (3 * kPhaseLevels) % 2 == 1;
        const int32_t kind = kPhaseKinds[step / (3 * kPhaseLevels * 2)];
        if (position >= (defenders ? context_.DefenderCount() : context_.AttackerCount())) continue;
        const int32_t slot = (defenders ? kFirstDefenderSlot : 0) + position;
        const TFightCommand& c = context_.Commands[slot];
        const TSpellPrototype* spell = spells_[slot];
        // The command is read afresh, so a caster whose command was cleared or turned into an
        // attack by an earlier spell drops out. The living test must precede the use of UnitAt
        // below.
        if (cast_[slot] || !spell || !c.Occupied || c.Kind != fckSpell || !context_.IsSlotAlive(slot)) continue;
        if (!context_.UnitAt(slot)->CanCastSpell(*spell) || !context_.SpellMatchesPhase(slot, spell, kind, level))
            continue;
        // Marked before the outcome is known, so a spell that fails its contest is not tried
        // again.
        cast_[slot] = true;
        return slot;
    }
    return -1;
}

bool CastFightSpell(TFightContext& context, int32_t slot, const TSpellPrototype* spell, bool deterministic,
                    DPFrame::TRandomState& state, TFightSpellTotals& totals) {
    const int side = IsDefenderSlot(slot) ? 1 : 0;
    // The cost is paid before the contest, so a spell that fails is still charged and still counts
    // in the side's total.
    totals.ManaSpent[side] = WrapAdd(totals.ManaSpent[side], context.PaySpellCost(slot, spell));
    if (!FightSpellContest(context, slot, spell, deterministic, state)) {
        totals.AllGotThrough[side] = false;
        return false;
    }
    ApplyFightSpell(context, slot, spell, state);
    return true;
}

TFightSpellTotals ExecuteFightSpells(TFightContext& context, bool deterministic, DPFrame::TRandomState& state) {
    TFightSpellTotals totals;
    TFightSpellPhase phase(context);
    // The next slot is asked for only after the last spell has taken effect; collecting the slots
    // beforehand would let casters killed meanwhile still cast.
    for (int32_t slot; (slot = phase.Next()) >= 0;)
        CastFightSpell(context, slot, phase.Spell(slot), deterministic, state, totals);
    return totals;
}

// ---- the contest ----

bool FightSpellContest(TFightContext& context, int32_t slot, const TSpellPrototype* spell, bool deterministic,
                       DPFrame::TRandomState& state) {
    spell = context.SpellOfSlot(slot, spell);
    TUnit* c = context.UnitAt(slot);
    // The slot's range is checked before it indexes the commands.
    const int32_t targetSlot = slot >= 0 && slot < kFightSlots ? context.Commands[slot].Target : -1;
    if (!spell || !c || !context.IsSlotAlive(targetSlot)) return false;
    TUnit& t = *context.UnitAt(targetSlot);
    const TUnitStats& ts = t.Effective;
    const int32_t L = c->Effective.LEVEL, M = c->Effective.MORALE, A = c->Effective.ATTACK;
    auto percent = [spell](int32_t v, int n) { return Percent(v, spell->EffectValue(n)); };
    // The pair 1 and 0 means certain success, and 0 and 1 certain failure. Spells without a case
    // below keep the first pair and get through unless the target is immune.
    int32_t p = 1, r = 0;  // succeeds
    auto fails = [&] { p = 0, r = 1; };
    switch (spell->ID) {
    case 69:
        p = percent(M, 1);
        r = percent(ts.DEFENCE, 2);
        // Costs the caster morale whether or not the spell succeeds, with a floor of 0: morale 10
        // and E5 4 leave 6, morale 3 leaves 0. The power above uses the morale from before.
        c->Effective.MORALE = Low16Of(std::max(0, WrapSub(M, spell->E5)));
        break;
    case 71:
        p = M;
        // One point less than the target's morale, so a caster of equal morale is slightly ahead:
        // 40 against 39.
        r = ts.MORALE - 1;
        break;
    case 73:
    case 87:
        if (!IsHumanOrCreature(t)) {
            fails();
            break;
        }
        p = percent(L, 1);
        r = spell->ID == 73 ? percent(ts.DEFENCE, 2) : percent(ts.LEVEL, 2);
        break;
    case 74:
        if (!IsKind(t, ukUndead)) {
            fails();
            break;
        }
        p = percent(L, 1);
        r = percent(ts.LEVEL, 2);
        break;
    case 76:
    case 85:
    case 97:
    case 122:
    case 123:
        p = percent(L, 1);
        r = percent(ts.LEVEL, 2);
        break;
    case 77:
    case 80:
    case 81:
    case 89:
    case 93:
    case 115:
    case 116:
    case 117:
    case 119:
    case 121:
        p = percent(A, 1);
        r = percent(ts.DEFENCE, 2);
        break;
    case 84:
        if (!IsHumanOrCreature(t)) fails();
        break;
    case 92:
        if (IsKind(t, ukUndead)) {
            fails();
            break;
        }
        p = percent(A, 1);
        r = percent(ts.DEFENCE, 2);
        break;
    case 98:
        p = percent(A, 1);
        r = percent(ts.MORALE, 2);
        break;
    case 118:
        if (!IsKind(t, ukUndead)) fails();
        break;
    default: break;
    }
    // Comes after the switch so that immunity overrides any power and resistance set there.
    if (t.IsImmuneToSpell(spell->ID)) fails();
    // Both certain outcomes return before the difficulty scaling could alter them, and without a
    // random draw. Computed values that happen to equal either pair are decided the same way.
    if (p == 0 && r == 1) return false;
    if (p == 1 && r == 0) return true;
    const int32_t ps = ScaleByDifficulty(*c, p), rs = ScaleByDifficulty(t, r);
    if (deterministic) return RatioContest(ps, rs);
    return GaussContest(state, ps, rs);
}

// ---- the effect ----

void ApplyFightSpell(TFightContext& context, int32_t slot, const TSpellPrototype* spell,
                     DPFrame::TRandomState& state) {
    spell = context.SpellOfSlot(slot, spell);
    TUnit* c = context.UnitAt(slot);
    if (!spell || !c) return;
    const TFightCommand& command = context.Commands[slot];
    // The target is tested again here because this function can be called without the contest.
    if (!context.IsSlotAlive(command.Target) || command.SpellID < 0 || spell->Usage != 2) return;
    // Remembers who was alive before the effect; comparing with it afterwards finds the units this
    // spell killed. Images added by the spell are not in it.
    std::array<TUnit*, kFightSlots> alive{};
    for (int32_t s = 0; s < kFightSlots; ++s)
        if (context.IsSlotAlive(s)) alive[s] = context.UnitAt(s);

    TCast cast{context, slot, command.Target, *spell, *c, *context.UnitAt(command.Target), state,
               c->Effective.LEVEL, c->Effective.MORALE, c->Effective.ATTACK};
    // An ID outside this range has no effect here, but the caster still gets the casting
    // experience.
    if (spell->ID >= 65 && spell->ID <= 125) cast.Run();

    const int32_t level = spell->RequiredLevel;
    c->AddExperience(spell->CastingExperience, level);
    c->AddExperience(WrapMul(cast.Counted, GameRule(Data2::ExperiencePerDamageDealt)), level);
    for (int32_t s = 0; s < kFightSlots; ++s) {
        TUnit* v = alive[s];
        // Left are units alive before the spell and not now, whichever side they stood on.
        if (!v || context.IsSlotAlive(s)) continue;
        const TUnitStats& vs = v->Effective;
        // Experience for a kill grows with the victim's level: step 5, level 4 and base 20 give 5
        // x 3 + 20 = 35. It is credited at the victim's level, while the two awards above use the
        // spell's required level.
        c->AddExperience(WrapAdd(WrapMul(vs.KillExperienceStep, vs.LEVEL - 1), vs.KillExperienceBase), vs.LEVEL);
        c->GainMoraleForKill(*v);
        v->SpreadMoraleLoss();
    }
}

}  // namespace GameData
