#include "tools/sampledata/CityPictures.h"

#include <cmath>

#include "tools/sampledata/Pictures.h"

namespace sampledata {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr uint32_t kInk = Argb(0x101010);
constexpr uint32_t kWood = Argb(0x6B4423);
constexpr uint32_t kSkin = Argb(0xE0B090);

TPicture Single(int32_t id, TCanvas frame) {
    TPicture p;
    p.Id = id;
    p.Frames.push_back(std::move(frame));
    return p;
}

// A parchment board where a page's lists and grids lie, so that the names
// under the portraits (dark ink) and the rows' coloured texts read on it.
constexpr uint32_t kParchment = Argb(0xE8D8B0);
void Parchment(TCanvas& c, int x0, int y0, int w, int h, double amount) {
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) c.Set(x, y, Mix(c.Get(x, y), kParchment, amount));
}

// A small value noise in [-1, 1], the same on every build.
double Grain(int x, int y) {
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return double((h ^ (h >> 16)) & 0xFFFF) / 32767.5 - 1.0;
}

void Grainy(TCanvas& c, int x0, int y0, int w, int h, double amount) {
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) c.Set(x, y, Shade(c.Get(x, y), 1.0 + amount * Grain(x, y)));
}

// A paved verge under the grids' bottom row, light enough for the names
// under the portraits.
void PavedVerge(TCanvas& c, uint32_t stone) {
    c.FillRect(0, 558, 800, 42, Shade(stone, 1.35));
    c.FillRect(0, 558, 800, 1, kInk);
    Grainy(c, 0, 559, 800, 41, 0.04);
}

void Tower(TCanvas& c, int x, int top, int w, int bottom, uint32_t stone, uint32_t roof, uint32_t banner) {
    c.FillRect(x - 1, top - 1, w + 2, bottom - top + 2, kInk);
    c.FillRect(x, top, w, bottom - top, stone);
    for (int b = 0; b < w; b += 12) c.FillRect(x + b, top - 8, 7, 8, stone);
    c.FillPolygon({{x - 6.0, top - 8.0}, {x + w + 6.0, top - 8.0}, {x + w / 2.0, top - 8.0 - w * 1.1}}, roof);
    const double pole = x + w / 2.0, peak = top - 8.0 - w * 1.1;
    c.Line(pole, peak, pole, peak - 26, kInk, 2);
    c.FillPolygon({{pole, peak - 26}, {pole + 24, peak - 21}, {pole, peak - 15}}, banner);
    for (int y = top + 14; y < bottom - 20; y += 34) c.FillRect(x + w / 2 - 3, y, 6, 12, kInk);
}

void House(TCanvas& c, int x, int ground, int w, int h, uint32_t wall, uint32_t roof) {
    c.FillRect(x, ground - h, w, h, wall);
    c.FrameRect(x, ground - h, w, h, kInk, 1);
    c.FillPolygon({{x - 5.0, ground - double(h)}, {x + w + 5.0, ground - double(h)}, {x + w / 2.0, ground - h - w * 0.6}}, roof);
    c.FillRect(x + w / 2 - 4, ground - h + 8, 8, 9, Argb(0xE8C060));
}

