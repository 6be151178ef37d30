// datakit check and info: sound files of every format pass, damaged copies are
// refused with the game's messages, hostile files never bring the program
// down, and the sample data set passes whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "engine/Data/Cipher.h"
#include "tests/tools/datakit/DatakitRun.h"
#include "tests/tools/datakit/Fixtures.h"
#include "tools/kit/ArchiveWriter.h"

using namespace datakit_test;

namespace {

// Stores v low byte first: 1025 (0x0401) goes in as 01 04. at() throws when the offset lies past
// the end, so a fixture that is too short fails the test.
void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b.at(at) = uint8_t(v);
    b.at(at + 1) = uint8_t(v >> 8);
}
// Byte i takes bits 8*i to 8*i+7 of v, so 65537 (0x00010001) is stored as 01 00 01 00. at() guards
// the range as in Put16.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.at(at + size_t(i)) = uint8_t(v >> (8 * i));
}
// b is a copy, so the caller's bytes stay whole. The min keeps resize from padding with zeros when
// size exceeds the data.
std::vector<uint8_t> Cut(std::vector<uint8_t> b, size_t size) {
    b.resize(std::min(b.size(), size));
    return b;
}

// A loose data file as the game finds it: enciphered under its own name.
void WriteDataFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    // Building the table on each call spares the tests any setup. The name in the path takes part
    // in the enciphering, so the file must be read back under it.
    Data::BuildCipherTable();
    kit::WriteEncipheredFile(path, bytes);
}

// The 18 data files the game's "default.txt" names; tokens 7, 16, 17 and 18
// are the prototype and font-description files.
std::vector<uint8_t> DefaultList() {
    std::string text = "; data files\r\n";
    // A file's token is its place in this list, so the fillers must stay: without the six before
    // it, units.txt would not be token 7. An archive need not hold other.txt; the archive tests
    // pass without it.
    for (int t = 1; t <= 18; ++t) {
        const char* name = t == 7 ? "units.txt" : t == 16 ? "spells.txt" : t == 17 ? "skills.txt" : t == 18 ? "fonts.txt" : "other.txt";
        text += std::string(name) + "\r\n";
    }
    return TextBytes(text);
}

// file is also the name the bytes are enciphered under. summary is compared as a prefix, so fields
// printed after it are left open.
struct TValidCase {
    const char* file;
    std::vector<uint8_t> bytes;
    const char* summary;  // the start of the summary after "OK "
};

std::vector<TValidCase> ValidCases() {
    return {
        {"sprite.gfx", SpriteBytes(), "gfx, 1 frame of 12 x 9, raw"},
        {"runs.gfx", SpriteBytes(1), "gfx, 1 frame of 12 x 9, byte-runs"},
        {"list.gfxl", SpriteListBytes(), "gfxl, 2 sprites"},
        {"small.fnt", FontBytes(), "font, 16 bits, height 8, cell width 6"},
        {"tone.aud", AudxBytes(), "audx, IMA ADPCM, 22050 Hz, 16 bits, mono, 3000 frames"},
        {"tone.wav", WavBytes(), "wav, 22050 Hz, 16 bits, stereo, 3000 frames"},
        {"tune.mp3", Mp3Bytes(), "mp3, layer 3, 44100 Hz, 16 bits, stereo"},
        {"effects.audl", BankBytes(), "audl, 3 sounds (2 AX, 1 MP3)"},
    };
}

// With start position 0, rfind can match at index 0 and nowhere else, so this tests the prefix
// without searching the rest of s.
bool StartsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

