/*
 * Keeps one player's AI records of units, tasks and armies, stores and restores them, and runs the
 * AI's turn. TAIHandler holds the records, while tasks, armies and FreeUnits point to the same
 * unit records, so a removal has to clear those references first. Loading relies on order: units
 * come first, tasks and armies then find them by ID, and units are linked to their armies last.
 * Removed records pass through Discard, which deletes them at once or, while turnRunning_ is set,
 * parks them until FreeRemoved runs within DoTurn.
 */
#include "ai/AIHandler.h"

#include <algorithm>
#include <climits>

#include "engine/Data/Tokenizer.h"
#include "world/Player.h"
#include "world/Scenario.h"
#include "world/WorldLock.h"

namespace AIHandler {
namespace {

// Stored sizes: the least bytes a record of each kind takes.
constexpr int64_t kUnitRecordSize = 19;
// The fixed fields take 54 bytes: 29 in the target (seven 32-bit values and a byte), 4 for the
// header's type, 17 in the task itself and 4 for the count of units. That leaves 16 for the three
// base-class parts and the name. A field added to the stored form has to be added here too.
constexpr int64_t kTaskRecordSize = 70;
constexpr int64_t kArmyRecordSize = 12;
constexpr int64_t kIdSize = 4;

// Reads a count and that many AI record IDs, each resolved in the
// handler's records.
void ReadUnitIds(TStream& stream, const TAIHandler* handler, Data::TObjectList<TAIUnit>& units) {
    // The handler's units must be loaded and sorted before this runs. Without a handler only an
    // empty list can be read, since the first ID would throw.
    int32_t count = Data::ReadStreamCount(stream, kIdSize);
    for (int32_t i = 0; i < count; ++i) {
        TAIUnit* unit = handler ? handler->Units.FindById(stream.ReadU32()) : nullptr;
        if (!unit) throw Data::EInvalidData("AIUnit with given ID not found.");
        units.Add(unit);
    }
}

void WriteUnitIds(TStream& stream, const Data::TObjectList<TAIUnit>& units) {
    stream.WriteI32(units.Count());
    for (const TAIUnit* unit : units) stream.WriteU32(unit->ID);
}

// Takes every listing of the item out of a reference list.
template <class T>
void RemoveAll(Data::TObjectList<T>& list, const T* item) {
    // Going backwards keeps the indexes still to be visited stable. In [A, B, B], a forward walk
    // that extracts index 1 would move the second B there and step past it.
    for (int32_t i = list.Count() - 1; i >= 0; --i)
        if (list[i] == item) list.Extract(i);
}

}  // namespace

// ---- TAITarget ----

void TAITarget::Assign(const Data::TDataObject& source) {
    const auto* other = dynamic_cast<const TAITarget*>(&source);
    // A source of another type is left to the base class, and none of the fields below are
    // touched.
    if (!other) return Data::TDataObject::Assign(source);
    ID = other->ID;
    ObjectId = other->ObjectId;
    SecondObjectId = other->SecondObjectId;
    Valid = other->Valid;
    Kind = other->Kind;
    SecondKind = other->SecondKind;
    X = other->X;
    Y = other->Y;
    Radius = other->Radius;
}

void TAITarget::Clear() {
    Valid = 0;
    ObjectId = 0;
    Kind = atNone;
    // Map positions start from zero or above in a grid, so -1 marks that no position is set; the
    // record's ID is kept.
    X = Y = -1;
    Radius = 0;
    SecondObjectId = 0;
    SecondKind = atNone;
}

void TAITarget::LoadFromStream(TStream& stream) {
    Data::TDataObject::LoadFromStream(stream);
    // Fields carry no tags in the stream, so the order and widths here must match SaveToStream
    // exactly.
    ObjectId = stream.ReadI32();
    Kind = stream.ReadI32();
    X = stream.ReadI32();
    Y = stream.ReadI32();
    Radius = stream.ReadI32();
    SecondObjectId = stream.ReadI32();
    SecondKind = stream.ReadI32();
    Valid = stream.ReadU8();
}

void TAITarget::SaveToStream(TStream& stream) const {
    Data::TDataObject::SaveToStream(stream);
    stream.WriteI32(ObjectId);
    stream.WriteI32(Kind);
    stream.WriteI32(X);
    stream.WriteI32(Y);
    stream.WriteI32(Radius);
    stream.WriteI32(SecondObjectId);
    stream.WriteI32(SecondKind);
    stream.WriteU8(Valid);
}

// ---- TAITaskHeader ----

void TAITaskHeader::Assign(const Data::TDataObject& source) {
    const auto* other = dynamic_cast<const TAITaskHeader*>(&source);
    if (!other) return Data::TDataObject::Assign(source);
    ID = other->ID;
    Type = other->Type;
    // The contents are copied into this header's own Target, so pointers to that object stay good.
    Target->CopyFrom(*other->Target);
}

void TAITaskHeader::Clear() {
    Type = ttNone;
    Target->Clear();
}

void TAITaskHeader::LoadFromStream(TStream& stream) {
    Data::TDataObject::LoadFromStream(stream);
    Type = stream.ReadI32();
    Target->LoadFromStream(stream);
}

void TAITaskHeader::SaveToStream(TStream& stream) const {
    Data::TDataObject::SaveToStream(stream);
    stream.WriteI32(Type);
    Target->SaveToStream(stream);
}

// ---- TAIFitness ----

void TAIFitness::Assign(const Data::TDataObject& source) {
    const auto* other = dynamic_cast<const TAIFitness*>(&source);
    if (!other) return Data::TDataObject::Assign(source);
    // Only the pointer is copied, so both records then name the same header, which neither of them
    // owns.
    CurrentHeader = other->CurrentHeader;
    GameUnitId = other->GameUnitId;
}

void TAIFitness::Clear() {
    CurrentHeader = nullptr;
    GameUnitId = 0;
}

void TAIFitness::LoadFromStream(TStream& stream) {
    Data::TDataObject::LoadFromStream(stream);
    // CurrentHeader is not stored, because a pointer means nothing after a reload; only the game
    // unit's ID is.
    GameUnitId = stream.ReadU32();
}

void TAIFitness::SaveToStream(TStream& stream) const {
    Data::TDataObject::SaveToStream(stream);
    stream.WriteU32(GameUnitId);
}

GameData::TUnit* TAIFitness::GetUnit() const {
    // An ID of 0 means that no game unit is attached.
    if (!Handler || !Handler->Scenario || GameUnitId == 0) return nullptr;
    const Data::TObjectList<GameData::TUnit>& pool = Handler->Scenario->Units.List;
    // The pool's IDs are unique: a unit of this ID where it was found last
    // is the one a search would find.
    if (poolIndex_ >= 0 && poolIndex_ < pool.Count() && pool[poolIndex_]->ID == GameUnitId) return pool[poolIndex_];
    auto compare = [](const GameData::TUnit* unit, uint32_t id) { return Data::CompareIds(unit->ID, id); };
    int32_t index;
    if (!pool.Find(GameUnitId, index, compare)) return nullptr;
    // The index is only a hint, checked against the ID at each use. If the unit was found at 5 and
    // an earlier one is then removed, it sits at 4: the check at 5 fails and the search stores 4.
    poolIndex_ = index;
    return pool[index];
}

// ---- TAIUnit ----

void TAIUnit::Assign(const Data::TDataObject& source) {
    const auto* other = dynamic_cast<const TAIUnit*>(&source);
    if (!other) return Data::TDataObject::Assign(source);
    // The ID and the army fields are not copied: membership also needs an entry in the army's own
    // list, which a copy would not have.
    Valid = other->Valid;
    Score = other->Score;
    Busy = other->Busy;
    Fitness->CopyFrom(*other->Fitness);
}

void TAIUnit::Clear() {
    Fitness->Clear();
    Busy = 0;
    InArmy = 0;
    Army = nullptr;
    ArmyId = 0;
    Valid = 0;
    Score = 0;
}

void TAIUnit::LoadFromStream(TStream& stream) {
    Data::TDataObject::LoadFromStream(stream);
    Busy = stream.ReadU8();
    Score = stream.ReadI32();
    Valid = stream.ReadU8();
    Fitness->LoadFromStream(stream);
    InArmy = stream.ReadU8();
    // The army's ID is present only when the flag is set. Armies come later in the stream, so the
    // handler turns the ID into a pointer once they are loaded.
    if (InArmy) ArmyId = stream.ReadU32();
}

void TAIUnit::SaveToStream(TStream& stream) const {
    Data::TDataObject::SaveToStream(stream);
    stream.WriteU8(Busy);
    stream.WriteI32(Score);
    stream.WriteU8(Valid);
    Fitness->SaveToStream(stream);
    stream.WriteU8(InArmy);
    // The linked army's ID comes first; the stored number serves only while no pointer has been
    // set. The condition must stay the same as in loading, or the following fields shift by four
    // bytes.
    if (InArmy) stream.WriteU32(Army ? Army->ID : ArmyId);
}

// ---- TAITask ----

void TAITask::Init(TAIHandler* handler, bool takeNewId) {
    Handler = handler;
    Units.Clear();
    Header = std::make_unique<TAITaskHeader>(handler);
    Header->Target->Clear();
    // A task about to be loaded or copied gets its ID from that source, so a number is drawn from
    // the handler only on request.
    if (takeNewId && handler) ID = handler->NewID();
}

void TAITask::Assign(const Data::TDataObject& source) {
    const auto* other = dynamic_cast<const TAITask*>(&source);
    if (!other) return Data::TDataObject::Assign(source);
    Header->CopyFrom(*other->Header);
    Priority = other->Priority;
    Gathered = other->Gathered;
    Needed = other->Needed;
    Reserved = other->Reserved;
    Name = other->Name;
    Active = other->Active;
    ID = other->ID;
    for (TAIUnit* unit : other->Units) Units.Add(unit);
}

void TAITask::Clear() {
    Header->Clear();
    Units.Clear();
    Priority = Gathered = Needed = 0;
    Name.clear();
    Active = 1;
}

void TAITask::LoadFromStream(TStream& stream) {
    Data::TDataObject::LoadFromStream(stream);
    Name = Data::ReadString(stream);
    Header->LoadFromStream(stream);
    Reserved = stream.ReadI32();
    Priority = stream.ReadI32();
    Gathered = stream.ReadI32();
    Needed = stream.ReadI32();
    Active = stream.ReadU8();
    ReadUnitIds(stream, Handler, Units);
}

void TAITask::SaveToStream(TStream& stream) const {
    Data::TDataObject::SaveToStream(stream);
    Data::WriteString(stream, Name);
    Header->SaveToStream(stream);
    stream.WriteI32(Reserved);
    stream.WriteI32(Priority);
    stream.WriteI32(Gathered);
    stream.WriteI32(Needed);
    stream.WriteU8(Active);
    WriteUnitIds(stream, Units);
}

void TAITask::DropUnit(TAIUnit* unit) {
    // Busy may have been set for another task. RemoveUnit calls this on tasks that never held the
    // unit, and those must not change the flag.
    if (!HasUnit(unit)) return;
    RemoveAll(Units, unit);
    unit->Busy = 0;
}

void TAITask::ReleaseAll() {
    // Extracting from the end empties the list without shifting entries, and each unit is marked
    // free as it leaves.
    while (Units.Count() > 0) {
        TAIUnit* unit = Units.Extract(Units.Count() - 1);
        unit->Busy = 0;
    }
}

// ---- TAIArmy ----

void TAIArmy::Clear() {
    // This must come before the list is emptied. Units whose Army already points elsewhere keep
    // that link.
    for (TAIUnit* unit : Units)
        if (unit->Army == this) {
            unit->Army = nullptr;
            unit->InArmy = 0;
        }
    Units.Clear();
    Name.clear();
}

void TAIArmy::LoadFromStream(TStream& stream) {
    Data::TDataObject::LoadFromStream(stream);
    Name = Data::ReadString(stream);
    // Only the list is filled here. The pointers back from the units are set by the handler from
    // each unit's own ArmyId.
    ReadUnitIds(stream, Handler, Units);
}

void TAIArmy::SaveToStream(TStream& stream) const {
    Data::TDataObject::SaveToStream(stream);
    Data::WriteString(stream, Name);
    WriteUnitIds(stream, Units);
}

void TAIArmy::DropUnit(TAIUnit* unit) {
    RemoveAll(Units, unit);
    // A unit that has since joined another army keeps its link to that one.
    if (unit->Army == this) {
        unit->Army = nullptr;
        unit->InArmy = 0;
    }
}

// ---- TAIMultiTask ----

TAIMultiTask::TAIMultiTask(TAIHandler* handler) : Handler(handler), Combined(std::make_unique<TAITask>()) {
    // The combined task draws its own ID from the handler's counter, so building a bundle uses up
    // a number.
    Combined->Init(handler, true);
}

// ---- TAIScriptStack ----

void TAIScriptStack::Clear() {
    for (AnsiString& line : Lines) line.clear();
    Count = 0;
}

void TAIScriptStack::LoadFromStream(TStream& stream) {
    Data::TDataObject::LoadFromStream(stream);
    int32_t count = Data::ReadStreamCount(stream, kIdSize);
    // Lines has a fixed size, so the count must be checked before the first write into it.
    Data::CheckData(count <= kScriptStackSize);
    for (int32_t i = 0; i < count; ++i) {
        Lines[static_cast<size_t>(i)] = Data::ReadString(stream);
        // Count grows with each line read, so if a later read throws it covers just the lines that
        // arrived.
        Count = i + 1;
    }
}

void TAIScriptStack::SaveToStream(TStream& stream) const {
    Data::TDataObject::SaveToStream(stream);
    stream.WriteI32(Count);
    for (int32_t i = 0; i < Count; ++i) Data::WriteString(stream, Lines[static_cast<size_t>(i)]);
}

void TAIScriptStack::Push(const AnsiString& line) {
    // When all slots are taken the new line is dropped without any sign to the caller.
    if (Count >= kScriptStackSize) return;
    Lines[static_cast<size_t>(Count++)] = line;
}

AnsiString TAIScriptStack::Pop() {
    if (Count <= 0) return AnsiString();
    // Lines leave in the order they were pushed. With a, b, c stored, this returns a, moves b and
    // c to slots 0 and 1, clears slot 2 and leaves Count at 2. An empty stack gives an empty
    // string.
    AnsiString line = std::move(Lines[0]);
    for (int32_t i = 1; i < Count; ++i) Lines[static_cast<size_t>(i - 1)] = std::move(Lines[static_cast<size_t>(i)]);
    Lines[static_cast<size_t>(--Count)].clear();
    return line;
}

// ---- TAIHandler ----

TAIHandler::TAIHandler(GameData::TPlayer* player) : Player(player), Scenario(player ? player->Scenario : nullptr) {
    if (Scenario) {
        GridWidth = Scenario->Width;
        GridHeight = Scenario->Height;
        // One zeroed cell per map cell. Widening both factors first keeps the product from
        // overflowing 32 bits. Without a scenario the grid is not allocated.
        ThreatGrid.assign(static_cast<size_t>(GridWidth) * static_cast<size_t>(GridHeight), 0);
    }
}

TAIHandler::~TAIHandler() {
    // Holders go before what they point to: bundles before tasks, and tasks and armies before
    // units.
    Bundles.Clear();
    FreeUnits.Clear();
    Armies.Clear();
    Tasks.Clear();
    removedTasks_.Clear();
    Units.Clear();
    removedUnits_.Clear();
}

void TAIHandler::Clear() {
    Active = 0;
    Bundles.Clear();
    FreeUnits.Clear();
    Armies.Clear();
    Tasks.Clear();
    Units.Clear();
    ScriptStack.Clear();
    removedTasks_.Clear();
    removedUnits_.Clear();
}

void TAIHandler::LoadFromStream(TStream& stream) {
    Data::TDataObject::LoadFromStream(stream);
    NextId = stream.ReadU32();
    Active = stream.ReadI32();
    uint32_t highest = 0;
    // Units, tasks and armies share one run of IDs, so the highest is tracked across all three
    // kinds.
    auto note = [&highest](uint32_t id) { highest = id > highest ? id : highest; };

    int32_t count = Data::ReadStreamCount(stream, kUnitRecordSize);
    Units.List.SetCapacity(count);
    for (int32_t i = 0; i < count; ++i) {
        // The record is held by a unique_ptr while it is read, so a throw on bad data frees it.
        auto unit = std::make_unique<TAIUnit>(this);
        unit->LoadFromStream(stream);
        note(unit->ID);
        Units.Add(unit.release());
    }
    // Lookups by ID need the records in ID order, each ID once.
    Units.Sort();
    // After sorting, equal IDs are neighbours, so comparing each record with the one before finds
    // every duplicate.
    for (int32_t i = 1; i < Units.Count(); ++i) Data::CheckData(Units[i - 1]->ID != Units[i]->ID);

    count = Data::ReadStreamCount(stream, kTaskRecordSize);
    for (int32_t i = 0; i < count; ++i) {
        auto task = std::make_unique<TAITask>(this);
        task->LoadFromStream(stream);
        note(task->ID);
        Tasks.Add(task.release());
    }

    count = Data::ReadStreamCount(stream, kArmyRecordSize);
    for (int32_t i = 0; i < count; ++i) {
        auto army = std::make_unique<TAIArmy>(this);
        army->LoadFromStream(stream);
        note(army->ID);
        Armies.Add(army.release());
    }
    Armies.Sort();
    // A second pass is needed because units were read before any army existed. A unit flagged as a
    // member whose army is missing makes the whole load fail.
    for (TAIUnit* unit : Units.List) {
        if (!unit->InArmy) continue;
        unit->Army = Armies.FindById(unit->ArmyId);
        if (!unit->Army) throw Data::EInvalidData("AIArmy with given ID not found.");
    }

    ScriptStack.LoadFromStream(stream);

    // New IDs must never meet a loaded one, nor wrap into them.
    if (NextId <= highest) NextId = highest + 1;
    if (NextId == 0) NextId = 1;
    Data::CheckData(highest < static_cast<uint32_t>(INT32_MAX) && NextId <= static_cast<uint32_t>(INT32_MAX));
}

void TAIHandler::SaveToStream(TStream& stream) const {
    Data::TDataObject::SaveToStream(stream);
    stream.WriteU32(NextId);
    stream.WriteI32(Active);
    // Units are written first because tasks and armies store only unit IDs, which loading must be
    // able to resolve.
    stream.WriteI32(Units.Count());
    for (const TAIUnit* unit : Units.List) unit->SaveToStream(stream);
    stream.WriteI32(Tasks.Count());
    for (const TAITask* task : Tasks.List) task->SaveToStream(stream);
    stream.WriteI32(Armies.Count());
    for (const TAIArmy* army : Armies.List) army->SaveToStream(stream);
    ScriptStack.SaveToStream(stream);
}

bool TAIHandler::AddUnit(const GameData::TUnit* unit) {
    if (!unit) return false;
    auto record = std::make_unique<TAIUnit>(this);
    record->ID = NewID();
    record->Fitness->GameUnitId = unit->ID;
    // A record is made even when the scenario does not list the unit, but it is then marked as not
    // valid.
    record->Valid = Scenario && Scenario->FindUnitById(unit->ID) != nullptr;
    // The pointer is released only after the insert, so if the ID check or the insert throws, the
    // record is still freed.
    Units.List.Insert(Units.CheckNewId(record->ID), record.get());
    record.release();
    return true;
}

bool TAIHandler::RemoveUnit(const GameData::TUnit* unit, bool deleteTargetingTasks) {
    // The lookup goes through the scenario's pool, so this must be called while the game unit is
    // still listed there; afterwards no record matches and the result is false.
    TAIUnit* record = FindAIUnit(unit);
    if (!record) return false;
    // Every side's tasks, this side's too when its player is not listed.
    std::vector<TAIHandler*> handlers;
    if (Scenario)
        for (GameData::TPlayer* player : Scenario->Players)
            if (player->AI) handlers.push_back(player->AI.get());
    if (std::find(handlers.begin(), handlers.end(), this) == handlers.end()) handlers.push_back(this);
    for (TAIHandler* handler : handlers)
        for (int32_t i = handler->Tasks.Count() - 1; i >= 0; --i) {
            // The walk runs from the end because RemoveTask takes entry i out, which moves only
            // entries already visited.
            TAITask* task = handler->Tasks[i];
            if (deleteTargetingTasks && static_cast<uint32_t>(task->Header->Target->ObjectId) == unit->ID)
                handler->RemoveTask(i);
            else
                task->DropUnit(record);
        }
    for (TAIArmy* army : Armies.List) army->DropUnit(record);
    // The record leaves the list before Discard, which may delete it straight away.
    Units.List.Extract(Units.List.IndexOf(record));
    Discard(record);
    return true;
}

void TAIHandler::DeleteTask(TAITask* task) {
    int32_t index = Tasks.List.IndexOf(task);
    if (index >= 0) RemoveTask(index);
}

void TAIHandler::RemoveTask(int32_t index) {
    TAITask* task = Tasks.List.Extract(index);
    // Units are set free before the task is discarded, as after that nothing would reset their
    // Busy flags.
    task->ReleaseAll();
    Discard(task);
}

void TAIHandler::Discard(TAIUnit* unit) {
    RemoveAll(FreeUnits, unit);
    // A record kept until the round ends is never valid again.
    unit->Valid = 0;
    // During a turn the planning may still hold pointers to the record, so it is parked instead of
    // deleted.
    if (turnRunning_) {
        removedUnits_.Add(unit);
        return;
    }
    Bundles.Clear();
    delete unit;
}

void TAIHandler::Discard(TAITask* task) {
    // The header belongs to the task and dies with it, so units still pointing to it must let go
    // first.
    for (TAIUnit* unit : Units.List)
        if (unit->Fitness->CurrentHeader == task->Header.get()) unit->Fitness->CurrentHeader = nullptr;
    // Parked tasks leave the bundles at once, so the rest of the turn does not meet them there.
    for (TAIMultiTask* bundle : Bundles) RemoveAll(bundle->Members, task);
    if (turnRunning_) {
        removedTasks_.Add(task);
        return;
    }
    Bundles.Clear();
    delete task;
}

void TAIHandler::FreeRemoved() {
    // Bundles and free units may refer to parked records, so they are emptied before those are
    // freed.
    Bundles.Clear();
    FreeUnits.Clear();
    removedTasks_.Clear();
    removedUnits_.Clear();
}

TAIUnit* TAIHandler::FindAIUnit(const GameData::TUnit* unit) const {
    // GetUnit returns null for a record whose unit is gone, so without this check a null argument
    // would match such a record.
    if (!unit) return nullptr;
    for (TAIUnit* record : Units.List)
        if (record->Fitness->GetUnit() == unit) return record;
    return nullptr;
}

TAIUnit* TAIHandler::FindAIUnitById(uint32_t gameUnitId) const {
    // This compares the stored number and does not consult the pool, so it also finds records
    // whose game unit no longer exists.
    for (TAIUnit* unit : Units.List)
        if (unit->Fitness->GameUnitId == gameUnitId) return unit;
    return nullptr;
}

TAITask* TAIHandler::FindTask(uint32_t id) const {
    for (TAITask* task : Tasks.List)
        if (task->ID == id) return task;
    return nullptr;
}

TAIArmy* TAIHandler::FindArmy(uint32_t id) const {
    for (TAIArmy* army : Armies.List)
        if (army->ID == id) return army;
    return nullptr;
}

void TAIHandler::DoTurn() {
    // Until the planning holds the world lock (after the first result), the
    // main thread may still change the handler: nothing here touches it.
    struct TTurn {
        // The flag is raised for the whole turn and lowered by the destructor, even if a step
        // throws. It outlasts the final FreeRemoved, so removals made by the steps are parked
        // until that call.
        std::atomic<bool>& running;
        explicit TTurn(std::atomic<bool>& flag) : running(flag) { running = true; }
        ~TTurn() { running = false; }
    } turn(turnRunning_);
    PostFollowUp();
    FreeRemoved();
    Plan();
    PostEndTurn();
    FreeRemoved();
}

}  // namespace AIHandler
