// Changing the selected fighter, through the window's input as the program
// hands it over (mouse and key messages through the game's message handler):
// while a fighter of the choosing side is selected, no way of pointing at
// another one of that side selects it (the slot key, its figure, its card's
// portrait or its card's spell-book button); attackers keep their selection,
// a selected defender takes a guard order instead. Once the selection is
// dropped (right click or BkSpace) each of them selects.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "tests/ui/game/FightFixture.h"
#include "ui/game/Game.h"
#include "ui/game/HotKeys.h"
#include "ui/game/SpellBook.h"
#include "ui/game/UnitCard.h"

namespace {

using namespace fighttest;

struct FightSelection : FightFixture {
    void SetUp() override {
        FightFixture::SetUp();
        Main::ShowSpellBookHook = [this](Main::TSpellSelectDialog& book) {
            books.push_back(book.Unit());
            book.Show();
            book.Close();  // nothing chosen
            return 1000;
        };
    }
    void TearDown() override {
        Main::ShowSpellBookHook = nullptr;
        if (fight->Context.Attackers) fight->AbandonWait();
        FightFixture::TearDown();
    }

    static void Message(UINT message, WPARAM wParam, LPARAM lParam) { Main::HandleKeyMessage(message, wParam, lParam); }
    static LPARAM At(int32_t x, int32_t y) { return LPARAM(uint32_t(x) | uint32_t(y) << 16); }
    void Click(int32_t x, int32_t y, bool right = false) {
        app.MouseX = x, app.MouseY = y;
        Message(WM_MOUSEMOVE, 0, At(x, y));
        Message(right ? WM_RBUTTONDOWN : WM_LBUTTONDOWN, right ? MK_RBUTTON : MK_LBUTTON, At(x, y));
        Message(right ? WM_RBUTTONUP : WM_LBUTTONUP, 0, At(x, y));
    }
    void Click(const RECT& r) { Click((r.left + r.right) / 2, (r.top + r.bottom) / 2); }
    static void Key(int32_t vk) {
        Message(WM_KEYDOWN, WPARAM(vk), 1);
        Message(WM_KEYUP, WPARAM(vk), LPARAM(0xC0000001u));
    }
    // A book shown goes through its closing steps; the fight window is the
    // active one again afterwards.
    void Settle() {
        for (int i = 0; i < 400 && Main::WindowSystem->ActiveWindow != fight; ++i) {
            app.ElapsedTime += 10;
            ++app.UpdateCount;
            Main::WindowSystem->Update();
        }
        ASSERT_EQ(Main::WindowSystem->ActiveWindow, fight);
    }
    static int32_t SlotKey(int32_t slot) { return Main::Game->HotKeys[Main::hkSelectFighter + slot].Key; }

    // The ways of pointing at a fighter.
    struct Pick {
        const char* name;
        bool opensBook;
        std::function<void(FightSelection&, int32_t slot)> point;
    };
    static std::vector<Pick> Picks() {
        return {
            {"slot key", false, [](FightSelection&, int32_t slot) { Key(SlotKey(slot)); }},
            {"figure", false, [](FightSelection& t, int32_t slot) {
                 t.Click(t.fight->SlotScreenX(slot), t.fight->SlotScreenY(slot));
             }},
            {"card's portrait", false, [](FightSelection& t, int32_t slot) {
                 t.Click(t.fight->Cards[slot]->PortraitButton->GetScreenRect());
             }},
            {"card's spell-book button", true, [](FightSelection& t, int32_t slot) {
                 t.Click(t.fight->Cards[slot]->SpellBookButton->GetScreenRect());
             }},
        };
    }
    // The ways of dropping the selection: a right click where no fighter
    // stands, and BkSpace.
    struct Cancel {
        const char* name;
        std::function<void(FightSelection&)> drop;
    };
    static std::vector<Cancel> Cancels() {
        return {{"right click", [](FightSelection& t) { t.Click(400, 300, true); }},
                {"BkSpace", [](FightSelection&) { Key(Main::Game->HotKeys[Main::hkCancelSlot].Key); }}};
    }

