// The computer side's planning rounds: keeping its tasks up to date,
// making kill tasks for enemy units and hold tasks for lone creatures, and
// the script lines run between the steps.
#include <algorithm>
#include <cstdlib>

#include "ai/AIHandler.h"
#include "world/City.h"
#include "world/Group.h"
#include "world/Player.h"
#include "world/Scenario.h"
#include "world/Unit.h"

namespace AIHandler {
namespace {

using GameData::TUnit;

constexpr int32_t kHoldPriority = 50;
constexpr int32_t kHoldRadius = 3;
// A kill task whose target is out of sight gives up once one of its units
// is this near the last known square.
constexpr int32_t kLostTargetReach = 3;
constexpr int16_t kLoneCreatureKind = 2;

// Null unless the target's kind is a unit, because the cast is only valid then. A unit target can
// give null too, so callers test the result.
const TUnit* TargetUnit(const TAITarget& target) {
    return target.Kind == atUnit ? static_cast<const TUnit*>(target.GetObject()) : nullptr;
}

// Some valid record of the task stands within reach of the task's square.
bool HasUnitNear(const TAITask& task, int32_t reach) {
    const TAITarget& target = *task.Header->Target;
    for (TAIUnit* record : task.Units) {
        int32_t x, y;
        // The reach is a square box, measured on each axis apart: with reach 3 and a target at
        // (10, 10), a unit at (13, 7) counts and one at (14, 10) does not. Widening to 64 bits
        // keeps the subtraction from overflowing.
        if (record->IsValid() && GetUnitSquare(record->Fitness->GetUnit(), x, y) &&
            std::abs(int64_t(x) - target.X) <= reach && std::abs(int64_t(y) - target.Y) <= reach)
            return true;
    }
    return false;
}

}  // namespace

// Weaker targets score higher: defence 0 gives 100, 9 gives 10, and 100 or more gives 0. Negative
// values count as 0, and the 64-bit sum lets the largest defence be raised by one without
// overflow.
int32_t KillTaskPriority(int32_t defence) { return 100 / std::max<int64_t>(1, int64_t(defence) + 1); }

// Without a scenario the answer is -1, which callers testing for 0 treat like any side but the
// first.
int32_t TAIHandler::PlayerIndex() const { return Scenario ? Scenario->IndexOfPlayer(Player) : -1; }

bool TAIHandler::IsUsable(TAIUnit* record) const {
    if (!record->IsValid()) return false;
    const TUnit* unit = record->Fitness->GetUnit();
    if (!unit->GetGroup() && !unit->GetCity()) return false;
    return !unit->IsCivilian() && !unit->IsInFlaggedCity();
}

// Null counts as no enemy, so the result of TargetUnit can be passed straight in.
bool TAIHandler::IsEnemyUnit(const TUnit* unit) const {
    return unit && Player->GetRelation(unit->GetPlayer()) == GameData::prEnemy;
}

// A task ends when its target is gone or its aim is met. Unknown types never finish here.
bool TAITask::IsFinished() const {
    TAITarget& target = *Header->Target;
    switch (Header->Type) {
    case ttKillUnit: {
        if (!target.IsValid()) return true;
        const TUnit* unit = TargetUnit(target);
        // A target that has come over to this side needs no more hunting.
        return unit && Handler->Player->GetRelation(unit->GetPlayer()) == GameData::prSelf;
    }
    case ttAttackGroup:
        return !target.IsValid() || Handler->Player->GetRelationToGroup(static_cast<const GameData::TGroup*>(
                                        target.GetObject())) == GameData::prSelf;
    case ttGuardUnit:
    case ttFollowUnit: {
        if (!target.IsValid()) return true;
        const TUnit* unit = TargetUnit(target);
        // Outside a city the unit is still worth guarding or following; inside one, the task ends
        // if the unit belongs to neither this side nor an ally.
        if (!unit || !unit->GetCity()) return false;
        const uint8_t relation = Handler->Player->GetRelation(unit->GetPlayer());
        return relation != GameData::prSelf && relation != GameData::prAllied;
    }
    case ttHoldArea: return Handler->PlayerIndex() != 0 && HasUnitNear(*this, target.Radius);
    default: return false;
    }
}

void TAIHandler::PlanRounds() {
    const bool first = PlayerIndex() == 0;
    // The first side plans once, the others four times. Script lines that run in the last round
    // add one more, so their effects are still planned for.
    int32_t rounds = first ? 1 : 4;
    for (int32_t round = 0; round < rounds; ++round) {
        // What went while the last command ran is freed now.
        FreeRemoved();
        if (ExecuteScriptStack() && round == rounds - 1) ++rounds;
        if (!BuildFreeUnitList()) {
            // Nothing is left to plan with, so waiting notifications are dropped, not kept for
            // later planning.
            Player->ClearNotifications();
            return;
        }
        Active = 1;
        RefreshTargets();
        if (!UpdateTasks()) {
            Player->ClearNotifications();
            return;
        }
        ProcessNotifications();
        // The second pass takes in the kill or hold tasks that UpdateTasks has just added.
        RefreshTargets();
        AssignUnitsToTasks();
        if (!BuildMultiTasks()) return;
        // Guard bundles in rounds 2 and 3, the others in 0, 1 and the extra
        // rounds; script lines run after each, and lines that ran end the
        // round's bundles.
        for (int32_t i = 0; i < Bundles.Count(); ++i) {
            TAIMultiTask* bundle = Bundles[i];
            // An empty bundle counts as a non-guard one, and the count is tested first so that no
            // missing member is read. Guards are skipped only before round 2, so extra rounds from
            // 4 on run both sorts.
            const bool guard = bundle->Members.Count() > 0 && bundle->Members[0]->Header->Type == ttGuardUnit;
            if (guard ? round < 2 : (round >= 2 && round < 4)) continue;
            ExecuteMultiTask(bundle);
            if (ExecuteScriptStack()) {
                if (round == rounds - 1) ++rounds;
                break;
            }
        }
    }
}

bool TAIHandler::BuildFreeUnitList() {
    FreeUnits.Clear();
    for (TAIUnit* record : Units.List)
        if (IsUsable(record)) FreeUnits.Add(record);
    for (int32_t i = Tasks.Count() - 1; i >= 0; --i) {
        TAITask* task = Tasks[i];
        if (task->Header->Target->IsValid() && task->Header->Target->Kind == atUnit) continue;
        // Runs backwards and checks k against the count again, so that a drop that shortens the
        // list by more than one record cannot lead to a read past its end.
        for (int32_t k = task->Units.Count() - 1; k >= 0; --k)
            if (k < task->Units.Count() && !IsUsable(task->Units[k])) task->DropUnit(task->Units[k]);
    }
    for (TAIArmy* army : Armies.List)
        for (int32_t k = army->Units.Count() - 1; k >= 0; --k)
            if (k < army->Units.Count() && !IsUsable(army->Units[k])) army->RemoveUnit(army->Units[k]);
    return FreeUnits.Count() > 0;
}

void TAIHandler::RefreshTargets() {
    for (TAITask* task : Tasks.List) {
        TAITarget& target = *task->Header->Target;
        // A hidden target is not refreshed and keeps its last stored square, against which
        // UpdateTasks judges whether the hunters have arrived.
        if (!target.IsValid() || !target.IsVisible()) continue;
        target.Refresh();
        if (task->Header->Type == ttKillUnit && IsEnemyUnit(TargetUnit(target))) task->Active = 1;
    }
}

bool TAIHandler::UpdateTasks() {
    // The first side gets hold tasks only, and its existing tasks are not checked for completion
    // here.
    if (PlayerIndex() == 0) {
        CreateHoldTasks();
        return Tasks.Count() > 0;
    }
    // Backwards, since RemoveTask shifts the later entries down.
    for (int32_t i = Tasks.Count() - 1; i >= 0; --i) {
        TAITask* task = Tasks[i];
        // Parked tasks are passed over until RefreshTargets or ProcessNotifications wakes them.
        if (!task->Active) continue;
        if (task->IsFinished()) {
            RemoveTask(i);
            continue;
        }
        TAITarget& target = *task->Header->Target;
        if (task->Header->Type != ttKillUnit || target.IsVisible()) continue;
        const TUnit* unit = TargetUnit(target);
        if (!unit) continue;
        // Hidden in a city, or out of sight where its hunters arrived.
        if (unit->GetCity() || (unit->GetGroup() && HasUnitNear(*task, kLostTargetReach))) {
            // The task is parked, not removed: its units are freed for other work, and
            // CreateKillTasks still finds it and makes no duplicate.
            task->Active = 0;
            task->ReleaseAll();
        }
    }
    CreateKillTasks();
    return Tasks.Count() > 0;
}

void TAIHandler::CreateKillTasks() {
    for (const TUnit* unit : Scenario->Units.List) {
        if ((!unit->GetGroup() && !unit->GetCity()) || unit->IsCivilian() || !IsEnemyUnit(unit)) continue;
        // One kill task per enemy unit, matched by ID; inactive tasks count as well.
        const bool known = std::any_of(Tasks.List.begin(), Tasks.List.end(), [unit](const TAITask* task) {
            return task->Header->Type == ttKillUnit && uint32_t(task->Header->Target->ObjectId) == unit->ID;
        });
        if (known) continue;
        auto task = std::make_unique<TAITask>();
        task->Init(this, true);
        task->Header->Type = ttKillUnit;
        task->Priority = KillTaskPriority(unit->Base.DEFENCE);
        TAITarget& target = *task->Header->Target;
        target.Kind = atUnit;
        target.SetObject(unit);
        GetUnitSquare(unit, target.X, target.Y);
        // An enemy out of sight gets its task now, but it stays dormant until the unit is seen or
        // reported.
        task->Active = target.IsVisible();
        Tasks.Add(task.release());
    }
}

void TAIHandler::CreateHoldTasks() {
    for (TAIUnit* record : FreeUnits) {
        // A creature that already has a task is skipped, so repeated calls do not pile up hold
        // tasks.
        if (!record->IsValid() || FindTaskOfUnit(record)) continue;
        const TUnit* unit = record->Fitness->GetUnit();
        if (!unit->GetGroup() || !unit->Prototype || unit->Prototype->Kind != kLoneCreatureKind) continue;
        auto task = std::make_unique<TAITask>();
        task->Init(this, true);
        task->Header->Type = ttHoldArea;
        task->Priority = kHoldPriority;
        task->Active = 1;
        TAITarget& target = *task->Header->Target;
        target.Kind = atField;
        target.Radius = kHoldRadius;
        target.SetObject(nullptr);
        GetUnitSquare(unit, target.X, target.Y);
        // The creature is bound to its own task at once, with the square it stands on as the
        // centre.
        task->AssignUnit(record);
        Tasks.Add(task.release());
    }
}

void TAIHandler::ProcessNotifications() {
    while (auto notification = Player->PopNotification()) {
        // Other kinds are taken off the queue and ignored.
        if (notification->Kind < 1 || notification->Kind > 3) continue;
        for (TAITask* task : Tasks.List) {
            TAITarget& target = *task->Header->Target;
            if (!target.IsValid() || target.ObjectId != notification->UnitId) continue;
            // Hidden targets are updated too, so a parked hunt can resume from the reported
            // square. The loop goes on, as several tasks may share one target.
            target.SetSquareFrom(*notification);
            if (task->Header->Type == ttKillUnit && IsEnemyUnit(TargetUnit(target))) task->Active = 1;
        }
    }
}

}  // namespace AIHandler
