/*
 * Shows two grids of unit portraits over a transfer's offered and chosen lists and moves units
 * between them. The constructor counts the cells, builds the controls and wires their closures,
 * then loads resources and lays the grids out. A left press on a movable unit arms a drag, a move
 * of more than five pixels starts it, and the release picks the list call from the source and
 * target grids; a double click makes the same move directly. The drag fields link these handlers,
 * and EndDrag resets them. Grid handlers work in grid coordinates, while the window's handlers and
 * GridAt work in screen coordinates.
 */
#include "ui/game/TransferWindow.h"

#include <algorithm>

#include "engine/Data2/Data2.h"
#include "engine/Gfx/Font.h"
#include "engine/Gfx/Sprite.h"
#include "engine/Gfx/SpriteList.h"
#include "ui/game/Buttons.h"
#include "ui/game/Game.h"
#include "ui/game/GameWindows.h"
#include "world/Scenario.h"
#include "world/Transfer.h"

namespace Main {

namespace {

constexpr int32_t kColumns = 3, kRowLimit = 3;
constexpr int32_t kGridY = 125, kAvailableX = 55, kTransferredX = 430;
constexpr int32_t kFirstFont = 21;  // 21 "NEW", 22-25 the button's states, 26 labels and title
constexpr int32_t kLabelFont = 26;
constexpr int32_t kLetterSpacing = -3;

}  // namespace

// The array order is the parameter order of SetSprites. ReleaseResources passes an array of nulls
// here to take the sprites off a bar again.
void DressScrollBar(TSpriteScrollBar* bar, Gfx::TSprite* const p[13]) {
    bar->SetSprites(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9], p[10], p[11], p[12]);
}

// Both scenario and transfer may be null: the cap and the cell counts are then 0, and the grids
// show no cells.
TTransferWindow::TTransferWindow(DXWin::TDXWindowSystem* windowSystem, GameData::TScenario* scenario,
                                 GameData::TTransfer* transfer)
    : TOSKWindow(windowSystem, DXWin::wfModal | DXWin::wfCentre), scenario_(scenario), transfer_(transfer) {
    Constructing("TTransferWindow");
    SetSize(800, 600);
    Cap = scenario ? scenario->TransferLimit : 0;
    // Available gets room for each movable unit at once, so its cell count holds whatever is
    // moved. With 5 offered and 4 chosen, 1 of them required, it has 5 + 3 = 8 cells.
    if (transfer) {
        int32_t movable = 0;
        for (int32_t i = 0; i < transfer->Chosen.Count(); ++i)
            if (!transfer->Chosen[i]->Required) ++movable;
        AvailableCells = transfer->Offered.Count() + movable;
        // With a cap of 6 and 8 units already chosen there are 8 cells, so the surplus units can
        // still be seen and moved back.
        TransferredCells = std::max(Cap, transfer->Chosen.Count());
    } else {
        TransferredCells = std::max(Cap, 0);
    }
    // The closures get window coordinates; adding the window's position turns them into the screen
    // coordinates that the press point and GridAt use.
    OnMouseUp = [this](DXWin::TDXMouseButton, DXWin::TDXShiftState, int32_t x, int32_t y) {
        WindowMouseUp(X + x, Y + y);
    };
    OnMouseMove = [this](DXWin::TDXShiftState, int32_t x, int32_t y) { WindowMouseMove(X + x, Y + y); };

    const DXWin::TDXControlFlags shown = DXWin::cfEnabled | DXWin::cfVisible;
    // The references let the loop below store the new controls straight into the window's members.
    struct TGridSetup {
        TFaceControl*& grid;
        TSpriteScrollBar*& bar;
        int32_t x;
    };
    for (const TGridSetup& g : {TGridSetup{Available, AvailableBar, kAvailableX},
                                TGridSetup{Transferred, TransferredBar, kTransferredX}}) {
        g.grid = new TFaceControl(this, this, shown);
        g.grid->SetPosition(g.x, kGridY);
        // The closures capture this local pointer by value, because g ends with the loop while the
        // closures live on.
        TFaceControl* grid = g.grid;
        grid->OnDrawCell = [this, grid](int32_t row, int32_t column, const RECT& cell, IDirectDrawSurface7* surface) {
            DrawCell(grid, row, column, cell, surface);
        };
        grid->OnMouseDown = [this, grid](DXWin::TDXMouseButton button, DXWin::TDXShiftState, int32_t x, int32_t y) {
            GridMouseDown(grid, button, x, y);
        };
        grid->OnDblClick = [this, grid](DXWin::TDXMouseButton button, DXWin::TDXShiftState, int32_t x, int32_t y) {
            GridDblClick(grid, button, x, y);
        };
        g.bar = new TSpriteScrollBar(this, true, 26, 52);
        g.bar->Hide();
        grid->SetScrollBar(g.bar);
    }
    DoneButton = new TMenuButton(this, this);
    DoneButton->SetPosition(614, 18);
    DoneButton->Text = "DONE";
    DoneButton->Hint = "Finish transferring";
    DoneButton->OnClick = [this](DXWin::TDXControl*) {
        EndModal(1);
        Close();
    };
    AvailableLabel = new TButtonLabel(this, this);
    AvailableLabel->SetPosition(127, 84);
    AvailableLabel->Text = "Available:";
    TransferredLabel = new TButtonLabel(this, this);
    TransferredLabel->SetPosition(502, 84);
    TransferredLabel->Text = "Transferred:";

    // Game is tested when the sheet is asked for, not here, so the window can be built without a
    // game. Replacing this closure redirects the right click.
    ShowUnitSheet = [](GameData::TUnit* unit) {
        if (!Game || !Game->UnitSheet) return;
        Game->UnitSheet->SetUnit(unit);
        Game->UnitSheet->PanelX = 130;
        Game->UnitSheet->PanelY = 0;
        Game->UnitSheet->ShowModal(true);
    };
    // This must follow the creation of the controls, since LoadResources dresses the bars, the
    // button and the labels without testing them for null.
    LoadResources();
    Layout();
}

