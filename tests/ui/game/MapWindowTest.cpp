// The map window's scrolling, targets, clicks and keys: which command a click
// or a key posts for each kind of target, what the cursor and hint tell, and
// the view's drag, edge scrolling, camera moves and following.
#include <gtest/gtest.h>

#include "engine/Gfx/Sprite.h"
#include "rules/MapSpells.h"
#include "tests/ui/game/MapFixture.h"
#include "ui/frontend/FrontEnd.h"
#include "world/Unit.h"

namespace {

using namespace maptest;
using GameData::TCity;
using GameData::TGroup;
using Main::TMapWindow;

// A scenario of three sides on a map of that size with one group of side 1.
std::string PlainMap(int width, int height) {
    // Sides are numbered in the order of the players section, so "Blue" is side 1. The group "own"
    // stands on square (0, 0) with a single Wolf, and each map row is width dots and a line break.
    std::string source = "[scenario]\nid 1\non-turn 1\n[legend]\n. 1 0\n[map]\n";
    for (int y = 0; y < height; ++y) source += std::string(size_t(width), '.') + "\n";
    source += "[players]\n\"Wilds\" computer\n\"Blue\" human\n\"Red\" computer relations=ne-\n[objects]\n"
              "group 1 0 0 Wolf label=own\n";
    return source;
}

// Adds nothing to MapFixture; it only gives the suite its name.
struct MapWindow : MapFixture {};

TEST_F(MapWindow, ScrollToHoldsTheOriginToTheMapWithTheSlackOnTheRight) {
    struct Case {
        int size;
        int x, y;
        int wantX, wantY;
    };
    // A square is 40 pixels and the view 800 x 600, so a map of 4 squares is 160 pixels and its
    // bounds are -410 and -440. The upper bound is tested first: 0 is above -410 and becomes -410,
    // while -1000 is below it and falls to the lower limit 0. With 16 squares the bounds are 70
    // and 40, so (100, 100) is held to them and (50, 30) stays.
    const Case cases[] = {
        // narrower and shorter than the view: the negative bound for anything at or above it, else 0
        {4, 0, 0, 160 - 800 + 230, 160 - 600},
        {4, 5000, 5000, 160 - 800 + 230, 160 - 600},
        {4, -1000, -1000, 0, 0},
        // 16 x 16: x may pass the map's right edge by the 230 pixels, y may not pass its bottom
        {16, 100, 100, 640 - 800 + 230, 640 - 600},
        {16, 50, 30, 50, 30},
        {128, 5000, 5000, 5120 - 800 + 230, 5120 - 600},
        {128, -5, -5, 0, 0},
    };
    // Each size needs its own map, since the bounds come from the size of the loaded one.
    for (const Case& c : cases) {
        Load(PlainMap(c.size, c.size));
        map->ScrollTo(c.x, c.y);
        EXPECT_EQ(s->ViewOriginX, c.wantX) << c.size << " " << c.x;
        EXPECT_EQ(s->ViewOriginY, c.wantY) << c.size << " " << c.y;
    }
}

TEST_F(MapWindow, PixelToSquareHoldsTheSquareToTheMap) {
    struct Case {
        int originX, originY, x, y, wantX, wantY;
    };
    // The origin is added to the pixel, the sum divided by 40 and the result held to 0..15. With
    // origin x 70, pixel 729 is 799 on the map, which is column 19 and so held to 15; pixel 0 is
    // 70 and lies in column 1.
    const Case cases[] = {
        {0, 0, 0, 0, 0, 0},       {0, 0, 39, 39, 0, 0},     {0, 0, 40, 79, 1, 1},
        {0, 0, 799, 599, 15, 14}, {70, 40, 0, 0, 1, 1},     {70, 40, -100, -100, 0, 0},
        {70, 40, 729, 599, 15, 15},
    };
    for (const Case& c : cases) {
        s->SetViewOrigin(c.originX, c.originY);
        // Start from -1, which is no valid square, so that an output left unwritten fails the
        // test.
        int32_t sx = -1, sy = -1;
        map->PixelToSquare(c.x, c.y, sx, sy);
        EXPECT_EQ(sx, c.wantX) << c.x << "," << c.y;
        EXPECT_EQ(sy, c.wantY) << c.x << "," << c.y;
    }
}

TEST_F(MapWindow, EdgeScrollDirectionsOfTheFivePixelBorder) {
    struct Case {
        int x, y, direction;
    };
    // The border covers 0 to 4 and 795 to 799 across, and 0 to 4 and 595 to 599 down. The pairs
    // 4/5, 794/795 and 594/595 stand on both sides of each limit, and the corners join two
    // directions.
    const Case cases[] = {
        {0, 0, Main::edUpLeft},    {799, 599, Main::edDownRight}, {799, 0, Main::edUpRight},
        {0, 599, Main::edDownLeft}, {4, 300, Main::edLeft},       {5, 300, Main::edNone},
        {794, 300, Main::edNone},  {795, 300, Main::edRight},     {400, 4, Main::edUp},
        {400, 5, Main::edNone},    {400, 594, Main::edNone},      {400, 595, Main::edDown},
    };
    for (const Case& c : cases) EXPECT_EQ(TMapWindow::EdgeScrollDirection(c.x, c.y), c.direction) << c.x << "," << c.y;
}

// What a left click on each kind of target does, with the cursor shown there,
// the path length and the command posted.
TEST_F(MapWindow, TargetsTheirCursorsAndTheCommandsAClickPosts) {
    struct Case {
        const char* what;
        const char* selected;  // label of the group side 1 commands
        int sx, sy;            // the square clicked
        int code;
        const char* target;  // label of the target object, "" none
        bool path;           // a path is shown
        // Only kind is compared in every row. The others count for a pckMove alone: w1 to w3
        // against words 1 to 3, join against byte 16 and enter against byte 17.
        int kind, w1, w2, w3, join, enter;
        const char* message;
    };
    // Three outcomes: a move is posted, a move is refused with a message (codes 6 to 8), or the
    // click is ignored without one (code 0). A move to a building or city leaves the square words
    // at 0 and sets enter, so there the target's ID alone names the goal.
    const Case cases[] = {
        {"empty square", "own", 5, 5, 1, "", true, 5, 5, 5, 0, 0, 0, ""},
        {"own group", "own", 4, 2, 2, "mate", true, 5, 4, 2, 0, 1, 0, ""},
        {"enemy group", "own", 10, 6, 3, "enemy", true, 5, 10, 6, 1, 0, 0, ""},
        {"group to meet", "own", 12, 2, 4, "talker", true, 5, 12, 2, 2, 0, 0, ""},
        {"building", "own", 10, 12, 5, "hut", true, 5, 0, 0, 0, 0, 1, ""},
        {"own city", "own", 2, 11, 5, "home", true, 5, 0, 0, 0, 0, 1, ""},
        {"walled corner", "own", 14, 14, 6, "", false, 0, 0, 0, 0, 0, 0, "Path blocked."},
        {"too many units", "own", 6, 2, 7, "full", false, 0, 0, 0, 0, 0, 0, "Can't merge, too many units in groups."},
        {"two heroes", "hero1", 4, 8, 8, "hero2", false, 0, 0, 0, 0, 0, 0,
         "Can't merge, there are heroes in both groups."},
        {"defended enemy city", "own", 6, 11, 9, "fort", true, 5, 0, 0, 0, 0, 1, ""},
        {"the group itself", "own", 2, 2, 0, "", false, 0, 0, 0, 0, 0, 0, ""},
        {"neutral group", "own", 8, 6, 0, "neutral", false, 0, 0, 0, 0, 0, 0, ""},
        {"allied group", "own", 8, 2, 0, "ally", false, 0, 0, 0, 0, 0, 0, ""},
    };
    // The objects section ends before [city]: insert the heroes there.
    std::string source = kMapSource;
    // Without "[city]" in the text find gives npos and insert throws, so a changed map source
    // fails here and not later in a puzzling row.
    source.insert(source.find("[city]"), "group 1 2 6 Knight label=hero1\ngroup 1 4 8 Knight label=hero2\n");
    Load(source);
    InstallCursors();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The table switches between "own" and "hero1", so selection and move range are set anew
        // for each row. The range must start from the square of the group now selected, or the
        // path would belong to another one.
        side().SelectObject(Object(c.selected));
        s->ComputeMoveRange(As<TGroup>(c.selected)->SquareX(), As<TGroup>(c.selected)->SquareY(), *As<TGroup>(c.selected));
        const POINT p = At(c.sx, c.sy);
        GameData::TMapObject* target = nullptr;
        int32_t sx = -1, sy = -1;
        EXPECT_EQ(map->EvaluateTarget(p.x, p.y, target, sx, sy), c.code);
        // An empty label means that no target may be reported, even where an object stands: the
        // neutral and allied groups give nullptr.
        EXPECT_EQ(target, *c.target ? Object(c.target) : nullptr);
        EXPECT_EQ(sx, c.sx);
        EXPECT_EQ(sy, c.sy);
        // Only whether there is a path is checked; the length itself goes into the failure
        // message.
        EXPECT_EQ(map->PathLength > 0, c.path) << map->PathLength;

        UpdateWith(p.x, p.y);
        EXPECT_EQ(map->Cursor, MainSprite(Main::TargetCursor(c.code)));
        EXPECT_EQ(std::string(map->Hint.c_str()), *c.target ? std::string(Object(c.target)->Name.c_str()) : "");

        // Emptied before the click so that the last message read below can only come from this
        // click.
        Main::Game->Messages->Clear();
        Click(DXWin::mbLeft, p);
        // Rows that expect kind 0 follow rows that post a move, so no command may stay behind from
        // the row before.
        const GameData::TPlayerCommand posted = Posted();
        EXPECT_EQ(posted.Kind(), c.kind);
        if (c.kind == GameData::pckMove) {
            EXPECT_EQ(posted.Words[1], c.w1);
            EXPECT_EQ(posted.Words[2], c.w2);
            EXPECT_EQ(posted.Words[3], c.w3);
            EXPECT_EQ(posted.Byte(16), c.join);
            EXPECT_EQ(posted.Byte(17), c.enter);
            // A plain walk (code 1) carries no object and has 0 here; every other move carries the
            // ID of its target.
            EXPECT_EQ(posted.Words[6], int32_t(target && c.code != 1 ? target->ID : 0));
            EXPECT_EQ(posted.Byte(28), 1);
            EXPECT_TRUE(map->ClickMarkerShown);
            // The marker stands at the middle of the clicked square whatever pixel was hit: column
            // 5 gives 5 * 40 + 20 = 220.
            EXPECT_EQ(map->ClickMarkerX, c.sx * 40 + 20);
            EXPECT_EQ(map->ClickMarkerY, c.sy * 40 + 20);
        }
        const std::vector<std::string> log = Log();
        EXPECT_EQ(log.empty() ? std::string() : log.back(), c.message);
        // A marker still running would let the ClickMarkerShown check of the next row pass without
        // a new one.
        map->StopClickMarker();
    }
}

