// The turn threads of computer and remote sides against a harness that plays
// the main thread: each update takes the world lock, ticks (changing the
// world the side's planning walks) and executes at most one command.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "ai/AIHandler.h"
#include "engine/DPFrame/DPFrame.h"
#include "tests/engine/DPFrame/Network/NetTestUtil.h"
#include "tests/world/Builder/ScenarioBuilder.h"
#include "world/WorldLock.h"

using namespace GameData;
using testworld::TScenarioBuilder;

namespace {

// The main thread's side of a game: updates under the world lock.
class THarness {
public:
    explicit THarness(TScenario& scenario) : s(scenario) {}

    // Runs updates until the condition holds (checked between updates) or
    // the bound passes; false on timeout.
    bool RunUntil(const std::function<bool()>& done, int timeoutMs = 60000) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            Update();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    void Start() {
        TWorldGuard hold;
        s.PlayerOnTurn = 0;
        s.Turn = 1;
        s.GetPlayerOnTurn()->BeginTurn();
    }

    void Update() {
        TWorldGuard hold;
        if (Tick) Tick();
        TPlayer* p = s.GetPlayerOnTurn();
        AnsiString message;
        if (p->PollThreadFailure(message)) Messages.push_back(message);
        uint32_t sender = 0;
        TPlayerCommand c = p->TakeCommand(&sender);
        if (c.Kind() == pckNone) return;
        Executed.push_back(c);
        Senders.push_back(sender);
        if (Execute && Execute(*p, c)) return;
        switch (c.Kind()) {
            case pckFollowUp: p->SetResult(c.Words[1]); break;
            case pckEndTurn: EndTurn(*p); break;
            case pckFightDecision:
            case pckAnswer: break;  // no result
            default: p->SetResult(crDone); break;
        }
    }

    void EndTurn(TPlayer& p) {
        p.SetResult(crDone);
        p.EndTurn();
        ++TurnsEnded;
        int32_t next = (s.PlayerOnTurn + 1) % s.Players.Count();
        if (next == 0) ++s.Turn;
        s.PlayerOnTurn = static_cast<int16_t>(next);
        TPlayer* side = s.GetPlayerOnTurn();
        side->BeginTurn();
        // A local human ends its turn at once.
        if (side->Controller == pcLocalHuman) side->PostCommand(false, TPlayerCommand(pckEndTurn));
    }

    TScenario& s;
    std::function<void()> Tick;
    // Returns true when it handled the command itself.
    std::function<bool(TPlayer&, const TPlayerCommand&)> Execute;
    std::vector<TPlayerCommand> Executed;
    std::vector<uint32_t> Senders;  // of each executed command
    std::vector<AnsiString> Messages;
    int TurnsEnded = 0;
};

// Planning that walks the map objects the tick keeps adding, moving and
// deleting, and posts one command of its own, keeping only an ID across the
// wait.
class TWalkingAI : public AIHandler::TAIHandler {
public:
    using TAIHandler::TAIHandler;
    int64_t Seen = 0;
    int32_t Lost = 0;

protected:
    void Plan() override {
        uint32_t keep = 0;  // the oldest, which the tick drops first
        for (TMapObject* o : Scenario->MapObjects) {
            Seen += o->X + o->Y + Scenario->GlobalVariables[o->ID % 1024];
            if (keep == 0 || o->ID < keep) keep = o->ID;
        }
        for (TUnit* u : Scenario->Units.List) Seen += u->Base.LEVEL;
        if (Scenario->Units.Count() > 0) Seen += Scenario->FindUnitById(Scenario->Units[0]->ID) != nullptr;
        Player->PostCommand(true, TPlayerCommand(pckSelect, static_cast<int32_t>(keep)));
        Player->WaitForResult();
        if (keep != 0 && Scenario->FindObjectById(keep) == nullptr) ++Lost;
    }
};

class TFailingAI : public AIHandler::TAIHandler {
public:
    using TAIHandler::TAIHandler;

protected:
    void Plan() override { throw Exception("Planner failed."); }
};

// Planning that posts a command nobody answers.
class TStuckAI : public AIHandler::TAIHandler {
public:
    using TAIHandler::TAIHandler;
    std::atomic<bool> Waiting{false};

protected:
    void Plan() override {
        Player->PostCommand(false, TPlayerCommand(pckDeploy, 1));
        Waiting = true;
        Player->WaitForResult();
    }
};

// Planning that keeps a record and the task aimed at its unit across a
// command in which the main thread takes that unit out of the side.
class TKeepingAI : public AIHandler::TAIHandler {
public:
    using TAIHandler::TAIHandler;
    TUnit* Unit = nullptr;
    int32_t RemovedWhileWaiting = -1;
    int32_t Read = 0;

protected:
    void Plan() override {
        if (Tasks.Count() == 0) return;
        AIHandler::TAIUnit* record = FindAIUnit(Unit);
        AIHandler::TAITask* task = Tasks[0];
        FreeUnits.Add(record);
        Player->PostCommand(true, TPlayerCommand(pckSelect, 1));
        Player->WaitForResult();
        RemovedWhileWaiting = RemovedCount();
        // Unlisted, but not freed before the next round.
        Read = task->Priority + record->Score + FreeUnits.Count();
    }
};

}  // namespace

