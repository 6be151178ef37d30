/*
 * Works out which squares a group sees and keeps the fog bytes that record it, along with the
 * small-map pixels drawn from them. ComputeSight walks square rings outward from the origin, and
 * SightStep carries a movement-like budget and the steepest angle so far from one ring to the
 * next, writing 2 into the fog where a square rises far enough. The budgets and angles live in
 * TSightWork between passes, so a pass first resets the rectangle the previous one touched. Resize
 * has to run before the first pass, because it allocates both maps. The angles come from the arc
 * tangent built here.
 */
#include "world/Sight.h"

#include <algorithm>
#include <cmath>

#include "world/GameWide.h"

namespace GameData {

namespace {

// The order of the values matters: RevealArea and ForgetArea compare them with less-than, so a
// higher number must mean better known.
constexpr uint8_t kUnknown = 0, kSeen = 1, kVisible = 2;
constexpr int32_t kNoBudget = -1;
constexpr int16_t kLowestAngle = -90;

constexpr double kPi = 3.14159265358979323846;
// Each angle as the double nearest it and the rest.
constexpr double kHalfPi = 1.5707963267948966, kHalfPiLow = 6.123233995736766e-17;
constexpr double kQuarterPi = 0.7853981633974483, kQuarterPiLow = 3.061616997868383e-17;
constexpr double kAtanHalf = 0.4636476090008061, kAtanHalfLow = 2.2698777452961687e-17;  // atan(1/2)
constexpr double kAtanThreeHalves = 0.982793723247329, kAtanThreeHalvesLow = 1.3903311031230998e-17;  // atan(3/2)

// atan t for |t| <= 7/16 from its series t - t^3/3 + t^5/5 - ...: with
// t^2 <= 0.192 the terms after the 25th are below 1e-19 of t. The terms
// after t are summed apart and added to t last, so that their rounding
// stays small beside t.
constexpr int kSeriesTerms = 25;
// Filled at compile time. Odd[k] is the size of the coefficient of t^(2k+1); the alternating signs
// come from the subtraction in AtanSeries.
struct TReciprocals {
    double Odd[kSeriesTerms + 1];  // 1 / (2k + 1)
    constexpr TReciprocals() : Odd() {
        for (int k = 0; k <= kSeriesTerms; ++k) Odd[k] = 1.0 / double(2 * k + 1);
    }
};
constexpr TReciprocals kReciprocals;

double AtanSeries(double t) {
    const double t2 = t * t;
    double sum = kReciprocals.Odd[kSeriesTerms];
    // Horner's scheme from the smallest term up. It stops at k = 1 because the leading t is added
    // separately in the return.
    for (int k = kSeriesTerms - 1; k >= 1; --k) sum = kReciprocals.Odd[k] - t2 * sum;
    return t - t * (t2 * sum);
}

// atan(y / x) for y >= 0, x > 0: the series about 0, 1/2, 1 or 3/2, or
// pi/2 - atan(x / y), so that every reduced argument stays within 7/16. The
// reduced arguments are formed from y and x (exact for the whole numbers
// sight uses) with one rounding, and the base angles carry their rest.
double AtanNonNegative(double y, double x) {
    const double q = y / x;
    // The quotient only picks the branch. For y = x it is 1, so the pi/4 branch gets a reduced
    // argument of 0 and returns pi/4; for y = 3, x = 1 the last branch takes pi/2 - atan(1/3).
    if (q < 7.0 / 16.0) return AtanSeries(q);
    if (q < 11.0 / 16.0) return kAtanHalf + (kAtanHalfLow + AtanSeries((2.0 * y - x) / (2.0 * x + y)));
    if (q < 19.0 / 16.0) return kQuarterPi + (kQuarterPiLow + AtanSeries((y - x) / (y + x)));
    if (q < 39.0 / 16.0)
        return kAtanThreeHalves + (kAtanThreeHalvesLow + AtanSeries((2.0 * y - 3.0 * x) / (2.0 * x + 3.0 * y)));
    return kHalfPi + (kHalfPiLow - AtanSeries(x / y));
}

}  // namespace

// Solves the first quadrant with absolute values, then mirrors: (-1, -1) gives pi/4, then 3pi/4
// for the negative x, then -3pi/4 for the negative y. A zero x is handled apart so that nothing is
// divided by it.
double SightArcTangent(double y, double x) {
    const double ax = std::fabs(x), ay = std::fabs(y);
    double r;
    if (ax == 0)
        r = ay == 0 ? 0.0 : kHalfPi;
    else
        r = AtanNonNegative(ay, ax);
    if (x < 0) r = kPi - r;
    return y < 0 ? -r : r;
}

TSightRules TSightRules::FromGameWide() {
    TSightRules rules;
    rules.AngleTolerance = GameRule(Data2::SightAngleTolerance);
    rules.EyeHeight = GameRule(Data2::SightEyeHeight);
    rules.DistanceScale = GameRule(Data2::SightDistanceScale);
    return rules;
}

// ---- fog bytes ---------------------------------------------------------------

void TFogGrid::DimVisible() {
    const size_t n = size_t(Width) * size_t(Height);
    for (size_t i = 0; i < n; ++i)
        if (Bytes[i] == kVisible) Bytes[i] = kSeen;
}

void TFogGrid::RevealArea(const TArea& area, uint8_t level) {
    // The fallback 255 is below no level, so squares off the map are passed over; the other area
    // loops choose their fallbacks to the same end.
    for (const TField& f : area.Fields)
        if (Get(f.X, f.Y, 255) < level) Set(f.X, f.Y, level);
}

void TFogGrid::ForgetArea(const TArea& area) {
    for (const TField& f : area.Fields)
        if (Get(f.X, f.Y, kVisible) < kVisible) Set(f.X, f.Y, kUnknown);
}

bool TFogGrid::AnyVisible(const TArea& area) const {
    for (const TField& f : area.Fields)
        if (Get(f.X, f.Y, kUnknown) == kVisible) return true;
    return false;
}

bool TFogGrid::AllSeen(const TArea& area) const {
    for (const TField& f : area.Fields)
        if (Get(f.X, f.Y, kSeen) == kUnknown) return false;
    return true;
}

// Builds two 9-bit masks row by row, bit advancing with dx. If only the centre is visible, bit 4
// gives 16 and tile 10 + 16 = 26.
void TFogGrid::GetEdgeTiles(int32_t x, int32_t y, int32_t& visibleTile, int32_t& seenTile) const {
    int32_t visible = 0, seen = 0, bit = 0;
    for (int32_t dy = -1; dy <= 1; ++dy)
        for (int32_t dx = -1; dx <= 1; ++dx, ++bit) {
            const uint8_t state = Get(x + dx, y + dy, kUnknown);
            if (state == kVisible) visible |= 1 << bit;
            if (state != kUnknown) seen |= 1 << bit;
        }
    visibleTile = visible == 0x1FF ? -1 : kFirstVisibleEdgeTile + visible;
    seenTile = kFirstSeenEdgeTile + seen;
}

void TFogGrid::FillMinimap(uint32_t* pixels) const {
    const size_t n = size_t(Width) * size_t(Height);
    for (size_t i = 0; i < n; ++i)
        pixels[i] = Bytes[i] == kVisible ? 0x00000000u : Bytes[i] == kSeen ? 0x80000000u : 0xFF000000u;
}

TMinimapSize FitMinimap(int32_t squaresAcross, int32_t squaresDown) {
    if (squaresAcross <= 0 || squaresDown <= 0) return {};
    // The factor 40 cancels out of the ratio. A 128 x 64 map gives 137 x 68; a 64 x 64 map would
    // be 137 high, so it becomes 110 x 110.
    const int64_t mapW = int64_t(squaresAcross) * 40, mapH = int64_t(squaresDown) * 40;
    int64_t w = kMinimapBoxWidth, h = mapH * kMinimapBoxWidth / mapW;
    if (h > kMinimapBoxHeight) {
        h = kMinimapBoxHeight;
        w = mapW * kMinimapBoxHeight / mapH;
    }
    return {int32_t(w), int32_t(h)};
}

uint32_t MinimapOwnerColour(uint8_t colourIndex) {
    static constexpr uint32_t kColours[5] = {0xFF505050u, 0xFF0000FFu, 0xFFFF0000u, 0xFF00FF00u, 0xFFFFFF00u};
    return kColours[colourIndex <= 4 ? colourIndex : 0];
}

void MarkMinimapGroup(uint32_t* pixels, int32_t width, int32_t height, int32_t x, int32_t y, uint32_t colour) {
    auto put = [&](int32_t px, int32_t py, uint32_t c) {
        if (px >= 0 && py >= 0 && px < width && py < height) pixels[size_t(py) * size_t(width) + size_t(px)] = c;
    };
    // A group off the map is dropped whole; otherwise one just past the edge would still mark its
    // neighbour on the map.
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    const uint32_t clear = colour & 0x00FFFFFFu;
    put(x - 1, y, clear);
    put(x + 1, y, clear);
    put(x, y - 1, clear);
    put(x, y + 1, clear);
    put(x, y, colour);
}

// ---- line of sight -------------------------------------------------------------

void TSightWork::Resize(int32_t width, int32_t height) {
    width_ = std::max(0, width);
    height_ = std::max(0, height);
    touched_ = TTouched{};
    budgets_.assign(size_t(width_) * size_t(height_), kNoBudget);
    angles_.assign(size_t(width_) * size_t(height_), kLowestAngle);
}

int32_t TSightWork::Budget(int32_t x, int32_t y) const {
    return x >= 0 && y >= 0 && x < width_ && y < height_ ? budgets_[Index(x, y)] : kNoBudget;
}

int32_t TSightWork::Angle(int32_t x, int32_t y) const {
    return x >= 0 && y >= 0 && x < width_ && y < height_ ? angles_[Index(x, y)] : kLowestAngle;
}

// An untouched rectangle has Left above Right and Top above Bottom, and clamping keeps it so; the
// loops then do nothing.
void TSightWork::ResetRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, width_ - 1);
    bottom = std::min(bottom, height_ - 1);
    for (int32_t y = top; y <= bottom; ++y)
        for (int32_t x = left; x <= right; ++x) {
            budgets_[Index(x, y)] = kNoBudget;
            angles_[Index(x, y)] = kLowestAngle;
        }
}

