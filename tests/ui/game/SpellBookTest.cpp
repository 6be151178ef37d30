// The spell book on the map screen's scenario, with spell prototypes written
// by the data kit and read back by the game's reader: map spells 1-61, fight
// spells 65-125 and two IDs no mask holds (0 and 130). Its tabs, what it
// lists, spreads, keys, clicks and hints, and its pages against a reference.
#include <gtest/gtest.h>

#include <algorithm>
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
#include "ui/game/UnitCard.h"

namespace {

using namespace maptest;
using GameData::TSpellPrototype;
using GameData::TUnit;
using Main::TSpellSelectDialog;

// Windows virtual-key codes. F1 to F4 follow one another from 112, which is why the F3 case
// further down can write 114 as a plain number.
constexpr int kVkPrior = 33, kVkNext = 34, kVkEnd = 35, kVkHome = 36, kVkEscape = 27, kVkF1 = 112, kVkF2 = 113;

// Spell k of a tab (k = ID, or ID - 64 for fight spells) needs level
// (k - 1) / 12: 0 for druid spells, 1 battlemage, 2 psionic, 3 and 4 other.
TSpellPrototype BookSpell(int16_t id, int16_t usage) {
    // The whole record is zeroed before a few fields are set, so mana and action point costs start
    // at 0. That makes each spell payable until SetCost raises its price, and it is why the page
    // test expects "AP: 0" and "Mana: 0".
    TSpellPrototype s;
    std::memset(static_cast<void*>(&s), 0, sizeof s);
    s.ID = id;
    s.Usage = usage;
    std::snprintf(s.Name, sizeof s.Name, "Spell %d", id);
    std::snprintf(s.Description, sizeof s.Description, "About %d", id);
    // The division rounds down: ID 13 gives 12 / 12 = 1, and ID 125 has k = 61 and gives 60 / 12 =
    // 5. A unit of level 9 therefore meets the level of each prototype built here.
    const int k = id > 64 ? id - 64 : id;
    s.RequiredLevel = int16_t(k > 0 ? (k - 1) / 12 : 0);
    s.TargetFlags = GameData::stfFriends | GameData::stfSelf;
    s.FightKind = int16_t(1 + k % 3);
    // Only spell 1 gets an icon. The others keep sprite ID 0 and are listed with a null Icon, so
    // one spread covers both ways of drawing a slot.
    if (id == 1) s.IconSpriteID = worldtest::kSpellIcon;
    return s;
}

// Replaces global fonts, spell prototypes and tab sprites with small known ones for each test. The
// globals point at or hold things this fixture owns, so TearDown has to put the old ones back
// before the fixture's members are destroyed.
struct Book : MapFixture {
    void SetUp() override {
        MapFixture::SetUp();
        for (int i = 0; i < 8; ++i) savedFonts[i] = Data2::GlobalData->HeldFonts[i];
        font = fonttest::MakeFont(6, 8);
        Data2::GlobalData->HeldFonts[1] = Data2::GlobalData->HeldFonts[2] = font.get();
        // IDs 0 and 130 carry both usage bits, 3, so no usage filter can drop them; only their IDs
        // keep them off the lists.
        std::vector<TSpellPrototype> spells;
        for (int16_t id = 1; id <= 61; ++id) spells.push_back(BookSpell(id, 1));
        for (int16_t id = 65; id <= 125; ++id) spells.push_back(BookSpell(id, 2));
        spells.push_back(BookSpell(0, 3));
        spells.push_back(BookSpell(130, 3));
        TMemoryStream stream;
        kit::WriteSpellPrototypes(stream, spells);
        // The reader starts at the stream's current position, which the writer has left at the
        // end, so the stream is rewound first.
        stream.SetPosition(0);
        Data::TDynamicArray<TSpellPrototype> loaded;
        GameData::LoadSpellPrototypes(stream, loaded);
        // After the swap `loaded` holds the previous prototypes, which then move into savedSpells
        // for TearDown to bring back.
        std::swap(Data2::GlobalData->SpellPrototypes, loaded);
        savedSpells = std::move(loaded);
        unit = As<GameData::TGroup>("own")->Units[0];
        // Each tab sprite is 30 x 40 in a colour of its own. The height of 40 is where the
        // selected tab's 23 comes from: 40 - 17.
        for (int i = 0; i < 4; ++i) SetGlobalSprite(tabSprites[i], Sprite(30, 40, {0x102030u * uint32_t(i + 1)}));
        InstallCursors();
        Main::PlayInterfaceSound(-1);
        Main::InterfaceSoundHook = [this](int32_t effect) { sounds.push_back(effect); };
    }
    void TearDown() override {
        // The hook's lambda holds `this`, so it goes first, before any later step of the teardown
        // could play a sound into it.
        Main::InterfaceSoundHook = nullptr;
        // The swap restores the old prototypes and leaves the test's own in savedSpells, to be
        // freed with the fixture.
        std::swap(Data2::GlobalData->SpellPrototypes, savedSpells);
        for (int i = 0; i < 8; ++i) Data2::GlobalData->HeldFonts[i] = savedFonts[i];
        MapFixture::TearDown();
    }
    // The unit knows and may cast the mask indices first..last (and no
    // others) at the level.
    void Teach(int first, int last, int level, bool allowed = true) { Teach(*unit, first, last, level, allowed); }
    // Base and effective stats are written alike, so a test does not depend on which of the two
    // the book reads. One mask index k stands for map spell k and for fight spell 64 + k. Both
    // masks are cleared first, so a call replaces what the unit knew, and a range with first above
    // last, such as 1 to 0, leaves it without spells.
    static void Teach(TUnit& who, int first, int last, int level, bool allowed = true) {
        for (GameData::TUnitStats* stats : {&who.Base, &who.Effective}) {
            stats->SpellsKnown = stats->SpellsAllowed = 0;
            for (int k = first; k <= last; ++k) {
                GameData::MaskSet(stats->SpellsKnown, k);
                if (allowed) GameData::MaskSet(stats->SpellsAllowed, k);
            }
            stats->LEVEL = int16_t(level);
            // 50 mana is the line the tests work with: a spell at cost 0 can be cast, one that
            // SetCost puts at 99 cannot.
            stats->MANA = 50;
            stats->ACTIONPOINTS = 20;
        }
    }
    void SetCost(int id, int mana) {
        // The lookup returns a const pointer into the array SetUp installed, so the change reaches
        // books that show this spell and ends with the test. The ID has to be an installed one, as
        // the result is used unchecked.
        const_cast<TSpellPrototype*>(GameData::FindSpellPrototype(id))->ManaCost = int16_t(mana);
    }
    // A book of the unit (the window system owns it).
    TSpellSelectDialog* Open(int usage = Main::kMapSpellUsage) {
        // SetUnit fills the book at once from the unit's masks, level and the usage, so Teach has
        // to come before Open.
        auto* book = new TSpellSelectDialog(Main::WindowSystem);
        book->SetUnit(unit, usage);
        return book;
    }
    static int Key(TSpellSelectDialog* book, int32_t key, DXWin::TDXShiftState shift = 0) {
        // HandleKey takes the key by reference and sets it to 0 when it uses it. Working on the
        // parameter's copy lets callers pass constants: a return of 0 means taken, the unchanged
        // key means left for others.
        book->HandleKey(key, shift);
        return key;
    }
    // The book's result once it ended, else 0.
    static int32_t Result(TSpellSelectDialog* book) { return book->Done ? book->ModalResult : 0; }
    // The centre of a slot's hit area on the open spread.
    static POINT SlotPoint(int slot) {
        // The offset of 90 right and 20 down lands inside the slot. Slots on a page are 70 apart,
        // so a further 60 down reaches the slot below.
        const POINT a = TSpellSelectDialog::SlotAnchor(slot);
        return POINT{a.x + 90, a.y + 20};
    }

