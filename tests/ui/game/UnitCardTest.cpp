// The unit card and the group panel on the map screen's scenario: hints per
// area and layout, gauges, slides, marks, the painted portrait against a
// reference, and the panel driven over updates of the game clock.
#include <gtest/gtest.h>

#include "engine/Gfx/Colors.h"
#include "engine/Gfx/Font.h"
#include "engine/Gfx/Sprite.h"
#include "tests/engine/Gfx/Fonts/FontFixture.h"
#include "rules/MapSpells.h"
#include "tests/ui/game/MapFixture.h"
#include "ui/game/Themed.h"
#include "ui/game/UnitCard.h"

namespace {

using namespace maptest;
using GameData::TGroup;
using GameData::TUnit;
using Main::TUnitInfoControl;

// The fixture lends its own font to the global font slots and records the interface sounds played.
// Both reach the fixture's members from global state, so TearDown must take them back before those
// members are destroyed.
struct Cards : MapFixture {
    void SetUp() override {
        MapFixture::SetUp();
        // All eight slots are saved although this method replaces just two. A derived fixture can
        // therefore swap another slot after this SetUp, as Sheet does with slot 3, and TearDown
        // still restores it.
        for (int i = 0; i < 8; ++i) savedFonts[i] = Data2::GlobalData->HeldFonts[i];
        font = fonttest::MakeFont(6, 8);
        Data2::GlobalData->HeldFonts[2] = Data2::GlobalData->HeldFonts[4] = font.get();
        own = As<TGroup>("own");
        Main::PlayInterfaceSound(-1);
        // The hook is set after the call above, so that call leaves nothing in the list. It
        // captures this, which is why TearDown clears it first.
        Main::InterfaceSoundHook = [this](int32_t effect) { sounds.push_back(effect); };
    }
    void TearDown() override {
        Main::InterfaceSoundHook = nullptr;
        for (int i = 0; i < 8; ++i) Data2::GlobalData->HeldFonts[i] = savedFonts[i];
        MapFixture::TearDown();
    }
    // A card of the layout in a window of its own at (100, 100).
    TUnitInfoControl* NewCard(int layout) {
        // The window system owns the window.
        auto* window = new Main::TOSKWindow(Main::WindowSystem, DXWin::cfEnabled | DXWin::cfVisible);
        // A card's local point (x, y) lies at (100 + x, 100 + y) on the screen as long as the card
        // stays at the window's origin. The portrait test relies on this sum.
        window->SetPosition(100, 100);
        window->SetSize(300, 200);
        return new TUnitInfoControl(window, window, DXWin::cfEnabled | DXWin::cfVisible, layout);
    }
    // Slides and gauge frames take their time from this field, so a test moves the clock by hand
    // and nothing depends on how fast it runs.
    void At(int32_t ms) { app.ElapsedTime = ms; }

    std::unique_ptr<Gfx::TFont> font;
    Gfx::TFont* savedFonts[8] = {};
    std::vector<int32_t> sounds;
    // Borrowed from the scenario; the fixture doesn't free it.
    TGroup* own = nullptr;
};

TEST_F(Cards, EachFiguresAreaHasItsHintInEveryLayout) {
    TUnit& u = *own->Units[0];
    GameData::TUnitStats& s = u.Effective;
    // The current values are fixed numbers, while the maxima are asked from the same stats object
    // below, so the expected hints follow whatever the rules give this unit. With level 2 set
    // here, the experience hint names the threshold of level 3.
    s.HITPOINTS = 7, s.ACTIONPOINTS = 3, s.MANA = 2, s.EXPERIENCES = 11, s.MORALE = 5;
    s.SIGHT = 4, s.ATTACK = 6, s.COUNTERATTACK = 8, s.DEFENCE = 9, s.LEVEL = 2;
    const std::string hp = "Hit points: 7/" + std::to_string(s.HitPointsMax());
    const std::string ap = "Action points: 3/" + std::to_string(s.ActionPointsMax());
    const std::string mana = "Mana: 2/" + std::to_string(s.ManaMax());
    const std::string xp = "Experience: 11 (" + std::to_string(s.ExperienceForLevel(3)) + ")";
    const std::string morale = "Morale: 5/" + std::to_string(GameData::GameRule(Data2::MaxMorale));
    struct Case {
        int layout, x, y;
        std::string hint;
    };
    // Points are relative to the card. The cards keep their state from row to row, so an empty
    // hint expected right after a filled one also shows that leaving an area clears the hint: (5,
    // 5) in layout 0 follows "Level: 2".
    const Case cases[] = {
        {0, 126, 10, hp},        {0, 150, 104, ap},       {0, 160, 50, mana},   {0, 189, 50, xp},
        {0, 200, 10, morale},    {0, 210, 30, "Sight: 4"}, {0, 210, 50, "Attack: 6"},
        {0, 210, 70, "Counterattack: 8"}, {0, 234, 104, "Defense: 9"}, {0, 100, 75, "Level: 2"},
        {0, 5, 5, ""},           {0, 200, 105, ""},
        {1, 7, 10, hp},          {1, 30, 50, ap},         {1, 60, 50, xp},      {1, 10, 120, morale},
        {1, 40, 120, "Attack: 6"}, {1, 139, 130, "Defense: 9"}, {1, 80, 80, "Level: 2"}, {1, 150, 120, ""},
        {2, 130, 50, hp},        {2, 60, 120, morale},    {2, 190, 120, "Defense: 9"}, {2, 20, 120, ""},
    };
    TUnitInfoControl* cards[3] = {NewCard(0), NewCard(1), NewCard(2)};
    for (TUnitInfoControl* card : cards) card->SetUnit(&u);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.layout) + " at " + std::to_string(c.x) + "," + std::to_string(c.y));
        cards[c.layout]->TrackMouse(0, c.x, c.y);
        // TrackMouse gives the card the mouse position and UpdateCard then brings the hint up to
        // date, so the two must run in this order before Hint is read.
        cards[c.layout]->UpdateCard(cards[c.layout]);
        EXPECT_EQ(std::string(cards[c.layout]->Hint), c.hint);
    }
    // The fight layouts have no sight area; an empty card keeps its hint.
    EXPECT_EQ(cards[1]->FigureRect(Main::cfSight).right, 0);
    cards[0]->TrackMouse(0, 126, 10);
    cards[0]->UpdateCard(cards[0]);
    // With a unit on the card, the point (5, 5) cleared the hint in the table above. Without one
    // the update leaves the hint alone, so the hit point text from the step before must still be
    // there.
    cards[0]->SetUnit(nullptr);
    cards[0]->TrackMouse(0, 5, 5);
    cards[0]->UpdateCard(cards[0]);
    EXPECT_EQ(std::string(cards[0]->Hint), hp);
}

