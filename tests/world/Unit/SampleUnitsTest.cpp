// The sample data set holds what units draw: a unit of every sample
// prototype, at levels 1 and 20, acquires every sprite set it uses, and the
// after-effect frames are there.
#include <gtest/gtest.h>

#include "engine/Data2/Data2.h"
#include "tests/engine/Gfx/Sprites/SampleDataFixture.h"
#include "world/Unit.h"

namespace {

// Adds nothing to the base fixture; TEST_F takes the suite name from this type, so the derived
// name is what test reports show.
struct SampleUnits : sprites_test::SampleDataFixture {};

}  // namespace

TEST_F(SampleUnits, EveryPrototypeAtLevelsOneAndTwentyHoldsEverySet) {
    const auto& prototypes = Data2::GlobalData->UnitPrototypes;
    // Without this check an empty table would skip the loop below and let the test pass having
    // examined no unit.
    ASSERT_GT(prototypes.Count(), 0);
    for (const GameData::TUnitPrototype& prototype : prototypes)
        for (int32_t level : {1, 20}) {
            GameData::TUnit unit;
            unit.InitFromPrototype(&prototype, level);
            EXPECT_EQ(unit.Effective.LEVEL, level) << prototype.Name;
            EXPECT_FALSE(unit.IsDead()) << prototype.Name;
            // GetSprite gives null for a set that is not held, so these loads must come before the
            // sweep over all sets.
            unit.LoadMapWalkSprites();
            unit.LoadMapCastSprites();
            unit.LoadFightStandSprites();
            unit.LoadFightDeathSprites();
            unit.LoadFightWalkSprites();
            // Attack and cast sprites are acquired one direction at a time, so each direction is
            // requested here.
            for (int32_t d = 0; d < GameData::kDirections; ++d) {
                EXPECT_NE(unit.LoadFightAttackSprite(d), nullptr) << prototype.Name << " " << d;
                EXPECT_NE(unit.LoadFightCastSprite(d), nullptr) << prototype.Name << " " << d;
            }
            EXPECT_NE(unit.Portrait, nullptr) << prototype.Name;
            EXPECT_NE(unit.GetPicture(), nullptr) << prototype.Name;
            for (int32_t set = 0; set < GameData::kUnitSpriteSets; ++set) {
                // Skipped because the loads above are not expected to fill this set.
                if (set == GameData::ussUnused) continue;
                for (int32_t d = 0; d < GameData::kDirections; ++d)
                    EXPECT_NE(unit.GetSprite(set, d), nullptr) << prototype.Name << " set " << set << " " << d;
            }
        }
    // Checked once, outside the loops, because these slots belong to the shared data, not to a
    // unit.
    for (int32_t slot = 1132; slot <= 1135; ++slot) EXPECT_NE(Data2::GlobalData->Sprites[slot], nullptr) << slot;
}
