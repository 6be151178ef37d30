// The map screen's small map and button bar over the software display, on
// scenarios built by the data kit: the minimap's fitting, outline, clicks,
// drags and hints; the bar's buttons by whose turn it is, ending the turn
// with and without the question, the next group, deploying and packing; and
// whole frames of both against references drawn from the same sprites.
#include <gtest/gtest.h>

#include <string>

#include "engine/Gfx/Font.h"
#include "engine/Gfx/GfxSetup.h"
#include "tests/engine/Gfx/Fonts/FontFixture.h"
#include "tests/ui/game/MapFixture.h"
#include "tests/world/MapObjects/WorldFixture.h"
#include "ui/game/ButtonBar.h"
#include "ui/game/Buttons.h"
#include "ui/game/Scrolls.h"
#include "ui/game/SmallMap.h"
#include "world/GameSettings.h"

namespace {

using namespace maptest;
using GameData::TGroup;
using GameData::TPlayerCommand;

// A scenario source of W x H open squares, side 1 a human on turn, sides 0
// and 2 computers, and the objects given.
std::string Source(int w, int h, const std::string& objects, const std::string& players = "") {
    std::string s = "[scenario]\nid 1\non-turn 1\n[legend]\n. 1 0\n[map]\n";
    for (int y = 0; y < h; ++y) s += std::string(size_t(w), '.') + "\n";
    s += "[players]\n";
    s += players.empty() ? "\"Wilds\" computer\n\"Blue\" human gold=321\n\"Red\" computer\n" : players;
    return s + "[objects]\n" + objects;
}

struct Panels : MapFixture {
    void SetUp() override {
        MapFixture::SetUp();
        Main::TGame& game = *Main::Game;
        // The real bar in place of the map tests' recording one.
        gametestReplace(game.ButtonBar, new Main::TButtonWindow(Main::WindowSystem));
        buttons = game.ButtonBar;
        small = game.SmallMap;
        buttons->ShowModalHook = [this](DXWin::TDXWindow& window) {
            asked.push_back(&window);
            return answer;
        };
        Main::InterfaceSoundHook = [this](int32_t effect) { calls.push_back("sound " + std::to_string(effect)); };
        GameData::GameSettings.ConfirmEndTurn = 0;
    }
    void TearDown() override {
        Main::InterfaceSoundHook = nullptr;
        MapFixture::TearDown();
    }
    void Show(const std::string& source) {
        Load(source);
        small->Show();
        buttons->Show();
        buttons->UpdateButtons();
    }
    int Sounds() const { return int(std::count(calls.begin(), calls.end(), "sound 2")); }

