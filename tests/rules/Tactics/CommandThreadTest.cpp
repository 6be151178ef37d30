// The computer's choice of fight commands on its worker: the game-rules
// state untouched however the job ends, the done flag, the fallback that
// keeps a fight going after a failed job, the automatic commands' setting,
// and whole fights chosen on the worker every round that come out the same.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "engine/AThread/AThread.h"
#include "rules/FightTactics.h"
#include "tests/rules/FightDriver.h"
#include "tests/rules/FightFixture.h"
#include "tests/world/Builder/ScenarioBuilder.h"
#include "world/Cosmetic.h"
#include "world/GameSettings.h"
#include "world/Player.h"

using namespace GameData;
using namespace fighttest;

namespace {

constexpr auto kBound = std::chrono::seconds(120);

template <class Condition>
bool WaitFor(Condition condition) {
    const auto end = std::chrono::steady_clock::now() + kBound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::yield();
    }
    return true;
}

std::vector<uint8_t> Saved(const TScenario& scenario) {
    TMemoryStream stream;
    scenario.SaveToStream(stream);
    return stream.Bytes();
}

bool Same(const DPFrame::TRandomState& a, const DPFrame::TRandomState& b) { return a.Low == b.Low && a.High == b.High; }

// What the test choices saw and did.
std::atomic<bool> jobStarted{false};
DPFrame::TRandomState jobGot{};

void DrawThenRaise(TFightContext&, bool, bool, bool, DPFrame::TRandomState& state) {
    jobGot = state;
    for (int i = 0; i < 1000; ++i) DPFrame::NextRandom(state);
    throw Exception("choice failed");
}

void DrawUntilStopped(TFightContext& context, bool, bool, bool, DPFrame::TRandomState& state) {
    jobGot = state;
    jobStarted = true;
    while (!TActionThread::StopRequested()) DPFrame::NextRandom(state);
    context.SetAttackCommand(0, 3);  // what it had written stays
}

struct CommandThread : FightFixture {
    // A computer (or human) side's group of units that know damage spells,
    // against another side's.
    void Build(uint8_t attackerController, uint8_t defenderController, int32_t attackerCount = 2,
               int32_t defenderCount = 2) {
        scenario = testworld::TScenarioBuilder()
                       .Map(8, 8)
                       .Side(defenderController)
                       .Side(attackerController)
                       .Computer()
                       .Relation(0, 1, prEnemy)
                       .Build();
        attackers = Group(1, 2, attackerCount);
        defenders = Group(0, 3, defenderCount);
        groupIds = {attackers->ID, defenders->ID};
    }
    TGroup* Group(uint8_t owner, int32_t squareX, int32_t count) {
        auto* group = new TGroup(scenario.get());
        group->Owner = owner;
        group->X = int16_t(squareX * kSquareSize + 20);
        group->Y = int16_t(2 * kSquareSize + 20);
        scenario->AddMapObject(group);
        for (int32_t i = 0; i < count; ++i) {
            TUnit& unit = *AddUnit(*group, i == 0 ? worldtest::kKnight : worldtest::kSkeleton);
            for (int32_t spell : {104, 77, 74}) Teach(unit, spell);
            SetBase(unit, &TUnitStats::LEVEL, 3);
            SetBase(unit, &TUnitStats::MANA, 12);
        }
        return group;
    }
    // The side's commands chosen on the worker while this thread polls and
    // refreshes the units' sprites, as a shown fight's window does.
    static TFightDecisionRecord OnWorker(const TFightContext& shown, int32_t, bool defenders) {
        auto& context = const_cast<TFightContext&>(shown);
        if (defenders) context.StartDefenderCommands();
        else context.StartAttackerCommands();
        EXPECT_TRUE(WaitFor([&] {
            context.RefreshUnitSprites();
            return !context.IsCommandThreadRunning();
        }));
        EXPECT_TRUE(context.IsCommandDone());
        context.FreeCommandThread();
        TFightDecisionRecord record;
        record.Decision = fdAccept;
        const int32_t first = defenders ? kFirstDefenderSlot : 0;
        for (int32_t i = 0; i < 3; ++i) record.Commands[size_t(i)] = context.Commands[size_t(first + i)];
        return record;
    }
    struct TOutcome {
        std::vector<uint8_t> Saved;
        DPFrame::TRandomState State;
        int32_t Draws = 0;
        std::vector<std::vector<TFightCommand>> Rounds;
    };
    TOutcome Fight() {
        DPFrame::SeedRandomStates();
        const DPFrame::TRandomState seeded = DPFrame::GameRandomState;
        int32_t cosmetic = 0;
        TScopedCosmeticGenerator generator([&] { return cosmetic++ * 7 % 1000; });
        TOutcome out;
        TFightDriver driver{context, [&out](const TFightContext& c, int32_t round, bool defenders) {
                                TFightDecisionRecord r = OnWorker(c, round, defenders);
                                out.Rounds.push_back({r.Commands.begin(), r.Commands.end()});
                                return r;
                            }};
        TGroup* a = scenario->FindGroupById(groupIds[0]);
        TGroup* d = scenario->FindGroupById(groupIds[1]);
        EXPECT_TRUE(a && d);
        if (!a || !d) return out;
        const TFightLog log = driver.Resolve(*a, *d, 30);
        EXPECT_GT(log.Rounds, 1);
        out.Saved = Saved(*scenario);
        out.State = DPFrame::GameRandomState;
        out.Draws = DrawsBetween(seeded, DPFrame::GameRandomState);
        return out;
    }
    void Load(const std::vector<uint8_t>& bytes) {
        context.Reset();
        scenario = std::make_unique<TScenario>();
        TMemoryStream stream(bytes.data(), bytes.size());
        scenario->LoadFromStream(stream);
    }
    void TearDown() override {
        GameSettings.CastInAutoCombat = 1;
        attackers = defenders = nullptr;
        FightFixture::TearDown();
    }
    std::vector<uint32_t> groupIds;
};

