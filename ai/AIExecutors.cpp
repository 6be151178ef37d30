// What a computer side does with a combined task: attack a group, hold or
// defend an area, guard or follow a unit, take and keep a city; the
// engagement of one group against another; the searches around a square and
// the threat map. The selected group is looked up again after every command,
// and groups are held by ID across them.
#include <algorithm>
#include <climits>
#include <functional>
#include <memory>

#include "ai/AIHandler.h"
#include "engine/DPFrame/Random.h"
#include "world/City.h"
#include "world/Fog.h"
#include "world/Group.h"
#include "world/Player.h"
#include "world/Scenario.h"
#include "world/Unit.h"

namespace AIHandler {
namespace {

using GameData::TCity;
using GameData::TGroup;
using GameData::TUnit;

constexpr int32_t kMoveReserve = 10;
constexpr int32_t kSightedKind = 3;  // a foreign group spotted
// GetThreat returns this for squares outside the grid. It is also the starting value of the
// retreat search, which looks for something strictly lower, so such squares are not chosen.
constexpr int32_t kNoThreat = 1000;
constexpr int32_t kFewNotifications = 4;
constexpr int32_t kLowActionPoints = 15;
constexpr int32_t kLowMorale = 30, kShakenMorale = 50;
constexpr int32_t kManaReserve = 20;
constexpr int32_t kRowPlacesPerRow = GameData::kRowPlaces;

// Null both for a unit that no longer exists and for one outside any group, such as a unit in a
// city.
TGroup* GroupOf(const TAIUnit* record) {
    const TUnit* unit = record->Fitness->GetUnit();
    return unit ? unit->GetGroup() : nullptr;
}

uint32_t IdOf(const Data::TDataObject* object) { return object ? object->ID : 0; }

// Priority below 75, or 75 and a draw below one half.
bool Presses(TAIHandler& ai, int32_t priority, int32_t threshold) {
    // The draw is taken only on a tie, so the random state advances only then. With threshold 75,
    // priority 74 is always true, 75 is true half the time and 76 is false.
    return priority < threshold || (priority == threshold && ai.Draw() < 0.5);
}

// A task made for one step of an executor: it lists records without
// marking them busy and is gone when the step ends.
struct TTemporaryTask {
    TTemporaryTask(TAIHandler& handler, int32_t type, int32_t priority)
        : Handler(handler), Task(std::make_unique<TAITask>()) {
        Task->Init(&handler, true);
        Task->Header->Type = type;
        Task->Priority = priority;
    }
    // This body runs before Task is destroyed, so the handler drops the header while it still
    // exists. Records given to AddValidRecords point at that header.
    ~TTemporaryTask() { Handler.ForgetHeader(Task->Header.get()); }
    TTemporaryTask(const TTemporaryTask&) = delete;
    TTemporaryTask& operator=(const TTemporaryTask&) = delete;

    // Besides listing the records this redirects their CurrentHeader to the temporary header,
    // which adding to Task->Units directly does not do.
    void AddValidRecords(const TAITask& from) {
        for (TAIUnit* record : from.Units)
            if (record->IsValid()) {
                Task->Units.Add(record);
                record->Fitness->CurrentHeader = Task->Header.get();
            }
    }
    void SetField(int32_t x, int32_t y, int32_t radius) {
        TAITarget& target = *Task->Header->Target;
        target.Kind = atField;
        target.X = x;
        target.Y = y;
        target.Radius = radius;
        target.SetObject(nullptr);
    }

