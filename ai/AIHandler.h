// Module AIHandler: the computer player of one side.
//
// Every player owns one handler, whatever its controller; only a computer
// side runs it, on the side's turn thread. Here the handler keeps an AI
// record per unit of the side and plays a turn as the commands that begin
// and end it; the planning between them comes with the computer players.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/Data/Containers.h"

namespace GameData {
class TPlayer;
class TScenario;
class TUnit;
}  // namespace GameData

namespace AIHandler {

constexpr int32_t kFirstAIId = 10000;

// The AI record of one unit of the side, bound to the unit by its ID.
class TAIUnit : public Data::TDataObject {
public:
    void Clear() override;

    uint32_t FitnessId = 0;  // the ID of the record that binds it to its unit
    uint32_t GameUnitId = 0;
    uint8_t Valid = 0;
    uint8_t Busy = 0;
    uint8_t InArmy = 0;
    int32_t Score = 0;
};

class TAIHandler : public Data::TDataObject {
public:
    explicit TAIHandler(GameData::TPlayer* player);
    ~TAIHandler() override;
    TAIHandler(const TAIHandler&) = delete;
    TAIHandler& operator=(const TAIHandler&) = delete;

    // The saved state: ID, next ID, active flag, the unit records, then the
    // tasks, the armies and the script queue (none of which exist yet: their
    // counts are 0, and a unit record in an army names an army that is not
    // there).
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) const override;
    // Empties everything but the next ID.
    void Clear() override;

    // The current next ID, then one more.
    int32_t NewID() { return NextId++; }

    // A record for a unit that came to belong to the side (a new AI ID,
    // valid when the unit is in the scenario's pool).
    bool AddUnit(const GameData::TUnit* unit);
    // Drops the unit's record; false when it had none. With no tasks yet
    // there is nothing that targets the unit.
    bool RemoveUnit(const GameData::TUnit* unit, bool deleteTargetingTasks);
    // The record whose unit, looked up in the pool, is this unit.
    TAIUnit* FindAIUnit(const GameData::TUnit* unit) const;
    // The record bound to that unit ID (no pool lookup).
    TAIUnit* FindAIUnitById(uint32_t gameUnitId) const;

    // The computer side's whole turn, on the side's thread: a follow-up
    // (sent) and its result, the planning, then the end of the turn (sent)
    // and its result. Leaves with GameData::EThreadTermination from a wait.
    void DoTurn();

    GameData::TPlayer* Player;
    GameData::TScenario* Scenario;
    int32_t Active = 0;
    int32_t NextId = kFirstAIId;
    Data::TDataList<TAIUnit> Units{true};

protected:
    // The planning between the first and the last command of a turn; runs
    // holding the world lock, and may post commands, each followed by
    // GameData::TPlayer::WaitForResult.
    virtual void Plan() {}
};

}  // namespace AIHandler
