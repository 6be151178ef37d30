// Places of the game's pictures on a virtual X server and the colours that
// show there: how the window tests tell the loading picture and the main page
// from anything else on the screen.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/app/VirtualScreen.h"

namespace xtest {

// The game's 800 x 600 picture scaled to fit the screen, centred.
struct TPlacement {
    double scale = 1;
    int left = 0;
    int top = 0;

    explicit TPlacement(const TScreen& s) {
        scale = std::min(s.width / 800.0, s.height / 600.0);
        left = static_cast<int>((s.width - 800 * scale) / 2);
        top = static_cast<int>((s.height - 600 * scale) / 2);
    }
    int X(int x) const { return left + static_cast<int>((x + 0.5) * scale); }
    int Y(int y) const { return top + static_cast<int>((y + 0.5) * scale); }
};

// A place of the 800 x 600 picture and the 5-6-5 colours that may show there.
struct TProbe {
    const char* what;
    int x, y;
    std::vector<uint16_t> colours;
};

// The probes that do not match, one line each; empty when all match.
inline std::string Mismatches(const TScreen& screen, const std::vector<TProbe>& probes) {
    const TPlacement place(screen);
    std::string out;
    for (const TProbe& p : probes) {
        const uint16_t seen = screen.At565(place.X(p.x), place.Y(p.y));
        bool ok = false;
        for (uint16_t c : p.colours) ok = ok || Near(seen, c);
        if (!ok) {
            char line[160];
            std::snprintf(line, sizeof line, "%s at (%d, %d): 0x%04X, expected 0x%04X\n", p.what, p.x, p.y, seen,
                          p.colours.front());
            out += line;
        }
    }
    return out;
}

// The main page: the sky in its bands, the moon, the hills, the Exit
// button's plate, and the four corners of the picture.
inline const std::vector<TProbe> kTitlePage = {
    {"moon", 140, 260, {0xFF56}},       {"top sky", 20, 20, {0x1949}},
    {"sky", 50, 300, {0x3987}},         {"foreground", 400, 580, {0x1083}},
    {"Exit plate", 750, 490, {0x49A4}},
    {"top right", 797, 3, {0x1949}},    {"bottom left", 3, 596, {0x1083}},  {"bottom right", 797, 596, {0x1083}},
};

// The loading picture: a night sky over dark hills.
inline const std::vector<TProbe> kLoadingPicture = {
    {"top sky", 100, 20, {0x0886}},   {"sky", 610, 170, {0x18A6}},   {"hill", 50, 300, {0x20E7}},
    {"foreground", 400, 580, {0x0842}}, {"bottom right", 797, 596, {0x0842}},
};

}  // namespace xtest