// A city seen from its gate road: sky, far hills, roofs over a wall with
// towers and the side's banners, the ground the grids stand on.
TCanvas CityView(uint32_t skyTop, uint32_t skyLow, uint32_t hills, uint32_t stone, uint32_t roof, uint32_t banner,
                 uint32_t ground) {
    TCanvas c(800, 600);
    c.VerticalGradient(0, 0, 800, 330, Argb(skyTop), Argb(skyLow));
    std::vector<std::pair<double, double>> far = {{0, 330}};
    for (int x = 0; x <= 800; x += 40) far.push_back({double(x), 220 + 30 * std::sin(x * 0.011) + 14 * std::sin(x * 0.037)});
    far.push_back({800, 330});
    c.FillPolygon(far, Argb(hills));
    for (int i = 0; i < 9; ++i) {
        const int x = 150 + i * 62 + (i % 3) * 7, w = 34 + (i % 4) * 6, h = 30 + (i % 3) * 10;
        House(c, x, 262, w, h, Shade(Argb(stone), 1.25), Argb(roof));
    }
    c.FillRect(0, 262, 800, 90, kInk);
    c.FillRect(0, 264, 800, 86, Argb(stone));
    for (int x = 0; x < 800; x += 22) c.FillRect(x, 252, 14, 12, Argb(stone));
    for (int y = 276; y < 350; y += 14)
        for (int x = (y / 14) % 2 * 20; x < 800; x += 40) c.Line(x, y, x + 30, y, Shade(Argb(stone), 0.8), 1);
    Grainy(c, 0, 252, 800, 98, 0.06);
    for (int x : {40, 250, 500, 700}) Tower(c, x, 170, 60, 350, Shade(Argb(stone), 1.1), Argb(roof), Argb(banner));
    // The gate.
    c.FillRect(362, 280, 76, 70, kInk);
    c.FillCircle(400, 282, 38, kInk);
    c.FillRect(366, 284, 68, 66, Shade(kWood, 0.8));
    c.FillCircle(400, 286, 34, Shade(kWood, 0.8));
    for (int x = 372; x < 432; x += 12) c.Line(x, 262, x, 350, Shade(kWood, 0.5), 2);
    c.VerticalGradient(0, 350, 800, 250, Argb(ground), Shade(Argb(ground), 0.45));
    c.FillPolygon({{366, 350}, {434, 350}, {560, 600}, {240, 600}}, Shade(Argb(ground), 1.25));
    Grainy(c, 0, 350, 800, 250, 0.08);
    PavedVerge(c, Argb(stone));
    return c;
}

// A merchant's face in a round picture.
struct TFace {
    uint32_t Back, Robe, Hair;
    int Hat;  // 0 none, 1 a pointed hat, 2 a helmet, 3 a hood
    bool Beard;
};

TCanvas Portrait(const TFace& f) {
    TCanvas c(127, 127);
    c.FillCircle(63.5, 63.5, 63, Argb(f.Back));
    c.FillCircle(63.5, 63.5, 56, Shade(Argb(f.Back), 1.25));
    // Shoulders and neck, cut to the round picture.
    TCanvas body(127, 127);
    body.FillEllipse(63.5, 122, 48, 30, Argb(f.Robe));
    body.FillRect(55, 78, 17, 20, Shade(kSkin, 0.85));
    for (int y = 0; y < 127; ++y)
        for (int x = 0; x < 127; ++x)
            if (std::hypot(x + 0.5 - 63.5, y + 0.5 - 63.5) < 62) c.Blend(x, y, body.Get(x, y));
    if (f.Hat == 3) c.FillEllipse(63.5, 60, 34, 38, Argb(f.Robe));
    c.FillEllipse(63.5, 58, 24, 28, kSkin);
    if (f.Hat == 0) c.FillEllipse(63.5, 36, 24, 10, Argb(f.Hair));
    if (f.Hat == 1) {
        c.FillEllipse(63.5, 36, 36, 7, Argb(f.Robe));
        c.FillPolygon({{40, 36}, {87, 36}, {70, 2}}, Argb(f.Robe));
        c.FillCircle(62, 22, 3, Argb(0xF0E080));
    }
    if (f.Hat == 2) {
        c.FillEllipse(63.5, 40, 27, 16, Argb(0xA0A4B0));
        c.FillRect(61, 36, 6, 30, Argb(0x80848E));
    }
    for (int side = -1; side <= 1; side += 2) {
        c.FillEllipse(63.5 + side * 10, 55, 4, 3, Argb(0xFFFFFF));
        c.FillCircle(63.5 + side * 10, 55, 2, kInk);
    }
    c.Line(58, 74, 69, 74, Shade(kSkin, 0.6), 2);
    if (f.Beard) c.FillPolygon({{42, 66}, {85, 66}, {74, 96}, {63.5, 104}, {53, 96}}, Argb(f.Hair));
    c.Ring(63.5, 63.5, 62, 2, kInk);
    return c;
}

