// Forged commands from a raw socket client on three machines of one network
// game in one process on 127.0.0.1 (the host and two joined machines, each
// with its own framework, scenario and game object). The raw client holds
// side 1. On its turn its messages pass every relay's check, so each
// machine's command executor is what must refuse a command for what the side
// does not hold, alike, leaving the world digest unchanged; a genuine command
// afterwards is applied alike. Out of its turn, what it sends is dropped
// alike by machines that read it at different points of the game. A map cast
// whose preparation fails on one machine (its sprite unreadable there) is
// cast there all the same, and every world ends alike.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "engine/DPFrame/DPFrame.h"
#include "tests/ui/game/GameFixture.h"
#include "tests/ui/game/RawSessionClient.h"
#include "rules/FightContext.h"
#include "rules/MapSpells.h"
#include "ui/game/CityWindow.h"
#include "world/City.h"
#include "world/GameWide.h"
#include "world/Group.h"
#include "world/Unit.h"
#include "world/Player.h"
#include "world/WorldDigest.h"
#include "world/WorldLock.h"

namespace {

using GameData::TPlayerCommand;
using TClock = std::chrono::steady_clock;
constexpr auto kPatience = std::chrono::seconds(60);
constexpr int kMachines = 3;
constexpr int kRawSide = 1;

struct TMachine {
    DPFrame::TDPFramework Fw;
    uint32_t Id = 0;
    Main::TGame Game;  // no windows: what the executor checks without them
    int Executed = 0;
    GameData::TScenario& S() { return *Game.Scenario; }
};

struct ForgedCommands : gametest::GameFixture {
    void TearDown() override {
        for (auto& m : machines)
            if (m && m->Game.Scenario) m->S().Players[kRawSide]->StopThread();
        DPFrame::NetworkFramework = nullptr;
        for (auto& m : machines)
            if (m) m->Game.Scenario.reset();
        for (auto& m : machines) m.reset();
        GameFixture::TearDown();
    }

    // The same three-sided scenario on every machine, the sides' groups added
    // in one order (so their IDs agree): side 0 played on the host, side 1
    // by the raw client, side 2 on the first joined machine; the second
    // joined machine watches.
    void BuildScenario(int index) {
        TMachine& m = *machines[size_t(index)];
        const uint32_t players[3] = {machines[0]->Id, raw.PlayerId(), machines[1]->Id};
        m.Game.Scenario = testworld::TScenarioBuilder().Map(20, 20).Remote("Red").Remote("Blue").Remote("Green").Build();
        GameData::TScenario& s = m.S();
        for (int side = 0; side < 3; ++side) s.Players[side]->NetworkPlayer = players[side];
        if (index == 0) s.Players[0]->Controller = GameData::pcLocalHuman;
        if (index == 1) s.Players[2]->Controller = GameData::pcLocalHuman;
        s.LocalNetworkPlayer = m.Id;
        s.Turn = 1;
        s.PlayerOnTurn = int16_t(onTurn);
        for (int i = 0; i < 3; ++i) s.GlobalVariables[i] = 1;
        m.Game.Active = 1;
        for (int side = 0; side < 3; ++side) {
            auto* group = new GameData::TGroup(&s);
            group->Owner = uint8_t(side);
            group->X = int16_t((3 + 6 * side) * 40 + 20);
            group->Y = group->X;
            s.AddMapObject(group);
            for (int u = 0; u < 2; ++u) {
                auto* unit = new GameData::TUnit;
                unit->InitFromPrototype(GameData::FindUnitPrototype(worldtest::kWolf));
                s.AddUnit(unit, true);
                group->AppendSlot(unit);
                unit->Owner = group;
            }
            groups[side] = int32_t(group->ID);
        }
    }

