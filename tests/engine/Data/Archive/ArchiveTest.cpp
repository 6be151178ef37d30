/*
 * Tests archives from writing to reading, mostly through files in a temporary folder. The kit
 * writes an archive, TArchive opens it by name through the global Data::DataDirectory, and the
 * helpers turn entries, names and error messages into values to compare. Damage tests decipher an
 * archive, change the plain bytes and encipher them again under the same name, so the reader meets
 * bad fields and not merely bad cipher text. The last two tests need no data directory: they check
 * name order and the kit's own functions.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "engine/Data/Archive.h"
#include "engine/Data/Cipher.h"
#include "engine/Data/Data.h"
#include "platform/Exceptions.h"
#include "tests/engine/Data/Archive/TempFolder.h"
#include "tools/kit/ArchiveWriter.h"

using Data::TArchive;

namespace {

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

std::vector<uint8_t> ReadEntry(const TArchive& archive, const std::string& name) {
    auto stream = archive.Open(name);
    std::vector<uint8_t> v(static_cast<size_t>(stream->GetSize()));
    // Empty entries skip the read, as there is no buffer to fill.
    if (!v.empty()) stream->ReadBuffer(v.data(), static_cast<int64_t>(v.size()));
    return v;
}

std::vector<std::string> Names(const TArchive& archive) {
    std::vector<std::string> names;
    for (int32_t i = 0; i < archive.GetCount(); ++i) names.push_back(archive.GetFileName(i));
    return names;
}

// Returns the message of an Exception, or an empty string when nothing was thrown. A test that
// expects a refusal therefore compares with the exact text or with "not empty". Exceptions of
// other types pass through and fail the test.
template <class F>
std::string ErrorOf(F&& f) {
    try {
        f();
    } catch (const Exception& e) {
        return e.Message;
    }
    return "";
}

// The plain bytes of a file written through the cipher, and back.
std::vector<uint8_t> Deciphered(const TTempFolder& dir, const std::string& name) {
    std::vector<uint8_t> v = dir.ReadFile(name);
    // The key comes from the file name and the position starts at 0, so this must mirror
    // WriteEnciphered exactly; another name would give another key.
    Data::DecipherBlock(v.data(), v.size(), 0, Data::CipherKeyFor(name));
    return v;
}
// Takes the bytes by value because EncipherBlock works in place and callers reuse their copy.
void WriteEnciphered(const TTempFolder& dir, const std::string& name, std::vector<uint8_t> plain) {
    Data::EncipherBlock(plain.data(), plain.size(), 0, Data::CipherKeyFor(name));
    dir.WriteFile(name, plain);
}

void PutLE32(std::vector<uint8_t>& v, size_t at, int32_t value) {
    // Lowest byte first. The cast to unsigned makes -1 come out as four 0xFF bytes.
    for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
}

class ArchiveTest : public ::testing::Test {
protected:
    // The directory is global state, so each test points it at its own folder and TearDown clears
    // it before that folder object is destroyed.
    void SetUp() override { Data::DataDirectory = dir.Dir(); }
    void TearDown() override { Data::DataDirectory.clear(); }
    TTempFolder dir;
};

}  // namespace

TEST_F(ArchiveTest, AllThreeModesWithLooseFilesWinning) {
    kit::WriteArchive(dir / "globals.dat", {{"Units.TXT", Bytes("archived units"), ""},
                                            {"spells.txt", Bytes("archived spells"), ""},
                                            {"Empty", {}, ""},
                                            {"zeta.bin", PatternBytes(70000, 3), ""}});
    {
        TArchive archive("globals");
        EXPECT_EQ(archive.Mode(), Data::amFile);
        // The order ignores case: "spells.txt" precedes "Units.TXT", though a plain byte
        // comparison would put the capital U first.
        EXPECT_EQ(Names(archive), (std::vector<std::string>{"Empty", "spells.txt", "Units.TXT", "zeta.bin"}));
        // A 16-byte header and four directory entries of 40 bytes put the data at 176.
        EXPECT_EQ(archive.DataStart(), 16 + 4 * 40);
        EXPECT_EQ(ReadEntry(archive, "UNITS.txt"), Bytes("archived units"));
        EXPECT_EQ(ReadEntry(archive, "empty"), Bytes(""));
        EXPECT_EQ(ReadEntry(archive, "Zeta.Bin"), PatternBytes(70000, 3));
        EXPECT_EQ(ErrorOf([&] { archive.Open("missing.txt"); }), "File not found in archive.");
        EXPECT_EQ(ErrorOf([&] { archive.GetFileName(4); }), "List index out of bounds (4)");
    }

    // Loose files win over archived entries whatever the case of either name,
    // and loose-only files join the directory.
    std::filesystem::create_directories(dir.Dir() + "GLOBALS/sub");
    kit::WriteEncipheredFile(dir / "GLOBALS/units.txt", Bytes("loose units"));
    kit::WriteEncipheredFile(dir / "GLOBALS/Extra.txt", Bytes("loose extra"));
    // An entry has 32 bytes for its name including the closing zero, so 31 characters is the
    // longest that fits. The file is written without the cipher, which is why only its size is
    // checked further down.
    dir.WriteFile("GLOBALS/" + std::string(32, 'n'), Bytes("too long"));  // cannot be a directory entry
    dir.WriteFile("GLOBALS/a\\b", Bytes("names a path"));
    {
        TArchive archive("globals", Data::amAutomatic);
        EXPECT_EQ(archive.Mode(), Data::amFile);
        // An archived name keeps its spelling when a loose file replaces it: "Units.TXT" stays,
        // although the file on disk is "units.txt". The two files with unusable names are left
        // out.
        EXPECT_EQ(Names(archive),
                  (std::vector<std::string>{"Empty", "Extra.txt", "spells.txt", "Units.TXT", "zeta.bin"}));
        for (const char* name : {"units.txt", "UNITS.TXT", "Units.TXT"})
            EXPECT_EQ(ReadEntry(archive, name), Bytes("loose units")) << name;
        EXPECT_EQ(ReadEntry(archive, "extra.TXT"), Bytes("loose extra"));
        EXPECT_EQ(ReadEntry(archive, "spells.txt"), Bytes("archived spells"));
    }

    // Folder mode: the folder alone, in name order, offset and size -1.
    std::filesystem::remove(dir / "globals.dat");
    {
        // The folder on disk is "GLOBALS", so the archive name is matched without regard to case
        // as well.
        TArchive archive("Globals");
        EXPECT_EQ(archive.Mode(), Data::amFolder);
        EXPECT_EQ(Names(archive), (std::vector<std::string>{"Extra.txt", "units.txt"}));
        EXPECT_EQ(archive.GetEntry(0).Offset, -1);
        EXPECT_EQ(archive.GetEntry(0).Size, -1);
        EXPECT_EQ(ReadEntry(archive, "UNITS.TXT"), Bytes("loose units"));
        // A well-formed name that is absent from the folder fails when the file is opened, hence a
        // different exception from the one for a bad name.
        EXPECT_THROW(archive.Open("spells.txt"), EFOpenError);
        EXPECT_EQ(ReadEntry(archive, std::string(32, 'n')).size(), 8u);  // on disk, just not listed
    }
}

TEST_F(ArchiveTest, NamesThatLeaveTheFolderAreNotFound) {
    kit::WriteArchive(dir / "scenario.dat", {{"map.scn", Bytes("map"), ""}});
    // This file really exists one level above the archive's folder, so following "../secret.txt"
    // would succeed and the test would notice.
    kit::WriteEncipheredFile(dir / "secret.txt", Bytes("outside"));
    std::filesystem::create_directories(dir.Dir() + "scenario");
    kit::WriteEncipheredFile(dir / "scenario/map.scn", Bytes("loose map"));
    const char* bad[] = {"..\\secret.txt", "../secret.txt", "..", "sub/map.scn", "\\map.scn", "/etc/passwd",
                         "c:map.scn", "", "map.scn/"};
    for (Data::TArchiveMode mode : {Data::amFile, Data::amFolder}) {
        TArchive archive("scenario", mode);
        EXPECT_EQ(ReadEntry(archive, "map.scn"), Bytes("loose map"));
        for (const char* name : bad) EXPECT_EQ(ErrorOf([&] { archive.Open(name); }), "File not found in archive.") << name;
        // The length of 9 keeps the zero byte and the "x" after it. A lookup that stopped at the
        // zero would wrongly find "map.scn".
        EXPECT_EQ(ErrorOf([&] { archive.Open(std::string("map.scn\0x", 9)); }), "File not found in archive.");
    }
    for (const char* name : {"nothing", "..", "a/b"}) {
        for (Data::TArchiveMode mode : {Data::amAutomatic, Data::amFile, Data::amFolder})
            EXPECT_EQ(ErrorOf([&] { TArchive a(name, mode); }), "Archive '" + std::string(name) + "' not found.");
    }
    // Callers pass the name without its extension; the full file name is refused even though that
    // file exists.
    EXPECT_EQ(ErrorOf([&] { TArchive a("scenario.dat"); }), "Archive 'scenario.dat' not found.");
}

TEST_F(ArchiveTest, DamagedArchivesAreInvalidData) {
    kit::WriteArchive(dir / "sounds.dat", {{"a.wav", PatternBytes(50, 1), ""}, {"b.wav", PatternBytes(30, 2), ""}});
    const std::vector<uint8_t> good = Deciphered(dir, "sounds.dat");
    // Header, two entries of 40 bytes, then 50 and 30 bytes of data: 176 in all. The offsets
    // patched below depend on this layout.
    ASSERT_EQ(good.size(), 16u + 80u + 80u);
    EXPECT_NO_THROW(TArchive("sounds"));

    struct Case { const char* what; size_t at; int32_t value; };
    // The count is at 4. The first entry starts at 16 and the second at 56, each with its offset,
    // then its size, then its name. Data offsets count from the start of the data, so the second
    // entry has offset 50 and size 30 in 80 bytes: offset 51 or size 31 ends at 81, one too far. A
    // count of 5 needs 16 + 200 bytes, more than the 176 present.
    const Case cases[] = {
        {"tag", 0, 0x41544145},              {"negative count", 4, -1},
        {"count beyond the file", 4, 5},     {"huge count", 4, INT32_MAX},
        {"negative offset", 16, -1},         {"negative size", 20, -1},
        {"entry past the end", 56, 51},      {"size past the end", 60, 31},
        {"offset overflows", 56, INT32_MAX}, {"size overflows", 60, INT32_MAX},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = good;
        PutLE32(bad, c.at, c.value);
        WriteEnciphered(dir, "sounds.dat", bad);
        EXPECT_EQ(ErrorOf([] { TArchive a("sounds"); }), "Invalid data.") << c.what;
    }
    std::vector<uint8_t> unterminated = good;
    // Skips the first entry's offset and size and fills its whole name field, leaving no closing
    // zero.
    std::memset(unterminated.data() + 16 + 8, 'x', 32);
    WriteEnciphered(dir, "sounds.dat", unterminated);
    EXPECT_EQ(ErrorOf([] { TArchive a("sounds"); }), "Invalid data.");

    // Every truncation is refused when the archive is opened.
    for (size_t length = 0; length < good.size(); ++length) {
        WriteEnciphered(dir, "sounds.dat", std::vector<uint8_t>(good.begin(), good.begin() + length));
        ASSERT_EQ(ErrorOf([] { TArchive a("sounds"); }), "Invalid data.") << length;
    }
    // Random damage: refused, or every entry reads without leaving the file.
    uint32_t seed = 99;
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> bad = good;
        for (int flips = 0; flips < 3; ++flips) {
            seed = seed * 1664525u + 1013904223u;
            // The fixed seed repeats the same damage on every run. The modulus 96 keeps it within
            // the header and the two entries (16 + 80), where it can mislead the reader; data
            // bytes carry no structure to break.
            bad[(seed >> 8) % 96] ^= static_cast<uint8_t>(1u << (seed % 8));
        }
        WriteEnciphered(dir, "sounds.dat", bad);
        try {
            TArchive archive("sounds");
            for (int32_t i = 0; i < archive.GetCount(); ++i) {
                auto entry = archive.OpenEntry(i);
                std::vector<uint8_t> bytes(static_cast<size_t>(entry->GetSize()));
                if (!bytes.empty()) entry->ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
            }
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message, "Invalid data.") << round;
        }
    }

    // An empty directory is fine.
    std::vector<uint8_t> empty(good.begin(), good.begin() + 16);
    PutLE32(empty, 4, 0);
    WriteEnciphered(dir, "sounds.dat", empty);
    EXPECT_EQ(TArchive("sounds").GetCount(), 0);
}

TEST(ArchiveNames, CompareByUpperCaseBytes) {
    struct Case { const char* a; const char* b; int order; };
    // "Ab" sorts before "_a" only when letters are raised to upper case, as "_" lies between the
    // capitals and the small letters. Bytes above 127 compare as unsigned and are not folded, so
    // "\xe9" follows both "z" and "\xc9".
    const Case cases[] = {{"abc", "ABC", 0},   {"Ab", "_a", -1},    {"ab", "abc", -1},  {"", "a", -1},
                          {"b", "A", 1},       {"z", "\xe9", -1},   {"\xe9", "\xc9", 1}, {"A1", "a2", -1}};
    for (const Case& c : cases) {
        EXPECT_EQ(TArchive::CompareNames(c.a, c.b), c.order) << c.a << " " << c.b;
        EXPECT_EQ(TArchive::CompareNames(c.b, c.a), -c.order) << c.b << " " << c.a;
    }
}

TEST(ArchiveKit, PackAndUnpackRestoreEveryByte) {
    TTempFolder dir;
    const std::vector<std::pair<std::string, std::vector<uint8_t>>> files = {
        {"Default.TXT", Bytes("units.txt\r\n")}, {"mixedCase.Bin", PatternBytes(300001, 9)},
        {"empty", {}},                            {"UPPER.GFX", PatternBytes(8192, 4)}};
    for (const auto& [name, bytes] : files) dir.WriteFile("in/" + name, bytes);
    EXPECT_EQ(kit::PackFolder(dir / "in", dir / "globals.dat"), 4);
    EXPECT_EQ(kit::UnpackArchive(dir / "globals.dat", dir / "out/deeper"), 4);
    for (const auto& [name, bytes] : files) EXPECT_EQ(dir.ReadFile("out/deeper/" + name), bytes) << name;

    // Refusals of the writer.
    EXPECT_NE(ErrorOf([&] { kit::WriteArchive(dir / "x.dat", {{"a", {}, ""}, {"A", {}, ""}}); }), "");
    EXPECT_NE(ErrorOf([&] { kit::WriteArchive(dir / "x.dat", {{std::string(32, 'a'), {}, ""}}); }), "");
    EXPECT_NE(ErrorOf([&] { kit::WriteArchive(dir / "x.dat", {{"..", {}, ""}}); }), "");
    // The first call succeeds because self.dat is not yet among the sources; the second finds it
    // there.
    EXPECT_EQ(kit::PackFolder(dir / "in", dir / "in/self.dat"), 4);
    EXPECT_NE(ErrorOf([&] { kit::PackFolder(dir / "in", dir / "in/self.dat"); }), "");  // would pack itself
    EXPECT_NE(ErrorOf([&] { kit::PackFolder(dir / "missing", dir / "x.dat"); }), "");

    // Loose files: enciphered under the destination's name, deciphered under the source's.
    kit::EncipherFile(dir / "in/Default.TXT", dir / "default.txt");
    EXPECT_NE(dir.ReadFile("default.txt"), files[0].second);
    // The source must still be called default.txt, the name that gave the key; the destination's
    // name is free.
    kit::DecipherFile(dir / "default.txt", dir / "plain.txt");
    EXPECT_EQ(dir.ReadFile("plain.txt"), files[0].second);
    // Refused although the names differ in case.
    EXPECT_NE(ErrorOf([&] { kit::EncipherFile(dir / "plain.txt", dir / "PLAIN.txt"); }), "");
}