bool TSightWork::SightStep(const int16_t* heights, TFogGrid fog, TSightSquare a, const TSightSquare* b,
                           TSightSquare origin, TSightSquare t, const TSightRules& rules) {
    auto inside = [&](TSightSquare s) { return s.X >= 0 && s.Y >= 0 && s.X < width_ && s.Y < height_; };
    if (!inside(t) || !inside(a) || (b && !inside(*b))) return false;
    auto height = [&](TSightSquare s) { return int32_t(heights[Index(s.X, s.Y)]); };

    const int64_t dx = int64_t(origin.X) - t.X, dy = int64_t(origin.Y) - t.Y;
    // Ten times the distance in squares, times the scale: offsets 3 and 4 give 50 at scale 1. With
    // a height difference of 200 and an eye height of 5, g is 15 and the angle atan(15 / 50)
    // truncates to 16 degrees.
    const double d = std::trunc(std::sqrt(double(100 * (dx * dx + dy * dy))) * double(rules.DistanceScale));
    const int32_t g = (height(t) - height(origin)) / 10 - rules.EyeHeight;
    const int32_t angle = int32_t(std::trunc(SightArcTangent(double(g), d) * 180.0 / kPi));

    auto through = [&](TSightSquare from) {
        int64_t budget = budgets_[Index(from.X, from.Y)];
        // A straight step costs 6 and a diagonal one 9, with 2 more uphill and 2 less downhill.
        // Each step thus costs at least 4, so an unreached neighbour's -1 can't turn into a usable
        // budget.
        budget -= (from.X == t.X || from.Y == t.Y) ? 6 : 9;
        if (height(from) < height(t)) budget -= 2;
        if (height(from) > height(t)) budget += 2;
        return budget;
    };
    int32_t previous = angles_[Index(a.X, a.Y)];
    const int64_t budgetA = through(a);
    int64_t budgetB = -1;
    if (b) {
        // Of two neighbours the lower angle counts, while the larger budget is taken below; the
        // two may come from different squares.
        previous = std::min(previous, int32_t(angles_[Index(b->X, b->Y)]));
        budgetB = through(*b);
    }
    const int64_t budget = std::max(budgetA, budgetB);
    // Zero still counts as reached. Returning before the writes leaves the square at -1, which
    // stops lines through it in the next ring.
    if (budget < 0) return false;

    touched_.Add(t);
    budgets_[Index(t.X, t.Y)] = int32_t(std::min<int64_t>(budget, INT32_MAX));
    // Keeps the steepest angle so far, so a ridge goes on hiding what lies behind it. With 16
    // stored and a tolerance of 3, a square at 10 degrees stays hidden but still passes its budget
    // on.
    angles_[Index(t.X, t.Y)] = int16_t(std::max(angle, previous));
    if (int64_t(angle) >= int64_t(previous) - rules.AngleTolerance) fog.Set(t.X, t.Y, kVisible);
    return true;
}

