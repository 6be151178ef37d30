// The sample cities' pictures: the view of each city behind its screen and
// the merchants' portraits (scenario picture list), the merchants' rooms
// (list B).
#pragma once

#include <cstdint>
#include <vector>

#include "tools/sampledata/SpriteFile.h"

namespace sampledata {

// Scenario picture list IDs.
inline constexpr int32_t kFirstCityPicture = 20;      // 20 Highmoor, 21 Ravenholt
inline constexpr int32_t kFirstMerchantPortrait = 30;  // 30 innkeeper, 31 mage, 32 battle master, 33 herbalist
// List B IDs: 60 the inn, 61 the mage's tower, 62 the training yard, 63 the herb shop,
// 64 the chapel (a house: shown over the overview).
inline constexpr int32_t kFirstMerchantRoom = 60;

// 800 x 600 city views, then 60 x 60 round portraits.
std::vector<TPicture> CityPictures();
// 800 x 600 rooms, lighter where the page's lists and grids lie.
std::vector<TPicture> MerchantRooms();

}  // namespace sampledata
