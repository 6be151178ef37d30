// "osk.ini": what each setting reads as from the file, that loading writes
// nothing, and that saving keeps what else the file holds.
#include <gtest/gtest.h>

#include <string>

#include "engine/Base/Base.h"
#include "platform/Exceptions.h"
#include "platform/Files.h"
#include "platform/IniFile.h"
#include "platform/Streams.h"
#include "tests/app/DataFixture.h"
#include "ui/game/Settings.h"
#include "world/GameSettings.h"

namespace {

using GameData::GameSettings;
using GameData::TGameSettings;

// Points the program directory at a fresh temporary folder for each test and puts the global
// settings and directory back afterwards, so that no test sees another's record or file.
struct Settings : testing::Test {
    void SetUp() override {
        saved = GameSettings;
        savedDirectory = Base::ProgramDirectory;
        folder = fixture::MakeTempFolder();
        // File names are joined on without a separator, so the folder's name has to end in one.
        Base::ProgramDirectory = folder;
    }
    void TearDown() override {
        GameSettings = saved;
        Base::ProgramDirectory = savedDirectory;
        fixture::RemoveFolder(folder);
    }
    // Writes the bytes as given, so a case chooses its own line ends.
    void Write(const std::string& text) {
        TMemoryStream stream;
        stream.WriteBuffer(text.data(), int64_t(text.size()));
        stream.SaveToFile(folder + "osk.ini");
    }
    std::string Read() const {
        TMemoryStream stream;
        stream.LoadFromFile(folder + "osk.ini");
        return std::string(reinterpret_cast<const char*>(stream.Memory()), size_t(stream.GetSize()));
    }
    TGameSettings saved;
    AnsiString savedDirectory, folder;
};

// The record as a row of numbers, for comparing whole records.
std::vector<int32_t> Row(const TGameSettings& s) {
    // This order is also the column order of the expected rows below; a field not listed here is
    // not compared.
    return {s.MusicVolume, s.SFXVolume, s.SpeechVolume, s.MovementSpeed, s.Difficulty, s.ConfirmEndTurn,
            s.CastInAutoCombat};
}

TEST_F(Settings, EachKeyReadsWithItsDefaultAndLimits) {
    const std::vector<int32_t> defaults = {100, 100, 100, 2, 1, 1, 1};
    struct Case {
        const char* file;  // null: no file
        std::vector<int32_t> row;
    };
    // Speed is held to 0..4 and difficulty to 0..2 (9 reads as 4, -3 as 0), while volumes pass
    // unlimited. Text that is no number, an empty value or one too large for the type gives the
    // default: 99999999999 reads as difficulty 1, not as the limit 2. Names match in either case,
    // any flag other than zero reads as 1, and $0 is a hexadecimal zero.
    const Case cases[] = {
        {nullptr, defaults},
        {"[Settings]\r\n", defaults},
        {"[Other]\r\nMusicVolume=5\r\n", defaults},
        {"[Settings]\r\nMovementSpeed=9\r\nDifficulty=-3\r\nMusicVolume=250\r\n", {250, 100, 100, 4, 0, 1, 1}},
        {"[Settings]\r\nMovementSpeed=-1\r\nDifficulty=7\r\nSFXVolume=-20\r\n", {100, -20, 100, 0, 2, 1, 1}},
        {"[Settings]\r\nMusicVolume=abc\r\nSpeechVolume=\r\nDifficulty=99999999999\r\n", defaults},
        {"[settings]\r\nmusicvolume=40\r\nSFXVOLUME=30\r\nspeechVolume=20\r\nmovementspeed=3\r\n", {40, 30, 20, 3, 1, 1, 1}},
        {"[Settings]\nConfirmEndTurn=0\nCastInAutoCombat=0\n", {100, 100, 100, 2, 1, 0, 0}},
        {"[Settings]\nConfirmEndTurn=7\nCastInAutoCombat=$0\n", {100, 100, 100, 2, 1, 1, 0}},
    };
    for (const Case& c : cases) {
        // Removes the previous case's file, without which the case with no file would read that
        // one.
        DeleteFile(folder + "osk.ini");
        if (c.file) Write(c.file);
        GameSettings.MusicVolume = 77;  // nothing of the previous record stays
        GameSettings.ConfirmEndTurn = 0;
        Main::LoadSettings();
        EXPECT_EQ(Row(GameSettings), c.row) << (c.file ? c.file : "no file");
        EXPECT_EQ(FileExists(folder + "osk.ini"), c.file != nullptr) << "loading wrote a file";
    }
}

TEST_F(Settings, SavingKeepsForeignSectionsAndReadsBackTheSame) {
    // The key already stands there in lower case with 1; saving has to replace that value for 35
    // to be read back.
    Write("; the player's own note\r\n[Window]\r\nX=12\r\n[Settings]\r\nmusicvolume=1\r\nExtra=yes\r\n");
    GameSettings = TGameSettings();
    GameSettings.MusicVolume = 35;
    GameSettings.SFXVolume = 0;
    GameSettings.SpeechVolume = 250;  // kept as it is, like the reading does
    GameSettings.MovementSpeed = 4;
    GameSettings.Difficulty = 0;
    GameSettings.ConfirmEndTurn = 0;
    GameSettings.CastInAutoCombat = 1;
    // A copy, because the global record is reset before loading.
    const TGameSettings written = GameSettings;
    Main::SaveSettings();
    const TIniFile file(folder + "osk.ini");
    EXPECT_EQ(file.ReadInteger("Window", "X", 0), 12);
    EXPECT_EQ(file.ReadString("Settings", "Extra", ""), "yes");
    EXPECT_EQ(file.ReadString("Settings", "ConfirmEndTurn", ""), "0");
    EXPECT_EQ(file.ReadString("Settings", "CastInAutoCombat", ""), "1");
    EXPECT_NE(Read().find("; the player's own note"), std::string::npos);
    EXPECT_EQ(Read().find("SaveDirectory"), std::string::npos);
    // Back to defaults, so that the comparison can only succeed through values read from the file.
    GameSettings = TGameSettings();
    Main::LoadSettings();
    EXPECT_EQ(Row(GameSettings), Row(written));
}

TEST_F(Settings, AFileThatCannotBeWrittenRaises) {
    // This folder is never created, so the file cannot be opened for writing.
    Base::ProgramDirectory = folder + "missing/";
    EXPECT_THROW(Main::SaveSettings(), Exception);
}

}  // namespace
