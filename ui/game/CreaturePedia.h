// The book of the kinds of units side 1 has met in the running scenario,
// full screen: one page per unit prototype with its picture, name, a hero
// mark, its description and its attributes at its prototype level, sorted
// into "Animals/Creatures", "Humans" and "Undead". Invisible buttons over
// the picture (and their keys) turn pages, switch categories and close it.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Gfx/ColorText.h"
#include "ui/game/HotKeys.h"
#include "ui/game/Themed.h"

namespace GameData {
class TScenario;
struct TUnitPrototype;
struct TUnitStats;
}  // namespace GameData

namespace Main {

class TCreaturePediaWindow : public TOSKWindow {
public:
    struct TCategory {
        std::vector<const GameData::TUnitPrototype*> Items;
        int32_t Page = 0;
    };
    enum TButtonIndex : int32_t { pbClose, pbNextPage, pbPreviousPage, pbCreatures, pbHumans, pbUndead, pbCount };

    TCreaturePediaWindow(DXWin::TDXWindowSystem* windowSystem, GameData::TScenario* scenario);
    ~TCreaturePediaWindow() override;
    void Paint(IDirectDrawSurface7* surface, const RECT& rect) override;

    void LoadResources();
    // The categories from side 1's seen prototypes; the first category with
    // entries shows its first page.
    void FillCategories();
    // Nothing for an empty category or an index outside it.
    void ShowPage(int32_t category, int32_t index);
    void UpdateButtons();
    void PreviousPage();
    void NextPage();
    void FirstPage();
    void LastPage();
    // Category 1 to 3 at its remembered page, when its button is on and it
    // is not the current one.
    void SelectCategory(int32_t category);
    void Close();
    // One attribute's value at the block's level, with " + delta/step"
    // when both are above 0; the width drawn.
    static int32_t DrawAttribute(IDirectDrawSurface7* surface, const GameData::TUnitStats& stats, int32_t attribute,
                                 int32_t x, int32_t y);

    const TCategory& Category(int32_t category) const { return categories_[category - 1]; }
    // 1 to 3; 0 when no category has entries.
    int32_t CurrentCategory() const { return current_; }
    const GameData::TUnitPrototype* CurrentPrototype() const;
    const AnsiString& DescriptionRest() const { return rest_; }
    DXWin::TDXButton* Button(int32_t index) const { return buttons_[index]; }

    static constexpr RECT kDescriptionRect{420, 65, 730, 475};

private:
    const THotKey* Keys() const;
    void KeyDown(int32_t& key, DXWin::TDXShiftState shift);
    void ReleasePicture();

    GameData::TScenario* scenario_;
    Gfx::TSprite* picture_ = nullptr;
    Gfx::TFont* nameFont_ = nullptr;
    TCategory categories_[3];
    int32_t current_ = 0;
    Gfx::TColorText runs_;
    AnsiString rest_;
    DXWin::TDXButton* buttons_[pbCount] = {};
    // The shortcuts without a game object.
    THotKey ownKeys_[kHotKeyCount];
};

// The encyclopaedia of the running game, shown modally (the map screen's
// key and the button bar open it through the game object).
void ShowCreaturePediaWindow(GameData::TScenario* scenario);

}  // namespace Main
