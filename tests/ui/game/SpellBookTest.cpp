// The spell book on the map screen's scenario, with spell prototypes written
// by the data kit and read back by the game's reader: map spells 1-61, fight
// spells 65-125 and two IDs no mask holds (0 and 130). Its tabs, what it
// lists, spreads, keys, clicks and hints, and its pages against a reference.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>

#include "engine/Data2/Prototypes.h"
#include "engine/Gfx/Colors.h"
#include "engine/Gfx/Font.h"
#include "engine/Gfx/GfxSetup.h"
#include "engine/Gfx/Sprite.h"
#include "rules/MapSpells.h"
#include "tests/engine/Gfx/Fonts/FontFixture.h"
#include "tests/ui/game/MapFixture.h"
#include "tools/kit/PrototypeWriter.h"
#include "ui/game/SpellBook.h"

namespace {

using namespace maptest;
using GameData::TSpellPrototype;
using GameData::TUnit;
using Main::TSpellSelectDialog;

constexpr int kVkPrior = 33, kVkNext = 34, kVkEnd = 35, kVkHome = 36, kVkEscape = 27, kVkF1 = 112, kVkF2 = 113;

// Spell k of a tab (k = ID, or ID - 64 for fight spells) needs level
// (k - 1) / 12: 0 for druid spells, 1 battlemage, 2 psionic, 3 and 4 other.
TSpellPrototype BookSpell(int16_t id, int16_t usage) {
    TSpellPrototype s;
    std::memset(static_cast<void*>(&s), 0, sizeof s);
    s.ID = id;
    s.Usage = usage;
    std::snprintf(s.Name, sizeof s.Name, "Spell %d", id);
    std::snprintf(s.Description, sizeof s.Description, "About %d", id);
    const int k = id > 64 ? id - 64 : id;
    s.RequiredLevel = int16_t(k > 0 ? (k - 1) / 12 : 0);
    s.TargetFlags = GameData::stfFriends | GameData::stfSelf;
    s.FightKind = int16_t(1 + k % 3);
    return s;
}

struct Book : MapFixture {
    void SetUp() override {
        MapFixture::SetUp();
        for (int i = 0; i < 8; ++i) savedFonts[i] = Data2::GlobalData->HeldFonts[i];
        font = fonttest::MakeFont(6, 8);
        Data2::GlobalData->HeldFonts[1] = Data2::GlobalData->HeldFonts[2] = font.get();
        std::vector<TSpellPrototype> spells;
        for (int16_t id = 1; id <= 61; ++id) spells.push_back(BookSpell(id, 1));
        for (int16_t id = 65; id <= 125; ++id) spells.push_back(BookSpell(id, 2));
        spells.push_back(BookSpell(0, 3));
        spells.push_back(BookSpell(130, 3));
        TMemoryStream stream;
        kit::WriteSpellPrototypes(stream, spells);
        stream.SetPosition(0);
        Data::TDynamicArray<TSpellPrototype> loaded;
        GameData::LoadSpellPrototypes(stream, loaded);
        std::swap(Data2::GlobalData->SpellPrototypes, loaded);
        savedSpells = std::move(loaded);
        unit = As<GameData::TGroup>("own")->Units[0];
        for (int i = 0; i < 4; ++i) SetGlobalSprite(tabSprites[i], Sprite(30, 40, {0x102030u * uint32_t(i + 1)}));
        InstallCursors();
    }
    void TearDown() override {
        std::swap(Data2::GlobalData->SpellPrototypes, savedSpells);
        for (int i = 0; i < 8; ++i) Data2::GlobalData->HeldFonts[i] = savedFonts[i];
        MapFixture::TearDown();
    }
    // The unit knows and may cast the mask indices first..last (and no
    // others) at the level.
    void Teach(int first, int last, int level, bool allowed = true) {
        for (GameData::TUnitStats* stats : {&unit->Base, &unit->Effective}) {
            stats->SpellsKnown = stats->SpellsAllowed = 0;
            for (int k = first; k <= last; ++k) {
                GameData::MaskSet(stats->SpellsKnown, k);
                if (allowed) GameData::MaskSet(stats->SpellsAllowed, k);
            }
            stats->LEVEL = int16_t(level);
            stats->MANA = 50;
            stats->ACTIONPOINTS = 20;
        }
    }
    void SetCost(int id, int mana) {
        const_cast<TSpellPrototype*>(GameData::FindSpellPrototype(id))->ManaCost = int16_t(mana);
    }
    // A book of the unit (the window system owns it).
    TSpellSelectDialog* Open(int usage = Main::kMapSpellUsage) {
        auto* book = new TSpellSelectDialog(Main::WindowSystem);
        book->SetUnit(unit, usage);
        return book;
    }
    static int Key(TSpellSelectDialog* book, int32_t key, DXWin::TDXShiftState shift = 0) {
        book->HandleKey(key, shift);
        return key;
    }
    // The book's result once it ended, else 0.
    static int32_t Result(TSpellSelectDialog* book) { return book->Done ? book->ModalResult : 0; }
    // The centre of a slot's hit area on the open spread.
    static POINT SlotPoint(int slot) {
        const POINT a = TSpellSelectDialog::SlotAnchor(slot);
        return POINT{a.x + 90, a.y + 20};
    }

