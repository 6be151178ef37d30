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
#include <functional>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include "engine/Data/Containers.h"
#include "world/Commands.h"
#include "world/MapPaths.h"

namespace GameData {
class TCity;
class TGroup;
class TMapObject;
class TPlayer;
class TScenario;
class TUnit;
}  // namespace GameData

namespace AIHandler {

inline constexpr uint32_t kFirstAIId = 10000;
inline constexpr int32_t kScriptStackSize = 500;
// Squares beyond this path cost, or unreachable, read as this cost.
inline constexpr int32_t kDistanceLimit = 10000;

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
class TAITask;
class TAITaskHeader;

// A kill task's priority for a target of that base DEFENCE: 100 /
// (DEFENCE + 1), the divisor never below 1 (scripts may set any DEFENCE).
int32_t KillTaskPriority(int32_t defence);

// The square where the unit stands: its group's, or its city's position;
// false (nothing written) for a unit in neither.
bool GetUnitSquare(const GameData::TUnit* unit, int32_t& x, int32_t& y);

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

    // Aims at the object (a unit, group or city): valid when there is one;
    // with none, object ID 0, valid only for a square target.
    void SetObject(const Data::TDataObject* object);
    // Kind 1: the unit in the pool; 2: the group; 4: the map object; else null.
    Data::TDataObject* GetObject() const;
    // Kind 2 of the second object: a group, 1: a unit; else null.
    Data::TDataObject* GetSecondObject() const;
    // Updates and returns the valid flag: a square or anywhere always; else
    // the object exists, and a unit stands in a group or a city and is no
    // civilian there.
    bool IsValid();
    // The side sees the target now: a square by its fog (off the map:
    // never), a unit by its group (in a city: never), a group, a city by
    // any of its entrance squares.
    bool IsVisible() const;
    // The side is the enemy of the owner of the unit's group, of the group
    // or of the city (a unit in a city: never).
    bool IsHostile() const;
    // When valid, a unit's or group's target takes the square where it
    // stands now (a unit in neither: (-1, -1)).
    void Refresh();
    void SetSquareFrom(const GameData::TNotification& notification);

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

    // Against the current header (0 without one or without the unit):
    // kill: 2 x expected damage on the target - its expected counter-attack;
    // attack a group: the same by groups (alone: the best over its units);
    // never below 0.
    int32_t GetAttackBalance() const;
    // Kill: MANA at level; attack a group: known spells + MANA at level (of
    // the whole group when in one).
    int32_t GetSpellPower() const;
    // The path cost from the target's square to the unit's.
    int32_t GetDistance() const;
    int32_t GetHoldValue() const;    // SIGHT x ACTIONPOINTS at level
    int32_t GetDefendValue() const;  // COUNTERATTACK at level
    // ATTACK at level - the garrison's average DEFENCE at level, never below 0.
    int32_t GetCityValue() const;

    TAIHandler* Handler;
    // The header the measures refer to (not owned; cleared when its task
    // goes).
    const TAITaskHeader* CurrentHeader = nullptr;
    uint32_t GameUnitId = 0;

private:
    // Where GetUnit found the unit in the scenario's pool last.
    mutable int32_t poolIndex_ = -1;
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

    // False once the flag is clear; otherwise the flag becomes whether the
    // unit is in the pool and alive. An invalid record never turns valid.
    bool IsValid();

    // The fitness measures against the task (its header becomes current).
    int32_t GetAttackBalance(const TAITask& task);
    int32_t GetSpellPower(const TAITask& task);
    int32_t GetDistance(const TAITask& task);
    int32_t GetHoldValue(const TAITask& task);
    int32_t GetDefendValue(const TAITask& task);
    int32_t GetCityValue(const TAITask& task);
    // The path cost from this record's square to the other's; 1000 when
    // either stands in neither a group nor a city.
    int32_t GetDistanceTo(const TAIUnit& other);

