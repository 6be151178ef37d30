// datakit export: sprites made by datakit sprite come back as their source
// pictures (within the 5-6-5 conversion), fonts as glyph sheets of their
// stored pixels, sounds as their source samples.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "engine/Data/Cipher.h"
#include "tests/tools/datakit/DatakitRun.h"
#include "tests/tools/datakit/Fixtures.h"
#include "tools/kit/ArchiveWriter.h"
#include "tools/kit/PngImage.h"

using namespace datakit_test;

namespace {

// Pixels are alpha, red, green, blue from the top byte down, so the shifts are 24, 16, 8 and 0:
// 0xFF804020 with shift 16 gives 0x80.
int Channel(uint32_t p, int shift) { return int((p >> shift) & 0xFF); }

// Compares two pictures; alpha-0 pixels of the source must stay transparent
// when keepTransparent, else they are not compared.
void ExpectPicture(const kit::TArgbImage& source, const kit::TArgbImage& got, int tolerance, int greenTolerance,
                   bool keepTransparent, int alphaTolerance = 0) {
    // The sizes must agree before any pixel is read. A failed ASSERT leaves this helper but not
    // the test that called it.
    ASSERT_EQ(got.Width, source.Width);
    ASSERT_EQ(got.Height, source.Height);
    int wrong = 0;
    for (int y = 0; y < source.Height; ++y)
        for (int x = 0; x < source.Width; ++x) {
            const uint32_t s = source.At(x, y), g = got.At(x, y);
            const int sa = Channel(s, 24), ga = Channel(g, 24);
            bool ok = true;
            if (sa == 0) {
                // The colour of a transparent source pixel is not compared, because nothing of it
                // shows.
                ok = !keepTransparent || ga == 0;
            } else {
                ok = std::abs(sa - ga) <= alphaTolerance && std::abs(Channel(s, 16) - Channel(g, 16)) <= tolerance &&
                     std::abs(Channel(s, 8) - Channel(g, 8)) <= greenTolerance &&
                     std::abs(Channel(s, 0) - Channel(g, 0)) <= tolerance;
            }
            // The count goes up for each wrong pixel, but only the first five are reported, so a
            // picture that is wrong throughout does not flood the output.
            if (!ok && wrong++ < 5)
                ADD_FAILURE() << "pixel " << x << "," << y << ": source " << std::hex << s << ", exported " << g;
        }
    EXPECT_EQ(wrong, 0);
}

}  // namespace

TEST(DatakitExport, SpritesComeBackAsTheirSourcePictures) {
    TScratch dir;
    // At 16 bits red and blue keep 5 bits, in steps of 8, and green keeps 6, in steps of 4, hence
    // the tolerances 8 and 4. At 24 and 32 bits no colour bits are lost, so those cases must match
    // exactly.
    struct {
        const char* name;
        std::vector<std::string> options;
        int tolerance, greenTolerance;
        bool keepTransparent;
    } cases[] = {
        {"raw keyed", {"--key"}, 8, 4, true},
        {"byte runs", {"--compression=1", "--key"}, 8, 4, true},
        {"word runs", {"--compression=2", "--key"}, 8, 4, true},
        {"lzrw rows", {"--compression=3", "--key"}, 8, 4, true},
        {"24 bits", {"--depth=24", "--key"}, 0, 0, true},
        {"32 bits", {"--depth=32", "--key"}, 0, 0, true},
    };
    const kit::TArgbImage source = TestPicture(10, 7);
    kit::WritePng(dir / "in.png", source);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args{"sprite", dir / "in.png", dir / "out.gfx"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const TRun made = RunDatakit(args);
        // out.gfx and out.png are reused by each case, so the test must stop on a failed command;
        // otherwise the picture of the case before would be compared.
        ASSERT_EQ(made.exitCode, 0) << made.err;
        const TRun exported = RunDatakit({"export", "--plain", dir / "out.gfx", dir / "out.png"});
        ASSERT_EQ(exported.exitCode, 0) << exported.err;
        ExpectPicture(source, kit::ReadPng(dir / "out.png"), c.tolerance, c.greenTolerance, c.keepTransparent);
    }
}

