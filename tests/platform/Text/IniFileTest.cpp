/*
 * Checks reading and writing of ini files through real files in a TempDir. Reads fall back to the
 * caller's default when a key is absent or its text does not convert. Writes change one line and
 * leave comments, order and other sections alone, and a second TIniFile on the same path then
 * shows what reached the file.
 */
#include <gtest/gtest.h>

#include "platform/Exceptions.h"
#include "platform/IniFile.h"
#include "tests/platform/Text/TempDir.h"

TEST(IniFile, AMissingFileReadsAsEmpty) {
    TempDir dir("ini_missing");
    TIniFile ini(dir / "none.ini");
    EXPECT_EQ(ini.ReadString("Main", "DataPath", "default"), "default");
    EXPECT_EQ(ini.ReadInteger("Main", "X", 7), 7);
    EXPECT_TRUE(ini.ReadBool("Main", "Y", true));
    EXPECT_FALSE(ini.SectionExists("Main"));
}

TEST(IniFile, ReadsSectionsAndKeysIgnoringCase) {
    TempDir dir("ini_read");
    // The bytes mix CR LF, LF and lone CR, and each must end a line.
    dir.Write("osk.ini",
              "; settings\r\n"
              "[Settings]\r\n"
              "MusicVolume = 80\r\n"
              "Name=\"  spaced  \"\r\n"
              "Hex=$10\r\n"
              "Hex2=0x20\r\n"
              "Bad=12abc\r\n"
              "Empty=\r\n"
              "Path=C:\\Game\\Data\\\r\n"
              "Eq=a=b\r\n"
              "Yes=1\r\n"
              "No=0\r\n"
              "[ Other ]\n"
              "MusicVolume=5\n"
              "[Dup]\rK=first\rK=second\r");
    TIniFile ini(dir / "OSK.INI");  // the file layer finds it whatever the case
    struct Case {
        const char* section;
        const char* key;
        const char* value;  // nullptr: absent
    };
    // Quotes keep the outer spaces of a value, a line splits at its first equals sign only, and
    // the first of two equal keys wins.
    const Case strings[] = {
        {"settings", "musicvolume", "80"}, {"SETTINGS", "name", "  spaced  "}, {"Settings", "Path", "C:\\Game\\Data\\"},
        {"Settings", "Eq", "a=b"},         {"Settings", "Empty", ""},          {"other", "MusicVolume", "5"},
        {"Dup", "k", "first"},             {"Settings", "Missing", nullptr},   {"Nowhere", "MusicVolume", nullptr},
    };
    for (const Case& c : strings)
        EXPECT_EQ(ini.ReadString(c.section, c.key, "<none>"), c.value ? c.value : "<none>") << c.section << "/" << c.key;

    // Bad (12abc) and Empty exist but are no integers, so they give the default -1 just as Missing
    // does.
    const std::pair<const char*, int32_t> integers[] = {
        {"MusicVolume", 80}, {"Hex", 16}, {"Hex2", 32}, {"Bad", -1}, {"Empty", -1}, {"Missing", -1}};
    for (auto& [key, value] : integers) EXPECT_EQ(ini.ReadInteger("Settings", key, -1), value) << key;
    EXPECT_TRUE(ini.ReadBool("Settings", "Yes", false));
    EXPECT_FALSE(ini.ReadBool("Settings", "No", true));
    EXPECT_TRUE(ini.ReadBool("Settings", "Bad", true));
    EXPECT_TRUE(ini.ValueExists("settings", "EMPTY"));
    // Both duplicates are listed, in the file's spelling.
    EXPECT_EQ(ini.ReadSection("Dup"), (std::vector<AnsiString>{"K", "K"}));
}

TEST(IniFile, WritingKeepsEverythingElse) {
    TempDir dir("ini_write");
    dir.Write("osk.ini", "; keep me\r\n[Settings]\r\nMusicVolume=100\r\nSFXVolume=100\r\n\r\n[Other]\r\nA=1\r\n");
    {
        TIniFile ini(dir / "osk.ini");
        ini.WriteInteger("SETTINGS", "musicvolume", 40);
        ini.WriteBool("Settings", "ConfirmEndTurn", false);
        ini.WriteString("New", "Key", "value");
    }
    // The new key follows the last key of its section, ahead of the blank line, and the new
    // section goes to the end.
    EXPECT_EQ(dir.Read("osk.ini"),
              "; keep me\r\n[Settings]\r\nMusicVolume=40\r\nSFXVolume=100\r\nConfirmEndTurn=0\r\n\r\n"
              "[Other]\r\nA=1\r\n\r\n[New]\r\nKey=value\r\n");
    TIniFile again(dir / "osk.ini");
    EXPECT_EQ(again.ReadInteger("Settings", "MusicVolume", 0), 40);
    EXPECT_FALSE(again.ReadBool("Settings", "ConfirmEndTurn", true));
    EXPECT_EQ(again.ReadString("new", "key", ""), "value");

    // A value can never add lines of its own.
    again.WriteString("Settings", "Name", "x\r\n[Main]\r\nDataPath=/etc");
    // The object that wrote is still alive here, so a write has to reach the file without waiting
    // for its destructor.
    TIniFile injected(dir / "osk.ini");
    EXPECT_FALSE(injected.SectionExists("Main"));
    // CR and LF each become one space, hence the two spaces before [Main].
    EXPECT_EQ(injected.ReadString("Settings", "Name", ""), "x  [Main]  DataPath=/etc");

    injected.DeleteKey("Settings", "Name");
    injected.EraseSection("Other");
    TIniFile erased(dir / "osk.ini");
    EXPECT_FALSE(erased.ValueExists("Settings", "Name"));
    EXPECT_FALSE(erased.SectionExists("Other"));
    EXPECT_TRUE(erased.SectionExists("New"));
}

TEST(IniFile, AFileThatCannotBeWrittenRaises) {
    TempDir dir("ini_nowrite");
    // Constructing on a path in a missing folder does not raise; the write does.
    TIniFile ini(dir / "missing_dir/osk.ini");
    EXPECT_THROW(ini.WriteString("A", "B", "C"), EFCreateError);
}
