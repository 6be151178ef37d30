// The hero keys on the sample campaign, headless: in each of its three
// missions (the third after the transfer from the second) key "1" selects
// the group of the campaign's hero, Aldric, and the view comes to it.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/Data2/Data2.h"
#include "tests/ui/game/SampleFixture.h"
#include "ui/game/Game.h"
#include "ui/game/HotKeys.h"
#include "ui/game/MapWindow.h"
#include "world/Group.h"
#include "world/Player.h"
#include "world/Scenario.h"

namespace {

struct SampleHeroKeys : gametest::SampleFixture {
    static std::unique_ptr<GameData::TScenario> Mission(int32_t index) {
        std::unique_ptr<TStream> stream = Data2::ScenarioArchive->Open(Data2::GlobalData->MissionFiles[index]);
        auto scenario = std::make_unique<GameData::TScenario>();
        scenario->LoadFromStream(*stream);
        return scenario;
    }
    // The mission runs with side 1 on turn and viewing, nothing selected and
    // the view in the map's far corner.
    GameData::TScenario& Run(std::unique_ptr<GameData::TScenario> scenario) {
        Main::TGame& game = *Main::Game;
        game.SetWindowsScenario(nullptr);
        game.Scenario = std::move(scenario);
        GameData::TScenario& s = *game.Scenario;
        s.Turn = 1;
        s.PlayerOnTurn = 1;
        s.ViewingPlayer = s.GetPlayer(1);
        s.ResetFog();
        s.RefreshAllSight();
        s.RefreshOccupancy();
        s.GetPlayer(1)->SelectObject(nullptr);
        s.GetPlayer(1)->SetResult(GameData::crDone);
        s.SetViewOrigin(100000, 100000);
        game.Active = 1;
        game.SetWindowsScenario(&s);
        return s;
    }
};

TEST_F(SampleHeroKeys, KeyOneSelectsAldricsGroupInEveryMissionAndTheViewComesToIt) {
    Main::CreateGame();
    Main::TGame& game = *Main::Game;
    game.GameType = Main::gtSinglePlayer;
    ASSERT_EQ(Data2::GlobalData->MissionCount, 3);
    for (int32_t m = 0; m < 3; ++m) {
        SCOPED_TRACE("mission " + std::to_string(m + 1));
        std::unique_ptr<GameData::TScenario> mission = Mission(m);
        if (m == 2) {
            // Aldric comes from the second mission, chosen as it requires.
            std::unique_ptr<GameData::TScenario> second = Mission(1);
            game.Transfer.Clear();
            game.Transfer.CollectUnits(*second, 1);
            game.Transfer.SelectRequiredUnits(*mission);
            game.Transfer.PlaceUnits(*mission, 1);
        }
        GameData::TScenario& s = Run(std::move(mission));
        // The campaign's hero holds the first hero key's unit ID.
        const GameData::TUnit* aldric = s.FindUnitById(Main::kHeroHotKeyUnits[0]);
        ASSERT_NE(aldric, nullptr);
        EXPECT_EQ(std::string(aldric->Prototype->Name), "Aldric");
        EXPECT_TRUE(aldric->Prototype->Hero);
        const GameData::TGroup* group = aldric->GetGroup();
        ASSERT_NE(group, nullptr);
        ASSERT_EQ(group->GetPlayer(), s.GetPlayer(1));
        if (m == 0) {
            EXPECT_FALSE(game.MapWindow->IsPointInView(group->X, group->Y)) << "the map is larger than the view";
        }

        int32_t key = '1';
        game.MapWindow->HandleKeyDown(key, 0);
        EXPECT_EQ(key, 0);
        ASSERT_TRUE(s.GetPlayer(1)->HasCommand());
        game.ProcessPlayerCommand();
        EXPECT_EQ(s.GetPlayer(1)->SelectedObject, group);
        EXPECT_TRUE(game.MapWindow->IsPointInView(group->X, group->Y));
    }
}

}  // namespace
