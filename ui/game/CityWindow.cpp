/*
 * Runs the city screen, with an overview of the visiting group, the garrison and the other units,
 * and a page each for inn, mage, battlemaster and herbalist. Input is checked here and then
 * posted; ApplyUnitMove and ApplyTransaction make the change later on every machine, after testing
 * the conditions again, and touch the display only where Shown() holds. City and selected unit are
 * kept as numbers and looked up at each use, so either may vanish between two events. Sprites and
 * fonts are borrowed for one visit and must go back while the scenario they came from still lives.
 */
#include "ui/game/CityWindow.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "engine/DXApp/DXApp.h"
#include "engine/Data2/Data2.h"
#include "engine/Gfx/Font.h"
#include "engine/Gfx/Sprite.h"
#include "engine/Gfx/SpriteList.h"
#include "ui/game/Buttons.h"
#include "ui/game/FaceControl.h"
#include "ui/game/Game.h"
#include "ui/game/GameWindows.h"
#include "ui/game/MapWindow.h"
#include "ui/game/TransferWindow.h"
#include "world/City.h"
#include "world/Commands.h"
#include "world/Conversation.h"
#include "world/GameSettings.h"
#include "world/Group.h"
#include "world/Merchant.h"
#include "world/Player.h"
#include "world/Scenario.h"
#include "world/Sounds.h"
#include "world/Unit.h"