TEST(TurnThreads, WhatGoesWhileTheComputerWaitsIsFreedWhenItsTurnEnds) {
    auto s = TScenarioBuilder().Computer().Human().Build();
    TPlayer& computer = *s->Players[0];
    auto* ai = new TKeepingAI(&computer);
    computer.AI.reset(ai);
    auto unit = std::make_unique<TUnit>();
    s->AddUnit(unit.get(), true);
    ai->Unit = unit.release();
    ai->AddUnit(ai->Unit);
    ai->Units[0]->Score = 3;
    auto* task = new AIHandler::TAITask;
    task->Init(ai, true);
    task->Priority = 7;
    task->Header->Target->ObjectId = int32_t(ai->Unit->ID);
    ai->Tasks.Add(task);
    THarness h(*s);
    h.Execute = [&](TPlayer& p, const TPlayerCommand& c) {
        if (c.Kind() != pckSelect) return false;
        p.AI->RemoveUnit(ai->Unit, true);
        p.SetResult(crDone);
        return true;
    };
    h.Start();
    ASSERT_TRUE(h.RunUntil([&] { return h.TurnsEnded >= 1; }));
    TWorldGuard hold;
    EXPECT_EQ(ai->RemovedWhileWaiting, 2);
    EXPECT_EQ(ai->Read, 10);
    EXPECT_EQ(ai->RemovedCount(), 0);
    EXPECT_EQ(ai->Units.Count() + ai->Tasks.Count(), 0);
}

