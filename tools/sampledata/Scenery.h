// The sample scenario's scenery, drawn by code: the doodle sprite list (trees,
// a rock, a road piece, a hill and an animated camp fire; the prototypes that
// use them are data/scenario/doodles.txt) and the background picture.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/kit/GfxWriter.h"
#include "tools/sampledata/SpriteFile.h"

namespace sampledata {

// Sprite IDs of the doodle list.
inline constexpr int32_t kOakSprite = 1;
inline constexpr int32_t kPineSprite = 2;
inline constexpr int32_t kRockSprite = 3;
inline constexpr int32_t kRoadSprite = 4;
inline constexpr int32_t kHillSprite = 5;
inline constexpr int32_t kFireSprite = 6;

std::vector<TPicture> DoodleSprites();
// Grass with lighter and darker patches, width x height pixels.
kit::TArgbImage BackgroundPicture(int width, int height);

}  // namespace sampledata
