// Task and army membership, what a task aims at, and the script lines that
// steer both.
#include <algorithm>

#include "ai/AIHandler.h"
#include "platform/Strings.h"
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

}  // namespace

// Prefers the unit's group and asks for its city only when it has no group. With a null unit, or
// one in neither place, it returns false and leaves x and y untouched, so the caller must supply a
// fallback.
bool GetUnitSquare(const GameData::TUnit* unit, int32_t& x, int32_t& y) {
    if (const TGroup* group = unit ? unit->GetGroup() : nullptr) {
        x = group->SquareX();
        y = group->SquareY();
        return true;
    }
    if (const TCity* city = unit ? unit->GetCity() : nullptr) {
        x = city->PositionX;
        y = city->PositionY;
        return true;
    }
    return false;
}

// ---- TAIUnit ----

bool TAIUnit::IsValid() {
    // The flag latches: once a unit is found missing or dead, later calls return false without
    // looking it up again.
    if (!Valid) return false;
    const TUnit* unit = Fitness->GetUnit();
    Valid = unit && !unit->IsDead();
    return Valid != 0;
}

// ---- TAITask membership ----

bool TAITask::HasArmyUnit(const TAIArmy* army) const {
    // One member of the army among the task's units is enough; the rest of the army is not
    // checked.
    return std::any_of(Units.begin(), Units.end(),
                       [army](const TAIUnit* unit) { return unit->InArmy && unit->Army == army; });
}

// Takes loose units only. Army members are refused here and enter a task through AssignArmy, so an
// army is not split unit by unit.
bool TAITask::AssignUnit(TAIUnit* unit) {
    if (!unit || unit->Busy || unit->InArmy) return false;
    unit->Busy = 1;
    Units.Add(unit);
    return true;
}

bool TAITask::UnassignUnit(TAIUnit* unit) {
    // Army members leave through UnassignArmy instead. Membership in this particular task is not
    // tested, so call it on the task that holds the unit, as the script does through
    // FindTaskOfUnit.
    if (!unit || unit->InArmy || !unit->Busy) return false;
    unit->Busy = 0;
    Units.Remove(unit);
    return true;
}

void TAITask::AssignArmy(TAIArmy* army) {
    if (!army) return;
    for (TAIUnit* unit : army->Units) {
        // Busy and the list are set directly because AssignUnit would refuse every unit that has
        // InArmy set.
        unit->Busy = 1;
        Units.Add(unit);
    }
}

bool TAITask::UnassignArmy(TAIArmy* army) {
    if (!army) return false;
    for (int32_t i = army->Units.Count() - 1; i >= 0; --i) {
        TAIUnit* unit = army->Units[i];
        // Stops at the first member that is not busy in this task. Members dropped before that
        // point stay dropped, so a false result can follow a partial change.
        if (!unit->Busy || !HasUnit(unit)) return false;
        DropUnit(unit);
    }
    return true;
}

// ---- TAIArmy membership ----

bool TAIArmy::AddUnit(TAIUnit* unit) {
    // A unit already working on a task of its own must be unassigned before it can join an army.
    if (!unit || unit->InArmy || unit->Busy) return false;
    if (IsBusy() && Handler)
        for (TAITask* task : Handler->Tasks.List)
            if (task->HasArmyUnit(this)) {
                // A newcomer to a working army joins the army's task too. This has to come before
                // InArmy is set below, since AssignUnit rejects units already in an army.
                task->AssignUnit(unit);
                break;
            }
    unit->Army = this;
    unit->InArmy = 1;
    Units.Add(unit);
    return true;
}

bool TAIArmy::RemoveUnit(TAIUnit* unit) {
    if (!unit || !unit->InArmy || unit->Army != this) return false;
    DropUnit(unit);
    return true;
}

bool TAIArmy::IsBusy() const {
    // A single busy member makes the whole army busy; an empty army is not busy.
    return std::any_of(Units.begin(), Units.end(), [](const TAIUnit* unit) { return unit->Busy != 0; });
}

