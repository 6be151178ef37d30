// Whole headless frames of the fight window on the sample data against
// stored reference pictures (tests/ui/game/references, written anew with
// OST_WRITE_REFERENCES=FOLDER): Aldric's group attacking Morwen's host, both
// sides chosen here by hand as two local humans would. The arena at the
// start; the defenders' choice (the attackers' arrows, a spell arrow, a
// spell on its caster, the selection and the pointer's ring, the attack
// cursor); and the middle of a round (a fallen defender beneath the others,
// the blows' wound numbers). Every update draws from one fixed presentation
// generator and nothing runs on a worker, so each frame is the same on every
// run. And the marker of a fight between two other sides that Aldric's side
// sees, over the map, once the fight is over while the marker still plays.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "engine/DPFrame/Random.h"
#include "engine/Data/Archive.h"
#include "engine/Data2/Data2.h"
#include "tests/ui/frontend/ReferenceFrames.h"
#include "tests/ui/game/SampleFixture.h"
#include "ui/game/FightWindow.h"
#include "ui/game/Game.h"
#include "ui/game/GameWindows.h"
#include "world/Cosmetic.h"
#include "world/Fog.h"
#include "world/Group.h"
#include "world/Player.h"
#include "world/Scenario.h"
#include "world/Unit.h"

namespace {

using Main::TFightDialog;

struct SampleFightFrames : gametest::SampleFixture {
    void SetUp() override {
        SampleFixture::SetUp();
        savedRandom = DPFrame::GameRandomState;
        DPFrame::GameRandomState = DPFrame::TRandomState{};
        Main::CreateGame();
        Main::TGame& game = *Main::Game;
        std::unique_ptr<TStream> stream = Data2::ScenarioArchive->Open("sample.scn");
        game.Scenario = std::make_unique<GameData::TScenario>();
        s = game.Scenario.get();
        s->LoadFromStream(*stream);
        s->Turn = 1;
        s->PlayerOnTurn = 1;
        s->ViewingPlayer = s->GetPlayer(1);
        s->GetPlayer(1)->SetResult(GameData::crDone);
        // The host's side chooses here too, by hand.
        s->GetPlayer(2)->Controller = GameData::pcLocalHuman;
        game.Active = 1;
        game.SetWindowsScenario(s);
        game.ShowGameWindows();
        fight = game.FightWindow;
        attackers = GroupWith("Aldric");
        defenders = GroupWith("Morwen");
        ASSERT_TRUE(attackers && defenders);
        PointAt(790, 590);
    }
    void TearDown() override {
        if (fight && fight->Context.Attackers) fight->AbandonWait();
        DPFrame::GameRandomState = savedRandom;
        SampleFixture::TearDown();
    }
    // The first group (of the side, when given) with a unit of that name.
    GameData::TGroup* GroupWith(const char* name, int owner = -1) const {
        for (GameData::TMapObject* o : s->MapObjects)
            if (auto* g = dynamic_cast<GameData::TGroup*>(o); g && (owner < 0 || g->Owner == owner))
                for (GameData::TUnit* u : g->Units)
                    if (u && u->Name == name) return g;
        return nullptr;
    }
    void PointAt(int x, int y) {
        app.MouseX = x;
        app.MouseY = y;
        Main::WindowSystem->MouseX = x;
        Main::WindowSystem->MouseY = y;
        fight->FightMouseMove(0, x, y);
    }
    // One update of the game and its windows, as the loop runs it.
    void Step() {
        ++app.UpdateCount;
        app.ElapsedTime += 10;
        Main::UpdateFrame();
        Main::WindowSystem->ProcessRequests();
    }
    bool StepUntil(const std::function<bool()>& condition, int bound = 5000) {
        for (int i = 0; i < bound && !condition(); ++i) Step();
        return condition();
    }
    // The frame as the game's render draws it.
    void ExpectReference(const std::string& name) {
        Clear(0);
        BeginScene();
        Main::WindowSystem->Draw(Back());
        Main::Game->DrawMessages(Back());
        EndScene();
        menutest::ExpectReferenceFrame(Pixels(), OST_FIGHT_REFERENCES, name);
    }
    // A fight spell the unit may cast on the target kind (flag 2 enemies,
    // 16 itself), taught to it when it knows none.
    int32_t SpellFor(GameData::TUnit& unit, int16_t flag) {
        const GameData::TSpellPrototype* taught = nullptr;
        for (const GameData::TSpellPrototype& p : Data2::GlobalData->SpellPrototypes) {
            if (p.Usage != 2 || !(p.TargetFlags & flag) || p.RequiredLevel > unit.Effective.LEVEL) continue;
            if (unit.CanCastSpell(p)) return p.ID;
            if (!taught) taught = &p;
        }
        if (!taught) return 0;
        for (GameData::TUnitStats* st : {&unit.Base, &unit.Effective}) {
            GameData::MaskSet(st->SpellsAllowed, GameData::SpellMaskIndex(taught->ID));
            GameData::MaskSet(st->SpellsKnown, GameData::SpellMaskIndex(taught->ID));
        }
        return unit.CanCastSpell(*taught) ? taught->ID : 0;
    }
    void Press(int32_t hotKey) {
        int32_t key = Main::Game->HotKeys[hotKey].Key;
        fight->FightKeyDown(key, 0);
    }