TEST_F(Cards, GaugeFillsAndNumbers) {
    struct Case {
        int32_t maximum, value, minimum, fill;
    };
    // A minimum of -1 scales from zero: 950 * 46 / 1200 = 36 after truncation. Any other minimum
    // is taken off both sides: (200 - 100) * 46 / (300 - 100) = 23. Values above the maximum stop
    // at 46, values below zero give a negative fill (-5 of 10 is -23), and an empty range gives 0
    // instead of a division by zero.
    const Case cases[] = {
        {1200, 950, -1, 36},  {10, 10, -1, 46},      {10, 20, -1, 46},   {10, -5, -1, -23}, {0, 5, -1, 0},
        {300, 100, 100, 0},   {300, 300, 100, 46},   {300, 200, 100, 23}, {100, 100, 100, 0},
        // Differences whose product with 46 leaves 32 bits.
        {2000000000, 1000000000, 0, 23}, {-2000000000, 2000000000, -2000000000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.maximum) + " " + std::to_string(c.value) + " " + std::to_string(c.minimum));
        EXPECT_EQ(Main::GaugeFill(c.maximum, c.value, c.minimum), c.fill);
    }

    // 950 of 1200 reads 0K under 1K; the fill rises from the column's foot
    // in the frame of the game time; a sprite without frames draws no fill.
    SetGlobalSprite(Main::kGaugeColumnSprite, Sprite(16, 46, {0x202020}));
    Gfx::TSprite* gauge = Sprite(6, 46, {0xF00000, 0x00F000}, 2, 0, 0);
    // The clock is chosen so that the second, green frame is due. A gauge stuck on its first frame
    // would draw red and differ from the reference.
    At(100);  // frame (1 + 200 + 100) % 2 = 1
    Clear();
    Main::DrawGauge(Back(), gauge, 200, 100, 1200, 950, -1);
    const std::vector<uint16_t> got = Pixels();
    Clear();
    // The column is 16 wide and starts 5 pixels left of the gauge, so its middle, 195 + 8, is also
    // the middle of the 6 pixel gauge, 200 + 3. Both numbers are centred on that 203.
    Data2::GlobalData->Sprites[Main::kGaugeColumnSprite]->Draw(Back(), 0, 195, 100);
    // The gauge's foot is at 100 + 46 = 146, so a clip starting at 110 leaves the lowest 36 rows
    // visible. The lower edge at 153 lies below the sprite and cuts nothing.
    RECT fill{0, 146 - 36, 800, 153};
    gauge->Draw(Back(), 1, 200, 100, &fill);
    // The maximum stands above the value. Both are cut to whole thousands, not rounded: 1200 gives
    // 1K and 950 gives 0K.
    Gfx::DrawTextCentered(font.get(), Back(), 203, 82 - font->Height() / 2, "1K", 0);
    Gfx::DrawTextCentered(font.get(), Back(), 203, 92 - font->Height() / 2, "0K", 0);
    std::string first;
    EXPECT_EQ(sprites_test::CountDifferences(got, Pixels(), 800, &first), 0) << first;

    sprites.push_back(worldtest::SolidSprite(6, 46, {0x0000F0}, 1, 0, 0, 2));  // animation 2: no drawn frame
    Gfx::TSprite* background = sprites.back().get();
    Clear();
    // A full gauge, 10 of 10, is used on purpose: if the fill were drawn after all, it would cover
    // all 46 rows and the comparison with the null sprite would fail.
    Main::DrawGauge(Back(), background, 200, 100, 10, 10, -1);
    const std::vector<uint16_t> none = Pixels();
    Clear();
    Main::DrawGauge(Back(), nullptr, 200, 100, 10, 10, -1);
    EXPECT_EQ(sprites_test::CountDifferences(none, Pixels(), 800, &first), 0) << first;
}

TEST_F(Cards, SlidesMarksAndTheSpellBookButton) {
    TUnitInfoControl* card = NewCard(0);
    // The start is one card width to the right. Halfway through a slide of 100 ms the card must be
    // at 238 - 238 * 50 / 100 = 119.
    card->SetPosition(238, 0);
    At(1000);
    card->SlideTo(0, 0, 100);
    // Had this call been taken, Y would have left 0 by the check at 1050 and the card would not
    // end at X 0.
    card->SlideTo(50, 50, 100);  // ignored while sliding
    At(1050);
    card->UpdateCard(card);
    EXPECT_EQ(card->X, 119);
    EXPECT_EQ(card->Y, 0);
    At(1100);
    card->UpdateCard(card);
    EXPECT_EQ(card->X, 0);
    EXPECT_FALSE(card->IsSliding());
    // The card is already at the target, so no slide starts, whatever duration is passed.
    card->SlideTo(0, 0, 100);
    EXPECT_FALSE(card->IsSliding());

    TUnit& a = *own->Units[0];
    TUnit& b = *own->Units[1];
    card->SetUnit(&a);
    EXPECT_FALSE(card->SpellBookButton->IsVisible());
    card->Highlighted = card->MarkedToStay = 1;
    // Setting the same unit again keeps both marks, while a different unit drops them. Otherwise
    // the marks of one unit would show on the next one that takes the card.
    card->SetUnit(&a);
    EXPECT_TRUE(card->Highlighted && card->MarkedToStay);
    // The spell is learnt before the unit is set, because the button's visibility is checked right
    // after SetUnit with no update in between.
    LearnSpell(b, GameData::stfFriends);
    card->SetUnit(&b);
    EXPECT_FALSE(card->Highlighted || card->MarkedToStay);
    EXPECT_TRUE(card->SpellBookButton->IsVisible());
    card->SetUnit(nullptr);
    EXPECT_FALSE(card->SpellBookButton->IsVisible());
}

