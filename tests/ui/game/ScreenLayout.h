// The layout check of whole screens: while a frame is drawn every string is
// recorded with its box, the rectangle it may draw in, its window's box and
// the pixels its glyphs left; LayoutFaults names each string that another
// overlaps or comes too close to on its line, that leaves its window or the
// screen, that is cut by its clip or by a window drawn over it, whose glyphs
// something drawn later covers, that needs a glyph its font lacks, or that
// runs two sentences together.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "engine/DXWin/DXWin.h"
#include "engine/Gfx/Font.h"
#include "engine/Gfx/Sprite.h"

namespace layouttest {

// While on, every talk page is answered with its first answer at once
// (ScreenLayoutPages.cpp).
void AnswerPagesAtOnce(bool on);
// Every talk page from now on is shown, unrolled, looked at and answered
// with its first answer.
void ShowEachPage(const std::function<void()>& look);

// One pixel of a string's glyphs as it was drawn, in surface coordinates.
struct TInkPixel {
    int32_t X = 0, Y = 0;
    uint16_t Value = 0;
};

// Where the glyph pixels of a recorded string fall (inside its visible
// rectangle), in the order the font walks them.
inline std::vector<TInkPixel> GlyphPixels(const Gfx::TDrawnText& t) {
    std::vector<TInkPixel> out;
    const Gfx::TFont* font = t.Font;
    if (!font || font->BitDepth() != 16 || font->Pixels().empty()) return out;
    const int64_t rowBytes = int64_t(font->CellWidth()) * 2;
    const std::vector<uint8_t>& pixels = font->Pixels();
    int64_t px = t.Box.left, py = t.Box.top;
    for (char ch : t.Text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c == '\n' || c == '\r') {
            py += int64_t(font->Height()) + font->LineSpacing();
            px = t.Box.left;
            continue;
        }
        const int width = std::min<int>(font->CharWidth(c), font->CellWidth());
        for (int row = 0; row < font->Height(); ++row)
            for (int col = 0; col < width; ++col) {
                const size_t at = size_t((int64_t(c) * font->Height() + row) * rowBytes + col * 2);
                if (at + 1 >= pixels.size()) continue;
                const uint32_t value = uint32_t(pixels[at]) | uint32_t(pixels[at + 1]) << 8;
                if (value == (font->ColorKey() & 0xFFFF)) continue;
                const int64_t x = px + col, y = py + row;
                if (x < t.Visible.left || x >= t.Visible.right || y < t.Visible.top || y >= t.Visible.bottom) continue;
                out.push_back({int32_t(x), int32_t(y), 0});
            }
        px += int64_t(font->CharWidth(c)) + font->LetterSpacing();
    }
    return out;
}

// The values of the given pixels of a 16-bit surface.
inline void ReadPixels(IDirectDrawSurface7* surface, std::vector<TInkPixel>& pixels) {
    if (!surface || pixels.empty()) return;
    TDDSurfaceDesc desc;
    if (surface->GetSurfaceDesc(desc) != DD_OK || desc.pixelFormat.bitCount != 16) return pixels.clear();
    TDDSurfaceDesc locked;
    if (surface->Lock(nullptr, locked, DDLOCK_WAIT | DDLOCK_READONLY) != DD_OK) return pixels.clear();
    if (locked.surface)
        for (TInkPixel& p : pixels) {
            if (p.X < 0 || p.Y < 0 || p.X >= int32_t(desc.width) || p.Y >= int32_t(desc.height)) continue;
            const uint8_t* at = static_cast<const uint8_t*>(locked.surface) + int64_t(p.Y) * locked.pitch + p.X * 2;
            p.Value = uint16_t(at[0] | at[1] << 8);
        }
    surface->Unlock(nullptr);
}

// Records every string drawn while it lives, with the pixels each one's
// glyphs left on its surface.
struct TRecorder : Gfx::TTextRecorder {
    TRecorder() { previous = Gfx::SetTextRecorder(this); }
    ~TRecorder() override { Gfx::SetTextRecorder(previous); }
    TRecorder(const TRecorder&) = delete;
    TRecorder& operator=(const TRecorder&) = delete;
    void Record(const Gfx::TDrawnText& text) override {
        Texts.push_back(text);
        Inks.emplace_back();
    }
    void Drawn(IDirectDrawSurface7* surface) override {
        if (Texts.empty()) return;
        Inks.back() = GlyphPixels(Texts.back());
        ReadPixels(surface, Inks.back());
    }

