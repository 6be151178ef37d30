// The computer players' stored state: unit records, tasks, armies and the
// script queue, read from hand-written byte images and written back, the
// refusals of hostile records, and what a unit leaving a side does to them.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include "ai/AIHandler.h"
#include "tests/world/Builder/ScenarioBuilder.h"
#include "tests/world/ByteImage.h"

using namespace AIHandler;
using testworld::TScenarioBuilder;
using worldtest::LoadFailure;
using worldtest::Saved;
using worldtest::TImage;

namespace {

// One unit record as its bytes appear in the stream. Id has no default, so a case may give it
// alone, as {INT32_MAX} does, and the rest take ordinary values.
struct TUnitRec {
    int32_t Id;
    uint8_t Busy = 0;
    int32_t Score = 0;
    uint8_t Valid = 1;
    int32_t FitnessId = 0;
    int32_t GameUnit = 1000;
    int32_t Army = 0;  // 0: in no army
};

// Units holds record IDs in the order the task lists them, which need not be ascending. Nothing
// here checks that those records exist, so a case can name an absent one.
struct TTaskRec {
    int32_t Id;
    std::string Name;
    int32_t Type = ttKillUnit;
    int32_t Target = 0;
    std::vector<int32_t> Units;
    int32_t Priority = 5;
};

struct TArmyRec {
    int32_t Id;
    std::string Name;
    std::vector<int32_t> Units;
};

// A handler's record: ID 3, the next ID, active 1, then the parts.
struct THandlerImage {
    int32_t NextId = 10100;
    std::vector<TUnitRec> Units;
    std::vector<TTaskRec> Tasks;
    std::vector<TArmyRec> Armies;
    std::vector<std::string> Lines;

    // Each count is taken from the size of its vector, so an image built here never disagrees with
    // itself about lengths. A wrong count has to be patched into the finished bytes afterwards.
    // References are written as given, valid or not.
    TImage Build() const {
        TImage i;
        i.I32(3).I32(NextId).I32(1).I32(int32_t(Units.size()));
        for (const TUnitRec& u : Units) {
            // The last byte says whether an army ID follows, so a record takes 19 bytes without an
            // army and 23 with one. Changing a record's army therefore moves everything after it.
            i.I32(u.Id).U8(u.Busy).I32(u.Score).U8(u.Valid).I32(u.FitnessId).I32(u.GameUnit).U8(u.Army != 0);
            if (u.Army) i.I32(u.Army);
        }
        i.I32(int32_t(Tasks.size()));
        for (const TTaskRec& t : Tasks) {
            i.I32(t.Id).Str(t.Name);
            // The header and the target have IDs of their own, one and two above the task's: task
            // 10010 has header 10011 and target 10012. Leave such gaps between task IDs in the
            // samples.
            i.I32(t.Id + 1).I32(t.Type);                                            // header
            // The kind is atUnit even when the object is 0, and the sixth number, 2, is what the
            // round trip reads back as the radius.
            i.I32(t.Id + 2).I32(t.Target).I32(atUnit).I32(4).I32(5).I32(2).I32(0).I32(0).U8(1);  // target
            i.I32(77).I32(t.Priority).I32(30).I32(40).U8(1).I32(int32_t(t.Units.size()));
            for (int32_t id : t.Units) i.I32(id);
        }
        i.I32(int32_t(Armies.size()));
        for (const TArmyRec& a : Armies) {
            i.I32(a.Id).Str(a.Name).I32(int32_t(a.Units.size()));
            for (int32_t id : a.Units) i.I32(id);
        }
        i.I32(9).I32(int32_t(Lines.size()));
        for (const std::string& line : Lines) i.Str(line);
        return i;
    }
};

// Two records in ID order, a task and an army sharing one of them, and two
// queued lines.
THandlerImage Sample() {
    // The task lists 10004 before 10001, the reverse of the record order, so a load that sorted a
    // task's units would be noticed. Only 10004 names army 10050, and that army lists it in turn;
    // the two sides of the link must agree. Changing any name or list here shifts the byte offsets
    // used by the count checks.
    THandlerImage h;
    h.Units = {{10001, 1, -4, 1, 0, 1001, 0}, {10004, 1, 9, 0, 0, 1002, 10050}};
    h.Tasks = {{10010, "Hold the ford", ttHoldArea, 0, {10004, 10001}}, {10020, "", ttKillUnit, 1003, {}}};
    h.Armies = {{10050, "North", {10004}}};
    h.Lines = {"ASSIGN_UNIT_TASK 1001 10010", "DELETE_TASK 10020"};
    return h;
}

// The scenario owns the players and their handlers, so a reference to a handler is good only while
// the returned pointer lives.
std::unique_ptr<GameData::TScenario> World() { return TScenarioBuilder().Map(6, 4).Computer().Computer().Build(); }

}  // namespace

