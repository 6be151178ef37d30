/*
 * Sends window messages to the app's window and checks the state, return values and message boxes
 * that follow. Sent messages are handled before Send returns, so most checks need no message loop;
 * a close is posted by Quit instead and has to be taken from the queue. The later tests attach a
 * fake display that logs each mode change and can be told to fail, which shows the order of a
 * switch and its fallbacks. Several tests replace the app midway to start from fresh state.
 */
#include <cstring>
#include <stdexcept>

#include "tests/engine/DXApp/AppFixture.h"

namespace {

// SendMessageA runs the window procedure directly and hands back its result, so app state can be
// checked on the very next line.
LRESULT Send(DXApp::TDXApplication& app, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
    return SendMessageA(app.Window, message, wParam, lParam);
}

TEST_F(AppTest, InitializeCreatesAHiddenWindowAndRefusesASecondClass) {
    Initialize();
    ASSERT_NE(app->Window, nullptr);
    EXPECT_STREQ(app->Title, "Ostrakand");
    EXPECT_TRUE(app->TimingReset);
    EXPECT_FALSE(app->Active);
    EXPECT_FALSE(app->Switching);
    EXPECT_EQ(GetWindowLongA(app->Window, GWL_STYLE) & WS_VISIBLE, 0);
    DXApp::TDXApplication second;
    try {
        // The check needs this name to clash with the class the fixture has already registered.
        // Window class names are compared without regard to case, so lower case makes no new name.
        second.Initialize(nullptr, "Again", "oskwindow", 0, 100, nullptr, nullptr, nullptr, nullptr, nullptr,
                          nullptr, nullptr, nullptr);
        FAIL() << "a class name is registered once";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message, "Register class failed.");
    }
    // Titles are cut to 79 characters.
    app = std::make_unique<DXApp::TDXApplication>();
    // A different class name keeps this registration from clashing with the one above.
    app->Initialize(nullptr, AnsiString(100, 'x'), "Other", 0, 100, nullptr, nullptr, nullptr, nullptr, nullptr,
                    nullptr, nullptr, nullptr);
    EXPECT_EQ(std::strlen(app->Title), 79u);
}

TEST_F(AppTest, CloseRequestsFollowTheModeAndFlags) {
    struct Row { uint32_t flags; bool windowed; bool quits; };
    // In full screen the system's close is dropped unless bit 0x01 is set, which is the sole
    // difference between the first two rows. In a window it quits without that bit.
    const Row rows[] = {{0xA0, false, false}, {0xA1, false, true}, {0xA0, true, true}};
    for (const Row& r : rows) {
        // A row that quits destroys its window, so each row needs an app of its own.
        app = std::make_unique<DXApp::TDXApplication>();
        destroys = 0;
        FakeDisplay display;
        display.windowed = r.windowed;
        Initialize(r.flags);
        app->SetDisplay(&display);
        // The system's close (Alt+F4, the close button) comes as SC_CLOSE.
        Send(*app, WM_SYSCOMMAND, SC_CLOSE);
        EXPECT_EQ(app->Quitting, r.quits) << r.flags << r.windowed;
        EXPECT_EQ(destroys, 0);  // Quit only posts the close
        MSG msg;
        while (PeekMessageA(msg, PM_REMOVE) && msg.message != WM_QUIT) DispatchMessageA(msg);
        EXPECT_EQ(destroys, r.quits ? 1 : 0);
        EXPECT_EQ(IsWindow(app->Window), !r.quits);
        // The display lives for one pass of the loop while the app stays until the next row
        // replaces it, so it must be detached before it goes out of scope.
        app->SetDisplay(nullptr);
        platform::ResetInputState();
    }
}