// The portrait as the city screen shows it: small enough to stand between
// the title's top and the merchant buttons (y 24 to 86), averaged down.
constexpr int kPortraitSize = 60;
TCanvas SmallPortrait(const TCanvas& big) {
    TCanvas c(kPortraitSize, kPortraitSize);
    const double scale = double(big.Width()) / kPortraitSize;
    for (int y = 0; y < kPortraitSize; ++y)
        for (int x = 0; x < kPortraitSize; ++x) {
            double sum[4] = {0, 0, 0, 0};
            int n = 0;
            for (int sy = int(y * scale); sy < int((y + 1) * scale); ++sy)
                for (int sx = int(x * scale); sx < int((x + 1) * scale); ++sx, ++n) {
                    const uint32_t p = big.Get(sx, sy);
                    const double a = (p >> 24) / 255.0;
                    sum[0] += a;
                    for (int k = 0; k < 3; ++k) sum[k + 1] += a * ((p >> (16 - 8 * k)) & 0xFF);
                }
            if (n == 0 || sum[0] <= 0) continue;
            uint32_t rgb = 0;
            for (int k = 0; k < 3; ++k) rgb |= uint32_t(sum[k + 1] / sum[0] + 0.5) << (16 - 8 * k);
            // Keyed, not blended: the edge is either the picture or nothing.
            if (sum[0] / n >= 0.5) c.Set(x, y, Argb(rgb));
        }
    return c;
}

// The chapel, seen from its door: a nave of warm stone under vaults, a
// lancet window of coloured glass over the altar and its candles, pews on
// the flagstones. A house has no page, so the overview's grids stand on it:
// the floor darkens toward them and a paved verge carries their names, as in
// the city views.
TCanvas ChapelNave() {
    constexpr uint32_t stone = 0xA08A6A;
    TCanvas c(800, 600);
    c.VerticalGradient(0, 0, 800, 380, Shade(Argb(stone), 0.55), Argb(stone));
    // Vaults: ribs meeting over the nave.
    for (int side = -1; side <= 1; side += 2)
        for (int i = 0; i < 4; ++i) {
            const double x0 = 400 + side * (120 + i * 95);
            c.Line(x0, 380, 400 + side * 40.0 * i, 10, Shade(Argb(stone), 0.7), 5);
        }
    // The window: an arch of panes in lead, light falling from it.
    const double wx = 400, wTop = 70, wBottom = 330, wHalf = 62;
    std::vector<std::pair<double, double>> arch = {{wx - wHalf, wBottom}, {wx - wHalf, wTop + 70}};
    for (int i = 0; i <= 12; ++i) {
        const double a = kPi * i / 12;
        arch.push_back({wx - wHalf * std::cos(a), wTop + 70 - 70 * std::sin(a)});
    }
    arch.push_back({wx + wHalf, wBottom});
    c.FillPolygon(arch, Argb(0x2A2430));
    static const uint32_t panes[6] = {0xC03030, 0x3050C0, 0xE0B030, 0x30A050, 0x8040B0, 0xE07030};
    for (int row = 0; row < 9; ++row)
        for (int col = 0; col < 4; ++col) {
            const int x = int(wx - wHalf) + 6 + col * 29, y = int(wTop) + 40 + row * 29;
            if (y + 25 > wBottom - 4) continue;
            const double dx = x + 12 - wx, dy = y + 12 - (wTop + 70);
            if (dy < 0 && std::hypot(dx, dy) > wHalf - 10) continue;
            c.FillRect(x, y, 25, 25, Argb(panes[(row * 7 + col * 5 + row * col) % 6]));
        }
    c.FillCircle(wx, wTop + 40, 16, Argb(0xF0E0A0));
    c.Ring(wx, wTop + 40, 16, 3, Argb(0x2A2430));
    c.FillPolygon({{wx - wHalf, wBottom}, {wx + wHalf, wBottom}, {wx + 170, 470}, {wx - 170, 470}},
                  Argb(0xFFF0C0, 0x38));
    // Pillars.
    for (int x : {70, 190, 590, 710}) {
        c.FillRect(x - 1, 20, 42, 450, kInk);
        c.VerticalGradient(x, 20, 40, 450, Shade(Argb(stone), 1.15), Shade(Argb(stone), 0.75));
        c.FillRect(x - 8, 20, 56, 14, Shade(Argb(stone), 0.9));
        c.FillRect(x - 8, 456, 56, 14, Shade(Argb(stone), 0.9));
    }
    // The floor of flagstones, darker toward the door.
    c.VerticalGradient(0, 380, 800, 220, Shade(Argb(stone), 0.8), Shade(Argb(stone), 0.35));
    for (int y = 392; y < 560; y += 18) c.Line(0, y, 800, y, Shade(Argb(stone), 0.3), 1);
    for (int x = -800; x < 1600; x += 80) c.Line(400 + (x - 400) * 0.3, 380, x, 560, Shade(Argb(stone), 0.3), 1);
    // The altar with its cloth, a sun of gold and two candles.
    c.FillRect(330, 340, 140, 60, Shade(Argb(stone), 0.6));
    c.FillRect(322, 334, 156, 12, Argb(0xF0ECE0));
    c.FillRect(340, 346, 120, 30, Argb(0xF0ECE0));
    c.FillRect(392, 346, 16, 30, Argb(0xA02828));
    c.FillCircle(400, 312, 14, Argb(0xE8C050));
    for (int r = 0; r < 8; ++r) {
        const double a = kPi * r / 4;
        c.Line(400 + 16 * std::cos(a), 312 + 16 * std::sin(a), 400 + 24 * std::cos(a), 312 + 24 * std::sin(a),
               Argb(0xE8C050), 3);
    }
    for (int x : {344, 456}) {
        c.FillRect(x - 4, 300, 8, 34, Argb(0xF4F0E0));
        c.FillEllipse(x, 294, 4, 7, Argb(0xF8C030));
        c.FillEllipse(x, 296, 2, 4, Argb(0xFFF8D0));
        c.FillCircle(x, 296, 12, Argb(0xFFE090, 0x40));
    }
    // Pews, two rows a side.
    for (int side = -1; side <= 1; side += 2)
        for (int row = 0; row < 3; ++row) {
            const int y = 410 + row * 34, w = 190 + row * 40;
            const int x = side < 0 ? 400 - 60 - w : 460;
            c.FillRect(x, y, w, 10, Shade(kWood, 1.1));
            c.FillRect(x, y + 10, w, 14, Shade(kWood, 0.7));
            c.FrameRect(x, y, w, 24, Shade(kWood, 0.4), 1);
        }
    Grainy(c, 0, 0, 800, 558, 0.05);
    PavedVerge(c, Argb(stone));
    return c;
}

}  // namespace

