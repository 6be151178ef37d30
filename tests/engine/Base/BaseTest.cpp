/*
 * Exercises the helpers of the Base library one by one: the program directory, failed allocations,
 * the owning pointer, bounded string functions, binary parsing, file names and file search.
 * Buffers are filled with '#' beforehand, so a byte written past the given size is noticed. The
 * search test works on real files in a temporary directory that is removed with its guard object.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <vector>

#include "engine/Base/Base.h"
#include "platform/Exceptions.h"

namespace fs = std::filesystem;
using namespace Base;

namespace {

// Keeps a reference to the counter, which must outlive the object. A leak or a double delete then
// shows as a wrong number of deaths.
struct Counted {
    explicit Counted(int& deaths) : deaths_(deaths) {}
    ~Counted() { ++deaths_; }
    int& deaths_;
};

// The process ID in the name keeps parallel runs apart, and the destructor cleans up even when an
// ASSERT leaves the test early.
struct TempDir {
    fs::path path;
    TempDir() {
        path = fs::temp_directory_path() / ("ost_base_" + std::to_string(::getpid()));
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
    void Write(const char* name, const char* text = "x") { std::ofstream(path / name) << text; }
};

}  // namespace

TEST(Base, ProgramDirectoryIsTheExecutablesFolder) {
    ASSERT_FALSE(Base::ProgramDirectory.empty());
    EXPECT_EQ(Base::ProgramDirectory.back(), '/');
    // Both names are qualified because the using directive above makes the plain name ambiguous
    // between the variable in Base and the global function.
    EXPECT_EQ(Base::ProgramDirectory, ::ProgramDirectory());
    EXPECT_TRUE(fs::exists(Base::ProgramDirectory + "test_base"));
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// The sanitizers replace the allocator and report a failed allocation instead.
TEST(Base, FailedAllocationRaisesOutOfMemory) {
    // 2 to the power of 62 bytes is more than can be allocated but still below the vector's own
    // limit, so the request reaches the allocator instead of failing with a length error.
    size_t huge = size_t{1} << 62;
    EXPECT_THROW((void)std::vector<char>(huge), EOutOfMemory);
    // The nothrow form still answers null.
    char* p = new (std::nothrow) char[huge];
    EXPECT_EQ(p, nullptr);
    delete[] p;
}
#endif

TEST(Base, AutoPtrDeletesItsObjectOnce) {
    int deaths = 0;
    {
        AutoPtr<Counted> a(new Counted(deaths));
        AutoPtr<Counted> b(std::move(a));
        EXPECT_FALSE(a);
        EXPECT_TRUE(b);
        // Resetting to the pointer already held must not delete it, or b would be left with a dead
        // object.
        b.Reset(b.Get());  // the same object: kept
        EXPECT_EQ(deaths, 0);
        // Taking a new object deletes the old one, which is the first death.
        b.Reset(new Counted(deaths));
        EXPECT_EQ(deaths, 1);
        // Release hands the object to the caller without deleting it, so the second death comes
        // from the plain delete below.
        Counted* freed = b.Release();
        EXPECT_FALSE(b);
        delete freed;
        EXPECT_EQ(deaths, 2);
        // Left in place for the end of the block, where the destructor brings the count to 3.
        b.Reset(new Counted(deaths));
    }
    EXPECT_EQ(deaths, 3);
}

TEST(Base, SafeStrCopyFillsTheWholeField) {
    // The size includes the terminator, so "abcdef" in 4 bytes keeps three letters. Space left
    // over is filled with zeros, so no old bytes remain.
    struct Case {
        const char* source;
        size_t size;
        std::vector<char> field;  // expected bytes
    };
    const Case cases[] = {
        {"abc", 6, {'a', 'b', 'c', 0, 0, 0}},
        {"abcdef", 4, {'a', 'b', 'c', 0}},
        {"abc", 4, {'a', 'b', 'c', 0}},
        {"abc", 1, {0}},
        {"", 3, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        // One byte more than the field, as a guard that must stay '#'.
        std::vector<char> field(c.size + 1, '#');
        SafeStrCopy(field.data(), c.source, c.size);
        EXPECT_EQ(std::vector<char>(field.begin(), field.begin() + static_cast<long>(c.size)), c.field) << c.source;
        EXPECT_EQ(field[c.size], '#') << "wrote past the field";
    }
    char untouched = '#';
    // With size 0 there is no room even for a terminator, so nothing is written.
    SafeStrCopy(&untouched, "abc", 0);
    EXPECT_EQ(untouched, '#');
    // A source with an embedded NUL stops there.
    char field[6];
    SafeStrCopy(field, std::string_view("ab\0cd", 5), sizeof field);
    EXPECT_EQ(std::memcmp(field, "ab\0\0\0\0", 6), 0);
}

TEST(Base, SafeFormatIsBoundedAndTerminated) {
    char buf[8];
    std::memset(buf, '#', sizeof buf);
    // Size 5 leaves room for 4 characters, so "12-xyz" is cut to "12-x". The result is the length
    // stored, not the 6 that the full text would need.
    EXPECT_EQ(SafeFormat(buf, 5, "%d-%s", 12, "xyz"), 4u);
    EXPECT_STREQ(buf, "12-x");
    EXPECT_EQ(buf[5], '#');
    EXPECT_EQ(SafeFormat(buf, sizeof buf, "%s", "ok"), 2u);
    EXPECT_STREQ(buf, "ok");
    buf[0] = '#';
    EXPECT_EQ(SafeFormat(buf, 0, "%s", "ok"), 0u);
    EXPECT_EQ(buf[0], '#');
}

TEST(Base, IsTerminated) {
    // The NUL sits at index 2, so it is found within 3 bytes but not within 2.
    const char field[4] = {'a', 'b', 0, 'c'};
    EXPECT_TRUE(IsTerminated(field, 4));
    EXPECT_TRUE(IsTerminated(field, 3));
    EXPECT_FALSE(IsTerminated(field, 2));
    EXPECT_FALSE(IsTerminated(field, 0));
}

TEST(Base, BinaryToInt64) {
    struct Case {
        const char* text;
        int64_t value;
    };
    // Digits fill a 64-bit two's complement number: a 1 followed by 63 zeros sets just the sign
    // bit and gives INT64_MIN, and leading zeros do not matter.
    const Case good[] = {
        {"101", 5},
        {"0", 0},
        {"1", 1},
        {"0000000000000000000000000000000000000000000000000000000000000000011", 3},
        {"1000000000000000000000000000000000000000000000000000000000000000", INT64_MIN},
        // digits beyond the 64th from the right add nothing
        {"11111111111111111111111111111111111111111111111111111111111111111111", -1},
        {"10000000000000000000000000000000000000000000000000000000000000000", 0},
    };
    for (const Case& c : good) EXPECT_EQ(BinaryToInt64(c.text), c.value) << c.text;
    // An empty text is refused as well, and so are signs, blanks and prefixes.
    for (const char* bad : {"", "102", "1 0", "-1", "0x1"}) {
        try {
            BinaryToInt64(bad);
            ADD_FAILURE() << "accepted " << bad;
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message, Format("'%s' is not a valid binary value.", bad));
        }
    }
}

TEST(Base, FileNameHelpers) {
    struct Case {
        const char* path;
        const char* title;
    };
    // Both slashes separate directories, only the last extension is removed, and a dot in a
    // directory name does not count.
    const Case titles[] = {
        {"C:\\Game\\data.ini", "data"}, {"dir/archive.tar.gz", "archive.tar"}, {"plain", "plain"},
        {"dir.d\\noext", "noext"},      {"", ""},
    };
    for (const Case& c : titles) EXPECT_EQ(ExtractFileTitle(c.path), c.title) << c.path;

    // Only a backslash counts as already present, so "a/" still gets one, while an empty path
    // stays empty.
    const char* const trailing[][2] = {{"", ""}, {"Data", "Data\\"}, {"Data\\", "Data\\"}, {"a/", "a/\\"}};
    for (auto& c : trailing) {
        AnsiString s = c[0];
        AddTrailingBackslash(s);
        EXPECT_EQ(s, c[1]) << c[0];
    }
}

TEST(Base, EnumerateFilesReportsMatchingFilesOnly) {
    TempDir dir;
    dir.Write("one.SAV");
    dir.Write("two.sav");
    dir.Write("three.txt");
    // A directory whose name fits the mask, which must be neither counted nor reported.
    fs::create_directories(dir.path / "sub.sav");
    std::vector<AnsiString> names;
    // The mask joins a native path with a backslash, and the reported names keep that directory
    // part as written. The match ignores case, so one.SAV is found too.
    AnsiString mask = dir.path.string() + "\\*.sav";
    int32_t n = EnumerateFiles(mask, [&](const AnsiString& name, const TSearchRec& rec) {
        names.push_back(name);
        EXPECT_EQ(rec.Size, 1);
    });
    EXPECT_EQ(n, 2);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], dir.path.string() + "\\one.SAV");
    EXPECT_EQ(names[1], dir.path.string() + "\\two.sav");

    // The callback form with user data.
    int calls = 0;
    // The lambda captures nothing, so the counter reaches it through the user pointer.
    EXPECT_EQ(EnumerateFiles(
                  mask, [](const AnsiString&, const TSearchRec&, void* user) { ++*static_cast<int*>(user); }, &calls),
              2);
    EXPECT_EQ(calls, 2);

    // A mask of 260 characters is searched; one of 261 reports nothing.
    auto maskOfLength = [&](size_t length) {
        // Lengthens the path with "./", which names the same directory, and adds one more slash if
        // a single character is missing; the 5 stands for "*.sav". From 21 characters both targets
        // grow to 255: 260 is then complete, and 261 takes the extra slash.
        AnsiString m = dir.path.string() + "/";
        while (m.size() + 5 + 2 <= length) m += "./";
        if (m.size() + 5 < length) m += "/";
        return m + "*.sav";
    };
    ASSERT_EQ(maskOfLength(260).size(), 260u);
    ASSERT_EQ(maskOfLength(261).size(), 261u);
    // Without a callback the matches are still counted.
    EXPECT_EQ(EnumerateFiles(maskOfLength(260), nullptr, nullptr), 2);
    calls = 0;
    EXPECT_EQ(EnumerateFiles(maskOfLength(261), [&](const AnsiString&, const TSearchRec&) { ++calls; }), 0);
    EXPECT_EQ(calls, 0);
    // A missing directory gives 0 and raises nothing.
    EXPECT_EQ(EnumerateFiles(dir.path.string() + "/missing/*.*", nullptr, nullptr), 0);
}
