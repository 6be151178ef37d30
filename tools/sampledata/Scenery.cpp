#include "tools/sampledata/Scenery.h"

#include <algorithm>
#include <cmath>

#include "world/City.h"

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

constexpr uint32_t kTownInk = Argb(0x201A14);

// A round tower seen from the south: its top at y, its foot at bottom.
void TownTower(TCanvas& c, double x, double top, double bottom, uint32_t stone, uint32_t roof) {
    c.FillRect(int(x - 7), int(top), 14, int(bottom - top), kTownInk);
    c.VerticalGradient(int(x - 6), int(top), 12, int(bottom - top) - 1, Argb(Shade(stone, 1.2)), Argb(Shade(stone, 0.8)));
    c.FillRect(int(x - 2), int(top + 6), 3, 4, kTownInk);
    c.FillPolygon({{x - 8.5, top + 1}, {x + 8.5, top + 1}, {x, top - 11}}, kTownInk);
    c.FillPolygon({{x - 7.5, top}, {x + 7.5, top}, {x, top - 10}}, Argb(roof));
}

// A house seen from the south: a plastered front with its door under a
// tiled roof; its foot at (x, ground).
void TownHouse(TCanvas& c, double x, double ground, double w, uint32_t wall, uint32_t roof) {
    const double front = 9, rise = 10;
    c.FillRect(int(x), int(ground - front), int(w), int(front), Argb(wall));
    c.FrameRect(int(x), int(ground - front), int(w), int(front), kTownInk, 1);
    c.FillRect(int(x + w / 2 - 1.5), int(ground - 6), 3, 6, Argb(0x4A3020));
    if (w >= 18) {
        c.FillRect(int(x + 3), int(ground - 7), 2, 2, Argb(0xE8C868));
        c.FillRect(int(x + w - 5), int(ground - 7), 2, 2, Argb(0xE8C868));
    }
    const std::vector<std::pair<double, double>> roofShape = {
        {x - 1.5, ground - front + 0.5}, {x + w + 1.5, ground - front + 0.5}, {x + w - 3, ground - front - rise}, {x + 3, ground - front - rise}};
    c.FillPolygon(roofShape, Argb(roof));
    for (size_t i = 0; i < roofShape.size(); ++i) {
        const auto& a = roofShape[i];
        const auto& b = roofShape[(i + 1) % roofShape.size()];
        c.Line(a.first, a.second, b.first, b.second, kTownInk, 1);
    }
    for (double y = ground - front - 3; y > ground - front - rise; y -= 3)
        c.Line(x + 1, y, x + w - 1, y, Argb(Shade(roof, 0.75)), 1);
}

// A square keep with crenels, or a chapel's spire: the landmark of a town.
void TownLandmark(TCanvas& c, double x, double ground, bool keep, uint32_t stone, uint32_t roof) {
    if (keep) {
        c.FillRect(int(x - 10), int(ground - 24), 20, 24, kTownInk);
        c.VerticalGradient(int(x - 9), int(ground - 23), 18, 22, Argb(Shade(stone, 1.15)), Argb(Shade(stone, 0.75)));
        for (int k = 0; k < 4; ++k) c.FillRect(int(x - 10 + k * 6), int(ground - 28), 4, 4, kTownInk);
        for (int k = 0; k < 4; ++k) c.FillRect(int(x - 9 + k * 6), int(ground - 27), 2, 3, Argb(stone));
        c.FillRect(int(x - 2), int(ground - 18), 3, 5, kTownInk);
        c.FillRect(int(x - 3), int(ground - 7), 6, 7, Argb(0x4A3020));
        return;
    }
    c.FillRect(int(x - 6), int(ground - 20), 12, 20, kTownInk);
    c.FillRect(int(x - 5), int(ground - 19), 10, 18, Argb(0xE4DCC8));
    c.FillPolygon({{x - 7.5, ground - 19}, {x + 7.5, ground - 19}, {x, ground - 40}}, kTownInk);
    c.FillPolygon({{x - 6.5, ground - 19.5}, {x + 6.5, ground - 19.5}, {x, ground - 38.5}}, Argb(roof));
    c.FillCircle(x, ground - 13, 2.2, Argb(0x3050C0));
    c.FillRect(int(x - 1), int(ground - 6), 3, 6, Argb(0x4A3020));
}