TEST_F(Cards, PortraitsOfADeadAMarkedAndAHighlightedUnit) {
    // Portrait red, dead cover grey stretched, stay mark and frames small.
    Gfx::TSprite* portrait = Sprite(80, 80, {0xC00000});
    SetGlobalSprite(Main::kDeadPortraitSprite, Sprite(10, 10, {0x808080}));
    // The dead cover and the sheet's background, which are drawn stretched in these tests, both
    // get this call; the sprites drawn in their own size do without it.
    Data2::GlobalData->Sprites[Main::kDeadPortraitSprite]->MakeResident(false);
    SetGlobalSprite(Main::kStayMarkSprite, Sprite(8, 8, {0xF0F000}));
    SetGlobalSprite(Main::kPortraitFrameSprite, Sprite(4, 4, {0x00F000}));
    // The owner's frame is found by adding an index to the first frame's number. For a unit of
    // this group the highlighted case expects the one at + 1.
    SetGlobalSprite(Main::kOwnerFrameSprite + 1, Sprite(6, 6, {0x0000F0}));
    TUnit& u = *own->Units[0];
    u.Portrait = portrait;
    TUnitInfoControl* card = NewCard(0);
    card->SetUnit(&u);
    // The window's (100, 100) plus the button's place in the card, (15, 11). The reference below
    // is laid out from these numbers, so a wrong corner stops the test here.
    const RECT r = card->PortraitButton->GetScreenRect();
    ASSERT_EQ(r.left, 115);
    ASSERT_EQ(r.top, 111);
    struct Case {
        const char* name;
        bool dead, marked, highlighted;
    };
    for (const Case& c : {Case{"dead", true, false, false}, Case{"marked", false, true, false},
                          Case{"highlighted", false, false, true}}) {
        SCOPED_TRACE(c.name);
        u.Effective.HITPOINTS = c.dead ? 0 : 5;
        card->MarkedToStay = c.marked;
        card->Highlighted = c.highlighted;
        Clear();
        card->PaintPortrait(Back(), r);
        worldtest::TReference want;
        want.clip = RECT{0, 0, 800, 600};
        auto fill = [&](int x, int y, int w, int h, uint32_t colour) {
            for (int j = 0; j < h; ++j)
                for (int i = 0; i < w; ++i) want.Set(x + i, y + j, uint16_t(ColorTo565(colour)));
        };
        // The fills follow the painting order, and a later one covers an earlier one. All start in
        // the same corner: in the marked case the 4 pixel frame lies on the 8 pixel stay mark, so
        // an L of the mark's colour remains around it.
        fill(115, 111, 80, 80, c.dead ? 0x808080 : 0xC00000);
        if (c.marked) fill(115, 111, 8, 8, 0xF0F000);
        if (c.highlighted) fill(115, 111, 6, 6, 0x0000F0);
        else fill(115, 111, 4, 4, 0x00F000);
        std::string first;
        EXPECT_EQ(sprites_test::CountDifferences(Pixels(), want.screen, 800, &first), 0) << first;
    }
    // The unit belongs to the scenario and the sprite to the test, so the pointer is taken off
    // before the sprite goes.
    u.Portrait = nullptr;
}

// The panel over updates: the own group slides in, another side's turn
// slides it out and empties the cards.
struct Panel : Cards {
    void SetUp() override {
        Cards::SetUp();
        Main::TGame& game = *Main::Game;
        real = new Main::TGroupInfoWindow(Main::WindowSystem);
        // The panel under test takes the place of the game's own, so code that goes through the
        // game's GroupPanel reaches the same object the tests hold.
        gametestReplace(game.GroupPanel, real);
        real->SetScenario(s);
        real->Show();
    }
    // Sets the clock and runs exactly one update. Slides move on in updates alone, so a slide of
    // 100 ms that began at 1000 needs a further step at or after 1100 to reach its end.
    void Step(int32_t ms) {
        At(ms);
        real->Update();
    }
    Main::TGroupInfoWindow* real = nullptr;
};

TEST_F(Panel, SlidesInForTheOwnGroupAndOutOnAnotherSidesTurn) {
    // The first update already fills the cards and counts the panel as in, although it has only
    // begun to slide. The third card has no unit and waits at 238, one card width to the right;
    // the height is 2 * 104 = 208.
    Step(1000);
    EXPECT_TRUE(real->IsIn());
    EXPECT_EQ(real->Card(0)->Unit(), own->Units[0]);
    EXPECT_EQ(real->Card(1)->Unit(), own->Units[1]);
    EXPECT_EQ(real->Card(2)->Unit(), nullptr);
    EXPECT_EQ(real->Card(0)->X, 0);
    EXPECT_EQ(real->Card(2)->X, 238);
    EXPECT_EQ(real->Height, 208);
    Step(1050);
    // Half of the 238 pixels after half of the 100 ms: 800 - 119 = 681.
    EXPECT_EQ(real->X, 800 - 238 * 50 / 100);
    Step(1101);
    EXPECT_EQ(real->X, 562);
    EXPECT_EQ(std::string(real->Card(0)->PortraitButton->Hint), "Select/Unselect unit");
    EXPECT_TRUE(real->Card(0)->HoverFrame);

    // The turn passes to another side while the own group stays selected. The cards are emptied as
    // soon as the slide out begins, not when it ends.
    s->PlayerOnTurn = 2;  // Red
    Step(1200);
    EXPECT_FALSE(real->IsIn());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(real->Card(i)->Unit(), nullptr);
    Step(1301);
    EXPECT_EQ(real->X, 800);
    // The cards end their slides after the panel's update.
    EXPECT_EQ(real->Height, 208);
    // The height follows one update later than the cards' slides, so this extra step is needed
    // before it can be 0.
    Step(1302);
    EXPECT_EQ(real->Height, 0);
}

TEST_F(Panel, AScenarioThatEndsTakesItsUnitsOffTheCards) {
    // The game gives its windows no scenario once one has ended (and then
    // the next one): the cards keep no unit of the one that is gone, which a
    // frame drawn before the panel's next update would read.
    Step(1000);
    // Without a unit on the card first, the null checks below would pass without proving anything.
    ASSERT_EQ(real->Card(0)->Unit(), own->Units[0]);
    real->SetScenario(nullptr);
    // No update runs between SetScenario and these checks: SetScenario itself has to drop the
    // group and empty the cards.
    EXPECT_EQ(real->Group(), nullptr);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(real->Card(i)->Unit(), nullptr) << i;
    real->SetScenario(s);
    Step(1100);
    EXPECT_EQ(real->Card(0)->Unit(), own->Units[0]);
}

