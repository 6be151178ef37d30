// The data kit's writing commands, tried as a new user would: pictures whose
// transparency an opaque sprite would lose, 16-bit PNG samples taken as
// stored, banks and sprite lists whose inputs are read with the game's own
// readers first, archives that check and unpack judge alike, and WAVE files
// whose refusal says what is wrong.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/Data/Cipher.h"
#include "tests/tools/datakit/DatakitRun.h"
#include "tests/tools/datakit/Fixtures.h"
#include "tools/kit/ArchiveWriter.h"
#include "tools/kit/PngImage.h"

using namespace datakit_test;

namespace {

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Takes a copy, so the caller's bytes stay whole for other cases. The min keeps resize from
// padding a short input with zeros.
std::vector<uint8_t> Cut(std::vector<uint8_t> b, size_t size) {
    b.resize(std::min(b.size(), size));
    return b;
}

// PNG lengths and checksums, and the zlib checksum, are stored high byte first: 13 becomes 0, 0,
// 0, 13.
void PutBig32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 3; i >= 0; --i) out.push_back(uint8_t(v >> (8 * i)));
}

// The CRC-32 that PNG uses, worked bit by bit without a table: it starts from all ones and is
// inverted at the end.
uint32_t Crc32(const uint8_t* p, size_t n) {
    uint32_t c = 0xFFFFFFFF;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        // 0u - (c & 1) is all ones when the low bit is set and zero otherwise, so the polynomial
        // is XORed in only for a set bit, without a branch.
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
}

// The length counts the data alone, while the checksum covers type and data; hence the two are
// joined in body first. The type must have at least four characters.
void Chunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& data) {
    PutBig32(png, uint32_t(data.size()));
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    png.insert(png.end(), body.begin(), body.end());
    PutBig32(png, Crc32(body.data(), body.size()));
}

// A 16-bit RGBA PNG of one colour, written by hand: no sRGB, gAMA or other
// colour chunk, the image data in one stored (uncompressed) deflate block.
std::vector<uint8_t> Png16(int width, int height, const uint16_t rgba[4]) {
    // Each row is one filter byte and 8 bytes per pixel, samples high byte first: 3 x 2 pixels
    // give 2 * (1 + 24) = 50 bytes.
    std::vector<uint8_t> raw;
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);  // no filter
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c) {
                raw.push_back(uint8_t(rgba[c] >> 8));
                raw.push_back(uint8_t(rgba[c]));
            }
    }
    // Two bytes of zlib header, then 1 for a final stored block, then the length and its
    // complement, low byte first: 50 gives 32 00 CD FF in hex. The length has 16 bits, so raw must
    // stay within 65535 bytes, which limits the picture size.
    std::vector<uint8_t> z = {0x78, 0x01, 0x01, uint8_t(raw.size()), uint8_t(raw.size() >> 8),
                              uint8_t(~raw.size()), uint8_t(~raw.size() >> 8)};
    z.insert(z.end(), raw.begin(), raw.end());
    // Adler-32 over the uncompressed bytes, which ends the zlib stream; b goes into the high half.
    uint32_t a = 1, b = 0;
    for (uint8_t v : raw) {
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    PutBig32(z, b << 16 | a);
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    PutBig32(header, uint32_t(width));
    PutBig32(header, uint32_t(height));
    // 16 bits per sample, colour type 6 (RGBA), then the standard compression and filter methods
    // and no interlacing.
    header.insert(header.end(), {16, 6, 0, 0, 0});
    Chunk(png, "IHDR", header);
    Chunk(png, "IDAT", z);
    Chunk(png, "IEND", {});
    return png;
}