std::vector<TPicture> CityPictures() {
    std::vector<TPicture> out;
    // The banners are the towns' own (Highmoor's gold, Ravenholt's silver),
    // not an owner's colour: the screen shows the view whoever holds the city,
    // and the owner's colour flies from the flags on the map.
    out.push_back(Single(kFirstCityPicture,
                         CityView(0x6E9CD0, 0xD8E4EC, 0x5A7A56, 0x8A8478, 0x8A3A2A, Argb(0xE0B840), 0x6A7A3A)));
    out.push_back(Single(kFirstCityPicture + 1,
                         CityView(0x2A2040, 0xC87A50, 0x3A3448, 0x5A5660, 0x3A3040, Argb(0xC8CAD4), 0x5A5040)));
    const TFace faces[4] = {
        {0x8A5A2A, 0x7A4A20, 0x5A3A1A, 0, true},   // the innkeeper
        {0x3A2A6A, 0x4A2A8A, 0xD0D0D8, 1, true},   // the mage
        {0x6A2A20, 0x9A2A20, 0x3A2A1A, 2, false},  // the battle master
        {0x2A5A2A, 0x3A6A30, 0x8A6A3A, 3, false},  // the herbalist
    };
    for (int i = 0; i < 4; ++i) out.push_back(Single(kFirstMerchantPortrait + i, SmallPortrait(Portrait(faces[i]))));
    return out;
}