    GameData::TScenario* s = nullptr;
    TFightDialog* fight = nullptr;
    GameData::TGroup* attackers = nullptr;
    GameData::TGroup* defenders = nullptr;
    DPFrame::TRandomState savedRandom{};
    std::minstd_rand cosmetic{20240601u};
    GameData::TScopedCosmeticGenerator fixed{[this] { return static_cast<int32_t>(cosmetic() & 0x7FFFFFFF); }};
};

TEST_F(SampleFightFrames, TheArenaAtTheStartWhileChoosingAndInTheMiddleOfARound) {
    // The defender in the middle falls to the first blow.
    ASSERT_NE(defenders->Units[1], nullptr);
    for (GameData::TUnitStats* st : {&defenders->Units[1]->Base, &defenders->Units[1]->Effective}) st->HITPOINTS = 1;
    fight->StartGroupFight(*attackers, *defenders);
    // As the fight's loop begins: the map screen's windows hidden, the
    // fight's own shown.
    Main::Game->HideGameWindows();
    fight->Show();
    for (int i = 0; i < 50; ++i) Step();
    ASSERT_EQ(fight->Phase, 0);
    // A message of the fight: the log stands clear of both portraits.
    Main::Game->AddMessage("Unit must be selected to cast spell");
    ExpectReference("fight-start");

    // The attackers: each strikes the defender across from it.
    for (int32_t slot = 0; slot < 3; ++slot) {
        Press(Main::hkSelectFighter + slot);
        fight->ClickSlot(3 + slot);
        fight->CancelSlot(-1);
    }
    for (int32_t slot = 0; slot < 3; ++slot) ASSERT_EQ(fight->Context.Commands[slot].Kind, GameData::fckAttack) << slot;
    Press(Main::hkAcceptCommands);
    ASSERT_TRUE(StepUntil([&] { return fight->Phase == 1; }));
    for (int i = 0; i < 30; ++i) Step();
    // The defenders: Morwen casts on herself, the battlemage on Aldric, the
    // swordsman guards Morwen; selected, the pointer over an attacker.
    GameData::TUnit& morwen = *defenders->Units[0];
    GameData::TUnit& mage = *defenders->Units[2];
    const int32_t self = SpellFor(morwen, 16), attack = SpellFor(mage, 2);
    ASSERT_NE(self, 0);
    ASSERT_NE(attack, 0);
    fight->SelectedSlot = 3;
    fight->ChosenSpell = self;
    fight->ClickSlot(3);
    fight->SelectedSlot = 5;
    fight->ChosenSpell = attack;
    fight->ClickSlot(0);
    fight->SelectedSlot = -1;
    Press(Main::hkSelectFighter + 4);
    fight->ClickSlot(3);
    ASSERT_EQ(fight->Context.Commands[3].Kind, GameData::fckSpell);
    ASSERT_EQ(fight->Context.Commands[5].Kind, GameData::fckSpell);
    ASSERT_EQ(fight->Context.Commands[4].Kind, GameData::fckGuard);
    PointAt(fight->SlotScreenX(1), fight->SlotScreenY(1));
    for (int i = 0; i < 25; ++i) Step();
    ExpectReference("fight-choosing");

    // No spells in this round after all (their effects are prepared on a
    // worker, which would make the frame's timing vary): the defenders stay
    // idle.
    for (int32_t slot = 3; slot < 6; ++slot) fight->Context.ClearCommand(slot);
    PointAt(790, 590);
    fight->CancelSlot(-1);
    Press(Main::hkAcceptCommands);
    ASSERT_TRUE(StepUntil([&] { return fight->Fighters[4].State == Main::fsDying; })) << "phase " << fight->Phase;
    for (int i = 0; i < 20; ++i) Step();
    ASSERT_GE(fight->Phase, 8);
    ExpectReference("fight-mid-round");
}

TEST_F(SampleFightFrames, TheMarkerOfAFightInSightOverTheMap) {
    // The host's scouts (computer) attack the skeletons of the wilds
    // (computer) where Aldric's side sees the scouts' square.
    s->GetPlayer(2)->Controller = GameData::pcComputer;
    s->PlayerOnTurn = 2;
    GameData::TGroup* scouts = GroupWith("Archer", 2);
    GameData::TGroup* bones = GroupWith("Skeleton", 0);
    ASSERT_TRUE(scouts && bones);
    s->RefreshAllSight();
    s->ViewingPlayer->Fog->SetState(scouts->SquareX(), scouts->SquareY(), 2);
    for (int i = 0; i < 20; ++i) Step();
    // The frame drawn once the fight has ended, the marker on its first
    // frame (the world stands still meanwhile: nothing ticks inside the
    // wait).
    std::vector<uint16_t> shown;
    fight->WaitHook = [&] {
        if (!shown.empty() || fight->Context.Attackers || !fight->Marker || !fight->IsVisible()) return;
        const uint32_t counter = fight->PhaseFrame;
        fight->PhaseFrame = 0;
        Clear(0);
        BeginScene();
        Main::WindowSystem->Draw(Back());
        Main::Game->DrawMessages(Back());
        EndScene();
        shown = Pixels();
        fight->PhaseFrame = counter;
    };
    fight->ResolveUnshownGroupFight(*scouts, *bones);
    fight->WaitHook = nullptr;
    ASSERT_FALSE(shown.empty()) << "no marker after the fight";
    menutest::ExpectReferenceFrame(shown, OST_FIGHT_REFERENCES, "fight-marker");
}

}  // namespace