// An archive written byte by byte (the kit's writer refuses such names),
// enciphered under its file name as the game reads it.
void WriteRawArchive(const std::string& path, const std::vector<std::string>& names) {
    // A 16-byte header of tag, entry count and two zero words comes first, then 40 bytes per
    // entry, then the data.
    std::vector<uint8_t> b = {'D', 'A', 'T', 'A'};
    auto le32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
    };
    le32(uint32_t(names.size()));
    le32(0);
    le32(0);
    for (size_t i = 0; i < names.size(); ++i) {
        // Offsets count from the start of the data, not of the file: with 4 bytes per entry they
        // run 0, 4, 8.
        le32(uint32_t(i * 4));
        le32(4);
        char name[32] = {};
        // At most 31 characters are copied into the zeroed field, so a name always ends in a zero
        // byte; a longer one is cut.
        std::memcpy(name, names[i].data(), std::min<size_t>(names[i].size(), 31));
        b.insert(b.end(), name, name + 32);
    }
    for (size_t i = 0; i < names.size(); ++i) b.insert(b.end(), {'d', 'a', 't', 'a'});
    Data::BuildCipherTable();
    kit::WriteEncipheredFile(path, b);
}

// A folder of files packed by a command: packed and passing check when
// named is empty, else refused with a message naming each of named, and
// nothing written.
struct TPackCase {
    const char* what;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    std::vector<std::string> named;
};

