// The fight window headless: rounds driven update by update, casts with
// cast sprites of 0, 1, 2 and 8 frames, decisions by role, clicks and keys,
// the end of a fight, and shown and unshown fights giving the same world.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "engine/DPFrame/DPFrame.h"
#include "engine/DPFrame/Random.h"
#include "engine/Gfx/Colors.h"
#include "engine/Gfx/Sprite.h"
#include "rules/FightContext.h"
#include "rules/FightSpells.h"
#include "tests/ui/game/FightFixture.h"
#include "tests/world/DrawReference.h"
#include "tools/kit/GfxWriter.h"
#include "tools/kit/ScenarioWriter.h"
#include "tests/ui/game/ShutdownNet.h"
#include "ui/game/FightWindow.h"
#include "ui/game/GameWindows.h"
#include "world/City.h"
#include "world/Fog.h"
#include "world/Player.h"
#include "world/Unit.h"
#include "world/WorldDigest.h"

namespace {

using namespace fighttest;

TEST(FightGeometry, DirectionsCoverFortyFiveDegreesEach) {
    struct Case {
        int dx, dy, direction;
    } cases[] = {{0, 0, 0}, {0, 1, 0}, {1, 1, 1}, {1, 0, 2}, {1, -1, 3}, {0, -1, 4}, {-1, -1, 5}, {-1, 0, 6},
                 {-1, 1, 7}, {2, 1, 1}, {3, 1, 2}, {1, 3, 0}, {-3, -1, 6}, {-2, -1, 5}, {5, -1, 2}, {1, -5, 4}};
    for (const Case& c : cases) EXPECT_EQ(Main::DirectionOf(2, 2, 2 + c.dx, 2 + c.dy), c.direction) << c.dx << "," << c.dy;
}

TEST(FightGeometry, HitSoundsByWeaponAndArmourClass) {
    struct Case {
        int w, a, sound;
    } cases[] = {{1, 0, 6}, {1, 2, 8}, {2, 0, 9}, {4, 2, 17}, {0, 1, -1}, {5, 1, -1}, {1, 3, -1}, {1, -1, -1}};
    for (const Case& c : cases) EXPECT_EQ(Main::HitSoundOf(c.w, c.a), c.sound) << c.w << "," << c.a;
}

TEST_F(FightFixture, ARoundWithoutSpellsPassesTheSpellPhaseInOneUpdate) {
    TwoGroups();
    fight->StartGroupFight(*a, *d);
    EXPECT_EQ(s->FightInProgress, 1);
    EXPECT_EQ(fight->Fighters[0].X, 32);
    EXPECT_EQ(fight->Fighters[0].Y, 3 * 64 + 32);
    EXPECT_EQ(fight->Fighters[3].Direction, 7);
    fight->Update();
    EXPECT_EQ(fight->StatusText, "Assign commands to attacking units");
    EXPECT_TRUE(fight->AcceptButton->IsVisible());
    EXPECT_TRUE(fight->FleeButton->IsVisible());
    Accept({Idle(), Idle(), Idle()});
    fight->Update();
    ASSERT_EQ(fight->Phase, 1);
    // The computer defenders' choice is replaced by idle commands.
    fight->Context.FreeCommandThread();
    Accept({Idle(), Idle(), Idle()});
    fight->Update();
    ASSERT_EQ(fight->Phase, 2);
    ASSERT_TRUE(Drive([&] { return fight->Phase == 4; }));
    fight->Update();
    EXPECT_EQ(fight->Phase, 5);
    // Nobody walks: phase 7 ends in its first update.
    fight->Update();
    fight->Update();
    EXPECT_EQ(fight->Phase, 7);
    fight->Update();
    EXPECT_EQ(fight->Phase, 8);
}

TEST_F(FightFixture, CastsPayAndContestOnceWhateverTheCastSpritesFrames) {
    for (int32_t frames : kFrameCounts) {
        SCOPED_TRACE(frames);
        TwoGroups(1, 1);
        TUnit& caster = *a->Units[0];
        TeachHeal(caster);
        auto& proto = const_cast<GameData::TUnitPrototype&>(*caster.Prototype);
        const auto savedSets = std::to_array(proto.SpriteSets[GameData::ussFightCast]);
        for (int dir = 0; dir < 8; ++dir) proto.SpriteSets[GameData::ussFightCast][dir] = CastSprite(frames, dir);
        const int32_t mana = caster.Effective.MANA;
        fight->StartGroupFight(*a, *d);
        fight->Update();
        Accept({Spell(65, 0), Idle(), Idle()});
        fight->Update();
        fight->Context.FreeCommandThread();
        Accept({Idle(), Idle(), Idle()});
        ASSERT_TRUE(Drive([&] { return fight->Phase >= 5; }));
        EXPECT_EQ(fight->SpellsCast, 1);
        EXPECT_EQ(caster.Effective.MANA, mana - 5);
        EXPECT_EQ(caster.GetSprite(GameData::ussFightCast, fight->Fighters[0].Direction), nullptr);
        fight->AbandonWait();
        EXPECT_TRUE(Ended());
        for (int dir = 0; dir < 8; ++dir) proto.SpriteSets[GameData::ussFightCast][dir] = savedSets[size_t(dir)];
        s->ConnectionLost = 0;
    }
}

TEST_F(FightFixture, AFightOfComputerSidesEndsWithItsSpritesGivenBack) {
    s->Players[0]->Controller = GameData::pcComputer;
    TwoGroups();
    fight->StartGroupFight(*a, *d);
    ASSERT_TRUE(Drive([&] { return Ended(); }));
    EXPECT_FALSE(fight->IsVisible());
    for (TGroup* g : {a, d}) {
        if (s->IndexOfMapObject(g) < 0) continue;
        for (TUnit* u : g->Units) {
            if (!u) continue;
            for (int set : {GameData::ussFightStand, GameData::ussFightDeath, GameData::ussFightWalk,
                            GameData::ussFightAttack, GameData::ussFightCast})
                for (int dir = 0; dir < 8; ++dir) EXPECT_EQ(u->GetSprite(set, dir), nullptr);
        }
    }
}

TEST_F(FightFixture, AttackersWithoutActionPointsEndTheFightFiftyUpdatesAfterTheRound) {
    TwoGroups(1, 1);
    a->Units[0]->Effective.ACTIONPOINTS = 0;
    fight->StartGroupFight(*a, *d);
    fight->Update();
    Accept({Idle(), Idle(), Idle()});
    fight->Update();
    fight->Context.FreeCommandThread();
    Accept({Idle(), Idle(), Idle()});
    ASSERT_TRUE(Drive([&] { return fight->Phase == 16; }));
    int updates = 0;
    ASSERT_TRUE(Drive([&] { return Ended() || (++updates, false); }));
    EXPECT_EQ(updates, 50);
}

TEST_F(FightFixture, ClicksGiveCommandsToTheLocalSide) {
    TwoGroups(2, 2);
    fight->StartGroupFight(*a, *d);
    fight->Update();
    fight->ClickSlot(3);  // an enemy first: nothing selected
    EXPECT_EQ(fight->SelectedSlot, -1);
    fight->ClickSlot(0);
    EXPECT_EQ(fight->SelectedSlot, 0);
    EXPECT_EQ(fight->StatusText, "Assign commands to attacking units");
    fight->Update();
    EXPECT_EQ(fight->StatusText, "Assign command to selected unit");
    fight->ClickSlot(1);  // another attacker is not selected while one is
    EXPECT_EQ(fight->SelectedSlot, 0);
    fight->ClickSlot(4);
    EXPECT_EQ(fight->Context.Commands[0].Kind, GameData::fckAttack);
    EXPECT_EQ(fight->Context.Commands[0].Target, 4);
    fight->ClickSlot(0);  // its own slot clears the command
    EXPECT_EQ(fight->Context.Commands[0].Kind, GameData::fckNone);
    fight->CancelSlot(0);  // the selection goes first
    EXPECT_EQ(fight->SelectedSlot, -1);
    fight->ClickSlot(1);
    a->Units[1]->Effective.ACTIONPOINTS = 0;
    fight->ClickSlot(3);
    EXPECT_EQ(fight->Context.Commands[1].Kind, GameData::fckNone);
    ASSERT_FALSE(Log().empty());
    EXPECT_EQ(Log().back(), "Not enough action points!");
    // The slot keys select as clicks do; Enter accepts.
    fight->CancelSlot(-1);
    int32_t key = Main::Game->HotKeys[Main::hkSelectFighter].Key;
    fight->FightKeyDown(key, 0);
    EXPECT_EQ(fight->SelectedSlot, 0);
    key = Main::Game->HotKeys[Main::hkAcceptCommands].Key;
    fight->FightKeyDown(key, 0);
    const GameData::TPlayerCommand posted = s->Players[0]->TakeCommand();
    EXPECT_EQ(posted.Kind(), GameData::pckFightDecision);
    EXPECT_EQ(posted.Words[1], GameData::fdAccept);
    fight->AbandonWait();
}

TEST_F(FightFixture, DecisionsByPhaseAndRole) {
    TwoGroups(1, 1);
    fight->StartGroupFight(*a, *d);
    fight->Update();
    // A flee of the defenders' choice is never acted upon; outside the
    // choosing phases nothing is taken.
    GameData::TFightDecisionRecord flee;
    flee.Decision = GameData::fdFlee;
    fight->RequestAutomatic();
    fight->Update();
    fight->Update();
    EXPECT_EQ(fight->Automatic, 1);
    EXPECT_FALSE(fight->AcceptButton->IsVisible());
    EXPECT_EQ(fight->StatusText, "Computer is assigning commands to attackers");
    // The automatic choice is posted once the job is done.
    ASSERT_TRUE(Drive([&] { return fight->Phase == 1; }));
    EXPECT_EQ(fight->Automatic, 0);
    fight->ReceiveCommands(flee);
    EXPECT_NE(fight->Decision, GameData::fdFlee);
    ASSERT_TRUE(Drive([&] { return fight->Phase == 2; }));
    fight->ReceiveCommands(flee);
    EXPECT_EQ(fight->Decision, 0);
    ASSERT_TRUE(Drive([&] { return fight->Phase == 0 || Ended(); }));
    if (Ended()) return;
    // The next round is the player's again; a flee ends the fight and costs
    // the attackers the flee points.
    EXPECT_TRUE(fight->AcceptButton->IsVisible());
    fight->ReceiveCommands(flee);
    fight->Update();
    EXPECT_TRUE(Ended());
}

TEST_F(FightFixture, ADecisionPostedHereCountsOnlyForTheSideThisMachineHoldsAndOnlyInAFight) {
    // This machine plays the attackers; the defenders choose by hand too
    // (another machine's, as far as their network player goes).
    constexpr uint32_t kHere = 0x11, kDefenders = 0x22, kNobody = 0x33;
    s->LocalNetworkPlayer = kHere;
    s->Players[0]->NetworkPlayer = kHere;
    s->Players[1]->NetworkPlayer = kDefenders;
    s->Players[1]->Controller = GameData::pcLocalHuman;
    GameData::TFightDecisionRecord r;
    r.Commands = {Idle(), Idle(), Idle()};
    const GameData::TPlayerCommand decision = GameData::PackFightDecision(r);
    GameData::TPlayer& onTurn = *s->Players[0];
    auto take = [&](uint32_t relayedFrom) {
        onTurn.PostCommand(false, decision, relayedFrom);
        Main::Game->ProcessPlayerCommand();
        fight->Update();
        EXPECT_FALSE(onTurn.HasCommand());
    };
    // Outside a fight: refused, and the side's result stays as it was, so
    // its next command does not wait for one.
    TwoGroups(1, 1);
    onTurn.SetResult(GameData::crDone);
    take(0);
    EXPECT_EQ(onTurn.GetResult(), GameData::crDone);
    fight->StartGroupFight(*a, *d);
    fight->Update();
    EXPECT_EQ(fight->Phase, 0);
    EXPECT_EQ(fight->Decision, 0);
    // The attackers' choosing: this machine's own decision counts.
    take(kNobody);
    EXPECT_EQ(fight->Phase, 0);
    take(0);
    ASSERT_TRUE(Drive([&] { return fight->Phase == 1; }));
    // The defenders': not this machine's post (a second click on the
    // attackers' Accept, say), nor one from the attackers' player or from a
    // player who holds no side in the fight.
    for (uint32_t from : {0u, kNobody, kHere}) {
        take(from);
        EXPECT_EQ(fight->Phase, 1) << from;
        EXPECT_EQ(fight->Decision, 0) << from;
    }
    take(kDefenders);
    ASSERT_TRUE(Drive([&] { return fight->Phase == 2; }));
    fight->AbandonWait();
}

TEST_F(FightFixture, ASideWithoutAPlayerAcceptsAtOnceWithClearedCommands) {
    TwoGroups(1, 1);
    d->Owner = 200;  // no player
    fight->StartGroupFight(*a, *d);
    fight->Update();
    Accept({Idle(), Idle(), Idle()});
    fight->Update();
    fight->Update();
    fight->Update();
    EXPECT_EQ(fight->Phase, 2);
    EXPECT_EQ(s->Players[0]->TakeCommand().Kind(), 0);
    fight->AbandonWait();
}

TEST_F(FightFixture, AnUnshownFightResolvesAtOnceForComputerAndHotSeatSides) {
    // A local human who watches no fight here (another side views: hot
    // seat) has its commands chosen as the automatic button would.
    for (uint8_t controller : {GameData::pcComputer, GameData::pcLocalHuman}) {
        SCOPED_TRACE(int(controller));
        s->Players[0]->Controller = controller;
        s->ViewingPlayer = nullptr;
        TwoGroups();
        fight->ResolveUnshownGroupFight(*a, *d);
        EXPECT_EQ(s->FightInProgress, 0);
        EXPECT_FALSE(fight->IsVisible());
        EXPECT_FALSE(fight->Context.Attackers);
        const bool aGone = s->IndexOfMapObject(a) < 0, dGone = s->IndexOfMapObject(d) < 0;
        EXPECT_TRUE(aGone || dGone || !a->CanAnyAttack());
    }
}

TEST_F(FightFixture, AnIdleDelayBelowOneCountsAsOne) {
    TwoGroups(1, 1);
    auto& proto = const_cast<GameData::TUnitPrototype&>(*a->Units[0]->Prototype);
    const int16_t mode = proto.IdleMode;
    const int32_t delay = proto.IdleFrameDelay;
    proto.IdleMode = 1;
    proto.IdleFrameDelay = 0;
    fight->StartGroupFight(*a, *d);
    for (int i = 0; i < 5; ++i) fight->Update();
    // Stand sprites of one frame: the cycle stays on frame 0.
    EXPECT_EQ(fight->Fighters[0].Frame, 0);
    fight->AbandonWait();
    proto.IdleMode = mode;
    proto.IdleFrameDelay = delay;
}

TEST_F(FightFixture, ShownAndUnshownFightsGiveTheSameWorld) {
    auto play = [&](bool shown) {
        DPFrame::GameRandomState = DPFrame::TRandomState{};
        Main::Game->Scenario = testworld::TScenarioBuilder().Map(8, 8).Computer("Red").Computer("Blue").Build();
        s = Main::Game->Scenario.get();
        s->PlayerOnTurn = 0;
        s->ViewingPlayer = s->Players[0];
        TwoGroups();
        for (TGroup* g : {a, d})
            for (TUnit* u : g->Units) {
                TeachHeal(*u);
                u->Effective.HITPOINTS = u->Base.HITPOINTS = 20;
            }
        if (shown) {
            fight->StartGroupFight(*a, *d);
            EXPECT_TRUE(Drive([&] { return Ended(); }));
        } else {
            s->ViewingPlayer = nullptr;
            fight->ResolveUnshownGroupFight(*a, *d);
        }
        return std::pair(GameData::WorldDigest(*s), DPFrame::GameRandomState);
    };
    const auto shown = play(true);
    const auto unshown = play(false);
    EXPECT_EQ(shown.first, unshown.first);
    EXPECT_EQ(std::memcmp(&shown.second, &unshown.second, sizeof shown.second), 0);
}

TEST_F(FightFixture, ARoundThatChangesNothingEndsTheFightShownOrUnshown) {
    // Blows that cost no action points and deal no damage: without an end
    // rule for them the rounds would never stop.
    Data2::GlobalData->GameRules[Data2::AttackActionPoints] = 0;
    auto play = [&](bool shown) {
        DPFrame::GameRandomState = DPFrame::TRandomState{};
        Main::Game->Scenario = testworld::TScenarioBuilder().Map(8, 8).Computer("Red").Computer("Blue").Build();
        s = Main::Game->Scenario.get();
        s->PlayerOnTurn = 0;
        s->ViewingPlayer = shown ? s->Players[0] : nullptr;
        TwoGroups(2, 2);
        for (TGroup* g : {a, d})
            for (TUnit* u : g->Units) {
                if (!u) continue;
                u->Base.ATTACK = u->Base.COUNTERATTACK = 0;
                u->UpdateStats(true);
            }
        const GameData::TUnitStats before = a->Units[0]->Effective;
        // A wait that goes on far past any fight's rounds ends the fight as
        // a lost connection would, so a fault fails here instead of hanging.
        int32_t waits = 0;
        fight->WaitHook = [&] {
            if (++waits == 200000) s->ConnectionLost = 1;
        };
        if (shown) {
            fight->StartGroupFight(*a, *d);
            EXPECT_TRUE(Drive([&] { return Ended(); }));
        } else {
            fight->ResolveUnshownGroupFight(*a, *d);
        }
        fight->WaitHook = nullptr;
        EXPECT_TRUE(Ended());
        EXPECT_EQ(s->ConnectionLost.load(), 0);
        // Nobody was hurt and the attackers still could attack.
        if (s->IndexOfMapObject(a) < 0 || s->IndexOfMapObject(d) < 0) {
            ADD_FAILURE() << "a group left the map";
            return uint64_t{0};
        }
        EXPECT_EQ(a->GetUnitCount(), 2);
        EXPECT_EQ(d->GetUnitCount(), 2);
        EXPECT_EQ(a->Units[0]->Effective.HITPOINTS, before.HITPOINTS);
        EXPECT_TRUE(a->CanAnyAttack());
        // With blows that cost nothing, the round ended the fight as a
        // flight, paid for.
        EXPECT_EQ(a->Units[0]->Effective.ACTIONPOINTS,
                  before.ACTIONPOINTS - Data2::GlobalData->GameRule(Data2::FleeActionPoints));
        return GameData::WorldDigest(*s);
    };
    const uint64_t shown = play(true);
    const uint64_t unshown = play(false);
    EXPECT_EQ(shown, unshown);
}

TEST_F(FightFixture, AHumanAttackerAcceptingEmptyRoundsPaysABlowForEachAndCannotLeaveFree) {
    const int32_t attack = Data2::GlobalData->GameRule(Data2::AttackActionPoints);
    const int32_t flee = Data2::GlobalData->GameRule(Data2::FleeActionPoints);
    ASSERT_GT(attack, 0);
    TwoGroups(1, 1);
    TUnit& unit = *a->Units[0];
    const int32_t start = 3 * attack;
    unit.Base.ACTIONPOINTS = int16_t(start);
    unit.UpdateStats(true);
    ASSERT_EQ(unit.Effective.ACTIONPOINTS, start);
    fight->StartGroupFight(*a, *d);
    auto emptyRound = [&] {
        fight->Update();
        ASSERT_TRUE(fight->AcceptButton->IsVisible());
        Accept({Idle(), Idle(), Idle()});
        fight->Update();
        ASSERT_EQ(fight->Phase, 1);
        fight->Context.FreeCommandThread();
        Accept({Idle(), Idle(), Idle()});
        ASSERT_TRUE(Drive([&] { return fight->Phase == 0 || Ended(); }));
    };
    // Each empty round costs what a blow costs; the fight goes on, the flee
    // button still offered, while a blow is left.
    for (int32_t round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        emptyRound();
        ASSERT_FALSE(Ended());
        EXPECT_EQ(unit.Effective.ACTIONPOINTS, start - round * attack);
        EXPECT_EQ(fight->Phase, 0);
    }
    fight->Update();
    EXPECT_EQ(fight->FleeButton->IsVisible(), flee <= attack);
    // The third leaves no blow: the fight ends as one fought to the end.
    emptyRound();
    EXPECT_TRUE(Ended());
    EXPECT_EQ(unit.Effective.ACTIONPOINTS, 0);
    EXPECT_FALSE(a->CanAnyAttack());
}

TEST_F(FightFixture, AFightCommandOfTheViewingSideRunsTheWindowToItsEnd) {
    // Both sides choose by the computer; the game executes the command, the
    // window runs the fight and the follow-up reports it done.
    s->Players[0]->Controller = GameData::pcComputer;
    TwoGroups(2, 1);
    GameData::TPlayer& side = *s->Players[0];
    side.PostCommand(false, Command({GameData::pckFightGroup, int32_t(d->ID)}));
    Main::Game->ProcessPlayerCommand();
    EXPECT_EQ(s->FightInProgress, 0);
    EXPECT_FALSE(fight->IsVisible());
    EXPECT_EQ(side.TakeCommand().Kind(), GameData::pckFollowUp);
    // The selected group's move range is computed afresh after the fight.
    if (s->IndexOfMapObject(a) >= 0) {
        EXPECT_TRUE(s->IsInRange(a->SquareX(), a->SquareY()));
    }
}

TEST_F(FightFixture, TheLyingAreDrawnFirstThenByRowAndRightBeforeLeft) {
    // Stand sprites are 4 x 4 squares of 0x606060, the death set's of
    // 0x707070, each with its hot spot at the top-left.
    TwoGroups();
    fight->StartGroupFight(*a, *d);
    const uint16_t stand = uint16_t(ColorTo565(0x606060)), death = uint16_t(ColorTo565(0x707070));
    auto place = [&](int slot, int x, int y, int state) {
        fight->Fighters[size_t(slot)].X = x - Main::kArenaX;
        fight->Fighters[size_t(slot)].Y = y - Main::kArenaY;
        fight->Fighters[size_t(slot)].State = state;
    };
    a->Units[0]->Effective.HITPOINTS = 0;
    place(0, 300, 302, Main::fsDead);      // lower, yet beneath
    place(3, 302, 300, Main::fsStanding);
    place(1, 400, 300, Main::fsStanding);  // same row: the right one first
    place(4, 402, 300, Main::fsFlinching);
    place(2, 500, 300, Main::fsStanding);  // the lower one on top
    place(5, 502, 302, Main::fsFlinching);
    Clear();
    fight->DrawContents(Back(), RECT{0, 0, 800, 600});
    const std::vector<uint16_t> px = Pixels();
    auto at = [&](int x, int y) { return px[size_t(y) * 800 + size_t(x)]; };
    EXPECT_EQ(at(303, 303), stand);
    EXPECT_EQ(at(300, 305), death);
    EXPECT_EQ(at(404, 301), death);  // only the right one covers this
    EXPECT_EQ(at(402, 301), stand);  // the left one drawn after it
    EXPECT_EQ(at(503, 303), death);
    fight->AbandonWait();
}

TEST_F(FightFixture, AnUnshownCityFightGivesTheRowBackAndLeavesTheDeadAsCorpses) {
    kit::TScenarioBuild build = kit::BuildScenario(
        kit::ParseScenarioSource("city.txt",
                                 "[scenario]\non-turn 0\n[legend]\n. 2 0\n[map]\n........\n........\n........\n"
                                 "........\n[players]\n\"Wilds\" computer relations=-nn\n\"Red\" computer relations=n-e\n"
                                 "\"Blue\" computer relations=ne-\n"
                                 "[objects]\ngroup 1 3 2 Wolf Wolf Wolf\n[city]\nname Keep\nlabel keep\nowner 2\n"
                                 "squares 5 2 1 1\nentrance 4 2\nrows 2\ngarrison 1 Skeleton Skeleton\n"),
        "/nonexistent");
    Main::Game->Scenario = std::move(build.Scenario);
    s = Main::Game->Scenario.get();
    s->PlayerOnTurn = 1;
    s->ViewingPlayer = nullptr;
    auto* keep = dynamic_cast<GameData::TCity*>(s->FindObjectById(build.Labels.at("keep")));
    ASSERT_TRUE(keep);
    TGroup* attackers = nullptr;
    for (GameData::TMapObject* o : s->MapObjects)
        if (auto* g = dynamic_cast<TGroup*>(o)) attackers = g;
    ASSERT_TRUE(attackers);
    auto corpses = [&] {
        int n = 0;
        for (GameData::TMapObject* o : s->MapObjects) n += o->Kind == GameData::mokCorpse;
        for (GameData::TMapObject* o : s->PendingMapObjects) n += o->Kind == GameData::mokCorpse;
        return n;
    };
    // One defender has a single hit point and dies; the other cannot be
    // hurt in one fight and goes back to its row.
    TUnit* weak = keep->GarrisonAt(GameData::kRowPlaces);
    TUnit* strong = keep->GarrisonAt(GameData::kRowPlaces + 1);
    const uint32_t weakId = weak->ID;
    weak->Effective.HITPOINTS = 1;
    for (GameData::TUnitStats* st : {&strong->Base, &strong->Effective}) st->HITPOINTS = st->HITPOINTSBASE = 30000;
    // The attackers have the points for one blow each.
    for (TUnit* u : attackers->Units)
        if (u) u->Effective.ACTIONPOINTS = int16_t(worldtest::kAttackActionPoints);
    const int before = corpses();
    fight->ResolveUnshownCityFight(*attackers, *keep, 1);
    EXPECT_EQ(keep->GetRowUnitCount(1), 1);
    EXPECT_TRUE(keep->GarrisonAt(GameData::kRowPlaces) == strong || keep->GarrisonAt(GameData::kRowPlaces + 1) == strong);
    EXPECT_EQ(strong->Owner, keep);
    EXPECT_EQ(keep->OwnGroup->GetUnitCount(), 0);
    EXPECT_EQ(s->FindUnitById(weakId), nullptr);
    EXPECT_EQ(corpses(), before);  // the engine's end leaves no corpse for a garrison's dead
    EXPECT_EQ(s->FightInProgress, 0);
}

TEST_F(FightFixture, AnUnshownFightShowsItsMarkerOnlyWhereTheViewingSideSeesAndWaitsForItsLastFrame) {
    // Side 0's own two groups fight (both computer-chosen); side 1 watches.
    // The fixture's marker has three frames of ten updates each.
    s->Players[0]->Controller = GameData::pcComputer;
    TwoGroups(1, 1);
    d->Owner = 0;
    s->ViewingPlayer = s->Players[1];
    for (bool seen : {false, true}) {
        SCOPED_TRACE(seen);
        s->ViewingPlayer->Fog->SetState(a->SquareX(), a->SquareY(), seen ? 2 : 1);
        a->Units[0]->Effective.HITPOINTS = d->Units[0]->Effective.HITPOINTS = 50;
        int visiblePasses = 0, hiddenPasses = 0, wrongDrawings = 0;
        // The counter at each pass of the wait after the fight's end.
        std::vector<uint32_t> afterTheEnd;
        fight->WaitHook = [&] {
            if (!fight->IsVisible()) {
                ++hiddenPasses;
                return;
            }
            ++visiblePasses;
            // What a frame drawn now shows: the marker alone, centred on the
            // place, in the colour of the frame its counter reaches.
            Clear();
            fight->DrawContents(Back(), RECT{0, 0, 800, 600});
            const int frame = int(fight->PhaseFrame / 10 % 3);
            const std::vector<uint16_t> px = Pixels();
            const size_t centre = size_t(fight->MarkerY) * 800 + size_t(fight->MarkerX);
            if (fight->Marker == nullptr || px[centre] != uint16_t(ColorTo565(kMarkerColours[frame])) ||
                px[centre - 5 * 800] != px[0])
                ++wrongDrawings;
            if (!fight->Context.Attackers) afterTheEnd.push_back(fight->PhaseFrame);
        };
        fight->ResolveUnshownGroupFight(*a, *d);
        fight->WaitHook = nullptr;
        EXPECT_EQ(visiblePasses > 0, seen);
        EXPECT_EQ(wrongDrawings, 0);
        if (seen) {
            // The wait after the fight lasts until the update on which the
            // marker reaches its last frame, and no longer.
            ASSERT_FALSE(afterTheEnd.empty());
            EXPECT_EQ(fight->PhaseFrame, afterTheEnd.back() + 1);
            EXPECT_EQ(fight->PhaseFrame / 10 % 3, 2u);
            for (size_t i = 0; i + 1 < afterTheEnd.size(); ++i) EXPECT_NE((afterTheEnd[i] + 1) / 10 % 3, 2u) << i;
        }
        EXPECT_FALSE(fight->IsVisible());
        EXPECT_EQ(fight->Marker, nullptr);
        EXPECT_EQ(fight->MarkerDone, 1);
        EXPECT_EQ(fight->Unshown, 0);
        EXPECT_EQ(s->FightInProgress, 0);
        if (s->IndexOfMapObject(a) < 0 || s->IndexOfMapObject(d) < 0) break;
    }
}

TEST_F(FightFixture, ALostConnectionEndsTheShownFightWithItsSpritesBack) {
    TwoGroups(1, 1);
    fight->StartGroupFight(*a, *d);
    fight->Update();
    TUnit& unit = *a->Units[0];
    EXPECT_NE(unit.GetSprite(GameData::ussFightStand, 0), nullptr);
    Gfx::TSprite* cursor = Main::WindowSystem->ForcedCursor;
    s->ConnectionLost = 1;
    fight->AbandonWait();
    EXPECT_TRUE(Ended());
    EXPECT_EQ(unit.GetSprite(GameData::ussFightStand, 0), nullptr);
    EXPECT_EQ(unit.GetSprite(GameData::ussFightDeath, 0), nullptr);
    EXPECT_EQ(Main::WindowSystem->ForcedCursor, cursor);
    EXPECT_FALSE(fight->IsVisible());
}

TEST_F(FightFixture, TheMarkerOfAnUnshownFightIsDrawnAloneCentredOnItsPlace) {
    // Three frames of 8 x 6 in three colours; each shows for ten updates.
    auto marker = worldtest::SolidSprite(8, 6, {0xC00000, 0x00C000, 0x0000C0}, 3);
    TwoGroups(1, 1);
    fight->StartGroupFight(*a, *d);
    fight->Unshown = 1;
    fight->Marker = marker.get();
    fight->MarkerX = 100;
    fight->MarkerY = 50;
    for (uint32_t counter : {0u, 15u, 29u, 30u}) {
        SCOPED_TRACE(counter);
        fight->PhaseFrame = counter;
        Clear();
        fight->DrawContents(Back(), RECT{0, 0, 800, 600});
        worldtest::TReference want;
        want.clip = RECT{0, 0, 800, 600};
        const uint32_t colours[] = {0xC00000, 0x00C000, 0x0000C0};
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x) want.Set(96 + x, 47 + y, uint16_t(ColorTo565(colours[counter / 10 % 3])));
        std::string first;
        EXPECT_EQ(sprites_test::CountDifferences(Pixels(), want.screen, 800, &first), 0) << first;
    }
    fight->Marker = nullptr;
    fight->Unshown = 0;
    fight->AbandonWait();
}

