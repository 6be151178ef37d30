// The effect of a map spell at its impact: the frame every spell shares and
// each spell's change, in the order of units, tests and draws that keeps
// every machine in step.
#include <memory>
#include <optional>

#include "rules/FightSpells.h"
#include "rules/MapSpellShapes.h"
#include "rules/MapSpells.h"
#include "world/Fog.h"
#include "world/GameSettings.h"
#include "world/GameWide.h"
#include "world/Group.h"
#include "world/Player.h"
#include "world/Scenario.h"
#include "world/Sounds.h"
#include "world/Unit.h"

namespace GameData {

namespace {

using TStat = int16_t TUnitStats::*;

constexpr int32_t kFailureSound = 3;  // preloaded sound of a spell without effect

// A group without a player has no difficulty setting, so the value passes unscaled.
int32_t ScaleFor(const TPlayer* player, int32_t value) { return player ? player->ScaleByDifficulty(value) : value; }

// Handed to LearnSpellsForLevel as its lookup; an ID without a prototype gives no level at all,
// not level 0.
std::optional<int32_t> RequiredLevelOf(int32_t spellId) {
    const TSpellPrototype* spell = FindSpellPrototype(spellId);
    if (!spell) return std::nullopt;
    return spell->RequiredLevel;
}

// One cast at its impact: the caster C of the casting group at the target
// square (x, y), the group G standing there, the spell's numbers and what
// the cast has done so far.
struct TMapCast {
    TScenario& S;
    TGroup& CG;
    TUnit& C;
    const TSpellPrototype& Spell;
    int32_t X, Y;
    // Looked up once before the cast and null when no group stands on the square; a spell that
    // needs a group tests for it.
    TGroup* G;
    DPFrame::TRandomState& State;
    // The caster's level, morale and attack, copied when the cast begins. Spells that change the
    // caster on the way, such as 5 with its morale loss, still calculate with the old numbers.
    int32_t L, M, A;
    // Set by a spell only once it has changed something. It decides between experience and the
    // failure sound.
    bool Happened = false;
    int32_t DamageSum = 0;

    int32_t Id() const { return Spell.ID; }
    int32_t E(int n) const { return Spell.EffectValue(n); }
    // A share of the caster's level, given by effect value n.
    int32_t LE(int n) const { return Percent(L, E(n)); }
    int32_t SpellLevel() const { return Spell.RequiredLevel; }
    // Gives 0 to k - 1. For k below 1 no number is drawn, so the use of the random sequence
    // depends on k.
    int32_t Rnd(int32_t k) { return k < 1 ? 0 : NextRandom(State) % k; }
    bool Immune(const TUnit& t) const { return t.IsImmuneToSpell(Id()); }
    // The kind of the prototype, 0 without one. Spell 3 reads the unit's own Kind field instead.
    static int32_t KindOf(const TUnit& t) { return t.Prototype ? t.Prototype->Kind : 0; }
    // Uses up random numbers, so where callers place it matters: in a test like Immune(t) ||
    // !Contest(...) an immune unit draws nothing. Both strengths are scaled by the difficulty of
    // the unit they belong to.
    bool Contest(int32_t p, const TUnit& t, int32_t r) {
        const int32_t power = ScaleByDifficulty(C, p);
        return GaussContest(State, power, ScaleByDifficulty(t, r));
    }
    // Damage added to the sum for experience, and damage that is not.
    void Counted(TUnit& t, int32_t d) { DamageSum = WrapAdd(DamageSum, t.TakeDamage(d)); }
    static void Uncounted(TUnit& t, int32_t d) { t.TakeDamage(d); }

    // The effect carries the spell's ID as its type and starts with all modifiers at zero.
    TAfterEffect NewEffect(int32_t turns) const {
        TAfterEffect e{};
        e.Type = Id();
        e.TurnsLeft = turns;
        return e;
    }
    // Adds to what the modifier holds already, so several calls for one stat pile up.
    static void Plus(TAfterEffect& e, TStat f, int32_t v) { e.Modifiers.*f = Low16Of(WrapAdd(e.Modifiers.*f, v)); }
    // A modifier is a difference, not a value: to bring a DEFENCE of 12 to 5 it stores -7. It
    // replaces what the modifier held and relies on the stat as it is at this moment.
    static void SetTo(TAfterEffect& e, const TUnit& t, TStat f, int32_t v) {
        e.Modifiers.*f = Low16Of(WrapSub(v, t.Effective.*f));
    }
    static void ScaleTo(TAfterEffect& e, const TUnit& t, TStat f, int32_t percent) {
        SetTo(e, t, f, Percent(t.Effective.*f, percent));
    }

    int32_t UnitCount() const { return G ? G->GetUnitCount() : 0; }
    // Each unit of G in slot order.
    template <typename Fn>
    void ForEachUnit(Fn&& fn) {
        // Units already killed by this cast are still visited, since CheckDeaths runs only after
        // it.
        if (!G) return;
        for (TUnit* t : G->Units)
            if (t) fn(*t);
    }
    // Each unit on each square of the block around the target, with the
    // offset and the number of units of that square's group.
    template <typename Fn>
    void ForEachBlockUnit(int32_t reach, Fn&& fn) {
        ForEachBlockSquare(S, X, Y, reach, [&](int32_t dx, int32_t dy, int32_t sx, int32_t sy) {
            TGroup* group = S.FindGroupAt(sx, sy, nullptr);
            if (!group) return true;
            // Counted once per square before its units are touched, so every unit of a group is
            // reckoned with the same number.
            const int32_t np = group->GetUnitCount();
            for (TUnit* t : group->Units)
                if (t) fn(*t, *group, dx, dy, np);
            // True tells the walk to go on to the next square.
            return true;
        });
    }
    void UpdateTargetSight() {
        if (G) G->UpdateOwnerSight();
    }

