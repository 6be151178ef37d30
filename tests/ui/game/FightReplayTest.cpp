// Two machines, one fight: a saved state of three wolves against three with
// spells (cast sprites of one frame), a guard and, in the second round, the
// attackers' flee. The hosting machine shows the fight, both sides chosen
// here by hand, and sends every fight decision to the other machine, which
// records them. Then the fight runs again from the saved state as the other
// machine runs it, where both sides are remote and nobody watches: unshown,
// its decisions relayed from the recorded messages. Both end with the same
// scenario bytes, world digest and game-rules random state.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/Streams.h"
#include "tests/ui/game/FightFixture.h"
#include "tests/ui/game/ShutdownNet.h"
#include "tools/kit/ScenarioWriter.h"
#include "world/WorldDigest.h"

namespace {

using namespace fighttest;

constexpr int kRed = 1, kBlue = 2;

struct FightReplay : FightFixture {
    void SetUp() override {
        FightFixture::SetUp();
        for (int32_t id : {65, 66}) {
            auto* p = const_cast<GameData::TSpellPrototype*>(GameData::FindSpellPrototype(id));
            ASSERT_NE(p, nullptr);
            spells.push_back({p, p->TargetFlags});
        }
        spells[0].first->TargetFlags = 1;  // a heal for friends
        spells[1].first->TargetFlags = 2;  // a blow for enemies
        auto& wolf = const_cast<GameData::TUnitPrototype&>(*GameData::FindUnitPrototype(worldtest::kWolf));
        savedCastSprites = std::to_array(wolf.SpriteSets[GameData::ussFightCast]);
        for (int dir = 0; dir < 8; ++dir) wolf.SpriteSets[GameData::ussFightCast][dir] = CastSprite(1, dir);

        // The saved state: two hot-seat sides (besides the wilds), Red on turn.
        kit::TScenarioBuild build = kit::BuildScenario(
            kit::ParseScenarioSource("replay.txt",
                                     "[scenario]\non-turn 0\n[legend]\n. 2 0\n[map]\n........\n........\n........\n"
                                     "........\n[players]\n\"Wilds\" computer relations=-nn\n\"Red\" human relations=n-e\n"
                                     "\"Blue\" human relations=ne-\n"
                                     "[objects]\ngroup 1 2 2 Wolf:5 Wolf:5 Wolf:5\ngroup 2 3 2 Wolf:5 Wolf:5 Wolf:5\n"),
            "/nonexistent");
        TMemoryStream out;
        build.Scenario->SaveToStream(out);
        saved = out.Bytes();
    }
    void TearDown() override {
        for (auto& [p, flags] : spells) p->TargetFlags = flags;
        auto& wolf = const_cast<GameData::TUnitPrototype&>(*GameData::FindUnitPrototype(worldtest::kWolf));
        for (int dir = 0; dir < 8; ++dir) wolf.SpriteSets[GameData::ussFightCast][dir] = savedCastSprites[size_t(dir)];
        FightFixture::TearDown();
    }