    TAIHandler* Handler;
    std::unique_ptr<TAIFitness> Fitness;
    uint8_t Valid = 0;
    TAIArmy* Army = nullptr;
    uint32_t ArmyId = 0;
    uint8_t Busy = 0;    // some task lists it
    uint8_t InArmy = 0;  // its army lists it
    int32_t Score = 0;

private:
    int32_t Measure(const TAITask& task, int32_t (TAIFitness::*measure)() const);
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
    // Some listed record is in this army.
    bool HasArmyUnit(const TAIArmy* army) const;
    // Done with: a kill or attack target gone or now the side's own, a
    // guarded or followed unit gone or in a city not of the side or an ally,
    // a held area reached (never for the side at index 0); others never.
    bool IsFinished() const;

    // Takes units from the candidates (ranked in place) by the task's type:
    // kill tasks until their strength meets the target's hit points, hold,
    // defend, guard and city tasks by their measure, each up to its cap;
    // group or army mates come along.
    bool AssignUnits(Data::TObjectList<TAIUnit>& candidates);
    // The record's free group mates, not in an army, join too.
    void TakeGroupMates(TAIUnit* record);
    // Every other member of the record's army joins too, busy or not.
    void TakeArmyMates(TAIUnit* record);

    // Refused when the record is busy or in an army; else it is listed, busy.
    bool AssignUnit(TAIUnit* unit);
    // Refused when the record is in an army or not busy; else it leaves.
    bool UnassignUnit(TAIUnit* unit);
    // Every member is listed and busy, whatever it was before.
    void AssignArmy(TAIArmy* army);
    // Members leave, last first, up to the first one that is not busy or
    // not listed here (false).
    bool UnassignArmy(TAIArmy* army);

    TAIHandler* Handler = nullptr;
    AnsiString Name;  // empty for tasks the AI makes
    int32_t Reserved = 0;
    std::unique_ptr<TAITaskHeader> Header;
    Data::TObjectList<TAIUnit> Units{false};
    int32_t Priority = 0;  // higher first; 0 takes no units
    int32_t Gathered = 0;  // kill tasks: the attack balances of the units
    int32_t Needed = 0;    // kill tasks: the target's hit points
    uint8_t Active = 1;

private:
    void Take(TAIUnit* record, bool withArmy);
    bool AssignKillUnits(Data::TObjectList<TAIUnit>& candidates);
    bool AssignAreaUnits(Data::TObjectList<TAIUnit>& candidates);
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

    // Refused when the record is in an army or busy. When a member is busy,
    // the record also joins the first task that lists a member of this army.
    bool AddUnit(TAIUnit* unit);
    // Refused unless the record is in this army; it stays in its task.
    bool RemoveUnit(TAIUnit* unit);
    // Some member is busy.
    bool IsBusy() const;

    AnsiString Name;
    Data::TObjectList<TAIUnit> Units{false};
    TAIHandler* Handler;
};

// A run-time bundle of tasks executed together; never stored.
class TAIMultiTask : public Data::TDataObject {
public:
    // The combined task takes a new AI ID.
    explicit TAIMultiTask(TAIHandler* handler);
    // Records measured against the combined task are measured against none.
    ~TAIMultiTask() override;
    TAIMultiTask(const TAIMultiTask&) = delete;
    TAIMultiTask& operator=(const TAIMultiTask&) = delete;

    void Assign(const Data::TDataObject&) override {}
    void LoadFromStream(TStream&) override {}
    void SaveToStream(TStream&) const override {}
    void Clear() override {}

    // Makes the combined task from the members: kill tasks become one
    // attack on the group of the best target (valid, seen, hostile, then
    // priority) with every member's records; an area, guard, city, idle or
    // follow task is copied. False with no member, or when the best target
    // is no longer a valid hostile one.
    bool Combine();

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
    // The line trimmed; the text before its first blank (all of it when it
    // has none) is cut off with that blank and returned, trimmed.
    static AnsiString NextToken(AnsiString& line);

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
    // The first task, or army, that lists the record.
    TAITask* FindTaskOfUnit(const TAIUnit* unit) const;
    TAIArmy* FindArmyOfUnit(const TAIUnit* unit) const;