TEST(DatakitCheck, AcceptsEveryFormatAsTheGameReadsIt) {
    TScratch dir;
    std::vector<std::string> args{"check"};
    const std::vector<TValidCase> cases = ValidCases();
    for (const TValidCase& c : cases) {
        WriteDataFile(dir / c.file, c.bytes);
        args.push_back(dir / c.file);
    }
    const TRun run = RunDatakit(args);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const std::vector<std::string> lines = run.Lines();
    ASSERT_EQ(lines.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_TRUE(StartsWith(lines[i], dir / cases[i].file + ": OK " + cases[i].summary)) << lines[i];
}

// Token files have no tag to be told by, so their kind comes from --as. The second half covers
// files left plain and files enciphered under another name.
TEST(DatakitCheck, TokenFilesByOptionPlainFilesByOption) {
    TScratch dir;
    struct {
        const char* kind;
        std::vector<uint8_t> bytes;
        const char* summary;
    } cases[] = {{"units", UnitBytes(), "units, 1 records"},
                 {"spells", SpellBytes(), "spells, 1 records"},
                 {"skills", SkillBytes(), "skills, 1 records"},
                 {"fonts", FontListBytes(), "fonts, 1 records"}};
    for (const auto& c : cases) {
        const std::string path = dir / (std::string(c.kind) + ".txt");
        WriteDataFile(path, c.bytes);
        const TRun run = RunDatakit({"check", std::string("--as=") + c.kind, path});
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        EXPECT_EQ(run.out, path + ": OK " + c.summary + "\n");
    }
    // Without the option a token file is of no kind the game can tell.
    const TRun untold = RunDatakit({"check", dir / "units.txt"});
    EXPECT_EQ(untold.exitCode, 1);
    EXPECT_NE(untold.out.find("Unknown data format"), std::string::npos) << untold.out;

    // A plain font is what the game would decipher into noise; --plain reads it as it is.
    WriteBytes(dir / "plain.fnt", FontBytes());
    EXPECT_EQ(RunDatakit({"check", dir / "plain.fnt"}).exitCode, 1);
    const TRun plain = RunDatakit({"check", "--plain", dir / "plain.fnt"});
    EXPECT_EQ(plain.exitCode, 0) << plain.out;
    // A loose file deciphers only under the name it was enciphered with.
    WriteDataFile(dir / "small.fnt", FontBytes());
    EXPECT_EQ(RunDatakit({"check", dir / "small.fnt"}).exitCode, 0);
    // copy_file keeps the enciphered bytes as they are, so the name is the one thing that differs
    // from the small.fnt that has just passed.
    std::filesystem::copy_file(dir / "small.fnt", dir / "renamed.fnt");
    EXPECT_EQ(RunDatakit({"check", dir / "renamed.fnt"}).exitCode, 1);
}

TEST(DatakitCheck, RefusesDamagedCopiesWithTheGamesMessages) {
    TScratch dir;
    struct TDamaged {
        const char* file;
        std::vector<uint8_t> bytes;
        std::string message;
    };
    std::vector<TDamaged> cases;
    {
        auto b = FontBytes();
        Put16(b, 8, 8);  // bit depth
        cases.push_back({"depth.fnt", b, "Invalid data."});
        cases.push_back({"short.fnt", Cut(FontBytes(), FontBytes().size() - 1), "Invalid data."});
        // The game's display is 16-bit: a 24-bit font does not convert to it.
        cases.push_back({"deep.fnt", FontBytes(24), "Unsupported pixel format conversion."});
    }
    {
        auto b = SpriteBytes();
        Put16(b, 10, 1);  // reserved word
        cases.push_back({"reserved.gfx", b, "Invalid data."});
        auto frames = SpriteBytes();
        Put16(frames, 14, 1025);
        cases.push_back({"frames.gfx", frames, "Invalid data."});
        // The first argument is the compression, 0 for raw, the second the bits per pixel. The
        // message differs from the damaged cases because the depth, not the data, is refused.
        cases.push_back({"deep.gfx", SpriteBytes(0, 24), "Unsupported pixel format conversion."});
        cases.push_back({"short.gfx", Cut(SpriteBytes(1), SpriteBytes(1).size() - 3), "Invalid data."});
    }
    {
        auto b = SpriteListBytes();
        Put32(b, 8, 65537);
        cases.push_back({"count.gfxl", b, "Invalid data."});
        // The second record (ID 9, raw) loses its last bytes.
        cases.push_back({"sprite.gfxl", Cut(SpriteListBytes(), SpriteListBytes().size() - 2),
                         "sprite 9: Invalid data."});
    }
    {
        auto b = AudxBytes();
        Put32(b, 8, 0);  // rate
        cases.push_back({"rate.aud", b, "Invalid AX file."});
        auto w = WavBytes();
        Put16(w, 20, 2);  // ADPCM format tag
        cases.push_back({"adpcm.wav", w, "Compressed WAV files are not supported."});
        // The sound is 3000 frames of 2 channels with 2 bytes each, 12000 bytes, and the RIFF size
        // counts 36 header bytes more: 12036. That count starts after the first 8 bytes of the
        // file, so of the 100 bytes kept 92 are left.
        cases.push_back({"short.wav", Cut(WavBytes(), 100), "Invalid WAV file. The RIFF chunk promises 12036 bytes; the file holds 92."});
    }
    {
        auto b = BankBytes();
        // The table starts at byte 8 with 16 bytes an entry, so this is byte 12 of the second
        // entry, 36 from the start of the file.
        b[8 + 16 + 12] = 3;  // second entry's type
        cases.push_back({"type.audl", b, "Invalid data."});
        auto order = BankBytes();
        Put32(order, 8, 99);  // first ID above the second
        cases.push_back({"order.audl", order, "Invalid data."});
        auto sound = BankBytes();
        // Three entries of 16 bytes follow the 8 bytes at the front, so the sound data starts at
        // byte 56. The table is intact, so the refusal comes from the sound itself and names its
        // ID, 5.
        Put32(sound, 8 + 3 * 16, 0);  // the first sound's tag: the data begins behind the table
        cases.push_back({"sound.audl", sound, "sound 5: Invalid AX file."});
    }
    {
        // An archive whose directory tag is wrong.
        auto b = TextBytes("DATB");
        b.resize(16, 0);
        cases.push_back({"tag.dat", b, "Invalid data."});
    }
    cases.push_back({"notes.txt", TextBytes("just some words\n"),
                     "Unknown data format (token files need --as=units, spells, skills, fonts or doodles)."});

    std::vector<std::string> args{"check"};
    for (const TDamaged& c : cases) {
        WriteDataFile(dir / c.file, c.bytes);
        args.push_back(dir / c.file);
    }
    args.push_back(dir / "missing.fnt");
    // An archive holding one damaged entry is refused through that entry.
    auto badFont = FontBytes();
    // Byte 9 is the high half of the depth field at 8, so 16 bits (0x0010) become 0x7F10, or
    // 32528.
    badFont[9] = 0x7F;  // bit depth
    kit::WriteArchive(dir / "graphics.dat", {{"good.fnt", FontBytes(), ""}, {"bad.fnt", badFont, ""}});
    args.push_back(dir / "graphics.dat");

    const TRun run = RunDatakit(args);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    const std::vector<std::string> lines = run.Lines();
    // The run goes on after a refused or missing file, so each argument has its line. The two
    // beyond the cases are missing.fnt at index cases.size() and the archive right after it.
    ASSERT_EQ(lines.size(), cases.size() + 2) << run.out;
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(lines[i], dir / cases[i].file + ": " + cases[i].message);
    EXPECT_TRUE(StartsWith(lines[cases.size()], dir / "missing.fnt: ")) << lines[cases.size()];
    EXPECT_EQ(lines[cases.size() + 1], dir / "graphics.dat: bad.fnt: Invalid data. (1 of 2 entries refused)");
}

TEST(DatakitCheck, TokenFilesRefusedWithTheTokenizersMessages) {
    TScratch dir;
    struct {
        const char* kind;
        std::string text;
        std::string message;
    } cases[] = {
        {"units", "; units\r\nUnits\r\nabc\r\n", "'abc' is not a valid integer value"},
        {"spells", "; spells\r\nSpells\r\n5\r\n", "Invalid data."},
        {"fonts", "1 1 \"" + std::string(130, 'n') + "\"\r\n", "Invalid data."},
        {"skills", "; skills\r\nSkills\r\n1\r\n2\r\n", "Invalid data."},
        {"fonts", "1\r\n1 \"abc", "Stream read error"},
    };
    int n = 0;
    for (const auto& c : cases) {
        // The number keeps the two fonts cases apart, as fonts2.txt and fonts4.txt. The kind comes
        // from --as, not from the name.
        const std::string path = dir / (std::string(c.kind) + std::to_string(n++) + ".txt");
        WriteDataFile(path, TextBytes(c.text));
        const TRun run = RunDatakit({"check", std::string("--as=") + c.kind, path});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out, path + ": " + c.message + "\n") << c.kind;
    }
}

