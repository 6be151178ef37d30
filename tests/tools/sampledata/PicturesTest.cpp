// The computed pictures and sounds of the sample data: fog edge tiles follow
// their masks, sprite lists keep their IDs, each unit kind has a look of its
// own, the city views carry no owner's colour, sounds are deterministic, a
// video source out of range is refused, and the video folder holds the
// videos of the sources there are, no more.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/Exceptions.h"
#include "tools/kit/AudioWriter.h"
#include "tools/kit/GfxWriter.h"
#include "tools/sampledata/CityPictures.h"
#include "tools/sampledata/Figures.h"
#include "tools/sampledata/Pictures.h"
#include "tools/sampledata/Sounds.h"
#include "tools/sampledata/SpriteFile.h"
#include "tools/sampledata/Videos.h"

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

// The mean difference of two pictures of one size, per colour channel (0 to 255).
double MeanDifference(const TCanvas& a, const TCanvas& b) {
    double sum = 0;
    for (size_t i = 0; i < a.Pixels().size(); ++i)
        for (int shift = 0; shift < 24; shift += 8)
            sum += std::abs(int((a.Pixels()[i] >> shift) & 0xFF) - int((b.Pixels()[i] >> shift) & 0xFF));
    return sum / (3.0 * double(a.Pixels().size()));
}

// How much the brightness of a picture's pixels spreads (0 to 255).
double BrightnessSpread(const TCanvas& c) {
    double sum = 0, squares = 0;
    for (uint32_t p : c.Pixels()) {
        const double v = 0.3 * ((p >> 16) & 0xFF) + 0.59 * ((p >> 8) & 0xFF) + 0.11 * (p & 0xFF);
        sum += v;
        squares += v * v;
    }
    const double n = double(c.Pixels().size()), mean = sum / n;
    return std::sqrt(std::max(0.0, squares / n - mean * mean));
}

// Each kind reads at a glance: its card portrait stands out from its
// backdrop (the wolf's was a grey shape on near black), and no two kinds'
// portraits or standing figures look alike (the skeleton was the healer in
// another white).
TEST(SampleUnits, EachKindHasALookOfItsOwn) {
    const std::vector<TUnitLook>& looks = SampleUnitLooks();
    ASSERT_EQ(looks.size(), 9u);
    std::vector<TCanvas> portraits, figures;
    for (const TUnitLook& u : looks) {
        portraits.push_back(UnitPortrait(u));
        figures.push_back(FigureFrame(u, 0, 0, 0));
        EXPECT_GE(BrightnessSpread(portraits.back()), 35.0) << u.Name;
    }
    for (size_t a = 0; a < looks.size(); ++a)
        for (size_t b = a + 1; b < looks.size(); ++b) {
            EXPECT_GE(MeanDifference(portraits[a], portraits[b]), 15.0) << looks[a].Name << " and " << looks[b].Name;
            EXPECT_GE(MeanDifference(figures[a], figures[b]), 6.0) << looks[a].Name << " and " << looks[b].Name;
        }
}

