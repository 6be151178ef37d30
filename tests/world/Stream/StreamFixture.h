// Scenario streams for tests: the world fixture's game-wide data with a
// "scenario" archive holding the resources a header may name, and a scenario
// holding every kind of record, built with the game's own classes.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "tests/world/WorldFixture.h"
#include "world/Scenario.h"

namespace streamtest {

// Resources in the fixture's "scenario" archive.
inline constexpr const char* kPrototypeFile = "doodles.txt";  // prototypes 1 (tree) and 2 (fire)
inline constexpr const char* kDoodleSprites = "doodles.gfl";  // sprites 10 and 11
inline constexpr const char* kPictureFile = "pictures.gfl";   // portraits 700 and 701, arena 710
inline constexpr const char* kBackgroundFile = "grass.bckg";
inline constexpr const char* kTwelveCharacterName = "meadow12.bkg";  // the same background
inline constexpr int32_t kPortrait = 700;

struct StreamFixture : worldtest::WorldFixture {
    void SetUp() override;
};

std::vector<uint8_t> Save(const GameData::TScenario& scenario);
std::unique_ptr<GameData::TScenario> Load(const std::vector<uint8_t>& bytes);

// A 12 x 8 scenario naming all four resources, with three sides (side 0 on
// turn), groups (one walking), a city with garrison, other and civilian
// units, a building, a doodle, a drawing, corpses, an animation, weather
// particles, areas, conversations, objectives, a loose unit, aliases and
// every list of the stream filled.
std::unique_ptr<GameData::TScenario> RichScenario();

}  // namespace streamtest