    const int tabSprites[4] = {Main::kDruidTabSprite, Main::kBattlemageTabSprite, Main::kPsionicTabSprite,
                               Main::kOtherTabSprite};
    std::unique_ptr<Gfx::TFont> font;
    Gfx::TFont* savedFonts[8] = {};
    Data::TDynamicArray<TSpellPrototype> savedSpells;
    TUnit* unit = nullptr;
};

TEST_F(Book, TabsAreShorterWhenSelectedAndDrawTheirSpriteLiftedOrPressed) {
    auto* window = new Main::TOSKWindow(Main::WindowSystem, DXWin::cfEnabled | DXWin::cfVisible);
    window->SetPosition(0, 0);
    window->SetSize(800, 600);
    Gfx::TSprite* sprite = Sprite(30, 40, {0x00C0F0});
    auto* tab = new Main::TSpellBookTab(window, window, sprite);
    tab->SetPosition(100, 200);
    EXPECT_EQ(tab->Width, 30);
    EXPECT_EQ(tab->Height, 40);
    struct Case {
        bool selected, pressed;
        int height, dx, dy;
    };
    for (const Case& c : {Case{true, false, 23, 0, 0}, Case{false, false, 40, 0, -17}, Case{true, true, 23, 1, 1},
                          Case{false, true, 40, 1, -16}}) {
        SCOPED_TRACE(std::to_string(c.selected) + " " + std::to_string(c.pressed));
        tab->SetSelected(c.selected);
        tab->SetSelected(c.selected);  // no change the second time
        EXPECT_EQ(tab->Height, c.height);
        tab->Flags = (tab->Flags & ~(DXWin::cfPressed | DXWin::cfHot)) |
                     (c.pressed ? DXWin::cfPressed | DXWin::cfHot : 0);
        Clear();
        tab->Paint(Back(), tab->GetScreenRect());
        const std::vector<uint16_t> got = Pixels();
        Clear();
        sprite->Draw(Back(), 0, 100 + c.dx, 200 + c.dy);
        std::string first;
        EXPECT_EQ(sprites_test::CountDifferences(got, Pixels(), 800, &first), 0) << first;
    }
}

TEST_F(Book, ListsKnownAllowedSpellsOfTheUsageAndLevelByTab) {
    struct Case {
        const char* name;
        int first, last, level, usage;
        bool allowed;
        std::array<int, 4> counts;
        int tab;
    };
    const Case cases[] = {
        {"every map spell", 1, 64, 9, 1, true, {12, 12, 12, 25}, Main::sbDruid},
        {"every fight spell", 1, 64, 9, 2, true, {12, 12, 12, 25}, Main::sbDruid},
        {"both usages", 1, 64, 9, 3, true, {24, 24, 24, 50}, Main::sbDruid},
        {"battlemage spells only", 13, 24, 9, 1, true, {0, 12, 0, 0}, Main::sbBattlemage},
        {"other spells only", 37, 64, 9, 1, true, {0, 0, 0, 25}, Main::sbOther},
        {"level 1: druid and battlemage", 1, 64, 1, 1, true, {12, 12, 0, 0}, Main::sbDruid},
        {"above the level", 25, 36, 1, 1, true, {0, 0, 0, 0}, -1},
        {"known, not allowed", 1, 64, 9, 3, false, {0, 0, 0, 0}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Teach(c.first, c.last, c.level, c.allowed);
        TSpellSelectDialog* book = Open(c.usage);
        EXPECT_EQ(book->Tab(), c.tab);
        for (int t = 0; t < 4; ++t) {
            EXPECT_EQ(int(book->List(t).size()), c.counts[t]) << "tab " << t;
            EXPECT_EQ(book->TabButton(t)->IsVisible(), c.counts[t] > 0) << "tab " << t;
            EXPECT_EQ(book->TabButton(t)->IsSelected(), t == c.tab) << "tab " << t;
            for (const TSpellSelectDialog::TSpellInfo& info : book->List(t)) {
                EXPECT_NE(info.Spell->ID, 0);
                EXPECT_NE(info.Spell->ID, 130);
                EXPECT_EQ(Main::SpellBookTabOf(info.Spell->ID), t);
                EXPECT_TRUE(info.Spell->Usage & c.usage);
            }
        }
        // The selected tab is the sprite's height less 17.
        if (c.tab >= 0) {
            EXPECT_EQ(book->TabButton(c.tab)->Height, 23);
        }
        delete book;
    }
}

TEST_F(Book, WithoutSpellsNoKeyOrClickChooses) {
    Teach(1, 0, 9);
    TSpellSelectDialog* book = Open();
    ASSERT_EQ(book->Tab(), -1);
    for (int key : {int('1'), int('8'), kVkF1, kVkEnd, kVkNext}) Key(book, key);
    const POINT p = SlotPoint(0);
    book->HandleMouseDown(DXWin::mbLeft, 0, p.x, p.y);
    book->HandleMouseMove(0, p.x, p.y);
    EXPECT_EQ(book->Hovered(), -1);
    EXPECT_EQ(book->Tab(), -1);
    EXPECT_EQ(Result(book), 0);
    Clear();
    book->Paint(Back(), book->GetScreenRect());
}

TEST_F(Book, KeysTurnSpreadsSelectTabsAndChooseCastableSpells) {
    // Druid spells 1-12 and battlemage spells 13 and 14; spell 3 costs more
    // mana than the unit has.
    struct Case {
        const char* name;
        std::vector<int> keys;
        int32_t result;
        int spread;
    };
    const Case cases[] = {
        {"3 is too dear", {'3'}, 0, 0},
        {"3 on spread 2 is the eleventh", {kVkNext, '3'}, 1011, 2},
        {"no spread past the last", {kVkNext, kVkNext, kVkPrior, '2'}, 1002, 0},
        {"End", {kVkEnd, '1'}, 1009, 2},
        {"End then Home", {kVkEnd, kVkHome, '1'}, 1001, 0},
        {"an empty slot", {kVkEnd, '5'}, 0, 2},
        {"F2 opens the battlemage tab at its first spread", {kVkNext, kVkF2, '2'}, 1014, 0},
        {"F3: no psionic spells", {kVkF2, 114, '1'}, 1013, 0},
        {"Esc", {kVkEscape}, 1000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Teach(1, 14, 1);
        SetCost(3, 99);
        TSpellSelectDialog* book = Open();
        for (int k : c.keys) EXPECT_EQ(Key(book, k), 0) << "the key is taken";
        EXPECT_EQ(Result(book), c.result);
        EXPECT_EQ(book->Spread(), c.spread);
        SetCost(3, 0);
    }
    // Nothing with Shift, Ctrl or Alt; other keys are left.
    TSpellSelectDialog* book = Open();
    for (DXWin::TDXShiftState shift : {DXWin::ssShift, DXWin::ssCtrl, DXWin::ssAlt})
        EXPECT_EQ(Key(book, '1', shift), '1');
    EXPECT_EQ(Key(book, '9'), '9');
    EXPECT_EQ(Key(book, 'Q'), 'Q');
    EXPECT_EQ(Result(book), 0);
}

TEST_F(Book, MouseHintsPageTurnsAndChoices) {
    Teach(1, 9, 0);  // nine druid spells
    SetCost(3, 99);
    TSpellSelectDialog* book = Open();
    const int right = book->Width - 10, left = 10;
    struct Step {
        const char* name;
        int x, y;
        bool click;
        std::string hint;
        int cursor;
        int spread;
    };
    const POINT slot2 = SlotPoint(2), slot0 = SlotPoint(0);
    const Step steps[] = {
        {"nothing at the left on spread 0", left, 300, false, "", Main::kNormalCursorSprite, 0},
        {"next page at the right", right, 300, false, "Next page [PgDown]", Main::kPageTurnCursorSprite, 0},
        {"the slot's hint with its key", slot2.x, slot2.y, false, "About 3 [3]", Main::kNormalCursorSprite, 0},
        {"a too dear spell is not chosen", slot2.x, slot2.y, true, "About 3 [3]", Main::kNormalCursorSprite, 0},
        {"a click at the right turns; no next page on spread 2", right, 300, true, "", Main::kNormalCursorSprite, 2},
        {"previous page at the left", left, 300, false, "Previous page [PgUp]", Main::kPageTurnCursorSprite, 2},
        {"spread 2's first slot is spell 9", slot0.x, slot0.y, false, "About 9 [1]", Main::kNormalCursorSprite, 2},
        {"an empty slot", slot0.x, slot0.y + 60, false, "", Main::kNormalCursorSprite, 2},
        {"a click at the left turns back", left, 300, true, "", Main::kNormalCursorSprite, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        book->HandleMouseMove(0, s.x, s.y);
        if (s.click) book->HandleMouseDown(DXWin::mbLeft, 0, s.x, s.y);
        if (s.click) book->HandleMouseMove(0, s.x, s.y);
        EXPECT_EQ(std::string(book->Hint), s.hint);
        EXPECT_EQ(book->Cursor, MainSprite(s.cursor));
        EXPECT_EQ(book->Spread(), s.spread);
        EXPECT_EQ(Result(book), 0);
    }
    // A click on a castable spell chooses it; the right button anywhere
    // closes without one.
    book->HandleMouseDown(DXWin::mbLeft, 0, slot0.x, slot0.y);
    EXPECT_EQ(Result(book), 1001);
    TSpellSelectDialog* other = Open();
    other->HandleMouseDown(DXWin::mbRight, 0, slot0.x, slot0.y);
    EXPECT_EQ(Result(other), 1000);
}

}  // namespace
