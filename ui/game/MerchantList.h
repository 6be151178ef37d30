// The owner-drawn list of what a city merchant sells: on the mage's page a
// row per spell slot (a map spell and its fight spell), on the battle
// master's and the herbalist's a row per skill. Each row shows pictures,
// names, requirements, the description cut to the row and the price,
// coloured by whether the served unit has the item, may learn it, lacks the
// level or may never learn it; the hot row's hint is what was cut off.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/DXWin/DXWin.h"

namespace GameData {
class TUnit;
}

namespace Main {

// One row: the item (spell slot k stands for map spell k + 1 and fight
// spell k + 65; skill index k for skill k + 1) and its price.
struct TMerchantOffer {
    int32_t Item = 0;
    int32_t Price = 0;
};
using TMerchantOffers = std::vector<TMerchantOffer>;

// Row colours (0x00RRGGBB).
inline constexpr uint32_t kCanLearnColor = 0x00C000;
inline constexpr uint32_t kHasItemColor = 0xA0A0A0;
inline constexpr uint32_t kLacksLevelColor = 0x008000;
inline constexpr uint32_t kNeverColor = 0xD00000;
inline constexpr int32_t kFirstLevelPlate = 1132;  // 1132 to 1135 by the slot's level band

class TSpellListBox : public DXWin::TDXListBox {
public:
    // Rows of 72 pixels; spells: the mage's rows, else skill rows.
    TSpellListBox(DXWin::TDXGroup* parent, int32_t itemWidth, DXWin::TDXScrollBar* scrollBar, int32_t visibleRows,
                  bool spells);
    void DrawItem(IDirectDrawSurface7* surface, const RECT& row, bool hot, bool selected, int32_t index) override;

    // The offers and the unit they serve (neither owned); with both the
    // list takes the offers' count.
    void SetItems(void* owner, const TMerchantOffers* items, GameData::TUnit* unit);

    // A row's text colour for the unit: has, lacks the level, can, never.
    static uint32_t SpellColor(const GameData::TUnit& unit, int32_t slot);
    static uint32_t SkillColor(const GameData::TUnit& unit, int32_t index);
    // The pulsing frame colour at an update count.
    static uint32_t PulseColor(uint32_t color, int32_t updateCount);
    // The hot row's hint from the two cut-off parts (before wrapping).
    static AnsiString CutHint(const AnsiString& first, const AnsiString& second);

    bool Spells;
    const TMerchantOffers* Items = nullptr;
    GameData::TUnit* Unit = nullptr;
    void* Owner = nullptr;

private:
    // Wraps and fits a description into the box and draws it; the part cut off.
    AnsiString DrawDescription(IDirectDrawSurface7* surface, const char* text, int32_t x, int32_t y, int32_t width,
                               int32_t height, uint32_t color, const RECT& clip);
};

}  // namespace Main
