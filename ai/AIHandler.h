// Module AIHandler: the computer player of one side.
//
// Every player owns one handler, whatever its controller; only a computer
// side runs it, on the side's turn thread. The handler keeps the AI's own
// objects: a record per unit of the side, tasks with their type and target,
// named armies of records that scripts steer, the queue of script lines, a
// threat value per map square and the next free AI ID. All of it but the
// bundles, the free-unit view and the threat grid is part of the player's
// stored record.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/Data/Containers.h"

namespace GameData {
class TPlayer;
class TScenario;
class TUnit;
}  // namespace GameData

namespace AIHandler {

inline constexpr uint32_t kFirstAIId = 10000;
inline constexpr int32_t kScriptStackSize = 500;

enum TAITaskType : int32_t {
    ttNone = 0,
    ttKillUnit = 1,     // kill one hostile unit
    ttAttackGroup = 2,  // attack one group (made only for execution)
    ttHoldArea = 3,     // stay near a square within a radius
    ttDefendArea = 4,   // hold an area and engage enemies near it
    ttGuardUnit = 5,    // stay with a friendly unit and protect it
    ttCity = 6,         // take or keep a city
    ttIdle = 7,         // never finished, never executed
    ttFollowUnit = 8,   // stay with a unit; takes no units by itself
};

enum TAITargetKind : int32_t {
    atNone = 0,
    atUnit = 1,   // a unit of the scenario's pool
    atGroup = 2,  // a group by ID
    atField = 3,  // the square and radius alone
    atCity = 4,   // a map object by ID
    atAnywhere = 5,
};

class TAIHandler;
class TAIArmy;
class TAITaskHeader;

// What a task aims at. Stored: ID, object ID, kind, x, y, radius, second
// object ID, second kind (int32 each), valid (byte).
class TAITarget : public Data::TDataObject {
public:
    explicit TAITarget(TAIHandler* handler = nullptr) : Handler(handler) {}

    // Every field but the handler.
    void Assign(const Data::TDataObject& source) override;
    // Nothing aimed at: kind 0, square (-1, -1).
    void Clear() override;
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) const override;

    TAIHandler* Handler;
    int32_t ObjectId = 0;
    int32_t SecondObjectId = 0;  // the enemy a defend or guard task chases
    uint8_t Valid = 0;
    int32_t Kind = atNone;
    int32_t SecondKind = atNone;
    int32_t X = -1, Y = -1;  // square
    int32_t Radius = 0;      // squares
};

// A task's type and target. Stored: ID, type, the target's record.
class TAITaskHeader : public Data::TDataObject {
public:
    explicit TAITaskHeader(TAIHandler* handler = nullptr)
        : Target(std::make_unique<TAITarget>(handler)) {}

    void Assign(const Data::TDataObject& source) override;
    void Clear() override;
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) const override;

    int32_t Type = ttNone;
    std::unique_ptr<TAITarget> Target;
};

// Binds an AI record to its game unit, which is looked up in the pool at
// every use. Stored: ID, game unit ID.
class TAIFitness : public Data::TDataObject {
public:
    explicit TAIFitness(TAIHandler* handler = nullptr) : Handler(handler) {}

    void Assign(const Data::TDataObject& source) override;
    void Clear() override;
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) const override;

    // The game unit in the scenario's pool, null when gone.
    GameData::TUnit* GetUnit() const;

    TAIHandler* Handler;
    // The header the measures refer to (not owned; cleared when its task
    // goes).
    const TAITaskHeader* CurrentHeader = nullptr;
    uint32_t GameUnitId = 0;
};

// The AI record of one unit of the side. Stored: ID (int32), busy (byte),
// score (int32), valid (byte), the fitness record, in army (byte) and, when
// that is set, the army's ID (int32).
class TAIUnit : public Data::TDataObject {
public:
    explicit TAIUnit(TAIHandler* handler = nullptr)
        : Handler(handler), Fitness(std::make_unique<TAIFitness>(handler)) {}

