#include "ai/AIHandler.h"

#include "world/Player.h"
#include "world/Scenario.h"
#include "world/WorldLock.h"

namespace AIHandler {

void TAIUnit::Clear() {
    FitnessId = 0;
    GameUnitId = 0;
    Valid = 0;
    Busy = 0;
    InArmy = 0;
    Score = 0;
}

TAIHandler::TAIHandler(GameData::TPlayer* player) : Player(player), Scenario(player->Scenario) {}

TAIHandler::~TAIHandler() = default;

void TAIHandler::Clear() {
    Active = 0;
    Units.Clear();
}

void TAIHandler::LoadFromStream(TStream& stream) {
    Data::TDataObject::LoadFromStream(stream);
    NextId = stream.ReadI32();
    Active = stream.ReadI32();
    // A unit record takes at least 19 bytes.
    int32_t count = stream.ReadI32();
    Data::CheckStreamCount(stream, count, 19);
    for (int32_t i = 0; i < count; ++i) {
        auto unit = std::make_unique<TAIUnit>();
        unit->ID = stream.ReadU32();
        unit->Busy = stream.ReadU8();
        unit->Score = stream.ReadI32();
        unit->Valid = stream.ReadU8();
        unit->FitnessId = stream.ReadU32();
        unit->GameUnitId = stream.ReadU32();
        unit->InArmy = stream.ReadU8();
        if (unit->InArmy) {
            stream.ReadI32();
            throw Data::EInvalidData("AIArmy with given ID not found.");
        }
        // Saved in ID order; anything else would break the lookups.
        Data::CheckData(Units.Count() == 0 || Data::CompareIds(Units[Units.Count() - 1]->ID, unit->ID) < 0);
        Units.Add(unit.release());
    }
    int32_t tasks = stream.ReadI32();
    int32_t armies = stream.ReadI32();
    stream.ReadU32();  // the script queue's ID
    int32_t lines = stream.ReadI32();
    Data::CheckData(tasks == 0 && armies == 0 && lines == 0);
}

void TAIHandler::SaveToStream(TStream& stream) const {
    Data::TDataObject::SaveToStream(stream);
    stream.WriteI32(NextId);
    stream.WriteI32(Active);
    stream.WriteI32(Units.Count());
    for (TAIUnit* unit : Units.List) {
        stream.WriteU32(unit->ID);
        stream.WriteU8(unit->Busy);
        stream.WriteI32(unit->Score);
        stream.WriteU8(unit->Valid);
        stream.WriteU32(unit->FitnessId);
        stream.WriteU32(unit->GameUnitId);
        stream.WriteU8(0);
    }
    stream.WriteI32(0);  // tasks
    stream.WriteI32(0);  // armies
    stream.WriteU32(0);  // the script queue: its ID and no lines
    stream.WriteI32(0);
}

bool TAIHandler::AddUnit(const GameData::TUnit* unit) {
    if (!unit) return false;
    auto record = std::make_unique<TAIUnit>();
    record->ID = static_cast<uint32_t>(NewID());
    record->GameUnitId = unit->ID;
    record->Valid = GameData::FindUnitById(Scenario->Units, unit->ID) != nullptr;
    Units.List.Insert(Units.CheckNewId(record->ID), record.get());
    record.release();
    return true;
}

bool TAIHandler::RemoveUnit(const GameData::TUnit* unit, bool deleteTargetingTasks) {
    TAIUnit* record = FindAIUnit(unit);
    if (!record) return false;
    Units.List.Remove(record);
    return true;
}

TAIUnit* TAIHandler::FindAIUnit(const GameData::TUnit* unit) const {
    if (!unit) return nullptr;
    for (TAIUnit* record : Units.List)
        if (GameData::FindUnitById(Scenario->Units, record->GameUnitId) == unit) return record;
    return nullptr;
}

TAIUnit* TAIHandler::FindAIUnitById(uint32_t gameUnitId) const {
    for (TAIUnit* unit : Units.List)
        if (unit->GameUnitId == gameUnitId) return unit;
    return nullptr;
}

void TAIHandler::DoTurn() {
    Player->PostCommand(true, GameData::TPlayerCommand(GameData::pckFollowUp, GameData::crDone));
    Player->WaitForResult();
    Plan();
    Player->PostCommand(true, GameData::TPlayerCommand(GameData::pckEndTurn));
    Player->WaitForResult();
}

}  // namespace AIHandler
