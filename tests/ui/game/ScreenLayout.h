// The layout check of whole screens: while a frame is drawn every string is
// recorded with its box, the rectangle it may draw in and its window's
// box; LayoutFaults names each string that another overlaps or comes too
// close to on its line, that leaves its window, that is cut by its clip or
// by a window drawn over it, or that needs a glyph its font lacks.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/DXWin/DXWin.h"
#include "engine/Gfx/Font.h"

namespace layouttest {

// While on, every talk page is answered with its first answer at once
// (ScreenLayoutPages.cpp).
void AnswerPagesAtOnce(bool on);

struct TRecorder : Gfx::TTextRecorder {
    TRecorder() { previous = Gfx::SetTextRecorder(this); }
    ~TRecorder() override { Gfx::SetTextRecorder(previous); }
    TRecorder(const TRecorder&) = delete;
    TRecorder& operator=(const TRecorder&) = delete;
    void Record(const Gfx::TDrawnText& text) override { Texts.push_back(text); }

    std::vector<Gfx::TDrawnText> Texts;
    Gfx::TTextRecorder* previous = nullptr;
};

// A window on the screen, in the order drawn (later ones lie on top).
struct TShownWindow {
    const void* Window = nullptr;
    RECT Box{};
    bool Backdrop = false;  // it covers the whole screen
    bool Modal = false;     // a dialog over the screen
};

// The visible windows of the window system, bottom first.
inline std::vector<TShownWindow> ShownWindows(const DXWin::TDXWindowSystem& ws, int screenWidth, int screenHeight) {
    std::vector<TShownWindow> out;
    for (int32_t i = ws.WindowCount() - 1; i >= 0; --i) {
        const DXWin::TDXWindow* w = ws.WindowAtIndex(i);
        if (!w || !w->IsVisible()) continue;
        const RECT r = w->GetScreenRect();
        out.push_back({w, r, r.left <= 0 && r.top <= 0 && r.right >= screenWidth && r.bottom >= screenHeight,
                       w->IsModal()});
    }
    return out;
}

inline std::string Describe(const RECT& r) {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "(%d,%d)-(%d,%d)", int(r.left), int(r.top), int(r.right), int(r.bottom));
    return buffer;
}

inline bool Overlaps(const RECT& a, const RECT& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}
inline bool Inside(const RECT& inner, const RECT& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right && inner.bottom <= outer.bottom;
}

// Pixels of ink two strings keep between them at least: across, and
// between lines.
inline constexpr int32_t kGapAcross = 2;
inline constexpr int32_t kGapBetweenLines = 1;
// The least difference in brightness (0-255) of one-coloured text against
// what lies under it.
inline constexpr int kLeastContrast = 45;

// The faults of one frame's strings, each a line naming the strings and
// their boxes (the boxes of their glyphs' pixels).
inline std::vector<std::string> LayoutFaults(const std::vector<Gfx::TDrawnText>& drawn,
                                             const std::vector<TShownWindow>& windows) {
    auto order = [&](const void* window) {
        for (size_t i = 0; i < windows.size(); ++i)
            if (windows[i].Window == window) return int(i);
        return int(windows.size());  // drawn after every window
    };
    auto quoted = [](const Gfx::TDrawnText& t) { return "\"" + t.Text + "\" " + Describe(t.Ink); };
    std::vector<std::string> faults;
    std::vector<const Gfx::TDrawnText*> shown;
    for (const Gfx::TDrawnText& t : drawn) {
        if (t.Ink.right <= t.Ink.left || t.Ink.bottom <= t.Ink.top) continue;
        // Scrolled out of its place altogether: not drawn.
        if (!Overlaps(t.Ink, t.Visible)) continue;
        if (!t.Missing.empty()) faults.push_back(quoted(t) + " needs glyphs its font lacks: \"" + t.Missing + "\"");
        if (!t.Merged.empty())
            faults.push_back(quoted(t) + " needs glyphs whose marks run together in its font: \"" + t.Merged + "\"");
        if (t.BrokenWord) faults.push_back(quoted(t) + " is a line that breaks a word");
        if (t.Contrast >= 0 && t.Contrast < kLeastContrast)
            faults.push_back(quoted(t) + " hardly reads on what lies under it (brightness differs by " +
                             std::to_string(t.Contrast) + ")");
        if (!Inside(t.Ink, t.Visible)) faults.push_back(quoted(t) + " is cut by its clip " + Describe(t.Visible));
        if (!Inside(t.Ink, t.WindowBox)) faults.push_back(quoted(t) + " leaves its window " + Describe(t.WindowBox));
        // A window drawn later over part of the string cuts it; over all of
        // it hides it (a backdrop's strings may lie under the windows, and
        // any under a dialog).
        bool hidden = false;
        const int own = order(t.Window);
        for (size_t i = size_t(own) + 1; i < windows.size() && !hidden; ++i) {
            if (!Overlaps(windows[i].Box, t.Ink)) continue;
            if (Inside(t.Ink, windows[i].Box)) {
                hidden = true;
            } else if (!windows[i].Modal && (own >= int(windows.size()) || !windows[size_t(own)].Backdrop)) {
                faults.push_back(quoted(t) + " is covered in part by the window " + Describe(windows[i].Box));
            }
        }
        if (!hidden) shown.push_back(&t);
    }
    for (size_t i = 0; i < shown.size(); ++i)
        for (size_t j = i + 1; j < shown.size(); ++j) {
            const Gfx::TDrawnText& a = *shown[i];
            const Gfx::TDrawnText& b = *shown[j];
            // The same string drawn again a pixel or two off: a shadow.
            if (a.Text == b.Text && std::abs(a.Box.left - b.Box.left) <= 2 && std::abs(a.Box.top - b.Box.top) <= 2)
                continue;
            // One line drawn in pieces, each where the last one ended.
            if (a.Box.top == b.Box.top && (a.Box.right == b.Box.left || b.Box.right == a.Box.left)) continue;
            RECT wide = a.Ink;
            wide.left -= kGapAcross;
            wide.right += kGapAcross;
            wide.top -= kGapBetweenLines;
            wide.bottom += kGapBetweenLines;
            if (Overlaps(a.Ink, b.Ink)) faults.push_back(quoted(a) + " overlaps " + quoted(b));
            else if (Overlaps(wide, b.Ink)) faults.push_back(quoted(a) + " runs into " + quoted(b));
        }
    return faults;
}

}  // namespace layouttest