    // Valid, score, busy and the fitness.
    void Assign(const Data::TDataObject& source) override;
    void Clear() override;
    // The army stays unresolved (ArmyId) until the handler has its armies.
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) const override;

    TAIHandler* Handler;
    std::unique_ptr<TAIFitness> Fitness;
    uint8_t Valid = 0;
    TAIArmy* Army = nullptr;
    uint32_t ArmyId = 0;
    uint8_t Busy = 0;    // some task lists it
    uint8_t InArmy = 0;  // its army lists it
    int32_t Score = 0;
};

// A task and the records assigned to it. Stored: ID, name (string), the
// header's record, reserved, priority, gathered and needed strength (int32
// each), active (byte), then the count and AI IDs of its records.
class TAITask : public Data::TDataObject {
public:
    explicit TAITask(TAIHandler* handler = nullptr) { Init(handler, false); }

    // Binds the task, makes its header (type 0, target kind 0 at (-1, -1))
    // and, with takeNewId, takes a new AI ID.
    void Init(TAIHandler* handler, bool takeNewId);
    // The header, priority, strengths, reserved value, name, active flag
    // and ID; the source's records are appended.
    void Assign(const Data::TDataObject& source) override;
    void Clear() override;
    // A listed AI ID that the handler has no record of raises
    // Data::EInvalidData "AIUnit with given ID not found.".
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) const override;

    // Every listing of the record leaves the task, and it is no longer busy.
    void DropUnit(TAIUnit* unit);
    // Every record leaves, last first, none of them busy any more.
    void ReleaseAll();
    bool HasUnit(const TAIUnit* unit) const { return Units.IndexOf(unit) >= 0; }

    TAIHandler* Handler = nullptr;
    AnsiString Name;  // empty for tasks the AI makes
    int32_t Reserved = 0;
    std::unique_ptr<TAITaskHeader> Header;
    Data::TObjectList<TAIUnit> Units{false};
    int32_t Priority = 0;  // higher first; 0 takes no units
    int32_t Gathered = 0;  // kill tasks: the attack balances of the units
    int32_t Needed = 0;    // kill tasks: the target's hit points
    uint8_t Active = 1;
};

// A named army of records, made by scenario files and steered by script
// lines. Stored: ID, name (string), the count and AI IDs of its records.
class TAIArmy : public Data::TDataObject {
public:
    explicit TAIArmy(TAIHandler* handler = nullptr) : Handler(handler) {}
    ~TAIArmy() override { Clear(); }
    TAIArmy(const TAIArmy&) = delete;
    TAIArmy& operator=(const TAIArmy&) = delete;

    // Every member leaves (its army none, in army 0); the name empties.
    void Clear() override;
    // As a task's records ("AIUnit with given ID not found."); the records'
    // own army fields are read with the records.
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) const override;

    // Every listing of the record leaves the army, and a record pointing at
    // this army points at none.
    void DropUnit(TAIUnit* unit);

    AnsiString Name;
    Data::TObjectList<TAIUnit> Units{false};
    TAIHandler* Handler;
};

// A run-time bundle of tasks executed together; never stored.
class TAIMultiTask : public Data::TDataObject {
public:
    // The combined task takes a new AI ID.
    explicit TAIMultiTask(TAIHandler* handler);

    void Assign(const Data::TDataObject&) override {}
    void LoadFromStream(TStream&) override {}
    void SaveToStream(TStream&) const override {}
    void Clear() override {}

    TAIHandler* Handler;
    std::unique_ptr<TAITask> Combined;
    Data::TObjectList<TAITask> Members{false};
};

// The script lines queued for the side, oldest first, at most 500. Stored:
// ID, count (0..500), the lines as strings.
class TAIScriptStack : public Data::TDataObject {
public:
    void Clear() override;
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) const override;

    // Appends a line; a full queue drops it.
    void Push(const AnsiString& line);
    // The oldest line, taken out; empty when none.
    AnsiString Pop();

    std::array<AnsiString, kScriptStackSize> Lines;
    int32_t Count = 0;
};

