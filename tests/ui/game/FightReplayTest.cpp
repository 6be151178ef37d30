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
        TMemoryStream in(saved.data(), saved.size());
        auto scenario = std::make_unique<GameData::TScenario>();
        scenario->LoadFromStream(in);
        Main::Game->Scenario = std::move(scenario);
        s = Main::Game->Scenario.get();
        s->PlayerOnTurn = kRed;
        s->ViewingPlayer = watched ? s->Players[kRed] : nullptr;
        s->LocalNetworkPlayer = network.HostPlayer();
        s->CommandSequence = 100;
        for (int i : {kRed, kBlue}) {
            s->Players[i]->Controller = controller;
            s->Players[i]->NetworkPlayer = networkPlayer;
        }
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
