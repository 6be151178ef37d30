/*
 * Translates SDL events into Windows-shaped messages, and text between UTF-8 and Windows-1252.
 * Translate is the centre: it takes one event, keeps the modifiers, buttons, mouse position and
 * last click up to date, and appends zero or more messages through Push. Keys go through
 * KeyCodeOf, which joins tables of physical keys with the layout's characters; mouse positions go
 * through MapPoint, which undoes the scaling of the picture in the window. Push stamps messages
 * with the stored mouse position, so state has to be updated before a message is pushed.
 */
#include "platform/window/SdlInput.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

// One physical key as KeyCodeOf looks it up. The scan code alone does not identify a key: Return
// and keypad Enter are both 0x1C and differ in the extended flag.
struct TScanEntry {
    SDL_Scancode sdl;
    int vk;
    uint8_t scan;
    bool extended;
};

// Physical keys: virtual-key code and set-1 scan code.
const TScanEntry kScanTable[] = {
    {SDL_SCANCODE_A, 'A', 0x1E, false}, {SDL_SCANCODE_B, 'B', 0x30, false}, {SDL_SCANCODE_C, 'C', 0x2E, false},
    {SDL_SCANCODE_D, 'D', 0x20, false}, {SDL_SCANCODE_E, 'E', 0x12, false}, {SDL_SCANCODE_F, 'F', 0x21, false},
    {SDL_SCANCODE_G, 'G', 0x22, false}, {SDL_SCANCODE_H, 'H', 0x23, false}, {SDL_SCANCODE_I, 'I', 0x17, false},
    {SDL_SCANCODE_J, 'J', 0x24, false}, {SDL_SCANCODE_K, 'K', 0x25, false}, {SDL_SCANCODE_L, 'L', 0x26, false},
    {SDL_SCANCODE_M, 'M', 0x32, false}, {SDL_SCANCODE_N, 'N', 0x31, false}, {SDL_SCANCODE_O, 'O', 0x18, false},
    {SDL_SCANCODE_P, 'P', 0x19, false}, {SDL_SCANCODE_Q, 'Q', 0x10, false}, {SDL_SCANCODE_R, 'R', 0x13, false},
    {SDL_SCANCODE_S, 'S', 0x1F, false}, {SDL_SCANCODE_T, 'T', 0x14, false}, {SDL_SCANCODE_U, 'U', 0x16, false},
    {SDL_SCANCODE_V, 'V', 0x2F, false}, {SDL_SCANCODE_W, 'W', 0x11, false}, {SDL_SCANCODE_X, 'X', 0x2D, false},
    {SDL_SCANCODE_Y, 'Y', 0x15, false}, {SDL_SCANCODE_Z, 'Z', 0x2C, false},
    {SDL_SCANCODE_1, '1', 0x02, false}, {SDL_SCANCODE_2, '2', 0x03, false}, {SDL_SCANCODE_3, '3', 0x04, false},
    {SDL_SCANCODE_4, '4', 0x05, false}, {SDL_SCANCODE_5, '5', 0x06, false}, {SDL_SCANCODE_6, '6', 0x07, false},
    {SDL_SCANCODE_7, '7', 0x08, false}, {SDL_SCANCODE_8, '8', 0x09, false}, {SDL_SCANCODE_9, '9', 0x0A, false},
    {SDL_SCANCODE_0, '0', 0x0B, false},
    {SDL_SCANCODE_RETURN, VK_RETURN, 0x1C, false}, {SDL_SCANCODE_ESCAPE, VK_ESCAPE, 0x01, false},
    {SDL_SCANCODE_BACKSPACE, VK_BACK, 0x0E, false}, {SDL_SCANCODE_TAB, VK_TAB, 0x0F, false},
    {SDL_SCANCODE_SPACE, VK_SPACE, 0x39, false}, {SDL_SCANCODE_MINUS, VK_OEM_MINUS, 0x0C, false},
    {SDL_SCANCODE_EQUALS, VK_OEM_PLUS, 0x0D, false}, {SDL_SCANCODE_LEFTBRACKET, VK_OEM_4, 0x1A, false},
    {SDL_SCANCODE_RIGHTBRACKET, VK_OEM_6, 0x1B, false}, {SDL_SCANCODE_BACKSLASH, VK_OEM_5, 0x2B, false},
    {SDL_SCANCODE_NONUSHASH, VK_OEM_5, 0x2B, false}, {SDL_SCANCODE_SEMICOLON, VK_OEM_1, 0x27, false},
    {SDL_SCANCODE_APOSTROPHE, VK_OEM_7, 0x28, false}, {SDL_SCANCODE_GRAVE, VK_OEM_3, 0x29, false},
    {SDL_SCANCODE_COMMA, VK_OEM_COMMA, 0x33, false}, {SDL_SCANCODE_PERIOD, VK_OEM_PERIOD, 0x34, false},
    {SDL_SCANCODE_SLASH, VK_OEM_2, 0x35, false}, {SDL_SCANCODE_NONUSBACKSLASH, VK_OEM_102, 0x56, false},
    {SDL_SCANCODE_CAPSLOCK, VK_CAPITAL, 0x3A, false},
    {SDL_SCANCODE_F1, VK_F1, 0x3B, false}, {SDL_SCANCODE_F2, VK_F2, 0x3C, false}, {SDL_SCANCODE_F3, VK_F3, 0x3D, false},
    {SDL_SCANCODE_F4, VK_F4, 0x3E, false}, {SDL_SCANCODE_F5, VK_F5, 0x3F, false}, {SDL_SCANCODE_F6, VK_F6, 0x40, false},
    {SDL_SCANCODE_F7, VK_F7, 0x41, false}, {SDL_SCANCODE_F8, VK_F8, 0x42, false}, {SDL_SCANCODE_F9, VK_F9, 0x43, false},
    {SDL_SCANCODE_F10, VK_F10, 0x44, false}, {SDL_SCANCODE_F11, VK_F11, 0x57, false}, {SDL_SCANCODE_F12, VK_F12, 0x58, false},
    {SDL_SCANCODE_F13, VK_F13, 0x64, false}, {SDL_SCANCODE_F14, VK_F14, 0x65, false}, {SDL_SCANCODE_F15, VK_F15, 0x66, false},
    {SDL_SCANCODE_F16, VK_F16, 0x67, false}, {SDL_SCANCODE_F17, VK_F17, 0x68, false}, {SDL_SCANCODE_F18, VK_F18, 0x69, false},
    {SDL_SCANCODE_F19, VK_F19, 0x6A, false}, {SDL_SCANCODE_F20, VK_F20, 0x6B, false}, {SDL_SCANCODE_F21, VK_F21, 0x6C, false},
    {SDL_SCANCODE_F22, VK_F22, 0x6D, false}, {SDL_SCANCODE_F23, VK_F23, 0x6E, false}, {SDL_SCANCODE_F24, VK_F24, 0x76, false},
    {SDL_SCANCODE_PRINTSCREEN, VK_SNAPSHOT, 0x37, true}, {SDL_SCANCODE_SCROLLLOCK, VK_SCROLL, 0x46, false},
    {SDL_SCANCODE_PAUSE, VK_PAUSE, 0x45, false},
    {SDL_SCANCODE_INSERT, VK_INSERT, 0x52, true}, {SDL_SCANCODE_HOME, VK_HOME, 0x47, true},
    {SDL_SCANCODE_PAGEUP, VK_PRIOR, 0x49, true}, {SDL_SCANCODE_DELETE, VK_DELETE, 0x53, true},
    {SDL_SCANCODE_END, VK_END, 0x4F, true}, {SDL_SCANCODE_PAGEDOWN, VK_NEXT, 0x51, true},
    {SDL_SCANCODE_RIGHT, VK_RIGHT, 0x4D, true}, {SDL_SCANCODE_LEFT, VK_LEFT, 0x4B, true},
    {SDL_SCANCODE_DOWN, VK_DOWN, 0x50, true}, {SDL_SCANCODE_UP, VK_UP, 0x48, true},
    {SDL_SCANCODE_NUMLOCKCLEAR, VK_NUMLOCK, 0x45, true},
    {SDL_SCANCODE_KP_DIVIDE, VK_DIVIDE, 0x35, true}, {SDL_SCANCODE_KP_MULTIPLY, VK_MULTIPLY, 0x37, false},
    {SDL_SCANCODE_KP_MINUS, VK_SUBTRACT, 0x4A, false}, {SDL_SCANCODE_KP_PLUS, VK_ADD, 0x4E, false},
    {SDL_SCANCODE_KP_ENTER, VK_RETURN, 0x1C, true}, {SDL_SCANCODE_KP_COMMA, VK_SEPARATOR, 0x7E, false},
    {SDL_SCANCODE_APPLICATION, VK_APPS, 0x5D, true},
    {SDL_SCANCODE_LCTRL, VK_CONTROL, 0x1D, false}, {SDL_SCANCODE_LSHIFT, VK_SHIFT, 0x2A, false},
    {SDL_SCANCODE_LALT, VK_MENU, 0x38, false}, {SDL_SCANCODE_LGUI, VK_LWIN, 0x5B, true},
    {SDL_SCANCODE_RCTRL, VK_CONTROL, 0x1D, true}, {SDL_SCANCODE_RSHIFT, VK_SHIFT, 0x36, false},
    {SDL_SCANCODE_RALT, VK_MENU, 0x38, true}, {SDL_SCANCODE_RGUI, VK_RWIN, 0x5C, true},
    {SDL_SCANCODE_MUTE, VK_VOLUME_MUTE, 0x20, true}, {SDL_SCANCODE_VOLUMEUP, VK_VOLUME_UP, 0x30, true},
    {SDL_SCANCODE_VOLUMEDOWN, VK_VOLUME_DOWN, 0x2E, true},
};