TEST(DatakitCheck, ArchiveEntriesAreCheckedByTagAndByTheDataFileList) {
    TScratch dir;
    // The four token files are told by the list in default.txt, small.fnt and list.gfxl by their
    // tags: 4 + 2 make the 6 checked of 7 entries.
    kit::WriteArchive(dir / "globals.dat", {{"default.txt", DefaultList(), ""},
                                            {"units.txt", UnitBytes(), ""},
                                            {"spells.txt", SpellBytes(), ""},
                                            {"skills.txt", SkillBytes(), ""},
                                            {"fonts.txt", FontListBytes(), ""},
                                            {"small.fnt", FontBytes(), ""},
                                            {"list.gfxl", SpriteListBytes(), ""}});
    const TRun run = RunDatakit({"check", dir / "globals.dat"});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(run.out, dir / "globals.dat" + ": OK dat, 7 entries (6 checked, 1 of other kinds)\n");

    // A prototype file the list names is read as one.
    kit::WriteArchive(dir / "broken.dat", {{"default.txt", DefaultList(), ""}, {"units.txt", TextBytes("x 1\r\n"), ""}});
    const TRun broken = RunDatakit({"check", dir / "broken.dat"});
    EXPECT_EQ(broken.exitCode, 1);
    EXPECT_EQ(broken.out, dir / "broken.dat" + ": units.txt: Invalid data. (1 of 2 entries refused)\n");

    // The game cannot start without its list of data files.
    kit::WriteArchive(dir / "nolist.dat", {{"default.txt", TextBytes("units.txt \"open"), ""}});
    // The open quote makes the list itself unreadable. The line ends after the error, without a
    // count of refused entries, since a broken list fails the archive as a whole.
    EXPECT_EQ(RunDatakit({"check", dir / "nolist.dat"}).out, dir / "nolist.dat" + ": default.txt: Stream read error\n");

    // One entry on its own, by name.
    const TRun entry = RunDatakit({"check", "--entry=SMALL.FNT", dir / "globals.dat"});
    // The entry is stored as small.fnt, so the lookup ignores case, and the line repeats the name
    // as typed in the option.
    EXPECT_EQ(entry.out, dir / "globals.dat" + ":SMALL.FNT: OK font, 16 bits, height 8, cell width 6\n");
    const TRun unknown = RunDatakit({"check", "--entry=none.fnt", dir / "globals.dat"});
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_EQ(unknown.out, dir / "globals.dat" + ":none.fnt: File not found in archive.\n");
}

