// Every map spell of the sample data set, cast on the sample scenario by its
// hero through the posted cast command and the game's updates, shows on the
// map window: for at least half a second of its animation the frame differs
// from the same frame drawn without the spell, and before the cast and after
// its end nothing of it is drawn.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "engine/Data2/Data2.h"
#include "platform/System.h"
#include "platform/window/Window.h"
#include "rules/MapSpells.h"
#include "tests/ui/game/SampleFixture.h"
#include "ui/game/Game.h"
#include "ui/game/MapWindow.h"
#include "world/Commands.h"
#include "world/Cosmetic.h"
#include "world/GameWide.h"
#include "world/Group.h"
#include "world/Player.h"
#include "world/Scenario.h"
#include "world/Unit.h"

namespace {

using namespace GameData;

constexpr int32_t kSwordsman = 2;

struct SampleMapSpellsShown : gametest::SampleFixture {
    void SetUp() override {
        SampleFixture::SetUp();
        platform::UseHeadlessWindows();
        platform::ResetInputState();
    }
    void TearDown() override {
        Main::FreeGame();
        Main::FreeWindowSystem();
        platform::ResetInputState();
        SampleFixture::TearDown();
    }
};

TEST_F(SampleMapSpellsShown, EachCastDrawsOnTheMapForHalfASecond) {
    uint32_t cosmetic = 1;
    TScopedCosmeticGenerator fixed([&] {
        cosmetic = cosmetic * 1103515245u + 12345u;
        return int32_t(cosmetic >> 1);
    });
    Main::CreateGame();
    Main::TGame& game = *Main::Game;
    std::unique_ptr<TStream> stream = Data2::ScenarioArchive->Open("sample.scn");
    game.Scenario = std::make_unique<TScenario>();
    TScenario& s = *game.Scenario;
    s.LoadFromStream(*stream);
    // No rain: its drops fall anew on every frame.
    s.Weather = wkNone;
    s.ActiveRain = 0;
    s.Turn = 1;
    s.PlayerOnTurn = 1;
    s.ViewingPlayer = s.GetPlayer(1);
    TPlayer& side = *s.GetPlayer(1);
    side.SetResult(crDone);
    game.Active = 1;
    game.SetWindowsScenario(&s);
    game.ShowGameWindows();
    Main::TMapWindow& map = *game.MapWindow;
    auto paint = [&] {
        BeginScene();
        map.PaintMap(Back(), RECT{0, 0, 800, 600});
        EndScene();
        return Pixels();
    };
    // The frame as it is, and the pixels the running spell adds to it.
    auto spellPixels = [&] {
        const std::vector<uint16_t> with = paint();
        std::unique_ptr<TSpellEffect> held = std::move(s.SpellEffect);
        const std::vector<uint16_t> without = paint();
        s.SpellEffect = std::move(held);
        return sprites_test::CountDifferences(with, without, 800, nullptr);
    };

    // The hero's vanguard casts; the healers' group west of it is the friend,
    // Morwen's scouts, called in beside the vanguard, the enemies.
    TGroup* vanguard = s.FindGroupAt(6, 8, nullptr);
    TGroup* scouts = s.FindGroupAt(14, 8, nullptr);
    ASSERT_NE(vanguard, nullptr);
    ASSERT_NE(scouts, nullptr);
    ASSERT_NE(s.FindGroupAt(3, 8, nullptr), nullptr);
    s.MoveMapObject(s.IndexOfMapObject(scouts), 9 * kSquareSize + 20, 8 * kSquareSize + 20);
    s.RefreshAllSight();
    scouts->Seen = 1;
    uint32_t scoutsId = scouts->ID;
    const uint8_t scoutsOwner = scouts->Owner;
    TUnit& hero = *vanguard->Units[0];
    side.SelectObject(vanguard);

    int32_t cast = 0;
    for (const TSpellPrototype& spell : Data2::GlobalData->SpellPrototypes) {
        if (spell.Usage != 1) continue;
        SCOPED_TRACE(spell.Name);
        MaskSet(hero.Base.SpellsAllowed, spell.ID);
        MaskSet(hero.Base.SpellsKnown, spell.ID);
        hero.Base.LEVEL = 8;
        hero.Base.MANA = hero.Base.ACTIONPOINTS = 500;
        hero.UpdateStats(false);
        // Enemies again where the spells aim: moved back after a throw or a
        // push, new ones after a spell killed them.
        scouts = dynamic_cast<TGroup*>(s.FindObjectById(scoutsId));
        if (!scouts) {
            scouts = new TGroup(&s);
            scouts->Owner = scoutsOwner;
            scouts->X = 9 * kSquareSize + 20;
            scouts->Y = 8 * kSquareSize + 20;
            s.AddMapObject(scouts);
            auto* unit = new TUnit;
            unit->InitFromPrototype(FindUnitPrototype(kSwordsman), 3);
            scouts->AddUnit(unit, true, true, false);
            scoutsId = scouts->ID;
        }
        if (scouts->SquareX() != 9 || scouts->SquareY() != 8)
            s.MoveMapObject(s.IndexOfMapObject(scouts), 9 * kSquareSize + 20, 8 * kSquareSize + 20);
        s.RefreshOccupancy();
        s.RefreshAllSight();
        scouts->Seen = 1;
        int32_t x = 8, y = 5;  // free ground in sight
        if (spell.TargetFlags & stfFriends) x = 3, y = 8;
        else if (spell.TargetFlags & (stfEnemies | stfNeutrals)) x = 9, y = 8;
        ASSERT_TRUE(CanCastSpellAt(s, 0, spell.ID, x, y));
        EXPECT_EQ(spellPixels(), 0);

        // As the map window posts it, executed by the game's update.
        TPlayerCommand command;
        command.Words[0] = pckCastSpell;
        command.Words[1] = int32_t(hero.ID);
        command.Words[2] = spell.ID;
        command.Words[3] = x;
        command.Words[4] = y;
        side.PostCommand(true, command);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        for (int i = 0; i < 2000 && !s.SpellEffect; ++i) {
            game.Update();
            while (vanguard->Spell && vanguard->Spell->IsPreparing() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(s.SpellEffect);
        // One update is 10 ms of the game.
        int32_t updates = 0, shown = 0;
        while (s.SpellEffect && updates < 2000) {
            if (spellPixels() >= 400) ++shown;
            game.Update();
            ++updates;
        }
        EXPECT_FALSE(s.SpellEffect);
        EXPECT_GE(shown, 50) << "of " << updates << " updates";
        EXPECT_EQ(spellPixels(), 0);
        EXPECT_EQ(side.GetResult(), crDone);
        ++cast;
    }
    EXPECT_GE(cast, 12);
}

}  // namespace
