// The start-up and game-wide data loaded from a small data set: every table
// where its file puts it, font reference counts, and the errors of damaged
// files, each named by the file it was met in, after which nothing is left
// behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>

#include "engine/Data/DataPath.h"
#include "engine/Data2/Data2.h"
#include "engine/Gfx/Sprite.h"
#include "platform/Files.h"
#include "platform/Streams.h"
#include "tests/app/DataFixture.h"

namespace {

// Gives each test a temporary folder for its data set, and unloads the process-wide state
// (GlobalData, MainData, the open archives) afterwards, so that one test's data cannot show up in
// the next.
class Data2Test : public testing::Test {
protected:
    void SetUp() override { folder_ = fixture::MakeTempFolder(); }
    // Frees in the reverse of the loading order, and closes the archives before their folder is
    // removed. Tests also call it between cases, including after a failed load, so it has to cope
    // with data that was not loaded.
    void TearDown() override {
        Data2::FreeGlobalData();
        Data2::FreeMainData();
        Data2::CloseArchives();
        fixture::RemoveFolder(folder_);
    }
    void Open(const fixture::TDataSet& set) {
        fixture::WriteDataSet(folder_, set);
        Data::InitDataPath(folder_);
        Data2::OpenArchives();
    }
    // The message of what loading both data objects raises ("" when nothing).
    std::string LoadFailure(const fixture::TDataSet& set) {
        // MainData is created first, so whether it exists afterwards tells which of the two loads
        // failed. What did load stays in place for the caller to check, until TearDown.
        try {
            Open(set);
            Data2::CreateMainData();
            Data2::CreateGlobalData();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }
    // Ends with a path separator, since file names are appended to it directly.
    AnsiString folder_;
};

TEST_F(Data2Test, LoadsEveryTableWhereItsFilePutsIt) {
    Open(fixture::MakeDataSet());
    EXPECT_EQ(Data2::SaveDirectory, folder_ + "Save\\");
    Data2::CreateMainData();
    Data2::TMainData& main = *Data2::MainData;
    EXPECT_EQ(main.Sprites[0], nullptr);
    ASSERT_NE(main.Sprites[Data2::kDefaultCursorSlot], nullptr);
    EXPECT_EQ(main.Sprites[Data2::kDefaultCursorSlot]->ID, 1u);
    EXPECT_EQ(main.Sprites[Data2::kLoadingPictureSlot]->Width(), 320);
    EXPECT_EQ(main.Sprites[26], nullptr);
    EXPECT_STREQ(main.Strings[0], "intro1.avi");
    EXPECT_STREQ(main.Strings[5], "lost 1.avi");
    EXPECT_STREQ(main.Strings[8], "lost4.avi");

    Data2::CreateGlobalData();
    Data2::TGlobalData& data = *Data2::GlobalData;
    EXPECT_EQ(data.Sprites[0], nullptr);
    EXPECT_EQ(data.Sprites[1]->ID, 100u);
    EXPECT_EQ(data.Sprites[1111]->ID, 102u);
    EXPECT_EQ(data.Sprites[1141]->ID, 103u);
    EXPECT_EQ(data.Sprites[1140], nullptr);
    EXPECT_EQ(data.DigitWidth, 8);
    EXPECT_EQ(data.DigitHeight, 12);
    EXPECT_EQ(data.InterfaceNumbers[0], fixture::kMenuBackgroundId);
    EXPECT_EQ(data.InterfaceNumbers[12], 201);
    // These values fit 42 rules running from 100 to 141; the mission test below likewise writes 42
    // numbers ahead of the mission count.
    EXPECT_EQ(data.GameRule(Data2::NormalMorale), 100);
    EXPECT_EQ(data.GameRule(Data2::FleeActionPoints), 118);
    EXPECT_EQ(data.GameRule(Data2::InterfaceSoundPercent), 141);
    EXPECT_EQ(data.MissionCount, 2);
    EXPECT_STREQ(data.MissionFiles[1], "second mission.scn");
    EXPECT_EQ(data.MissionFiles[2][0], 0);
    EXPECT_EQ(data.UnitPrototypes.Count(), 2);
    // The lookups return a position in the array, not a record: unit ID 2 is at position 1, and an
    // ID that no record has gives -1.
    EXPECT_EQ(data.IndexOfUnitPrototype(2), 1);
    EXPECT_EQ(data.IndexOfSpellPrototype(1), 0);  // the first of two records with that ID
    EXPECT_EQ(data.IndexOfSkillPrototype(5), 0);
    EXPECT_EQ(data.IndexOfSkillPrototype(6), -1);
    // Pointers are compared: the prototype refers to the very stream the bank finds for ID 2, not
    // to a copy of it.
    EXPECT_EQ(data.UnitPrototypes[0].AttackSound, data.EffectBank.Find(2));
    EXPECT_EQ(data.PreloadedSounds[0], data.EffectBank.Find(1));
    EXPECT_EQ(data.PreloadedSounds[1], nullptr);
    EXPECT_EQ(data.PreloadedSounds[4], data.EffectBank.Find(3));
    EXPECT_EQ(data.WeatherSounds[0].SoundID, 1);
    EXPECT_EQ(data.WeatherSounds[0].Volume, 80);
    EXPECT_EQ(data.WeatherSounds[2].Volume, 50);
    EXPECT_EQ(data.MusicIds[0], 10);
    for (Gfx::TFont* font : data.HeldFonts) EXPECT_NE(font, nullptr);
    EXPECT_EQ(data.FontDescriptions[data.IndexOfFont(data.HeldFonts[8])].ID, 27);
    EXPECT_EQ(data.SharedFont, nullptr);
    // Lists B to D load on demand: nothing is loaded until somebody asks,
    // except the spells' icons, loaded from list D once (an unknown icon is
    // ignored).
    EXPECT_EQ(data.SpriteListB.FindLoaded(fixture::kMenuBackgroundId), nullptr);
    ASSERT_NE(data.SpriteListD.FindLoaded(fixture::kSpellIconId), nullptr);
    EXPECT_EQ(data.SpriteListD.FindLoaded(fixture::kSpellIconId)->Width(), 24);
    EXPECT_EQ(data.SpriteListD.FindLoaded(401), nullptr);
    EXPECT_EQ(Data2::ResolveSprite(0, data.SpriteListB), nullptr);
}

TEST_F(Data2Test, FontsAreCountedAndGoAtTheirLastRelease) {
    Open(fixture::MakeDataSet());
    Data2::CreateGlobalData();
    Data2::TGlobalData& data = *Data2::GlobalData;
    const int32_t index = data.IndexOfFontDescription(fixture::kFreeFontId);
    ASSERT_GE(index, 0);
    EXPECT_EQ(data.FontDescriptions[index].Font, nullptr);

    Gfx::TFont* first = data.AcquireFont(fixture::kFreeFontId);
    Gfx::TFont* second = data.AcquireFont(fixture::kFreeFontId);
    EXPECT_EQ(first, second);
    EXPECT_EQ(data.FontDescriptions[index].ReferenceCount, 2);
    EXPECT_EQ(data.ReleaseFont(first), 1);
    // ReleaseFont takes the pointer by reference, clears it and returns the count that remains; at
    // 0 the description loses its font as well.
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(data.ReleaseFont(second), 0);
    EXPECT_EQ(data.FontDescriptions[index].Font, nullptr);
    EXPECT_EQ(data.ReleaseFont(second), 0);  // a null pointer: nothing

    // A held font shares its description's count with other holders.
    Gfx::TFont* held = data.AcquireFont(1);
    EXPECT_EQ(held, data.HeldFonts[0]);
    // One reference remains: the one behind HeldFonts[0], which must not lose its font to another
    // user's release.
    EXPECT_EQ(data.ReleaseFont(held), 1);

    Gfx::TFont stranger;
    // The font lives on the stack, so ReleaseFont has to refuse it before deleting anything. The
    // named pointer is needed because the argument is a reference to a pointer.
    Gfx::TFont* foreign = &stranger;
    try {
        data.ReleaseFont(foreign);
        ADD_FAILURE() << "a foreign font was released";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message, "Font description with given pointer not found!");
    }
    try {
        data.AcquireFont(99);
        ADD_FAILURE() << "an unknown font was acquired";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message, "Font description with ID = 99 not found!");
    }
    // Still counted at the end: ReleaseFonts (the destructor) deletes it.
    data.AcquireFont(fixture::kFreeFontId);
}

