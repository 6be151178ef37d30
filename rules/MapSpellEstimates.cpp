// The computer players' view of a map spell: would it change anything at a
// square, and what would it do to a group, with every contest decided by
// the ratio of power to resistance and no game-rules draw.
#include <memory>

#include "rules/FightSpells.h"
#include "rules/MapSpellShapes.h"
#include "rules/MapSpells.h"
#include "world/GameWide.h"
#include "world/Group.h"
#include "world/Player.h"
#include "world/Scenario.h"
#include "world/Unit.h"

namespace GameData {

namespace {

using TStat = int16_t TUnitStats::*;

int32_t KindOf(const TUnit& t) { return t.Prototype ? t.Prototype->Kind : 0; }
// A unit with no prototype has kind 0 here, so a missing prototype is read as a kind and not as an
// error.
bool Living(const TUnit& t) { return KindOf(t) == ukHuman || KindOf(t) == 2; }

// The caster's numbers and the deterministic contest.
struct TEstimate {
    // Both are references, so caster and spell must outlive the estimate.
    const TUnit& C;
    const TSpellPrototype& Spell;
    // Level, morale and attack are copied at construction. A simulation that changes the caster
    // halfway still computes with the starting numbers, while Ratio hands the live caster to the
    // difficulty scaling.
    int32_t L, M, A;