    // In the order of the tab numbers, so index i matches TabButton(i).
    const int tabSprites[4] = {Main::kDruidTabSprite, Main::kBattlemageTabSprite, Main::kPsionicTabSprite,
                               Main::kOtherTabSprite};
    // Owned here, while HeldFonts only has the raw pointer; the slots must be restored before this
    // member is destroyed.
    std::unique_ptr<Gfx::TFont> font;
    Gfx::TFont* savedFonts[8] = {};
    Data::TDynamicArray<TSpellPrototype> savedSpells;
    TUnit* unit = nullptr;
    std::vector<int32_t> sounds;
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
    // dx and dy are where the sprite is drawn relative to the tab. An unselected tab lifts it by
    // 17 and a pressed one moves it by 1 right and 1 down, so unselected and pressed gives -17 + 1
    // = -16.
    struct Case {
        bool selected, pressed;
        int height, dx, dy;
    };
    for (const Case& c : {Case{true, false, 23, 0, 0}, Case{false, false, 40, 0, -17}, Case{true, true, 23, 1, 1},
                          Case{false, true, 40, 1, -16}}) {
        SCOPED_TRACE(std::to_string(c.selected) + " " + std::to_string(c.pressed));
        tab->SetSelected(c.selected);
        // A second call with the same value must not change the height again; taking 17 off twice
        // would leave a selected tab at 40 - 34 = 6.
        tab->SetSelected(c.selected);  // no change the second time
        EXPECT_EQ(tab->Height, c.height);
        // The same tab serves all cases, so both bits are cleared before the pressed look, which
        // is tested with the two set together, is switched on.
        tab->Flags = (tab->Flags & ~(DXWin::cfPressed | DXWin::cfHot)) |
                     (c.pressed ? DXWin::cfPressed | DXWin::cfHot : 0);
        Clear();
        tab->Paint(Back(), tab->GetScreenRect());
        const std::vector<uint16_t> got = Pixels();
        Clear();
        // The expected picture comes from the sprite's own Draw. The window stands at (0, 0), so
        // the tab's position of (100, 200) is also its place on the screen.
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
    // The masks run to 64 but prototypes end at k = 61, so the last tab gets 37 to 61, which is 25
    // spells. Usage 3 takes map and fight spells together and doubles each count. At level 1 only
    // k up to 24 qualifies, since 25 to 36 need level 2.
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
        // A new book opens on its first tab that has a spell, and on -1 when none has.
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
        // None of these books is ever closed, so each is deleted here before the next case opens
        // another.
        delete book;
    }
}

TEST_F(Book, WithoutSpellsNoKeyOrClickChooses) {
    // An empty range clears both masks, so the book opens with no tab at all and its input
    // handling has no list to index.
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
    // No pixels are compared; the point is that painting works with tab -1.
    book->Paint(Back(), book->GetScreenRect());
}

TEST_F(Book, KeysTurnSpreadsSelectTabsAndChooseCastableSpells) {
    // Druid spells 1-12 and battlemage spells 13 and 14; spell 3 costs more
    // mana than the unit has.
    struct Case {
        const char* name;
        std::vector<int> keys;
        // 0 while the book is open, 1000 when it ended without a spell, and 1000 plus the spell's
        // ID when one was chosen.
        int32_t result;
        int spread;
    };
    // Spreads are numbered by their left page, so they go 0, 2 and so on, with eight slots each
    // for the keys 1 to 8. Spread 2 therefore starts at the tab's ninth spell: key 3 there is 8 +
    // 3 = 11, result 1011, and key 5 would be the thirteenth of twelve druid spells, an empty
    // slot.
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
        // A key the book knows counts as taken even when it changes nothing, as with a spell too
        // dear, a turn past the last spread or a tab without spells.
        for (int k : c.keys) EXPECT_EQ(Key(book, k), 0) << "the key is taken";
        EXPECT_EQ(Result(book), c.result);
        EXPECT_EQ(book->Spread(), c.spread);
        SetCost(3, 0);
    }
    // Nothing with Shift, Ctrl or Alt; other keys are left.
    TSpellSelectDialog* book = Open();
    // The unit still knows spell 1 and can pay for it, so only the modifier stops the key from
    // choosing it.
    for (DXWin::TDXShiftState shift : {DXWin::ssShift, DXWin::ssCtrl, DXWin::ssAlt})
        EXPECT_EQ(Key(book, '1', shift), '1');
    // There are eight slots on a spread, so 9 is no slot key and stays with the caller.
    EXPECT_EQ(Key(book, '9'), '9');
    EXPECT_EQ(Key(book, 'Q'), 'Q');
    EXPECT_EQ(Result(book), 0);
}

