#include "tools/sampledata/Pictures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include "platform/Strings.h"

namespace sampledata {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr uint32_t kInk = Argb(0x101010);
constexpr uint32_t kWhite = Argb(0xFFFFFF);
constexpr uint32_t kGold = Argb(0xE8C050);
constexpr uint32_t kParchment = Argb(0xE6D3A3);
constexpr uint32_t kWood = Argb(0x6B4423);
constexpr uint32_t kStone = Argb(0x4A4E5A);

TPicture Single(int32_t id, TCanvas frame, int hotX = 0, int hotY = 0) {
    TPicture p;
    p.Id = id;
    p.HotX = hotX;
    p.HotY = hotY;
    p.Frames.push_back(std::move(frame));
    return p;
}

using Points = std::vector<std::pair<double, double>>;

Points Translate(Points pts, double dx, double dy, double scale = 1.0) {
    for (auto& [x, y] : pts) x = x * scale + dx, y = y * scale + dy;
    return pts;
}

// The pointer shape with its tip at (0, 0), 20 pixels tall.
Points ArrowShape() { return {{0, 0}, {0, 17}, {4.5, 13}, {8, 20}, {10.5, 19}, {7.2, 12}, {12.5, 12}}; }

void DrawPointer(TCanvas& c, uint32_t fill) {
    c.FillPolygon(Translate(ArrowShape(), 0.5, 0.5, 1.12), kInk);
    c.FillPolygon(Translate(ArrowShape(), 2, 3, 0.88), fill);
}

void DrawStar(TCanvas& c, double cx, double cy, double r, uint32_t fill) {
    Points pts;
    for (int i = 0; i < 10; ++i) {
        double a = -kPi / 2 + i * kPi / 5, rr = i % 2 ? r * 0.45 : r;
        pts.push_back({cx + rr * std::cos(a), cy + rr * std::sin(a)});
    }
    c.FillPolygon(Translate(pts, 0, 0), kInk);
    Points inner;
    for (auto [x, y] : pts) inner.push_back({cx + (x - cx) * 0.78, cy + (y - cy) * 0.78});
    c.FillPolygon(inner, fill);
}

void DrawSword(TCanvas& c, double x0, double y0, double x1, double y1, uint32_t blade) {
    c.Line(x0, y0, x1, y1, kInk, 4);
    c.Line(x0, y0, x1, y1, blade, 2);
    double dx = x1 - x0, dy = y1 - y0, len = std::hypot(dx, dy);
    double gx = x0 + dx * 0.75, gy = y0 + dy * 0.75, nx = -dy / len * 5, ny = dx / len * 5;
    c.Line(gx - nx, gy - ny, gx + nx, gy + ny, Argb(0x8B5A2B), 3);
}

void DrawShield(TCanvas& c, double cx, double cy, double s, uint32_t fill) {
    Points pts = {{-1, -1}, {1, -1}, {1, 0.1}, {0, 1.2}, {-1, 0.1}};
    c.FillPolygon(Translate(pts, cx, cy, s + 1.5), kInk);
    c.FillPolygon(Translate(pts, cx, cy, s), fill);
    c.Line(cx, cy - s * 0.8, cx, cy + s * 0.9, kGold, 2);
}

void DrawHourglass(TCanvas& c, double cx, double cy, double phase) {
    c.FillRect(int(cx - 9), int(cy - 13), 18, 3, kWood);
    c.FillRect(int(cx - 9), int(cy + 10), 18, 3, kWood);
    Points glass = {{cx - 7, cy - 10}, {cx + 7, cy - 10}, {cx + 1.5, cy}, {cx + 7, cy + 10}, {cx - 7, cy + 10}, {cx - 1.5, cy}};
    c.FillPolygon(glass, Argb(0xD8E8F0));
    double top = 9 * (1 - phase), bottom = 9 * phase;
    c.FillPolygon({{cx - 7 * top / 9, cy - top}, {cx + 7 * top / 9, cy - top}, {cx, cy}}, Argb(0xE0B040));
    c.FillPolygon({{cx, cy + 10 - bottom}, {cx + 7, cy + 10}, {cx - 7, cy + 10}}, Argb(0xE0B040));
    c.Line(cx, cy, cx, cy + 10, Argb(0xE0B040), 1);
}

// A pointer with a small picture at its lower right.
TCanvas BadgeCursor(uint32_t pointer, void (*badge)(TCanvas&)) {
    TCanvas c(32, 32);
    DrawPointer(c, pointer);
    badge(c);
    return c;
}

// An arrow pointing in direction (dx, dy) with its tip at the cursor's hot spot.
TPicture EdgeArrow(int32_t id, int dx, int dy) {
    TCanvas c(32, 32);
    double len = std::hypot(double(dx), double(dy)), ux = dx / len, uy = dy / len;
    double tipX = 16 + ux * 14, tipY = 16 + uy * 14, baseX = 16 - ux * 6, baseY = 16 - uy * 6;
    Points head = {{tipX, tipY}, {baseX - uy * 11, baseY + ux * 11}, {baseX + uy * 11, baseY - ux * 11}};
    c.FillPolygon(head, kInk);
    Points inner;
    for (auto [x, y] : head) inner.push_back({16 + (x - 16) * 0.8 + ux * 2, 16 + (y - 16) * 0.8 + uy * 2});
    c.FillPolygon(inner, kGold);
    c.Line(16 - ux * 12, 16 - uy * 12, baseX, baseY, kInk, 6);
    c.Line(16 - ux * 11, 16 - uy * 11, baseX, baseY, kGold, 3);
    int hx = std::clamp(int(std::lround(tipX)), 0, 31), hy = std::clamp(int(std::lround(tipY)), 0, 31);
    return Single(id, std::move(c), hx, hy);
}

TCanvas Parchment(int w, int h, int frame = 2) {
    TCanvas c(w, h, kParchment);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double n = std::sin(x * 0.21 + y * 0.05) * std::sin(y * 0.17 - x * 0.03) + std::sin((x + 3 * y) * 0.011);
            c.Set(x, y, Shade(kParchment, 0.93 + 0.05 * n));
        }
    c.FrameRect(0, 0, w, h, Argb(0x8A6A3A), frame);
    return c;
}

TCanvas Button(const TPainters& p, int size, const std::string& caption, bool hover) {
    TCanvas c(size, size);
    double r = size / 2.0;
    c.FillCircle(r, r, r - 0.5, kInk);
    c.FillCircle(r, r, r - 2, hover ? Argb(0xC89A3C) : Argb(0x9A7430));
    c.FillCircle(r - 2, r - 2, r - 7, hover ? Argb(0xF0C860) : Argb(0xC49A48));
    c.FillCircle(r, r, r - 8, hover ? Argb(0x7A3A20) : Argb(0x5A2A18));
    p.Small.DrawCentered(c, int(r), int(r) - p.Small.Height() / 2, caption, hover ? Argb(0xFFF0C0) : Argb(0xE8D8B0));
    return c;
}

// A square cell frame (unit faces, pictures), hot spot on its top-left.
TCanvas CellFrame(int size, uint32_t color, int thickness) {
    TCanvas c(size, size);
    c.FrameRect(0, 0, size, size, kInk, 1);
    c.FrameRect(1, 1, size - 2, size - 2, color, thickness);
    c.FrameRect(thickness + 1, thickness + 1, size - 2 * thickness - 2, size - 2 * thickness - 2, Shade(color, 0.5), 1);
    return c;
}

TCanvas Gauge(uint32_t color) {
    TCanvas c(12, 46, Argb(0x202020));
    c.FrameRect(0, 0, 12, 46, kInk, 1);
    c.VerticalGradient(2, 2, 8, 42, Mix(color, kWhite, 0.35), Shade(color, 0.6));
    return c;
}

TCanvas Camp(int style, int frame, double rise) {
    TCanvas c(100, 80);
    static const uint32_t cloth[5] = {Argb(0xB8A070), Argb(0x8C3A30), Argb(0x3A5A8C), Argb(0x5A7A3A), Argb(0x6A5040)};
    c.FillEllipse(50, 62, 44, 14, Argb(0x3C3020, 0x90));
    auto tent = [&](double cx, double base, double w, double h) {
        h *= rise;
        if (h < 1) return;
        if (style == 4) {  // a rough lair of hides and branches
            c.FillEllipse(cx, base - h / 2, w / 2, h / 2, Shade(cloth[style], 0.9));
            c.Line(cx - w / 2, base, cx + w / 3, base - h, kWood, 2);
            c.Line(cx + w / 2, base, cx - w / 3, base - h, kWood, 2);
        } else {
            c.FillPolygon({{cx - w / 2, base}, {cx, base - h}, {cx + w / 2, base}}, cloth[style]);
            c.FillPolygon({{cx - 3, base}, {cx, base - h * 0.45}, {cx + 3, base}}, Shade(cloth[style], 0.35));
            c.Line(cx, base - h, cx, base - h - 6, kWood, 1.5);
        }
    };
    tent(28, 58, 34 + style * 2, 34);
    tent(72, 60, 30, 28 + style);
    if (rise >= 1.0) {
        double flick = 1.0 + 0.25 * std::sin(frame * 1.7);
        c.FillCircle(50, 66, 5, Argb(0x505050));
        c.FillPolygon({{44, 66}, {50, 66 - 12 * flick}, {56, 66}}, Argb(0xF08020));
        c.FillPolygon({{47, 66}, {50, 66 - 7 * flick}, {53, 66}}, Argb(0xFFE060));
    }
    return c;
}