// The city screen shows a city's view whoever holds the city, and the
// chapel's nave over it: none of them carries an owner's colour (Ravenholt
// flew red banners after it had fallen). The owner's colour is the flags'.
TEST(SampleCities, ViewsCarryNoOwnersColour) {
    std::vector<TPicture> pictures = CityPictures();
    for (TPicture& room : MerchantRooms()) pictures.push_back(std::move(room));
    for (const TPicture& picture : pictures) {
        if (picture.Width() != 800) continue;  // the merchants' portraits
        for (int owner = 1; owner < 5; ++owner) {
            size_t found = 0;
            for (uint32_t p : picture.Frames[0].Pixels()) found += (p & 0xFFFFFF) == (OwnerColor(owner) & 0xFFFFFF);
            EXPECT_EQ(found, 0u) << "picture " << picture.Id << ", owner " << owner;
        }
    }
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

TEST(SampleVideo, ASmallSourceGivesAVideoAndOneOutOfRangeIsRefused) {
    TPainters painters("/usr/share/fonts/truetype/dejavu/");
    const std::vector<uint8_t> video = SampleVideo(painters, "80 60 2 1 dusk \"T\" \"L\" 2 44000 55000 10\n");
    ASSERT_GT(video.size(), 12u);
    EXPECT_EQ(std::string(video.begin(), video.begin() + 4), "RIFF");
    const char* const bad[] = {
        "0 60 2 1 dusk \"T\" \"L\" 0 0",      // no width
        "801 60 2 1 dusk \"T\" \"L\" 0 0",    // wider than the screen
        "80 601 2 1 dusk \"T\" \"L\" 0 0",    // taller than the screen
        "80 60 0 1 dusk \"T\" \"L\" 0 0",     // no frames a second
        "80 60 31 1 dusk \"T\" \"L\" 0 0",    // too many
        "80 60 2 0 dusk \"T\" \"L\" 0 0",     // no length
        "80 60 2 31 dusk \"T\" \"L\" 0 0",    // too long
        "80 60 2 1 noon \"T\" \"L\" 0 0",     // no such scene
        "80 60 2 1 dusk \"T\" \"L\" -1 0",    // a negative count of notes
        "80 60 2 1 dusk \"T\" \"L\" 9 0",     // more notes than a chord holds
        "80 60 2 1 dusk \"T\" \"L\" 1 44000 101",  // notes entering after the end
        "80 60 2 1 dusk \"T\" \"L\" 2 44000",  // cut short
        "",
    };
    for (const char* source : bad) EXPECT_THROW(SampleVideo(painters, source + std::string("\n")), Exception) << source;
}

TEST(SampleVideo, TheFolderHoldsTheVideosOfTheSourcesThereAreNoMore) {
    namespace fs = std::filesystem;
    char name[] = "/tmp/ost-sample-videos-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    const fs::path root = name, sources = root / "video", folder = root / "Data" / "Video";
    fs::create_directories(sources);
    fs::create_directories(folder);
    const auto write = [](const fs::path& file, const std::string& text) { std::ofstream(file) << text; };
    const auto riff = [](const fs::path& file) {
        const std::vector<uint8_t> bytes = kit::ReadFileBytes(file.string());
        return bytes.size() > 4 && std::string(bytes.begin(), bytes.begin() + 4) == "RIFF";
    };
    for (const char* source : {"intro1.txt", "finale.txt"}) write(sources / source, "16 12 1 1 dusk \"T\" \"L\" 0 0\n");
    // What lay in the folder before: a video of a source that is gone, a
    // file and a folder of others, a link to a video elsewhere.
    write(folder / "victory1.avi", "RIFF of an old build");
    write(folder / "notes.txt", "mine");
    fs::create_directories(folder / "old.avi");
    write(root / "elsewhere.avi", "RIFF elsewhere");
    fs::create_symlink(root / "elsewhere.avi", folder / "linked.avi");
    TPainters painters("/usr/share/fonts/truetype/dejavu/");

    WriteSampleVideos(painters, sources, folder);
    EXPECT_TRUE(riff(folder / "intro1.avi"));
    EXPECT_TRUE(riff(folder / "finale.avi"));
    EXPECT_FALSE(fs::exists(folder / "victory1.avi"));
    EXPECT_TRUE(fs::is_regular_file(folder / "notes.txt"));
    EXPECT_TRUE(fs::is_directory(folder / "old.avi"));
    EXPECT_TRUE(fs::is_symlink(folder / "linked.avi"));
    EXPECT_TRUE(fs::is_regular_file(root / "elsewhere.avi"));

    // A source removed: its video goes with the next build.
    fs::remove(sources / "finale.txt");
    WriteSampleVideos(painters, sources, folder);
    EXPECT_TRUE(riff(folder / "intro1.avi"));
    EXPECT_FALSE(fs::exists(folder / "finale.avi"));

    // A source that cannot be built is named.
    write(sources / "defeat1.txt", "16 12 1 1 noon \"T\" \"L\" 0 0\n");
    try {
        WriteSampleVideos(painters, sources, folder);
        ADD_FAILURE() << "a bad source was built";
    } catch (const Exception& e) {
        EXPECT_NE(std::string(e.what()).find("data/video/defeat1.txt"), std::string::npos) << e.what();
    }
    fs::remove_all(root);
}

}  // namespace
}  // namespace sampledata