TEST_F(Book, MouseHintsPageTurnsAndChoices) {
    // Eight spells fill spread 0 and the ninth stands alone on spread 2, so there is exactly one
    // page turn to make. Level 0 is enough for druid spells.
    Teach(1, 9, 0);  // nine druid spells
    SetCost(3, 99);
    TSpellSelectDialog* book = Open();
    // Mouse positions are relative to the book. Ten pixels from an edge is in the area that turns
    // pages, clear of the slots.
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
    // One book runs through all the steps, so their order matters: the click at the right puts the
    // following steps on spread 2 until the click at the left returns to 0. The empty slot is the
    // one under spell 9, reached by going 60 down from slot 0.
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
        // Moving again to the same point after a click makes the hint and cursor those of the
        // spread now under the pointer.
        if (s.click) book->HandleMouseMove(0, s.x, s.y);
        EXPECT_EQ(std::string(book->Hint), s.hint);
        EXPECT_EQ(book->Cursor, MainSprite(s.cursor));
        EXPECT_EQ(book->Spread(), s.spread);
        EXPECT_EQ(Result(book), 0);
    }
    // A click on a castable spell chooses it; the right button anywhere
    // closes without one.
    book->HandleMouseDown(DXWin::mbLeft, 0, slot0.x, slot0.y);
    // The last step went back to spread 0, so slot 0 holds spell 1 and the result is 1000 + 1.
    EXPECT_EQ(Result(book), 1001);
    // The first book has ended, so the right button gets a new one. It is pressed over a castable
    // spell to show that it still does not choose.
    TSpellSelectDialog* other = Open();
    other->HandleMouseDown(DXWin::mbRight, 0, slot0.x, slot0.y);
    EXPECT_EQ(Result(other), 1000);
}

