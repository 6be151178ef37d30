// The transfer window over the test campaign: the grids' layout by offer and
// cap, every way of moving a unit (and the ways that move nothing) with the
// lists afterwards, the unit sheet, "DONE", the resources given back, and
// the whole transfer at the start of the third mission.
#include <gtest/gtest.h>

#include <memory>

#include "tests/ui/game/PortraitFixture.h"
#include "ui/game/Buttons.h"
#include "ui/game/TransferWindow.h"
#include "world/Transfer.h"

namespace {

using namespace portraittest;
using GameData::TUnit;
using Main::TTransferWindow;

// Tests call Fill, then Open, then act with the mouse. The order matters because the window works
// out its cells from the transfer's lists and the scenario's limit when it is built.
struct Transfer : PortraitFixture {
    void SetUp() override {
        PortraitFixture::SetUp();
        Load(3);
        Main::MainMenu->Hide();
    }
    // A transfer of `offered` wolves and `required` chosen knights.
    void Fill(int offered, int required) {
        transfer.Clear();
        // The first `offered` units are wolves W0, W1 and so on in Offered, the rest are knights
        // R0, R1 and so on in Chosen, marked as required. Fill(4, 1) gives W0 to W3 and R0, with
        // IDs 5000 to 5004 that are unique across both lists.
        for (int i = 0; i < offered + required; ++i) {
            auto* unit = new TUnit;
            const int32_t id = i < offered ? worldtest::kWolf : worldtest::kKnight;
            unit->InitFromPrototype(&Data2::GlobalData->UnitPrototypes[Data2::GlobalData->IndexOfUnitPrototype(id)]);
            unit->Name = (i < offered ? "W" : "R") + std::to_string(i < offered ? i : i - offered);
            unit->ID = uint32_t(5000 + i);
            unit->Required = i >= offered;
            (i < offered ? transfer.Offered : transfer.Chosen).Add(unit);
        }
    }
    // The limit is set first because the constructor reads it. When a window is already open, the
    // new one is built before the old one is released, so a test that counts held resources must
    // reset `window` itself beforehand.
    TTransferWindow* Open(int32_t cap) {
        game().Scenario->TransferLimit = cap;
        window = std::make_unique<TTransferWindow>(Main::WindowSystem, game().Scenario.get(), &transfer);
        // Stands in for the unit sheet: the name is recorded and nothing opens over the transfer
        // window.
        window->ShowUnitSheet = [this](TUnit* unit) { sheets.push_back(unit->Name); };
        window->Show();
        Main::WindowSystem->ActivateWindow(window.get());
        return window.get();
    }
    // Keeps the list's order, so comparing the result also checks where a returning unit is put.
    static std::string Names(const Data::TDataList<TUnit>& list) {
        std::string out;
        for (int32_t i = 0; i < list.Count(); ++i) out += (i ? " " : "") + list[i]->Name;
        return out;
    }
    // The middle of a cell of the Available (grid 0) or Transferred grid.
    static POINT Cell(int grid, int row, int column) {
        // Cells are 103 x 132 pixels, starting at x 55 or 430 and y 125. Cell(1, 1, 0) is (430 +
        // 49, 125 + 132 + 51) = (479, 308).
        return POINT{(grid ? 430 : 55) + column * 103 + 49, 125 + row * 132 + 51};
    }
    void TearDown() override {
        // The window points at `transfer`, so it goes before the lists are emptied, and both go
        // before the base fixture takes its data down.
        window.reset();
        transfer.Clear();
        PortraitFixture::TearDown();
    }
    GameData::TTransfer transfer;
    std::unique_ptr<TTransferWindow> window;
    std::vector<std::string> sheets;
};

// Available needs a cell for each offered unit and each chosen one that may return. Transferred
// needs the larger of the cap and the required units. Cells fill rows of three with at least three
// rows shown, so 10 cells make 4 rows, and the bar appears once there are more than 3.
TEST_F(Transfer, GridsHoldTheCellsTheirListsCanHold) {
    struct Case {
        int offered, required, cap;
        int availableCells, availableRows, transferredCells, transferredRows;
        bool availableBar, transferredBar;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 3, 0, 3, false, false},   {9, 0, 4, 9, 3, 4, 3, false, false},
        {10, 0, 9, 10, 4, 9, 3, true, false},  {10, 0, 10, 10, 4, 10, 4, true, true},
        {2, 5, 1, 2, 3, 5, 3, false, false},   // more required units than the cap: every one shows
        {3, 11, 0, 3, 3, 11, 4, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.offered) + " offered, " + std::to_string(c.required) + " required, cap " +
                     std::to_string(c.cap));
        Fill(c.offered, c.required);
        Open(c.cap);
        EXPECT_EQ(window->AvailableCells, c.availableCells);
        EXPECT_EQ(window->TransferredCells, c.transferredCells);
        EXPECT_EQ(window->Available->Rows, c.availableRows);
        EXPECT_EQ(window->Transferred->Rows, c.transferredRows);
        EXPECT_EQ(window->AvailableBar->IsVisible(), c.availableBar);
        EXPECT_EQ(window->TransferredBar->IsVisible(), c.transferredBar);
        // The grid's size on the display stays 3 * 103 by 3 * 132 however many rows it holds;
        // further rows are reached through the bar.
        EXPECT_EQ(window->Available->Width, 309);
        EXPECT_EQ(window->Available->Height, 396);
        if (c.availableBar) {
            // The bar counts rows scrolled past, so 4 rows with 3 in view give a Max of 1.
            EXPECT_EQ(window->AvailableBar->Max, c.availableRows - 3);
            EXPECT_EQ(window->AvailableBar->X, 55 + 309 - 1);
            EXPECT_EQ(window->AvailableBar->Y, 125 + 8);
            EXPECT_EQ(window->AvailableBar->Height, 382);
        }
    }
    // A chosen unit that may go back has a cell in Available when it returns.
    Fill(9, 0);
    Open(4);
    // Index 0 each time, since a selected unit leaves Offered and the next one moves up to the
    // front.
    for (int i = 0; i < 4; ++i) transfer.SelectUnit(transfer.Offered[0]);
    // Built anew so that the cells are counted from lists already changed: 5 still offered and 4
    // chosen that may go back make 9.
    window.reset();
    Open(4);
    EXPECT_EQ(window->AvailableCells, 9);
    // The target is the ninth cell, which is empty with 5 units offered. It must still accept the
    // drop, which brings the count to 6.
    const POINT from = Cell(1, 0, 0), to = Cell(0, 2, 2);
    Drag(from.x, from.y, to.x, to.y);
    EXPECT_EQ(transfer.Offered.Count(), 6);
}