// Slots of the game-wide table drawn as more than a placeholder.
TPicture GlobalSlot(const TPainters& p, int slot) {
    const int32_t id = slot + 1;
    if (slot >= 1 && slot <= 4) {  // selection corners: top-left, top-right, bottom-left, bottom-right
        TCanvas c(12, 12);
        bool right = slot == 2 || slot == 4, bottom = slot >= 3;
        for (int pass = 0; pass < 2; ++pass) {
            uint32_t color = pass ? Argb(0xF8F080) : kInk;
            int t = pass ? 2 : 4, o = pass ? 1 : 0;
            c.FillRect(o, bottom ? 12 - t - o : o, 12 - 2 * o, t, color);
            c.FillRect(right ? 12 - t - o : o, o, t, 12 - 2 * o, color);
        }
        return Single(id, std::move(c));
    }
    if (slot >= 5 && slot <= 9) {  // owner markers, pulsing
        TPicture m;
        m.Id = id;
        m.HotX = 20;
        m.HotY = 4;
        for (int f = 0; f < 4; ++f) {
            TCanvas c(40, 24);
            double grow = 1.0 + 0.06 * f;
            c.FillEllipse(20, 12, 17 * grow, 8 * grow, kInk);
            c.FillEllipse(20, 12, 15.5 * grow, 6.8 * grow, OwnerColor(slot - 5));
            c.FillEllipse(20, 12, 12 * grow, 4.6 * grow, Argb(0, 0));
            for (int y = 0; y < 24; ++y)
                for (int x = 0; x < 40; ++x) {
                    double u = (x + 0.5 - 20) / (12 * grow), v = (y + 0.5 - 12) / (4.6 * grow);
                    if (u * u + v * v <= 1.0) c.Set(x, y, 0);
                }
            m.Frames.push_back(std::move(c));
        }
        return m;
    }
    if (slot >= 10 && slot <= 1033) {
        TPicture fog = Single(id, FogEdgeTile((slot - 10) % 512, slot < 522 ? 0.5 : 1.0));
        fog.Alpha = true;
        return fog;
    }
    if (slot >= 1034 && slot <= 1038) {  // deployed camps, styles 0 to 4
        TPicture camp;
        camp.Id = id;
        camp.HotX = 50;
        camp.HotY = 50;
        for (int f = 0; f < 4; ++f) camp.Frames.push_back(Camp(slot - 1034, f, 1.0));
        return camp;
    }
    if (slot == 1039) {  // the tents going up
        TPicture camp;
        camp.Id = id;
        camp.HotX = 50;
        camp.HotY = 50;
        for (int f = 0; f < 6; ++f) camp.Frames.push_back(Camp(0, 0, f / 5.0));
        return camp;
    }
    if (slot >= 1040 && slot <= 1042) {  // path arrows pointing up: reachable, little margin, out of reach
        static const uint32_t kArrowColours[3] = {0x40C040, 0xE0C030, 0xD03020};
        TCanvas c(24, 24);
        c.FillPolygon({{12, 2}, {22, 13}, {16, 13}, {16, 22}, {8, 22}, {8, 13}, {2, 13}}, kInk);
        c.FillPolygon({{12, 4.5}, {19.5, 12}, {14.5, 12}, {14.5, 20.5}, {9.5, 20.5}, {9.5, 12}, {4.5, 12}},
                      Argb(kArrowColours[slot - 1040]));
        return Single(id, std::move(c), 12, 12);
    }
    if (slot >= 1044 && slot <= 1049) {  // fight buttons: automatic, flee, accept; then lit
        const int kind = (slot - 1044) % 3;
        const bool lit = slot >= 1047;
        TCanvas c(56, 56);
        c.FillCircle(28, 28, 27, kInk);
        c.FillCircle(28, 28, 24, lit ? Mix(kStone, kWhite, 0.35) : kStone);
        c.Ring(28, 28, 24, 2, lit ? kGold : Shade(kGold, 0.6));
        const uint32_t sign = lit ? kWhite : Argb(0xD8D8D8);
        if (kind == 0) {  // automatic: a cog
            for (int t = 0; t < 8; ++t) {
                const double a = t * 3.14159265358979 / 4;
                c.Line(28 + 9 * std::cos(a), 28 + 9 * std::sin(a), 28 + 16 * std::cos(a), 28 + 16 * std::sin(a), sign, 5);
            }
            c.Ring(28, 28, 10, 4, sign);
        } else if (kind == 1) {  // flee: an arrow to the left
            c.FillPolygon({{10, 28}, {26, 14}, {26, 22}, {44, 22}, {44, 34}, {26, 34}, {26, 42}}, sign);
        } else {  // accept: a tick
            c.Line(15, 29, 25, 39, sign, 6);
            c.Line(25, 39, 42, 17, sign, 6);
        }
        return Single(id, std::move(c));
    }
    if (slot == 1050 || slot == 1051) {  // fight arrows, stretched from fighter to target
        TCanvas c(64, 16);
        uint32_t color = slot == 1050 ? Argb(0xD03020) : Argb(0x4070E0);
        c.FillPolygon({{0, 5}, {48, 5}, {48, 0}, {63, 8}, {48, 16}, {48, 11}, {0, 11}}, kInk);
        c.FillPolygon({{1, 6.5}, {49.5, 6.5}, {49.5, 3}, {61, 8}, {49.5, 13}, {49.5, 9.5}, {1, 9.5}}, color);
        // Stretched along a line as a blended quad: only such sprites are.
        TPicture arrow = Single(id, std::move(c), 0, 8);
        arrow.Alpha = true;
        return arrow;
    }
    if (slot == 1052) {  // a spell on the fighter itself: a ring
        TCanvas c(64, 64);
        c.Ring(32, 32, 30, 5, kInk);
        c.Ring(32, 32, 29, 3, Argb(0x4070E0));
        return Single(id, std::move(c), 32, 32);
    }
    if (slot == 1053) {
        // The small map's panel, as large as its window: framed boxes for the
        // gold, the turn and the side's number (their hints name them; the
        // last one ends inside the screen), a coin beside the gold.
        TCanvas c = Parchment(183, 153);
        for (int x : {39, 91, 142}) {
            const int w = x == 142 ? 38 : 42;
            c.FillRect(x, 130, w, 18, Shade(kParchment, 0.85));
            c.FrameRect(x, 130, w, 18, Argb(0x6A5030), 1);
        }
        c.Ring(31, 139, 5, 3, kGold);
        return Single(id, std::move(c));
    }
    if (slot == 1054 || slot == 1061 || slot == 1062) {  // unit cards
        // The group panel's cards stand 104 pixels apart and are 114 high:
        // a card's frame begins 7 rows down, so the next one's covers only
        // its own lower border and never the name above it.
        const int w = slot == 1054 ? 238 : slot == 1061 ? 201 : 194, h = slot == 1054 ? 114 : 132;
        // A light stone face: the cards' figures are dark ink.
        const int top = slot == 1054 ? 7 : 0;
        TCanvas c(w, h);
        c.Bevel(0, top, w, h - top, Argb(0xC2B9A4), true, 3);
        return Single(id, std::move(c));
    }
    if (slot == 1055 || slot == 1056) {  // spell-book button
        TCanvas c(28, 28);
        uint32_t cover = slot == 1055 ? Argb(0x6A2A5A) : Argb(0x9A4A8A);
        c.FillRect(4, 5, 20, 18, kInk);
        c.FillRect(5, 6, 18, 16, cover);
        c.FillRect(7, 8, 14, 12, Shade(cover, 1.3));
        DrawStar(c, 14, 14, 5, kGold);
        return Single(id, std::move(c), 14, 14);
    }
    if (slot == 1058) {  // a pale shade laid over portraits and under merchant rows
        TPicture shade = Single(id, TCanvas(72, 72, Argb(0xE8D8B0, 0xA0)));
        shade.Alpha = true;
        return shade;
    }
    if (slot == 1059) return Single(id, CellFrame(76, Argb(0x7A7A7A), 3));
    if (slot == 1060) return Single(id, CellFrame(76, Argb(0xF0E070), 3));
    if (slot == 1063) {  // the command bar behind the seven buttons
        TCanvas c(145, 145);
        c.FillCircle(72, 72, 72, kInk);
        c.FillCircle(72, 72, 70, kStone);
        c.Ring(72, 72, 66, 3, Argb(0x7A6A4A));
        return Single(id, std::move(c));
    }
    if (slot >= 1064 && slot <= 1077) {
        static const char* captions[] = {"Next", "AP", "End", "Diary", "Book", "Menu", "Camp"};
        return Single(id, Button(p, 40, captions[(slot - 1064) / 2], slot % 2 == 1), 20, 20);
    }
    // The horizontal scroll's parchment is as wide as the yes/no question's widest
    // layout, and high enough for the question above its buttons.
    if (slot == 1082) return Single(id, Parchment(600, 140));
    if (slot == 1083 || slot == 1085) {  // the rods of the scroll windows, turning in four frames
        bool vertical = slot == 1083;
        int w = vertical ? 20 : 540, h = vertical ? 160 : 24;
        int across = vertical ? w : h, along = vertical ? h : w;
        TPicture rod;
        rod.Id = id;
        for (int f = 0; f < 4; ++f) {
            TCanvas c(w, h);
            for (int i = 0; i < across; ++i) {
                double t = std::sin(kPi * (i + 0.5) / across);
                uint32_t color = Shade(kWood, 0.5 + 0.8 * t);
                if (vertical) c.FillRect(i, 4, 1, h - 8, color);
                else c.FillRect(4, i, w - 8, 1, color);
            }
            // Grooves round the rod, moving a quarter of their spacing per frame.
            for (int g = 4 + (f * 3); g < along - 4; g += 12)
                for (int i = 1; i < across - 1; ++i) {
                    if (vertical) c.Set(i, g, Shade(c.Get(i, g), 0.6));
                    else c.Set(g, i, Shade(c.Get(g, i), 0.6));
                }
            if (vertical) c.FillRect(2, 0, 16, 5, kGold), c.FillRect(2, h - 5, 16, 5, kGold);
            else c.FillRect(0, 2, 5, 20, kGold), c.FillRect(w - 5, 2, 5, 20, kGold);
            rod.Frames.push_back(std::move(c));
        }
        return rod;
    }
    if (slot == 1084) return Single(id, Parchment(500, 400));
    if (slot == 1086) return Single(id, CellFrame(84, kGold, 4), 2, 2);
    if (slot == 1087) return Single(id, CellFrame(156, kGold, 5), 3, 3);
    if (slot == 1092) {  // the book opening: closed, the cover lifting, the right page open, fully open
        TPicture book;
        book.Id = id;
        // The pages end at y 396; below them the book's tabs hang out.
        constexpr int kBottom = 396;
        for (int f = 0; f < 4; ++f) {
            TCanvas c(568, 456);
            // The right page lies open from frame 1; the cover turns over the spine to the left.
            if (f == 0) {
                c.FillRect(280, 4, 284, kBottom - 4, Argb(0x5A2A18));
                c.FillRect(294, 18, 256, kBottom - 36, Argb(0x7A3A22));
                DrawStar(c, 422, 200, 40, kGold);
            } else {
                c.FillRect(280, 4, 284, kBottom - 4, Argb(0x5A2A18));
                c.FillRect(286, 10, 272, kBottom - 16, kParchment);
                const int left = f == 1 ? 256 : f == 2 ? 146 : 10;  // how far the left half has come down
                c.FillRect(left - 6, 4, 286 - left + 6, kBottom - 4, Argb(0x5A2A18));
                if (f == 3) c.FillRect(left, 10, 286 - left, kBottom - 16, kParchment);
                else c.FillRect(left, 18, 276 - left, kBottom - 36, Argb(0x7A3A22));
                c.FillRect(284, 10, 4, kBottom - 16, Argb(0xB8A070));
            }
            book.Frames.push_back(std::move(c));
        }
        return book;
    }
    if (slot == 1093) return Single(id, CellFrame(24, kGold, 2), 3, 3);
    if (slot >= 1094 && slot <= 1101) {  // tabs of the spell book and the diary
        // Tabs hang below the book's pages with their lower part: a selected
        // tab shows 17 pixels more of it. The label sits in the part both show.
        static const char* tabs[] = {"B", "P", "D", "O", "N", "Ob", "Q", "C"};
        TCanvas c(36, 40);
        c.Bevel(0, 0, 36, 40, Argb(0x8C6A3A), true);
        p.Small.DrawCentered(c, 18, 32 - p.Small.Height() / 2, tabs[slot - 1094], kWhite);
        return Single(id, std::move(c));
    }
    if (slot == 1102) {  // haze over the whole view in bad weather
        TCanvas c(800, 600);
        for (int y = 0; y < 600; ++y)
            for (int x = 0; x < 800; ++x) {
                double n = 0.5 + 0.25 * std::sin(x * 0.013 + y * 0.007) + 0.25 * std::sin(y * 0.019 - x * 0.004);
                c.Set(x, y, Argb(0xB8C0C8, uint32_t(40 + 50 * n)));
            }
        TPicture haze = Single(id, std::move(c));
        haze.Alpha = true;
        return haze;
    }
    if (slot == 1103) return Single(id, Gauge(Argb(0x303030)));
    if (slot >= 1104 && slot <= 1107) {
        static const uint32_t colors[] = {Argb(0xD02020), Argb(0xE0C020), Argb(0x9040D0), Argb(0x2060E0)};
        return Single(id, Gauge(colors[slot - 1104]));
    }
    if (slot == 1111) {  // unit-count badges: columns 1 to 3, rows by owner colour
        TCanvas c(3 * kBadgeCell, 5 * kBadgeCell);
        for (int row = 0; row < 5; ++row)
            for (int col = 0; col < 3; ++col) {
                int x = col * kBadgeCell, y = row * kBadgeCell;
                c.FillRect(x, y, kBadgeCell, kBadgeCell, kInk);
                c.FillRect(x + 1, y + 1, kBadgeCell - 2, kBadgeCell - 2, OwnerColor(row));
                p.Small.DrawCentered(c, x + kBadgeCell / 2, y + (kBadgeCell - p.Small.Height()) / 2,
                                     std::to_string(col + 1), kWhite);
            }
        return Single(id, std::move(c));
    }
    if (slot >= 1112 && slot <= 1131) {  // city flags: four kinds, five owners each, waving
        const int kind = (slot - 1112) / 5;
        const uint32_t cloth = OwnerColor((slot - 1112) % 5);
        TPicture flag;
        flag.Id = id;
        flag.HotX = 2;
        flag.HotY = 35;
        for (int f = 0; f < 4; ++f) {
            TCanvas c(28, 36);
            c.Line(2, 1, 2, 35, kWood, 2);
            const double length = kind == 3 ? 14 : 22, depth = kind == 3 ? 20 : 12;
            std::vector<std::pair<double, double>> upper, lower;
            for (int i = 0; i <= 8; ++i) {
                const double x = 3 + length * i / 8, wave = 1.8 * std::sin(f * 1.5708 + i * 0.8) * i / 8;
                double top = 2 + wave, bottom = 2 + depth + wave;
                if (kind == 0) bottom = 2 + depth * (1 - 0.8 * i / 8) + wave;  // a pennant narrowing to its tip
                upper.push_back({x, top});
                lower.push_back({x, bottom});
            }
            if (kind == 2) lower[8].second -= depth * 0.45;  // a swallowtail's notch
            std::vector<std::pair<double, double>> outline(upper);
            outline.insert(outline.end(), lower.rbegin(), lower.rend());
            c.FillPolygon(outline, cloth);
            for (size_t i = 0; i < outline.size(); ++i) {
                const auto& a = outline[i];
                const auto& b = outline[(i + 1) % outline.size()];
                c.Line(a.first, a.second, b.first, b.second, kInk, 1);
            }
            c.Line(3, 2 + depth / 2, 3 + length * 0.6, 2 + depth / 2, Shade(cloth, 1.3), 1);
            flag.Frames.push_back(std::move(c));
        }
        return flag;
    }
    if (slot >= 1132 && slot <= 1135) {  // after-effect frames by spell group
        static const uint32_t colors[] = {Argb(0x40A040), Argb(0xC04030), Argb(0x8050C0), Argb(0x909090)};
        return Single(id, CellFrame(22, colors[slot - 1132], 2));
    }
    // Owner frames as thick as the plain one (1059): a price or a mark in a
    // portrait's lower corner stays clear of either.
    if (slot >= 1136 && slot <= 1140) return Single(id, CellFrame(76, OwnerColor(slot - 1136), 3));
    if (slot == 1141) {  // a fallen unit
        TCanvas c(32, 32);
        c.Line(5, 5, 27, 27, kInk, 7);
        c.Line(27, 5, 5, 27, kInk, 7);
        c.Line(5, 5, 27, 27, Argb(0xC02020), 4);
        c.Line(27, 5, 5, 27, Argb(0xC02020), 4);
        return Single(id, std::move(c));
    }
    return Single(id, Placeholder(p, 48, 32, "A " + std::to_string(slot)));
}

}  // namespace