TEST_F(Book, AClickOnAVisibleTabOpensItAtItsFirstSpread) {
    Teach(1, 14, 1);
    TSpellSelectDialog* book = Open();
    book->Show();
    Key(book, kVkNext);
    // Being on spread 2 before the click is what gives the later check for spread 0 its meaning:
    // the tab must have reset it.
    ASSERT_EQ(book->Spread(), 2);
    // Sends real window messages, so the hit test and the button take part. The move makes the
    // control hot before the press, and the position is packed with x in the low word and y in the
    // high one. Five pixels in from the corner is inside even a selected tab, which is only 23
    // high.
    auto click = [&](DXWin::TDXControl* control) {
        const RECT t = control->GetScreenRect();
        const LPARAM at = LPARAM(uint32_t(t.left + 5) | uint32_t(t.top + 5) << 16);
        Main::WindowSystem->HandleMessage(WM_MOUSEMOVE, 0, at);
        Main::WindowSystem->HandleMessage(WM_LBUTTONDOWN, MK_LBUTTON, at);
        Main::WindowSystem->HandleMessage(WM_LBUTTONUP, 0, at);
    };
    click(book->TabButton(Main::sbBattlemage));
    EXPECT_EQ(book->Tab(), Main::sbBattlemage);
    EXPECT_EQ(book->Spread(), 0);
    EXPECT_TRUE(book->TabButton(Main::sbBattlemage)->IsSelected());
    EXPECT_FALSE(book->TabButton(Main::sbDruid)->IsSelected());
    EXPECT_EQ(std::string(book->TabButton(Main::sbBattlemage)->Hint), "Battlemage spells [F2]");
    EXPECT_EQ(Result(book), 0);
}