TAITask* TAIHandler::FindTaskOfUnit(const TAIUnit* unit) const {
    for (TAITask* task : Tasks.List)
        if (task->HasUnit(unit)) return task;
    return nullptr;
}

// Searches the army lists themselves rather than reading the unit's Army pointer; null means that
// no list holds the unit.
TAIArmy* TAIHandler::FindArmyOfUnit(const TAIUnit* unit) const {
    for (TAIArmy* army : Armies.List)
        if (army->Units.IndexOf(unit) >= 0) return army;
    return nullptr;
}

// ---- TAITarget ----

void TAITarget::SetObject(const Data::TDataObject* object) {
    // Only the ID is kept, and GetObject looks it up afresh each time, so the target holds no
    // pointer that could outlive its object. Null stores 0 and leaves only an atField target
    // valid.
    ObjectId = object ? static_cast<int32_t>(object->ID) : 0;
    Valid = object ? 1 : Kind == atField;
}

Data::TDataObject* TAITarget::GetObject() const {
    const GameData::TScenario* scenario = Handler ? Handler->Scenario : nullptr;
    if (!scenario) return nullptr;
    const auto id = static_cast<uint32_t>(ObjectId);
    switch (Kind) {
    case atUnit: return scenario->FindUnitById(id);
    case atGroup: return scenario->FindGroupById(id);
    // This lookup is not limited to cities, which is why IsVisible and IsHostile use dynamic_cast
    // for this kind and a static_cast for units and groups.
    case atCity: return scenario->FindObjectById(id);
    default: return nullptr;
    }
}

Data::TDataObject* TAITarget::GetSecondObject() const {
    const GameData::TScenario* scenario = Handler ? Handler->Scenario : nullptr;
    if (!scenario) return nullptr;
    const auto id = static_cast<uint32_t>(SecondObjectId);
    switch (SecondKind) {
    case atUnit: return scenario->FindUnitById(id);
    case atGroup: return scenario->FindGroupById(id);
    default: return nullptr;
    }
}

// Recomputes Valid on each call, so unlike TAIUnit's flag it can turn true again. Places need no
// object; the other kinds need one that the scenario still finds.
bool TAITarget::IsValid() {
    if (Kind == atField || Kind == atAnywhere) {
        Valid = 1;
        return true;
    }
    const Data::TDataObject* object = GetObject();
    if (Kind == atUnit && object) {
        const auto* unit = static_cast<const TUnit*>(object);
        // A unit in neither a group nor a city has no square to aim at, and civilians are not
        // accepted as targets.
        if (!unit->GetGroup() && !unit->GetCity()) object = nullptr;
        else if (unit->IsCivilian()) object = nullptr;
    }
    Valid = object != nullptr;
    return Valid != 0;
}

bool TAITarget::IsVisible() const {
    const GameData::TPlayer* player = Handler ? Handler->Player : nullptr;
    if (!player) return false;
    switch (Kind) {
    case atField: return player && player->IsSquareVisible(X, Y);
    case atUnit: {
        const auto* unit = static_cast<const TUnit*>(GetObject());
        // Visibility is that of the unit's group, so a unit without one, such as one held only by
        // a city, counts as not visible.
        return unit && unit->GetGroup() && player->IsObjectVisible(unit->GetGroup());
    }
    case atGroup: {
        const auto* group = static_cast<const TGroup*>(GetObject());
        return group && player->IsObjectVisible(group);
    }
    case atCity: {
        const auto* city = dynamic_cast<const TCity*>(GetObject());
        if (!city) return false;
        // Seeing one entrance square is enough to see the city.
        for (int32_t i = 0; i < city->Entrances.Fields.Count(); ++i)
            if (player && player->IsSquareVisible(city->Entrances.Fields[i].X, city->Entrances.Fields[i].Y)) return true;
        return false;
    }
    default: return false;
    }
}

