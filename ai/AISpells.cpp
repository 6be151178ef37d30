// The map spells a computer side casts with its active group: each routine
// takes a copy of its own short list, shuffles it lightly, and tries the
// spells in list order for every unit of the group, casting the first that
// the spell rules allow at the target and that would change something
// there. Composite routines chain the simple ones; the searches find the
// friends to support and the squares where enemies crowd.
//
// Every cast is a command and its wait, during which groups may go: the
// caster is looked up again after each cast and targets are held by ID.
#include <algorithm>
#include <climits>
#include <functional>
#include <vector>

#include "ai/AIHandler.h"
#include "ai/AISimulation.h"
#include "rules/MapSpells.h"
#include "world/Group.h"
#include "world/Player.h"
#include "world/Scenario.h"
#include "world/Unit.h"

namespace AIHandler {
namespace {

using GameData::TGroup;
using TRoutine = TAIHandler::TSpellRoutine;

struct TStoredList {
    TRoutine Routine;
    std::vector<int32_t> Spells;
    double SwapProbability;
};

// The lists, in stored order.
const TStoredList kSpellLists[] = {
    {TRoutine::Fighter, {6, 39}, 0.1},
    {TRoutine::Guard, {2, 39}, 0.1},
    {TRoutine::Protection, {44, 49, 11, 26, 35, 58, 15, 2}, 0.3},
    {TRoutine::ActionPoint, {4}, 0.1},
    {TRoutine::Morale, {7, 37, 46, 3}, 0.1},
    {TRoutine::Healing, {12, 54, 1}, 0.1},
    {TRoutine::March, {38, 25}, 0.1},
    {TRoutine::Harm, {9, 24, 57, 55, 42, 29, 51, 27, 13}, 0.1},
    {TRoutine::Strike, {17, 41, 51}, 0.1},
    {TRoutine::Combat, {52, 30, 45, 53, 29, 14}, 0.1},
    {TRoutine::Spell27, {27}, 0.1},
    {TRoutine::Area, {19, 18, 45, 55}, 0.3},
    {TRoutine::Simulated, {kSimulatedSpells.begin(), kSimulatedSpells.end()}, 0.0},  // never shuffled
    {TRoutine::Sight, {16, 13}, 0.01},
    {TRoutine::Summon, {61, 47, 28, 23, 50}, 0.1},
};

constexpr int32_t kHarm55 = 55, kHarm27 = 27, kHarm9 = 9, kFighter39 = 39, kMorale7 = 7, kCombat45 = 45;
constexpr int32_t kFriendRadius = 2;   // area spells spare friends this near the target
constexpr int32_t kCrowdRadius = 2;
constexpr int32_t kMaxSummons = 3;
constexpr int32_t kGoodMorale = 59, kLowMorale = 30, kShakenMorale = 50, kFearfulMorale = 41;
constexpr int32_t kNoAttack = 1000;    // totals of ATTACK or DEFENCE from here on never count

// The least HP below that many tenths of the weakest unit's level maximum,
// in 64 bits (an empty group's least HP is the largest int).
bool LeastHitPointsBelow(const TGroup& group, int64_t tenths) {
    return int64_t(group.GetMinHitPoints()) * 10 < tenths * group.GetWeakestMaxHitPoints();
}

// The caster, looked up afresh.
TGroup* Caster(const TAIHandler& ai) { return ai.Player ? ai.Player->GetActiveGroup() : nullptr; }

uint32_t IdOf(const Data::TDataObject* object) { return object ? object->ID : 0; }

// How a list routine casts: the square, looked up before each attempt
// (false ends the routine: its target is gone); whether an entry is crossed
// out before its attempt, and once cast; whether a cast ends the routine.
struct TListCast {
    std::function<bool(int32_t& x, int32_t& y)> Square;
    std::function<bool(int32_t spell)> CrossOut;
    std::function<bool(int32_t spell)> CrossOutCast;
    std::function<bool(int32_t spell)> Stop;
};

// The copied list shuffled, then for each occupied slot of the caster and
// each entry in list order the conditions and the cast. Ends with what was
// cast when the caster or the target is gone.
bool CastFromList(TAIHandler& ai, TRoutine routine, const TListCast& how) {
    TAIHandler::TSpellList list = TAIHandler::CopySpellList(routine);
    ai.ShuffleSpells(list.Spells, list.SwapProbability);
    bool cast = false;
    for (int32_t slot = 0; slot < GameData::kGroupSlots; ++slot)
        for (int32_t& spell : list.Spells) {
            const TGroup* caster = Caster(ai);
            int32_t x = 0, y = 0;
            if (!caster || !how.Square(x, y)) return cast;
            if (!caster->Units[slot]) break;
            if (spell != 0 && how.CrossOut && how.CrossOut(spell)) spell = 0;
            const int32_t tried = spell;
            if (!ai.TryCastSpell(slot, tried, x, y)) continue;
            cast = true;
            if (how.CrossOutCast && how.CrossOutCast(tried)) spell = 0;
            if (how.Stop(tried)) return true;
        }
    return cast;
}

// Before an attempt: whether the entry is crossed out, with the target as
// it stands now. After a cast: whether the routine ends, with the target as
// it stands now (null once gone).
using TCrossOut = std::function<bool(int32_t spell, const TGroup& target)>;
using TStop = std::function<bool(int32_t spell, const TGroup* target)>;

// A simple routine at a group, held by ID across the casts.
bool CastAtGroup(TAIHandler& ai, const TGroup* target, TRoutine routine, const TCrossOut& crossOut, bool crossOutCast,
                 const TStop& stop) {
    if (!target) return false;
    const uint32_t id = target->ID;
    auto t = [&ai, id] { return ai.Scenario->FindGroupById(id); };
    TListCast how;
    how.Square = [t](int32_t& x, int32_t& y) {
        const TGroup* g = t();
        if (!g) return false;
        x = g->SquareX();
        y = g->SquareY();
        return true;
    };
    // Asked right after Square found the target.
    if (crossOut) how.CrossOut = [t, crossOut](int32_t spell) { return crossOut(spell, *t()); };
    how.CrossOutCast = [crossOutCast](int32_t) { return crossOutCast; };
    how.Stop = [t, stop](int32_t spell) { return stop(spell, t()); };
    return CastFromList(ai, routine, how);
}

// The first unit of the caster that may casts the spell at the square.
bool FirstUnitCasts(TAIHandler& ai, int32_t spell, int32_t x, int32_t y) {
    for (int32_t slot = 0; slot < GameData::kGroupSlots; ++slot) {
        const TGroup* caster = Caster(ai);
        if (!caster) return false;
        if (caster->Units[slot] && ai.TryCastSpell(slot, spell, x, y)) return true;
    }
    return false;
}

// Spell 27 takes hold only on a group with action points to lose.
bool TooFewActionPointsFor27(int32_t spell, const TGroup& t) {
    return spell == kHarm27 && int64_t(t.GetUnitCount()) * 10 >= t.GetActionPoints();
}

bool Gone(int32_t, const TGroup* t) { return t == nullptr; }

}  // namespace

// ---- lists ----

TAIHandler::TSpellList TAIHandler::CopySpellList(TSpellRoutine routine) {
    for (const TStoredList& stored : kSpellLists)
        if (stored.Routine == routine) return {stored.Spells, stored.SwapProbability};
    return {};
}

void TAIHandler::ShuffleSpells(std::span<int32_t> list, double probability) {
    for (size_t i = 0; i + 1 < list.size(); ++i)
        if (Draw() < probability) std::swap(list[i], list[i + 1]);
}

// ---- simple routines ----

namespace {

// Spell 39 waits for a group that is hale and in good heart.
bool Spell39Unfit(int32_t spell, const TGroup& t) {
    if (spell != kFighter39) return false;
    if (LeastHitPointsBelow(t, 7)) return true;
    return t.GetMinMorale() <= kShakenMorale;
}

bool StopAtOnce(int32_t, const TGroup*) { return true; }

}  // namespace

bool TAIHandler::CastFighterSpells(const TGroup* on) {
    return CastAtGroup(*this, on, TSpellRoutine::Fighter, Spell39Unfit, true, StopAtOnce);
}

bool TAIHandler::CastGuardSpells(const TGroup* on) {
    return CastAtGroup(*this, on, TSpellRoutine::Guard, Spell39Unfit, true, StopAtOnce);
}

bool TAIHandler::CastProtectionSpells(const TGroup* on) {
    return CastAtGroup(*this, on, TSpellRoutine::Protection, {}, true, StopAtOnce);
}

bool TAIHandler::CastMarchSpells(const TGroup* own) {
    return CastAtGroup(*this, own, TSpellRoutine::March, {}, true, StopAtOnce);
}

bool TAIHandler::CastActionPointSpell(const TGroup* own) {
    return CastAtGroup(*this, own, TSpellRoutine::ActionPoint, {}, false, StopAtOnce);
}

bool TAIHandler::CastMoraleSpells(const TGroup* on) {
    return CastAtGroup(
        *this, on, TSpellRoutine::Morale,
        [](int32_t spell, const TGroup& t) { return spell == kMorale7 && t.GetMinMorale() >= kShakenMorale; }, true,
        [](int32_t, const TGroup* t) { return !t || t->GetMinMorale() > kGoodMorale; });
}

bool TAIHandler::CastHealingSpells(const TGroup* on) {
    // Not crossed out: the next unit may cast the same spell again.
    return CastAtGroup(*this, on, TSpellRoutine::Healing, {}, false,
                       [](int32_t, const TGroup* t) { return !t || !LeastHitPointsBelow(*t, 8); });
}

bool TAIHandler::CastHarmSpells(const TGroup* enemy) {
    return CastAtGroup(
        *this, enemy, TSpellRoutine::Harm,
        [this](int32_t spell, const TGroup& t) {
            if (spell == kHarm55) return !IsNoFriendNear(t.SquareX(), t.SquareY(), kFriendRadius);
            return TooFewActionPointsFor27(spell, t);
        },
        true, [](int32_t spell, const TGroup* t) { return !t || spell == kHarm9; });
}

bool TAIHandler::CastStrikeSpells(const TGroup* enemy) {
    return CastAtGroup(*this, enemy, TSpellRoutine::Strike, {}, true, Gone);
}

bool TAIHandler::CastCombatSpells(const TGroup* enemy) {
    return CastAtGroup(
        *this, enemy, TSpellRoutine::Combat,
        [this](int32_t spell, const TGroup& t) {
            return spell == kCombat45 && !IsNoFriendNear(t.SquareX(), t.SquareY(), kFriendRadius);
        },
        true, Gone);
}

bool TAIHandler::CastSpell27(const TGroup* enemy) {
    return CastAtGroup(*this, enemy, TSpellRoutine::Spell27, TooFewActionPointsFor27, true, Gone);
}

bool TAIHandler::CastSightSpells(const TGroup* on) {
    if (on && on->GetMaxSight() <= 1) return true;
    return CastAtGroup(*this, on, TSpellRoutine::Sight, {}, true, StopAtOnce);
}

// ---- routines at a square ----

namespace {

TListCast AtSquare(int32_t x, int32_t y) {
    TListCast how;
    how.Square = [x, y](int32_t& sx, int32_t& sy) {
        sx = x;
        sy = y;
        return true;
    };
    return how;
}

}  // namespace

bool TAIHandler::CastAreaSpells(int32_t x, int32_t y) {
    TListCast how = AtSquare(x, y);
    how.CrossOutCast = [](int32_t spell) { return spell == kHarm55; };
    how.Stop = [this, x, y](int32_t) {
        int32_t count = 0;
        return !CountEnemiesNear(x, y, kCrowdRadius, count);
    };
    return CastFromList(*this, TSpellRoutine::Area, how);
}

bool TAIHandler::CastSummonSpells(const TGroup*, int32_t& x, int32_t& y) {
    const TGroup* caster = Caster(*this);
    if (!caster) return false;
    int32_t sx = caster->SquareX(), sy = caster->SquareY();
    if (!Approach(sx, sy)) return false;
    x = sx;
    y = sy;
    int32_t summoned = 0;
    TListCast how = AtSquare(sx, sy);
    how.Stop = [&summoned](int32_t) { return ++summoned == kMaxSummons; };
    return CastFromList(*this, TSpellRoutine::Summon, how);
}

bool TAIHandler::CastSpell33(int32_t x, int32_t y) { return FirstUnitCasts(*this, 33, x, y); }

bool TAIHandler::CastSpell36(const TGroup* enemy) {
    constexpr int32_t kSpell = 36;
    const uint32_t enemyId = IdOf(enemy);
    auto E = [this, enemyId] { return Scenario->FindGroupById(enemyId); };
    if (!E() || !Caster(*this)) return false;
    const int32_t x = E()->SquareX(), y = E()->SquareY();
    // Some unit may cast it there (and, with `useful`, it would take hold).
    auto anyUnit = [&](bool useful) {
        for (int32_t slot = 0; slot < GameData::kGroupSlots; ++slot)
            if (GameData::CanCastSpellAt(*Scenario, slot, kSpell, x, y) &&
                (!useful || GameData::SpellHasEffectAt(*Scenario, slot, kSpell, x, y)))
                return true;
        return false;
    };
    if (!anyUnit(false)) return false;
    if (!anyUnit(true)) {
        // A steady caster first unsettles a fearful enemy, then steadies itself.
        const TGroup* s = Caster(*this);
        if (!(s && E() && s->GetMinMorale() > kGoodMorale && E()->GetMaxMorale() < kFearfulMorale && CastSpell27(E())))
            return false;
        if (!anyUnit(true) && !CastMoraleSpells(Caster(*this))) return false;
    }
    return FirstUnitCasts(*this, kSpell, x, y);
}

// ---- composites ----

bool TAIHandler::SupportGroup(const TGroup* own, const TGroup* enemy) {
    const uint32_t friendId = IdOf(own), enemyId = IdOf(enemy);
    auto F = [this, friendId] { return Scenario->FindGroupById(friendId); };
    auto E = [this, enemyId] { return Scenario->FindGroupById(enemyId); };
    bool r = false;
    if (F() && F()->CanAnyAttack()) r = CastFighterSpells(F());
    if (!r && F() && E() && E()->GetAvailableCounterAttackDamage(*F()) >= F()->GetTotalHitPoints() / 4 &&
        IsEnemyNear(E()->SquareX(), E()->SquareY(), 2))
        r = CastProtectionSpells(F());
    if (!F() || F()->GetMinMorale() > kLowMorale) return r;
    return r || CastMoraleSpells(F());
}

bool TAIHandler::SupportWoundedGroup(const TGroup* own, const TGroup*) {
    const uint32_t friendId = IdOf(own);
    auto F = [this, friendId] { return Scenario->FindGroupById(friendId); };
    const bool protectFirst = Draw() >= 0.5;
    bool r = F() && F()->GetMinHitPoints() < F()->GetWeakestMaxHitPoints() / 2 && CastHealingSpells(F());
    if (protectFirst) {
        r = r || CastProtectionSpells(F());
        r = r || CastGuardSpells(F());
    } else {
        r = r || CastGuardSpells(F());
        r = r || CastProtectionSpells(F());
    }
    if (!F() || F()->GetMinMorale() > kLowMorale) return r;
    return r || CastMoraleSpells(F());
}

bool TAIHandler::AttackWithSpells(const TGroup* own, const TGroup* enemy) {
    const uint32_t ownId = IdOf(own), enemyId = IdOf(enemy);
    auto O = [this, ownId] { return Scenario->FindGroupById(ownId); };
    auto E = [this, enemyId] { return Scenario->FindGroupById(enemyId); };
    bool r = CastStrikeSpells(E());
    if (!E()) return r;
    r = r || CastSpell27(E());
    if (!r && O() && E() && E()->GetAvailableCounterAttackDamage(*O()) >= O()->GetTotalHitPoints() / 5)
        r = CastHarmSpells(E());
    if (!E() || !E()->CanAnyAttack()) return r;
    return r || CastCombatSpells(E());
}

bool TAIHandler::AttackWithAllSpells(const TGroup* own, const TGroup* enemy) {
    const uint32_t ownId = IdOf(own), enemyId = IdOf(enemy);
    auto O = [this, ownId] { return Scenario->FindGroupById(ownId); };
    auto E = [this, enemyId] { return Scenario->FindGroupById(enemyId); };
    if (!E()) return false;
    // Where no crowd of enemies stands nothing is cast at an area.
    int32_t x = 0, y = 0;
    bool r = FindCrowdedSquare(E()->SquareX(), E()->SquareY(), kCrowdRadius, x, y) && CastAreaSpells(x, y);
    if (!E()) return r;
    if (Draw() < 0.5) r = r || AttackWithSpells(O(), E());
    if (!E()) return r;
    r = r || CastSimulatedSpells(E());
    if (!E()) return r;
    return r || AttackWithSpells(O(), E());
}

bool TAIHandler::SupportEngagedFriend(const TGroup* enemy, const Data::TObjectList<TAIUnit>& records) {
    const TGroup* s = Caster(*this);
    if (!s) return false;
    const TGroup* f = FindWeakestAttackerNearEnemy(records, s->SquareX(), s->SquareY(), int32_t(s->GetMaxLevel()) + 2);
    return f && SupportGroup(f, enemy);
}

bool TAIHandler::SupportWeakFriend(const TGroup* enemy, const Data::TObjectList<TAIUnit>& records) {
    const bool woundedFirst = Draw() >= 0.5;
    const TGroup* s = Caster(*this);
    if (!s) return false;
    const int32_t x = s->SquareX(), y = s->SquareY(), reach = int32_t(s->GetMaxLevel()) + 2;
    const TGroup* f = woundedFirst ? FindMostWoundedGroup(records, x, y, reach) : FindWeakestDefenderNearEnemy(records, x, y, reach);
    if (!f) f = woundedFirst ? FindWeakestDefenderNearEnemy(records, x, y, reach) : FindMostWoundedGroup(records, x, y, reach);
    return f && SupportWoundedGroup(f, enemy);
}

// ---- searches ----

namespace {

// Calls judge for the group of each record whose unit stands in one within
// reach of (x, y), but not on (x, y) itself; the last group judge took.
template <class Judge>
const TGroup* PickRecordGroup(const Data::TObjectList<TAIUnit>& records, int32_t x, int32_t y, int32_t reach,
                              Judge judge) {
    const TGroup* best = nullptr;
    for (const TAIUnit* record : records) {
        const GameData::TUnit* unit = record->Fitness->GetUnit();
        const TGroup* group = unit ? unit->GetGroup() : nullptr;
        if (!group || (group->SquareX() == x && group->SquareY() == y)) continue;
        if (!TAIHandler::IsInBox(group->SquareX(), group->SquareY(), x, y, reach)) continue;
        if (judge(*group)) best = group;
    }
    return best;
}

// Calls visit for every group on the map whose square lies in the box;
// stops when it answers false.
template <class Visit>
void ForEachGroupInBox(const GameData::TScenario& scenario, int32_t x, int32_t y, int32_t r, Visit visit) {
    for (const GameData::TMapObject* object : scenario.MapObjects) {
        const auto* group = dynamic_cast<const TGroup*>(object);
        if (!group || !scenario.IsSquareOnMap(group->SquareX(), group->SquareY())) continue;
        if (TAIHandler::IsInBox(group->SquareX(), group->SquareY(), x, y, r) && !visit(*group)) return;
    }
}

bool IsFriendly(uint8_t relation) { return relation == GameData::prSelf || relation == GameData::prAllied; }

}  // namespace

const TGroup* TAIHandler::FindMostWoundedGroup(const Data::TObjectList<TAIUnit>& records, int32_t x, int32_t y,
                                               int32_t reach) const {
    int64_t most = 0;
    return PickRecordGroup(records, x, y, reach, [&most](const TGroup& g) {
        const int64_t loss = int64_t(g.GetTotalMaxHitPoints()) - g.GetTotalHitPoints();
        if (loss <= most) return false;
        most = loss;
        return true;
    });
}

const TGroup* TAIHandler::FindWeakestAttackerNearEnemy(const Data::TObjectList<TAIUnit>& records, int32_t x, int32_t y,
                                                       int32_t reach) const {
    int32_t least = kNoAttack;
    return PickRecordGroup(records, x, y, reach, [this, &least](const TGroup& g) {
        if (g.GetTotalAttack() >= least || !IsEnemyNear(g.SquareX(), g.SquareY(), 2)) return false;
        least = g.GetTotalAttack();
        return true;
    });
}

const TGroup* TAIHandler::FindWeakestDefenderNearEnemy(const Data::TObjectList<TAIUnit>& records, int32_t x, int32_t y,
                                                       int32_t reach) const {
    int32_t least = kNoAttack;
    return PickRecordGroup(records, x, y, reach, [this, &least](const TGroup& g) {
        if (g.GetTotalDefence() >= least || !IsEnemyNear(g.SquareX(), g.SquareY(), 2)) return false;
        least = g.GetTotalDefence();
        return true;
    });
}

bool TAIHandler::IsNoFriendNear(int32_t x, int32_t y, int32_t r) const {
    bool none = true;
    ForEachGroupInBox(*Scenario, x, y, r, [this, &none](const TGroup& g) {
        none = !IsFriendly(Player->GetRelationToGroup(&g));
        return none;
    });
    return none;
}

bool TAIHandler::CountEnemiesNear(int32_t x, int32_t y, int32_t r, int32_t& count) const {
    count = 0;
    bool friendly = false;
    ForEachGroupInBox(*Scenario, x, y, r, [this, &count, &friendly](const TGroup& g) {
        const uint8_t relation = Player->GetRelationToGroup(&g);
        if (IsFriendly(relation)) {
            friendly = true;
            return false;
        }
        if (relation == GameData::prEnemy) ++count;
        return true;
    });
    if (friendly) count = 0;
    return !friendly && int64_t(count) >= 2 * int64_t(r);
}

bool TAIHandler::FindCrowdedSquare(int32_t x, int32_t y, int32_t r, int32_t& outX, int32_t& outY) const {
    int32_t best = 0;
    bool found = false;
    auto test = [&](int64_t cx, int64_t cy) {
        if (cx < INT32_MIN || cx > INT32_MAX || cy < INT32_MIN || cy > INT32_MAX) return;
        int32_t count = 0;
        if (!CountEnemiesNear(int32_t(cx), int32_t(cy), r, count) || count <= best) return;
        best = count;
        outX = int32_t(cx);
        outY = int32_t(cy);
        found = true;
    };
    for (int64_t i = 0; i <= 2; ++i)
        for (int64_t j = 0; j <= 2; ++j) test(int64_t(x) + i, int64_t(y) + j);
    for (int64_t i = 1; i <= 2; ++i)
        for (int64_t j = 1; j <= 2; ++j) test(int64_t(x) - i, int64_t(y) - j);
    return found;
}

}  // namespace AIHandler
