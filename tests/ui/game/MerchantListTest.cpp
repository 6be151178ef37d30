// The merchant list over the test campaign with spells for the slots 12,
// 13 and 36 and skills with level and action-point requirements: plates,
// colours by what the unit knows and may learn, skill requirements, prices,
// hints from the cut descriptions, the pulsing frame and a list without a
// unit.
#include <gtest/gtest.h>

#include <memory>

#include "engine/Gfx/Colors.h"
#include "engine/Gfx/Font.h"
#include "tests/ui/frontend/ReferenceFrames.h"
#include "tests/ui/game/PortraitFixture.h"
#include "ui/game/MerchantList.h"
#include "world/Unit.h"

namespace {

using namespace portraittest;
using Main::TSpellListBox;

constexpr int32_t kLevelSkill = 3;  // level 3 and 2 action points
constexpr int32_t kCostSkill = 4;   // 2 action points only

struct MerchantFixture : PortraitFixture {
    // Runs on the raw data set before the game loads it: the base adds its data, then the spell
    // and skill tables are read, extended and written back under the same names.
    void ExtendDataSet(fixture::TDataSet& set) override {
        PortraitFixture::ExtendDataSet(set);
        auto read = [&](auto load, const char* name, auto& into) {
            const fixture::TBytes& bytes = set["globals"][name];
            TMemoryStream stream;
            stream.WriteBuffer(bytes.data(), int64_t(bytes.size()));
            // Writing leaves the stream at its end, so it has to be rewound before the loader
            // reads.
            stream.SetPosition(0);
            load(stream, into);
        };
        Data::TDynamicArray<GameData::TSpellPrototype> spellArray;
        read([](TStream& s, auto& a) { GameData::LoadSpellPrototypes(s, a); }, "spells.txt", spellArray);
        std::vector<GameData::TSpellPrototype> spells(spellArray.begin(), spellArray.end());
        // A copy and not a reference, since push_back below may move the vector's elements.
        const GameData::TSpellPrototype model = spells[0];
        // Slots 12, 13 and 36, the map spell needing level 2; slot 13 has a long text.
        for (int32_t slot : {12, 13, 36})
            for (int32_t id : {slot + 1, slot + 65}) {
                // Each slot holds two spells, ID slot + 1 and ID slot + 65: slot 12 has 13 and 77.
                // IDs up to 64 get usage 1 and level 2, the others usage 2 and no level.
                GameData::TSpellPrototype s = model;
                s.ID = int16_t(id);
                s.Usage = id <= 64 ? 1 : 2;
                s.RequiredLevel = id <= 64 ? 2 : 0;
                std::snprintf(s.Name, sizeof s.Name, "Spell %d", id);
                // Both spells of slot 13 get 600 characters, so that both texts are cut off in the
                // row; 20 characters fit.
                std::strcpy(s.Description, Description(slot == 13 ? 600 : 20).c_str());
                spells.push_back(s);
            }
        TMemoryStream spellsOut;
        kit::WriteSpellPrototypes(spellsOut, spells);
        set["globals"]["spells.txt"] = spellsOut.Bytes();

        Data::TDynamicArray<GameData::TSkillPrototype> skillArray;
        read([](TStream& s, auto& a) { GameData::LoadSkillPrototypes(s, a); }, "skills.txt", skillArray);
        std::vector<GameData::TSkillPrototype> skills(skillArray.begin(), skillArray.end());
        for (int32_t id : {kLevelSkill, kCostSkill}) {
            GameData::TSkillPrototype k = skills[0];
            k.ID = int16_t(id);
            std::snprintf(k.Name, sizeof k.Name, "Skill %d", id);
            // A level of 0 means no requirement, which the row leaves out of the name.
            k.RequiredLevel = id == kLevelSkill ? 3 : 0;
            k.ActionPointCost = 2;
            std::strcpy(k.Description, Description(20).c_str());
            skills.push_back(k);
        }
        TMemoryStream skillsOut;
        kit::WriteSkillPrototypes(skillsOut, skills);
        set["globals"]["skills.txt"] = skillsOut.Bytes();
    }
    void SetUp() override {
        PortraitFixture::SetUp();
        Load(2);
        Main::MainMenu->Hide();
        shared = Data2::GlobalData->AcquireFont(21);
        // The font is acquired by the test, which therefore has to release it in TearDown.
        Data2::GlobalData->SharedFont = shared;
        unit.InitFromPrototype(&Data2::GlobalData->UnitPrototypes[0]);
        window = new Main::TOSKWindow(Main::WindowSystem, DXWin::cfEnabled | DXWin::cfVisible);  // the system owns it
        window->SetSize(800, 600);
        list = new TSpellListBox(window, 725, nullptr, 4, true);
        list->SetPosition(20, 100);
    }
    void TearDown() override {
        // The global pointer is cleared before the font is released, so it never points to a
        // released font, and both happen before the base takes the game down.
        Data2::GlobalData->SharedFont = nullptr;
        Data2::GlobalData->ReleaseFont(shared);
        PortraitFixture::TearDown();
    }
    // The pixels of one row drawn at (20, 100).
    std::vector<uint16_t> Row(int32_t index, bool hot = false, bool selected = false) {
        // Cleared first, so every pixel that the row does not paint keeps the background colour.
        Clear();
        list->DrawItem(Back(), RECT{20, 100, 745, 172}, hot, selected, index);
        return Pixels();
    }
    // The right and bottom limits are exclusive, as in the row's own rectangle: 20 to 745 is 725
    // pixels.
    static int Count(const std::vector<uint16_t>& p, uint16_t colour, const RECT& r) {
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) n += p[size_t(y) * 800 + size_t(x)] == colour;
        return n;
    }
    Gfx::TFont* shared = nullptr;
    GameData::TUnit unit;
    Main::TOSKWindow* window = nullptr;
    TSpellListBox* list = nullptr;
    // A member and not a local, since SetItems is given its address.
    Main::TMerchantOffers offers;
};

