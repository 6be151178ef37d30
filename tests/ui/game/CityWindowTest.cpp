// The city screen over a scenario from datakit scenario: a city of side 1
// with two garrison rows (the first full, with a hero), other units, fifteen
// civilians and six merchants; side 1's group of three enters it. The drop
// table and its refusals, double clicks, Esc, the merchant buttons, the
// checks before a purchase with their messages, and the checks a purchase
// or a move passes again where it is executed.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tests/ui/game/CityFixture.h"
#include "ui/game/Buttons.h"
#include "ui/game/CityWindow.h"
#include "ui/game/FaceControl.h"
#include "world/City.h"
#include "world/Group.h"
#include "world/Merchant.h"
#include "world/Player.h"

namespace {

using namespace citytest;

// Runs a gesture table against the screen. `before` bends a freshly opened city, `act` plays mouse
// or key input, and the command left on side 1 is compared word by word. No move is executed here:
// the drop posts a request or posts nothing, and the running of such requests is tested separately
// below.
TEST_F(City, DropsPostTheMovesTheRulesAllow) {
    EXPECT_EQ(window->SelectedUnit(), Unit("hero"));
    struct Case {
        const char* what;
        std::function<void()> before;
        std::function<void()> act;
        // In order: kind, source, unit id, target, garrison row. Sources and targets are 0 for the
        // visiting group, 1 for the garrison and 2 for the other units; the row is -1 when the
        // target is not the garrison. So {14, 0, Id("w2"), 1, 1} asks to move w2 from the group
        // into the second garrison row. The plain Esc case expects kind 13 with zeros instead.
        std::vector<int32_t> words;  // kind 14's five words; empty: nothing posted
    };
    // LayoutGrids moves the garrison grid up when a second row shows: its Y goes from 470 to 340,
    // so Defender(1, 1) lies at y 340 + 130 + 51 = 521. Defender and Other read the grid's
    // position when called, which is why the drags are lambdas that run after `before` and not
    // points worked out in the table.
    auto expand = [&] {
        window->DefendersExpanded = window->OthersExpanded = true;
        window->LayoutGrids();
        window->Refresh();
    };
    // Places in the visiting group do not follow the scenario text: the hero is at place 0, w2 at
    // place 1 and w1 at place 2, as the expected ids show. The ids in the table are worked out
    // once, from the scenario SetUp loaded, and hold for the later cases because every Open builds
    // the same source again. In "a second hero" g1 first leaves the full row 0, so that the row
    // has room and the refusal can come from its hero alone.
    const Case cases[] = {
        {"a full row", {}, [&] { DragTo(Visiting(1), Defender(0, 0)); }, {}},
        {"into the second row", expand, [&] { DragTo(Visiting(1), Defender(1, 1)); }, {14, 0, Id("w2"), 1, 1}},
        {"a second hero", [&] { expand(); city->MoveUnit(1, Id("g1"), 1, 1); },
         [&] { DragTo(Visiting(0), Defender(0, 2)); }, {}},
        {"a hero into a row without one", expand, [&] { DragTo(Visiting(0), Defender(1, 2)); }, {14, 0, Id("hero"), 1, 1}},
        {"low morale", [&] { expand(); Unit("w2")->Effective.MORALE = -100; }, [&] { DragTo(Visiting(1), Defender(1, 1)); }, {}},
        {"a garrison unit to its own row", expand, [&] { DragTo(Defender(1, 0), Defender(1, 1)); }, {}},
        {"a garrison unit to the other row", [&] { expand(); city->MoveUnit(1, Id("g1"), 2, -1); },
         [&] { DragTo(Defender(1, 0), Defender(0, 2)); }, {14, 1, Id("g3"), 1, 0}},
        {"a missing row", [&] { city->SetRowCount(0); window->LayoutGrids(); }, [&] { DragTo(Visiting(1), Defender(0, 0)); }, {}},
        {"to the other units", {}, [&] { DragTo(Visiting(2), Other(0)); }, {14, 0, Id("w1"), 2, -1}},
        {"a garrison unit to the other units", {}, [&] { DragTo(Defender(0, 1), Other(0)); }, {14, 1, Id("g1"), 2, -1}},
        {"a full group", {}, [&] { DragTo(Other(0), Visiting(1)); }, {}},
        {"into the group", [&] { city->MoveUnit(0, Id("w2"), 2, -1); window->LayoutGrids(); },
         [&] { DragTo(Defender(0, 1), Visiting(2)); }, {14, 1, Id("g1"), 0, -1}},
        {"a foreign garrison is not dragged", [&] { city->Owner = 2; }, [&] { DragTo(Defender(0, 1), Visiting(2)); }, {}},
        {"onto a foreign garrison", [&] { expand(); city->Owner = 2; }, [&] { DragTo(Visiting(1), Defender(1, 1)); }, {}},
        {"another side's unit is not dragged", [&] { city->OtherUnits[0]->CityPlayerIndex = 2; },
         [&] { DragTo(Other(0), Visiting(1)); }, {}},
        {"moved 5 pixels", {}, [&] {
             // The pointer goes 5 pixels along both axes, about 7 in a straight line, and the drag
             // is still pending. The threshold therefore applies to each axis by itself and not to
             // the distance. The release happens over the other units, where a started drag would
             // have posted a move.
             const POINT p = Visiting(1);
             Press(p.x, p.y);
             Mouse(WM_MOUSEMOVE, p.x + 5, p.y - 5, MK_LBUTTON);
             EXPECT_TRUE(window->DragPending());
             EXPECT_FALSE(window->Dragging());
             Release(Other(0).x, Other(0).y);
         }, {}},
        {"moved 6 pixels", {}, [&] {
             // Six pixels along one axis are enough to start the drag. The later move to the
             // target and the release there then act as a normal drop.
             const POINT p = Visiting(1);
             Press(p.x, p.y);
             Mouse(WM_MOUSEMOVE, p.x + 6, p.y, MK_LBUTTON);
             EXPECT_TRUE(window->Dragging());
             Mouse(WM_MOUSEMOVE, Other(0).x, Other(0).y, MK_LBUTTON);
             Release(Other(0).x, Other(0).y);
         }, {14, 0, Id("w2"), 2, -1}},
        {"a double click in the group", {}, [&] { DoubleClick(Visiting(2).x, Visiting(2).y); }, {14, 0, Id("w1"), 2, -1}},
        {"a double click on a full group's other unit", {}, [&] { DoubleClick(Other(0).x, Other(0).y); }, {}},
        {"Esc with a drag pending", {}, [&] {
             // Esc during a pending drag gives up the drag and leaves the city open, so no kind 13
             // is posted. The release afterwards must not be taken for a drop or a click that
             // posts something either.
             Press(Visiting(1).x, Visiting(1).y);
             int32_t key = VK_ESCAPE;
             window->OnKeyDown(key, 0);
             Release(Visiting(1).x, Visiting(1).y);
         }, {}},
        {"Esc", {}, [&] {
             int32_t key = VK_ESCAPE;
             window->OnKeyDown(key, 0);
         }, {13, 0, 0, 0, 0}},
    };
    // Open comes first in each round because it loads the scenario anew; otherwise a changed
    // owner, row count or morale would reach the following cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Open(kAllMerchants);
        if (c.before) c.before();
        c.act();
        // Posted takes the command off the side and marks it done, so a second call would report
        // kind 0. The result is kept in a variable for that reason.
        const TPlayerCommand posted = Posted();
        if (c.words.empty()) EXPECT_EQ(posted.Kind(), 0) << posted.Words[1] << " " << posted.Words[3];
        else EXPECT_EQ(Words(posted, 5), c.words);
        // Whatever the outcome, refused drops and Esc included, no drag state may remain, nor the
        // cursor drawing hook that would go on showing a carried face.
        EXPECT_FALSE(window->DragPending() || window->Dragging());
        EXPECT_FALSE(Main::WindowSystem->OnDrawCursor);
    }
    // A double click on an own other unit moves it into a group with room.
    Open(kAllMerchants);
    // The group of three is full, so w2 leaves to make room. The id of the first other unit is
    // read after that move, since w2 has just joined the same list.
    city->MoveUnit(0, Id("w2"), 2, -1);
    window->LayoutGrids();
    const int32_t first = int32_t(city->OtherUnits[0]->ID);
    DoubleClick(Other(0).x, Other(0).y);
    EXPECT_EQ(Words(Posted(), 5), (std::vector<int32_t>{14, 2, first, 0, -1}));
}

