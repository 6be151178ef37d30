// The fight's spell book: opened by a card's button or the spell-book key for
// a fighter of the choosing side, filled with the unit's fight spells; the
// spell chosen there is given by a click on a valid target, and the cursor
// tells valid targets from others.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/ui/game/FightFixture.h"
#include "ui/game/SpellBook.h"
#include "ui/game/UnitCard.h"

namespace {

using namespace fighttest;

// Spell 65 of the fixture, on the caster's own side only.
struct FightBook : FightFixture {
    void SetUp() override {
        FightFixture::SetUp();
        heal = const_cast<GameData::TSpellPrototype*>(GameData::FindSpellPrototype(65));
        ASSERT_NE(heal, nullptr);
        savedFlags = heal->TargetFlags;
        heal->TargetFlags = 1;
        TwoGroups(2, 2);
        TeachHeal(*a->Units[0]);
        Main::ShowSpellBookHook = [this](Main::TSpellSelectDialog& book) {
            Shown shown{book.Unit(), book.Usage(), book.FreeWhenClosed, book.LifeToken()};
            book.Show();
            for (int32_t key : keys) book.HandleKey(key, 0);
            const int32_t result = book.Done ? book.ModalResult : 1000;
            if (!book.Done) book.Close();
            books.push_back(shown);
            return result;
        };
        fight->StartGroupFight(*a, *d);
        fight->Update();
    }
    void TearDown() override {
        Main::ShowSpellBookHook = nullptr;
        heal->TargetFlags = savedFlags;
        if (fight->Context.Attackers) fight->AbandonWait();
        FightFixture::TearDown();
    }
    Gfx::TSprite* CursorOver(int32_t slot) {
        fight->FightMouseMove(0, fight->SlotScreenX(slot), fight->SlotScreenY(slot));
        return fight->Cursor;
    }
    static Gfx::TSprite* StartupSprite(int32_t index) { return Data2::MainData->Sprites[index]; }

    struct Shown {
        const TUnit* unit;
        int32_t usage;
        bool freed;
        std::weak_ptr<const void> alive;
    };
    GameData::TSpellPrototype* heal = nullptr;
    int16_t savedFlags = 0;
    std::vector<int32_t> keys;
    std::vector<Shown> books;
};

TEST_F(FightBook, TheChosenSpellGoesToAValidTargetClickedAfterIt) {
    ASSERT_NE(StartupSprite(4), nullptr);
    ASSERT_NE(StartupSprite(5), StartupSprite(4));
    // Key 1 selects the caster, the spell-book key opens its book; the
    // book's key 1 chooses the first spell.
    keys = {'1'};
    int32_t key = Main::Game->HotKeys[Main::hkSelectFighter].Key;
    fight->FightKeyDown(key, 0);
    key = Main::Game->HotKeys[Main::hkFighterSpellBook].Key;
    fight->FightKeyDown(key, 0);
    ASSERT_EQ(books.size(), 1u);
    EXPECT_EQ(books[0].unit, a->Units[0]);
    EXPECT_EQ(books[0].usage, Main::kFightSpellUsage);
    EXPECT_TRUE(books[0].freed);
    EXPECT_EQ(fight->SelectedSlot, 0);
    EXPECT_EQ(fight->ChosenSpell, 65);

    // Enemies are no target of it, the caster's own side is.
    EXPECT_EQ(CursorOver(3), StartupSprite(4));
    EXPECT_EQ(CursorOver(1), StartupSprite(5));
    fight->ClickSlot(3);
    EXPECT_EQ(fight->ChosenSpell, 65);
    EXPECT_EQ(fight->Context.Commands[0].Kind, GameData::fckNone);
    fight->FightMouseDown(DXWin::mbLeft, 0, fight->SlotScreenX(1), fight->SlotScreenY(1));
    EXPECT_EQ(fight->ChosenSpell, 0);
    EXPECT_EQ(fight->Context.Commands[0].Kind, GameData::fckSpell);
    EXPECT_EQ(fight->Context.Commands[0].SpellID, 65);
    EXPECT_EQ(fight->Context.Commands[0].Target, 1);
    // With no spell chosen an enemy under the pointer is an attack again.
    EXPECT_EQ(CursorOver(3), StartupSprite(3));

    // The card's button opens the book too; closing it without a choice
    // leaves no spell chosen, and a right click drops a chosen one.
    keys = {};
    fight->Cards[0]->SpellBookButton->Click();
    ASSERT_EQ(books.size(), 2u);
    EXPECT_EQ(fight->ChosenSpell, 0);
    keys = {'1'};
    fight->Cards[0]->SpellBookButton->Click();
    EXPECT_EQ(fight->ChosenSpell, 65);
    fight->FightMouseDown(DXWin::mbRight, 0, 0, 0);
    EXPECT_EQ(fight->ChosenSpell, 0);
    EXPECT_EQ(fight->SelectedSlot, 0);
    // The books free themselves once closed.
    for (int i = 0; i < 400 && !books.back().alive.expired(); ++i) {
        app.ElapsedTime += 10;
        ++app.UpdateCount;
        Main::WindowSystem->Update();
    }
    for (const Shown& b : books) EXPECT_TRUE(b.alive.expired());
}

TEST_F(FightBook, NoBookForTheOtherSideAFallenFighterOrOutsideTheChoice) {
    struct Case {
        const char* name;
        int32_t slot;
        std::function<void()> prepare;
    };
    const Case cases[] = {
        {"a defender while the attackers choose", 3, [] {}},
        {"a fallen attacker", 0, [&] { a->Units[0]->Effective.HITPOINTS = 0; }},
        {"the computer's automatic choice", 0, [&] { fight->Automatic = 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t hp = a->Units[0]->Effective.HITPOINTS;
        c.prepare();
        fight->OpenSpellBook(c.slot);
        EXPECT_TRUE(books.empty());
        EXPECT_EQ(fight->ChosenSpell, 0);
        a->Units[0]->Effective.HITPOINTS = hp;
        fight->Automatic = 0;
    }
}

}  // namespace