// The keypad: the number key with Num Lock on, the navigation key otherwise.
struct TKeypadEntry {
    SDL_Scancode sdl;
    int numberVk;
    // Used with Num Lock off. It is the code of the separate navigation key too, so a handler
    // tells keypad 4 from the Left arrow, both 0x4B, by the extended bit, which KeyCodeOf leaves
    // clear for the keypad.
    int navigationVk;
    uint8_t scan;
};
// Searched before kScanTable, which has no rows for these keys.
const TKeypadEntry kKeypadTable[] = {
    {SDL_SCANCODE_KP_0, VK_NUMPAD0, VK_INSERT, 0x52}, {SDL_SCANCODE_KP_1, VK_NUMPAD1, VK_END, 0x4F},
    {SDL_SCANCODE_KP_2, VK_NUMPAD2, VK_DOWN, 0x50},   {SDL_SCANCODE_KP_3, VK_NUMPAD3, VK_NEXT, 0x51},
    {SDL_SCANCODE_KP_4, VK_NUMPAD4, VK_LEFT, 0x4B},   {SDL_SCANCODE_KP_5, VK_NUMPAD5, VK_CLEAR, 0x4C},
    {SDL_SCANCODE_KP_6, VK_NUMPAD6, VK_RIGHT, 0x4D},  {SDL_SCANCODE_KP_7, VK_NUMPAD7, VK_HOME, 0x47},
    {SDL_SCANCODE_KP_8, VK_NUMPAD8, VK_UP, 0x48},     {SDL_SCANCODE_KP_9, VK_NUMPAD9, VK_PRIOR, 0x49},
    {SDL_SCANCODE_KP_PERIOD, VK_DECIMAL, VK_DELETE, 0x53},
};

