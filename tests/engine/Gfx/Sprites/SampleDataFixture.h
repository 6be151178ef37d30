// The game-wide data of the sample data set, loaded over the headless
// display and freed again after each test. Tests that use it define
// OST_SAMPLE_BIN_DIR, the folder the sample data set is built into.
#pragma once

#include "engine/Data/DataPath.h"
#include "engine/Data2/Data2.h"
#include "tests/engine/Gfx/Sprites/SpriteFixture.h"

namespace sprites_test {

struct SampleDataFixture : DisplayFixture {
    void SetUp() override {
        DisplayFixture::SetUp();
        Data::InitDataPath(OST_SAMPLE_BIN_DIR);
        Data2::OpenArchives();
        Data2::CreateGlobalData();
    }
    void TearDown() override {
        Data2::FreeGlobalData();
        Data2::CloseArchives();
        DisplayFixture::TearDown();
    }
};

}  // namespace sprites_test