    // Both groups of two, the second fighter of each side able to cast, so
    // that its card shows the spell-book button; the fight in the choosing
    // of the attackers, or of the defenders (a local human side too).
    void Start(bool defendersChoose) {
        TwoGroups(2, 2);
        TeachHeal(*a->Units[1]);
        TeachHeal(*d->Units[1]);
        if (defendersChoose) s->Players[1]->Controller = GameData::pcLocalHuman;
        fight->StartGroupFight(*a, *d);
        fight->Show();
        Main::WindowSystem->ProcessRequests();
        fight->Update();
        if (defendersChoose) {
            Accept({Idle(), Idle(), Idle()});
            fight->Update();
            fight->Update();
            ASSERT_EQ(fight->Phase, 1);
        }
        ASSERT_EQ(Main::WindowSystem->ActiveWindow, fight);
        for (int32_t slot : {1, 4})
            ASSERT_TRUE(fight->Cards[slot]->SpellBookButton->IsVisible() == (slot == (defendersChoose ? 4 : 1)));
    }

    std::vector<const TUnit*> books;
};

TEST_F(FightSelection, AnotherAttackerIsSelectedOnlyOnceTheSelectionIsDropped) {
    Start(false);
    for (const Pick& pick : Picks())
        for (const Cancel& cancel : Cancels()) {
            SCOPED_TRACE(std::string(pick.name) + ", then " + cancel.name);
            books.clear();
            Key(SlotKey(0));
            ASSERT_EQ(fight->SelectedSlot, 0);
            pick.point(*this, 1);
            Settle();
            fight->Update();
            EXPECT_EQ(fight->SelectedSlot, 0);
            EXPECT_EQ(fight->StatusText, "Assign command to selected unit");
            EXPECT_TRUE(books.empty());
            for (int32_t slot : {0, 1}) EXPECT_EQ(fight->Context.Commands[slot].Kind, GameData::fckNone);
            cancel.drop(*this);
            EXPECT_EQ(fight->SelectedSlot, -1);
            pick.point(*this, 1);
            Settle();
            EXPECT_EQ(fight->SelectedSlot, 1);
            // Only the button opens the book, of the fighter it selects.
            if (pick.opensBook) EXPECT_EQ(books, std::vector<const TUnit*>{a->Units[1]});
            else EXPECT_TRUE(books.empty());
            cancel.drop(*this);
            ASSERT_EQ(fight->SelectedSlot, -1);
            fight->Update();
        }
}

TEST_F(FightSelection, ASelectedDefenderGuardsAnotherAndIsChangedOnlyOnceTheSelectionIsDropped) {
    Start(true);
    for (const Pick& pick : Picks())
        for (const Cancel& cancel : Cancels()) {
            SCOPED_TRACE(std::string(pick.name) + ", then " + cancel.name);
            books.clear();
            Key(SlotKey(3));
            ASSERT_EQ(fight->SelectedSlot, 3);
            pick.point(*this, 4);
            Settle();
            fight->Update();
            EXPECT_EQ(fight->SelectedSlot, 3);
            EXPECT_TRUE(books.empty());
            // The key, the figure and the card's portrait give the guard
            // order; the spell-book button gives none.
            const GameData::TFightCommand& order = fight->Context.Commands[3];
            if (pick.opensBook) {
                EXPECT_EQ(order.Kind, GameData::fckNone);
            } else {
                EXPECT_EQ(order.Kind, GameData::fckGuard);
                EXPECT_EQ(order.Target, 4);
            }
            EXPECT_EQ(fight->Context.Commands[4].Kind, GameData::fckNone);
            Key(SlotKey(3));  // its own slot again clears its order
            EXPECT_EQ(order.Kind, GameData::fckNone);
            cancel.drop(*this);
            EXPECT_EQ(fight->SelectedSlot, -1);
            pick.point(*this, 4);
            Settle();
            EXPECT_EQ(fight->SelectedSlot, 4);
            if (pick.opensBook) EXPECT_EQ(books, std::vector<const TUnit*>{d->Units[1]});
            else EXPECT_TRUE(books.empty());
            for (int32_t slot : {3, 4}) EXPECT_EQ(fight->Context.Commands[slot].Kind, GameData::fckNone);
            cancel.drop(*this);
            ASSERT_EQ(fight->SelectedSlot, -1);
            fight->Update();
        }
}

}  // namespace
