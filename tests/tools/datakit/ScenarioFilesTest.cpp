// The data kit on a scenario's background picture and doodle prototypes:
// writing, check, info and export through the game's readers, and the game's
// messages for damaged copies.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/Gfx/Colors.h"
#include "tests/tools/datakit/DatakitRun.h"
#include "tests/tools/datakit/Fixtures.h"
#include "tools/kit/GfxWriter.h"
#include "tools/kit/PngImage.h"
#include "tools/kit/PrototypeWriter.h"

using namespace datakit_test;

namespace {

// Runs the data kit on backgrounds, doodle prototypes and book text, going from a sound file
// through check, info and export to damaged copies. Inputs are made in a scratch folder and mostly
// read with --plain, so a byte patched at an offset is the byte the reader sees. Check reports a
// bad file on standard output after its path, while export reports on standard error after the
// program's name; both exit with 1. The last test repeats the checks on entries of the sample
// archive, and is built only when the sample data folder is defined.
GameData::TDoodlePrototype Doodle(int32_t id, int32_t sprite, const char* name) {
    GameData::TDoodlePrototype p{};
    p.ID = id;
    p.SpriteID = sprite;
    p.AnimationMode = 1;
    p.Period = 4;
    p.StampMode = 2;
    p.MoveCostChange = -3;
    p.Layer = 10;
    p.SoundID = 30;
    p.SoundVolume = 80;
    std::snprintf(p.Name, sizeof p.Name, "%s", name);
    return p;
}

// Two records with sprites 100 and 101; the doodle test gives its sprites the same identifiers so
// that the two files match.
std::vector<uint8_t> DoodleBytes() {
    TMemoryStream s;
    kit::WriteDoodlePrototypes(s, {Doodle(1, 100, "Oak"), Doodle(2, 101, "Big rock")});
    return s.Bytes();
}

}  // namespace