    // The saved state loaded anew with the side on turn begun, the sides
    // played as given, then every unit armed alike on both machines.
    void Load(uint8_t controller, uint32_t networkPlayer, bool watched) {
        Load(controller, networkPlayer, controller, networkPlayer, watched);
    }
    // The attackers' side (Red) and the defenders' (Blue) played apart.
    void Load(uint8_t redController, uint32_t redPlayer, uint8_t blueController, uint32_t bluePlayer, bool watched) {
        TMemoryStream in(saved.data(), saved.size());
        auto scenario = std::make_unique<GameData::TScenario>();
        scenario->LoadFromStream(in);
        Main::Game->Scenario = std::move(scenario);
        s = Main::Game->Scenario.get();
        s->PlayerOnTurn = kRed;
        s->ViewingPlayer = watched ? s->Players[kRed] : nullptr;
        s->LocalNetworkPlayer = network.HostPlayer();
        s->CommandSequence = 100;
        s->Players[kRed]->Controller = redController;
        s->Players[kRed]->NetworkPlayer = redPlayer;
        s->Players[kBlue]->Controller = blueController;
        s->Players[kBlue]->NetworkPlayer = bluePlayer;
        DPFrame::GameRandomState = DPFrame::TRandomState{0x1234, 0x5678};
        a = d = nullptr;
        for (GameData::TMapObject* o : s->MapObjects)
            if (auto* g = dynamic_cast<TGroup*>(o)) (g->Owner == kRed ? a : d) = g;
        ASSERT_TRUE(a && d);
        s->Players[kRed]->BeginTurn();
        for (TGroup* g : {a, d})
            for (TUnit* u : g->Units) {
                TeachHeal(*u);
                for (GameData::TUnitStats* st : {&u->Base, &u->Effective}) {
                    GameData::MaskSet(st->SpellsAllowed, GameData::SpellMaskIndex(66));
                    GameData::MaskSet(st->SpellsKnown, GameData::SpellMaskIndex(66));
                    st->HITPOINTS = st->HITPOINTSBASE = 900;
                    st->MANA = 50;
                    st->ACTIONPOINTS = 60;
                }
            }
    }
    // The world as both machines must have it: the sides' players set back
    // alike first, without the kinds of units a local human has seen (what
    // each machine keeps for its own humans).
    std::pair<std::vector<uint8_t>, uint64_t> World() {
        for (int i : {kRed, kBlue}) {
            s->Players[i]->Controller = GameData::pcLocalHuman;
            s->Players[i]->NetworkPlayer = 0;
            s->Players[i]->SeenPrototypes.Clear();
        }
        s->ViewingPlayer = nullptr;
        TMemoryStream out;
        s->SaveToStream(out);
        return {out.Bytes(), GameData::WorldDigest(*s)};
    }
    // Updates the shown window, the game executing each posted command,
    // until the condition holds; false after the bound.
    bool Run(const std::function<bool()>& condition) {
        for (int i = 0; i < 20000 && !condition(); ++i) {
            fight->Update();
            Main::Game->ProcessPlayerCommand();
            fight->DrawContents(Back(), RECT{0, 0, 800, 600});
            std::this_thread::yield();
        }
        return condition();
    }
    void CastFrom(int32_t caster, int32_t spell, int32_t target) {
        fight->ClickSlot(caster);
        fight->ChosenSpell = spell;
        fight->ClickSlot(target);
        fight->CancelSlot(-1);
    }
    void Order(int32_t slot, int32_t target) {
        fight->ClickSlot(slot);
        fight->ClickSlot(target);
        fight->CancelSlot(-1);
    }

    shutdowntest::TLoopbackGame network;
    std::vector<uint8_t> saved;
    std::vector<std::pair<GameData::TSpellPrototype*, int16_t>> spells;
    std::array<int32_t, 8> savedCastSprites{};
};

TEST_F(FightReplay, TheRecordedDecisionsReplayedUnshownGiveTheSameWorld) {
    // The host shows the fight: both sides are its own players.
    ASSERT_NO_FATAL_FAILURE(Load(GameData::pcLocalHuman, network.HostPlayer(), true));
    fight->StartGroupFight(*a, *d);
    fight->Update();
    ASSERT_EQ(fight->Phase, 0);
    CastFrom(0, 66, 3);
    Order(1, 4);
    CastFrom(2, 65, 1);
    fight->AcceptClick();
    ASSERT_TRUE(Run([&] { return fight->Phase == 1 && fight->AcceptButton->IsVisible(); }));
    Order(3, 4);  // a guard of the middle defender
    Order(4, 0);
    CastFrom(5, 66, 1);
    EXPECT_EQ(fight->Context.Commands[3].Kind, GameData::fckGuard);
    EXPECT_EQ(fight->Context.Commands[5].Kind, GameData::fckSpell);
    fight->AcceptClick();
    ASSERT_TRUE(Run([&] { return fight->Phase == 0 && fight->FleeButton->IsVisible(); }));
    EXPECT_EQ(fight->SpellsCast, 3);
    fight->SendFlee();
    ASSERT_TRUE(Run([&] { return Ended(); }));
    EXPECT_LT(a->Units[0]->Effective.MANA, 50);
    EXPECT_LT(a->Units[0]->Effective.HITPOINTS, 900);
    const auto shown = World();
    const DPFrame::TRandomState shownRandom = DPFrame::GameRandomState;

    // The three decisions as the other machine received them.
    const auto recorded = network.ReceiveOnRemote(3);
    ASSERT_EQ(recorded.size(), 3u);
    for (const auto& [sequence, command] : recorded) EXPECT_EQ(command.Kind(), GameData::pckFightDecision);
    EXPECT_EQ(recorded.back().second.Words[1], GameData::fdFlee);

    // The other machine: both sides remote, the one on turn relaying what
    // comes from the network; nobody here watches the fight.
    ASSERT_NO_FATAL_FAILURE(Load(GameData::pcRemoteHuman, network.RemotePlayer(), false));
    for (const auto& [sequence, command] : recorded) network.SendFromRemote(sequence, command);
    fight->ResolveUnshownGroupFight(*a, *d);
    s->Players[kRed]->StopThread();
    EXPECT_EQ(s->ConnectionLost, 0);
    EXPECT_EQ(s->CommandSequence.load(), 103);
    const auto unshown = World();
    EXPECT_EQ(shown.second, unshown.second) << "world digest";
    EXPECT_TRUE(shown.first == unshown.first) << "scenario bytes";
    EXPECT_EQ(std::memcmp(&shownRandom, &DPFrame::GameRandomState, sizeof shownRandom), 0) << "game-rules state";
}

}  // namespace