    // ---- script lines (queued by scripts on any side's handler) ----
    void QueueDeleteTask(int32_t task);
    void QueueAssignUnitTask(int32_t unit, int32_t task);
    void QueueUnassignUnitTask(int32_t unit);
    void QueueAssignArmyTask(int32_t army, int32_t task);
    void QueueUnassignArmyTask(int32_t army);
    void QueueAddUnitArmy(int32_t unit, int32_t army);
    void QueueRemoveUnitArmy(int32_t unit);
    void QueueActivateTask(int32_t task);
    void QueueDeactivateTask(int32_t task);
    // Runs every queued line in order; true when there was one. A number
    // that is not one raises EConvertError; unknown keywords, extra tokens
    // and lines naming what does not exist do nothing.
    bool ExecuteScriptStack();

    // ---- commands (each posted with the send flag, then its result awaited) ----
    void PostEndTurn();
    void PostFollowUp();
    void PostSelectGroup(const GameData::TGroup* group);
    // Selects the group, then sets every occupied slot to move (the free
    // slots stay); the second command's result.
    int32_t SelectGroupAllMoving(const GameData::TGroup* group);
    // A move or act of the selected group; 1 arrived (also when no group is
    // selected any more after 2 or 8), 2 go on, else the result as it came.
    // A join move's destination is the object's square, else (x, y).
    int32_t PostMove(int32_t x, int32_t y, bool recompute, int32_t reserve, uint32_t objectId, bool cityFlag,
                     int32_t attackMode, bool joinFlag);
    // The unit in that slot of the active group casts (0 for an empty slot).
    int32_t PostCastSpell(int32_t slot, int32_t spell, int32_t x, int32_t y);
    void PostDeployGroup(const GameData::TGroup* group);
    void PostPackGroup(const GameData::TGroup* group);
    // The stay marks of the selected group's slots 0..2 (1 stays behind).
    void PostUnitFlags(uint8_t slot0, uint8_t slot1, uint8_t slot2);
    void PostEnterCity(const GameData::TCity* city);
    void PostCloseCity();
    void PostMoveCityUnit(int32_t from, uint32_t unitId, int32_t to, int32_t row);
    // Stay marks: the unit's slot takes the flag, the others keep theirs.
    void SetUnitFlag(const GameData::TGroup* group, const GameData::TUnit* unit, uint8_t flag);
    // The slots of the records' units take the flag, the others keep theirs.
    void SetRecordFlags(const GameData::TGroup* group, const Data::TObjectList<TAIUnit>& records, uint8_t flag);
    // The unit's slot takes the flag, every other occupied slot its opposite.
    void IsolateUnit(const GameData::TGroup* group, const GameData::TUnit* unit, uint8_t flag);