TEST(DatakitInfo, PrintsHeaderFieldsAndOneLinePerEntry) {
    TScratch dir;
    WriteDataFile(dir / "list.gfxl", SpriteListBytes());
    const TRun list = RunDatakit({"info", dir / "list.gfxl"});
    EXPECT_EQ(list.exitCode, 0) << list.err;
    const std::vector<std::string> lines = list.Lines();
    ASSERT_EQ(lines.size(), 5u) << list.out;
    EXPECT_EQ(lines[0], "format\tgfxl");
    EXPECT_EQ(lines[1], "id\t7");
    EXPECT_EQ(lines[2], "sprites\t2");
    // Entries in index order (by ID), each with its record's size.
    EXPECT_TRUE(StartsWith(lines[3], "entry\tindex=0\tid=5\toffset=52\tsize=")) << lines[3];
    EXPECT_NE(lines[3].find("\tkind=gfx\tframes=1\twidth=12\theight=9\tbits=16\tcompression=word-runs\t"),
              std::string::npos)
        << lines[3];
    EXPECT_TRUE(StartsWith(lines[4], "entry\tindex=1\tid=9\t")) << lines[4];
    EXPECT_NE(lines[4].find("compression=raw\tanimation=0\talpha=0\thot-x=3\thot-y=4"), std::string::npos);

    WriteDataFile(dir / "effects.audl", BankBytes());
    const TRun bank = RunDatakit({"info", dir / "effects.audl"});
    EXPECT_EQ(bank.exitCode, 0);
    const std::vector<std::string> b = bank.Lines();
    ASSERT_EQ(b.size(), 6u) << bank.out;
    EXPECT_EQ(b[0], "format\taudl");
    EXPECT_EQ(b[1], "sounds\t3");
    // The data begins behind the table: 8 bytes and 3 entries of 16 make 56. The offsets of the
    // sounds count from there, so the first sound stands at 0.
    EXPECT_EQ(b[2], "data-offset\t56");
    EXPECT_TRUE(StartsWith(b[3], "entry\tindex=0\tid=5\toffset=0\tsize=")) << b[3];
    EXPECT_NE(b[3].find("\tkind=audx\trate=22050\tbits=16\tchannels=1\tframes=3000\tcoding=pcm"), std::string::npos);
    EXPECT_NE(b[4].find("\tkind=audx\trate=22050\tbits=16\tchannels=1\tframes=3000\tcoding=adpcm"), std::string::npos);
    EXPECT_NE(b[5].find("\tkind=mp3\trate=44100\tbits=16\tchannels=2\t"), std::string::npos) << b[5];

    kit::WriteArchive(dir / "graphics.dat", {{"small.fnt", FontBytes(), ""}, {"list.gfxl", SpriteListBytes(), ""}});
    const TRun archive = RunDatakit({"info", dir / "graphics.dat"});
    const std::vector<std::string> a = archive.Lines();
    ASSERT_EQ(a.size(), 5u) << archive.out;
    EXPECT_EQ(a[0], "format\tdat");
    EXPECT_EQ(a[1], "entries\t2");
    // Before the data stand 16 bytes and two entries of 40 bytes: 16 + 80 = 96. The hostile
    // archives below rely on the same layout for the range they damage.
    EXPECT_EQ(a[2], "data-start\t96");
    EXPECT_TRUE(StartsWith(a[3], "entry\tindex=0\toffset=")) << a[3];
    // list.gfxl comes first although it was given second: the entries are listed in order of name,
    // not in the order of the WriteArchive call.
    EXPECT_NE(a[3].find("\tkind=gfxl\tname=list.gfxl"), std::string::npos) << a[3];
    EXPECT_NE(a[4].find("\tkind=font\tname=small.fnt"), std::string::npos) << a[4];

    WriteDataFile(dir / "units.txt", UnitBytes());
    const TRun units = RunDatakit({"info", "--as=units", dir / "units.txt"});
    EXPECT_EQ(units.out, "format\tunits\nrecords\t1\nentry\tindex=0\tid=17\tkind=0\thero=0\tname=Archer\n");

    // The second record loses 2 bytes. info still prints the ID of that entry together with the
    // error, and ends with exit code 1.
    WriteDataFile(dir / "bad.gfxl", Cut(SpriteListBytes(), SpriteListBytes().size() - 2));
    const TRun bad = RunDatakit({"info", dir / "bad.gfxl"});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_NE(bad.out.find("id=9\t"), std::string::npos);
    EXPECT_NE(bad.out.find("error=Invalid data."), std::string::npos) << bad.out;
}