TEST_F(Transfer, MovesByDragAndDoubleClick) {
    // With Fill(4, 1), t0 holds the required R0 and t1 is the next free cell. t2 is the fourth
    // cell of Transferred, one past a cap of 3.
    const POINT a0 = Cell(0, 0, 0), a1 = Cell(0, 0, 1), t0 = Cell(1, 0, 0), t1 = Cell(1, 0, 1), t2 = Cell(1, 1, 0);
    struct Case {
        const char* what;
        int cap;
        std::function<void()> act;
        std::string offered, chosen;
    };
    // When a unit leaves, the others close up, so a second gesture at a0 takes W1. A unit that
    // returns goes to the end of Offered, hence "W1 W2 W3 W0". The required unit counts towards
    // the cap: at 2, R0 and W0 fill it and W1 stays.
    const Case cases[] = {
        {"drag to Transferred", 3, [&] { Drag(a1.x, a1.y, t1.x, t1.y); }, "W0 W2 W3", "R0 W1"},
        {"double click in Available", 3, [&] { DoubleClick(a0.x, a0.y); }, "W1 W2 W3", "R0 W0"},
        {"drag back", 3, [&] { DoubleClick(a0.x, a0.y); Drag(t1.x, t1.y, a1.x, a1.y); }, "W1 W2 W3 W0", "R0"},
        {"double click in Transferred", 3, [&] { DoubleClick(a0.x, a0.y); DoubleClick(t1.x, t1.y); }, "W1 W2 W3 W0", "R0"},
        {"cap reached: drag", 2, [&] { DoubleClick(a0.x, a0.y); Drag(a0.x, a0.y, t1.x, t1.y); }, "W1 W2 W3", "R0 W0"},
        {"cap reached: double click", 2, [&] { DoubleClick(a0.x, a0.y); DoubleClick(a0.x, a0.y); }, "W1 W2 W3", "R0 W0"},
        {"required unit: drag", 3, [&] { Drag(t0.x, t0.y, a0.x, a0.y); }, "W0 W1 W2 W3", "R0"},
        {"required unit: double click", 3, [&] { DoubleClick(t0.x, t0.y); }, "W0 W1 W2 W3", "R0"},
        {"into the gap", 3, [&] { Drag(a0.x, a0.y, 430 + 95, t0.y); }, "W0 W1 W2 W3", "R0"},
        {"onto its own grid", 3, [&] { Drag(a0.x, a0.y, a1.x, a1.y); }, "W0 W1 W2 W3", "R0"},
        {"past the cells of the cap", 3, [&] { Drag(a0.x, a0.y, t2.x, t2.y); }, "W0 W1 W2 W3", "R0"},
        {"outside both grids", 3, [&] { Drag(a0.x, a0.y, 400, 580); }, "W0 W1 W2 W3", "R0"},
        {"pressed and moved 5 pixels", 3,
         [&] {
             // Each axis stays one pixel short of the 6-pixel move that starts a drag in the test
             // of the dragged face.
             Press(a0.x, a0.y);
             Mouse(WM_MOUSEMOVE, a0.x + 5, a0.y - 5, MK_LBUTTON);
             Release(a0.x + 5, a0.y - 5);
         },
         "W0 W1 W2 W3", "R0"},
        {"an empty cell", 3, [&] { Drag(Cell(0, 2, 2).x, Cell(0, 2, 2).y, t1.x, t1.y); }, "W0 W1 W2 W3", "R0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fill(4, 1);
        Open(c.cap);
        c.act();
        EXPECT_EQ(Names(transfer.Offered), c.offered);
        EXPECT_EQ(Names(transfer.Chosen), c.chosen);
        // Checked after each case, also those that move nothing: a refused drop has to end the
        // drag as fully as a successful one, or the next press would start from a stale state.
        EXPECT_FALSE(window->DragArmed());
        EXPECT_FALSE(window->Dragging());
        EXPECT_FALSE(Main::WindowSystem->OnDrawCursor) << "the dragged face is let go";
    }
}

// While a unit is dragged its face is drawn at the pointer, keeping the point where it was
// grabbed, and its own cell is left empty. The lists don't change before the release.
TEST_F(Transfer, TheDraggedFaceFollowsThePointerAndItsCellIsEmpty) {
    Fill(2, 0);
    Open(2);
    std::unique_ptr<Gfx::TSprite> sprite = worldtest::SolidSprite(80, 80, {0x00E000});
    Gfx::TSprite* face = sprite.get();
    transfer.Offered[0]->Portrait = face;
    const POINT a0 = Cell(0, 0, 0);
    Press(a0.x, a0.y);
    // Six pixels to the side are enough to turn the press into a drag.
    Mouse(WM_MOUSEMOVE, a0.x + 6, a0.y, MK_LBUTTON);
    EXPECT_TRUE(window->Dragging());
    Mouse(WM_MOUSEMOVE, 600, 400, MK_LBUTTON);
    Main::WindowSystem->Draw(Back());
    const std::vector<uint16_t> p = Pixels();
    auto at = [&](int x, int y) { return p[size_t(y) * 800 + size_t(x)]; };
    const uint16_t green = uint16_t(ColorTo565(0x00E000));
    // Grabbed at the cell's middle: the face spans 40 pixels around the pointer.
    EXPECT_EQ(at(561, 361), green);
    // With the pointer at (600, 400) the 80-pixel face covers 560 to 639 across and 360 to 439
    // down. The points at 561 and 638 lie just inside, the one at 559 just outside.
    EXPECT_EQ(at(638, 438), green);
    EXPECT_NE(at(559, 359), green);
    EXPECT_NE(at(a0.x, a0.y), green) << "its cell is drawn empty";
    // The point lies in the eighth cell of Transferred, beyond the cap of 2, so nothing moves and
    // Offered[0] is still the unit that was given the portrait.
    Release(600, 400);
    // The sprite is a local of this test while the unit lives on until TearDown, so the pointer is
    // taken back first.
    transfer.Offered[0]->Portrait = nullptr;
}

TEST_F(Transfer, ARightClickOpensTheSheetAndDoneEndsWithOne) {
    Fill(2, 1);
    Open(3);
    const POINT t0 = Cell(1, 0, 0), a1 = Cell(0, 0, 1);
    // The press opens the sheet and the release adds nothing, as the single "R0" in the record
    // shows. A required unit can't be moved but can be looked at.
    Mouse(WM_RBUTTONDOWN, t0.x, t0.y, MK_RBUTTON);
    Mouse(WM_RBUTTONUP, t0.x, t0.y);
    Mouse(WM_RBUTTONDOWN, a1.x, a1.y, MK_RBUTTON);
    Mouse(WM_RBUTTONDOWN, Cell(0, 1, 1).x, Cell(0, 1, 1).y, MK_RBUTTON);  // no unit there
    EXPECT_EQ(sheets, (std::vector<std::string>{"R0", "W1"}));
    // The sheet leaves the window usable: W1, whose sheet was just opened, can still be moved.
    DoubleClick(a1.x, a1.y);
    EXPECT_EQ(Names(transfer.Chosen), "R0 W1") << "the transfer goes on";
    EXPECT_EQ(std::string(window->DoneButton->Hint), "Finish transferring");
    const RECT done = window->DoneButton->GetScreenRect();
    // Two pixels inside the button's corner, taken from its place on the display so that the test
    // doesn't depend on the layout.
    Press(done.left + 2, done.top + 2);
    Release(done.left + 2, done.top + 2);
    EXPECT_EQ(window->ModalResult, 1);
    EXPECT_FALSE(window->IsVisible());
}

TEST_F(Transfer, ResourcesGoBackAlsoWhenANumberNamesNoSprite) {
    // Counted before the window exists, so the checks below measure what the window itself holds,
    // whatever the game has already loaded.
    const int32_t sprites = HeldSprites(), fonts = HeldFonts();
    Fill(1, 0);
    Open(1);
    EXPECT_EQ(HeldSprites(), sprites + 1 + 1 + 13 + 1 + 1);
    EXPECT_EQ(HeldFonts(), fonts + 6);
    window.reset();
    EXPECT_EQ(HeldSprites(), sprites);
    EXPECT_EQ(HeldFonts(), fonts);

    // Each of these numbers names a sprite the window needs. A bad one makes the constructor
    // throw, and C++ doesn't run the destructor of an object that wasn't fully built, so what was
    // taken up to that point has to be given back another way.
    for (int32_t number : {48, 12, 56}) {
        SCOPED_TRACE(number);
        const int32_t saved = Data2::GlobalData->InterfaceNumbers[number];
        Data2::GlobalData->InterfaceNumbers[number] = 9999;
        try {
            Open(1);
            ADD_FAILURE() << "no error";
        } catch (const Exception& e) {
            EXPECT_EQ(std::string(e.what()), "Sprite with given ID not found (9999).");
        }
        // Put back after the catch, so that the next round fails on its own number alone.
        Data2::GlobalData->InterfaceNumbers[number] = saved;
        EXPECT_EQ(HeldSprites(), sprites);
        EXPECT_EQ(HeldFonts(), fonts);
    }
    // Number 0 leaves its sprite out.
    Data2::GlobalData->InterfaceNumbers[48] = 0;
    // `window` is still empty here, as each Open above threw before its result could be assigned.
    Open(1);
    // One sprite fewer than the 17 of the full window: a number of 0 is skipped without an error,
    // unlike an unknown one.
    EXPECT_EQ(HeldSprites(), sprites + 1 + 1 + 13 + 1);
    window.reset();
    EXPECT_EQ(HeldSprites(), sprites);
}

// Runs the real path: ending mission 2 fills the game's own transfer, calls ShowTransferWindow,
// and starts mission 3 with what was chosen when the hook returns.
TEST_F(Transfer, TheThirdMissionStartsWithTheUnitsMovedInTheWindow) {
    game().FreeScenario();
    Load(2);
    std::string offered, chosen;
    game().ShowTransferWindow = [&] {
        // A window of its own over the game's transfer, not the fixture's, and gone when the hook
        // returns.
        TTransferWindow w(Main::WindowSystem, game().Scenario.get(), &game().Transfer);
        offered = Names(game().Transfer.Offered);
        chosen = Names(game().Transfer.Chosen);
        EXPECT_EQ(w.Cap, 0);
        EXPECT_EQ(w.TransferredCells, 1) << "the required hero beyond the cap of 0";
        // The window took its cap from the scenario when it was built, so both are raised. With 2,
        // the required knight uses one place and leaves one for a wolf.
        game().Scenario->TransferLimit = w.Cap = 2;
        w.Show();
        Main::WindowSystem->ActivateWindow(&w);
        const POINT a1 = Cell(0, 0, 1);
        DoubleClick(a1.x, a1.y);
    };
    // The hook runs inside this call, so `offered` and `chosen` are filled in by the time it
    // returns.
    game().EndScenario(1);
    ASSERT_EQ(game().Mission, 3);
    EXPECT_EQ(offered, "Wolf Wolf");  // mission 2's wolf, then the scenario's own
    EXPECT_EQ(chosen, "Knight");
    const std::vector<std::string> units = HumanUnits();
    EXPECT_EQ(units.size(), 4u) << "the scenario's own two, the required hero and the wolf moved over";
}

}  // namespace

