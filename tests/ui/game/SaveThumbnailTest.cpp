// The save's picture of the screen: the back buffer reduced by pixel
// centres, also when taken off the main thread (so this program runs with
// the threaded tests), and black without its surface.
#include <gtest/gtest.h>

#include <thread>

#include "tests/ui/game/CampaignFixture.h"
#include "ui/frontend/FrontEnd.h"

namespace {

using namespace gametest;

struct Saves : CampaignFixture {
    void SetUp() override {
        CampaignFixture::SetUp();
        game().LoadScenario("m1.scn", 1);
    }
};

TEST_F(Saves, TheThumbnailIsTheBackBufferReducedByPixelCentres) {
    TDDSurfaceDesc d;
    ASSERT_EQ(Back()->Lock(nullptr, d, DDLOCK_WAIT), DD_OK);
    auto colour = [](int x, int y) { return uint16_t(x * 37 + y * 1009); };
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 800; ++x)
            reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(d.surface) + int64_t(y) * d.pitch)[x] = colour(x, y);
    Back()->Unlock(nullptr);
    Main::MainMenu->CaptureThumbnail();
    const GameData::TThumbnail& picture = Main::MainMenu->Thumbnail();
    int wrong = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 130; ++x)
            if (picture[size_t(y * 130 + x)] != colour((2 * x + 1) * 800 / 260, (2 * y + 1) * 600 / 200)) ++wrong;
    EXPECT_EQ(wrong, 0);
    // The save carries it; a capture off the main thread keeps it.
    std::thread([] { Main::MainMenu->CaptureThumbnail(); }).join();
    EXPECT_EQ(Main::MainMenu->Thumbnail(), picture);
    game().SaveGame("slot.sav", false, false);
    EXPECT_EQ(ReadHeader("slot.sav").Thumbnail, picture);
    // Without its surface the capture is black.
    Main::MainMenu->ReleaseSurfaces();
    Main::MainMenu->CaptureThumbnail();
    EXPECT_EQ(Main::MainMenu->Thumbnail(), GameData::TThumbnail{});
}

}  // namespace
