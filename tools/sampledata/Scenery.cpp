#include "tools/sampledata/Scenery.h"

#include <algorithm>
#include <cmath>

namespace sampledata {

namespace {

TPicture Picture(int32_t id, int hotX, int hotY, std::vector<TCanvas> frames, bool alpha = false) {
    TPicture p;
    p.Id = id;
    p.HotX = hotX;
    p.HotY = hotY;
    p.Alpha = alpha;
    p.Frames = std::move(frames);
    return p;
}

TCanvas Tree(uint32_t crown, uint32_t trunk, bool pine) {
    TCanvas c(48, 64);
    c.FillEllipse(24, 60, 16, 4, Argb(0x000000, 0x60));  // shadow
    c.FillRect(21, 36, 6, 24, Argb(trunk));
    if (pine) {
        for (int tier = 0; tier < 3; ++tier) {
            const double top = 4 + tier * 12, w = 10 + tier * 6;
            c.FillPolygon({{24, top}, {24 + w, top + 22}, {24 - w, top + 22}}, Argb(Shade(crown, 1.0 - 0.12 * tier)));
        }
    } else {
        c.FillCircle(24, 24, 20, Argb(crown));
        c.FillCircle(17, 18, 8, Argb(Shade(crown, 1.25)));
        c.FillCircle(31, 30, 9, Argb(Shade(crown, 0.8)));
    }
    return c;
}

TCanvas Rock() {
    TCanvas c(36, 28);
    c.FillEllipse(18, 22, 16, 5, Argb(0x000000, 0x60));
    c.FillPolygon({{4, 22}, {8, 8}, {18, 3}, {30, 7}, {33, 21}, {20, 25}}, Argb(0x7C7870));
    c.FillPolygon({{9, 10}, {18, 5}, {27, 9}, {17, 13}}, Argb(0xA09C94));
    return c;
}

TCanvas Road() {
    TCanvas c(40, 40);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            const double n = std::sin(x * 1.7 + y * 0.9) * std::cos(y * 1.3 - x * 0.4);
            c.Set(x, y, Argb(Mix(0x9A7A50, 0x7A5C38, 0.5 + 0.5 * n)));
        }
    for (int x = 0; x < 40; x += 6) c.FillRect(x, 19, 3, 2, Argb(0x6A4C2C));  // cart ruts
    return c;
}

TCanvas Hill() {
    TCanvas c(120, 80);
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 120; ++x) {
            const double dx = (x - 60) / 58.0, dy = (y - 48) / 34.0, d = dx * dx + dy * dy;
            if (d >= 1) continue;
            const double light = 1.15 - 0.5 * ((x - 40) / 80.0 + (y - 30) / 60.0);
            c.Set(x, y, Argb(Shade(0x4E7A34, std::clamp(light, 0.6, 1.3)), uint32_t(255 * std::min(1.0, (1 - d) * 4))));
        }
    return c;
}

TCanvas Fire(int frame) {
    TCanvas c(32, 40);
    c.FillRect(6, 32, 20, 4, Argb(0x5A3A1A));
    c.Line(6, 30, 26, 36, Argb(0x4A2E14), 3);
    c.Line(26, 30, 6, 36, Argb(0x4A2E14), 3);
    const double sway = std::sin(frame * 1.57) * 3;
    c.FillPolygon({{8, 32}, {16 + sway, 6 + frame % 2 * 3}, {24, 32}}, Argb(0xE05010));
    c.FillPolygon({{11, 32}, {16 - sway * 0.6, 14 + frame % 3}, {21, 32}}, Argb(0xF8C030));
    return c;
}

}  // namespace

std::vector<TPicture> DoodleSprites() {
    std::vector<TPicture> out;
    out.push_back(Picture(kOakSprite, 24, 60, {Tree(0x3C7A2C, 0x6A4420, false)}));
    out.push_back(Picture(kPineSprite, 24, 60, {Tree(0x2A5A30, 0x5A3A1C, true)}));
    out.push_back(Picture(kRockSprite, 18, 22, {Rock()}));
    out.push_back(Picture(kRoadSprite, 20, 20, {Road()}));
    out.push_back(Picture(kHillSprite, 60, 48, {Hill()}, true));
    std::vector<TCanvas> fire;
    for (int f = 0; f < 4; ++f) fire.push_back(Fire(f));
    out.push_back(Picture(kFireSprite, 16, 34, std::move(fire)));
    return out;
}

namespace {

// The ground colour of a square by what its costs and height say it is.
uint32_t GroundColour(uint8_t cost, int16_t height, int x, int y) {
    if (cost == 255) {
        if (height < 0) return 0x3A6AAA;    // water
        if (height >= 100) return 0x7C7870;  // rock
        return (x + y) % 2 ? 0x8A8478 : 0x7A7468;  // the stone of a city
    }
    if (height < 0) return 0x5A80B0;  // a ford
    if (cost <= 2) return 0x9A7A50;   // road and bridge
    if (cost == 6 && height < 20) return 0x2E5A24;  // forest
    // Grass, browner and lighter uphill.
    return Shade(Mix(0x4C7A30, 0x8A7A48, std::clamp(height / 90.0, 0.0, 1.0)), 1.0 + height / 400.0);
}

}  // namespace

kit::TArgbImage TerrainPicture(const GameData::TScenario& scenario) {
    const int w = scenario.Width, h = scenario.Height, size = GameData::kSquareSize;
    kit::TArgbImage p(w * size, h * size);
    auto colourAt = [&](int sx, int sy) {
        sx = std::clamp(sx, 0, w - 1);
        sy = std::clamp(sy, 0, h - 1);
        const size_t i = size_t(scenario.SquareIndex(sx, sy));
        return GroundColour(scenario.MoveCosts[i], scenario.Heights[i], sx, sy);
    };
    for (int y = 0; y < p.Height; ++y)
        for (int x = 0; x < p.Width; ++x) {
            // Bilinear between the four nearest square centres.
            const double fx = (x + 0.5) / size - 0.5, fy = (y + 0.5) / size - 0.5;
            const int x0 = int(std::floor(fx)), y0 = int(std::floor(fy));
            const double tx = fx - x0, ty = fy - y0;
            const uint32_t top = Mix(colourAt(x0, y0), colourAt(x0 + 1, y0), tx);
            const uint32_t bottom = Mix(colourAt(x0, y0 + 1), colourAt(x0 + 1, y0 + 1), tx);
            const double grain = std::sin(x * 2.3 + y * 1.1) * std::sin(y * 1.9 - x * 0.7);
            p.At(x, y) = Argb(Shade(Mix(top, bottom, ty), 1.0 + 0.06 * grain));
        }
    return p;
}

}  // namespace sampledata
