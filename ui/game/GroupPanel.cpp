/*
 * Fills and animates a side panel of three unit cards, and turns clicks on them into stay marks
 * and armed spells. UpdateCards picks the group, assigns units, starts slides, sizes the panel and
 * then moves it by the time passed. Two movements combine: the panel slides between screen x 562
 * and 800, its cards between 0 and 238 inside it. Both use state 1 for in and 2 for out;
 * panelState_ changes as its slide starts, not as it ends.
 */
#include <algorithm>

#include "ui/game/Game.h"
#include "ui/game/GameWindows.h"
#include "ui/game/MapWindow.h"
#include "ui/game/SpellBook.h"
#include "ui/game/UnitCard.h"
#include "world/Commands.h"
#include "world/Group.h"
#include "world/Player.h"
#include "world/Scenario.h"
#include "world/Unit.h"

namespace Main {

// The panel starts just off the right screen edge, its cards parked one card width to the right
// inside it, matching their initial state 2.
TGroupInfoWindow::TGroupInfoWindow(DXWin::TDXWindowSystem* windowSystem) : TOSKWindow(windowSystem, 0) {
    Constructing("TGroupInfoWindow");
    SetPosition(kOutX, 140);
    SetSize(kCardWidth, 3 * kCardPitch);
    for (int32_t i = 0; i < 3; ++i) {
        TUnitInfoControl* card = new TUnitInfoControl(this, this, DXWin::cfEnabled | DXWin::cfVisible, 0);
        cards_[i] = card;
        card->SetPosition(kCardWidth, i * kCardPitch);
        card->SetSheetPosition(20, 20);
        if (Game) card->SpellBookButton->Hint = Game->HotKeys[hkUnitSpellBook + i].Caption("Spellbook");
        card->PortraitButton->OnClick = [this, i](DXWin::TDXControl*) { ToggleUnit(i); };
        card->SpellBookButton->OnClick = [this, i](DXWin::TDXControl*) { OpenSpellBook(i); };
    }
    OnUpdate = DXWin::TNotifyEvent(this, &TGroupInfoWindow::UpdateCards);
}

void TGroupInfoWindow::SetScenario(GameData::TScenario* scenario) {
    // Passing the current scenario again keeps the cards; after a change they stay empty until
    // UpdateCards picks a group.
    if (scenario != scenario_) {
        group_ = nullptr;
        for (TUnitInfoControl* card : cards_) card->SetUnit(nullptr);
    }
    scenario_ = scenario;
}

bool TGroupInfoWindow::TakesOrders() const {
    GameData::TPlayer* onTurn = scenario_ ? scenario_->GetPlayerOnTurn() : nullptr;
    return onTurn && onTurn == scenario_->ViewingPlayer && onTurn->Controller == GameData::pcLocalHuman;
}

// A slide starts from wherever the panel stands now; asking for the present position starts none
// and leaves sliding_ as it was.
void TGroupInfoWindow::SlidePanel(int32_t x, int32_t y) {
    if (X == x && Y == y) return;
    slideStart_ = GameTime();
    slideDuration_ = kCardSlideMs;
    originX_ = X, originY_ = Y;
    targetX_ = x, targetY_ = y;
    sliding_ = 1;
}

void TGroupInfoWindow::SlideIn() {
    if (panelState_ == 1) return;
    SlidePanel(kInX, Y);
    panelState_ = 1;
}

void TGroupInfoWindow::SlideOut() {
    if (panelState_ == 2) return;
    SlidePanel(kOutX, Y);
    panelState_ = 2;
}

void TGroupInfoWindow::UpdateCards(DXWin::TDXControl*) {
    if (!scenario_) return;
    GameData::TPlayer* viewing = scenario_->ViewingPlayer;
    GameData::TPlayer* onTurn = scenario_->GetPlayerOnTurn();
    // Testing viewing first matters: with no viewing player and none on turn the two nulls would
    // compare equal, and onTurn would be dereferenced.
    GameData::TGroup* group = viewing && viewing == onTurn ? onTurn->GetActiveGroup() : nullptr;
    group_ = group;
    const int32_t count = group ? std::clamp(group->GetUnitCount(), 0, 3) : 0;

    if (group) {
        const bool own = group->GetPlayer() == viewing && viewing->Controller == GameData::pcLocalHuman;
        for (int32_t i = 0; i < count; ++i) {
            cards_[i]->HoverFrame = own ? 1 : 0;
            cards_[i]->MarkedToStay = group->StayMarks[i];
        }
    }
    if (!group) {
        // A slide-in under way finishes first; panelState_ stays 1 until then, so a later update
        // starts the slide out.
        if (!sliding_) SlideOut();
        for (int32_t i = 0; i < 3; ++i) {
            TUnitInfoControl* card = cards_[i];
            card->SetUnit(nullptr);
            // A card more than one width from its parked x is put there at once, a nearer one
            // slides: x 0 is exactly 238 away and slides, while -1 or 477 jumps.
            if (std::abs(int64_t(card->X) - kCardWidth) > kCardWidth) card->SetPosition(kCardWidth, i * kCardPitch);
            else card->SlideTo(kCardWidth, i * kCardPitch, kCardSlideMs);
        }
    } else if (panelState_ == 2) {
        // A group that appears while the panel is still sliding out waits until that ends. Its
        // cards then need no slide of their own, because the panel is off screen and carries them
        // in.
        if (!sliding_) {
            for (int32_t i = 0; i < 3; ++i) {
                TUnitInfoControl* card = cards_[i];
                if (i < count) {
                    card->SetUnit(group->Units[i]);
                    card->SetPosition(0, i * kCardPitch);
                    cardStates_[i] = 1;
                } else {
                    card->SetUnit(nullptr);
                    card->SetPosition(kCardWidth, i * kCardPitch);
                    cardStates_[i] = 2;
                }
            }
            SlideIn();
        }
    } else {
        for (int32_t i = 0; i < 3; ++i) {
            TUnitInfoControl* card = cards_[i];
            if (i < count) {
                card->SetUnit(group->Units[i]);
                if (cardStates_[i] == 2) {
                    card->SlideTo(0, i * kCardPitch, kCardSlideMs);
                    cardStates_[i] = 1;
                }
            } else if (card->Unit()) {
                card->SetUnit(nullptr);
                if (cardStates_[i] == 1) {
                    card->SlideTo(kCardWidth, i * kCardPitch, kCardSlideMs);
                    cardStates_[i] = 2;
                } else {
                    card->SetPosition(kCardWidth, i * kCardPitch);
                }
            } else {
                card->SetPosition(kCardWidth, i * kCardPitch);
            }
        }
    }
    if (group) {
        // Orders only for the own group of the local human on turn.
        const bool orders = onTurn->GetRelationToGroup(group) == GameData::prSelf && TakesOrders();
        for (int32_t i = 0; i < count; ++i) {
            TUnitInfoControl* card = cards_[i];
            // While a new group waits for the panel to finish sliding out, the cards hold no units
            // yet and are skipped.
            if (card->Unit() != group->Units[i]) continue;
            card->PortraitButton->Hint = orders ? "Select/Unselect unit" : "";
            card->SpellBookButton->SetVisible(orders && card->Unit() && card->Unit()->HasCastableSpell());
        }
    }

    int32_t lastSliding = 0;
    for (int32_t i = 0; i < 3; ++i)
        if (cards_[i]->IsSliding()) lastSliding = i + 1;
    // The height also covers a card still sliding below the last unit: with one unit and card 1
    // sliding, max(1, 2) * 104 gives 208.
    SetSize(kCardWidth, kCardPitch * std::max(count, lastSliding));

    if (sliding_) {
        const int64_t t = int64_t(GameTime()) - slideStart_;
        if (t > slideDuration_) {
            SetPosition(targetX_, targetY_);
            sliding_ = 0;
        } else {
            // The product comes before the division, since t / slideDuration_ alone would truncate
            // to 0 until the slide's end. Halfway from 800 to 562 the x is 800 - 119 = 681.
            SetPosition(int32_t(originX_ + t * (int64_t(targetX_) - originX_) / slideDuration_),
                        int32_t(originY_ + t * (int64_t(targetY_) - originY_) / slideDuration_));
        }
    }

    const bool busy = scenario_->IsBusy();
    for (TUnitInfoControl* card : cards_) {
        card->PortraitButton->SetEnabled(!busy);
        card->SpellBookButton->SetEnabled(!busy);
    }
}

// The group's marks are not changed here: a command carries all three, and the cards follow when
// UpdateCards next reads changed StayMarks.
void TGroupInfoWindow::ToggleUnit(int32_t card) {
    if (!group_ || !scenario_ || card < 0 || card > 2) return;
    if (Game && Game->MapWindow && Game->MapWindow->HasCityVisitors()) return;
    GameData::TPlayer* player = group_->GetPlayer();
    if (!player || player != scenario_->ViewingPlayer || player->Controller != GameData::pcLocalHuman) return;
    uint8_t marks[3];
    for (int32_t i = 0; i < 3; ++i) marks[i] = group_->StayMarks[i];
    marks[card] = marks[card] == 0 ? 1 : 0;
    GameData::TPlayerCommand command(GameData::pckStayMarks);
    // One byte per unit, the first lowest: marks 1, 0, 0 with card 2 toggled become 1, 0, 1,
    // packed as 1 + 65536 = 65537.
    command.Words[1] = int32_t(uint32_t(marks[0]) | uint32_t(marks[1]) << 8 | uint32_t(marks[2]) << 16);
    player->PostCommand(true, command);
    PlayInterfaceSound(kInterfaceClick);
}

void TGroupInfoWindow::OpenSpellBook(int32_t card) {
    if (!group_ || group_->IsCityVisitor() || card < 0 || card >= group_->GetUnitCount() || card > 2) return;
    GameData::TUnit* unit = group_->Units[card];
    if (!unit || !unit->HasCastableSpell()) return;
    // Only the own group of the local human on turn arms spells, and not
    // while the scenario waits.
    if (!scenario_ || !TakesOrders() || scenario_->GetPlayerOnTurn()->GetRelationToGroup(group_) != GameData::prSelf ||
        scenario_->IsBusy())
        return;
    PlayInterfaceSound(kInterfaceClick);
    auto* book = new TSpellSelectDialog(WindowSystem);
    book->FreeWhenClosed = true;  // the window system frees it after its closing steps
    book->SetUnit(unit, kMapSpellUsage);
    const int32_t result = ShowSpellBook(*book);
    // The book's spell is armed for the unit's card; no choice disarms.
    if (!Game) return;
    // Results up to kSpellBookNoSpell store 0, larger ones their distance above it. Slot 0 is also
    // the first card, so CasterSlot says something only while ArmedSpell is not 0.
    Game->ArmedSpell = result > kSpellBookNoSpell ? result - kSpellBookNoSpell : 0;
    Game->CasterSlot = Game->ArmedSpell ? card : 0;
}

}  // namespace Main
