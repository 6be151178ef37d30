/*
 * Draws a merchant's offers as list rows and gathers the hot row's hint while doing so. SetItems
 * stores borrowed pointers to the offers and the unit, and DrawItem reads them afresh at each
 * drawing. For a valid row it picks the text colour from the unit's abilities and lets
 * DrawDescription paint the text and hand back what did not fit. CutHint joins these remainders
 * for the hot row, so its hint exists only once the row has been drawn.
 */
#include "ui/game/MerchantList.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "engine/DXApp/DXApp.h"
#include "engine/Data2/Data2.h"
#include "engine/Gfx/Colors.h"
#include "engine/Gfx/Font.h"
#include "engine/Gfx/GfxSetup.h"
#include "engine/Gfx/Sprite.h"
#include "engine/Gfx/SpriteList.h"
#include "ui/game/FaceControl.h"
#include "ui/game/Game.h"
#include "ui/game/Themed.h"
#include "world/Merchant.h"
#include "world/Unit.h"

namespace Main {

namespace {

// Also the side of the square level plates, which DrawItem writes out as 72, so the two change
// together.
constexpr int32_t kRowHeight = 72;
constexpr int32_t kNameFont = 3, kTextFont = 1;

// The bands are slots up to 12, 13 to 23, 24 to 35 and 36 upwards: slot 13 gives 1133, slot 36
// gives 1135.
int32_t LevelPlate(int32_t slot) {
    if (slot <= 12) return kFirstLevelPlate;
    if (slot <= 23) return kFirstLevelPlate + 1;
    if (slot <= 35) return kFirstLevelPlate + 2;
    return kFirstLevelPlate + 3;
}

void DrawIcon(IDirectDrawSurface7* surface, int32_t iconId, int32_t x, int32_t y, const RECT& clip) {
    Data2::TGlobalData* data = Data2::GlobalData;
    if (!data) return;
    if (Gfx::TSprite* icon = data->SpriteListD.FindLoaded(iconId)) icon->Draw(surface, 0, x, y, &clip);
}

// A level below 1 leaves the name bare; level 3 appends " (3)".
std::string NameWithLevel(const char* name, int32_t level) {
    std::string text = name;
    if (level >= 1) text += " (" + std::to_string(level) + ")";
    return text;
}

}  // namespace

TSpellListBox::TSpellListBox(DXWin::TDXGroup* parent, int32_t itemWidth, DXWin::TDXScrollBar* scrollBar,
                             int32_t visibleRows, bool spells)
    : TDXListBox(parent, itemWidth, kRowHeight, scrollBar), Spells(spells) {
    Flags |= DXWin::cfEnabled | DXWin::cfVisible;
    VisibleRows = visibleRows;
    UpdateLayout();
}

// The count is copied here, so a change in the number of offers needs another call. The vector and
// the unit must outlive their use by the list. With either pointer null the old count stays, and
// DrawItem leaves the rows at the base drawing.
void TSpellListBox::SetItems(void* owner, const TMerchantOffers* items, GameData::TUnit* unit) {
    Owner = owner;
    Items = items;
    Unit = unit;
    if (items && unit) {
        ItemCount = int32_t(items->size());
        UpdateLayout();
    }
}

// Knowing the spell is tested first, so a known one is grey whatever the other tests would say.
// Only the map spell's number is asked about, slot 0 being spell 1, and the fight spell on the
// same row shares the colour.
uint32_t TSpellListBox::SpellColor(const GameData::TUnit& unit, int32_t slot) {
    const int32_t spell = slot + 1;
    if (unit.KnowsSpell(spell)) return kHasItemColor;
    if (unit.IsSpellAllowed(spell)) return unit.HasLevelForSpell(spell) ? kCanLearnColor : kLacksLevelColor;
    return kNeverColor;
}

uint32_t TSpellListBox::SkillColor(const GameData::TUnit& unit, int32_t index) {
    const int32_t skill = index + 1;
    if (unit.HasSkill(skill)) return kHasItemColor;
    if (unit.IsSkillAllowed(skill)) return unit.HasLevelForSkill(skill) ? kCanLearnColor : kLacksLevelColor;
    return kNeverColor;
}

// A triangle wave over 150 updates: l climbs from 180 to 255 at count 75 and falls again, scaling
// each channel by about 1.06 to 1.5. A channel of 160 thus swings between 169 and 240, while 192
// would reach 288 and is held at 255 so that it cannot spill into its neighbour. The unsigned
// remainder keeps the phase in range for a negative count.
uint32_t TSpellListBox::PulseColor(uint32_t color, int32_t updateCount) {
    const int32_t t = int32_t(uint32_t(updateCount) % 150u) - 75;
    const uint32_t l = uint32_t(255 - std::abs(t));
    auto channel = [&](int shift) {
        const uint32_t c = ((color >> shift) & 0xFF) * l / 170;
        return (c > 255 ? 255 : c) << shift;
    };
    return channel(16) | channel(8) | channel(0);
}

// Each part that is not empty gets its own leading dots, and the line break comes only between two
// parts. With nothing cut off the hint stays empty.
AnsiString TSpellListBox::CutHint(const AnsiString& first, const AnsiString& second) {
    AnsiString hint;
    if (!first.empty()) hint = "..." + first;
    if (!second.empty()) {
        if (!hint.empty()) hint += "\n";
        hint += "..." + second;
    }
    for (char& c : hint)
        if (c == '\r') c = ' ';
    return hint;
}

AnsiString TSpellListBox::DrawDescription(IDirectDrawSurface7* surface, const char* text, int32_t x, int32_t y,
                                          int32_t width, int32_t height, uint32_t color, const RECT& clip) {
    Gfx::TFont* font = GlobalFont(kTextFont);
    if (!font) return AnsiString();
    const AnsiString wrapped = font->WrapText(width, text);
    AnsiString fitted = wrapped;
    // FitBox changes its argument in place, so the full wrapped text is kept apart for the
    // comparison below.
    font->FitBox(fitted, width, height);
    font->DrawText(surface, x, y, fitted, ColorTo565(color), &clip);
    // The cut-off part starts at the first character where the two texts differ: "abcdef" fitted
    // to "abcd" gives "ef".
    size_t same = 0;
    while (same < fitted.size() && same < wrapped.size() && fitted[same] == wrapped[same]) ++same;
    return fitted == wrapped ? AnsiString() : wrapped.substr(same);
}

void TSpellListBox::DrawItem(IDirectDrawSurface7* surface, const RECT& r, bool hot, bool selected, int32_t index) {
    // The guard is tested straight after the base drawing and before any member is read, so a list
    // destroyed during that call is not touched.
    DXWin::TAlive alive(this);
    TDXListBox::DrawItem(surface, r, hot, selected, index);
    if (!alive || !Items || !Unit || index < 0 || size_t(index) >= Items->size()) return;
    const TMerchantOffer& offer = (*Items)[size_t(index)];
    const int32_t k = offer.Item;
    const int32_t w = r.right - r.left, h = r.bottom - r.top;
    Gfx::TFont* nameFont = GlobalFont(kNameFont);
    Gfx::TFont* priceFont = Data2::GlobalData ? Data2::GlobalData->SharedFont : nullptr;
    // The description starts below the name's line and the price's, the
    // taller of the two, so that it never runs into the price.
    const int32_t nameHeight =
        std::max<int32_t>(nameFont ? nameFont->Height() : 0, priceFont ? priceFont->Height() : 0);
    // Two pixels stay free above and below the text: in a row of 72 with a name height of 16 it
    // starts at 18 and has 52, ending at 70 where textClip ends.
    const int32_t textY = r.top + nameHeight + 2, textHeight = h - (nameHeight + 2) - 2;
    const RECT textClip{r.left, r.top, r.right, r.bottom - 2};
    auto shade = [&] {
        if (Gfx::TSprite* s = GlobalSprite(kFaceShadeSprite))
            s->DrawStretched(surface, 0, RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, &r, true);
    };
    auto price = [&] {
        if (priceFont) priceFont->DrawText(surface, r.left + w - 50, r.top + 2, std::to_string(offer.Price), 0, &r);
    };
    AnsiString cut[2];
    bool drawn = false;
    if (Spells) {
        const GameData::TSpellPrototype* map = GameData::GetMapSpellPrototype(k);
        const GameData::TSpellPrototype* fight = GameData::GetFightSpellPrototype(k);
        // A slot needs both its spells; otherwise the row keeps the base drawing and its hint is
        // emptied.
        if (map && fight) {
            drawn = true;
            shade();
            if (Gfx::TSprite* plate = GlobalSprite(LevelPlate(k))) {
                plate->DrawStretched(surface, 0, RECT{r.left, r.top, r.left + 72, r.top + 72}, &r, true);
                plate->DrawStretched(surface, 0, RECT{r.left + w / 2, r.top, r.left + w / 2 + 72, r.top + 72}, &r, true);
            }
            DrawIcon(surface, map->IconSpriteID, r.left + 16, r.top + 16, r);
            DrawIcon(surface, fight->IconSpriteID, r.left + w / 2 + 16, r.top + 16, r);
            if (nameFont) {
                nameFont->DrawText(surface, r.left + 72, r.top + 2, NameWithLevel(map->Name, map->RequiredLevel), 0, &r);
                nameFont->DrawText(surface, r.left + w / 2 + 72, r.top + 2,
                                   NameWithLevel(fight->Name, fight->RequiredLevel), 0, &r);
            }
            const uint32_t color = SpellColor(*Unit, k);
            price();
            // Each half holds its plate in the first 72 pixels and leaves 8 free at the end: a row
            // 600 wide gives each description 220.
            cut[0] = DrawDescription(surface, map->Description, r.left + 72, textY, w / 2 - 80, textHeight, color,
                                     textClip);
            cut[1] = DrawDescription(surface, fight->Description, r.left + w / 2 + 72, textY, w / 2 - 80, textHeight,
                                     color, textClip);
        }
    } else if (const GameData::TSkillPrototype* skill = GameData::GetSkillPrototype(k)) {
        drawn = true;
        shade();
        const uint32_t color = SkillColor(*Unit, k);
        std::string name = skill->Name;
        const std::string level = skill->RequiredLevel > 0 ? "Level: " + std::to_string(skill->RequiredLevel) : "";
        const std::string cost = skill->ActionPointCost > 0 ? "AP: " + std::to_string(skill->ActionPointCost) : "";
        // The space is added only between two present parts, as in "(Level: 3 AP: 5)"; with
        // neither there are no brackets.
        if (!level.empty() || !cost.empty())
            name += " (" + level + (!level.empty() && !cost.empty() ? " " : "") + cost + ")";
        if (nameFont) nameFont->DrawText(surface, r.left + 12, r.top + 2, name, 0, &r);
        price();
        cut[0] = DrawDescription(surface, skill->Description, r.left + 12, textY, w - 20, textHeight, color, textClip);
    }
    // The pulse needs the control's cfHot flag as well; a hot row without it can still get the
    // steady frame of a selected one.
    if (hot && (Flags & DXWin::cfHot)) {
        const uint32_t side = Game ? Game->CurrentPlayerColor() : 0;
        const int32_t count = DXApp::Application ? DXApp::Application->UpdateCount : 0;
        Gfx::GfxFrameRect(surface, r.left, r.top, w, h, ColorTo565(PulseColor(side, count)), nullptr);
    } else if (selected) {
        Gfx::GfxFrameRect(surface, r.left, r.top, w, h, ColorTo565(Game ? Game->CurrentPlayerColor() : 0), nullptr);
    }
    // Depends on hot alone, not on cfHot, and also replaces the hint left by the row that was hot
    // before.
    if (hot) {
        const AnsiString hint = drawn ? CutHint(cut[0], cut[1]) : AnsiString();
        Gfx::TFont* hintFont = GlobalFont(kNameFont);
        Hint = hint.empty() || !hintFont ? hint : hintFont->WrapText(300, hint);
    }
}

}  // namespace Main