    Main::TButtonWindow* buttons = nullptr;
    Main::TSmallMapWindow* small = nullptr;
    std::vector<DXWin::TDXWindow*> asked;
    int32_t answer = Main::kYesResult;
};

// ---- small map ---------------------------------------------------------------

TEST_F(Panels, TheMinimapFitsTheMapsShapeIntoItsBox) {
    struct Case {
        int w, h;
        RECT bounds;  // in the window
    } cases[] = {{32, 16, {22, 39, 159, 107}}, {16, 16, {35, 18, 145, 128}},
                 {4, 128, {89, 18, 92, 128}},  {128, 4, {22, 71, 159, 75}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        Show(Source(c.w, c.h, ""));
        const DXWin::TDXControl* m = small->Map();
        EXPECT_TRUE(m->IsVisible());
        EXPECT_EQ((std::vector<int>{m->X, m->Y, m->X + m->Width, m->Y + m->Height}),
                  (std::vector<int>{int(c.bounds.left), int(c.bounds.top), int(c.bounds.right), int(c.bounds.bottom)}));
    }
    // Without a scenario the minimap hides and the panel draws nothing at all.
    SetGlobalSprite(Main::kSmallMapSprite, Sprite(183, 153, {0x405060}));
    Main::Game->SetWindowsScenario(nullptr);
    EXPECT_FALSE(small->Map()->IsVisible());
    Clear();
    small->Paint(Back(), small->GetScreenRect());
    EXPECT_EQ(sprites_test::CountDifferences(Pixels(), std::vector<uint16_t>(800 * 600, sprites_test::kBackground), 800, nullptr), 0);
}

TEST_F(Panels, TheOutlineFollowsTheViewAndFillsAnAxisTheViewIsWiderThan) {
    struct Case {
        int w, h, vx, vy;
        RECT outline;  // relative to the minimap
    } cases[] = {
        // 1280 x 640 pixels on 137 x 68: (34, 17) and 86 x 64, pushed up to fit.
        {32, 16, 320, 160, {34, 4, 120, 68}},
        {32, 16, 0, 0, {0, 0, 86, 64}},
        // 160 pixels wide under an 800-pixel view: the whole width.
        {4, 128, 0, 400, {0, 8, 3, 21}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        Show(Source(c.w, c.h, ""));
        s->ViewOriginX = c.vx, s->ViewOriginY = c.vy;
        const RECT o = small->Outline();
        EXPECT_EQ((std::vector<int>{int(o.left), int(o.top), int(o.right), int(o.bottom)}),
                  (std::vector<int>{int(c.outline.left), int(c.outline.top), int(c.outline.right), int(c.outline.bottom)}));
    }
}

TEST_F(Panels, AClickCentresTheViewAndADragFollowsBeyondTheEdgeUntilTheRelease) {
    Show(Source(32, 16, ""));
    DXWin::TDXControl* m = small->Map();  // 137 x 68 for 1280 x 640 pixels
    // The point under the click to the middle of the view, held by the map window.
    auto expected = [&](int x, int y) {
        const int32_t saveX = s->ViewOriginX, saveY = s->ViewOriginY;
        map->ScrollTo(x * 1280 / 137 - 400, y * 640 / 68 - 300);
        const POINT p{s->ViewOriginX, s->ViewOriginY};
        s->ViewOriginX = saveX, s->ViewOriginY = saveY;
        return p;
    };
    const POINT centre = expected(68, 34);
    EXPECT_EQ(centre.x, 235);
    small->MapMouseDown(DXWin::mbLeft, 0, 68, 34);
    EXPECT_EQ(s->ViewOriginX, centre.x);
    EXPECT_TRUE(small->Dragging());
    // The toolkit passes the pressed minimap moves beyond its edge: held.
    const POINT far = expected(-50, 200);
    small->MapMouseMove(0, -50, 200);
    EXPECT_EQ((std::pair{s->ViewOriginX, s->ViewOriginY}), (std::pair{far.x, far.y}));
    small->MapMouseUp(DXWin::mbLeft, 0, -50, 200);
    EXPECT_FALSE(small->Dragging());
    small->MapMouseMove(0, 68, 34);
    EXPECT_EQ(s->ViewOriginX, far.x);

    // Through the window system: press on the minimap, move off it, let go.
    const RECT r = m->GetScreenRect();
    auto mouse = [&](UINT message, int x, int y, WPARAM keys) {
        Main::WindowSystem->HandleMessage(message, keys, LPARAM(uint32_t(x) | uint32_t(y) << 16));
    };
    mouse(WM_MOUSEMOVE, r.left + 10, r.top + 10, 0);
    mouse(WM_LBUTTONDOWN, r.left + 10, r.top + 10, MK_LBUTTON);
    EXPECT_EQ(s->ViewOriginX, expected(10, 10).x);
    mouse(WM_MOUSEMOVE, r.right + 40, r.top + 10, MK_LBUTTON);
    EXPECT_EQ(s->ViewOriginX, expected(137 + 40, 10).x);
    mouse(WM_LBUTTONUP, r.right + 40, r.top + 10, 0);
    EXPECT_FALSE(small->Dragging());
}

TEST_F(Panels, TheMinimapTakesNoClickWhileBusyOnAComputersTurnOrForTheRightButton) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        DXWin::TDXMouseButton button;
    } cases[] = {
        {"busy", [this] { side().PostCommand(false, TPlayerCommand(GameData::pckEndTurn)); }, DXWin::mbLeft},
        {"computer on turn", [this] { s->PlayerOnTurn = 2; }, DXWin::mbLeft},
        {"right button", [] {}, DXWin::mbRight},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Show(Source(32, 16, ""));
        c.arrange();
        small->MapMouseDown(c.button, 0, 100, 50);
        EXPECT_EQ((std::pair{s->ViewOriginX, s->ViewOriginY}), (std::pair{0, 0}));
        EXPECT_FALSE(small->Dragging());
    }
}

TEST_F(Panels, TheReadOutsHintsNameGoldTurnAndPlayer) {
    Show(Source(32, 16, ""));
    s->Turn = 7;
    struct Case {
        int x, y;
        const char* hint;
    } cases[] = {{617 + 40, 131, "Gold: 321"}, {617 + 110, 140, "Turn: 7"}, {617 + 150, 147, "Player: 1"},
                 {617 + 85, 140, ""},          {617 + 60, 100, ""}};
    for (const Case& c : cases) {
        UpdateWith(c.x, c.y);
        small->UpdateHint();
        EXPECT_EQ(small->Hint, c.hint) << c.x << "," << c.y;
    }
}

// ---- button bar ----------------------------------------------------------------

TEST_F(Panels, TheButtonsShowForALocalHumanOnTurnAndAreOffWhileBusy) {
    Show(Source(16, 16, "group 1 2 2 Wolf label=own\n"));
    auto states = [&] {
        std::string out;
        for (int i = 0; i < Main::TButtonWindow::kButtonCount; ++i)
            out += !buttons->Button(i)->IsVisible() ? '-' : buttons->Button(i)->IsEnabled() ? 'E' : 'D';
        return out;
    };
    EXPECT_EQ(states(), "EEEEEEE");
    EXPECT_EQ(buttons->Button(0)->Hint, "End of turn [Enter/Num7]");
    side().PostCommand(false, TPlayerCommand(GameData::pckEndTurn));
    buttons->UpdateButtons();
    EXPECT_EQ(states(), "DDDDDDD");
    Posted();
    s->PlayerOnTurn = 2;
    buttons->UpdateButtons();
    EXPECT_EQ(states(), "-------");
    // Every operation but the encyclopaedia's waits for the viewer's turn.
    buttons->EndTurn();
    buttons->NextGroup();
    buttons->NextGroupWithAP();
    buttons->DeployPack();
    buttons->OpenDiary();
    buttons->OpenMainMenu();
    EXPECT_EQ(Sounds(), 0);
    EXPECT_FALSE(s->GetPlayer(2)->HasCommand());
    EXPECT_EQ(Main::Game->Active, 1);
}

TEST_F(Panels, EndOfTurnAsksWhenSetAndOnlyYesEndsIt) {
    struct Case {
        uint8_t confirm;
        int32_t answer;
        bool ends;
    } cases[] = {{0, 0, true}, {1, Main::kYesResult, true}, {1, Main::kNoResult, false}, {1, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.confirm) + " " + std::to_string(c.answer));
        Show(Source(16, 16, ""));
        GameData::GameSettings.ConfirmEndTurn = c.confirm;
        asked.clear();
        answer = c.answer;
        calls.clear();
        buttons->EndTurn();
        EXPECT_EQ(Sounds(), 1);
        EXPECT_EQ(Posted().Kind(), c.ends ? GameData::pckEndTurn : GameData::pckNone);
        ASSERT_EQ(asked.size(), size_t(c.confirm));
        if (!c.confirm) continue;
        Main::THorizYesNoDialog* question = buttons->Question();
        ASSERT_EQ(asked[0], question);
        EXPECT_EQ(question->Question, "End turn?");
        const uint32_t blue = Main::PlayerColors[1];
        EXPECT_EQ((std::vector<uint32_t>(question->YesButton->Colors, question->YesButton->Colors + 4)),
                  (std::vector<uint32_t>{0, blue, blue, 0}));
        // Kept while it rolls up, then gone.
        buttons->UpdateButtons();
        EXPECT_EQ(buttons->Question(), question);
        question->Close();
        app.ElapsedTime += 10000;
        question->Update();
        buttons->UpdateButtons();
        EXPECT_EQ(buttons->Question(), nullptr);
    }
}