// Layout keys by the character they carry, so that letters follow the
// keyboard layout as virtual-key codes do.
int VkOfKeycode(SDL_Keycode key) {
    // SDL's letter keycodes are the lower-case ASCII codes, so the distance from SDLK_a carries
    // over: SDLK_c gives 'A' + 2 = 'C'.
    if (key >= SDLK_a && key <= SDLK_z) return 'A' + (key - SDLK_a);
    if (key >= SDLK_0 && key <= SDLK_9) return '0' + (key - SDLK_0);
    switch (key) {
    case SDLK_SEMICOLON: return VK_OEM_1;
    // Both characters name one key, whichever of them the layout has unshifted.
    case SDLK_EQUALS: case SDLK_PLUS: return VK_OEM_PLUS;
    case SDLK_COMMA: return VK_OEM_COMMA;
    case SDLK_MINUS: return VK_OEM_MINUS;
    case SDLK_PERIOD: return VK_OEM_PERIOD;
    case SDLK_SLASH: return VK_OEM_2;
    case SDLK_BACKQUOTE: return VK_OEM_3;
    case SDLK_LEFTBRACKET: return VK_OEM_4;
    case SDLK_BACKSLASH: return VK_OEM_5;
    case SDLK_RIGHTBRACKET: return VK_OEM_6;
    case SDLK_QUOTE: return VK_OEM_7;
    // Zero means no code by character; KeyCodeOf then keeps the physical key's code.
    default: return 0;
    }
}

