// The spell book of one unit: a modal book listing the spells the unit may
// use on the map or in a fight, in four tabs by spell number (druid,
// battlemage, psionic, other), four spells a page on two facing pages, each
// with level, costs, targets and range or kind. Its modal result is 1000 +
// the chosen spell's ID, or 1000 when it closes without a choice. Its tab
// buttons serve the diary too.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "ui/game/Books.h"

namespace Gfx {
class TSprite;
}
namespace GameData {
class TUnit;
struct TSpellPrototype;
}  // namespace GameData

namespace Main {

// A tab button drawn from one sprite: a selected tab stands 17 pixels
// shorter and shows the sprite from its top, an unselected one shows it 17
// pixels higher; one pixel right and down while pressed.
class TSpellBookTab : public DXWin::TDXButton {
public:
    TSpellBookTab(DXWin::TDXGroup* parent, DXWin::TDXWindow* window, Gfx::TSprite* sprite);
    ~TSpellBookTab() override;
    void Paint(IDirectDrawSurface7* surface, const RECT& rect) override;
    void SetSelected(bool selected);
    bool IsSelected() const { return Selected != 0; }

    Gfx::TSprite* Sprite = nullptr;  // not owned
    uint8_t Selected = 0;
};

inline constexpr int32_t kTabLift = 17;

// Modal results of the spell book.
inline constexpr int32_t kSpellBookNoSpell = 1000;
// Usages: map spells, fight spells.
inline constexpr int32_t kMapSpellUsage = 1;
inline constexpr int32_t kFightSpellUsage = 2;

enum TSpellBookTabIndex : int32_t { sbDruid = 0, sbBattlemage = 1, sbPsionic = 2, sbOther = 3 };
inline constexpr int32_t kSpellBookTabs = 4;
inline constexpr int32_t kSpellsPerPage = 4;
inline constexpr int32_t kSpellSlots = 2 * kSpellsPerPage;

// Game-wide sprites of the book.
inline constexpr int32_t kSpellIconFrameSprite = 1093;
inline constexpr int32_t kBattlemageTabSprite = 1094;
inline constexpr int32_t kPsionicTabSprite = 1095;
inline constexpr int32_t kDruidTabSprite = 1096;
inline constexpr int32_t kOtherTabSprite = 1097;
// The page-turn cursor (start-up sprite).
inline constexpr int32_t kPageTurnCursorSprite = 22;

// The tab of a spell: numbers 1-12 druid, 13-24 battlemage, 25-36 psionic,
// the rest other (fight spell 64 + k counts as k).
int32_t SpellBookTabOf(int32_t spellId);

class TSpellSelectDialog : public TBookWindow {
public:
    struct TSpellInfo {
        Gfx::TSprite* Icon = nullptr;  // from the icon sprite list when loaded there; not owned
        const GameData::TSpellPrototype* Spell = nullptr;
    };

    explicit TSpellSelectDialog(DXWin::TDXWindowSystem* windowSystem);
    ~TSpellSelectDialog() override;
    void Paint(IDirectDrawSurface7* surface, const RECT& rect) override;
    void Update() override;

    // Lists the unit's spells of the usage (map or fight) that it knows, is
    // allowed and has the level for, and selects the first tab that holds
    // any. The unit is kept by ID and looked up in the running scenario.
    void SetUnit(GameData::TUnit* unit, int32_t usage);
    // The unit shown, while it still exists.
    GameData::TUnit* Unit() const;
    void SelectTab(int32_t tab);
    void PreviousSpread();
    void NextSpread();
    void FirstSpread() { spread_ = 0; }
    void LastSpread();
    // Slot 0-7 of the open spread (left page first, top to bottom): ends the
    // book with the spell when the slot holds one the unit can cast now.
    void ChooseSlot(int32_t slot);
    // Ends the book without a spell.
    void Cancel();

    void HandleMouseDown(DXWin::TDXMouseButton button, DXWin::TDXShiftState shift, int32_t x, int32_t y);
    void HandleMouseMove(DXWin::TDXShiftState shift, int32_t x, int32_t y);
    void HandleKey(int32_t& key, DXWin::TDXShiftState shift);

    // The list index of the spell whose slot holds a point relative to the
    // book, -1 for none.
    int32_t SpellAt(int32_t x, int32_t y) const;
    // A slot's anchor, relative to the book.
    static POINT SlotAnchor(int32_t slot);

    int32_t Usage() const { return usage_; }
    int32_t Spread() const { return spread_; }
    int32_t Tab() const { return tab_; }
    int32_t Hovered() const { return hovered_; }
    int32_t Pulse() const { return pulse_; }
    const std::vector<TSpellInfo>& List(int32_t tab) const { return lists_[tab]; }
    TSpellBookTab* TabButton(int32_t tab) const { return tabs_[tab]; }

private:
    const std::vector<TSpellInfo>* CurrentList() const { return tab_ >= 0 ? &lists_[tab_] : nullptr; }
    int32_t CurrentCount() const { return tab_ >= 0 ? int32_t(lists_[tab_].size()) : 0; }
    bool HasNextSpread() const;
    void Finish(int32_t result);

    uint32_t unitId_ = 0;
    GameData::TUnit* unit_ = nullptr;  // only without a running game
    int32_t usage_ = 0;
    int32_t spread_ = 0;
    int32_t tab_ = -1;
    int32_t mouseX_ = 0, mouseY_ = 0;
    int32_t pulse_ = 0;
    int32_t hovered_ = -1;
    std::vector<TSpellInfo> lists_[kSpellBookTabs];
    TSpellBookTab* tabs_[kSpellBookTabs] = {};
};

// Shows the book modally (dropping one pending message unless told not to)
// and gives its result; the hook, when set, runs in place of the modal
// loop. For tests.
int32_t ShowSpellBook(TSpellSelectDialog& book, bool dropPendingMessage = true);
extern std::function<int32_t(TSpellSelectDialog& book)> ShowSpellBookHook;

}  // namespace Main