TEST_F(Panel, AGroupLosingItsLastCardKeepsTheHeightUntilTheSlideEnds) {
    TGroup* full = As<TGroup>("full");
    GameData::TUnit* extra = own->Units[0];
    (void)extra;
    side().SelectObject(full);
    // A third unit joins from the mate group.
    TGroup* mate = As<TGroup>("mate");
    GameData::TUnit* third = mate->Units[0];
    full->AppendSlot(third);
    ASSERT_EQ(full->GetUnitCount(), 3);
    Step(1000);
    Step(1101);
    // Three cards of 104 each.
    EXPECT_EQ(real->Height, 312);
    // The slot is cleared directly, so the panel has to notice the missing unit by itself in its
    // next update.
    full->Units[2] = nullptr;
    ASSERT_EQ(full->GetUnitCount(), 2);
    // The third card starts its slide out here. Were the height cut to 208 at once, the card would
    // vanish instead of sliding away, so 312 has to hold meanwhile.
    Step(1200);
    EXPECT_TRUE(real->Card(2)->IsSliding());
    EXPECT_EQ(real->Height, 312);
    Step(1250);
    EXPECT_EQ(real->Card(2)->X, 119);
    // The first of the two steps ends the card's slide, and the second finds it ended and lowers
    // the height from 312 to 208.
    Step(1301);
    Step(1302);
    EXPECT_EQ(real->Card(2)->X, 238);
    EXPECT_EQ(real->Height, 208);
    EXPECT_EQ(real->Card(0)->X, 0);
    // The slot in the other group was emptied by hand, so the unit goes back to the slot it was
    // taken from.
    mate->Units[0] = third;
}

TEST_F(Panel, StayMarksPostCommandNineWithTheCardsByteFlipped) {
    Step(1000);
    // A mark is set when its byte is not zero, so 7 counts as set and flips to 0, not to 6.
    own->StayMarks[0] = 0, own->StayMarks[1] = 7;
    for (int card = 0; card < 3; ++card) {
        SCOPED_TRACE(card);
        sounds.clear();
        // ToggleUnit posts a command and leaves the group's marks as they are. Each round
        // therefore starts again from 0, 7, 0 and doesn't build on the flip before it.
        real->ToggleUnit(card);
        const GameData::TPlayerCommand c = Posted();
        EXPECT_EQ(c.Kind(), GameData::pckStayMarks);
        uint8_t want[3] = {0, 7, 0};
        want[card] = want[card] == 0 ? 1 : 0;
        // The first card has the lowest byte. Flipping card 0 gives 1, 7, 0, which is 0x000701;
        // card 1 gives 0; card 2 gives 0, 7, 1, which is 0x010700.
        EXPECT_EQ(uint32_t(c.Words[1]), uint32_t(want[0]) | uint32_t(want[1]) << 8 | uint32_t(want[2]) << 16);
        for (int w = 2; w < GameData::TPlayerCommand::kWordCount; ++w) EXPECT_EQ(c.Words[w], 0);
        EXPECT_EQ(sounds, std::vector<int32_t>{Main::kInterfaceClick});
    }
    // The marks show on the cards.
    Step(1010);
    // The posted flips were not carried out, so the group still has 0 and 7, and the update copies
    // those to the cards.
    EXPECT_TRUE(real->Card(1)->MarkedToStay);
    EXPECT_FALSE(real->Card(0)->MarkedToStay);
}

TEST_F(Panel, AForeignGroupShowsWithoutOrders) {
    TGroup* enemy = As<TGroup>("enemy");
    // The unit knows a spell, so a hidden book button can only come from the group being another
    // side's, not from an empty spell book.
    LearnSpell(*enemy->Units[0], GameData::stfFriends);
    side().SelectObject(enemy);
    Step(1000);
    ASSERT_EQ(real->Card(0)->Unit(), enemy->Units[0]);
    EXPECT_EQ(std::string(real->Card(0)->PortraitButton->Hint), "");
    EXPECT_FALSE(real->Card(0)->SpellBookButton->IsVisible());
    EXPECT_FALSE(real->Card(0)->HoverFrame);
    sounds.clear();
    real->ToggleUnit(0);
    real->OpenSpellBook(0);
    // Kind 0 stands for no command: both orders must end before they post anything or play their
    // click.
    EXPECT_EQ(Posted().Kind(), 0);
    EXPECT_TRUE(sounds.empty());
}

}  // namespace

