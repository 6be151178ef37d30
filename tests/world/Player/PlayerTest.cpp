/*
 * Exercises one side of a scenario: its command slot, waits, notifications, relations, turns,
 * saved record, AI unit records and difficulty scaling. A posted command goes into a single slot
 * and steps the scenario's CommandSequence; most kinds also set the result to pending until
 * SetResult answers. The record tests build a byte image from parts, load it into the first player
 * of a small scenario, and compare the error message or the bytes saved again. Some tests set
 * globals such as the clock, NetworkFramework and GlobalData; those pointing at a test's locals
 * must be reset before it ends.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ai/AIHandler.h"
#include "engine/DPFrame/DPFrame.h"
#include "engine/Data2/Data2.h"
#include "platform/System.h"
#include "tests/world/Builder/ScenarioBuilder.h"
#include "world/Fog.h"
#include "world/GameSettings.h"
#include "world/WorldLock.h"

using namespace GameData;
using testworld::TScenarioBuilder;

namespace {

// Sleeps advance a fake clock instead of waiting.
struct FakeClock {
    // The destructor brings the real clock back even when an ASSERT leaves the test early, so
    // later tests in the same program do not run on the fake one.
    FakeClock() { platform::UseFakeClock(5000); }
    ~FakeClock() { platform::UseRealClock(); }
};

}  // namespace

TEST(PlayerSlot, PostTakeAndResults) {
    auto s = TScenarioBuilder().Human().Build();
    TPlayer& p = *s->Players[0];
    EXPECT_EQ(p.GetResult(), crDone);  // a new side's first wait returns at once
    EXPECT_FALSE(p.HasCommand());
    EXPECT_EQ(p.TakeCommand().Kind(), pckNone);

    // A post does two things besides filling the slot: it sets the result to pending and steps the
    // sequence, here from 0 to 1.
    p.PostCommand(false, TPlayerCommand(pckDeploy, 1001));
    EXPECT_EQ(p.GetResult(), crPending);
    EXPECT_EQ(s->CommandSequence.load(), 1);
    // The sequence counts posts, not commands taken, so the overwritten command keeps its number
    // and this one makes it 2.
    p.PostCommand(true, TPlayerCommand(pckPack, 1002));  // overwrites; no network game, nothing sent
    EXPECT_EQ(s->CommandSequence.load(), 2);
    TPlayerCommand taken = p.TakeCommand();
    EXPECT_EQ(taken, TPlayerCommand(pckPack, 1002));
    EXPECT_FALSE(p.HasCommand());
    EXPECT_EQ(p.TakeCommand(), TPlayerCommand());
    p.SetResult(crCannotGo);
    EXPECT_EQ(p.GetResult(), crCannotGo);

    // A follow-up carries a result code as the command's argument and takes a sequence number like
    // other posts.
    p.PostFollowUp(crMustStay);
    EXPECT_EQ(p.TakeCommand(), TPlayerCommand(pckFollowUp, crMustStay));
    EXPECT_EQ(s->CommandSequence.load(), 3);
}

TEST(PlayerSlot, ARelayedCommandWaitsForItsSequenceNumberAndAnEmptySlot) {
    auto s = TScenarioBuilder().Human().Build();
    TPlayer& p = *s->Players[0];
    const TPlayerCommand relayed(pckSelect, 7);
    p.PostFollowUp(crDone);  // this machine's own, number 0
    // The follow-up used number 0, so the scenario now expects 1: number 0 is already past and 2
    // is too early. A refusal changes neither the slot nor the sequence, so the caller can offer
    // the same command again.
    EXPECT_FALSE(p.PostRelayed(relayed, 42, 0));
    EXPECT_FALSE(p.PostRelayed(relayed, 42, 2));
    // Its number reached, but the follow-up is still in the slot.
    EXPECT_FALSE(p.PostRelayed(relayed, 42, 1));
    EXPECT_EQ(p.PendingKind(), pckFollowUp);
    EXPECT_EQ(s->CommandSequence.load(), 1);
    // Starts at 1 so that the 0 read below must have been written by TakeCommand; 0 marks a
    // command posted on this machine.
    uint32_t from = 1;
    EXPECT_EQ(p.TakeCommand(&from), TPlayerCommand(pckFollowUp, crDone));
    EXPECT_EQ(from, 0u);
    // The same call that was refused above succeeds once the slot is empty. It then behaves like a
    // local post: the sequence steps to 2 and the result becomes pending, but the sender 42 is
    // kept with the command.
    EXPECT_TRUE(p.PostRelayed(relayed, 42, 1));
    EXPECT_EQ(s->CommandSequence.load(), 2);
    EXPECT_EQ(p.GetResult(), crPending);
    EXPECT_EQ(p.TakeCommand(&from), relayed);
    EXPECT_EQ(from, 42u);
}

TEST(PlayerSlot, AFightDecisionLeavesTheResultAsItWas) {
    // It has no result of its own: one outside a fight would otherwise keep
    // the side's next command waiting for ever.
    auto s = TScenarioBuilder().Human().Build();
    TPlayer& p = *s->Players[0];
    // Sets a known finished result first, so that any change to pending by the posts below would
    // show.
    p.SetResult(crDone);
    p.PostCommand(false, TPlayerCommand(pckFightDecision, 3));
    EXPECT_FALSE(p.PostRelayed(TPlayerCommand(pckFightDecision, 3), 42, 1));  // the slot is taken
    EXPECT_EQ(p.GetResult(), crDone);
    EXPECT_EQ(p.TakeCommand(), TPlayerCommand(pckFightDecision, 3));
    // With the slot empty the relayed decision is accepted under number 1 and steps the sequence
    // to 2; only the result is left alone.
    EXPECT_TRUE(p.PostRelayed(TPlayerCommand(pckFightDecision, 2), 42, 1));
    EXPECT_EQ(p.GetResult(), crDone);
    EXPECT_EQ(s->CommandSequence.load(), 2);
    p.TakeCommand();
    // The contrast: an answer is an ordinary command, so its post does set the result to pending.
    p.PostCommand(false, TPlayerCommand(pckAnswer, 2001));
    EXPECT_EQ(p.GetResult(), crPending);
}

TEST(PlayerSlot, WaitsPollAndHonourTheStopFlag) {
    FakeClock clock;
    auto s = TScenarioBuilder().Human().Build();
    TPlayer& p = *s->Players[0];
    // An empty slot still costs one 10 ms sleep.
    uint32_t before = timeGetTime();
    p.WaitUntilCommandTaken();
    // An exact comparison works because only sleeps move the fake clock; on the real one the
    // elapsed time would vary.
    EXPECT_EQ(timeGetTime() - before, 10u);
    // A result already there returns at once.
    p.SetResult(crNoActionPoints);
    before = timeGetTime();
    EXPECT_EQ(p.WaitForResult(), crNoActionPoints);
    EXPECT_EQ(timeGetTime() - before, 0u);

    // The stop request is not used up by the first exception: the second wait raises as well. Code
    // that catches EThreadTermination and waits again is therefore stopped again.
    p.RequestStop();
    EXPECT_TRUE(p.StopRequested());
    EXPECT_THROW(p.WaitForResult(), EThreadTermination);
    EXPECT_THROW(p.WaitUntilCommandTaken(), EThreadTermination);
    // LockOrStop watches the flag it is given, not the player's own, so it needs a separate one
    // here.
    std::atomic<bool> stop{true};
    EXPECT_THROW(WorldLock().LockOrStop(stop), EThreadTermination);
}

TEST(PlayerNotifications, QueueInOrderWithOwnership) {
    auto s = TScenarioBuilder().Human().Build();
    TPlayer& p = *s->Players[0];
    EXPECT_EQ(p.PopNotification(), nullptr);
    // Kind is i and UnitId is 1000 + i, so each entry shows its place in the queue.
    for (int32_t i = 1; i <= 3; ++i) p.AddNotification(std::make_unique<TNotification>(TNotification{i, 1, 2, 1000 + i, 0}));
    // A null notification is dropped, not queued, so the count below stays 3.
    p.AddNotification(nullptr);
    EXPECT_EQ(p.GetNotificationCount(), 3);
    // Indexes count from 0 at the oldest entry, so index 2 is the third one added, with unit 1003;
    // an index outside the queue gives null.
    ASSERT_NE(p.GetNotification(2), nullptr);
    EXPECT_EQ(p.GetNotification(2)->UnitId, 1003);
    EXPECT_EQ(p.GetNotification(3), nullptr);
    EXPECT_EQ(p.GetNotification(-1), nullptr);
    EXPECT_EQ(p.PopNotification()->Kind, 1);
    EXPECT_EQ(p.GetNotificationCount(), 2);
    p.ClearNotifications();
    EXPECT_EQ(p.GetNotificationCount(), 0);
}

TEST(PlayerRelations, SelfNoneAndBytes) {
    auto s = TScenarioBuilder().Human().Computer().Computer().Relation(0, 1, prEnemy).Relation(0, 2, prAllied).Build();
    TPlayer& a = *s->Players[0];
    a.Relations[0] = prEnemy;  // its own byte never counts
    // The stranger belongs to another scenario, so it has no index in this one, and its relation
    // is prNone, not prNeutral. Neutral is what two sides of the same scenario have when nothing
    // was set, as between players 1 and 2.
    TScenario other;
    TPlayer stranger(&other);
    EXPECT_EQ(a.GetRelation(&a), prSelf);
    EXPECT_EQ(a.GetRelation(s->Players[1]), prEnemy);
    EXPECT_EQ(s->Players[2]->GetRelation(&a), prAllied);
    EXPECT_EQ(s->Players[1]->GetRelation(s->Players[2]), prNeutral);
    EXPECT_EQ(a.GetRelation(nullptr), prNone);
    EXPECT_EQ(a.GetRelation(&stranger), prNone);
    EXPECT_EQ(a.GetRelationTo(2), prAllied);
    EXPECT_EQ(a.GetRelationTo(3), prNone);
    EXPECT_EQ(a.GetRelationTo(-1), prNone);
    EXPECT_EQ(s->IndexOfPlayer(&stranger), -1);
    EXPECT_EQ(s->IndexOfPlayer(nullptr), -1);
}

TEST(PlayerTurns, LocalHumanStepsTheGameStreamAndClearsItsEvents) {
    auto s = TScenarioBuilder().Human().Build();
    TPlayer& p = *s->Players[0];
    p.ShortOfActionPoints = p.Spotted = p.UnitSpotted = p.LocationSpotted = 1;
    p.AddNotification(std::make_unique<TNotification>());
    // Both start from the same state, and the copy is stepped once by hand. Comparing Low and High
    // afterwards shows that BeginTurn draws exactly once; one draw more or less would shift the
    // later numbers of the shared stream.
    DPFrame::TRandomState expected{77, 88};
    DPFrame::GameRandomState = expected;
    DPFrame::NextRandom(expected);
    p.BeginTurn();
    EXPECT_EQ(DPFrame::GameRandomState.Low, expected.Low);
    EXPECT_EQ(DPFrame::GameRandomState.High, expected.High);
    EXPECT_EQ(p.GetNotificationCount(), 0);
    EXPECT_FALSE(p.HasThread());
    // The two last-discovery flags stay for the result-2 message.
    EXPECT_EQ(p.ShortOfActionPoints + p.Spotted, 0);
    EXPECT_EQ(p.UnitSpotted + p.LocationSpotted, 2);
    // Nothing was selected during this turn, so 0 is remembered.
    p.EndTurn();
    EXPECT_EQ(p.RememberedSelection, 0u);
}

TEST(PlayerOthers, SeenPrototypesOnce) {
    auto s = TScenarioBuilder().Human().Build();
    TPlayer& p = *s->Players[0];
    // A repeated ID is ignored and keeps its first place: 5, 3, 5, 9, 3 leaves 5, 3, 9, in order
    // of first sight and not sorted.
    for (int32_t id : {5, 3, 5, 9, 3}) p.AddSeenPrototype(id);
    EXPECT_EQ(std::vector<int32_t>(p.SeenPrototypes.begin(), p.SeenPrototypes.end()), (std::vector<int32_t>{5, 3, 9}));
}

// ---- the player record ----

namespace {

using Bytes = std::vector<uint8_t>;

// Builds record bytes piece by piece; each call returns the image itself, so that calls chain in
// the order of the fields.
struct TImage {
    Bytes Bytes_;
    TImage& U8(uint8_t v) {
        Bytes_.push_back(v);
        return *this;
    }
    TImage& I32(int32_t v) {
        // Lowest byte first: 500 is written as F4 01 00 00. The cast to unsigned comes before the
        // shift, so -1 gives four FF bytes.
        for (int i = 0; i < 4; ++i) Bytes_.push_back(uint8_t(uint32_t(v) >> (8 * i)));
        return *this;
    }
    TImage& Raw(const Bytes& b) {
        Bytes_.insert(Bytes_.end(), b.begin(), b.end());
        return *this;
    }
    TImage& Str(const std::string& s) {
        // A text is its length as a 32-bit number and then its bytes with no terminator, so "bc"
        // takes 6 bytes.
        I32(int32_t(s.size()));
        return Raw(Bytes(s.begin(), s.end()));
    }
    TImage& Tag() { return Raw(Bytes{'l', 'i', 's', 't'}); }
};

// The parts of a record of a side on a 4 x 4 map; the tests replace one.
struct TRecordParts {
    Bytes Head = TImage().I32(2).U8(1).I32(500).U8(3).Str("Blue").I32(77).Bytes_;
    // The last 16 bytes are the squares row by row, x running fastest: (2, 0) and (3, 0) hold 2,
    // which is visible, and (1, 0) holds 1.
    Bytes Fog = TImage().I32(9).Raw(Bytes{0, 1, 2, 2, 0, 0, 1, 1, 2, 2, 2, 2, 0, 0, 0, 1}).Bytes_;
    Bytes Flags = Bytes{0, 1, 2, 0, 254, 1, 0};  // relations, short of action points, spotted
    // A count followed by area IDs; 3000 must exist in the scenario, which is why RecordScenario
    // adds that area.
    Bytes Kept = TImage().I32(1).I32(3000).Bytes_;
    Bytes AI = TImage().I32(0).I32(10000).I32(0).I32(0).I32(0).I32(0).I32(0).I32(0).Bytes_;
    // After the list tag and the count of 2, each field is a pair of 16-bit coordinates: (1, 2)
    // and (3, 2).
    Bytes Placement = TImage().I32(0).Tag().I32(2).Raw(Bytes{1, 0, 2, 0, 3, 0, 2, 0}).I32(0).Bytes_;
    Bytes Diary = TImage().I32(2).Str("a").Str("bc").Bytes_;
    Bytes Talk = TImage().I32(0).Bytes_;
    Bytes Seen = TImage().Tag().I32(2).I32(5).I32(9).Bytes_;

    // Joins the parts in the order in which they are read. The record has no markers between most
    // parts, so one in the wrong place would make the following bytes be read as other fields.
    Bytes All() const {
        Bytes all;
        for (const Bytes* b : {&Head, &Fog, &Flags, &Kept, &AI, &Placement, &Diary, &Talk, &Seen})
            all.insert(all.end(), b->begin(), b->end());
        return all;
    }
};

// The map must be 4 x 4 to match the 16 fog bytes in TRecordParts.
std::unique_ptr<TScenario> RecordScenario() {
    auto s = TScenarioBuilder().Map(4, 4).Human().Build();
    auto area = std::make_unique<TArea>();
    area->ID = 3000;
    s->Areas.Add(area.release());
    return s;
}

// Loads the bytes into the scenario's player; the error message, "" when it loaded.
std::string Load(TScenario& s, const Bytes& bytes) {
    TMemoryStream m;
    m.WriteBuffer(bytes.data(), int64_t(bytes.size()));
    // Writing leaves the position at the end; without this the load would find nothing to read.
    m.SetPosition(0);
    try {
        s.Players[0]->LoadFromStream(m);
    } catch (const Exception& e) {
        // An empty message becomes "?", since "" means that the load succeeded.
        return e.Message.empty() ? "?" : e.Message;
    }
    return "";
}

}  // namespace

TEST(PlayerRecord, ByteImageRoundTrips) {
    auto s = RecordScenario();
    const Bytes image = TRecordParts().All();
    ASSERT_EQ(Load(*s, image), "");
    TPlayer& p = *s->Players[0];
    EXPECT_EQ(p.ID, 2u);
    EXPECT_EQ(p.Controller, pcComputer);
    EXPECT_EQ(p.Gold, 500);
    EXPECT_EQ(p.Name, "Blue");
    EXPECT_EQ(p.Fog->GetState(2, 0, 9), fsVisible);
    // Column 4 is outside the map, so GetState returns its last argument, 9, instead of a stored
    // state.
    EXPECT_EQ(p.Fog->GetState(4, 0, 9), 9);
    EXPECT_TRUE(p.IsSquareVisible(3, 0));
    EXPECT_FALSE(p.IsSquareVisible(1, 0));
    EXPECT_FALSE(p.IsSquareVisible(0, 4));
    EXPECT_EQ(p.Relations[4], 254);
    EXPECT_EQ(p.ShortOfActionPoints, 1);
    ASSERT_EQ(p.KeptVisibleAreas.Count(), 1);
    // The stored ID is resolved to the scenario's own area object, so the pointers are equal.
    EXPECT_EQ(p.KeptVisibleAreas[0], s->Areas[0]);
    EXPECT_EQ(p.PlacementArea->Fields.Count(), 2);
    EXPECT_EQ(p.DiaryNotes.Count(), 2);
    EXPECT_EQ(p.SeenPrototypes.Count(), 2);
    TMemoryStream out;
    p.SaveToStream(out);
    EXPECT_EQ(Bytes(out.Memory(), out.Memory() + out.GetSize()), image);

    // Reading again replaces everything.
    TRecordParts empty;
    empty.Kept = TImage().I32(0).Bytes_;
    empty.Diary = TImage().I32(0).Bytes_;
    ASSERT_EQ(Load(*s, empty.All()), "");
    EXPECT_EQ(p.KeptVisibleAreas.Count(), 0);
    EXPECT_EQ(p.DiaryNotes.Count(), 0);
}

TEST(PlayerRecord, BadCountsAreasAndTagsFail) {
    struct Case {
        const char* What;
        // A pointer to member lets each row name the one part it replaces; the other parts stay
        // valid, so the error must come from that part.
        Bytes TRecordParts::*Part;
        Bytes Value;
        std::string Message;
    };
    const std::string invalid = "Invalid data.";
    // The texts with a NUL pass an explicit length, because a std::string made from a bare literal
    // would end at the NUL. In the last row the unit's final byte of 1 announces an army ID, 5,
    // which no army in the record has.
    const Case cases[] = {
        {"negative kept count", &TRecordParts::Kept, TImage().I32(-1).Bytes_, invalid},
        {"kept count past the end", &TRecordParts::Kept, TImage().I32(100000).I32(3000).Bytes_, invalid},
        {"unknown kept area", &TRecordParts::Kept, TImage().I32(1).I32(3001).Bytes_,
         "Object with given ID not found (3001)."},
        {"kept area 0", &TRecordParts::Kept, TImage().I32(1).I32(0).Bytes_, "Object with given ID not found (0)."},
        {"negative note count", &TRecordParts::Diary, TImage().I32(-2).Bytes_, invalid},
        {"note count past the end", &TRecordParts::Talk, TImage().I32(0x7FFFFFFF).Bytes_, invalid},
        {"note past the end", &TRecordParts::Diary, TImage().I32(1).I32(5000).Bytes_, invalid},
        {"NUL in a note", &TRecordParts::Diary, TImage().I32(1).Str(std::string("a\0b", 3)).Bytes_, invalid},
        {"NUL in the name", &TRecordParts::Head, TImage().I32(2).U8(1).I32(500).U8(3).Str(std::string("\0", 1)).I32(77).Bytes_,
         invalid},
        {"no list tag", &TRecordParts::Seen, TImage().Raw(Bytes{'l', 'i', 's', 'x'}).I32(0).Bytes_, invalid},
        {"negative seen count", &TRecordParts::Seen, TImage().Tag().I32(-1).Bytes_, invalid},
        {"AI task count past the end", &TRecordParts::AI,
         TImage().I32(0).I32(10000).I32(0).I32(0).I32(2).I32(0).I32(0).I32(0).Bytes_, invalid},
        {"AI unit in an army", &TRecordParts::AI,
         TImage().I32(0).I32(10000).I32(0).I32(1).I32(10000).U8(0).I32(0).U8(1).I32(0).I32(1000).U8(1).I32(5)
             .I32(0).I32(0).I32(0).I32(0).Bytes_,
         "AIArmy with given ID not found."},
    };
    for (const Case& c : cases) {
        // A new scenario for each case keeps whatever a failed load leaves behind out of the next
        // one.
        auto s = RecordScenario();
        TRecordParts parts;
        parts.*c.Part = c.Value;
        EXPECT_EQ(Load(*s, parts.All()), c.Message) << c.What;
    }
    // Every truncation fails.
    const Bytes image = TRecordParts().All();
    // Runs from the empty stream to one byte short of the whole record, so no part at the end may
    // be optional.
    for (size_t n = 0; n < image.size(); ++n) {
        auto s = RecordScenario();
        EXPECT_NE(Load(*s, Bytes(image.begin(), image.begin() + long(n))), "") << n;
    }
}

TEST(PlayerRecord, AIUnitRecordsRoundTrip) {
    auto s = RecordScenario();
    TRecordParts parts;
    // The fourth number, 2, counts the unit records. Each takes 19 bytes: record ID, byte, number,
    // byte, number, unit ID, and a last byte of 0 meaning that no army ID follows.
    parts.AI = TImage()
                   .I32(4)
                   .I32(10007)
                   .I32(1)
                   .I32(2)
                   .I32(10002).U8(1).I32(-5).U8(1).I32(0).I32(1001).U8(0)
                   .I32(10005).U8(0).I32(3).U8(0).I32(0).I32(1002).U8(0)
                   .I32(0).I32(0).I32(0).I32(0)
                   .Bytes_;
    ASSERT_EQ(Load(*s, parts.All()), "");
    AIHandler::TAIHandler& ai = *s->Players[0]->AI;
    EXPECT_EQ(ai.NextId, 10007u);
    ASSERT_EQ(ai.Units.Count(), 2);
    // The lookup goes by the unit's ID, 1002, and finds the record whose own ID is 10005.
    EXPECT_EQ(ai.FindAIUnitById(1002)->ID, 10005u);
    TMemoryStream out;
    s->Players[0]->SaveToStream(out);
    EXPECT_EQ(Bytes(out.Memory(), out.Memory() + out.GetSize()), parts.All());
    // Records out of ID order are sorted.
    const Bytes sorted = parts.All();
    // Four numbers of 4 bytes come before the units, so the records occupy bytes 16 to 34 and 35
    // to 53, and this exchanges them.
    std::swap_ranges(parts.AI.begin() + 16, parts.AI.begin() + 35, parts.AI.begin() + 35);
    ASSERT_EQ(Load(*s, parts.All()), "");
    TMemoryStream again;
    s->Players[0]->SaveToStream(again);
    EXPECT_EQ(Bytes(again.Memory(), again.Memory() + again.GetSize()), sorted);
}

TEST(AIHandler, UnitRecordsFollowTheSide) {
    auto s = TScenarioBuilder().Computer().Build();
    AIHandler::TAIHandler& ai = *s->Players[0]->AI;
    auto unit = std::make_unique<TUnit>();
    s->AddUnit(unit.get(), true);
    // Released only after the scenario has taken the unit into its pool.
    TUnit* inPool = unit.release();
    TUnit outside;
    outside.ID = 77;
    EXPECT_TRUE(ai.AddUnit(inPool));
    EXPECT_TRUE(ai.AddUnit(&outside));
    EXPECT_EQ(ai.FindAIUnit(inPool)->ID, 10000u);
    EXPECT_EQ(ai.FindAIUnit(inPool)->Valid, 1);
    // A unit outside the pool still gets a record that can be found by ID, but it is marked not
    // valid.
    EXPECT_EQ(ai.FindAIUnitById(77)->Valid, 0);
    EXPECT_EQ(ai.FindAIUnit(&outside), nullptr);  // not in the pool
    EXPECT_TRUE(ai.RemoveUnit(inPool, true));
    EXPECT_FALSE(ai.RemoveUnit(inPool, true));
    ai.Clear();
    EXPECT_EQ(ai.Units.Count(), 0);
    EXPECT_TRUE(ai.AddUnit(inPool));
    EXPECT_EQ(ai.FindAIUnit(inPool)->ID, 10002u);  // the counter survives Clear
}

TEST(PlayerOthers, ScaleByDifficultyOnlyForComputerEnemiesInCampaignsOnOneMachine) {
    Data2::TGlobalData data{Data2::TGlobalData::TEmpty{}};
    data.GameRules[Data2::DifficultyPercent] = 50;
    data.GameRules[Data2::DifficultyPercent + 1] = 150;
    data.GameRules[Data2::DifficultyPercent + 2] = 200;
    Data2::GlobalData = &data;
    // Player 1 is the human the others are measured against: 0 is its computer enemy, 2 its
    // computer ally, and 3 is turned into a human enemy below.
    auto s = TScenarioBuilder().Computer().Human().Computer().Computer().Relation(0, 1, prEnemy).Relation(2, 1, prAllied).Build();
    s->Players[3]->Relations[1] = prEnemy;
    s->Players[3]->Controller = pcLocalHuman;
    TPlayer& enemy = *s->Players[0];
    GameSettings.Difficulty = 1;
    EXPECT_EQ(enemy.ScaleByDifficulty(7), 11);  // floor(10.5 + 0.5)
    // Rounding is floor(x + 0.5), so halves go up, also below zero: -10.5 becomes -10, not -11.
    EXPECT_EQ(enemy.ScaleByDifficulty(-7), -10);
    GameSettings.Difficulty = 0;
    EXPECT_EQ(enemy.ScaleByDifficulty(7), 4);
    GameSettings.Difficulty = 9;  // held to 2
    EXPECT_EQ(enemy.ScaleByDifficulty(7), 14);
    // A data set's percentage past all reason holds the result in 32 bits.
    data.GameRules[Data2::DifficultyPercent + 2] = INT32_MAX;
    // 1000 times this percentage is about 21 thousand million, far beyond 32 bits, so the result
    // stops at the limit of its sign.
    EXPECT_EQ(enemy.ScaleByDifficulty(1000), INT32_MAX);
    EXPECT_EQ(enemy.ScaleByDifficulty(-1000), INT32_MIN);
    GameSettings.Difficulty = 1;
    EXPECT_EQ(s->Players[1]->ScaleByDifficulty(7), 7);  // human
    EXPECT_EQ(s->Players[2]->ScaleByDifficulty(7), 7);  // not an enemy of player 1
    EXPECT_EQ(s->Players[3]->ScaleByDifficulty(7), 7);  // a human enemy
    // The same enemy that was scaled above now keeps its 7, so the flag alone switches scaling
    // off.
    s->Standalone = 1;
    EXPECT_EQ(enemy.ScaleByDifficulty(7), 7);
    s->Standalone = 0;
    DPFrame::TDPFramework network;
    // A framework object is enough to count as a network game; no session is opened here.
    DPFrame::NetworkFramework = &network;
    EXPECT_EQ(enemy.ScaleByDifficulty(7), 7);
    // Both globals point at locals of this test and would dangle once it returns.
    DPFrame::NetworkFramework = nullptr;
    Data2::GlobalData = nullptr;
}