uint32_t OwnerColor(int owner) {
    static const uint32_t colors[5] = {Argb(0x505050), Argb(0x2040E0), Argb(0xE02020), Argb(0x20B020), Argb(0xE0D020)};
    return colors[owner >= 0 && owner < 5 ? owner : 0];
}

TPainters::TPainters(const std::string& fontFolder)
    : Small(fontFolder + "DejaVuSans-Bold.ttf", 10, false),
      Medium(fontFolder + "DejaVuSans-Bold.ttf", 13, false),
      Title(fontFolder + "DejaVuSerif-Bold.ttf", 40, true) {}

TCanvas Placeholder(const TPainters& p, int width, int height, const std::string& label, uint32_t tint) {
    TCanvas c(width, height, Argb(tint));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if ((x + y) % 8 < 2) c.Set(x, y, Argb(Shade(Argb(tint), 0.75)));
    c.FrameRect(0, 0, width, height, Argb(0xF0F0F0), 1);
    c.FrameRect(1, 1, width - 2, height - 2, kInk, 1);
    const TTextPainter& font = width >= 200 && height >= 60 ? p.Medium : p.Small;
    int tw = font.TextWidth(label), th = font.Height();
    c.FillRect(width / 2 - tw / 2 - 2, height / 2 - th / 2 - 1, tw + 4, th + 2, Argb(0x000000, 0xC0));
    font.DrawCentered(c, width / 2, height / 2 - th / 2, label, kWhite);
    return c;
}

