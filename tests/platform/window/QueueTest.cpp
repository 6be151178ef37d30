/*
 * Exercises the message queue, key and cursor state and window calls on a headless window. The
 * fixture registers a class whose procedure records what it is given, creates one window from it
 * and undoes both after each test. Posted messages are peeked or fetched, then translated or
 * dispatched, and only dispatched or sent ones reach the recorder. Input state, the idle hook and
 * the clock are global, so each has to be put back before the next test.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/System.h"
#include "platform/window/Window.h"

namespace {

std::vector<MSG> g_seen;

// Records only the message and wParam, then passes the message on, since the default procedure is
// what turns a system close into close and destroy.
LRESULT RecordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    MSG m;
    m.message = message;
    m.wParam = wParam;
    g_seen.push_back(m);
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

class Queue : public testing::Test {
protected:
    void SetUp() override {
        platform::UseHeadlessWindows();
        platform::ResetInputState();
        g_seen.clear();
        WNDCLASSA wc;
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = RecordingProc;
        wc.lpszClassName = "QueueTest";
        ASSERT_TRUE(RegisterClassA(wc));
        hwnd = CreateWindowExA(0, "QueueTest", "Queue", WS_POPUP, 0, 0, 800, 600);
        ASSERT_NE(hwnd, nullptr);
    }
    void TearDown() override {
        // The window goes before its class, as Windows will not unregister a class that still has
        // windows.
        DestroyWindow(hwnd);
        UnregisterClassA("QueueTest");
        // A test's hook may hold references to its locals, which are gone by now.
        platform::SetIdleHook(nullptr);
        platform::ResetInputState();
    }
    // Takes one message through the queue as a main loop would, but without dispatching it. The
    // queue must be empty at the call, or an older message is taken instead.
    void Take(UINT message, WPARAM wParam, LPARAM lParam) {
        PostMessageA(hwnd, message, wParam, lParam);
        MSG m;
        ASSERT_TRUE(PeekMessageA(m, PM_REMOVE));
        TranslateMessage(m);
    }
    HWND hwnd = nullptr;
};

TEST_F(Queue, PostPeekDispatchAndQuit) {
    MSG m;
    EXPECT_FALSE(PeekMessageA(m, PM_REMOVE));
    PostMessageA(hwnd, WM_USER + 5, 1, 2);
    PostQuitMessage(3);
    ASSERT_TRUE(PeekMessageA(m, PM_NOREMOVE));
    EXPECT_EQ(m.message, WM_USER + 5);
    ASSERT_TRUE(GetMessageA(m));
    DispatchMessageA(m);
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].message, WM_USER + 5);
    // The quit message makes the call return false, yet m is still filled, with the exit code 3 in
    // wParam.
    EXPECT_FALSE(GetMessageA(m));
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(m.wParam, 3u);
}

TEST_F(Queue, WaitReturnsForAMessageFromAnotherThread) {
    std::thread poster([this] { PostMessageA(hwnd, WM_USER, 0, 0); });
    WaitMessage();
    poster.join();
    MSG m;
    EXPECT_TRUE(PeekMessageA(m, PM_REMOVE));
}

// The timed wait: a message from another thread ends it; with the fake
// clock and nothing queued it moves the clock by the time asked, unless a
// test's idle hook drives the clock, and never with a message queued.
TEST_F(Queue, TimedWaitEndsForAMessageOrMovesTheFakeClock) {
    std::thread poster([this] { PostMessageA(hwnd, WM_USER, 0, 0); });
    WaitMessageTimeout(600000);  // the message ends it long before
    poster.join();
    MSG m;
    EXPECT_TRUE(PeekMessageA(m, PM_REMOVE));

    platform::UseFakeClock(5000);
    WaitMessageTimeout(7);
    EXPECT_EQ(timeGetTime(), 5007u);
    PostMessageA(hwnd, WM_USER, 0, 0);
    WaitMessageTimeout(7);
    EXPECT_EQ(timeGetTime(), 5007u);
    EXPECT_TRUE(PeekMessageA(m, PM_REMOVE));
    int hookCalls = 0;
    // With a hook set the clock stays at 5007, and waiting does not run the hook; an empty peek
    // does.
    platform::SetIdleHook([&] { ++hookCalls; });
    WaitMessageTimeout(7);
    EXPECT_EQ(timeGetTime(), 5007u);
    EXPECT_EQ(hookCalls, 0);
    // A hook may remove itself.
    platform::SetIdleHook([&] {
        ++hookCalls;
        platform::SetIdleHook(nullptr);
    });
    EXPECT_FALSE(PeekMessageA(m, PM_REMOVE));
    EXPECT_FALSE(PeekMessageA(m, PM_REMOVE));
    EXPECT_EQ(hookCalls, 1);
    // TearDown makes no call to restore the clock, so the test does it.
    platform::UseRealClock();
}

TEST_F(Queue, KeyStateFollowsTheMessagesTaken) {
    // A negative value means the key is down; the lowest bit is its toggle state.
    EXPECT_GE(GetKeyState(VK_CONTROL), 0);
    // Bit 24 of lParam marks an extended key, which tells the right Ctrl from the left.
    Take(WM_KEYDOWN, VK_CONTROL, 0x011D0001);  // right Ctrl
    EXPECT_LT(GetKeyState(VK_CONTROL), 0);
    EXPECT_LT(GetKeyState(VK_RCONTROL), 0);
    EXPECT_GE(GetKeyState(VK_LCONTROL), 0);
    // Ctrl+A makes character 1, Enter 13; the character comes next.
    Take(WM_KEYDOWN, 'A', 0x001E0001);
    MSG m;
    ASSERT_TRUE(PeekMessageA(m, PM_REMOVE));
    EXPECT_EQ(m.message, WM_CHAR);
    EXPECT_EQ(m.wParam, 1u);
    Take(WM_KEYUP, VK_CONTROL, static_cast<LPARAM>(0xC11D0001u));
    EXPECT_GE(GetKeyState(VK_CONTROL), 0);
    Take(WM_KEYDOWN, VK_RETURN, 0x001C0001);
    ASSERT_TRUE(PeekMessageA(m, PM_REMOVE));
    EXPECT_EQ(m.wParam, 13u);
    Take(WM_KEYDOWN, 'A', 0x001E0001);
    EXPECT_FALSE(PeekMessageA(m, PM_REMOVE));  // printable text comes from text input
    // The toggle bit flips once per press, not per repeat.
    Take(WM_KEYDOWN, VK_CAPITAL, 0x003A0001);
    // Bit 30 says the key was already down, so this is a repeat and the toggle stays as it is.
    Take(WM_KEYDOWN, VK_CAPITAL, 0x403A0001);
    EXPECT_EQ(GetKeyState(VK_CAPITAL) & 1, 1);
    Take(WM_KEYUP, VK_CAPITAL, static_cast<LPARAM>(0xC03A0001u));
    EXPECT_EQ(GetKeyState(VK_CAPITAL), 1);
    // Mouse buttons from the MK bits.
    Take(WM_MBUTTONDOWN, MK_MBUTTON, MakeLParam(3, 4));
    EXPECT_LT(GetKeyState(VK_MBUTTON), 0);
    Take(WM_MBUTTONUP, 0, MakeLParam(3, 4));
    EXPECT_GE(GetKeyState(VK_MBUTTON), 0);
    POINT p;
    GetCursorPos(p);
    EXPECT_EQ(p.x, 3);
    EXPECT_EQ(p.y, 4);
    EXPECT_EQ(GetKeyState(-1), 0);
    EXPECT_EQ(GetKeyState(0x1234), 0);
}

TEST_F(Queue, SystemCloseGoesThroughCloseToDestroy) {
    // Sent, not posted, so the whole nested chain has run when the call returns.
    SendMessageA(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
    ASSERT_EQ(g_seen.size(), 3u);
    EXPECT_EQ(g_seen[0].message, WM_SYSCOMMAND);
    EXPECT_EQ(g_seen[1].message, WM_CLOSE);
    EXPECT_EQ(g_seen[2].message, WM_DESTROY);
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(SendMessageA(hwnd, WM_USER, 0, 0), 0);  // a dead handle is ignored
}

TEST_F(Queue, WindowGeometryAndCursor) {
    SetWindowLongA(hwnd, GWL_STYLE, static_cast<intptr_t>(0x00CA0000));
    MoveWindow(hwnd, 300, 170, 800, 600, true);
    ShowWindow(hwnd, SW_SHOWNORMAL);
    EXPECT_NE(GetWindowLongA(hwnd, GWL_STYLE) & WS_VISIBLE, 0);
    EXPECT_EQ(GetActiveWindow(), hwnd);
    RECT client;
    GetClientRect(hwnd, client);
    EXPECT_EQ(client.right, 800);
    EXPECT_EQ(client.bottom, 600);
    // x 1200 lies past the right edge at 300 + 800 = 1100, so the last pixel 1099 is used, 799 in
    // client terms; y 175 is inside and gives 5.
    SetCursorPos(300 + 900, 170 + 5);  // clamped to the client area
    POINT p;
    GetCursorPos(p);
    ScreenToClient(hwnd, p);
    EXPECT_EQ(p.x, 799);
    EXPECT_EQ(p.y, 5);
    ShowWindow(hwnd, SW_MINIMIZE);
    EXPECT_TRUE(IsIconic(hwnd));
    EXPECT_EQ(GetActiveWindow(), nullptr);
    SetCursor(nullptr);
    EXPECT_FALSE(platform::SystemCursorVisible());
    SetCursor(LoadArrowCursor());
    EXPECT_TRUE(platform::SystemCursorVisible());
}

}  // namespace