// Calls ApplyUnitMove directly, without a drop, to show that the rules hold where a posted move is
// executed. A command may run when the world no longer matches what the screen checked.
TEST_F(City, MovesAreCheckedAgainWhereTheyRun) {
    struct Case {
        const char* what;
        std::function<void()> before;
        int32_t source;
        std::string unit;
        int32_t target, row;
        bool moves;
    };
    // The columns after `before` are source, unit, target, row and whether the move must happen.
    // Source 3 stands for the civilians; that case names no unit and takes the first civilian, who
    // has no label. The garrison has rows 0 and 1, so row 2 is the first one it lacks.
    const Case cases[] = {
        {"into the second row", {}, 0, "w1", 1, 1, true},
        {"into a full row", {}, 0, "w1", 1, 0, false},
        {"a row the garrison lacks", {}, 0, "w1", 1, 2, false},
        {"a hero into a row without one", [&] { city->MoveUnit(1, Id("g3"), 2, -1); }, 1, "g0", 1, 1, true},
        {"a second hero", [&] { city->MoveUnit(1, Id("g1"), 2, -1); }, 0, "hero", 1, 0, false},
        {"out of a foreign garrison", [&] { city->Owner = 2; }, 1, "g1", 2, -1, false},
        {"another side's other unit", [&] { city->OtherUnits[0]->CityPlayerIndex = 2; }, 2, "o1", 1, 1, false},
        {"a civilian is no free hire", {}, 3, "", 0, -1, false},
        {"a unit not in its source", {}, 2, "w1", 1, 1, false},
        {"another side's visiting group", [&] { city->VisitingGroup->Owner = 2; }, 0, "w1", 2, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Open(kAllMerchants);
        if (c.before) c.before();
        const int32_t unitId = c.unit.empty() ? int32_t(city->CivilianUnits[0]->ID) : Id(c.unit);
        // Counted after `before`, so the moves that set up a case are not mistaken for the move
        // under test.
        const int32_t others = city->OtherUnits.Count(), civilians = city->CivilianUnits.Count();
        const int32_t visiting = city->VisitingGroup->GetUnitCount();
        const TUnit* unit = s->FindUnitById(uint32_t(unitId));
        const bool wasDefender = city->IsDefender(unit);
        window->ApplyUnitMove(c.source, unitId, c.target, c.row);
        // The counts catch moves between the lists, but a move from one garrison row to another
        // leaves them all as they were. For g0 going from row 0 to row 1 only the last condition
        // notices the change. It would also be true for a unit that already stood in the target
        // row, so no case may start that way.
        const bool changed = city->OtherUnits.Count() != others || city->CivilianUnits.Count() != civilians ||
                             city->VisitingGroup->GetUnitCount() != visiting || city->IsDefender(unit) != wasDefender ||
                             (c.target == 1 && city->FindDefenderRow(unit) == c.row);
        EXPECT_EQ(changed, c.moves);
    }
    // The selection passes on when the selected unit leaves.
    Open(kAllMerchants);
    // The hero is selected when the group enters. Once he is among the other units the selection
    // must rest on another unit and not become null, since two units are still in the group.
    window->ApplyUnitMove(0, Id("hero"), 2, -1);
    ASSERT_NE(window->SelectedUnit(), nullptr);
    EXPECT_NE(window->SelectedUnit(), Unit("hero"));
}

TEST_F(City, ASideOpeningItsCityWithoutAGroupMovesItsUnitsIntoTheVisitingGroup) {
    // The Keep is Red's in the file (its visiting group Red's too) until a
    // script gives it to Blue, who then opens it with no group.
    std::string source = CitySource(kAllMerchants);
    // Both texts are seven characters long and "owner 1" occurs once in the source, in the city's
    // section, so nothing else is altered. Load is called instead of Open because Open always
    // passes the group "blue" to the window.
    source.replace(source.find("owner 1"), 7, "owner 2");
    Load(source);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(city->VisitingGroup->Owner, 2);
    city->ChangeOwner(1, 1);
    window->Open(*city, nullptr);
    ASSERT_TRUE(window->IsVisible());
    EXPECT_EQ(window->SelectedUnit(), nullptr);
    // The visiting group is empty here, yet its cells must still accept a drop, and the source and
    // target words are the same as when a group has entered.
    DragTo(Defender(0, 1), Visiting(0));
    const TPlayerCommand posted = Posted();
    ASSERT_EQ(Words(posted, 5), (std::vector<int32_t>{14, 1, Id("g1"), 0, -1}));
    // Posted has only taken the command and marked it done, without running it, so its four words
    // after the kind are handed to ApplyUnitMove by hand.
    window->ApplyUnitMove(posted.Words[1], posted.Words[2], posted.Words[3], posted.Words[4]);
    EXPECT_EQ(Unit("g1")->GetGroup(), city->VisitingGroup.get());
    EXPECT_EQ(window->SelectedUnit(), Unit("g1"));  // it entered an empty group
    window->ApplyUnitMove(2, Id("o1"), 0, -1);
    EXPECT_EQ(city->VisitingGroup->GetUnitCount(), 2);
}

// Checks which of the six buttons show and where, then what pressing and entering do.
// PressMerchant posts a request of kind 16 with the slot; SelectMerchant is what opens the page.
TEST_F(City, MerchantButtonsShareTheBand) {
    struct Case {
        std::string merchants;
        std::vector<int> shown;  // merchant slots with a button, in order
    };
    const Case cases[] = {
        {"inn \"A\" off=1\nmage \"B\" off=1\n", {}},
        {"mage \"Tower\" mana=2\n", {1}},
        {kAllMerchants, {0, 1, 2, 3, 4}},
        {"inn \"A\"\nmage \"B\"\nbattle-master \"C\"\nhouse \"D\"\n", {0, 1, 2, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.merchants);
        Open(c.merchants);
        const int n = int(c.shown.size());
        for (int k = 0, i = 0; k < 6; ++k) {
            Main::TMenuButton* b = window->MerchantButtons[k];
            // `k` runs over the slots and `i` over the buttons found so far. With {0, 1, 2, 4}
            // slot 3 is compared with 4 and must be hidden, then slot 4 matches. The test i < n
            // keeps the index inside the list once all expected buttons have been met.
            const bool shown = i < n && c.shown[size_t(i)] == k;
            EXPECT_EQ(b->IsVisible(), shown) << k;
            // Skipping hidden buttons also keeps the division by n below from being reached when
            // no merchant is enabled and n is 0.
            if (!shown) continue;
            // The band starts at x 30, is 740 wide and is split into n equal cells with the button
            // centred in its own. With five buttons a cell is 148 wide, so the third one begins at
            // 30 + 2 * 148 = 326.
            EXPECT_EQ(b->X, 30 + (740 / n) * i + ((740 / n) - b->Width) / 2) << k;
            EXPECT_EQ(b->Y, 86);
            ++i;
        }
    }
    // Without a selected unit the buttons answer with a message; an open page posts nothing.
    Open(kAllMerchants);
    window->PressMerchant(1);
    EXPECT_EQ(Words(Posted(), 2), (std::vector<int32_t>{16, 1}));
    window->SelectMerchant(1);
    EXPECT_EQ(window->Page(), Main::cpMage);
    window->PressMerchant(1);
    EXPECT_EQ(Posted().Kind(), 0);
    window->SelectMerchant(5);  // disabled: not entered
    EXPECT_EQ(window->Page(), Main::cpMage);
    // A house: its button carries its name; entered from a page, the page
    // closes and the house's picture shows over the overview.
    EXPECT_EQ(window->MerchantButtons[4]->Text, "HUT");
    window->SelectMerchant(4);
    EXPECT_EQ(window->Page(), Main::cpOverview);
    EXPECT_TRUE(window->DefendersPage->IsVisible());
    for (DXWin::TDXGroup* page : window->MerchantPages) EXPECT_FALSE(page->IsVisible());
    // The selection passes on when the selected unit leaves, so the whole group has to go before
    // no unit is selected.
    window->ApplyUnitMove(0, Id("hero"), 2, -1);
    window->ApplyUnitMove(0, Id("w1"), 2, -1);
    window->ApplyUnitMove(0, Id("w2"), 2, -1);
    EXPECT_EQ(window->SelectedUnit(), nullptr);
    window->PressMerchant(0);
    EXPECT_EQ(Posted().Kind(), 0);
    EXPECT_EQ(Said().back(), "Unit must be selected to enter");
}

// Presses the buttons of a merchant page and expects either one message, that of the first check
// that fails, or a posted purchase and an empty log. The gold amounts sit right at the limits: 49
// and 50 for the spell, 39 and 40 for the skill, 2 and 3 for the drink.
TEST_F(City, PurchasesAreCheckedInOrderBeforeTheyArePosted) {
    // Each case reads the scenario anew: these follow it.
    GameData::TPlayer* blue = nullptr;
    TUnit* hero = nullptr;
    struct Case {
        const char* what;
        int32_t page;
        std::function<void()> before;
        bool second;  // the second action button, else the first
        std::string message;  // empty: posted
        std::vector<int32_t> words;
    };
    // The expected words are kind 17, transaction, unit id, paying side and item: {17, 2, hero, 1,
    // 1} is spell 1 for the hero, paid by side 1. "spell known, gold short too" breaks two rules
    // at once and so fixes their order, known before gold. The lambdas take `blue` and `hero` by
    // reference; both are null until the loop sets them for the scenario just loaded.
    const Case cases[] = {
        {"hire: gold short", Main::cpInn, [&] { blue->Gold = int32_t(city->CivilianUnits[0]->Effective.HirePrice * city->CivilianUnits[0]->Effective.LEVEL) - 1; },
         true, "Not enough gold to hire unit", {}},
        {"hire: gold enough", Main::cpInn, [&] { blue->Gold = int32_t(city->CivilianUnits[0]->Effective.HirePrice * city->CivilianUnits[0]->Effective.LEVEL); },
         true, "", {17, 0, int32_t(city->CivilianUnits[0]->ID), 1, 0}},
        {"drink: gold short", Main::cpInn, [&] { blue->Gold = 2; }, false, "Not enough gold to buy drink", {}},
        {"drink", Main::cpInn, [&] { blue->Gold = 3; }, false, "", {17, 6, Id("hero"), 1, 0}},
        {"spell known, gold short too", Main::cpMage, [&] { blue->Gold = 0; GameData::MaskSet(hero->Effective.SpellsKnown, 1); },
         true, "Unit already knows this spell", {}},
        {"spell not allowed", Main::cpMage, [&] { hero->Effective.SpellsAllowed = 0; }, true, "Unit can't learn this spell", {}},
        {"spell: gold short", Main::cpMage, [&] { blue->Gold = 49; }, true, "Not enough gold to buy spell", {}},
        {"spell", Main::cpMage, [&] { blue->Gold = 50; }, true, "", {17, 2, Id("hero"), 1, 1}},
        {"skill: gold short", Main::cpBattleMaster, [&] { blue->Gold = 39; GameData::MaskSet(hero->Effective.SkillsAllowed, 5); },
         true, "Not enough gold to train skill", {}},
        {"skill not allowed", Main::cpBattleMaster, [&] { hero->Effective.SkillsAllowed = 0; }, true, "Unit can't learn this skill", {}},
        {"skill", Main::cpBattleMaster, [&] { blue->Gold = 40; GameData::MaskSet(hero->Effective.SkillsAllowed, 5); },
         true, "", {17, 3, Id("hero"), 1, 5}},
        {"healing: gold short", Main::cpHerbalist, [&] { blue->Gold = 0; hero->Effective.HITPOINTS = 1; }, false,
         "Not enough gold to heal wounds", {}},
        {"ability known", Main::cpHerbalist, [&] { GameData::MaskSet(hero->Effective.SkillsKnown, 45); }, true,
         "Unit already has this ability", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Open(kAllMerchants);
        blue = s->Players[1];
        hero = Unit("hero");
        // Everything is allowed, nothing is known and the level is raised, so that a case fails
        // only through what its own `before` changes.
        hero->Effective.SpellsAllowed = ~uint64_t(0);
        hero->Effective.SpellsKnown = hero->Effective.SkillsKnown = 0;
        hero->Effective.SkillsAllowed = ~uint64_t(0);
        hero->Effective.LEVEL = 5;
        window->SelectMerchant(c.page);
        c.before();
        window->SelectMerchant(c.page == 0 ? 1 : 0);  // the page filled again with what changed
        window->SelectMerchant(c.page);
        // Emptied after the page has been entered, so that Said() holds just the lines caused by
        // the button press.
        game().Messages->Clear();
        if (!c.second) {
            EXPECT_TRUE(window->FirstAction->IsEnabled()) << "a selected unit may always ask";
        }
        if (c.second) window->PressSecondAction();
        else window->PressFirstAction();
        const TPlayerCommand posted = Posted();
        if (c.message.empty()) {
            EXPECT_EQ(Words(posted, 5), c.words);
            EXPECT_TRUE(Said().empty());
        } else {
            EXPECT_EQ(posted.Kind(), 0);
            EXPECT_EQ(Said(), std::vector<std::string>{c.message});
        }
    }
}

// "BUY MANA" and "HEAL" with nothing to sell stay pressable and say why,
// before the gold is looked at; nothing is posted.
TEST_F(City, MerchantsWithNothingToSellSayWhy) {
    Open(kAllMerchants);
    // With no gold at all, a message about mana or wounds proves that this check comes before the
    // one for gold.
    s->Players[1]->Gold = 0;
    struct Case {
        const char* unit;
        int32_t page;
        std::function<void(TUnit&)> make;
        std::function<std::string(const TUnit&)> message;
    };
    // Full mana and no mana at all both leave nothing to buy, but need different messages. The
    // second case therefore sets the base and the delta to 0 as well as the current mana. The
    // cases share one loaded city and the same hero, so each sets all the values it depends on.
    const Case cases[] = {
        {"hero", Main::cpMage, [](TUnit& u) { u.Effective.MANABASE = 10; u.Effective.MANA = u.Effective.ManaMax(); },
         [](const TUnit&) { return std::string("Unit's mana is already full"); }},
        {"hero", Main::cpMage, [](TUnit& u) { u.Effective.MANA = u.Effective.MANABASE = u.Effective.MANADELTA = 0; },
         [](const TUnit&) { return std::string("Unit has no mana"); }},
        {"hero", Main::cpHerbalist, [](TUnit& u) { u.Effective.HITPOINTS = u.Effective.HitPointsMax(); },
         [](const TUnit&) { return std::string("Unit has no wounds"); }},
    };
    for (const Case& c : cases) {
        TUnit& unit = *Unit(c.unit);
        c.make(unit);
        SCOPED_TRACE(c.message(unit));
        window->SelectUnit(&unit);
        window->SelectMerchant(c.page);
        EXPECT_EQ(window->PriceDisplay->Text, "0");
        EXPECT_TRUE(window->FirstAction->IsEnabled());
        game().Messages->Clear();
        window->PressFirstAction();
        EXPECT_EQ(Posted().Kind(), 0);
        EXPECT_EQ(Said(), std::vector<std::string>{c.message(unit)});
        // Two cases in a row use the mage. Closing the page lets the second one enter it anew with
        // the changed unit.
        window->ClosePage();
    }
}

// Runs purchases through ApplyTransaction without the page's checks. A refused one must change
// nothing and log nothing, a completed one logs a single line.
TEST_F(City, PurchasesRunOnlyForTheSideOnTurnWithinTheRules) {
    // A short print of what a purchase can change: the gold of both sides, the hero's known spells
    // and the number of civilians. It looks up the scenario on each call, so it stays valid after
    // Open has loaded a new one.
    auto state = [&] {
        return std::to_string(s->Players[1]->Gold) + " " + std::to_string(s->Players[2]->Gold) + " " +
               std::to_string(Unit("hero")->Base.SpellsKnown) + " " + std::to_string(city->CivilianUnits.Count());
    };
    struct Case {
        const char* what;
        int32_t transaction;
        std::string unit;  // "civilian": the first civilian
        int32_t payer, item, gold;
        bool done;
    };
    // Side 2 has 100 gold in the scenario, so "another payer" is not refused for lack of money;
    // side 1 is the one on turn. Items 0 and 65 lie just outside 1 to 64, as many as the 64 bits
    // of the spell masks. The wolf's drink costs 3 of 60 gold, so price is not the reason there
    // either.
    const Case cases[] = {
        {"a spell", 2, "hero", 1, 1, 60, true},
        {"another payer", 2, "hero", 2, 1, 60, false},
        {"gold short", 2, "hero", 1, 1, 49, false},
        {"a unit outside the group", 2, "g1", 1, 1, 60, false},
        {"item 0", 2, "hero", 1, 0, 60, false},
        {"item 65", 2, "hero", 1, 65, 60, false},
        {"a hire", 0, "civilian", 1, 0, 60, true},
        {"a hire of no civilian", 0, "w1", 1, 0, 60, false},
        {"a drink for a wolf", 6, "w1", 1, 0, 60, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Open(kAllMerchants);
        TUnit* hero = Unit("hero");
        hero->Effective.SpellsAllowed = ~uint64_t(0);
        hero->Effective.SpellsKnown = 0;
        hero->Effective.LEVEL = 5;
        s->Players[1]->Gold = c.gold;
        const int32_t unitId = c.unit == "civilian" ? int32_t(city->CivilianUnits[0]->ID) : Id(c.unit);
        const std::string before = state();
        game().Messages->Clear();
        window->ApplyTransaction(c.transaction, unitId, c.payer, c.item);
        EXPECT_EQ(state() != before, c.done) << state();
        EXPECT_EQ(Said().size(), c.done ? 1u : 0u);
        // A hired unit shows: the other units' grid opens at its end.
        if (c.transaction == 0) {
            EXPECT_EQ(window->OthersExpanded, c.done);
            if (c.done) {
                // The rows scrolled past plus the rows in view give the number of the last row
                // shown. The list starts with two units, so a hire makes three: with two rows in
                // view the bar would have to stand at 1.
                int32_t shown = window->OthersGrid->VisibleRows();
                if (window->OthersBar->IsVisible()) shown += window->OthersBar->Position;
                EXPECT_EQ(shown, city->OtherUnits.Count()) << "the newcomer in the last row shown";
            }
        }
    }
}

}  // namespace

namespace {

TEST_F(City, GridsShowTheirRowsAndBars) {
    struct Case {
        const char* what;
        int32_t rows;
        bool expanded;
        int32_t shownRows;
        bool bar;
    };
    // The merchant buttons reach below y 80, where a fourth row would
    // begin: three rows show, and the bar runs beside them from the top one.
    int32_t buttonsBottom = 0;
    for (const Main::TMenuButton* b : window->MerchantButtons)
        if (b->IsEnabled()) buttonsBottom = std::max(buttonsBottom, b->Y + b->Height);
    // The grid ends at y 600 and a row is 130 high, so three rows start at 210 and four at 80. The
    // expectations below hold only while the buttons end between these two values, and the test
    // stops here if they do not.
    ASSERT_GT(buttonsBottom, 80);
    ASSERT_LE(buttonsBottom, 210);
    // These cases work on one city without reloading it, so each sets both the row count and the
    // expansion. A garrison without rows still shows one.
    for (const Case& c : {Case{"collapsed", 2, false, 1, false}, Case{"expanded", 2, true, 2, false},
                          Case{"three rows", 3, true, 3, false}, Case{"four rows", 4, true, 3, true},
                          Case{"five rows", 5, true, 3, true}, Case{"no rows, expanded", 0, true, 1, false}}) {
        SCOPED_TRACE(c.what);
        city->SetRowCount(c.rows);
        window->DefendersExpanded = c.expanded;
        window->LayoutGrids();
        EXPECT_EQ(window->DefendersGrid->VisibleRows(), c.shownRows);
        EXPECT_EQ(window->DefendersGrid->Y, 600 - c.shownRows * 130);
        EXPECT_EQ(window->DefendersBar->IsVisible(), c.bar);
        EXPECT_EQ(window->DefendersBar->Y, 210);
        EXPECT_EQ(window->DefendersBar->Y + window->DefendersBar->Height, 560);
        if (c.bar) {
            // The bar's range is the number of rows out of view: 1 for four rows, 2 for five.
            EXPECT_EQ(window->DefendersBar->Max, c.rows - 3);
        }
    }
    // Without merchant buttons four rows show, the bar from y 88.
    for (Main::TMenuButton* b : window->MerchantButtons) b->Disable();
    // DefendersExpanded is still true from the last case of the table, and the four visible rows
    // depend on that.
    city->SetRowCount(5);
    window->LayoutGrids();
    EXPECT_EQ(window->DefendersGrid->VisibleRows(), 4);
    EXPECT_EQ(window->DefendersGrid->Y, 600 - 4 * 130);
    EXPECT_EQ(window->DefendersBar->Y, 88);
    EXPECT_EQ(window->DefendersBar->Max, 1);
    // Brings back the buttons the loop disabled before the inn is entered.
    window->LayoutMerchantButtons();
    // The inn's hire grid: 15 civilians take a third row and a bar, 14 do not.
    window->SelectMerchant(Main::cpInn);
    // A row holds seven faces: 15 civilians need three rows and 14 fill exactly two. Two rows fit
    // in view, hence a bar range of 1.
    EXPECT_EQ(window->HireGrid->Rows, 3);
    EXPECT_TRUE(window->HireBar->IsVisible());
    EXPECT_EQ(window->HireBar->Max, 1);
    EXPECT_TRUE(window->SecondAction->IsEnabled());
    city->RemoveCivilianUnitAt(0, true, false);
    window->ShowInnPage();
    EXPECT_EQ(window->HireGrid->Rows, 2);
    EXPECT_FALSE(window->HireBar->IsVisible());
    // Seven columns of 104 pixels centred on x 400, which puts the left edge at 36.
    EXPECT_EQ(window->HireGrid->X, 400 - 7 * 104 / 2);
    while (city->CivilianUnits.Count() > 0) city->RemoveCivilianUnitAt(0, true, false);
    window->ShowInnPage();
    EXPECT_FALSE(window->SecondAction->IsEnabled()) << "nobody left to hire";
    window->PressSecondAction();
    EXPECT_EQ(Posted().Kind(), 0);
}

}  // namespace

namespace {

// One save loaded twice, once on the machine of side 1 (on turn) and once on
// a machine that views side 2: the same commands through the command
// executor (the group enters, a unit moves, the mage's page is entered,
// closed where it shows and entered again, a spell and a hire are bought, a
// house is entered, the group leaves) leave the same world.
TEST_F(City, OneSaveRunsTheSameCommandsWhoeverViews) {
    // Loads the file SetUp wrote once more, which gives a world nobody has entered yet. The labels
    // from SetUp's build still name its objects.
    game().LoadScenario("city.scn", 0);
    ASSERT_NE(game().Scenario, nullptr);
    // Saved as the campaign's first mission (a scenario of its own is not saved).
    game().Mission = 1;
    game().Scenario->Standalone = 0;
    s = game().Scenario.get();
    s->PlayerOnTurn = 1;
    TUnit* hero = Unit("hero");
    // Base and Effective get the same values, so the outcome does not hinge on which of them a
    // save keeps or a check reads.
    hero->Base.SpellsAllowed = hero->Effective.SpellsAllowed = ~uint64_t(0);
    hero->Base.LEVEL = hero->Effective.LEVEL = 5;
    hero->Base.SpellsKnown = hero->Effective.SpellsKnown = 0;
    s->Players[1]->Gold = 500;
    game().SaveGame("city.sav", false, false);

    std::vector<uint8_t> saved[2];
    int32_t queued[2] = {}, gold[2] = {};
    for (int viewer : {1, 2}) {
        SCOPED_TRACE(viewer);
        game().LoadGame("city.sav");
        ASSERT_NE(game().Scenario, nullptr);
        // Loading replaces the scenario, so pointers into the former one must not be used again.
        // That is why `s` is fetched here and `city` after the entering command.
        s = game().Scenario.get();
        s->ViewingPlayer = s->Players[viewer];
        GameData::TPlayer& side = *s->Players[1];
        side.SelectedObject = s->FindObjectById(uint32_t(Id("blue")));
        window = game().CityWindow;
        // Each command as the executor runs it; a follow-up it posts (the
        // merchant's conversation) stays queued alike on both machines.
        auto run = [&](std::vector<int32_t> words) {
            TPlayerCommand command(words[0]);
            for (size_t i = 1; i < words.size(); ++i) command.Words[i] = words[i];
            side.PostCommand(false, command);
            game().ProcessPlayerCommand();
            // A follow-up left in the side's slot is taken out so that the next command can be
            // posted; any other kind left there is an error.
            if (side.HasCommand()) {
                EXPECT_EQ(side.TakeCommand().Kind(), GameData::pckFollowUp);
            }
        };
        run({GameData::pckEnterCity, Id("keep")});
        city = dynamic_cast<TCity*>(s->FindObjectById(uint32_t(Id("keep"))));
        ASSERT_NE(city, nullptr);
        ASSERT_EQ(window->IsVisible(), viewer == 1);
        run({GameData::pckMoveCityUnit, GameData::ccVisitingGroup, Id("w1"), GameData::ccGarrison, 1});
        run({GameData::pckEnterMerchant, Main::cpMage});
        if (viewer == 1) window->ClosePage();  // closing is local
        // Side 1's machine has closed the page and enters it again, while on the other no page was
        // closed. The conversation must still be queued once, not twice, on both.
        run({GameData::pckEnterMerchant, Main::cpMage});
        run({GameData::pckTransaction, Main::ctSpell, Id("hero"), 1, 1});
        run({GameData::pckTransaction, Main::ctHire, int32_t(city->CivilianUnits[0]->ID), 1, 0});
        run({GameData::pckEnterMerchant, 4});
        run({GameData::pckCloseCity});
        EXPECT_FALSE(window->IsVisible());
        TMemoryStream out;
        s->SaveToStream(out);
        saved[viewer - 1] = out.Bytes();
        queued[viewer - 1] = s->QueuedConversationCount();
        gold[viewer - 1] = s->Players[1]->Gold;
    }
    // Without this, two runs that both refused the purchases would also leave equal worlds. The
    // spell alone costs 50 and would leave exactly 450, so less than that shows that the hire was
    // paid for too.
    EXPECT_LT(gold[0], 500 - 50) << "the spell and the hire were bought";
    EXPECT_EQ(gold[0], gold[1]);
    // Compares the saved worlds byte for byte, so anything the viewing side or an open window left
    // in the scenario's saved state would show up here.
    EXPECT_EQ(saved[0], saved[1]);
    EXPECT_EQ(queued[0], 1) << "the mage's conversation waits on every machine";
    EXPECT_EQ(queued[0], queued[1]);
}

}  // namespace