// Windows-1252 bytes 0x80..0x9F and the code points they stand for (0 unused).
const uint16_t kCp1252High[32] = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178,
};

// The Windows-1252 byte for a code point, or -1 when there is none. Below 0x80 and from 0xA0 to
// 0xFF byte and code point are equal; the rest is searched for in the table, where 0x20AC at index
// 0 gives 0x80.
int Cp1252Of(uint32_t cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
    for (int i = 0; i < 32; ++i)
        if (kCp1252High[i] != 0 && kCp1252High[i] == cp) return 0x80 + i;
    return -1;
}

}  // namespace

// Finds the virtual-key code and scan code of a key press. The scan code comes from the physical
// key, while letters, digits and punctuation take their virtual-key code from the layout. On a
// French layout the key at SDL_SCANCODE_Q carries 'a': the result is 'A' with scan code 0x10.
TKeyCode KeyCodeOf(const SDL_Keysym& key) {
    // Keypad keys return here, so the layout lookup below cannot turn a keypad digit into a digit
    // of the main row.
    for (const TKeypadEntry& e : kKeypadTable)
        if (e.sdl == key.scancode)
            return {(key.mod & KMOD_NUM) ? e.numberVk : e.navigationVk, e.scan, false};
    const TScanEntry* physical = nullptr;
    for (const TScanEntry& e : kScanTable)
        if (e.sdl == key.scancode) { physical = &e; break; }
    TKeyCode code;
    if (physical) code = {physical->vk, physical->scan, physical->extended};
    // Layout keys: the character on the key decides the code.
    bool layoutKey = physical && ((physical->vk >= 'A' && physical->vk <= 'Z') ||
                                  (physical->vk >= '0' && physical->vk <= '9') ||
                                  (physical->vk >= VK_OEM_1 && physical->vk <= VK_OEM_102));
    // Keys such as F1 or the arrows skip this and keep their physical code. A key missing from the
    // table gets its code by character if it has one, and no scan code from the table.
    if (!physical || layoutKey) {
        int vk = VkOfKeycode(key.sym);
        // A character without a code, such as a Cyrillic letter, leaves the physical key's code in
        // place.
        if (vk != 0) code.vk = vk;
    }
    return code;
}

// Appends to out without clearing it. The text must end in a NUL. Malformed bytes and characters
// that Windows-1252 lacks are dropped without a substitute, so out may gain fewer bytes than the
// text has characters.
void Utf8ToWindows1252(const char* text, std::vector<uint8_t>& out) {
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0;
    while (s[i] != 0) {
        unsigned char c = s[i];
        int extra;
        uint32_t cp;
        // The lead byte's high bits tell how many continuation bytes follow; its remaining bits
        // start the code point. A stray continuation byte matches no form and is skipped.
        if (c < 0x80) { cp = c; extra = 0; }
        else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; extra = 1; }
        else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; extra = 2; }
        else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; extra = 3; }
        else { ++i; continue; }
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) { ok = false; break; }  // also stops at the NUL
            // Each continuation byte adds six bits. For E2 82 AC the value goes from 0x2 to 0x82
            // to 0x20AC, the euro sign, which ends up as byte 0x80.
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        // Skips the lead byte alone, so a good character right after a broken one survives: C3 41
        // still yields 'A'.
        if (!ok) { ++i; continue; }
        i += static_cast<size_t>(extra) + 1;
        // The smallest code point that needs each length, indexed by the number of continuation
        // bytes. C0 80 decodes to 0, below 0x80, and is dropped.
        static const uint32_t kMinimum[4] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMinimum[extra] || cp > 0x10FFFF) continue;  // overlong or out of range
        int b = Cp1252Of(cp);
        if (b > 0) out.push_back(static_cast<uint8_t>(b));
    }
}

