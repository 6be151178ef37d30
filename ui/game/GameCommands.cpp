// The command executor and the turn sequence of the game object, and the
// running of queued conversations that the follow-up command triggers.

#include "engine/DXApp/DXApp.h"
#include "rules/FightContext.h"
#include "rules/MapSpells.h"
#include "ui/frontend/FrontEnd.h"
#include "ui/game/CityWindow.h"
#include "ui/game/Game.h"
#include "ui/game/TalkDialog.h"
#include "world/City.h"
#include "world/Conversation.h"
#include "world/Group.h"
#include "world/Location.h"
#include "world/Player.h"
#include "world/Scenario.h"

namespace Main {

std::function<void(TGame& game)> TurnStartHook;

namespace {

using GameData::TCity;
using GameData::TGroup;
using GameData::TPlayer;
using GameData::TPlayerCommand;
using GameData::TScenario;

// The game's step of time between two updates (100 a second).
constexpr int32_t kHeadlessStepMs = 10;
// A page waits at most this many updates (10 s of game time) for the
// animations its conversation started; a longer one (any start delay or
// frame delay a script gives) plays on over the map without holding the
// player on the page.
constexpr int32_t kAnimationWaitUpdates = 1000;
// How often a network game looks for the session's end: soon enough for
// the player, and a long queue (a peer's flood) is not walked every update.
constexpr std::chrono::milliseconds kSessionLookEvery{50};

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

// A command running a nested loop; the depth comes back also when a page's
// markup raises.
struct TNesting {
    explicit TNesting(int32_t& depth) : depth(depth) { ++depth; }
    ~TNesting() { --depth; }
    TNesting(const TNesting&) = delete;
    TNesting& operator=(const TNesting&) = delete;
    int32_t& depth;
};

// A page that shows: text other than none or a bare speaker mark.
bool IsShownPage(const AnsiString& text) { return !text.empty() && text != "<0>" && text != "<1>" && text != "<2>"; }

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
    // The session's loss (or a side's player gone) ends the game whoever is
    // on turn; a remote side's relay would hear of it only in that side's turn.
    if (scenario->LocalNetworkPlayer != 0 && scenario->ConnectionLost.load() == 0) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= NextSessionLook) {
            NextSessionLook = now + kSessionLookEvery;
            if (GameData::TakeGameEnd(*scenario, SessionArrivalsSeen)) scenario->ConnectionLost = 1;
        }
    }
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
        // Nobody here chose to leave: the player is told why the game is over.
        if (MainMenu) MainMenu->ShowConnectionLost();
        return;
    }
    // Between a conversation's pages nothing is taken: an answer that comes
    // early (the other machine showed the next page first) waits in the
    // slot for its page; so it does while an answered page closes.
    if (CommandsHeld || (TalkDialog && TalkDialog->Answered)) return;
    if (CommandDepth == 0 && PendingWinner >= 0) {
        const int32_t winner = PendingWinner;
        PendingWinner = -1;
        EndScenario(winner);
        return;
    }
    const int32_t sideIndex = scenario->PlayerOnTurn;
    TPlayer* side = scenario->GetPlayer(sideIndex);
    if (!side) return;
    // So does a fight decision that comes before this machine's fight has
    // reached the choosing of that round: taken now, it would be lost.
    if (FightWindow && FightWindow->HoldsDecisions() && side->PendingKind() == GameData::pckFightDecision) return;
    uint32_t relayedFrom = 0;
    const TPlayerCommand command = side->TakeCommand(&relayedFrom);
    const int32_t* w = command.Words;
    TPlayer* viewer = scenario->ViewingPlayer;
    // A side may look at any group, but acts only with its own: a command
    // naming another side's group through the selection changes nothing.
    auto ownGroup = [side](TGroup* group) { return group && group->GetPlayer() == side ? group : nullptr; };
    TGroup* selected = ownGroup(side->GetSelectedGroup());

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
                {
                    TNesting nested(CommandDepth);
                    FightWindow->Execute();
                }
                if (LoopAbandoned(*this, scenario)) return;
            } else {
                // Its waits run the game's commands too: a connection lost
                // meanwhile ends the fight, not the scenario under it.
                {
                    TNesting nested(CommandDepth);
                    FightWindow->ResolveUnshownGroupFight(*selected, *target);
                }
                if (LoopAbandoned(*this, scenario)) return;
            }
        }
        if (TPlayer* poster = scenario->GetPlayer(sideIndex)) poster->PostFollowUp(GameData::crDone);
        break;
    }
    case GameData::pckFollowUp: {
        {
            TNesting nested(CommandDepth);
            RunPendingConversations();
        }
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
        TGroup* group = ownGroup(side->GetActiveGroup());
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
                {
                    TNesting nested(CommandDepth);
                    FightWindow->Execute();
                }
                if (LoopAbandoned(*this, scenario)) return;
            } else {
                {
                    TNesting nested(CommandDepth);
                    FightWindow->ResolveUnshownCityFight(*selected, *city, row);
                }
                if (LoopAbandoned(*this, scenario)) return;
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
        // It counts only from the network player of the side choosing now
        // (this machine's own for a decision posted here); any other changes
        // nothing. Without a network game every side is this machine's.
        if (const uint32_t from = relayedFrom != 0 ? relayedFrom : scenario->LocalNetworkPlayer;
            FightWindow && (from == 0 || FightWindow->TakesDecisionFrom(from)))
            FightWindow->ReceiveCommands(GameData::UnpackFightDecision(command));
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
        // An answer the open page cannot take (from a peer) leaves it open.
        if (TalkDialog && TalkDialog->IsValidAnswer(w[1])) TalkDialog->Answer(w[1]);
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
    if (TurnStartHook) TurnStartHook(*this);
}

