// The main menu's save and load pages: the save folder's list newest first,
// saving into a row, loading a row behind the loading picture, deleting.
#include <algorithm>
#include <cctype>

#include "engine/Base/Base.h"
#include "engine/DXApp/DXApp.h"
#include "engine/Data2/Data2.h"
#include "engine/Gfx/Colors.h"
#include "engine/Gfx/Font.h"
#include "engine/Gfx/Sprite.h"
#include "platform/Files.h"
#include "platform/LocalTime.h"
#include "ui/frontend/FrontEnd.h"
#include "ui/game/Game.h"
#include "ui/game/Themed.h"

namespace Main {

namespace {

constexpr int32_t kListX = 120, kListY = 201;
constexpr int32_t kListItemWidth = 410, kListRowHeight = 66, kListRows = 4;
constexpr int32_t kThumbnailX = 261, kThumbnailY = 73;
constexpr int32_t kRowFont = 6;
constexpr uint32_t kRowColour = 0xABCDEF;
constexpr uint32_t kMissionStartColour = 0xB8B8B8;
constexpr uint32_t kDateColour = 0x909090;
constexpr int32_t kFileGap = 12;  // least space between the time and the file's name
// Matches the two digits of a slot's file name, 00 to 99.
constexpr int32_t kSaveNumbers = 100;

bool Quitting() {
    const DXApp::TDXApplication* app = DXApp::Application;
    return app && app->Quitting;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The last two characters of an "auto" name as a decimal number: an
// optional sign and digits; 0 when they are none.
int32_t AutoNumber(const AnsiString& two) {
    // Expects at least two characters: "07" gives 7, "+3" gives 3, "-3" gives -3 and "x1" falls
    // through to 0.
    if (IsDigit(two[0]) && IsDigit(two[1])) return (two[0] - '0') * 10 + (two[1] - '0');
    if ((two[0] == '-' || two[0] == '+') && IsDigit(two[1])) return two[0] == '-' ? -(two[1] - '0') : two[1] - '0';
    return 0;
}

}  // namespace

// Turns a file title without extension into its slot number; -1 makes FillSaveList pass the file
// over. "07" gives 7, "autosave" 0 and "auto12" 12, with the letters in either case. "autoxy"
// counts as 0, while "7" or "007" is no slot.
int32_t SaveSlotNumber(const AnsiString& title) {
    if (title.size() == 2 && IsDigit(title[0]) && IsDigit(title[1])) return (title[0] - '0') * 10 + (title[1] - '0');
    const AnsiString lower = LowerCase(title);
    if (lower == "autosave") return 0;
    if (title.size() == 6 && lower.compare(0, 4, "auto") == 0) {
        const int32_t number = AutoNumber(title.substr(4, 2));
        // "auto-3" parses as -3 and is turned into the one failure value, -1.
        return number >= 0 ? number : -1;
    }
    return -1;
}

// Gives the lowest number no listed save holds, or -1 when all 100 are taken. With 0, 1 and 3 held
// it gives 2. Autosaves hold numbers too: "autosave" blocks 0 and "auto05" blocks 5.
int32_t FirstFreeSaveNumber(const Data::TObjectList<TSaveGame>& saves) {
    bool taken[kSaveNumbers] = {};
    for (int32_t i = 0; i < saves.Count(); ++i) {
        const int32_t number = saves[i]->SlotNumber;
        if (number >= 0 && number < kSaveNumbers) taken[number] = true;
    }
    for (int32_t n = 0; n < kSaveNumbers; ++n)
        if (!taken[n]) return n;
    return -1;
}

// Both pages share the cancel, delete, double-click and drawing handlers, which tell the pages
// apart by page_. The scroll bar has to exist before the list, whose constructor takes it.
void TMainMenu::BuildSlotPage(TSlotPage& page, DXWin::TDXGroup* group, bool save) {
    page.Ok = PageButton(group, 136, "OK", save ? "Save game to selected slot" : "Load selected game",
                         save ? &TMainMenu::SaveToSelectedSlot : &TMainMenu::LoadSelectedGame);
    page.Cancel =
        PageButton(group, 336, "CANCEL", save ? "Cancel saving" : "Cancel loading", &TMainMenu::CancelSlotPage);
    page.Delete = PageButton(group, 536, "DELETE", "Delete selected savegame", &TMainMenu::DeleteSelectedSave);
    page.Bar = new TSpriteScrollBar(group, true, 26, 52);
    // As tall as the visible part of the list: 4 rows of 66 make 264.
    page.Bar->SetSize(15, kListRowHeight * kListRows);
    page.List = new DXWin::TDXListBox(group, kListItemWidth, kListRowHeight, page.Bar);
    page.List->SetPosition(kListX, kListY);
    page.List->VisibleRows = kListRows;
    page.List->OnDrawItem = DXWin::TDrawItemEvent(this, &TMainMenu::DrawSaveRow);
    page.List->OnDblClick = DXWin::TMouseEvent(this, &TMainMenu::SlotListDblClick);
    page.List->UpdateLayout();
}

// ---- the list ----------------------------------------------------------------------

void TMainMenu::FillSaveList() {
    saves_.Clear();
    const AnsiString& folder = Data2::SaveDirectory;
    Base::EnumerateFiles(folder + "*" + GameData::kSaveExtension, [this, &folder](const AnsiString&, const TSearchRec& rec) {
        const int32_t number = SaveSlotNumber(Base::ExtractFileTitle(rec.Name));
        // Names that are no slot are dropped here, before the file is opened.
        if (number < 0) return;
        // A file that cannot be read as a save is left out without a word.
        try {
            // Read throws before Add is reached, so the list never gets a half-read record;
            // release() hands the finished one over.
            saves_.Add(TSaveGame::Read(folder, rec, number).release());
        } catch (const std::exception&) {
        }
    });
    firstFree_ = FirstFreeSaveNumber(saves_);
    // The pointers are sorted in a copy and then put back, so each record still stands in the list
    // once. Saves with equal times keep the order in which they were found.
    std::vector<TSaveGame*> order;
    for (int32_t i = 0; i < saves_.Count(); ++i) order.push_back(saves_[i]);
    std::stable_sort(order.begin(), order.end(),
                     [](const TSaveGame* a, const TSaveGame* b) { return a->FileTime > b->FileTime; });
    for (int32_t i = 0; i < saves_.Count(); ++i) saves_.Put(i, order[size_t(i)]);
}

// Maps a list row to an index in saves_. While a number is free, the save page's row 0 is the
// empty slot and the rest shift by one, so row 3 is item 2; on the load page row 3 is item 3. The
// result is -1 for no row, for the empty slot and for a row past the end.
int32_t TMainMenu::ItemOfRow(int32_t row) const {
    if (row < 0) return -1;
    const int32_t item = page_ == mpSave && firstFree_ >= 0 ? row - 1 : row;
    return item < saves_.Count() ? item : -1;
}

// An existing item keeps its own file name, so saving into it overwrites that file. Any other
// index names a new file after firstFree_, which the caller must have checked not to be -1.
AnsiString TMainMenu::SaveFileName(int32_t item) const {
    if (item >= 0 && item < saves_.Count()) return saves_[item]->FileName;
    // Padding to two digits matters: 7 becomes "07", which SaveSlotNumber recognises, while a lone
    // "7" would never be listed.
    return Format("%.2d%s", static_cast<int>(firstFree_), GameData::kSaveExtension);
}

bool TMainMenu::IsMissionStartSave(int32_t row) const {
    if (page_ != mpSave && page_ != mpLoad) return false;
    const int32_t item = ItemOfRow(row);
    return item >= 0 && saves_[item]->MissionStart != 0;
}

// On the save page the empty slot can be saved into but not deleted, and a mission-start save
// allows neither. On the load page a mission-start save can be loaded but not deleted. The save
// and delete handlers check the same rules again themselves.
void TMainMenu::UpdateSlotButtons() {
    if (page_ != mpSave && page_ != mpLoad) return;
    TSlotPage& page = CurrentSlotPage();
    const int32_t row = page.List->Selected;
    const bool rows = page.List->ItemCount > 0;
    const bool missionStart = IsMissionStartSave(row);
    if (page_ == mpSave) {
        page.Ok->SetEnabled(rows && !missionStart);
        page.Delete->SetEnabled(rows && !missionStart && ItemOfRow(row) >= 0);
    } else {
        page.Ok->SetEnabled(rows);
        page.Delete->SetEnabled(rows && !missionStart);
    }
}

void TMainMenu::OpenSlotPage(uint8_t pageNumber) {
    // Comes first because ItemOfRow and UpdateSlotButtons go by page_.
    page_ = pageNumber;
    FillSaveList();
    DisableMainButtons();
    Highlight(pageNumber == mpSave ? mbSave : mbLoad);
    TSlotPage& page = CurrentSlotPage();
    // The empty slot adds a row: five saves make six rows on the save page and five on the load
    // page.
    page.List->ItemCount = saves_.Count() + (pageNumber == mpSave && firstFree_ >= 0 ? 1 : 0);
    page.List->TopRow = 0;
    // Row 0 is the empty slot on a save page that has one, else the newest save.
    page.List->Selected = 0;
    if (page.Bar) page.Bar->Position = 0;
    Pages[pageNumber]->Show();
    page.List->UpdateLayout();
    // Needs the row count and the selection set above.
    UpdateSlotButtons();
}

void TMainMenu::ShowSavePage() { OpenSlotPage(mpSave); }

void TMainMenu::ShowLoadPage() { OpenSlotPage(mpLoad); }

// ---- the buttons -----------------------------------------------------------------------

void TMainMenu::SaveToSelectedSlot() {
    if (page_ != mpSave || !Game) return;
    const int32_t item = ItemOfRow(SavePage.List->Selected);
    // An item of -1 means the empty slot only while a number is free; with all numbers taken there
    // is nothing to save into.
    if (item < 0 && firstFree_ < 0) return;
    if (item >= 0 && saves_[item]->MissionStart) return;
    Game->SaveGame(SaveFileName(item), false, false);
    Resume();
}

void TMainMenu::DeleteSelectedSave() {
    if (page_ != mpSave && page_ != mpLoad) return;
    TSlotPage& page = CurrentSlotPage();
    const int32_t item = ItemOfRow(page.List->Selected);
    // Mission-start saves stay: the campaign's restarts are never lost here.
    if (item < 0 || saves_[item]->MissionStart) return;
    // The name is looked up through the item, so the file has to go before the record does.
    DeleteFile(Data2::SaveDirectory + SaveFileName(item));
    // Later items move up one. firstFree_ is left alone so that the rows keep their shift: if it
    // went from -1 to a number here, an empty slot would appear and ItemCount would be one row
    // short.
    saves_.Delete(item);
    page.List->ItemCount = std::max(0, page.List->ItemCount - 1);
    page.List->UpdateLayout();
    UpdateSlotButtons();
}

void TMainMenu::LoadSelectedGame() {
    if (page_ != mpLoad || !Game) return;
    const int32_t item = ItemOfRow(LoadPage.List->Selected);
    if (item < 0) return;
    // Name and kind are copied out first, and the job captures its own copy of the name, so
    // nothing below depends on the list once the load starts.
    const AnsiString fileName = saves_[item]->FileName;
    const bool missionStart = saves_[item]->MissionStart != 0;
    // Only compared later, never followed: it tells whether the scenario from before the load is
    // still in place.
    const GameData::TScenario* running = Game->Scenario.get();
    HideMenu();
    try {
        Game->RunJob([fileName] { Game->LoadGame(fileName); });
        // The application may have begun to quit during the job; the menu and the game are then
        // left untouched, here and after an error.
        if (Quitting()) return;
        Data::CheckData(Game->Scenario != nullptr);
        if (missionStart) {
            // A mission-start save begins the mission as a new game.
            ShowMainPage();
            StartLoadedGame();
        } else {
            Resume();
        }
    } catch (const std::exception&) {
        if (Quitting()) return;
        // A save found bad before the running game ended costs nothing: the
        // game stays as it was, and the main page can resume it.
        if (Game->Scenario.get() == running) {
            Show(mpMain);
            throw Exception("Error loading game!");
        }
        // The earlier scenario is no longer in place, so there is no game to go back to.
        FailStart("Error loading game!");
    }
}

void TMainMenu::CancelSlotPage() { LeavePage(); }

void TMainMenu::SlotListDblClick(DXWin::TDXMouseButton button, DXWin::TDXShiftState, int32_t x, int32_t y) {
    if (button != DXWin::mbLeft || (page_ != mpSave && page_ != mpLoad)) return;
    TSlotPage& page = CurrentSlotPage();
    // The double click has to land on a row, and a disabled OK blocks it too, so it cannot do what
    // the button refuses.
    if (page.List->Selected < 0 || page.List->ItemAt(x, y) < 0 || !page.Ok->IsEnabled()) return;
    if (page_ == mpSave) SaveToSelectedSlot();
    else LoadSelectedGame();
}

// ---- painting ----------------------------------------------------------------------------

void TMainMenu::PaintSlotPage(IDirectDrawSurface7* surface, const RECT&) {
    if (PageSprites[6]) PageSprites[6]->Draw(surface, 0, 70, 137);
    if (PageSprites[5]) PageSprites[5]->Draw(surface, 0, 235, 47);
    const TSlotPage& page = CurrentSlotPage();
    if (page.List->ItemCount <= 0) return;
    const int32_t item = ItemOfRow(page.List->Selected);
    // A selected save shows the picture from its header; the save page's empty slot has no file
    // and shows the menu's own thumbnail_ instead.
    if (item >= 0) DrawThumbnail(surface, kThumbnailX, kThumbnailY, saves_[item]->Header.Thumbnail);
    else if (page_ == mpSave) DrawThumbnail(surface, kThumbnailX, kThumbnailY, thumbnail_);
}

void TMainMenu::DrawSaveRow(IDirectDrawSurface7* surface, const RECT& row, bool hot, bool selected, int32_t index) {
    Gfx::TFont* font = GlobalFont(kRowFont);
    const int32_t item = ItemOfRow(index);
    // The empty slot must be caught before saves_ is indexed, as its item is -1. Without a font
    // only the frame is drawn.
    if (font && item < 0) {
        font->DrawText(surface, row.left + 6, row.top + 4, "Empty slot", ColorTo565(kRowColour), &row);
    } else if (font) {
        const TSaveGame& save = *saves_[item];
        const uint32_t colour = ColorTo565(save.MissionStart ? kMissionStartColour : kRowColour);
        AnsiString title = Format("Level: %d. %s", static_cast<int>(save.Header.Mission), save.Header.Name.c_str());
        // Leaves 6 pixels free on each side: a row 410 wide gives the title 398.
        font->FitWidth(title, row.right - row.left - 12);
        font->DrawText(surface, row.left + 6, row.top + 4, title, colour, &row);
        const AnsiString turn = save.MissionStart ? AnsiString("[autosave]")
                                                  : Format("Turn: %d", static_cast<int>(save.Header.Turn));
        const AnsiString gold = Format("Gold: %d", static_cast<int>(save.Header.Gold));
        font->DrawText(surface, row.left + 6, row.top + 22, Format("%s  %s", turn.c_str(), gold.c_str()), colour, &row);
        const AnsiString when =
            Format("%s  %s", LocalDateText(save.FileTime).c_str(), LocalTimeText(save.FileTime).c_str());
        font->DrawText(surface, row.left + 6, row.top + 40, when, ColorTo565(kDateColour), &row);
        // The file at the line's right end: the turn's autosave and a save of
        // the same turn differ by more than the clock.
        const int32_t fileX = std::max(row.left + 6 + font->TextWidth(when) + kFileGap,
                                       row.right - 6 - font->TextWidth(save.FileName));
        font->DrawText(surface, fileX, row.top + 40, save.FileName, ColorTo565(kDateColour), &row);
    }
    DrawMenuRowFrame(surface, row, hot, selected);
}

}  // namespace Main