namespace {

// The sheet used here is the game's own window and outlives a single step of a test. A unit set on
// it holds a picture until the sheet is closed or gets another unit, so the tests close it or
// check that the picture went back.
struct Sheet : Cards {
    void SetUp() override {
        Cards::SetUp();
        Data2::GlobalData->HeldFonts[3] = font.get();
        sheet = Main::Game->UnitSheet;
        unit = own->Units[0];
    }
    Main::TUnitDetailWindow* sheet = nullptr;
    TUnit* unit = nullptr;
};

TEST_F(Sheet, AttributeNumbersAreColouredAgainstTheBaseBlock) {
    const uint16_t red = uint16_t(ColorTo565(0xC00000)), blue = uint16_t(ColorTo565(0x0000C0));
    struct Case {
        int16_t current, base;
        uint32_t colour;
    };
    sheet->SetUnit(unit);
    // Below the base is red, above it blue, equal is black. A base of -1 means there is nothing to
    // compare with, so 0 against -1 stays black although it is greater.
    for (const Case& c : {Case{4, 5, red}, Case{6, 5, blue}, Case{5, 5, 0}, Case{0, -1, 0}}) {
        SCOPED_TRACE(std::to_string(c.current) + " against " + std::to_string(c.base));
        GameData::TUnitStats& e = unit->Effective;
        e.ATTACK = c.current, unit->Base.ATTACK = c.base;
        e.ATTACKEVERY = unit->Base.ATTACKEVERY = 0;  // step 0: "cur/max" only
        e.ATTACKBASE = unit->Base.ATTACKBASE = 9;
        Clear();
        // Number 6 is the attack. The return value is the width of the whole text, while the
        // colour applies to the current value alone; the "/9" after it is black.
        const int32_t width = sheet->DrawAttribute(Back(), 6, 100, 100);
        const std::vector<uint16_t> got = Pixels();
        Clear();
        const std::string current = std::to_string(c.current);
        font->DrawText(Back(), 100, 100, current, c.colour);
        font->DrawText(Back(), 100 + font->MaxLineWidth(current), 100, "/9", 0);
        EXPECT_EQ(width, font->MaxLineWidth(current + "/9"));
        std::string first;
        EXPECT_EQ(sprites_test::CountDifferences(got, Pixels(), 800, &first), 0) << first;
    }
}

TEST_F(Sheet, TwelveSpellSlotsTheirTooltipsAndClosingReleasesThePicture) {
    const GameData::TSpellPrototype* spell = GameData::FindSpellPrototype(1);
    ASSERT_NE(spell, nullptr);
    GameData::TAfterEffect effect{};
    effect.Type = 1;
    effect.TurnsLeft = 3;
    // One effect more than the sheet has slots, so the thirteenth must get no icon and no tooltip.
    unit->AfterEffects.assign(13, effect);
    sheet->SetUnit(unit);
    sheet->PanelX = 20, sheet->PanelY = 20;
    const std::string want = std::string(spell->Name) + "\n" + spell->Description;
    // Icons start at (40, 370) in the panel, four to a row, 50 pixels apart. Column 3 of row 2 is
    // slot 2 * 4 + 3 = 11, the last one. The third point is 45 pixels into a cell, past the 40 of
    // its icon.
    EXPECT_EQ(std::string(sheet->HintAt(20 + 40 + 3 * 50 + 5, 20 + 370 + 2 * 50 + 5)), want);  // slot 11
    EXPECT_EQ(std::string(sheet->HintAt(20 + 40 + 5, 20 + 370 + 3 * 50 + 5)), "");             // no slot 12
    EXPECT_EQ(std::string(sheet->HintAt(20 + 40 + 45, 20 + 375)), "");                         // between icons
    // Painting with everything on the sheet stays inside the screen.
    Clear();
    sheet->Paint(Back(), RECT{0, 0, 800, 600});

    // Esc with Shift closes; the picture goes back.
    sheet->Show();
    int32_t key = VK_ESCAPE;
    sheet->OnKeyDown(key, DXWin::ssShift);
    EXPECT_EQ(unit->Picture, nullptr);
    // A window that is still visible passes as long as its closing has been requested, since the
    // removal may come later than the key.
    EXPECT_FALSE(sheet->IsVisible() && !(sheet->Flags & DXWin::wfRequestClose));
    sheet->SetUnit(unit);
    sheet->SetUnit(own->Units[1]);  // the first unit's picture goes back
    EXPECT_EQ(unit->Picture, nullptr);
    // The right mouse button closes the sheet too, and has to give back the second unit's picture
    // just as Esc did with the first.
    sheet->OnMouseDown(DXWin::mbRight, 0, 0, 0);
    EXPECT_EQ(own->Units[1]->Picture, nullptr);
    unit->AfterEffects.clear();
}

}  // namespace