TEST(DatakitScenarioFiles, BackgroundComesBackPixelForPixelIn565) {
    TScratch dir;
    // Neither side is a multiple of the 160 pixel tile, so both round up: 330 needs 3 columns and
    // 170 needs 2 rows, giving 480 x 320.
    const kit::TArgbImage picture = TestPicture(330, 170);
    kit::WritePng(dir / "in.png", picture);
    TRun run = RunDatakit({"background", dir / "in.png", dir / "bg.bckg", "--id=9"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    run = RunDatakit({"check", "--plain", dir / "bg.bckg"});
    EXPECT_EQ(run.out, dir / "bg.bckg" + ": OK bckg, 3 x 2 tiles (480 x 320 pixels)\n");
    run = RunDatakit({"info", "--plain", dir / "bg.bckg"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<std::string> lines = run.Lines();
    // Four lines on the whole file, then one for each of the 3 x 2 tiles.
    ASSERT_EQ(lines.size(), 4u + 6u);
    EXPECT_EQ(lines[1], "id\t9");
    // Tiles are numbered row by row: row 1, column 2 is 1 * 3 + 2 = 5, the last one. rfind from
    // position 0 tests for a prefix.
    EXPECT_EQ(lines[9].rfind("entry\tindex=5\tcolumn=2\trow=1\tframes=1\twidth=160\theight=160\tbits=16", 0), 0u)
        << lines[9];

    run = RunDatakit({"export", "--plain", dir / "bg.bckg", dir / "out.png"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const kit::TArgbImage out = kit::ReadPng(dir / "out.png");
    ASSERT_EQ(out.Width, 480);
    ASSERT_EQ(out.Height, 320);
    int wrong = 0;
    for (int y = 0; y < out.Height; ++y)
        for (int x = 0; x < out.Width; ++x) {
            // Outside the source the padding must be black. The transparent corner has zero colour
            // bits, so it is expected as black too, and every output pixel must be opaque.
            const uint32_t want =
                x < picture.Width && y < picture.Height ? ColorTo565(picture.At(x, y) & 0xFFFFFF) : 0;
            if (ColorTo565(out.At(x, y) & 0xFFFFFF) != want || out.At(x, y) >> 24 != 0xFF) ++wrong;
        }
    EXPECT_EQ(wrong, 0);

    // Damaged copies: the game's message and exit code 1.
    const std::vector<uint8_t> bytes = ReadBytes(dir / "bg.bckg");
    // One damage: the patch overwrites bytes starting at an offset, and the copy holds only the
    // first part of the file, up to the length given. An empty patch with a shorter length is a
    // plain cut.
    struct Case {
        const char* name;
        size_t at;
        std::vector<uint8_t> patch;
        size_t keep;
    };
    // FF 7F is 32767 as a little-endian 16-bit number, so the huge case writes two sizes far
    // beyond the data that follows. The cut case leaves the start intact and drops the last 100
    // bytes.
    const Case cases[] = {
        {"tag.bckg", 7, {'X'}, bytes.size()},
        {"rows.bckg", 10, {0, 0}, bytes.size()},
        {"huge.bckg", 8, {0xFF, 0x7F, 0xFF, 0x7F}, bytes.size()},
        {"depth.bckg", 32, {15}, bytes.size()},
        {"cut.bckg", 0, {}, bytes.size() - 100},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> d(bytes.begin(), bytes.begin() + long(c.keep));
        // The patch must fit inside the kept bytes, since copying does not enlarge the vector.
        std::copy(c.patch.begin(), c.patch.end(), d.begin() + long(c.at));
        WriteBytes(dir / c.name, d);
        // --as names the format, so the result does not hang on recognising a copy whose tag was
        // overwritten.
        run = RunDatakit({"check", "--plain", "--as=bckg", dir / c.name});
        EXPECT_EQ(run.exitCode, 1) << c.name;
        EXPECT_EQ(run.out, dir / c.name + ": Invalid data.\n") << c.name;
        run = RunDatakit({"export", "--plain", "--as=bckg", dir / c.name, dir / "x.png"});
        EXPECT_EQ(run.exitCode, 1) << c.name;
        EXPECT_EQ(run.err, "datakit: Invalid data.\n") << c.name;
    }
    // An input that cannot be read is a failure, exit 1; a missing argument is wrong usage, exit
    // 2.
    run = RunDatakit({"background", dir / "missing.png", dir / "x.bckg"});
    EXPECT_EQ(run.exitCode, 1);
    run = RunDatakit({"background", dir / "in.png"});
    EXPECT_EQ(run.exitCode, 2);
}

TEST(DatakitScenarioFiles, DoodlePrototypesCheckInfoAndExport) {
    TScratch dir;
    WriteBytes(dir / "doodles.txt", DoodleBytes());
    kit::TGfxOptions o;
    o.Id = 100;
    o.UseKey = true;
    std::vector<std::vector<uint8_t>> sprites{kit::EncodeGfx(TestPicture(20, 30), o)};
    // The options object is reused, so the key stays on for the second sprite; only the identifier
    // and the number of frames change.
    o.Id = 101;
    o.Frames = 2;
    sprites.push_back(kit::EncodeGfx(TestPicture(24, 10, 2), o));
    WriteBytes(dir / "doodles.gfxl", kit::EncodeGfxList(3, sprites));

    TRun run = RunDatakit({"check", "--plain", "--as=doodles", dir / "doodles.txt"});
    EXPECT_EQ(run.out, dir / "doodles.txt" + ": OK doodles, 2 records\n");
    run = RunDatakit({"info", "--plain", "--as=doodles", dir / "doodles.txt"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Two lines on the file, then one for each record, so index 3 is the second doodle. Its chance
    // and height are 0 because Doodle leaves them zeroed.
    ASSERT_EQ(run.Lines().size(), 4u);
    EXPECT_EQ(run.Lines()[3],
              "entry\tindex=1\tid=2\tsprite=101\tanimation=1\tperiod=4\tchance=0\tstamp=2\theight=0\tcost=-3\t"
              "layer=10\tsound=30\tvolume=80\tname=Big rock");
    run = RunDatakit({"export", "--plain", "--as=doodles", dir / "doodles.txt"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Without an output file the records are printed, one line each.
    EXPECT_EQ(run.Lines().size(), 2u);
    run = RunDatakit({"export", "--plain", "--as=doodles", "--list=" + dir / "doodles.gfxl", dir / "doodles.txt",
                      dir / "frames.png"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ASSERT_EQ(run.Lines().size(), 3u);
    // The second doodle starts where the first, 20 pixels wide, ends.
    EXPECT_NE(run.Lines()[1].find("\tx=20"), std::string::npos) << run.Lines()[1];
    const kit::TArgbImage strip = kit::ReadPng(dir / "frames.png");
    // The second sprite has two frames of 24 pixels but adds only 24, so one frame of it is drawn.
    // The strip takes the height of the taller sprite, 30.
    EXPECT_EQ(strip.Width, 20 + 24);
    EXPECT_EQ(strip.Height, 30);

    // Damaged copies.
    const std::vector<uint8_t> good = DoodleBytes();
    const std::string text(good.begin(), good.end());
    // The 5 skipped characters are Oak with its two quotes; 80 letters take their place.
    const std::string longName = text.substr(0, text.find("\"Oak\"")) + "\"" + std::string(80, 'x') + "\"" +
                                 text.substr(text.find("\"Oak\"") + 5);
    // The first 2 that begins a line becomes 9. The +1 keeps the newline before it and the +2
    // steps over the old digit.
    const std::string tooMany = text.substr(0, text.find("\n2") + 1) + "9" + text.substr(text.find("\n2") + 2);
    for (const auto& [name, body] : {std::pair<std::string, std::string>{"long.txt", longName},
                                     {"many.txt", tooMany}}) {
        WriteBytes(dir / name, std::vector<uint8_t>(body.begin(), body.end()));
        run = RunDatakit({"check", "--plain", "--as=doodles", dir / name});
        EXPECT_EQ(run.exitCode, 1) << name;
        EXPECT_EQ(run.out, dir / name + ": Invalid data.\n") << name;
    }
    run = RunDatakit({"export", "--plain", "--as=doodles", "--list=" + dir / "missing.gfxl", dir / "doodles.txt",
                      dir / "x.png"});
    EXPECT_EQ(run.exitCode, 1);
}

TEST(DatakitScenarioFiles, BookTextCheckInfoAndExport) {
    TScratch dir;
    // Tags split the text into runs. The empty stretch before the first tag counts as run 0, so
    // Title is run 1, the plain words are run 2 and red is run 3: four runs from 35 bytes.
    const std::string text = "<B>Title<N> words <RGB(200,0,0)>red";
    WriteBytes(dir / "book.txt", std::vector<uint8_t>(text.begin(), text.end()));
    TRun run = RunDatakit({"check", "--plain", "--as=book", dir / "book.txt"});
    EXPECT_EQ(run.out, dir / "book.txt" + ": OK book, 4 runs, 35 bytes\n");
    run = RunDatakit({"info", "--plain", "--as=book", dir / "book.txt"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Three lines on the file and four runs, so run 1 is at index 4.
    ASSERT_EQ(run.Lines().size(), 7u);
    EXPECT_EQ(run.Lines()[4], "entry\tindex=1\tfont=bold\tcolor565=0000\ttext=Title");
    // Red 200 keeps its top five bits, 25, and 25 << 11 is 0xC800.
    EXPECT_EQ(run.Lines()[6], "entry\tindex=3\tfont=normal\tcolor565=C800\ttext=red");
    run = RunDatakit({"export", "--plain", "--as=book", dir / "book.txt"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.Lines().size(), 4u);

    // Each text breaks one rule, and the message must say which: too few colour parts, an unclosed
    // tag, a word for a number, or a length one byte over 1 MiB.
    struct Damaged {
        const char* name;
        std::string text, message;
    } damaged[] = {{"two.txt", "a<RGB(1,2)>b", "ColorText error: too few parameters in RGB(,,)!"},
                   {"open.txt", "a<RGB(1,2,3", "ColorText error: '>' not found!"},
                   {"word.txt", "a<RGB(red,0,0)>b", "'red' is not a valid integer value"},
                   {"long.txt", std::string((1 << 20) + 1, 'a'), "Invalid data."}};
    for (const Damaged& d : damaged) {
        WriteBytes(dir / d.name, std::vector<uint8_t>(d.text.begin(), d.text.end()));
        run = RunDatakit({"check", "--plain", "--as=book", dir / d.name});
        EXPECT_EQ(run.exitCode, 1) << d.name;
        EXPECT_EQ(run.out, dir / d.name + ": " + d.message + "\n") << d.name;
    }
}

#ifdef OST_SAMPLE_DATA_DIR
TEST(DatakitScenarioFiles, SampleScenarioFilesPass) {
    const std::string archive = std::string(OST_SAMPLE_DATA_DIR) + "/scenario.dat";
    // The .txt entries are given with --as, as the ending does not tell doodles from book text;
    // the .gfl and .bckg entries are checked without it.
    TRun run = RunDatakit({"check", "--entry=doodles.txt", "--as=doodles", archive});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    run = RunDatakit({"check", "--entry=doodles.gfl", archive});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    run = RunDatakit({"check", "--entry=sample.bckg", archive});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    run = RunDatakit({"check", "--entry=intro.txt", "--as=book", archive});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    TScratch dir;
    // The sprite list is given by its entry name, beside the doodles in the same archive.
    run = RunDatakit({"export", "--entry=doodles.txt", "--as=doodles", "--list=doodles.gfl", archive,
                      dir / "doodles.png"});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
}
#endif
