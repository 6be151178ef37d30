// What the world keeps of the scenario scripts: conversations with their
// triggers and quest objectives with their state. The scripts themselves
// come with the script interpreters; here a conversation knows when it is
// due and an objective applies the outcome of its check.
#pragma once

#include <cstdint>

#include "engine/Data/DataObject.h"

namespace GameData {

class TScenario;
class TMapObject;

// What raises a conversation.
enum TConversationOwnerType : int32_t {
    cotTurn = 0,             // a given turn
    cotUnitSeen = 1,         // a unit first seen
    cotGroupMet = 2,         // a unit's group met
    cotLocationSeen = 3,     // a city or building first seen
    cotLocationEntered = 4,  // a city or building entered
    cotAreaVisible = 5,      // a square of an area visible
    cotAreaEntered = 6,      // a move ending in an area
    cotEveryTurn = 7,
    cotMerchant = 8,         // a merchant visited
};

// The stored record of both classes comes with the scripts; until then
// they store their ID alone.
class TConversation : public Data::TDataObject {
public:
    void Clear() override;

    // Bit playerIndex (0..15) of the target-players mask.
    bool IsForPlayer(int32_t playerIndex) const;
    void SetScenario(TScenario* scenario) { Scenario = scenario; }

    TScenario* Scenario = nullptr;
    int32_t OwnerType = cotTurn;
    int32_t OwnerId = 0;
    int32_t ActivationTurn = 0;
    uint16_t TargetPlayers = 0;
    uint8_t Running = 0;
    uint8_t Active = 1;
    // The group (a map object of kind 2) that talks while the conversation
    // runs; not saved, and cleared by the scenario when that group is
    // deleted.
    TMapObject* TalkingGroup = nullptr;
};

enum TQuestState : int32_t {
    qsNotGiven = 0,
    qsActive = 1,
    qsDone = 2,
    qsFailed = 3,
};

class TQuestObjective : public Data::TDataObject {
public:
    void Clear() override;

    void SetScenario(TScenario* scenario) { Scenario = scenario; }
    // A quest's player follows the owner of its hero. Quests come with the
    // scripts; an objective has no hero and stays as it is.
    void UpdatePlayerFromHero(bool raise) {}
    // An active objective applies the outcome of its check: above 0 done,
    // below 0 failed, 0 no change.
    void Evaluate();

    TScenario* Scenario = nullptr;
    int32_t State = qsNotGiven;
    int32_t PlayerIndex = 0;
    int32_t FinalConversationId = 0;
    // The outcome of the objective's check script, kept in the objective
    // until the check interpreter computes it.
    int32_t CheckResult = 0;
};

}  // namespace GameData