class TAIHandler : public Data::TDataObject {
public:
    // Binds the handler to the player and its scenario; the threat grid
    // takes the scenario's map size.
    explicit TAIHandler(GameData::TPlayer* player);
    ~TAIHandler() override;
    TAIHandler(const TAIHandler&) = delete;
    TAIHandler& operator=(const TAIHandler&) = delete;

    // ID, next ID, active flag, the unit records, the tasks, the armies and
    // the script queue. Loading sorts the records by ID (two with one ID
    // are "Invalid data."), resolves tasks' and armies' record IDs ("AIUnit
    // with given ID not found.") and records' armies ("AIArmy with given ID
    // not found."), and moves the next ID past every loaded record, task
    // and army ID (past 2147483647 is "Invalid data.").
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) const override;
    // Active 0; no records, tasks, bundles, armies or queued lines. The
    // next ID stays.
    void Clear() override;

    // The current next ID, then one more.
    uint32_t NewID() { return NextId++; }

    // A record for a unit that came to belong to the side (a new AI ID,
    // valid when the unit is in the scenario's pool), at its sorted place.
    bool AddUnit(const GameData::TUnit* unit);
    // Drops the unit's record; false when it had none. In every side's
    // handler, in player order, each task aimed at the unit is deleted when
    // deleteTargetingTasks is set, and every task and army lists the record
    // no more. What goes while the side's turn runs is unlisted at once and
    // freed at FreeRemoved.
    bool RemoveUnit(const GameData::TUnit* unit, bool deleteTargetingTasks);
    // Releases the task's records and deletes it (deferred as RemoveUnit's).
    void DeleteTask(TAITask* task);
    // The record whose unit, looked up in the pool, is this unit.
    TAIUnit* FindAIUnit(const GameData::TUnit* unit) const;
    // The record bound to that unit ID (no pool lookup).
    TAIUnit* FindAIUnitById(uint32_t gameUnitId) const;
    TAITask* FindTask(uint32_t id) const;
    TAIArmy* FindArmy(uint32_t id) const;

    // Frees the records and tasks removed during the turn, with the bundles
    // and the free-unit view that may still list them (both are rebuilt by
    // every planning round).
    void FreeRemoved();
    int32_t RemovedCount() const { return removedUnits_.Count() + removedTasks_.Count(); }

    // The computer side's whole turn, on the side's thread: a follow-up
    // (sent) and its result, the planning, then the end of the turn (sent)
    // and its result. Leaves with GameData::EThreadTermination from a wait.
    void DoTurn();

    GameData::TPlayer* Player;
    GameData::TScenario* Scenario;
    int32_t Active = 0;
    Data::TDataList<TAITask> Tasks{false};
    Data::TObjectList<TAIMultiTask> Bundles{true};
    Data::TDataList<TAIUnit> Units{true};
    Data::TObjectList<TAIUnit> FreeUnits{false};
    Data::TDataList<TAIArmy> Armies{true};
    TAIScriptStack ScriptStack;
    // One value per square, column by column (x * GridHeight + y).
    int32_t GridWidth = 0, GridHeight = 0;
    std::vector<int32_t> ThreatGrid;
    uint32_t NextId = kFirstAIId;

protected:
    // The planning between the first and the last command of a turn; runs
    // holding the world lock, and may post commands, each followed by
    // GameData::TPlayer::WaitForResult.
    virtual void Plan() {}

private:
    // Takes a removed record or task: kept until FreeRemoved while the turn
    // runs, else freed at once.
    void Discard(TAIUnit* unit);
    void Discard(TAITask* task);
    // Drops the task from the list (its records released) and discards it.
    void RemoveTask(int32_t index);

    // Set while DoTurn runs on the side's thread.
    std::atomic<bool> turnRunning_{false};
    Data::TObjectList<TAIUnit> removedUnits_{true};
    Data::TObjectList<TAITask> removedTasks_{true};
};

}  // namespace AIHandler
