#include "world/Scenario.h"

namespace GameData {

void TScenario::SetMapSize(int16_t width, int16_t height) {
    Data::CheckData(width >= 0 && width <= kMaxMapSide && height >= 0 && height <= kMaxMapSide);
    const size_t squares = size_t(width) * size_t(height);
    RuntimeHeights.assign(squares, 0);
    RuntimeMoveCosts.assign(squares, 0);
    Width = width;
    Height = height;
}

const TDoodlePrototype* TScenario::FindDoodlePrototype(int32_t id) const {
    for (const TDoodlePrototype& p : DoodlePrototypes)
        if (p.ID == id) return &p;
    return nullptr;
}

}  // namespace GameData
