// The save and load pages: which files are listed and in what order, the
// first free number, rows and items, the buttons by row, saving, loading
// (a mission-start save starts anew), deleting and bad files.
#include <gtest/gtest.h>

#include <set>

#include "tests/ui/frontend/MenuFixture.h"
#include "world/Scenario.h"

namespace {

using namespace menutest;

struct SlotPages : MenuFixture {
    // A running first mission, shown the menu from the game.
    void RunMission() {
        game().LoadScenario("m1.scn", 1);
        Main::TGameParams params;
        params.SetDefaults();
        game().StartGame(params);
    }
    std::vector<std::string> Buttons(const Main::TMainMenu::TSlotPage& page) {
        return {page.Ok->IsEnabled() ? "OK" : "-", page.Delete->IsEnabled() ? "DELETE" : "-"};
    }
    void Select(Main::TMainMenu::TSlotPage& page, int32_t row) {
        page.List->Selected = row;
        Frame();
    }
};

TEST(SaveNames, SlotNumbersByTheNameRules) {
    const std::pair<const char*, int32_t> cases[] = {
        {"00", 0},       {"07", 7},      {"99", 99},     {"autosave", 0}, {"AUTOSAVE", 0}, {"AutoSave", 0},
        {"auto03", 3},   {"AUTO12", 12}, {"autoxy", 0},  {"auto-1", -1},  {"auto3", -1},   {"100", -1},
        {"x", -1},       {"7", -1},      {"0a", -1},     {"notes", -1},   {"auto+5", 5},   {"", -1},
        {"autosaves", -1},
    };
    for (const auto& [name, number] : cases) EXPECT_EQ(Main::SaveSlotNumber(name), number) << name;
}

TEST_F(SlotPages, TheListHoldsTheSavesNewestFirstAndSkipsBadFiles) {
    WriteSave("03.sav", 1000);
    WriteSave("09.sav", 1000);
    WriteSave("autosave.sav", 3000);
    WriteSave("AUTO02.sav", 2000, 2, true);
    WriteSave("autoxy.sav", 1500);
    WriteSave("auto-1.sav", 5000);     // not listed: a negative number
    WriteSave("100.sav", 5000);        // not listed: three digits
    WriteSave("x.sav", 5000);
    WriteRaw("notes.txt", {1, 2, 3}, 5000);
    WriteRaw("04.sav", std::vector<uint8_t>(100, 0), 5000);  // shorter than a header
    std::vector<uint8_t> wrong(GameData::kSaveHeaderSize, 0);
    std::memcpy(wrong.data(), "SAVX", 4);
    WriteRaw("05.sav", wrong, 5000);
    std::vector<uint8_t> unterminated(GameData::kSaveHeaderSize, 'a');
    std::memcpy(unterminated.data(), "SAVE", 4);
    WriteRaw("06.sav", unterminated, 5000);
    WriteRaw("07.sav", {}, 5000);
    menu().Show(2);
    EXPECT_EQ(menu().Page(), Main::mpLoad);
    std::vector<std::string> names = ListedNames();
    ASSERT_EQ(names.size(), 5u);
    // Two saves of one time are both listed, in either order.
    EXPECT_EQ(std::set<std::string>(names.begin() + 3, names.end()), (std::set<std::string>{"03.sav", "09.sav"}));
    names.resize(3);
    EXPECT_EQ(names, (std::vector<std::string>{"autosave.sav", "AUTO02.sav", "autoxy.sav"}));
    // autosave and autoxy hold 0, AUTO02 2, 03 3, 09 9: the first free is 1.
    EXPECT_EQ(menu().FirstFreeSave(), 1);
    EXPECT_EQ(menu().LoadPage.List->ItemCount, 5);
}

TEST_F(SlotPages, TheFirstFreeNumberAndTheEmptyRow) {
    WriteSave("autosave.sav", 100);
    for (int n = 0; n < 5; ++n) WriteSave("0" + std::to_string(n) + ".sav", 200 + n);
    RunMission();
    game().ReturnToMainMenu(1);
    EXPECT_EQ(menu().FirstFreeSave(), 5);
    // Save page: the empty row first, then the six saves.
    EXPECT_EQ(menu().SavePage.List->ItemCount, 7);
    EXPECT_EQ(menu().ItemOfRow(0), -1);
    EXPECT_EQ(menu().ItemOfRow(1), 0);
    EXPECT_EQ(menu().SaveFileName(-1), "05.sav");
    // The empty row writes the first free number and resumes the game.
    Select(menu().SavePage, 0);
    EXPECT_EQ(Buttons(menu().SavePage), (std::vector<std::string>{"OK", "-"}));
    Click(menu().SavePage.Ok);
    EXPECT_TRUE(FileExists(SavePath("05.sav")));
    EXPECT_FALSE(menu().IsVisible());
    EXPECT_EQ(game().Active, 1);
    EXPECT_EQ(ReadHeader("05.sav").Name, "Mission 1");
}

TEST_F(SlotPages, WithEveryNumberTakenRowRIsItemREverywhere) {
    for (int n = 0; n < 100; ++n) {
        const std::string name = (n < 10 ? "0" : "") + std::to_string(n) + ".sav";
        WriteSave(name, 10000 - n, 1, false, "Save " + std::to_string(n), uint16_t(n + 1));
    }
    RunMission();
    game().ReturnToMainMenu(1);
    EXPECT_EQ(menu().FirstFreeSave(), -1);
    EXPECT_EQ(menu().SavePage.List->ItemCount, 100);
    for (int32_t row : {0, 1, 57, 99}) {
        EXPECT_EQ(menu().ItemOfRow(row), row);
        EXPECT_EQ(menu().SaveFileName(row), (row < 10 ? "0" : "") + std::to_string(row) + ".sav");
    }
    // The picture of the selected row is that row's save.
    Select(menu().SavePage, 57);
    EXPECT_EQ(PixelAt(Pixels(), 261 + 64, 73 + 50), 58);
    // Saving into the row overwrites its file.
    Click(menu().SavePage.Ok);
    EXPECT_EQ(ReadHeader("57.sav").Name, "Mission 1");
}

TEST_F(SlotPages, ButtonsByRowAndAMissionStartSaveStartsAnew) {
    WriteSave("auto01.sav", 300, 1, true);
    WriteSave("02.sav", 200);
    RunMission();
    game().SaveGame("02.sav", false, false);
    SetTime("02.sav", 200);
    game().ReturnToMainMenu(1);
    // Rows: empty, auto01 (mission start), 02.
    Select(menu().SavePage, 0);
    EXPECT_EQ(Buttons(menu().SavePage), (std::vector<std::string>{"OK", "-"}));
    Select(menu().SavePage, 1);
    EXPECT_TRUE(menu().IsMissionStartSave(1));
    EXPECT_EQ(Buttons(menu().SavePage), (std::vector<std::string>{"-", "-"}));
    Select(menu().SavePage, 2);
    EXPECT_EQ(Buttons(menu().SavePage), (std::vector<std::string>{"OK", "DELETE"}));
    // Opened from the game: CANCEL goes back to it.
    Click(menu().SavePage.Cancel);
    EXPECT_FALSE(menu().IsVisible());
    EXPECT_EQ(game().Active, 1);

    game().ReturnToMainMenu(2);
    Select(menu().LoadPage, 0);
    EXPECT_EQ(Buttons(menu().LoadPage), (std::vector<std::string>{"OK", "-"}));
    Select(menu().LoadPage, 1);
    EXPECT_EQ(Buttons(menu().LoadPage), (std::vector<std::string>{"OK", "DELETE"}));
    // A normal save resumes where it was.
    game().Scenario->Turn = 9;
    game().SaveGame("02.sav", false, false);  // now the newest
    menu().ShowLoadPage();
    Select(menu().LoadPage, 1);
    // A double click on a row does what OK does, for that row.
    Mouse(WM_LBUTTONDBLCLK, 130, 210, MK_LBUTTON);
    EXPECT_FALSE(menu().IsVisible());
    EXPECT_EQ(game().Active, 1);
    EXPECT_EQ(game().Scenario->Turn, 9);
    // A damaged save loaded while a game runs costs that game nothing: the
    // message shows over the main page, which resumes the game.
    game().ReturnToMainMenu(2);
    ASSERT_EQ(menu().Page(), Main::mpLoad);
    ASSERT_EQ(ListedNames().back(), "auto01.sav");
    std::vector<uint8_t> damaged;
    {
        Data::TCryptoStream file(SavePath("02.sav"), fmOpenRead);
        damaged.resize(size_t(file.GetSize()) - 100);
        file.ReadBuffer(damaged.data(), int64_t(damaged.size()));
    }
    WriteRaw("03.sav", damaged, 300);
    WriteSave("auto01.sav", 100, 1, true);  // a header only
    const GameData::TScenario* running = game().Scenario.get();
    for (const char* name : {"03.sav", "auto01.sav"}) {
        SCOPED_TRACE(name);
        menu().ShowLoadPage();
        const std::vector<std::string> listed = ListedNames();
        const auto row = std::find(listed.begin(), listed.end(), name);
        ASSERT_NE(row, listed.end());
        Select(menu().LoadPage, int32_t(row - listed.begin()));
        std::string message;
        try {
            Click(menu().LoadPage.Ok);
        } catch (const Exception& e) {
            message = e.what();
        }
        EXPECT_EQ(message, "Error loading game!");
        EXPECT_TRUE(menu().IsVisible());
        EXPECT_EQ(menu().Page(), Main::mpMain);
        EXPECT_EQ(game().Scenario.get(), running);
        EXPECT_EQ(game().Active, 0);
        Frame();
        ASSERT_TRUE(menu().MainButtons[Main::mbResume]->IsEnabled());
        Click(menu().MainButtons[Main::mbResume]);
        EXPECT_FALSE(menu().IsVisible());
        EXPECT_EQ(game().Active, 1);
        EXPECT_EQ(game().Scenario->Turn, 9);
        game().ReturnToMainMenu(0);
        menu().ShowMainPage();
    }
    // Without a running game the menu is left as it was at the start.
    game().Deactivate();
    game().FreeScenario();
    menu().ShowLoadPage();
    const std::vector<std::string> listed = ListedNames();
    Select(menu().LoadPage, int32_t(std::find(listed.begin(), listed.end(), "03.sav") - listed.begin()));
    ExpectFailedStart([this] { menu().LoadSelectedGame(); }, "Error loading game!");

    // The mission-start save begins the mission as a new game.
    RunMission();
    game().SaveMissionStart();
    game().Scenario->Turn = 6;
    game().ReturnToMainMenu(2);
    const std::vector<std::string> names = ListedNames();
    const auto at = std::find(names.begin(), names.end(), "auto01.sav");
    ASSERT_NE(at, names.end());
    Select(menu().LoadPage, int32_t(at - names.begin()));
    Click(menu().LoadPage.Ok);
    EXPECT_EQ(game().Active, 1);
    EXPECT_EQ(game().Scenario->Turn, 1);
    EXPECT_EQ(menu().Page(), Main::mpMain);
}

TEST_F(SlotPages, DeletingChangesOnlyTheCurrentList) {
    WriteSave("00.sav", 100);
    WriteSave("01.sav", 200);
    WriteSave("auto01.sav", 300, 1, true);
    RunMission();
    game().ReturnToMainMenu(1);
    EXPECT_EQ(menu().SavePage.List->ItemCount, 4);
    menu().ShowMainPage();
    menu().ShowLoadPage();
    EXPECT_EQ(menu().LoadPage.List->ItemCount, 3);
    // Rows: auto01, 01, 00. The mission-start save stays.
    Select(menu().LoadPage, 0);
    menu().DeleteSelectedSave();
    EXPECT_TRUE(FileExists(SavePath("auto01.sav")));
    Select(menu().LoadPage, 1);
    Click(menu().LoadPage.Delete);
    EXPECT_FALSE(FileExists(SavePath("01.sav")));
    EXPECT_EQ(ListedNames(), (std::vector<std::string>{"auto01.sav", "00.sav"}));
    EXPECT_EQ(menu().LoadPage.List->ItemCount, 2);
    EXPECT_EQ(menu().SavePage.List->ItemCount, 4);
    Select(menu().LoadPage, 1);
    Click(menu().LoadPage.Delete);
    EXPECT_EQ(menu().LoadPage.List->ItemCount, 1);
    EXPECT_EQ(Buttons(menu().LoadPage), (std::vector<std::string>{"OK", "-"}));
    // Cancel from a page the menu was opened on resumes the game.
    EXPECT_EQ(game().Active, 0);
    Click(menu().LoadPage.Cancel);
    EXPECT_FALSE(menu().IsVisible());
    EXPECT_EQ(game().Active, 1);
}

// The turn's autosave and a save of the same turn, written in the same
// second: their rows still differ, by the file's name at the right.
TEST_F(SlotPages, RowsOfOneTurnDifferByTheirFiles) {
    WriteSave("autosave.sav", 300, 2, false, "Mission 2", 0x1111);
    WriteSave("03.sav", 300, 2, false, "Mission 2", 0x1111);
    menu().Show(2);
    Select(menu().LoadPage, 2);  // neither row framed as selected
    const std::vector<uint16_t> pixels = Pixels();
    const auto row = [&](int r) {
        std::vector<uint16_t> inside;
        for (int y = 201 + 66 * r + 2; y < 201 + 66 * r + 64; ++y)
            for (int x = 121; x < 120 + 409; ++x) inside.push_back(PixelAt(pixels, x, y));
        return inside;
    };
    EXPECT_NE(row(0), row(1));
    // Only the right part of the third line tells them apart.
    const auto leftPart = [&](int r) {
        std::vector<uint16_t> inside;
        for (int y = 201 + 66 * r + 2; y < 201 + 66 * r + 64; ++y)
            for (int x = 121; x < 120 + 300; ++x) inside.push_back(PixelAt(pixels, x, y));
        return inside;
    };
    EXPECT_EQ(leftPart(0), leftPart(1));
}

TEST_F(SlotPages, TheSavePageFrameShowsThePanelsThumbnailsAndRows) {
    RunMission();
    WriteSave("01.sav", 200, 2, false, std::string(120, 'W'), 0x1234);
    game().ReturnToMainMenu(1);
    ASSERT_EQ(menu().Page(), Main::mpSave);
    Frame();
    std::vector<uint16_t> pixels = Pixels();
    EXPECT_EQ(PixelAt(pixels, 75, 140), ColorTo565(kListPanel));
    EXPECT_EQ(PixelAt(pixels, 240, 50), ColorTo565(kThumbPanel));
    // The empty row is selected: the game's own thumbnail (the black screen
    // the capture saw) in its frame, then the saved one.
    EXPECT_EQ(PixelAt(pixels, 261 + 10, 73 + 10), menu().Thumbnail()[10 * 130 + 10]);
    EXPECT_EQ(PixelAt(pixels, 120, 202), ColorTo565(0xC0C0C0));  // the selected row's frame
    Select(menu().SavePage, 1);
    pixels = Pixels();
    EXPECT_EQ(PixelAt(pixels, 261, 73), 0x1234);
    EXPECT_EQ(PixelAt(pixels, 261 + 129, 73 + 99), 0x1234);
    EXPECT_NE(PixelAt(pixels, 261 + 130, 73 + 50), 0x1234);
    // Rows are clipped to the list: the long name gets "..." and stays inside.
    for (int y = 201 + 66; y < 201 + 66 + 20; ++y)
        for (int x = 120 + 410; x < 120 + 420; ++x) EXPECT_NE(PixelAt(pixels, x, y), ColorTo565(0xABCDEF)) << x << "," << y;
}

}  // namespace