// The open book's pages: icons in their frames, names, details (dark red
// for a spell the unit cannot pay now), and the hovered spell's frame
// pulsing in the colour of the unit's side.
TEST_F(Book, APageSpreadWithATooDearSpellAndThePulsingFrame) {
    // One flat colour for each of the book's four frames, so any page pixel tells which frame was
    // painted.
    const uint32_t pages[4] = {0x203040, 0x304050, 0x405060, 0xE0D0B0};
    SetGlobalSprite(Main::kBookSprite, Sprite(568, 456, {pages[0], pages[1], pages[2], pages[3]}, 4));
    // The hot spot of (2, 2) shifts the frame by two pixels up and left of the point it is drawn
    // at.
    SetGlobalSprite(Main::kSpellIconFrameSprite, Sprite(4, 4, {0x00F000}, 1, 2, 2));
    Teach(1, 3, 0);
    SetCost(2, 99);
    // 63 sets the six lowest target bits, which gives the longest list of targets, six names.
    const_cast<TSpellPrototype*>(GameData::FindSpellPrototype(3))->TargetFlags = 63;
    app.ElapsedTime = 0;
    TSpellSelectDialog* book = Open();
    book->Show();
    ASSERT_EQ(book->List(0).size(), 3u);
    Gfx::TSprite* icon = book->List(0)[0].Icon;
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(book->List(0)[1].Icon, nullptr);
    // Thirty updates 10 ms apart bring the book to its last frame and the pulse to 30. Both are
    // asserted because the expected page and the frame's colour rest on them.
    for (int32_t t = 10; t <= 300; t += 10) {
        app.ElapsedTime = t;
        Main::WindowSystem->Update();
    }
    ASSERT_EQ(book->Frame, 3);
    ASSERT_EQ(book->Pulse(), 30);
    const POINT hover = SlotPoint(0);
    book->HandleMouseMove(0, hover.x, hover.y);
    ASSERT_EQ(book->Hovered(), 0);
    const RECT r = book->GetScreenRect();
    Clear();
    book->Paint(Back(), r);
    const std::vector<uint16_t> got = Pixels();

    worldtest::TReference want;
    want.clip = r;
    // Builds the reference pixel by pixel in 16-bit colour, without the drawing code under test.
    auto fill = [&](int x, int y, int w, int h, uint32_t colour) {
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i) want.Set(x + i, y + j, uint16_t(ColorTo565(colour)));
    };
    fill(r.left, r.top, 568, 456, pages[3]);
    // The back buffer now serves as a scratch surface: the icon and texts are drawn on plain
    // background, and the pixels they changed are copied into the reference below.
    Clear();
    for (int slot = 0; slot < 3; ++slot) {
        const int x = int(r.left) + 63, y = int(r.top) + 98 + 70 * slot;
        if (slot == 0) icon->Draw(Back(), 0, x, y - 2);
        const std::string n = std::to_string(slot + 1);
        font->DrawText(Back(), x + 55, y - 10, "Spell " + n, 0);
        // Only the second spell costs more than the unit's 50 mana. Its details turn dark red
        // while its name stays black.
        const uint32_t detail = slot == 1 ? ColorTo565(0xC00000) : 0;
        const int y0 = y - 10 + font->Height(), pitch = font->Height() + font->LineSpacing();
        font->DrawText(Back(), x + 55, y0, "Level: 0", detail);
        font->DrawText(Back(), x + 55, y0 + pitch, "AP: 0", detail);
        font->DrawText(Back(), x + 55, y0 + 2 * pitch, slot == 1 ? "Mana: 99" : "Mana: 0", detail);
        // Spell 3 aims at everything: its range moves below the long list.
        const std::string targets = font->WrapText(85, slot == 2 ? "Target: Self + Friends + Neutrals + Enemies + "
                                                                   "Anything + Empty ground"
                                                                 : "Target: Self + Friends");
        // WrapText marks each break with '\r', so the number of lines is one more than the number
        // of breaks.
        const int lines = 1 + int(std::count(targets.begin(), targets.end(), '\r'));
        ASSERT_EQ(lines, slot == 2 ? 6 : 2);
        font->DrawText(Back(), x + 110, y0, targets, detail);
        // The range stands in row 2 beside the mana at the least, and in row 6 for spell 3 with
        // its six lines of targets.
        font->DrawText(Back(), x + 110, y0 + std::max(2, lines) * pitch, "Range: 2", detail);
    }
    // What the icon and the texts drew goes over the page.
    const std::vector<uint16_t> drawn = Pixels();
    // Copies every pixel that differs from the background, so it relies on no icon or text pixel
    // having the background's colour.
    for (size_t i = 0; i < drawn.size(); ++i)
        if (drawn[i] != sprites_test::kBackground) want.Set(int(i % 800), int(i / 800), drawn[i]);
    // The icon frames go in last because they lie over the icon. Each is drawn at the icon's point
    // (x, y - 2), and its hot spot moves it to (x - 2, y - 4). A slot without an icon has a frame
    // too.
    for (int slot = 0; slot < 3; ++slot) {
        const int x = int(r.left) + 63, y = int(r.top) + 98 + 70 * slot;
        fill(x - 2, y - 4, 4, 4, 0x00F000);
    }
    // Pulse 30: 255 - |30 - 75| = 210; side 1's colour 0x0083E9 becomes
    // (0, 131 x 210 / 170, 255 at most).
    const uint32_t frame = 0x00A1FF;
    // Green is 131 x 210 / 170 = 161, or 0xA1, and blue would be 233 x 210 / 170 = 287 and is held
    // at 255. The outline starts 11 left of and above the slot's origin and is 206 x 65, so its
    // last row and column are at +64 and +205.
    const int fx = int(r.left) + 63 - 11, fy = int(r.top) + 98 - 11;
    fill(fx, fy, 206, 1, frame);
    fill(fx, fy + 64, 206, 1, frame);
    fill(fx, fy, 1, 65, frame);
    fill(fx + 205, fy, 1, 65, frame);
    std::string first;
    EXPECT_EQ(sprites_test::CountDifferences(got, want.screen, 800, &first), 0) << first;

    // While the book opens its pages stay empty: at frame 2 only the right
    // page shows.
    TSpellSelectDialog* opening = Open();
    app.ElapsedTime = 1000;
    opening->Show();
    // 210 ms after Show the book is at frame 2, one short of open.
    app.ElapsedTime = 1210;
    Main::WindowSystem->Update();
    ASSERT_EQ(opening->Frame, 2);
    Clear();
    opening->Paint(Back(), r);
    const std::vector<uint16_t> half = Pixels();
    // The left page is half of 568, so 284 wide. The unit's three spells would stand there, so one
    // pixel of another colour means they were drawn too early.
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.left + 284; ++x)
            ASSERT_EQ(half[size_t(y) * 800 + size_t(x)], ColorTo565(pages[2])) << x << "," << y;
}

