// The sample's reward for the hills quest played headless through the game:
// its page unrolls in the talk dialog, Esc dismisses it through command 18,
// the game waits for the flames over the ford, the ford opens and the view
// glides there on the screen; the map window's kept picture is then the one
// a redraw from scratch gives, and the frame equals its stored reference.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/DXApp/DXApp.h"
#include "engine/Data/DataPath.h"
#include "engine/Data2/Data2.h"
#include "platform/System.h"
#include "platform/window/Window.h"
#include "tests/ui/frontend/ReferenceFrames.h"
#include "tests/ui/game/SampleFixture.h"
#include "ui/game/Game.h"
#include "ui/game/TalkDialog.h"
#include "world/Conversation.h"
#include "world/Cosmetic.h"
#include "world/Group.h"
#include "world/Player.h"
#include "world/Scenario.h"

namespace {

struct SampleReward : gametest::SampleFixture {
    void SetUp() override {
        SampleFixture::SetUp();
        platform::UseHeadlessWindows();
        platform::ResetInputState();
        platform::UseFakeClock(100000);
        platform::SetIdleHook([] { platform::AdvanceFakeClock(10); });
    }
    void TearDown() override {
        Main::FreeGame();
        Main::FreeWindowSystem();
        app.DestroyWindow();
        platform::SetIdleHook(nullptr);
        platform::ResetInputState();
        platform::UseRealClock();
        SampleFixture::TearDown();
    }
};

TEST_F(SampleReward, TheHillsRewardShowsItsPageAndTheFordOpensOnTheMap) {
    // Start frames, rain and flames from a fixed sequence: every run draws alike.
    uint32_t cosmetic = 1;
    GameData::TScopedCosmeticGenerator fixed([&] {
        cosmetic = cosmetic * 1103515245u + 12345u;
        return int32_t(cosmetic >> 1);
    });
    Main::CreateGame();
    Main::TGame& game = *Main::Game;
    std::unique_ptr<TStream> stream = Data2::ScenarioArchive->Open("sample.scn");
    game.Scenario = std::make_unique<GameData::TScenario>();
    GameData::TScenario& s = *game.Scenario;
    s.LoadFromStream(*stream);
    s.Turn = 1;
    s.PlayerOnTurn = 1;
    s.ViewingPlayer = s.GetPlayer(1);
    s.GetPlayer(1)->SetResult(GameData::crDone);
    game.Active = 1;
    game.SetWindowsScenario(&s);
    game.ShowGameWindows();
    Main::TMapWindow& map = *game.MapWindow;
    // The map as the game's render draws it: inside the device's scene, where
    // the blended sprites (the hill) are drawn too.
    auto paint = [&] {
        BeginScene();
        map.PaintMap(Back(), RECT{0, 0, 800, 600});
        EndScene();
    };

    int32_t updates = 0;
    std::string shown;
    int32_t pagesSeen = 0;
    app.Initialize(nullptr, "Ostrakand", "OSKSampleRewardTest", 0xA0, 100, nullptr,
                   [&] {
                       if (++updates > 5000) app.Quit();
                       Main::UpdateFrame();
                       Main::TTalkDialog* page = game.TalkDialog;
                       // Unrolled and still: read, then Esc.
                       if (page && !page->AnswerPosted && page->State == Main::ssStill && page->IsVisible()) {
                           ++pagesSeen;
                           for (int32_t i = 0; i < page->ChildCount(); ++i)
                               if (auto* label = dynamic_cast<Main::TOSKLabel*>(page->Child(i))) shown += label->Text;
                           int32_t key = VK_ESCAPE;
                           page->HandleKey(key, 0);
                       }
                   },
                   paint, nullptr, nullptr, nullptr, nullptr,
                   nullptr);
    app.StartFullScreen(-1, 0, 0, 800, 600);
    ASSERT_TRUE(app.Active);

    GameData::TConversation* reward = s.Conversations.FindById(9);
    ASSERT_NE(reward, nullptr);
    GameData::TGroup* vanguard = s.FindGroupAt(6, 8, nullptr);
    ASSERT_NE(vanguard, nullptr);
    Clear();
    paint();
    const std::vector<uint16_t> before = Pixels();
    auto cost = [&](int32_t x, int32_t y) { return int32_t(s.RuntimeMoveCosts[size_t(s.SquareIndex(x, y))]); };
    ASSERT_EQ(cost(12, 13), 255);
    game.RunConversation(reward, vanguard);

    EXPECT_LT(updates, 5000);
    EXPECT_EQ(pagesSeen, 1);
    // The narration's text, wrapped to the parchment (soft breaks as blanks).
    for (char& c : shown)
        if (c == '\r') c = ' ';
    EXPECT_NE(shown.find("The dead sleep again in the southern hills, and the ford is open."), std::string::npos)
        << shown;
    EXPECT_EQ(reward->Running, 0);
    EXPECT_EQ(s.NoAnimationRunning, 1);
    EXPECT_EQ(cost(12, 13), 4);
    EXPECT_EQ(s.GetPlayer(1)->ConversationNotes.Count(), 1);
    EXPECT_EQ(game.TalkDialog, nullptr);

    // The view glides to the ford, and the map on the screen follows it.
    for (int i = 0; i < 200 && s.ScrollStepsLeft > 0; ++i) {
        Main::UpdateFrame();
        paint();
    }
    EXPECT_EQ(s.ScrollStepsLeft, 0);
    EXPECT_TRUE(map.IsPointInView(500, 540));
    Clear();
    paint();
    const std::vector<uint16_t> frame = Pixels();
    EXPECT_GT(sprites_test::CountDifferences(before, frame, 800, nullptr), 800 * 600 / 4);

    // Drawn bit by bit through the reward and the glide, the window's picture
    // of the map is the one it draws from scratch.
    const std::vector<uint16_t> kept = SurfacePixels(map.RenderTarget());
    map.Invalidate();
    paint();
    std::string first;
    EXPECT_EQ(sprites_test::CountDifferences(kept, SurfacePixels(map.RenderTarget()), 800, &first), 0) << first;
    menutest::ExpectReferenceFrame(frame, OST_GAME_REFERENCES, "sample-reward-ford");
}

}  // namespace
