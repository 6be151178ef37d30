// The portrait grid of the city and transfer screens: rows and columns of
// 80 x 80 unit portraits with an optional scroll bar beside it. The grid
// knows nothing of units: its owner keeps the list, draws each cell through
// OnDrawCell and handles the mouse through the ordinary closures; the grid
// only maps cells to rectangles and back. DrawUnitFace draws one cell.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/DXWin/DXWin.h"

namespace Gfx {
class TFont;
class TSprite;
}  // namespace Gfx

namespace GameData {
class TUnit;
}

namespace Main {

// Called with the visible row, the column, the cell's screen rectangle and
// the surface.
using TDrawCellEvent = DXWin::TClosure<void(int32_t row, int32_t column, const RECT& cell, IDirectDrawSurface7* surface)>;

class TFaceControl : public DXWin::TDXControl {
public:
    TFaceControl(DXWin::TDXGroup* parent, DXWin::TDXWindow* window, DXWin::TDXControlFlags flags);

    // Each visible cell through OnDrawCell, row by row; nothing else.
    void Paint(IDirectDrawSurface7* surface, const RECT& rect) override;
    // The attached bar, when visible, steps without notifying; then the
    // control's wheel closure.
    void WheelUp() override;
    void WheelDown() override;

    // Relative to the control; right and bottom exclusive.
    RECT GetCellRect(int32_t row, int32_t column) const;
    // Columns x column pitch by the visible rows x row pitch.
    void UpdateSize();
    int32_t VisibleRows() const;
    // The cell holding a point relative to the control: row offset + the
    // visible row, and the column; false with (-1, -1) outside every cell.
    bool CellAt(int32_t x, int32_t y, int32_t rowOffset, int32_t& row, int32_t& column) const;
    // The application's mouse lies in the visible cell and over the control.
    bool IsCellUnderMouse(int32_t row, int32_t column) const;

    // The attached bar while it exists (a sibling; not owned).
    DXWin::TDXScrollBar* ScrollBar() const;
    void SetScrollBar(DXWin::TDXScrollBar* bar);
    // The bar's position while it is visible, else 0.
    int32_t ScrollOffset() const;

    int32_t Rows = 0;
    int32_t Columns = 0;
    int32_t RowLimit = 999;
    int32_t ColumnPitch = 94;
    int32_t RowPitch = 130;
    TDrawCellEvent OnDrawCell;

    static constexpr int32_t kCellLeft = 9, kCellTop = 11, kCellSize = 80;

private:
    DXWin::TDXScrollBar* scrollBar_ = nullptr;
    std::weak_ptr<const void> scrollBarLife_;
};

inline constexpr int32_t kFaceShadeSprite = 1058;
inline constexpr int32_t kFaceFrameSprite = 1059;
inline constexpr int32_t kFaceHighlightSprite = 1060;

// One portrait cell: the background, with a unit its face, its spell
// effects' icons, a shade when disabled, the text over the face and its
// name (with its level above 0) below the cell; then the frame (the own one
// or the game's) and the highlight. The unit may be null.
void DrawUnitFace(Gfx::TSprite* background, Gfx::TSprite* frame, const GameData::TUnit* unit,
                  IDirectDrawSurface7* surface, const RECT& cell, bool useOwnFrame, bool highlight, bool showFace,
                  bool enabled, const AnsiString& text, Gfx::TFont* font);

}  // namespace Main