    // ---- planning (the side's thread, between two commands) ----
    // The side's place in the scenario's player list, -1 when absent.
    int32_t PlayerIndex() const;
    // Up to four rounds (one for the side at index 0, more when script
    // lines keep arriving in the last one): script lines, free units,
    // targets, tasks, notifications, bundles. Returns when the turn can end.
    void PlanRounds();
    // The usable records (valid, in a group or a city, no civilian, not in a
    // closed city), busy or not; records no longer usable leave their
    // armies and the tasks not aimed at a unit. False when none is usable.
    bool BuildFreeUnitList();
    // Targets seen now take their square; a kill task on an enemy seen
    // becomes active.
    void RefreshTargets();
    // Finished tasks go; a kill task whose target is out of sight gives up
    // when it hides in a city or its units reached the last known square.
    // Then the kill tasks (hold tasks at index 0). False when no task is left.
    bool UpdateTasks();
    // A task per enemy unit in a group or a city without one, active when seen.
    void CreateKillTasks();
    // A hold task (radius 3) for each free lone creature in a group.
    void CreateHoldTasks();
    // Sightings move the tasks aimed at the unit to its square.
    void ProcessNotifications();
    // Active tasks, highest priority first, take free units (none at index 0).
    void AssignUnitsToTasks();
    // The path-cost fill from a square (limit 10000). The last fills, at
    // least kKeptFills and two for each of the side's groups, are kept and
    // reused for their starts while the map's cost layers (size, heights,
    // move costs, height rules) stay as they were when the kept fills were
    // made. Only the game changes those layers, while the side waits for a
    // result: the first fill asked for after each result compares the layers
    // with the copy kept of them, and a change drops every kept fill.
    void FillDistances(int32_t x, int32_t y);
    int32_t Distance(int32_t fromX, int32_t fromY, int32_t toX, int32_t toY);
    static constexpr size_t kKeptFills = 64;
    // How many fills are kept now.
    size_t KeptFillCount() const { return keptFills_.size(); }
    // Fills made so far, and whether fills may be reused (benchmarks and
    // tests compare the planning without).
    int64_t FillCount = 0;
    bool FillCacheEnabled = true;

    // ---- bundles ----
    // The active tasks in list order become bundles: kill tasks whose units
    // are near their targets with the kill tasks of targets near theirs
    // (up to 6 records), every area, guard, follow and open-city task alone.
    // False when none was made.
    bool BuildMultiTasks();
    // Combines the bundle and runs the executor of the combined type while
    // it asks for another pass; the last result of Combine.
    bool ExecuteMultiTask(TAIMultiTask* bundle);
    // The kill priority of a task below 100 from its target's effective
    // DEFENCE.
    void RecomputeKillPriority(TAITask& task);

    // ---- forming groups (each step a command and its result) ----
    // Units of the records standing in a city other than `keep` leave it
    // through the visiting group, three at a time, and step out towards the
    // entrance nearest to (x, y).
    void ExitCities(const Data::TObjectList<TAIUnit>& records, const GameData::TCity* keep, int32_t x, int32_t y);
    // Takes the next trio out of the pool: a whole group of three, a group's
    // pair with the nearest record (a non-hero beside a hero), or single
    // records by nearness. False when the pool is empty.
    bool NextGroupOfThree(Data::TObjectList<TAIUnit>& pool, Data::TObjectList<TAIUnit>& trio);
    // Brings the trio's units into one group, selected; null when it failed.
    GameData::TGroup* FormGroup(const Data::TObjectList<TAIUnit>& trio);
    // Brings the records' units (one or two) into the group; null when it failed.
    GameData::TGroup* JoinGroups(GameData::TGroup* group, const Data::TObjectList<TAIUnit>& records);
    // Every record's unit stands in the first record's group.
    bool AllInOneGroup(const Data::TObjectList<TAIUnit>& records) const;

    // ---- moves of the selected group (move results after PostMove) ----
    // With exact, arriving at the approach square in place of (x, y) gives 7.
    int32_t MoveToSquare(int32_t x, int32_t y, bool recompute, int32_t reserve, bool exact);
    int32_t MoveToGroup(const GameData::TGroup* group, bool exact, bool recompute, int32_t reserve);
    int32_t MoveToAttack(const GameData::TGroup* group, int32_t mode, bool recompute, int32_t reserve);
    int32_t MoveToCity(const GameData::TCity* city, int32_t reserve, bool recompute);