// The reverse direction, where each input byte yields one character. Unlike the other way, a byte
// with no meaning is not dropped but becomes '?'. Zero bytes inside the view pass through.
std::string Windows1252ToUtf8(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        uint32_t cp = c;
        if (c >= 0x80 && c < 0xA0) cp = kCp1252High[c - 0x80] != 0 ? kCp1252High[c - 0x80] : '?';
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            // Two bytes cover code points up to 0x7FF: 0xE9 gives 0xC0 | 3 and 0x80 | 0x29, that
            // is C3 A9.
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            // Three bytes are the longest form needed, since the largest code point in the table
            // is 0x2122.
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

// Forgets held buttons and the first half of a double click. No button-up messages are made here.
void TSdlInput::ResetButtons() {
    buttons_[0] = buttons_[1] = buttons_[2] = false;
    clickButton_ = -1;
}

// Fixes the meaning of the indices: 0 left, 1 right, 2 middle. The tables in Translate use the
// same order.
uint32_t TSdlInput::ButtonBits() const {
    return (buttons_[0] ? MK_LBUTTON : 0) | (buttons_[1] ? MK_RBUTTON : 0) | (buttons_[2] ? MK_MBUTTON : 0);
}

// Shift and Ctrl come from mods_, which Translate stores at key events; the mouse events
// themselves are not asked for modifiers.
uint32_t TSdlInput::MouseKeyBits() const {
    return ButtonBits() | ((mods_ & KMOD_SHIFT) ? MK_SHIFT : 0) | ((mods_ & KMOD_CTRL) ? MK_CONTROL : 0);
}

// Converts a position in the window to a pixel of the client picture. The result lies inside the
// picture even for a point on the black bars or outside the window.
POINT TSdlInput::MapPoint(int x, int y) const {
    const TMapping& m = mapping_;
    // At least 1, so that the divisions below are defined and the upper bound of the clamp is not
    // below 0.
    int cw = std::max(1, m.clientWidth), ch = std::max(1, m.clientHeight);
    int64_t px = x, py = y;
    if (!m.alreadyLogical && m.windowWidth > 0 && m.windowHeight > 0 &&
        (m.windowWidth != cw || m.windowHeight != ch)) {
        // The picture is scaled to fit and centred (letterboxed).
        double scale = std::min(static_cast<double>(m.windowWidth) / cw, static_cast<double>(m.windowHeight) / ch);
        // Half of the space left over on each side. A 640x480 picture in a 1920x1080 window has
        // scale min(3, 2.25) = 2.25 and is 1440 wide, so offX is 240 and offY 0; the window point
        // (960, 540) maps to (320, 240).
        double offX = (m.windowWidth - cw * scale) / 2.0, offY = (m.windowHeight - ch * scale) / 2.0;
        px = static_cast<int64_t>(std::floor((x - offX) / scale));
        py = static_cast<int64_t>(std::floor((y - offY) / scale));
    }
    POINT p;
    // Points on the bars go to the nearest edge: in the example above, x = 100 gives -63 and
    // becomes 0.
    p.x = static_cast<int32_t>(std::clamp<int64_t>(px, 0, cw - 1));
    p.y = static_cast<int32_t>(std::clamp<int64_t>(py, 0, ch - 1));
    return p;
}

// Takes the position from mouse_, so a mouse event must store its new point before pushing.
void TSdlInput::Push(std::vector<MSG>& out, UINT message, WPARAM wParam, LPARAM lParam, uint32_t now) const {
    MSG msg;
    msg.hwnd = hwnd_;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = now;
    msg.pt = mouse_;
    out.push_back(msg);
}

// Handles one event. Messages are appended to out in the order a handler should see them, and
// events with no counterpart add nothing. now stamps the messages and times double clicks.
void TSdlInput::Translate(const SDL_Event& event, uint32_t now, std::vector<MSG>& out) {
    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        const SDL_Keysym& key = event.key.keysym;
        // Stored before the key is looked up, so that even a key without a code refreshes the
        // modifiers used for mouse messages.
        mods_ = key.mod;
        TKeyCode code = KeyCodeOf(key);
        if (code.vk == 0) return;
        bool down = event.type == SDL_KEYDOWN;
        bool isAlt = code.vk == VK_MENU;
        // For the Alt key's own event the direction decides, not the modifier state that came with
        // it; the next line treats Ctrl the same way.
        bool altHeld = isAlt ? down : (key.mod & KMOD_ALT) != 0;
        bool ctrlHeld = code.vk == VK_CONTROL ? down : (key.mod & KMOD_CTRL) != 0;
        // Alt without Ctrl (and F10) makes the system-key forms; Ctrl+Alt is a plain key.
        bool system = ((isAlt || altHeld) && !ctrlHeld) || code.vk == VK_F10;
        // Repeat count 1 in the low word, scan code from bit 16. Pressing the Right arrow (0x4D,
        // extended) gives 0x014D0001, and releasing it 0xC14D0001.
        uint32_t lp = 1u | (static_cast<uint32_t>(code.scan) << 16);
        if (code.extended) lp |= KF_EXTENDED_BIT;
        // F10 pressed without Alt is a system key too, but leaves this bit clear.
        if (system && altHeld) lp |= KF_ALTDOWN_BIT;
        if (down) {
            if (event.key.repeat) lp |= KF_REPEAT_BIT;
        } else {
            // A key being released was down before, so both bits are set on each release.
            lp |= KF_REPEAT_BIT | KF_UP_BIT;
        }
        UINT message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
        Push(out, message, static_cast<WPARAM>(code.vk), static_cast<LPARAM>(lp), now);
        return;
    }
    case SDL_TEXTINPUT: {
        std::vector<uint8_t> bytes;
        Utf8ToWindows1252(event.text.text, bytes);
        // Characters come from SDL's text events and not from key presses, so WM_CHAR does not
        // depend on the key tables. One event may carry several characters; lParam is just a
        // repeat count of 1, without a scan code.
        for (uint8_t b : bytes) Push(out, WM_CHAR, b, 1, now);
        return;
    }
    case SDL_MOUSEMOTION: {
        mouse_ = MapPoint(event.motion.x, event.motion.y);
        // Sent ahead of the move, so the handler can set the cursor for the new position first.
        Push(out, WM_SETCURSOR, reinterpret_cast<WPARAM>(hwnd_), MakeLParam(HTCLIENT, WM_MOUSEMOVE), now);
        Push(out, WM_MOUSEMOVE, MouseKeyBits(), MakeLParam(mouse_.x, mouse_.y), now);
        return;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        int button;
        switch (event.button.button) {
        case SDL_BUTTON_LEFT: button = 0; break;
        case SDL_BUTTON_RIGHT: button = 1; break;
        case SDL_BUTTON_MIDDLE: button = 2; break;
        // Side buttons and others give no message and leave the stored mouse position as it was.
        default: return;
        }
        mouse_ = MapPoint(event.button.x, event.button.y);
        static const UINT kDown[3] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN};
        static const UINT kUp[3] = {WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP};
        static const UINT kDouble[3] = {WM_LBUTTONDBLCLK, WM_RBUTTONDBLCLK, WM_MBUTTONDBLCLK};
        LPARAM lp = MakeLParam(mouse_.x, mouse_.y);
        if (event.type == SDL_MOUSEBUTTONDOWN) {
            buttons_[button] = true;
            // Needs the same button, soon enough and near enough to the first press. The distance
            // is measured in picture pixels after MapPoint, not window pixels. A clickButton_ of
            // -1 matches no button.
            bool isDouble = doubleClicks_ && clickButton_ == button && now - clickTime_ <= kDoubleClickMs &&
                            std::abs(mouse_.x - clickPoint_.x) <= kDoubleClickDistance &&
                            std::abs(mouse_.y - clickPoint_.y) <= kDoubleClickDistance;
            if (isDouble) {
                clickButton_ = -1;  // a third press starts a new click
            } else {
                // A press that came too late, too far away or with another button becomes the
                // first click of a possible new pair.
                clickButton_ = button;
                clickTime_ = now;
                clickPoint_ = mouse_;
            }
            Push(out, WM_SETCURSOR, reinterpret_cast<WPARAM>(hwnd_), MakeLParam(HTCLIENT, kDown[button]), now);
            // The double click replaces the second down message, so a handler sees down, up,
            // double click, up. The button was marked held above, so its own bit is set in wParam.
            Push(out, isDouble ? kDouble[button] : kDown[button], MouseKeyBits(), lp, now);
        } else {
            // Cleared first, so the up message's wParam no longer includes the released button.
            buttons_[button] = false;
            Push(out, kUp[button], MouseKeyBits(), lp, now);
        }
        return;
    }
    case SDL_MOUSEWHEEL: {
        int steps = event.wheel.y;
        // SDL reports the opposite sign in this mode; turning it back gives one meaning to
        // positive steps.
        if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) steps = -steps;
        if (steps == 0) return;
        // The delta has to fit a signed 16-bit half. The product is taken in 64 bits so that it
        // cannot overflow: 1 step gives 120, while 300 steps give 36000 and are cut to 32767.
        int delta = static_cast<int>(std::clamp<int64_t>(static_cast<int64_t>(steps) * WHEEL_DELTA, -32768, 32767));
        Push(out, WM_MOUSEWHEEL, MakeWParam(static_cast<int32_t>(MouseKeyBits()), delta),
             MakeLParam(mouse_.x, mouse_.y), now);
        return;
    }
    case SDL_WINDOWEVENT: {
        switch (event.window.event) {
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            // The application message comes first on gaining focus and last on losing it.
            Push(out, WM_ACTIVATEAPP, 1, 0, now);
            Push(out, WM_ACTIVATE, WA_ACTIVE, 0, now);
            return;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            // A button let go while another window has the focus may never be reported here, and
            // would otherwise seem held on return.
            ResetButtons();
            Push(out, WM_ACTIVATE, WA_INACTIVE, 0, now);
            Push(out, WM_ACTIVATEAPP, 0, 0, now);
            return;
        case SDL_WINDOWEVENT_MINIMIZED:
            Push(out, WM_SIZE, SIZE_MINIMIZED, 0, now);
            // The high word of 1 marks the window as minimized, which tells this apart from a
            // plain loss of focus.
            Push(out, WM_ACTIVATE, MakeWParam(WA_INACTIVE, 1), 0, now);
            return;
        case SDL_WINDOWEVENT_RESTORED:
            // Reports the picture's client size, not the window's, in line with the coordinates
            // that MapPoint returns.
            Push(out, WM_SIZE, SIZE_RESTORED, MakeLParam(mapping_.clientWidth, mapping_.clientHeight), now);
            Push(out, WM_ACTIVATE, WA_ACTIVE, 0, now);
            return;
        case SDL_WINDOWEVENT_CLOSE:
            // A request and nothing more: the window is not destroyed here, and the message
            // handler decides what follows.
            Push(out, WM_SYSCOMMAND, SC_CLOSE, 0, now);
            return;
        case SDL_WINDOWEVENT_EXPOSED:
            // What the window showed may be gone: the next frame is shown again.
            Push(out, WM_PAINT, 0, 0, now);
            return;
        default:
            return;
        }
    }
    case SDL_QUIT:
        // Takes the same path as the window's close button, so a handler needs to deal with one
        // command for both.
        Push(out, WM_SYSCOMMAND, SC_CLOSE, 0, now);
        return;
    default:
        return;
    }
}

}  // namespace platform