TEST(TurnThreads, ComputerSidePlaysTwoHundredTurnsWhileTheTickChangesTheWorld) {
    auto s = TScenarioBuilder().Human().Computer().Build();
    TPlayer& computer = *s->Players[1];
    auto* ai = new TWalkingAI(&computer);
    computer.AI.reset(ai);
    THarness h(*s);
    int step = 0;
    h.Tick = [&] {
        // Each update adds an object and a unit, moves an object, deletes
        // the oldest of each past 20 and rewrites a variable: the lists
        // change while no one plans.
        ++step;
        s->AddMapObject(new testworld::TTestObject(s.get(), mokDoodle, int16_t(step * 7 % 320), int16_t(step % 9 * 40)));
        s->MoveMapObject(step % s->MapObjects.Count(), int16_t(step * 13 % 320), int16_t(step * 3 % 320));
        if (s->MapObjects.Count() > 20) {
            int32_t oldest = 0;
            for (int32_t i = 1; i < s->MapObjects.Count(); ++i)
                if (s->MapObjects[i]->ID < s->MapObjects[oldest]->ID) oldest = i;
            s->RemoveMapObjectAt(oldest, false);
        }
        auto* unit = new TUnit;
        unit->Base.LEVEL = int16_t(step % 20);
        s->AddUnit(unit, true);
        if (s->Units.Count() > 20) s->DeleteUnitAt(0);
        s->GlobalVariables[step % 1024] = step;
    };
    h.Start();
    s->Players[0]->PostCommand(false, TPlayerCommand(pckEndTurn));
    ASSERT_TRUE(h.RunUntil([&] { return h.TurnsEnded >= 400; }, 240000));
    {
        TWorldGuard hold;
        EXPECT_GT(ai->Seen, 0);
        EXPECT_GT(ai->Lost, 0);  // the tick dropped what it had seen
    }
    // Each computer turn: follow-up, the planner's select, end turn.
    int follow = 0, select = 0, end = 0;
    for (const TPlayerCommand& c : h.Executed) {
        follow += c.Kind() == pckFollowUp;
        select += c.Kind() == pckSelect;
        end += c.Kind() == pckEndTurn;
    }
    EXPECT_EQ(select, 200);
    EXPECT_GE(follow, 200);
    EXPECT_EQ(end, 400);
    EXPECT_TRUE(h.Messages.empty());
    EXPECT_EQ(s->Turn, 201);
    // Every post counted: those executed and one still in the slot.
    TWorldGuard hold;
    EXPECT_EQ(s->CommandSequence.load(),
              static_cast<int32_t>(h.Executed.size()) + (s->GetPlayerOnTurn()->HasCommand() ? 1 : 0));
}

TEST(TurnThreads, ComputerTurnReseedsItsStreamFromTheGameStream) {
    auto s = TScenarioBuilder().Computer().Build();
    THarness h(*s);
    DPFrame::GameRandomState = {123, 456};
    DPFrame::TRandomState game{123, 456};
    DPFrame::TRandomState ai{static_cast<uint32_t>(DPFrame::NextRandom(game)), 0};
    DPFrame::NextRandom(ai);
    h.Start();
    EXPECT_EQ(DPFrame::GameRandomState.Low, game.Low);
    EXPECT_EQ(DPFrame::AIRandomState.Low, ai.Low);
    EXPECT_EQ(DPFrame::AIRandomState.High, ai.High);
    ASSERT_TRUE(h.RunUntil([&] { return h.TurnsEnded >= 1; }));
    TWorldGuard hold;
    s->GetPlayerOnTurn()->StopThread();
}

TEST(TurnThreads, StopMidTurnEndsTheThreadWhileTheMainThreadHoldsTheLock) {
    enum TWhere { InAWait, ForTheLock, ScenarioGoes };
    for (TWhere where : {InAWait, ForTheLock, ScenarioGoes}) {
        auto s = TScenarioBuilder().Computer().Build();
        TPlayer& p = *s->Players[0];
        auto* ai = new TStuckAI(&p);
        p.AI.reset(ai);
        THarness h(*s);
        h.Start();
        if (where == ForTheLock) {
            // Waiting for the world lock, which the main thread keeps.
            ASSERT_TRUE(h.RunUntil([&] { return !h.Executed.empty(); }));
        } else {
            // Stuck in a wait for a result that never comes.
            ASSERT_TRUE(h.RunUntil([&] { return ai->Waiting.load(); }));
        }
        TWorldGuard hold;
        if (where == ScenarioGoes) {
            // The scenario stops the thread of the side on turn first.
            s.reset();
            continue;
        }
        p.StopThread();
        EXPECT_FALSE(p.HasThread());
    }
}

TEST(TurnThreads, FailingSideThreadHandsItsMessageOverAndTheTurnEnds) {
    auto s = TScenarioBuilder().Computer().Human().Build();
    TPlayer& p = *s->Players[0];
    p.AI = std::make_unique<TFailingAI>(&p);
    THarness h(*s);
    h.Start();
    ASSERT_TRUE(h.RunUntil([&] { return h.TurnsEnded >= 1; }));
    ASSERT_EQ(h.Messages.size(), 1u);
    EXPECT_EQ(h.Messages[0], "Planner failed.");
    // Follow-up, then the end turn the main thread posted for the side.
    ASSERT_EQ(h.Executed.size(), 2u);
    EXPECT_EQ(h.Executed[0], TPlayerCommand(pckFollowUp, crDone));
    EXPECT_EQ(h.Executed[1], TPlayerCommand(pckEndTurn));
    EXPECT_EQ(s->PlayerOnTurn, 1);
    EXPECT_EQ(s->ConnectionLost.load(), 0);
}