    TAIHandler& Handler;
    std::unique_ptr<TAITask> Task;
};

// Valid records of the task whose units stand in a group.
void PoolOf(const TAITask& task, Data::TObjectList<TAIUnit>& pool) {
    // Units inside cities have no group and are left out, which is why the executors call
    // ExitCities before they build a pool.
    pool.Clear();
    for (TAIUnit* record : task.Units)
        if (record->IsValid() && GroupOf(record)) pool.Add(record);
}

// Clamps in 64 bits before narrowing, so a sum beyond the 32-bit range ends at a bound instead of
// wrapping.
int32_t Clamp64(int64_t value, int64_t low, int64_t high) { return int32_t(std::clamp(value, low, high)); }

}  // namespace

// ---- draws and searches ----

int32_t TAIHandler::DrawInteger() { return DPFrame::NextRandom(DPFrame::AIRandomState); }

// The divisor is 2 to the power 31: an integer of 1073741824 gives 0.5, and any integer below
// 2147483648 gives a value in [0, 1).
double TAIHandler::Draw() { return double(uint32_t(DrawInteger())) * (1.0 / 2147483648.0); }

// Tests a square box with its edges included, not a circle: with r = 2 a square two columns and
// two rows away is inside. The 64-bit arguments keep the differences from overflowing.
bool TAIHandler::IsInBox(int64_t ax, int64_t ay, int64_t bx, int64_t by, int64_t r) {
    return (ax > bx ? ax - bx : bx - ax) <= r && (ay > by ? ay - by : by - ay) <= r;
}

// Takes enemy groups whether visible or not, unlike the searches below that look for a target.
bool TAIHandler::IsEnemyNear(int32_t x, int32_t y, int32_t r) const {
    for (const GameData::TMapObject* object : Scenario->MapObjects) {
        const auto* group = dynamic_cast<const TGroup*>(object);
        if (!group || !Scenario->IsSquareOnMap(group->SquareX(), group->SquareY())) continue;
        if (IsInBox(group->SquareX(), group->SquareY(), x, y, r) &&
            Player->GetRelationToGroup(group) == GameData::prEnemy)
            return true;
    }
    return false;
}

namespace {
// Units of the pool, in ID order, standing in a visible enemy group whose
// square is in the box; each group once, through its first such unit.
template <class Judge>
const TUnit* BestEnemyUnitNear(const TAIHandler& ai, int32_t x, int32_t y, int32_t r, Judge judge) {
    // A group enters this list only after passing the relation, visibility and box tests, just
    // before it is judged, so a group of three units is judged once.
    std::vector<const TGroup*> seen;
    const TUnit* best = nullptr;
    for (const TUnit* unit : ai.Scenario->Units.List) {
        const TGroup* group = unit->GetGroup();
        if (!group || std::find(seen.begin(), seen.end(), group) != seen.end()) continue;
        if (ai.Player->GetRelationToGroup(group) != GameData::prEnemy || !ai.Player->IsObjectVisible(group)) continue;
        if (!TAIHandler::IsInBox(group->SquareX(), group->SquareY(), x, y, r)) continue;
        seen.push_back(group);
        // The judge keeps the best value so far and accepts only an improvement, so the last
        // accepted unit is the best one and the earlier group wins a tie.
        if (judge(*group)) best = unit;
    }
    return best;
}
}  // namespace

const TUnit* TAIHandler::FindWeakestEnemyNear(int32_t x, int32_t y, int32_t r) const {
    // Also the upper limit: a group with a total defence of 1000 or more is never returned, and
    // the result can be null even with enemies in the box.
    int32_t least = 1000;
    return BestEnemyUnitNear(*this, x, y, r, [&least](const TGroup& group) {
        if (group.GetTotalDefence() >= least) return false;
        least = group.GetTotalDefence();
        return true;
    });
}

const TUnit* TAIHandler::FindBestTargetNear(const TAIUnit* record, int32_t r) const {
    const TGroup* own = GroupOf(record);
    int32_t x, y;
    if (!own || !GetUnitSquare(record->Fitness->GetUnit(), x, y)) return nullptr;
    // Starting at 0 leaves out groups that the record's group could not damage at all. Damages of
    // 5, 9 and 9 give the second group.
    int32_t most = 0;
    return BestEnemyUnitNear(*this, x, y, r, [&most, own](const TGroup& group) {
        const int32_t a = own->GetAvailableAttackDamage(group);
        if (a <= most) return false;
        most = a;
        return true;
    });
}

// A direct attack by the selected group is tested first; otherwise the answer is whether Approach
// succeeds for the enemy's square. With no selected group only the second test is left.
bool TAIHandler::CanReachGroup(const TGroup& enemy) {
    const TGroup* selected = Player->GetSelectedGroup();
    if (selected && Scenario->CanAttackGroup(enemy, *selected)) return true;
    int32_t x = enemy.SquareX(), y = enemy.SquareY();
    return Approach(x, y);
}

// Picks the deployable square in the box nearest to the selected group, not to x, y, and moves
// there.
bool TAIHandler::MoveToDeployableSquare(int32_t x, int32_t y, int32_t r) {
    const TGroup* selected = Player->GetSelectedGroup();
    if (!selected) return false;
    const int64_t sx = selected->SquareX(), sy = selected->SquareY();
    int64_t bestD = -1;
    int32_t bx = 0, by = 0;
    // The box is cut to the map in 64 bits, so a large radius or a centre near the edge gives no
    // invalid squares. For y = 1 and r = 3 the rows start at 0.
    const int64_t low = std::max<int64_t>(0, int64_t(y) - r), high = std::min<int64_t>(Scenario->Height - 1, int64_t(y) + r);
    const int64_t left = std::max<int64_t>(0, int64_t(x) - r), right = std::min<int64_t>(Scenario->Width - 1, int64_t(x) + r);
    for (int64_t yy = low; yy <= high; ++yy)
        for (int64_t xx = left; xx <= right; ++xx) {
            if (!selected->CanDeployAt(int32_t(xx), int32_t(yy))) continue;
            const int64_t d = (xx - sx) * (xx - sx) + (yy - sy) * (yy - sy);
            // Squared distances give the same order as real ones. On a tie the first square found
            // stays, rows from the top and each row from the left.
            if (bestD < 0 || d < bestD) {
                bestD = d;
                bx = int32_t(xx);
                by = int32_t(yy);
            }
        }
    if (bestD < 0) return false;
    // Only a completed move counts; a move that was interrupted or ran out of points returns
    // false, and the callers then do not deploy.
    return MoveToSquare(bx, by, true, 0, false) == GameData::crDone;
}

// ---- threat map ----

void TAIHandler::BuildThreatMap() {
    // One source is added per enemy unit, not per group, so a group of three weighs three times as
    // much on the squares it reaches.
    std::vector<TThreatSource> sources;
    for (const TUnit* unit : Scenario->Units.List) {
        const TGroup* group = unit->GetGroup();
        if (!group || Player->GetRelationToGroup(group) != GameData::prEnemy) continue;
        sources.push_back({group->SquareX(), group->SquareY(), group->GetActionPoints()});
    }
    // The old grid is reused only when neither the cost layers nor any source's square or action
    // points have changed. The check of the layers is itself skipped if nothing was posted since
    // the last one.
    if (FillCacheEnabled) {
        if (!layersChecked_) CheckFillLayers();
        if (threatBuilt_ && threatLayersChanges_ == layersChanges_ && sources == threatSources_) return;
    }
    std::fill(ThreatGrid.begin(), ThreatGrid.end(), 0);
    const int64_t width = std::min<int64_t>(GridWidth, Scenario->Width);
    const int64_t height = std::min<int64_t>(GridHeight, Scenario->Height);
    const TThreatSource* filled = nullptr;
    for (const TThreatSource& source : sources) {
        // Compares with the previous source only, so equal sources share a distance fill when they
        // follow each other in the unit list; otherwise the fill is made again.
        const int32_t ap = source.ActionPoints;
        // The units of one group share its fill.
        if (!filled || !(*filled == source)) Scenario->ComputeDistanceMap(source.X, source.Y, Player, ap);
        filled = &source;
        // Every step costs at least 1: the squares reached below ap lie
        // fewer than ap squares away.
        const int64_t reach = int64_t(ap) - 1;
        // With 30 action points the loop covers at most 29 squares to each side, cut to the part
        // of the map that the grid holds.
        const int64_t left = std::max<int64_t>(0, source.X - reach);
        const int64_t right = std::min<int64_t>(width - 1, source.X + reach);
        const int64_t top = std::max<int64_t>(0, source.Y - reach);
        const int64_t bottom = std::min<int64_t>(height - 1, source.Y + reach);
        for (int64_t x = left; x <= right; ++x)
            for (int64_t y = top; y <= bottom; ++y) {
                const int64_t d = Scenario->GetDistance(int32_t(x), int32_t(y));
                if (d >= ap) continue;  // unreached squares hold the limit
                // Adds about a tenth of the points left on arrival. With 30 points, a distance of
                // 0 adds 34 / 10 = 3, 24 adds 1 and 25 adds 0, so the last five points of reach
                // leave no threat.
                ThreatGrid[size_t(x) * size_t(GridHeight) + size_t(y)] +=
                    Clamp64((int64_t(ap) - d + 4) / 10, INT32_MIN, INT32_MAX);
            }
    }
    threatSources_ = std::move(sources);
    threatLayersChanges_ = layersChanges_;
    // With the cache switched off the grid is never marked as built, so switching it on later
    // forces one full build.
    threatBuilt_ = FillCacheEnabled;
}

int32_t TAIHandler::GetThreat(int32_t x, int32_t y) const {
    // The answer for a square outside the grid is high rather than zero, so the callers' tests for
    // no threat fail there.
    if (x < 0 || y < 0 || x >= GridWidth || y >= GridHeight) return kNoThreat;
    return ThreatGrid[size_t(x) * size_t(GridHeight) + size_t(y)];
}

// ---- engagement ----

bool TAIHandler::Engage(const Data::TObjectList<TAIUnit>& records, const TGroup* enemy, TAITask& task) {
    // The selected group and the enemy are fetched anew at each use, because any spell or move may
    // remove either. A pointer kept across a command could point to a freed group.
    auto S = [this] { return Player->GetSelectedGroup(); };
    // The lambdas read this ID by reference: when step 5 changes it, the later steps and the
    // returned value are about the new enemy.
    uint32_t enemyId = IdOf(enemy);
    auto E = [this, &enemyId] { return Scenario->FindGroupById(enemyId); };
    auto gone = [&] { return E() == nullptr; };
    // Without a selected group or an enemy nothing is done, and the result only says whether the
    // enemy is missing.
    if (!S() || !E()) return gone();
    // 1. The acting record and the measures.
    const TAIUnit* acting = nullptr;
    // The first unit with stay mark 0, one that would move, acts for the group. A unit without an
    // AI record is passed over and the search goes on.
    for (int i = 0; i < GameData::kGroupSlots && !acting; ++i)
        if (const TUnit* unit = S()->Units[i]; unit && S()->StayMarks[i] == 0) acting = FindAIUnitById(unit->ID);
    // Both measures are taken before any spell and are not refreshed; the choice of branch in step
    // 6 rests on them.
    const int32_t a = S()->GetAvailableAttackDamage(*E());
    const int32_t power = S()->GetTotalMana() + S()->GetTotalKnownSpells();
    // 2.
    bool reach = CanReachGroup(*E());
    // The box grows with the group's highest level: level 3 counts an enemy up to 5 squares away
    // on both axes as near.
    const bool near = IsInBox(E()->SquareX(), E()->SquareY(), S()->SquareX(), S()->SquareY(), int64_t(S()->GetMaxLevel()) + 2);
    // 3, 4.
    if (S() && S()->GetMinHitPoints() < S()->GetWeakestMaxHitPoints() / 2) CastHealingSpells(S());
    // Morale below 30 is treated in any case; from 30 to 49 only near the enemy and on a draw
    // below 0.6. The draw comes before the test for near, so it is used up even far away.
    if (S() && (S()->GetMinMorale() < kLowMorale || (S()->GetMinMorale() < kShakenMorale && Draw() < 0.6 && near)))
        CastMoraleSpells(S());
    if (!S()) return gone();
    // 5. Nothing to reach: the weakest enemy around.
    if (!reach && !near) {
        // The replacement is treated as reachable without another CanReachGroup call. Since near
        // remains false, step 6 is skipped and the attack follows at once.
        if (const TUnit* weakest = FindWeakestEnemyNear(S()->SquareX(), S()->SquareY(), 4)) {
            enemyId = weakest->GetGroup()->ID;
            reach = true;
        }
    }
    // 6.
    bool retreat = false;
    // The branches run from strong to weak: the attack takes a third of the enemy's hit points,
    // the group deals more than it receives, spells are the only advantage, and last neither
    // spells nor strength.
    if (near && E()) {
        const int32_t hp = E()->GetTotalHitPoints();
        const int32_t c = E()->GetAvailableCounterAttackDamage(*S());
        if (a >= hp / 3 && power > 0 && reach) {
            if (Draw() < 0.5 && CastSpell36(E())) return true;
            // Stays true only with a 40 percent chance, and then only if the acting unit is more
            // than 2 away or cannot be measured. A deployed group casts regardless of it.
            bool far = true;  // a record that is not there counts as far
            if (Draw() < 0.4) {
                int32_t x, y;
                if (acting && E() && GetUnitSquare(acting->Fitness->GetUnit(), x, y))
                    far = Distance(x, y, E()->SquareX(), E()->SquareY()) > 2;
            } else {
                far = false;
            }
            if (far || (S() && S()->DeployState == GameData::dsDeployed)) {
                // The draw decides which kind of spell is tried first; the other is cast only if
                // the first one fails.
                if (Draw() >= 0.5) {
                    if (!CastStrikeSpells(E())) CastSimulatedSpells(E());
                } else if (!CastSimulatedSpells(E())) {
                    CastStrikeSpells(E());
                }
            }
        } else if (c < a && power > 0 && reach) {
            // A successful cast ends the engagement with true, without the attack and the closing
            // spells.
            if (CastSpell36(E())) return true;
            if (Draw() >= 0.7) {
                if (!SupportGroup(S(), E())) AttackWithAllSpells(S(), E());
            } else if (!AttackWithAllSpells(S(), E())) {
                SupportGroup(S(), E());
            }
        } else if (power > 0) {
            if (CastSpell36(E())) return true;
            int32_t sx, sy;
            if (Draw() >= 0.5) {
                SupportEngagedFriend(E(), records);
                AttackWithAllSpells(S(), E());
                // The attack spells just before may have destroyed the enemy or the caster, so the
                // enemy is checked again before help is sought.
                if (E()) SupportWeakFriend(E(), records);
                CastSummonSpells(S(), sx, sy);
            } else {
                AttackWithAllSpells(S(), E());
                CastSummonSpells(S(), sx, sy);
                if (E() && !SupportEngagedFriend(E(), records)) SupportWeakFriend(E(), records);
            }
            // Compares the damages anew after the spells. Below priority 75 the group stays away
            // if the enemy still strikes back at least as hard as it is hit; from 75 on it attacks
            // anyway.
            if (reach && task.Priority < 75 && (!E() || !S() || E()->GetAvailableCounterAttackDamage(*S()) >=
                                                                    S()->GetAvailableAttackDamage(*E())))
                reach = false;
        } else if (a < c && reach) {
            // Reached only without spell power, by a group that would receive more than it deals.
            // Priority 60 gives up the attack but does not retreat, 49 does both, and 50 retreats
            // half the time.
            if (Presses(*this, task.Priority, 75)) reach = false;
            if (Presses(*this, task.Priority, 50)) {
                retreat = true;
                reach = false;
            }
        }
    }
    bool actionPointSpell = false;
    // One action-point spell per engagement when the move lacked points.
    auto moreActionPoints = [&](int32_t m) {
        // The flag is set only after a successful cast, so the loops that use this get at most one
        // extra round from it.
        if (m != GameData::crNoActionPoints || actionPointSpell || !S()) return false;
        if (!CastActionPointSpell(S())) return false;
        actionPointSpell = true;
        return true;
    };
    // 7. Attack.
    if (reach && S()) {
        if (E()) {
            // A deployed group is packed before it is sent off; the retreat below does the same.
            if (S()->DeployState == GameData::dsDeployed) PostPackGroup(S());
            for (;;) {
                if (!E()) break;
                const int32_t m = MoveToAttack(E(), 1, true, kMoveReserve);
                if (!S()) break;
                if (m == GameData::crSpotted) RefreshTargets();
                const bool cast = moreActionPoints(m);
                // A sighting or a fresh supply of action points repeats the move. Any other result
                // means the attack took place or cannot go on.
                if (m != GameData::crSpotted && !cast) break;
            }
        }
        // With the enemy gone the group is cared for before returning. True is returned even if
        // the own group fell as well.
        if (!E()) {
            if (S() && S()->GetMinHitPoints() <= S()->GetWeakestMaxHitPoints() / 2) CastHealingSpells(S());
            if (S() && S()->GetMinMorale() < kLowMorale) CastMoraleSpells(S());
            return true;
        }
    } else if (retreat && S()) {
        // 8. To the first square of least threat within the group's reach.
        BuildThreatMap();
        const TGroup* s = S();
        const int32_t ap = s->GetActionPoints();
        // No square yet. The search accepts only a threat below 1000, and bx stays -1 if there is
        // none within the group's action points.
        int32_t best = kNoThreat, bx = -1, by = -1;
        for (int32_t y = 0; y < Scenario->Height; ++y)
            for (int32_t x = 0; x < Scenario->Width; ++x)
                if (Scenario->Paths.GetRange(x, y) <= ap && GetThreat(x, y) < best) {
                    best = GetThreat(x, y);
                    bx = x;
                    by = y;
                }
        if (bx >= 0) {
            if (s->DeployState == GameData::dsDeployed) PostPackGroup(s);
            for (;;) {
                const int32_t m = MoveToSquare(bx, by, true, 0, false);
                if (!S()) return false;
                if (m == GameData::crSpotted) RefreshTargets();
                // Unlike in the attack, a sighting does not repeat the move; it refreshes the
                // targets, and only a successful action-point spell goes round again.
                if (!moreActionPoints(m)) break;
            }
        }
    }
    // 9.
    const bool isGone = gone();
    // The outcome is taken before the closing spells, so these cannot change what the caller is
    // told.
    if (!S()) return isGone;
    if (S()->GetMinHitPoints() <= S()->GetWeakestMaxHitPoints() / 2) CastHealingSpells(S());
    if (S() && E() && near) CastProtectionSpells(S());
    if (S() && S()->GetMinMorale() < kLowMorale) CastMoraleSpells(S());
    return isGone;
}

// ---- executors ----

namespace {

// The guarded unit's group, when the outer task is a guard task with a
// valid target standing in one.
TGroup* GuardedGroup(TAITask* outer) {
    // A unit that has gone into a city also gives null, so it gets no support while it is there.
    if (!outer || outer->Header->Type != ttGuardUnit || !outer->Header->Target->IsValid()) return nullptr;
    const auto* unit = dynamic_cast<const TUnit*>(outer->Header->Target->GetObject());
    return unit ? unit->GetGroup() : nullptr;
}

}  // namespace

// The guard's support of its unit's group: healing below half its base
// hit points, protection and guard spells with an enemy within 3. False when
// no group is selected any more.
bool TAIHandler::SupportGuarded(TAITask* outer) {
    const TGroup* w = GuardedGroup(outer);
    // Having nobody to support is no failure: false is kept for the loss of the selected group,
    // which makes the caller drop this group.
    if (!w) return true;
    // The static cast relies on GuardedGroup, which has just found the target valid and of this
    // type.
    const auto* unit = static_cast<const TUnit*>(outer->Header->Target->GetObject());
    if (unit->Effective.HITPOINTS < unit->Effective.HITPOINTSBASE / 2) {
        CastHealingSpells(w);
        if (!Player->GetSelectedGroup()) return false;
    }
    // The healing spells were commands, so the guarded unit may have died or left its group; the
    // old pointer is not used again.
    w = GuardedGroup(outer);
    if (w && IsEnemyNear(w->SquareX(), w->SquareY(), 3)) {
        CastProtectionSpells(w);
        if (!Player->GetSelectedGroup()) return false;
        if ((w = GuardedGroup(outer)) != nullptr) {
            CastGuardSpells(w);
            if (!Player->GetSelectedGroup()) return false;
        }
    }
    return true;
}

// Returns 1 when the target is no longer valid or an engagement reports success, and 0 when the
// attack has to go on later.
int32_t TAIHandler::ExecuteAttackGroup(TAITask& task, TAITask* outer) {
    if (task.Units.Count() == 0) return 0;
    TAITarget& target = *task.Header->Target;
    if (!target.IsValid()) return 1;
    // Leaving the cities comes first, since only units standing in a group enter the pool.
    ExitCities(task.Units, nullptr, target.X, target.Y);
    Data::TObjectList<TAIUnit> pool{false};
    PoolOf(task, pool);
    if (!target.IsVisible()) {
        // To the last known square.
        TTemporaryTask hold(*this, ttHoldArea, task.Priority);
        hold.SetField(target.X, target.Y, 2);
        // Lists all records and leaves their CurrentHeader alone, unlike AddValidRecords.
        for (TAIUnit* record : task.Units) hold.Task->Units.Add(record);
        ExecuteHoldArea(*hold.Task, &task);
    }
    if (!target.IsValid()) return 1;
    // The march to the last known square did not bring the target into sight: the task stays open.
    if (!target.IsVisible()) return 0;
    // Records may have lost their unit or group during the march. Going backwards keeps the
    // indices still to be visited right after an extraction.
    for (int32_t i = pool.Count() - 1; i >= 0; --i)
        if (!pool[i]->IsValid() || !GroupOf(pool[i])) pool.Extract(i);
    auto byDistance = [&task](Data::TObjectList<TAIUnit>& records) {
        // Distances are stored before sorting, so each is worked out once and the comparison sees
        // fixed values.
        for (TAIUnit* record : records) record->Score = record->GetDistance(task);
        records.Sort([](const TAIUnit* x, const TAIUnit* y) { return x->Score < y->Score ? -1 : x->Score > y->Score ? 1 : 0; });
    };
    byDistance(pool);
    Data::TObjectList<TAIUnit> trio{false};
    while (NextGroupOfThree(pool, trio)) {
        byDistance(trio);
        // FormGroup works on a copy, so trio keeps its order by distance; better needs trio[0],
        // the nearest record, afterwards.
        Data::TObjectList<TAIUnit> copy{false};
        for (TAIUnit* record : trio) copy.Add(record);
        TGroup* formed = FormGroup(copy);
        ProcessNotifications();
        // Without a group to act with, this trio is given up and the next one tried.
        if (!formed || !Player->GetSelectedGroup() || !target.IsValid()) continue;
        // Kept as an ID because the support spells that follow are commands and may free the
        // target group.
        uint32_t targetId = IdOf(target.GetObject());
        if (!SupportGuarded(outer)) continue;
        if (!target.IsValid()) continue;
        const TGroup* s = Player->GetSelectedGroup();
        const TGroup* g = Scenario->FindGroupById(targetId);
        if (!s || !g) continue;
        // Looks for another enemy around the nearest record. With strong set, the group must do
        // more damage to it than to the target; otherwise an eighth of its hit points or 20 mana
        // is enough. In both cases it must be reachable.
        auto better = [&](int32_t reachBox, bool strong) -> const TGroup* {
            const TUnit* x = trio.Count() ? FindBestTargetNear(trio[0], reachBox) : nullptr;
            const TGroup* h = x ? x->GetGroup() : nullptr;
            if (!h) return nullptr;
            const bool fits = strong ? s->GetAvailableAttackDamage(*h) > s->GetAvailableAttackDamage(*g)
                                     : s->GetAvailableAttackDamage(*h) >= h->GetTotalHitPoints() / 8 ||
                                           s->GetTotalMana() >= kManaReserve;
            return fits && CanReachGroup(*h) ? h : nullptr;
        };
        // The group can hardly hurt the target: against 80 hit points this means a damage below 10
        // with mana below 20. From priority 100 on the target is kept even so.
        if (s->GetAvailableAttackDamage(*g) < g->GetTotalHitPoints() / 8 && s->GetTotalMana() < kManaReserve &&
            task.Priority < 100) {
            if (const TGroup* h = better(4, true)) targetId = h->ID;
        } else if ((Presses(*this, task.Priority, 75) &&
                    !IsInBox(g->SquareX(), g->SquareY(), s->SquareX(), s->SquareY(), 2)) ||
                   (task.Priority < 20 && Draw() < 0.1)) {
            // A chance target within 2 squares, considered when the real one is farther away than
            // that or, for priorities below 20, on one draw in ten.
            if (const TGroup* h = better(2, false)) targetId = h->ID;
        }
        // The outer task's priority decides how bold the engagement is, if there is one. When it
        // returns false the next trio takes its turn.
        if (!Engage(task.Units, Scenario->FindGroupById(targetId), outer ? *outer : task)) continue;
        return 1;
    }
    return 0;
}

// The formation loop: the task's units out of their cities (but `keep`),
// then each trio formed into one group, selected, for `act`.
void TAIHandler::ForEachFormedGroup(TAITask& task, const TCity* keep, int32_t x, int32_t y,
                                    const std::function<void()>& act) {
    // The order matters: units leave their cities first and then have a group, which PoolOf
    // requires. Units in the city given as keep are for ExitCities to spare.
    ExitCities(task.Units, keep, x, y);
    Data::TObjectList<TAIUnit> pool{false}, trio{false};
    PoolOf(task, pool);
    while (NextGroupOfThree(pool, trio)) {
        const TGroup* formed = FormGroup(trio);
        ProcessNotifications();
        // Notifications are processed before the selection is tested, so act can rely on a
        // selected group when it starts but must check again after its own commands.
        if (formed && Player->GetSelectedGroup()) act();
    }
}

// Hold area step 1 and the city's fights: while the weakest enemy within 2
// is clearly weaker, engage it.
void TAIHandler::FightNearbyEnemies(TAITask& task) {
    const TGroup* s = Player->GetSelectedGroup();
    const TUnit* x = s ? FindWeakestEnemyNear(s->SquareX(), s->SquareY(), 2) : nullptr;
    while (x && (s = Player->GetSelectedGroup()) != nullptr) {
        const TGroup* enemy = x->GetGroup();
        // The enemy's counterattack must be less than half of the own attack: against 10 it takes
        // 21, as 20 is not enough. The product is formed in 64 bits to avoid overflow.
        if (!(enemy->GetAvailableCounterAttackDamage(*s) * int64_t(2) < s->GetAvailableAttackDamage(*enemy))) break;
        // An enemy that survives ends the loop, so the same group is not attacked over and over.
        if (!Engage(task.Units, enemy, task) || !(s = Player->GetSelectedGroup())) break;
        x = FindWeakestEnemyNear(s->SquareX(), s->SquareY(), 2);
    }
}

int32_t TAIHandler::ExecuteHoldArea(TAITask& task, TAITask* outer) {
    if (task.Units.Count() == 0) return 0;
    const TAITarget& target = *task.Header->Target;
    // Widened to 64 bits so that adding or taking off the radius cannot overflow near the limits.
    const int64_t tx = target.X, ty = target.Y, r = target.Radius;
    ForEachFormedGroup(task, nullptr, target.X, target.Y, [&] {
        // 1. Clearly weaker enemies close by.
        if (Presses(*this, task.Priority, 75)) FightNearbyEnemies(task);
        const TGroup* s = Player->GetSelectedGroup();
        if (!s) return;
        // 2. The destination in [t - r, t + r - 1].
        int64_t dx = tx - r, dy = ty - r;
        // With radius 0 the destination is the target itself and no random number is used. For
        // target 10 and radius 2 the result lies between 8 and 11.
        if (2 * r > 0) {
            dx += uint32_t(DrawInteger()) % uint64_t(2 * r);
            dy += uint32_t(DrawInteger()) % uint64_t(2 * r);
        }
        const int32_t x = Clamp64(dx, 0, Scenario->Width - 1), y = Clamp64(dy, 0, Scenario->Height - 1);
        // True only when the side has a fog map and the drawn square has state 2 in it; without a
        // fog map the square counts as unseen.
        auto visible = [&] { return Player->Fog && Player->Fog->GetState(x, y, 0) == 2; };
        // 3. Spells for a march into the unknown.
        if (s->GetTotalMana() > 0) {
            const int32_t d = Distance(s->SquareX(), s->SquareY(), x, y);
            const int32_t ap = s->GetActionPoints();
            // With 20 action points this covers distances from 10 to 39: nearer goals need no help
            // and farther ones are too far for it.
            if (!visible() && d >= ap / 2 && int64_t(d) < int64_t(ap) * 2) {
                // Spell 33 is tried only for a hold task of its own with a real radius. If it was
                // not tried or failed, march spells follow half the time.
                const bool tried = r != 0 && !outer;
                if (!(tried && CastSpell33(x, y)) && Draw() < 0.5) CastMarchSpells(Player->GetSelectedGroup());
            }
            // The spells may have cost the group, so s is fetched again before the position is
            // read.
            if (!(s = Player->GetSelectedGroup())) return;
        }
        const bool inArea = IsInBox(s->SquareX(), s->SquareY(), tx, ty, r);
        if (outer && outer->Header->Type == ttDefendArea && inArea) {
            // 4. Dig in where nothing threatens, summon helpers.
            if (visible() && s->DeployState == GameData::dsPacked &&
                s->GetMinHitPoints() <= s->GetWeakestMaxHitPoints() / 3) {
                BuildThreatMap();
                // The threat is read at the drawn destination, not at the group's own square. If
                // the group cannot deploy where it stands, it first moves to a square in the area
                // where it can.
                if (GetThreat(x, y) == 0 && (s->CanDeploy() || MoveToDeployableSquare(target.X, target.Y, target.Radius)))
                    if ((s = Player->GetSelectedGroup()) != nullptr) PostDeployGroup(s);
                if (!(s = Player->GetSelectedGroup())) return;
            }
            // CastSummonSpells hands back the summoning square through these two, and
            // SteerSummoned then looks for the new group there.
            int32_t sx = 0, sy = 0;
            if (s->GetTotalMana() > 0 && s->DeployState == GameData::dsPacked && Draw() <= 0.4 &&
                CastSummonSpells(s, sx, sy))
                SteerSummoned(sx, sy);
            if (!(s = Player->GetSelectedGroup())) return;
        } else if (GuardedGroup(outer)) {
            // 5.
            if (!SupportGuarded(outer)) return;
            if (!(s = Player->GetSelectedGroup())) return;
        }
        // 6. Already there.
        if (IsInBox(s->SquareX(), s->SquareY(), tx, ty, r) && visible() &&
            (PlayerIndex() != 0 || (s->SquareX() == x && s->SquareY() == y)))
            return;
        // 7.
        int32_t destX = x, destY = y;
        // Another group stands on the square, so Approach has to succeed for it or this group
        // stays where it is.
        if (Scenario->FindGroupAt(destX, destY, nullptr) && !Approach(destX, destY)) return;
        // 8. The move loop.
        BuildThreatMap();
        if (s->DeployState == GameData::dsDeployed) PostPackGroup(s);
        // Allows one action-point spell for each formed group, so the move loop cannot go on for
        // ever by casting.
        bool actionPointSpell = false;
        for (;;) {
            s = Player->GetSelectedGroup();
            if (!s) break;
            // Player index 0 always moves without a reserve. The others keep 10 unless the step
            // they can reach now is free of threat; the probe uses ex and ey so that the real
            // destination is not changed.
            int32_t reserve = 0;
            if (PlayerIndex() != 0) {
                reserve = kMoveReserve;
                int32_t ex = destX, ey = destY;
                const bool inRange = Scenario->IsInRange(ex, ey);
                if ((inRange || Approach(ex, ey)) && Scenario->FindStepWithinReach(ex, ey, *s, ex, ey) &&
                    GetThreat(ex, ey) == 0)
                    reserve = 0;
            }
            const int32_t m = MoveToSquare(destX, destY, true, reserve, false);
            if (!(s = Player->GetSelectedGroup())) break;
            // Only a hold task of its own buys action points; a march made for another task ends
            // here when the points are used up.
            if (!outer && m == GameData::crNoActionPoints && !actionPointSpell) {
                if (CastActionPointSpell(s)) {
                    actionPointSpell = true;
                    continue;
                }
            }
            if (m != GameData::crSpotted) break;
            if (!MeetSightings(task, outer, false, 0)) break;
            // MeetSightings reads the notifications without removing them, so they are processed
            // here before the next move adds new ones.
            ProcessNotifications();
            if (!Player->GetSelectedGroup()) break;
        }
    });
    return 0;
}

// The first unit of the group on the summoning square joins the caster's
// army, or else its task, through the script queue.
void TAIHandler::SteerSummoned(int32_t x, int32_t y) {
    const TGroup* s = Player->GetSelectedGroup();
    const TGroup* summoned = Scenario->FindGroupAt(x, y, nullptr);
    // The selection may have changed and the summoning square may be empty, so both groups and
    // their first units are checked before their IDs are used.
    if (!s || !summoned || !summoned->Units[0] || !s->Units[0]) return;
    // The unit in slot 0 stands for the caster, whichever unit of the group cast the spell.
    const TAIUnit* caster = FindAIUnitById(s->Units[0]->ID);
    if (!caster) return;
    const int32_t unitId = int32_t(summoned->Units[0]->ID);
    // The army comes before the task. If the caster belongs to neither, the summoned unit is left
    // without orders from here.
    if (caster->InArmy && caster->Army)
        QueueAddUnitArmy(unitId, int32_t(caster->Army->ID));
    else if (const TAITask* owner = FindTaskOfUnit(caster))
        QueueAssignUnitTask(unitId, int32_t(owner->ID));
}

// The sightings (notifications of kind 3, read in place) met on the way of
// the hold executor and of a city attack. False when no group is selected.
bool TAIHandler::MeetSightings(TAITask& task, TAITask* outer, bool city, uint32_t startId) {
    bool first = true;
    for (int32_t i = 0; i < Player->GetNotificationCount(); ++i) {
        const GameData::TNotification* n = Player->GetNotification(i);
        if (!n || n->Kind != kSightedKind) continue;
        const TUnit* unit = Scenario->FindUnitById(uint32_t(n->UnitId));
        const TGroup* x = unit ? unit->GetGroup() : nullptr;
        // Sightings of units that have died, stand in no group or are not hostile are passed over
        // and do not use up the first flag.
        if (!x || !IsEnemyUnit(unit)) continue;
        // The group may disappear during the spells below, so it is found again by this ID in the
        // hold branch.
        const uint32_t xId = x->ID;
        // Counts the current notification too: at index 3 of 5 there are 2 left.
        const int32_t remaining = Player->GetNotificationCount() - i;
        const TGroup* s = Player->GetSelectedGroup();
        if (!s) return false;
        if (city) {
            const TGroup* start = Scenario->FindGroupById(startId);
            // Strength is measured with the group that began the city attack, not the one selected
            // now; if that group is gone there is no fight.
            bool fight = Presses(*this, task.Priority, 75);
            if (fight) fight = start && x->GetAvailableCounterAttackDamage(*start) < start->GetAvailableAttackDamage(*x);
            if (fight)
                Engage(task.Units, x, task);
            else if (first && remaining < kFewNotifications)
                CastSightSpells(x);
            if (!(s = Player->GetSelectedGroup())) return false;
            // Tried for the first handled sighting only, so a crowd of enemies does not drain the
            // mana.
            if (first && s->GetActionPoints() < kLowActionPoints) CastActionPointSpell(s);
            if (!Player->GetSelectedGroup()) return false;
        } else {
            if (s->GetActionPoints() < kLowActionPoints) CastActionPointSpell(s);
            if (!(s = Player->GetSelectedGroup())) return false;
            const TGroup* xx = Scenario->FindGroupById(xId);
            // The own damage must exceed the counterattack by more than a fifth, 13 against 10 for
            // example, and the enemy must be within 2 squares.
            if ((outer || Presses(*this, task.Priority, 75)) && xx &&
                double(s->GetAvailableAttackDamage(*xx)) > 1.2 * double(xx->GetAvailableCounterAttackDamage(*s)) &&
                IsInBox(xx->SquareX(), xx->SquareY(), s->SquareX(), s->SquareY(), 2)) {
                Engage(task.Units, xx, task);
            } else if (!outer && Player->GetNotificationCount() < kFewNotifications && xx) {
                CastSightSpells(xx);
            }
        }
        first = false;
    }
    return Player->GetSelectedGroup() != nullptr;
}

namespace {

// The chased enemy of a defend or guard task: kept while its unit stands in
// a group within the reach of the square, else a new one, the weakest there.
const TGroup* Chased(TAIHandler& ai, TAITarget& target, int32_t x, int32_t y, int64_t reach) {
    // The chased unit is stored as the second target of the outer task, so the same enemy is
    // pursued on the next call until it leaves the reach.
    const TGroup* group = nullptr;
    if (target.SecondKind == atUnit)
        if (const auto* unit = dynamic_cast<const TUnit*>(target.GetSecondObject()); unit && unit->GetGroup() &&
            TAIHandler::IsInBox(unit->GetGroup()->SquareX(), unit->GetGroup()->SquareY(), x, y, reach))
            group = unit->GetGroup();
    if (!group) {
        // Cleared before the new search, so that nothing of the old enemy remains if none is
        // found.
        target.SecondKind = atNone;
        target.SecondObjectId = 0;
        if (const TUnit* weakest = ai.FindWeakestEnemyNear(x, y, int32_t(std::clamp<int64_t>(reach, 0, INT32_MAX)))) {
            target.SecondKind = atUnit;
            target.SecondObjectId = int32_t(weakest->ID);
            group = weakest->GetGroup();
        }
    }
    return group;
}

}  // namespace

// Attacks the chased enemy, or holds the square, with a task of the outer
// task's valid records.
int32_t TAIHandler::ChaseOrHold(TAITask& outer, int32_t x, int32_t y, int64_t reach, int32_t radius) {
    const TGroup* chased = Chased(*this, *outer.Header->Target, x, y, reach);
    if (chased) {
        // The temporary task lives until this block returns, so its header stays valid for the
        // whole attack.
        TTemporaryTask attack(*this, ttAttackGroup, outer.Priority);
        TAITarget& t = *attack.Task->Header->Target;
        t.Kind = atGroup;
        t.SetObject(chased);
        // ExecuteAttackGroup uses these coordinates for leaving cities and as the last known
        // square, so they are set along with the object.
        t.X = chased->SquareX();
        t.Y = chased->SquareY();
        attack.AddValidRecords(outer);
        return ExecuteAttackGroup(*attack.Task, &outer);
    }
    TTemporaryTask hold(*this, ttHoldArea, outer.Priority);
    hold.SetField(x, y, radius);
    hold.AddValidRecords(outer);
    return ExecuteHoldArea(*hold.Task, &outer);
}

int32_t TAIHandler::ExecuteDefendArea(TAITask& task) {
    if (task.Units.Count() == 0) return 0;
    const TAITarget& target = *task.Header->Target;
    // The chase reaches half as far again as the area held: radius 5 gives 15 / 2 = 7, so enemies
    // just outside are met too.
    const int64_t reach = int64_t(target.Radius) * 3 / 2;
    return ChaseOrHold(task, target.X, target.Y, reach, target.Radius);
}

// A task on the unit's city, owned by the side or an ally: the city executor.
int32_t TAIHandler::KeepCityOf(TAITask& task, const TUnit& unit) {
    const TCity* city = unit.GetCity();
    const uint8_t relation = Player->GetRelationToCity(city);
    // The city has changed hands to some other side, so nothing is done and the task stays as it
    // is.
    if (relation != GameData::prSelf && relation != GameData::prAllied) return 0;
    TTemporaryTask keep(*this, ttCity, task.Priority);
    TAITarget& t = *keep.Task->Header->Target;
    t.Kind = atCity;
    t.SetObject(city);
    t.X = city->PositionX;
    t.Y = city->PositionY;
    for (TAIUnit* record : task.Units) keep.Task->Units.Add(record);
    return ExecuteCity(*keep.Task);
}

int32_t TAIHandler::ExecuteGuardUnit(TAITask& task) {
    if (task.Units.Count() == 0 || !task.Header->Target->IsValid()) return 0;
    const auto* unit = dynamic_cast<const TUnit*>(task.Header->Target->GetObject());
    if (!unit) return 0;
    // The square is the unit's present one, so the guard moves along with it. The radius serves
    // both as the reach of the chase and as the area to hold.
    if (const TGroup* group = unit->GetGroup())
        return ChaseOrHold(task, group->SquareX(), group->SquareY(), task.Header->Target->Radius,
                           task.Header->Target->Radius);
    if (unit->GetCity()) return KeepCityOf(task, *unit);
    return 0;
}

int32_t TAIHandler::ExecuteFollowUnit(TAITask& task) {
    if (task.Units.Count() == 0 || !task.Header->Target->IsValid()) return 0;
    const auto* unit = dynamic_cast<const TUnit*>(task.Header->Target->GetObject());
    if (!unit) return 0;
    // Following only holds the area around the unit and never starts a chase. As the outer task is
    // neither a defend nor a guard task, the hold executor skips its digging in and support steps.
    if (const TGroup* group = unit->GetGroup()) {
        TTemporaryTask hold(*this, ttHoldArea, task.Priority);
        hold.SetField(group->SquareX(), group->SquareY(), task.Header->Target->Radius);
        for (TAIUnit* record : task.Units) hold.Task->Units.Add(record);
        return ExecuteHoldArea(*hold.Task, &task);
    }
    if (unit->GetCity()) return KeepCityOf(task, *unit);
    return 0;
}

int32_t TAIHandler::ExecuteCity(TAITask& task) {
    if (task.Units.Count() == 0) return 0;
    const auto* city = dynamic_cast<const TCity*>(task.Header->Target->GetObject());
    const uint32_t cityId = IdOf(city);
    // The city is found again by its ID at each use, because the fights and moves in between are
    // commands. If the target is no city, the target's own square is used and nothing is attacked.
    auto K = [&] { return dynamic_cast<TCity*>(Scenario->FindObjectById(cityId)); };
    ForEachFormedGroup(task, city, city ? city->PositionX : task.Header->Target->X,
                       city ? city->PositionY : task.Header->Target->Y, [&] {
                           if (Presses(*this, task.Priority, 75)) FightNearbyEnemies(task);
                           // The fights before this may have cost the selected group or the city,
                           // so both are checked again.
                           if (Player->GetSelectedGroup() && K()) AttackCity(K(), task);
                       });
    if (const TCity* k = K(); k && k->GetPlayer() == Player) {
        // The selection is dropped before the city is entered, and the city is closed again after
        // its garrison is set; the moves of city units belong between these two commands.
        PostSelectGroup(nullptr);
        PostEnterCity(K());
        ManGarrison(K());
        PostCloseCity();
    }
    return 0;
}

void TAIHandler::AttackCity(const TCity* city, TAITask& task) {
    const uint32_t cityId = IdOf(city);
    auto K = [&] { return dynamic_cast<TCity*>(Scenario->FindObjectById(cityId)); };
    // Remembered for MeetSightings, which weighs the enemies met on the way against this group.
    const uint32_t startId = IdOf(Player->GetSelectedGroup());
    if (const TGroup* s = Player->GetSelectedGroup(); s && s->DeployState == GameData::dsDeployed) PostPackGroup(s);
    for (;;) {
        const int32_t m = MoveToCity(K(), kMoveReserve, true);
        // An open city screen means that the group has arrived. The visiting units are moved out
        // first, so that ManGarrison finds them among the other units, and the screen is closed in
        // either case.
        if (Scenario->CityScreenOpen) {
            EmptyVisitingGroup(K());
            if (const TCity* k = K(); k && k->GetPlayer() == Player) ManGarrison(K());
            PostCloseCity();
            return;
        }
        const TGroup* s = Player->GetSelectedGroup();
        if (!s) return;
        if (m == GameData::crCannotGo) {
            const TUnit* x = FindWeakestEnemyNear(s->SquareX(), s->SquareY(), 4);
            // The way is blocked. The march is tried again only if the engagement with the weakest
            // enemy nearby succeeds; otherwise the loop would run without progress.
            if (x && Engage(task.Units, x->GetGroup(), task)) continue;
            return;
        }
        if (m != GameData::crSpotted) return;
        // A sighting leads to another round only while a group is still selected.
        if (!MeetSightings(task, nullptr, true, startId)) return;
        ProcessNotifications();
        if (!Player->GetSelectedGroup()) return;
    }
}

void TAIHandler::EmptyVisitingGroup(const TCity* city) {
    const uint32_t cityId = IdOf(city);
    for (;;) {
        const auto* k = dynamic_cast<const TCity*>(Scenario->FindObjectById(cityId));
        if (!k) return;
        const TGroup& visiting = *k->VisitingGroup;
        // Takes the last unit on each round and looks the city up again, because the move just
        // made has changed the group.
        const int32_t count = visiting.GetUnitCount();
        if (count == 0 || !visiting.Units[count - 1]) return;
        const uint32_t unitId = visiting.Units[count - 1]->ID;
        PostMoveCityUnit(GameData::ccVisitingGroup, unitId, GameData::ccOtherUnits, 0);
        // A refused move leaves the unit where it was: stop rather than repeat it.
        const auto* after = dynamic_cast<const TCity*>(Scenario->FindObjectById(cityId));
        if (after && after->VisitingGroup->GetUnitCount() == count) return;
    }
}

void TAIHandler::ManGarrison(const TCity* city) {
    const uint32_t cityId = IdOf(city);
    auto K = [&] { return dynamic_cast<TCity*>(Scenario->FindObjectById(cityId)); };
    // A city that cannot be found leaves nothing to do; later steps repeat the test, as they post
    // commands in between.
    if (!K()) return;
    // Empties the garrison first, so that the rows are filled anew from all units present. Going
    // from the last slot down keeps the lower slots in place if the list shrinks.
    for (int32_t slot = K()->GarrisonSlotCount() - 1; slot >= 0; --slot) {
        TCity* k = K();
        if (!k) return;
        if (slot >= k->GarrisonSlotCount() || !k->GarrisonAt(slot)) continue;
        PostMoveCityUnit(GameData::ccGarrison, k->GarrisonAt(slot)->ID, GameData::ccOtherUnits, 0);
    }
    if (!K()) return;
    // The side's own order of the other units: the city's list is the same
    // on every machine and stays as it is.
    Data::TObjectList<TUnit> sorted{false};
    for (TUnit* unit : K()->OtherUnits) sorted.Add(unit);
    GameData::SortUnitsForGarrison(sorted);
    // IDs are kept instead of pointers, because the moves below are commands and units are looked
    // up again after each.
    std::vector<uint32_t> ids;
    for (const TUnit* unit : sorted) ids.push_back(unit->ID);
    for (int32_t row = 0; K() && row < K()->Rows; ++row) {
        int32_t placed = 0;
        // Takes units from the end of the sorted list. Units placed in an earlier row are no
        // longer other units and are skipped, so starting over for each row places none twice.
        for (auto it = ids.rbegin(); it != ids.rend() && placed < kRowPlacesPerRow; ++it) {
            const TCity* k = K();
            if (!k) return;
            const TUnit* unit = Scenario->FindUnitById(*it);
            if (!unit || !k->IsOtherUnit(unit)) continue;
            // In an allied city or one with guests, only the side's own units are moved, and only
            // into rows that accept them.
            if (k->GetUnitPlayer(*unit) != Player || k->CanPlaceInRow(row, *unit) != GameData::rpAllowed) continue;
            PostMoveCityUnit(GameData::ccOtherUnits, unit->ID, GameData::ccGarrison, row);
            ++placed;
        }
    }
}

}  // namespace AIHandler
