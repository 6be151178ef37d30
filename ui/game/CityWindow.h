// The city screen: opened when a group of the side on turn enters a city and
// that side is the viewing one. It shows the city's picture, the entering
// group, the garrison by rows ("Defenders") and the other units stationed
// there, moved by dragging or double-clicking portraits, and the buttons of
// the city's merchants, whose pages hire civilians and sell drinks, mana,
// spells, skills, healing and abilities to the selected unit.
//
// Every change goes out as a player command of the side on turn (13 leave,
// 14 move a unit, 16 enter a merchant, 17 a purchase) and comes back through
// the entry points below, which run on every machine: they check the command
// again (the payer on turn, the unit where it must be, the rules of the
// purchase or move) and change the world; only where the side on turn views
// does the screen show, animate and report.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/DXWin/DXWin.h"
#include "ui/game/MerchantList.h"

namespace Gfx {
class TFont;
class TSprite;
}  // namespace Gfx

namespace GameData {
class TScenario;
class TCity;
class TGroup;
class TUnit;
class TPlayer;
}  // namespace GameData

namespace Main {

class TFaceControl;
class TIconTextButton;
class TMenuButton;
class TSpriteButton;
class TSpriteScrollBar;

// Word 1 of command 17.
enum TCityTransaction : int32_t {
    ctHire = 0,
    ctMana = 1,
    ctSpell = 2,
    ctSkill = 3,
    ctHealing = 4,
    ctAbility = 5,
    ctDrink = 6,
};

// The merchant pages; -1 the overview.
enum TCityPage : int32_t { cpOverview = -1, cpInn = 0, cpMage = 1, cpBattleMaster = 2, cpHerbalist = 3 };

// A purchase's check: allowed, or refused with the message the poster shows
// (empty for refusals the page's buttons already rule out).
struct TPurchaseCheck {
    bool Allowed = false;
    AnsiString Message;
};

class TCityWindow : public DXWin::TDXWindow {
public:
    explicit TCityWindow(DXWin::TDXWindowSystem* windowSystem);
    ~TCityWindow() override;

    void SetScenario(GameData::TScenario* scenario);
    GameData::TScenario* Scenario() const { return scenario_; }

    // ---- the commands' entry points (every machine) ----
    // Command 10: the group enters; the screen opens where the side on turn views.
    virtual void Open(GameData::TCity& city, GameData::TGroup* group);
    // Command 13: the visiting group leaves; the screen closes.
    virtual void Close();
    // Command 14 (source, unit ID, target, garrison row): checked, then moved.
    virtual void ApplyUnitMove(int32_t source, int32_t unitId, int32_t target, int32_t row);
    // Command 16: the merchant's page opens (a house only raises its trigger).
    virtual void SelectMerchant(int32_t slot);
    // Command 17: checked again, then bought.
    virtual void ApplyTransaction(int32_t transaction, int32_t unitId, int32_t payer, int32_t item);
    // Conversations may have changed the open city's merchants.
    virtual void LayoutMerchantButtons();
    // The pictures are drawn with every frame; nothing to keep.
    void RedrawBackdrop() {}

    // ---- the screen ----
    void LayoutGrids();
    void Refresh();
    void DrawContents(IDirectDrawSurface7* surface, const RECT& rect);
    // Where the message log lies over the screen, for a log of the given
    // height (screen coordinates): where the page shows no title, button,
    // list or grid.
    RECT MessageLogArea(int32_t height) const;
    // The grid and cell under a screen point, with the scroll offset: the
    // index into its container (the garrison: row x 3 + place); null outside.
    TFaceControl* GridAt(int32_t x, int32_t y, int32_t& row, int32_t& column) const;
    void Leave();
    void LoadResources();
    void ReleaseResources();

    // ---- merchants ----
    void SelectUnit(GameData::TUnit* unit);
    void CheckSelection();
    void ClosePage();
    void ShowInnPage();
    void ShowMagePage();
    void ShowBattleMasterPage();
    void ShowHerbalistPage();
    // A merchant button: command 16 unless its page is open already.
    void PressMerchant(int32_t slot);
    // The page's first and second action buttons.
    void PressFirstAction();
    void PressSecondAction();
    // The rules of a purchase for the unit and payer, in the order the
    // messages are checked; the executor and the poster share them.
    TPurchaseCheck CheckPurchase(int32_t transaction, const GameData::TUnit* unit, int32_t item,
                                 const GameData::TPlayer* payer) const;

