/*
 * Checks how SDL events turn into Win32 messages, by building events by hand, passing them to a
 * TSdlInput and comparing the resulting message numbers, wParam and lParam. Most tests are tables
 * of rows, with a fresh translator for each row so that held buttons, modifiers or an earlier
 * click cannot leak from one row to the next. Where a test keeps one translator across several
 * events, that remembered state is what it checks, and the order of the calls matters. Time enters
 * only through the argument given to Translate.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/window/SdlInput.h"

namespace {

using platform::TSdlInput;

// The scan code and the key symbol are set separately, so a row can describe a layout where they
// disagree. The modifiers travel inside the event, which is why the key tests need no SetModifiers
// call.
SDL_Event Key(bool down, SDL_Scancode scan, SDL_Keycode sym, uint16_t mod, bool repeat = false) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat ? 1 : 0;
    e.key.keysym.scancode = scan;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    return e;
}

// Leaves SDL's own click count unset, so a double click can be recognised only from the time,
// place and button of the presses. The position is in window pixels.
SDL_Event Button(bool down, uint8_t button, int x, int y) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = button;
    e.button.x = x;
    e.button.y = y;
    return e;
}

// The messages of one event, without the WM_SETCURSOR that precede mouse messages.
std::vector<MSG> Translate(TSdlInput& input, const SDL_Event& e, uint32_t now = 0) {
    std::vector<MSG> all, out;
    // The helper filters the full list so that callers can count messages and index the first one
    // without allowing for cursor messages. The time defaults to 0, so tests that depend on the
    // gap between clicks must pass it.
    input.Translate(e, now, all);
    for (const MSG& m : all)
        if (m.message != WM_SETCURSOR) out.push_back(m);
    return out;
}

// The expected lParam follows the Win32 layout: repeat count in bits 0-15, scan code in 16-23,
// extended key in 24, Alt held in 29, previously down in 30 and released in 31. For example
// 0xE01E0001 is a release (bits 31 and 30) with Alt held (bit 29) of scan code 0x1E, count 1.
TEST(SdlInput, KeysAndModifiersBecomeKeyMessages) {
    struct Row {
        const char* what;
        bool down;
        SDL_Scancode scan;
        SDL_Keycode sym;
        uint16_t mod;
        bool repeat;
        UINT message;
        WPARAM vk;
        uint32_t lParam;
    };
    // The virtual key follows the symbol where it can, while the scan code follows the physical
    // key: A on the French Q key gives 'A' with 0x10. An umlaut has no virtual key of its own, so
    // the key's position supplies VK_OEM_7. Alt makes a key a system key, but Ctrl with Alt does
    // not, and F10 is one without Alt and with bit 29 clear. Keypad digits turn into navigation
    // keys without Num Lock, yet stay unextended, unlike the separate arrow and Delete keys.
    const Row rows[] = {
        {"A", true, SDL_SCANCODE_A, SDLK_a, KMOD_NONE, false, WM_KEYDOWN, 'A', 0x001E0001},
        {"A repeated", true, SDL_SCANCODE_A, SDLK_a, KMOD_NONE, true, WM_KEYDOWN, 'A', 0x401E0001},
        {"A up", false, SDL_SCANCODE_A, SDLK_a, KMOD_NONE, false, WM_KEYUP, 'A', 0xC01E0001},
        {"Shift+A", true, SDL_SCANCODE_A, SDLK_a, KMOD_LSHIFT, false, WM_KEYDOWN, 'A', 0x001E0001},
        {"Alt", true, SDL_SCANCODE_LALT, SDLK_LALT, KMOD_NONE, false, WM_SYSKEYDOWN, VK_MENU, 0x20380001},
        {"Alt+F4", true, SDL_SCANCODE_F4, SDLK_F4, KMOD_LALT, false, WM_SYSKEYDOWN, VK_F4, 0x203E0001},
        {"Alt+Enter", true, SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT, false, WM_SYSKEYDOWN, VK_RETURN, 0x201C0001},
        {"A up under Alt", false, SDL_SCANCODE_A, SDLK_a, KMOD_LALT, false, WM_SYSKEYUP, 'A', 0xE01E0001},
        {"Alt up", false, SDL_SCANCODE_LALT, SDLK_LALT, KMOD_NONE, false, WM_SYSKEYUP, VK_MENU, 0xC0380001},
        {"Ctrl+Alt+A", true, SDL_SCANCODE_A, SDLK_a, KMOD_LCTRL | KMOD_LALT, false, WM_KEYDOWN, 'A', 0x001E0001},
        {"F10", true, SDL_SCANCODE_F10, SDLK_F10, KMOD_NONE, false, WM_SYSKEYDOWN, VK_F10, 0x00440001},
        {"Ctrl+G", true, SDL_SCANCODE_G, SDLK_g, KMOD_LCTRL, false, WM_KEYDOWN, 'G', 0x00220001},
        {"left Ctrl", true, SDL_SCANCODE_LCTRL, SDLK_LCTRL, KMOD_NONE, false, WM_KEYDOWN, VK_CONTROL, 0x001D0001},
        {"right Ctrl", true, SDL_SCANCODE_RCTRL, SDLK_RCTRL, KMOD_NONE, false, WM_KEYDOWN, VK_CONTROL, 0x011D0001},
        {"right Shift", true, SDL_SCANCODE_RSHIFT, SDLK_RSHIFT, KMOD_NONE, false, WM_KEYDOWN, VK_SHIFT, 0x00360001},
        {"Up", true, SDL_SCANCODE_UP, SDLK_UP, KMOD_NONE, false, WM_KEYDOWN, VK_UP, 0x01480001},
        {"Delete", true, SDL_SCANCODE_DELETE, SDLK_DELETE, KMOD_NONE, false, WM_KEYDOWN, VK_DELETE, 0x01530001},
        {"Esc", true, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, KMOD_NONE, false, WM_KEYDOWN, VK_ESCAPE, 0x00010001},
        {"keypad 1, Num Lock", true, SDL_SCANCODE_KP_1, SDLK_KP_1, KMOD_NUM, false, WM_KEYDOWN, VK_NUMPAD1, 0x004F0001},
        {"keypad 1", true, SDL_SCANCODE_KP_1, SDLK_KP_1, KMOD_NONE, false, WM_KEYDOWN, VK_END, 0x004F0001},
        {"keypad 5", true, SDL_SCANCODE_KP_5, SDLK_KP_5, KMOD_NONE, false, WM_KEYDOWN, VK_CLEAR, 0x004C0001},
        {"keypad Enter", true, SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, KMOD_NUM, false, WM_KEYDOWN, VK_RETURN, 0x011C0001},
        {"keypad /", true, SDL_SCANCODE_KP_DIVIDE, SDLK_KP_DIVIDE, KMOD_NUM, false, WM_KEYDOWN, VK_DIVIDE, 0x01350001},
        {"keypad +", true, SDL_SCANCODE_KP_PLUS, SDLK_KP_PLUS, KMOD_NUM, false, WM_KEYDOWN, VK_ADD, 0x004E0001},
        {"French layout: A on the Q key", true, SDL_SCANCODE_Q, SDLK_a, KMOD_NONE, false, WM_KEYDOWN, 'A', 0x00100001},
        {"German layout: umlaut key", true, SDL_SCANCODE_APOSTROPHE, 0xE4, KMOD_NONE, false, WM_KEYDOWN, VK_OEM_7, 0x00280001},
        {"F12", true, SDL_SCANCODE_F12, SDLK_F12, KMOD_NONE, false, WM_KEYDOWN, VK_F12, 0x00580001},
    };
    for (const Row& r : rows) {
        TSdlInput input;
        auto out = Translate(input, Key(r.down, r.scan, r.sym, r.mod, r.repeat));
        ASSERT_EQ(out.size(), 1u) << r.what;
        EXPECT_EQ(out[0].message, r.message) << r.what;
        EXPECT_EQ(out[0].wParam, r.vk) << r.what;
        // Comparing the low 32 bits keeps rows with bit 31 set, such as 0xC01E0001, independent of
        // the width and sign of LPARAM.
        EXPECT_EQ(static_cast<uint32_t>(out[0].lParam), r.lParam) << std::hex << r.what;
    }
    TSdlInput input;
    // A key that neither the symbol nor the scan code identifies produces no message, rather than
    // one with a zero virtual key.
    EXPECT_TRUE(Translate(input, Key(true, SDL_SCANCODE_UNKNOWN, SDLK_UNKNOWN, 0)).empty());
}

TEST(SdlInput, TextBecomesWindows1252Characters) {
    struct Row { const char* utf8; std::vector<uint8_t> bytes; };
    // Each character gives one WM_CHAR holding its code page byte: C3 A9 decodes to U+00E9 and
    // gives 0xE9, while the euro, U+20AC, gives 0x80. Malformed input is dropped, not replaced by
    // a question mark, and decoding resumes after a bad byte, so the y after FF still arrives. The
    // overlong C0 AF must not come out as a slash.
    const Row rows[] = {
        {"a", {'a'}},
        {"\xC3\xA9", {0xE9}},                 // é
        {"\xE2\x82\xAC", {0x80}},             // the euro sign
        {"\xC5\x93\xE2\x80\x9D", {0x9C, 0x94}},  // œ and a closing quote
        {"\xE4\xB8\xAD", {}},                 // not in the code page
        {"\xC0\xAF", {}},                     // overlong
        {"\xC3", {}},                         // cut short
        {"x\xFFy", {'x', 'y'}},               // a stray byte
    };
    for (const Row& r : rows) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        // The rows are much shorter than the array and strncpy pads with zeros, so the text is
        // terminated.
        std::strncpy(e.text.text, r.utf8, sizeof(e.text.text) - 1);
        TSdlInput input;
        auto out = Translate(input, e);
        std::vector<uint8_t> got;
        for (const MSG& m : out) {
            EXPECT_EQ(m.message, WM_CHAR);
            got.push_back(static_cast<uint8_t>(m.wParam));
        }
        EXPECT_EQ(got, r.bytes) << r.utf8;
    }
    EXPECT_EQ(platform::Windows1252ToUtf8("\x80 \xE9"), "\xE2\x82\xAC \xC3\xA9");
}

TEST(SdlInput, MouseCoordinatesAreLogicalAndClamped) {
    struct Row { int windowW, windowH; int x, y; int32_t cx, cy; };
    // The picture keeps its shape, so the smaller of the two scales applies. At 1920 x 1080 that
    // is 1080 / 600 = 1.8, leaving bars of (1920 - 1440) / 2 = 240 pixels: x 960 becomes (960 -
    // 240) / 1.8 = 400. In the right bar, 1919 would give 932 and is clamped to 799. Clamping must
    // come before packing, since each half of lParam has only 16 bits.
    const Row rows[] = {
        {800, 600, 10, 20, 10, 20},
        {1600, 1200, 800, 600, 400, 300},     // scaled twice
        {1920, 1080, 960, 540, 400, 300},     // letterboxed: 1440 x 1080 centred
        {1920, 1080, 240, 0, 0, 0},           // left bar
        {1920, 1080, 1919, 1079, 799, 599},
        {800, 600, -70000, 5, 0, 5},          // captured, far outside: no wrap to 65535
        {800, 600, 900, 70000, 799, 599},
    };
    for (const Row& r : rows) {
        TSdlInput input;
        // Only the window size is set here; the logical size keeps its default, which the expected
        // values show to be 800 x 600.
        TSdlInput::TMapping m;
        m.windowWidth = r.windowW;
        m.windowHeight = r.windowH;
        input.SetMapping(m);
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.x = r.x;
        e.motion.y = r.y;
        auto out = Translate(input, e);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].message, WM_MOUSEMOVE);
        EXPECT_EQ(SignedLoWord(static_cast<uintptr_t>(out[0].lParam)), r.cx) << r.x << "," << r.y;
        EXPECT_EQ(SignedHiWord(static_cast<uintptr_t>(out[0].lParam)), r.cy) << r.x << "," << r.y;
    }
}

TEST(SdlInput, MouseKeyBitsAndWheelSteps) {
    TSdlInput input;
    // The mouse events built here carry no modifier state, so it is set beforehand. One left and
    // one right key show that either side counts as plain Shift or Control.
    input.SetModifiers(KMOD_LSHIFT | KMOD_RCTRL);
    Translate(input, Button(true, SDL_BUTTON_LEFT, 5, 5));
    auto down = Translate(input, Button(true, SDL_BUTTON_RIGHT, 5, 5), 1000);
    ASSERT_EQ(down.size(), 1u);
    EXPECT_EQ(down[0].message, WM_RBUTTONDOWN);
    // The button being pressed is already included in its own message, next to the left button
    // still held from the call before.
    EXPECT_EQ(down[0].wParam, MK_LBUTTON | MK_RBUTTON | MK_SHIFT | MK_CONTROL);
    auto up = Translate(input, Button(false, SDL_BUTTON_LEFT, 5, 5));
    EXPECT_EQ(up[0].message, WM_LBUTTONUP);
    EXPECT_EQ(up[0].wParam, MK_RBUTTON | MK_SHIFT | MK_CONTROL);  // the released button is gone

    struct Row { int y; uint32_t direction; int16_t delta; };
    // One step is 120 units, and a flipped wheel changes the sign. 1000 steps would be 120000,
    // which does not fit the signed 16-bit high word, so it stops at 32767 instead of wrapping.
    const Row rows[] = {{1, SDL_MOUSEWHEEL_NORMAL, 120}, {-2, SDL_MOUSEWHEEL_NORMAL, -240},
                        {1, SDL_MOUSEWHEEL_FLIPPED, -120}, {1000, SDL_MOUSEWHEEL_NORMAL, 32767}};
    for (const Row& r : rows) {
        SDL_Event e{};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.y = r.y;
        e.wheel.direction = r.direction;
        auto out = Translate(input, e);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].message, WM_MOUSEWHEEL);
        EXPECT_EQ(SignedHiWord(out[0].wParam), r.delta) << r.y;
        EXPECT_EQ(LoWord(out[0].wParam), MK_RBUTTON | MK_SHIFT | MK_CONTROL);
        // The wheel event is given no position, so 5, 5 is the one remembered from the button
        // events, just as the held right button is.
        EXPECT_EQ(out[0].lParam, MakeLParam(5, 5));
    }
}

TEST(SdlInput, DoubleClicksComeInTheWindowsOrder) {
    struct Click { bool down; uint8_t button; int x; uint32_t at; };
    struct Row { const char* what; std::vector<Click> clicks; std::vector<UINT> messages; };
    // A second press counts as a double click if it is the same button, soon enough and close
    // enough: 200 ms and 1 pixel pass, 501 ms or 3 pixels fail. The message replaces the second
    // button-down and does not follow it. A double click uses up both presses, so the third press
    // of a triple click is a plain one and starts a new pair.
    const Row rows[] = {
        {"double click", {{true, 1, 10, 0}, {false, 1, 10, 80}, {true, 1, 10, 200}, {false, 1, 10, 260}},
         {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP}},
        {"triple click",
         {{true, 1, 10, 0}, {false, 1, 10, 50}, {true, 1, 10, 100}, {false, 1, 10, 150}, {true, 1, 10, 200}},
         {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP, WM_LBUTTONDOWN}},
        {"too slow", {{true, 1, 10, 0}, {false, 1, 10, 80}, {true, 1, 10, 501}},
         {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDOWN}},
        {"moved away", {{true, 1, 10, 0}, {false, 1, 10, 80}, {true, 1, 13, 200}},
         {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDOWN}},
        {"right then left", {{true, 3, 10, 0}, {false, 3, 10, 50}, {true, 1, 10, 100}},
         {WM_RBUTTONDOWN, WM_RBUTTONUP, WM_LBUTTONDOWN}},
        {"middle", {{true, 2, 10, 0}, {false, 2, 10, 50}, {true, 2, 11, 100}, {false, 2, 11, 150}},
         {WM_MBUTTONDOWN, WM_MBUTTONUP, WM_MBUTTONDBLCLK, WM_MBUTTONUP}},
    };
    for (const Row& r : rows) {
        TSdlInput input;
        std::vector<UINT> got;
        for (const Click& c : r.clicks)
            for (const MSG& m : Translate(input, Button(c.down, c.button, c.x, 10), 5000 + c.at))
                got.push_back(m.message);
        EXPECT_EQ(got, r.messages) << r.what;
    }
    // A class without double clicks gets plain presses.
    TSdlInput plain;
    // The second argument turns double clicks off. The presses below are 20 ms apart at the same
    // point, so they would otherwise form one.
    plain.SetWindow(nullptr, false);
    Translate(plain, Button(true, 1, 10, 10), 0);
    Translate(plain, Button(false, 1, 10, 10), 10);
    EXPECT_EQ(Translate(plain, Button(true, 1, 10, 10), 20)[0].message, WM_LBUTTONDOWN);
}

TEST(SdlInput, WindowEventsBecomeActivationCloseAndPaintMessages) {
    struct Row { Uint8 event; std::vector<UINT> messages; };
    // The order within a row is part of the check: gaining focus activates the application before
    // the window, and losing it goes the other way round. Closing arrives as a system command, not
    // directly as WM_CLOSE, and a move produces nothing. The restored row runs on a fresh
    // translator, so it needs no earlier minimise.
    const Row rows[] = {
        {SDL_WINDOWEVENT_FOCUS_GAINED, {WM_ACTIVATEAPP, WM_ACTIVATE}},
        {SDL_WINDOWEVENT_FOCUS_LOST, {WM_ACTIVATE, WM_ACTIVATEAPP}},
        {SDL_WINDOWEVENT_MINIMIZED, {WM_SIZE, WM_ACTIVATE}},
        {SDL_WINDOWEVENT_RESTORED, {WM_SIZE, WM_ACTIVATE}},
        {SDL_WINDOWEVENT_CLOSE, {WM_SYSCOMMAND}},
        {SDL_WINDOWEVENT_EXPOSED, {WM_PAINT}},
        {SDL_WINDOWEVENT_MOVED, {}},
    };
    for (const Row& r : rows) {
        TSdlInput input;
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = r.event;
        std::vector<UINT> got;
        for (const MSG& m : Translate(input, e)) got.push_back(m.message);
        EXPECT_EQ(got, r.messages) << int(r.event);
    }
    TSdlInput input;
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_MINIMIZED;
    auto out = Translate(input, e);
    EXPECT_EQ(out[0].wParam, SIZE_MINIMIZED);
    // The high word of wParam in WM_ACTIVATE is the minimised flag and the low word the activation
    // state, so 1 here comes with the deactivation that follows WM_SIZE.
    EXPECT_EQ(HiWord(out[1].wParam), 1u);  // inactive and minimised
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    EXPECT_EQ(Translate(input, e)[0].wParam, SC_CLOSE);
}

}  // namespace