TEST_F(AppTest, ActivityFollowsTheWindowMessages) {
    Initialize();
    app->StartFullScreen(-1, 50, 50, 800, 600);
    app->FrameStep();
    ASSERT_FALSE(app->TimingReset);
    struct Row { UINT message; WPARAM wParam; bool active; bool reset; };
    // Active carries over from row to row, so the order matters: every row flips it, which proves
    // that the message itself had an effect. WM_ACTIVATE holds the activation state in the low
    // word and the minimised flag in the high word, so WA_ACTIVE with a 1 there still counts as
    // inactive.
    const Row rows[] = {
        {WM_ACTIVATE, WA_INACTIVE, false, false},
        {WM_ACTIVATE, WA_ACTIVE, true, true},             // coming back restarts the clock
        {WM_ACTIVATE, MakeWParam(WA_ACTIVE, 1), false, false},  // minimised
        {WM_ACTIVATE, WA_CLICKACTIVE, true, true},
        {WM_SIZE, SIZE_MINIMIZED, false, false},
        {WM_SIZE, SIZE_RESTORED, true, true},
        {WM_ENTERSIZEMOVE, 0, false, false},
        {WM_EXITSIZEMOVE, 0, true, true},
        {WM_SIZE, SIZE_MAXHIDE, false, false},
    };
    for (const Row& r : rows) {
        app->TimingReset = false;
        EXPECT_EQ(Send(*app, r.message, r.wParam), 0);
        EXPECT_EQ(app->Active, r.active) << r.message << " " << r.wParam;
        EXPECT_EQ(app->TimingReset, r.reset) << r.message << " " << r.wParam;
    }
    // While switching, activity messages are ignored.
    app->Switching = true;
    // The last row left the app inactive, so this message would turn Active on if Switching did
    // not hold it back.
    Send(*app, WM_ACTIVATE, WA_ACTIVE);
    EXPECT_FALSE(app->Active);
}

TEST_F(AppTest, MessageHookSeesInputAndErrorsAreShownWithoutEndingTheProgram) {
    std::vector<UINT> seen;
    // Calls the app's own Initialize because the hook is its last argument. The hook records the
    // message before it throws, so failing messages are seen too.
    app->Initialize(nullptr, "Ostrakand", "OSKWindow", 0xA0, 100, nullptr, nullptr, nullptr, nullptr, nullptr,
                    nullptr, nullptr, [&](UINT m, WPARAM w, LPARAM) {
                        seen.push_back(m);
                        if (w == 'X') throw std::runtime_error("standard failure");
                        if (w == 'Y') throw EConvertError("'q' is not a valid integer value");
                    });
    Send(*app, WM_KEYDOWN, 'A');
    Send(*app, WM_MOUSEMOVE);
    Send(*app, WM_MOVE);           // not an input message
    Send(*app, WM_USER + 1);       // above WM_USER: passed on
    // Compared before the throwing messages go out, since those would be added to the list as
    // well.
    EXPECT_EQ(seen, (std::vector<UINT>{WM_KEYDOWN, WM_MOUSEMOVE, WM_USER + 1}));
    Send(*app, WM_KEYDOWN, 'X');
    Send(*app, WM_CHAR, 'Y');
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0], "standard failure");
    EXPECT_EQ(boxes[1], "'q' is not a valid integer value");
    EXPECT_EQ(boxCaption, "Ostrakand");
    // The mask keeps just the icon bits, so the button and modality bits of the box may change
    // without breaking this.
    EXPECT_EQ(boxType & 0xF0, MB_ICONERROR);
    EXPECT_TRUE(IsWindow(app->Window));
}