// A fight with sides on other machines on the loopback address.
struct NetworkFight : FightFixture {
    // Updates until the condition holds, the game executing what is posted
    // while the connection lasts; false after a minute.
    bool Wait(const std::function<bool()>& condition) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end) return false;
            fight->Update();
            if (!s->ConnectionLost) Main::Game->ProcessPlayerCommand();
            std::this_thread::yield();
        }
        return true;
    }
    static std::vector<uint8_t> Message(int32_t sequence, const GameData::TPlayerCommand& command) {
        GameData::TPlayerCommandMessage m;
        m.Sequence = sequence;
        m.Command = command;
        std::vector<uint8_t> bytes(GameData::TPlayerCommandMessage::kByteSize);
        m.Encode(bytes.data());
        return bytes;
    }
    static GameData::TPlayerCommand Decision(std::array<TFightCommand, 3> commands) {
        GameData::TFightDecisionRecord r;
        r.Decision = GameData::fdAccept;
        r.Commands = commands;
        return GameData::PackFightDecision(r);
    }
    shutdowntest::TLoopbackGame network;
};

// An unshown fight run by the game's command: the connection is lost
// between two passes of the wait for the remote defenders' decision (as a
// relay loses it, on its own thread). The fight ends; the scenario stays
// until the outermost command has returned.
TEST_F(NetworkFight, AConnectionLostInAnUnshownFightEndsTheFightNotTheScenario) {
    s->LocalNetworkPlayer = network.HostPlayer();
    s->Players[0]->Controller = GameData::pcComputer;
    s->Players[0]->NetworkPlayer = network.HostPlayer();
    s->Players[1]->Controller = GameData::pcRemoteHuman;
    s->Players[1]->NetworkPlayer = network.RemotePlayer();
    s->ViewingPlayer = nullptr;
    TwoGroups(1, 1);
    fight->WaitHook = [this] {
        if (fight->Phase == 1) s->ConnectionLost = 1;
    };
    const GameData::TScenario* scenario = s;
    s->Players[0]->PostCommand(false, Command({GameData::pckFightGroup, int32_t(d->ID)}));
    Main::Game->ProcessPlayerCommand();
    fight->WaitHook = nullptr;
    ASSERT_EQ(Main::Game->Scenario.get(), scenario);
    EXPECT_EQ(s->FightInProgress, 0);
    EXPECT_FALSE(fight->Context.Attackers);
    EXPECT_EQ(fight->Phase, 0);
}