TEST_F(Data2Test, MissionCountIsHeldToTheThirtySlots) {
    struct TCase {
        std::string missions;
        std::string error;
        int32_t count;
    };
    std::string thirty = "30";
    for (int i = 0; i < 30; ++i) thirty += " m" + std::to_string(i) + ".scn";
    // Dropping the first two characters of the list removes its count 30, so the third case
    // announces 31 and supplies 31 names: the number itself is refused. In the last case the count
    // fits but the second name is missing, hence a read error.
    const TCase cases[] = {
        {"0", "", 0},
        {thirty, "", 30},
        {"31" + thirty.substr(2) + " m30.scn", "globals.dat: rules.txt: Invalid data.", 0},
        {"-1", "globals.dat: rules.txt: Invalid data.", 0},
        {"1 " + std::string(128, 'x'), "globals.dat: rules.txt: Invalid data.", 0},  // a name of 128 characters
        {"2 only-one.scn", "globals.dat: rules.txt: Stream read error", 0},
    };
    std::map<int, int32_t> none;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.missions.substr(0, 20));
        fixture::TDataSet set = fixture::MakeDataSet();
        // The mission list follows 42 numbers in rules.txt, so those have to be there for the
        // case's text to be read as the count.
        set["globals"]["rules.txt"] = fixture::Text(fixture::Numbers(42, none) + c.missions + "\r\n");
        EXPECT_EQ(LoadFailure(set), c.error);
        if (c.error.empty()) {
            ASSERT_NE(Data2::GlobalData, nullptr);
            EXPECT_EQ(Data2::GlobalData->MissionCount, c.count);
            for (int i = c.count; i < Data2::kMissionSlots; ++i) EXPECT_EQ(Data2::GlobalData->MissionFiles[i][0], 0);
        } else {
            EXPECT_EQ(Data2::GlobalData, nullptr);
        }
        // The cases share one test, so each ends by unloading and taking a new folder. The
        // framework's own TearDown then cleans up after the last SetUp.
        TearDown();
        SetUp();
    }
}