// ---- relaying over loopback ----

namespace {

using nettest::HostLoopback;
using nettest::JoinLoopback;

struct TMachine {
    DPFrame::TDPFramework Fw;
    uint32_t Id = 0;
};

// This machine hosts; side 0 is its local human, side 1 is played on the
// remote machine and relayed here. A spectator machine watches.
struct TRelayGame {
    TMachine Host, Remote, Spectator;
    std::unique_ptr<TScenario> S;

    TRelayGame() {
        uint16_t port = HostLoopback(Host.Fw);
        Host.Fw.CreatePlayer("host", Host.Id);
        JoinLoopback(Remote.Fw, port);
        Remote.Fw.CreatePlayer("remote", Remote.Id);
        JoinLoopback(Spectator.Fw, port);
        Spectator.Fw.CreatePlayer("spectator", Spectator.Id);
        // The host has heard of both before the game starts.
        nettest::Drain(Host.Fw, Host.Id, 5000, [](auto& got) {
            return nettest::CountSystem(got, DPFrame::DPSYS_CREATEPLAYERORGROUP) >= 2;
        });
        S = TScenarioBuilder().Human().Remote().Build();
        S->LocalNetworkPlayer = Host.Id;
        S->Players[0]->NetworkPlayer = Host.Id;
        S->Players[1]->NetworkPlayer = Remote.Id;
        DPFrame::NetworkFramework = &Host.Fw;
    }
    ~TRelayGame() {
        if (TPlayer* p = S->GetPlayerOnTurn()) p->StopThread();
        DPFrame::NetworkFramework = nullptr;
    }

    static void Send(TMachine& from, int32_t sequence, TPlayerCommand command, uint32_t size = 68) {
        TPlayerCommandMessage m;
        m.Sequence = sequence;
        m.Command = command;
        std::vector<uint8_t> bytes(68);
        m.Encode(bytes.data());
        bytes.resize(size);
        from.Fw.Send(from.Id, DPFrame::DPID_ALLPLAYERS, DPFrame::DPSEND_GUARANTEED, bytes.data(), size);
    }

    // The joined machine relays the host's side instead.
    void RelayOnJoinedMachine() {
        S->LocalNetworkPlayer = Remote.Id;
        S->Players[0]->NetworkPlayer = Remote.Id;
        S->Players[1]->NetworkPlayer = Host.Id;
        DPFrame::NetworkFramework = &Remote.Fw;
    }

    // The remote side's turn starts.
    void StartRemoteTurn() {
        TWorldGuard hold;
        S->Turn = 1;
        S->PlayerOnTurn = 1;
        S->Players[1]->BeginTurn();
    }
};

}  // namespace