using Merchant = MerchantFixture;

TEST_F(Merchant, SpellRowsTakeThePlateOfTheirSlotAndTheColourOfWhatTheUnitMayDo) {
    offers = {{12, 150}, {13, 90}, {36, 7}, {20, 5}};  // slot 20 has no spells
    list->SetItems(this, &offers, &unit);
    // The slot without spells still counts as an item; its row is merely left empty.
    EXPECT_EQ(list->ItemCount, 4);
    const uint32_t plates[4] = {0xC00000, 0x00C000, 0x0000C0, 0xC0C000};  // the data set's 1132 to 1135
    struct Case {
        int32_t index, plate;
    };
    // The third offer, slot 36, takes the fourth plate.
    for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{2, 3}}) {
        SCOPED_TRACE(c.index);
        const std::vector<uint16_t> p = Row(c.index);
        const uint16_t plate = uint16_t(ColorTo565(plates[c.plate]));
        EXPECT_EQ(p[size_t(100 + 60) * 800 + 23], plate) << "left plate";
        EXPECT_EQ(p[size_t(100 + 60) * 800 + 20 + 362 + 3], plate) << "right plate";
    }
    EXPECT_EQ(Count(Row(3), sprites_test::kBackground, RECT{20, 100, 745, 172}), 725 * 72) << "a slot without spells";

    GameData::TUnitStats& e = unit.Effective;
    struct Look {
        const char* what;
        bool allowed, known;
        int16_t level;
        uint32_t colour;
    };
    // Knowing the spell comes first: at level 1 it shows as known although it needs level 2. Next
    // comes being allowed, where level 5 does not help, and last the level.
    const Look looks[] = {
        {"knows it", true, true, 1, Main::kHasItemColor},
        {"may learn it", true, false, 2, Main::kCanLearnColor},
        {"lacks the level", true, false, 1, Main::kLacksLevelColor},
        {"may never learn it", false, false, 5, Main::kNeverColor},
    };
    const RECT text{20 + 72, 100 + 15, 20 + 362, 170};
    for (const Look& l : looks) {
        SCOPED_TRACE(l.what);
        // Masks go by spell ID and offers by slot, so slot 12 is bit 13.
        e.SpellsAllowed = l.allowed ? GameData::MaskBit(13) : 0;
        e.SpellsKnown = l.known ? GameData::MaskBit(13) : 0;
        e.LEVEL = l.level;
        EXPECT_EQ(TSpellListBox::SpellColor(unit, 12), l.colour);
        const std::vector<uint16_t> p = Row(0);
        EXPECT_GT(Count(p, uint16_t(ColorTo565(l.colour)), text), 0);
        // The other three colours may not appear anywhere in the row, so both of its texts have to
        // agree.
        for (uint32_t other : {Main::kHasItemColor, Main::kCanLearnColor, Main::kLacksLevelColor, Main::kNeverColor})
            if (other != l.colour) {
                EXPECT_EQ(Count(p, uint16_t(ColorTo565(other)), RECT{20, 100, 745, 172}), 0);
            }
    }
    // The price in the price font.
    const std::vector<uint16_t> p = Row(0);
    Clear();
    // The price begins 50 pixels before the row's right end, at 20 + 725 - 50 = 695, and only the
    // columns from there to 744 are compared.
    shared->DrawText(Back(), 20 + 725 - 50, 102, "150", 0);
    const std::vector<uint16_t> want = Pixels();
    int differences = 0;
    for (int y = 102; y < 102 + shared->Height(); ++y)
        for (int x = 695; x < 745; ++x) differences += p[size_t(y) * 800 + size_t(x)] != want[size_t(y) * 800 + size_t(x)];
    EXPECT_EQ(differences, 0) << "the price";
}