    GameData::TCity* City() const;
    GameData::TUnit* SelectedUnit() const;
    int32_t Page() const { return page_; }
    int32_t ChosenHire() const { return chosenHire_; }
    void ChooseHire(int32_t index) { chosenHire_ = index; }
    const TMerchantOffers& Offers(int32_t page) const { return offers_[page - 1]; }
    bool DragPending() const { return dragPending_; }
    bool Dragging() const { return dragging_; }

    TFaceControl* VisitingGrid = nullptr;
    TFaceControl* DefendersGrid = nullptr;
    TFaceControl* OthersGrid = nullptr;
    TFaceControl* HireGrid = nullptr;
    DXWin::TDXGroup* DefendersPage = nullptr;
    DXWin::TDXGroup* OthersPage = nullptr;
    DXWin::TDXGroup* MerchantPages[4] = {};
    TSpriteScrollBar* DefendersBar = nullptr;
    TSpriteScrollBar* OthersBar = nullptr;
    TSpriteScrollBar* HireBar = nullptr;
    TSpriteButton* DefendersToggle = nullptr;
    TSpriteButton* OthersToggle = nullptr;
    TSpellListBox* Lists[3] = {};  // mage, battle master, herbalist
    TSpriteScrollBar* ListBars[3] = {};
    TIconTextButton* PriceDisplay = nullptr;
    TIconTextButton* GoldDisplay = nullptr;
    TMenuButton* FirstAction = nullptr;
    TMenuButton* SecondAction = nullptr;
    TMenuButton* LeaveButton = nullptr;
    TMenuButton* MerchantButtons[6] = {};
    bool DefendersExpanded = false;
    bool OthersExpanded = false;

private:
    void BuildControls();
    void PlaceMerchantButtons();
    void KeyDown(int32_t& key, DXWin::TDXShiftState shift);
    void WindowMouseUp(int32_t x, int32_t y);
    void WindowMouseMove(int32_t x, int32_t y);
    void GridMouseDown(TFaceControl* grid, DXWin::TDXMouseButton button, int32_t x, int32_t y);
    void GridDblClick(TFaceControl* grid, DXWin::TDXMouseButton button, int32_t x, int32_t y);
    void BeginDrag();
    void EndDrag();
    void DrawCell(TFaceControl* grid, int32_t row, int32_t column, const RECT& cell, IDirectDrawSurface7* surface);
    // The unit a grid shows at a cell (scroll offset counted), or null.
    GameData::TUnit* UnitAt(const TFaceControl* grid, int32_t row, int32_t column) const;
    int32_t ContainerOf(const TFaceControl* grid) const;
    void PostMove(int32_t source, const GameData::TUnit& unit, int32_t target, int32_t row);
    void FillPage();
    void BuildOffers();
    // The side on turn views: the screen shows and reports.
    bool Shown() const;
    int32_t SideOnTurn() const;
    Gfx::TSprite* FlagOf(const GameData::TUnit& unit) const;
    void StyleButton(TMenuButton* button);
    void OpenSheet(GameData::TUnit* unit);
    void Message(const AnsiString& text) const;
    void AfterVisitingChange(uint32_t movedId, bool left);

    GameData::TScenario* scenario_ = nullptr;
    uint32_t cityId_ = 0;
    uint32_t selectedId_ = 0;
    int32_t page_ = cpOverview;
    int32_t chosenHire_ = 0;
    TMerchantOffers offers_[3];
    bool dragPending_ = false, dragging_ = false;
    uint32_t dragId_ = 0;
    TFaceControl* dragSource_ = nullptr;
    int32_t pressX_ = 0, pressY_ = 0, grabX_ = 0, grabY_ = 0;

    Gfx::TSprite* cityPicture_ = nullptr;
    Gfx::TSprite* merchantPicture_ = nullptr;
    Gfx::TSprite* skin_[14] = {};  // interface numbers 11 to 24: cell, then the scroll and toggle pieces
    Gfx::TSprite* buttonBackground_ = nullptr;
    Gfx::TSprite* titlePlate_ = nullptr;
    Gfx::TSprite* goldIcon_ = nullptr;
    Gfx::TSprite* innIcon_ = nullptr;
    Gfx::TSprite* priceIcons_[3] = {};  // herbalist, mage, battle master (numbers 51 to 53)
    Gfx::TSprite* portraits_[6] = {};
    Gfx::TFont* fonts_[6] = {};  // 21 to 26
};

}  // namespace Main