// Only an object can be hostile: atField and atAnywhere give false, as does a unit without a
// group, because the relation is asked of the group.
bool TAITarget::IsHostile() const {
    const GameData::TPlayer* player = Handler ? Handler->Player : nullptr;
    if (!player) return false;
    switch (Kind) {
    case atUnit: {
        const auto* unit = static_cast<const TUnit*>(GetObject());
        return unit && unit->GetGroup() && player->GetRelationToGroup(unit->GetGroup()) == GameData::prEnemy;
    }
    case atGroup: {
        const auto* group = static_cast<const TGroup*>(GetObject());
        return group && player->GetRelationToGroup(group) == GameData::prEnemy;
    }
    case atCity: {
        const auto* city = dynamic_cast<const TCity*>(GetObject());
        return city && player->GetRelationToCity(city) == GameData::prEnemy;
    }
    default: return false;
    }
}

void TAITarget::Refresh() {
    // Relies on the flag from the last IsValid or SetObject and does not recheck it, so call
    // IsValid first.
    if (!Valid) return;
    if (Kind == atUnit) {
        // A unit that has no square resets the target to -1, -1, whereas a group that is no longer
        // found keeps its last known square.
        if (!GetUnitSquare(static_cast<const TUnit*>(GetObject()), X, Y)) X = Y = -1;
    } else if (Kind == atGroup) {
        if (const auto* group = static_cast<const TGroup*>(GetObject())) {
            X = group->SquareX();
            Y = group->SquareY();
        }
    }
}

void TAITarget::SetSquareFrom(const GameData::TNotification& notification) {
    X = notification.X;
    Y = notification.Y;
}

// ---- the script queue ----

AnsiString TAIScriptStack::NextToken(AnsiString& line) {
    line = Trim(line);
    // The unsigned cast keeps bytes from 128 up from comparing as negative and so being taken for
    // blanks.
    const auto blank = std::find_if(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; });
    AnsiString token = Trim(std::string_view(line.data(), static_cast<size_t>(blank - line.begin())));
    // Removes the token and one blank after it: "ASSIGN_UNIT_TASK 12 3" yields the keyword and
    // leaves "12 3". An empty line yields an empty token.
    line.erase(line.begin(), blank == line.end() ? blank : blank + 1);
    return token;
}

namespace {

AnsiString Line(const char* keyword, int32_t first) { return AnsiString(keyword) + " " + IntToStr(first); }
AnsiString Line(const char* keyword, int32_t first, int32_t second) {
    return Line(keyword, first) + " " + IntToStr(second);
}

// The cast restores IDs that were queued as negative int32_t values: "-1" becomes 4294967295.
uint32_t NextNumber(AnsiString& line) { return static_cast<uint32_t>(StrToInt(TAIScriptStack::NextToken(line))); }

}  // namespace

// The Queue methods only push text; nothing changes until ExecuteScriptStack runs. Keyword and
// argument order must match its branches: unit 12 and task 3 give "ASSIGN_UNIT_TASK 12 3".
void TAIHandler::QueueDeleteTask(int32_t task) { ScriptStack.Push(Line("DELETE_TASK", task)); }
void TAIHandler::QueueAssignUnitTask(int32_t unit, int32_t task) {
    ScriptStack.Push(Line("ASSIGN_UNIT_TASK", unit, task));
}
void TAIHandler::QueueUnassignUnitTask(int32_t unit) { ScriptStack.Push(Line("UNASSIGN_UNIT_TASK", unit)); }
void TAIHandler::QueueAssignArmyTask(int32_t army, int32_t task) {
    ScriptStack.Push(Line("ASSIGN_ARMY_TASK", army, task));
}
void TAIHandler::QueueUnassignArmyTask(int32_t army) { ScriptStack.Push(Line("UNASSIGN_ARMY_TASK", army)); }
void TAIHandler::QueueAddUnitArmy(int32_t unit, int32_t army) { ScriptStack.Push(Line("ADD_UNIT_ARMY", unit, army)); }
void TAIHandler::QueueRemoveUnitArmy(int32_t unit) { ScriptStack.Push(Line("REMOVE_UNIT_ARMY", unit)); }
void TAIHandler::QueueActivateTask(int32_t task) { ScriptStack.Push(Line("ACTIVATE_TASK", task)); }
void TAIHandler::QueueDeactivateTask(int32_t task) { ScriptStack.Push(Line("DEACTIVATE_TASK", task)); }

