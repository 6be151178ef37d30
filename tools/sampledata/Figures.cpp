/*
 * Paints small figures of units from filled ellipses, lines and polygons, chosen by a TUnitLook:
 * body shape, headgear, weapon and colours. The drawing functions work in one fixed coordinate
 * frame, and a TPen maps that frame onto a canvas several times larger than needed. Reduce then
 * averages the large canvas down, which smooths the edges. Frames and standing figures go on
 * through Solidify, which makes their pixels solid and outlines them, while portraits keep their
 * soft edges against a painted backdrop. Nothing is depth-sorted: later strokes cover earlier
 * ones, so the order of the drawing calls decides what lies in front.
 */
#include "tools/sampledata/Figures.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace sampledata {

namespace {

constexpr double kPi = 3.14159265358979323846;
// These colours hold no alpha; TPen passes them through Argb when it paints.
constexpr uint32_t kSkin = 0xE0B090;
constexpr uint32_t kBone = 0xE8E0C8;
constexpr uint32_t kSteel = 0xB8BCC8;
constexpr uint32_t kWoodLight = 0x8A5A2A;
constexpr uint32_t kOutline = 0x181410;

using Points = std::vector<std::pair<double, double>>;

// Draws in the coordinates of the 48 x 56 frame (the feet at (24, 48)),
// scaled by s with the feet at (ox, oy) of the canvas.
struct TPen {
    // The pen only refers to the canvas, so the canvas must outlive it.
    TCanvas& c;
    double s, ox, oy;
    // The fixed point is (24, 48): it lands on (ox, oy) at any scale. With s = 3, ox = 72 and oy =
    // 144, a hand at (30, 26) falls on (90, 78), which a reduction by 3 brings back to pixel (30,
    // 26).
    double X(double x) const { return ox + (x - 24) * s; }
    double Y(double y) const { return oy + (y - 48) * s; }
    void Ellipse(double x, double y, double rx, double ry, uint32_t col) const {
        c.FillEllipse(X(x), Y(y), rx * s, ry * s, Argb(col));
    }
    void Circle(double x, double y, double r, uint32_t col) const { Ellipse(x, y, r, r, col); }
    void Glow(double x, double y, double r, uint32_t col, uint32_t alpha) const {
        c.FillEllipse(X(x), Y(y), r * s, r * s, Argb(col, alpha));
    }
    void Line(double x0, double y0, double x1, double y1, uint32_t col, double thickness) const {
        c.Line(X(x0), Y(y0), X(x1), Y(y1), Argb(col), thickness * s);
    }
    void Poly(const Points& pts, uint32_t col) const {
        Points out;
        for (const auto& [x, y] : pts) out.push_back({X(x), Y(y)});
        c.FillPolygon(out, Argb(col));
    }
    // The upper half of an ellipse.
    void Dome(double x, double y, double rx, double ry, uint32_t col) const {
        // Seventeen points run from the left end (x - rx, y) over the top at i = 8 to the right
        // end (x + rx, y). Closing the polygon gives the flat base, so y is the brim and not the
        // centre of the shape.
        Points pts;
        for (int i = 0; i <= 16; ++i) pts.push_back({x - rx * std::cos(kPi * i / 16), y - ry * std::sin(kPi * i / 16)});
        Poly(pts, col);
    }
};

struct TFacing {
    // A unit vector on the screen, with y growing downwards: fy = 1 looks at the viewer and fy =
    // -1 looks away.
    double fx, fy;
    bool away() const { return fy < -0.1; }
    // Diagonals count as side views too, since their fx is about 0.71; only directions 0 and 4 are
    // seen straight on. Directions 3 and 5 are both side() and away().
    bool side() const { return std::fabs(fx) > 0.3; }
    double sign() const { return fx < 0 ? -1.0 : 1.0; }
};

TFacing Facing(int dir) {
    // Direction 0 faces the viewer and the numbers turn by way of the right: 2 is right, 4 away, 6
    // left. The mask wraps other numbers, so 8 is 0 again and -1 is 7. Dividing by the length
    // makes a diagonal reach as far as a straight step.
    static const int steps[8][2] = {{0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}};
    const double fx = steps[dir & 7][0], fy = steps[dir & 7][1], len = std::hypot(fx, fy);
    return {fx / len, fy / len};
}

// How far a strike reaches in each of its four frames.
double Reach(int pose, int frame) {
    // The strike starts at rest, is furthest in frame 2 and is drawn partly back in frame 3. Other
    // poses give 0, so callers can add the reach without checking the pose.
    static const double reach[4] = {0, 4, 8, 3};
    return pose == 3 ? reach[frame & 3] : 0;
}

uint32_t StaffGlow(TWeapon w) {
    switch (w) {
    case TWeapon::HealerStaff: return 0x60E070;
    case TWeapon::FireStaff: return 0xFF9030;
    case TWeapon::WardenStaff: return 0xC070FF;
    // DrawWeapon also asks for the glow of TWeapon::None when a unit casts with bare hands, and
    // that lands here.
    default: return 0x80C0FF;
    }
}

void DrawFallen(const TPen& p, const TUnitLook& u, int frame) {
    // t runs from 0 in frame 0 to 1 in frame 3, and the positions below are blends between upright
    // and lying. Frames past 3 would carry the parts on beyond the ground. No facing is passed in,
    // so a unit falls the same way whatever its direction.
    const double t = frame / 3.0, cx = 24, feet = 48;
    if (u.Shape == TBody::Bones) {
        // The bones come apart and lie scattered.
        for (int b = 0; b < 5; ++b) {
            const double a = b * 1.3 + t, len = 6 - b * 0.6;
            // The factor (b - 2) spreads the bones from the middle one: at t = 1 the first has
            // moved 4 to the left and the last 4 to the right, while they sink by 9. Odd bones lie
            // 2 lower, so that they don't form a row.
            const double x = cx - 8 + b * 4 + t * (b - 2) * 2, y = feet - 12 + 9 * t + (b % 2) * 2;
            p.Line(x - len * std::cos(a) / 2, y - len * std::sin(a) / 2, x + len * std::cos(a) / 2,
                   y + len * std::sin(a) / 2, kBone, 2);
        }
        // The skull rolls from (24, 30) to (34, 43); with its radius of 5 it then rests exactly on
        // the ground line at 48.
        p.Circle(cx + 10 * t, feet - 18 + 13 * t, 5, kBone);
        p.Circle(cx + 10 * t - 1.8, feet - 18 + 13 * t, 1.3, 0x2A2420);
        return;
    }
    if (u.Shape == TBody::Wolf) {
        p.Ellipse(cx, feet - 10 + 5 * t, 13, 7 - 2.5 * t, u.Body);
        p.Circle(cx + 12, feet - 15 + 9 * t, 5, Shade(u.Body, 0.85));
        p.Line(cx - 12, feet - 10 + 5 * t, cx - 19, feet - 6 + 5 * t, Shade(u.Body, 0.7), 2.5);
        return;
    }
    // The body flattens as it sinks: its centre drops from 38 to 44 while its half height shrinks
    // from 10 to 5, which keeps its lower edge at the ground, 48 at first and 49 at the end.
    p.Ellipse(cx, feet - 10 + 6 * t, 11, 10 - 5 * t, u.Body);
    const double hx = cx + 10 * t, hy = feet - 18 + 12 * t;
    p.Circle(hx, hy, 5, kSkin);
    if (u.Headgear != THeadgear::None) p.Dome(hx, hy - 0.5, 5.5, 5, u.Headgear == THeadgear::Helmet || u.Headgear == THeadgear::PlumedHelm ? kSteel : u.Detail);
}

void DrawWolf(const TPen& p, const TUnitLook& u, int pose, const TFacing& f, int frame) {
    const double cx = 24, feet = 48, reach = Reach(pose, frame) * 0.6;
    // Over frames 0 to 3 the sine gives 0, 2.5, 0, -2.5: a step, legs together, the opposite step,
    // legs together. Frame 3 therefore leads back into frame 0 without a jump.
    const double swing = pose == 2 ? std::sin(frame * kPi / 2) * 2.5 : 0;
    const uint32_t dark = Shade(u.Body, 0.6), head = Shade(u.Body, 0.9), belly = u.Detail;
    const bool open = pose == 3 && (frame == 1 || frame == 2);
    if (f.side()) {
        // sx mirrors the profile, so one set of offsets serves both left and right. lift moves the
        // head by at most about 1.4: down when the wolf comes towards the viewer, up when it goes
        // away.
        const double sx = f.sign(), dx = sx * reach, lift = f.fy * 2;
        // Far legs, tail, body, near legs, head.
        p.Line(cx + sx * 7 + dx, feet - 12, cx + sx * 8 - swing + dx, feet - 1, dark, 2.5);
        p.Line(cx - sx * 8 + dx, feet - 12, cx - sx * 8 + swing + dx, feet - 1, dark, 2.5);
        // A bushy tail, hanging low with a light tip.
        p.Line(cx - sx * 11 + dx, feet - 16, cx - sx * 18 + dx, feet - 12 + swing * 0.4, u.Body, 4.2);
        p.Line(cx - sx * 17 + dx, feet - 12.5 + swing * 0.4, cx - sx * 20 + dx, feet - 9 + swing * 0.4, belly, 3);
        p.Ellipse(cx + dx, feet - 14, 12.5, 6.5, u.Body);
        p.Ellipse(cx + dx + sx, feet - 11.5, 9, 3, belly);
        p.Ellipse(cx + dx - sx, feet - 18, 9, 2.5, dark);  // the darker back
        // The near front leg swings with the far hind leg, and the near hind leg with the far
        // front one, so the legs move in diagonal pairs. The near pair is lighter and drawn after
        // the body, which sets it apart from the far pair.
        p.Line(cx + sx * 5 + dx, feet - 12, cx + sx * 5 + swing + dx, feet - 1, Shade(u.Body, 0.75), 2.8);
        p.Line(cx - sx * 6 + dx, feet - 12, cx - sx * 6 - swing + dx, feet - 1, Shade(u.Body, 0.75), 2.8);
        // The head takes 1.4 times the body's shift, so the neck seems to stretch in a bite: at
        // full reach the body moves 4.8 and the head 6.7.
        const double hx = cx + sx * 12 + dx * 1.4, hy = feet - 20 + lift;
        p.Poly({{hx - sx * 2, hy - 4}, {hx - sx * 0.5, hy - 10}, {hx + sx * 1.5, hy - 4}}, dark);  // ear
        p.Circle(hx, hy, 5.2, head);
        if (open) {
            p.Poly({{hx + sx * 2, hy - 2.5}, {hx + sx * 10, hy - 3.5}, {hx + sx * 9, hy}, {hx + sx * 2, hy + 0.5}}, head);
            p.Poly({{hx + sx * 2, hy + 1.5}, {hx + sx * 8, hy + 4}, {hx + sx * 7, hy + 5.5}, {hx + sx * 1, hy + 4}}, head);
            p.Line(hx + sx * 7, hy - 0.5, hx + sx * 7, hy + 1.8, 0xFFFFFF, 1.2);
        } else {
            p.Poly({{hx + sx * 2, hy - 2.5}, {hx + sx * 9.5, hy - 1}, {hx + sx * 9.5, hy + 1.5}, {hx + sx * 2, hy + 3}}, head);
        }
        p.Circle(hx + sx * 9.5, hy - 1.2, 1.3, 0x101010);  // nose
        p.Circle(hx + sx * 2.5, hy - 1.5, 1.1, 0xF0D040);  // eye
        return;
    }
    // Seen from the front or from behind.
    const double dy = (f.away() ? -1 : 1) * reach * 0.5;
    if (f.away()) p.Line(cx, feet - 16, cx + 2 + swing, feet - 27, u.Body, 3.2);  // the tail over the back
    p.Ellipse(cx, feet - 12 + dy, 9, 8, u.Body);
    p.Line(cx - 4, feet - 8, cx - 4 - swing * 0.5, feet - 1, dark, 2.8);
    p.Line(cx + 4, feet - 8, cx + 4 + swing * 0.5, feet - 1, dark, 2.8);
    const double hy = feet - 21 + dy + (f.away() ? -1 : 1);
    for (double side : {-1.0, 1.0}) p.Poly({{24 + side * 2, hy - 4}, {24 + side * 5.5, hy - 10}, {24 + side * 6, hy - 2}}, dark);
    p.Circle(24, hy, 6, head);
    if (!f.away()) {
        p.Ellipse(24, hy + 3, 3.5, 2.8, belly);
        p.Circle(24, hy + 1.8, 1.3, 0x101010);
        if (open) p.Ellipse(24, hy + 5, 2.5, 1.5, 0x802020);
        p.Circle(21.6, hy - 1.5, 1.1, 0xF0D040);
        p.Circle(26.4, hy - 1.5, 1.1, 0xF0D040);
    }
}

// Headgear over a head centred on (hx, hy).
void DrawHead(const TPen& p, const TUnitLook& u, const TFacing& f, double hx, double hy) {
    const bool bones = u.Shape == TBody::Bones;
    const uint32_t face = bones ? kBone : kSkin;
    const bool hooded = u.Headgear == THeadgear::Hood || u.Headgear == THeadgear::Circlet;
    // The hood is a larger ellipse behind a smaller face, which is shifted the way the unit looks,
    // so a rim of cloth stays around it. From behind the face is left out and only the cloth
    // shows.
    if (hooded) p.Ellipse(hx, hy - 0.5, 7.4, 8, u.Detail);
    if (!hooded || !f.away()) p.Circle(hx + (hooded ? f.fx * 1.2 : 0), hy + (hooded ? 1 : 0), hooded ? 4.6 : 6, face);
    if (u.Headgear == THeadgear::None && !bones) p.Dome(hx, hy - 1.5, 6.3, 5, 0x5A3A1A);  // hair
    // Eyes, or a skull's hollows and teeth.
    if (!f.away()) {
        const double ey = hy + (hooded ? 0.5 : -0.5);
        auto eye = [&](double x) {
            if (bones) p.Ellipse(x, ey, 1.7, 2, 0x2A2420);
            else p.Circle(x, ey, 0.9, 0x141010);
        };
        // A side view shows one eye, near the front of the face. Straight on, fx is 0 and the pair
        // sits evenly about the middle.
        if (f.side()) {
            eye(hx + f.sign() * 3);
        } else {
            eye(hx + f.fx * 2 - 2.3);
            eye(hx + f.fx * 2 + 2.3);
        }
        if (bones) p.Line(hx - 2.5 + f.fx * 2, hy + 3.5, hx + 2.5 + f.fx * 2, hy + 3.5, 0x2A2420, 1.2);
    }
    switch (u.Headgear) {
    case THeadgear::Cap:
        p.Dome(hx, hy - 1.5, 6.8, 5.2, u.Detail);
        p.Line(hx - 7 + f.fx * 2, hy - 1.5, hx + 7 + f.fx * 2, hy - 1.5, Shade(u.Detail, 0.7), 1.4);
        break;
    case THeadgear::Helmet:
    case THeadgear::PlumedHelm:
        p.Dome(hx, hy - 0.5, 7, 7, kSteel);
        p.Line(hx - 7, hy - 0.5, hx + 7, hy - 0.5, Shade(kSteel, 0.7), 1.4);
        if (!f.away()) p.Line(hx + f.fx * 3, hy - 1, hx + f.fx * 3, hy + 3, Shade(kSteel, 0.7), 1.4);
        if (u.Headgear == THeadgear::PlumedHelm) {
            // The plume is placed against the facing, so it trails behind the helmet; straight on
            // it stands upright in the middle.
            p.Ellipse(hx - f.fx * 2.5, hy - 8.5, 2.6, 4.5, 0xF4F0E8);
            p.Ellipse(hx - f.fx * 4.5, hy - 6.5, 2, 3.5, 0xF4F0E8);
        }
        break;
    case THeadgear::PointedHat:
        p.Poly({{hx - 5.5, hy - 4}, {hx + 5.5, hy - 4}, {hx - f.fx * 2.5 + 1.5, hy - 13}}, u.Detail);
        p.Ellipse(hx, hy - 4, 9.5, 2.3, u.Detail);
        p.Line(hx - 5, hy - 5.2, hx + 5, hy - 5.2, Shade(u.Detail, 1.6), 1.2);
        break;
    case THeadgear::Circlet:
        p.Line(hx - 4 + f.fx, hy - 3.2, hx + 4 + f.fx, hy - 3.2, 0xD8D8E8, 1.3);
        if (!f.away()) p.Circle(hx + f.fx * 2, hy - 3.4, 1.2, 0xC060F0);
        break;
    // A hood is already painted above, before the face, and a bare head needs nothing more.
    default: break;
    }
}

void DrawWeapon(const TPen& p, const TUnitLook& u, int pose, const TFacing& f, int frame, double lift) {
    const double cx = 24, feet = 48, reach = Reach(pose, frame);
    // The hand's place must match the hx and hy that DrawPerson works out for the arm, or the
    // weapon leaves the hand. It is x = 30 facing the viewer, 33 facing right and 18 facing away,
    // so the weapon stays in the same hand as the unit turns.
    const double hx = cx + f.fx * 9 + f.fy * 6, hy = feet - 22 - lift;
    const bool casting = pose == 4;
    switch (u.Weapon) {
    case TWeapon::Spear: {
        // At rest the tip is 24 above the hand; a thrust carries it forward and lowers it. Facing
        // right at reach 8 it lies 15.8 ahead and 11.2 above the hand. Facing the viewer it ends
        // 1.6 below the hand, so the shaft looks foreshortened. With the reaches of Reach the tip
        // never meets the hand, which the division by len below depends on.
        const double tx = hx + f.fx * (3 + 1.6 * reach), ty = hy - 24 + f.fy * 1.6 * reach + reach * 1.6;
        p.Line(hx - (tx - hx) * 0.3, hy - (ty - hy) * 0.3, tx, ty, kWoodLight, 1.6);
        const double dx = tx - hx, dy = ty - hy, len = std::hypot(dx, dy), ux = dx / len, uy = dy / len;
        // (ux, uy) points along the shaft and (-uy, ux) across it: the head is a triangle with its
        // point 4 beyond the tip and a base 3.6 wide.
        p.Poly({{tx + ux * 4, ty + uy * 4}, {tx - uy * 1.8, ty + ux * 1.8}, {tx + uy * 1.8, ty - ux * 1.8}}, kSteel);
        break;
    }
    case TWeapon::SwordAndShield:
    case TWeapon::RustySword: {
        // Only the direction of the blade changes with the strike, as it is scaled to length 1
        // below and drawn 13 long. Facing right it goes from (0.3, -1), nearly upright, to (2.3,
        // 0.76) at reach 8, forward and a little down.
        double bx = f.fx * (0.3 + 0.25 * reach), by = -1 + 0.22 * reach + f.fy * 0.08 * reach;
        const double len = std::hypot(bx, by);
        bx /= len, by /= len;
        const uint32_t blade = u.Weapon == TWeapon::RustySword ? 0xA8987C : 0xE4E8F4;
        p.Line(hx, hy, hx + bx * 13, hy + by * 13, blade, 2);
        p.Line(hx - by * 2.5, hy + bx * 2.5, hx + by * 2.5, hy - bx * 2.5, u.Weapon == TWeapon::RustySword ? 0x5A4A3A : 0xD0A040, 1.8);
        break;
    }
    case TWeapon::Bow: {
        const double sx = f.side() ? f.sign() : (f.away() ? -1 : 1);
        // The string is drawn back by 0, 4, 5 and 3 over the four frames; the cap keeps the full
        // reach of 8 from pulling it too far.
        const double bx = hx + sx * 1.5, pull = pose == 3 ? std::min(reach, 5.0) : 0;
        Points arc;
        for (int i = -6; i <= 6; ++i) {
            const double t = i / 6.0;
            // A parabola bulging 3.2 at the grip and 0 at the tips. The tips lie at hy - 14 and hy
            // + 8, and the two halves of the string below start from these same points, so a
            // change here must be made there too.
            arc.push_back({bx + sx * 3.2 * (1 - t * t), hy - 3 + t * 11});
        }
        for (size_t i = 0; i + 1 < arc.size(); ++i)
            p.Line(arc[i].first, arc[i].second, arc[i + 1].first, arc[i + 1].second, 0x7A4A22, 1.8);
        p.Line(bx, hy - 14, bx - sx * pull, hy - 3, 0xE0E0D0, 0.8);
        p.Line(bx - sx * pull, hy - 3, bx, hy + 8, 0xE0E0D0, 0.8);
        // The arrow's point stays 8 ahead of the bow while its tail follows the string, so its
        // drawn length is 8 plus the pull.
        if (pose == 3) p.Line(bx - sx * pull, hy - 3, bx + sx * 8, hy - 3, 0xD8C8A0, 1.2);
        break;
    }
    case TWeapon::HealerStaff:
    case TWeapon::FireStaff:
    case TWeapon::WardenStaff: {
        // Casting lifts the whole staff by 4, foot and top alike, so its length stays the same;
        // the glow then grows from radius 3 in frame 0 to 6.6 in frame 3.
        const double raise = casting ? 4 : 0, top = hy - 20 - raise;
        p.Line(hx, hy + 12 - raise, hx, top, u.Weapon == TWeapon::WardenStaff ? 0x3A2A20 : kWoodLight, 1.8);
        const uint32_t glow = StaffGlow(u.Weapon);
        if (u.Weapon == TWeapon::HealerStaff) {
            p.Ellipse(hx - 1.8, top - 1, 2, 3, 0x3A9A40);
            p.Ellipse(hx + 1.8, top - 1, 2, 3, 0x3A9A40);
        } else {
            p.Circle(hx, top - 1.5, 2.8, glow);
            p.Circle(hx, top - 1.5, 1.3, 0xFFF0C0);
        }
        if (casting) p.Glow(hx, top - 1.5, 3 + frame * 1.2, glow, 0xC0);
        break;
    }
    case TWeapon::None:
        if (casting) p.Glow(hx, hy - 8, 3 + frame, StaffGlow(u.Weapon), 0xC0);
        break;
    }
}

void DrawShield(const TPen& p, const TUnitLook& u, const TFacing& f, double lift) {
    if (u.Weapon != TWeapon::SwordAndShield) return;
    // The signs on fy are opposite to the weapon hand's: facing the viewer the shield is at 18 and
    // the hand at 30, facing away they change places.
    const double sx = 24 - f.fy * 6 + f.fx * 4, sy = 48 - 21 - lift;
    const double rx = f.side() ? 4.2 : 5;
    p.Ellipse(sx, sy, rx + 0.8, 6.8, Shade(u.Detail, 0.55));
    p.Ellipse(sx, sy, rx, 6, u.Detail);
    p.Circle(sx, sy, 1.5, kSteel);
}

void DrawPerson(const TPen& p, const TUnitLook& u, int pose, const TFacing& f, int frame) {
    const double cx = 24, feet = 48;
    const double swing = pose == 2 ? std::sin(frame * kPi / 2) * 2 : 0;
    // The upper body rises by 1 in the stride frames 1 and 3. The lift is added to the parts above
    // the legs but not to the feet, which stay on the ground.
    const double lift = pose == 2 ? std::fabs(std::sin(frame * kPi / 2)) : 0;
    const bool bones = u.Shape == TBody::Bones, robed = u.Shape == TBody::Robed;
    const uint32_t limbs = bones ? kBone : Shade(u.Body, 0.5);
    // What is on the unit's back comes first: a cape, and when it faces away
    // the weapon in its hands.
    if (u.Cape && !f.away())
        p.Poly({{cx - 7, feet - 29 - lift}, {cx + 7, feet - 29 - lift}, {cx + 9 - f.fx * 3, feet - 6}, {cx - 9 - f.fx * 3, feet - 6}},
               Shade(u.Cape, 0.7));
    if (u.Weapon == TWeapon::Bow && !f.away()) p.Line(cx + 3 - f.fx * 4, feet - 33 - lift, cx - 2 - f.fx * 4, feet - 20, 0x6A4020, 3);
    // Shield and weapon are drawn exactly once: here when the unit faces away, so the body covers
    // them, or at the very end when it doesn't, so they lie over body and head.
    if (f.away()) {
        DrawShield(p, u, f, lift);
        DrawWeapon(p, u, pose, f, frame, lift);
    }
    // Legs.
    if (robed) {
        // The robe's hem ends at feet - 2 and is painted afterwards, so just the toes show; they
        // move half as far as bare legs would.
        p.Ellipse(cx - 3.5 - swing * 0.5, feet - 1.5, 2.5, 1.6, 0x2A2018);
        p.Ellipse(cx + 3.5 + swing * 0.5, feet - 1.5, 2.5, 1.6, 0x2A2018);
    } else {
        const double w = bones ? 1.6 : 3.4;
        p.Line(cx - 3.5, feet - 12 - lift, cx - 3.5 - swing, feet - 1, limbs, w);
        p.Line(cx + 3.5, feet - 12 - lift, cx + 3.5 + swing, feet - 1, limbs, w);
        if (!bones) {
            p.Ellipse(cx - 3.5 - swing, feet - 1.2, 2.3, 1.5, 0x2A2018);
            p.Ellipse(cx + 3.5 + swing, feet - 1.2, 2.3, 1.5, 0x2A2018);
        }
    }
    // The body.
    if (bones) {
        p.Line(cx, feet - 12 - lift, cx, feet - 28 - lift, kBone, 1.8);  // spine
        p.Ellipse(cx, feet - 12 - lift, 4, 2, kBone);                     // hips
        p.Ellipse(cx, feet - 22 - lift, 6.5, 6.5, kBone);                 // ribs, with the gaps between
        for (int r = 0; r < 3; ++r) p.Line(cx - 5, feet - 25 + r * 3 - lift, cx + 5, feet - 25 + r * 3 - lift, 0x3A3430, 1.1);
        // Painted again over the dark gaps, which would otherwise cut through the middle of the
        // chest.
        p.Line(cx, feet - 28 - lift, cx, feet - 16 - lift, kBone, 1.6);
    } else if (robed) {
        p.Poly({{cx - 7, feet - 29 - lift}, {cx + 7, feet - 29 - lift}, {cx + 10.5, feet - 2}, {cx - 10.5, feet - 2}}, u.Body);
        p.Ellipse(cx, feet - 25 - lift, 8, 6, u.Body);
        p.Line(cx - 9, feet - 3, cx + 9, feet - 3, Shade(u.Body, 0.7), 1.2);
    } else {
        p.Ellipse(cx, feet - 20 - lift, 8.5, 10, u.Body);
        p.Line(cx - 8, feet - 15 - lift, cx + 8, feet - 15 - lift, Shade(u.Body, 0.5), 1.6);
        if (u.Cape) p.Line(cx - 6, feet - 28 - lift, cx + 6, feet - 28 - lift, u.Detail, 2);
    }
    if (u.Cape && f.away())
        p.Poly({{cx - 7.5, feet - 29 - lift}, {cx + 7.5, feet - 29 - lift}, {cx + 9.5, feet - 5}, {cx - 9.5, feet - 5}}, u.Cape);
    // A healer's green cross, on the breast or the back.
    if (u.Weapon == TWeapon::HealerStaff) {
        const double x = cx + f.fx * 2, y = feet - 23 - lift;
        p.Line(x, y - 3.5, x, y + 3.5, 0x30A040, 2.2);
        p.Line(x - 3.5, y, x + 3.5, y, 0x30A040, 2.2);
    }
    // Arms: the weapon hand and the other one.
    const double hx = cx + f.fx * 9 + f.fy * 6, hy = feet - 22 - lift;
    const uint32_t sleeve = bones ? kBone : Shade(u.Body, 0.85);
    const double arm = bones ? 1.4 : 2.8;
    // The arm starts from the shoulder on the hand's side, so it doesn't cross the chest; the
    // other arm takes the opposite shoulder and hangs down. With a shield that second arm is left
    // out.
    p.Line(cx + (hx > cx ? 6 : -6), feet - 27 - lift, hx, hy, sleeve, arm);
    if (u.Weapon != TWeapon::SwordAndShield) p.Line(cx - (hx > cx ? 6 : -6), feet - 27 - lift, cx - (hx > cx ? 7.5 : -7.5), feet - 17 - lift, sleeve, arm);
    DrawHead(p, u, f, cx + f.fx * 0.5, feet - 34 - lift);
    if (!f.away()) {
        DrawShield(p, u, f, lift);
        DrawWeapon(p, u, pose, f, frame, lift);
    }
}

void DrawFigure(const TPen& p, const TUnitLook& u, int pose, int dir, int frame) {
    // Pose 1 is the fall, 2 walking, 3 the strike and 4 casting. Pose 0 stands still and looks the
    // same in every frame. A wolf has no casting pose and simply stands in pose 4.
    if (pose == 1) {
        DrawFallen(p, u, frame);
        return;
    }
    const TFacing f = Facing(dir);
    if (u.Shape == TBody::Wolf) DrawWolf(p, u, pose, f, frame);
    else DrawPerson(p, u, pose, f, frame);
}

// Every k x k block averaged into one pixel, its colour weighted by alpha.
TCanvas Reduce(const TCanvas& big, int k) {
    // Whole-number division: rows and columns beyond a multiple of k are dropped.
    TCanvas c(big.Width() / k, big.Height() / k);
    for (int y = 0; y < c.Height(); ++y)
        for (int x = 0; x < c.Width(); ++x) {
            double sum[4] = {0, 0, 0, 0};
            for (int sy = 0; sy < k; ++sy)
                for (int sx = 0; sx < k; ++sx) {
                    const uint32_t px = big.Get(x * k + sx, y * k + sy);
                    const double a = (px >> 24) / 255.0;
                    sum[0] += a;
                    // Without the weight, empty pixels would pull the edges towards black. With 3
                    // opaque red pixels of 9, the result stays pure red with alpha 85, not a dark
                    // red.
                    for (int ch = 0; ch < 3; ++ch) sum[ch + 1] += a * ((px >> (16 - 8 * ch)) & 0xFF);
                }
            // An empty block keeps the new canvas's own pixel, and the division by the summed
            // alpha below never meets zero.
            if (sum[0] <= 0) continue;
            uint32_t rgb = 0;
            for (int ch = 0; ch < 3; ++ch) rgb |= uint32_t(std::lround(sum[ch + 1] / sum[0])) << (16 - 8 * ch);
            c.Set(x, y, Argb(rgb, uint32_t(std::lround(255.0 * sum[0] / (k * k)))));
        }
    return c;
}

// The figure made solid (its pixels are shown or keyed) and ringed with a
// pixel of dark ink, so that it stands out from any ground.
void Solidify(TCanvas& c) {
    // The neighbours are tested in this separate copy because c is being changed: read from c,
    // fresh outline pixels would count as figure and the ring would spread right and down. The
    // limit of 128 keeps a pixel at least half covered: 5 of 9 gives 142 and stays, 4 of 9 gives
    // 113 and goes, 2 of 4 rounds to 128 and stays.
    TCanvas solid(c.Width(), c.Height());
    for (int y = 0; y < c.Height(); ++y)
        for (int x = 0; x < c.Width(); ++x)
            if ((c.Get(x, y) >> 24) >= 128) solid.Set(x, y, Argb(c.Get(x, y)));
    for (int y = 0; y < c.Height(); ++y)
        for (int x = 0; x < c.Width(); ++x) {
            if ((solid.Get(x, y) >> 24) != 0) continue;
            // At the border this asks for pixels at -1 or at the width or height, so Get must
            // accept them. Diagonal neighbours don't count, which keeps the ring thin at corners.
            const bool edge = (solid.Get(x - 1, y) >> 24) || (solid.Get(x + 1, y) >> 24) || (solid.Get(x, y - 1) >> 24) ||
                              (solid.Get(x, y + 1) >> 24);
            // Faint pixels that don't touch the figure are wiped here, so no half-transparent ones
            // remain.
            c.Set(x, y, edge ? Argb(kOutline) : 0);
        }
    for (int y = 0; y < c.Height(); ++y)
        for (int x = 0; x < c.Width(); ++x)
            if ((solid.Get(x, y) >> 24) != 0) c.Set(x, y, solid.Get(x, y));
}

// The standing figure's best side: a person faces the viewer, a wolf shows its flank.
int ShowingDirection(const TUnitLook& u) { return u.Shape == TBody::Wolf ? 1 : 0; }

}  // namespace