// The cursor closure of a running drag captures this window, so it has to be taken off the window
// system before the window goes.
TTransferWindow::~TTransferWindow() {
    EndDrag();
    ReleaseResources();
}

// Sprite pointers are nulled after their release, so a later call does not release them twice.
// Without global data the method returns at once and changes nothing.
void TTransferWindow::ReleaseResources() {
    Data2::TGlobalData* data = Data2::GlobalData;
    if (!data) return;
    Gfx::TSpriteList& list = data->SpriteListB;
    list.Release(background_);
    list.Release(cellBackground_);
    for (Gfx::TSprite*& piece : pieces_) {
        list.Release(piece);
        piece = nullptr;
    }
    list.Release(buttonBackground_);
    list.Release(titlePlate_);
    background_ = cellBackground_ = buttonBackground_ = titlePlate_ = nullptr;
    for (Gfx::TFont*& font : fonts_)
        if (font) data->ReleaseFont(font);
    // The pieces are null by now; passing them on keeps the bars from drawing with released
    // sprites. The button and the labels lose their background and font below for the same reason.
    if (AvailableBar) DressScrollBar(AvailableBar, pieces_);
    if (TransferredBar) DressScrollBar(TransferredBar, pieces_);
    for (TMenuButton* b : {static_cast<TMenuButton*>(DoneButton), static_cast<TMenuButton*>(AvailableLabel),
                           static_cast<TMenuButton*>(TransferredLabel)})
        if (b) {
            b->Background = nullptr;
            b->SetFont(nullptr);
        }
}

