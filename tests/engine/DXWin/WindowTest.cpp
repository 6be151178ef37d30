// Windows and the window system: focus and tab order, default and cancel
// keys, z-order and activation, modal windows, caption drag, deferred
// requests, handlers that delete windows, nested modal loops, the tooltip
// and the cursor.
#include <functional>

#include "engine/Gfx/Sprite.h"
#include "platform/Streams.h"
#include "platform/display/DirectDraw.h"
#include "tests/engine/DXWin/ToolkitFixture.h"
#include "tools/kit/GfxWriter.h"

using namespace DXWin;

namespace {

// A control whose destructor reports.
struct Sentinel : TDXControl {
    bool* gone;
    Sentinel(TDXGroup* parent, bool* flag) : TDXControl(parent, nullptr, cfEnabled | cfVisible), gone(flag) {}
    ~Sentinel() override { *gone = true; }
};

TEST_F(ToolkitTest, TabOrderSkipsWhatCannotTakeTheFocus) {
    TDXWindow* w = NewWindow(0, 0, 400, 100);
    w->Show();
    Send(WM_NULL, 0, 0);
    TDXButton* b[4];
    for (int i = 0; i < 4; ++i) {
        b[i] = new TDXButton(w, w, cfTabStop);
        b[i]->SetBoundsRect(RECT{i * 100, 0, i * 100 + 90, 50});
    }
    EXPECT_EQ(w->FocusIndex, 0);  // the first tab stop took the focus
    EXPECT_TRUE(b[0]->IsFocused());
    b[2]->Hide();
    EXPECT_EQ(w->TabSlot(2), nullptr);

    // b[0] is the first child, so the last receiver of a key: it shows
    // whether the focused control consumed the Tab.
    int32_t seen = -1;
    b[0]->OnKeyDown = [&](int32_t& key, TDXShiftState) { seen = key; };
    struct Row {
        int modifier;  // held key or 0
        int focus;
        bool consumed;
    };
    const Row rows[] = {
        {0, 1, true}, {0, 3, true}, {0, 0, true}, {VK_SHIFT, 3, true}, {VK_SHIFT, 1, true},
        {VK_CONTROL, 1, false}, {0, 3, true},
    };
    for (const Row& r : rows) {
        const int before = w->FocusIndex;
        if (r.modifier) KeyDown(r.modifier);
        seen = -1;
        KeyDown(VK_TAB);
        if (r.modifier) KeyUp(r.modifier);
        EXPECT_EQ(w->FocusIndex, r.focus) << r.modifier;
        for (int i = 0; i < 4; ++i) EXPECT_EQ(b[i]->IsFocused(), i == r.focus) << i;
        if (before != 0) {
            EXPECT_EQ(seen, r.consumed ? 0 : VK_TAB) << r.modifier;
        }
    }

    // A press on a tab stop focuses it.
    Click(150, 10);
    EXPECT_EQ(w->FocusIndex, 1);

    // Deleting the focused control empties its slot; focus moves on safely.
    delete b[1];
    EXPECT_EQ(w->TabSlot(1), nullptr);
    EXPECT_EQ(w->FocusedControl(), nullptr);
    KeyDown(VK_TAB);
    w->FocusNext();
    EXPECT_EQ(w->FocusIndex, 3);
    b[2]->Show();
    w->FocusPrevious();
    EXPECT_EQ(w->FocusIndex, 2);
}

TEST_F(ToolkitTest, EnterAndEscClickTheFocusedDefaultAndCancelButtons) {
    TDXWindow* w = NewWindow(0, 0, 400, 100);
    auto* field = new TDXControl(w, w, cfEnabled | cfVisible | cfTabStop);
    auto* ok = new TDXButton(w, w, cfTabStop);
    auto* cancel = new TDXButton(w, w, 0);
    auto* other = new TDXButton(w, w, cfTabStop);
    other->SetBoundsRect(RECT{200, 0, 300, 50});
    ok->SetDefault(true);
    cancel->SetCancel(true);
    int okClicks = 0, cancelClicks = 0, otherClicks = 0;
    ok->OnClick = [&](TDXControl*) { ++okClicks; };
    cancel->OnClick = [&](TDXControl*) { ++cancelClicks; };
    other->OnClick = [&](TDXControl*) { ++otherClicks; };
    w->Show();
    Send(WM_NULL, 0, 0);
    ASSERT_EQ(w->FocusedControl(), field);

    Char(13);  // focus on a plain control: the default button
    EXPECT_EQ(okClicks, 1);
    Click(250, 10);  // focus the other button
    EXPECT_EQ(otherClicks, 1);
    Char(13);  // the focused button alone
    EXPECT_EQ(otherClicks, 2);
    EXPECT_EQ(okClicks, 1);
    Char(27);
    EXPECT_EQ(cancelClicks, 1);
    ok->SetDefault(false);
    Char(13);
    EXPECT_EQ(otherClicks, 3);
    w->SetFocusIndex(0);
    Char(13);
    EXPECT_EQ(okClicks, 1);

    // A deleted default or cancel button is no longer the window's.
    ok->SetDefault(true);
    delete ok;
    delete cancel;
    EXPECT_EQ(w->DefaultButton, nullptr);
    EXPECT_EQ(w->CancelButton, nullptr);
    Char(13);
    Char(27);

    // A modal result closes even a window that is not modal.
    other->ModalResult = 7;
    w->SetFocusIndex(2);
    Char(13);
    EXPECT_EQ(w->ModalResult, 7);
    EXPECT_FALSE(w->IsVisible());
    EXPECT_FALSE(w->IsActive());  // the hide's deactivation ran after the message
}

TEST_F(ToolkitTest, FrontWindowTakesTheMouseAndAClickBringsAWindowForward) {
    TDXWindow* back = NewWindow(150, 150, 200, 200);
    back->Show();
    Send(WM_NULL, 0, 0);
    TDXWindow* front = NewWindow(100, 100, 200, 200);
    front->Show();
    EXPECT_FALSE(front->IsActive());  // requests wait for the end of the message
    EXPECT_EQ(ws->IndexOf(front), 1);  // a new window starts behind the others
    Send(WM_NULL, 0, 0);
    ASSERT_EQ(ws->ActiveWindow, front);
    ASSERT_EQ(ws->IndexOf(front), 0);
    EXPECT_FALSE(back->IsActive());

    auto* inFront = new TDXControl(front, front, cfEnabled | cfVisible);
    inFront->SetBoundsRect(RECT{50, 50, 200, 200});
    auto* inBack = new TDXControl(back, back, cfEnabled | cfVisible);
    inBack->SetBoundsRect(RECT{0, 0, 200, 200});
    int frontClicks = 0, backClicks = 0;
    inFront->OnClick = [&](TDXControl*) { ++frontClicks; };
    inBack->OnClick = [&](TDXControl*) { ++backClicks; };

    Click(200, 200);  // the overlap
    EXPECT_TRUE(inFront->Flags & cfHot);
    EXPECT_FALSE(inBack->Flags & cfHot);
    EXPECT_EQ(frontClicks, 1);
    EXPECT_EQ(backClicks, 0);

    Down(320, 320);  // the back window's own part: active and in front at once
    EXPECT_EQ(ws->ActiveWindow, back);
    EXPECT_EQ(ws->IndexOf(back), 0);
    Up(320, 320);
    EXPECT_EQ(backClicks, 1);

    // Background windows stay behind; hiding the active window activates the
    // front-most other visible one, a background window included.
    TDXWindow* map = NewWindow(0, 0, 800, 600, wfBackground);
    map->Show();
    Send(WM_NULL, 0, 0);
    EXPECT_EQ(ws->IndexOf(map), 2);
    TDXWindow* late = NewWindow(0, 0, 10, 10);
    EXPECT_EQ(ws->IndexOf(late), 2);  // behind the ordinary windows, before the background
    EXPECT_EQ(ws->IndexOf(map), 3);
    EXPECT_EQ(ws->ActiveWindow, map);
    ws->ActivateWindow(back);
    ASSERT_EQ(ws->IndexOf(back), 0);
    ASSERT_EQ(ws->IndexOf(map), 3);  // never brought forward
    struct Row {
        TDXWindow* hide;
        TDXWindow* active;
    };
    const Row rows[] = {{back, front}, {front, map}};
    for (const Row& r : rows) {
        r.hide->Hide();
        Send(WM_NULL, 0, 0);
        EXPECT_EQ(ws->ActiveWindow, r.active);
    }
    // Keys go to the active window and to background windows only.
    int frontKeys = 0, mapKeys = 0;
    front->Show();
    Send(WM_NULL, 0, 0);
    ASSERT_EQ(ws->ActiveWindow, front);
    back->Show();
    back->OnKeyDown = [&](int32_t&, TDXShiftState) { ADD_FAILURE() << "inactive window got a key"; };
    front->OnKeyDown = [&](int32_t&, TDXShiftState) { ++frontKeys; };
    map->OnKeyDown = [&](int32_t&, TDXShiftState) { ++mapKeys; };
    ws->ActivateWindow(front);
    KeyDown('K');
    EXPECT_EQ(frontKeys, 1);
    EXPECT_EQ(mapKeys, 1);
}

TEST_F(ToolkitTest, ModalWindowTakesAllInputUntilItIsHidden) {
    TDXWindow* plain = NewWindow(0, 0, 300, 300);
    auto* target = new TDXButton(plain, plain, 0);
    target->SetSize(300, 300);
    int clicks = 0;
    target->OnClick = [&](TDXControl*) { ++clicks; };
    plain->Show();
    Send(WM_NULL, 0, 0);
    TDXWindow* modal = NewWindow(400, 400, 100, 100, wfModal);
    modal->Show();
    Send(WM_NULL, 0, 0);
    ASSERT_EQ(ws->ActiveWindow, modal);

    Click(50, 50);
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(ws->ControlAt(50, 50), nullptr);
    EXPECT_EQ(ws->WindowAt(50, 50), modal);

    TDXWindow* other = NewWindow(0, 0, 50, 50);
    other->Show();
    Send(WM_NULL, 0, 0);
    EXPECT_FALSE(other->IsActive());
    EXPECT_EQ(ws->IndexOf(other), 1);  // just behind the modal window
    EXPECT_TRUE(other->Flags & wfRequestActivate);

    modal->Hide();
    Send(WM_NULL, 0, 0);
    Send(WM_NULL, 0, 0);
    EXPECT_EQ(ws->ActiveWindow, other);
    EXPECT_FALSE(other->Flags & wfRequestActivate);
    Click(10, 60);
    EXPECT_EQ(clicks, 1);
}

TEST_F(ToolkitTest, CaptionDragStartsAfterFourPixels) {
    struct Row {
        int pressY, dx, dy;
        bool drags;
    };
    const Row rows[] = {
        {10, 3, 0, false}, {10, 4, 0, true}, {10, 0, -4, true}, {10, 3, -3, false}, {25, 10, 10, false},
    };
    for (const Row& r : rows) {
        TDXWindow* w = NewWindow(100, 100, 200, 100, wfCaptionDrag, 20);
        w->Show();
        int mx = -1, my = -1;
        w->OnMouseMove = [&](TDXShiftState, int32_t x, int32_t y) {
            mx = x;
            my = y;
        };
        Down(150, 100 + r.pressY);
        Move(150 + r.dx, 100 + r.pressY + r.dy, MK_LBUTTON);
        EXPECT_EQ(w->X, r.drags ? 100 + r.dx : 100) << r.pressY << " " << r.dx << " " << r.dy;
        EXPECT_EQ(w->Y, r.drags ? 100 + r.dy : 100);
        if (r.drags) {
            // Far outside the window the drag goes on; the point stays where it was grabbed.
            Move(600, 500, MK_LBUTTON);
            EXPECT_EQ(w->X, 600 - 50);
            EXPECT_EQ(w->Y, 500 - r.pressY);
            EXPECT_EQ(mx, 50);
            EXPECT_EQ(my, r.pressY);
        }
        Up(600, 500);
        EXPECT_FALSE(w->Flags & (cfDragArmed | cfDragging));
        delete w;
    }
}

TEST_F(ToolkitTest, CloseAndFreeWaitsForTheEndOfTheMessage) {
    TDXWindow* w = NewWindow(0, 0, 100, 100, wfFreeOnClose);
    bool gone = false;
    new Sentinel(w, &gone);
    auto* close = new TDXButton(w, w, 0);
    close->SetSize(50, 50);
    bool goneInHandler = true;
    close->OnClick = [&](TDXControl*) {
        w->Close();
        goneInHandler = gone;
    };
    w->Show();
    Send(WM_NULL, 0, 0);
    const int before = ws->WindowCount();
    Click(10, 10);
    EXPECT_FALSE(goneInHandler);
    EXPECT_TRUE(gone);
    EXPECT_EQ(ws->WindowCount(), before - 1);
    EXPECT_EQ(ws->ActiveWindow, nullptr);
}

TEST_F(ToolkitTest, HandlersMayDeleteTheirOwnWindowOrOthers) {
    // Each case builds a window whose handler deletes it, and acts.
    TDXWindow* w = nullptr;
    bool gone = false;
    auto build = [&](TDXControlFlags flags) {
        w = NewWindow(0, 0, 200, 200, flags);
        gone = false;
        new Sentinel(w, &gone);
        w->Show();
        Send(WM_NULL, 0, 0);
    };
    auto selfDeleting = [&](TDXButton* b) { b->OnClick = [&](TDXControl*) { delete w; }; };

    build(0);  // a click handler deletes the button's window; the release goes on to others
    auto* b = new TDXButton(w, w, cfTabStop);
    b->SetSize(100, 100);
    b->ModalResult = 3;  // would close the freed window afterwards
    selfDeleting(b);
    Click(10, 10);
    EXPECT_TRUE(gone);

    build(0);  // Enter on the default button
    b = new TDXButton(w, w, 0);
    b->SetDefault(true);
    selfDeleting(b);
    Char(13);
    EXPECT_TRUE(gone);

    build(0);  // the focused button's Enter
    b = new TDXButton(w, w, cfTabStop);
    selfDeleting(b);
    Char(13);
    EXPECT_TRUE(gone);

    build(0);  // Tab moving the focus out of a control whose exit deletes the window
    auto* first = new TDXButton(w, w, cfTabStop);
    new TDXButton(w, w, cfTabStop);
    first->OnExit = [&](TDXControl*) { delete w; };
    KeyDown(VK_TAB);
    EXPECT_TRUE(gone);

    build(0);  // a mouse-down handler of a scroll bar
    auto* bar = new TDXScrollBar(w, true, 10, 10);
    bar->SetSize(20, 100);
    bar->Max = 5;
    bar->OnMouseDown = [&](TDXMouseButton, TDXShiftState, int32_t, int32_t) { delete w; };
    Click(5, 5);
    EXPECT_TRUE(gone);

    // Updates that delete the window after them and create new ones.
    build(0);
    TDXWindow* victim = w;
    bool victimGone = false;
    new Sentinel(victim, &victimGone);
    build(0);
    TDXWindow* killer = w;
    int created = 0;
    killer->OnUpdate = [&](TDXControl*) {
        if (victimGone) return;
        delete victim;
        for (int i = 0; i < 3; ++i) NewWindow(0, 0, 5, 5)->Show();
        ++created;
    };
    ws->ActivateWindow(victim);  // in front: updated after the killer at the back
    ASSERT_LT(ws->IndexOf(victim), ws->IndexOf(killer));
    Step(2);
    EXPECT_TRUE(victimGone);
    EXPECT_EQ(created, 1);
    delete killer;

    // A window activated while its enter handler deletes it.
    build(0);
    TDXWindow* a = w;
    auto* focus = new TDXButton(a, a, cfTabStop);
    build(0);
    focus->OnEnter = [&](TDXControl*) { delete a; };
    gone = false;
    Click(10, 10);  // the front window; now the other one
    a->RequestActivate();
    Send(WM_NULL, 0, 0);
    SUCCEED();
}

TEST_F(ToolkitTest, ModalLoopsNestInsideAModalLoop) {
    int updates = 0;
    app->Initialize(nullptr, "Toolkit", "ToolkitModalTest", 0xA0, 100, nullptr,
                    [&] {
                        ++updates;
                        ws->Update();
                    },
                    nullptr, nullptr, nullptr, nullptr, nullptr,
                    [&](UINT m, WPARAM wp, LPARAM lp) { ws->HandleMessage(m, wp, lp); });
    app->StartFullScreen(-1, 0, 0, 800, 600);
    ASSERT_TRUE(app->Active);

    auto makeDialog = [&](int x, int y, int result) {
        TDXWindow* d = NewWindow(x, y, 200, 100, wfModal);
        auto* ok = new TDXButton(d, d, cfTabStop);
        ok->SetBoundsRect(RECT{10, 10, 60, 40});
        ok->ModalResult = result;
        return d;
    };
    TDXWindow* outer = makeDialog(100, 100, 11);
    TDXWindow* inner = makeDialog(300, 300, 22);
    auto* escape = new TDXButton(inner, inner, 0);
    escape->ModalResult = 33;
    escape->SetCancel(true);

    auto post = [&](UINT m, WPARAM wp, int x, int y) { PostMessageA(app->Window, m, wp, MakeLParam(x, y)); };
    auto click = [&](int x, int y) {
        post(WM_MOUSEMOVE, 0, x, y);
        post(WM_LBUTTONDOWN, MK_LBUTTON, x, y);
        post(WM_LBUTTONUP, 0, x, y);
    };

    int innerResult = -1, updatesInInner = 0, outerAtInnerEnd = 0;
    bool innerStarted = false;
    int stage = 0;
    outer->OnUpdate = [&](TDXControl*) {
        if (innerStarted) return;
        innerStarted = true;
        // A key already waiting when the inner dialog opens is dropped: it would cancel it.
        PostMessageA(app->Window, WM_CHAR, 27, 1);
        const int before = updates;
        innerResult = inner->ShowModal(true);
        updatesInInner = updates - before;
        outerAtInnerEnd = ws->ActiveWindow == outer;
    };
    const uint32_t start = timeGetTime();
    platform::SetIdleHook([&] {
        platform::AdvanceFakeClock(1);
        if (timeGetTime() - start > 20000 && !app->Quitting) app->Quit();
        if (stage == 0 && ws->ActiveWindow == inner && updates % 50 == 0) {
            click(130, 120);  // the outer dialog's button: the inner one is modal
            stage = 1;
        } else if (stage == 1 && updates % 50 == 25) {
            click(330, 320);
            stage = 2;
        } else if (stage == 2 && ws->ActiveWindow == outer && !inner->IsVisible()) {
            click(130, 120);
            stage = 3;
        }
    });
    const int result = outer->ShowModal(false);
    EXPECT_EQ(result, 11);
    EXPECT_EQ(innerResult, 22);
    EXPECT_TRUE(outerAtInnerEnd);
    EXPECT_GT(updatesInInner, 20);  // the game kept updating inside the inner loop
    EXPECT_FALSE(outer->IsVisible());
    EXPECT_FALSE(app->Quitting);

    // A window deleted inside its own loop ends it with the result it had.
    TDXWindow* doomed = makeDialog(0, 0, 0);
    doomed->OnUpdate = [&](TDXControl*) {
        doomed->ModalResult = 5;
        delete doomed;
    };
    platform::SetIdleHook([&] { platform::AdvanceFakeClock(1); });
    EXPECT_EQ(doomed->ShowModal(false), 5);
    platform::SetIdleHook(nullptr);
}

TEST_F(ToolkitTest, TooltipShowsAfterMoreThanHalfASecondOfGameTime) {
    auto* tip = new RecordingTooltip;
    ws->SetTooltip(tip);
    TDXWindow* w = NewWindow(0, 0, 300, 100);
    auto* attack = new TDXControl(w, w, cfEnabled | cfVisible);
    attack->SetBoundsRect(RECT{0, 0, 100, 100});
    attack->Hint = "Attack";
    auto* defend = new TDXControl(w, w, cfEnabled | cfVisible);
    defend->SetBoundsRect(RECT{100, 0, 200, 100});
    defend->Hint = "Defend";
    w->Show();

    Move(10, 10);
    Step(1);      // starts the count on this control
    Step(50);     // exactly 500 ms
    EXPECT_FALSE(tip->visible);
    Step(1);
    EXPECT_TRUE(tip->visible);
    EXPECT_EQ(tip->shownText, "Attack");
    EXPECT_EQ(tip->px, 10);
    Move(20, 30);  // follows the mouse
    Step(1);
    EXPECT_EQ(tip->px, 20);
    EXPECT_EQ(tip->py, 30);
    Move(150, 30);  // another control with a hint: new text at once
    Step(1);
    EXPECT_TRUE(tip->visible);
    EXPECT_EQ(tip->shownText, "Defend");

    Send(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(150, 30));
    EXPECT_FALSE(tip->visible);  // at once, before any update
    Step(100);
    EXPECT_FALSE(tip->visible);  // not while the button is held
    Up(150, 30);
    Step(51);
    EXPECT_FALSE(tip->visible);
    Step(1);
    EXPECT_TRUE(tip->visible);

    defend->Hint = "";  // no hint: hidden
    Step(1);
    EXPECT_FALSE(tip->visible);

    // Game time standing still counts nothing.
    defend->Hint = "Defend";
    Step(1);
    for (int i = 0; i < 100; ++i) ws->Update();
    EXPECT_FALSE(tip->visible);
}

TEST_F(ToolkitTest, CursorFollowsForcedControlAndDefaultAndDrawsOverTheDragClosure) {
    DirectDrawPtr dd;
    ASSERT_EQ(DirectDrawCreateEx(nullptr, dd), DD_OK);
    TDDSurfaceDesc d;
    d.flags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    d.width = 100;
    d.height = 100;
    d.pixelFormat = PixelFormat565();
    d.caps.caps = DDSCAPS_OFFSCREENPLAIN;
    DDSurfacePtr surface;
    ASSERT_EQ(dd->CreateSurface(d, surface), DD_OK);
    auto pixel = [&](int x, int y) {
        TDDSurfaceDesc l;
        EXPECT_EQ(surface->Lock(nullptr, l, DDLOCK_WAIT), DD_OK);
        const uint16_t v = reinterpret_cast<const uint16_t*>(static_cast<uint8_t*>(l.surface) + y * l.pitch)[x];
        surface->Unlock(nullptr);
        return v;
    };

    Gfx::TSprite arrow, hand, forced;
    arrow.Create(4, 4, 16);  // black
    hand.Create(4, 4, 16);
    forced.Create(4, 4, 16);
    arrow.SetHotSpot(1, 1);
    ws->SetDefaultCursor(&arrow);
    TDXWindow* w = NewWindow(0, 0, 50, 50);
    auto* link = new TDXControl(w, w, cfEnabled | cfVisible);
    link->SetSize(20, 20);
    link->SetCursor(&hand);
    w->Show();

    struct Row {
        int x, y;
        Gfx::TSprite* force;
        Gfx::TSprite* expected;
    };
    const Row rows[] = {{10, 10, nullptr, &hand}, {30, 30, nullptr, &arrow}, {80, 80, nullptr, &arrow},
                        {10, 10, &forced, &forced}};
    for (const Row& r : rows) {
        Move(r.x, r.y);
        ws->SetForcedCursor(r.force);
        ws->Draw(surface.get());
        EXPECT_EQ(ws->CurrentCursor, r.expected) << r.x;
    }
    ws->SetForcedCursor(nullptr);

    // The drag closure draws first; the cursor sprite lies on top of it.
    Move(60, 60);
    int drawn = 0;
    ws->OnDrawCursor = [&](IDirectDrawSurface7* s, int32_t x, int32_t y) {
        ++drawn;
        TDDBltFx fx;
        fx.fillColor = 0xFFFF;
        RECT r{x - 10, y - 10, x + 10, y + 10};
        s->Blt(&r, nullptr, nullptr, DDBLT_COLORFILL, &fx);
    };
    ws->Draw(surface.get());
    EXPECT_EQ(drawn, 1);
    EXPECT_EQ(pixel(59, 59), 0);  // the sprite, placed by its hot spot
    EXPECT_EQ(pixel(58, 58), 0xFFFF);
    EXPECT_EQ(pixel(63, 63), 0xFFFF);

    // A hidden cursor draws neither; the tooltip draws anyway.
    auto* tip = new RecordingTooltip;
    ws->SetTooltip(tip);
    ws->CursorShown = false;
    ws->Draw(surface.get());
    EXPECT_EQ(drawn, 1);
    EXPECT_EQ(tip->draws, 1);
}

TEST_F(ToolkitTest, AnimatedCursorShowsOneFramePerTenUpdates) {
    // Eight 4 x 4 frames side by side, frame i in red level i.
    kit::TArgbImage picture(32, 4);
    for (int i = 0; i < 8; ++i)
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) picture.At(i * 4 + x, y) = 0xFF000000u | uint32_t(i * 32) << 16;
    kit::TGfxOptions options;
    options.Frames = 8;
    options.HotX = 2;
    options.HotY = 3;
    const std::vector<uint8_t> record = kit::EncodeGfx(picture, options);
    TMemoryStream stream;
    stream.WriteBuffer(record.data(), static_cast<int64_t>(record.size()));
    stream.SetPosition(0);
    Gfx::TSprite cursor;
    cursor.LoadFromStream(stream);
    ASSERT_EQ(cursor.GetAnimationLength(), 8);