namespace Main {

namespace {

using GameData::TCity;
using GameData::TUnit;

// The fourteen numbers from 11 to 24 land in skin_[0] to skin_[13], so the cell background is
// skin_[0].
constexpr int32_t kCellNumber = 11;  // then the scroll and toggle pieces 12 to 24
constexpr int32_t kGoldIconNumber = 49, kInnIconNumber = 50, kFirstPriceIconNumber = 51;
constexpr int32_t kPageRing = 1063;
constexpr int32_t kFirstFlag = 1136;
// fonts_[i] holds font kPriceFont + i, so the six fonts 21 to 26 are found by subtracting 21: the
// title font stands at index 5.
constexpr int32_t kPriceFont = 21, kTitleFont = 26;
constexpr int32_t kVisibleGarrisonRows = 4;
// The grids' scroll bars run from below the merchant buttons to above the
// toggle buttons.
constexpr int32_t kGridBarTop = 88, kGridBarBottom = 560;

// Indexed by merchant slot. The first four slots are also page numbers; the last two are houses,
// whose buttons get their names in PlaceMerchantButtons.
const char* const kMerchantCaptions[6] = {"Inn", "MAGE", "TRAINER", "HERBALIST", "", ""};
const char* const kMerchantHints[6] = {"Enter inn", "Enter mage", "Enter battlemaster", "Enter herbalist", "Enter house",
                                       "Enter house"};
// Indexed by page_, which is valid only on a merchant's page; Refresh returns for the overview
// before it reads this.
const char* const kLeaveHints[4] = {"Leave inn", "Leave mage", "Leave battlemaster", "Leave herbalist"};

int32_t LevelValue(const TUnit& unit, int attribute) { return unit.Effective.AttributeLevelValue(attribute); }
int32_t MaxMana(const TUnit& unit) { return LevelValue(unit, 2); }
int32_t MaxHitPoints(const TUnit& unit) { return LevelValue(unit, 0); }

// Widened before the multiplication so that the product cannot overflow 32 bits: 300 at level 4
// costs 1200. The hire grid's caption and CheckPurchase both use it, so the price shown is the
// price tested.
int64_t HirePrice(const TUnit& unit) { return int64_t(unit.Effective.HirePrice) * unit.Effective.LEVEL; }

bool InGroup(const GameData::TGroup* group, const TUnit* unit) {
    // A null unit must be refused before the loop: an empty slot is null too and would match it.
    if (!group || !unit) return false;
    for (const TUnit* u : group->Units)
        if (u == unit) return true;
    return false;
}

}  // namespace

TCityWindow::TCityWindow(DXWin::TDXWindowSystem* windowSystem) : TDXWindow(windowSystem, DXWin::wfCentre, 0) {
    Constructing("TCityWindow");
    SetPosition(0, 0);
    SetSize(800, 600);
    OnPaint = [this](IDirectDrawSurface7* surface, const RECT& rect) { DrawContents(surface, rect); };
    // The handler gets coordinates relative to the window; adding its position gives screen
    // coordinates, in which the drag code stores the press and searches the grids.
    OnMouseUp = [this](DXWin::TDXMouseButton, DXWin::TDXShiftState, int32_t x, int32_t y) { WindowMouseUp(X + x, Y + y); };
    OnMouseMove = [this](DXWin::TDXShiftState, int32_t x, int32_t y) { WindowMouseMove(X + x, Y + y); };
    OnKeyDown = [this](int32_t& key, DXWin::TDXShiftState shift) { KeyDown(key, shift); };
    OnUpdate = [this](DXWin::TDXControl*) {
        if (IsVisible()) CheckSelection();
    };
    BuildControls();
}

TCityWindow::~TCityWindow() {
    // Takes back the cursor hook, which captures this and would otherwise be called on a destroyed
    // window.
    EndDrag();
    ReleaseResources();
}

void TCityWindow::SetScenario(GameData::TScenario* scenario) {
    if (scenario == scenario_) return;
    // What the screen holds of the old scenario goes back while it lives.
    EndDrag();
    ReleaseResources();
    // The base class's Close is named on purpose: the one of this class would also make the city
    // be left and start the map's music.
    if (IsVisible()) DXWin::TDXWindow::Close();
    scenario_ = scenario;
    // The numbers belong to the old scenario and could match an unrelated object in the new one.
    cityId_ = selectedId_ = 0;
    page_ = cpOverview;
}

// Null when no city is set, when the object is gone or when the number names something other than
// a city. Callers must test the result at each use and not keep it from one event to the next.
GameData::TCity* TCityWindow::City() const {
    if (!scenario_ || !cityId_) return nullptr;
    return dynamic_cast<TCity*>(scenario_->FindObjectById(cityId_));
}

// Searches the visiting group alone, so a selected number whose unit has gone elsewhere counts as
// no selection.
GameData::TUnit* TCityWindow::SelectedUnit() const {
    TCity* city = City();
    if (!city || !selectedId_) return nullptr;
    for (TUnit* u : city->VisitingGroup->Units)
        if (u && u->ID == selectedId_) return u;
    return nullptr;
}

int32_t TCityWindow::SideOnTurn() const { return scenario_ ? scenario_->PlayerOnTurn : -1; }

// Tells whether this machine's viewer is the side on turn, not whether the window is visible.
// Methods that run on every machine change the game's state regardless of it and put their display
// work behind it.
bool TCityWindow::Shown() const {
    return scenario_ && scenario_->ViewingPlayer && scenario_->ViewingPlayer == scenario_->GetPlayerOnTurn();
}

void TCityWindow::Message(const AnsiString& text) const {
    if (Game) Game->AddMessage(text);
}

// ---- controls --------------------------------------------------------------------------

void TCityWindow::BuildControls() {
    const DXWin::TDXControlFlags shown = DXWin::cfEnabled | DXWin::cfVisible;
    // Gives the grids the same handlers with the grid itself captured; the handlers then tell the
    // grids apart through ContainerOf.
    auto grid = [&](DXWin::TDXGroup* parent) {
        auto* g = new TFaceControl(parent, this, shown);
        g->OnDrawCell = [this, g](int32_t row, int32_t column, const RECT& cell, IDirectDrawSurface7* surface) {
            DrawCell(g, row, column, cell, surface);
        };
        g->OnMouseDown = [this, g](DXWin::TDXMouseButton button, DXWin::TDXShiftState, int32_t x, int32_t y) {
            GridMouseDown(g, button, x, y);
        };
        g->OnDblClick = [this, g](DXWin::TDXMouseButton button, DXWin::TDXShiftState, int32_t x, int32_t y) {
            GridDblClick(g, button, x, y);
        };
        return g;
    };
    VisitingGrid = grid(this);
    VisitingGrid->Hint = "Entering/Leaving group";
    // A grid, its scroll bar and its toggle share a page, so they are shown and hidden together.
    // GridAt must for that reason ask the page's visibility as well as the grid's.
    DefendersPage = new DXWin::TDXGroup(this, this, shown);
    OthersPage = new DXWin::TDXGroup(this, this, shown);
    DefendersGrid = grid(DefendersPage);
    DefendersGrid->Hint = "Defenders";
    OthersGrid = grid(OthersPage);
    OthersGrid->Hint = "Other units";
    DefendersBar = new TSpriteScrollBar(DefendersPage, true, 26, 52);
    OthersBar = new TSpriteScrollBar(OthersPage, true, 26, 52);
    DefendersGrid->SetScrollBar(DefendersBar);
    OthersGrid->SetScrollBar(OthersBar);
    for (TSpriteScrollBar* bar : {DefendersBar, OthersBar})
        bar->OnChange = [this](DXWin::TDXControl*) { LayoutGrids(); };
    DefendersToggle = new TSpriteButton(DefendersPage, this);
    DefendersToggle->SetBoundsRect(RECT{662, 570, 677, 596});
    DefendersToggle->OnClick = [this](DXWin::TDXControl*) {
        DefendersExpanded = !DefendersExpanded;
        LayoutGrids();
        Refresh();
    };
    OthersToggle = new TSpriteButton(OthersPage, this);
    OthersToggle->SetBoundsRect(RECT{771, 570, 786, 596});
    OthersToggle->OnClick = [this](DXWin::TDXControl*) {
        OthersExpanded = !OthersExpanded;
        LayoutGrids();
        Refresh();
    };
    for (int32_t p = 0; p < 4; ++p) MerchantPages[p] = new DXWin::TDXGroup(this, this, shown);
    HireGrid = grid(MerchantPages[cpInn]);
    HireBar = new TSpriteScrollBar(MerchantPages[cpInn], true, 26, 52);
    HireGrid->SetScrollBar(HireBar);
    // The inn, page 0, has a hire grid in place of a list, so list i belongs to page i + 1. The
    // same shift returns as page_ - 1 and slot - 1 wherever Lists or offers_ is indexed.
    for (int32_t i = 0; i < 3; ++i) {
        ListBars[i] = new TSpriteScrollBar(MerchantPages[i + 1], true, 26, 52);
        Lists[i] = new TSpellListBox(MerchantPages[i + 1], 725, ListBars[i], 4, i == 0);
        Lists[i]->SetPosition(25, 172);
        Lists[i]->UpdateLayout();
    }
    PriceDisplay = new TIconTextButton(this, this);
    PriceDisplay->SetPosition(229, 86);
    GoldDisplay = new TIconTextButton(this, this);
    GoldDisplay->SetPosition(614, 86);
    GoldDisplay->Hint = "Your gold";
    FirstAction = new TMenuButton(this, this);
    FirstAction->SetPosition(229, 125);
    FirstAction->OnClick = [this](DXWin::TDXControl*) { PressFirstAction(); };
    SecondAction = new TMenuButton(this, this);
    SecondAction->SetPosition(614, 125);
    SecondAction->OnClick = [this](DXWin::TDXControl*) { PressSecondAction(); };
    LeaveButton = new TMenuButton(this, this);
    LeaveButton->SetPosition(614, 18);
    LeaveButton->Text = "LEAVE";
    LeaveButton->OnClick = [this](DXWin::TDXControl*) { Leave(); };
    for (int32_t k = 0; k < 6; ++k) {
        MerchantButtons[k] = new TMenuButton(this, this);
        MerchantButtons[k]->Text = kMerchantCaptions[k];
        MerchantButtons[k]->Hint = kMerchantHints[k];
        MerchantButtons[k]->OnClick = [this, k](DXWin::TDXControl*) { PressMerchant(k); };
        MerchantButtons[k]->Hide();
    }
}

void TCityWindow::StyleButton(TMenuButton* button) {
    button->Background = buttonBackground_;
    // The looks normal, hot, pressed and disabled take fonts 25, 24, 23 and 22, which are
    // fonts_[4] down to fonts_[1].
    button->SetFonts(fonts_[25 - kPriceFont], fonts_[24 - kPriceFont], fonts_[23 - kPriceFont], fonts_[22 - kPriceFont]);
    // The size must be set before the text is centred, since centring measures the button's width
    // and height.
    button->AutoSize();
    button->CenterTextHorizontally();
    button->CenterTextVertically();
}

void TCityWindow::LoadResources() {
    // Gives back what an earlier visit still holds; otherwise the pointers would be overwritten
    // and their sprites and fonts could no longer be released.
    ReleaseResources();
    Data2::TGlobalData* data = Data2::GlobalData;
    if (!data) return;
    Gfx::TSpriteList& list = data->SpriteListB;
    // A picture or font the data lacks is left out: the screen shows without it.
    auto resident = [&](int32_t number) {
        Gfx::TSprite* sprite = list.TryAcquire(data->InterfaceNumbers[number]);
        if (sprite) sprite->MakeResident(true);
        return sprite;
    };
    try {
        // The pictures drawn with every frame are kept as surfaces.
        if (TCity* city = City(); city && scenario_) cityPicture_ = scenario_->Pictures.TryAcquire(city->Picture);
        if (cityPicture_) cityPicture_->MakeResident(true);
        for (int32_t i = 0; i < 14; ++i) skin_[i] = resident(kCellNumber + i);
        buttonBackground_ = resident(kButtonBackgroundNumber);
        titlePlate_ = resident(kTitlePlateNumber);
        goldIcon_ = resident(kGoldIconNumber);
        innIcon_ = resident(kInnIconNumber);
        for (int32_t i = 0; i < 3; ++i) priceIcons_[i] = resident(kFirstPriceIconNumber + i);
        if (TCity* city = City(); city && scenario_)
            for (int32_t k = 0; k < 6; ++k)
                if (city->Merchants[k]) {
                    // Drawn mirrored, which needs the picture's surfaces.
                    portraits_[k] = scenario_->Pictures.TryAcquire(city->Merchants[k]->Reserved[0]);
                    if (portraits_[k]) portraits_[k]->MakeResident(true);
                }
        for (int32_t i = 0; i < 6; ++i) {
            // A font number without a description leaves its entry null, and the texts meant for
            // it are then not drawn.
            if (data->IndexOfFontDescription(kPriceFont + i) >= 0) fonts_[i] = data->AcquireFont(kPriceFont + i);
            // The price font at index 0 keeps its own letter spacing.
            if (i > 0 && fonts_[i]) fonts_[i]->SetLetterSpacing(-3);
        }
    } catch (...) {
        // A throw can come with part of the resources taken. Entries not yet filled are still
        // null, so the release can run at this point before the exception goes on.
        ReleaseResources();
        throw;
    }
    // Lends the price font out through the shared data; ReleaseResources takes it back if it is
    // still this one.
    data->SharedFont = fonts_[0];
    // The scroll bars and toggles take the pieces by meaning (the skin's
    // numbers 12 to 24 as kScrollPieceNumbers names them).
    Gfx::TSprite* pieces[13];
    // A skin number less 11 is the index in skin_: number 12 is skin_[1], number 24 is skin_[13].
    for (int32_t i = 0; i < 13; ++i) pieces[i] = skin_[kScrollPieceNumbers[i] - kCellNumber];
    for (TSpriteScrollBar* bar : {DefendersBar, OthersBar, HireBar, ListBars[0], ListBars[1], ListBars[2]})
        DressScrollBar(bar, pieces);
    for (TSpriteButton* toggle : {DefendersToggle, OthersToggle}) toggle->SetSprites(pieces[4], pieces[5], pieces[6], pieces[7]);
    for (TMenuButton* b : {LeaveButton, FirstAction, SecondAction}) StyleButton(b);
    for (TMenuButton* b : MerchantButtons) StyleButton(b);
    for (TIconTextButton* display : {PriceDisplay, GoldDisplay}) {
        display->Background = buttonBackground_;
        display->SetFont(fonts_[0]);
        display->AutoSize();
        // AutoSize has run by now, so the display's own height can stand in for a missing
        // background. A height of 40 puts the icon's hot spot at (30, 20).
        const int32_t h = buttonBackground_ ? buttonBackground_->Height() : display->Height;
        display->IconX = h / 2 + 10;
        display->IconY = h / 2;
        display->TextX = 60;
        display->CenterTextVertically();
    }
    GoldDisplay->Icon = goldIcon_;
}

// Leaves the borrowed pointers null, so it can be called before a load, after a failed one and
// again at destruction. What came from the global data and what came from the scenario's pictures
// goes back to its own source.
void TCityWindow::ReleaseResources() {
    Data2::TGlobalData* data = Data2::GlobalData;
    if (data) {
        Gfx::TSpriteList& list = data->SpriteListB;
        for (Gfx::TSprite*& s : skin_) list.Release(s);
        for (Gfx::TSprite** s : {&buttonBackground_, &titlePlate_, &goldIcon_, &innIcon_, &merchantPicture_}) list.Release(*s);
        for (Gfx::TSprite*& s : priceIcons_) list.Release(s);
        // Compared and cleared before the fonts are released, so the shared pointer does not
        // outlive the font. A font that somebody else has put there stays.
        if (data->SharedFont && data->SharedFont == fonts_[0]) data->SharedFont = nullptr;
        for (Gfx::TFont*& f : fonts_)
            if (f) data->ReleaseFont(f);
    }
    // The scenario is touched only for what was taken from it.
    bool fromScenario = cityPicture_ != nullptr;
    for (const Gfx::TSprite* s : portraits_) fromScenario = fromScenario || s;
    if (scenario_ && fromScenario) {
        scenario_->Pictures.Release(cityPicture_);
        for (Gfx::TSprite*& s : portraits_) scenario_->Pictures.Release(s);
    }
    for (Gfx::TSprite*& s : skin_) s = nullptr;
    for (Gfx::TSprite*& s : priceIcons_) s = nullptr;
    for (Gfx::TSprite*& s : portraits_) s = nullptr;
    buttonBackground_ = titlePlate_ = goldIcon_ = innIcon_ = merchantPicture_ = cityPicture_ = nullptr;
    for (Gfx::TFont*& f : fonts_) f = nullptr;
}

// ---- opening and closing ------------------------------------------------------------------

void TCityWindow::Open(GameData::TCity& city, GameData::TGroup* group) {
    // The group enters and the city's number is recorded before Shown is asked, because machines
    // that do not show the screen need both for the moves and purchases that follow.
    city.EnterGroup(group);
    cityId_ = city.ID;
    page_ = cpOverview;
    if (!Shown()) return;
    if (Game) Game->MapMusicResumePending = 0;
    GameData::PlayMusic(city.Music, GameData::GameSettings.MusicVolume, 0, false);
    selectedId_ = 0;
    // Slots can be empty, so the first occupied one gives the selection; an empty group leaves it
    // at 0.
    for (const TUnit* first : city.VisitingGroup->Units)
        if (first) {
            selectedId_ = first->ID;
            break;
        }
    EndDrag();
    DefendersExpanded = OthersExpanded = false;
    DefendersBar->Position = OthersBar->Position = 0;
    // The order matters here: loading gives the merchant buttons their height, placing them
    // settles which are enabled and where they stand, and LayoutGrids then counts the rows that
    // fit below them. Refresh goes after these because it shows and hides by page_ and by those
    // enabled flags.
    LoadResources();
    PlaceMerchantButtons();
    LayoutGrids();
    Refresh();
    if (Game) {
        Game->StopSounds();
        Game->HideGameWindows();
    }
    Show();
    RedrawBackdrop();
}

void TCityWindow::Close() {
    TCity* city = City();
    // Leaving the city is game state and happens whether or not the screen is shown. It must come
    // while cityId_ still names the city, so the numbers are cleared at the very end.
    if (city) city->LeaveCity();
    if (Shown()) {
        if (Game) Game->MapMusicResumePending = 0;
        if (scenario_) GameData::PlayMusic(scenario_->MapMusic, GameData::GameSettings.MusicVolume, 0, false);
        EndDrag();
        DXWin::TDXWindow::Close();
        if (Game && Game->MapWindow) Game->MapWindow->Invalidate();
        if (Game) Game->ShowGameWindows();
        ReleaseResources();
    } else if (IsVisible()) {
        DXWin::TDXWindow::Close();
    }
    if (scenario_) scenario_->CityScreenOpen = 0;
    cityId_ = selectedId_ = 0;
    page_ = cpOverview;
}

void TCityWindow::Leave() {
    // Neither the button nor the escape key may leave while a unit is held, or the drop would find
    // no city.
    if (dragPending_ || dragging_) return;
    // Leaving has two steps: a merchant's page goes back to the overview on this machine alone,
    // while from the overview a command is posted for the side on turn and the window stays open
    // until Close is called.
    if (page_ != cpOverview) {
        ClosePage();
        return;
    }
    if (City())
        if (GameData::TPlayer* side = scenario_->GetPlayerOnTurn())
            side->PostCommand(true, GameData::TPlayerCommand(GameData::pckCloseCity));
}

void TCityWindow::KeyDown(int32_t& key, DXWin::TDXShiftState) {
    if (key == VK_ESCAPE && !dragPending_ && !dragging_) {
        key = 0;
        Leave();
    }
}

// ---- layout and drawing -----------------------------------------------------------------

void TCityWindow::LayoutMerchantButtons() { PlaceMerchantButtons(); }

void TCityWindow::PlaceMerchantButtons() {
    TCity* city = City();
    // The enabled merchants are counted in a first pass because the width of a band depends on how
    // many there are.
    int32_t n = 0;
    for (int32_t k = 0; k < 6; ++k)
        if (city && city->Merchants[k] && city->Merchants[k]->Enabled) ++n;
    int32_t i = 0;
    for (int32_t k = 0; k < 6; ++k) {
        TMenuButton* b = MerchantButtons[k];
        if (city && city->Merchants[k] && city->Merchants[k]->Enabled) {
            // A house has no caption of its own: its button carries its name.
            if (k > cpHerbalist) {
                b->Text = UpperCase(city->Merchants[k]->GetName());
                b->CenterTextHorizontally();
            }
            // The strip of 740 pixels from x 30 is shared out evenly. Three merchants get bands of
            // 246, so a button 120 wide in the second band starts at 30 + 246 + 63 = 339. n is at
            // least 1 here, since this merchant was counted.
            const int32_t band = 740 / n;
            b->SetPosition(30 + band * i + (band - b->Width) / 2, 86);
            // Enabled records that the merchant is there and visible that the overview is open.
            // Refresh works out visibility from the enabled flag later, so a button hidden by a
            // merchant's page must stay enabled.
            b->SetVisible(page_ == cpOverview);
            b->Enable();
            ++i;
        } else {
            b->Hide();
            b->Disable();
        }
    }
}

void TCityWindow::LayoutGrids() {
    TCity* city = City();
    VisitingGrid->Rows = 1;
    VisitingGrid->Columns = 3;
    VisitingGrid->SetPosition(0, 470);
    VisitingGrid->UpdateSize();
    struct TPlace {
        TFaceControl* grid;
        TSpriteScrollBar* bar;
        int32_t columns, count, x, barX;
        bool expanded;
    };
    const int32_t garrisonRows = city ? city->Rows : 0, others = city ? city->OtherUnits.Count() : 0;
    // The grids stand on the screen's bottom edge, a row per 130 pixels, at
    // most four rows; but no row and no scroll arrow may lie under a
    // merchant button, where the player could not reach it: while the
    // buttons reach lower, fewer rows show, and the scroll bars begin at the
    // top row.
    int32_t clearTop = 0;
    for (const TMenuButton* b : MerchantButtons)
        if (b->IsEnabled()) clearTop = std::max(clearTop, b->Y + b->Height);
    // Whole rows below the lowest enabled button: with a pitch of 130 and buttons ending at 126,
    // 474 / 130 gives 3 rows; without buttons 600 / 130 gives 4. One row stays even if less fits.
    const int32_t rowLimit = std::clamp((600 - clearTop) / DefendersGrid->RowPitch, 1, kVisibleGarrisonRows);
    for (const TPlace& p : {TPlace{DefendersGrid, DefendersBar, 3, garrisonRows, 377, 662, DefendersExpanded},
                            TPlace{OthersGrid, OthersBar, 1, others, 674, 771, OthersExpanded}}) {
        p.grid->Columns = p.columns;
        // A collapsed grid is one row high. An expanded one keeps at least one row too, so that an
        // empty list still offers a cell to drop a unit on.
        p.grid->Rows = p.expanded ? std::max(1, p.count) : 1;
        p.grid->RowLimit = rowLimit;
        p.grid->UpdateSize();
        const int32_t top = 600 - p.grid->VisibleRows() * p.grid->RowPitch;
        p.grid->SetPosition(p.x, top);
        // Four rows of 130 would start at 80 and are held down to 88; three rows start at 210,
        // which leaves a bar 350 high.
        const int32_t barTop = std::max(kGridBarTop, 600 - rowLimit * p.grid->RowPitch);
        p.bar->SetPosition(p.barX, barTop);
        p.bar->SetSize(15, kGridBarBottom - barTop);
        if (p.expanded && p.grid->Rows > rowLimit) {
            p.bar->Min = 0;
            // The bar's position is the first row shown: 6 rows with room for 4 give positions 0
            // to 2.
            p.bar->Max = p.grid->Rows - rowLimit;
            p.bar->UpdatePosition(false);
            p.bar->Show();
        } else {
            // A grid that no longer scrolls must begin at its first row, so an earlier position
            // may not remain behind the hidden bar.
            p.bar->Position = 0;
            p.bar->Hide();
        }
    }
}

// Sets visibility, hints and the gold text by page_, but places nothing and fills no list. After a
// change it therefore follows the calls that do: LayoutGrids, and FillPage for a merchant's page.
void TCityWindow::Refresh() {
    for (DXWin::TDXGroup* page : MerchantPages) page->Hide();
    // A merchant's page shows its price and gold where the merchant buttons
    // stand on the overview; "LEAVE" brings them back.
    for (TMenuButton* b : MerchantButtons) b->SetVisible(page_ == cpOverview && b->IsEnabled());
    if (page_ == cpOverview) {
        DefendersPage->Show();
        OthersPage->Show();
        LeaveButton->Hint = "Leave town";
        for (DXWin::TDXControl* c : {static_cast<DXWin::TDXControl*>(PriceDisplay), static_cast<DXWin::TDXControl*>(GoldDisplay),
                                     static_cast<DXWin::TDXControl*>(FirstAction), static_cast<DXWin::TDXControl*>(SecondAction)})
            c->Hide();
        return;
    }
    DefendersPage->Hide();
    OthersPage->Hide();
    // The battlemaster sells training and no service with a running price, so the price and the
    // first button are hidden. PressFirstAction has no transaction for that page either.
    const bool prices = page_ != cpBattleMaster;
    PriceDisplay->SetVisible(prices);
    FirstAction->SetVisible(prices);
    SecondAction->Show();
    GoldDisplay->Show();
    const GameData::TPlayer* side = scenario_ ? scenario_->GetPlayerOnTurn() : nullptr;
    GoldDisplay->Text = std::to_string(side ? side->Gold : 0);
    MerchantPages[page_]->Show();
    LeaveButton->Hint = kLeaveHints[page_];
}

// Later sources win over earlier ones: the unit's city index, where 255 stands for the side on
// turn, and then the owner of its group if it has one. An index outside 0 to 4, such as the -1 of
// a missing scenario, gives no flag.
Gfx::TSprite* TCityWindow::FlagOf(const GameData::TUnit& unit) const {
    int32_t index = unit.CityPlayerIndex;
    if (index == 255) index = SideOnTurn();
    if (const GameData::TGroup* group = unit.GetGroup()) index = group->Owner;
    return index >= 0 && index < 5 ? GlobalSprite(kFirstFlag + index) : nullptr;
}

int32_t TCityWindow::ContainerOf(const TFaceControl* grid) const {
    if (grid == VisitingGrid) return GameData::ccVisitingGroup;
    if (grid == DefendersGrid) return GameData::ccGarrison;
    if (grid == OthersGrid) return GameData::ccOtherUnits;
    // HireGrid is the one grid left at this point, and it shows the civilians.
    return GameData::ccCivilianUnits;
}

// The row counts from the start of the list, not from the top of the screen, so callers must add
// the scroll offset first. A cell beyond the list and an empty slot both give null.
GameData::TUnit* TCityWindow::UnitAt(const TFaceControl* grid, int32_t row, int32_t column) const {
    TCity* city = City();
    if (!city || row < 0 || column < 0 || column >= grid->Columns) return nullptr;
    // Computed in 64 bits and compared with the count before it is narrowed, so a large row cannot
    // wrap round into a valid index. Row 2, column 1 of the three-column garrison is 7.
    const int64_t index = int64_t(row) * grid->Columns + column;
    switch (ContainerOf(grid)) {
    case GameData::ccVisitingGroup:
        return row == 0 && column < GameData::kGroupSlots ? city->VisitingGroup->Units[column] : nullptr;
    case GameData::ccGarrison:
        return row < city->Rows ? city->GarrisonAt(int32_t(index)) : nullptr;
    case GameData::ccOtherUnits:
        return index < city->OtherUnits.Count() ? city->OtherUnits[int32_t(index)] : nullptr;
    default:
        return index < city->CivilianUnits.Count() ? city->CivilianUnits[int32_t(index)] : nullptr;
    }
}

void TCityWindow::DrawCell(TFaceControl* grid, int32_t row, int32_t column, const RECT& cell,
                           IDirectDrawSurface7* surface) {
    TCity* city = City();
    if (!city) return;
    // The grid passes the row as seen on screen. The list is read with the scrolled row, while the
    // mouse test below keeps to the visible one.
    const int32_t scrolled = row + grid->ScrollOffset();
    TUnit* unit = UnitAt(grid, scrolled, column);
    // The dragged unit's cell is drawn empty, because its portrait hangs on the cursor.
    if (unit && dragging_ && unit->ID == dragId_) unit = nullptr;
    const int32_t side = SideOnTurn();
    const bool over = grid->IsCellUnderMouse(row, column);
    Gfx::TSprite* background = skin_[0];
    Gfx::TSprite* flag = unit ? FlagOf(*unit) : nullptr;
    switch (ContainerOf(grid)) {
    // During a drag a cell under the mouse lights up even when empty, as a place to drop;
    // otherwise it needs a unit in it.
    case GameData::ccVisitingGroup:
        DrawUnitFace(background, flag, unit, surface, cell, unit && unit->ID == selectedId_, over && (dragging_ || unit),
                     true, true, "", nullptr);
        break;
    case GameData::ccGarrison: {
        // Rows past the garrison's own are left undrawn, except that a city with none still shows
        // one.
        if (scrolled >= std::max(1, city->Rows)) return;
        // Dragging out of the garrison and dropping into it both require the city to belong to the
        // side on turn, so the highlight asks for the same.
        const bool owned = city->Owner == side;
        DrawUnitFace(background, flag, unit, surface, cell, false, over && owned && (dragging_ || unit), true, owned, "",
                     nullptr);
        break;
    }
    case GameData::ccOtherUnits: {
        const GameData::TPlayer* player = unit ? city->GetUnitPlayer(*unit) : nullptr;
        const bool own = player && player == scenario_->GetPlayerOnTurn();
        DrawUnitFace(background, flag, unit, surface, cell, false, over && (dragging_ || own), true, !unit || own, "",
                     nullptr);
        break;
    }
    default: {
        if (!unit) return;
        const int64_t index = int64_t(scrolled) * grid->Columns + column;
        // chosenHire_ is an index into the whole civilian list, so it is compared with the
        // scrolled index and the mark moves along with its unit.
        DrawUnitFace(background, flag, unit, surface, cell, index == chosenHire_, over, true, true,
                     std::to_string(HirePrice(*unit)), fonts_[0]);
        break;
    }
    }
}

void TCityWindow::DrawContents(IDirectDrawSurface7* surface, const RECT& rect) {
    TCity* city = City();
    if (!city) return;
    // Painted from back to front: a merchant's picture covers the city's, and if it could not be
    // loaded the city's stays in view.
    if (cityPicture_) cityPicture_->Draw(surface, 0, rect.left, rect.top, &rect);
    if (merchantPicture_) merchantPicture_->Draw(surface, 0, rect.left, rect.top, &rect);
    if (titlePlate_) titlePlate_->Draw(surface, 0, rect.left + 400 - titlePlate_->Width() / 2, rect.top + 15);
    // Merchants is read only on a merchant's page, where page_ is a slot number; the overview's
    // value is not one.
    const GameData::TMerchant* merchant = page_ != cpOverview ? city->Merchants[page_].get() : nullptr;
    // The city's own name: its Name carries the map hint's defender lines.
    if (Gfx::TFont* title = fonts_[kTitleFont - kPriceFont])
        Gfx::DrawTextCentered(title, surface, rect.left + 400, rect.top + 19,
                              UpperCase(merchant ? merchant->GetName() : city->LocationName), 0);
    if (merchant) {
        if (Gfx::TSprite* ring = GlobalSprite(kPageRing)) ring->DrawMirrored(surface, 0, rect.left + 18, rect.top + 15);
        if (Gfx::TSprite* portrait = portraits_[page_]) portrait->DrawMirrored(surface, 0, rect.left + 27, rect.top + 24);
    }
}

RECT TCityWindow::MessageLogArea(int32_t height) const {
    const RECT group = VisitingGrid->GetScreenRect();
    const RECT window = GetScreenRect();
    // A merchant's page ends above the visiting group: the log stands beside
    // the group, level with its faces.
    if (page_ != cpOverview) {
        const int32_t top = group.top + TFaceControl::kCellTop;
        return RECT{group.right + 8, top, window.right - 15, top + height};
    }
    // The overview's defenders and other units grow up from the bottom edge
    // on the right: the log stands above the visiting group, left of them.
    return RECT{window.left, group.top - height, DefendersGrid->GetScreenRect().left - 7, group.top};
}

// ---- the mouse ------------------------------------------------------------------------------

TFaceControl* TCityWindow::GridAt(int32_t x, int32_t y, int32_t& row, int32_t& column) const {
    for (TFaceControl* grid : {VisitingGrid, DefendersGrid, OthersGrid}) {
        if (!grid->IsVisible() || (grid->Parent != this && !grid->Parent->IsVisible())) continue;
        const POINT p = grid->ScreenToClient(POINT{x, y});
        if (grid->CellAt(p.x, p.y, grid->ScrollOffset(), row, column)) return grid;
    }
    row = column = -1;
    return nullptr;
}

void TCityWindow::OpenSheet(GameData::TUnit* unit) {
    if (!Game || !Game->UnitSheet || !unit) return;
    Game->UnitSheet->SetUnit(unit);
    Game->UnitSheet->PanelX = 130;
    Game->UnitSheet->PanelY = 0;
    Game->UnitSheet->ShowModal(true);
}

void TCityWindow::GridMouseDown(TFaceControl* grid, DXWin::TDXMouseButton button, int32_t x, int32_t y) {
    if (dragPending_ || dragging_) return;
    TCity* city = City();
    int32_t row, column;
    if (!city || !grid->CellAt(x, y, grid->ScrollOffset(), row, column)) return;
    TUnit* unit = UnitAt(grid, row, column);
    if (grid == HireGrid) {
        // A left press in the hire grid only chooses a civilian and starts no drag: civilians
        // leave their list by being hired.
        if (!unit) return;
        if (button == DXWin::mbRight) OpenSheet(unit);
        else if (button == DXWin::mbLeft) chosenHire_ = row * grid->Columns + column;
        return;
    }
    if (!unit) return;
    // Comes before the ownership tests, so a unit of another side can be looked at though not
    // moved.
    if (button == DXWin::mbRight) {
        OpenSheet(unit);
        return;
    }
    if (button != DXWin::mbLeft) return;
    const int32_t container = ContainerOf(grid);
    if (container == GameData::ccVisitingGroup) {
        // Selected on the press already, before it is known whether a drag follows, so a plain
        // click is enough to choose the unit for a merchant.
        SelectUnit(unit);
    } else if (container == GameData::ccGarrison) {
        if (city->Owner != SideOnTurn()) return;
    } else if (city->GetUnitPlayer(*unit) != scenario_->GetPlayerOnTurn()) {
        return;
    }
    // The press is only pending so far. It becomes a drag once the mouse has moved far enough,
    // which keeps a click from moving the unit.
    dragPending_ = true;
    dragId_ = unit->ID;
    dragSource_ = grid;
    const POINT press = grid->ClientToScreen(POINT{x, y});
    // GetCellRect wants the visible row, so the offset that CellAt added is taken off again.
    const RECT local = grid->GetCellRect(row - grid->ScrollOffset(), column);
    const POINT corner = grid->ClientToScreen(POINT{local.left, local.top});
    pressX_ = press.x, pressY_ = press.y;
    // Remembers where inside the cell the unit was taken, so the portrait does not jump to the
    // cursor. A press at (420, 500) in a cell starting at (400, 480) gives (20, 20), and with the
    // cursor at (450, 520) the portrait is drawn from (430, 500).
    grabX_ = press.x - corner.x, grabY_ = press.y - corner.y;
}

void TCityWindow::WindowMouseMove(int32_t x, int32_t y) {
    if (!dragPending_ || dragging_) return;
    // Six pixels along either axis are enough. The differences are taken in 64 bits, so extreme
    // coordinates cannot overflow.
    if (std::abs(int64_t(x) - pressX_) >= 6 || std::abs(int64_t(y) - pressY_) >= 6) BeginDrag();
}

void TCityWindow::BeginDrag() {
    dragPending_ = false;
    dragging_ = true;
    if (WindowSystem)
        WindowSystem->OnDrawCursor = [this](IDirectDrawSurface7* surface, int32_t cx, int32_t cy) {
            // Looked up by number at each drawing of the cursor, so a unit that disappears during
            // the drag is simply not drawn.
            TUnit* unit = scenario_ ? scenario_->FindUnitById(dragId_) : nullptr;
            if (unit && unit->Portrait) unit->Portrait->Draw(surface, 0, cx - grabX_, cy - grabY_);
        };
}

void TCityWindow::EndDrag() {
    // The hook is set by BeginDrag alone, so it is removed only when a drag had really begun;
    // after a mere press the cursor is left as it is.
    if (dragging_ && WindowSystem) WindowSystem->OnDrawCursor = nullptr;
    dragPending_ = dragging_ = false;
    dragId_ = 0;
    dragSource_ = nullptr;
}

void TCityWindow::PostMove(int32_t source, const GameData::TUnit& unit, int32_t target, int32_t row) {
    if (TCity* city = City()) city->PostMoveUnit(source, unit.ID, target, row);
}

void TCityWindow::WindowMouseUp(int32_t x, int32_t y) {
    // A release has three cases: a drag may post a move, a press that never became a drag is only
    // forgotten, and with neither there is just a refresh.
    if (dragging_) {
        TCity* city = City();
        TUnit* unit = scenario_ ? scenario_->FindUnitById(dragId_) : nullptr;
        int32_t row, column;
        TFaceControl* target = GridAt(x, y, row, column);
        const int32_t source = ContainerOf(dragSource_);
        if (city && unit && target) {
            const bool owned = city->Owner == SideOnTurn();
            // A defender may change to another row but not drop on its own. From CanPlaceInRow and
            // CanAcceptUnit a 0 means that nothing stands against it.
            if (target == DefendersGrid) {
                // Only rows the garrison has take units.
                if (DefendersPage->IsVisible() && owned && row < city->Rows && city->CanPlaceInRow(row, *unit) == 0 &&
                    (source != GameData::ccGarrison || city->FindDefenderRow(unit) != row))
                    PostMove(source, *unit, GameData::ccGarrison, row);
            } else if (target == OthersGrid) {
                // The other units have no rows to choose from, so -1 is sent as the row.
                if (OthersPage->IsVisible() && source != GameData::ccOtherUnits) PostMove(source, *unit, GameData::ccOtherUnits, -1);
            } else if (target == VisitingGrid) {
                if (source != GameData::ccVisitingGroup && city->VisitingGroup->CanAcceptUnit(*unit) == 0)
                    PostMove(source, *unit, GameData::ccVisitingGroup, -1);
            }
        }
    } else if (!dragPending_) {
        Refresh();
        return;
    }
    // Comes after the posting, since it clears the unit number and the source grid that the move
    // was built from.
    EndDrag();
    Refresh();
}

void TCityWindow::GridDblClick(TFaceControl* grid, DXWin::TDXMouseButton button, int32_t x, int32_t y) {
    if (button != DXWin::mbLeft || dragging_ || grid == HireGrid) return;
    TCity* city = City();
    int32_t row, column;
    if (!city || !grid->CellAt(x, y, grid->ScrollOffset(), row, column)) return;
    TUnit* unit = UnitAt(grid, row, column);
    // Forgets a press still pending from the same clicks, so that the mouse cannot go on to drag
    // the unit that is being moved.
    EndDrag();
    if (!unit) return;
    const int32_t container = ContainerOf(grid);
    if (container == GameData::ccVisitingGroup) {
        // Only on the overview, as a merchant's page hides the other units and the unit would go
        // out of sight.
        if (page_ == cpOverview) PostMove(GameData::ccVisitingGroup, *unit, GameData::ccOtherUnits, -1);
    } else if (container == GameData::ccOtherUnits && city->GetUnitPlayer(*unit) == scenario_->GetPlayerOnTurn() &&
               city->VisitingGroup->CanAcceptUnit(*unit) == 0) {
        PostMove(GameData::ccOtherUnits, *unit, GameData::ccVisitingGroup, -1);
    }
}

// ---- unit moves (every machine) ---------------------------------------------------------

void TCityWindow::ApplyUnitMove(int32_t source, int32_t unitId, int32_t target, int32_t row) {
    TCity* city = City();
    if (!city || !scenario_) return;
    const int32_t side = SideOnTurn();
    TUnit* unit = scenario_->FindUnitById(uint32_t(unitId));
    // Within one container there is nothing to move, except in the garrison, where the row can
    // change.
    if (!unit || (source == target && source != GameData::ccGarrison)) return;
    // The drop table's conditions again: only the side on turn's own units,
    // the garrison only of its own city; no move out of the civilians.
    bool allowed = false;
    GameData::TGroup* visiting = city->VisitingGroup.get();
    const bool visitorsOwn = visiting->Owner == side;
    const bool cityOwn = city->Owner == side;
    switch (source) {
    // Membership is tested as well as ownership, because the unit may have left its place between
    // the posting and this call.
    case GameData::ccVisitingGroup: allowed = visitorsOwn && InGroup(visiting, unit); break;
    case GameData::ccGarrison: allowed = cityOwn && city->IsDefender(unit); break;
    case GameData::ccOtherUnits: allowed = city->IsOtherUnit(unit) && city->GetUnitPlayer(*unit) == scenario_->GetPlayerOnTurn(); break;
    default: break;
    }
    switch (target) {
    case GameData::ccVisitingGroup: allowed = allowed && visitorsOwn && visiting->CanAcceptUnit(*unit) == 0; break;
    case GameData::ccGarrison:
        // The row comes from the posted move and the garrison may have changed since, so its range
        // is tested before CanPlaceInRow is asked about it.
        allowed = allowed && cityOwn && row >= 0 && row < city->Rows && city->CanPlaceInRow(row, *unit) == 0;
        break;
    case GameData::ccOtherUnits: break;
    default: allowed = false; break;
    }
    if (!allowed) return;
    // Both facts must be read before MoveUnit, which changes the group they describe.
    const bool wasSelected = unit->ID == selectedId_;
    const bool groupWasEmpty = visiting->GetUnitCount() == 0;
    if (!city->MoveUnit(source, unit->ID, target, row)) return;
    // When the selected unit leaves, the first one remaining takes over, or 0 if none does. A unit
    // that enters an empty group becomes the selection. Without this the merchants' pages would
    // have no buyer although the group has units.
    if (source == GameData::ccVisitingGroup && wasSelected) {
        selectedId_ = 0;
        for (const TUnit* next : visiting->Units)
            if (next) {
                selectedId_ = next->ID;
                break;
            }
    } else if (target == GameData::ccVisitingGroup && groupWasEmpty) {
        selectedId_ = unit->ID;
    }
    if (Shown()) {
        // The move may have changed the number of rows, so the grids are laid out first. FillPage
        // then renews price and offers for the unit now selected, and does nothing on the
        // overview.
        LayoutGrids();
        FillPage();
        Refresh();
    }
}

// ---- merchants --------------------------------------------------------------------------

void TCityWindow::SelectUnit(GameData::TUnit* unit) {
    selectedId_ = unit ? unit->ID : 0;
    // Price, button states and offers depend on the selected unit, so an open page is filled
    // again.
    FillPage();
}

// Clears the number only when the group or the city is gone. A number that fits no unit in a
// filled group is left, and SelectedUnit gives null for it.
void TCityWindow::CheckSelection() {
    TCity* city = City();
    if (!city || city->VisitingGroup->GetUnitCount() == 0) selectedId_ = 0;
}

void TCityWindow::PressMerchant(int32_t slot) {
    CheckSelection();
    if (!SelectedUnit()) {
        Message("Unit must be selected to enter");
        return;
    }
    // Pages close on their own machine only: the poster tells whether the
    // page is open, so every machine runs the same trigger.
    if (slot == page_) return;
    if (TCity* city = City()) city->PostEnterMerchant(slot);
}

void TCityWindow::SelectMerchant(int32_t slot) {
    TCity* city = City();
    if (!city || slot < 0 || slot >= GameData::kMerchantSlots) return;
    const GameData::TMerchant* merchant = city->Merchants[slot].get();
    if (!merchant || !merchant->Enabled) return;
    // A house has no page: entered from a merchant's page, that page closes
    // first, so its title and list do not stay over the house.
    if (slot > cpHerbalist && Shown() && page_ != cpOverview) ClosePage();
    // Set on machines without the screen too. A house leaves page_ unchanged, because it has no
    // page to switch to.
    if (slot <= cpHerbalist) page_ = slot;
    if (Shown()) {
        if (Data2::TGlobalData* data = Data2::GlobalData) {
            // The picture of the merchant visited before must go back first, since its pointer is
            // overwritten on the next line.
            data->SpriteListB.Release(merchantPicture_);
            merchantPicture_ = data->SpriteListB.TryAcquire(merchant->Picture);
            if (merchantPicture_) merchantPicture_->MakeResident(true);
        }
        if (slot == cpInn) {
            // A page opens at its top with the first entry chosen, because an index kept from
            // another visit could point past a shorter list.
            chosenHire_ = 0;
            HireBar->Position = 0;
        } else if (slot <= cpHerbalist) {
            Lists[slot - 1]->TopRow = 0;
            Lists[slot - 1]->Selected = 0;
        }
        FillPage();
        Refresh();
        RedrawBackdrop();
    }
    // Stands outside the Shown block because the conversations must be triggered on every machine
    // alike.
    scenario_->TriggerConversations(SideOnTurn(), GameData::cotMerchant, int32_t(merchant->ID));
}

// Changes this machine's display and posts nothing. page_ goes first, since the layout and refresh
// calls read it, and the picture is dropped before the backdrop is redrawn so that the city's
// shows again.
void TCityWindow::ClosePage() {
    page_ = cpOverview;
    if (Data2::GlobalData) Data2::GlobalData->SpriteListB.Release(merchantPicture_);
    merchantPicture_ = nullptr;
    RedrawBackdrop();
    LayoutGrids();
    Refresh();
}

// Fills offers_ with spells, skills and abilities, in the order of the three lists. Entries
// without a price are left out, so a place in the list is not the item's number. If only 3 and 7
// are on sale, the second entry holds Item 7 and is bought as item 8, since purchases count from
// 1.
void TCityWindow::BuildOffers() {
    TCity* city = City();
    for (TMerchantOffers& o : offers_) o.clear();
    if (!city) return;
    // The cast gives null both for an empty slot and for a merchant of another type, and the list
    // concerned then stays empty.
    auto* mage = dynamic_cast<const GameData::TMageMerchant*>(city->Merchants[cpMage].get());
    auto* master = dynamic_cast<const GameData::TBattleMasterMerchant*>(city->Merchants[cpBattleMaster].get());
    auto* herbalist = dynamic_cast<const GameData::THerbalistMerchant*>(city->Merchants[cpHerbalist].get());
    // Offers whose prototypes are missing are no offers.
    for (int32_t k = 0; k < GameData::kMerchantOfferCount; ++k) {
        // A spell needs its map prototype and its fight prototype; with one of them missing it is
        // not offered, and CheckPurchase refuses it as well.
        if (mage && mage->SpellPrices[k] > 0 && GameData::GetMapSpellPrototype(k) && GameData::GetFightSpellPrototype(k))
            offers_[0].push_back({k, mage->SpellPrices[k]});
        if (master && master->SkillPrices[k] > 0 && GameData::GetSkillPrototype(k)) offers_[1].push_back({k, master->SkillPrices[k]});
        if (herbalist && herbalist->AbilityPrices[k] > 0 && GameData::GetSkillPrototype(k))
            offers_[2].push_back({k, herbalist->AbilityPrices[k]});
    }
}

void TCityWindow::FillPage() {
    switch (page_) {
    case cpInn: ShowInnPage(); break;
    case cpMage: ShowMagePage(); break;
    case cpBattleMaster: ShowBattleMasterPage(); break;
    case cpHerbalist: ShowHerbalistPage(); break;
    default: break;
    }
}

namespace {

void SetAction(TMenuButton* button, const char* text, const char* hint) {
    button->Text = text;
    button->Hint = hint;
    // TextX was worked out for the former text, so it must be computed again.
    button->CenterTextHorizontally();
}

}  // namespace

void TCityWindow::ShowInnPage() {
    TCity* city = City();
    if (!city) return;
    PriceDisplay->Icon = innIcon_;
    PriceDisplay->Hint = "Price for one beer";
    SetAction(FirstAction, "Buy drink", "Buy drink to selected unit");
    SetAction(SecondAction, "HIRE", "Hire selected unit");
    CheckSelection();
    const TUnit* unit = SelectedUnit();
    auto* inn = dynamic_cast<const GameData::TInnkeeperMerchant*>(city->Merchants[cpInn].get());
    // Drinks are sold to humans alone, the same condition CheckPurchase sets. Without a human
    // selected the price reads 0 and the button is disabled.
    const bool human = unit && unit->Prototype && unit->Prototype->Kind == GameData::ukHuman;
    PriceDisplay->Text = human && inn ? std::to_string(inn->DrinkPrice) : "0";
    FirstAction->SetEnabled(human);
    const int32_t civilians = city->CivilianUnits.Count();
    HireGrid->Columns = 7;
    HireGrid->ColumnPitch = 104;
    HireGrid->RowPitch = 140;
    HireGrid->RowLimit = 2;
    // Seven to a row and never fewer than two rows: 14 civilians give 13 / 7 + 1 = 2 rows, 15 give
    // 14 / 7 + 1 = 3. From the third row on the bar is needed, as two are visible.
    HireGrid->Rows = civilians == 0 ? 2 : std::max(2, (civilians - 1) / 7 + 1);
    HireGrid->UpdateSize();
    HireGrid->SetPosition(400 - HireGrid->Width / 2, 175);
    if (HireGrid->Rows >= 3) {
        HireBar->Min = 0;
        HireBar->Max = HireGrid->Rows - 2;
        HireBar->UpdatePosition(false);
        HireBar->Show();
    } else {
        HireBar->Position = 0;
        HireBar->Hide();
    }
    // Placed after UpdateSize and SetPosition of the grid, whose width and position it uses.
    HireBar->SetPosition(HireGrid->X + HireGrid->Width - 7, 175);
    HireBar->SetSize(15, 260);
    SecondAction->SetEnabled(civilians > 0);
}

void TCityWindow::ShowMagePage() {
    TCity* city = City();
    if (!city) return;
    PriceDisplay->Icon = priceIcons_[1];
    PriceDisplay->Hint = "Price for restoring mana";
    SetAction(FirstAction, "BUY MANA", "Restore mana of selected unit");
    SetAction(SecondAction, "BUY", "Buy selected spell");
    CheckSelection();
    TUnit* unit = SelectedUnit();
    auto* mage = dynamic_cast<const GameData::TMageMerchant*>(city->Merchants[cpMage].get());
    // The price covers the missing points only: 25 of 40 mana at 3 gold each costs 15 * 3 = 45.
    // CheckPurchase computes the same sum, so the two must be changed together.
    const bool lacking = unit && MaxMana(*unit) > 0 && unit->Effective.MANA < MaxMana(*unit);
    PriceDisplay->Text =
        lacking && mage ? std::to_string(int64_t(MaxMana(*unit) - unit->Effective.MANA) * mage->ManaPrice) : "0";
    // Enabled for any selected unit: a press at full mana says why nothing is sold.
    FirstAction->SetEnabled(unit != nullptr);
    BuildOffers();
    // BuildOffers must have run before this, as the list is handed offers_[0] and the BUY button
    // is enabled by whether that is empty.
    Lists[0]->SetItems(this, &offers_[0], unit);
    SecondAction->SetEnabled(!offers_[0].empty());
}

void TCityWindow::ShowBattleMasterPage() {
    // No price or first button is prepared here, because Refresh hides both on this page.
    SetAction(SecondAction, "BUY", "Train selected skill");
    CheckSelection();
    BuildOffers();
    Lists[1]->SetItems(this, &offers_[1], SelectedUnit());
    SecondAction->SetEnabled(!offers_[1].empty());
}

void TCityWindow::ShowHerbalistPage() {
    TCity* city = City();
    if (!city) return;
    PriceDisplay->Icon = priceIcons_[0];
    PriceDisplay->Hint = "Price for healing wounds";
    SetAction(FirstAction, "HEAL", "Heal wounds of selected unit");
    SetAction(SecondAction, "BUY", "Buy selected ability");
    CheckSelection();
    TUnit* unit = SelectedUnit();
    auto* herbalist = dynamic_cast<const GameData::THerbalistMerchant*>(city->Merchants[cpHerbalist].get());
    // Healing is charged per missing hit point, in the same way as CheckPurchase works it out.
    const bool wounded = unit && unit->Effective.HITPOINTS < MaxHitPoints(*unit);
    PriceDisplay->Text = wounded && herbalist
                             ? std::to_string(int64_t(MaxHitPoints(*unit) - unit->Effective.HITPOINTS) * herbalist->HealingPrice)
                             : "0";
    // Stays enabled for an unhurt unit, so that pressing it brings the message about having no
    // wounds.
    FirstAction->SetEnabled(unit != nullptr);
    BuildOffers();
    Lists[2]->SetItems(this, &offers_[2], unit);
    SecondAction->SetEnabled(!offers_[2].empty());
}

// Asked before a purchase is posted, for its message, and again in ApplyTransaction, for its
// verdict alone. A refusal without a message stands for a request that does not fit the city, the
// merchant or the unit; a refusal with one gives the player a reason.
TPurchaseCheck TCityWindow::CheckPurchase(int32_t transaction, const GameData::TUnit* unit, int32_t item,
                                          const GameData::TPlayer* payer) const {
    TPurchaseCheck refused;
    TCity* city = City();
    if (!city || !unit || !payer) return refused;
    const int64_t gold = payer->Gold;
    auto price = [&](int64_t cost, const char* message) {
        // Gold equal to the cost is enough.
        if (gold < cost) return TPurchaseCheck{false, message};
        return TPurchaseCheck{true, ""};
    };
    // Hiring is settled before the group test below, because a civilian is not yet in the visiting
    // group and would be refused there.
    if (transaction == ctHire) {
        if (!city->IsCivilianUnit(unit)) return refused;
        return price(HirePrice(*unit), "Not enough gold to hire unit");
    }
    if (!InGroup(city->VisitingGroup.get(), unit)) return refused;
    switch (transaction) {
    case ctDrink: {
        auto* inn = dynamic_cast<const GameData::TInnkeeperMerchant*>(city->Merchants[cpInn].get());
        if (!inn || !unit->Prototype || unit->Prototype->Kind != GameData::ukHuman) return refused;
        return price(inn->DrinkPrice, "Not enough gold to buy drink");
    }
    case ctMana: {
        auto* mage = dynamic_cast<const GameData::TMageMerchant*>(city->Merchants[cpMage].get());
        const int32_t max = MaxMana(*unit);
        if (!mage) return refused;
        // Must come before the test for full mana, as a unit with 0 of 0 would otherwise be told
        // that its mana is full.
        if (max <= 0) return {false, "Unit has no mana"};
        if (unit->Effective.MANA >= max) return {false, "Unit's mana is already full"};
        return price(int64_t(max - unit->Effective.MANA) * mage->ManaPrice, "Not enough gold to restore mana");
    }
    case ctHealing: {
        auto* herbalist = dynamic_cast<const GameData::THerbalistMerchant*>(city->Merchants[cpHerbalist].get());
        const int32_t max = MaxHitPoints(*unit);
        if (!herbalist) return refused;
        if (unit->Effective.HITPOINTS >= max) return {false, "Unit has no wounds"};
        return price(int64_t(max - unit->Effective.HITPOINTS) * herbalist->HealingPrice, "Not enough gold to heal wounds");
    }
    case ctSpell: {
        auto* mage = dynamic_cast<const GameData::TMageMerchant*>(city->Merchants[cpMage].get());
        // Items count from 1 and the tables from 0. The range is tested first, so item - 1 is a
        // valid index by the time the prices are read.
        if (!mage || item < 1 || item > GameData::kMerchantOfferCount || mage->SpellPrices[item - 1] <= 0 ||
            !GameData::GetMapSpellPrototype(item - 1) || !GameData::GetFightSpellPrototype(item - 1))
            return refused;
        // The order of the tests decides which reason the player reads: already known, not
        // allowed, level too low and, last, too little gold.
        if (unit->KnowsSpell(item)) return {false, "Unit already knows this spell"};
        if (!unit->IsSpellAllowed(item)) return {false, "Unit can't learn this spell"};
        if (!unit->HasLevelForSpell(item)) return {false, "Unit hasn't level to learn this spell"};
        return price(mage->SpellPrices[item - 1], "Not enough gold to buy spell");
    }
    case ctSkill:
    case ctAbility: {
        // Skills and abilities share prototypes and rules. The merchant, with its price table, and
        // the wording of the messages are what differ.
        const bool herbal = transaction == ctAbility;
        const int32_t* prices = nullptr;
        if (herbal) {
            if (auto* h = dynamic_cast<const GameData::THerbalistMerchant*>(city->Merchants[cpHerbalist].get())) prices = h->AbilityPrices;
        } else if (auto* m = dynamic_cast<const GameData::TBattleMasterMerchant*>(city->Merchants[cpBattleMaster].get())) {
            prices = m->SkillPrices;
        }
        const GameData::TSkillPrototype* skill =
            item >= 1 && item <= GameData::kMerchantOfferCount ? GameData::GetSkillPrototype(item - 1) : nullptr;
        if (!prices || !skill || prices[item - 1] <= 0) return refused;
        if (unit->HasSkill(item)) return {false, herbal ? "Unit already has this ability" : "Unit already knows this skill"};
        if (!unit->IsSkillAllowed(item)) return {false, herbal ? "Unit can't obtain this ability" : "Unit can't learn this skill"};
        if (!unit->HasLevelForSkill(item))
            return {false, herbal ? "Unit hasn't level to learn this ability" : "Unit hasn't level to learn this skill"};
        // Written out instead of using price, because the action points are still to be tested
        // after the gold.
        if (gold < prices[item - 1]) return {false, herbal ? "Not enough gold to buy ability" : "Not enough gold to train skill"};
        if (unit->Effective.ACTIONPOINTS < skill->ActionPointCost) return {false, "Not enough action points!"};
        return {true, ""};
    }
    default:
        return refused;
    }
}

void TCityWindow::PressFirstAction() {
    TCity* city = City();
    TUnit* unit = SelectedUnit();
    // The overview and the battlemaster have no first action and give -1, which ends the method
    // below.
    const int32_t transaction = page_ == cpInn ? ctDrink : page_ == cpMage ? ctMana : page_ == cpHerbalist ? ctHealing : -1;
    if (!city || !unit || transaction < 0) return;
    const TPurchaseCheck check = CheckPurchase(transaction, unit, 0, scenario_->GetPlayerOnTurn());
    if (!check.Allowed) {
        if (!check.Message.empty()) Message(check.Message);
        return;
    }
    // Neither the price nor a result is posted, only the numbers of what was asked for;
    // ApplyTransaction works out the rest from the state it finds.
    city->PostTransaction(transaction, unit->ID, SideOnTurn(), 0);
}

void TCityWindow::PressSecondAction() {
    TCity* city = City();
    if (!city || page_ == cpOverview) return;
    const GameData::TPlayer* payer = scenario_->GetPlayerOnTurn();
    if (page_ == cpInn) {
        // The civilian list can have become shorter since the choice was made, so the index is
        // tested at each press.
        if (chosenHire_ < 0 || chosenHire_ >= city->CivilianUnits.Count()) return;
        TUnit* civilian = city->CivilianUnits[chosenHire_];
        const TPurchaseCheck check = CheckPurchase(ctHire, civilian, 0, payer);
        if (!check.Allowed) {
            if (!check.Message.empty()) Message(check.Message);
            return;
        }
        city->PostTransaction(ctHire, civilian->ID, SideOnTurn(), 0);
        return;
    }
    TUnit* unit = SelectedUnit();
    // With the overview and the inn dealt with above, page_ - 1 is a valid index for the lists and
    // the offers.
    const TSpellListBox* list = Lists[page_ - 1];
    const TMerchantOffers& offers = offers_[page_ - 1];
    if (!unit || list->Selected < 0 || size_t(list->Selected) >= offers.size()) return;
    // Turns the row in the list into the item's number, and from counting from 0 to counting from
    // 1.
    const int32_t item = offers[size_t(list->Selected)].Item + 1;
    const int32_t transaction = page_ == cpMage ? ctSpell : page_ == cpBattleMaster ? ctSkill : ctAbility;
    const TPurchaseCheck check = CheckPurchase(transaction, unit, item, payer);
    if (!check.Allowed) {
        if (!check.Message.empty()) Message(check.Message);
        return;
    }
    city->PostTransaction(transaction, unit->ID, SideOnTurn(), item);
}

void TCityWindow::ApplyTransaction(int32_t transaction, int32_t unitId, int32_t payer, int32_t item) {
    TCity* city = City();
    if (!city || !scenario_) return;
    // The poster's checks again: the payer is the side on turn, the unit
    // where it must be, and the purchase's rules hold.
    if (payer != SideOnTurn()) return;
    TUnit* unit = scenario_->FindUnitById(uint32_t(unitId));
    const GameData::TPlayer* side = scenario_->GetPlayerOnTurn();
    // Hiring needs no visiting group of one's own, as the hired unit goes to the other units.
    if (transaction != ctHire && city->VisitingGroup->Owner != payer) return;
    // The unit may no longer exist. CheckPurchase refuses a null one, so unit can be used without
    // a test after this line.
    if (!CheckPurchase(transaction, unit, item, side).Allowed) return;
    // Indexed by the transaction number, so the texts must stay in the order of those constants. A
    // number outside them leaves done false and returns before the table is read.
    static const char* const kDone[7] = {"Unit hired", "Mana restored", "Spell bought", "Skill trained",
                                         "Unit healed", "Ability obtained", "Drink bought"};
    bool done = false;
    switch (transaction) {
    case ctHire: done = city->HireUnit(unit->ID, payer); break;
    case ctMana: done = city->BuyMana(unit->ID, payer); break;
    case ctSpell: done = city->BuySpell(item, unit->ID, payer); break;
    // The flag tells the two sellers apart: false for the battlemaster's skills, true for the
    // herbalist's abilities.
    case ctSkill: done = city->BuySkill(item, unit->ID, false, payer); break;
    case ctHealing: done = city->BuyHealing(unit->ID, payer); break;
    case ctAbility: done = city->BuySkill(item, unit->ID, true, payer); break;
    case ctDrink: done = city->VisitInn(unit->ID, payer); break;
    default: break;
    }
    if (!done || !Shown()) return;
    if (transaction == ctHire) {
        // The list is now one shorter. Hiring the last of 5 leaves indices 0 to 3, so the choice
        // moves from 4 to 3; an emptied list gives 0.
        chosenHire_ = std::min(chosenHire_, std::max(0, city->CivilianUnits.Count() - 1));
        // The hired unit joins the other units at their end: their grid opens
        // with the newcomer in sight.
        OthersExpanded = true;
        LayoutGrids();
        // Asked after LayoutGrids, which shows the bar when the rows do not fit and sets its Max
        // for the new count; with an earlier Max the newcomer could stay below the edge.
        if (OthersBar->IsVisible()) {
            OthersBar->Position = OthersBar->Max;
            OthersBar->UpdatePosition(false);
        }
    }
    // Renews prices, offers and button states after the purchase; Refresh below brings the gold up
    // to date.
    FillPage();
    Message(kDone[transaction]);
    Refresh();
}

}  // namespace Main