void TTransferWindow::LoadResources() {
    ReleaseResources();
    Data2::TGlobalData* data = Data2::GlobalData;
    if (!data) return;
    Gfx::TSpriteList& list = data->SpriteListB;
    // Looks the sprite up through the interface number table and makes it resident; a null sprite
    // is passed through. The window background is acquired without this step.
    auto resident = [&](int32_t number) {
        Gfx::TSprite* sprite = list.Acquire(data->InterfaceNumbers[number]);
        if (sprite) sprite->MakeResident(true);
        return sprite;
    };
    // Members are filled one by one, so after an exception ReleaseResources finds exactly what had
    // been taken up to then.
    try {
        background_ = list.Acquire(data->InterfaceNumbers[kTransferBackgroundNumber]);
        cellBackground_ = resident(kPortraitCellNumber);
        for (int32_t i = 0; i < 13; ++i) pieces_[i] = resident(kScrollPieceNumbers[i]);
        buttonBackground_ = resident(kButtonBackgroundNumber);
        titlePlate_ = resident(kTitlePlateNumber);
        for (int32_t i = 0; i < 6; ++i) {
            fonts_[i] = data->AcquireFont(kFirstFont + i);
            // Slot i holds font 21 + i. The first, used for the "NEW" mark, keeps its own letter
            // spacing; the other five are drawn 3 pixels tighter.
            if (i > 0 && fonts_[i]) fonts_[i]->SetLetterSpacing(kLetterSpacing);
        }
    } catch (...) {
        ReleaseResources();
        throw;
    }
    DressScrollBar(AvailableBar, pieces_);
    DressScrollBar(TransferredBar, pieces_);
    DoneButton->Background = buttonBackground_;
    // The argument order is that of SetFonts, not of the font numbers: slots 4, 3, 1 and 2 of
    // fonts_.
    DoneButton->SetFonts(fonts_[25 - kFirstFont], fonts_[24 - kFirstFont], fonts_[22 - kFirstFont],
                         fonts_[23 - kFirstFont]);
    for (TMenuButton* b : {static_cast<TMenuButton*>(DoneButton), static_cast<TMenuButton*>(AvailableLabel),
                           static_cast<TMenuButton*>(TransferredLabel)}) {
        // The labels take a single font for all states; the Done button keeps the four set above.
        if (b != DoneButton) {
            b->Background = buttonBackground_;
            b->SetFont(fonts_[kLabelFont - kFirstFont]);
        }
        b->AutoSize();
        b->CenterTextHorizontally();
        b->CenterTextVertically();
    }
}

// Up to 9 cells give 3 rows. Beyond that the row count is rounded up: 10 to 12 cells give 4 rows,
// 13 give 5.
void TTransferWindow::LayoutGrid(TFaceControl* grid, TSpriteScrollBar* bar, int32_t cells) {
    grid->Columns = kColumns;
    grid->RowLimit = kRowLimit;
    grid->Rows = cells <= kColumns * kRowLimit ? kRowLimit : (cells - 1) / kColumns + 1;
    // Fewer than 4 rows fit the view, so no bar is needed. With 5 rows the bar runs from 0 to 2,
    // the number of rows that can be scrolled out at the top.
    if (grid->Rows < 4) {
        bar->Hide();
    } else {
        bar->Min = 0;
        bar->Max = grid->Rows - kRowLimit;
        bar->UpdatePosition(false);
        bar->Show();
    }
    grid->ColumnPitch = 103;
    grid->RowPitch = 132;
    grid->UpdateSize();
    // The bar's place depends on the grid's width, so it is set after UpdateSize. It overlaps the
    // grid's right edge by one pixel and spans 8 to 390 of the 396 pixels that three rows take.
    bar->SetPosition(grid->X + grid->Width - 1, grid->Y + 8);
    bar->SetSize(15, 382);
}

void TTransferWindow::Layout() {
    LayoutGrid(Available, AvailableBar, AvailableCells);
    LayoutGrid(Transferred, TransferredBar, TransferredCells);
}