    TEstimate(const TUnit& caster, const TSpellPrototype& spell)
        : C(caster), Spell(spell), L(caster.Effective.LEVEL), M(caster.Effective.MORALE),
          A(caster.Effective.ATTACK) {}
    int32_t Id() const { return Spell.ID; }
    int32_t E(int n) const { return Spell.EffectValue(n); }
    int32_t LE(int n) const { return Percent(L, E(n)); }
    bool Immune(const TUnit& t) const { return t.IsImmuneToSpell(Id()); }
    bool Carries(const TUnit& t) const { return t.HasAfterEffectOfType(Id()); }
    // Each side is scaled by its own unit before the comparison: p for the caster, r for the
    // target. Nothing random enters, so equal inputs give equal answers.
    bool Ratio(int32_t p, const TUnit& t, int32_t r) const {
        return RatioContest(ScaleByDifficulty(C, p), ScaleByDifficulty(t, r));
    }
    // The value of the estimate of spells 40 to 42 against one unit.
    int32_t BlowEstimate(const TUnit& t, int32_t attack) const {
        // Morale 50 is the neutral point: E1 100, attack 20 and morale 50 give 100000 / 100 / 50 =
        // 20, the full attack. The divisions come last so that small values are not rounded away
        // early.
        const int32_t a = WrapDiv(WrapDiv(WrapMul(WrapMul(E(1), attack), M), 100), 50);
        // Half of E2 percent of the attack, the middle of a random bonus running from zero to E2
        // percent. E2 20 with attack 20 adds 400 / 2 / 100 = 2.
        const int32_t b = WrapDiv(WrapDiv(WrapMul(E(2), attack), 2), 100);
        return WrapSub(WrapAdd(a, b), Percent(E(3), t.Effective.DEFENCE));
    }
    // The unit passes the row's test (Id 1 to 61 but the group-wide rows).
    bool Passes(const TUnit& t, int32_t dx, int32_t dy) const;
};

// Immunity overrules the rows below. Only rows 19 and 55 use dx and dy, the offset within the
// area, because their strength depends on the square. A spell without a row has no contest and
// passes for a unit that is not immune.
bool TEstimate::Passes(const TUnit& t, int32_t dx, int32_t dy) const {
    if (Immune(t)) return false;
    const TUnitStats& ts = t.Effective;
    switch (Id()) {
        case 5: return Ratio(Percent(M, E(1)), t, Percent(ts.DEFENCE, E(2)));
        case 7: return Ratio(WrapAdd(M, 1), t, ts.MORALE);
        case 9: return Ratio(LE(1), t, Percent(ts.DEFENCE, E(2))) && Living(t);
        case 10: return KindOf(t) == ukUndead && Ratio(LE(1), t, Percent(E(2), ts.LEVEL));
        case 13: return Ratio(LE(1), t, Percent(E(2), ts.LEVEL));
        case 14:
        case 24: return KindOf(t) != ukUndead;
        case 16: return Ratio(LE(1), t, Percent(E(2), ts.DEFENCE));
        case 17:
        case 51:
        case 52:
        case 53:
        case 57: return Ratio(Percent(A, E(1)), t, Percent(E(2), ts.DEFENCE));
        case 19: return Ratio(WrapMul(S19(dx, dy), L), t, ts.DEFENCE);
        case 20: return Living(t);
        case 29: return Ratio(WrapMul(A, E(1)), t, WrapMul(ts.DEFENCE, E(2)));
        case 30: return Ratio(WrapMul(E(1), A), t, WrapMul(E(2), ts.MORALE));
        case 31: return Ratio(Percent(M, E(1)), t, Percent(E(2), ts.MORALE));
        case 34: return Ratio(Percent(A, E(1)), t, Percent(E(2), ts.MORALE));
        case 40: return BlowEstimate(t, A) > 0;
        case 41:
        case 42: return BlowEstimate(t, WrapAdd(A, LE(4))) > 0;
        // This tests bits where the other rows test equality, so a kind with further bits set
        // beside ukUndead passes too.
        case 54: return (KindOf(t) & ukUndead) == ukUndead;
        case 55:
            return KindOf(t) != ukUndead && Ratio(WrapMul(S55P(dx, dy), A), t, WrapMul(S55R(dx, dy), ts.DEFENCE));
        default: return true;
    }
}

// How SpellHasEffectAt searches for an answer. The Fresh walks give up on meeting a unit that
// already carries the spell's after-effect, the Block walks cover an area, wkUntouched wants no
// carrier at all, and wkGroup weighs the group as a whole. wkFirst simply looks for one unit that
// passes.
enum TWalk { wkFirst, wkFresh, wkUntouched, wkBlock, wkFreshBlock, wkTrue, wkFalse, wkGroup };

TWalk WalkOf(int32_t spellId) {
    switch (spellId) {
        case 2: case 3: case 4: case 6: case 12: case 13: case 15: case 16: case 22: case 24: case 25: case 27:
        case 30: case 32: case 35: case 38: case 39: case 44: case 51: case 54: case 58:
            return wkFresh;
        case 11: case 49: return wkUntouched;
        case 7: case 8: case 19: case 37: case 45: case 55: return wkBlock;
        case 26: case 46: return wkFreshBlock;
        case 18: case 21: case 23: case 28: case 33: case 47: case 48: case 50: case 56: case 61: return wkTrue;
        case 59: return wkFalse;
        case 36: return wkGroup;
        default: return wkFirst;
    }
}

}  // namespace

// Makes deep copies of the units, so a simulated spell can hurt them without touching the real
// group. Empty slots are skipped.
TGroupCopy::TGroupCopy(TScenario& scenario, const TGroup& group)
    : group_(std::make_unique<TGroup>(&scenario, true)) {
    group_->Owner = group.Owner;
    group_->X = group.X;
    group_->Y = group.Y;
    group_->Direction = group.Direction;
    group_->DeployState = group.DeployState;
    for (const TUnit* unit : group.Units) {
        if (!unit) continue;
        auto copy = std::make_unique<TUnit>();
        copy->CopyFrom(*unit);
        group_->AddUnit(copy.get(), false, false, false);
        // The unique_ptr gives up the unit only after AddUnit has returned, so an exception before
        // that still frees it. From here on the destructor below owns it.
        copy.release();
    }
}

// Deletes the copied units and clears their slots before group_ itself is destroyed, so the
// group's own destructor finds no dangling pointers.
TGroupCopy::~TGroupCopy() {
    for (TUnit*& unit : group_->Units) {
        delete unit;
        unit = nullptr;
    }
}

int32_t TGroupCopy::TotalHitPoints() const { return group_->GetTotalHitPoints(); }

// The caster is the unit in the given slot of the active group of the player on turn. An empty or
// out-of-range slot, or an unknown spell, answers false.
bool SpellHasEffectAt(const TScenario& scenario, int32_t slot, int32_t spellId, int32_t x, int32_t y) {
    const TPlayer* side = scenario.GetPlayerOnTurn();
    const TGroup* casterGroup = side ? side->GetActiveGroup() : nullptr;
    if (!casterGroup || slot < 0 || slot >= kGroupSlots || !casterGroup->Units[slot]) return false;
    if (spellId < kFirstMapSpell || spellId > kLastMapSpell) return false;
    const TSpellPrototype* spell = FindSpellPrototype(spellId);
    if (!spell) return false;
    const TEstimate est(*casterGroup->Units[slot], *spell);
    const TGroup* g = scenario.FindGroupAt(x, y, nullptr);
    if (g && spellId != 17) {
        // A group whose units all carry the after-effect gains nothing from a second cast. This
        // runs before the walk is chosen, so it also stops area spells and the wkTrue rows. A
        // group with no units leaves the flag true and answers false as well.
        bool all = true;
        for (const TUnit* t : g->Units)
            if (t && !est.Carries(*t)) all = false;
        if (all) return false;
    }
    const TWalk walk = WalkOf(spellId);
    if (walk == wkFalse) return false;
    if (walk == wkBlock || walk == wkFreshBlock) {
        bool answer = false;
        // The callback returns true to go on to the next square and false to stop. Stopping at a
        // carrier leaves answer false, so for wkFreshBlock the order of squares and units decides
        // which is met first, a carrier or a passing unit.
        ForEachBlockSquare(scenario, x, y, AreaSpellReach(spellId), [&](int32_t dx, int32_t dy, int32_t sx, int32_t sy) {
            const TGroup* group = scenario.FindGroupAt(sx, sy, nullptr);
            if (!group) return true;
            for (const TUnit* t : group->Units) {
                if (!t) continue;
                if (walk == wkFreshBlock && est.Carries(*t)) return false;
                if (est.Passes(*t, dx, dy)) {
                    answer = true;
                    return false;
                }
            }
            return true;
        });
        return answer;
    }
    // Summonings, revealing and moving spells change something wherever
    // they land, a group there or not.
    if (walk == wkTrue) return true;
    // Every other row reads the group on the square; none there, no effect.
    if (!g) return false;
    switch (walk) {
        case wkUntouched:
            for (const TUnit* t : g->Units)
                if (t && est.Carries(*t)) return false;
            return true;
        case wkGroup: {
            int32_t s = 0;
            for (const TUnit* t : g->Units)
                if (t) {
                    s = WrapAdd(s, t->Effective.MORALE);
                    // An immune unit or a hero resets the sum to 10000, and later units still add
                    // to it: morale 40, then a hero, then morale 60 ends at 10060. The contest
                    // then faces a very high resistance.
                    if (est.Immune(*t) || t->Hero) s = 10000;
                }
            const TPlayer* owner = g->GetPlayer();
            const int32_t r = Percent(s, spell->E2);
            // The group resists as one, so its side is scaled through the owning player and not
            // through a unit. Without an owner the resistance stays unscaled.
            return RatioContest(ScaleByDifficulty(est.C, Percent(est.M, spell->E1)),
                                owner ? owner->ScaleByDifficulty(r) : r);
        }
        default: break;
    }
    // Spell 43 turns the attack of a unit's companions against it, so a lone unit has nothing to
    // be struck with.
    if (spellId == 43 && g->GetUnitCount() == 1) return false;
    for (const TUnit* t : g->Units) {
        if (!t) continue;
        // Order matters: a passing unit ahead of the first carrier has already answered true,
        // while a carrier met first ends the search with false.
        if (walk == wkFresh && est.Carries(*t)) return false;
        if (est.Passes(*t, 0, 0)) return true;
    }
    return false;
}

// Applies the spell directly to the caster and group passed in, so a trial run needs copies of
// both. Some rows draw random numbers and advance state; the same starting state and inputs repeat
// the same result.
void SimulateSpellOnGroup(const TScenario& scenario, TUnit& caster, int32_t spellId, TGroup& group,
                          DPFrame::TRandomState& state) {
    const TSpellPrototype* spell = FindSpellPrototype(spellId);
    if (!spell || spellId < kFirstMapSpell || spellId > kLastMapSpell) return;
    const TEstimate est(caster, *spell);
    // n is taken once, before any damage, so the factor 4 - n used below is the same for all
    // units. It concentrates the spell on small groups: 3 for a lone unit, 2 for a pair, 1 for
    // three.
    const int32_t L = est.L, M = est.M, A = est.A, n = group.GetUnitCount();
    auto E = [&](int i) { return est.E(i); };
    auto LE = [&](int i) { return est.LE(i); };
    // A bound below 1 gives 0 without a draw, which avoids a modulo by zero and leaves the random
    // state untouched.
    auto rnd = [&](int32_t k) { return k < 1 ? 0 : NextRandom(state) % k; };
    auto lose = [](TUnit& t, int32_t h) { t.AddHitPoints(WrapNeg(h)); };
    auto effect = [&](int32_t turns) {
        TAfterEffect e{};
        e.Type = spellId;
        e.TurnsLeft = turns;
        return e;
    };
    auto plus = [](TAfterEffect& e, TStat f, int32_t v) { e.Modifiers.*f = Low16Of(WrapAdd(e.Modifiers.*f, v)); };
    // Stores the difference that brings the stat to p percent of its current value: a stat of 40
    // at 75 percent becomes 30, so the modifier is -10. Unlike plus, it overwrites what was there.
    auto scaleTo = [](TAfterEffect& e, const TUnit& t, TStat f, int32_t p) {
        e.Modifiers.*f = Low16Of(WrapSub(Percent(t.Effective.*f, p), t.Effective.*f));
    };
    // The same contest as rows 17, 53 and 57 of Passes, but without the immunity test, which
    // callers must make first.
    auto contest = [&](const TUnit& t) { return est.Ratio(Percent(E(1), A), t, Percent(E(2), t.Effective.DEFENCE)); };
    // Summed before anyone is hurt, and including immune units, since they can still strike their
    // companions under spell 43.
    int32_t attackSum = 0;
    for (const TUnit* t : group.Units)
        if (t) attackSum = WrapAdd(attackSum, t->Effective.ATTACK);
    bool hit = false;

    for (TUnit* unit : group.Units) {
        if (!unit) continue;
        TUnit& t = *unit;
        // A reference, so reads after a change to the unit see the new numbers.
        const TUnitStats& ts = t.Effective;
        if (spellId != 48 && est.Immune(t)) continue;
        TAfterEffect e = effect(1);
        switch (spellId) {
            case 5:
                // With E4 50, level 6 and a lone target the loss is 50 * 6 * 3 / 100 = 9, plus the
                // flat E3.
                if (est.Ratio(Percent(E(1), M), t, Percent(E(2), ts.DEFENCE)))
                    lose(t, WrapAdd(WrapDiv(WrapMul(WrapMul(E(4), L), 4 - n), 100), E(3)));
                break;
            case 10:
                if (KindOf(t) != ukUndead || !est.Ratio(Percent(E(1), L), t, Percent(E(2), ts.LEVEL))) break;
                // Adding the difference moves hit points to E3, and in the same way the caster's
                // mana to E4. The mana difference is taken afresh for each unit, so several
                // successes do not add up.
                t.AddHitPoints(WrapSub(E(3), ts.HITPOINTS));
                caster.AddMana(WrapSub(E(4), caster.Effective.MANA));
                break;
            case 14:
                if (KindOf(t) == ukUndead) break;
                lose(t, E(1));
                // The negative divisor turns E2 percent of the action points into a loss.
                t.AddActionPoints(WrapDiv(WrapMul(t.Effective.ACTIONPOINTS, E(2)), -100));
                break;
            case 17:
                if (!contest(t)) break;
                lose(t, WrapAdd(WrapAdd(rnd(LE(5)), LE(4)), E(3)));
                // Duration grows by one turn for every four levels: level 9 gives 9 / 4 + 1 = 3.
                e.TurnsLeft = WrapAdd(L / 4, 1);
                plus(e, &TUnitStats::DEFENCE, WrapNeg(LE(6)));
                t.AddAfterEffect(e);
                break;
            case 20: {
                if (!Living(t)) break;
                // Saved by value because ts follows the unit. The caster gains the hit points the
                // target really lost, which may differ from the amount asked for.
                const int32_t before = ts.HITPOINTS;
                lose(t, LE(1));
                t.AddMorale(WrapDiv(WrapMul(E(4), L), -100));
                caster.AddHitPoints(WrapSub(before, t.Effective.HITPOINTS));
                e.TurnsLeft = WrapAdd(LE(5), 1);
                plus(e, &TUnitStats::ATTACK, WrapNeg(LE(2)));
                plus(e, &TUnitStats::COUNTERATTACK, WrapNeg(LE(3)));
                t.AddAfterEffect(e);
                break;
            }
            case 24:
                if (KindOf(t) == ukUndead) break;
                lose(t, WrapDiv(WrapMul(WrapMul(E(1), ts.DEFENCE), 4 - n), 100));
                e.TurnsLeft = WrapAdd(L / 4, 1);
                scaleTo(e, t, &TUnitStats::ATTACK, E(2));
                scaleTo(e, t, &TUnitStats::COUNTERATTACK, E(2));
                t.AddAfterEffect(e);
                break;
            case 29: {
                if (!est.Ratio(WrapMul(A, E(1)), t, WrapMul(ts.DEFENCE, E(2)))) break;
                // One strength feeds all three penalties: two units and level 5 give k = 2 * 5 =
                // 10, of which E3, E4 and E5 take their percentages.
                const int32_t k = WrapMul(4 - n, L);
                t.AddActionPoints(WrapNeg(Percent(k, E(3))));
                lose(t, Percent(k, E(4)));
                plus(e, &TUnitStats::COUNTERATTACK, WrapNeg(Percent(k, E(5))));
                t.AddAfterEffect(e);
                break;
            }
            case 31:
                // Morale counts from 50: morale 60, level 5 and E4 20 add 10 * 5 * 20 / 100 = 10
                // to the level part. Below 50 this term is subtracted.
                if (est.Ratio(Percent(E(1), M), t, Percent(E(2), ts.MORALE)))
                    lose(t, WrapAdd(WrapDiv(WrapMul(WrapMul(WrapSub(M, 50), L), E(4)), 100), LE(3)));
                break;
            case 40:
            case 41:
            case 42: {
                // E1 counts in whole hundreds, and morale shifts the blow by about a point per
                // ten: E1 200, attack 20 and morale 70 give 40 + (75 / 10 - 5) = 42. This is the
                // centre of the Gaussian draw below.
                const int32_t p = WrapAdd(WrapMul(E(1) / 100, A), WrapSub(WrapDiv(WrapAdd(M, 5), 10), 5));
                const int16_t a = Low16Of(GaussRandom(state, ScaleByDifficulty(caster, p)));
                // The defence bonus is a percentage on top: E2 100, defence 10 and bonus 20 give
                // 10 * 120 / 100 = 12.
                const int32_t r = WrapDiv(WrapMul(WrapMul(E(2) / 100, ts.DEFENCE), WrapAdd(t.DefenceBonus, 100)), 100);
                const int32_t d = Low16Of(WrapSub(a, ScaleByDifficulty(t, r)));
                // A blow that does not get through leaves no after-effect either.
                if (d <= 0) break;
                lose(t, d);
                if (spellId == 41) {
                    e.TurnsLeft = WrapAdd(LE(5), E(4));
                    plus(e, &TUnitStats::DEFENCE, WrapNeg(LE(3)));
                    t.AddAfterEffect(e);
                } else if (spellId == 42) {
                    e.TurnsLeft = WrapAdd(LE(6), E(5));
                    plus(e, &TUnitStats::ATTACK, WrapNeg(LE(3)));
                    plus(e, &TUnitStats::COUNTERATTACK, WrapNeg(LE(4)));
                    t.AddAfterEffect(e);
                }
                break;
            }
            case 43: {
                // A unit is struck by the others' attack, not its own. With a sum of 60 and its
                // own 20, o is 40; at morale 50 and E1 100 the fixed part is 40 * 50 * 100 / 5000
                // = 40.
                const int32_t o = WrapSub(attackSum, ts.ATTACK);
                const int32_t d = WrapSub(WrapAdd(rnd(WrapMul(E(2), o)) / 100, WrapDiv(WrapMul(WrapMul(o, M), E(1)), 5000)),
                                          Percent(E(3), ts.DEFENCE));
                if (d > 0) lose(t, d);
                break;
            }
            case 48: lose(t, Percent(ts.DEFENCE, E(1))); break;
            case 53:
                if (!contest(t)) break;
                // E3 is the multiple of action points to be left: 0 takes them all, 1 changes
                // nothing.
                t.AddActionPoints(WrapMul(ts.ACTIONPOINTS, WrapSub(E(3), 1)));
                lose(t, WrapMul(WrapAdd(L, E(4)), 4 - n));
                break;
            case 57:
                if (!contest(t)) break;
                lose(t, WrapAdd(WrapAdd(rnd(LE(5)), LE(4)), E(3)));
                e.TurnsLeft = WrapAdd(L / 4, 1);
                plus(e, &TUnitStats::ATTACK, WrapNeg(LE(6)));
                plus(e, &TUnitStats::COUNTERATTACK, WrapNeg(LE(7)));
                t.AddAfterEffect(e);
                hit = true;
                break;
            case 60: lose(t, WrapAdd(WrapAdd(rnd(LE(3)), LE(2)), E(1))); break;
            // A spell without a row leaves the function at the first unit that reaches the switch,
            // with nothing changed.
            default: return;
        }
    }
    // The morale cost is paid once per cast, whether or not a unit lost its contest.
    if (spellId == 5) caster.AddMorale(WrapNeg(E(5)));
    if (spellId == 57 && hit) {
        const TGroup* from = caster.GetGroup();
        const int32_t fx = from ? from->SquareX() : group.SquareX(), fy = from ? from->SquareY() : group.SquareY();
        // The push points from the caster's group to the target, so the square checked next lies
        // directly behind the target. A caster without a group uses the target's own square as
        // origin.
        const int32_t dir = GetDirectionTowards(fx, fy, group.SquareX(), group.SquareY());
        const int32_t tx = group.SquareX() + kDirectionDx[dir], ty = group.SquareY() + kDirectionDy[dir];
        // A free square behind means the group can give way and takes no more damage. The map test
        // must come first, so that the square is not looked up outside the map.
        if (scenario.IsSquareOnMap(tx, ty) && scenario.IsSquareFree(tx, ty)) return;
        // With no room to give way, each unit that is not immune and fails the contest takes a
        // second loss with its own draw. One earlier hit is enough to open this round for the
        // whole group.
        for (TUnit* t : group.Units)
            if (t && !est.Immune(*t) && contest(*t)) lose(*t, WrapAdd(WrapAdd(rnd(LE(10)), LE(9)), E(8)));
    }
}

}  // namespace GameData
