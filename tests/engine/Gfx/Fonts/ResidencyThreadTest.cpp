// Fonts made resident on a worker thread (as the loading job does) while the
// main thread runs the device events over the same registry.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/Gfx/Font.h"
#include "tests/engine/Gfx/Fonts/FontFixture.h"

// A worker cycles eight fonts through MakeResident and ReleaseResident while this thread loops
// over the release, recreate and restore calls until the done flag is set. After the join, each
// font must report itself resident and be in the registry, and destroying the fonts must leave the
// registry empty.
TEST(FontResidency, WorkerMakesFontsResidentDuringDeviceEvents) {
    DirectDrawPtr dd;
    ASSERT_EQ(DirectDrawCreateEx(nullptr, dd), DD_OK);
    Gfx::SetFontDisplay(dd, 16);
    const kit::FontImage image = fonttest::MakeImage(4, 5);
    std::vector<std::unique_ptr<Gfx::TFont>> fonts;
    for (int i = 0; i < 8; ++i) fonts.push_back(fonttest::LoadImage(image));

    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int round = 0; round < 7; ++round)
            for (auto& f : fonts) {
                f->MakeResident(0xFFFF, 0);
                // Rounds 2 and 5 release, so round 6 leaves the fonts resident for the checks
                // after the join.
                if (round % 3 == 2) f->ReleaseResident();
            }
        done = true;
    });
    while (!done) {
        Gfx::ReleaseAllSurfaces();
        Gfx::RecreateAllSurfaces();
        Gfx::RestoreAllSurfaces();
    }
    worker.join();
    Gfx::RecreateAllSurfaces();
    for (auto& f : fonts) {
        EXPECT_TRUE(f->IsResident());
        EXPECT_TRUE(Gfx::ResidentFontRegistry.Contains(f.get()));
    }
    fonts.clear();
    EXPECT_EQ(Gfx::ResidentFontRegistry.Count(), 0);
    Gfx::SetFontDisplay(nullptr, 0);
}