TEST_F(CommandThread, TheGameRulesStateStaysHoweverTheJobEnds) {
    Build(pcComputer, pcComputer);
    SetGroups();
    for (int i = 0; i < 7; ++i) DPFrame::NextRandom(DPFrame::GameRandomState);
    const DPFrame::TRandomState before = DPFrame::GameRandomState;
    struct Case {
        const char* what;
        TFightContext::TCommandChoice choice;
        bool stop;
    } cases[] = {
        {"the search", nullptr, false},
        {"a choice that draws and raises", DrawThenRaise, false},
        {"a choice stopped while it draws", DrawUntilStopped, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        context.ClearCommands();
        jobStarted = false;
        jobGot = {};
        context.CommandChoice = k.choice;
        context.StartAttackerCommands();
        EXPECT_TRUE(context.HasCommandThread());
        if (k.stop) {
            ASSERT_TRUE(WaitFor([] { return jobStarted.load(); }));
            EXPECT_FALSE(context.IsCommandDone());
        } else {
            ASSERT_TRUE(WaitFor([&] { return context.IsCommandDone(); })) << "the unshown fight's wait ends";
        }
        context.FreeCommandThread();
        EXPECT_FALSE(context.HasCommandThread());
        EXPECT_TRUE(context.IsCommandDone());
        EXPECT_TRUE(Same(DPFrame::GameRandomState, before));
        if (k.choice) {
            EXPECT_TRUE(Same(jobGot, before)) << "the job drew from a copy of the state";
        }
        // Every way leaves the attackers commands the fight can go on with:
        // the search's, the fallback after the failure, what the stopped
        // choice had written.
        if (!k.choice) {
            EXPECT_NE(context.Commands[0].Kind, fckNone);
        }
        if (k.choice == DrawThenRaise) {
            for (int32_t slot : {0, 1}) EXPECT_EQ(context.Commands[size_t(slot)].Kind, fckAttack) << "the fallback";
        }
        if (k.stop) {
            EXPECT_EQ(context.Commands[0].Kind, fckAttack);
        }
    }
}

TEST_F(CommandThread, AutomaticCommandsFollowTheSetting) {
    Build(pcLocalHuman, pcComputer, 1, 1);
    TUnit* caster = attackers->Units[0];
    Teach(*caster, 76);  // a kill beats any blow
    SetGroups();
    for (uint8_t allowed : {1, 0}) {
        GameSettings.CastInAutoCombat = allowed;
        context.ClearCommands();
        context.StartAttackerCommands();
        ASSERT_TRUE(WaitFor([&] { return context.IsCommandDone(); }));
        context.FreeCommandThread();
        EXPECT_EQ(context.Commands[0].Kind, allowed ? fckSpell : fckAttack) << int(allowed);
    }
}

// The same fight twice from the same saved state, each side choosing on the
// worker every round: the same commands each round, the same scenario, state
// and number of draws. Two computer sides; then a local human's automatic
// commands with and without spells against a computer side.
TEST_F(CommandThread, TheSameFightTwiceChoosesTheSame) {
    struct Case {
        const char* what;
        uint8_t attacker;
        uint8_t cast;
    } cases[] = {
        {"two computer sides", pcComputer, 1},
        {"automatic commands with spells", pcLocalHuman, 1},
        {"automatic commands without spells", pcLocalHuman, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        context.Reset();
        Build(k.attacker, pcComputer);
        GameSettings.CastInAutoCombat = k.cast;
        const std::vector<uint8_t> before = Saved(*scenario);
        const TOutcome first = Fight();
        EXPECT_NE(first.Saved, before);
        EXPECT_GT(first.Draws, 0);
        Load(before);
        const TOutcome again = Fight();
        EXPECT_TRUE(again.Rounds == first.Rounds);
        EXPECT_TRUE(again.Saved == first.Saved);
        EXPECT_TRUE(Same(again.State, first.State));
        EXPECT_EQ(again.Draws, first.Draws);
        if (!k.cast) {
            for (size_t r = 0; r < first.Rounds.size(); r += 2)
                for (const TFightCommand& c : first.Rounds[r]) EXPECT_NE(c.Kind, fckSpell) << "round " << r / 2;
        }
    }
}

}  // namespace