// The last row can have more slots than there are cells: with 10 cells in 4 rows, indexes 10 and
// 11 are no hit and the search goes on to the other grid.
TFaceControl* TTransferWindow::GridAt(int32_t x, int32_t y, int32_t& index) const {
    index = -1;
    for (TFaceControl* grid : {Available, Transferred}) {
        const POINT p = grid->ScreenToClient(POINT{x, y});
        int32_t row, column;
        if (!grid->CellAt(p.x, p.y, grid->ScrollOffset(), row, column)) continue;
        const int64_t i = int64_t(row) * kColumns + column;
        if (i < CellsOf(grid)) {
            index = int32_t(i);
            return grid;
        }
    }
    return nullptr;
}

// A cell past the end of its list is an empty place, not an error, and gives null. The list is
// read afresh on each call, so a move shows up without further notice.
GameData::TUnit* TTransferWindow::UnitAt(TFaceControl* grid, int32_t index) const {
    if (!transfer_ || index < 0) return nullptr;
    const Data::TDataList<GameData::TUnit>& list = grid == Available ? transfer_->Offered : transfer_->Chosen;
    return index < list.Count() ? list[index] : nullptr;
}

void TTransferWindow::DrawCell(TFaceControl* grid, int32_t row, int32_t column, const RECT& cell,
                               IDirectDrawSurface7* surface) {
    // Here row counts from the top of the view, so the scroll offset is added. The row that CellAt
    // returns to the mouse handlers already includes it.
    const int64_t index = (int64_t(row) + grid->ScrollOffset()) * kColumns + column;
    if (index >= CellsOf(grid)) return;
    GameData::TUnit* unit = UnitAt(grid, int32_t(index));
    // The dragged unit hangs at the cursor, so its own cell is drawn empty for as long as the drag
    // lasts.
    if (unit == dragUnit_ && dragging_) unit = nullptr;
    const bool required = unit && unit->Required;
    const bool enabled = grid == Available || !required;
    // At rest a cell lights up only if it holds a movable unit; during a drag empty cells and
    // required units light up too.
    bool highlight = (unit || dragging_) && grid->IsCellUnderMouse(row, column);
    if (required && !dragging_) highlight = false;
    DrawUnitFace(cellBackground_, nullptr, unit, surface, cell, false, highlight, true, enabled,
                 unit && unit->Taken ? "NEW" : "", fonts_[0]);
}

void TTransferWindow::GridMouseDown(TFaceControl* grid, DXWin::TDXMouseButton button, int32_t x, int32_t y) {
    int32_t row, column;
    if (!grid->CellAt(x, y, grid->ScrollOffset(), row, column)) return;
    const int32_t index = row * kColumns + column;
    if (index >= CellsOf(grid)) return;
    GameData::TUnit* unit = UnitAt(grid, index);
    if (!unit) return;
    // The right button is handled before the Required test, so the sheet opens for required units
    // as well.
    if (button == DXWin::mbRight) {
        if (ShowUnitSheet) ShowUnitSheet(unit);
        return;
    }
    if (button != DXWin::mbLeft || unit->Required) return;
    // The press merely arms the drag; WindowMouseMove turns it into one, so a plain click moves
    // nothing.
    armed_ = true;
    dragging_ = false;
    dragUnit_ = unit;
    dragSource_ = grid;
    const POINT press = grid->ClientToScreen(POINT{x, y});
    // GetCellRect wants the row within the view: with a scroll offset of 2, list row 3 is view row
    // 1.
    const RECT local = grid->GetCellRect(row - grid->ScrollOffset(), column);
    const POINT corner = grid->ClientToScreen(POINT{local.left, local.top});
    pressX_ = press.x, pressY_ = press.y;
    // Keeps the distance from the cell's corner to the mouse, so the portrait does not jump when
    // lifted. Pressed at (100, 200) with the corner at (70, 160), it is later drawn 30 left of and
    // 40 above the cursor.
    grabX_ = press.x - corner.x, grabY_ = press.y - corner.y;
}

