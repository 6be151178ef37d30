// Turns SDL events into Windows-shaped messages: key messages with virtual-key
// codes and lParam bits, WM_CHAR bytes in Windows-1252 from text input, mouse
// messages with MK_* bits in client coordinates (clamped to the client area),
// double clicks in the Windows order and wheel steps of WHEEL_DELTA, plus the
// activation, minimise and close messages of the window.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window/Messages.h"

namespace platform {

// Virtual-key code, set-1 scan code and extended flag of a key; vk 0 when the
// key has no virtual-key code.
struct TKeyCode {
    int vk = 0;
    uint8_t scan = 0;
    bool extended = false;
};
TKeyCode KeyCodeOf(const SDL_Keysym& key);

// Appends the Windows-1252 bytes of UTF-8 text; characters the code page lacks
// and malformed sequences are left out.
void Utf8ToWindows1252(const char* text, std::vector<uint8_t>& out);
// UTF-8 of Windows-1252 text (bytes the code page leaves unused become "?").
std::string Windows1252ToUtf8(std::string_view text);

class TSdlInput {
public:
    struct TMapping {
        int windowWidth = 800;   // size of the real window in pixels
        int windowHeight = 600;
        int clientWidth = 800;   // the logical client area
        int clientHeight = 600;
        bool alreadyLogical = false;  // the events carry logical coordinates already
    };

    void SetWindow(HWND hwnd, bool doubleClicks) { hwnd_ = hwnd; doubleClicks_ = doubleClicks; }
    void SetMapping(const TMapping& mapping) { mapping_ = mapping; }
    // The keyboard modifiers at the time of the event (SDL_GetModState()).
    void SetModifiers(uint16_t mods) { mods_ = mods; }
    void SetFullScreen(bool fullScreen) { fullScreen_ = fullScreen; }

    // Appends the messages of one event; `now` is the message time.
    void Translate(const SDL_Event& event, uint32_t now, std::vector<MSG>& out);

    // Client coordinates of the last mouse event.
    POINT LastMouse() const { return mouse_; }
    void SetLastMouse(POINT p) { mouse_ = p; }
    // Forget buttons and the pending double click (focus lost, capture reset).
    void ResetButtons();
    uint32_t ButtonBits() const;

    static constexpr uint32_t kDoubleClickMs = 500;
    static constexpr int kDoubleClickDistance = 2;  // half the double-click rectangle

private:
    POINT MapPoint(int x, int y) const;
    uint32_t MouseKeyBits() const;
    void Push(std::vector<MSG>& out, UINT message, WPARAM wParam, LPARAM lParam, uint32_t now) const;

    HWND hwnd_ = nullptr;
    bool doubleClicks_ = true;
    bool fullScreen_ = false;
    TMapping mapping_;
    uint16_t mods_ = 0;
    POINT mouse_;
    bool buttons_[3] = {false, false, false};
    // The press that a second press may turn into a double click.
    int clickButton_ = -1;
    uint32_t clickTime_ = 0;
    POINT clickPoint_;
};

}  // namespace platform