// Besides comparing bytes, this checks that the IDs in the stream became pointers to the very
// records the handler holds, in tasks, in the army and in the record's own army link.
TEST(AIRecords, AHandlerWithTasksArmiesAndQueuedLinesRoundTrips) {
    auto s = World();
    TAIHandler& ai = *s->Players[0]->AI;
    const TImage image = Sample().Build();
    ASSERT_EQ(LoadFailure(ai, image), "");
    EXPECT_EQ(ai.ID, 3u);
    EXPECT_EQ(ai.Active, 1);
    EXPECT_EQ(ai.NextId, 10100u);
    ASSERT_EQ(ai.Units.Count(), 2);
    ASSERT_EQ(ai.Tasks.Count(), 2);
    ASSERT_EQ(ai.Armies.Count(), 1);
    TAIUnit* first = ai.FindAIUnitById(1001);
    TAIUnit* second = ai.FindAIUnitById(1002);
    TAITask* hold = ai.FindTask(10010);
    ASSERT_TRUE(first && second && hold);
    EXPECT_EQ(hold->Name, "Hold the ford");
    EXPECT_EQ(hold->Header->Type, ttHoldArea);
    EXPECT_EQ(hold->Header->Target->Radius, 2);
    ASSERT_EQ(hold->Units.Count(), 2);
    EXPECT_EQ(hold->Units[0], second);
    EXPECT_EQ(hold->Units[1], first);
    EXPECT_EQ(second->Army, ai.FindArmy(10050));
    EXPECT_EQ(first->Army, nullptr);
    EXPECT_EQ(ai.FindArmy(10050)->Units[0], second);
    EXPECT_EQ(ai.ScriptStack.Count, 2);
    EXPECT_EQ(ai.ScriptStack.Lines[1], "DELETE_TASK 10020");
    // The byte comparison also covers what no field check above looks at, such as the 9 stored
    // ahead of the line count.
    EXPECT_EQ(Saved(ai), image.Bytes);
    // Loading again replaces everything; a fresh handler stores its empty
    // form with the next ID of 10000.
    TAIHandler fresh(s->Players[1]);
    EXPECT_EQ(Saved(fresh), TImage().I32(0).I32(10000).I32(0).I32(0).I32(0).I32(0).I32(0).I32(0).Bytes);
    ASSERT_EQ(LoadFailure(ai, TImage{Saved(fresh)}), "");
    EXPECT_EQ(ai.Units.Count() + ai.Tasks.Count() + ai.Armies.Count() + ai.ScriptStack.Count, 0);
}