TEST_F(Data2Test, DamagedFilesRaiseTheirErrorAndLeaveNothing) {
    using TChange = std::function<void(fixture::TDataSet&)>;
    struct TCase {
        const char* what;
        TChange change;
        // Empty when the message is left open; some error is required even then.
        std::string error;
        // Whether the damage lets the start-up data load, so that the error comes from the
        // game-wide data.
        bool mainLoaded;
    };
    std::map<int, int32_t> none;
    const TCase cases[] = {
        {"no globals archive", [](fixture::TDataSet& s) { s.Archives.erase("globals"); },
         "Archive 'globals' not found.", false},
        {"a file default.txt names is missing", [](fixture::TDataSet& s) { s["globals"].erase("strings.txt"); },
         "globals.dat: strings.txt: File not found in archive.", false},
        {"start-up list with a bad tag",
         [](fixture::TDataSet& s) { s["graphics"]["main.gfl"][4] = 'X'; }, "graphics.dat: main.gfl: Invalid data.", false},
        {"start-up list cut short",
         [](fixture::TDataSet& s) { s["graphics"]["main.gfl"].resize(200); }, "", false},
        {"start-up sprite ID the list lacks",
         [&](fixture::TDataSet& s) { s["globals"]["mainids.txt"] = fixture::Text(fixture::Numbers(27, {{3, 77}})); },
         "globals.dat: mainids.txt: Sprite with given ID not found (77).", false},
        {"start-up string of 128 characters",
         [](fixture::TDataSet& s) { s["globals"]["strings.txt"] = fixture::Text(std::string(128, 'v')); },
         "globals.dat: strings.txt: Invalid data.", false},
        {"a malformed number",
         [&](fixture::TDataSet& s) { s["globals"]["interface.txt"] = fixture::Text("1 2 3x\r\n"); },
         "globals.dat: interface.txt: '3x' is not a valid integer value", true},
        {"too few sprite IDs",
         [&](fixture::TDataSet& s) { s["globals"]["globalids.txt"] = fixture::Text(fixture::Numbers(1000, none)); },
         "globals.dat: globalids.txt: Stream read error", true},
        {"game-wide sprite ID the list lacks",
         [&](fixture::TDataSet& s) {
             // With 1142 numbers the reader does not run out as in the case before, so the unknown
             // ID 999 in place 7 is what fails.
             s["globals"]["globalids.txt"] = fixture::Text(fixture::Numbers(1142, {{7, 999}}) + "1 1");
         },
         "globals.dat: globalids.txt: Sprite with given ID not found (999).", true},
        {"sound ID the effect bank lacks",
         [&](fixture::TDataSet& s) {
             s["globals"]["sound.txt"] = fixture::Text(fixture::Numbers(19, {{3, 77}}) + fixture::Numbers(11, none));
         },
         // The file that names the sound, then the bank that lacks it.
         "globals.dat: sound.txt: sounds.dat: effects.bnk: Audio stream with given ID not found (77).", true},
        {"held font without description",
         [](fixture::TDataSet& s) {
             // Font 1 is described but held font 2 is not. The expected message has no file name
             // in front, as the lookup by ID fails and not the reading of a file.
             s["globals"]["fonts.txt"] = fixture::Text("; fonts\r\n1\r\n1 \"font.fnt\"\r\n");
         },
         "Font description with ID = 2 not found!", true},
        {"font file that is not a font",
         [](fixture::TDataSet& s) { s["graphics"]["font.fnt"] = fixture::Text("not a font at all"); },
         "graphics.dat: font.fnt: Invalid data.", true},
        {"sound bank missing", [](fixture::TDataSet& s) { s["sounds"].erase("music.bnk"); },
         "sounds.dat: music.bnk: File not found in archive.", true},
        {"unit prototypes cut short",
         [](fixture::TDataSet& s) { s["globals"]["units.txt"].resize(s["globals"]["units.txt"].size() / 2); },
         "globals.dat: units.txt: Invalid data.", true},
        // The file that names the icon, then the list that holds it.
        {"spell icon that is not a sprite",
         [](fixture::TDataSet& s) {
             fixture::TBytes& list = s["graphics"]["d.gfl"];
             const std::string tag = "GFX ";
             // The search starts 4 bytes in, past the beginning of the list. If the tag were not
             // found the file would stay intact, and the test would fail for want of an error.
             auto at = std::search(list.begin() + 4, list.end(), tag.begin(), tag.end());
             if (at != list.end()) at[3] = 'Y';  // the first sprite, the first spell's icon
         },
         "globals.dat: spells.txt: graphics.dat: d.gfl: Invalid data.", true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        fixture::TDataSet set = fixture::MakeDataSet();
        c.change(set);
        const std::string error = LoadFailure(set);
        EXPECT_FALSE(error.empty());
        if (!c.error.empty()) {
            EXPECT_EQ(error, c.error);
        }
        // Checked before TearDown frees both objects. A failed CreateGlobalData must leave its
        // pointer null while MainData stays loaded.
        EXPECT_EQ(Data2::MainData != nullptr, c.mainLoaded);
        EXPECT_EQ(Data2::GlobalData, nullptr);
        TearDown();
        SetUp();
    }
}

}  // namespace