    // ---- executors (non-zero: combine and execute again) ----
    int32_t ExecuteAttackGroup(TAITask& task, TAITask* outer);
    int32_t ExecuteHoldArea(TAITask& task, TAITask* outer);
    int32_t ExecuteDefendArea(TAITask& task);
    int32_t ExecuteGuardUnit(TAITask& task);
    int32_t ExecuteFollowUnit(TAITask& task);
    int32_t ExecuteCity(TAITask& task);
    void AttackCity(const GameData::TCity* city, TAITask& task);
    void EmptyVisitingGroup(const GameData::TCity* city);
    void ManGarrison(const GameData::TCity* city);
    // Casts, attacks or retreats with the selected group against the enemy
    // group; true when that group (or the one it turned to) is gone.
    bool Engage(const Data::TObjectList<TAIUnit>& records, const GameData::TGroup* enemy, TAITask& task);

    // ---- searches ----
    // |ax - bx| <= r and |ay - by| <= r, in 64 bits.
    static bool IsInBox(int64_t ax, int64_t ay, int64_t bx, int64_t by, int64_t r);
    bool IsEnemyNear(int32_t x, int32_t y, int32_t r) const;
    // A unit of the visible enemy group with the least total DEFENCE in the box.
    const GameData::TUnit* FindWeakestEnemyNear(int32_t x, int32_t y, int32_t r) const;
    // A unit of the visible enemy group in the box around the record that
    // its group can hurt most.
    const GameData::TUnit* FindBestTargetNear(const TAIUnit* record, int32_t r) const;
    bool CanReachGroup(const GameData::TGroup& enemy);
    bool MoveToDeployableSquare(int32_t x, int32_t y, int32_t r);
    // Every enemy unit in a group adds (ap - distance + 4) / 10 on each
    // square its group reaches with its action points. While fills may be
    // reused, a map built from the same enemy squares and action points on
    // the same cost layers is kept.
    void BuildThreatMap();
    int32_t GetThreat(int32_t x, int32_t y) const;
    // One step of the computer players' random state, in [0, 1).
    double Draw();
    // The generator's integer result of one step.
    int32_t DrawInteger();

    // ---- spell routines of the tactics: true when something was cast ----
    // The caster S is the side's active group, looked up again after every
    // cast; a routine whose caster is gone stops with what it cast. Targets
    // are held by ID across casts, their square taken afresh each time.
    // (E an enemy group, F a friendly one, R the task's records.)
    virtual bool CastFighterSpells(const GameData::TGroup* on);
    virtual bool CastGuardSpells(const GameData::TGroup* on);
    virtual bool CastProtectionSpells(const GameData::TGroup* on);
    virtual bool CastActionPointSpell(const GameData::TGroup* own);
    virtual bool CastMoraleSpells(const GameData::TGroup* on);
    virtual bool CastHealingSpells(const GameData::TGroup* on);
    virtual bool CastMarchSpells(const GameData::TGroup* own);
    virtual bool CastHarmSpells(const GameData::TGroup* enemy);
    virtual bool CastStrikeSpells(const GameData::TGroup* enemy);
    virtual bool CastCombatSpells(const GameData::TGroup* enemy);
    virtual bool CastSpell27(const GameData::TGroup* enemy);
    // True without casting when the group's greatest SIGHT is 1 or less.
    virtual bool CastSightSpells(const GameData::TGroup* on);
    // At the square, until it holds no crowd of enemies any more.
    virtual bool CastAreaSpells(int32_t x, int32_t y);
    // At the approach square next to the caster's own square (written to
    // x, y), up to three casts; false without such a square.
    virtual bool CastSummonSpells(const GameData::TGroup* own, int32_t& x, int32_t& y);
    // The first unit that may casts spell 33 at the square.
    virtual bool CastSpell33(int32_t x, int32_t y);
    // Spell 36 at the enemy, first making it take hold with spell 27 or
    // the caster's morale when it would not.
    virtual bool CastSpell36(const GameData::TGroup* enemy);
    // The attack spell that simulating every candidate on copies rates best,
    // again and again while it takes hit points.
    virtual bool CastSimulatedSpells(const GameData::TGroup* enemy);
    virtual bool SupportGroup(const GameData::TGroup* own, const GameData::TGroup* enemy);
    virtual bool SupportWoundedGroup(const GameData::TGroup* own, const GameData::TGroup* enemy);
    // `own` may be null: the harm spells are then left out.
    virtual bool AttackWithSpells(const GameData::TGroup* own, const GameData::TGroup* enemy);
    virtual bool AttackWithAllSpells(const GameData::TGroup* own, const GameData::TGroup* enemy);
    virtual bool SupportEngagedFriend(const GameData::TGroup* enemy, const Data::TObjectList<TAIUnit>& records);
    virtual bool SupportWeakFriend(const GameData::TGroup* enemy, const Data::TObjectList<TAIUnit>& records);
    // One cast: the unit in that slot of the selected group may cast the
    // spell at the square and it would change something there; then the
    // cast is posted and awaited. True when its result is 1.
    bool TryCastSpell(int32_t slot, int32_t spell, int32_t x, int32_t y);
    // The largest hit-point loss of the target among the spells of the list
    // that the caster's units may cast at its square with some effect, each
    // simulated on private copies of both groups; slot and index name the
    // unit and list entry giving it (a later equal loss wins), -1 for none.
    int32_t SimulateBestSpell(const GameData::TGroup* caster, const GameData::TGroup* target,
                              std::span<const int32_t> spells, int32_t& slot, int32_t& index);

