// Frames as the game's render draws them into a back buffer that keeps its
// frames (only what differs from the frame it holds is drawn again), over
// scripted sequences of the screens on the sample data: the main menu with
// the pointer moving over its buttons, the map screen (scrolling, a group
// walking, rain, a card changing, the log, the pointer and a tooltip, the
// unit sheet and a question over the map, the spell book), the city screen
// and a fight. After every step the frame drawn so equals, pixel for pixel,
// the frame drawn from scratch (the back buffer cleared and everything drawn
// as it comes), and its drawing was put off to the frame's end; a frame where
// nothing changed draws nothing and is not presented, unless the window
// asks to be painted. So it is when one input of a text alone changes.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/D3DFrame/D3DFrame.h"
#include "engine/Data2/Data2.h"
#include "platform/display/Present.h"
#include "rules/MapSpells.h"
#include "tests/ui/game/SampleFixture.h"
#include "ui/frontend/FrontEnd.h"
#include "ui/game/CityWindow.h"
#include "ui/game/FightWindow.h"
#include "ui/game/Game.h"
#include "ui/game/GameWindows.h"
#include "ui/game/MapWindow.h"
#include "ui/game/Scrolls.h"
#include "ui/game/SpellBook.h"
#include "world/City.h"
#include "world/Cosmetic.h"
#include "world/Group.h"
#include "world/Player.h"
#include "world/Scenario.h"
#include "world/Unit.h"

namespace {

using GameData::TGroup;

struct KeptFrames : gametest::SampleFixture {
    // The frame as the game's render draws it, checked against the frame
    // drawn from scratch; then drawn whole into the kept frame again (the
    // scratch drawing left the back buffer's pixels unknown to it), which the
    // next step's frame is drawn against.
    TFrameDrawn Frame(const std::string& what) {
        cosmetic = 12345;
        const TFrameDrawn drawn = Main::DrawFrame(*fw);
        const std::vector<uint16_t> kept = Pixels();
        cosmetic = 12345;
        BeginScene();
        fw->ClearBackBuffer();
        Main::WindowSystem->Draw(Back());
        if (Main::Game) Main::Game->DrawMessages(Back());
        EndScene();
        const std::vector<uint16_t> scratch = Pixels();
        std::string first;
        EXPECT_EQ(sprites_test::CountDifferences(kept, scratch, 800, &first), 0) << what << ": first " << first;
        EXPECT_TRUE(drawn.putOff) << what << ": drawn as it came";
        cosmetic = 12345;
        const TFrameDrawn whole = Main::DrawFrame(*fw);
        EXPECT_TRUE(whole.whole) << what;
        EXPECT_EQ(sprites_test::CountDifferences(Pixels(), scratch, 800, &first), 0) << what << " (whole): first " << first;
        return drawn;
    }
    // A frame drawn twice: the second draws nothing.
    void Unchanged(const std::string& what) {
        Frame(what);
        cosmetic = 12345;
        const TFrameDrawn again = Main::DrawFrame(*fw);
        EXPECT_FALSE(again.changed) << what;
        EXPECT_EQ(again.pixels, 0u) << what;
    }
    void Mouse(int x, int y) {
        app.MouseX = x;
        app.MouseY = y;
        Main::WindowSystem->HandleMessage(WM_MOUSEMOVE, 0, LPARAM(uint32_t(x) | uint32_t(y) << 16));
    }
    // count frames, each after updates updates, named "what 0", "what 1", ...
    void FramesAfterUpdates(int32_t count, int32_t updates, const std::string& what) {
        for (int32_t i = 0; i < count; ++i) {
            Updates(updates);
            Frame(what + " " + std::to_string(i));
        }
    }
    // Updates of the windows (and of the game, with one) as the loop runs them.
    void Updates(int32_t count) {
        for (int32_t i = 0; i < count; ++i) {
            ++app.UpdateCount;
            app.ElapsedTime += 10;
            if (Main::Game && Main::Game->Active) Main::UpdateFrame();
            else Main::WindowSystem->Update();
            Main::WindowSystem->ProcessRequests();
        }
    }
    // The sample's side 1 on turn and viewing, the vanguard selected and in
    // view, four lines in the log.
    GameData::TScenario& StartMap() {
        GameData::TScenario& s = StartSampleMapScreen();
        Main::TGame& game = *Main::Game;
        vanguard = s.FindGroupAt(6, 8, nullptr);
        EXPECT_NE(vanguard, nullptr);
        if (vanguard) {
            s.GetPlayer(1)->SelectObject(vanguard);
            game.MapWindow->CenterOn(vanguard->X, vanguard->Y, 0, false);
        }
        Mouse(300, 300);
        Updates(100);
        return s;
    }