TEST_F(AppTest, CursorCaptureAndPowerRequests) {
    Initialize();
    app->StartFullScreen(-1, 50, 50, 800, 600);
    // 1 tells the system that the cursor has been dealt with, so the default handling does not put
    // the class cursor back.
    EXPECT_EQ(Send(*app, WM_SETCURSOR, 0, MakeLParam(HTCLIENT, WM_MOUSEMOVE)), 1);
    EXPECT_FALSE(platform::SystemCursorVisible());
    // Capture keeps mouse messages coming while a drag is outside the window; the release must
    // give it back, or other windows would get no mouse input.
    Send(*app, WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(10, 10));
    EXPECT_EQ(GetCapture(), app->Window);
    Send(*app, WM_LBUTTONUP, 0, MakeLParam(10, 10));
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(Send(*app, WM_POWERBROADCAST, 0), BROADCAST_QUERY_DENY);
    // Alt alone never reaches the default handling in full screen; moving is refused.
    EXPECT_EQ(Send(*app, WM_SYSKEYDOWN, VK_MENU, static_cast<LPARAM>(KF_ALTDOWN_BIT)), 0);
    // The system uses the low four bits of this wParam itself, so the command must be masked
    // before comparing: (SC_MOVE | 2) & 0xFFF0 is SC_MOVE.
    EXPECT_EQ(Send(*app, WM_SYSCOMMAND, SC_MOVE | 2), 0);

    // With flag 0x10 the cursor is never hidden.
    app = std::make_unique<DXApp::TDXApplication>();
    platform::ResetInputState();
    Initialize(0xB0);
    app->StartFullScreen(-1, 50, 50, 800, 600);
    EXPECT_EQ(Send(*app, WM_SETCURSOR, 0, MakeLParam(HTCLIENT, WM_MOUSEMOVE)), 0);
    EXPECT_TRUE(platform::SystemCursorVisible());
}

TEST_F(AppTest, AltEnterSwitchesBetweenFullScreenAndWindow) {
    FakeDisplay display;
    Initialize(0x1A0);
    app->SetDisplay(&display);
    app->StartWindowed(SW_SHOWNORMAL, 300, 170, 800, 600);
    ASSERT_TRUE(display.windowed);
    RECT r;
    GetWindowRect(app->Window, r);
    EXPECT_EQ(r.left, 300);
    EXPECT_EQ(r.top, 170);
    // The Alt bit is what makes this Return an Alt+Enter.
    const LPARAM altEnter = static_cast<LPARAM>(KF_ALTDOWN_BIT | 0x1C0001);
    display.log.clear();
    Send(*app, WM_SYSKEYDOWN, VK_RETURN, altEnter);
    EXPECT_FALSE(display.windowed);
    // Surfaces are released before the mode changes, in both directions. The log is cleared before
    // each switch so that the start's own entries do not count.
    EXPECT_EQ(display.log, (std::vector<std::string>{"release", "fullscreen -1"}));
    GetWindowRect(app->Window, r);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.right, 800);
    display.log.clear();
    Send(*app, WM_SYSKEYDOWN, VK_RETURN, altEnter);
    EXPECT_TRUE(display.windowed);
    EXPECT_EQ(display.log, (std::vector<std::string>{"release", "windowed 800x600"}));
    GetWindowRect(app->Window, r);
    EXPECT_EQ(r.left, 300);  // back where it was
    EXPECT_EQ(app->SavedDisplayMode, 7);
    EXPECT_FALSE(app->Switching);
}

TEST_F(AppTest, FailedSwitchesFallBackUnderTheirFlags) {
    FakeDisplay display;
    display.failWindowed = true;
    Initialize(0xA0 | 0x04 | 0x08);
    app->SetDisplay(&display);
    app->StartWindowed(SW_SHOWNORMAL, 300, 170, 800, 600);
    ASSERT_EQ(boxes.size(), 1u);
    // The box joins the display's own error text to a line that tells which fallback follows.
    EXPECT_EQ(boxes[0], "No windowed device.\n\nError initializing windowed mode. Switching to fullscreen.");
    EXPECT_FALSE(display.windowed);
    EXPECT_TRUE(app->Active);
    EXPECT_EQ(app->SavedWindowRect.right - app->SavedWindowRect.left, 640);

    // Turns the failures round: full screen now fails and a window works, so the fallback can
    // succeed. The first half ended in full screen, so windowed is set by hand to give the switch
    // a desktop to go back to.
    display.failFullScreen = true;
    display.failWindowed = false;
    display.windowed = true;
    app->SetFullScreenMode(3);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1], "Cannot set the mode.\n\nError switching to fullscreen mode. Switching back to desktop.");
    EXPECT_TRUE(display.windowed);

    // Without the flag the error reaches the caller.
    app->Flags = 0xA0;
    EXPECT_THROW(app->SetFullScreenMode(3), EDirectXError);
    // Switching must be cleared on the way out of a throw too; left set, it would make the app
    // ignore later activity messages.
    EXPECT_FALSE(app->Switching);
}

}  // namespace