// One frame of rows against its stored reference: spell slots 12, 13 and 36
// and slot 12 again in the four colours, the two skill rows, and a hot row
// mid-pulse.
TEST_F(Merchant, RowsMatchTheirReference) {
    offers = {{12, 150}, {13, 90}, {36, 7}};
    list->SetItems(this, &offers, &unit);
    GameData::TUnitStats& e = unit.Effective;
    game().Scenario->PlayerOnTurn = 1;
    // The pulse depends on the update counter, so a fixed count makes the hot row the same in
    // every run.
    app.UpdateCount = 75;
    Clear();
    struct Look {
        int32_t index;
        bool allowed, known;
        int16_t level;
    };
    int32_t y = 0;
    auto row = [&](int32_t index, bool hot) {
        // Rows are 72 pixels high with 3 between them, so the seven rows end within 525 of the 600
        // lines.
        list->DrawItem(Back(), RECT{20, y, 745, y + 72}, hot, false, index);
        y += 75;
    };
    for (const Look& l : {Look{0, true, true, 1}, Look{1, true, false, 2}, Look{2, true, false, 1}, Look{0, false, false, 5}}) {
        const int32_t bit = offers[size_t(l.index)].Item + 1;
        e.SpellsAllowed = l.allowed ? GameData::MaskBit(bit) : 0;
        e.SpellsKnown = l.known ? GameData::MaskBit(bit) : 0;
        e.LEVEL = l.level;
        row(l.index, false);
    }
    // Switches the same list to skills; the new offers are then set again for that kind.
    list->Spells = false;
    offers = {{kLevelSkill - 1, 40}, {kCostSkill - 1, 30}};
    list->SetItems(this, &offers, &unit);
    // Only skill 3 is allowed, so the second skill row shows the colour of something the unit can
    // never learn.
    e.SkillsAllowed = GameData::MaskBit(kLevelSkill);
    e.LEVEL = 3;
    row(0, false);
    row(1, false);
    // The list must be hot as well as the row, or the frame would not pulse.
    list->Flags |= DXWin::cfHot;
    row(0, true);
    list->Flags &= ~DXWin::cfHot;
    menutest::ExpectReferenceFrame(Pixels(), OST_PORTRAIT_REFERENCES, "merchant-rows");
}

TEST_F(Merchant, SkillRowsNameTheirRequirements) {
    list->Spells = false;
    offers = {{kLevelSkill - 1, 40}, {kCostSkill - 1, 30}};
    list->SetItems(this, &offers, &unit);
    Gfx::TFont* font = Main::GlobalFont(3);
    for (const auto& [index, name] : {std::pair<int32_t, std::string>{0, "Skill 3 (Level: 3 AP: 2)"}, {1, "Skill 4 (AP: 2)"}}) {
        SCOPED_TRACE(name);
        // Text and reference are compared up to column 689, which leaves out the price at the
        // right end.
        const std::vector<uint16_t> got = Row(index);
        Clear();
        font->DrawText(Back(), 32, 102, name, 0);
        const std::vector<uint16_t> want = Pixels();
        int differences = 0;
        for (int y = 102; y < 102 + font->Height(); ++y)
            for (int x = 20; x < 690; ++x) differences += got[size_t(y) * 800 + size_t(x)] != want[size_t(y) * 800 + size_t(x)];
        EXPECT_EQ(differences, 0);
    }
    unit.Effective.SkillsAllowed = GameData::MaskBit(kLevelSkill);
    unit.Effective.LEVEL = 3;
    EXPECT_EQ(TSpellListBox::SkillColor(unit, kLevelSkill - 1), Main::kCanLearnColor);
    unit.Effective.LEVEL = 2;
    EXPECT_EQ(TSpellListBox::SkillColor(unit, kLevelSkill - 1), Main::kLacksLevelColor);
    // The level is still 2, too low for the skill, so this also shows that knowing it comes before
    // the level.
    unit.Effective.SkillsKnown = GameData::MaskBit(kLevelSkill);
    EXPECT_EQ(TSpellListBox::SkillColor(unit, kLevelSkill - 1), Main::kHasItemColor);
    EXPECT_EQ(TSpellListBox::SkillColor(unit, kCostSkill - 1), Main::kNeverColor);
}

