/*
 * Checks the file helpers on real folders under the system's temporary directory and, for masks
 * and name splitting, on plain strings. The folder tests ask for paths with backslashes or in
 * another case than on disk, and expect the helpers to find the real entry. Each of them builds a
 * root named after the process id, so parallel runs stay apart, and removes it at the end. The
 * flush test also sets a failure count that outlives the call, so it has to be put back to 0.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "platform/Exceptions.h"
#include "platform/Files.h"
#include "platform/Streams.h"

namespace fs = std::filesystem;

TEST(Files, CaseInsensitiveResolution) {
    fs::path root = fs::temp_directory_path() / ("ost_files_" + std::to_string(::getpid()));
    fs::create_directories(root / "Data" / "Globals");
    std::ofstream(root / "Data" / "Globals" / "Default.TXT") << "x";
    AnsiString base = root.string() + "/";
    EXPECT_TRUE(FileExists(base + "data\\globals\\default.txt"));
    EXPECT_TRUE(DirectoryExists(base + "DATA\\GLOBALS\\"));
    // A folder does not count as a file, even though the path resolves.
    EXPECT_FALSE(FileExists(base + "data\\globals"));
    // Folders that exist take their spelling on disk; the last part, which does not exist yet,
    // keeps the spelling asked for.
    EXPECT_EQ(ResolvePath(base + "data\\GLOBALS\\new.sav"), base + "Data/Globals/new.sav");
    auto found = FindFiles(base + "data\\globals\\*.txt");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].Name, "Default.TXT");
    EXPECT_EQ(found[0].Size, 1);
    fs::remove_all(root);
}

// As the table shows, "*.*" also takes a name without a dot, "abc.*" takes "abc" itself, and "?"
// stands for exactly one character.
TEST(Files, MasksAndNames) {
    struct Case { const char* name; const char* mask; bool match; };
    const Case cases[] = {
        {"a.sav", "*.sav", true},  {"A.SAV", "*.sav", true}, {"a.sav.bak", "*.sav", false},
        {"noext", "*.*", true},    {"x.y", "*.*", true},     {"abc", "a?c", true},
        {"abbc", "a?c", false},    {"abc", "abc.*", true},   {"auto01.sav", "auto*.sav", true},
    };
    for (const Case& c : cases) EXPECT_EQ(MatchesMask(c.name, c.mask), c.match) << c.name << " " << c.mask;
    EXPECT_EQ(ExtractFileName("a\\b/c.txt"), "c.txt");
    EXPECT_EQ(ExtractFilePath("a\\b/c.txt"), "a\\b/");
    // The dot belongs to the folder part, so the name has no extension.
    EXPECT_EQ(ExtractFileExt("a.b\\c"), "");
    EXPECT_EQ(ChangeFileExt("dir\\save.tmp", ".sav"), "dir\\save.sav");
    // Two dots in a row are refused even inside a name, as in "a..b".
    for (const char* bad : {"", "..", "a/b", "a\\b", "c:x", "..\\x", "a..b"}) EXPECT_FALSE(IsSafeFileName(bad)) << bad;
    EXPECT_TRUE(IsSafeFileName("globals.dat"));
}

TEST(Files, FlushesReportWhatTheSystemSays) {
    fs::path root = fs::temp_directory_path() / ("ost_flush_" + std::to_string(::getpid()));
    fs::create_directories(root / "Saves");
    const AnsiString folder = root.string() + "/saves\\";
    {
        TFileStream file(folder + "a.sav", fmCreate);
        file.WriteU32(7);
        EXPECT_NO_THROW(file.Flush());
        EXPECT_TRUE(FlushToDisk(file.Handle()->Fd()));
    }
    EXPECT_TRUE(FlushDirectory(folder));
    EXPECT_FALSE(FlushDirectory(folder + "missing"));
    EXPECT_FALSE(FlushDirectory(folder + "a.sav"));  // not a folder
    EXPECT_FALSE(FlushToDisk(-1));
    // Failures asked for by a test: two flushes pass, then one fails, then all pass again.
    FailFlushes(1, 2);
    EXPECT_TRUE(FlushDirectory(folder));
    EXPECT_TRUE(FlushDirectory(folder));
    {
        TFileStream file(folder + "a.sav", fmOpenReadWrite);
        // Third flush since FailFlushes(1, 2), so this one fails. Folder and file flushes draw on
        // the same count.
        EXPECT_THROW(file.Flush(), EWriteError);
    }
    EXPECT_TRUE(FlushDirectory(folder));
    // A count of -1 keeps failing until it is reset.
    FailFlushes(-1);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(FlushDirectory(folder));
    FailFlushes(0);
    EXPECT_TRUE(FlushDirectory(folder));
    fs::remove_all(root);
}

// A folder that cannot be made: false, and errno says why (a file stands
// where one of its folders would be).
TEST(Files, ForceDirectoriesSaysWhyItCannotMakeAFolder) {
    fs::path root = fs::temp_directory_path() / ("ost_folders_" + std::to_string(::getpid()));
    fs::create_directories(root);
    std::ofstream(root / "plain") << "a file";
    const AnsiString plain = (root / "plain").string();
    for (const AnsiString& path : {plain, plain + "\\Save\\", plain + "/Save/Deeper"}) {
        SCOPED_TRACE(path);
        // Cleared on each round so that ENOTDIR left by the previous path cannot satisfy the
        // check.
        errno = 0;
        EXPECT_FALSE(ForceDirectories(path));
        // Holds for the plain file itself too, where a bare mkdir would report EEXIST.
        EXPECT_EQ(errno, ENOTDIR);
    }
    EXPECT_TRUE(ForceDirectories(root.string() + "/new\\Save\\"));
    EXPECT_TRUE(DirectoryExists(root.string() + "/new/Save"));
    fs::remove_all(root);
}