namespace {

// The card's buttons: the book button's looks, the portrait's right click.
TEST_F(Cards, TheBookButtonLooksAndTheRightClickOnThePortrait) {
    Gfx::TSprite* normal = Sprite(10, 10, {0x00C000}, 1, 5, 5);
    Gfx::TSprite* hot = Sprite(12, 12, {0xC0C000}, 1, 6, 6);
    SetGlobalSprite(Main::kSpellBookButtonSprite, normal);
    SetGlobalSprite(Main::kSpellBookButtonHotSprite, hot);
    TUnitInfoControl* card = NewCard(0);
    LearnSpell(*own->Units[0], GameData::stfFriends);
    card->SetUnit(own->Units[0]);
    DXWin::TDXButton* button = card->SpellBookButton;
    const RECT r = button->GetScreenRect();
    const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    struct Case {
        const char* name;
        DXWin::TDXControlFlags flags;
        Gfx::TSprite* sprite;
        int shift;
    };
    for (const Case& c : {Case{"normal", 0, normal, 0}, Case{"pressed elsewhere", DXWin::cfPressed, normal, 0},
                          Case{"hot", DXWin::cfHot, hot, 0}, Case{"hot and pressed", DXWin::cfHot | DXWin::cfPressed, hot, 1}}) {
        SCOPED_TRACE(c.name);
        // The flags are written directly, which spares moving a real mouse, and the button's other
        // flags are kept.
        button->Flags = (button->Flags & ~(DXWin::cfHot | DXWin::cfPressed)) | c.flags;
        Clear();
        card->PaintSpellBookButton(Back(), r);
        const std::vector<uint16_t> got = Pixels();
        Clear();
        // The sprite's hot spot goes to the middle of the button, so the 10 and the 12 pixel
        // sprite share a centre. The shift of one pixel down and right needs hot and pressed
        // together; pressed alone looks normal.
        c.sprite->Draw(Back(), 0, cx + c.shift - c.sprite->HotSpotX(), cy + c.shift - c.sprite->HotSpotY());
        std::string first;
        EXPECT_EQ(sprites_test::CountDifferences(got, Pixels(), 800, &first), 0) << first;
    }

    // A right click inside the portrait opens the game's sheet for the unit
    // at the card's sheet position; the left button, a point outside and an
    // empty card open none. (The application quitting ends the sheet's loop
    // at once.)
    Main::TUnitDetailWindow* sheet = Main::Game->UnitSheet;
    card->SetSheetPosition(33, 44);
    app.Quitting = true;
    struct Click {
        const char* name;
        DXWin::TDXMouseButton button;
        int x, y;
        bool empty, opens;
    };
    // The portrait is 80 pixels wide, so 80 is the first column outside and (79, 79) the last
    // point inside. The case that opens comes last because the sheet isn't closed between cases
    // and would still show its unit in the next one.
    for (const Click& c : {Click{"left", DXWin::mbLeft, 10, 10, false, false},
                           Click{"outside", DXWin::mbRight, 80, 10, false, false},
                           Click{"empty card", DXWin::mbRight, 10, 10, true, false},
                           Click{"right inside", DXWin::mbRight, 79, 79, false, true}}) {
        SCOPED_TRACE(c.name);
        card->SetUnit(c.empty ? nullptr : own->Units[0]);
        card->PortraitMouseDown(c.button, 0, c.x, c.y);
        EXPECT_EQ(sheet->Unit(), c.opens ? own->Units[0] : nullptr);
        EXPECT_EQ(sheet->IsVisible(), c.opens);
    }
    app.Quitting = false;
    EXPECT_EQ(sheet->PanelX, 33);
    EXPECT_EQ(sheet->PanelY, 44);
    sheet->CloseSheet();
}

// Flipping the last unmarked unit posts command 9 all the same; its
// execution refuses it with result 6 and the message.
TEST_F(Panel, MarkingTheLastUnmarkedUnitIsRefusedByTheCommand) {
    for (int i = 0; i < s->Players.Count(); ++i) s->GlobalVariables[i] = 1;  // nobody wins meanwhile
    Step(1000);
    // With unit 0 marked, unit 1 is the last one without a mark, and marking it would leave none
    // unmarked.
    own->StayMarks[0] = 1, own->StayMarks[1] = 0;
    real->ToggleUnit(1);
    ASSERT_TRUE(side().HasCommand());
    const std::string message = "At least one must stay in group!";
    auto told = [&] {
        const std::vector<std::string> log = Log();
        return std::find(log.begin(), log.end(), message) != log.end();
    };
    // The command, its follow-up with the result, the message.
    for (int32_t update = 1; update <= 10 && !told(); ++update) UpdateAt(update);
    ASSERT_TRUE(told());
    EXPECT_EQ(side().GetResult(), 6);
    EXPECT_EQ(own->StayMarks[1], 0);
}

// The sheet's rows: a regeneration row moves everything below it down;
// skills with their turns keep the count on a long name; skill tooltips.
TEST_F(Sheet, ARegenerationRowMovesTheRowsBelowIt) {
    sheet->PanelX = 20, sheet->PanelY = 20;
    sheet->SetUnit(unit);
    GameData::TUnitStats& e = unit->Effective;
    // The other two regenerations are set to 0, so the two paintings differ by exactly one row.
    auto paint = [&](int16_t regeneration) {
        e.HPREGENERATE = regeneration;
        e.MANAREGENERATE = e.MORALEREGENERATE = 0;
        Clear();
        sheet->Paint(Back(), RECT{0, 0, 800, 600});
        return Pixels();
    };
    // The order matters: the second painting leaves the regeneration at 2, which DrawAttribute
    // reads further down for the reference row. It is set back to 0 at the end.
    const std::vector<uint16_t> without = paint(0), with = paint(2);
    const int x0 = 20, y0 = 20, first = y0 + 139, rows = 9;
    int moved = 0;
    for (int y = first; y < first + rows * 16; ++y)
        for (int x = x0 + 325; x < x0 + 540; ++x) {
            // Each pixel of the old rows must turn up 16 lines lower, one row's height. The nine
            // rows start at 139, where the action points stand without the extra row.
            const uint16_t a = without[size_t(y) * 800 + size_t(x)], b = with[size_t(y + 16) * 800 + size_t(x)];
            ASSERT_EQ(a, b) << x << "," << y;
            moved += a != sprites_test::kBackground;
        }
    // Two blank areas would be equal as well. Counting the pixels that aren't background proves
    // that there was text to move.
    EXPECT_GT(moved, 100);
    // In their place: "regeneration", indented, with its attribute line.
    Clear();
    font->DrawText(Back(), x0 + 335, first, "regeneration", 0);
    sheet->DrawAttribute(Back(), 1, x0 + 415, first);
    const std::vector<uint16_t> want = Pixels();
    for (int y = first; y < first + 16; ++y)
        for (int x = x0 + 325; x < x0 + 540; ++x)
            ASSERT_EQ(with[size_t(y) * 800 + size_t(x)], want[size_t(y) * 800 + size_t(x)]) << x << "," << y;
    e.HPREGENERATE = 0;
}

TEST_F(Sheet, ALongSkillNameKeepsItsTurnsAndSkillsHaveTooltips) {
    // Prototypes are shared by the whole program, so the name is saved here and written back at
    // the end for the tests that follow.
    auto* skill = const_cast<GameData::TSkillPrototype*>(GameData::FindSkillPrototype(5));
    ASSERT_NE(skill, nullptr);
    const std::string saved = skill->Name;
    const std::string name(60, 'X');
    std::snprintf(skill->Name, sizeof skill->Name, "%s", name.c_str());
    std::snprintf(skill->Description, sizeof skill->Description, "Reads tracks.");
    GameData::MaskSet(unit->Effective.SkillsKnown, 5);
    GameData::TAfterEffect timed{};
    // A skill's effect has the skill's number on top of aetSkillBase, which keeps it apart from
    // spell effects such as type 1. This links the three turns to skill 5, set as known above.
    timed.Type = GameData::aetSkillBase + 5;
    timed.TurnsLeft = 3;
    unit->AfterEffects.assign(1, timed);
    sheet->PanelX = 20, sheet->PanelY = 20;
    sheet->SetUnit(unit);
    Clear();
    sheet->Paint(Back(), RECT{0, 0, 800, 600});
    const std::vector<uint16_t> got = Pixels();
    // The most X's that fit 250 pixels before "...(3)".
    std::string want = "...(3)";
    while (font->MaxLineWidth(std::string(1, 'X') + want) <= 250) want.insert(0, 1, 'X');
    // Makes sure the name was really too long; otherwise the comparison would say nothing about
    // shortening.
    ASSERT_LT(want.size(), name.size());
    Clear();
    font->DrawText(Back(), 20 + 270, 20 + 370, want, 0);
    const std::vector<uint16_t> reference = Pixels();
    for (int y = 20 + 370; y < 20 + 386; ++y)
        for (int x = 20 + 270; x < 20 + 520; ++x)
            ASSERT_EQ(got[size_t(y) * 800 + size_t(x)], reference[size_t(y) * 800 + size_t(x)]) << x << "," << y;

    // The tooltip over the row's plain name, 14 pixels high; none beside it
    // or below.
    const int nameWidth = font->MaxLineWidth(name);
    struct Case {
        int x, y;
        std::string hint;
    };
    // The row starts at 20 + 270 = 290 and 20 + 370 = 390. The cases take the first and the last
    // point inside, 14 rows down to 403, then the first column and the first row outside.
    for (const Case& c : {Case{290, 390, name + "\nReads tracks."}, Case{290 + nameWidth - 1, 403, name + "\nReads tracks."},
                          Case{290 + nameWidth, 390, ""}, Case{290, 404, ""}}) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        EXPECT_EQ(std::string(sheet->HintAt(c.x, c.y)), c.hint);
    }
    std::snprintf(skill->Name, sizeof skill->Name, "%s", saved.c_str());
    unit->AfterEffects.clear();
    sheet->CloseSheet();
}

}  // namespace