TEST(AIRecords, HostileHandlersAreRefusedAndEveryTruncationFails) {
    const std::string invalid = "Invalid data.", noUnit = "AIUnit with given ID not found.";
    struct Case {
        const char* What;
        void (*Change)(THandlerImage&);
        std::string Message;
    };
    // An empty message means the load must succeed, so 500 lines pass and 501 do not. The
    // duplicate ID case also leaves the task's 10004 without a record, yet expects the general
    // message: the duplicate has to be found before task lists are resolved.
    const Case cases[] = {
        {"a task lists a missing record", [](THandlerImage& h) { h.Tasks[0].Units.push_back(10002); }, noUnit},
        {"a task lists AI ID 0", [](THandlerImage& h) { h.Tasks[1].Units = {0}; }, noUnit},
        {"an army lists a missing record", [](THandlerImage& h) { h.Armies[0].Units = {10004, 10003}; }, noUnit},
        {"a record's army is missing", [](THandlerImage& h) { h.Units[0].Army = 10051; },
         "AIArmy with given ID not found."},
        {"two records with one ID", [](THandlerImage& h) { h.Units[1].Id = 10001; }, invalid},
        {"a NUL in a task's name", [](THandlerImage& h) { h.Tasks[0].Name = std::string("a\0b", 3); }, invalid},
        {"a NUL in a queued line", [](THandlerImage& h) { h.Lines[0] = std::string("\0", 1); }, invalid},
        {"queue count 501", [](THandlerImage& h) { h.Lines.assign(501, ""); }, invalid},
        {"a record ID at the top of the range", [](THandlerImage& h) { h.Units.push_back({INT32_MAX}); }, invalid},
        {"a negative next ID", [](THandlerImage& h) { h.NextId = -5; }, invalid},
        {"queue count 500", [](THandlerImage& h) { h.Lines.assign(500, "DEACTIVATE_TASK 10010"); }, ""},
        {"a task ID far above the rest", [](THandlerImage& h) { h.Tasks[1].Id = INT32_MAX - 3; }, ""},
    };
    // Every case gets a new world and a new sample, so neither a change nor a half-finished load
    // carries over to the next.
    for (const Case& c : cases) {
        auto s = World();
        THandlerImage h = Sample();
        c.Change(h);
        EXPECT_EQ(LoadFailure(*s->Players[0]->AI, h.Build()), c.Message) << c.What;
    }
    // Negative counts and counts that the rest of the stream cannot hold,
    // at the places of the record, task, a task's unit, army, an army's unit
    // and line counts.
    const TImage image = Sample().Build();
    // Pairs of byte offset and the low byte expected there. The record count is at 12, after three
    // 4-byte numbers; the records start at 16 and take 19 + 23 bytes, which puts the task count at
    // 58. The later offsets also depend on the lengths of the names.
    const std::pair<size_t, uint8_t> counts[] = {{12, 2}, {58, 2}, {141, 2}, {223, 1}, {240, 1}, {252, 2}};
    for (auto [at, stored] : counts) {
        // Guards the offsets: if the sample or the layout changes, this stops the test before it
        // overwrites some other field and gets a refusal for the wrong reason.
        ASSERT_EQ(image.Bytes[at], stored) << at;
        for (int32_t count : {-1, 100000}) {
            TImage bad = image;
            // Writes the count low byte first, as the stream stores it: 100000 becomes A0 86 01
            // 00, and -1 becomes four FF bytes.
            for (int k = 0; k < 4; ++k) bad.Bytes[at + size_t(k)] = uint8_t(uint32_t(count) >> (8 * k));
            auto s = World();
            EXPECT_EQ(LoadFailure(*s->Players[0]->AI, bad), invalid) << at << " " << count;
        }
    }
    for (size_t n = 0; n < image.Bytes.size(); ++n) {
        auto s = World();
        EXPECT_NE(LoadFailure(*s->Players[0]->AI, image.Truncated(n + 1)), "") << n;
    }
}

// The next ID must end above every record, task and army ID, whatever value was stored; otherwise
// a new record could repeat a loaded ID.
TEST(AIRecords, RecordsAreSortedAndTheNextIdMovesPastEveryLoadedId) {
    struct Case {
        const char* What;
        int32_t StoredNext, UnitId, TaskId, ArmyId;
        uint32_t Next;
    };
    // A zero ID leaves that part out of the image. Next does not allow for the second record,
    // which is added at UnitId + 2. With task 10500 the result is 10501, so the task's header and
    // target IDs do not count towards it.
    const Case cases[] = {
        {"stored next above all", 20000, 10001, 10010, 10050, 20000},
        {"a record at the stored next", 10001, 10001, 10000, 10000, 10002},
        {"a task above the stored next", 10001, 10001, 10500, 10000, 10501},
        {"an army above the stored next", 10001, 10001, 10000, 12000, 12001},
        {"next ID 0 without records", 0, 0, 0, 0, 1},
    };
    for (const Case& c : cases) {
        THandlerImage h;
        h.NextId = c.StoredNext;
        // The higher ID comes first, so the ascending order checked below can only come from the
        // load.
        if (c.UnitId) h.Units = {{c.UnitId + 2}, {c.UnitId}};
        if (c.TaskId) h.Tasks = {{c.TaskId, "", ttIdle, 0, {}}};
        if (c.ArmyId) h.Armies = {{c.ArmyId, "A", {}}};
        auto s = World();
        TAIHandler& ai = *s->Players[0]->AI;
        ASSERT_EQ(LoadFailure(ai, h.Build()), "") << c.What;
        // The second record can be the highest ID of all: with UnitId 10001 it is 10003, so the
        // stored-next case expects 10004 rather than the 10002 in its row.
        EXPECT_EQ(ai.NextId, std::max<uint32_t>(c.Next, c.UnitId ? uint32_t(c.UnitId + 3) : 0)) << c.What;
        if (c.UnitId) {
            EXPECT_EQ(ai.Units[0]->ID, uint32_t(c.UnitId)) << c.What;
            EXPECT_EQ(ai.Units[1]->ID, uint32_t(c.UnitId + 2)) << c.What;
        }
        // A unit joining the side takes a fresh ID instead of failing on a
        // loaded one.
        GameData::TUnit unit;
        unit.ID = 1234;
        EXPECT_TRUE(ai.AddUnit(&unit)) << c.What;
        // The new record takes the current next ID, which then moves up by one. In the case
        // without records the unit gets ID 1, not 0.
        EXPECT_EQ(ai.FindAIUnitById(1234)->ID, ai.NextId - 1) << c.What;
    }
}