// The defenders' side on another machine.
struct RemoteFight : NetworkFight {
    void SetUp() override {
        NetworkFight::SetUp();
        s->LocalNetworkPlayer = network.HostPlayer();
        s->Players[0]->NetworkPlayer = network.HostPlayer();
        s->Players[1]->Controller = GameData::pcRemoteHuman;
        s->Players[1]->NetworkPlayer = network.RemotePlayer();
        TwoGroups(1, 1);
        fight->StartGroupFight(*a, *d);
        fight->Update();
        Accept({Attack(3), Idle(), Idle()});
        fight->Update();
    }
};

TEST_F(RemoteFight, OnlyAGoodDecisionOfTheDecidingSideIsTaken) {
    ASSERT_EQ(fight->Phase, 1);
    fight->Update();
    EXPECT_EQ(fight->StatusText, "Computer is assigning commands to defenders");
    GameData::TFightDecisionRecord r;
    r.Commands = {Attack(0), Idle(), Idle()};
    const GameData::TPlayerCommand good = GameData::PackFightDecision(r);
    const int32_t sequence = s->CommandSequence.load();
    // Commands of the deciding side's player out of its turn (they wait for
    // a turn of its own, unread) and a decision from a player who holds no
    // side: none is taken, none ends anything.
    network.SendFromRemote(sequence, GameData::TPlayerCommand(GameData::pckEndTurn, 0));
    network.SendFromRemote(sequence, GameData::TPlayerCommand(GameData::pckSelect, 0));
    network.SendFromRemote(sequence, good, network.AddRemotePlayer());
    const int32_t updates = 200;
    int32_t n = 0;
    ASSERT_TRUE(Wait([&] { return ++n > updates; }));
    EXPECT_EQ(fight->Phase, 1);
    EXPECT_EQ(s->ConnectionLost, 0);
    network.SendBytesFromRemote(Message(s->CommandSequence.load(), good));
    ASSERT_TRUE(Wait([&] { return fight->Phase == 2; }));
    EXPECT_EQ(fight->Context.Commands[3].Kind, GameData::fckAttack);
    EXPECT_EQ(fight->Context.Commands[3].Target, 0);
    fight->AbandonWait();
}