namespace {

// A face shows the unit's spell effects: the level plate's frame and the
// spell's icon in the lower left of the cell (the data set's plate 1132 is
// red, the first spell's icon violet).
TEST_F(Transfer, TheFaceShowsTheUnitsSpellEffects) {
    GameData::TUnit unit;
    unit.InitFromPrototype(&Data2::GlobalData->UnitPrototypes[0]);
    // An 80 x 80 cell, so the points read below, (204, 174) and (216, 160), lie near its lower
    // left corner.
    const RECT cell{200, 100, 280, 180};
    GameData::TAfterEffect effect{};
    effect.Type = 1;
    effect.TurnsLeft = 2;
    // The round without an effect shows that the two colours don't come from the face itself.
    for (bool withEffect : {false, true}) {
        SCOPED_TRACE(withEffect);
        unit.AfterEffects.clear();
        if (withEffect) unit.AfterEffects.push_back(effect);
        Clear();
        // Drawn straight to the back surface, with no window involved.
        Main::DrawUnitFace(nullptr, nullptr, &unit, Back(), cell, false, false, false, true, "", nullptr);
        const std::vector<uint16_t> p = Pixels();
        auto at = [&](int x, int y) { return p[size_t(y) * 800 + size_t(x)]; };
        // Compared with withEffect, so one line demands the colour in the second round and its
        // absence in the first.
        EXPECT_EQ(at(204, 174) == uint16_t(ColorTo565(0xC00000)), withEffect);
        EXPECT_EQ(at(216, 160) == uint16_t(ColorTo565(0x8000FF)), withEffect);
    }
    unit.AfterEffects.clear();
}

}  // namespace