// The unit went while its book was open: the book closes without a spell.
TEST_F(Book, ClosesWithoutASpellWhenTheUnitIsGone) {
    Teach(1, 3, 0);
    TSpellSelectDialog* book = Open();
    book->Show();
    // An update with the unit still there must leave the book open, which ties the later closing
    // to the unit's removal.
    Main::WindowSystem->Update();
    EXPECT_EQ(Result(book), 0);
    s->RemoveMapObject(As<GameData::TGroup>("own"), false);
    Main::WindowSystem->Update();
    EXPECT_EQ(book->Unit(), nullptr);
    EXPECT_EQ(Result(book), 1000);
    Clear();
    // Painting must also work while the book has no unit and is on its way out.
    book->Paint(Back(), book->GetScreenRect());
}

// The group panel opens the book of a card's unit with map spells; its
// choice arms the spell for that card, and closing without one disarms.
struct PanelBook : Book {
    void SetUp() override {
        // The base comes first: it makes the game and installs the spells this panel and its cards
        // need.
        Book::SetUp();
        Main::TGame& game = *Main::Game;
        real = new Main::TGroupInfoWindow(Main::WindowSystem);
        gametestReplace(game.GroupPanel, real);
        real->SetScenario(s);
        real->Show();
        // From here on `unit` is the group's second one, the caster on card 1. The first, on card
        // 0, is left without spells for the refusal test.
        unit = As<GameData::TGroup>("own")->Units[1];
        Teach(1, 12, 1);
        // Takes the place of the modal loop: it records the book, plays the case's keys into it
        // and returns what the loop would. If no key ended the book, it is closed and `answer` is
        // returned, which lets a test try a result that is neither 1000 nor a spell.
        Main::ShowSpellBookHook = [this](TSpellSelectDialog& book) {
            shown.push_back(&book);
            alive.emplace_back(book.LifeToken());
            usages.push_back(book.Usage());
            EXPECT_TRUE(book.FreeWhenClosed);
            EXPECT_EQ(book.Unit(), unit);
            book.Show();
            for (int32_t key : keys) book.HandleKey(key, 0);
            if (book.Done) return book.ModalResult;
            book.Close();
            return answer;
        };
        Step(1000);
    }
    void TearDown() override {
        // The hook's lambda holds `this`, so it must not outlive the fixture.
        Main::ShowSpellBookHook = nullptr;
        Book::TearDown();
    }
    // Moves the clock and the update counter together before the windows are updated, as a frame
    // of the game would.
    void Step(int32_t ms) {
        app.ElapsedTime = ms;
        ++app.UpdateCount;
        Main::WindowSystem->Update();
    }
    Main::TGroupInfoWindow* real = nullptr;
    // The books free themselves, so these pointers may be stale and are only counted, never
    // followed. The weak tokens beside them tell whether a book is still alive.
    std::vector<TSpellSelectDialog*> shown;
    std::vector<std::weak_ptr<const void>> alive;
    std::vector<int32_t> usages;
    std::vector<int32_t> keys;
    int32_t answer = 0;
};

