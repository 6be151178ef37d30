// Game-wide data for the world's tests: a small data set whose prototypes,
// game-rule constants and sprites are made with the data kit's writers,
// loaded over the software display.
#pragma once

#include <cstdint>
#include <map>

#include "tests/app/DataFixture.h"
#include "tests/engine/Gfx/Sprites/SpriteFixture.h"

namespace worldtest {

// Unit prototypes.
inline constexpr int32_t kKnight = 1;    // human hero, spells 1 and 2 allowed
inline constexpr int32_t kSkeleton = 2;  // undead
inline constexpr int32_t kWolf = 3;      // level 5, 50 hit points
// Spells: 1 (level 1, map), 2 (level 3, map), 30 (map), 65 (fight, neutral),
// 66 (fight, attack, level 5). Skills: 5 (timed, 3 turns), 45 (resists
// spells up to level 2).
inline constexpr int32_t kSpellIcon = 600;  // icon of spell 1 in sprite list D
// A record of sprite list D cut short: reading it fails (Invalid data.).
inline constexpr int32_t kBrokenSpellSprite = 30000;
inline constexpr int32_t kPortrait = 500, kPicture = 501;
// The sprite of set s, direction d: 1000 + 10 s + d.
inline constexpr int32_t SetSprite(int32_t set, int32_t direction) { return 1000 + 10 * set + direction; }
// Game-wide sprites 1132-1135 (the effect frames): IDs 110-113.
inline constexpr int32_t kFrameSprite = 110;

// Game-rule constants of the set.
inline constexpr int32_t kNormalMorale = 50;
inline constexpr int32_t kMoraleLossFactor = 100;
inline constexpr int32_t kKillMoraleBase = 5;
inline constexpr int32_t kKillMoraleFactor = 2;
inline constexpr int32_t kAttackActionPoints = 4;
inline constexpr int32_t kExperiencePerDamageDealt = 2;
inline constexpr int32_t kExperiencePerDamageTaken = 1;
inline constexpr int32_t kExperiencePerKill = 20;
inline constexpr int32_t kCorpseRounds = 4;

// The game-rule constants above, by index (the others 0).
std::map<int, int32_t> WorldGameRules();
fixture::TDataSet MakeWorldDataSet();

// The display, then the data set's archives and its game-wide data.
struct WorldFixture : sprites_test::DisplayFixture {
    void SetUp() override;
    void TearDown() override;
    AnsiString Folder;
};

}  // namespace worldtest