TEST(Relay, RelaysInOrderAndAnswersAndDecisionsWithoutWaiting) {
    TRelayGame g;
    THarness h(*g.S);
    TPlayer& remote = *g.S->Players[1];
    // A move's result comes only after the answer and the decision that
    // arrive while it is still pending.
    bool movePending = false;
    h.Execute = [&](TPlayer& p, const TPlayerCommand& c) {
        if (c.Kind() == pckMove) {
            movePending = true;
            return true;
        }
        if (c.Kind() == pckFightDecision) {
            p.SetResult(crDone);
            movePending = false;
            return true;
        }
        return false;
    };
    g.StartRemoteTurn();
    TRelayGame::Send(g.Remote, 0, TPlayerCommand(pckFollowUp, crDone));
    TRelayGame::Send(g.Remote, 1, TPlayerCommand(pckMove, 3));
    TRelayGame::Send(g.Remote, 2, TPlayerCommand(pckAnswer, 2001));
    TRelayGame::Send(g.Remote, 3, TPlayerCommand(pckFightDecision, 3));
    TRelayGame::Send(g.Remote, 4, TPlayerCommand(pckEndTurn));
    ASSERT_TRUE(h.RunUntil([&] { return h.TurnsEnded >= 1; }, 20000));
    std::vector<int32_t> kinds;
    for (const TPlayerCommand& c : h.Executed) kinds.push_back(c.Kind());
    EXPECT_EQ(kinds, (std::vector<int32_t>{pckFollowUp, pckMove, pckAnswer, pckFightDecision, pckEndTurn}));
    EXPECT_EQ(h.Executed[2].Words[1], 2001);
    EXPECT_EQ(h.Senders, (std::vector<uint32_t>(5, g.Remote.Id)));
    EXPECT_FALSE(movePending);
    // Five relayed, then the local side's own end turn.
    EXPECT_EQ(g.S->CommandSequence.load(), 6);
    EXPECT_EQ(g.S->ConnectionLost.load(), 0);
    EXPECT_FALSE(remote.HasThread());
}

TEST(Relay, ForgedShortStaleAndLostSessionsEndTheGame) {
    struct Case {
        const char* What;
        std::function<void(TRelayGame&)> Act;
    };
    const Case cases[] = {
        {"short", [](TRelayGame& g) { TRelayGame::Send(g.Remote, 0, TPlayerCommand(pckMove), 67); }},
        {"unknown kind", [](TRelayGame& g) { TRelayGame::Send(g.Remote, 0, TPlayerCommand(19)); }},
        {"stale",
         [](TRelayGame& g) {
             g.S->CommandSequence = 5;
             TRelayGame::Send(g.Remote, 4, TPlayerCommand(pckMove));
         }},
        {"the side's machine leaves", [](TRelayGame& g) { g.Remote.Fw.Close(); }},
        {"the session is lost",
         [](TRelayGame& g) {
             // Relayed on the joined machine for the host's side; the host goes.
             g.Host.Fw.Close();
         }},
    };
    for (const Case& c : cases) {
        TRelayGame g;
        if (std::string(c.What) == "the session is lost") g.RelayOnJoinedMachine();
        THarness h(*g.S);
        g.StartRemoteTurn();
        c.Act(g);
        EXPECT_TRUE(h.RunUntil([&] { return g.S->ConnectionLost.load() != 0; }, 20000)) << c.What;
        EXPECT_TRUE(h.Executed.empty()) << c.What;
    }
}

TEST(Relay, ASpectatorsMessagesAreNoCommandsAndEndNothing) {
    TRelayGame g;
    THarness h(*g.S);
    g.StartRemoteTurn();
    TRelayGame::Send(g.Spectator, 0, TPlayerCommand(pckMove));
    TRelayGame::Send(g.Spectator, 0, TPlayerCommand(pckFightDecision, 3));
    TRelayGame::Send(g.Spectator, 0, TPlayerCommand(pckMove), 12);
    // Sent after them from the side's machine: once it ends the turn, the
    // spectator's messages have been read.
    TRelayGame::Send(g.Remote, 0, TPlayerCommand(pckEndTurn));
    ASSERT_TRUE(h.RunUntil([&] { return h.TurnsEnded >= 1; }, 20000));
    EXPECT_EQ(g.S->ConnectionLost.load(), 0);
    ASSERT_EQ(h.Executed.size(), 1u);
    EXPECT_EQ(h.Executed[0].Kind(), pckEndTurn);
}

TEST(Relay, SpectatorLeavingEndsNothing) {
    TRelayGame g;
    THarness h(*g.S);
    g.StartRemoteTurn();
    g.Spectator.Fw.Close();
    TRelayGame::Send(g.Remote, 0, TPlayerCommand(pckEndTurn));
    ASSERT_TRUE(h.RunUntil([&] { return h.TurnsEnded >= 1; }, 20000));
    EXPECT_EQ(g.S->ConnectionLost.load(), 0);
    ASSERT_EQ(h.Executed.size(), 1u);
}