// Returns true when there was at least one line to run, even if none had an effect. Unknown
// keywords and IDs that match nothing are skipped silently.
bool TAIHandler::ExecuteScriptStack() {
    if (ScriptStack.Count == 0) return false;
    // A unit is named by its game ID: the pool's unit, then its record.
    auto record = [this](uint32_t unitId) -> TAIUnit* {
        const GameData::TUnit* unit = Scenario ? Scenario->FindUnitById(unitId) : nullptr;
        return unit ? FindAIUnitById(unit->ID) : nullptr;
    };
    // Count is read again on each pass, so a line pushed while another runs is handled in the same
    // call.
    while (ScriptStack.Count > 0) {
        AnsiString line = ScriptStack.Pop();
        const AnsiString keyword = TAIScriptStack::NextToken(line);
        if (keyword == "DELETE_TASK") {
            if (TAITask* task = FindTask(NextNumber(line))) DeleteTask(task);
        } else if (keyword == "ASSIGN_UNIT_TASK") {
            // Each NextNumber consumes a token, so the numbers are read in separate statements; as
            // arguments of one call their order would be unspecified.
            TAIUnit* unit = record(NextNumber(line));
            TAITask* task = FindTask(NextNumber(line));
            if (unit && task) task->AssignUnit(unit);
        } else if (keyword == "UNASSIGN_UNIT_TASK") {
            TAIUnit* unit = record(NextNumber(line));
            // Has no effect on an army member, which UnassignUnit refuses; UNASSIGN_ARMY_TASK is
            // the line for those.
            if (TAITask* task = unit ? FindTaskOfUnit(unit) : nullptr) task->UnassignUnit(unit);
        } else if (keyword == "ASSIGN_ARMY_TASK") {
            TAIArmy* army = FindArmy(NextNumber(line));
            TAITask* task = FindTask(NextNumber(line));
            if (army && task) task->AssignArmy(army);
        } else if (keyword == "UNASSIGN_ARMY_TASK") {
            if (TAIArmy* army = FindArmy(NextNumber(line)))
                for (TAITask* task : Tasks.List)
                    if (task->HasArmyUnit(army)) {
                        task->UnassignArmy(army);
                        break;
                    }
        } else if (keyword == "ADD_UNIT_ARMY") {
            TAIUnit* unit = record(NextNumber(line));
            TAIArmy* army = FindArmy(NextNumber(line));
            if (unit && army) army->AddUnit(unit);
        } else if (keyword == "REMOVE_UNIT_ARMY") {
            TAIUnit* unit = record(NextNumber(line));
            if (TAIArmy* army = unit ? FindArmyOfUnit(unit) : nullptr) army->RemoveUnit(unit);
        } else if (keyword == "ACTIVATE_TASK") {
            TAITask* task = FindTask(NextNumber(line));
            // IsValid must run first because Refresh does nothing while Valid is 0. A task whose
            // target fails the check keeps its Active value.
            if (task && task->Header->Target->IsValid()) {
                task->Header->Target->Refresh();
                task->Active = 1;
            }
        } else if (keyword == "DEACTIVATE_TASK") {
            if (TAITask* task = FindTask(NextNumber(line))) task->Active = 0;
        }
    }
    return true;
}

}  // namespace AIHandler