    // Each machine's main loop (or only that of machine `only`), in turn on
    // this thread under the world lock: takes a command of the side on turn
    // when there is one.
    bool RunUntil(const std::function<bool()>& done, int only = -1) {
        const auto end = TClock::now() + kPatience;
        for (;;) {
            for (int i = 0; i < kMachines; ++i) {
                TMachine& m = *machines[size_t(i)];
                GameData::TWorldGuard hold;
                if (m.S().ConnectionLost.load() != 0) return false;
                if ((only >= 0 && i != only) || !m.S().GetPlayerOnTurn()->HasCommand()) continue;
                m.Game.ProcessPlayerCommand();
                ++m.Executed;
            }
            raw.Drain();
            {
                GameData::TWorldGuard hold;
                if (done()) return true;
            }
            if (TClock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // The raw client's next command, and every machine's execution of it
    // and of the follow-ups it posts there (each counts in the sequence).
    bool Send(const TPlayerCommand& command, int executions = 1) {
        if (!SendOnly(command, sequence)) return false;
        sequence += executions;
        for (auto& m : machines) m->Executed = 0;
        return RunUntil([&] {
            for (auto& m : machines)
                if (m->Executed < executions) return false;
            return true;
        });
    }

    // The raw client's message, numbered as it says.
    bool SendOnly(const TPlayerCommand& command, int32_t number) {
        GameData::TPlayerCommandMessage message;
        message.Sequence = number;
        message.Command = command;
        uint8_t bytes[GameData::TPlayerCommandMessage::kByteSize];
        message.Encode(bytes);
        return raw.Send(DPFrame::DPID_ALLPLAYERS, bytes, sizeof bytes);
    }

    // The host's session, the two machines and the raw client joined, the
    // scenario on every machine.
    void Connect() {
        const auto deadline = TClock::now() + kPatience;
        for (auto& m : machines) m = std::make_unique<TMachine>();
        TMachine& host = *machines[0];
        host.Fw.InitializeConnection(host.Fw.CreateTCPIPAddress("127.0.0.1:0"));
        host.Fw.CreateSession("forged", 0x2044, 8, 100, 1, 2, 0);
        host.Fw.CreatePlayer("host", host.Id);
        const AnsiString address = "127.0.0.1:" + std::to_string(host.Fw.DiscoveryPort());
        for (int i = 1; i < kMachines; ++i) {
            TMachine& m = *machines[size_t(i)];
            m.Fw.InitializeConnection(m.Fw.CreateTCPIPAddress(address));
            do {
                m.Fw.EnumSessions(300);
            } while (m.Fw.Sessions.Count() == 0 && TClock::now() < deadline);
            ASSERT_GT(m.Fw.Sessions.Count(), 0);
            m.Fw.JoinSession(0);
            m.Fw.CreatePlayer("joined", m.Id);
        }
        ASSERT_TRUE(raw.Join(host.Fw.DiscoveryPort(), host.Fw.ApplicationGuid, "raw", deadline));
        for (int i = 0; i < kMachines; ++i) BuildScenario(i);
    }

    // Machine i's turn start of the side on turn, under its own framework
    // (a relay takes the process's framework when it starts).
    void BeginTurnOn(int i) {
        DPFrame::NetworkFramework = &machines[size_t(i)]->Fw;
        GameData::TWorldGuard hold;
        GameData::TPlayer& side = *machines[size_t(i)]->S().GetPlayerOnTurn();
        side.SetResult(GameData::crDone);
        side.BeginTurn();
    }

    // Side 1's stay marks: its own group keeps its first unit at the next
    // move, or lets it go.
    static TPlayerCommand FirstStayMark(uint8_t mark) {
        TPlayerCommand stay(GameData::pckStayMarks);
        stay.SetByte(4, mark);
        return stay;
    }

    // Side 1's genuine command: its own group keeps its first unit at the
    // next move (the follow-up runs too), applied alike on every machine.
    void KeepFirstUnitAlike(const std::array<uint64_t, kMachines>& before, std::array<uint64_t, kMachines>& after) {
        SetFirstStayMarkAlike(1, before, after);
    }
    void SetFirstStayMarkAlike(uint8_t mark, const std::array<uint64_t, kMachines>& before,
                               std::array<uint64_t, kMachines>& after) {
        ASSERT_TRUE(Send(FirstStayMark(mark), 2));
        after = Digests();
        EXPECT_NE(after[0], before[0]);
        EXPECT_EQ(after[1], after[0]);
        EXPECT_EQ(after[2], after[0]);
        for (auto& m : machines) {
            GameData::TWorldGuard hold;
            auto* group = m->S().FindGroupById(uint32_t(groups[kRawSide]));
            ASSERT_NE(group, nullptr);
            EXPECT_EQ(group->StayMarks[0], mark);
        }
    }

    std::array<uint64_t, kMachines> Digests() {
        GameData::TWorldGuard hold;
        std::array<uint64_t, kMachines> d{};
        for (int i = 0; i < kMachines; ++i) d[size_t(i)] = GameData::WorldDigest(machines[size_t(i)]->S());
        return d;
    }

    std::array<std::unique_ptr<TMachine>, kMachines> machines;
    nettest::TRawSessionClient raw;
    int32_t groups[3] = {};
    int32_t sequence = 0;
    int onTurn = kRawSide;
};

TEST_F(ForgedCommands, AreRefusedAlikeOnEveryMachineAndTheGameGoesOn) {
    ASSERT_NO_FATAL_FAILURE(Connect());

    // One relay of side 1 per machine. A relay takes the process's framework
    // when it starts, so each is started while that is its machine's own, and
    // has relayed the first command before the next starts.
    ASSERT_TRUE(SendOnly(TPlayerCommand(GameData::pckSelect, groups[kRawSide]), 0));
    sequence = 1;
    for (int i = 0; i < kMachines; ++i) {
        BeginTurnOn(i);
        ASSERT_TRUE(RunUntil([&] { return machines[size_t(i)]->Executed >= 1; }));
    }
    DPFrame::NetworkFramework = nullptr;

    // Looking at another side's group is allowed; the forgeries follow.
    ASSERT_TRUE(Send(TPlayerCommand(GameData::pckSelect, groups[0])));
    const auto before = Digests();
    EXPECT_EQ(before[1], before[0]);
    EXPECT_EQ(before[2], before[0]);
    TPlayerCommand move(GameData::pckMove, 5);
    move.Words[2] = 5;
    move.SetByte(28, 1);  // the move range computed first
    TPlayerCommand purchase(GameData::pckTransaction, Main::ctHire);
    purchase.Words[3] = 0;  // paid by side 0
    TPlayerCommand deploy(GameData::pckDeploy, groups[0]);
    const struct {
        const char* what;
        TPlayerCommand command;
        int executions = 1;  // with the follow-up it posts
    } forged[] = {
        {"a move of side 0's group", move},
        {"a purchase paid by side 0", purchase},
        {"side 0's group deployed", deploy},
        {"side 0's group fighting side 2's", TPlayerCommand(GameData::pckFightGroup, groups[2]), 2},
    };
    for (const auto& f : forged) {
        ASSERT_TRUE(Send(f.command, f.executions)) << f.what;
        EXPECT_EQ(Digests(), before) << f.what;
        for (auto& m : machines) EXPECT_EQ(m->S().ConnectionLost.load(), 0) << f.what;
    }

    // A genuine command after them.
    ASSERT_TRUE(Send(TPlayerCommand(GameData::pckSelect, groups[kRawSide])));
    std::array<uint64_t, kMachines> after{};
    ASSERT_NO_FATAL_FAILURE(KeepFirstUnitAlike(before, after));

    // A fight decision while no fight waits for one: side 1 holds no side
    // deciding anything. It changes nothing anywhere.
    GameData::TFightDecisionRecord decision;
    decision.Commands[0].Occupied = 1;
    decision.Commands[0].Kind = GameData::fckAttack;
    decision.Commands[0].Target = 4;
    ASSERT_TRUE(Send(GameData::PackFightDecision(decision)));
    EXPECT_EQ(Digests(), after);
    for (auto& m : machines) EXPECT_EQ(m->S().ConnectionLost.load(), 0);
}

TEST_F(ForgedCommands, AMapCastWhosePreparationFailsOnOneMachineChangesEveryWorldAlike) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    // Side 1's first wolf heals its group (spell 1: a pool of 5), whose
    // second wolf is wounded, on every machine alike.
    auto& heal = const_cast<GameData::TSpellPrototype&>(*GameData::FindSpellPrototype(1));
    const GameData::TSpellPrototype saved = heal;
    heal.TargetFlags = GameData::stfAnything;
    heal.E1 = 5;
    uint32_t casterId = 0;
    for (auto& m : machines) {
        GameData::TWorldGuard hold;
        GameData::TGroup* group = m->S().FindGroupById(uint32_t(groups[kRawSide]));
        ASSERT_NE(group, nullptr);
        GameData::TUnit& caster = *group->Units[0];
        for (GameData::TUnitStats* st : {&caster.Base, &caster.Effective}) {
            GameData::MaskSet(st->SpellsAllowed, GameData::SpellMaskIndex(1));
            GameData::MaskSet(st->SpellsKnown, GameData::SpellMaskIndex(1));
        }
        GameData::TUnit& wounded = *group->Units[1];
        wounded.Base.HITPOINTS = int16_t(wounded.Base.HITPOINTS - 10);
        wounded.UpdateStats(true);
        casterId = caster.ID;
    }
    ASSERT_TRUE(SendOnly(TPlayerCommand(GameData::pckSelect, groups[kRawSide]), 0));
    sequence = 1;
    for (int i = 0; i < kMachines; ++i) {
        BeginTurnOn(i);
        ASSERT_TRUE(RunUntil([&] { return machines[size_t(i)]->Executed >= 1; }));
    }
    DPFrame::NetworkFramework = nullptr;
    const auto before = Digests();
    ASSERT_EQ(before[1], before[0]);
    ASSERT_EQ(before[2], before[0]);
    int32_t woundedBefore = 0;
    {
        GameData::TWorldGuard hold;
        woundedBefore = machines[0]->S().FindGroupById(uint32_t(groups[kRawSide]))->Units[1]->Effective.HITPOINTS;
    }

    // The cast reaches every machine; the first joined one prepares it while
    // the spell's cast sprite cannot be read there.
    TPlayerCommand cast(GameData::pckCastSpell, int32_t(casterId));
    cast.Words[2] = 1;
    cast.Words[3] = cast.Words[4] = 3 + 6 * kRawSide;
    heal.CastSpriteID = worldtest::kBrokenSpellSprite;
    for (auto& m : machines) m->Executed = 0;
    ASSERT_TRUE(SendOnly(cast, sequence));
    sequence += 2;  // with its follow-up
    ASSERT_TRUE(RunUntil([&] { return machines[1]->Executed >= 1; }, 1));
    {
        const auto end = TClock::now() + kPatience;
        GameData::TWorldGuard hold;
        GameData::TGroup* group = machines[1]->S().FindGroupById(uint32_t(groups[kRawSide]));
        ASSERT_TRUE(group && group->Spell);
        while (group->Spell->IsPreparing() && TClock::now() < end) std::this_thread::yield();
        ASSERT_FALSE(group->Spell->IsPreparing());
        EXPECT_FALSE(group->Spell->IsPrepared());
    }
    heal.CastSpriteID = worldtest::kSpellIcon;

    // Every machine plays its world on until the cast has ended there.
    int32_t elapsed = 0;
    const auto end = TClock::now() + kPatience;
    auto allDone = [&] {
        for (auto& m : machines)
            if (m->Executed < 2) return false;
        return true;
    };
    while (!allDone() && TClock::now() < end) {
        for (auto& m : machines) {
            GameData::TWorldGuard hold;
            ASSERT_EQ(m->S().ConnectionLost.load(), 0);
            if (m->S().GetPlayerOnTurn()->HasCommand()) {
                m->Game.ProcessPlayerCommand();
                ++m->Executed;
            }
            m->S().Tick(elapsed);
        }
        elapsed += 10;
        raw.Drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    heal = saved;
    ASSERT_TRUE(allDone());
    const auto after = Digests();
    EXPECT_NE(after[0], before[0]);
    EXPECT_EQ(after[1], after[0]);
    EXPECT_EQ(after[2], after[0]);
    for (auto& m : machines) {
        GameData::TWorldGuard hold;
        GameData::TGroup* group = m->S().FindGroupById(uint32_t(groups[kRawSide]));
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(group->Spell, nullptr);
        EXPECT_EQ(m->S().SpellEffect, nullptr);
        EXPECT_EQ(group->Units[1]->Effective.HITPOINTS, woundedBefore + 5);
    }
}

}  // namespace

namespace {

// The raw client's command while side 0, the host's own, is on turn,
// numbered as its own next turn's first command or below that. The joined
// machines read it in their relays of side 0; the host, which runs no relay
// for its own side, only in its relay of side 1's next turn. Wherever it is
// read, the turn its number falls in decides it alike: below side 1's turn
// it is dropped, at that turn's first it is side 1's command. The game goes
// on alike either way.
struct TOutOfTurnCase {
    const char* What;
    int32_t Number;
    bool Applied;
};

void PrintTo(const TOutOfTurnCase& c, std::ostream* os) { *os << c.What; }

struct ForgedOutOfTurn : ForgedCommands, ::testing::WithParamInterface<TOutOfTurnCase> {};

TEST_P(ForgedOutOfTurn, IsDecidedAlikeWheneverAMachineReadsIt) {
    const TOutOfTurnCase& c = GetParam();
    SCOPED_TRACE(c.What);
    onTurn = 0;
    ASSERT_NO_FATAL_FAILURE(Connect());
    auto postOnHost = [&](const TPlayerCommand& command) {
        DPFrame::NetworkFramework = &machines[0]->Fw;
        machines[0]->S().Players[0]->PostCommand(true, command);
    };
    for (auto& m : machines) m->Executed = 0;
    BeginTurnOn(0);
    postOnHost(TPlayerCommand(GameData::pckSelect, groups[0]));
    ASSERT_TRUE(RunUntil([&] { return machines[0]->Executed >= 1; }, 0));
    for (int i = 1; i < kMachines; ++i) {
        BeginTurnOn(i);
        ASSERT_TRUE(RunUntil([&] { return machines[size_t(i)]->Executed >= 1; }, i));
    }

    ASSERT_TRUE(SendOnly(FirstStayMark(1), c.Number));
    // Queued on the host, it has gone on to the joined machines ahead of the
    // host's end turn, so their relays of side 0 read it in side 0's turn.
    const auto end = TClock::now() + kPatience;
    for (std::vector<uint8_t> bytes;;) {
        uint32_t from = raw.PlayerId();
        if (machines[0]->Fw.Receive(from, machines[0]->Id,
                                    DPFrame::DPRECEIVE_TOPLAYER | DPFrame::DPRECEIVE_FROMPLAYER | DPFrame::DPRECEIVE_PEEK,
                                    bytes))
            break;
        ASSERT_LT(TClock::now(), end);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    postOnHost(TPlayerCommand(GameData::pckEndTurn));
    // Side 1's turn: its command at 2 (with the follow-up of the applied
    // stay marks) or, the forged one dropped, a select.
    int executions = 4;
    sequence = 4;
    if (!c.Applied) {
        ASSERT_TRUE(SendOnly(TPlayerCommand(GameData::pckSelect, groups[kRawSide]), 2));
        executions = 3;
        sequence = 3;
    }
    // Side 1's relays start with the end turn, each under its machine's
    // framework, and relay side 1's command before the next machine goes on.
    for (int i = 0; i < kMachines; ++i) {
        DPFrame::NetworkFramework = &machines[size_t(i)]->Fw;
        ASSERT_TRUE(RunUntil([&] { return machines[size_t(i)]->Executed >= executions; }, i)) << "machine " << i;
    }
    DPFrame::NetworkFramework = nullptr;
    const auto before = Digests();
    EXPECT_EQ(before[1], before[0]);
    EXPECT_EQ(before[2], before[0]);
    for (auto& m : machines) {
        GameData::TWorldGuard hold;
        EXPECT_EQ(m->S().ConnectionLost.load(), 0);
        EXPECT_EQ(m->S().PlayerOnTurn, kRawSide);
        EXPECT_EQ(m->S().CommandSequence.load(), sequence);
        auto* group = m->S().FindGroupById(uint32_t(groups[kRawSide]));
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(group->StayMarks[0], c.Applied ? 1 : 0);
    }

    std::array<uint64_t, kMachines> after{};
    ASSERT_NO_FATAL_FAILURE(SetFirstStayMarkAlike(c.Applied ? 0 : 1, before, after));
}

INSTANTIATE_TEST_SUITE_P(Numbers, ForgedOutOfTurn,
                         ::testing::Values(TOutOfTurnCase{"in the host side's turn", 1, false},
                                           TOutOfTurnCase{"its own next turn's first", 2, true}),
                         [](const ::testing::TestParamInfo<TOutOfTurnCase>& info) {
                             return info.param.Applied ? std::string("OwnNextTurn") : std::string("HostSidesTurn");
                         });

}  // namespace
