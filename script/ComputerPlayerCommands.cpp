// The conversation commands that steer the computer players: each finds the
// side whose handler holds the task, army or unit record named and queues
// one line per change on that handler; the side runs its lines when it
// plans.
#include "ai/AIHandler.h"
#include "world/Conversation.h"
#include "world/Player.h"
#include "world/Scenario.h"
#include "world/Unit.h"

namespace GameData {
namespace {

using AIHandler::TAIHandler;

// The first side's handler, in player order, that the test accepts; null
// when none does.
template <class Test>
TAIHandler* FirstHandler(const TScenario& scenario, Test test) {
    // The handler pointer is tested first because the test takes a reference; a player without a
    // handler is skipped.
    for (TPlayer* player : scenario.Players)
        if (player->AI && test(*player->AI)) return player->AI.get();
    return nullptr;
}

TAIHandler* HandlerWithTask(const TScenario& scenario, int32_t taskId) {
    return FirstHandler(scenario, [&](const TAIHandler& h) { return h.FindTask(static_cast<uint32_t>(taskId)); });
}

TAIHandler* HandlerWithArmy(const TScenario& scenario, int32_t armyId) {
    return FirstHandler(scenario, [&](const TAIHandler& h) { return h.FindArmy(static_cast<uint32_t>(armyId)); });
}

// Prefix "[AssignUnits] ", id 12 and rest " is offline!" give "[AssignUnits] Unit with id: 12 is
// offline!". The blanks around the fixed part come from the caller.
AnsiString UnitMessage(std::string_view prefix, int32_t unitId, std::string_view rest) {
    return AnsiString(prefix) + "Unit with id: " + IntToText(unitId) + AnsiString(rest);
}

// Both must be missing: a unit that is in a city but in no group is not offline.
bool IsOffline(const TUnit& unit) { return unit.GetGroup() == nullptr && unit.GetCity() == nullptr; }

}  // namespace

// Returns a reference, so callers can queue on it without a test of their own; a miss ends in a
// script error. The prefix names the command in that error, and callers that pass an empty one get
// the bare text.
TAIHandler& TConversation::RequireTaskHandler(int32_t taskId, std::string_view prefix) const {
    TAIHandler* handler = HandlerWithTask(World(), taskId);
    if (handler == nullptr) {
        if (prefix.empty()) RaiseScriptError("Task with given ID not found: " + IntToText(taskId));
        RaiseScriptError(AnsiString(prefix) + "Task with given ID not found: " + IntToText(taskId));
    }
    return *handler;
}

bool TConversation::ActivateTask(std::string_view parameters, AnsiString&) {
    const int32_t taskId = GetExpressionParameter(parameters);
    CheckNoMoreParameters(parameters);
    RequireTaskHandler(taskId, "").QueueActivateTask(taskId);
    return true;
}

bool TConversation::DeactivateTask(std::string_view parameters, AnsiString&) {
    const int32_t taskId = GetExpressionParameter(parameters);
    CheckNoMoreParameters(parameters);
    RequireTaskHandler(taskId, "").QueueDeactivateTask(taskId);
    return true;
}

bool TConversation::DeleteTask(std::string_view parameters, AnsiString&) {
    const int32_t taskId = GetExpressionParameter(parameters);
    CheckNoMoreParameters(parameters);
    RequireTaskHandler(taskId, "[DeleteTask] ").QueueDeleteTask(taskId);
    return true;
}

bool TConversation::AssignArmy(std::string_view parameters, AnsiString&) {
    const int32_t taskId = GetExpressionParameter(parameters);
    const int32_t armyId = GetExpressionParameter(parameters);
    CheckNoMoreParameters(parameters);
    // The task alone chooses the side. The army id is handed on as given, without a lookup here.
    RequireTaskHandler(taskId, "[AssignArmy] ").QueueAssignArmyTask(armyId, taskId);
    return true;
}

bool TConversation::UnAssignArmy(std::string_view parameters, AnsiString&) {
    const int32_t armyId = GetExpressionParameter(parameters);
    CheckNoMoreParameters(parameters);
    // No task is named, so the side is found through the army instead.
    TAIHandler* handler = HandlerWithArmy(World(), armyId);
    if (handler == nullptr) RaiseScriptError("[UnAssignArmy] Army with given ID not found: " + IntToText(armyId));
    handler->QueueUnassignArmyTask(armyId);
    return true;
}

bool TConversation::AssignUnits(std::string_view parameters, AnsiString&) {
    const int32_t taskId = GetExpressionParameter(parameters);
    const std::vector<int32_t> ids = ReadUnitList(parameters);
    if (ids.empty()) RaiseScriptError("Command should have at least 1 parameters!");
    // The task picks one handler for the whole list, and each unit that is found must belong to
    // that side. Tests and queueing go unit by unit, so when the third id raises an error, lines
    // for the first two may already be queued.
    TAIHandler& handler = RequireTaskHandler(taskId, "");
    for (int32_t id : ids) {
        const TUnit* unit = FindScriptUnit(id);
        // An id without a unit is passed over quietly, while a unit that exists but does not fit
        // raises an error below.
        if (unit == nullptr) continue;
        if (IsOffline(*unit)) RaiseScriptError(UnitMessage("[AssignUnits] ", id, " is offline!"));
        if (unit->GetPlayer() != handler.Player)
            RaiseScriptError(UnitMessage("[AssignUnits] ", id, " doesn't have good player!"));
        // Being on the right side is not enough: the handler must also hold a record of the unit.
        if (handler.FindAIUnit(unit) == nullptr)
            RaiseScriptError(UnitMessage("[AssignUnits] ", id, " doesn't have an AIUnit!"));
        handler.QueueAssignUnitTask(id, taskId);
    }
    return true;
}

bool TConversation::AssignUnitsArmy(std::string_view parameters, AnsiString&) {
    const int32_t armyId = GetExpressionParameter(parameters);
    const std::vector<int32_t> ids = ReadUnitList(parameters);
    if (ids.empty()) RaiseScriptError("[AssignUnitsArmy] Command should have at least 2 parameters!");
    TAIHandler* handler = HandlerWithArmy(World(), armyId);
    if (handler == nullptr) RaiseScriptError("[AssignUnitsArmy] Army with given ID not found: " + IntToText(armyId));
    for (int32_t id : ids) {
        const TUnit* unit = FindScriptUnit(id);
        if (unit == nullptr) continue;
        if (IsOffline(*unit)) RaiseScriptError(UnitMessage("[AssignUnitsArmy] ", id, " is offline!"));
        // A unit of another side is left out and the list goes on, where AssignUnits raises an
        // error. If the second of three units is foreign, the first and the third can still be
        // queued.
        if (unit->GetPlayer() != handler->Player) continue;
        if (handler->FindAIUnit(unit) == nullptr)
            RaiseScriptError(UnitMessage("[AssignUnitsArmy] ", id, " doesn't have an AIUnit!"));
        handler->QueueAddUnitArmy(id, armyId);
    }
    return true;
}

bool TConversation::UnAssignUnits(std::string_view parameters, AnsiString&) {
    const std::vector<int32_t> ids = ReadUnitList(parameters);
    if (ids.empty()) RaiseScriptError("[UnAssignUnits] Command should have at least 1 parameter!");
    for (int32_t id : ids) {
        const TUnit* unit = FindScriptUnit(id);
        if (unit == nullptr) continue;
        // Neither task nor army is given, so each unit is traced to a handler through its record.
        // One command can therefore queue lines on several sides.
        TAIHandler* handler = FirstHandler(World(), [&](const TAIHandler& h) { return h.FindAIUnit(unit); });
        if (handler == nullptr) RaiseScriptError(UnitMessage("[UnAssignUnits] ", id, " doesn't have an AI unit!"));
        handler->QueueUnassignUnitTask(id);
    }
    return true;
}

bool TConversation::UnAssignUnitsArmy(std::string_view parameters, AnsiString&) {
    const std::vector<int32_t> ids = ReadUnitList(parameters);
    if (ids.empty()) RaiseScriptError("[UnAssignUnitsArmy] Command should have at least 1 parameter!");
    for (int32_t id : ids) {
        const TUnit* unit = FindScriptUnit(id);
        if (unit == nullptr) continue;
        bool queued = false;
        // Walks on after a match, unlike FirstHandler, because that is how a record held by two
        // sides is noticed.
        for (TPlayer* player : World().Players) {
            if (!player->AI || player->AI->FindAIUnit(unit) == nullptr) continue;
            // Raised at the second match, when the line for the first is already queued.
            if (queued) RaiseScriptError("AIUnit in two AIHandlers!");
            player->AI->QueueRemoveUnitArmy(id);
            queued = true;
        }
        // The flag starts anew for each id, so every unit that is found needs a handler of its
        // own; a match for an earlier unit does not count.
        if (!queued) RaiseScriptError(UnitMessage("[UnAssignUnitsArmy] ", id, " doesn't have an AI Unit!"));
    }
    return true;
}

}  // namespace GameData