// A burst of messages that no decision is (commands of a player who holds
// no side) queued before the deciding side's decision costs the fight one
// update to read and drop, not one update each: the decision is taken at
// the next update after everything has arrived.
TEST_F(RemoteFight, ABurstOfMessagesThatAreNoDecisionIsDroppedInOneUpdate) {
    ASSERT_EQ(fight->Phase, 1);
    GameData::TFightDecisionRecord r;
    r.Commands = {Attack(0), Idle(), Idle()};
    const uint32_t spectator = network.AddRemotePlayer();
    constexpr int kBurst = 2000;
    DPFrame::TDPFramework& host = *DPFrame::NetworkFramework;
    const uint64_t before = host.Arrivals();
    for (int i = 0; i < kBurst; ++i) network.SendFromRemote(999999, GameData::TPlayerCommand(), spectator);
    network.SendBytesFromRemote(Message(s->CommandSequence.load(), GameData::PackFightDecision(r)));
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (host.Arrivals() < before + kBurst + 1 && std::chrono::steady_clock::now() < end)
        host.WaitForArrival(host.Arrivals(), 100);
    ASSERT_GE(host.Arrivals(), before + kBurst + 1);
    int32_t updates = 0;
    ASSERT_TRUE(Wait([&] { return fight->Phase == 2 || ++updates > kBurst; }));
    EXPECT_EQ(fight->Phase, 2);
    EXPECT_LE(updates, 2);
    EXPECT_EQ(s->ConnectionLost, 0);
    EXPECT_EQ(fight->Context.Commands[3].Target, 0);
    fight->AbandonWait();
}