namespace {

// Three machines, one fight of Red on turn against Blue, whose player sends
// the defenders' decision numbered as it likes: Red's machine (Red its own
// side, Blue's decision read by its fight window), a spectator shown the
// fight and a machine that resolves it unshown (both read every decision
// through the relay of the side on turn). Each takes the decision alike: the
// current number is taken and the fight goes on to the attackers' flee; one
// ahead is never taken (every fight still waits for the defenders when it is
// given up); one behind ends the game as a lost session. The worlds agree.
struct TNumberCase {
    const char* What;
    int32_t Offset;  // from the number an honest machine gives it
};

void PrintTo(const TNumberCase& c, std::ostream* os) { *os << c.What; }

struct ForgedDefence : FightReplay, ::testing::WithParamInterface<TNumberCase> {
    enum TMachine { kRedsMachine, kSpectator, kBystander };
    static constexpr int32_t kFirst = 100;  // the sequence number as the fight starts
    static constexpr int32_t kQuietPasses = 200;

    struct TOutcome {
        bool Lost = false;
        bool Waiting = false;  // given up while the defenders' choosing waited
        int32_t Sequence = 0;
        std::pair<std::vector<uint8_t>, uint64_t> World;
        DPFrame::TRandomState Random{};
    };

    void SetUp() override {
        FightReplay::SetUp();
        forger = network.AddRemotePlayer();
    }
    void LoadAs(TMachine machine) {
        fed = false;
        if (machine == kRedsMachine)
            Load(GameData::pcLocalHuman, network.HostPlayer(), GameData::pcRemoteHuman, forger, true);
        else
            Load(GameData::pcRemoteHuman, network.RemotePlayer(), GameData::pcRemoteHuman, forger, machine == kSpectator);
    }
    GameData::TPlayerCommand Defence() const {
        GameData::TFightDecisionRecord r;
        r.Decision = GameData::fdAccept;
        r.Commands = {Attack(0), Idle(), Idle()};
        return GameData::PackFightDecision(r);
    }
    bool Lost() const { return s->ConnectionLost.load() != 0; }
    // Where a decision waits for ever: the defenders' choosing has nothing
    // more to read (no message queued and, on Red's machine, the decision
    // read and waiting there) for some passes in a row; then the fight is
    // given up. Elsewhere each machine runs to the fight's end or the lost
    // session.
    bool Quiet(bool readHere, int32_t& passes) {
        const bool idle = givesUp && fight->Phase == 1 && !network.HostHasMessage() &&
                          (!readHere || fight->HasPendingDecision());
        passes = idle ? passes + 1 : 0;
        return passes > kQuietPasses;
    }
    // Updates the shown window, the game executing what is posted while the
    // connection lasts, until the condition holds; false after a minute.
    bool Until(const std::function<bool()>& condition) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end) return false;
            fight->Update();
            if (!Lost()) Main::Game->ProcessPlayerCommand();
            std::this_thread::yield();
        }
        return true;
    }
    TOutcome Finish(bool waiting) {
        TOutcome o;
        o.Lost = Lost();
        o.Waiting = waiting;
        o.Sequence = s->CommandSequence.load();
        if (fight->Context.Attackers) fight->AbandonWait();
        s->Players[kRed]->StopThread();
        EXPECT_TRUE(network.DrainHost(forger));
        o.World = World();
        o.Random = DPFrame::GameRandomState;
        return o;
    }
    // A shown fight; on Red's machine Red attacks and, in the next round, flees.
    TOutcome Shown(TMachine machine) {
        const bool red = machine == kRedsMachine;
        fight->StartGroupFight(*a, *d);
        fight->Update();
        // Nested as the game's command runs it (see Unshown).
        ++Main::Game->CommandDepth;
        if (red) {
            Order(0, 3);
            fight->AcceptClick();
        }
        int32_t passes = 0;
        bool round2 = false, fled = false;
        EXPECT_TRUE(Until([&] {
            Feed();
            if (Lost() || Ended() || Quiet(red, passes)) return true;
            if (fight->Phase >= 2) round2 = true;
            if (red && round2 && !fled && fight->Phase == 0 && fight->FleeButton->IsVisible()) {
                fight->SendFlee();
                fled = true;
            }
            return false;
        })) << machine << " phase " << fight->Phase << " decision " << fight->Decision << " sequence "
            << s->CommandSequence.load() << " slot " << s->Players[kRed]->PendingKind() << " queued "
            << network.HostHasMessage();
        --Main::Game->CommandDepth;
        return Finish(passes > kQuietPasses);
    }
    TOutcome Unshown() {
        int32_t passes = 0;
        fight->WaitHook = [&] {
            Feed();
            if (Quiet(false, passes)) fight->AbandonWait();
        };
        // Nested as the game's command runs it: a relay that loses the
        // session meanwhile ends the fight, not the scenario.
        ++Main::Game->CommandDepth;
        fight->ResolveUnshownGroupFight(*a, *d);
        --Main::Game->CommandDepth;
        fight->WaitHook = nullptr;
        return Finish(passes > kQuietPasses);
    }

    // The messages the other machines receive, each sent once the one before
    // it was posted here: the relay reads them in the order a game delivers
    // them (the attackers' machine's and the defenders' player's alternate).
    struct TMessage {
        int32_t Number;
        GameData::TPlayerCommand Command;
        uint32_t From;
    };
    void Feed() {
        if (feed.empty() || (fed && s->CommandSequence.load() <= lastFed)) return;
        network.SendFromRemote(feed.front().Number, feed.front().Command, feed.front().From);
        lastFed = feed.front().Number;
        fed = true;
        feed.pop_front();
    }

    uint32_t forger = 0;
    bool givesUp = false;
    std::deque<TMessage> feed;
    bool fed = false;
    int32_t lastFed = 0;
};