TCanvas FogEdgeTile(int mask, double darkness) {
    // Visibility at the nine square centres, interpolated bilinearly over the
    // tile: full at a set bit, none at a clear one.
    auto bit = [mask](int col, int row) { return (mask >> (row * 3 + col)) & 1 ? 1.0 : 0.0; };
    TCanvas tile(40, 40);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            double u = (x + 0.5) / 40.0 + 0.5, v = (y + 0.5) / 40.0 + 0.5;  // 0.5 .. 1.5 across the middle square
            int c0 = int(std::floor(u)), r0 = int(std::floor(v));
            double fu = u - c0, fv = v - r0;
            double seen = bit(c0, r0) * (1 - fu) * (1 - fv) + bit(c0 + 1, r0) * fu * (1 - fv) +
                          bit(c0, r0 + 1) * (1 - fu) * fv + bit(c0 + 1, r0 + 1) * fu * fv;
            double a = (1.0 - seen) * darkness;
            tile.Set(x, y, Argb(0x000000, uint32_t(std::lround(std::clamp(a, 0.0, 1.0) * 255))));
        }
    return tile;
}

std::vector<TPicture> StartupSprites(const TPainters& p) {
    std::vector<TPicture> out;
    auto add = [&](int slot, TCanvas c, int hx, int hy) { out.push_back(Single(slot + 1, std::move(c), hx, hy)); };

    {
        // 0: dragging, the book windows, the loading screen and the credits:
        // a pointer in gold (it points; it does not ask to wait).
        TCanvas c(32, 32);
        DrawPointer(c, kGold);
        add(0, std::move(c), 1, 1);
    }
    {
        TCanvas c(32, 32);
        DrawPointer(c, kWhite);
        add(1, std::move(c), 1, 1);
    }
    add(2, BadgeCursor(Argb(0xB0F0B0), [](TCanvas& c) {  // walk
        c.FillEllipse(20, 24, 3, 5, Argb(0x207020));
        c.FillEllipse(27, 20, 3, 5, Argb(0x207020));
    }), 1, 1);
    {
        TCanvas c(32, 32);  // 3: attack, crossed swords
        DrawSword(c, 4, 4, 28, 28, Argb(0xE0E0E8));
        DrawSword(c, 28, 4, 4, 28, Argb(0xE0E0E8));
        add(3, std::move(c), 16, 16);
    }
    {
        TCanvas c(32, 32);  // 4: spell that cannot be cast here
        DrawStar(c, 16, 16, 13, Argb(0x8090A0));
        c.Line(6, 6, 26, 26, Argb(0xD02020), 3);
        c.Line(26, 6, 6, 26, Argb(0xD02020), 3);
        add(4, std::move(c), 16, 16);
    }
    {
        TCanvas c(32, 32);  // 5: spell that can
        DrawStar(c, 16, 16, 14, Argb(0x60B0FF));
        add(5, std::move(c), 16, 16);
    }
    add(6, BadgeCursor(kWhite, [](TCanvas& c) {  // meet: a speech bubble
        c.FillEllipse(24, 20, 8, 6, kInk);
        c.FillEllipse(24, 20, 6.5, 4.5, Argb(0xFFFFC0));
        c.FillPolygon({{20, 24}, {18, 30}, {24, 25}}, kInk);
    }), 1, 1);
    add(7, BadgeCursor(kWhite, [](TCanvas& c) {  // enter: a door
        c.FillRect(17, 13, 13, 18, kInk);
        c.FillRect(19, 15, 9, 16, kWood);
        c.FillRect(25, 23, 2, 2, kGold);
    }), 1, 1);
    add(8, BadgeCursor(Argb(0xC0C0FF), [](TCanvas& c) { c.Ring(24, 24, 6, 3, Argb(0x4040C0)); }), 1, 1);
    {
        TCanvas c(32, 32);  // 9: not possible
        c.Ring(16, 16, 13, 4, Argb(0xD02020));
        c.Line(7, 25, 25, 7, Argb(0xD02020), 4);
        add(9, std::move(c), 16, 16);
    }
    {
        TCanvas c(32, 32);  // 10: another side plays
        DrawHourglass(c, 16, 16, 0.5);
        add(10, std::move(c), 16, 16);
    }
    add(11, BadgeCursor(kWhite, [](TCanvas& c) {  // enter the city itself: a tower
        c.FillRect(18, 14, 12, 17, kInk);
        c.FillRect(19, 15, 10, 15, Argb(0xA0A0A8));
        for (int i = 0; i < 3; ++i) c.FillRect(18 + i * 4, 11, 3, 4, kInk);
        c.FillRect(22, 23, 4, 7, kWood);
    }), 1, 1);
    {
        TPicture click;  // 12: the click marker, a shrinking ring
        click.Id = 13;
        click.HotX = 16;
        click.HotY = 16;
        for (int f = 0; f < 4; ++f) {
            TCanvas c(32, 32);
            c.Ring(16, 16, 14 - 3 * f, 2.5, Argb(0x40F040));
            click.Frames.push_back(std::move(c));
        }
        out.push_back(click);
    }
    // 13 to 20: edge scrolling down, up, left, right, up-left, up-right, down-left, down-right.
    static const int dirs[8][2] = {{0, 1}, {0, -1}, {-1, 0}, {1, 0}, {-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    for (int i = 0; i < 8; ++i) out.push_back(EdgeArrow(14 + i, dirs[i][0], dirs[i][1]));
    {
        TCanvas c(32, 32);  // 21: drag anchor
        c.Ring(16, 16, 9, 3, kInk);
        c.Ring(16, 16, 8, 1.5, kGold);
        c.Line(16, 2, 16, 30, kInk, 1);
        c.Line(2, 16, 30, 16, kInk, 1);
        add(21, std::move(c), 16, 16);
    }
    {
        TCanvas c(32, 32);  // 22: turn the page
        c.FillPolygon({{4, 6}, {22, 6}, {28, 12}, {28, 28}, {4, 28}}, kInk);
        c.FillPolygon({{5.5, 7.5}, {21, 7.5}, {26.5, 13}, {26.5, 26.5}, {5.5, 26.5}}, kParchment);
        c.FillPolygon({{21, 7.5}, {21, 13}, {26.5, 13}}, Argb(0xB8A070));
        for (int i = 0; i < 4; ++i) c.Line(9, 13 + 3.5 * i, 22, 13 + 3.5 * i, Argb(0x806040), 1);
        add(22, std::move(c), 16, 16);
    }
    {
        TCanvas c(32, 32);  // 23: guard
        DrawShield(c, 16, 14, 11, Argb(0x3060B0));
        add(23, std::move(c), 16, 16);
    }
    {
        TCanvas c(800, 600);  // 24: the loading picture
        c.VerticalGradient(0, 0, 800, 600, Argb(0x0C1030), Argb(0x3A2A40));
        for (int i = 0; i < 120; ++i) {
            int x = (i * 7919) % 800, y = (i * 104729) % 330;
            c.FillCircle(x, y, (i % 3) * 0.5 + 0.6, Argb(0xFFFFF0, 0xB0 + (i % 4) * 0x10));
        }
        c.FillPolygon({{0, 470}, {130, 330}, {240, 420}, {380, 290}, {520, 430}, {650, 320}, {800, 450}, {800, 600}, {0, 600}},
                      Argb(0x1A1424));
        c.FillPolygon({{0, 540}, {200, 470}, {420, 530}, {610, 460}, {800, 520}, {800, 600}, {0, 600}}, Argb(0x0E0A14));
        p.Title.DrawCentered(c, 400, 180, "Ostrakand", kGold, Argb(0x301808));
        p.Medium.DrawCentered(c, 400, 520, "Loading...", Argb(0xD0C8B0));
        add(24, std::move(c), 0, 0);
    }
    {
        // 25: behind the message log (620 x four lines of its font) and, shrunk,
        // the tooltip; a thin edge, so that text 3 pixels in stays on the parchment.
        TCanvas c = Parchment(620, 60, 1);
        add(25, std::move(c), 0, 0);
    }
    add(26, Placeholder(p, 48, 32, "S 26"), 0, 0);
    return out;
}

std::vector<TPicture> GlobalSprites(const TPainters& p) {
    std::vector<TPicture> out;
    out.reserve(kGlobalSlots);
    for (int slot = 0; slot < kGlobalSlots; ++slot) out.push_back(GlobalSlot(p, slot));
    return out;
}

namespace {

// The scenario book: 8 the desk with an open page, 9 and 10 the page's lower
// and upper edges, fading the scrolling text in and out.
TPicture ScenarioBookPicture(int number) {
    const int32_t id = number + 1;
    if (number == 8) {
        TCanvas c(800, 600);
        c.VerticalGradient(0, 0, 800, 600, Argb(0x3A2414), Argb(0x1E120A));
        c.FillRect(112, 22, 406, 556, kInk);
        TCanvas page = Parchment(396, 546);
        for (int y = 0; y < 546; ++y)
            for (int x = 0; x < 396; ++x) c.Set(117 + x, 27 + y, page.Get(x, y));
        return Single(id, std::move(c));
    }
    TCanvas c(350, 50);
    for (int y = 0; y < 50; ++y) {
        const double t = number == 10 ? 1.0 - y / 49.0 : y / 49.0;  // opaque towards the page's edge
        for (int x = 0; x < 350; ++x) c.Set(x, y, (kParchment & 0xFFFFFF) | uint32_t(std::lround(255 * t)) << 24);
    }
    TPicture edge = Single(id, std::move(c));
    edge.Alpha = true;
    return edge;
}

}  // namespace

namespace {

// The main menu's faces by control state: normal, hot, pressed, disabled.
constexpr uint32_t kMenuFaces[4] = {Argb(0x6A5030), Argb(0x9A7440), Argb(0x46341E), Argb(0x4A4A4A)};

// The main menu's backdrop; the credits scroll over it without the title.
TCanvas MenuBackdrop(const TPainters& p, bool title) {
    TCanvas c(800, 600);
    c.VerticalGradient(0, 0, 800, 600, Argb(0x1A2A4A), Argb(0x5A3A2A));
    c.FillCircle(140, 260, 60, Argb(0xF0D090, 0x60));
    c.FillCircle(140, 260, 44, Argb(0xF8E8B0));
    c.FillPolygon({{0, 430}, {160, 280}, {300, 380}, {450, 250}, {600, 390}, {800, 300}, {800, 600}, {0, 600}}, Argb(0x2A2030));
    c.FillPolygon({{0, 520}, {250, 440}, {500, 510}, {800, 450}, {800, 600}, {0, 600}}, Argb(0x141018));
    if (title) p.Title.DrawCentered(c, 140, 34, "Ostrakand", kGold, Argb(0x301808));
    return c;
}

// An arrow of a scroll bar pointing up (0), down (1), left (2) or right (3).
TCanvas ScrollArrow(int w, int h, int direction, int state) {
    TCanvas c(w, h);
    c.Bevel(0, 0, w, h, kMenuFaces[state], state != 2, 2);
    const double cx = w / 2.0, cy = h / 2.0, r = std::min(w, h) * 0.3;
    const uint32_t ink = state == 3 ? Argb(0x808080) : Argb(0xF0E0B0);
    switch (direction) {
    case 0: c.FillPolygon({{cx - r, cy + r * 0.6}, {cx + r, cy + r * 0.6}, {cx, cy - r * 0.7}}, ink); break;
    case 1: c.FillPolygon({{cx - r, cy - r * 0.6}, {cx + r, cy - r * 0.6}, {cx, cy + r * 0.7}}, ink); break;
    case 2: c.FillPolygon({{cx + r * 0.6, cy - r}, {cx + r * 0.6, cy + r}, {cx - r * 0.7, cy}}, ink); break;
    default: c.FillPolygon({{cx - r * 0.6, cy - r}, {cx - r * 0.6, cy + r}, {cx + r * 0.7, cy}}, ink); break;
    }
    return c;
}

TCanvas ScrollThumb(int w, int h, int state) {
    TCanvas c(w, h);
    c.Bevel(0, 0, w, h, Shade(kMenuFaces[state], 1.15), state != 2, 2);
    const bool vertical = h > w;
    for (int i = -1; i <= 1; ++i) {
        if (vertical) c.FillRect(3, h / 2 + i * 4, w - 6, 1, Argb(0x2A1C10));
        else c.FillRect(w / 2 + i * 4, 3, 1, h - 6, Argb(0x2A1C10));
    }
    return c;
}

TCanvas ScrollTrack(int w, int h) {
    TCanvas c(w, h, Argb(0x1C140E));
    c.FrameRect(0, 0, w, h, Argb(0x3A2A1A), 1);
    return c;
}

TCanvas CheckBoxPicture(bool checked, int state) {
    TCanvas c(20, 20);
    c.Bevel(0, 0, 20, 20, Argb(0x1C140E), false, 2);
    if (state == 1) c.FrameRect(2, 2, 16, 16, Argb(0xC0A060), 1);
    if (checked) {
        const uint32_t ink = state == 2 ? Argb(0xC0A040) : Argb(0xF0D070);
        c.Line(5, 10, 9, 15, ink, 2.5);
        c.Line(9, 15, 16, 5, ink, 2.5);
    }
    return c;
}

// A dark panel with a raised rim and sunken wells at the given rectangles.
TCanvas MenuPanel(int w, int h, const std::vector<std::array<int, 4>>& wells) {
    TCanvas c(w, h);
    c.Bevel(0, 0, w, h, Argb(0x3A2C20), true, 3);
    c.FrameRect(6, 6, w - 12, h - 12, Argb(0x8A6A3A), 1);
    for (const auto& [x, y, ww, hh] : wells) c.Bevel(x, y, ww, hh, Argb(0x140E0A), false, 2);
    return c;
}

// The main menu: 1 the glowing band toward the hovered button, 2 the star
// that flickers beside the title, 3 the marker that follows the hovered
// button, 4 the plate behind every button, 5 the thumbnail's frame, 6 the
// panel of the save list, 7 that of the options.
TPicture MenuPicture(int number) {
    const int32_t id = number + 1;
    switch (number) {
    case 1: {
        TPicture band;
        band.Id = id;
        band.Alpha = true;
        for (int f = 0; f < 4; ++f) {
            TCanvas c(32, 12);
            for (int y = 0; y < 12; ++y)
                for (int x = 0; x < 32; ++x) {
                    const double across = 1.0 - std::fabs(y - 5.5) / 6.0;
                    const double wave = 0.65 + 0.35 * std::sin((x / 32.0 + f / 4.0) * 2 * kPi);
                    c.Set(x, y, Argb(0xF0C860, uint32_t(std::lround(255 * across * across * wave))));
                }
            band.Frames.push_back(std::move(c));
        }
        return band;
    }
    case 2: {
        TPicture star;
        star.Id = id;
        for (int f = 0; f < 4; ++f) {
            TCanvas c(80, 80);
            c.Ring(40, 40, 26 + 3 * f, 2, Argb(0xF0C860, 0xFF));
            DrawStar(c, 40, 40, 18 + f % 2 * 3, kGold);
            star.Frames.push_back(std::move(c));
        }
        return star;
    }
    case 3: {
        TCanvas c(20, 20);
        c.FillPolygon({{10, 1}, {19, 10}, {10, 19}, {1, 10}}, kInk);
        c.FillPolygon({{10, 3}, {17, 10}, {10, 17}, {3, 10}}, kGold);
        return Single(id, std::move(c), 10, 10);
    }
    case 4: {
        TCanvas c(180, 40);
        c.Bevel(0, 0, 180, 40, Argb(0x4A3622), true, 3);
        c.FrameRect(5, 5, 170, 30, Argb(0x8A6A3A), 1);
        return Single(id, std::move(c));
    }
    case 5: return Single(id, MenuPanel(182, 152, {{24, 24, 134, 104}}));
    case 6: return Single(id, MenuPanel(540, 380, {{48, 62, 430, 268}}));
    default: return Single(id, MenuPanel(480, 470, {}));
    }
}

// Interface numbers 12 to 43: the menu's scroll bars (vertical 12-24 and
// horizontal 25-37, each thumb, decrement arrow, increment arrow by state,
// then the track) and its check boxes (38-43).
TPicture MenuControlPicture(int number) {
    const int32_t id = number + 1;
    const int k = number < 25 ? number - 12 : number < 38 ? number - 25 : number - 38;
    if (number >= 38) return Single(id, CheckBoxPicture(k < 3, k % 3));
    const bool vertical = number < 25;
    if (k == 12) return Single(id, vertical ? ScrollTrack(15, 264) : ScrollTrack(300, 15));
    const int state = k % 4;
    if (k < 4) return Single(id, vertical ? ScrollThumb(15, 52, state) : ScrollThumb(52, 15, state));
    const bool decrement = k < 8;
    return Single(id, vertical ? ScrollArrow(15, 26, decrement ? 0 : 1, state)
                               : ScrollArrow(26, 15, decrement ? 2 : 3, state));
}

// The transfer and city windows: 11 a portrait cell's background, 46 a
// button plate, 48 the title plate, 49 to 53 the city screen's gold and
// price icons, 56 the transfer window's backdrop with the two grids' panels.
TPicture TransferPicture(const TPainters& p, int number) {
    const int32_t id = number + 1;
    if (number == 11) {
        TCanvas c(80, 80);
        c.VerticalGradient(0, 0, 80, 80, Argb(0x3A3024), Argb(0x1E1812));
        return Single(id, std::move(c));
    }
    if (number == 46 || number == 48) {
        const int w = number == 46 ? 160 : 320, h = number == 46 ? 34 : 44;
        TCanvas c(w, h, kWood);
        c.Bevel(0, 0, w, h, kWood, true, 3);
        c.FrameRect(0, 0, w, h, kInk, 1);
        return Single(id, std::move(c));
    }
    if (number >= 49 && number <= 53) {
        // The city screen's icons: gold, a mug of beer, the herbalist's leaf,
        // the mage's star, the battle master's blade.
        TCanvas c(28, 28);
        switch (number) {
        case 49: c.FillCircle(14, 14, 11, kInk), c.FillCircle(14, 14, 10, kGold), c.Ring(14, 14, 7, 1.5, Shade(kGold, 0.7)); break;
        case 50: c.FillRect(6, 7, 14, 18, kInk), c.FillRect(7, 8, 12, 16, Argb(0xC08020)), c.FillRect(7, 8, 12, 4, kWhite),
                 c.Ring(21, 15, 4, 2, kInk); break;
        case 51: c.FillEllipse(14, 14, 6, 11, Argb(0x30A040)), c.Line(14, 4, 14, 25, Argb(0x186020), 1.5); break;
        case 52: DrawStar(c, 14, 14, 10, Argb(0x80A0FF)); break;
        default: c.Line(6, 22, 22, 6, Argb(0xD0D0E0), 3), c.Line(5, 17, 11, 23, kWood, 3); break;
        }
        return Single(id, std::move(c), 14, 14);
    }
    TCanvas c(800, 600);
    c.VerticalGradient(0, 0, 800, 600, Argb(0x3A2414), Argb(0x1E120A));
    for (int x : {45, 420}) {
        TCanvas panel = Parchment(335, 420);
        c.FillRect(x - 2, 113, 339, 424, kInk);
        for (int y = 0; y < 420; ++y)
            for (int i = 0; i < 335; ++i) c.Set(x + i, 115 + y, Shade(panel.Get(i, y), 0.55));
    }
    p.Medium.DrawCentered(c, 400, 568, "Drag or double-click a portrait to move it", kParchment, kInk);
    return Single(id, std::move(c));
}

// The marker of a fight nobody watches: two swords crossing and parting
// again, eight frames.
TPicture FightMarker(int32_t id) {
    TPicture m;
    m.Id = id;
    m.HotX = m.HotY = 24;
    for (int f = 0; f < 8; ++f) {
        TCanvas c(48, 48);
        const double open = 0.35 + 0.25 * std::cos(f * 3.14159265358979 / 4);
        for (int side = -1; side <= 1; side += 2) {
            // A blade from its hilt low on one side up across the middle.
            const double hx = 24 - side * 14, hy = 40;
            const double tx = hx + side * 32 * std::cos(open), ty = hy - 32 * std::sin(open + 0.6);
            c.Line(hx, hy, tx, ty, kInk, 5);
            c.Line(hx, hy, tx, ty, Argb(0xE0E0E8), 3);
            c.Line(hx - 5, hy - 4, hx + 5, hy - 4, kGold, 3);
        }
        m.Frames.push_back(std::move(c));
    }
    return m;
}

}  // namespace

// A fight backdrop: 0 a meadow, 1 a forest clearing, 2 a city's courtyard;
// the arena's six by six cells lie a shade lighter.
TCanvas SideCrest(uint32_t field, int charge) {
    constexpr double kMid = 36;  // the vertical axis: pixel x and 71 - x mirror each other
    TCanvas c(72, 72);
    c.VerticalGradient(0, 0, 72, 72, Argb(0x3A3630), Argb(0x1C1A16));
    auto shield = [&](double inset, uint32_t colour) {
        c.FillPolygon({{kMid - 28 + inset, 6 + inset},
                       {kMid + 28 - inset, 6 + inset},
                       {kMid + 28 - inset, 36},
                       {kMid, 67 - inset * 1.4},
                       {kMid - 28 + inset, 36}},
                      colour);
    };
    shield(0, Argb(0xC8A848));  // the gilt rim
    shield(3, field);
    c.FillPolygon({{kMid - 25, 9}, {kMid + 25, 9}, {kMid + 25, 16}, {kMid - 25, 16}}, Shade(field, 1.25));
    const uint32_t ink = Argb(0xF0E8D0), dark = Shade(field, 0.45);
    switch (charge) {
        case 0:  // a tree
            c.FillPolygon({{kMid - 4, 52}, {kMid + 4, 52}, {kMid + 3, 38}, {kMid - 3, 38}}, Argb(0x6A4A2A));
            c.FillCircle(kMid, 30, 13, ink);
            c.FillCircle(kMid - 9, 36, 7, ink);
            c.FillCircle(kMid + 9, 36, 7, ink);
            break;
        case 1:  // a tower
            c.FillRect(int(kMid) - 10, 26, 20, 26, ink);
            for (int k = 0; k < 3; ++k) c.FillRect(int(kMid) - 12 + 9 * k, 20, 6, 7, ink);
            c.FillPolygon({{kMid - 4, 52}, {kMid + 4, 52}, {kMid + 4, 42}, {kMid, 38}, {kMid - 4, 42}}, dark);
            break;
        case 2:  // a crown
            c.FillPolygon({{kMid - 16, 46},
                           {kMid + 16, 46},
                           {kMid + 17, 26},
                           {kMid + 8, 36},
                           {kMid, 22},
                           {kMid - 8, 36},
                           {kMid - 17, 26}},
                          ink);
            c.FillRect(int(kMid) - 16, 46, 32, 5, ink);
            for (double x : {-17.0, 0.0, 17.0}) c.FillCircle(kMid + x, x == 0 ? 21 : 25, 3, ink);
            break;
        default:  // waves
            for (int k = 0; k < 3; ++k) {
                const double y = 26 + 9 * k;
                c.Line(kMid - 18, y, kMid - 9, y + 5, ink, 3);
                c.Line(kMid - 9, y + 5, kMid, y, ink, 3);
                c.Line(kMid, y, kMid + 9, y + 5, ink, 3);
                c.Line(kMid + 9, y + 5, kMid + 18, y, ink, 3);
            }
            break;
    }
    c.FrameRect(0, 0, 72, 72, kInk, 1);
    return c;
}

TPicture FightBackdrop(int32_t id, int kind) {
    static const uint32_t kSky[3][2] = {{0x6E9CD0, 0xC8DCEC}, {0x3C5A46, 0x8AA67E}, {0x7A8088, 0xB8B8B0}};
    static const uint32_t kGround[3][2] = {{0x5E8A3A, 0x3E6A26}, {0x4A6A30, 0x2E4A20}, {0x8C8070, 0x6A6052}};
    TCanvas c(800, 600);
    c.VerticalGradient(0, 0, 800, 150, Argb(kSky[kind][0]), Argb(kSky[kind][1]));
    c.VerticalGradient(0, 150, 800, 450, Argb(kGround[kind][0]), Argb(kGround[kind][1]));
    for (int y = 150; y < 534; ++y)
        for (int x = 208; x < 592; ++x) {
            const bool line = (x - 208) % 64 == 0 || (y - 150) % 64 == 0;
            const uint32_t under = c.Get(x, y);
            c.Set(x, y, line ? Shade(under, 0.85) : Mix(under, kWhite, 0.08));
        }
    if (kind == 1)
        for (int t = 0; t < 14; ++t) {
            const double x = 20 + t * 57 + (t % 3) * 9, y = 150 - (t % 4) * 6;
            c.FillPolygon({{x, y - 70}, {x + 24, y + 4}, {x - 24, y + 4}}, Argb(0x1E3A22));
        }
    if (kind == 2)
        for (int x = 0; x < 800; x += 40) {
            c.FillRect(x, 70, 36, 80, Argb(0x9A9488));
            c.FrameRect(x, 70, 36, 80, Argb(0x5A5650), 2);
        }
    return Single(id, std::move(c));
}

namespace {

}  // namespace

std::vector<TPicture> PediaPictures(const TPainters& p, const std::vector<TUnitLook>& units) {
    std::vector<TPicture> out;
    for (const TUnitLook& u : units) {
        TCanvas c(800, 600);
        c.VerticalGradient(0, 0, 800, 600, Argb(0x3A2414), Argb(0x1E120A));
        TCanvas left = Parchment(340, 470), right = Parchment(340, 470);
        c.Draw(left, 60, 40);
        c.Draw(right, 405, 40);
        c.FillRect(398, 36, 8, 478, kWood);
        // The creature, large, on the left page.
        DrawStandingFigure(c, u, 230, 446, 6);
        // Page corners to turn, the category tabs and the closing band.
        c.FillPolygon({{744, 57}, {784, 57}, {784, 489}}, Argb(0xC8B080, 0xA0));
        c.FillPolygon({{63, 59}, {23, 59}, {23, 481}}, Argb(0xC8B080, 0xA0));
        const uint32_t tabs[3] = {Argb(0x3A7A3A), Argb(0x3A5A9A), Argb(0x8A8478)};
        const int tabX[3] = {518, 598, 668};
        for (int t = 0; t < 3; ++t) c.Bevel(tabX[t], 513, 30, 62, tabs[t], true, 2);
        p.Small.Draw(c, 20, 560, "Esc: close   PgUp/PgDown: pages   F1-F3: kinds", kParchment, kInk);
        out.push_back(Single(u.Base + 3, std::move(c)));
    }
    return out;
}

std::vector<TPicture> InterfaceSprites(const TPainters& p) {
    std::vector<TPicture> out;
    out.push_back(Single(1, MenuBackdrop(p, true)));
    for (int i = 1; i < kInterfaceNumbers; ++i) {
        if (i <= 7) out.push_back(MenuPicture(i));
        else if (i >= 8 && i <= 10) out.push_back(ScenarioBookPicture(i));
        else if (i >= 12 && i <= 43) out.push_back(MenuControlPicture(i));
        else if (i == 11 || i == 46 || i == 48 || i == 56 || (i >= 49 && i <= 53)) out.push_back(TransferPicture(p, i));
        else if (i == 54) out.push_back(FightMarker(i + 1));
        else out.push_back(Single(i + 1, Placeholder(p, 120, 60, "B " + std::to_string(i))));
    }
    out.push_back(Single(kCreditsBackdrop, MenuBackdrop(p, false)));
    return out;
}

std::vector<TPicture> UnitSprites(const TPainters&, const std::vector<TUnitLook>& units) {
    std::vector<TPicture> out;
    for (const TUnitLook& u : units) {
        // No name painted in: the screens draw it as text, and the inn's hire
        // price stands in the portrait's lower part.
        out.push_back(Single(u.Base + 1, UnitPortrait(u)));

        TCanvas picture(150, 190);
        picture.VerticalGradient(0, 0, 150, 190, Argb(0xD8C8A0), Argb(0x9A8A60));
        DrawStandingFigure(picture, u, 75, 182, u.Shape == TBody::Wolf ? 2.9 : 3.3);  // a wolf is long
        picture.FrameRect(0, 0, 150, 190, kInk, 2);
        out.push_back(Single(u.Base + 2, std::move(picture), 75, 95));

        for (int kind = 0; kind < 5; ++kind)
            for (int dir = 0; dir < 8; ++dir) {
                TPicture fig;
                fig.Id = u.Base + 10 + 8 * kind + dir;
                fig.HotX = kFigureHotX;
                fig.HotY = kFigureHotY;
                int frames = kind == 0 ? 1 : 4;
                for (int f = 0; f < frames; ++f) fig.Frames.push_back(FigureFrame(u, kind, dir, f));
                out.push_back(std::move(fig));
            }
    }
    return out;
}

std::vector<TPicture> SpellSprites(const TPainters& p, const std::vector<TSpellLook>& spells) {
    std::vector<TPicture> out;
    for (const TSpellLook& s : spells) {
        TCanvas c(16, 16, Argb(Shade(Argb(s.Color), 0.45)));
        c.FillCircle(8, 8, 6.5, Argb(s.Color));
        p.Small.DrawCentered(c, 8, 8 - p.Small.Height() / 2, s.Letters, kWhite);
        out.push_back(Single(s.IconId, std::move(c)));
    }
    auto burst = [](int32_t id, int size, int frames, uint32_t color, bool ring) {
        TPicture anim;
        anim.Id = id;
        anim.HotX = size / 2;
        anim.HotY = size / 2;
        for (int f = 0; f < frames; ++f) {
            TCanvas c(size, size);
            double t = (f + 1.0) / frames, r = size / 2.0 * t;
            if (ring) c.Ring(size / 2.0, size / 2.0, r - 0.5, 3 + 3 * (1 - t), Argb(color, uint32_t(255 * (1.1 - t * 0.6))));
            else c.FillCircle(size / 2.0, size / 2.0, std::max(r, 2.0), Argb(color));
            c.FillCircle(size / 2.0, size / 2.0, std::max(r * 0.4, 1.5), Argb(0xFFFFF0));
            anim.Frames.push_back(std::move(c));
        }
        anim.Alpha = true;
        return anim;
    };
    out.push_back(burst(9001, 48, 6, 0x80C0FF, true));
    out.push_back(burst(9002, 16, 4, 0xFFA040, false));
    out.push_back(burst(9003, 64, 8, 0xFF6020, true));
    // A bolt pointing up (the spell turns it toward its target), its glow
    // flickering over four frames.
    TPicture bolt;
    bolt.Id = 9004;
    bolt.HotX = 8;
    bolt.HotY = 18;
    for (int f = 0; f < 4; ++f) {
        TCanvas c(16, 36);
        const double flicker = 0.75 + 0.25 * ((f * 5) % 4) / 3.0;
        c.FillEllipse(8, 18, 6, 16, Argb(0xFFE060, uint32_t(90 * flicker)));
        c.Line(8, 33, 8, 3, Argb(0xFFF0A0, uint32_t(255 * flicker)), 3);
        c.FillCircle(8, 5, 3, Argb(0xFFFFF0));
        bolt.Frames.push_back(std::move(c));
    }
    bolt.Alpha = true;
    out.push_back(std::move(bolt));
    // The revealing spell's square: a glimmer that opens and fades over one
    // map square, eight frames (the spell shows it on every square of its
    // circle, each at its own phase).
    TPicture glimmer;
    glimmer.Id = 9005;
    glimmer.HotX = glimmer.HotY = 20;
    for (int f = 0; f < 8; ++f) {
        TCanvas c(40, 40);
        const double t = (f + 1) / 8.0, fade = f < 4 ? t * 2 : 2 - t * 2 + 0.25;
        c.Ring(20, 20, 6 + 12 * t, 2, Argb(0xA0E0FF, uint32_t(200 * std::min(1.0, fade))));
        c.FillCircle(20, 20, 3 + 2 * std::sin(t * kPi), Argb(0xF0FFFF, uint32_t(230 * std::min(1.0, fade))));
        glimmer.Frames.push_back(std::move(c));
    }
    glimmer.Alpha = true;
    out.push_back(std::move(glimmer));
    for (TPicture& effect : MapSpellEffects()) out.push_back(std::move(effect));
    return out;
}

namespace {

// A fixed sequence of numbers in [0, 1) for scattering sparks: the same
// pictures on every build.
struct TScatter {
    uint32_t state;
    double Next() {
        state = state * 1664525u + 1013904223u;
        return double(state >> 8) / double(1u << 24);
    }
};

constexpr int kEffectFrames = 16;

// How strongly frame f of an effect shows: in over three frames, out over
// the last five.
double Envelope(int f) {
    const double in = std::min(1.0, (f + 1) / 3.0), out = std::min(1.0, (kEffectFrames - f) / 5.0);
    return std::max(0.0, std::min(in, out));
}

uint32_t Faded(uint32_t rgb, double alpha) { return Argb(rgb, uint32_t(std::clamp(alpha, 0.0, 1.0) * 255)); }

// A soft glow: discs of falling strength from the edge to the centre.
void Glow(TCanvas& c, double cx, double cy, double r, uint32_t rgb, double strength) {
    for (int k = 6; k >= 1; --k) c.FillCircle(cx, cy, r * k / 6.0, Faded(rgb, strength * 0.16));
}

// Sparks that rise from the ground of the square and fade: healing, restoring
// and summoning lights.
TPicture RisingSparks(int32_t id, uint32_t glow, uint32_t spark, int sparks, uint32_t seed) {
    TPicture p;
    p.Id = id;
    p.HotX = 40;
    p.HotY = 64;
    for (int f = 0; f < kEffectFrames; ++f) {
        TCanvas c(80, 96);
        const double e = Envelope(f), t = f / double(kEffectFrames - 1);
        Glow(c, 40, 60, 26 + 6 * t, glow, 0.9 * e);
        c.Ring(40, 66, 18 + 14 * t, 3, Faded(glow, 0.8 * e));
        TScatter r{seed};
        for (int k = 0; k < sparks; ++k) {
            const double x = 40 + (r.Next() - 0.5) * 50, start = r.Next(), speed = 0.6 + r.Next() * 0.6;
            const double life = std::fmod(start + t * speed * 1.5, 1.0), y = 76 - life * 70;
            const double size = 2.5 * (1 - life) + 1;
            c.FillCircle(x + std::sin((life + k) * 6) * 3, y, size + 1.5, Faded(glow, 0.5 * e * (1 - life)));
            c.FillCircle(x + std::sin((life + k) * 6) * 3, y, size, Faded(spark, e * (1 - life * 0.7)));
        }
        p.Frames.push_back(std::move(c));
    }
    p.Alpha = true;
    return p;
}

// Rays that burst out of the centre with a widening ring: the rallying call,
// far sight.
TPicture Rays(int32_t id, uint32_t rgb, uint32_t core, int rays) {
    TPicture p;
    p.Id = id;
    p.HotX = p.HotY = 48;
    for (int f = 0; f < kEffectFrames; ++f) {
        TCanvas c(96, 96);
        const double e = Envelope(f), t = f / double(kEffectFrames - 1);
        Glow(c, 48, 48, 20 + 10 * t, rgb, e);
        for (int k = 0; k < rays; ++k) {
            const double a = 2 * kPi * k / rays + t * 0.6, inner = 8 + 14 * t, outer = 26 + 20 * t;
            c.Line(48 + std::cos(a) * inner, 48 + std::sin(a) * inner, 48 + std::cos(a) * outer,
                   48 + std::sin(a) * outer, Faded(rgb, e), 3.5 - 1.5 * t);
        }
        c.Ring(48, 48, 10 + 36 * t, 3, Faded(core, e * (1 - t * 0.5)));
        c.FillCircle(48, 48, 7 - 3 * t, Faded(core, e));
        p.Frames.push_back(std::move(c));
    }
    p.Alpha = true;
    return p;
}

// Shards of stone that close in on the group and settle into a shell.
TPicture ClosingShards(int32_t id) {
    TPicture p;
    p.Id = id;
    p.HotX = p.HotY = 48;
    for (int f = 0; f < kEffectFrames; ++f) {
        TCanvas c(96, 96);
        const double e = Envelope(f), t = f / double(kEffectFrames - 1), r = 44 - 26 * std::min(1.0, t * 1.4);
        for (int k = 0; k < 12; ++k) {
            const double a = 2 * kPi * k / 12 - t * 1.2, x = 48 + std::cos(a) * r, y = 48 + std::sin(a) * r;
            c.FillPolygon({{x - 5, y}, {x, y - 6}, {x + 5, y - 1}, {x + 2, y + 5}, {x - 3, y + 4}},
                          Faded(0x9A9488, e));
            c.Line(x - 4, y - 1, x + 1, y - 5, Faded(0xD8D2C4, e), 1.5);
        }
        c.Ring(48, 48, r + 4, 3, Faded(0xB8B0A0, e * std::min(1.0, t * 1.5)));
        p.Frames.push_back(std::move(c));
    }
    p.Alpha = true;
    return p;
}

// A burst of fire: flames thrown out of a bright heart, then smoke.
TPicture FireBurst(int32_t id, int size, int flames, uint32_t seed) {
    TPicture p;
    p.Id = id;
    p.HotX = p.HotY = size / 2;
    const double m = size / 2.0;
    for (int f = 0; f < kEffectFrames; ++f) {
        TCanvas c(size, size);
        const double e = Envelope(f), t = f / double(kEffectFrames - 1);
        TScatter r{seed};
        for (int k = 0; k < flames; ++k) {
            const double a = r.Next() * 2 * kPi, reach = (0.3 + r.Next() * 0.6) * m, phase = r.Next();
            const double d = reach * std::min(1.0, t * 2 + phase * 0.3), x = m + std::cos(a) * d,
                         y = m + std::sin(a) * d * 0.8;
            const double flicker = 0.7 + 0.3 * std::sin((t * 9 + phase * 6) * kPi);
            const double s = m * 0.16 * flicker * (1.1 - t * 0.5);
            c.FillCircle(x, y, s * 1.6, Faded(0x802010, 0.6 * e));
            c.FillCircle(x, y - s * 0.3, s * 1.1, Faded(0xF06018, e));
            c.FillCircle(x, y - s * 0.5, s * 0.55, Faded(0xFFD040, e));
        }
        Glow(c, m, m, m * (0.35 + 0.2 * t), 0xFFB040, e * (1 - t * 0.6));
        c.FillCircle(m, m, m * 0.16 * (1 - t * 0.7), Faded(0xFFFFE0, e));
        p.Frames.push_back(std::move(c));
    }
    p.Alpha = true;
    return p;
}

// Arms of light that wind into the centre: a group vanishing or thrown away.
TPicture Vortex(int32_t id, uint32_t rgb, uint32_t core) {
    TPicture p;
    p.Id = id;
    p.HotX = p.HotY = 48;
    for (int f = 0; f < kEffectFrames; ++f) {
        TCanvas c(96, 96);
        const double e = Envelope(f), t = f / double(kEffectFrames - 1);
        Glow(c, 48, 48, 34, rgb, 0.8 * e);
        for (int arm = 0; arm < 4; ++arm)
            for (int k = 0; k < 14; ++k) {
                const double u = k / 13.0, a = arm * kPi / 2 + u * 2.6 + t * 5, d = 6 + u * 36;
                c.FillCircle(48 + std::cos(a) * d, 48 + std::sin(a) * d * 0.7, 3.2 - u * 1.8,
                             Faded(k % 3 ? rgb : core, e * (1 - u * 0.5)));
            }
        c.FillCircle(48, 48, 6 + 3 * std::sin(t * kPi), Faded(core, e));
        p.Frames.push_back(std::move(c));
    }
    p.Alpha = true;
    return p;
}

// A band of wind drawn along the way from the caster to the target (its
// height runs along the way): streaks that rush from one end to the other.
TPicture WindBand(int32_t id) {
    TPicture p;
    p.Id = id;
    p.HotX = 16;
    p.HotY = 0;
    for (int f = 0; f < kEffectFrames; ++f) {
        TCanvas c(32, 128);
        const double e = Envelope(f), t = f / double(kEffectFrames - 1);
        c.FillRect(6, 0, 20, 128, Faded(0xC8E8F8, 0.25 * e));
        TScatter r{77};
        for (int k = 0; k < 10; ++k) {
            const double x = 4 + r.Next() * 24, phase = r.Next(), len = 18 + r.Next() * 24;
            const double y = std::fmod(phase + t * 1.6, 1.0) * (128 + len) - len;
            c.Line(x, std::max(0.0, y), x + std::sin(phase * 9) * 2, std::min(127.0, y + len),
                   Faded(0xF0FAFF, e * 0.9), 2.5);
        }
        p.Frames.push_back(std::move(c));
    }
    p.Alpha = true;
    return p;
}

}  // namespace

std::vector<TPicture> MapSpellEffects() {
    std::vector<TPicture> out;
    out.push_back(RisingSparks(9010, 0x50D060, 0xE0FFD0, 14, 11));  // Healing
    out.push_back(ClosingShards(9011));                              // Stone Skin
    out.push_back(Rays(9012, 0xF0B030, 0xFFF0B0, 12));              // Rally
    out.push_back(RisingSparks(9013, 0xA0F0C0, 0xFFFFFF, 24, 23));  // Restoration
    out.push_back(Rays(9014, 0x40A0E0, 0xD0F0FF, 8));               // Far Sight
    out.push_back(FireBurst(9015, 80, 14, 5));                       // Fireball
    out.push_back(FireBurst(9016, 80, 30, 9));                       // Firestorm (shown 280 across)
    out.push_back(Vortex(9017, 0x7050E0, 0xE0D8FF));                // Blink
    out.push_back(RisingSparks(9018, 0xA0A8B8, 0xF0F0F8, 18, 31));  // Call of the Pack
    out.push_back(Vortex(9019, 0xA030A0, 0xFFC0FF));                // Banish
    out.push_back(WindBand(9020));                                   // Gale
    return out;
}

}  // namespace sampledata