// Random damage to every format: each file is refused or accepted, one line
// each, and the program always ends on its own.
TEST(DatakitCheck, HostileFilesNeverBringTheProgramDown) {
    TScratch dir;
    // A fixed seed repeats the same draws on each run. They run on through all formats, so adding
    // or moving one changes the damage done to those after it.
    std::mt19937 random(20240611);
    struct {
        const char* extension;
        const char* as;
        std::vector<uint8_t> bytes;
    } formats[] = {
        {"gfx", "", SpriteBytes(1)},
        {"gfx", "", SpriteBytes(2)},
        {"gfx", "", SpriteBytes(3)},
        {"gfxl", "", SpriteListBytes()},
        {"fnt", "", FontBytes()},
        {"aud", "", AudxBytes()},
        {"wav", "", WavBytes()},
        {"mp3", "", Mp3Bytes()},
        {"audl", "", BankBytes()},
        {"txt", "--as=units", UnitBytes()},
        {"txt", "--as=spells", SpellBytes()},
        {"dat", "", {}},
    };
    // Runs on over all formats: the three gfx sets share an extension, so starting again at 0 for
    // each would overwrite files of the set before.
    int index = 0;
    for (auto& f : formats) {
        const bool archive = std::string(f.extension) == "dat";
        std::vector<std::string> args{"check"};
        if (*f.as) args.push_back(f.as);
        const int variants = 40;
        for (int v = 0; v < variants; ++v) {
            const std::string path = dir / ("hostile" + std::to_string(index++) + "." + f.extension);
            if (archive) {
                // Damage to the directory: written through the archive writer, then
                // enciphered again after changing plain directory bytes.
                kit::WriteArchive(path, {{"a.fnt", FontBytes(), ""}, {"b.gfxl", SpriteListBytes(), ""}});
                Data::BuildCipherTable();
                kit::DecipherFile(path, path + ".plain");
                std::vector<uint8_t> plain = ReadBytes(path + ".plain");
                // Bytes 0 to 3 hold the tag and stay whole, so the damage gets past the tag check;
                // 95 is the last byte of the two-entry directory, before the data at 96.
                std::uniform_int_distribution<size_t> at(4, 16 + 80 - 1);
                // Changes 1 to 4 bytes. A draw can hit the same place twice or repeat the old
                // value, so a file may come out intact, which is one reason why acceptance is
                // allowed below.
                for (int k = 0; k < 1 + v % 4; ++k) plain[at(random)] = uint8_t(random());
                WriteDataFile(path, plain);
            } else {
                std::vector<uint8_t> b = f.bytes;
                // The variants take turns in threes: a cut at a random length, which may be 0;
                // damage within the first 64 bytes; and damage anywhere in the file.
                if (v % 3 == 0) {
                    b.resize(std::uniform_int_distribution<size_t>(0, b.size() - 1)(random));
                } else {
                    // The upper end is clamped to the file's own length, so at(random) stays
                    // inside b. The fixture must not be empty, or the subtraction would wrap
                    // around.
                    std::uniform_int_distribution<size_t> at(0, std::min<size_t>(b.size(), v % 3 == 1 ? 64 : b.size()) - 1);
                    for (int k = 0; k < 1 + v % 7; ++k) b[at(random)] = uint8_t(random());
                }
                WriteDataFile(path, b);
            }
            args.push_back(path);
        }
        const TRun run = RunDatakit(args);
        EXPECT_EQ(run.signal, 0) << f.extension << run.err;
        // The sanitizers' reports are looked for in the text, since undefined behaviour can be
        // reported as a runtime error while the program goes on and ends normally.
        EXPECT_EQ(run.err.find("Sanitizer"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("runtime error"), std::string::npos) << run.err;
        EXPECT_TRUE(run.exitCode == 0 || run.exitCode == 1) << f.extension << " exit " << run.exitCode << run.err;
        EXPECT_EQ(run.Lines().size(), size_t(variants)) << f.extension << "\n" << run.out << run.err;
    }
}

#ifdef OST_SAMPLE_DATA_DIR
TEST(DatakitCheck, EverySampleDataFilePasses) {
    std::vector<std::string> args{"check"};
    // The four archives and the videos of the "Video" folder (saves a
    // game run there may have left are no part of the set).
    for (const std::string folder : {"", "/Video"})
        for (const auto& e : std::filesystem::directory_iterator(OST_SAMPLE_DATA_DIR + folder))
            if (e.is_regular_file()) args.push_back(e.path().string());
    // 9 is the word check and 8 files, so a folder that is nearly empty cannot pass unnoticed.
    ASSERT_GE(args.size(), 9u) << "the sample data set holds the four archives and four videos";
    const TRun run = RunDatakit(args);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    for (const std::string& line : run.Lines()) EXPECT_NE(line.find(": OK "), std::string::npos) << line;
}
#endif