TEST(DatakitExport, StripsAndSingleFramesOfListsAndArchives) {
    TScratch dir;
    // Three frames of 8 x 6 stand side by side, so the whole picture is 24 pixels wide.
    const kit::TArgbImage source = TestPicture(8, 6, 3);
    kit::WritePng(dir / "in.png", source);
    ASSERT_EQ(RunDatakit({"sprite", dir / "in.png", dir / "walk.gfx", "--frames=3", "--compression=2", "--key", "--id=40"})
                  .exitCode,
              0);
    ASSERT_EQ(RunDatakit({"export", "--plain", "--strip", dir / "walk.gfx", dir / "strip.png"}).exitCode, 0);
    ExpectPicture(source, kit::ReadPng(dir / "strip.png"), 8, 4, true);

    // Frame 2 of the sprite with ID 40 of a list inside an archive.
    kit::WriteArchive(dir / "graphics.dat",
                      {{"units.gfxl", kit::EncodeGfxList(1, {ReadBytes(dir / "walk.gfx"), SpriteBytes()}), ""}});
    const TRun run = RunDatakit({"export", "--entry=units.gfxl", "--id=40", "--frame=2", dir / "graphics.dat",
                                 dir / "frame.png"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Frames count from 0, so frame 2 starts at x = 2 * 8 = 16 and is 8 wide.
    ExpectPicture(source.Crop(16, 8), kit::ReadPng(dir / "frame.png"), 8, 4, true);

    const TRun beyond = RunDatakit({"export", "--plain", "--frame=3", dir / "walk.gfx", dir / "x.png"});
    EXPECT_EQ(beyond.exitCode, 1);
    EXPECT_NE(beyond.err.find("Frame 3 is not drawn; the sprite draws frames 0 to 2."), std::string::npos)
        << beyond.err;
    // Leaving out --id for a list is a mistake in the command, with exit code 2; a frame or ID
    // that is not there gives 1.
    EXPECT_EQ(RunDatakit({"export", "--entry=units.gfxl", dir / "graphics.dat", dir / "x.png"}).exitCode, 2);
    const TRun unknown = RunDatakit({"export", "--entry=units.gfxl", "--id=41", dir / "graphics.dat", dir / "x.png"});
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_NE(unknown.err.find("Sprite with given ID not found (41)."), std::string::npos) << unknown.err;
}

TEST(DatakitExport, AlphaSpritesKeepTheirAlpha) {
    TScratch dir;
    kit::TArgbImage source(6, 4);
    // One alpha for each row, so the last row is fully transparent. The colours below stay within
    // a byte: red reaches 40 * 5 = 200 and green 60 * 3 = 180.
    const uint32_t alphas[] = {255, 200, 160, 0};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            source.At(x, y) = alphas[y] << 24 | uint32_t(40 * x) << 16 | uint32_t(60 * y) << 8 | 0x80;
    kit::WritePng(dir / "in.png", source);
    ASSERT_EQ(RunDatakit({"sprite", dir / "in.png", dir / "glow.gfx", "--alpha"}).exitCode, 0);
    const TRun run = RunDatakit({"export", "--plain", dir / "glow.gfx", dir / "out.png"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ExpectPicture(source, kit::ReadPng(dir / "out.png"), 4, 4, true, 3);
}

TEST(DatakitExport, FontSheetShowsEveryStoredGlyphPixel) {
    TScratch dir;
    const kit::FontImage font = TestFont();
    WriteBytes(dir / "small.fnt", FontBytes());
    const TRun run = RunDatakit({"export", "--plain", dir / "small.fnt", dir / "sheet.png"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const kit::TArgbImage sheet = kit::ReadPng(dir / "sheet.png");
    ASSERT_EQ(sheet.Width, 6 * 16);
    ASSERT_EQ(sheet.Height, 8 * 16);
    int wrong = 0;
    for (int c = 0; c < 256; ++c)
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 6; ++x) {
                // The sheet has 16 glyphs to a row in cells of 6 x 8. Glyph 65 lies in column 65 %
                // 16 = 1 and row 65 / 16 = 4, so its cell starts at x = 6, y = 32.
                const uint32_t got = sheet.At((c % 16) * 6 + x, (c / 16) * 8 + y);
                const uint32_t stored = font.GetPixel(uint8_t(c), x, y);
                uint32_t want = 0;  // transparent: the key, or beyond the glyph's width
                if (x < font.widths[size_t(c)] && stored != font.colorKey) {
                    // Splits the 5-6-5 pixel and widens each part to 8 bits by repeating its top
                    // bits at the bottom, so 31 becomes 248 | 7 = 255 and 16 becomes 128 | 4 =
                    // 132. The export must widen the same way, as opaque pixels are compared
                    // without tolerance.
                    const uint32_t r = (stored >> 11) & 31, g = (stored >> 5) & 63, b = stored & 31;
                    want = 0xFF000000 | ((r << 3) | (r >> 2)) << 16 | ((g << 2) | (g >> 4)) << 8 | ((b << 3) | (b >> 2));
                }
                const bool ok = Channel(want, 24) == 0 ? Channel(got, 24) == 0 : got == want;
                if (!ok && wrong++ < 5)
                    ADD_FAILURE() << "glyph " << c << " pixel " << x << "," << y << ": want " << std::hex << want
                                  << ", got " << got;
            }
    EXPECT_EQ(wrong, 0);
}

TEST(DatakitExport, SoundsComeBackAsTheirSourceSamples) {
    TScratch dir;
    // The files below are enciphered directly through the kit, so the table is built here first.
    Data::BuildCipherTable();
    const kit::TPcmSound mono = TestTone(1);
    const kit::TPcmSound stereo = TestTone(2);
    kit::WriteEncipheredFile(dir / "pcm.aud", kit::WriteAudx(mono, false));
    kit::WriteEncipheredFile(dir / "adpcm.aud", kit::WriteAudx(stereo, true));
    kit::WriteEncipheredFile(dir / "tone.wav", kit::WriteWav(stereo));
    kit::WriteEncipheredFile(dir / "bank.audl", BankBytes());

    struct {
        const char* file;
        std::vector<std::string> options;
        // Points to mono or stereo above, which outlive the loop.
        const kit::TPcmSound* source;
        double rmsLimit;  // 0: exact
    } cases[] = {
        {"pcm.aud", {}, &mono, 0},
        {"tone.wav", {}, &stereo, 0},
        {"bank.audl", {"--id=5"}, &mono, 0},
        {"adpcm.aud", {}, &stereo, 300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::vector<std::string> args{"export"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(dir / c.file);
        args.push_back(dir / "out.wav");
        const TRun run = RunDatakit(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const kit::TPcmSound got = kit::ReadWav(ReadBytes(dir / "out.wav"));
        EXPECT_EQ(got.Rate, c.source->Rate);
        EXPECT_EQ(got.Channels, c.source->Channels);
        EXPECT_EQ(got.Bits, 16u);
        const std::vector<int16_t> want = c.source->Samples16(), have = got.Samples16();
        // Equal lengths are needed before the loop below indexes both lists together.
        ASSERT_EQ(have.size(), want.size());
        if (c.rmsLimit == 0) {
            EXPECT_EQ(have, want);
        } else {
            double sum = 0;
            // ADPCM loses detail, so the root mean square of the differences is limited instead:
            // if each sample were off by 200, the result would be 200. Working in double matters,
            // as a difference of 65535 squared does not fit a 32-bit int.
            for (size_t i = 0; i < want.size(); ++i) sum += std::pow(double(have[i]) - want[i], 2);
            EXPECT_LT(std::sqrt(sum / double(want.size())), c.rmsLimit);
        }
    }

    // MP3 through the decoder: its format and about its length.
    const TRun mp3 = RunDatakit({"export", "--id=12", dir / "bank.audl", dir / "music.wav"});
    ASSERT_EQ(mp3.exitCode, 0) << mp3.err;
    const kit::TPcmSound music = kit::ReadWav(ReadBytes(dir / "music.wav"));
    EXPECT_EQ(music.Rate, 44100u);
    EXPECT_EQ(music.Channels, 2u);
    // 22050 frames at 44100 Hz are half a second. MP3 stores sound in blocks of 1152 frames and
    // encoding adds padding, so the length is compared with room for more than two blocks either
    // way.
    EXPECT_NEAR(music.Frames(), 22050, 3000);

    const TRun missing = RunDatakit({"export", "--id=6", dir / "bank.audl", dir / "x.wav"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("Audio stream with given ID not found (6)."), std::string::npos) << missing.err;
}