    // The routines that own a spell list, and a fresh copy of one: map
    // spell IDs in stored order (an entry set to 0 is crossed out) and the
    // chance that two neighbours swap. The stored lists never change.
    enum class TSpellRoutine : int32_t {
        Fighter, Guard, Protection, ActionPoint, Morale, Healing, March, Harm,
        Strike, Combat, Spell27, Area, Simulated, Sight, Summon,
    };
    struct TSpellList {
        std::vector<int32_t> Spells;
        double SwapProbability = 0;
    };
    static TSpellList CopySpellList(TSpellRoutine routine);
    // One pass: for each entry but the last, one draw; below the
    // probability it swaps with the next (so an entry may move down several
    // places).
    void ShuffleSpells(std::span<int32_t> list, double probability);

    // ---- searches of the spell routines ----
    // Over the groups of the records (a group standing on (x, y) never
    // counts) whose square lies within reach of (x, y): the largest loss
    // of hit points against their level maxima (above 0), and the lowest
    // total ATTACK, or DEFENCE, below 1000 among those with an enemy group
    // within 2 squares. Null when none.
    const GameData::TGroup* FindMostWoundedGroup(const Data::TObjectList<TAIUnit>& records, int32_t x, int32_t y,
                                                 int32_t reach) const;
    const GameData::TGroup* FindWeakestAttackerNearEnemy(const Data::TObjectList<TAIUnit>& records, int32_t x,
                                                         int32_t y, int32_t reach) const;
    const GameData::TGroup* FindWeakestDefenderNearEnemy(const Data::TObjectList<TAIUnit>& records, int32_t x,
                                                         int32_t y, int32_t reach) const;
    // No group of the side or an ally stands in the box.
    bool IsNoFriendNear(int32_t x, int32_t y, int32_t r) const;
    // The enemy groups in the box (0 as soon as a group of the side or an
    // ally stands there); true when they are at least 2r.
    bool CountEnemiesNear(int32_t x, int32_t y, int32_t r, int32_t& count) const;
    // Of the centres (x + i, y + j), i and j 0..2, then (x - i, y - j), i
    // and j 1..2, the first with the most enemies around it for which
    // CountEnemiesNear holds; false when none.
    bool FindCrowdedSquare(int32_t x, int32_t y, int32_t r, int32_t& outX, int32_t& outY) const;

    bool IsUsable(TAIUnit* record) const;
    bool IsEnemyUnit(const GameData::TUnit* unit) const;

    // Stands in for posting and awaiting when set (tests record the words
    // and answer). Empty: TPlayer::PostCommand with the send flag, then
    // TPlayer::WaitForResult, the only place the world lock is given back.
    std::function<int32_t(const GameData::TPlayerCommand&)> CommandSeam;