namespace {

// An error names the file as it lies in the data directory: the ".dat" file
// whose directory is damaged, a loose file of an archive's folder that takes
// an entry's place.
TEST_F(Data2Test, ErrorsNameTheFileAsItLiesInTheDataDirectory) {
    fixture::WriteDataSet(folder_, fixture::MakeDataSet());
    Data::InitDataPath(folder_);
    const std::string dat = ResolvePath(folder_ + "globals.dat");
    // Done between writing and opening, which is why this test does not use Open. Half a file
    // fails at the archive itself, so the message names no entry.
    std::filesystem::resize_file(dat, std::filesystem::file_size(dat) / 2);
    try {
        Data2::OpenArchives();
        ADD_FAILURE() << "a cut archive was opened";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message, "globals.dat: Invalid data.");
    }
    // Closes whatever the failed attempt had opened before the files are written again.
    Data2::CloseArchives();

    fixture::WriteDataSet(folder_, fixture::MakeDataSet());
    ASSERT_TRUE(ForceDirectories(folder_ + "globals"));
    TMemoryStream junk;
    junk.WriteBuffer("no prototypes here", 18);
    // The loose file takes the place of units.txt in globals.dat, which is itself undamaged this
    // time; its 18 bytes are the text without a NUL.
    junk.SaveToFile(folder_ + "globals/units.txt");
    Data2::OpenArchives();
    Data2::CreateMainData();
    try {
        Data2::CreateGlobalData();
        ADD_FAILURE() << "a damaged loose file was read";
    } catch (const Exception& e) {
        // rfind from position 0 tests for a prefix: the file name is fixed, with a forward slash
        // for a loose file, and the reason after it is left open.
        EXPECT_EQ(e.Message.rfind("globals/units.txt: ", 0), 0u) << e.Message;
    }
    EXPECT_EQ(Data2::GlobalData, nullptr);
}

}  // namespace