    TGroup* vanguard = nullptr;
    uint32_t cosmetic = 12345;
    GameData::TScopedCosmeticGenerator generator{[this] {
        cosmetic = cosmetic * 1103515245u + 12345u;
        return int32_t(cosmetic >> 1);
    }};
};

TEST_F(KeptFrames, TheMainMenuAsThePointerMovesOverItsButtons) {
    new Main::TMainMenu(Main::WindowSystem);
    Main::WindowSystem->SetDefaultCursor(Data2::MainData->Sprites[Data2::kDefaultCursorSlot]);
    Main::MainMenu->Show(0);
    Mouse(5, 5);
    Updates(20);
    Unchanged("menu");
    for (int32_t b = 0; b < Main::kMainButtonCount; ++b) {
        const Main::TMenuButton* button = Main::MainMenu->MainButtons[b];
        if (!button || !button->IsVisible()) continue;
        const RECT r = button->GetScreenRect();
        Mouse((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        Updates(1);
        const TFrameDrawn drawn = Frame("over button " + std::to_string(b));
        EXPECT_LT(drawn.pixels, 800u * 600u / 2) << b;
    }
    Mouse(5, 5);
    Updates(1);
    Frame("away");
    // The pointer's frames change every ten updates.
    FramesAfterUpdates(3, 10, "pointer");
}

TEST_F(KeptFrames, ATextWithOneInputChangedInPlaceIsDrawnAgain) {
    Gfx::TFont* font = Data2::GlobalData->HeldFonts[0];
    ASSERT_NE(font, nullptr);
    struct TText {
        int32_t x, y;
        const char* text;
        uint32_t colour;
    };
    struct TCase {
        const char* what;
        TText one, other;
    };
    const TCase cases[] = {
        {"its colour", {100, 100, "Turn 3 begins.", 0xF800}, {100, 100, "Turn 3 begins.", 0x07FF}},
        {"a letter", {100, 100, "Turn 3 begins.", 0xF800}, {100, 100, "Turn 8 begins.", 0xF800}},
        {"its place", {100, 100, "Turn 3 begins.", 0xF800}, {101, 100, "Turn 3 begins.", 0xF800}},
    };
    const TText* shown = &cases[0].one;
    auto* window = new DXWin::TDXWindow(Main::WindowSystem, 0, 0);
    window->SetPosition(0, 0);
    window->SetSize(800, 600);
    window->OnPaint = [&](IDirectDrawSurface7* surface, const RECT&) {
        TDDBltFx fx;
        fx.fillColor = 0x2104;
        const RECT under{80, 90, 300, 130};
        surface->Blt(&under, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
        font->DrawText(surface, shown->x, shown->y, shown->text, shown->colour);
    };
    window->Show();
    for (const TCase& c : cases) {
        std::vector<uint16_t> before;
        for (const TText* t : {&c.one, &c.other, &c.one}) {
            shown = t;
            const std::string what = std::string(c.what) + (t == &c.one ? ", one" : ", the other");
            Frame(what);
            const std::vector<uint16_t> pixels = Pixels();
            if (!before.empty()) {
                EXPECT_NE(pixels, before) << what << ": no pixel changed";
            }
            before = pixels;
        }
    }
    window->Close();
}

TEST_F(KeptFrames, OnlyAFrameThatChangedIsPresentedUnlessTheWindowAsksToBePainted) {
    auto presenter = std::make_shared<THeadlessPresenter>();
    SetPresenter(presenter);
    new Main::TMainMenu(Main::WindowSystem);
    Main::MainMenu->Show(0);
    Mouse(5, 5);
    Updates(5);
    auto shown = [&] {
        std::vector<uint16_t> frame;
        uint32_t w = 0, h = 0;
        EXPECT_TRUE(presenter->LastFrame(frame, w, h));
        return frame;
    };
    Main::RenderFrame();
    const uint32_t first = presenter->FrameCount();
    EXPECT_GE(first, 1u);
    Main::RenderFrame();
    Main::RenderFrame();
    EXPECT_EQ(presenter->FrameCount(), first) << "unchanged frames presented";
    const Main::TMenuButton* button = Main::MainMenu->MainButtons[Main::mbOptions];
    const RECT r = button->GetScreenRect();
    Mouse((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    Updates(1);
    Main::RenderFrame();
    EXPECT_EQ(presenter->FrameCount(), first + 1);
    const std::vector<uint16_t> hovered = shown();
    EXPECT_NE(hovered, std::vector<uint16_t>(800 * 600, hovered[0]));
    Main::RenderFrame();
    Main::RenderFrame();
    EXPECT_EQ(presenter->FrameCount(), first + 1);
    EXPECT_EQ(shown(), hovered);
    // Uncovered, the window asks to be painted: the frame is shown again.
    app.HandleMessage(WM_PAINT, 0, 0);
    Main::RenderFrame();
    EXPECT_EQ(presenter->FrameCount(), first + 2);
    EXPECT_EQ(shown(), hovered);
    Main::RenderFrame();
    EXPECT_EQ(presenter->FrameCount(), first + 2);
    SetPresenter(nullptr);
}

TEST_F(KeptFrames, TheMapScreenAsItScrollsWalksRainsAndOpensPages) {
    GameData::TScenario& s = StartMap();
    ASSERT_NE(vanguard, nullptr);
    Main::TGame& game = *Main::Game;
    Frame("start");
    Unchanged("unchanged");

    // The world going on for a while (animations, the pointer), then the
    // pointer over the map, over the panels and away.
    FramesAfterUpdates(5, 7, "updates");
    for (const POINT p : {POINT{200, 200}, POINT{420, 260}, POINT{700, 80}, POINT{700, 300}, POINT{720, 520},
                          POINT{300, 300}}) {
        Mouse(p.x, p.y);
        Updates(1);
        Frame("pointer at " + std::to_string(p.x) + ", " + std::to_string(p.y));
    }
    // Resting on a button shows its tooltip.
    const RECT bar = game.ButtonBar->GetScreenRect();
    Mouse(bar.left + 30, bar.top + 30);
    FramesAfterUpdates(8, 10, "resting");
    Mouse(300, 300);
    Updates(1);
    Frame("tooltip gone");

    // Scrolled by 10 pixels, right, down, and back.
    const int32_t x0 = s.ViewOriginX, y0 = s.ViewOriginY;
    for (int32_t i = 0; i < 3; ++i) {
        s.SetViewOrigin(s.ViewOriginX + 10, s.ViewOriginY);
        Frame("scrolled right " + std::to_string(i));
    }
    for (int32_t i = 0; i < 3; ++i) {
        s.SetViewOrigin(s.ViewOriginX, s.ViewOriginY + 10);
        Frame("scrolled down " + std::to_string(i));
    }
    s.SetViewOrigin(x0, y0);
    Frame("scrolled back");

    // The groups in view walk 2 pixels a frame, then a square, and the side's
    // sight follows.
    std::vector<TGroup*> movers;
    for (GameData::TMapObject* o : s.MapObjects)
        if (auto* g = dynamic_cast<TGroup*>(o); g && game.MapWindow->IsPointInView(g->X, g->Y)) movers.push_back(g);
    ASSERT_GE(movers.size(), 2u);
    for (int32_t step = 0; step < 4; ++step) {
        for (TGroup* g : movers) s.MoveMapObject(s.IndexOfMapObject(g), int16_t(g->X + 2), g->Y);
        const TFrameDrawn drawn = Frame("moving " + std::to_string(step));
        EXPECT_LT(drawn.pixels, 800u * 600u / 2) << step;
    }
    s.MoveMapObject(s.IndexOfMapObject(vanguard), int16_t(vanguard->X + GameData::kSquareSize), vanguard->Y);
    s.RefreshOccupancy();
    s.RefreshSightOf(1);
    Updates(5);
    Frame("walked");

    // A card changes: a unit of the vanguard is wounded, then another group
    // is selected and the first again.
    GameData::TUnit* unit = vanguard->Units[0];
    ASSERT_NE(unit, nullptr);
    unit->Effective.HITPOINTS = std::max<int32_t>(1, unit->Effective.HITPOINTS / 2);
    Updates(1);
    Frame("wounded");
    TGroup* other = nullptr;
    for (GameData::TMapObject* o : s.MapObjects)
        if (auto* g = dynamic_cast<TGroup*>(o); g && g != vanguard && g->Owner == vanguard->Owner && g->IsOnMap())
            other = g;
    ASSERT_NE(other, nullptr);
    s.GetPlayer(1)->SelectObject(other);
    FramesAfterUpdates(3, 10, "other selected");
    s.GetPlayer(1)->SelectObject(vanguard);
    game.MapWindow->CenterOn(vanguard->X, vanguard->Y, 0, false);
    Updates(50);
    Frame("vanguard again");

    // A map spell armed: the ring of its range around the group follows the
    // pointer's hints; then disarmed.
    for (const GameData::TSpellPrototype& spell : Data2::GlobalData->SpellPrototypes)
        if (spell.Usage == 1 && spell.TargetFlags != GameData::stfSelf && spell.ID != Main::kUnboundedSpell) {
            game.ArmedSpell = spell.ID;
            break;
        }
    ASSERT_GT(game.ArmedSpell, 0);
    game.CasterSlot = 0;
    const std::vector<uint16_t> unarmed = Pixels();
    Frame("spell armed");
    EXPECT_NE(Pixels(), unarmed) << "no ring";
    for (const POINT p : {POINT{250, 250}, POINT{330, 280}}) {
        Mouse(p.x, p.y);
        Updates(1);
        Frame("spell armed, pointer at " + std::to_string(p.x) + ", " + std::to_string(p.y));
    }
    game.ArmedSpell = 0;
    Updates(1);
    Frame("spell disarmed");

    // The log: a new line, and the lines creeping up.
    game.AddMessage("The rain stops.");
    Frame("new line");
    for (int32_t i = 0; i < 4; ++i) {
        ++game.ScrollOffset;
        Frame("log scrolled " + std::to_string(i));
    }

    // Rain comes and falls, also while the view scrolls, and goes.
    s.SetWeather(GameData::wkRain);
    for (int32_t i = 0; i < 1200; ++i) {
        ++s.UpdateCounter;
        s.StepWeatherRain();
    }
    ASSERT_GT(s.ActiveRain, 0);
    Frame("rain");
    Unchanged("rain unchanged");
    for (int32_t i = 0; i < 4; ++i) {
        ++s.UpdateCounter;
        s.StepWeatherRain();
        Frame("raining " + std::to_string(i));
    }
    for (int32_t i = 0; i < 3; ++i) {
        s.SetViewOrigin(s.ViewOriginX - 10, s.ViewOriginY);
        ++s.UpdateCounter;
        s.StepWeatherRain();
        Frame("rain scrolled " + std::to_string(i));
    }
    Frame("rain standing");
    const int32_t rain = s.ActiveRain;
    s.ActiveRain = 0;
    Frame("rain gone");
    s.ActiveRain = rain;
    Frame("rain back");
    s.ActiveRain = 0;
    Frame("dry");

    // The unit sheet over the map, and closed.
    game.UnitSheet->SetUnit(unit);
    game.UnitSheet->Show();
    FramesAfterUpdates(3, 5, "sheet");
    game.UnitSheet->CloseSheet();
    Updates(5);
    Frame("sheet closed");

    // A question unrolls over the map and rolls up again.
    auto* question = new Main::THorizYesNoDialog(Main::WindowSystem);
    question->SetText("Do you want to end your turn?");
    question->Show();
    FramesAfterUpdates(12, 8, "question");
    question->Close();
    FramesAfterUpdates(12, 8, "question closing");
    delete question;
    Updates(1);
    Frame("question gone");

    // The spell book opens over the map and closes.
    auto* book = new Main::TSpellSelectDialog(Main::WindowSystem);
    book->SetUnit(unit, 1);
    book->Show();
    FramesAfterUpdates(6, 6, "book");
    book->Cancel();
    FramesAfterUpdates(6, 6, "book closing");
    delete book;
    Updates(1);
    Frame("book gone");
}

TEST_F(KeptFrames, TheCityScreen) {
    GameData::TScenario& s = StartMap();
    ASSERT_NE(vanguard, nullptr);
    GameData::TCity* city = nullptr;
    for (GameData::TMapObject* o : s.MapObjects)
        if (auto* c = dynamic_cast<GameData::TCity*>(o); c && c->Owner == vanguard->Owner) city = c;
    ASSERT_NE(city, nullptr);
    Main::Game->CityWindow->Open(*city, vanguard);
    ASSERT_TRUE(Main::Game->CityWindow->IsVisible());
    Updates(20);
    Frame("city");
    Unchanged("city unchanged");
    for (const POINT p : {POINT{100, 100}, POINT{400, 150}, POINT{400, 450}, POINT{650, 300}, POINT{200, 520}}) {
        Mouse(p.x, p.y);
        Updates(3);
        Frame("city pointer at " + std::to_string(p.x) + ", " + std::to_string(p.y));
    }
    for (int32_t slot = 0; slot < 4; ++slot) {
        Main::Game->CityWindow->SelectMerchant(slot);
        Updates(3);
        Frame("merchant " + std::to_string(slot));
    }
}

TEST_F(KeptFrames, AFightRound) {
    GameData::TScenario& s = StartMap();
    // Aldric's group attacks Morwen's host, both sides chosen here by hand.
    auto groupWith = [&s](const char* name) -> TGroup* {
        for (GameData::TMapObject* o : s.MapObjects)
            if (auto* g = dynamic_cast<TGroup*>(o))
                for (GameData::TUnit* u : g->Units)
                    if (u && u->Name == name) return g;
        return nullptr;
    };
    TGroup* attackers = groupWith("Aldric");
    TGroup* defenders = groupWith("Morwen");
    ASSERT_TRUE(attackers && defenders);
    s.GetPlayer(2)->Controller = GameData::pcLocalHuman;
    Main::TFightDialog* fight = Main::Game->FightWindow;
    auto press = [fight](int32_t hotKey) {
        int32_t key = Main::Game->HotKeys[hotKey].Key;
        fight->FightKeyDown(key, 0);
    };
    fight->StartGroupFight(*attackers, *defenders);
    Main::Game->HideGameWindows();
    fight->Show();
    Updates(30);
    Frame("arena");
    for (int32_t slot = 0; slot < 3; ++slot) {
        press(Main::hkSelectFighter + slot);
        fight->ClickSlot(3 + slot);
        fight->CancelSlot(-1);
        Mouse(fight->SlotScreenX(3 + slot), fight->SlotScreenY(3 + slot));
        Updates(3);
        Frame("command " + std::to_string(slot));
    }
    press(Main::hkAcceptCommands);
    for (int32_t i = 0; i < 100 && fight->Phase != 1; ++i) Updates(1);
    ASSERT_EQ(fight->Phase, 1);
    Updates(10);
    Frame("defenders choosing");
    // The defenders stay idle: the round plays.
    press(Main::hkAcceptCommands);
    FramesAfterUpdates(30, 6, "round");
    if (fight->Context.Attackers) fight->AbandonWait();
}

}  // namespace