TEST_P(ForgedDefence, EveryMachineTakesItAlike) {
    const TNumberCase& c = GetParam();
    const int32_t number = kFirst + 1 + c.Offset;
    givesUp = c.Offset > 0;
    std::vector<TOutcome> outcomes;

    ASSERT_NO_FATAL_FAILURE(LoadAs(kRedsMachine));
    network.SendFromRemote(number, Defence(), forger);
    outcomes.push_back(Shown(kRedsMachine));
    // What Red's machine sent: its attack and, when the fight went on, its flee.
    const auto sent = network.ReceiveOnRemote(c.Offset == 0 ? 2 : 1);
    ASSERT_EQ(sent.size(), c.Offset == 0 ? 2u : 1u);

    for (TMachine machine : {kSpectator, kBystander}) {
        SCOPED_TRACE(machine == kSpectator ? "spectator" : "bystander");
        ASSERT_NO_FATAL_FAILURE(LoadAs(machine));
        feed.clear();
        feed.push_back({sent[0].first, sent[0].second, network.RemotePlayer()});
        feed.push_back({number, Defence(), forger});
        for (size_t i = 1; i < sent.size(); ++i) feed.push_back({sent[i].first, sent[i].second, network.RemotePlayer()});
        outcomes.push_back(machine == kSpectator ? Shown(machine) : Unshown());
    }

    const TOutcome& red = outcomes[0];
    EXPECT_EQ(red.Lost, c.Offset < 0);
    EXPECT_EQ(red.Waiting, c.Offset > 0);
    EXPECT_EQ(red.Sequence, c.Offset == 0 ? kFirst + 3 : kFirst + 1);
    for (size_t i = 1; i < outcomes.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(outcomes[i].Lost, red.Lost);
        EXPECT_EQ(outcomes[i].Waiting, red.Waiting);
        EXPECT_EQ(outcomes[i].Sequence, red.Sequence);
        EXPECT_EQ(outcomes[i].World.second, red.World.second) << "world digest";
        EXPECT_TRUE(outcomes[i].World.first == red.World.first) << "scenario bytes";
        EXPECT_EQ(std::memcmp(&outcomes[i].Random, &red.Random, sizeof red.Random), 0) << "game-rules state";
    }
}

INSTANTIATE_TEST_SUITE_P(Numbers, ForgedDefence,
                         ::testing::Values(TNumberCase{"Current", 0}, TNumberCase{"Ahead", 1},
                                           TNumberCase{"Behind", -1}),
                         [](const ::testing::TestParamInfo<TNumberCase>& info) { return std::string(info.param.What); });

}  // namespace