void ExpectPacking(const TScratch& dir, const std::string& command, const std::vector<std::string>& options,
                   const std::string& extension, const std::vector<TPackCase>& cases) {
    int n = 0;
    for (const TPackCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a folder and output of its own, such as bank0 and bank0.audl, then bank1.
        // Were they shared, files of one case would be packed in the next, and an earlier output
        // would break the test that a refusal writes nothing.
        const std::string folder = dir / (command + std::to_string(n++));
        std::filesystem::create_directory(folder);
        for (const auto& [name, bytes] : c.files) WriteBytes(folder + "/" + name, bytes);
        const std::string out = folder + extension;
        std::vector<std::string> args = {command, folder, out};
        args.insert(args.end(), options.begin(), options.end());
        TRun run = RunDatakit(args);
        if (c.named.empty()) {
            EXPECT_EQ(run.exitCode, 0) << run.err;
            // Exit code 0 from the packing command is not enough: the output must also pass the
            // kit's own check, read as a plain file.
            EXPECT_EQ(RunDatakit({"check", "--plain", out}).exitCode, 0);
            continue;
        }
        EXPECT_EQ(run.exitCode, 1);
        for (const std::string& part : c.named) EXPECT_TRUE(Has(run.err, part)) << run.err;
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

}  // namespace

TEST(DatakitSprite, TransparentPicturesNeedAKeyOrAlpha) {
    TScratch dir;
    kit::WritePng(dir / "in.png", TestPicture(12, 9));
    TRun opaque = RunDatakit({"sprite", dir / "in.png", dir / "out.gfx"});
    EXPECT_EQ(opaque.exitCode, 1);
    EXPECT_TRUE(Has(opaque.err, "transparent pixels") && Has(opaque.err, "--key") && Has(opaque.err, "--alpha"))
        << opaque.err;
    // This must come before the loop below, whose successful runs write the same out.gfx.
    EXPECT_FALSE(std::filesystem::exists(dir / "out.gfx"));
    for (const char* option : {"--key", "--alpha", "--key=00FF00"})
        EXPECT_EQ(RunDatakit({"sprite", dir / "in.png", dir / "out.gfx", option}).exitCode, 0) << option;

    // The same in a sprite list, and a picture without transparency needs neither.
    std::filesystem::create_directory(dir / "list");
    // The message must name the file, since a list has many pictures that could be at fault.
    kit::WritePng(dir / "list/3_corner.png", TestPicture(12, 9));
    TRun list = RunDatakit({"spritelist", dir / "list", dir / "out.gfxl"});
    EXPECT_EQ(list.exitCode, 1);
    EXPECT_TRUE(Has(list.err, "3_corner.png") && Has(list.err, "--key")) << list.err;
    kit::TArgbImage solid(4, 4);
    // Alpha is 0xFF in every pixel, so there is no transparency to lose.
    for (uint32_t& p : solid.Pixels) p = 0xFF336699;
    kit::WritePng(dir / "solid.png", solid);
    EXPECT_EQ(RunDatakit({"sprite", dir / "solid.png", dir / "solid.gfx"}).exitCode, 0);
}

TEST(DatakitSprite, SixteenBitPngSamplesAreTakenAsStored) {
    // Both bytes of a sample are equal, so 0x1212 comes to 0x12 whether the low byte is dropped or
    // the value is scaled and rounded; a gamma conversion would show. The second colour is half
    // transparent with full green, so multiplying by alpha would show too.
    const uint16_t colours[][4] = {{0x1212, 0x5656, 0x9A9A, 0xFFFF}, {0x0000, 0xFFFF, 0x8080, 0x8080}};
    // In ARGB order, while the samples above are RGBA: the alpha of 0x8080 leads as 0x80.
    const uint32_t expected[] = {0xFF12569A, 0x8000FF80};
    for (int i = 0; i < 2; ++i) {
        const std::vector<uint8_t> png = Png16(3, 2, colours[i]);
        const kit::TArgbImage picture = kit::DecodePng(png.data(), png.size());
        ASSERT_EQ(picture.Width, 3);
        ASSERT_EQ(picture.Height, 2);
        for (uint32_t p : picture.Pixels) EXPECT_EQ(p, expected[i]) << std::hex << p;
    }
}

TEST(DatakitBank, RefusesAMissingFolderDamagedSoundsAndSharedIdsByName) {
    TScratch dir;
    TRun missing = RunDatakit({"bank", dir / "nowhere", dir / "out.audl"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(Has(missing.err, "No folder")) << missing.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "out.audl"));

    const std::vector<uint8_t> good = AudxBytes(), mp3 = Mp3Bytes();
    // The number before the underscore is the ID, shared by both sound types: 5_click.aud and
    // 5_tune.mp3 clash although their names and formats differ. In the case with a cut sound a
    // good one lies beside it, so the message has to pick out the right file.
    ExpectPacking(dir, "bank", {}, ".audl",
                  {
                      {"good sounds", {{"5_click.aud", good}, {"9_tune.mp3", mp3}}, {}},
                      {"AX cut short", {{"5_click.aud", good}, {"7_cut.aud", Cut(good, 40)}}, {"7_cut.aud"}},
                      {"not an AX file", {{"7_noise.aud", std::vector<uint8_t>(300, 0x55)}}, {"7_noise.aud"}},
                      {"MP3 without frames", {{"9_empty.mp3", std::vector<uint8_t>(2000, 0)}}, {"9_empty.mp3"}},
                      {"one ID twice",
                       {{"5_click.aud", good}, {"5_tune.mp3", mp3}},
                       {"5_click.aud", "5_tune.mp3", "ID 5"}},
                  });
}

TEST(DatakitSpriteList, RefusesDamagedSpritesAndSharedIdsByName) {
    TScratch dir;
    const std::vector<uint8_t> good = SpriteBytes();
    std::vector<uint8_t> wrongTag = good;
    // One byte changes and the length stays, so the refusal is for the content and not for a short
    // file.
    wrongTag[5] = 'X';
    const std::vector<uint8_t> picture = kit::EncodePng(TestPicture(12, 9));
    // The test picture has transparent pixels, so without --key the PNG in the good case would be
    // refused for that instead of packed.
    ExpectPacking(dir, "spritelist", {"--key"}, ".gfxl",
                  {
                      {"good sprites", {{"3_a.gfx", good}, {"4_b.png", picture}}, {}},
                      {"sprite cut short", {{"3_a.gfx", good}, {"4_b.gfx", Cut(good, 40)}}, {"4_b.gfx"}},
                      {"not a sprite", {{"4_b.gfx", wrongTag}}, {"4_b.gfx"}},
                      {"one ID twice", {{"3_a.gfx", good}, {"3_b.png", picture}}, {"3_a.gfx", "3_b.png", "ID 3"}},
                  });
}

TEST(DatakitArchive, CheckAndUnpackJudgeEntryNamesAlike) {
    TScratch dir;
    struct TCase {
        const char* what;
        std::vector<std::string> names;
        const char* message;  // empty: both accept
    };
    const TCase cases[] = {
        {"plain names", {"a.txt", "b.txt"}, ""},
        {"a name that climbs out", {"..", "a.txt"}, "would leave the folder"},
        {"a path", {"a.txt", "sub/b.txt"}, "would leave the folder"},
        {"names equal but for case", {"Units.txt", "units.TXT"}, "Two entries are named"},
    };
    int n = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string archive = dir / ("names" + std::to_string(n) + ".dat");
        // The number goes up only here, after the archive name has used it, so both names of a
        // case carry the same one. The folder is not created beforehand, as its absence is tested
        // below.
        const std::string folder = dir / ("out" + std::to_string(n++));
        WriteRawArchive(archive, c.names);
        TRun check = RunDatakit({"check", archive});
        TRun unpack = RunDatakit({"unpack", archive, folder});
        if (!*c.message) {
            EXPECT_EQ(check.exitCode, 0) << check.out;
            EXPECT_EQ(unpack.exitCode, 0) << unpack.err;
            continue;
        }
        // The two commands must give the same reason, but check reports it on standard output and
        // unpack on standard error.
        EXPECT_EQ(check.exitCode, 1);
        EXPECT_TRUE(Has(check.out, c.message)) << check.out;
        EXPECT_EQ(unpack.exitCode, 1);
        EXPECT_TRUE(Has(unpack.err, c.message)) << unpack.err;
        // Names are judged before anything is unpacked: even with a good a.txt first in the
        // archive, no folder is left behind.
        EXPECT_FALSE(std::filesystem::exists(folder));
    }
}