// A message of the deciding side's player that no machine takes (malformed,
// of no kind, or numbered behind this machine) ends the game as a lost
// session, as a relay of the side on turn ends it; the fight takes nothing.
struct RemoteFightLost : RemoteFight, ::testing::WithParamInterface<const char*> {
    std::vector<uint8_t> Refused(const std::string& what) {
        GameData::TFightDecisionRecord r;
        r.Commands = {Attack(0), Idle(), Idle()};
        const int32_t sequence = s->CommandSequence.load();
        std::vector<uint8_t> bytes = Message(sequence, GameData::PackFightDecision(r));
        if (what == "short") bytes.resize(40);
        if (what == "long") bytes.push_back(0);
        if (what == "stale") bytes = Message(sequence - 1, GameData::PackFightDecision(r));
        if (what == "no kind") bytes = Message(sequence, GameData::TPlayerCommand(GameData::kLastCommandKind + 1));
        return bytes;
    }
};

TEST_P(RemoteFightLost, EndsTheGameAsALostSession) {
    ASSERT_EQ(fight->Phase, 1);
    network.SendBytesFromRemote(Refused(GetParam()));
    ASSERT_TRUE(Wait([&] { return s->ConnectionLost.load() != 0; }));
    EXPECT_EQ(fight->Phase, 1);
    EXPECT_EQ(fight->Context.Commands[3].Kind, GameData::fckNone);
    fight->AbandonWait();
}

