// The whole map screen on the sample data, headless, as the game's render
// draws it (the back buffer cleared, every window, the message log): the map
// with its fog, the group panel, the small map, the button bar and the log,
// over scrolls, moving groups, changes of the selection and of the sight,
// and rain coming and going. Every frame is the one the screen draws from
// scratch, and the frames at the steps' ends are the stored references.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/Data2/Data2.h"
#include "tests/ui/frontend/ReferenceFrames.h"
#include "tests/ui/game/SampleFixture.h"
#include "ui/game/Game.h"
#include "ui/game/MapWindow.h"
#include "world/Cosmetic.h"
#include "world/Group.h"
#include "world/Player.h"
#include "world/Scenario.h"

namespace {

using GameData::TGroup;

struct MapScreenFrames : gametest::SampleFixture {
    // The sample's side 1 on turn and viewing, the vanguard selected, four
    // lines in the log, the panel slid in.
    GameData::TScenario& Start() {
        GameData::TScenario& s = StartSampleMapScreen();
        app.MouseX = 300;
        app.MouseY = 300;
        return s;
    }
    void Updates(int32_t count) {
        for (int32_t i = 0; i < count; ++i) {
            ++app.UpdateCount;
            app.ElapsedTime += 10;
            Main::WindowSystem->Update();
        }
    }
    // Every frame draws the rain's splashes from the same cosmetic values.
    void Draw() {
        cosmetic = 12345;
        BeginScene();
        fw->ClearBackBuffer();
        Main::WindowSystem->Draw(Back());
        Main::Game->DrawMessages(Back());
        EndScene();
    }
    // This frame, checked against the one drawn from scratch (the map's
    // kept pictures dropped).
    std::vector<uint16_t> Frame(const std::string& what) {
        Draw();
        std::vector<uint16_t> frame = Pixels();
        Main::Game->MapWindow->Invalidate();
        Draw();
        const std::vector<uint16_t> scratch = Pixels();
        std::string first;
        EXPECT_EQ(sprites_test::CountDifferences(frame, scratch, 800, &first), 0)
            << what << ": first " << first << ", within " << Differing(frame, scratch);
        return frame;
    }
    // The rectangle that holds every differing pixel.
    static std::string Differing(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b) {
        int32_t l = 800, t = 600, r = -1, bottom = -1;
        for (int32_t y = 0; y < 600; ++y)
            for (int32_t x = 0; x < 800; ++x)
                if (a[size_t(y * 800 + x)] != b[size_t(y * 800 + x)])
                    l = std::min(l, x), r = std::max(r, x), t = std::min(t, y), bottom = std::max(bottom, y);
        return "(" + std::to_string(l) + ", " + std::to_string(t) + ")-(" + std::to_string(r) + ", " +
               std::to_string(bottom) + ")";
    }
    uint32_t cosmetic = 12345;
    GameData::TScopedCosmeticGenerator generator{[this] {
        cosmetic = cosmetic * 1103515245u + 12345u;
        return int32_t(cosmetic >> 1);
    }};
    void BeginScene() { fw->Device()->BeginScene(); }
    void EndScene() { fw->Device()->EndScene(); }
};

TEST_F(MapScreenFrames, EveryFrameIsTheOneDrawnFromScratchAndTheStepsEndOnTheReferences) {
    GameData::TScenario& s = Start();
    Main::TGame& game = *Main::Game;
    TGroup* vanguard = s.FindGroupAt(6, 8, nullptr);
    ASSERT_NE(vanguard, nullptr);
    s.GetPlayer(1)->SelectObject(vanguard);
    game.MapWindow->CenterOn(vanguard->X, vanguard->Y, 0, false);
    Updates(100);
    menutest::ExpectReferenceFrame(Frame("start"), OST_GAME_REFERENCES, "map-screen-start");
    // Unchanged, twice.
    Frame("unchanged");
    Frame("unchanged again");

    // Scrolled by 10 pixels, right then down, and back.
    const int32_t x0 = s.ViewOriginX, y0 = s.ViewOriginY;
    for (int32_t i = 0; i < 3; ++i) {
        s.SetViewOrigin(s.ViewOriginX + 10, s.ViewOriginY);
        Frame("scrolled right " + std::to_string(i));
    }
    for (int32_t i = 0; i < 3; ++i) {
        s.SetViewOrigin(s.ViewOriginX, s.ViewOriginY + 10);
        Frame("scrolled down " + std::to_string(i));
    }
    menutest::ExpectReferenceFrame(Frame("scrolled"), OST_GAME_REFERENCES, "map-screen-scrolled");
    s.SetViewOrigin(x0, y0);
    Frame("scrolled back");

    // The groups in view walk 2 pixels a frame, then a square, and the side's
    // sight follows (the small map's fog and dots change).
    std::vector<TGroup*> movers;
    for (GameData::TMapObject* o : s.MapObjects)
        if (auto* g = dynamic_cast<TGroup*>(o); g && game.MapWindow->IsPointInView(g->X, g->Y)) movers.push_back(g);
    ASSERT_GE(movers.size(), 2u);
    for (int32_t step = 0; step < 4; ++step) {
        for (TGroup* g : movers) s.MoveMapObject(s.IndexOfMapObject(g), int16_t(g->X + 2), g->Y);
        Frame("moving " + std::to_string(step));
    }
    s.MoveMapObject(s.IndexOfMapObject(vanguard), int16_t(vanguard->X + GameData::kSquareSize), vanguard->Y);
    s.RefreshOccupancy();
    s.RefreshSightOf(1);
    Updates(5);
    menutest::ExpectReferenceFrame(Frame("walked"), OST_GAME_REFERENCES, "map-screen-walked");

    // Rain comes, stands, falls with the view scrolling, and goes.
    s.SetWeather(GameData::wkRain);
    for (int32_t i = 0; i < 1200; ++i) {
        ++s.UpdateCounter;
        s.StepWeatherRain();
    }
    ASSERT_GT(s.ActiveRain, 0);
    Frame("rain");
    Frame("rain unchanged");
    for (int32_t i = 0; i < 3; ++i) {
        s.SetViewOrigin(s.ViewOriginX - 10, s.ViewOriginY);
        Frame("rain scrolled " + std::to_string(i));
    }
    menutest::ExpectReferenceFrame(Frame("rain scrolled"), OST_GAME_REFERENCES, "map-screen-rain");
    const int32_t rain = s.ActiveRain;
    s.ActiveRain = 0;
    Frame("rain gone");
    s.ActiveRain = rain;
    Frame("rain back");
    s.ActiveRain = 0;

    // Another group selected: the panel shows its cards; then none, and the
    // panel slides out.
    TGroup* other = nullptr;
    for (GameData::TMapObject* o : s.MapObjects)
        if (auto* g = dynamic_cast<TGroup*>(o); g && g != vanguard && g->Owner == vanguard->Owner && g->IsOnMap())
            other = g;
    ASSERT_NE(other, nullptr);
    s.GetPlayer(1)->SelectObject(other);
    game.MapWindow->CenterOn(other->X, other->Y, 0, false);
    for (int32_t i = 0; i < 4; ++i) {
        Updates(10);
        Frame("other selected " + std::to_string(i));
    }
    Updates(100);
    menutest::ExpectReferenceFrame(Frame("other selected"), OST_GAME_REFERENCES, "map-screen-other");
    s.GetPlayer(1)->SelectObject(nullptr);
    Updates(100);
    menutest::ExpectReferenceFrame(Frame("none selected"), OST_GAME_REFERENCES, "map-screen-none");

    // A new line in the log.
    game.AddMessage("The rain stops.");
    menutest::ExpectReferenceFrame(Frame("new line"), OST_GAME_REFERENCES, "map-screen-log");
}

}  // namespace