namespace {

// Two computer sides, each with records for two units of the pool.
struct TTwoSides {
    std::unique_ptr<GameData::TScenario> s = World();
    GameData::TUnit* units[4] = {};

    // Units 0 and 1 go to side 0, units 2 and 3 to side 1. Each must be in the scenario's pool
    // before its pointer is released, and the raw pointers kept here do not own it.
    TTwoSides() {
        for (int i = 0; i < 4; ++i) {
            auto unit = std::make_unique<GameData::TUnit>();
            s->AddUnit(unit.get(), true);
            units[i] = unit.release();
            s->Players[i / 2]->AI->AddUnit(units[i]);
        }
    }
    TAIHandler& ai(int side) { return *s->Players[side]->AI; }
    // Looks the record up afresh on each call, so after the unit has left its side this gives
    // null. Keep the pointer beforehand if a test needs it.
    TAIUnit* record(int i) { return ai(i / 2).FindAIUnit(units[i]); }
    TAITask* AddTask(int side, int32_t type, const GameData::TUnit* target) {
        auto task = std::make_unique<TAITask>();
        task->Init(&ai(side), true);
        task->Header->Type = type;
        // Without a target the object ID stays as Init left it.
        if (target) task->Header->Target->ObjectId = int32_t(target->ID);
        ai(side).Tasks.Add(task.get());
        return task.release();
    }
};

}  // namespace

// Removal has to clear every entry for the record, not just the first: the task goes from three
// entries to one, and the army from two to none.
TEST(AIRecords, AUnitLeavingItsSideLeavesNoListingBehind) {
    TTwoSides w;
    TAIUnit* leaving = w.record(0);
    TAIUnit* staying = w.record(1);
    // An army's members given to a task can stand in it twice.
    TAITask* guard = w.AddTask(0, ttGuardUnit, w.units[1]);
    for (TAIUnit* r : {leaving, staying, leaving}) {
        guard->Units.Add(r);
        r->Busy = 1;
    }
    auto army = std::make_unique<TAIArmy>(&w.ai(0));
    army->ID = 50;
    army->Units.Add(leaving);
    army->Units.Add(leaving);
    // The link must be set before the army is released into the list below, because the smart
    // pointer is null from then on.
    leaving->Army = army.get();
    leaving->InArmy = 1;
    w.ai(0).Armies.Add(army.release());
    // The other side's tasks aimed at the unit go, others stay.
    w.AddTask(1, ttKillUnit, w.units[0]);
    TAITask* killOther = w.AddTask(1, ttKillUnit, w.units[1]);
    TAITask* holding = w.AddTask(1, ttHoldArea, nullptr);
    holding->Units.Add(w.record(2));

    ASSERT_TRUE(w.ai(0).RemoveUnit(w.units[0], true));
    EXPECT_EQ(w.ai(0).FindAIUnit(w.units[0]), nullptr);
    EXPECT_EQ(w.ai(0).Units.Count(), 1);
    ASSERT_EQ(guard->Units.Count(), 1);
    EXPECT_EQ(guard->Units[0], staying);
    EXPECT_EQ(w.ai(0).Armies[0]->Units.Count(), 0);
    ASSERT_EQ(w.ai(1).Tasks.Count(), 2);
    EXPECT_EQ(w.ai(1).Tasks[0], killOther);
    EXPECT_EQ(w.ai(1).Tasks[1], holding);
    EXPECT_EQ(w.ai(0).RemovedCount() + w.ai(1).RemovedCount(), 0);  // no turn runs: freed at once

    // Without the flag a task aimed at the unit stays, without its record.
    guard->Units.Add(staying);
    // Unit 1 is the target of both guard and killOther. Its record now stands twice in guard and
    // both entries go, while the other side keeps its two tasks.
    ASSERT_TRUE(w.ai(0).RemoveUnit(w.units[1], false));
    EXPECT_EQ(guard->Units.Count(), 0);
    EXPECT_EQ(w.ai(1).Tasks.Count(), 2);
    // The record is already gone, so a second removal reports false instead of failing.
    EXPECT_FALSE(w.ai(0).RemoveUnit(w.units[1], true));
    // What is left still stores and reads back.
    const std::vector<uint8_t> bytes = Saved(w.ai(0));
    TAIHandler again(w.s->Players[0]);
    ASSERT_EQ(LoadFailure(again, TImage{bytes}), "");
    EXPECT_EQ(Saved(again), bytes);
}

