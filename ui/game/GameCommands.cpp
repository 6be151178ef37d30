// The command executor and the turn sequence of the game object, and the
// running of queued conversations that the follow-up command triggers.
#include "engine/DXApp/DXApp.h"
#include "rules/FightContext.h"
#include "rules/MapSpells.h"
#include "ui/frontend/FrontEnd.h"
#include "ui/game/Game.h"
#include "ui/game/TalkDialog.h"
#include "world/City.h"
#include "world/Conversation.h"
#include "world/Group.h"
#include "world/Location.h"
#include "world/Player.h"
#include "world/Scenario.h"

namespace Main {

namespace {

using GameData::TCity;
using GameData::TGroup;
using GameData::TPlayer;
using GameData::TPlayerCommand;
using GameData::TScenario;

// The object with the ID when it is of that class, else null (also for 0).
template <class T>
T* FindObjectAs(const TScenario& scenario, int32_t id) {
    return dynamic_cast<T*>(scenario.FindObjectById(static_cast<uint32_t>(id)));
}

// A nested loop ended because the application quits or the connection was
// lost, or the scenario went with it: the command that ran it stops there.
bool LoopAbandoned(const TGame& game, const TScenario* scenario) {
    const DXApp::TDXApplication* app = DXApp::Application;
    return game.Scenario.get() != scenario || (app && app->Quitting) || scenario->ConnectionLost.load() != 0;
}

// The first garrison row holding a unit, else 0.
int32_t FirstDefendedRow(const TCity& city) {
    for (int32_t row = 0; row < city.Rows; ++row)
        if (city.GetRowUnitCount(row) > 0) return row;
    return 0;
}

}  // namespace

void TGame::ProcessPlayerCommand() {
    if (!Scenario) return;
    TScenario* scenario = Scenario.get();
    if (scenario->ConnectionLost.load() != 0) {
        if (CommandDepth > 0) {
            // The scenario stays until the outermost command has returned:
            // the open page and a fight's wait end, nothing is executed.
            if (TalkDialog) TalkDialog->Answer(1);
            if (FightWindow) FightWindow->AbandonWait();
            return;
        }
        Deactivate();
        FreeScenario();
        ReturnToMainMenu(0);
        return;
    }
    if (CommandDepth == 0 && PendingWinner >= 0) {
        const int32_t winner = PendingWinner;
        PendingWinner = -1;
        EndScenario(winner);
        return;
    }
    const int32_t sideIndex = scenario->PlayerOnTurn;
    TPlayer* side = scenario->GetPlayer(sideIndex);
    if (!side) return;
    const TPlayerCommand command = side->TakeCommand();
    const int32_t* w = command.Words;
    TPlayer* viewer = scenario->ViewingPlayer;
    TGroup* selected = side->GetSelectedGroup();

    switch (command.Kind()) {
    case GameData::pckEndTurn: {
        ArmedSpell = 0;
        // The side's thread waits for this result before EndTurn joins it.
        side->SetResult(GameData::crDone);
        side->EndTurn();
        const int32_t count = scenario->Players.Count();
        scenario->PlayerOnTurn = static_cast<int16_t>(count > 0 ? (sideIndex + 1) % count : 0);
        if (scenario->PlayerOnTurn == 0) scenario->NewRound();
        StartTurn();
        break;
    }
    case GameData::pckFightGroup: {
        TGroup* target = scenario->FindGroupById(static_cast<uint32_t>(w[1]));
        if (selected && target && target != selected) {
            if (side == viewer || (viewer && target->GetPlayer() == viewer)) {
                FightWindow->StartGroupFight(*selected, *target);
                ++CommandDepth;
                FightWindow->Execute();
                --CommandDepth;
                if (LoopAbandoned(*this, scenario)) return;
            } else {
                FightWindow->ResolveUnshownGroupFight(*selected, *target);
            }
        }
        if (TPlayer* poster = scenario->GetPlayer(sideIndex)) poster->PostFollowUp(GameData::crDone);
        break;
    }
    case GameData::pckFollowUp: {
        ++CommandDepth;
        RunPendingConversations();
        --CommandDepth;
        if (LoopAbandoned(*this, scenario)) return;
        if (scenario->CityScreenOpen && CityWindow) CityWindow->LayoutMerchantButtons();
        int32_t winner = -1;
        const int32_t players = scenario->Players.Count();
        for (int32_t i = 0; i < players && i < GameData::kGlobalVariableCount; ++i)
            if (scenario->GlobalVariables[i] == 0) winner = i;
        if (winner >= 0) {
            // Inside another command's nested loop the scenario must outlive
            // that command: the outermost call ends it.
            if (CommandDepth > 0) PendingWinner = winner;
            else EndScenario(winner);
            return;
        }
        if (AutosavePending) {
            AutoSave();
            AutosavePending = 0;
        }
        if (TPlayer* poster = scenario->GetPlayer(sideIndex)) poster->SetResult(w[1]);
        break;
    }
    case GameData::pckSelect: {
        GameData::TMapObject* object = scenario->FindObjectById(static_cast<uint32_t>(w[1]));
        if (object != side->SelectedObject) {
            // The armed spell's caster slot belongs to the old selection.
            ArmedSpell = 0;
            CasterSlot = 0;
        }
        side->SelectObject(object);
        auto* group = dynamic_cast<TGroup*>(object);
        if (group && MapWindow) {
            if (side == viewer && side->Controller == GameData::pcLocalHuman &&
                MapWindow->IsPointInView(group->X, group->Y)) {
                side->SetResult(GameData::crDone);
            } else if (viewer && viewer->IsObjectVisible(group)) {
                MapWindow->CenterOn(group->X, group->Y, 0, true);
            } else {
                side->SetResult(GameData::crDone);
            }
        } else {
            side->SetResult(GameData::crDone);
        }
        break;
    }
    case GameData::pckMove: {
        TGroup* group = side->GetActiveGroup();
        GameData::TMapObject* target = scenario->FindObjectById(static_cast<uint32_t>(w[6]));
        const bool join = command.Byte(16) != 0, toCity = command.Byte(17) != 0, recompute = command.Byte(28) != 0;
        auto* targetGroup = dynamic_cast<TGroup*>(target);
        auto* location = dynamic_cast<GameData::TLocation*>(target);
        bool done = false;
        if (group) {
            if (join) {
                if (targetGroup && targetGroup != group) {
                    group->MoveToJoin(*targetGroup, w[5], recompute);
                    done = true;
                }
            } else if (w[3] != 0) {
                if (targetGroup && targetGroup != group && (w[3] == 1 || w[3] == 2)) {
                    group->MoveToAttack(*targetGroup, static_cast<uint8_t>(w[3]), recompute, w[5]);
                    done = true;
                }
            } else if (toCity) {
                if (location) {
                    group->MoveToCity(*location, w[5], recompute);
                    done = true;
                }
            } else {
                group->MoveTo(w[1], w[2], recompute, w[5]);
                done = true;
            }
        }
        if (!done) side->SetResult(GameData::crCannotGo);
        break;
    }
    case GameData::pckCastSpell: {
        // Checked alike on every machine; an accepted cast ends with a
        // follow-up once its effect has finished.
        if (!GameData::CastSpell(*scenario, *side, w[1], w[2], w[3], w[4])) side->SetResult(GameData::crCannotGo);
        break;
    }
    case GameData::pckDeploy:
    case GameData::pckPack: {
        TGroup* group = scenario->FindGroupById(static_cast<uint32_t>(w[1]));
        if (!group || group->GetPlayer() != side) {
            side->SetResult(GameData::crDone);
            break;
        }
        if (command.Kind() == GameData::pckDeploy) group->Deploy();
        else group->Pack();
        break;
    }
    case GameData::pckStayMarks: {
        if (!selected) {
            side->PostFollowUp(GameData::crDone);
            break;
        }
        const int32_t units = selected->GetUnitCount();
        bool allMarked = true;
        for (int32_t slot = 0; slot < units && slot < GameData::kGroupSlots; ++slot)
            if (command.Byte(4 + slot) == 0) allMarked = false;
        if (allMarked) {
            side->PostFollowUp(GameData::crMustStay);
            break;
        }
        for (int32_t slot = 0; slot < GameData::kGroupSlots; ++slot) selected->StayMarks[slot] = command.Byte(4 + slot);
        side->PostFollowUp(GameData::crDone);
        break;
    }
    case GameData::pckEnterCity: {
        TCity* city = FindObjectAs<TCity>(*scenario, w[1]);
        if (city && city->Closed != 0) {
            if (selected) {
                scenario->TriggerConversations(sideIndex, GameData::cotLocationEntered, w[1]);
                selected->PayEntryCost(*city);
            }
        } else if (city) {
            if (selected) selected->AnnounceCityVisit(*city);
            if (CityWindow) CityWindow->Open(*city, selected);
            if (MapWindow) MapWindow->StopClickMarker();
            scenario->TriggerConversations(sideIndex, GameData::cotLocationEntered, w[1]);
        }
        side->PostFollowUp(GameData::crDone);
        break;
    }
    case GameData::pckFightCity: {
        TCity* city = FindObjectAs<TCity>(*scenario, w[1]);
        if (city && selected) {
            const int32_t row = FirstDefendedRow(*city);
            if (side == viewer || (viewer && city->GetPlayer() == viewer)) {
                FightWindow->StartCityFight(*selected, *city, row);
                ++CommandDepth;
                FightWindow->Execute();
                --CommandDepth;
                if (LoopAbandoned(*this, scenario)) return;
            } else {
                FightWindow->ResolveUnshownCityFight(*selected, *city, row);
            }
        }
        if (TPlayer* poster = scenario->GetPlayer(sideIndex)) poster->PostFollowUp(GameData::crDone);
        break;
    }
    case GameData::pckEnterBuilding: {
        auto* building = FindObjectAs<GameData::TBuilding>(*scenario, w[1]);
        if (building && selected) {
            scenario->TriggerConversations(sideIndex, GameData::cotLocationEntered, w[1]);
            selected->PayEntryCost(*building);
        }
        side->PostFollowUp(GameData::crDone);
        break;
    }
    case GameData::pckCloseCity:
        if (scenario->CityScreenOpen && CityWindow) CityWindow->Close();
        side->PostFollowUp(GameData::crDone);
        break;
    case GameData::pckMoveCityUnit:
        if (scenario->CityScreenOpen && CityWindow) CityWindow->ApplyUnitMove(w[1], w[2], w[3], w[4]);
        side->SetResult(GameData::crDone);
        break;
    case GameData::pckFightDecision:
        if (FightWindow) FightWindow->ReceiveCommands(GameData::UnpackFightDecision(command));
        break;
    case GameData::pckEnterMerchant:
        if (scenario->CityScreenOpen && CityWindow && w[1] >= 0 && w[1] < GameData::kMerchantSlots)
            CityWindow->SelectMerchant(w[1]);
        side->PostFollowUp(GameData::crDone);
        break;
    case GameData::pckTransaction:
        if (scenario->CityScreenOpen && CityWindow) CityWindow->ApplyTransaction(w[1], w[2], w[3], w[4]);
        side->SetResult(GameData::crDone);
        break;
    case GameData::pckAnswer:
        if (TalkDialog) TalkDialog->Answer(w[1]);
        break;
    default:
        break;
    }
}

void TGame::StartTurn() {
    if (!Scenario) return;
    TScenario& scenario = *Scenario;
    const int32_t sideIndex = scenario.PlayerOnTurn;
    TPlayer* side = scenario.GetPlayer(sideIndex);
    if (!side) return;
    const bool localHuman = side->Controller == GameData::pcLocalHuman;
    if (GameType == gtNetworkSpectator || localHuman) scenario.ViewingPlayer = side;
    if (MapWindow) MapWindow->Invalidate();
    scenario.TriggerConversations(sideIndex, GameData::cotEveryTurn, 0);
    scenario.TriggerConversations(sideIndex, GameData::cotTurn, 0);
    side->BeginTurn();
    TPlayer* viewer = scenario.ViewingPlayer;
    if (TGroup* group = side->GetSelectedGroup(); group && viewer && viewer->IsObjectVisible(group) && MapWindow)
        MapWindow->CenterOn(group->X, group->Y, 40, false);
    if (side == viewer && localHuman)
        AddMessage(Format("Turn number %d started. Player %d is on turn.", static_cast<int>(scenario.Turn),
                          static_cast<int>(sideIndex)));
    if (localHuman) {
        side->PostCommand(true, TPlayerCommand(GameData::pckFollowUp, GameData::crDone));
        if (GameType == gtSinglePlayer) AutosavePending = 1;
    }
}

void TGame::RunPendingConversations() {
    if (!Scenario) return;
    TScenario* scenario = Scenario.get();
    for (;;) {
        if (LoopAbandoned(*this, scenario)) return;
        scenario->UpdateObjectives();
        GameData::TConversation* conversation = scenario->PopConversation();
        if (!conversation) return;
        TPlayer* side = scenario->GetPlayerOnTurn();
        RunConversation(conversation, side ? side->GetActiveGroup() : nullptr);
        if (LoopAbandoned(*this, scenario)) return;
        scenario->CheckDeaths();
    }
}

void TGame::RunConversation(GameData::TConversation* conversation, GameData::TGroup* group) {
    if (!conversation) return;
    conversation->Running = 1;
    conversation->TalkingGroup = group;
    conversation->Running = 0;
}

void TGame::EndScenario(int32_t winner) {
    LastWinner = winner;
    Deactivate();
    FreeScenario();
    ReturnToMainMenu(0);
}

void TGame::FreeScenario() {
    if (!Scenario) return;
    for (TPlayer* player : Scenario->Players) player->StopThread();
    if (MapWindow) MapWindow->SetScenario(nullptr);
    if (SmallMap) SmallMap->SetScenario(nullptr);
    if (ButtonBar) ButtonBar->SetScenario(nullptr);
    if (GroupPanel) GroupPanel->SetScenario(nullptr);
    if (CityWindow) CityWindow->SetScenario(nullptr);
    Scenario.reset();
}

void TGame::ReturnToMainMenu(int32_t page) {
    HideGameWindows();
    if (MainMenu) MainMenu->Show(page);
}

}  // namespace Main