    std::vector<Gfx::TDrawnText> Texts;
    std::vector<std::vector<TInkPixel>> Inks;  // by string, as drawn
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

// Two sentences with no blank between them ("it.What"): a lower-case
// letter, the end of the sentence, a capital.
inline bool RunsSentencesTogether(const std::string& text) {
    for (size_t i = 1; i + 1 < text.size(); ++i)
        if ((text[i] == '.' || text[i] == '!' || text[i] == '?') && std::islower(static_cast<unsigned char>(text[i - 1])) &&
            std::isupper(static_cast<unsigned char>(text[i + 1])))
            return true;
    return false;
}

// The faults of one frame's strings, each a line naming the strings and
// their boxes (the boxes of their glyphs' pixels). overlays: what lies over
// everything for a moment (the pointer, the tooltip); back: the surface the
// frame was drawn on, read for what became of each string's glyphs.
inline std::vector<std::string> LayoutFaults(const TRecorder& recorder, const std::vector<TShownWindow>& windows,
                                             const std::vector<RECT>& overlays, IDirectDrawSurface7* back,
                                             int32_t screenWidth, int32_t screenHeight) {
    const std::vector<Gfx::TDrawnText>& drawn = recorder.Texts;
    auto order = [&](const void* window) {
        for (size_t i = 0; i < windows.size(); ++i)
            if (windows[i].Window == window) return int(i);
        return int(windows.size());  // drawn after every window
    };
    // Line breaks shown as "|".
    auto quoted = [](const Gfx::TDrawnText& t) {
        std::string text = t.Text;
        std::replace_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }, '|');
        return "\"" + text + "\" " + Describe(t.Ink);
    };
    const RECT screen{0, 0, screenWidth, screenHeight};
    // Which string drew each screen pixel last.
    std::vector<int32_t> owner(size_t(screenWidth) * size_t(screenHeight), -1);
    for (size_t i = 0; i < drawn.size() && i < recorder.Inks.size(); ++i)
        if (drawn[i].Surface == back)
            for (const TInkPixel& p : recorder.Inks[i])
                if (p.X >= 0 && p.Y >= 0 && p.X < screenWidth && p.Y < screenHeight)
                    owner[size_t(p.Y) * size_t(screenWidth) + size_t(p.X)] = int32_t(i);
    // The tooltip's own text lies over whatever it will.
    auto inOverlay = [&](const Gfx::TDrawnText& t) {
        return t.Window == nullptr &&
               std::any_of(overlays.begin(), overlays.end(), [&](const RECT& o) { return Inside(t.Ink, o); });
    };
    std::vector<std::string> faults;
    std::vector<const Gfx::TDrawnText*> shown;
    for (size_t index = 0; index < drawn.size(); ++index) {
        const Gfx::TDrawnText& t = drawn[index];
        // Scrolled out of its place altogether: not drawn.
        if (!Overlaps(t.Box, t.Visible)) continue;
        // A string of glyphs the font lacks draws nothing, yet it was meant.
        if (!t.Missing.empty()) faults.push_back(quoted(t) + " needs glyphs its font lacks: \"" + t.Missing + "\"");
        if (t.Ink.right <= t.Ink.left || t.Ink.bottom <= t.Ink.top) continue;
        if (!Overlaps(t.Ink, t.Visible)) continue;
        if (!t.Merged.empty())
            faults.push_back(quoted(t) + " needs glyphs whose marks run together in its font: \"" + t.Merged + "\"");
        if (t.BrokenWord) faults.push_back(quoted(t) + " is a line that breaks a word");
        if (RunsSentencesTogether(t.Text)) faults.push_back(quoted(t) + " runs two sentences together");
        if (t.Contrast >= 0 && t.Contrast < kLeastContrast)
            faults.push_back(quoted(t) + " hardly reads on what lies under it (brightness differs by " +
                             std::to_string(t.Contrast) + ")");
        if (t.Surface == back && !Inside(t.Ink, screen)) faults.push_back(quoted(t) + " is cut by the screen's edge");
        else if (!Inside(t.Ink, t.Visible)) faults.push_back(quoted(t) + " is cut by its clip " + Describe(t.Visible));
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
        if (hidden) continue;
        shown.push_back(&t);
        // Its glyphs as the frame ends: what its own window, or anything
        // drawn over every window, drew over them since (a picture, a line,
        // a child control) covers it. Later windows are judged above, a later
        // string's glyphs below, and the pointer and the tooltip come and go.
        if (t.Surface != back || index >= recorder.Inks.size()) continue;
        std::vector<TInkPixel> now = recorder.Inks[index];
        ReadPixels(back, now);
        int32_t changed = 0;
        for (size_t k = 0; k < now.size(); ++k) {
            const TInkPixel& p = now[k];
            if (p.Value == recorder.Inks[index][k].Value) continue;
            if (p.X < 0 || p.Y < 0 || p.X >= screenWidth || p.Y >= screenHeight) continue;
            if (owner[size_t(p.Y) * size_t(screenWidth) + size_t(p.X)] != int32_t(index)) continue;
            const RECT point{p.X, p.Y, p.X + 1, p.Y + 1};
            bool excused = false;
            for (const RECT& o : overlays) excused = excused || Overlaps(o, point);
            for (size_t i = size_t(own) + 1; i < windows.size() && !excused; ++i) excused = Overlaps(windows[i].Box, point);
            if (!excused) ++changed;
        }
        if (changed > 0)
            faults.push_back(quoted(t) + " is drawn over by something drawn after it (" + std::to_string(changed) +
                             " of its " + std::to_string(now.size()) + " glyph pixels)");
    }
    for (size_t i = 0; i < shown.size(); ++i)
        for (size_t j = i + 1; j < shown.size(); ++j) {
            const Gfx::TDrawnText& a = *shown[i];
            const Gfx::TDrawnText& b = *shown[j];
            if (inOverlay(a) || inOverlay(b)) continue;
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