TEST(AIRecords, DeletingATaskReleasesItsRecords) {
    TTwoSides w;
    TAITask* task = w.AddTask(0, ttHoldArea, nullptr);
    for (int i : {0, 1}) {
        task->Units.Add(w.record(i));
        w.record(i)->Busy = 1;
        // The header belongs to the task. If deleting the task left this pointer set, the record
        // would point at a header that went with it.
        w.record(i)->Fitness->CurrentHeader = task->Header.get();
    }
    w.ai(0).DeleteTask(task);
    EXPECT_EQ(w.ai(0).Tasks.Count(), 0);
    for (int i : {0, 1}) {
        EXPECT_EQ(w.record(i)->Busy, 0);
        EXPECT_EQ(w.record(i)->Fitness->CurrentHeader, nullptr);
    }
}

TEST(AIRecords, TheScriptQueueKeepsItsOrderAndDropsLinesWhenFull) {
    TAIScriptStack queue;
    for (int i = 0; i < kScriptStackSize + 3; ++i) queue.Push("DELETE_TASK " + std::to_string(i));
    EXPECT_EQ(queue.Count, kScriptStackSize);
    EXPECT_EQ(queue.Pop(), "DELETE_TASK 0");
    EXPECT_EQ(queue.Pop(), "DELETE_TASK 1");
    EXPECT_EQ(queue.Count, kScriptStackSize - 2);
    // Popping moves the remaining lines down, so the front is at index 0 and no separate read
    // position is needed.
    EXPECT_EQ(queue.Lines[0], "DELETE_TASK 2");
    queue.Clear();
    // An empty queue gives an empty string and its count stays at 0 rather than going negative.
    EXPECT_EQ(queue.Pop(), "");
    EXPECT_EQ(queue.Count, 0);
}

TEST(AIRecords, CopiesTakeWhatTheirKindCarries) {
    TTwoSides w;
    TAITask* source = w.AddTask(0, ttDefendArea, w.units[2]);
    source->Name = "Keep";
    source->Priority = 8;
    source->Reserved = 3;
    source->Active = 0;
    source->Header->Target->Radius = 4;
    source->Units.Add(w.record(0));
    TAITask copy;
    // The copy was never given Init, yet ends with a header and target holding the source's
    // values. Its unit list points at the same records as the source, so the records themselves
    // are shared, not duplicated.
    copy.CopyFrom(*source);
    EXPECT_EQ(copy.ID, source->ID);
    EXPECT_EQ(copy.Name, "Keep");
    EXPECT_EQ(copy.Priority, 8);
    EXPECT_EQ(copy.Reserved, 3);
    EXPECT_EQ(copy.Active, 0);
    EXPECT_EQ(copy.Header->Type, ttDefendArea);
    EXPECT_EQ(copy.Header->Target->ObjectId, int32_t(w.units[2]->ID));
    EXPECT_EQ(copy.Header->Target->Radius, 4);
    ASSERT_EQ(copy.Units.Count(), 1);
    EXPECT_EQ(copy.Units[0], w.record(0));
    TAIUnit record;
    w.record(1)->Score = 12;
    w.record(1)->Busy = 1;
    record.CopyFrom(*w.record(1));
    EXPECT_EQ(record.Score, 12);
    EXPECT_EQ(record.Busy, 1);
    EXPECT_EQ(record.Fitness->GameUnitId, w.units[1]->ID);
    // Whole handlers refuse to be copied, even though tasks and records allow it.
    EXPECT_THROW(w.ai(0).CopyFrom(w.ai(1)), Exception);
}
