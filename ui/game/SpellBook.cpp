/*
 * Lets the player pick one of a unit's spells from a book with four tabs and two pages per spread.
 * SetUnit filters the spell prototypes into one list per tab; tab, spread and slot then select an
 * entry, and drawing, hit tests and choosing use the same index, slot + spread_ * kSpellsPerPage.
 * Mouse and keys both end in ChooseSlot or Cancel, which close the book through Finish with the
 * modal result. The unit is looked up again whenever it is needed, because it may disappear while
 * the book is open.
 */
#include "ui/game/SpellBook.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "engine/Data2/Data2.h"
#include "engine/Gfx/Colors.h"
#include "engine/Gfx/Font.h"
#include "engine/Gfx/GfxSetup.h"
#include "engine/Gfx/Sprite.h"
#include "engine/Gfx/SpriteList.h"
#include "ui/game/Game.h"
#include "ui/game/HotKeys.h"
#include "rules/MapSpells.h"
#include "ui/game/MapWindow.h"
#include "world/GameWide.h"
#include "world/Scenario.h"
#include "world/Unit.h"

namespace Main {

// ---- tab -----------------------------------------------------------------------------------

TSpellBookTab::TSpellBookTab(DXWin::TDXGroup* parent, DXWin::TDXWindow* window, Gfx::TSprite* sprite)
    : TDXButton(parent, window, 0), Sprite(sprite) {
    SetSize(SpriteWidthOr(sprite, 0), SpriteHeightOr(sprite, 0));
}

TSpellBookTab::~TSpellBookTab() = default;

void TSpellBookTab::SetSelected(bool selected) {
    if (selected == IsSelected()) return;
    Selected = selected ? 1 : 0;
    const int32_t full = SpriteHeightOr(Sprite, 0);
    Height = selected ? std::max(0, full - kTabLift) : full;
}

// An unselected tab is drawn kTabLift pixels higher, so the selected one hangs lower than its
// neighbours.
void TSpellBookTab::Paint(IDirectDrawSurface7* surface, const RECT& rect) {
    if (!Sprite) return;
    // Both flags are needed, so the one-pixel push goes away when either of them is dropped.
    const int32_t shift = (Flags & DXWin::cfPressed) && (Flags & DXWin::cfHot) ? 1 : 0;
    Sprite->Draw(surface, 0, rect.left + shift, rect.top - (Selected ? 0 : kTabLift) + shift);
}

// ---- book ----------------------------------------------------------------------------------

namespace {

constexpr int32_t kNameFont = 3, kDetailFont = 2, kHintFont = 3;
constexpr int32_t kHintWidth = 300, kTargetWidth = 85;
// Width of the strips at the left and right edges where a click turns the page.
constexpr int32_t kPageTurnMargin = 60;
constexpr uint32_t kTooDearColour = 0xC00000;

// The entry's index is also the number of its tab and its list, so the table's order cannot change
// on its own.
struct TTabPlace {
    int32_t x, sprite, hotKey;
    const char* hint;
};
// In the order of the lists.
constexpr TTabPlace kTabPlaces[kSpellBookTabs] = {
    {337, kDruidTabSprite, hkSpellBookTab + 0, "Druid spells"},
    {375, kBattlemageTabSprite, hkSpellBookTab + 1, "Battlemage spells"},
    {414, kPsionicTabSprite, hkSpellBookTab + 2, "Psionic spells"},
    {449, kOtherTabSprite, hkSpellBookTab + 3, "Other spells"},
};
constexpr int32_t kTabY = 386;

// The game's hot keys, or the default table without a game.
const THotKey* BookHotKeys() {
    if (Game) return Game->HotKeys;
    // Built at the first call and kept until the program ends, so the returned pointer stays
    // valid.
    static const struct TDefaults {
        THotKey keys[kHotKeyCount];
        TDefaults() { InitHotKeys(keys); }
    } defaults;
    return defaults.keys;
}

// "Self + Friends + ..." in the book's order of the target flags.
AnsiString TargetList(int32_t flags) {
    static constexpr struct {
        int32_t flag;
        const char* name;
    } kNames[] = {{GameData::stfSelf, "Self"},         {GameData::stfFriends, "Friends"},
                  {GameData::stfNeutrals, "Neutrals"}, {GameData::stfEnemies, "Enemies"},
                  {GameData::stfAnything, "Anything"}, {GameData::stfEmptyGround, "Empty ground"}};
    std::string text;
    for (const auto& n : kNames) {
        // Self and enemies together give "Self + Enemies"; without a known flag the text is empty.
        if (!(flags & n.flag)) continue;
        if (!text.empty()) text += " + ";
        text += n.name;
    }
    return AnsiString(text);
}

const char* FightKindName(int32_t kind) {
    switch (kind) {
    case 1: return "Neutral";
    case 2: return "Attack";
    case 3: return "Defend";
    default: return "";
    }
}

std::string Line(const char* label, int32_t value) { return std::string(label) + ": " + std::to_string(value); }

}  // namespace

// IDs from 65 on repeat the grouping of the first 64: 70 counts as 6 and goes to the druid tab, 80
// as 16 to the battlemage tab. What lies above 36 after that goes to the last tab.
int32_t SpellBookTabOf(int32_t spellId) {
    const int32_t k = spellId < 65 ? spellId : spellId - 64;
    if (k <= 12) return sbDruid;
    if (k <= 24) return sbBattlemage;
    if (k <= 36) return sbPsionic;
    return sbOther;
}

TSpellSelectDialog::TSpellSelectDialog(DXWin::TDXWindowSystem* windowSystem)
    : TBookWindow(windowSystem, DXWin::wfModal | DXWin::wfCentre) {
    const THotKey* keys = BookHotKeys();
    for (int32_t t = 0; t < kSpellBookTabs; ++t) {
        auto* tab = new TSpellBookTab(this, this, GlobalSprite(kTabPlaces[t].sprite));
        tab->SetPosition(kTabPlaces[t].x, kTabY);
        // The key's caption is taken once, when the book is made, unlike the page and spell hints,
        // which are built as the mouse moves.
        tab->Hint = keys[kTabPlaces[t].hotKey].Caption(kTabPlaces[t].hint);
        // t is captured by value, because the loop variable is gone by the time a tab is clicked.
        tab->OnClick = [this, t](DXWin::TDXControl*) { SelectTab(t); };
        // Tabs stay hidden until SetUnit finds spells for them.
        tab->SetVisible(false);
        tabs_[t] = tab;
    }
    OnMouseDown = DXWin::TMouseEvent(this, &TSpellSelectDialog::HandleMouseDown);
    OnMouseMove = DXWin::TMouseMoveEvent(this, &TSpellSelectDialog::HandleMouseMove);
    OnKeyDown = DXWin::TKeyEvent(this, &TSpellSelectDialog::HandleKey);
}

TSpellSelectDialog::~TSpellSelectDialog() = default;

void TSpellSelectDialog::SetUnit(GameData::TUnit* unit, int32_t usage) {
    unitId_ = unit ? unit->ID : 0;
    // With a scenario only the ID is kept and Unit() searches for it. Without one the pointer is
    // used directly, so the caller must keep the unit alive as long as the book uses it.
    unit_ = Game && Game->Scenario ? nullptr : unit;
    usage_ = usage;
    spread_ = 0;
    // No tab is chosen yet; this remains so if the unit has no spell to list, and ChooseSlot and
    // Paint check for it before indexing lists_.
    tab_ = -1;
    hovered_ = -1;
    for (auto& list : lists_) list.clear();
    Data2::TGlobalData* data = Data2::GlobalData;
    if (unit && data) {
        const GameData::TUnitStats& stats = unit->Effective;
        for (int32_t i = 0; i < data->SpellPrototypes.Count(); ++i) {
            const GameData::TSpellPrototype& spell = data->SpellPrototypes[i];
            // A spell is listed when it shares a usage bit with the request, is both allowed and
            // known, and the unit has the required level. Mana and action points are left to
            // CanCastSpell, so a spell that is too dear still appears.
            if (!(usage & spell.Usage)) continue;
            // Spell IDs outside 1-128 have no mask bit and never list.
            const int32_t index = GameData::SpellMaskIndex(spell.ID);
            if (!GameData::MaskHas(stats.SpellsAllowed, index) || !GameData::MaskHas(stats.SpellsKnown, index)) continue;
            if (stats.LEVEL < spell.RequiredLevel) continue;
            // The entry points at the prototype in the global data, which must stay in place while
            // the list is in use. The icon may be null, and Paint then leaves it out.
            lists_[SpellBookTabOf(spell.ID)].push_back({data->SpriteListD.FindLoaded(spell.IconSpriteID), &spell});
        }
    }
    // Runs backwards so that the first tab with spells is selected last and remains: with lists 1
    // and 3 filled, 3 is selected, then 1.
    for (int32_t t = kSpellBookTabs - 1; t >= 0; --t) {
        tabs_[t]->SetVisible(!lists_[t].empty());
        if (!lists_[t].empty()) SelectTab(t);
    }
}

// May return null even after a valid SetUnit, once the scenario no longer has the ID; callers must
// check at each use.
GameData::TUnit* TSpellSelectDialog::Unit() const {
    if (unit_) return unit_;
    if (!unitId_ || !Game || !Game->Scenario) return nullptr;
    return Game->Scenario->FindUnitById(unitId_);
}

void TSpellSelectDialog::SelectTab(int32_t tab) {
    if (tab < 0 || tab >= kSpellBookTabs) return;
    for (int32_t t = 0; t < kSpellBookTabs; ++t) tabs_[t]->SetSelected(t == tab);
    // Choosing the open tab again keeps its page; a different tab starts at its first spread.
    if (tab != tab_) {
        spread_ = 0;
        tab_ = tab;
    }
}

// spread_ is the number of the left page and moves in steps of two. If a page holds 4 spells, the
// first spread has a next one from the ninth spell on, as 2 * 4 < 9.
bool TSpellSelectDialog::HasNextSpread() const { return int64_t(spread_ + 2) * kSpellsPerPage < CurrentCount(); }

void TSpellSelectDialog::PreviousSpread() {
    if (spread_ > 0) spread_ -= 2;
}

void TSpellSelectDialog::NextSpread() {
    if (HasNextSpread()) spread_ += 2;
}

void TSpellSelectDialog::LastSpread() {
    // Counting up from 0 keeps spread_ even, so a left page stays on the left.
    spread_ = 0;
    while (HasNextSpread()) spread_ += 2;
}

void TSpellSelectDialog::Finish(int32_t result) {
    EndModal(result);
    Close();
}

void TSpellSelectDialog::Cancel() { Finish(kSpellBookNoSpell); }

void TSpellSelectDialog::ChooseSlot(int32_t slot) {
    if (slot < 0 || slot >= kSpellSlots || tab_ < 0) return;
    const int64_t index = int64_t(slot) + int64_t(spread_) * kSpellsPerPage;
    if (index >= CurrentCount()) return;
    const GameData::TSpellPrototype* spell = lists_[tab_][size_t(index)].Spell;
    GameData::TUnit* unit = Unit();
    // A spell that cannot be cast now is ignored and the book stays open.
    if (!unit || !unit->CanCastSpell(*spell)) return;
    // The result is the spell's ID added to kSpellBookNoSpell, so a caller subtracts that constant
    // to get the ID back; cancelling corresponds to an ID of 0.
    Finish(kSpellBookNoSpell + spell->ID);
}

// Slots run down the left page, then down the right. If a page holds 4, slot 5 is row 1 of page 1:
// x = 63 + 235 = 298, y = 98 + 70 = 168.
POINT TSpellSelectDialog::SlotAnchor(int32_t slot) {
    const int32_t page = slot / kSpellsPerPage, row = slot % kSpellsPerPage;
    return POINT{63 + 235 * page, 98 + row * 280 / kSpellsPerPage};
}

// Returns the index in the open list, not the slot; callers subtract the spread's first index to
// get the slot.
int32_t TSpellSelectDialog::SpellAt(int32_t x, int32_t y) const {
    for (int32_t slot = 0; slot < kSpellSlots; ++slot) {
        const int32_t index = slot + spread_ * kSpellsPerPage;
        // Slots fill in order, so the rest of the spread is empty too.
        if (index >= CurrentCount()) break;
        const POINT a = SlotAnchor(slot);
        // This box, 206 by 65 from 11 pixels before the anchor, must match the frame that Paint
        // draws round the hovered spell.
        if (x >= a.x - 11 && x < a.x + 195 && y >= a.y - 11 && y < a.y + 54) return index;
    }
    return -1;
}

void TSpellSelectDialog::HandleMouseDown(DXWin::TDXMouseButton button, DXWin::TDXShiftState, int32_t x, int32_t y) {
    if (button == DXWin::mbRight) {
        Cancel();
        return;
    }
    if (button != DXWin::mbLeft) return;
    DXWin::TAlive alive(this);
    const int32_t index = SpellAt(x, y);
    if (index >= 0) {
        ChooseSlot(index - spread_ * kSpellsPerPage);
        // A successful choice closes the book, which may also destroy it, so alive is tested
        // before Done is read. If nothing was chosen, the click goes on and can still turn the
        // page in the edge strip.
        if (!alive || Done) return;
    }
    if (x < kPageTurnMargin) PreviousSpread();
    else if (Width - x < kPageTurnMargin) NextSpread();
}

void TSpellSelectDialog::HandleMouseMove(DXWin::TDXShiftState, int32_t x, int32_t y) {
    mouseX_ = x, mouseY_ = y;
    const int32_t hovered = SpellAt(x, y);
    const THotKey* keys = BookHotKeys();
    // The spell hint is wrapped and set only when the hovered entry changes, not at each mouse
    // move.
    if (hovered != hovered_) {
        hovered_ = hovered;
        if (hovered < 0) {
            Hint = "";
        } else {
            const int32_t slot = hovered - spread_ * kSpellsPerPage;
            AnsiString hint = keys[hkSpell + slot].Caption(lists_[tab_][size_t(hovered)].Spell->Description);
            if (Gfx::TFont* font = GlobalFont(kHintFont)) hint = font->WrapText(kHintWidth, hint);
            Hint = hint;
            Cursor = StartupSprite(kNormalCursorSprite);
        }
    }
    // A hovered spell wins over the edge strips, which its box overlaps by a few pixels on the
    // left page.
    if (hovered_ >= 0) return;
    // The page-turn cursor and hint appear only if there is a spread to turn to, so they are
    // worked out at each move.
    if (x < kPageTurnMargin && spread_ > 0) {
        Hint = keys[hkSpellBookPreviousPage].Caption("Previous page");
        Cursor = StartupSprite(kPageTurnCursorSprite);
    } else if (Width - x < kPageTurnMargin && HasNextSpread()) {
        Hint = keys[hkSpellBookNextPage].Caption("Next page");
        Cursor = StartupSprite(kPageTurnCursorSprite);
    } else {
        Hint = "";
        Cursor = StartupSprite(kNormalCursorSprite);
    }
}

void TSpellSelectDialog::HandleKey(int32_t& key, DXWin::TDXShiftState shift) {
    const THotKey* k = BookHotKeys();
    // The branches below depend on the order of this list: 0 closes, 1 to 4 are tabs, 5 to 8 turn
    // pages and 9 to 16 are the spell slots.
    const int match = MatchHotKeys(
        key, shift,
        {&k[hkSpellBookClose], &k[hkSpellBookTab], &k[hkSpellBookTab + 1], &k[hkSpellBookTab + 2],
         &k[hkSpellBookTab + 3], &k[hkSpellBookPreviousPage], &k[hkSpellBookNextPage], &k[hkSpellBookFirstPage],
         &k[hkSpellBookLastPage], &k[hkSpell], &k[hkSpell + 1], &k[hkSpell + 2], &k[hkSpell + 3], &k[hkSpell + 4],
         &k[hkSpell + 5], &k[hkSpell + 6], &k[hkSpell + 7]});
    if (match < 0) return;
    if (match == 0) Cancel();
    else if (match <= 4) {
        // The key of a hidden tab does nothing, so an empty list cannot be opened.
        if (tabs_[match - 1]->IsVisible()) SelectTab(match - 1);
    } else if (match == 5) PreviousSpread();
    else if (match == 6) NextSpread();
    else if (match == 7) FirstSpread();
    else if (match == 8) LastSpread();
    else ChooseSlot(match - 9);
}

void TSpellSelectDialog::Update() {
    DXWin::TAlive alive(this);
    TBookWindow::Update();
    if (!alive) return;
    // Counts in unsigned arithmetic, so a long-open book wraps around without signed overflow.
    pulse_ = int32_t(uint32_t(pulse_) + 1);
    // The unit went while the book was open (a command inside the loop).
    if (unitId_ && !Unit() && IsVisible() && State != bsClosing) Cancel();
}

void TSpellSelectDialog::Paint(IDirectDrawSurface7* surface, const RECT& rect) {
    DXWin::TAlive alive(this);
    TBookWindow::Paint(surface, rect);
    if (!alive || tab_ < 0) return;
    GameData::TUnit* unit = Unit();
    if (!unit) return;
    RECT clip;
    GetPageClipRect(clip);
    // While no part of the pages shows there is nothing to draw.
    if (clip.right <= clip.left || clip.bottom <= clip.top) return;
    Gfx::TFont* nameFont = GlobalFont(kNameFont);
    Gfx::TFont* detailFont = GlobalFont(kDetailFont);
    Gfx::TSprite* iconFrame = GlobalSprite(kSpellIconFrameSprite);
    const std::vector<TSpellInfo>& list = lists_[tab_];
    for (int32_t slot = 0; slot < kSpellSlots; ++slot) {
        const int32_t index = slot + spread_ * kSpellsPerPage;
        if (index >= int32_t(list.size())) break;
        const TSpellInfo& info = list[size_t(index)];
        const GameData::TSpellPrototype& spell = *info.Spell;
        const POINT a = SlotAnchor(slot);
        const int32_t x = rect.left + a.x, y = rect.top + a.y;
        if (info.Icon) info.Icon->Draw(surface, 0, x, y - 2, &clip);
        if (iconFrame) iconFrame->Draw(surface, 0, x - iconFrame->HotSpotX(), y - 2 - iconFrame->HotSpotY(), &clip);
        if (nameFont) nameFont->DrawText(surface, x + 55, y - 10, spell.Name, 0, &clip);
        if (detailFont) {
            // Asked again at each paint, so the colour follows the unit's current state.
            const uint32_t colour = unit->CanCastSpell(spell) ? 0 : ColorTo565(kTooDearColour);
            const int32_t y0 = y - 10 + (nameFont ? nameFont->Height() : 0);
            const int32_t pitch = detailFont->Height() + detailFont->LineSpacing();
            detailFont->DrawText(surface, x + 55, y0, Line("Level", spell.RequiredLevel), colour, &clip);
            detailFont->DrawText(surface, x + 55, y0 + pitch, Line("AP", spell.ActionPointCost), colour, &clip);
            detailFont->DrawText(surface, x + 55, y0 + 2 * pitch, Line("Mana", spell.ManaCost), colour, &clip);
            const AnsiString targets =
                detailFont->WrapText(kTargetWidth, std::string("Target: ") + std::string(TargetList(spell.TargetFlags)));
            detailFont->DrawText(surface, x + 110, y0, targets, colour, &clip);
            // The range or kind goes on the third line, or below a target
            // list that needs more lines.
            const int32_t targetLines =
                1 + int32_t(std::count_if(targets.begin(), targets.end(), [](char c) { return c == '\r' || c == '\n'; }));
            std::string third;
            // On the map the range follows from the caster, not the spell: a unit of level 5 shows
            // "Range: 7".
            if (usage_ == kMapSpellUsage) third = Line("Range", int32_t(unit->Effective.LEVEL) + 2);
            else if (usage_ == kFightSpellUsage) third = std::string("Kind: ") + FightKindName(spell.FightKind);
            // One or two target lines leave this text on the third line; a list of four lines
            // moves it down to y0 + 4 * pitch.
            detailFont->DrawText(surface, x + 110, y0 + std::max(2, targetLines) * pitch, third, colour, &clip);
        }
        if (index == hovered_) {
            // A frame pulsing in the unit's side's colour; none for a unit
            // without a side.
            GameData::TPlayer* player = unit->GetPlayer();
            GameData::TScenario* scenario = Game ? Game->Scenario.get() : nullptr;
            const int32_t side = player && scenario ? scenario->IndexOfPlayer(player) : -1;
            if (side >= 0 && side < kPlayerColorCount) {
                // Swings between 180 and 255 over 150 updates: pulse 0 gives 255 - 75 = 180, and
                // pulse 75 gives 255.
                const int32_t a255 = 255 - std::abs(int32_t(uint32_t(pulse_) % 150) - 75);
                const uint32_t base = PlayerColors[side];
                // Brightens one 8-bit channel and puts it back in its place: a value of 100 moves
                // between 105 and 150, while 200 reaches 300 and is cut to 255, so it cannot spill
                // into the next channel.
                auto part = [&](int shiftBits) {
                    const int32_t c = int32_t((base >> shiftBits) & 0xFF);
                    return uint32_t(std::min(255, a255 * c / 170)) << shiftBits;
                };
                const uint32_t colour = part(16) | part(8) | part(0);
                Gfx::GfxFrameRect(surface, x - 11, y - 11, 206, 65, ColorTo565(colour), &clip);
            }
        }
    }
}

std::function<int32_t(TSpellSelectDialog& book)> ShowSpellBookHook;

// A hook that is set replaces the modal loop and supplies the result itself; dropPendingMessage
// then has no effect.
int32_t ShowSpellBook(TSpellSelectDialog& book, bool dropPendingMessage) {
    if (ShowSpellBookHook) return ShowSpellBookHook(book);
    return book.ShowModal(dropPendingMessage);
}

}  // namespace Main
