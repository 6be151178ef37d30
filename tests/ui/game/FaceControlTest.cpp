// The portrait grid: cells by point (edges, gaps, the row offset), sizes
// with a row limit, the wheel with hidden and visible bars, and one cell of
// a unit drawn in each of its looks, each by probes and all in one frame
// against a stored reference (tests/ui/game/references).
#include <gtest/gtest.h>

#include <iterator>

#include "engine/Gfx/Font.h"
#include "tests/ui/frontend/ReferenceFrames.h"
#include "tests/ui/game/ThemedFixture.h"
#include "ui/game/Buttons.h"
#include "ui/game/FaceControl.h"
#include "world/Unit.h"

namespace {

using namespace themedtest;
using Main::TFaceControl;

struct Faces : ThemedFixture {
    // A grid of 2 x 3 cells at (100, 50) in a window of its own.
    TFaceControl* NewGrid() {
        auto* window = new Main::TOSKWindow(ws.get(), DXWin::cfEnabled | DXWin::cfVisible);  // the system owns it
        window->SetSize(800, 600);
        grid = new TFaceControl(window, window, DXWin::cfEnabled | DXWin::cfVisible);
        grid->SetPosition(100, 50);
        grid->Rows = 2;
        grid->Columns = 3;
        grid->UpdateSize();
        bar = new Main::TSpriteScrollBar(window, true, 26, 52);
        bar->Max = 5;
        grid->SetScrollBar(bar);
        return grid;
    }
    TFaceControl* grid = nullptr;
    Main::TSpriteScrollBar* bar = nullptr;
};

TEST_F(Faces, CellsByPoint) {
    NewGrid();
    struct Case {
        int x, y, offset, row, column;
    };
    const Case cases[] = {
        {9, 11, 0, 0, 0},    {88, 90, 0, 0, 0},    {89, 50, 0, -1, -1},  {50, 91, 0, -1, -1},  // first cell's edges
        {8, 50, 0, -1, -1},  {50, 10, 0, -1, -1},                                             // above and left of it
        {95, 50, 0, -1, -1}, {102, 50, 0, -1, -1}, {103, 50, 0, 0, 1},                        // the 14-pixel gap
        {198, 11, 0, 0, 2},  {50, 141, 0, 1, 0},   {50, 140, 0, -1, -1},                      // last column, second row
        {50, 141, 4, 5, 0},  {270, 220, 4, 5, 2},                                             // a row offset counts
        {50, 271, 0, -1, -1}, {290, 50, 0, -1, -1},                                           // past the last row, column
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + " offset " + std::to_string(c.offset));
        int32_t row = 7, column = 7;
        EXPECT_EQ(grid->CellAt(c.x, c.y, c.offset, row, column), c.row >= 0);
        EXPECT_EQ(row, c.row);
        EXPECT_EQ(column, c.column);
    }
    const RECT cell = grid->GetCellRect(1, 2);
    EXPECT_EQ(cell.left, 2 * 94 + 9);
    EXPECT_EQ(cell.top, 130 + 11);
    EXPECT_EQ(cell.right - cell.left, 80);
    EXPECT_EQ(cell.bottom - cell.top, 80);
}

TEST_F(Faces, TheRowLimitBoundsSizeAndPaintedCells) {
    NewGrid();
    grid->Rows = 5;
    grid->RowLimit = 3;
    grid->UpdateSize();
    EXPECT_EQ(grid->Width, 3 * 94);
    EXPECT_EQ(grid->Height, 3 * 130);
    std::vector<std::string> cells;
    grid->OnDrawCell = [&](int32_t row, int32_t column, const RECT& r, IDirectDrawSurface7*) {
        cells.push_back(std::to_string(row) + ":" + std::to_string(column) + "@" + std::to_string(r.left) + "," +
                        std::to_string(r.top));
    };
    ws->Draw(Back());
    ASSERT_EQ(cells.size(), 9u);
    EXPECT_EQ(cells.front(), "0:0@109,61");
    EXPECT_EQ(cells[1], "0:1@203,61");
    EXPECT_EQ(cells.back(), "2:2@297,321");
    // No rows, no size; an unset closure paints nothing and raises nothing.
    grid->Rows = 0;
    grid->UpdateSize();
    EXPECT_EQ(grid->Height, 0);
    grid->OnDrawCell = nullptr;
    grid->Rows = 2;
    ws->Draw(Back());
}