void TSightWork::ComputeSight(const int16_t* heights, TFogGrid fog, TSightSquare origin, int32_t sight,
                              const TSightRules& rules) {
    // Back to no budget and the lowest angle where the last pass wrote.
    ResetRect(touched_.Left, touched_.Top, touched_.Right, touched_.Bottom);
    // Cleared only after the reset above has used it, and before the early return, so an origin
    // off the map leaves clean work maps.
    touched_ = TTouched{};
    const int32_t ox = origin.X, oy = origin.Y;
    if (ox < 0 || oy < 0 || ox >= width_ || oy >= height_) return;
    fog.Set(ox, oy, kVisible);
    // Kept in 32 bits: the largest sight a unit can hold gives far less than
    // 2^31; a larger one only walks until the map ends.
    touched_.Add(origin);
    // Sight 4 gives 21: three straight steps on level ground leave 15, 9 and 3, and the fourth
    // fails. The origin's angle stays at -90 for the first ring to compare with.
    budgets_[Index(ox, oy)] = int32_t(std::clamp<int64_t>(int64_t(sight) * 6 - 3, INT32_MIN, INT32_MAX));

    auto sign = [](int32_t v) { return (v > 0) - (v < 0); };
    int32_t ring = 1;
    for (;; ++ring) {
        // Squares of the ring off the map fail their step, so only the part
        // on the map is walked.
        const int32_t left = std::max(ox - ring, 0), right = std::min(ox + ring, width_ - 1);
        const int32_t top = std::max(oy - ring, 0), bottom = std::min(oy + ring, height_ - 1);
        bool any = false;
        for (int32_t y = top; y <= bottom; ++y) {
            const int32_t dy = y - oy;
            const bool rowOnRing = dy == ring || dy == -ring;
            // Inner rows of the ring hold only its two side squares.
            const int32_t stride = rowOnRing ? 1 : 2 * ring;
            // Inner rows start at the unclamped left side, even off the map, so that one stride
            // lands on the right side: with ox = 1 and ring 3, x is -2 (skipped), then 4.
            for (int32_t x = rowOnRing ? left : ox - ring; x <= right; x += stride) {
                if (x < 0) continue;
                const int32_t dx = x - ox;
                const TSightSquare t{x, y};
                // Both inner neighbours lie on the previous ring, which is already finished, so
                // the order within a ring doesn't matter. On an axis one sign is 0 and A is the
                // straight neighbour.
                const TSightSquare a{x - sign(dx), y - sign(dy)};
                const bool corner = (dx == ring || dx == -ring) && rowOnRing;
                const bool axis = dx == 0 || dy == 0;
                if (corner || axis) {
                    any |= SightStep(heights, fog, a, nullptr, origin, t, rules);
                } else {
                    // B lies straight inward from the ring's side: for offset (3, 1) in ring 3, A
                    // is at (2, 0) and B at (2, 1).
                    const TSightSquare b = rowOnRing ? TSightSquare{x, y - sign(dy)} : TSightSquare{x - sign(dx), y};
                    any |= SightStep(heights, fog, a, &b, origin, t, rules);
                }
            }
        }
        // The next ring draws its budgets from this one alone, so once no square succeeds none
        // further out can. A ring wholly off the map ends the walk too.
        if (!any) break;
    }
    // These become visible whatever their height or budget; the work maps are left as the walk
    // made them.
    for (int32_t dy = -1; dy <= 1; ++dy)
        for (int32_t dx = -1; dx <= 1; ++dx) fog.Set(ox + dx, oy + dy, kVisible);
}

}  // namespace GameData