INSTANTIATE_TEST_SUITE_P(Messages, RemoteFightLost, ::testing::Values("short", "long", "stale", "no kind"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             if (name == "no kind") name = "NoKind";
                             name[0] = char(std::toupper(static_cast<unsigned char>(name[0])));
                             return name;
                         });

// A decision numbered ahead of this machine waits in the window, reading
// nothing further, until every command numbered before it was taken here
// (then it is posted into the free slot and taken, as a relay posts it);
// the sequence passing its number ends the game as out of step; a fight
// that ends while it waits drops it.
struct TAheadCase {
    const char* What;
    int Passed;  // commands this machine posts and takes meanwhile
    bool Abandoned;
};

void PrintTo(const TAheadCase& c, std::ostream* os) { *os << c.What; }

struct RemoteFightAhead : RemoteFight, ::testing::WithParamInterface<TAheadCase> {};

TEST_P(RemoteFightAhead, WaitsForItsNumber) {
    const TAheadCase& c = GetParam();
    ASSERT_EQ(fight->Phase, 1);
    const int32_t sequence = s->CommandSequence.load();
    network.SendBytesFromRemote(Message(sequence + 1, Decision({Attack(0), Idle(), Idle()})));
    network.SendBytesFromRemote(Message(sequence, Decision({Idle(), Idle(), Idle()})));
    ASSERT_TRUE(Wait([&] { return fight->HasPendingDecision() || s->CommandSequence.load() != sequence; }));
    int32_t n = 0;
    ASSERT_TRUE(Wait([&] { return ++n > 200; }));
    EXPECT_TRUE(fight->HasPendingDecision());
    EXPECT_EQ(fight->Phase, 1);
    EXPECT_EQ(s->CommandSequence.load(), sequence);
    EXPECT_FALSE(s->Players[0]->HasCommand());
    if (c.Abandoned) {
        fight->AbandonWait();
        EXPECT_TRUE(Ended());
        EXPECT_FALSE(fight->HasPendingDecision());
        return;
    }
    for (int i = 0; i < c.Passed; ++i) {
        s->Players[0]->PostCommand(false, GameData::TPlayerCommand(GameData::pckSelect, int32_t(a->ID)));
        Main::Game->ProcessPlayerCommand();
    }
    if (c.Passed == 1) {
        ASSERT_TRUE(Wait([&] { return fight->Phase == 2 || s->ConnectionLost; }));
        EXPECT_EQ(s->ConnectionLost, 0);
        EXPECT_EQ(s->CommandSequence.load(), sequence + 2);
        EXPECT_EQ(fight->Context.Commands[3].Kind, GameData::fckAttack);
        EXPECT_EQ(fight->Context.Commands[3].Target, 0);
    } else {
        ASSERT_TRUE(Wait([&] { return s->ConnectionLost.load() != 0; }));
        EXPECT_EQ(fight->Phase, 1);
        EXPECT_EQ(fight->Context.Commands[3].Kind, GameData::fckNone);
        EXPECT_FALSE(fight->HasPendingDecision());
    }
    fight->AbandonWait();
}