TEST(DatakitWav, RefusedWavesSayWhatIsWrong) {
    TScratch dir;
    const std::vector<uint8_t> wav = WavBytes();
    std::vector<uint8_t> noData = Cut(wav, 36);  // the header up to the "data" chunk
    // 36 bytes less the 8 of tag and size leave 28. With the RIFF size right again, the missing
    // "data" chunk is the only thing wrong.
    noData[4] = 28;                              // RIFF size of what remains
    noData[5] = noData[6] = noData[7] = 0;
    std::vector<uint8_t> shortData = wav;
    shortData.resize(wav.size() - 100);
    // The RIFF size is made to fit the shortened file while the "data" chunk keeps its old size,
    // so the fault found is in that chunk. Left alone, the RIFF size would be too large as well,
    // which is the fault "cut.wav" tries.
    const uint32_t riff = uint32_t(shortData.size() - 8);
    for (int i = 0; i < 4; ++i) shortData[4 + size_t(i)] = uint8_t(riff >> (8 * i));
    const struct {
        const char* file;
        std::vector<uint8_t> bytes;
        const char* says;
    } cases[] = {
        {"tiny.wav", Cut(wav, 10), "ends inside its RIFF header"},
        {"cut.wav", Cut(wav, 100), "The RIFF chunk promises"},
        {"nodata.wav", noData, "no \"data\" chunk"},
        {"short.wav", shortData, "The \"data\" chunk promises"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        WriteBytes(dir / c.file, c.bytes);
        TRun audx = RunDatakit({"audx", dir / c.file, dir / "out.aud"});
        EXPECT_EQ(audx.exitCode, 1);
        EXPECT_TRUE(Has(audx.err, "Invalid WAV file.") && Has(audx.err, c.says)) << audx.err;
        // The same words are expected from check, so a user reads one reason whichever command
        // meets the file first.
        TRun check = RunDatakit({"check", "--plain", dir / c.file});
        EXPECT_EQ(check.exitCode, 1);
        EXPECT_TRUE(Has(check.out, c.says)) << check.out;
    }
    // A plain file checked as an enciphered one: the kit says to give --plain.
    WriteBytes(dir / "tone.wav", wav);
    // The same bytes as the good sound the cases were cut from, so only the missing option can be
    // the cause.
    TRun enciphered = RunDatakit({"check", dir / "tone.wav"});
    EXPECT_EQ(enciphered.exitCode, 1);
    EXPECT_TRUE(Has(enciphered.out, "--plain")) << enciphered.out;
}