TEST_F(PanelBook, TheChosenSpellIsArmedForTheCardAndNoChoiceDisarms) {
    Main::TGame& game = *Main::Game;
    ASSERT_EQ(real->Card(1)->Unit(), unit);
    ASSERT_TRUE(real->Card(1)->SpellBookButton->IsVisible());
    struct Case {
        const char* name;
        std::vector<int32_t> keys;
        int32_t answer, armed, slot;
    };
    // An armed spell is the result less 1000, so 1002 arms spell 2, and the slot is then the
    // card's index. The last case has no keys and ends with 1, below the range of spells, so it
    // disarms.
    const Case cases[] = {
        {"key 2 arms spell 2", {'2'}, 0, 2, 1},
        {"Esc disarms", {kVkEscape}, 0, 0, 0},
        {"the book's button: the ninth spell", {kVkNext, '1'}, 0, 9, 1},
        {"a book ended otherwise disarms", {}, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both fields start with values no case expects, so arming and disarming each have to
        // write them.
        game.ArmedSpell = 5, game.CasterSlot = 2;
        keys = c.keys;
        answer = c.answer;
        sounds.clear();
        // The one case with two keys goes through the card's button; the rest call the panel
        // directly.
        if (c.keys.size() == 2) real->Card(1)->SpellBookButton->Click();
        else real->OpenSpellBook(1);
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(usages.back(), Main::kMapSpellUsage);
        EXPECT_EQ(game.ArmedSpell, c.armed);
        EXPECT_EQ(game.CasterSlot, c.slot);
        EXPECT_EQ(sounds, std::vector<int32_t>{Main::kInterfaceClick});
    }
    EXPECT_EQ(shown.size(), 4u);
    // Each book frees itself once its closing steps are over.
    Step(1100);
    Step(1300);
    Step(1301);
    for (const auto& token : alive) EXPECT_TRUE(token.expired());
}

TEST_F(PanelBook, NoBookForOthersGroupsVisitorsBusyTurnsOrUnitsWithoutSpells) {
    // These units do know spells, so only the group's owner can be the reason for refusing the
    // book.
    for (const char* label : {"enemy", "ally"}) Teach(*As<GameData::TGroup>(label)->Units[0], 1, 12, 1);
    struct Case {
        const char* name;
        const char* select;
        bool pending;
        int card;
    };
    const Case cases[] = {
        {"an enemy group", "enemy", false, 0},
        {"an allied group", "ally", false, 0},
        {"a command pending", "own", true, 1},
        {"a unit without spells", "own", false, 0},
        {"a card without a unit", "own", false, 2},
    };
    int32_t now = 1000;
    // A refusal leaves everything as it was: the armed spell keeps its 7, where a book closed
    // without a choice would have set 0, and there is no click sound.
    auto refused = [&](int card) {
        Main::Game->ArmedSpell = 7;
        sounds.clear();
        real->OpenSpellBook(card);
        EXPECT_TRUE(shown.empty());
        EXPECT_EQ(Main::Game->ArmedSpell, 7);
        EXPECT_TRUE(sounds.empty());
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        side().SelectObject(Object(c.select));
        // The command stays in the side's slot and makes it busy. Card 1 holds the caster, so
        // nothing else stands in the way of its book, and the slot is emptied at the end of the
        // loop for the next case.
        if (c.pending) side().PostCommand(false, GameData::TPlayerCommand(GameData::pckStayMarks));
        Step(now += 10);
        // The panel takes up the new selection in its update, so this confirms that the refusal
        // below is about the intended group.
        ASSERT_EQ(real->Group(), As<GameData::TGroup>(c.select));
        refused(c.card);
        // Foreign groups show no book button; a busy side's is disabled.
        if (c.card == 0 && c.select != std::string("own")) {
            EXPECT_FALSE(real->Card(0)->SpellBookButton->IsVisible());
        }
        if (c.pending) {
            EXPECT_FALSE(real->Card(1)->SpellBookButton->IsEnabled());
        }
        (void)Posted();
    }

    // The group in a city: its books do not open, its marks do not toggle.
    GameData::TCity* home = As<GameData::TCity>("home");
    home->EnterGroup(As<GameData::TGroup>("own"));
    home->LeaveCity();
    Step(now += 10);
    ASSERT_NE(real->Group(), nullptr);
    ASSERT_TRUE(real->Group()->IsCityVisitor());
    ASSERT_EQ(real->Group()->GetUnitCount(), 2);
    refused(0);
    // Card 1 is the telling one: its unit knows spells, so being a visitor is what keeps the book
    // shut.
    refused(1);
    real->ToggleUnit(0);
    EXPECT_EQ(Posted().Kind(), 0);
    EXPECT_TRUE(sounds.empty());
}

}  // namespace