void TTransferWindow::WindowMouseMove(int32_t x, int32_t y) {
    if (!armed_ || dragging_) return;
    // A move of 5 pixels on either axis is still a click; the sixth starts the drag. The
    // subtraction is done in 64 bits so that it cannot overflow.
    if (std::abs(int64_t(x) - pressX_) <= 5 && std::abs(int64_t(y) - pressY_) <= 5) return;
    dragging_ = true;
    if (WindowSystem)
        WindowSystem->OnDrawCursor = [this](IDirectDrawSurface7* surface, int32_t cx, int32_t cy) {
            if (dragUnit_ && dragUnit_->Portrait) dragUnit_->Portrait->Draw(surface, 0, cx - grabX_, cy - grabY_);
        };
}

// Dropping on the source grid or outside both grids moves nothing. The cell index is ignored, so
// the player picks the list but not the place in it.
void TTransferWindow::WindowMouseUp(int32_t x, int32_t y) {
    if (!armed_) return;
    if (dragging_) {
        int32_t index;
        TFaceControl* target = GridAt(x, y, index);
        GameData::TUnit* unit = dragUnit_;
        if (target == Available && dragSource_ == Transferred) Deselect(unit);
        else if (target == Transferred && dragSource_ == Available) Select(unit);
    }
    // This comes after the move, because it clears the unit and the source grid the move depends
    // on.
    EndDrag();
    Layout();
}

void TTransferWindow::EndDrag() {
    // dragging_ is tested before it is cleared, so the cursor closure is removed only when this
    // window's drag had set it.
    if (dragging_ && WindowSystem) WindowSystem->OnDrawCursor = nullptr;
    armed_ = dragging_ = false;
    dragUnit_ = nullptr;
    dragSource_ = nullptr;
}

// Once the chosen list has reached the cap, the request is dropped silently and the unit stays
// offered.
void TTransferWindow::Select(GameData::TUnit* unit) {
    if (transfer_ && transfer_->Chosen.Count() < Cap) transfer_->SelectUnit(unit);
}

// The unit must not be null here; both callers pass one taken from a filled cell.
void TTransferWindow::Deselect(GameData::TUnit* unit) {
    if (transfer_ && !unit->Required) transfer_->DeselectUnit(unit);
}

void TTransferWindow::GridDblClick(TFaceControl* grid, DXWin::TDXMouseButton button, int32_t x, int32_t y) {
    if (button != DXWin::mbLeft || dragging_) return;
    int32_t row, column;
    if (!grid->CellAt(x, y, grid->ScrollOffset(), row, column)) return;
    const int32_t index = row * kColumns + column;
    GameData::TUnit* unit = index < CellsOf(grid) ? UnitAt(grid, index) : nullptr;
    if (!unit || unit->Required) return;
    // A press of the double click may have armed a drag of this same unit. Disarming first keeps
    // the following release from acting on it again.
    EndDrag();
    if (grid == Available) Select(unit);
    else Deselect(unit);
    Layout();
}

void TTransferWindow::Paint(IDirectDrawSurface7* surface, const RECT& rect) {
    if (background_) background_->Draw(surface, 0, rect.left, rect.top, &rect);
    // 400 is the middle of the 800 pixel window: a plate 300 wide starts at 250.
    if (titlePlate_) titlePlate_->Draw(surface, 0, rect.left + 400 - titlePlate_->Width() / 2, rect.top + 15);
    if (Gfx::TFont* title = fonts_[kLabelFont - kFirstFont])
        Gfx::DrawTextCentered(title, surface, rect.left + 400, rect.top + 19, "Unit transfer", 0);
    // The base call comes last so that the grids, bars and buttons are drawn over the background
    // and the title.
    TOSKWindow::Paint(surface, rect);
}

}  // namespace Main