void TGame::RunPendingConversations() {
    if (!Scenario) return;
    TScenario* scenario = Scenario.get();
    for (;;) {
        if (LoopAbandoned(*this, scenario)) return;
        scenario->UpdateObjectives();
        GameData::TConversation* conversation = scenario->PopConversation();
        if (!conversation) return;
        conversation->ChosenAnswer = 0;
        TPlayer* side = scenario->GetPlayerOnTurn();
        RunConversation(conversation, side ? side->GetActiveGroup() : nullptr);
        if (LoopAbandoned(*this, scenario)) return;
        scenario->CheckDeaths();
    }
}

void TGame::RunConversation(GameData::TConversation* conversation, GameData::TGroup* group) {
    if (!conversation || !Scenario) return;
    TScenario* scenario = Scenario.get();
    const uint32_t id = conversation->ID;
    // After a nested loop the conversation is found again: a page may have
    // removed it, and a loop left by quitting ends the run.
    auto stillHere = [&] {
        return !LoopAbandoned(*this, scenario) && scenario->Conversations.FindById(id) == conversation;
    };
    // A run that stops there: the conversation, when the scenario still
    // holds it, no longer runs.
    auto abandon = [&] {
        if (Scenario.get() == scenario && scenario->Conversations.FindById(id) == conversation)
            conversation->Running = 0;
    };
    conversation->Running = 1;
    conversation->SetGroup(group);
    for (int32_t page = 0; page < conversation->Pages.Count(); ++page) {
        AnsiString text;
        conversation->ExecutePage(page, text);
        // The page, or the updates of the last one's loop, may have removed
        // the group: the conversation looks it up again by its ID.
        const TGroup* talking = conversation->GetGroup();
        const GameData::TUnit* leader = talking ? talking->GetLeader() : nullptr;
        const AnsiString leaderName = leader ? leader->Name : AnsiString();
        TPlayer* side = scenario->GetPlayerOnTurn();
        if (conversation->MapChanged) {
            scenario->RefreshAllSight();
            scenario->RefreshOccupancy();
            if (TGroup* selected = side ? side->GetSelectedGroup() : nullptr)
                scenario->ComputeMoveRange(selected->SquareX(), selected->SquareY(), *selected);
        }
        if (IsShownPage(text)) {
            auto* dialog = new TTalkDialog(WindowSystem);
            // Freed by the window system once it has rolled up.
            dialog->FreeWhenRolledUp = true;
            dialog->SetText(conversation->Face, conversation->OwnerName, leader ? leader->Portrait : nullptr, leaderName,
                            text);
            dialog->DrawingSuppressed = side != scenario->ViewingPlayer;
            dialog->AutoAnswerCountdown = 1;
            DXWin::TAlive alive(dialog);
            TalkDialog = dialog;
            const int32_t result = dialog->ShowPage();
            if (TalkDialog == dialog) TalkDialog = nullptr;
            // Also a page left unanswered goes; one that does not roll up
            // (never shown) goes with the window system's next requests, or
            // at once without a window system.
            if (alive) {
                dialog->Close();
                if (!dialog->WindowSystem) delete dialog;
                else if (!dialog->IsVisible()) dialog->Flags |= DXWin::wfRequestClose;
            }
            if (!stillHere()) return abandon();
            // 1 (dismissed), or a page closed without an answer: none.
            conversation->ChosenAnswer = result >= 2000 ? result - 1999 : 0;
            AnsiString note = text;
            if (text.starts_with("<1>")) note = conversation->OwnerName + ": " + text;
            else if (text.starts_with("<2>")) note = leaderName + ": " + text;
            AddTextToNotes(note, conversation->ChosenAnswer);
        }
        if (!scenario->NoAnimationRunning) {
            WaitForAnimations();
            if (!stillHere()) return abandon();
        }
    }
    conversation->Running = 0;
    if (conversation->DeleteFlag) scenario->Conversations.List.Remove(conversation);
}