    int32_t SpellBlow(TUnit& t);
    void PushBack();
    void GroupSpell();
    void AreaSpell();
    void Throw();
    void Reveal();
    bool CanTakeUnitAt() const;
    void Place(std::unique_ptr<TUnit> unit);
    void Summon(int32_t prototypeId, int32_t level, bool temporary, bool takeId);
    void CopyCaster();
    void Images();
    void Run();
};

// The blow of spells 40 to 42: one normal draw per reached unit.
int32_t TMapCast::SpellBlow(TUnit& t) {
    // E(1) / 100 is a whole-number division, so 250 counts as 2. Morale adds a small shift around
    // 50: at 50 it is 55 / 10 - 5 = 0, at 100 it is +5 and at 0 it is -5.
    const int32_t p = WrapAdd(WrapMul(E(1) / 100, A), WrapSub(WrapDiv(WrapAdd(M, 5), 10), 5));
    const int16_t a = Low16Of(GaussRandom(State, ScaleByDifficulty(C, p)));
    // The defence bonus works in percent: DEFENCE 8 with E(2) of 100 and a bonus of 25 resists
    // with 8 x 125 / 100 = 10.
    const int32_t r = WrapDiv(WrapMul(WrapMul(E(2) / 100, t.Effective.DEFENCE), WrapAdd(t.DefenceBonus, 100)), 100);
    // May be zero or negative, which the caller treats as a blow that did nothing.
    return Low16Of(WrapSub(a, ScaleByDifficulty(t, r)));
}

// Spell 57 throws G one square away from the caster; where it cannot go,
// its units are hit again.
void TMapCast::PushBack() {
    // The direction from the caster's square to the target's, so one more step along it leads away
    // from the caster.
    const int32_t dir = GetDirectionTowards(CG.SquareX(), CG.SquareY(), X, Y);
    const int32_t tx = G->SquareX() + kDirectionDx[dir], ty = G->SquareY() + kDirectionDy[dir];
    if (S.IsSquareOnMap(tx, ty) && S.IsSquareFree(tx, ty)) {
        // Map objects sit at pixel positions, so the square is turned into its centre.
        S.MoveMapObject(S.IndexOfMapObject(G), int16_t(tx * kSquareSize + kSquareSize / 2),
                        int16_t(ty * kSquareSize + kSquareSize / 2));
        return;
    }
    ForEachUnit([&](TUnit& t) {
        // The second hit needs a new contest for each unit, and its damage comes from effect
        // values 8 to 10 rather than those of the first.
        if (Immune(t) || !Contest(Percent(A, E(1)), t, Percent(E(2), t.Effective.DEFENCE))) return;
        Counted(t, WrapAdd(WrapAdd(Rnd(LE(10)), Percent(E(9), L)), E(8)));
        Happened = true;
    });
}

// Runs in three stages. Spells with a loop or an order of their own finish in the first switch,
// the others go through the common loop over the units, and the last switch does what must happen
// once for the whole group.
void TMapCast::GroupSpell() {
    // The group size before the spell does anything; factors such as 4 - n rest on it.
    const int32_t n = UnitCount();
    const int32_t id = Id();
    switch (id) {
        case 1: {
            // The pool is dealt out one hit point at a time in slot order. With 5 to give and two
            // units lacking 4 and 1, the first ends up with 4 and the second with 1.
            int32_t pool = WrapAdd(LE(2), E(1));
            while (pool > 0 && G) {
                bool gave = false;
                ForEachUnit([&](TUnit& t) {
                    // The pool can run dry in the middle of a round, so it is tested for each unit
                    // too.
                    if (pool == 0 || Immune(t) || t.Effective.HITPOINTS >= t.Effective.HitPointsMax()) return;
                    t.AddHitPoints(1);
                    --pool;
                    gave = Happened = true;
                });
                // Without this the loop would not end once the units are full or immune while the
                // pool still holds points.
                if (!gave) break;
            }
            return;
        }
        case 5:
            ForEachUnit([&](TUnit& t) {
                if (Immune(t) || !Contest(Percent(M, E(1)), t, Percent(t.Effective.DEFENCE, E(2)))) return;
                // The factor 4 - n spreads the blow: it is 3 for a lone unit, 2 for a pair and 1
                // for a group of three.
                Counted(t, WrapAdd(WrapDiv(WrapMul(WrapMul(4 - n, L), E(4)), 100), E(3)));
                Happened = true;
            });
            // The caster pays this morale whether or not a unit was hit, and it does not count as
            // the spell having worked.
            C.AddMorale(WrapNeg(E(5)));
            return;
        case 11:
        case 49:
            ForEachUnit([&](TUnit& t) {
                // The effect has no modifiers; what it leaves on the unit is its type. There is no
                // immunity test here.
                t.AddAfterEffect(NewEffect(1));
                Happened = true;
            });
            return;
        case 36: {
            if (!G) return;
            int32_t s = 0;
            ForEachUnit([&](TUnit& t) {
                s = WrapAdd(s, t.Effective.MORALE);
                // One hero or immune unit lifts the resistance of the whole group to at least this
                // level; units after it still add their morale.
                if (Immune(t) || t.Hero) s = 10000;
            });
            const int32_t power = ScaleByDifficulty(C, Percent(M, E(1)));
            // The group resists as one, with a single contest, so it changes sides complete or not
            // at all.
            if (!GaussContest(State, power, ScaleFor(G->GetPlayer(), Percent(s, E(2))))) return;
            G->SetOwner(CG.Owner);
            G->UpdateOwnerSight();
            Happened = true;
            return;
        }
        case 43: {
            int32_t sum = 0;
            // Summed in a pass of its own, so that the blows below cannot alter the numbers for
            // later units.
            ForEachUnit([&](TUnit& t) { sum = WrapAdd(sum, t.Effective.ATTACK); });
            ForEachUnit([&](TUnit& t) {
                if (Immune(t)) return;
                // The unit is struck with the attack of its companions. For attacks of 10, 6 and 4
                // the sum is 20 and the parts are 10, 14 and 16; a lone unit gets 0 and makes no
                // draw.
                const int32_t o = WrapSub(sum, t.Effective.ATTACK);
                const int32_t d = WrapSub(WrapAdd(Rnd(WrapMul(o, E(2))) / 100,
                                                  WrapDiv(WrapMul(WrapMul(E(1), o), M), 5000)),
                                          Percent(E(3), t.Effective.DEFENCE));
                if (d <= 0) return;
                Counted(t, d);
                Happened = true;
            });
            return;
        }
        case 44:
            // Brings the caster's mana to E(1) before the common loop, even when no group stands
            // on the square.
            C.AddMana(WrapSub(E(1), C.Effective.MANA));
            break;
        default:
            break;
    }

    bool hit = false;
    // A return inside the cases means the unit was not affected, while a break leads on to
    // Happened. New cases have to keep to this.
    ForEachUnit([&](TUnit& t) {
        if (Immune(t)) return;
        // A reference to the live stats, not a copy: after a call that changes the unit, ts shows
        // the new values. The order of the lines in a case therefore matters.
        const TUnitStats& ts = t.Effective;
        // One turn unless the case sets another length; it has no effect until AddAfterEffect is
        // called.
        TAfterEffect e = NewEffect(1);
        switch (id) {
            case 2:
                Plus(e, &TUnitStats::DEFENCE, WrapAdd(LE(2), E(1)));
                Plus(e, &TUnitStats::COUNTERATTACK, WrapAdd(LE(4), E(3)));
                t.AddAfterEffect(e);
                break;
            case 3:
                if (t.Kind == ukUndead)
                    Uncounted(t, LE(2));
                else
                    t.AddMorale(WrapAdd(LE(2), E(1)));
                break;
            case 4: {
                const int32_t x = WrapAdd(LE(2), E(1));
                Plus(e, &TUnitStats::ACTIONPOINTS, x);
                // The base is raised along with the current points, by the same amount.
                Plus(e, &TUnitStats::ACTIONPOINTSBASE, x);
                t.AddAfterEffect(e);
                break;
            }
            case 6:
                e.TurnsLeft = LE(4);
                Plus(e, &TUnitStats::ATTACK, WrapAdd(LE(2), E(1)));
                ScaleTo(e, t, &TUnitStats::DEFENCE, E(3));
                t.AddAfterEffect(e);
                break;
            case 9:
                // The contest comes before the test of kind, so units of other kinds also use up
                // draws. Swapping the two would shift the random numbers of everything that
                // follows.
                if (!Contest(LE(1), t, Percent(ts.DEFENCE, E(2)))) return;
                if (KindOf(t) != 2 && KindOf(t) != ukHuman) return;
                e.TurnsLeft = WrapAdd(LE(5), 1);
                SetTo(e, t, &TUnitStats::ATTACK, E(3));
                SetTo(e, t, &TUnitStats::COUNTERATTACK, E(4));
                t.AddAfterEffect(e);
                break;
            case 10:
                // Here the kind is tested first, so only undead units draw.
                if (KindOf(t) != ukUndead || !Contest(LE(1), t, Percent(E(2), ts.LEVEL))) return;
                // Leaves the unit with E(3) hit points: from 20 with E(3) of 1 the damage asked
                // for is 19.
                Counted(t, WrapSub(ts.HITPOINTS, E(3)));
                C.AddMana(WrapSub(E(4), C.Effective.MANA));
                break;
            case 12: t.AddHitPoints(WrapSub(ts.HitPointsMax(), ts.HITPOINTS)); break;
            case 13:
                if (!Contest(LE(1), t, Percent(E(2), ts.LEVEL))) return;
                ScaleTo(e, t, &TUnitStats::SIGHT, E(3));
                ScaleTo(e, t, &TUnitStats::ATTACK, E(4));
                ScaleTo(e, t, &TUnitStats::COUNTERATTACK, E(5));
                t.AddAfterEffect(e);
                break;
            case 14:
                if (KindOf(t) == ukUndead) return;
                Counted(t, E(1));
                // The divisor of -100 turns the share into a loss: 8 points with E(2) of 50 give
                // -4.
                t.AddActionPoints(WrapDiv(WrapMul(t.Effective.ACTIONPOINTS, E(2)), -100));
                break;
            case 15:
                Plus(e, &TUnitStats::DEFENCE, WrapAdd(LE(1), E(2)));
                t.AddAfterEffect(e);
                break;
            case 16:
                if (!Contest(LE(1), t, Percent(E(2), ts.DEFENCE))) return;
                e.TurnsLeft = L;
                SetTo(e, t, &TUnitStats::SIGHT, E(3));
                t.AddAfterEffect(e);
                break;
            case 17:
                if (!Contest(Percent(A, E(1)), t, Percent(E(2), ts.DEFENCE))) return;
                // A fixed part, a part that grows with the level and a random part from 0 to LE(5)
                // - 1.
                Counted(t, WrapAdd(WrapAdd(Rnd(LE(5)), Percent(E(4), L)), E(3)));
                // One turn more for every four levels: level 8 gives 3 turns.
                e.TurnsLeft = WrapAdd(L / 4, 1);
                Plus(e, &TUnitStats::DEFENCE, WrapNeg(LE(6)));
                t.AddAfterEffect(e);
                break;
            case 20: {
                if (KindOf(t) != ukHuman && KindOf(t) != 2) return;
                // Remembers the sum so that the caster can be healed by exactly what this one unit
                // added to it.
                const int32_t before = DamageSum;
                Counted(t, LE(1));
                t.AddMorale(WrapDiv(WrapMul(L, E(4)), -100));
                C.AddHitPoints(WrapSub(DamageSum, before));
                e.TurnsLeft = WrapAdd(LE(5), 1);
                Plus(e, &TUnitStats::ATTACK, WrapNeg(Percent(E(2), L)));
                Plus(e, &TUnitStats::COUNTERATTACK, WrapNeg(Percent(E(3), L)));
                t.AddAfterEffect(e);
                break;
            }
            case 22:
                t.AddMana(WrapSub(ts.ManaMax(), ts.MANA));
                // The full mana is paid for with all remaining action points.
                t.AddActionPoints(WrapNeg(t.Effective.ACTIONPOINTS));
                break;
            case 24:
                if (KindOf(t) == ukUndead) return;
                Counted(t, WrapDiv(WrapMul(WrapMul(4 - n, ts.DEFENCE), E(1)), 100));
                e.TurnsLeft = WrapAdd(L / 4, 1);
                ScaleTo(e, t, &TUnitStats::ATTACK, E(2));
                ScaleTo(e, t, &TUnitStats::COUNTERATTACK, E(2));
                t.AddAfterEffect(e);
                break;
            case 25:
                e.TurnsLeft = L;
                Plus(e, &TUnitStats::SIGHT, LE(1));
                t.AddAfterEffect(e);
                break;
            case 27:
                t.AddMorale(WrapDiv(WrapMul(L, E(1)), -100));
                Plus(e, &TUnitStats::ATTACK, WrapNeg(WrapAdd(LE(3), E(2))));
                Plus(e, &TUnitStats::COUNTERATTACK, WrapNeg(WrapAdd(Percent(E(5), L), E(4))));
                Plus(e, &TUnitStats::ACTIONPOINTS, Percent(E(6), L));
                t.AddAfterEffect(e);
                break;
            case 29:
                if (!Contest(WrapMul(A, E(1)), t, WrapMul(ts.DEFENCE, E(2)))) return;
                t.AddActionPoints(WrapDiv(WrapMul(L, E(3)), -100));
                Counted(t, LE(4));
                break;
            case 30:
                if (!Contest(WrapMul(A, E(1)), t, WrapMul(ts.MORALE, E(2)))) return;
                // Written into the base stats, so unlike an after-effect it has no turns to run
                // out. UpdateStats must follow before the lines below read the effective values.
                t.Base.ACTIONPOINTS = Saturate16(Percent(ts.ACTIONPOINTS, E(3)));
                t.UpdateStats(true);
                t.AddMana(Percent(t.Effective.ManaMax(), E(4)));
                t.AddHitPoints(LE(5));
                t.AddMorale(Percent(t.Effective.LEVEL, E(6)));
                break;
            case 31:
                if (!Contest(Percent(M, E(1)), t, Percent(E(2), ts.MORALE))) return;
                // Caster morale of 50 is the neutral point: level 10, morale 70 and E(4) of 20 add
                // 10 x 20 x 20 / 100 = 40, while morale 30 takes 40 away.
                Uncounted(t, WrapAdd(LE(3), WrapDiv(WrapMul(WrapMul(L, WrapSub(M, 50)), E(4)), 100)));
                break;
            case 32:
                t.AddActionPoints(Percent(ts.LEVEL, E(1)));
                t.AddMana(Percent(t.Effective.ManaMax(), E(2)));
                t.AddHitPoints(LE(3));
                // Pulls morale towards 50, so a unit above 50 loses some.
                t.AddMorale(Percent(E(4), WrapSub(50, t.Effective.MORALE)));
                break;
            case 34: {
                if (!Contest(Percent(E(1), A), t, Percent(E(2), ts.MORALE))) return;
                // Worked out before the mana is taken, since ts would show the reduced amount
                // afterwards. Mana 20, level 5 and E(3) of 10 give 10.
                const int32_t d = WrapDiv(WrapMul(WrapMul(ts.MANA, L), E(3)), 100);
                t.AddMana(WrapNeg(d));
                C.AddMana(d);
                break;
            }
            case 35:
                t.AddActionPoints(WrapSub(Percent(ts.ACTIONPOINTS, E(3)), ts.ACTIONPOINTS));
                e.TurnsLeft = WrapAdd(L / 4, 1);
                Plus(e, &TUnitStats::DEFENCE, WrapAdd(LE(2), E(1)));
                t.AddAfterEffect(e);
                break;
            case 38:
                e.TurnsLeft = E(3);
                Plus(e, &TUnitStats::SIGHT, WrapAdd(Percent(E(2), L), E(1)));
                t.AddAfterEffect(e);
                break;
            case 39:
                e.TurnsLeft = LE(5);
                Plus(e, &TUnitStats::COUNTERATTACK, 3);
                Plus(e, &TUnitStats::ATTACK, 3);
                Plus(e, &TUnitStats::ACTIONPOINTS, E(1));
                SetTo(e, t, &TUnitStats::SIGHT, E(2));
                ScaleTo(e, t, &TUnitStats::HITPOINTS, E(3));
                ScaleTo(e, t, &TUnitStats::MORALE, E(4));
                t.AddAfterEffect(e);
                break;
            case 40:
            case 41:
            case 42: {
                const int32_t d = SpellBlow(t);
                // A blow that did not get through also leaves no lasting effect.
                if (d <= 0) return;
                Counted(t, d);
                if (id == 41) {
                    e.TurnsLeft = WrapAdd(LE(5), E(4));
                    Plus(e, &TUnitStats::DEFENCE, WrapNeg(Percent(E(3), L)));
                    t.AddAfterEffect(e);
                } else if (id == 42) {
                    e.TurnsLeft = WrapAdd(LE(6), E(5));
                    Plus(e, &TUnitStats::ATTACK, WrapNeg(Percent(E(3), L)));
                    Plus(e, &TUnitStats::COUNTERATTACK, WrapNeg(Percent(E(4), L)));
                    t.AddAfterEffect(e);
                }
                break;
            }
            case 44:
                // Measured against the maximum, not against the points the unit has left.
                Plus(e, &TUnitStats::ACTIONPOINTS, WrapSub(E(2), ts.ActionPointsMax()));
                SetTo(e, t, &TUnitStats::DEFENCE, E(3));
                t.AddAfterEffect(e);
                break;
            case 51:
                if (!Contest(Percent(E(1), A), t, Percent(E(2), ts.DEFENCE))) return;
                e.TurnsLeft = WrapAdd(LE(1), 1);
                for (TStat f : {&TUnitStats::ATTACK, &TUnitStats::COUNTERATTACK, &TUnitStats::DEFENCE})
                    Plus(e, f, WrapNeg(3 - n));
                t.AddAfterEffect(e);
                break;
            case 52:
                if (!Contest(Percent(A, E(1)), t, Percent(E(2), ts.DEFENCE))) return;
                // Sets the current points to E(3). ScaleTo below reads the stat after this change,
                // so the lasting modifier is a share of the new value.
                t.AddActionPoints(WrapSub(E(3), ts.ACTIONPOINTS));
                e.TurnsLeft = WrapAdd(LE(5), 1);
                ScaleTo(e, t, &TUnitStats::ACTIONPOINTS, E(4));
                t.AddAfterEffect(e);
                break;
            case 53:
                if (!Contest(Percent(A, E(1)), t, Percent(E(2), ts.DEFENCE))) return;
                // E(3) is a plain factor here, not a percentage; the product less the present
                // points is the change.
                t.AddActionPoints(WrapSub(WrapMul(ts.ACTIONPOINTS, E(3)), ts.ACTIONPOINTS));
                Counted(t, WrapMul(4 - n, WrapAdd(L, E(4))));
                break;
            case 54:
                // Tests the bits of ukUndead, so a kind that combines them with others passes as
                // well, unlike the equality tests above.
                if ((KindOf(t) & ukUndead) != ukUndead) return;
                t.AddHitPoints(WrapDiv(WrapMul(WrapMul(L, E(1)), 4 - n), 100));
                break;
            case 57:
                if (!Contest(Percent(A, E(1)), t, Percent(E(2), ts.DEFENCE))) return;
                Counted(t, WrapAdd(WrapAdd(Rnd(LE(5)), Percent(E(4), L)), E(3)));
                e.TurnsLeft = WrapAdd(L / 4, 1);
                Plus(e, &TUnitStats::ATTACK, WrapNeg(LE(6)));
                Plus(e, &TUnitStats::COUNTERATTACK, WrapNeg(Percent(E(7), L)));
                t.AddAfterEffect(e);
                // Only noted here, because pushing the group must wait until all its units have
                // been dealt with.
                hit = true;
                break;
            case 58:
                e.TurnsLeft = WrapAdd(LE(3), 1);
                SetTo(e, t, &TUnitStats::SIGHT, E(1));
                Plus(e, &TUnitStats::DEFENCE, E(2));
                t.AddAfterEffect(e);
                break;
            case 60: Counted(t, WrapAdd(WrapAdd(Rnd(LE(3)), Percent(E(2), L)), E(1))); break;
            // A spell without a case changes nothing, and Happened stays false.
            default: return;
        }
        Happened = true;
    });
    // What a side sees follows from its units' SIGHT, so it is worked out anew once after the
    // loop.
    switch (id) {
        case 13:
        case 16:
        case 25:
        case 38:
        case 58: UpdateTargetSight(); break;
        case 57:
            if (hit) PushBack();
            break;
        default: break;
    }
}

void TMapCast::AreaSpell() {
    const int32_t id = Id();
    const TPlayer* casterPlayer = CG.GetPlayer();
    // Reaches every group in the block, the caster's own included; what sets friend and foe apart
    // is left to the individual spell. As in GroupSpell, a return means the unit was not affected.
    ForEachBlockUnit(AreaSpellReach(id), [&](TUnit& t, TGroup& group, int32_t dx, int32_t dy, int32_t np) {
        const TUnitStats& ts = t.Effective;
        TAfterEffect e = NewEffect(1);
        switch (id) {
            case 7: {
                const int32_t m = Ring(dx, dy, E(1), E(2), E(3));
                // Larger groups are moved more: three units, level 5 and m of 20 give 3 x 5 x 20 /
                // 100 = 3.
                const int32_t change = WrapDiv(WrapMul(WrapMul(np, L), m), 100);
                const uint8_t rel = casterPlayer ? casterPlayer->GetRelation(t.GetPlayer()) : uint8_t{prNone};
                if (rel == prSelf || rel == prAllied) {
                    // Friends have to pass the contest as well to gain morale. Units of other
                    // relations leave without a draw.
                    if (Immune(t) || !Contest(WrapAdd(M, 1), t, ts.MORALE)) return;
                    t.AddMorale(change);
                } else if (rel == prEnemy) {
                    if (Immune(t) || !Contest(WrapAdd(M, 1), t, ts.MORALE)) return;
                    t.AddMorale(WrapNeg(change));
                } else {
                    return;
                }
                break;
            }
            case 8:
            case 45: {
                if (Immune(t)) return;
                const int32_t m1 = Ring(dx, dy, E(1), E(2), E(3)), m2 = Ring(dx, dy, E(4), E(5), E(6));
                t.AddActionPoints(WrapSub(Percent(ts.ACTIONPOINTS, m1), ts.ACTIONPOINTS));
                // Crowded squares suffer less per unit: with m2 of 50 and level 5, a lone unit
                // takes 7 x 50 / 100 = 3 and one of three takes 2.
                Counted(t, WrapDiv(WrapMul(m2, WrapSub(WrapAdd(L, 3), np)), 100));
                break;
            }
            case 18: {
                const int32_t m1 = Ring(dx, dy, E(1), E(2), E(3)), m2 = Ring(dx, dy, E(4), E(5), E(6));
                const int32_t m3 = Ring(dx, dy, E(7), E(8), E(9));
                t.AddActionPoints(WrapSub(Percent(m3, t.Effective.ACTIONPOINTS), t.Effective.ACTIONPOINTS));
                // m1 is the percentage of hit points that remains, so the damage is the rest. This
                // spell has no immunity test.
                Counted(t, WrapSub(t.Effective.HITPOINTS, Percent(m1, t.Effective.HITPOINTS)));
                Plus(e, &TUnitStats::DEFENCE, WrapNeg(m2));
                ScaleTo(e, t, &TUnitStats::COUNTERATTACK, m3);
                t.AddAfterEffect(e);
                break;
            }
            case 19: {
                if (Immune(t) || !Contest(WrapMul(S19(dx, dy), L), t, ts.DEFENCE)) return;
                const int32_t m1 = Star(dx, dy, E(1), E(4), E(2), E(3), E(5));
                const int32_t m2 = Star(dx, dy, E(6), E(9), E(7), E(8), E(10));
                // Drawn after the contest and only for units that lost it. At level 5 the draw and
                // the level together give 5 to 14 on top of m1.
                Counted(t, WrapAdd(WrapAdd(Rnd(WrapMul(2, L)), m1), L));
                ScaleTo(e, t, &TUnitStats::COUNTERATTACK, m2);
                t.AddAfterEffect(e);
                break;
            }
            case 26: {
                if (Immune(t)) return;
                // The values are passed in falling order here, while spell 37 passes its own in
                // rising order.
                const int32_t m1 = Block(dx, dy, E(4), E(3), E(2)), m2 = Block(dx, dy, E(7), E(6), E(5));
                Plus(e, &TUnitStats::DEFENCE, WrapAdd(LE(1), m1));
                Plus(e, &TUnitStats::ATTACK, WrapNeg(m2));
                Plus(e, &TUnitStats::COUNTERATTACK, WrapNeg(m2));
                t.AddAfterEffect(e);
                break;
            }
            case 37: {
                // Without a caster's player the relation is prNone, which is neither neutral nor
                // enemy, so the unit is treated like a friend.
                const uint8_t rel = casterPlayer ? casterPlayer->GetRelationToGroup(&group) : uint8_t{prNone};
                if (Immune(t) || rel == prNeutral) return;
                const int32_t m = Block(dx, dy, E(2), E(3), E(4));
                // Caster morale well below 50 can make this negative, and the spell then works the
                // other way round for both sides.
                const int32_t q = WrapSub(WrapAdd(Percent(np, E(1)), M), 50);
                const int32_t v = Percent(m, q);
                e.TurnsLeft = E(5);
                Plus(e, &TUnitStats::MORALE, rel == prEnemy ? WrapNeg(v) : v);
                t.AddAfterEffect(e);
                break;
            }
            case 46:
                if (Immune(t)) return;
                t.AddMorale(E(1));
                break;
            case 55: {
                if (Immune(t) || KindOf(t) == ukUndead) return;
                if (!Contest(WrapMul(S55P(dx, dy), A), t, WrapMul(S55R(dx, dy), ts.DEFENCE))) return;
                // The new attack is (9 - share) tenths of the old one: ATTACK 20 with a share of 2
                // becomes 14, a modifier of -6. Even with a share of 0 a tenth is lost.
                Plus(e, &TUnitStats::ATTACK,
                     WrapSub(WrapDiv(WrapMul(ts.ATTACK, WrapSub(9, Percent(E(1), L))),
                                     10),
                             ts.ATTACK));
                Plus(e, &TUnitStats::COUNTERATTACK,
                     WrapSub(WrapDiv(WrapMul(ts.COUNTERATTACK, WrapSub(9, Percent(E(2), L))), 10), ts.COUNTERATTACK));
                t.AddAfterEffect(e);
                // Read after the effect has been added and kept, since both parts of the damage
                // formula need the same value.
                const int32_t hp = t.Effective.HITPOINTS;
                Counted(t, WrapSub(hp, WrapDiv(WrapMul(hp, WrapSub(9, LE(3))), 10)));
                break;
            }
            default: return;
        }
        Happened = true;
    });
}

// Spell 48: G thrown to a random free square within the caster's level.
void TMapCast::Throw() {
    if (!G) return;
    // Picks evenly with a single draw: the first walk counts the free squares, the second stops at
    // number k. Both walks must visit the squares in the same order with nothing moved in between.
    int32_t count = 0;
    ForEachSquareInRadius(S, X, Y, L, [&](int32_t sx, int32_t sy) {
        if (S.IsSquareFree(sx, sy)) ++count;
    });
    // With no free square no number is drawn, and the group stays on its own square.
    const int32_t k = Rnd(count);
    int32_t tx = X, ty = Y, seen = 0;
    ForEachSquareInRadius(S, X, Y, L, [&](int32_t sx, int32_t sy) {
        if (!S.IsSquareFree(sx, sy)) return;
        // Compares before counting up, so k = 2 takes the third free square.
        if (seen++ == k) {
            tx = sx;
            ty = sy;
        }
    });
    // The damage falls whether or not the group finds another square.
    ForEachUnit([&](TUnit& t) { Counted(t, Percent(t.Effective.DEFENCE, E(1))); });
    S.MoveMapObject(S.IndexOfMapObject(G), int16_t(tx * kSquareSize + kSquareSize / 2),
                    int16_t(ty * kSquareSize + kSquareSize / 2));
    // The seen flag is every machine's: it follows the side on turn's fog.
    const TPlayer* onTurn = S.GetPlayerOnTurn();
    if (!onTurn || !onTurn->Fog || onTurn->Fog->GetState(tx, ty, fsUnknown) != fsVisible) {
        // The group has come down where the side on turn cannot see it, or there is no fog to ask,
        // so it counts as unseen and is marked for redrawing.
        G->Seen = 0;
        G->RedrawFlag = 1;
    }
    Happened = true;
}

// Spell 33: the caster's side learns the squares around the target.
void TMapCast::Reveal() {
    // At level 8 the radius is half of E(1); with a positive E(2) each level below that takes
    // something off.
    const int32_t r = WrapDiv(WrapSub(E(1), Percent(E(2), WrapSub(8, L))), 2);
    // The animation reads the radius from the shared record.
    if (Data2::GlobalData)
        for (TSpellPrototype& record : Data2::GlobalData->SpellPrototypes)
            if (record.ID == Spell.ID) record.E10 = Low16Of(r);
    TPlayer* player = CG.GetPlayer();
    // Set before the fog is looked at: the spell counts as worked even for a group without a
    // player or fog.
    Happened = true;
    if (!player || !player->Fog) return;
    TArea area;
    ForEachSquareInRadius(S, X, Y, r, [&](int32_t sx, int32_t sy) { area.AddSquare(int16_t(sx), int16_t(sy)); });
    // Only unknown squares are raised to seen; those already seen or visible keep their state.
    for (const TField& f : area.Fields)
        if (player->Fog->GetState(f.X, f.Y, fsVisible) == fsUnknown) player->Fog->SetState(f.X, f.Y, fsSeen);
    S.RefreshSight(player);
}

// The target square can take one more unit: on the map, and what stands
// under its centre is not a full group.
bool TMapCast::CanTakeUnitAt() const {
    if (!S.IsSquareOnMap(X, Y)) return false;
    const int32_t hit = S.HitTest(X * kSquareSize + kSquareSize / 2, Y * kSquareSize + kSquareSize / 2);
    // An object that is not a group gives null here and does not stand in the way.
    const auto* group = hit >= 0 ? dynamic_cast<const TGroup*>(S.MapObjects[hit]) : nullptr;
    return !group || group->GetUnitCount() < kGroupSlots;
}

void TMapCast::Place(std::unique_ptr<TUnit> unit) {
    // The unit must be complete by now, with stats, effects and ID, because it enters the scenario
    // with this call.
    S.PlaceUnitAt(unit.get(), X * kSquareSize + kSquareSize / 2, Y * kSquareSize + kSquareSize / 2, CG.Owner, true,
                  true, true);
    // The scenario has the unit from here on. Giving up ownership only after the call means the
    // unit is freed if placing it throws.
    unit.release();
    CG.UpdateOwnerSight();
}

void TMapCast::Summon(int32_t prototypeId, int32_t level, bool temporary, bool takeId) {
    const TUnitPrototype* prototype = FindUnitPrototype(prototypeId);
    // An unknown prototype ends the spell without effect, and Happened stays false.
    if (!prototype) return;
    auto unit = std::make_unique<TUnit>();
    unit->InitFromPrototype(prototype);
    // Taken before the level is applied, so a temporary unit lives on its prototype's hit points.
    // The 1000 makes up for the base of -1000 set below.
    const int32_t life = WrapAdd(unit->Effective.HITPOINTS, 1000);
    TUnitStats& b = unit->Base;
    // The level has to stand first, as the level values, the experience and the spells learned are
    // all derived from it.
    b.LEVEL = Low16Of(level);
    b.ComputeLevelValues();
    b.SetExperienceForLevel();
    b.SetNormalMorale(GameRule(Data2::NormalMorale));
    b.LearnSpellsForLevel(RequiredLevelOf);
    // Takes its draws for temporary units too, although their hit points are overwritten right
    // after.
    b.Randomize(State);
    if (temporary) {
        // The unit lives only through its effect: with 30 hit points it has -1000 + 1030 = 30.
        // Once the effect is gone, the base of -1000 remains and it is dead.
        b.HITPOINTS = b.HITPOINTSBASE = -1000;
        // A caster at the required level gets one turn, and one more for each level above: level 6
        // with a spell of level 4 gives 3 turns.
        TAfterEffect e = NewEffect(WrapAdd(WrapSub(L, SpellLevel()), 1));
        Plus(e, &TUnitStats::HITPOINTS, life);
        Plus(e, &TUnitStats::HITPOINTSBASE, life);
        unit->AfterEffects.push_back(e);
    }
    // Comes after all changes to base and effects, since the effective stats are worked out from
    // both.
    unit->UpdateStats(true);
    if (takeId) unit->ID = S.NextObjectId();
    Place(std::move(unit));
    Happened = true;
}

// Spell 28: a copy of the caster for a few turns.
void TMapCast::CopyCaster() {
    auto unit = std::make_unique<TUnit>();
    unit->InitFromPrototype(C.Prototype);
    TUnitStats& b = unit->Base;
    // The caster's effective stats become the copy's base, so bonuses the caster has at this
    // moment are built in.
    b = C.Effective;
    b.SetNormalMorale(GameRule(Data2::NormalMorale));
    // The copy can neither cast nor use skills, whatever the caster knows.
    b.SkillsAllowed = b.SkillsKnown = b.SpellsAllowed = b.SpellsKnown = 0;
    b.MANA = 0;
    b.HITPOINTS = b.HITPOINTSBASE = -1000;
    unit->ID = S.NextObjectId();
    unit->Hero = 0;
    TAfterEffect e = NewEffect(WrapAdd(WrapSub(L, SpellLevel()), 1));
    // Starts from the caster's present hit points, so a wounded caster gets a wounded copy. The
    // -1000 base ends it as in Summon.
    Plus(e, &TUnitStats::HITPOINTS, WrapAdd(C.Effective.HITPOINTS, 1000));
    Plus(e, &TUnitStats::HITPOINTSBASE, WrapAdd(C.Effective.HITPOINTSBASE, 1000));
    unit->AfterEffects.push_back(e);
    unit->UpdateStats(true);
    Place(std::move(unit));
    Happened = true;
}

// Spell 56: images of the caster until G holds three units.
void TMapCast::Images() {
    // G was looked up before the cast, so on an empty square the count starts at 0 and up to
    // kGroupSlots images appear. The square is tested again for each one, since every image placed
    // fills it further.
    for (int32_t m = UnitCount(); m < kGroupSlots && CanTakeUnitAt(); ++m) {
        auto unit = std::make_unique<TUnit>();
        unit->InitFromPrototype(C.Prototype);
        SetImageBase(unit->Base, C.Effective);
        unit->Base.Randomize(State);
        unit->UpdateStats(true);
        TAfterEffect e = NewEffect(4);
        // The hit point values travel in the effect, so they last only as long as its turns do.
        e.Modifiers.HITPOINTS = C.Effective.HITPOINTS;
        e.Modifiers.HITPOINTSBASE = C.Effective.HITPOINTSBASE;
        e.Modifiers.HITPOINTSDELTA = C.Effective.HITPOINTSDELTA;
        e.Modifiers.HITPOINTSEVERY = Low16Of(WrapSub(C.Effective.HITPOINTSEVERY, 1));
        unit->AddAfterEffect(e);
        unit->ID = S.NextObjectId();
        unit->Hero = 0;
        Place(std::move(unit));
        Happened = true;
    }
}

void TMapCast::Run() {
    const int32_t id = Id();
    switch (id) {
        // Area spells are sorted out first because they look for groups on the squares around the
        // target themselves and do not depend on G.
        case 7: case 8: case 18: case 19: case 26: case 37: case 45: case 46: case 55:
            AreaSpell();
            return;
        case 21:
            // Never off the map, whatever the command named.
            if (!S.IsSquareOnMap(X, Y)) return;
            S.MoveMapObject(S.IndexOfMapObject(&CG), int16_t(X * kSquareSize + kSquareSize / 2),
                            int16_t(Y * kSquareSize + kSquareSize / 2));
            // The group now sees from its new square, so its side's sight is worked out after the
            // move.
            CG.UpdateOwnerSight();
            Happened = true;
            return;
        case 48: Throw(); return;
        case 33: Reveal(); return;
        case 23: {
            // Tested before the draw, so a full square leaves the random sequence untouched.
            if (!CanTakeUnitAt()) return;
            const int32_t prototype = NextRandom(State) % 2 == 0 ? E(1) : E(2);
            // Half the caster's level, rounded down, so level 7 gives 3. This unit is permanent.
            Summon(prototype, L / 2, false, true);
            return;
        }
        case 47:
        case 50:
            if (CanTakeUnitAt()) Summon(E(2), LE(1), true, true);
            return;
        case 59:
        case 61:
            // The level is E(1) itself and not a share of the caster's. Only 59 takes a new object
            // ID; the unit of 61 keeps the one it was made with.
            if (CanTakeUnitAt()) Summon(E(2), E(1), true, id == 59);
            return;
        case 28:
            if (CanTakeUnitAt()) CopyCaster();
            return;
        case 56: Images(); return;
        default:
            if (id >= kFirstMapSpell && id <= kLastMapSpell) GroupSpell();
            return;
    }
}

// The radius within which observers learn of the spell; -1 none.
int32_t NotificationRadius(int32_t spellId) {
    switch (spellId) {
        case 7: case 8: case 18: case 19: case 45: case 55: return 2;
        case 26: case 38: case 46: return 1;
        case 13: case 16: case 21: case 33: case 36: case 58: return -1;
        default: return 0;
    }
}

}  // namespace

// Runs the cast, then rewards the caster, tells observers and only then clears away the dead. The
// rewards and the notice read units that CheckDeaths may remove, so that order has to stay.
TMapSpellOutcome ApplySpellEffect(TScenario& scenario, TGroup& casterGroup, int32_t slot, int32_t spellId, int32_t x,
                                  int32_t y, DPFrame::TRandomState& state) {
    TMapSpellOutcome outcome;
    // Bad slots, empty slots and IDs outside the map spells return the untouched outcome, before
    // any draw is made.
    if (slot < 0 || slot >= kGroupSlots || !casterGroup.Units[slot]) return outcome;
    const TSpellPrototype* spell = FindSpellPrototype(spellId);
    if (!spell || spellId < kFirstMapSpell || spellId > kLastMapSpell) return outcome;
    TUnit& caster = *casterGroup.Units[slot];
    // Noted before the cast, since spell 21 moves the caster's own group and the notice needs the
    // square it was cast from.
    const int32_t cgx = casterGroup.SquareX(), cgy = casterGroup.SquareY();
    TMapCast cast{scenario, casterGroup, caster, *spell, x, y, scenario.FindGroupAt(x, y, nullptr), state,
                  caster.Effective.LEVEL, caster.Effective.MORALE, caster.Effective.ATTACK};
    cast.Run();

    if (cast.Happened) {
        caster.AddExperience(spell->CastingExperience, spell->RequiredLevel);
        // DamageSum holds only counted damage, so spells that wound through Uncounted earn nothing
        // here.
        caster.AddExperience(WrapMul(cast.DamageSum, GameRule(Data2::ExperiencePerDamageDealt)), spell->RequiredLevel);
        const TPlayer* casterPlayer = casterGroup.GetPlayer();
        // Finds the kills by looking for dead enemy units on the whole map. This works because
        // they keep their slots until CheckDeaths; dead units of the caster's own side or of
        // neutral ones bring no reward.
        for (TMapObject* object : scenario.MapObjects) {
            auto* group = dynamic_cast<TGroup*>(object);
            if (!group || !casterPlayer || casterPlayer->GetRelationToGroup(group) != prEnemy) continue;
            for (TUnit* victim : group->Units) {
                if (!victim || !victim->IsDead()) continue;
                const TUnitStats& v = victim->Effective;
                // For a victim of level 4 with a step of 10 and a base of 25 this is 3 x 10 + 25 =
                // 55.
                caster.AddExperience(WrapAdd(WrapMul(v.LEVEL - 1, v.KillExperienceStep), v.KillExperienceBase),
                                     v.LEVEL);
                caster.GainMoraleForKill(*victim);
                victim->SpreadMoraleLoss();
            }
        }
    } else if (scenario.ViewingPlayer && scenario.ViewingPlayer->IsObjectVisible(&casterGroup)) {
        // Depends on who is watching this machine, so it must touch neither game state nor the
        // random state.
        outcome.FailureSound = true;
        if (Data2::GlobalData) PlaySample(Data2::GlobalData->PreloadedSounds[kFailureSound], GameSettings.SFXVolume);
    }
    outcome.Happened = cast.Happened;

    // Sent even when the spell had no effect, as the cast itself can be seen.
    if (const int32_t radius = NotificationRadius(spellId); radius >= 0)
        NotifySpellSeen(scenario, radius, spellId, caster.ID, Low16Of(cgx), Low16Of(cgy), x, y);
    // From here on the caster and its group may be gone, so neither is read again without the test
    // below.
    scenario.CheckDeaths();
    // Spells move and make groups: the grid and the caster's reach anew.
    if (scenario.IndexOfMapObject(&casterGroup) >= 0) {
        // The occupancy grid has to be current before the move range is computed.
        scenario.RefreshOccupancy();
        scenario.ComputeMoveRange(casterGroup.SquareX(), casterGroup.SquareY(), casterGroup);
    }
    return outcome;
}

}  // namespace GameData
