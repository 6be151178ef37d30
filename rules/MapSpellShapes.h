// The squares and value patterns of the area spells, and the small pieces of
// arithmetic that the map spells' effects and the computer's estimates share.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "engine/Data2/Prototypes.h"
#include "world/MapPaths.h"
#include "world/Scenario.h"
#include "world/Wrap32.h"

namespace GameData {

// a * b / 100 in wrapping 32-bit arithmetic.
inline int32_t Percent(int32_t a, int32_t b) { return WrapDiv(WrapMul(a, b), 100); }

// Ring(a, b, c) over 5 x 5: by the larger of |dx|, |dy|.
inline int32_t Ring(int32_t dx, int32_t dy, int32_t a, int32_t b, int32_t c) {
    const int32_t m = std::max(std::abs(dx), std::abs(dy));
    return m == 0 ? a : m == 1 ? b : c;
}
// Star(a, o, d, k, e) over 5 x 5: centre, straight neighbours, diagonal
// neighbours, corners, the rest of the outer ring.
inline int32_t Star(int32_t dx, int32_t dy, int32_t a, int32_t o, int32_t d, int32_t k, int32_t e) {
    const int32_t ax = std::abs(dx), ay = std::abs(dy);
    if (ax == 0 && ay == 0) return a;
    if (ax + ay == 1) return o;
    if (ax == 1 && ay == 1) return d;
    if (ax == 2 && ay == 2) return k;
    return e;
}
// Block(a, e, k) over 3 x 3: centre, edges, corners.
inline int32_t Block(int32_t dx, int32_t dy, int32_t a, int32_t e, int32_t k) {
    if (dx == 0 && dy == 0) return a;
    return dx == 0 || dy == 0 ? e : k;
}
// The power table of the five-by-five blast of spell 19.
inline int32_t S19(int32_t dx, int32_t dy) { return Ring(dx, dy, 8, 5, 2); }
// The power and resistance tables of spell 55, rows by dx from -2, columns
// by dy from -2 (the rows for dx +1 and +2 repeat those for -2 and -1).
inline int32_t S55P(int32_t dx, int32_t dy) {
    static constexpr int32_t table[5][5] = {
        {1, 2, 2, 2, 1}, {2, 3, 5, 3, 2}, {2, 5, 10, 5, 2}, {1, 2, 2, 2, 1}, {2, 3, 5, 3, 2}};
    return table[dx + 2][dy + 2];
}
inline int32_t S55R(int32_t dx, int32_t dy) {
    static constexpr int32_t table[5][5] = {
        {5, 4, 4, 4, 5}, {4, 3, 2, 3, 4}, {4, 2, 1, 2, 4}, {5, 4, 4, 4, 5}, {4, 3, 2, 3, 4}};
    return table[dx + 2][dy + 2];
}

// The half-width of an area spell's block: 2 for the 5 x 5 spells, 1 for
// the 3 x 3 ones, 0 for every other spell.
inline int32_t AreaSpellReach(int32_t spellId) {
    switch (spellId) {
        case 7: case 8: case 18: case 19: case 45: case 55: return 2;
        case 26: case 37: case 46: return 1;
        default: return 0;
    }
}

// Calls visit(dx, dy, sx, sy) for the squares of the block of that reach
// around (x, y), dy outer and dx inner, skipping squares off the map; visit
// returns false to stop. Exact for any 32-bit target square.
template <typename Visit>
void ForEachBlockSquare(const TScenario& scenario, int32_t x, int32_t y, int32_t reach, Visit&& visit) {
    for (int32_t dy = -reach; dy <= reach; ++dy)
        for (int32_t dx = -reach; dx <= reach; ++dx) {
            const int64_t sx = int64_t(x) + dx, sy = int64_t(y) + dy;
            if (sx < 0 || sy < 0 || sx >= scenario.Width || sy >= scenario.Height) continue;
            if (!visit(dx, dy, int32_t(sx), int32_t(sy))) return;
        }
}

// Calls visit(sx, sy) for the squares of the map within radius r of (x, y)
// (sqrt(dx^2 + dy^2) <= r + 0.5, tested as 4 (dx^2 + dy^2) <= (2r + 1)^2), dy
// outer and dx inner; the loops keep to the map, which visits the same
// squares in the same order. A negative radius visits none.
template <typename Visit>
void ForEachSquareInRadius(const TScenario& scenario, int32_t x, int32_t y, int32_t r, Visit&& visit) {
    if (r < 0) return;
    const int64_t limit = (2 * int64_t(r) + 1) * (2 * int64_t(r) + 1);
    const int64_t top = std::max<int64_t>(-int64_t(r), -int64_t(y));
    const int64_t bottom = std::min<int64_t>(r, int64_t(scenario.Height) - 1 - y);
    const int64_t left = std::max<int64_t>(-int64_t(r), -int64_t(x));
    const int64_t right = std::min<int64_t>(r, int64_t(scenario.Width) - 1 - x);
    for (int64_t dy = top; dy <= bottom; ++dy)
        for (int64_t dx = left; dx <= right; ++dx)
            if (4 * (dx * dx + dy * dy) <= limit) visit(int32_t(x + dx), int32_t(y + dy));
}

}  // namespace GameData