// The list is built on the first call and lives until the program ends, so references into it stay
// good.
const std::vector<TUnitLook>& SampleUnitLooks() {
    static const std::vector<TUnitLook> looks = {
        {100, "Militia", 0x8A6A3A, 0x6A4A2A, TBody::Person, THeadgear::Cap, TWeapon::Spear},
        {200, "Swordsman", 0x3A5AAA, 0xA07A3A, TBody::Person, THeadgear::Helmet, TWeapon::SwordAndShield},
        {300, "Archer", 0x4A8A3A, 0x2E5A26, TBody::Person, THeadgear::Hood, TWeapon::Bow},
        {400, "Healer", 0xEAE6D6, 0x8A6A3A, TBody::Robed, THeadgear::None, TWeapon::HealerStaff},
        {500, "Battlemage", 0xA02A2A, 0x7A1A1A, TBody::Robed, THeadgear::PointedHat, TWeapon::FireStaff},
        {600, "Wolf", 0x8A8A90, 0xD8D8D0, TBody::Wolf, THeadgear::None, TWeapon::None},
        {700, "Skeleton", 0xE8E0C8, 0x5A4A3A, TBody::Bones, THeadgear::None, TWeapon::RustySword},
        {800, "Aldric", 0xC8A030, 0x2A4AB0, TBody::Person, THeadgear::PlumedHelm, TWeapon::SwordAndShield, 0x2A3A8A},
        {900, "Morwen", 0x5A2A7A, 0x3A1A4A, TBody::Robed, THeadgear::Circlet, TWeapon::WardenStaff},
    };
    return looks;
}

