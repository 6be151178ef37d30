// Buttons, check boxes, scroll bars and list boxes: the arithmetic of the
// bar and the box on tables of cases, auto-repeat on the game's update
// count, and the check box's toggle.
#include <vector>

#include "tests/engine/DXWin/ToolkitFixture.h"

using namespace DXWin;

namespace {

TEST_F(ToolkitTest, CheckBoxClickSeesTheStateBeforeTheToggle) {
    TDXWindow* w = NewWindow(0, 0, 100, 100);
    auto* box = new TDXCheckBox(w, w);
    box->SetSize(20, 20);
    w->Show();
    std::vector<bool> seen;
    box->OnClick = [&](TDXControl*) { seen.push_back(box->Checked); };
    Click(5, 5);
    Click(5, 5);
    EXPECT_EQ(seen, (std::vector<bool>{false, true}));
    EXPECT_FALSE(box->Checked);
}

TEST_F(ToolkitTest, ScrollBarThumbRectangleFollowsThePosition) {
    struct Row {
        bool vertical;
        int min, max, pos;
        int start;  // thumb start along the bar; its end is start + 30
    };
    const Row rows[] = {
        {true, 0, 0, 0, 21},    {true, 0, 10, 0, 21},    {true, 0, 10, 10, 149}, {true, 0, 10, 5, 85},
        {true, -5, 5, 0, 85},   {true, 0, 3, 1, 63},     {false, 0, 10, 10, 149}, {false, 5, 4, 5, 21},
    };
    TDXWindow* w = NewWindow(0, 0, 300, 300);
    for (const Row& r : rows) {
        TDXScrollBar bar(nullptr, r.vertical, 20, 30);
        w->AddChild(&bar);
        if (r.vertical) bar.SetSize(20, 200);
        else bar.SetSize(200, 20);
        bar.Min = r.min;
        bar.Max = r.max;
        bar.Position = r.pos;
        const RECT t = bar.GetThumbRect();
        EXPECT_EQ(r.vertical ? t.top : t.left, r.start) << r.min << ".." << r.max << " @" << r.pos;
        EXPECT_EQ(r.vertical ? t.bottom : t.right, r.start + 30);
        EXPECT_EQ(r.vertical ? t.right - t.left : t.bottom - t.top, 20);  // full width across
        w->RemoveChild(&bar);
    }
}

TEST_F(ToolkitTest, ScrollBarPositionFromPointAndItsEmptyRanges) {
    struct Row {
        int length, min, max, y;
        int expected;
    };
    const Row rows[] = {
        {200, 0, 10, 21, 0},   {200, 0, 10, 85, 5},  {200, 0, 10, 149, 11},  // one past max at the very end
        {200, 0, 10, 0, 0},    {200, 0, 10, 190, 10}, {200, 0, 0, 100, 0},
        {200, 5, 4, 100, 5},   // max = min - 1: no division
        {200, 7, -3, 100, 7},  {200, 0, 1, 50, 0},   {200, 0, 1, 100, 1},   {200, 0, 1, 170, 1},
        {44, 0, 10, 22, 0},    // a track too short for the thumb
        {200, -2147483647 - 1, 2147483647, 100, 503316480},  // 2^32 x 79 / 128 - 2^31
    };
    for (const Row& r : rows) {
        TDXScrollBar bar(nullptr, true, 20, 30);
        bar.SetSize(20, r.length);
        bar.Min = r.min;
        bar.Max = r.max;
        EXPECT_EQ(bar.PositionFromPoint(0, r.y), r.expected) << r.length << " " << r.min << ".." << r.max << " y" << r.y;
    }
}

TEST_F(ToolkitTest, HeldScrollArrowRepeatsOnTheUpdateCount) {
    TDXWindow* w = NewWindow(0, 0, 300, 300);
    auto* bar = new TDXScrollBar(w, true, 20, 30);
    bar->SetBoundsRect(RECT{100, 0, 120, 200});
    bar->Max = 100;
    bar->Position = 50;
    bar->UpdatePosition(false);
    int changes = 0;
    bar->OnChange = [&](TDXControl*) { ++changes; };
    w->Show();
    auto mouse = [&](int x, int y) {
        app->MouseX = x;
        app->MouseY = y;
        Move(x, y);
    };
    mouse(110, 5);
    Step();  // the arrow is hot before the press
    Send(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(110, 5));
    EXPECT_EQ(changes, 1);
    Step(100);  // one second at 100 updates per second
    EXPECT_EQ(changes, 6);
    EXPECT_EQ(bar->Position, 44);
    mouse(110, 100);
    Step(3);
    EXPECT_EQ(changes, 6);
    mouse(110, 5);  // back on the arrow while still pressed: a step at once
    Step();
    EXPECT_EQ(changes, 7);
    Up(110, 5);
    Step(40);
    EXPECT_EQ(changes, 7);

    // At the end of the range a step is clamped back and reports nothing.
    bar->Position = 0;
    bar->UpdatePosition(true);
    const int before = changes;
    Send(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(110, 5));
    Up(110, 5);
    EXPECT_EQ(changes, before);
    EXPECT_EQ(bar->Position, 0);

    // min = max: dragging the thumb keeps the position, arrows change nothing.
    bar->Min = bar->Max = bar->Position = 3;
    bar->UpdatePosition(true);
    const int fixed = changes;
    mouse(110, 30);  // on the thumb (track start + 1)
    Send(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(110, 30));
    EXPECT_TRUE(bar->ThumbState & spPressed);
    mouse(110, 150);
    Step(5);
    Up(110, 150);
    mouse(110, 195);
    Send(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(110, 195));
    Step(30);
    Up(110, 195);
    EXPECT_EQ(bar->Position, 3);
    EXPECT_EQ(changes, fixed);

    // Dragging the thumb over a range moves the position.
    bar->Min = 0;
    bar->Max = 10;
    bar->Position = 0;
    bar->UpdatePosition(false);
    mouse(110, 30);
    Send(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(110, 30));
    mouse(110, 30 + 64);
    Step();
    EXPECT_EQ(bar->Position, 5);
    Up(110, 94);
}

TEST_F(ToolkitTest, ListBoxLayoutSelectionAndWheel) {
    TDXWindow* w = NewWindow(0, 0, 400, 400);
    auto* bar = new TDXScrollBar(w, true, 10, 10);
    bar->SetSize(16, 10);
    auto* box = new TDXListBox(w, 100, 20, bar);
    box->SetPosition(10, 10);
    w->Show();
    std::vector<int> drawn;
    int selectedDrawn = -1;
    box->OnDrawItem = [&](IDirectDrawSurface7*, const RECT& row, bool, bool selected, int32_t index) {
        EXPECT_EQ(row.bottom - row.top, 20);
        drawn.push_back(index);
        if (selected) selectedDrawn = index;
    };

    struct Row {
        int visible, items, top, selected;
        bool barShown;
        int barMax, topAfter, selectedAfter;
        std::vector<int> rows;
    };
    const Row rows[] = {
        {3, 10, 0, 0, true, 7, 0, 0, {0, 1, 2}},
        {3, 3, 2, 1, false, 0, 0, 1, {0, 1, 2}},
        {3, 0, 0, 0, false, 0, 0, -1, {}},
        {5, 10, 8, 12, true, 5, 5, 9, {5, 6, 7, 8, 9}},
        {3, 10, -4, -2, true, 7, 0, 0, {0, 1, 2}},
        {4, 2, 0, 0, false, 0, 0, 0, {0, 1}},
    };
    for (const Row& r : rows) {
        box->VisibleRows = r.visible;
        box->ItemCount = r.items;
        box->TopRow = r.top;
        box->Selected = r.selected;
        box->UpdateLayout();
        EXPECT_EQ(bar->IsVisible(), r.barShown) << r.visible << "/" << r.items;
        EXPECT_EQ(box->TopRow, r.topAfter);
        EXPECT_EQ(box->Selected, r.selectedAfter);
        EXPECT_EQ(box->Height, 20 * r.visible);
        if (r.barShown) {
            EXPECT_EQ(bar->Max, r.barMax);
            EXPECT_EQ(bar->Position, r.topAfter);
            EXPECT_EQ(bar->X, 10 + 100 + 1);
            EXPECT_EQ(bar->Height, box->Height);
        }
        drawn.clear();
        selectedDrawn = -1;
        ws->Draw(nullptr);
        EXPECT_EQ(drawn, r.rows);
        EXPECT_EQ(selectedDrawn, r.selectedAfter >= r.topAfter && r.selectedAfter < r.topAfter + r.visible
                                     ? r.selectedAfter : -1);
    }

    // Two items in four rows: a click below the last item selects nothing.
    Click(20, 10 + 20 + 5);
    EXPECT_EQ(box->Selected, 1);
    Click(20, 10 + 60 + 5);
    EXPECT_EQ(box->Selected, 1);

    // The wheel moves one row and never past either end.
    box->VisibleRows = 3;
    box->ItemCount = 5;
    box->UpdateLayout();
    Move(20, 20);
    std::vector<int> tops;
    for (int d : {-120, -120, -120, 120, 120, 120, 120}) {
        Send(WM_MOUSEWHEEL, MakeWParam(0, d), MakeLParam(20, 20));
        tops.push_back(box->TopRow);
    }
    EXPECT_EQ(tops, (std::vector<int>{1, 2, 2, 1, 0, 0, 0}));
    Step();  // the box follows its bar
    EXPECT_EQ(box->TopRow, bar->Position);

    // Rows of no height select nothing; a deleted bar is no longer used.
    box->RowHeight = 0;
    EXPECT_EQ(box->ItemAt(5, 5), -1);
    box->RowHeight = 20;
    delete bar;
    EXPECT_EQ(box->ScrollBar(), nullptr);
    box->UpdateLayout();
    Send(WM_MOUSEWHEEL, MakeWParam(0, -120), MakeLParam(20, 20));
    Step();
}

}  // namespace
