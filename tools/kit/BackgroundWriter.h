// Writer of the scenario background picture ("BCKG"): a picture cut into
// 16-bit 160 x 160 "GFX " tiles, row by row.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/kit/GfxWriter.h"

namespace kit {

// The whole record (ID, header, tiles). A picture whose sides are not
// multiples of 160 is filled out with black to whole tiles; an empty picture,
// or one of more than 32767 tiles a side, raises Exception.
std::vector<uint8_t> EncodeBackground(const TArgbImage& picture, uint32_t id);

}  // namespace kit