TEST_F(Faces, TheWheelMovesOnlyAVisibleBarAndNeverNotifies) {
    NewGrid();
    int changes = 0, wheels = 0;
    bar->OnChange = [&](DXWin::TDXControl*) { ++changes; };
    grid->OnWheelDown = grid->OnWheelUp = [&](DXWin::TDXControl*) { ++wheels; };
    bar->Hide();
    grid->WheelDown();
    EXPECT_EQ(bar->Position, 0);
    EXPECT_EQ(grid->ScrollOffset(), 0);
    bar->Show();
    for (int i = 0; i < 7; ++i) grid->WheelDown();
    EXPECT_EQ(bar->Position, 5) << "clamped to the range";
    EXPECT_EQ(grid->ScrollOffset(), 5);
    grid->WheelUp();
    EXPECT_EQ(bar->Position, 4);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(wheels, 9);
    // A deleted bar is let go.
    delete bar;
    grid->WheelDown();
    EXPECT_EQ(grid->ScrollBar(), nullptr);
}

TEST_F(Faces, OneCellInEachLook) {
    // Background 90 x 90 with its hot spot 8 pixels in; the game frame
    // 6 x 6 about its middle; the highlight 2 x 2 from the corner; the own
    // frame 10 x 10 about its middle.
    const uint32_t backColour = 0x204080, faceColour = 0x00A000, shadeColour = 0x404040, frameColour = 0xC0C000,
                   ownFrameColour = 0xC000C0, highlightColour = 0xFFFFFF;
    sprites.push_back(worldtest::SolidSprite(90, 90, {backColour}, 1, 8, 8));
    Gfx::TSprite* background = sprites.back().get();
    sprites.push_back(worldtest::SolidSprite(6, 6, {frameColour}, 1, 3, 3));
    data->Sprites[Main::kFaceFrameSprite] = sprites.back().get();
    sprites.push_back(worldtest::SolidSprite(2, 2, {highlightColour}));
    data->Sprites[Main::kFaceHighlightSprite] = sprites.back().get();
    GlobalSprite(Main::kFaceShadeSprite, 80, 80, {shadeColour});
    sprites.push_back(worldtest::SolidSprite(10, 10, {ownFrameColour}, 1, 5, 5));
    Gfx::TSprite* ownFrame = sprites.back().get();
    Gfx::TFont* text = Font(3, 6, 8);
    Gfx::TFont* heroText = Font(5, 9, 8);
    Gfx::TFont* overlay = fonts.emplace_back(fonttest::MakeFont(7, 8)).get();

    GameData::TUnit unit;
    unit.Name = "Grey wolf";
    unit.Portrait = Sprite(80, 80, {faceColour});
    const RECT cell{200, 100, 280, 180};
    const RECT nameBox{200, 185, 280, 215};
    struct Case {
        const char* what;
        bool withUnit, ownFrame, highlight, showFace, enabled, hero;
        int16_t level;
        const char* text;
        uint32_t middle, corner, frameEdge;  // at the cell's middle, its top-left pixel, 3 up and left of it
        const char* name;                    // the line below the cell
    };
    const Case cases[] = {
        {"no unit", false, false, false, true, true, false, 2, "", backColour, frameColour, frameColour, nullptr},
        {"no unit, highlight", false, false, true, true, true, false, 2, "", backColour, highlightColour, frameColour, nullptr},
        {"level 2", true, false, false, true, true, false, 2, "", faceColour, frameColour, frameColour, "GREY WOLF (2)"},
        {"level 0", true, false, false, true, true, false, 0, "", faceColour, frameColour, frameColour, "GREY WOLF"},
        {"hero", true, false, false, true, true, true, 3, "", faceColour, frameColour, frameColour, "GREY WOLF (3)"},
        {"shaded", true, false, false, true, false, false, 1, "", shadeColour, frameColour, frameColour, "GREY WOLF (1)"},
        {"no face", true, false, false, false, true, false, 1, "NEW", backColour, frameColour, frameColour, "GREY WOLF (1)"},
        {"own frame, highlight", true, true, true, true, true, false, 1, "", faceColour, highlightColour, ownFrameColour,
         "GREY WOLF (1)"},
        {"overlay text", true, false, false, true, true, false, 1, "NEW", faceColour, frameColour, frameColour,
         "GREY WOLF (1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        unit.Effective.LEVEL = c.level;
        unit.Hero = c.hero;
        Clear();
        Main::DrawUnitFace(background, ownFrame, c.withUnit ? &unit : nullptr, Back(), cell, c.ownFrame, c.highlight,
                           c.showFace, c.enabled, c.text, overlay);
        const std::vector<uint16_t> got = Pixels();
        auto at = [&](int x, int y) { return got[size_t(y) * 800 + size_t(x)]; };
        EXPECT_EQ(at(240, 140), C(c.middle));
        EXPECT_EQ(at(200, 100), C(c.corner));
        EXPECT_EQ(at(197, 97), C(c.frameEdge));
        EXPECT_EQ(at(193, 140), C(backColour)) << "the background, unclipped";
        EXPECT_EQ(at(195, 195), sprites_test::kBackground);
        // The overlay text shows over the face only.
        int inked = 0;
        for (int y = 160; y < 170; ++y)
            for (int x = 205; x < 230; ++x) inked += at(x, y) != C(c.middle);
        EXPECT_EQ(inked > 0, c.withUnit && c.showFace && *c.text);
        // The name line against the same text drawn in the font of its kind.
        Clear();
        if (c.name) (c.hero ? heroText : text)->DrawWrapped(Back(), nameBox, c.name, 0);
        const std::vector<uint16_t> want = Pixels();
        int differences = 0;
        for (int y = nameBox.top; y < nameBox.bottom; ++y)
            for (int x = 150; x < 330; ++x) differences += got[size_t(y) * 800 + size_t(x)] != want[size_t(y) * 800 + size_t(x)];
        EXPECT_EQ(differences, 0);
    }
    // Every look in one frame against its stored reference.
    Clear();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        unit.Effective.LEVEL = c.level;
        unit.Hero = c.hero;
        const int32_t x = 40 + int32_t(i % 3) * 260, y = 30 + int32_t(i / 3) * 190;
        Main::DrawUnitFace(background, ownFrame, c.withUnit ? &unit : nullptr, Back(), RECT{x, y, x + 80, y + 80}, c.ownFrame,
                           c.highlight, c.showFace, c.enabled, c.text, overlay);
    }
    // A tenth cell: the unit under two spells' after-effects, their frames
    // in the first and second group's colours at its bottom left.
    // (stretched, so drawn from surfaces as the game-wide table's are)
    for (int32_t group = 0; group < 2; ++group) {
        sprites.push_back(worldtest::SolidSprite(22, 22, {group ? 0x00E0E0u : 0xE04000u}));
        sprites.back()->MakeResident(false);
        data->Sprites[1132 + group] = sprites.back().get();
    }
    for (int32_t type : {1, 20}) {
        GameData::TAfterEffect effect{};
        effect.Type = type;
        unit.AfterEffects.push_back(effect);
    }
    unit.Effective.LEVEL = 1;
    unit.Hero = false;
    Main::DrawUnitFace(background, ownFrame, &unit, Back(), RECT{300, 480, 380, 560}, false, false, true, true, "", overlay);
    menutest::ExpectReferenceFrame(Pixels(), OST_PORTRAIT_REFERENCES, "unit-faces");
    data->Sprites[1132] = data->Sprites[1133] = nullptr;
    unit.Portrait = nullptr;
    data->Sprites[Main::kFaceShadeSprite] = nullptr;
}

}  // namespace