    // Frees the records and tasks removed during the turn, with the bundles
    // and the free-unit view that may still list them (both are rebuilt by
    // every planning round).
    void FreeRemoved();
    // Records measured against the header are measured against none.
    void ForgetHeader(const TAITaskHeader* header);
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
    // GameData::TPlayer::WaitForResult. The planning rounds.
    virtual void Plan() { PlanRounds(); }

private:
    int32_t PostAndWait(const GameData::TPlayerCommand& command);
    bool AllRecordsNear(const TAITask& task);
    // The scenario's approach square for the selected group.
    bool Approach(int32_t& x, int32_t& y);
    bool SupportGuarded(TAITask* outer);
    void ForEachFormedGroup(TAITask& task, const GameData::TCity* keep, int32_t x, int32_t y,
                            const std::function<void()>& act);
    void FightNearbyEnemies(TAITask& task);
    void SteerSummoned(int32_t x, int32_t y);
    bool MeetSightings(TAITask& task, TAITask* outer, bool city, uint32_t startGroupId);
    int32_t ChaseOrHold(TAITask& outer, int32_t x, int32_t y, int64_t reach, int32_t radius);
    int32_t KeepCityOf(TAITask& task, const GameData::TUnit& unit);
    void MarkMoving(uint32_t groupId, const Data::TObjectList<TAIUnit>& records);
    // Takes a removed record or task: kept until FreeRemoved while the turn
    // runs, else freed at once.
    void Discard(TAIUnit* unit);
    void Discard(TAITask* task);
    // Drops the task from the list (its records released) and discards it.
    void RemoveTask(int32_t index);

    // A kept fill: its start and its values (at most the limit, 10000),
    // row by row over a map of its width and height.
    struct TKeptFill {
        int32_t X = 0, Y = 0;
        uint64_t LastUse = 0;
        int32_t Width = 0, Height = 0;
        std::vector<uint16_t> Distances;
    };
    static_assert(kDistanceLimit <= UINT16_MAX, "kept distances fit in 16 bits");
    // Two for each of the side's groups, at least kKeptFills.
    size_t KeptFillCapacity() const;
    // What every fill depends on besides its start.
    struct TFillLayers {
        int32_t Width = -1, Height = -1;
        int32_t Mild = 0, Steep = 0, Blocked = 0;
        std::vector<int16_t> Heights;
        std::vector<uint8_t> Costs;
    };
    // Drops the kept fills when the layers differ from those they were made
    // on, and counts the change.
    void CheckFillLayers();
    std::vector<std::unique_ptr<TKeptFill>> keptFills_;
    // The kept fills by start, (x << 32) | y as unsigned.
    std::unordered_map<uint64_t, TKeptFill*> keptFillsByStart_;
    TKeptFill* lastFill_ = nullptr;
    size_t keptFillCapacity_ = kKeptFills;
    // Fills are made here and kept as copies.
    GameData::TMapPaths fillPaths_;
    uint64_t fillUses_ = 0;
    TFillLayers fillLayers_;
    bool layersChecked_ = false;
    uint64_t layersChanges_ = 0;
    // What the threat map was last built from: each enemy unit's group
    // square and action points, in unit order, on the layers after that
    // many changes.
    struct TThreatSource {
        int32_t X = 0, Y = 0, ActionPoints = 0;
        bool operator==(const TThreatSource&) const = default;
    };
    std::vector<TThreatSource> threatSources_;
    uint64_t threatLayersChanges_ = 0;
    bool threatBuilt_ = false;
    // Set while DoTurn runs on the side's thread.
    std::atomic<bool> turnRunning_{false};
    Data::TObjectList<TAIUnit> removedUnits_{true};
    Data::TObjectList<TAITask> removedTasks_{true};
};

}  // namespace AIHandler
