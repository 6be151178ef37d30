// Placing a new unit on the map: the nearest square that can take it, or the
// first square of an area that can.
#include <algorithm>

#include "world/Group.h"
#include "world/Scenario.h"

namespace GameData {

// Finds a square for a new unit and passes that square's pixel centre to PlaceUnitAt, which does
// the insertion. Both searches accept a square when IsPlacementSquare and CanPlaceUnitAt agree.
// The area search takes the first fitting field in list order and otherwise falls back to the ring
// search around the area's last field. A square that is taken still counts when the unit may join
// a group there: same owner, a free slot and no second hero.
bool TScenario::CanPlaceUnitAt(const TUnit& unit, uint8_t playerIndex, bool join, int32_t x, int32_t y) const {
    const int32_t hit = HitTestSquare(x, y);
    if (hit < 0 || IsSquareFree(x, y)) return true;
    const auto* group = dynamic_cast<const TGroup*>(MapObjects[hit]);
    if (!join || !group) return false;
    return group->GetUnitCount() < kGroupSlots && group->Owner == playerIndex && !(group->HasHero() && unit.Hero);
}

bool TScenario::IsPlacementSquare(int32_t x, int32_t y) const {
    return IsSquareOnMap(x, y) && RuntimeMoveCosts[size_t(SquareIndex(x, y))] != 255;
}

void TScenario::PlaceUnitNear(uint8_t playerIndex, int32_t cx, int32_t cy, TUnit* unit, bool join, bool registerUnit,
                              bool newId, bool tellAI) {
    int32_t bestX = 1000, bestY = 1000;
    int64_t best = -1;
    const int32_t rings = std::max<int32_t>(Width, Height);
    // The search ends with the first ring that has a fit, and inside it the smallest squared
    // distance wins. At r = 1 a side square has d = 1 and beats a corner with d = 2; on a tie the
    // earlier square in row order stays.
    for (int32_t r = 0; best < 0 && r < rings; ++r)
        for (int64_t y = int64_t(cy) - r; y <= int64_t(cy) + r; ++y)
            for (int64_t x = int64_t(cx) - r; x <= int64_t(cx) + r; ++x) {
                // Smaller values of r have covered the inside, so just the ring's border is
                // tested.
                if (y != cy - r && y != cy + r && x != cx - r && x != cx + r) continue;
                if (x < 0 || y < 0 || x >= Width || y >= Height) continue;
                if (!IsPlacementSquare(int32_t(x), int32_t(y))) continue;
                if (!CanPlaceUnitAt(*unit, playerIndex, join, int32_t(x), int32_t(y))) continue;
                const int64_t d = (x - cx) * (x - cx) + (y - cy) * (y - cy);
                if (best < 0 || d < best) {
                    best = d;
                    bestX = int32_t(x);
                    bestY = int32_t(y);
                }
            }
    if (best < 0) throw Exception("There is no place for new unit in scenario!");
    PlaceUnitAt(unit, bestX * kSquareSize + kSquareSize / 2, bestY * kSquareSize + kSquareSize / 2, playerIndex,
                registerUnit, newId, tellAI);
}

void TScenario::PlaceUnitInArea(TUnit* unit, uint8_t playerIndex, bool join, bool registerUnit, bool newId,
                                bool tellAI, const TArea& area) {
    // Squares off the map or impassable never take a unit, here as around
    // the area.
    for (const TField& f : area.Fields)
        if (IsPlacementSquare(f.X, f.Y) && CanPlaceUnitAt(*unit, playerIndex, join, f.X, f.Y)) {
            PlaceUnitAt(unit, f.X * kSquareSize + kSquareSize / 2, f.Y * kSquareSize + kSquareSize / 2, playerIndex,
                        registerUnit, newId, tellAI);
            return;
        }
    // An area without fields starts the ring search at square 0, 0.
    const int32_t n = area.Fields.Count();
    const int32_t x = n > 0 ? area.Fields[n - 1].X : 0, y = n > 0 ? area.Fields[n - 1].Y : 0;
    PlaceUnitNear(playerIndex, x, y, unit, join, registerUnit, newId, tellAI);
}

}  // namespace GameData