INSTANTIATE_TEST_SUITE_P(Cases, RemoteFightAhead,
                         ::testing::Values(TAheadCase{"ItsNumberComes", 1, false},
                                           TAheadCase{"ItsNumberPassed", 2, false},
                                           TAheadCase{"TheFightEnds", 0, true}),
                         [](const ::testing::TestParamInfo<TAheadCase>& info) { return std::string(info.param.What); });

TEST_F(RemoteFight, TheDecidingSideLeavingEndsTheWait) {
    network.RemoteLeaves();
    ASSERT_TRUE(Wait([&] { return s->ConnectionLost.load() != 0; }));
    fight->AbandonWait();
    EXPECT_TRUE(Ended());
    EXPECT_EQ(a->Units[0]->GetSprite(GameData::ussFightStand, 0), nullptr);
}

// This machine watches a fight between two others (a spectator is shown the
// side on turn): both decisions come through the relay of the side on turn,
// each from its side's machine, and the defenders' machine may be ahead.
struct WatchedFight : NetworkFight {
    void SetUp() override {
        NetworkFight::SetUp();
        defendersPlayer = network.AddRemotePlayer();
        s->LocalNetworkPlayer = network.HostPlayer();
        for (int i : {0, 1}) s->Players[i]->Controller = GameData::pcRemoteHuman;
        s->Players[0]->NetworkPlayer = network.RemotePlayer();
        s->Players[1]->NetworkPlayer = defendersPlayer;
        TwoGroups(1, 1);
        s->ViewingPlayer = s->Players[0];
        s->Players[0]->BeginTurn();
        fight->StartGroupFight(*a, *d);
        fight->Update();
    }
    void TearDown() override {
        fight->AbandonWait();
        s->Players[0]->StopThread();
        NetworkFight::TearDown();
    }
    // The relay has put a decision in the slot of the side on turn, or the
    // connection is lost (within the patience).
    bool Relayed() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (s->Players[0]->PendingKind() != GameData::pckFightDecision && !s->ConnectionLost) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::yield();
        }
        return s->ConnectionLost == 0;
    }
    // The attackers' decision taken, not yet acted upon; then the messages
    // in order, each with the next sequence number. Every one waits for
    // the defenders' choosing; the round goes on with what that takes.
    void Round(const std::vector<std::pair<uint32_t, GameData::TPlayerCommand>>& then) {
        ASSERT_EQ(fight->Phase, 0);
        int32_t sequence = s->CommandSequence.load();
        network.SendFromRemote(sequence++, Decision({Attack(3), Idle(), Idle()}));
        ASSERT_TRUE(Relayed());
        Main::Game->ProcessPlayerCommand();
        ASSERT_EQ(s->Players[0]->PendingKind(), GameData::pckNone);
        for (const auto& [from, command] : then) network.SendFromRemote(sequence++, command, from);
        ASSERT_TRUE(Relayed());
        Main::Game->ProcessPlayerCommand();
        EXPECT_EQ(s->Players[0]->PendingKind(), GameData::pckFightDecision);
        EXPECT_EQ(fight->Phase, 0);
        ASSERT_TRUE(Wait([&] { return fight->Phase == 2 || s->ConnectionLost; }));
        EXPECT_EQ(s->ConnectionLost, 0);
        EXPECT_EQ(fight->Context.Commands[0].Kind, GameData::fckAttack);
        EXPECT_EQ(fight->Context.Commands[0].Target, 3);
        EXPECT_EQ(fight->Context.Commands[3].Kind, GameData::fckAttack);
        EXPECT_EQ(fight->Context.Commands[3].Target, 0);
    }
    uint32_t defendersPlayer = 0;
};

TEST_F(WatchedFight, TheDefendersDecisionAheadOfThisMachineIsTakenInItsChoosing) {
    Round({{defendersPlayer, Decision({Attack(0), Idle(), Idle()})}});
}

TEST_F(WatchedFight, ADefendersDecisionFromTheAttackersMachineChangesNothing) {
    Round({{network.RemotePlayer(), Decision({Idle(), Idle(), Idle()})},
           {defendersPlayer, Decision({Attack(0), Idle(), Idle()})}});
}

}  // namespace