void TGame::WaitForAnimations() {
    DXApp::TDXApplication* app = DXApp::Application;
    TScenario* scenario = Scenario.get();
    if (!app || !scenario || scenario->NoAnimationRunning) return;
    bool done = false;
    const DXApp::TAppCallback update = app->OnUpdate;
    struct THold {
        bool& held;
        const bool was;
        ~THold() { held = was; }
    } hold{CommandsHeld, CommandsHeld};
    CommandsHeld = true;
    int32_t updates = 0;
    if (!update) {
        // Without a running application (headless drivers) the game steps
        // here itself, an update of 10 ms a pass, until the animations end.
        while (!LoopAbandoned(*this, scenario) && scenario->NoAnimationRunning == 0 &&
               updates++ < kAnimationWaitUpdates) {
            app->ElapsedTime += kHeadlessStepMs;
            ++app->UpdateCount;
            UpdateFrame();
        }
        return;
    }
    app->RunModalLoop(
        &done,
        [&] {
            if (update) update();
            done = LoopAbandoned(*this, scenario) || scenario->NoAnimationRunning != 0 ||
                   ++updates >= kAnimationWaitUpdates;
        },
        nullptr);
}

void TGame::AddTextToNotes(const AnsiString& text, int32_t answer) {
    static constexpr std::string_view kChoice = "<CHOICE>", kEndChoice = "<ENDCHOICE>";
    AnsiString note;
    // As on the page, the chosen answer and the text after the answers
    // each begin a line of their own.
    auto newParagraph = [&note] {
        while (!note.empty() && note.back() == ' ') note.pop_back();
        if (!note.empty() && note.back() != '\n' && note.back() != '\r') note += '\n';
    };
    bool afterChoice = false;
    std::string_view rest = text;
    int32_t choice = 0;
    while (!rest.empty()) {
        const size_t tag = rest.find('<');
        const std::string_view stretch = rest.substr(0, tag);
        if (afterChoice && stretch.find_first_not_of(' ') != std::string_view::npos) {
            newParagraph();
            afterChoice = false;
        }
        if (!afterChoice) note.append(stretch);
        if (tag == std::string_view::npos) break;
        rest.remove_prefix(tag);
        if (rest.starts_with("<0>") || rest.starts_with("<1>") || rest.starts_with("<2>")) {
            rest.remove_prefix(3);
        } else if (rest.starts_with(kChoice)) {
            rest.remove_prefix(kChoice.size());
            const size_t end = rest.find(kEndChoice);
            if (end == std::string_view::npos) throw Exception("AddTextToNotes: <ENDCHOIE> not found!");
            if (++choice == answer) {
                newParagraph();
                note.append(rest.substr(0, end));
            }
            afterChoice = true;
            rest.remove_prefix(end + kEndChoice.size());
        } else {
            throw Exception("AddTextToNotes: Unknown command!");
        }
    }
    if (Scenario)
        if (TPlayer* side = Scenario->GetPlayerOnTurn()) side->ConversationNotes.Add(note);
}

}  // namespace Main