TEST_F(Panels, NextGroupGoesRoundTheOwnGroupsInListOrder) {
    // One group a row, so the list holds them in this order.
    const std::string objects = "group 1 2 1 Wolf label=first\n"
                                "group 2 2 3 Wolf label=enemy\n"
                                "building \"Hut\" 5 5 1 1 entrance=5,6\n"
                                "group 1 2 7 Wolf label=stuck\n"
                                "group 1 2 9 Wolf label=last\n";
    struct Case {
        const char* what;
        const char* selected;  // none: ""
        bool withPoints;
        const char* next;      // none: ""
    } cases[] = {
        {"no selection: from the list's start", "", false, "first"},
        {"after the selected", "first", false, "stuck"},
        {"round past the end", "last", false, "first"},
        {"with points, the stuck one skipped", "first", true, "last"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Show(Source(16, 16, objects));
        ASSERT_LT(s->IndexOfMapObject(Object("first")), s->IndexOfMapObject(Object("last")));
        for (GameData::TUnit* u : As<TGroup>("stuck")->Units)
            if (u) u->Effective.ACTIONPOINTS = 0;
        side().SelectObject(*c.selected ? Object(c.selected) : nullptr);
        c.withPoints ? buttons->NextGroupWithAP() : buttons->NextGroup();
        const TPlayerCommand posted = Posted();
        EXPECT_EQ(posted.Kind(), GameData::pckSelect);
        EXPECT_EQ(uint32_t(posted.Words[1]), labels.at(c.next));
    }
    // Without a selection the search never reaches the list's last object.
    Show(Source(16, 16, "group 2 2 1 Wolf\ngroup 1 2 9 Wolf label=only\n"));
    ASSERT_EQ(s->IndexOfMapObject(Object("only")), s->MapObjects.Count() - 1);
    side().SelectObject(nullptr);
    buttons->NextGroup();
    EXPECT_EQ(Posted().Kind(), GameData::pckNone);
    // The selected group the only own one, and a list without objects.
    side().SelectObject(Object("only"));
    buttons->NextGroup();
    EXPECT_EQ(Posted().Kind(), GameData::pckNone);
    Show(Source(16, 16, ""));
    calls.clear();
    buttons->NextGroup();
    EXPECT_EQ(Posted().Kind(), GameData::pckNone);
    EXPECT_EQ(Sounds(), 1);
}

TEST_F(Panels, DeployOrPackByTheGroupsState) {
    struct Case {
        const char* what;
        const char* select;  // none: ""
        int32_t state;       // -1: as built
        int32_t kind;
        int sounds;
    } cases[] = {
        {"packed", "own", GameData::dsPacked, GameData::pckDeploy, 1},
        {"deployed", "own", GameData::dsDeployed, GameData::pckPack, 1},
        {"deploying", "own", GameData::dsDeploying, GameData::pckNone, 1},
        {"packing", "own", GameData::dsPacking, GameData::pckNone, 1},
        {"foreign", "enemy", -1, GameData::pckNone, 0},
        {"none", "", -1, GameData::pckNone, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Show(Source(16, 16, "group 1 2 2 Wolf label=own\ngroup 2 6 6 Wolf label=enemy\n"));
        side().SelectObject(*c.select ? Object(c.select) : nullptr);
        if (c.state >= 0) As<TGroup>("own")->DeployState = c.state;
        calls.clear();
        buttons->DeployPack();
        const TPlayerCommand posted = Posted();
        EXPECT_EQ(posted.Kind(), c.kind);
        if (c.kind != GameData::pckNone) {
            EXPECT_EQ(uint32_t(posted.Words[1]), labels.at("own"));
        }
        EXPECT_EQ(Sounds(), c.sounds);
    }
}

TEST_F(Panels, TheMenuAndEncyclopaediaButtons) {
    Show(Source(16, 16, ""));
    buttons->OpenCreaturePedia();
    EXPECT_EQ(calls, (TCalls{"Pedia"}));  // no click of its own
    buttons->OpenMainMenu();
    EXPECT_EQ(Sounds(), 1);
    EXPECT_EQ(Main::Game->Active, 0);
}

// ---- frames ----------------------------------------------------------------

struct PanelFrames : Panels {
    void SetUp() override {
        Panels::SetUp();
        font = fonttest::MakeFont(6, 8);
        if (!savedFont3) savedFont3 = Data2::GlobalData->HeldFonts[2];
        Data2::GlobalData->HeldFonts[2] = font.get();
    }
    void TearDown() override {
        if (savedFont3) Data2::GlobalData->HeldFonts[2] = *savedFont3;
        Panels::TearDown();
    }
    Gfx::TSprite* Solid(int slot, int w, int h, uint32_t colour, int hotX = 0, int hotY = 0) {
        Gfx::TSprite* sprite = Sprite(w, h, {colour}, 1, hotX, hotY);
        SetGlobalSprite(slot, sprite);
        return sprite;
    }
    void Expect(const std::vector<uint16_t>& want, const char* what) {
        std::string first;
        EXPECT_EQ(sprites_test::CountDifferences(Pixels(), want, 800, &first), 0) << what << ": first " << first;
    }
    std::unique_ptr<Gfx::TFont> font;
    std::optional<Gfx::TFont*> savedFont3;
};

TEST_F(PanelFrames, TheSmallMapOverTheFogWithTheViewsOutline) {
    Show(Source(32, 16, "group 1 3 3 Wolf\n"));
    Solid(Main::kSmallMapSprite, 183, 153, 0x405060);
    // The fog: the left half seen now, the rest never seen; the map's
    // picture one colour.
    GameData::TFog& fog = *side().Fog;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x) fog.SetState(x, y, x < 16 ? 2 : 0);
    fog.UpdateMinimap();
    const std::vector<uint8_t> picture = kit::EncodeGfx(kit::TArgbImage(64, 32, 0xFF30C040), kit::TGfxOptions{});
    TMemoryStream stream(picture.data(), picture.size());
    s->Thumbnail.LoadFromStream(stream);
    s->Thumbnail.MakeResident(false);
    s->Turn = 12;
    s->ViewOriginX = 320, s->ViewOriginY = 160;

    // Alpha pictures are drawn inside a scene, as a frame is.
    Clear();
    BeginScene();
    small->Paint(Back(), small->GetScreenRect());
    EndScene();
    const std::vector<uint16_t> got = Pixels();

    // The reference, from the parts at their places: the panel, the read-outs
    // centred on (70, 139), (122, 139), (173, 139), the grey frame above and
    // below the 137 x 68 minimap at (639, 39), the picture as it is at its
    // corner and the fog stretched over it, the outline (34, 4)-(120, 68)
    // inside it.
    Clear();
    Data2::GlobalData->Sprites[Main::kSmallMapSprite]->Draw(Back(), 0, 617, 0);
    for (auto [x, text] : {std::pair{70, "321"}, {122, "12"}, {173, "1"}})
        font->DrawText(Back(), 617 + x - font->TextWidth(text) / 2, 139 - 4, text, 0);
    const uint32_t grey = ColorTo565(0x606060), light = ColorTo565(0xA0A0A0);
    Gfx::GfxFillRect(Back(), 638, 38, 139, 1, grey, nullptr);
    Gfx::GfxFillRect(Back(), 638, 107, 139, 1, grey, nullptr);
    const RECT minimap{639, 39, 776, 107};
    s->Thumbnail.Draw(Back(), 0, minimap.left, minimap.top);
    BeginScene();
    fog.Minimap->DrawStretched(Back(), 0, minimap);
    EndScene();
    const RECT o{639 + 34, 39 + 4, 639 + 120, 39 + 68};
    Gfx::GfxFrameRect(Back(), o.left, o.top, o.right - o.left, o.bottom - o.top, light, nullptr);
    const std::vector<uint16_t> want = Pixels();
    std::string first;
    EXPECT_EQ(sprites_test::CountDifferences(got, want, 800, &first), 0) << first;
    // Seen squares show the picture where it lies (64 x 32 at the corner,
    // not stretched: the panel below it), unknown ones are black.
    EXPECT_EQ(got[size_t(45) * 800 + 645], ColorTo565(0x30C040));
    EXPECT_EQ(got[size_t(90) * 800 + 645], ColorTo565(0x405060));
    EXPECT_EQ(got[size_t(45) * 800 + 639 + 66], ColorTo565(0x405060));
    EXPECT_EQ(got[size_t(60) * 800 + 770], 0);
    EXPECT_EQ(got[size_t(43) * 800 + 700], light);
}

TEST_F(PanelFrames, TheBarOnAHumansTurnAndAComputersPortrait) {
    Show(Source(16, 16, ""));
    Solid(Main::kButtonBarSprite, 145, 145, 0x604020);
    // Each button's normal and hover sprite, 30 x 30 with the hot spot in the middle.
    for (int i = 0; i < 7; ++i) {
        const int normal = 1064 + 2 * i;
        Solid(normal, 30, 30, 0x101010u * uint32_t(i + 1), 15, 15);
        Solid(normal + 1, 30, 30, 0x0000F0u + 0x100000u * uint32_t(i + 1), 15, 15);
    }
    // The pointer over the end-of-turn button at (6, 26), pressed on it.
    DXWin::TDXButton* end = buttons->Button(Main::TButtonWindow::bbEndTurn);
    end->Flags |= DXWin::cfHot | DXWin::cfPressed;
    Clear();
    buttons->Paint(Back(), buttons->GetScreenRect());
    const std::vector<uint16_t> human = Pixels();

    Clear();
    Data2::GlobalData->Sprites[Main::kButtonBarSprite]->Draw(Back(), 0, 655, 455);
    const int positions[7][2] = {{6, 26}, {53, -1}, {99, 24}, {99, 76}, {5, 79}, {53, 104}, {53, 51}};
    const int firstSprite[7] = {1068, 1064, 1066, 1076, 1072, 1070, 1074};
    for (int i = 0; i < 7; ++i) {
        const bool hot = i == 0;
        const int cx = 655 + positions[i][0] + 20, cy = 455 + positions[i][1] + 20;
        Data2::GlobalData->Sprites[firstSprite[i] + (hot ? 1 : 0)]->Draw(Back(), 0, cx - 15 + hot, cy - 15 + hot);
    }
    const std::vector<uint16_t> want = Pixels();
    std::string first;
    EXPECT_EQ(sprites_test::CountDifferences(human, want, 800, &first), 0) << first;

    // Side 2's turn: the portrait at (10, 10), no buttons.
    worldtest::OpenList(s->Pictures, {kit::EncodeGfx(worldtest::OpaquePattern(50, 60, 7), [] {
                                          kit::TGfxOptions o;
                                          o.Id = 41;
                                          return o;
                                      }())});
    s->Pictures.Preload(41);
    s->GetPlayer(2)->Portrait = 41;
    s->PlayerOnTurn = 2;
    buttons->UpdateButtons();
    EXPECT_FALSE(end->IsVisible());
    Clear();
    buttons->Paint(Back(), buttons->GetScreenRect());
    const std::vector<uint16_t> computer = Pixels();
    Clear();
    Data2::GlobalData->Sprites[Main::kButtonBarSprite]->Draw(Back(), 0, 655, 455);
    s->Pictures.FindLoaded(41)->Draw(Back(), 0, 665, 465);
    EXPECT_EQ(sprites_test::CountDifferences(computer, Pixels(), 800, &first), 0) << first;
    EXPECT_EQ(computer[size_t(470) * 800 + 670], uint16_t(ColorTo565(worldtest::OpaquePattern(50, 60, 7).At(5, 5) & 0xFFFFFF)));
}

}  // namespace