TEST_F(MapWindow, ClicksLeftOfOrAboveASmallMapAreOutside) {
    Load(PlainMap(4, 4));
    map->ScrollTo(0, 0);  // origin (-410, -440): the map stands at (410, 440) on the screen
    GameData::TMapObject* target = nullptr;
    int32_t sx = -1, sy = -1;
    struct Case {
        int x, y, code;
    };
    // Pixel 409 is -1 on the map, and integer division makes -1 / 40 the valid column 0, so the
    // sign has to be tested before the division. The last point is (50, 20) on the map, square (1,
    // 0), and counts as a walk.
    for (const Case& c : {Case{409, 450, 0}, Case{420, 439, 0}, Case{380, 420, 0}, Case{460, 460, 1}}) {
        EXPECT_EQ(map->EvaluateTarget(c.x, c.y, target, sx, sy), c.code) << c.x << "," << c.y;
        EXPECT_EQ(map->EvaluateSelection(c.x, c.y, target), Main::scNothing);
    }
    // Checks the whole way of a click too, as a wrong square (0, 0) here could end in a posted
    // move.
    Click(DXWin::mbLeft, POINT{409, 450});
    EXPECT_EQ(Posted().Kind(), 0);
}

TEST_F(MapWindow, WithoutACommandGroupAClickSelects) {
    InstallCursors();
    // With nothing selected there is no command group, so clicks go through EvaluateSelection and
    // not EvaluateTarget.
    side().SelectObject(nullptr);
    struct Case {
        const char* label;
        int code;
        int kind;
        int cursor;
    };
    // Sides do not matter for selecting: an enemy group and an enemy city are picked just like a
    // neutral place, all with the same cursor.
    const Case cases[] = {
        {"enemy", Main::scGroup, GameData::pckSelect, 11},
        {"hut", Main::scLocation, GameData::pckSelect, 11},
        {"fort", Main::scLocation, GameData::pckSelect, 11},
        {"ruin", Main::scLocation, GameData::pckSelect, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const POINT p = At(Object(c.label));
        GameData::TMapObject* object = nullptr;
        EXPECT_EQ(map->EvaluateSelection(p.x, p.y, object), c.code);
        EXPECT_EQ(object, Object(c.label));
        UpdateWith(p.x, p.y);
        EXPECT_EQ(map->Cursor, MainSprite(c.cursor));
        EXPECT_EQ(std::string(map->Hint.c_str()), Object(c.label)->Name.c_str());
        Click(DXWin::mbLeft, p);
        EXPECT_EQ(Posted(), Command({c.kind, int32_t(Object(c.label)->ID)}));
    }
    // An empty square has nothing to select: the default cursor, an empty hint and no command.
    const POINT empty = At(5, 5);
    UpdateWith(empty.x, empty.y);
    EXPECT_EQ(map->Cursor, MainSprite(1));
    EXPECT_EQ(std::string(map->Hint.c_str()), "");
    Click(DXWin::mbLeft, empty);
    EXPECT_EQ(Posted().Kind(), 0);
}

TEST_F(MapWindow, AnOwnCitysVisitorsAreTheCommandGroup) {
    TCity* home = As<TCity>("home");
    // Entering and then leaving turns the group into the city's VisitingGroup and leaves the city
    // selected. The command group is then reached through the city, not through the selection
    // itself.
    home->EnterGroup(As<TGroup>("mate"));
    home->LeaveCity();
    ASSERT_EQ(side().SelectedObject, home);
    EXPECT_TRUE(map->IsCityMode());
    EXPECT_TRUE(map->HasCityVisitors());
    EXPECT_EQ(map->GetCommandGroup(), home->VisitingGroup.get());
    GameData::TMapObject* target = nullptr;
    int32_t sx = 0, sy = 0;
    const POINT city = At(2, 11);
    // The square of the selected city has a code of its own, and the click posts pckEnterCity with
    // the city's ID where other cities get a pckMove with the enter byte.
    EXPECT_EQ(map->EvaluateTarget(city.x, city.y, target, sx, sy), Main::tcEnterSelectedCity);
    Click(DXWin::mbLeft, city);
    EXPECT_EQ(Posted(), Command({GameData::pckEnterCity, int32_t(home->ID)}));
    // A walk out of the city starts from its entrance.
    const POINT out = At(2, 15);
    EXPECT_EQ(map->EvaluateTarget(out.x, out.y, target, sx, sy), Main::tcWalk);
    EXPECT_EQ(map->PathLength, 3);  // entrance (2, 13) included, then (2, 14), (2, 15)
    // Without visitors the city is selected, not commanded.
    home->StoreVisitingGroup();
    EXPECT_FALSE(map->HasCommandGroup());
    EXPECT_EQ(map->EvaluateSelection(city.x, city.y, target), Main::scEnterSelectedCity);
}

TEST_F(MapWindow, ACitysVisitorsSeeNoCastCursorAndClickNoCast) {
    // Visitors off the map cannot cast (the command would refuse with
    // "Cannot go there!"): the cursor says so and a click posts nothing.
    Main::TGame& game = *Main::Game;
    InstallCursors();
    TCity* home = As<TCity>("home");
    TGroup* mate = As<TGroup>("mate");
    GameData::TUnit* visitor = mate->Units[0];
    // The spell takes friends, the caster itself and anything else, so a refusal below cannot come
    // from its target flags, only from the caster being a visitor.
    const int32_t spell = LearnSpell(*visitor, GameData::stfFriends | GameData::stfSelf | GameData::stfAnything);
    home->EnterGroup(mate);
    home->LeaveCity();
    ASSERT_EQ(map->GetCommandGroup(), home->VisitingGroup.get());
    // The city itself, the square where "mate" stood before it entered, and a square next to the
    // city.
    for (const POINT at : {At(2, 11), At(4, 2), At(3, 12)}) {
        // Armed again in each round, so that no round depends on what the click before it did to
        // the spell.
        game.ArmedSpell = spell;
        game.CasterSlot = 0;
        UpdateWith(at.x, at.y);
        EXPECT_EQ(map->Cursor, MainSprite(4)) << at.x << "," << at.y;
        Click(DXWin::mbLeft, at);
        EXPECT_EQ(Posted().Kind(), 0) << at.x << "," << at.y;
    }
}

TEST_F(MapWindow, ClicksThatPostNothing) {
    // In the border: the view scrolls, nothing is posted.
    Click(DXWin::mbLeft, POINT{2, 300});
    EXPECT_EQ(Posted().Kind(), 0);
    // While the side waits for a command's result a click only stops a walk.
    TGroup* own = As<TGroup>("own");
    // Posting and then taking the command leaves the result at crPending, the state in which the
    // side waits.
    side().PostCommand(false, Command({GameData::pckEndTurn}));
    side().TakeCommand();
    ASSERT_EQ(side().GetResult(), GameData::crPending);
    own->MoveTo(6, 6, true, 0);
    // A walk has to be under way for the click to stop it; the assertion below makes sure that the
    // phase is not gpStop from the start.
    own->AnimState = GameData::gasStepping;
    ASSERT_NE(own->Phase, GameData::gpStop);
    Click(DXWin::mbLeft, At(5, 5));
    EXPECT_FALSE(side().HasCommand());
    EXPECT_EQ(own->Phase, GameData::gpStop);
    // The waiting and the stepping are ended first, or they would block the next clicks and hide
    // what is tested there.
    side().SetResult(GameData::crDone);
    own->AnimState = GameData::gasIdle;
    // Another side's turn, and a camera move under way.
    s->PlayerOnTurn = 2;
    Click(DXWin::mbLeft, At(5, 5));
    // Side 1 is put back on turn before the camera starts, so that the camera move is the only
    // thing left to hold the second click back.
    s->PlayerOnTurn = 1;
    // Ten frames and no StepScroll before the click, so the move is surely still running.
    map->CenterOn(400, 400, 10, false);
    Click(DXWin::mbLeft, At(5, 5));
    // One check serves both clicks, since a command posted by either would still be waiting here.
    EXPECT_FALSE(side().HasCommand());
}

TEST_F(MapWindow, RightClickDisarmsThenDeselects) {
    Main::TGame& game = *Main::Game;
    // The right button undoes one thing at a time: the first click takes only the armed spell and
    // its slot and posts nothing, the second posts a select of ID 0, and with nothing selected a
    // third has no effect.
    game.ArmedSpell = 5;
    game.CasterSlot = 1;
    Click(DXWin::mbRight, At(5, 5));
    EXPECT_EQ(game.ArmedSpell, 0);
    EXPECT_EQ(game.CasterSlot, 0);
    EXPECT_EQ(Posted().Kind(), 0);
    Click(DXWin::mbRight, At(5, 5));
    EXPECT_EQ(Posted(), Command({GameData::pckSelect, 0}));
    // The deselect was only posted and not carried out, so the test drops the selection itself.
    side().SelectObject(nullptr);
    Click(DXWin::mbRight, At(5, 5));
    EXPECT_EQ(Posted().Kind(), 0);
}

TEST_F(MapWindow, KeysInRecordOrder) {
    Main::TGame& game = *Main::Game;
    struct Case {
        int32_t key;
        DXWin::TDXShiftState shift;
        const char* call;  // "" none
    };
    // The last two rows show that the modifiers must match exactly: Ctrl+T and Shift+Q call
    // nothing.
    const Case cases[] = {
        {'Q', 0, "OpenSpellBook 0"}, {'W', 0, "OpenSpellBook 1"}, {'E', 0, "OpenSpellBook 2"},
        {VK_RETURN, 0, "EndTurn"},    {0x67, 0, "EndTurn"},        {0x6A, 0, "NextGroup"},
        {0x6B, 0, "NextGroupWithAP"}, {'C', 0, "Pedia"},           {'D', 0, "OpenDiary"},
        {'T', 0, "DeployPack"},       {'T', DXWin::ssCtrl, ""},    {'Q', DXWin::ssShift, ""},
    };
    for (const Case& c : cases) {
        // Cleared for each key, so the comparison also catches a key that makes two calls.
        calls.clear();
        // Key returns what is left of the key: 0 when the window used it, the key itself when it
        // passed it on.
        const int32_t left = Key(c.key, c.shift);
        if (*c.call) {
            EXPECT_EQ(calls, TCalls{c.call}) << c.key;
            EXPECT_EQ(left, 0);
        } else {
            EXPECT_TRUE(calls.empty()) << c.key;
            EXPECT_EQ(left, c.key);
        }
    }
    // Arrows scroll by a square; not with Shift.
    s->SetViewOrigin(40, 40);
    Key(VK_LEFT);
    Key(VK_UP);
    EXPECT_EQ(s->ViewOriginX, 0);
    EXPECT_EQ(s->ViewOriginY, 0);
    Key(VK_RIGHT);
    Key(VK_DOWN);
    Key(VK_DOWN, DXWin::ssShift);
    EXPECT_EQ(s->ViewOriginX, 40);
    EXPECT_EQ(s->ViewOriginY, 40);
    // While busy, or for a computer side, keys stay unused.
    side().PostCommand(false, Command({GameData::pckEndTurn}));
    EXPECT_EQ(Key(VK_RETURN), VK_RETURN);
    side().TakeCommand();
    // Finishes the command, so that after this only the side on turn can refuse the key.
    side().SetResult(GameData::crDone);
    s->PlayerOnTurn = 2;
    EXPECT_EQ(Key(VK_RETURN), VK_RETURN);
    s->PlayerOnTurn = 1;
    // The last row of the table left the list empty, so this covers the arrow keys as well as both
    // refused Returns.
    EXPECT_TRUE(calls.empty());
    // Escape, F6 and F7 leave for the menu's main, save and load pages.
    new Main::TMainMenu(Main::WindowSystem);
    const std::pair<int32_t, uint8_t> menuKeys[] = {
        {VK_ESCAPE, Main::mpMain}, {VK_F6, Main::mpSave}, {VK_F7, Main::mpLoad}};
    for (const auto& [key, page] : menuKeys) {
        // Hidden and active again before each key, so the visible menu and the cleared Active must
        // come from this key.
        Main::MainMenu->Hide();
        game.Active = 1;
        EXPECT_EQ(Key(key), 0);
        EXPECT_EQ(game.Active, 0) << key;
        EXPECT_TRUE(Main::MainMenu->IsVisible()) << key;
        EXPECT_EQ(Main::MainMenu->Page(), page) << key;
    }
}

TEST_F(MapWindow, OnAMachineWaitingInANetworkGameTheMenuKeyAloneOpensTheMenuAndTheWorldStays) {
    // Side 2 is on turn and not played here; the city screen it has open
    // (its screen not shown on this machine) is part of the world.
    Main::TGame& game = *Main::Game;
    new Main::TMainMenu(Main::WindowSystem);
    constexpr int32_t kNum5 = 0x65;
    struct Case {
        const char* what;
        uint8_t gameType;
        uint8_t controller;  // of side 2
        int32_t depth;       // commands under way with nested loops
        int32_t key;
        bool opens;
    };
    // The menu opens when three things hold: a network game type, depth 0 and Esc or Num5. The
    // rows that refuse each break one of them. The third row shows that the controller of side 2
    // makes no difference, so it is the single-player type that refuses on a computer's turn
    // alone.
    const Case cases[] = {
        {"Esc, a joined player waits", Main::gtNetworkPlayer, GameData::pcRemoteHuman, 0, VK_ESCAPE, true},
        {"Num5, a joined player waits", Main::gtNetworkPlayer, GameData::pcRemoteHuman, 0, kNum5, true},
        {"Esc, the host waits on its computer", Main::gtNetworkPlayer, GameData::pcComputer, 0, VK_ESCAPE, true},
        {"Esc, a spectator", Main::gtNetworkSpectator, GameData::pcRemoteHuman, 0, VK_ESCAPE, true},
        {"Esc inside a fight or a page of the turn", Main::gtNetworkPlayer, GameData::pcRemoteHuman, 1, VK_ESCAPE, false},
        {"Esc on a computer's turn alone", Main::gtSinglePlayer, GameData::pcComputer, 0, VK_ESCAPE, false},
        {"F6 (no save page while waiting)", Main::gtNetworkPlayer, GameData::pcRemoteHuman, 0, VK_F6, false},
        {"F7", Main::gtNetworkPlayer, GameData::pcRemoteHuman, 0, VK_F7, false},
        {"the end-turn key", Main::gtNetworkPlayer, GameData::pcRemoteHuman, 0, VK_RETURN, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Main::MainMenu->Hide();
        game.Active = 1;
        game.GameType = c.gameType;
        game.CommandDepth = c.depth;
        // side() follows PlayerOnTurn, so the turn is passed to side 2 before its controller is
        // set.
        s->PlayerOnTurn = 2;
        side().Controller = c.controller;
        s->CityScreenOpen = 1;
        calls.clear();
        const int32_t left = Key(c.key);
        EXPECT_EQ(Main::MainMenu->IsVisible(), c.opens);
        EXPECT_EQ(game.Active, c.opens ? 0 : 1);
        EXPECT_EQ(left, c.opens ? 0 : c.key);
        EXPECT_TRUE(calls.empty());
        EXPECT_EQ(Posted().Kind(), 0);
        // The page counts only where the menu opened; it has to be the main one.
        EXPECT_TRUE(!c.opens || Main::MainMenu->Page() == Main::mpMain);
        // The city screen belongs to the side on turn, so opening the menu here must not close it.
        EXPECT_EQ(s->CityScreenOpen, 1);
    }
    game.CommandDepth = 0;
    game.GameType = Main::gtSinglePlayer;
    s->CityScreenOpen = 0;
    // Still reaches side 2, so it has to come before the turn goes back to side 1.
    side().Controller = GameData::pcComputer;
    s->PlayerOnTurn = 1;
}

TEST_F(MapWindow, HeroKeysSelectTheFirstHeroStandingInAGroupOfTheSide) {
    // Key "9" belongs to heroes 509, 512 and 515 in that order: 509 stands in
    // no group, 512 in the side's group "mate".
    std::string source = maptest::kMapSource;
    const std::string mate = "group 1 4 2 Wolf label=mate\n";
    ASSERT_NE(source.find(mate), std::string::npos);
    // The first 16 characters are "group 1 4 2 Wolf". The line becomes "group 1 4 2 Wolf
    // Knight!512 label=mate", followed by a line that puts Knight 509 into the scenario without a
    // group.
    source.replace(source.find(mate), mate.size(), mate.substr(0, 16) + " Knight!512" + mate.substr(16) + "loose Knight!509\n");
    Load(source);
    GameData::TUnit* h509 = s->FindUnitById(509);
    ASSERT_TRUE(h509 && h509->GetGroup() == nullptr);
    ASSERT_EQ(s->FindUnitById(512)->GetGroup(), Object("mate"));
    EXPECT_EQ(Key('9'), 0);
    EXPECT_EQ(Posted(), Command({GameData::pckSelect, int32_t(Object("mate")->ID)}));
    // In another side's group 509 is passed over too.
    As<TGroup>("enemy")->AddUnit(h509, false, false, false);
    Key('9');
    EXPECT_EQ(Posted(), Command({GameData::pckSelect, int32_t(Object("mate")->ID)}));
    // 509 in a group of the side comes first.
    As<TGroup>("enemy")->RemoveUnitByPointer(h509, false, false);
    // One unit leaves "full" first, so the hero takes its place and the group does not grow past
    // its former size.
    As<TGroup>("full")->RemoveUnit(1, true, false);
    As<TGroup>("full")->AddUnit(h509, false, false, false);
    Key('9');
    EXPECT_EQ(Posted(), Command({GameData::pckSelect, int32_t(Object("full")->ID)}));
    // 509 standing in the selected city after LEAVE: the city stays selected
    // and its visitors whole (a select would store them into the city).
    TCity* home = As<TCity>("home");
    home->EnterGroup(As<TGroup>("full"));
    home->LeaveCity();
    ASSERT_EQ(side().SelectedObject, home);
    const int32_t visitors = home->VisitingGroup->GetUnitCount();
    // The key counts as used although it posts nothing, so it is not handed on.
    EXPECT_EQ(Key('9'), 0);
    EXPECT_EQ(Posted().Kind(), 0);
    EXPECT_EQ(side().SelectedObject, home);
    EXPECT_EQ(h509->GetGroup(), home->VisitingGroup.get());
    EXPECT_EQ(home->VisitingGroup->GetUnitCount(), visitors);
    home->StoreVisitingGroup();
    // No hero for "1": nothing; and none in a network game.
    EXPECT_EQ(Key('1'), 0);
    EXPECT_EQ(Posted().Kind(), 0);
    // Knight 512 still stands in "mate", so the key would have a hero to select; only the game
    // type keeps it from posting.
    Main::Game->GameType = Main::gtNetworkPlayer;
    Key('9');
    EXPECT_EQ(Posted().Kind(), 0);
    // The game object is global, so the type is put back for what runs next.
    Main::Game->GameType = Main::gtSinglePlayer;
}

TEST_F(MapWindow, DragScrollsByATenthAndTheFullOffsetAndPinsThePointer) {
    s->SetViewOrigin(100, 0);
    Load(PlainMap(64, 64));
    // Set after Load, for the scenario now shown. On 64 squares the bounds are 1990 and 1960, so
    // (100, 100) is far from any limit that could cut the drag short.
    s->SetViewOrigin(100, 100);
    // The held button is separate from the click: the click starts the drag, and each update looks
    // at the button to see whether it goes on.
    PressMiddle(true);
    Click(DXWin::mbMiddle, POINT{300, 300});
    ASSERT_TRUE(map->Dragging);
    EXPECT_EQ(map->DragAnchorX, 300);
    UpdateWith(330, 310);  // x: 30 / 10 + 30; y: 10 is within the dead zone, then the full 10
    EXPECT_EQ(s->ViewOriginX, 133);
    EXPECT_EQ(s->ViewOriginY, 110);
    EXPECT_EQ(Main::WindowSystem->ForcedCursor, MainSprite(0));
    POINT pointer;
    GetCursorPos(pointer);
    // The pointer is put back on the anchor after each step, so the next update measures only new
    // movement and the drag is not stopped by the screen's edge.
    EXPECT_EQ(pointer.x, 300);
    EXPECT_EQ(pointer.y, 300);
    // No clicks and no edge scrolling while dragging.
    Click(DXWin::mbLeft, At(20, 20));
    EXPECT_EQ(Posted().Kind(), 0);
    // With the pointer on the anchor the offset is 0 and the view rests.
    UpdateWith(300, 300);
    EXPECT_EQ(s->ViewOriginX, 133);
    // The button's release ends it.
    PressMiddle(false);
    UpdateWith(300, 300);
    EXPECT_FALSE(map->Dragging);
    EXPECT_FALSE(Main::WindowSystem->OnDrawCursor);
}

TEST_F(MapWindow, EdgeScrollingStopsUnderAWindowAtTheCentre) {
    Load(PlainMap(64, 64));
    s->SetViewOrigin(100, 100);
    UpdateWith(0, 0);
    // Each update moves the view by 5 pixels per direction: the corner takes both axes from 100 to
    // 95, and the right edge then takes x back to 100.
    EXPECT_EQ(s->ViewOriginX, 95);
    EXPECT_EQ(s->ViewOriginY, 95);
    EXPECT_EQ(map->EdgeDirection, Main::edUpLeft);
    UpdateWith(799, 300);
    EXPECT_EQ(s->ViewOriginX, 100);
    auto* dialog = new DXWin::TDXWindow(Main::WindowSystem, 0, 0);
    // Covers 300 to 500 across and 200 to 400 down, and so the centre (400, 300), but not the
    // pointer at the edge. Without it the next update would bring x to 105.
    dialog->SetPosition(300, 200);
    dialog->SetSize(200, 200);
    dialog->Show();
    UpdateWith(799, 300);
    EXPECT_EQ(s->ViewOriginX, 100);
    // Removed so that the edge works again for the cursor check below.
    delete dialog;
    // Leaving for the menu takes the edge's forced cursor along.
    InstallCursors();
    UpdateWith(0, 300);
    ASSERT_EQ(Main::WindowSystem->ForcedCursor, MainSprite(Main::EdgeCursor(Main::edLeft)));
    map->Hide();
    EXPECT_EQ(Main::WindowSystem->ForcedCursor, nullptr);
}

TEST_F(MapWindow, TheHintOfAnObjectOnANeverSeenSquareIsEmpty) {
    const POINT enemy = At(Object("enemy"));
    // An object without a name would give an empty hint anyway and make the last check worthless.
    ASSERT_FALSE(Object("enemy")->Name.empty());
    UpdateWith(enemy.x, enemy.y);
    EXPECT_EQ(std::string(map->Hint.c_str()), Object("enemy")->Name.c_str());
    // Only the fog of this one square changes between the two updates, so it alone explains the
    // lost hint.
    s->ViewingPlayer->Fog->SetState(Object("enemy")->SquareX(), Object("enemy")->SquareY(), 0);
    UpdateWith(enemy.x, enemy.y);
    EXPECT_EQ(std::string(map->Hint.c_str()), "");
}

TEST_F(MapWindow, ACameraMoveGivesItsResultOneUpdateAfterItsFrames) {
    side().PostCommand(false, Command({GameData::pckSelect}));
    side().TakeCommand();
    // Two frames, and the last argument lets the end of the move set the side's result.
    map->CenterOn(1000, 1000, 2, true);
    EXPECT_TRUE(map->CameraMovePending);
    for (int tick = 0; tick < 2; ++tick) {
        UpdateWith(400, 300);
        EXPECT_EQ(side().GetResult(), GameData::crPending) << tick;
        // The test steps the scroll itself. After the second step the move is over, but the result
        // stays pending until the next update notices it.
        s->StepScroll();
    }
    UpdateWith(400, 300);
    EXPECT_EQ(side().GetResult(), GameData::crDone);
    EXPECT_FALSE(map->CameraMovePending);
    // A scenario change drops a move under way.
    map->CenterOn(0, 0, 5, true);
    // Even the same scenario set again drops the move, together with its promise to set a result.
    map->SetScenario(s);
    EXPECT_FALSE(map->CameraMovePending);
    EXPECT_FALSE(map->CameraMoveSetsResult);
}

TEST_F(MapWindow, TheViewFollowsTheSelectedGroupOfASideThatPlaysElsewhere) {
    Load(PlainMap(64, 64));
    s->PlayerOnTurn = 2;
    auto* red = new TGroup(s);
    red->Owner = 2;
    // The middle of square (30, 20), at (1220, 820). The view centres on it less the 145 pixels at
    // the side: 1220 - 327 = 893 across and 820 - 300 = 520 down.
    red->X = 40 * 30 + 20;
    red->Y = 40 * 20 + 20;
    s->AddMapObject(red);
    s->GetPlayer(2)->SelectObject(red);
    InstallCursors();
    UpdateWith(400, 300);
    EXPECT_EQ(s->ViewOriginX, red->X - (800 - 145) / 2);
    EXPECT_EQ(s->ViewOriginY, red->Y - 300);
    EXPECT_EQ(Main::WindowSystem->ForcedCursor, MainSprite(10));
    // A fight takes the forced cursor away although side 2 is still on turn.
    s->FightInProgress = 1;
    UpdateWith(400, 300);
    EXPECT_EQ(Main::WindowSystem->ForcedCursor, nullptr);
}

TEST_F(MapWindow, TheClickMarkerRunsThroughItsFramesOnce) {
    InstallCursors();
    // The point is moved to the middle of its square: 105 / 40 is column 2, so 2 * 40 + 20 = 100,
    // and 77 / 40 is row 1, so 60.
    map->StartClickMarker(105, 77);
    EXPECT_EQ(map->ClickMarkerX, 100);
    EXPECT_EQ(map->ClickMarkerY, 60);
    const int frames = MainSprite(12)->GetAnimationLength();
    ASSERT_EQ(frames, 4);
    // Frames advance by the update counter, so it starts at 0 to make the number of updates exact.
    app.UpdateCount = 0;
    int updates = 0;
    // The limit of 100 ends the loop if the marker never stops; the count below then fails.
    while (map->ClickMarkerShown && updates < 100) {
        UpdateWith(400, 300);
        ++updates;
    }
    EXPECT_EQ(updates, 4 * 5);  // one frame every fifth update
}

TEST_F(MapWindow, ASpellIsCastWhereClickedAndASelfSpellAtOnceAlsoOffScreen) {
    Main::TGame& game = *Main::Game;
    TGroup* own = As<TGroup>("own");
    InstallCursors();
    struct Case {
        int spell;
        int flags;
    };
    // Spell 1 for friends, within LEVEL + 2 squares.
    GameData::TUnit* caster = own->Units[1];
    // Mana is set in both the base and the effective values, so that its cost cannot be the reason
    // for a refusal.
    caster->Base.MANA = caster->Effective.MANA = 100;
    const int32_t spell = LearnSpell(*caster, GameData::stfFriends);
    game.ArmedSpell = spell;
    game.CasterSlot = 1;
    const POINT mate = At(Object("mate"));
    UpdateWith(mate.x, mate.y);
    EXPECT_EQ(map->Cursor, MainSprite(5));
    const POINT empty = At(3, 3);
    UpdateWith(empty.x, empty.y);
    EXPECT_EQ(map->Cursor, MainSprite(4));
    Click(DXWin::mbLeft, empty);
    EXPECT_EQ(Posted().Kind(), 0);
    // A click on a wrong target keeps the spell armed, so the player can click again; only the
    // cast below disarms it.
    EXPECT_EQ(game.ArmedSpell, spell);
    Click(DXWin::mbLeft, mate);
    EXPECT_EQ(Posted(), Command({GameData::pckCastSpell, int32_t(caster->ID), spell, 4, 2}));
    EXPECT_EQ(game.ArmedSpell, 0);
    EXPECT_TRUE(map->ClickMarkerShown);

    // The caster gone from its slot: no cast, the spell disarmed.
    game.ArmedSpell = spell;
    game.CasterSlot = 2;
    // No click is needed here: the update itself finds the empty slot and drops the spell.
    UpdateWith(400, 300);
    EXPECT_EQ(Posted().Kind(), 0);
    EXPECT_EQ(game.ArmedSpell, 0);
}

TEST_F(MapWindow, ASelfSpellIsCastOneUpdateAfterArmingAlsoOffScreen) {
    Main::TGame& game = *Main::Game;
    Load(PlainMap(64, 64));
    TGroup* own = As<TGroup>("own");  // on square (0, 0)
    GameData::TUnit* caster = own->Units[0];
    const int32_t spell = LearnSpell(*caster, GameData::stfSelf);
    for (int origin : {0, 400}) {
        // The group stands at (20, 20) on the map, in view from origin 0 and out of view from
        // origin 400.
        s->SetViewOrigin(origin, origin);
        EXPECT_EQ(map->IsPointInView(own->X, own->Y), origin == 0);
        game.ArmedSpell = spell;
        game.CasterSlot = 0;
        UpdateWith(400, 300);
        // The square is the caster's own, (0, 0), not the one under the pointer, which from origin
        // 0 would be (10, 7).
        EXPECT_EQ(Posted(), Command({GameData::pckCastSpell, int32_t(caster->ID), spell, 0, 0})) << origin;
        EXPECT_EQ(game.ArmedSpell, 0);
    }
}

}  // namespace