std::vector<TPicture> MerchantRooms() {
    std::vector<TPicture> out;
    // The inn: plank walls, a hearth, barrels.
    {
        TCanvas c(800, 600);
        for (int x = 0; x < 800; x += 40) c.VerticalGradient(x, 0, 40, 600, Shade(kWood, 1.1 - (x / 40 % 3) * 0.08), Shade(kWood, 0.5));
        for (int x = 0; x < 800; x += 40) c.Line(x, 0, x, 600, Shade(kWood, 0.35), 2);
        c.FillRect(560, 40, 200, 130, Argb(0x4A4A50));
        c.FillRect(590, 80, 140, 90, kInk);
        for (int f = 0; f < 5; ++f)
            c.FillPolygon({{600.0 + f * 26, 170}, {614.0 + f * 26, 104.0 + (f % 2) * 16}, {628.0 + f * 26, 170}},
                          Argb(f % 2 ? 0xF0A030 : 0xD05020));
        Grainy(c, 0, 0, 800, 600, 0.05);
        Parchment(c, 15, 160, 770, 440, 0.9);
        out.push_back(Single(kFirstMerchantRoom, std::move(c)));
    }
    // The mage's tower: dark stone under a night window.
    {
        TCanvas c(800, 600);
        c.VerticalGradient(0, 0, 800, 600, Argb(0x3A2A5A), Argb(0x120C20));
        for (int y = 0; y < 600; y += 30)
            for (int x = (y / 30) % 2 * 30; x < 800; x += 60) c.FrameRect(x, y, 60, 30, Argb(0x2A1E40), 1);
        c.FillRect(520, 20, 120, 150, Argb(0x0A0A28));
        c.FillCircle(580, 20, 60, Argb(0x0A0A28));
        for (int s = 0; s < 14; ++s) c.FillCircle(530 + (s * 37) % 100, 10 + (s * 53) % 150, 1.5, Argb(0xF0F0C0));
        c.FillCircle(610, 50, 14, Argb(0xF0F0D0));
        Grainy(c, 0, 0, 800, 600, 0.05);
        Parchment(c, 15, 160, 770, 440, 0.9);
        out.push_back(Single(kFirstMerchantRoom + 1, std::move(c)));
    }
    // The training yard: sand under the sky, a fence and a rack of blades.
    {
        TCanvas c(800, 600);
        c.VerticalGradient(0, 0, 800, 200, Argb(0x7AA4D0), Argb(0xD0DCE4));
        c.VerticalGradient(0, 200, 800, 400, Argb(0xC8A870), Argb(0x7A6040));
        for (int x = 0; x < 800; x += 30) c.FillRect(x, 150, 10, 60, kWood);
        c.FillRect(0, 166, 800, 8, kWood);
        for (int b = 0; b < 6; ++b) c.Line(560 + b * 30, 30, 560 + b * 30, 150, Argb(0xD0D0E0), 3);
        c.FillRect(545, 40, 180, 8, kWood);
        Grainy(c, 0, 200, 800, 400, 0.08);
        Parchment(c, 15, 160, 770, 440, 0.9);
        out.push_back(Single(kFirstMerchantRoom + 2, std::move(c)));
    }
    // The herb shop: green walls, shelves of jars, hanging bunches.
    {
        TCanvas c(800, 600);
        c.VerticalGradient(0, 0, 800, 600, Argb(0x4A6A3A), Argb(0x1A2A16));
        for (int shelf = 0; shelf < 2; ++shelf) {
            const int y = 60 + shelf * 70;
            c.FillRect(500, y + 40, 280, 8, kWood);
            for (int j = 0; j < 8; ++j)
                c.FillRect(510 + j * 34, y + 12, 22, 28, Argb(j % 3 == 0 ? 0x80C0A0 : j % 3 == 1 ? 0xC0A060 : 0xA06080));
        }
        for (int h = 0; h < 6; ++h) {
            c.Line(60 + h * 60, 0, 60 + h * 60, 40, kWood, 2);
            c.FillEllipse(60 + h * 60, 60, 14, 22, Argb(0x3A8A30));
        }
        Grainy(c, 0, 0, 800, 600, 0.05);
        Parchment(c, 15, 160, 770, 440, 0.9);
        out.push_back(Single(kFirstMerchantRoom + 3, std::move(c)));
    }
    out.push_back(Single(kFirstMerchantRoom + 4, ChapelNave()));
    return out;
}

}  // namespace sampledata