    DirectDrawPtr dd;
    ASSERT_EQ(DirectDrawCreateEx(nullptr, dd), DD_OK);
    TDDSurfaceDesc d;
    d.flags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    d.width = d.height = 64;
    d.pixelFormat = PixelFormat565();
    d.caps.caps = DDSCAPS_OFFSCREENPLAIN;
    DDSurfacePtr surface;
    ASSERT_EQ(dd->CreateSurface(d, surface), DD_OK);
    ws->SetDefaultCursor(&cursor);
    Move(20, 20);
    struct Row {
        int32_t updates;
        int frame;
    };
    const Row rows[] = {{0, 0}, {9, 0}, {10, 1}, {79, 7}, {80, 0}, {125, 4}, {1000005, 0}};
    for (const Row& r : rows) {
        app->UpdateCount = r.updates;
        ws->Draw(surface.get());
        TDDSurfaceDesc l;
        ASSERT_EQ(surface->Lock(nullptr, l, DDLOCK_WAIT), DD_OK);
        // The hot spot lies on the mouse: the frame's top-left is at (18, 17).
        const auto* row = reinterpret_cast<const uint16_t*>(static_cast<uint8_t*>(l.surface) + 17 * l.pitch);
        const uint16_t shown = row[18];
        surface->Unlock(nullptr);
        EXPECT_EQ(shown, uint16_t((r.frame * 4) << 11)) << r.updates;
    }
}

}  // namespace
