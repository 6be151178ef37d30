/*
 * Checks the string list: splitting text into lines and joining them again, searching and sorting
 * without regard to case, and saving to and loading from a file. Joined text ends each line with
 * CR LF, whichever line end it was split at.
 */
#include <gtest/gtest.h>

#include "platform/Exceptions.h"
#include "platform/StringList.h"
#include "tests/platform/Text/TempDir.h"

TEST(StringList, TextAndLines) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"CR LF", "a\r\nb\r\n", {"a", "b"}},
        {"last line without line end", "a\r\nb", {"a", "b"}},
        {"LF and lone CR", "a\nb\rc", {"a", "b", "c"}},
        {"empty lines kept", "\r\n\r\nx\r\n", {"", "", "x"}},
        {"empty text", "", {}},
    };
    for (const Case& c : cases) {
        TStringList list;
        list.SetText(c.text);
        EXPECT_EQ(std::vector<std::string>(list.begin(), list.end()), c.lines) << c.what;
    }
    TStringList list;
    EXPECT_EQ(list.Add("one"), 0);
    EXPECT_EQ(list.Add(""), 1);
    list.Insert(0, "zero");
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Text(), "zero\r\none\r\n\r\n");
    // This removes "one", so the empty string moves from index 2 to 1.
    list.Delete(1);
    EXPECT_EQ(list[1], "");
}

TEST(StringList, SearchAndSortIgnoreCase) {
    TStringList list;
    for (const char* s : {"beta", "Alpha", "gamma", "ALPHA", "alpha"}) list.Add(s);
    EXPECT_EQ(list.IndexOf("GAMMA"), 2);
    // The first match wins: "Alpha" at 1, not the exact spelling at 4.
    EXPECT_EQ(list.IndexOf("alpha"), 1);
    EXPECT_EQ(list.IndexOf("delta"), -1);
    list.Sort();
    // Strings equal but for case keep the order they were added in.
    EXPECT_EQ(list.Text(), "Alpha\r\nALPHA\r\nalpha\r\nbeta\r\ngamma\r\n");
}

TEST(StringList, FilesRoundTrip) {
    TempDir dir("strings");
    TStringList list;
    list.Add("first line");
    list.Add("\xE9t\xE9");
    list.SaveToFile(dir / "list.txt");
    EXPECT_EQ(dir.Read("list.txt"), "first line\r\n\xE9t\xE9\r\n");
    TStringList back;
    back.Add("old");
    back.LoadFromFile(dir / "LIST.TXT");
    // Loading replaces the old content: "old" is gone.
    EXPECT_EQ(back.Count(), 2);
    EXPECT_EQ(back[1], "\xE9t\xE9");
    EXPECT_THROW(back.LoadFromFile(dir / "missing.txt"), EFOpenError);
}