namespace {

// The panel's three cards of layout 0 (a dead, a marked and a highlighted
// unit) drawn whole, against a reference laid out from the card's positions:
// background, gauge labels, name, gauges, figures, portrait and its marks.
TEST_F(Panel, ThreeCardsOfADeadAMarkedAndAHighlightedUnit) {
    TGroup* full = As<TGroup>("full");
    TGroup* mate = As<TGroup>("mate");
    GameData::TUnit* third = mate->Units[0];
    full->AppendSlot(third);
    side().SelectObject(full);
    const uint32_t background = 0x304050, portraitColour = 0xC00000, column = 0x202020;
    SetGlobalSprite(Main::kCardBackgroundSprite, Sprite(238, 114, {background}));
    SetGlobalSprite(Main::kGaugeColumnSprite, Sprite(16, 46, {column}));
    const int gauges[4] = {Main::kHitPointsGaugeSprite, Main::kActionPointsGaugeSprite, Main::kManaGaugeSprite,
                           Main::kExperienceGaugeSprite};
    // Each gauge gets a slightly different colour, so two gauges in each other's place would show
    // up in the comparison.
    for (int g = 0; g < 4; ++g) SetGlobalSprite(gauges[g], Sprite(6, 46, {0x00F000u + uint32_t(g) * 0x10}));
    SetGlobalSprite(Main::kDeadPortraitSprite, Sprite(10, 10, {0x808080}));
    Data2::GlobalData->Sprites[Main::kDeadPortraitSprite]->MakeResident(false);
    SetGlobalSprite(Main::kStayMarkSprite, Sprite(8, 8, {0xF0F000}));
    SetGlobalSprite(Main::kPortraitFrameSprite, Sprite(4, 4, {0x00F0F0}));
    SetGlobalSprite(Main::kOwnerFrameSprite + 1, Sprite(6, 6, {0x0000F0}));
    Gfx::TSprite* portrait = Sprite(80, 80, {portraitColour});
    for (int i = 0; i < 3; ++i) {
        GameData::TUnitStats& e = full->Units[i]->Effective;
        // Unit 0 has no hit points and is the dead one; the others get 31 and 32. The remaining
        // figures also differ from unit to unit where i is added, so mixed-up cards don't match.
        e.HITPOINTS = int16_t(i == 0 ? 0 : 30 + i);
        e.ACTIONPOINTS = int16_t(5 + i), e.MANA = 0, e.MORALE = int16_t(40 + i), e.SIGHT = 4;
        e.ATTACK = 6, e.COUNTERATTACK = 7, e.DEFENCE = 8;
        full->Units[i]->Portrait = portrait;
        full->StayMarks[i] = i == 1;
    }
    Step(1000);
    Step(1101);
    ASSERT_EQ(real->X, 562);
    // Set after the last update and right before painting, so no further update of the panel can
    // change it.
    real->Card(2)->Highlighted = 1;
    Clear();
    real->Paint(Back(), real->GetScreenRect());
    const std::vector<uint16_t> got = Pixels();

    // The reference, card by card (each lies over the foot of the one above).
    worldtest::TReference want;
    want.clip = RECT{0, 0, 800, 600};
    auto fill = [&](int x, int y, int w, int h, uint32_t colour) {
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i) want.Set(x + i, y + j, uint16_t(ColorTo565(colour)));
    };
    // What a drawing call left on a cleared screen goes over the reference.
    auto over = [&](const std::function<void()>& draw) {
        Clear();
        draw();
        const std::vector<uint16_t> drawn = Pixels();
        for (size_t i = 0; i < drawn.size(); ++i)
            if (drawn[i] != sprites_test::kBackground) want.Set(int(i % 800), int(i / 800), drawn[i]);
    };
    const int h = font->Height();
    for (int i = 0; i < 3; ++i) {
        // Cards are 114 high but only 104 apart, so each covers the lowest 10 rows of the one
        // above. The loop must go from top to bottom to get the same overlap.
        const int l = 562, t = 140 + 104 * i, gx = l + 130;
        const GameData::TUnit& u = *full->Units[i];
        const GameData::TUnitStats& e = u.Effective;
        fill(l, t, 238, 114, background);
        over([&] {
            const char* labels[4] = {"HP", "AP", "M", "E"};
            for (int g = 0; g < 4; ++g) Gfx::DrawTextCentered(font.get(), Back(), gx + 4 + 16 * g, t + 97 - h / 2, labels[g], 0);
            font->DrawText(Back(), l + 15, t + 93, "WOLF", 0);
            Main::DrawGauge(Back(), Data2::GlobalData->Sprites[gauges[0]], gx, t + 38, e.HitPointsMax(), e.HITPOINTS, -1);
            Main::DrawGauge(Back(), Data2::GlobalData->Sprites[gauges[1]], gx + 16, t + 38, e.ActionPointsMax(),
                            e.ACTIONPOINTS, -1);
            Main::DrawGauge(Back(), Data2::GlobalData->Sprites[gauges[2]], gx + 32, t + 38, e.ManaMax(), e.MANA, -1);
            // Experience is the one gauge with a real minimum: it runs from the threshold of the
            // current level to that of the next, so it is empty just after a new level. The others
            // pass -1 and start from zero.
            Main::DrawGauge(Back(), Data2::GlobalData->Sprites[gauges[3]], gx + 48, t + 38,
                            e.ExperienceForLevel(e.LEVEL + 1), e.EXPERIENCES, e.ExperienceForLevel(e.LEVEL));
            const int figures[5] = {e.MORALE, e.SIGHT, e.ATTACK, e.COUNTERATTACK, e.DEFENCE};
            const int rows[5] = {10, 29, 49, 68, 87};
            for (int f = 0; f < 5; ++f)
                Gfx::DrawTextCentered(font.get(), Back(), l + 225, t + rows[f], std::to_string(figures[f]), 0);
            Gfx::DrawTextCentered(font.get(), Back(), l + 114, t + 71, std::to_string(e.LEVEL), 0);
        });
        // The portrait button at (15, 11): the dead cover, the stay mark, the
        // owner's frame or the plain one.
        fill(l + 15, t + 11, 80, 80, i == 0 ? 0x808080 : portraitColour);
        if (i == 1) fill(l + 15, t + 11, 8, 8, 0xF0F000);
        if (i == 2) fill(l + 15, t + 11, 6, 6, 0x0000F0);
        else fill(l + 15, t + 11, 4, 4, 0x00F0F0);
    }
    std::string first;
    EXPECT_EQ(sprites_test::CountDifferences(got, want.screen, 800, &first), 0) << first;
    // Undoes what the test lent to the scenario: the portraits belong to the test, and the third
    // unit returns to its own group.
    for (int i = 0; i < 3; ++i) full->Units[i]->Portrait = nullptr;
    full->Units[2] = nullptr;
    mate->Units[0] = third;
}

}  // namespace