// A walled town over the city's squares, seen from the south as the map's
// figures are: cobbles inside a wall, a tower under each of the city's flags
// (so that they fly from its towers) and its landmark in the back row, rows
// of houses toward the front, and a gate on the side of its entrance with
// the road out of it. Each town has its own roofs, stone and landmark (from
// its name).
void DrawTown(TCanvas& c, const GameData::TCity& city) {
    const RECT r = city.GetBounds();
    if (r.right <= r.left || r.bottom <= r.top) return;
    uint32_t seed = 2166136261u;
    for (char ch : std::string(city.LocationName.c_str())) seed = (seed ^ uint8_t(ch)) * 16777619u;
    static const uint32_t roofs[4] = {0xA84A2C, 0x4A5262, 0x9A6A30, 0x6A3448};
    const int pick = int(Scatter(seed, 3) * 4);
    const uint32_t roof = roofs[pick], roof2 = roofs[(pick + 1 + int(Scatter(seed, 4) * 3)) % 4];
    const uint32_t stone = Mix(0xA09A8E, 0x66626C, Scatter(seed, 1));
    const bool keep = Scatter(seed, 9) < 0.5;
    const double left = r.left + 3, right = r.right - 3, top = r.top + 4, bottom = r.bottom - 3;
    const double front = bottom - 8, firstGround = top + 26;
    // The gate's side: toward the middle of the entrance squares.
    double ex = 0, ey = 0;
    for (const GameData::TField& f : city.Entrances.Fields) ex += f.X * 40 + 20, ey += f.Y * 40 + 20;
    const int n = city.Entrances.Fields.Count();
    const double mx = (left + right) / 2, my = (top + bottom) / 2;
    if (n > 0) ex /= n, ey /= n;
    const double gx = n > 0 ? ex - mx : 0, gy = n > 0 ? ey - my : 1;
    const int gate = std::fabs(gx) * (bottom - top) > std::fabs(gy) * (right - left) ? (gx > 0 ? 1 : 3) : (gy > 0 ? 2 : 0);
    const double gateY = std::clamp(ey, firstGround - 4, front - 14);

    // Cobbles, the back wall along the top and the side walls seen from above.
    for (int y = int(top); y < int(bottom); ++y)
        for (int x = int(left); x < int(right); ++x) {
            const bool joint = (y % 5 == 0) || ((x + (y / 5) * 3) % 6 == 0);
            c.Set(x, y, Argb(Shade(Mix(0xA89C88, 0x8A8070, Scatter(seed, x * 7 + y * 131)), joint ? 0.8 : 1.0)));
        }
    c.FillRect(int(left), int(top), int(right - left), 7, kTownInk);
    c.FillRect(int(left) + 1, int(top) + 1, int(right - left) - 2, 5, Argb(Shade(stone, 1.1)));
    for (double x : {left, right - 5}) {
        c.FillRect(int(x), int(top), 5, int(bottom - top), kTownInk);
        c.FillRect(int(x) + 1, int(top), 3, int(bottom - top), Argb(stone));
    }
    auto road = [&](double x0, double y0, double x1, double y1) {
        c.Line(x0, y0, x1, y1, Argb(0x7A5C38), 9);
        c.Line(x0, y0, x1, y1, Argb(0x9A7A50), 7);
    };
    if (gate == 1 || gate == 3) {
        const double wx = gate == 1 ? right - 2.5 : left + 2.5;
        road(wx - (gate == 1 ? 6 : -6), gateY, n > 0 ? ex : wx + (gate == 1 ? 20 : -20), gateY);
    }
    // The back row: a tower under each flag, the landmark between them.
    std::vector<std::pair<double, double>> taken;  // spans of the first row kept free
    for (int i = 0; i < city.Flags.Count(); ++i) {
        const GameData::TFlagInfo& flag = city.Flags[i];
        TownTower(c, flag.X, flag.Y + 10, firstGround, stone, roof2);
        taken.push_back({flag.X - 9.0, flag.X + 9.0});
    }
    double landmark = mx;
    for (int i = 0; i < 8; ++i) {
        bool free = true;
        for (const auto& [a, b] : taken) free = free && (landmark + 12 < a || landmark - 12 > b);
        if (free) break;
        landmark += (i % 2 ? -1 : 1) * (i + 1) * 8.0;
    }
    TownLandmark(c, landmark, firstGround, keep, stone, roof2);
    taken.push_back({landmark - 12, landmark + 12});
    // Rows of houses, back to front, with lanes between them.
    int row = 0;
    for (double ground = firstGround; ground <= front + 2; ground += 19, ++row) {
        double x = left + 6 + Scatter(seed, 100 + row) * 4;
        for (int k = 0; x < right - 12; ++k) {
            const double w = std::min(15 + Scatter(seed, row * 31 + k) * 9, right - 6 - x);
            if (w < 10) break;
            bool free = Scatter(seed, row * 17 + k * 5 + 3) >= 0.15;  // now and then a lane
            if (row == 0)
                for (const auto& [a, b] : taken) free = free && (x + w < a || x > b);
            if ((gate == 1 || gate == 3) && std::fabs(ground - gateY) < 12 && (gate == 1 ? x + w > right - 22 : x < left + 22))
                free = false;  // the road in from the gate
            if (free) {
                const uint32_t wall = Mix(0xE0D4B8, 0xC8B494, Scatter(seed, row * 53 + k));
                TownHouse(c, x, ground, w, wall, Scatter(seed, row * 11 + k * 7) < 0.7 ? roof : roof2);
            }
            x += w + 3 + Scatter(seed, row * 7 + k * 13) * 3;
        }
    }
    // The front wall with its crenels, the gate, the towers at the corners.
    c.FillRect(int(left), int(front), int(right - left), 8, kTownInk);
    c.VerticalGradient(int(left) + 1, int(front) + 1, int(right - left) - 2, 6, Argb(Shade(stone, 1.15)), Argb(Shade(stone, 0.8)));
    for (double x = left + 2; x < right - 4; x += 6) c.FillRect(int(x), int(front) - 3, 4, 3, Argb(stone));
    switch (gate) {
    case 2:  // south: an arch in the front wall
        road(mx, bottom, mx, std::max(ey, double(r.bottom)) + 4);
        c.FillCircle(mx, front + 2, 5, kTownInk);
        c.FillRect(int(mx - 5), int(front + 2), 10, 7, kTownInk);
        c.FillRect(int(mx - 4), int(front + 2), 8, 6, Argb(0x5A3A20));
        break;
    case 1:
    case 3: {  // east or west: the road through the side wall under a gate tower
        const double wx = gate == 1 ? right - 2.5 : left + 2.5;
        c.FillRect(int(wx - 3), int(gateY - 5), 6, 10, Argb(0x9A7A50));
        TownTower(c, wx, gateY - 17, gateY - 5, stone, roof2);
        break;
    }
    default:  // north: a gap in the back wall
        road(mx, top, mx, std::min(ey, double(r.top)) - 4);
        break;
    }
    TownTower(c, left + 3, front - 8, bottom, stone, roof2);
    TownTower(c, right - 3, front - 8, bottom, stone, roof2);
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
    // The towns over their cities' squares.
    TCanvas towns(p.Width, p.Height);
    for (int y = 0; y < p.Height; ++y)
        for (int x = 0; x < p.Width; ++x) towns.Set(x, y, p.At(x, y));
    for (const GameData::TMapObject* object : scenario.MapObjects)
        if (const auto* city = dynamic_cast<const GameData::TCity*>(object)) DrawTown(towns, *city);
    for (int y = 0; y < p.Height; ++y)
        for (int x = 0; x < p.Width; ++x) p.At(x, y) = towns.Get(x, y);
    return p;
}

}  // namespace sampledata