TEST_F(Merchant, HintsAreTheCutOffParts) {
    struct Case {
        std::string first, second, hint;
    };
    // Each part that is not empty gets "..." in front, a line break joins two parts, and every
    // "\r" becomes a space, also at the end.
    for (const Case& c : {Case{"", "", ""}, Case{"rest", "", "...rest"}, Case{"", "more", "...more"},
                          Case{"a\rb", "c\r", "...a b\n...c "}}) {
        EXPECT_EQ(std::string(TSpellListBox::CutHint(c.first, c.second)), c.hint);
    }
    offers = {{12, 1}, {13, 1}};
    list->SetItems(this, &offers, &unit);
    Row(0, true);
    EXPECT_EQ(std::string(list->Hint), "") << "descriptions that fit";
    Row(1, true);
    const std::string hint = list->Hint;
    ASSERT_GT(hint.size(), 3u);
    EXPECT_EQ(hint.substr(0, 3), "...");
    // The second mark follows a line break, which CutHint writes only when both parts are there.
    const size_t second = hint.find("\n...");
    EXPECT_NE(second, std::string::npos) << "both descriptions were cut: " << hint;
    Row(0, false);
    EXPECT_EQ(std::string(list->Hint), hint) << "only the hot row sets the hint";
}

TEST_F(Merchant, TheHotRowPulsesInTheColourOfTheSideOnTurn) {
    struct Case {
        int32_t count;
        uint32_t colour;
    };
    // The pulse repeats every 150 updates, so 150 gives the same as 0. In the middle, at 75, green
    // goes from 0x80 to 0xC0 and blue from 0x40 to 0x60, half as much again, while red is already
    // full and stays at 0xFF.
    for (const Case& c : {Case{0, 0xFF8743}, Case{75, 0xFFC060}, Case{149, 0xFF8844}, Case{150, 0xFF8743}}) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(TSpellListBox::PulseColor(0xFF8040, c.count), c.colour);
    }
    offers = {{12, 1}};
    list->SetItems(this, &offers, &unit);
    game().Scenario->PlayerOnTurn = 1;
    const uint32_t side = game().CurrentPlayerColor();
    app.UpdateCount = 75;
    list->Flags |= DXWin::cfHot;
    std::vector<uint16_t> p = Row(0, true);
    EXPECT_EQ(p[size_t(100) * 800 + 400], uint16_t(ColorTo565(TSpellListBox::PulseColor(side, 75))));
    // The last pixel of the row at the bottom right, since the limits 745 and 172 are exclusive;
    // with the top edge it shows that the frame goes around the whole row.
    EXPECT_EQ(p[size_t(171) * 800 + 744], uint16_t(ColorTo565(TSpellListBox::PulseColor(side, 75))));
    list->Flags &= ~DXWin::cfHot;
    // Selection draws the side's colour without the pulse.
    p = Row(0, true, true);
    EXPECT_EQ(p[size_t(100) * 800 + 400], uint16_t(ColorTo565(side))) << "selected: the plain colour";
    // Neither selected nor in a hot list, so the plain colour of the side must not appear.
    p = Row(0, true, false);
    EXPECT_NE(p[size_t(100) * 800 + 400], uint16_t(ColorTo565(side)));
}

TEST_F(Merchant, WithoutAUnitOnlyTheClosureDraws) {
    offers = {{12, 1}};
    list->SetItems(this, &offers, nullptr);
    // The offers are ignored without a unit, although there is one.
    EXPECT_EQ(list->ItemCount, 0);
    int calls = 0;
    list->OnDrawItem = [&](IDirectDrawSurface7*, const RECT&, bool, bool, int32_t) { ++calls; };
    const std::vector<uint16_t> p = Row(0, true, true);
    EXPECT_EQ(calls, 1);
    // Hot and selected are both set, yet neither frame nor text is painted: every pixel is still
    // background and the closure was called once.
    EXPECT_EQ(Count(p, sprites_test::kBackground, RECT{0, 0, 800, 600}), 800 * 600);
    EXPECT_EQ(std::string(list->Hint), "");
}

}  // namespace