namespace {

// The whole sheet against a reference laid out from its positions: the
// stretched background, the picture in its frame, the labels and values, an
// active spell's icon with its turns and a skill row.
TEST_F(Sheet, TheWholeSheetAgainstItsLayout) {
    const uint32_t background = 0x605040;
    SetGlobalSprite(Main::kSheetBackgroundSprite, Sprite(10, 10, {background}));
    Data2::GlobalData->Sprites[Main::kSheetBackgroundSprite]->MakeResident(false);
    SetGlobalSprite(Main::kSheetPictureFrameSprite, Sprite(4, 4, {0x00F0F0}, 1, 2, 2));
    GameData::TUnitStats& e = unit->Effective;
    e.HPREGENERATE = e.MANAREGENERATE = e.MORALEREGENERATE = 0;
    // All skills are cleared before one is set, so exactly one skill row appears whatever the unit
    // knew before.
    e.SkillsKnown = 0;
    GameData::MaskSet(e.SkillsKnown, 5);
    GameData::TAfterEffect spell{};
    spell.Type = 1;
    spell.TurnsLeft = 4;
    unit->AfterEffects.assign(1, spell);
    Gfx::TSprite* icon = Data2::GlobalData->SpriteListD.FindLoaded(GameData::FindSpellPrototype(1)->IconSpriteID);
    const int x0 = 20, y0 = 20;
    sheet->PanelX = x0, sheet->PanelY = y0;
    sheet->SetUnit(unit);
    // SetUnit is what gives the unit its picture, and the reference below draws it.
    ASSERT_NE(unit->Picture, nullptr);
    Clear();
    sheet->Paint(Back(), RECT{0, 0, 800, 600});
    const std::vector<uint16_t> got = Pixels();

    worldtest::TReference want;
    want.clip = RECT{0, 0, 800, 600};
    for (int y = y0; y < y0 + 560; ++y)
        for (int x = x0; x < x0 + 540; ++x) want.Set(x, y, uint16_t(ColorTo565(background)));
    // Picture and text are drawn on a cleared screen and laid over the background further down,
    // where untouched pixels are skipped.
    Clear();
    unit->Picture->Draw(Back(), 0, x0 + 75, y0 + 95);
    // The name over the picture, in the held name font.
    ASSERT_NE(Main::GlobalFont(27), nullptr);
    Gfx::DrawTextCentered(Main::GlobalFont(27), Back(), x0 + 270, y0 + 30, std::string(unit->Name), 0);
    auto text = [&](int x, int y, const std::string& s) { font->DrawText(Back(), x, y, s, 0); };
    text(x0 + 325, y0 + 75, "Level:");
    text(x0 + 415, y0 + 75, std::to_string(e.LEVEL));
    text(x0 + 325, y0 + 91, "Experiences:");
    text(x0 + 415, y0 + 91, std::to_string(e.EXPERIENCES) + " (" + std::to_string(e.ExperienceForLevel(e.LEVEL + 1)) + ")");
    struct Row {
        const char* label;
        int attribute, y;
    };
    // The number is the attribute index for DrawAttribute. Morale, at 171, is missing here because
    // its maximum comes from a game rule, so its text is put together separately below.
    for (const Row& r : {Row{"Hit Points:", 0, 123}, Row{"Action Points:", 4, 139}, Row{"Mana:", 2, 155},
                         Row{"Sight:", 9, 203}, Row{"Attack:", 6, 219}, Row{"Counterattack:", 7, 235},
                         Row{"Defense:", 8, 251}}) {
        text(x0 + 325, y0 + r.y, r.label);
        sheet->DrawAttribute(Back(), r.attribute, x0 + 415, y0 + r.y);
    }
    text(x0 + 325, y0 + 171, "Morale:");
    text(x0 + 415, y0 + 171, std::to_string(e.MORALE) + "/" + std::to_string(GameData::GameRule(Data2::MaxMorale)));
    text(x0 + 40, y0 + 350, "Active spells:");
    // Without a loaded icon the slot counts as 40 by 40, so the turn count keeps its place in the
    // lower right corner.
    const int w = icon ? icon->Width() : 40, h = icon ? icon->Height() : 40;
    if (icon) icon->Draw(Back(), 0, x0 + 40, y0 + 370);
    // The count aligns to the icon's corner, clipped to the spells' area.
    const RECT icons{x0 + 40, y0 + 350, x0 + 270, y0 + 535};
    font->DrawText(Back(), x0 + 40 + w - font->MaxLineWidth("(4)"), y0 + 370 + h - font->TextHeight("(4)"), "(4)", 0,
                   &icons);
    text(x0 + 270, y0 + 350, "Skills/artifacts:");
    text(x0 + 270, y0 + 370, GameData::FindSkillPrototype(5)->Name);
    const std::vector<uint16_t> drawn = Pixels();
    for (size_t i = 0; i < drawn.size(); ++i)
        if (drawn[i] != sprites_test::kBackground) want.Set(int(i % 800), int(i / 800), drawn[i]);
    // The frame's hot spot is (2, 2), so it begins two pixels above and left of the picture. It is
    // written after the copy above because it lies on top of the picture.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) want.Set(x0 + 75 - 2 + x, y0 + 95 - 2 + y, uint16_t(ColorTo565(0x00F0F0)));
    std::string first;
    EXPECT_EQ(sprites_test::CountDifferences(got, want.screen, 800, &first), 0) << first;
    unit->AfterEffects.clear();
    sheet->CloseSheet();
}

}  // namespace
