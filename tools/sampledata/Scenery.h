// The sample scenario's scenery, drawn by code: the doodle sprite list (trees,
// a rock, a road piece, a hill and an animated camp fire; the prototypes that
// use them are data/scenario/doodles.txt) and the background pictures of maps.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/kit/GfxWriter.h"
#include "tools/sampledata/SpriteFile.h"
#include "world/Scenario.h"

namespace sampledata {

// Sprite IDs of the doodle list.
inline constexpr int32_t kOakSprite = 1;
inline constexpr int32_t kPineSprite = 2;
inline constexpr int32_t kRockSprite = 3;
inline constexpr int32_t kRoadSprite = 4;
inline constexpr int32_t kHillSprite = 5;
inline constexpr int32_t kFireSprite = 6;

std::vector<TPicture> DoodleSprites();
// The background of a scenario's map, 40 pixels a square, drawn from its
// heights and move costs: grass shaded by height, forest, roads, water,
// fords, rock and the stone of cities, blended from square to square; then
// over each city's squares a walled town, its towers under the city's flags
// and its gate toward its entrance.
kit::TArgbImage TerrainPicture(const GameData::TScenario& scenario);

}  // namespace sampledata
