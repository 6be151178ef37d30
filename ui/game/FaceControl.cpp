/*
 * Lays out a grid of square cells, finds the cell under a point and lets the owner draw the cells
 * through a closure. GetCellRect is the single source of the geometry: painting, hit tests and the
 * mouse test start from it, in coordinates relative to the control. Rows here are visible rows,
 * and the owner adds the scroll offset to reach its list. DrawUnitFace stands apart from the grid
 * and uses only its arguments and the global sprites and fonts.
 */
#include "ui/game/FaceControl.h"

#include <cctype>
#include <string>

#include "engine/DXApp/DXApp.h"
#include "engine/Gfx/Font.h"
#include "engine/Gfx/Sprite.h"
#include "ui/game/Themed.h"
#include "world/Unit.h"

namespace Main {

TFaceControl::TFaceControl(DXWin::TDXGroup* parent, DXWin::TDXWindow* window, DXWin::TDXControlFlags flags)
    : TDXControl(parent, window, flags) {}

int32_t TFaceControl::VisibleRows() const { return Rows < RowLimit ? Rows : RowLimit; }

// With the default pitches, row 1 and column 2 give left 2 * 94 + 9 = 197 and top 130 + 11 = 141,
// so the cell ends at 277 and 221.
RECT TFaceControl::GetCellRect(int32_t row, int32_t column) const {
    const int32_t left = column * ColumnPitch + kCellLeft, top = row * RowPitch + kCellTop;
    return RECT{left, top, left + kCellSize, top + kCellSize};
}

void TFaceControl::UpdateSize() {
    const int32_t rows = VisibleRows();
    SetSize(Columns * ColumnPitch, (rows > 0 ? rows : 0) * RowPitch);
}

// The strips between cells belong to no cell: with the default pitch, columns 0 and 1 cover x 9 to
// 88 and 103 to 182, so x = 95 finds nothing. With a row offset of 3, a hit in the second visible
// row reports row 4.
bool TFaceControl::CellAt(int32_t x, int32_t y, int32_t rowOffset, int32_t& row, int32_t& column) const {
    row = column = -1;
    for (int32_t r = 0; r < VisibleRows(); ++r)
        for (int32_t c = 0; c < Columns; ++c) {
            const RECT cell = GetCellRect(r, c);
            if (x >= cell.left && x < cell.right && y >= cell.top && y < cell.bottom) {
                row = rowOffset + r;
                column = c;
                return true;
            }
        }
    return false;
}

bool TFaceControl::IsCellUnderMouse(int32_t row, int32_t column) const {
    if (!(Flags & DXWin::cfHot) || !DXApp::Application) return false;
    const POINT p = ScreenToClient(POINT{DXApp::Application->MouseX, DXApp::Application->MouseY});
    const RECT cell = GetCellRect(row, column);
    return p.x >= cell.left && p.x < cell.right && p.y >= cell.top && p.y < cell.bottom;
}

// The life token expires with the bar, so a destroyed bar reads as null and the stale pointer is
// not followed.
DXWin::TDXScrollBar* TFaceControl::ScrollBar() const { return scrollBarLife_.expired() ? nullptr : scrollBar_; }

void TFaceControl::SetScrollBar(DXWin::TDXScrollBar* bar) {
    scrollBar_ = bar;
    scrollBarLife_ = bar ? bar->LifeToken() : std::weak_ptr<const void>();
}

int32_t TFaceControl::ScrollOffset() const {
    const DXWin::TDXScrollBar* bar = ScrollBar();
    // A hidden bar may still hold a position, which must not shift the rows.
    return bar && bar->IsVisible() ? bar->Position : 0;
}

void TFaceControl::Paint(IDirectDrawSurface7* surface, const RECT& rect) {
    if (!OnDrawCell) return;
    DXWin::TAlive alive(this);
    for (int32_t r = 0; r < VisibleRows(); ++r)
        for (int32_t c = 0; c < Columns; ++c) {
            RECT cell = GetCellRect(r, c);
            cell.left += rect.left, cell.right += rect.left;
            cell.top += rect.top, cell.bottom += rect.top;
            OnDrawCell(r, c, cell, surface);
            // The owner's closure may destroy the control, and the loop conditions read its
            // members.
            if (!alive) return;
        }
}

void TFaceControl::WheelUp() {
    if (DXWin::TDXScrollBar* bar = ScrollBar(); bar && bar->IsVisible()) {
        --bar->Position;
        bar->UpdatePosition(false);
    }
    OnWheelUp(this);
}

void TFaceControl::WheelDown() {
    if (DXWin::TDXScrollBar* bar = ScrollBar(); bar && bar->IsVisible()) {
        ++bar->Position;
        bar->UpdatePosition(false);
    }
    OnWheelDown(this);
}

namespace {

void DrawAtHotSpot(Gfx::TSprite* sprite, IDirectDrawSurface7* surface, int32_t x, int32_t y) {
    // Shifts the sprite so that its hot spot falls on the given point.
    if (sprite) sprite->Draw(surface, 0, x - sprite->HotSpotX(), y - sprite->HotSpotY());
}

}  // namespace

void DrawUnitFace(Gfx::TSprite* background, Gfx::TSprite* frame, const GameData::TUnit* unit,
                  IDirectDrawSurface7* surface, const RECT& cell, bool useOwnFrame, bool highlight, bool showFace,
                  bool enabled, const AnsiString& text, Gfx::TFont* font) {
    DrawAtHotSpot(background, surface, cell.left, cell.top);
    if (unit) {
        if (showFace && unit->Portrait) unit->Portrait->Draw(surface, 0, cell.left, cell.top, &cell);
        unit->DrawAfterEffectIcons(surface, cell.left, cell.top, &cell);
        if (!enabled)
            if (Gfx::TSprite* shade = GlobalSprite(kFaceShadeSprite)) shade->Draw(surface, 0, cell.left, cell.top, &cell);
        if (showFace && !text.empty() && font) font->DrawText(surface, cell.left + 5, cell.top + 60, text, 0, &cell);
        std::string name = unit->Name.c_str();
        // The cast matters for letters above 127: toupper is undefined for negative values other
        // than EOF.
        for (char& ch : name) ch = char(std::toupper(static_cast<unsigned char>(ch)));
        if (unit->Effective.LEVEL > 0) name += " (" + std::to_string(unit->Effective.LEVEL) + ")";
        if (Gfx::TFont* nameFont = GlobalFont(unit->Hero ? 5 : 3)) {
            // The name stands below the cell. With the default row pitch it ends at 11 + 80 + 35 =
            // 126, just above the next row's start at 130.
            const RECT line{cell.left, cell.bottom + 5, cell.right, cell.bottom + 35};
            nameFont->DrawWrapped(surface, line, name, 0);
        }
    }
    // The frame comes after the face and the shade so that it covers their edges; a missing own
    // frame falls back to the general one.
    DrawAtHotSpot(useOwnFrame && frame ? frame : GlobalSprite(kFaceFrameSprite), surface, cell.left, cell.top);
    if (highlight) DrawAtHotSpot(GlobalSprite(kFaceHighlightSprite), surface, cell.left, cell.top);
}

}  // namespace Main
