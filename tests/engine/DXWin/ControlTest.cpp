// Controls and groups driven by mouse and key messages through a window.
#include <string>
#include <vector>

#include "tests/engine/DXWin/ToolkitFixture.h"

using namespace DXWin;

namespace {

// A control that logs its events as "name:event".
struct Probe {
    // A reference, so several probes can share one log and the order of events between controls
    // can be checked. The log must outlive its probes.
    std::vector<std::string>& log;
    TDXControl* c;
    // The handlers capture this, so a probe must stay where it was built, uncopied, for as long as
    // its control can raise events. The name is captured by value and may be a temporary.
    Probe(std::vector<std::string>& l, TDXControl* control, const std::string& name) : log(l), c(control) {
        c->OnMouseEnter = [this, name](TDXControl*) { log.push_back(name + ":enter"); };
        c->OnMouseLeave = [this, name](TDXControl*) { log.push_back(name + ":leave"); };
        // The button is logged as its number, 0 for left and 1 for right, and the position is
        // relative to the control, so it can be negative during a drag.
        c->OnMouseDown = [this, name](TDXMouseButton b, TDXShiftState, int32_t x, int32_t y) {
            log.push_back(name + ":down" + std::to_string(b) + "@" + std::to_string(x) + "," + std::to_string(y));
        };
        c->OnMouseUp = [this, name](TDXMouseButton b, TDXShiftState, int32_t, int32_t) {
            log.push_back(name + ":up" + std::to_string(b));
        };
        c->OnMouseMove = [this, name](TDXShiftState, int32_t x, int32_t y) {
            log.push_back(name + ":move@" + std::to_string(x) + "," + std::to_string(y));
        };
        c->OnClick = [this, name](TDXControl*) { log.push_back(name + ":click"); };
        c->OnDblClick = [this, name](TDXMouseButton, TDXShiftState, int32_t, int32_t) { log.push_back(name + ":dbl"); };
        c->OnWheelUp = [this, name](TDXControl*) { log.push_back(name + ":wheelup"); };
        c->OnWheelDown = [this, name](TDXControl*) { log.push_back(name + ":wheeldown"); };
        // The key comes by reference and is logged as this handler receives it, which shows
        // whether an earlier control has changed it.
        c->OnKeyDown = [this, name](int32_t& key, TDXShiftState) { log.push_back(name + ":key" + std::to_string(key)); };
    }
};

// Swapping empties the log while returning it, so each check sees just the events since the one
// before.
std::vector<std::string> Take(std::vector<std::string>& log) {
    std::vector<std::string> out;
    out.swap(log);
    return out;
}

using Log = std::vector<std::string>;

TEST_F(ToolkitTest, HoverPressDragAndClickFollowTheTopMostControl) {
    TDXWindow* w = NewWindow(100, 100, 200, 200);
    w->Show();
    Send(WM_NULL, 0, 0);  // the activation
    auto* a = new TDXControl(w, w, cfEnabled | cfVisible);
    // With the window at 100,100 this covers 110 to 160 on screen and b covers 140 to 190, so they
    // overlap from 140 to 160.
    a->SetBoundsRect(RECT{10, 10, 60, 60});
    auto* b = new TDXControl(w, w, cfEnabled | cfVisible);
    b->SetBoundsRect(RECT{40, 40, 90, 90});  // later child: lies on top of a
    Log log;
    Probe pa(log, a, "a"), pb(log, b, "b");

    Move(120, 120);  // a only
    EXPECT_EQ(Take(log), (Log{"a:enter", "a:move@10,10"}));
    Move(145, 145);  // the overlap: only the top-most b
    // The new control is entered and moved over before the old one is left. b sees 145 - 100 - 40
    // = 5.
    EXPECT_EQ(Take(log), (Log{"b:enter", "b:move@5,5", "a:leave"}));
    EXPECT_FALSE(a->Flags & cfHot);

    // Press on b, drag outside: moves keep reaching it without taking the
    // message from a; the release outside clicks nothing.
    Send(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(145, 145));
    EXPECT_EQ(Take(log), (Log{"b:down0@5,5"}));
    Move(125, 125, MK_LBUTTON);  // over a, outside b
    // The pressed b still gets the move, at 125 - 100 - 40 = -15, though it is no longer hovered.
    // a, under the pointer, gets its own at 125 - 100 - 10 = 15.
    EXPECT_EQ(Take(log), (Log{"b:leave", "b:move@-15,-15", "a:enter", "a:move@15,15"}));
    Up(125, 125);
    // The release goes to the pressed b and not to a, which lies under the pointer.
    EXPECT_EQ(Take(log), (Log{"b:up0"}));
    EXPECT_FALSE(b->Flags & cfPressed);

    // Released inside: Click before OnMouseUp.
    Click(150, 150);
    EXPECT_EQ(Take(log), (Log{"b:enter", "b:move@10,10", "a:leave", "b:down0@10,10", "b:click", "b:up0"}));

    // A left release without a press calls no MouseUp; a right release always does.
    Up(150, 150);
    Send(WM_RBUTTONUP, 0, MakeLParam(150, 150));
    // 150,150 is in the overlap, and the right release reaches both controls from the top down.
    // The left release before it left no entry.
    EXPECT_EQ(Take(log), (Log{"b:up1", "a:up1"}));

    // A double click is a press: the following release clicks.
    Send(WM_LBUTTONDBLCLK, MK_LBUTTON, MakeLParam(150, 150));
    EXPECT_EQ(Take(log), (Log{"b:down0@10,10", "b:dbl"}));
    EXPECT_TRUE(b->Flags & cfPressed);
    Up(150, 150);
    EXPECT_EQ(Take(log), (Log{"b:click", "b:up0"}));
}

TEST_F(ToolkitTest, WheelStepsAccumulateOnlyOnTheHotControl) {
    struct Row {
        std::vector<int> deltas;
        bool hot;
        int ups, downs;
    };
    // 120 makes one step and the rest is carried over with its sign. In the last row -60 - 59 =
    // -119 is still no step down, and adding 240 gives 121, so one step up instead of two.
    const Row rows[] = {
        {{60, 60}, true, 1, 0},   {{-240}, true, 0, 2},  {{119}, true, 0, 0},
        {{360, -120}, true, 3, 1}, {{240}, false, 0, 0}, {{-60, -59, 240}, true, 1, 0},
    };
    for (const Row& r : rows) {
        TDXWindow* w = NewWindow(0, 0, 100, 100);
        w->Show();
        // A new control for each row, so no leftover from the row before counts towards its steps.
        auto* c = new TDXControl(w, w, cfEnabled | cfVisible);
        c->SetSize(50, 50);
        int ups = 0, downs = 0;
        c->OnWheelUp = [&](TDXControl*) { ++ups; };
        c->OnWheelDown = [&](TDXControl*) { ++downs; };
        // 70 is outside the 50 wide control. The wheel messages below carry 10,10 in every row, so
        // it is the last move that decides who is hot, not the wheel's own position.
        Move(r.hot ? 10 : 70, 10);
        for (int d : r.deltas) Send(WM_MOUSEWHEEL, MakeWParam(0, d), MakeLParam(10, 10));
        EXPECT_EQ(ups, r.ups) << r.deltas[0];
        EXPECT_EQ(downs, r.downs) << r.deltas[0];
        delete w;
    }
}

TEST_F(ToolkitTest, DisabledControlTracksHoverButTakesNothingElse) {
    TDXWindow* w = NewWindow(0, 0, 100, 100);
    w->Show();
    Send(WM_NULL, 0, 0);  // activation
    // Visible but without cfEnabled: enter, move and leave still arrive, while press, release,
    // wheel and key do not.
    auto* c = new TDXControl(w, w, cfVisible);
    c->SetSize(50, 50);
    Log log;
    Probe p(log, c, "c");
    Move(10, 10);
    Send(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(10, 10));
    Send(WM_LBUTTONUP, 0, MakeLParam(10, 10));
    Send(WM_MOUSEWHEEL, MakeWParam(0, 120), MakeLParam(10, 10));
    KeyDown('A');
    EXPECT_EQ(log, (Log{"c:enter", "c:move@10,10"}));
    Move(70, 10);
    EXPECT_EQ(log.back(), "c:leave");
}

TEST_F(ToolkitTest, KeysReachEveryControlAndAConsumedKeyStaysConsumed) {
    TDXWindow* w = NewWindow(0, 0, 100, 100);
    w->Show();
    Send(WM_NULL, 0, 0);
    ASSERT_EQ(ws->ActiveWindow, w);
    auto* first = new TDXControl(w, w, cfEnabled | cfVisible);
    auto* second = new TDXControl(w, w, cfEnabled | cfVisible);
    Log log;
    Probe p1(log, first, "first"), p2(log, second, "second");
    KeyDown('X');  // children from the top-most down, focused or not
    EXPECT_EQ(Take(log), (Log{"second:key88", "first:key88"}));
    // Replaces the probe's handler. Zero marks the key as consumed but does not stop the walk:
    // first is still called and gets 0, so a handler must be ready for that value.
    second->OnKeyDown = [&](int32_t& key, TDXShiftState) { key = 0; };
    KeyDown('X');
    EXPECT_EQ(Take(log), (Log{"first:key0"}));
}

TEST_F(ToolkitTest, ZeroSizedGroupIsTransparentButItsChildrenAnswer) {
    TDXWindow* w = NewWindow(100, 100, 200, 200);
    w->Show();
    auto* group = new TDXGroup(w, w, cfEnabled | cfVisible);
    // Children are placed from the group's position even though it has no area of its own, so the
    // child covers 100 + 20 + 10 = 130 to 150 on screen.
    group->SetPosition(20, 20);  // no size
    auto* child = new TDXControl(group, w, cfEnabled | cfVisible);
    child->SetBoundsRect(RECT{10, 10, 30, 30});
    auto* sized = new TDXGroup(w, w, cfEnabled | cfVisible);
    sized->SetBoundsRect(RECT{100, 100, 150, 150});
    // Lacks cfVisible, so although it fills its group, the hit falls through to the group.
    auto* hidden = new TDXControl(sized, w, cfEnabled);
    hidden->SetSize(50, 50);
    struct Row {
        int x, y;
        TDXControl* expected;
    };
    const Row rows[] = {
        {135, 135, child},  // 100 + 20 + 10 .. 30
        {121, 121, w},      // inside the zero-sized group, outside the child: the window
        {210, 210, sized},  // the hidden child does not answer
        {99, 99, nullptr},
    };
    for (const Row& r : rows) EXPECT_EQ(ws->ControlAt(r.x, r.y), r.expected) << r.x << "," << r.y;
    // Mouse events arrive relative to the nested control.
    int mx = -1, my = -1;
    child->OnMouseMove = [&](TDXShiftState, int32_t x, int32_t y) {
        mx = x;
        my = y;
    };
    // The offsets of window, group and child are all taken off: 135 - 130 = 5 and 137 - 130 = 7.
    Move(135, 137);
    EXPECT_EQ(mx, 5);
    EXPECT_EQ(my, 7);
    group->Hide();
    // Hiding the group takes its child out of hit testing too, though the child's own cfVisible
    // was not touched here.
    EXPECT_EQ(ws->ControlAt(135, 135), w);
}

}  // namespace
