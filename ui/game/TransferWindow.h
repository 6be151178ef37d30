// "Unit transfer": at the start of a campaign mission from the third on, the
// player moves the units that survived the last mission between the
// Available grid (the offered list) and the Transferred grid (the chosen
// list) by dragging or double-clicking portraits, up to the scenario's cap.
// Required units stay shaded in Transferred; units the scenario adds are
// marked "NEW". The window changes only the transfer's two lists.
#pragma once

#include <cstdint>
#include <functional>

#include "ui/game/FaceControl.h"
#include "ui/game/Themed.h"

namespace GameData {
class TScenario;
class TTransfer;
class TUnit;
}  // namespace GameData

namespace Main {

class TMenuButton;
class TButtonLabel;
class TSpriteScrollBar;

// The scroll bar's thirteen pieces among the interface numbers, by meaning
// (the main menu's order): decrement arrow normal, hot, pressed, disabled;
// increment arrow likewise; thumb likewise; track.
inline constexpr int32_t kScrollPieceNumbers[13] = {16, 17, 18, 19, 20, 21, 22, 23, 12, 13, 14, 15, 24};
void DressScrollBar(TSpriteScrollBar* bar, Gfx::TSprite* const pieces[13]);

class TTransferWindow : public TOSKWindow {
public:
    TTransferWindow(DXWin::TDXWindowSystem* windowSystem, GameData::TScenario* scenario, GameData::TTransfer* transfer);
    ~TTransferWindow() override;
    void Paint(IDirectDrawSurface7* surface, const RECT& rect) override;

    // Releases what it holds, then takes the sprites and fonts and dresses
    // the controls; a failure leaves nothing held and passes on.
    void LoadResources();
    void ReleaseResources();
    // Rows, bars and sizes of both grids from their cell counts.
    void Layout();
    // The grid whose cell holds the screen point, with the cell's index
    // (scroll offset counted); null and -1 elsewhere.
    TFaceControl* GridAt(int32_t x, int32_t y, int32_t& index) const;

    // The unit sheet a right click opens; by default the game's.
    std::function<void(GameData::TUnit* unit)> ShowUnitSheet;

    TFaceControl* Available = nullptr;
    TFaceControl* Transferred = nullptr;
    TSpriteScrollBar* AvailableBar = nullptr;
    TSpriteScrollBar* TransferredBar = nullptr;
    TMenuButton* DoneButton = nullptr;
    TButtonLabel* AvailableLabel = nullptr;
    TButtonLabel* TransferredLabel = nullptr;

    // Cells of each grid: Available holds the offered units and every
    // chosen unit that may go back; Transferred the cap, or more when more
    // units are chosen already.
    int32_t AvailableCells = 0;
    int32_t TransferredCells = 0;
    int32_t Cap = 0;

    bool DragArmed() const { return armed_; }
    bool Dragging() const { return dragging_; }
    const GameData::TUnit* DraggedUnit() const { return dragUnit_; }

private:
    void DrawCell(TFaceControl* grid, int32_t row, int32_t column, const RECT& cell, IDirectDrawSurface7* surface);
    void GridMouseDown(TFaceControl* grid, DXWin::TDXMouseButton button, int32_t x, int32_t y);
    void GridDblClick(TFaceControl* grid, DXWin::TDXMouseButton button, int32_t x, int32_t y);
    void WindowMouseMove(int32_t x, int32_t y);
    void WindowMouseUp(int32_t x, int32_t y);
    void EndDrag();
    GameData::TUnit* UnitAt(TFaceControl* grid, int32_t index) const;
    int32_t CellsOf(const TFaceControl* grid) const { return grid == Available ? AvailableCells : TransferredCells; }
    void Select(GameData::TUnit* unit);
    void Deselect(GameData::TUnit* unit);
    void LayoutGrid(TFaceControl* grid, TSpriteScrollBar* bar, int32_t cells);

    GameData::TScenario* scenario_;
    GameData::TTransfer* transfer_;
    bool armed_ = false, dragging_ = false;
    GameData::TUnit* dragUnit_ = nullptr;
    TFaceControl* dragSource_ = nullptr;
    int32_t pressX_ = 0, pressY_ = 0, grabX_ = 0, grabY_ = 0;

    Gfx::TSprite* background_ = nullptr;
    Gfx::TSprite* cellBackground_ = nullptr;
    Gfx::TSprite* pieces_[13] = {};
    Gfx::TSprite* buttonBackground_ = nullptr;
    Gfx::TSprite* titlePlate_ = nullptr;
    // Fonts 21 to 26.
    Gfx::TFont* fonts_[6] = {};
};

inline constexpr int32_t kTransferBackgroundNumber = 56;
inline constexpr int32_t kPortraitCellNumber = 11;
inline constexpr int32_t kButtonBackgroundNumber = 46;
inline constexpr int32_t kTitlePlateNumber = 48;

}  // namespace Main
