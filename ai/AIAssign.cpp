// Tasks taking units from the side's free units: each task type's cap and
// measure of fitness, candidates ranked by it and by path distance, group
// and army mates taken along.
#include <algorithm>

#include "ai/AIHandler.h"
#include "world/City.h"
#include "world/Group.h"
#include "world/Player.h"
#include "world/Scenario.h"
#include "world/Unit.h"
#include "world/UnitStats.h"

namespace AIHandler {
namespace {

using GameData::TCity;
using GameData::TGroup;
using GameData::TUnit;

// Excluded candidates score these in the rankings.
constexpr int32_t kKillExcluded = 1000;
// Hold and city rankings use this floor, guard and defend rankings the next one. In the descending
// sort it puts excluded records towards the end, but AssignAreaUnits doesn't rely on that and
// tests them again before taking one.
constexpr int32_t kHoldExcluded = -10000;
constexpr int32_t kDefendExcluded = -1000;
// A candidate this far (or farther) from a task's first unit is not taken.
constexpr int32_t kTooFar = 20;
// GetDistanceTo answers this when either unit has no square. It lies well beyond kTooFar, so such
// a record is passed over and not mistaken for a near one.
constexpr int32_t kNowhere = 1000;

// Number of records at which a task stops taking more. Mates come along with a taken record, so a
// task can end above it. Types without a cap get 0, and AssignUnits turns those away before asking
// for a cap.
int32_t Cap(int32_t type) {
    switch (type) {
    case ttKillUnit:
    case ttHoldArea: return 3;
    case ttDefendArea:
    case ttGuardUnit:
    case ttFollowUnit: return 6;
    case ttCity: return 12;
    default: return 0;
    }
}

// Attributes by their place in the statistics block.
enum : int { kMana = 2, kActionPoints = 4, kAttack = 6, kCounterAttack = 7, kDefence = 8, kSight = 9 };

int32_t AtLevel(const TUnit& unit, int attribute) { return unit.Base.AttributeLevelValue(attribute); }

// The record may have lost its unit, and a unit in neither a group nor a city has no place to
// measure a distance from. Both cases count as not standing anywhere.
bool StandsSomewhere(const TAIUnit* record) {
    const TUnit* unit = record->Fitness->GetUnit();
    return unit && (unit->GetGroup() || unit->GetCity());
}

// Valid, not busy and in a group or a city: a candidate that can be ranked.
bool Rankable(TAIUnit* record) { return record->IsValid() && !record->Busy && StandsSomewhere(record); }

// Sorts the records by score, ascending or descending (no defined order on ties).
void SortByScore(Data::TObjectList<TAIUnit>& records, bool ascending) {
    records.Sort([ascending](const TAIUnit* a, const TAIUnit* b) {
        const int32_t d = a->Score < b->Score ? -1 : a->Score > b->Score ? 1 : 0;
        return ascending ? d : -d;
    });
}

// The record's group when its unit stands in one.
const TGroup* GroupOf(const TAIUnit* record) {
    const TUnit* unit = record->Fitness->GetUnit();
    return unit ? unit->GetGroup() : nullptr;
}

}  // namespace

// ---- distances ----

void TAIHandler::CheckFillLayers() {
    // Set before the comparison, so both outcomes count as checked and FillDistances doesn't
    // compare the layers again until the flag is cleared.
    layersChecked_ = true;
    const GameData::TMapLayers layers = Scenario->MapLayers();
    TFillLayers& kept = fillLayers_;
    if (kept.Width == layers.Width && kept.Height == layers.Height && kept.Mild == layers.HeightDiffMild &&
        kept.Steep == layers.HeightDiffSteep && kept.Blocked == layers.HeightDiffBlocked &&
        kept.Heights == Scenario->RuntimeHeights && kept.Costs == Scenario->RuntimeMoveCosts)
        return;
    // These three go together: the start index and lastFill_ hold plain pointers to fills owned by
    // keptFills_, and would dangle if only the owner were emptied.
    keptFills_.clear();
    keptFillsByStart_.clear();
    lastFill_ = nullptr;
    ++layersChanges_;
    kept.Width = layers.Width;
    kept.Height = layers.Height;
    kept.Mild = layers.HeightDiffMild;
    kept.Steep = layers.HeightDiffSteep;
    kept.Blocked = layers.HeightDiffBlocked;
    kept.Heights = Scenario->RuntimeHeights;
    kept.Costs = Scenario->RuntimeMoveCosts;
}

// Allows two fills for each distinct group of the side, but no fewer than kKeptFills. Sorting puts
// equal pointers side by side so that unique can count them: records in groups A, B, A, C, B give
// 3 groups and room for 6 fills, if kKeptFills is not larger. Records in cities add nothing.
size_t TAIHandler::KeptFillCapacity() const {
    std::vector<const TGroup*> groups;
    for (const TAIUnit* record : Units.List)
        if (const TGroup* group = GroupOf(record)) groups.push_back(group);
    std::sort(groups.begin(), groups.end());
    const auto count = size_t(std::unique(groups.begin(), groups.end()) - groups.begin());
    return std::max(kKeptFills, 2 * count);
}

namespace {

// Packs a start square into one key, x in the upper 32 bits and y in the lower. The cast of y to
// uint32_t matters: a negative y widened directly would fill the upper half with ones and wipe out
// x.
uint64_t StartKey(int32_t x, int32_t y) { return uint64_t(uint32_t(x)) << 32 | uint32_t(y); }

}  // namespace

// Leaves lastFill_ pointing to the distances from this start square, computed or found. Distance
// reads lastFill_ straight afterwards, and the next call with another start may point it
// elsewhere.
void TAIHandler::FillDistances(int32_t x, int32_t y) {
    if (!FillCacheEnabled) {
        // Every call fills anew, in one buffer.
        keptFills_.resize(1);
        // The resize drops the other fills and the remaining buffer is about to be overwritten, so
        // no entry of the index may survive.
        keptFillsByStart_.clear();
        if (!keptFills_[0]) keptFills_[0] = std::make_unique<TKeptFill>();
        lastFill_ = keptFills_[0].get();
        layersChecked_ = false;
    } else {
        // Must come before both lookups below, or a fill computed for other heights or move costs
        // could be handed out.
        if (!layersChecked_) CheckFillLayers();
        // No new use stamp is needed here: lastFill_ got the highest stamp when it became the last
        // fill.
        if (lastFill_ && lastFill_->X == x && lastFill_->Y == y) return;
        const auto found = keptFillsByStart_.find(StartKey(x, y));
        if (found != keptFillsByStart_.end()) {
            lastFill_ = found->second;
            lastFill_->LastUse = ++fillUses_;
            return;
        }
        // The side's groups are counted again only when the kept fills
        // reach the number last counted for.
        if (keptFills_.size() >= keptFillCapacity_) keptFillCapacity_ = KeptFillCapacity();
        if (keptFills_.size() < keptFillCapacity_) {
            keptFills_.push_back(std::make_unique<TKeptFill>());
            lastFill_ = keptFills_.back().get();
        } else {
            // The least recently used makes way.
            lastFill_ = std::min_element(keptFills_.begin(), keptFills_.end(), [](const auto& a, const auto& b) {
                            return a->LastUse < b->LastUse;
                        })->get();
            // The old key has to go while X and Y still name the old start. Left in place, it
            // would lead a later search for that start to the distances of the new one.
            keptFillsByStart_.erase(StartKey(lastFill_->X, lastFill_->Y));
        }
        keptFillsByStart_[StartKey(x, y)] = lastFill_;
    }
    const GameData::TMapLayers layers = Scenario->MapLayers();
    fillPaths_.ComputeDistanceMap(layers, x, y, kDistanceLimit);
    const Data::TDynamicArray<int32_t>& distances = fillPaths_.DistanceMap();
    lastFill_->X = x;
    lastFill_->Y = y;
    lastFill_->LastUse = ++fillUses_;
    lastFill_->Width = layers.Width;
    lastFill_->Height = layers.Height;
    // Copied out because fillPaths_ is used again for the next start, while this fill has to last
    // until it is replaced.
    lastFill_->Distances.assign(distances.begin(), distances.end());
    ++FillCount;
}

// The fill spreads from the first square, so callers comparing many units with one point pass that
// point first and pay for a single fill. Only the second square is checked against the map's
// edges.
int32_t TAIHandler::Distance(int32_t fromX, int32_t fromY, int32_t toX, int32_t toY) {
    FillDistances(fromX, fromY);
    const TKeptFill& fill = *lastFill_;
    // Outside the map: unreachable.
    if (toX < 0 || toY < 0 || toX >= fill.Width || toY >= fill.Height) return kDistanceLimit;
    // Stored row by row: on a map 50 wide, square (3, 2) is at 2 * 50 + 3 = 103.
    return fill.Distances[size_t(toY) * size_t(fill.Width) + size_t(toX)];
}

// ---- measures ----

int32_t TAIFitness::GetAttackBalance() const {
    const TUnit* unit = GetUnit();
    if (!unit || !CurrentHeader) return 0;
    const Data::TDataObject* object = CurrentHeader->Target->GetObject();
    int32_t balance = 0;
    if (CurrentHeader->Type == ttKillUnit && CurrentHeader->Target->Kind == atUnit && object) {
        const auto& target = static_cast<const TUnit&>(*object);
        // Damage dealt counts double against damage suffered in return. Dealing 10 and suffering 6
        // gives 14; dealing 3 and suffering 8 gives -2, which the last line raises to 0.
        balance = 2 * unit->GetExpectedAttackDamage(target) - target.GetExpectedCounterAttackDamage(*unit);
    } else if (CurrentHeader->Type == ttAttackGroup && CurrentHeader->Target->Kind == atGroup && object) {
        const auto& target = static_cast<const TGroup&>(*object);
        if (const TGroup* own = unit->GetGroup()) {
            balance = 2 * own->GetExpectedAttackDamage(target) - target.GetExpectedCounterAttackDamage(*own);
        } else {
            // A unit outside a group, such as one in a city, is measured against the members one
            // by one and keeps its best result, starting from 0.
            for (const TUnit* other : target.Units)
                if (other)
                    balance = std::max(balance, 2 * unit->GetExpectedAttackDamage(*other) -
                                                    other->GetExpectedCounterAttackDamage(*unit));
        }
    }
    return std::max(0, balance);
}

// For a kill task only the unit's own mana counts. Against a group, known spells and mana are
// added up over the unit's whole group: members with 2 spells and 10 mana, and with no spells and
// 5 mana, give 17.
int32_t TAIFitness::GetSpellPower() const {
    const TUnit* unit = GetUnit();
    if (!unit || !CurrentHeader) return 0;
    if (CurrentHeader->Type == ttKillUnit) return AtLevel(*unit, kMana);
    if (CurrentHeader->Type != ttAttackGroup) return 0;
    const TGroup* group = unit->GetGroup();
    if (!group) return unit->GetKnownSpellCount() + AtLevel(*unit, kMana);
    int32_t power = 0;
    for (const TUnit* member : group->Units)
        if (member) power += member->GetKnownSpellCount() + AtLevel(*member, kMana);
    return power;
}

int32_t TAIFitness::GetDistance() const {
    const TUnit* unit = GetUnit();
    int32_t x, y;
    if (!CurrentHeader || !GetUnitSquare(unit, x, y)) return kDistanceLimit;
    const TAITarget& target = *CurrentHeader->Target;
    // Measured from the target to the unit, not the other way round, so that one fill serves the
    // whole list of candidates of a task.
    return Handler->Distance(target.X, target.Y, x, y);
}

// A product, so a unit without sight or without action points is worth 0 and AssignAreaUnits
// leaves it out.
int32_t TAIFitness::GetHoldValue() const {
    const TUnit* unit = GetUnit();
    return unit ? AtLevel(*unit, kSight) * AtLevel(*unit, kActionPoints) : 0;
}

int32_t TAIFitness::GetDefendValue() const {
    const TUnit* unit = GetUnit();
    return unit ? AtLevel(*unit, kCounterAttack) : 0;
}

// Attack less the average defence of the garrison, not below 0. Attack 9 against defences 5, 6 and
// 6 gives 9 - 17 / 3 = 9 - 5 = 4. An empty garrison, or a target that is no city, leaves the
// attack as it is.
int32_t TAIFitness::GetCityValue() const {
    const TUnit* unit = GetUnit();
    if (!unit || !CurrentHeader) return 0;
    int64_t defence = 0, count = 0;
    if (const auto* city = dynamic_cast<const TCity*>(CurrentHeader->Target->GetObject()))
        for (int32_t slot = 0; slot < city->GarrisonSlotCount(); ++slot)
            if (const TUnit* defender = city->GarrisonAt(slot)) {
                defence += AtLevel(*defender, kDefence);
                ++count;
            }
    const int64_t value = AtLevel(*unit, kAttack) - (count ? defence / count : 0);
    return int32_t(std::max<int64_t>(0, value));
}

int32_t TAIUnit::GetAttackBalance(const TAITask& task) { return Measure(task, &TAIFitness::GetAttackBalance); }
int32_t TAIUnit::GetSpellPower(const TAITask& task) { return Measure(task, &TAIFitness::GetSpellPower); }
int32_t TAIUnit::GetDistance(const TAITask& task) { return Measure(task, &TAIFitness::GetDistance); }
int32_t TAIUnit::GetHoldValue(const TAITask& task) { return Measure(task, &TAIFitness::GetHoldValue); }
int32_t TAIUnit::GetDefendValue(const TAITask& task) { return Measure(task, &TAIFitness::GetDefendValue); }
int32_t TAIUnit::GetCityValue(const TAITask& task) { return Measure(task, &TAIFitness::GetCityValue); }

// The measures read the task from CurrentHeader, so it is set first. It stays set afterwards: a
// record ranked for several tasks ends up pointing to the last one that measured it.
int32_t TAIUnit::Measure(const TAITask& task, int32_t (TAIFitness::*measure)() const) {
    Fitness->CurrentHeader = task.Header.get();
    return (Fitness.get()->*measure)();
}

// The fill starts at this record's square. Asking one record about many others is therefore cheap,
// as in the search for trio mates.
int32_t TAIUnit::GetDistanceTo(const TAIUnit& other) {
    int32_t x, y, ox, oy;
    if (!GetUnitSquare(other.Fitness->GetUnit(), ox, oy)) return kNowhere;
    if (!GetUnitSquare(Fitness->GetUnit(), x, y)) return kNowhere;
    return Handler->Distance(x, y, ox, oy);
}

// ---- assignment ----

void TAIHandler::AssignUnitsToTasks() {
    if (PlayerIndex() == 0) return;
    // Tasks draw on the same free units and mark what they take as busy, so the order decides who
    // chooses first. Higher priorities go first.
    Tasks.List.Sort([](const TAITask* a, const TAITask* b) {
        return a->Priority > b->Priority ? -1 : a->Priority < b->Priority ? 1 : 0;
    });
    for (TAITask* task : Tasks.List) {
        if (!task->Active || task->Priority <= 0) continue;
        const int32_t type = task->Header->Type;
        // A task passed over here keeps the records it already has; it only gets no new ones.
        if ((type == ttKillUnit || type == ttAttackGroup) && !task->Header->Target->IsHostile()) continue;
        task->AssignUnits(FreeUnits);
    }
    // Ranking has left CurrentHeader on whichever task measured a record last. Here the records
    // held by tasks are pointed back to their own task, which the later measures depend on.
    for (TAITask* task : Tasks.List)
        for (TAIUnit* record : task->Units) record->Fitness->CurrentHeader = task->Header.get();
}

// Takes one record and those that come with it: its army if asked for and it belongs to one,
// otherwise its group. The cap isn't checked here, so callers look at the count before and after.
void TAITask::Take(TAIUnit* record, bool withArmy) {
    Units.Add(record);
    record->Busy = 1;
    // Gathered is compared with the target's hit points, so it has to grow with each record added,
    // mates included.
    if (Header->Type == ttKillUnit) Gathered += record->GetAttackBalance(*this);
    if (withArmy && record->InArmy)
        TakeArmyMates(record);
    else
        TakeGroupMates(record);
}

void TAITask::TakeGroupMates(TAIUnit* record) {
    const TGroup* group = GroupOf(record);
    if (!group || group->GetUnitCount() <= 1) return;
    for (const TUnit* unit : group->Units) {
        if (!unit || unit == record->Fitness->GetUnit()) continue;
        TAIUnit* mate = Handler->FindAIUnit(unit);
        // Mates without a record, already busy with a task or belonging to an army stay out, even
        // though they stand in the same group.
        if (!mate || mate->Busy || mate->InArmy) continue;
        Units.Add(mate);
        mate->Busy = 1;
        if (Header->Type == ttKillUnit) Gathered += mate->GetAttackBalance(*this);
    }
}

void TAITask::TakeArmyMates(TAIUnit* record) {
    if (!record->Army) return;
    for (TAIUnit* mate : record->Army->Units) {
        if (mate == record) continue;
        Units.Add(mate);
        mate->Busy = 1;
        if (Header->Type == ttKillUnit) Gathered += mate->GetAttackBalance(*this);
    }
}

// For kill tasks true means that enough attack balance has been gathered, for the other types that
// the task has units. New records are taken from the candidates and marked busy, but they stay in
// the candidates' list.
bool TAITask::AssignUnits(Data::TObjectList<TAIUnit>& candidates) {
    switch (Header->Type) {
    case ttKillUnit: return AssignKillUnits(candidates);
    case ttHoldArea:
    case ttDefendArea:
    case ttGuardUnit:
    case ttCity: return AssignAreaUnits(candidates);
    // Follow tasks take nobody here; the answer only tells whether they already hold a record.
    case ttFollowUnit: return Units.Count() > 0;
    default: return false;
    }
}

bool TAITask::AssignKillUnits(Data::TObjectList<TAIUnit>& candidates) {
    const int32_t cap = Cap(ttKillUnit);
    const TAITarget& target = *Header->Target;
    const auto* targetUnit = target.Kind == atUnit ? static_cast<const TUnit*>(target.GetObject()) : nullptr;
    // Without a target unit nothing is needed, so a task below its cap is satisfied at once.
    Needed = targetUnit ? targetUnit->Effective.HITPOINTS : 0;
    Gathered = 0;
    // Gathered is built up again from zero because balances change as units and targets do. The
    // loop runs backwards so that Extract doesn't shift records still to be looked at. A dropped
    // record is no longer busy and can be taken again.
    for (int32_t i = Units.Count() - 1; i >= 0; --i) {
        TAIUnit* record = Units[i];
        if (record->IsValid() && StandsSomewhere(record)) {
            Gathered += record->GetAttackBalance(*this);
        } else {
            record->Busy = 0;
            Units.Extract(i);
        }
    }
    if (Units.Count() >= cap) return false;
    if (Gathered >= Needed) return true;

    // Ranked by distance from the target, or from the own unit nearest to it.
    auto rankFrom = [&](int32_t x, int32_t y, Data::TObjectList<TAIUnit>& records, bool all) {
        for (TAIUnit* record : records) {
            int32_t ux, uy;
            // The task's own units are busy, so Rankable would exclude them. With the flag set,
            // busy records are ranked too.
            const bool ranked = all ? (record->IsValid() && StandsSomewhere(record)) : Rankable(record);
            record->Score = ranked && GetUnitSquare(record->Fitness->GetUnit(), ux, uy)
                                ? Handler->Distance(x, y, ux, uy)
                                : kKillExcluded;
        }
        SortByScore(records, true);
    };
    if (Units.Count() == 0) {
        rankFrom(target.X, target.Y, candidates, false);
    } else {
        // Sorting the own units first brings the one nearest to the target to index 0. Candidates
        // are then ranked from its square, so that reinforcements come from close by.
        rankFrom(target.X, target.Y, Units, true);
        int32_t x, y;
        if (!GetUnitSquare(Units[0]->Fitness->GetUnit(), x, y)) x = y = -1;
        rankFrom(x, y, candidates, false);
    }
    for (int32_t i = 0; i < candidates.Count(); ++i) {
        TAIUnit* record = candidates[i];
        if (!record->IsValid() || !StandsSomewhere(record) || record->Busy) continue;
        // The score is the distance from the point used for ranking: the target if the task
        // started empty, otherwise the own unit nearest to it. The first record of an empty task
        // may come from any distance.
        if (Units.Count() > 0 && record->Score >= kTooFar) continue;
        if (record->GetAttackBalance(*this) < 1 && record->GetSpellPower(*this) < 1) continue;
        const TGroup* group = GroupOf(record);
        // The group would come along whole, so it must fit under the cap: with one unit held, a
        // group of 3 would make 4 against a cap of 3. Army members are exempt, as they bring their
        // army instead.
        if (group && group->GetUnitCount() + Units.Count() > cap && !record->InArmy) continue;
        Take(record, true);
        if (Units.Count() >= cap) return Gathered >= Needed;
        if (Gathered >= Needed) return true;
    }
    return false;
}

bool TAITask::AssignAreaUnits(Data::TObjectList<TAIUnit>& candidates) {
    const int32_t type = Header->Type;
    const int32_t cap = Cap(type);
    const TAITarget& target = *Header->Target;
    if (type == ttCity) {
        const auto* city = dynamic_cast<const TCity*>(target.GetObject());
        if (city && city->Closed) return false;
    }
    // Backwards, so that Extract doesn't shift records still to be checked.
    for (int32_t i = Units.Count() - 1; i >= 0; --i)
        if (!Units[i]->IsValid() || !StandsSomewhere(Units[i])) {
            Units[i]->Busy = 0;
            Units.Extract(i);
        }
    if (Units.Count() >= cap) return false;

    // The measure without the distance term.
    auto value = [&](TAIUnit* record) {
        // Kept apart from the score because distance should only affect the order. Whether a
        // record is any use is judged by this value alone.
        switch (type) {
        case ttHoldArea: return record->GetHoldValue(*this);
        case ttCity: return record->GetCityValue(*this);
        default: return record->GetDefendValue(*this);
        }
    };
    const int32_t excluded = type == ttHoldArea || type == ttCity ? kHoldExcluded : kDefendExcluded;
    // Eight steps of distance cost one point, with the remainder dropped: value 12 at distance 20
    // scores 12 - 2 = 10, and distances below 8 cost nothing.
    for (TAIUnit* record : candidates)
        record->Score = Rankable(record) ? value(record) - record->GetDistance(*this) / 8 : excluded;
    SortByScore(candidates, false);

    const GameData::TUnit* guarded =
        type == ttGuardUnit && target.Kind == atUnit ? static_cast<const TUnit*>(target.GetObject()) : nullptr;
    for (int32_t i = 0; i < candidates.Count(); ++i) {
        TAIUnit* record = candidates[i];
        // Checked again although the ranking did so, since excluded records are still in the list
        // and a Take earlier in this loop may have made this one busy as a mate.
        if (!record->IsValid() || !StandsSomewhere(record) || record->Busy) continue;
        if (type != ttCity && record->InArmy) continue;
        if (Units.Count() > 0 && record->GetDistanceTo(*Units[0]) >= kTooFar) continue;
        if (value(record) < 1) continue;
        // Guards have to come from outside the guarded unit's own group, whose members are with it
        // already.
        if (guarded && GroupOf(record) == guarded->GetGroup()) continue;
        Take(record, type == ttCity);
        if (Units.Count() >= cap) return true;
    }
    return Units.Count() > 0;
}

}  // namespace AIHandler
