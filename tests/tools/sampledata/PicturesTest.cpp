// The computed pictures and sounds of the sample data: fog edge tiles follow
// their masks, sprite lists keep their IDs, sounds are deterministic.
#include <gtest/gtest.h>

#include "tools/kit/GfxWriter.h"
#include "tools/sampledata/Pictures.h"
#include "tools/sampledata/Sounds.h"
#include "tools/sampledata/SpriteFile.h"

namespace sampledata {
namespace {

uint32_t AlphaAt(const TCanvas& c, int x, int y) { return c.Get(x, y) >> 24; }

TEST(FogEdgeTile, DarknessGrowsTowardTheSquaresWithoutTheirBit) {
    const int kAll = 0x1FF, kCentre = 1 << 4;
    const int kLeftColumn = (1 << 0) | (1 << 3) | (1 << 6), kTopRow = 0x7;
    struct Case {
        int mask;
        int x, y;
        uint32_t minAlpha, maxAlpha;
    } cases[] = {
        {kAll, 0, 0, 0, 0},                            // everything seen: nothing drawn
        {kAll, 20, 20, 0, 0},
        {0, 20, 20, 255, 255},                         // nothing seen: full darkness everywhere
        {kCentre, 20, 20, 0, 8},                       // only the square itself: clear in its middle
        {kCentre, 0, 0, 150, 210},                     // and dark toward its corners
        {kAll & ~kLeftColumn, 0, 20, 110, 145},        // left column unseen: half dark at the left edge
        {kAll & ~kLeftColumn, 39, 20, 0, 0},           // clear at the right edge
        {kAll & ~kTopRow, 20, 0, 110, 145},            // top row unseen: the top edge
        {kAll & ~kTopRow, 20, 39, 0, 0},
        {kAll & ~1, 0, 0, 50, 80},                     // one corner square unseen: only that corner
        {kAll & ~1, 39, 39, 0, 0},
    };
    for (const Case& c : cases) {
        TCanvas tile = FogEdgeTile(c.mask, 1.0);
        ASSERT_EQ(tile.Width(), 40);
        ASSERT_EQ(tile.Height(), 40);
        uint32_t a = AlphaAt(tile, c.x, c.y);
        EXPECT_GE(a, c.minAlpha) << "mask " << c.mask << " at " << c.x << "," << c.y;
        EXPECT_LE(a, c.maxAlpha) << "mask " << c.mask << " at " << c.x << "," << c.y;
        EXPECT_EQ(tile.Get(c.x, c.y) & 0xFFFFFF, 0u);  // always black
    }
    // The first set shades to half darkness only.
    EXPECT_EQ(AlphaAt(FogEdgeTile(0, 0.5), 20, 20), 128u);
}

TEST(FogEdgeTile, NeighbouringTilesMeetWithoutASeam) {
    // Two squares side by side whose masks describe the same 4 x 3 squares:
    // the right column of the left tile matches the left column of the right one.
    const int visible[3][4] = {{1, 0, 1, 1}, {0, 1, 1, 0}, {1, 1, 0, 0}};
    auto maskAt = [&](int col) {
        int m = 0;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) m |= visible[r][col + c] << (r * 3 + c);
        return m;
    };
    TCanvas left = FogEdgeTile(maskAt(0), 1.0), right = FogEdgeTile(maskAt(1), 1.0);
    for (int y = 0; y < 40; ++y) EXPECT_NEAR(int(AlphaAt(left, 39, y)), int(AlphaAt(right, 0, y)), 8) << y;
}

TEST(SpriteListEncoding, KeepsEveryIdAndRefusesDuplicates) {
    TPicture a, b;
    a.Id = 7;
    a.Frames.push_back(TCanvas(3, 2, Argb(0xFF0000)));
    b.Id = 3;
    b.Alpha = true;
    b.Frames.push_back(TCanvas(2, 2, Argb(0x000000, 0x80)));
    std::vector<uint8_t> list = EncodeSpriteList(9, {a, b});
    ASSERT_GE(list.size(), 12u + 2 * 20u);
    EXPECT_EQ(list[0], 9);
    EXPECT_EQ(std::string(list.begin() + 4, list.begin() + 8), "GFXL");
    EXPECT_EQ(list[12], 3);       // index in ID order
    EXPECT_EQ(list[12 + 20], 7);
    EXPECT_THROW(EncodeSpriteList(9, {a, a}), std::exception);
}

TEST(SampleSprites, EverySlotIsFilledOnceWithItsId) {
    TPainters painters("/usr/share/fonts/truetype/dejavu/");
    std::vector<TPicture> global = GlobalSprites(painters);
    ASSERT_EQ(global.size(), size_t(kGlobalSlots));
    for (int slot = 0; slot < kGlobalSlots; ++slot) {
        EXPECT_EQ(global[size_t(slot)].Id, slot + 1);
        EXPECT_FALSE(global[size_t(slot)].Frames.empty());
    }
    // The fog tiles are alpha pictures, the named slots are not placeholders.
    EXPECT_TRUE(global[10].Alpha);
    EXPECT_TRUE(global[1033].Alpha);
    EXPECT_EQ(global[1111].Width(), 3 * kBadgeCell);
    EXPECT_EQ(global[1111].Height(), 5 * kBadgeCell);
    std::vector<TPicture> startup = StartupSprites(painters);
    ASSERT_EQ(startup.size(), size_t(kStartupSlots));
    EXPECT_EQ(startup[24].Width(), 800);
    EXPECT_EQ(startup[24].Height(), 600);
}

// The fight window draws the attackers' portrait mirrored: a side's crest
// reads the same both ways (no text in it), and each charge is its own.
TEST(SideCrest, IsItsOwnMirrorAndDiffersByCharge) {
    std::vector<TCanvas> crests;
    for (int charge = 0; charge < 4; ++charge) {
        const TCanvas c = SideCrest(Argb(0x3A8A3A), charge);
        ASSERT_EQ(c.Width(), 72);
        ASSERT_EQ(c.Height(), 72);
        int asymmetric = 0;
        for (int y = 0; y < 72; ++y)
            for (int x = 0; x < 36; ++x) asymmetric += c.Get(x, y) != c.Get(71 - x, y);
        EXPECT_EQ(asymmetric, 0) << "charge " << charge;
        for (const TCanvas& other : crests) EXPECT_NE(other.Pixels(), c.Pixels()) << "charge " << charge;
        crests.push_back(c);
    }
    // The field colour shows: two sides with one charge still differ.
    EXPECT_NE(SideCrest(Argb(0x2A5AA8), 1).Pixels(), SideCrest(Argb(0xA83A3A), 1).Pixels());
}

TEST(SampleSounds, AreTheSameOnEveryBuild) {
    std::vector<TSynthSound> first = EffectSounds(), second = EffectSounds();
    ASSERT_EQ(first.size(), second.size());
    for (size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(first[i].Sound.Data, second[i].Sound.Data) << first[i].Id;
        EXPECT_GT(first[i].Sound.Frames(), 0);
    }
    for (int id = 1; id <= 19; ++id) {
        bool found = false;
        for (const TSynthSound& s : first) found = found || s.Id == id;
        EXPECT_TRUE(found) << "effect " << id;
    }
}

}  // namespace
}  // namespace sampledata