TCanvas FigureFrame(const TUnitLook& u, int pose, int dir, int frame) {
    constexpr int k = 3;
    TCanvas big(kFigureWidth * k, kFigureHeight * k);
    // The scale equals k and the origin is the frame's foot point times k, so after Reduce one
    // unit of the drawing is one pixel and the feet stand at (24, 48) in each frame.
    DrawFigure(TPen{big, double(k), 24.0 * k, 48.0 * k}, u, pose, dir, frame);
    TCanvas c = Reduce(big, k);
    Solidify(c);
    return c;
}

TCanvas UnitPortrait(const TUnitLook& u) {
    constexpr int k = 3, size = 72;
    // Creatures of the wild and the dead stand before the woods and the crypt.
    const uint32_t back = u.Shape == TBody::Bones ? 0x3A4236 : u.Shape == TBody::Wolf ? 0x3A6A34 : u.Body;
    TCanvas big(size * k, size * k);
    big.VerticalGradient(0, 0, size * k, size * k, Shade(Argb(back), 0.55), Shade(Argb(back), 0.22));
    // The head near the top, the shoulders filling the bottom; a wolf's
    // head, in profile, in the middle.
    TCanvas figure(size * k, size * k);
    if (u.Shape == TBody::Wolf) {
        // The origin is worked back from where the head should be. In profile the wolf's head is
        // 12 ahead of and 20 above the foot point, so these terms cancel and it lands at (28, 38)
        // of the finished picture.
        const double s = 3.0 * k;
        DrawFigure(TPen{figure, s, 28.0 * k - 12 * s, 38.0 * k + 20 * s}, u, 0, 2, 0);
    } else {
        const double s = 2.6 * k;
        // The same for a person, whose head is 34 above the feet: it lands at (36, 31). The feet
        // fall far below the canvas, which has to cut them off.
        DrawFigure(TPen{figure, s, 36.0 * k, 31.0 * k + 34 * s}, u, 0, 0, 0);
    }
    big.Draw(figure, 0, 0);
    TCanvas c = Reduce(big, k);
    // Drawn after the reduction, so the frame is a crisp single pixel.
    c.FrameRect(0, 0, size, size, Argb(0x101010), 1);
    return c;
}

void DrawStandingFigure(TCanvas& c, const TUnitLook& u, double x, double feet, double scale) {
    constexpr int k = 2;
    // Rounded up, so a fractional scale doesn't cut off the last row or column.
    const int w = int(std::ceil(kFigureWidth * scale)), h = int(std::ceil(kFigureHeight * scale));
    TCanvas big(w * k, h * k);
    // Standing wolves use direction 1, which is drawn in profile, and others direction 0, facing
    // the viewer.
    DrawFigure(TPen{big, scale * k, 24 * scale * k, 48 * scale * k}, u, 0, ShowingDirection(u), 0);
    TCanvas figure = Reduce(big, k);
    // Run at the final size, so the outline is one pixel wide whatever the scale.
    Solidify(figure);
    // x and feet say where the foot point goes, not the corner. At scale 1.5 the foot point is
    // (36, 72) inside the figure, so for x = 100 and feet = 200 the corner is placed at (64, 128).
    c.Draw(figure, int(std::lround(x - 24 * scale)), int(std::lround(feet - 48 * scale)));
}

}  // namespace sampledata
