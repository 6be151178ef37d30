// The fight window headless: rounds driven update by update, casts with
// cast sprites of 0, 1, 2 and 8 frames, decisions by role, clicks and keys,
// the end of a fight, and shown and unshown fights giving the same world.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/DPFrame/Random.h"
#include "engine/Gfx/Colors.h"
#include "engine/Gfx/Sprite.h"
#include "rules/FightContext.h"
#include "rules/FightSpells.h"
#include "tests/ui/game/GameFixture.h"
#include "tools/kit/GfxWriter.h"
#include "ui/game/FightWindow.h"
#include "ui/game/GameWindows.h"
#include "world/City.h"
#include "world/Player.h"
#include "world/Unit.h"
#include "world/WorldDigest.h"

namespace {

using GameData::TFightCommand;
using GameData::TGroup;
using GameData::TUnit;
using Main::TFightDialog;

// Cast sprites of n frames for every direction: IDs 3000 + 10 n + d; 0
// frames is one frame of animation kind 2 (whose last frame is the
// background).
constexpr int32_t CastSprite(int32_t frames, int32_t d) { return 3000 + 10 * frames + d; }
constexpr int32_t kFrameCounts[] = {0, 1, 2, 8};

fixture::TDataSet FightDataSet() {
    fixture::TDataSet set = gametest::MakeGameDataSet();
    std::vector<std::vector<uint8_t>> sprites;
    for (int32_t n : kFrameCounts)
        for (int32_t d = 0; d < 8; ++d) {
            kit::TArgbImage picture(4 * std::max(n, 1), 4, 0xFF808080u);
            kit::TGfxOptions options;
            options.Id = uint32_t(CastSprite(n, d));
            options.Frames = std::max(n, 1);
            options.Animation = n == 0 ? 2 : 0;
            sprites.push_back(kit::EncodeGfx(picture, options));
        }
    // Added beside the unit sprites of the world's set.
    auto& c = set["graphics"]["c.gfl"];
    std::vector<std::vector<uint8_t>> unitSprites;
    kit::TGfxOptions plain;
    plain.Id = uint32_t(worldtest::kPortrait);
    unitSprites.push_back(kit::EncodeGfx(kit::TArgbImage(16, 16, 0xFF806040u), plain));
    plain.Id = uint32_t(worldtest::kPicture);
    unitSprites.push_back(kit::EncodeGfx(kit::TArgbImage(32, 32, 0xFF406080u), plain));
    for (int s = 0; s < 10; ++s)
        for (int d = 0; d < 8; ++d) {
            plain.Id = uint32_t(worldtest::SetSprite(s, d));
            unitSprites.push_back(kit::EncodeGfx(kit::TArgbImage(4, 4, 0xFF000000u | (0x101010u * uint32_t(s + 1))), plain));
        }
    for (auto& sprite : sprites) unitSprites.push_back(sprite);
    c = kit::EncodeGfxList(4, unitSprites);
    return set;
}

struct FightFixture : gametest::GameFixture {
    void SetUp() override {
        GameFixture::SetUp();
        Data2::FreeGlobalData();
        Data2::CloseArchives();
        fixture::WriteDataSet(folder, FightDataSet());
        Data2::OpenArchives();
        Data2::CreateGlobalData();
        savedRandom = DPFrame::GameRandomState;
        DPFrame::GameRandomState = DPFrame::TRandomState{};
        Main::TGame& game = StartGame();
        fight = game.FightWindow;
        s = game.Scenario.get();
    }
    void TearDown() override {
        DPFrame::GameRandomState = savedRandom;
        GameFixture::TearDown();
    }
    // Three wolves of side 0 against three of side 1, side 0 on turn.
    void TwoGroups(int attackers = 3, int defenders = 3) {
        a = AddGroup(0, 2, 2, attackers);
        d = AddGroup(1, 3, 2, defenders);
        s->Players[0]->SelectedObject = a;
    }
    // Updates the window, and the game executes the posted commands, until
    // the condition holds; false after the bound.
    bool Drive(const std::function<bool()>& condition, int bound = 20000) {
        for (int i = 0; i < bound; ++i) {
            if (condition()) return true;
            fight->Update();
            UpdateAt(++updates);
            if (fight->Context.HasCommandThread() && fight->Context.IsCommandThreadRunning())
                std::this_thread::yield();
        }
        return condition();
    }
    bool Ended() const { return !fight->Context.Attackers && s->FightInProgress == 0; }
    // Every command of the slots 0-2 (3-5) accepted for the phase.
    void Accept(std::array<TFightCommand, 3> commands) {
        GameData::TFightDecisionRecord r;
        r.Decision = GameData::fdAccept;
        r.Commands = commands;
        fight->ReceiveCommands(r);
    }
    static TFightCommand Attack(int32_t target) { return {1, GameData::fckAttack, -1, target}; }
    static TFightCommand Spell(int32_t id, int32_t target) { return {1, GameData::fckSpell, id, target}; }
    static TFightCommand Idle() { return {1, GameData::fckNone, -1, -1}; }
    // The unit learns and may cast fight spell 65 (a heal that always works).
    static void TeachHeal(TUnit& unit) {
        for (GameData::TUnitStats* st : {&unit.Base, &unit.Effective}) {
            GameData::MaskSet(st->SpellsAllowed, GameData::SpellMaskIndex(65));
            GameData::MaskSet(st->SpellsKnown, GameData::SpellMaskIndex(65));
        }
    }

    TFightDialog* fight = nullptr;
    GameData::TScenario* s = nullptr;
    TGroup* a = nullptr;
    TGroup* d = nullptr;
    DPFrame::TRandomState savedRandom{};
    int32_t updates = 0;
};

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

TEST_F(FightFixture, AnUnshownFightOfComputerSidesResolvesAtOnce) {
    s->Players[0]->Controller = GameData::pcComputer;
    TwoGroups();
    fight->ResolveUnshownGroupFight(*a, *d);
    EXPECT_EQ(s->FightInProgress, 0);
    EXPECT_FALSE(fight->IsVisible());
    EXPECT_FALSE(fight->Context.Attackers);
    const bool aGone = s->IndexOfMapObject(a) < 0, dGone = s->IndexOfMapObject(d) < 0;
    EXPECT_TRUE(aGone || dGone || !a->CanAnyAttack());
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

}  // namespace
