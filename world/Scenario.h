// The running scenario: the root of the game state. So far it holds what the
// map objects read: the map size with its runtime height and move-cost
// layers, the doodle prototypes and their sprite list, the view and the
// flags of a running fight and an open city screen.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Data/Containers.h"
#include "engine/Data/DataObject.h"
#include "engine/Gfx/SpriteList.h"
#include "world/DoodlePrototype.h"
#include "world/MapPaths.h"
#include "world/Unit.h"

namespace GameData {

inline constexpr int16_t kMaxMapSide = 128;  // squares

class TScenario : public Data::TDataObject {
public:
    TScenario() = default;
    ~TScenario() override = default;
    TScenario(const TScenario&) = delete;
    TScenario& operator=(const TScenario&) = delete;

    // Sets the map size (0 to 128 squares each side, else "Invalid data.")
    // and the runtime layers of that size, all zero.
    void SetMapSize(int16_t width, int16_t height);
    // Index of a square in the layers (y * width + x); the square must be on
    // the map.
    int32_t SquareIndex(int32_t x, int32_t y) const { return y * Width + x; }
    bool IsSquareOnMap(int32_t x, int32_t y) const { return x >= 0 && x < Width && y >= 0 && y < Height; }
    // The runtime layers and the group grid as movement reads them, with the
    // height thresholds of the game-wide data (without game-wide data heights
    // never matter).
    TMapLayers MapLayers() const;
    // The first prototype with that ID (linear search), or null.
    const TDoodlePrototype* FindDoodlePrototype(int32_t id) const;

    int16_t Width = 0, Height = 0;  // squares
    // The static layers with every map object's stamp applied, row by row.
    std::vector<int16_t> RuntimeHeights;
    std::vector<uint8_t> RuntimeMoveCosts;  // 255 impassable
    // Every unit of the scenario, wherever it stands (sorted by ID).
    Data::TDataList<TUnit> Units{true};
    // The group standing on each square, as the side on turn knows it.
    std::vector<TGroup*> GroupGrid;
    // The move range, the distance map and the path buffer.
    TMapPaths Paths;
    Data::TDynamicArray<TDoodlePrototype> DoodlePrototypes;
    Gfx::TSpriteList DoodleSprites;  // on demand
    // The map view: its top-left map pixel and its size.
    int32_t ViewOriginX = 0, ViewOriginY = 0;
    int32_t ViewWidth = 800, ViewHeight = 600;
    uint8_t FightInProgress = 0;  // set by the fight window while a fight runs
    uint8_t CityScreenOpen = 0;   // set while the city window shows a city
};

}  // namespace GameData
