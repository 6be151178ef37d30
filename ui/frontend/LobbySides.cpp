// The lobby's last pages: the scenarios that can be hosted, and the sides
// page where every machine loads the game's scenario, each player picks a
// side or stays a spectator and confirms, and the game starts on every
// machine once all are ready and no side is taken twice. Every choice comes
// from another machine's data and is checked before it counts.
#include <algorithm>
#include <cstring>

#include "engine/DXApp/DXApp.h"
#include "engine/Data/Archive.h"
#include "engine/Data/DataObject.h"
#include "engine/Data2/Data2.h"
#include "engine/Gfx/Colors.h"
#include "engine/Gfx/Font.h"
#include "engine/Gfx/GfxSetup.h"
#include "engine/Gfx/Sprite.h"
#include "ui/frontend/FrontEnd.h"
#include "ui/game/Game.h"
#include "ui/game/Themed.h"
#include "world/Player.h"
#include "world/Scenario.h"
#include "world/ScenarioStream.h"

namespace Main {

namespace {

constexpr int32_t kRowFont = 6;
constexpr uint32_t kRowColour = 0xABCDEF;
constexpr uint32_t kSecondLineColour = 0xA0A0A0;
// FillScenarioList offers no scenario with more sides than this, and LobbySides never exceeds the
// scenario's count, so AnySideTakenTwice covers every side that can be picked by looping up to it.
constexpr int32_t kMaxScenarioSides = 4;
constexpr int32_t kPreviewX = 261, kPreviewY = 73, kPreviewWidth = 130, kPreviewHeight = 100;
constexpr int32_t kNamesWidth = 405;

bool Quitting() {
    const DXApp::TDXApplication* app = DXApp::Application;
    return app && app->Quitting;
}

// The length is tested first because size() - 4 would fall below zero for a shorter name. The
// comparison ignores case, so "MAP.SCN" passes too.
bool EndsWithScn(const AnsiString& name) {
    return name.size() >= 4 && LowerCase(name.substr(name.size() - 4)) == ".scn";
}

// A choice record from a player's shared data: exactly 8 bytes, side
// little-endian, then the ready byte.
bool DecodeChoice(const std::vector<uint8_t>& data, int32_t& side, bool& ready) {
    // The size test guards the fixed indices below and turns away a player who has sent no choice
    // yet. The side is only decoded here, and may be negative or far too large; ReadPlayerChoices
    // checks its range.
    if (data.size() != 8) return false;
    uint32_t word = 0;
    for (int i = 0; i < 4; ++i) word |= uint32_t(data[size_t(i)]) << (8 * i);
    side = static_cast<int32_t>(word);
    ready = data[4] != 0;
    return true;
}

// Names joined by ", " after a heading.
AnsiString NameLine(const AnsiString& heading, const std::vector<TLobbyPlayer>& players, int32_t side) {
    AnsiString line = heading;
    bool first = true;
    for (const TLobbyPlayer& player : players) {
        if (player.Side != side) continue;
        if (!first) line += ", ";
        line += player.Name;
        first = false;
    }
    return line;
}

// Gives an empty name while no scenario is loaded or when the side lies outside its player list,
// so the drawing code can call it without checks of its own.
AnsiString ScenarioPlayerName(int32_t side) {
    const GameData::TScenario* scenario = Game ? Game->Scenario.get() : nullptr;
    if (!scenario || side < 0 || side >= scenario->Players.Count()) return "";
    return scenario->Players[side]->Name;
}

}  // namespace

// ---- the scenario list ----------------------------------------------------------------

void TMainMenu::FillScenarioList() {
    // The old records go first, so a missing archive leaves an empty list, and with it a disabled
    // OK button in UpdateScenarioButtons.
    ClearScenarioList();
    const Data::TArchive* archive = Data2::ScenarioArchive;
    if (!archive) return;
    for (int32_t i = 0; i < archive->GetCount(); ++i) {
        const AnsiString name = archive->GetFileName(i);
        if (!EndsWithScn(name)) continue;
        auto info = std::make_unique<TScenarioInfo>();
        try {
            std::unique_ptr<Data::TCryptoStream> stream = archive->Open(name);
            Data::TDataObject id;
            // The data object precedes the thumbnail in the stream. Nothing uses it afterwards,
            // but it has to be read to bring the stream to the thumbnail's start.
            id.LoadFromStream(*stream);
            GameData::TScenarioThumbNail head;
            head.LoadFromStream(*stream);
            info->FileName = name;
            info->Identifier = head.Header.Standalone;
            // The header's Reserved field is what serves as the side count here, both for the
            // filter below and for LobbySides.
            info->Sides = head.Header.Reserved;
            info->Description = head.Description;
            info->Width = head.Header.Width;
            info->Height = head.Header.Height;
            info->Preview = std::make_unique<Gfx::TSprite>();
            info->Preview->CopyFrom(head.Thumbnail);
            info->Preview->MakeResident(false);
        } catch (const std::exception&) {
            // A scenario that cannot be read is passed over by itself, and its partly filled
            // record is freed with info; the rest of the archive is still listed.
            continue;
        }
        // Campaign missions (identifier 0) and side counts the lobby cannot
        // seat are not offered.
        if (info->Identifier == 0 || info->Sides < 1 || info->Sides > kMaxScenarioSides) continue;
        scenarios_.push_back(std::move(info));
    }
}

// Turns an identifier into a row of scenarios_. With duplicates the first in archive order wins;
// -1 means that this machine has no such scenario on offer.
int32_t TMainMenu::FindScenarioInfo(int32_t identifier) const {
    for (size_t i = 0; i < scenarios_.size(); ++i)
        if (scenarios_[i]->Identifier == identifier) return int32_t(i);
    return -1;
}

void TMainMenu::DrawScenarioPreview(IDirectDrawSurface7* surface, int32_t index) {
    if (index < 0 || index >= int32_t(scenarios_.size())) return;
    Gfx::TSprite* preview = scenarios_[size_t(index)]->Preview.get();
    if (!preview || preview->Width() <= 0 || preview->Height() <= 0) return;
    // The smaller of the two ratios keeps the proportions and fits both directions, enlarging
    // small pictures as well. A 260x100 preview gets min(0.5, 1.0) = 0.5 and becomes 130x50; the
    // 50 spare pixels of height are split, so it is drawn from y 98 to 148 across the full width.
    const float s = std::min(float(kPreviewWidth) / float(preview->Width()), float(kPreviewHeight) / float(preview->Height()));
    const int32_t w = int32_t(float(preview->Width()) * s), h = int32_t(float(preview->Height()) * s);
    const int32_t dx = kPreviewWidth - w, dy = kPreviewHeight - h;
    const RECT dest{kPreviewX + dx / 2, kPreviewY + dy / 2, kPreviewX + kPreviewWidth - dx / 2,
                    kPreviewY + kPreviewHeight - dy / 2};
    preview->DrawStretched(surface, 0, dest);
}

// ---- the scenario page ----------------------------------------------------------------

void TMainMenu::ShowScenarioPage() {
    ScenarioList->ItemCount = int32_t(scenarios_.size());
    ScenarioList->TopRow = 0;
    ScenarioList->Selected = 0;
    ScenarioList->UpdateLayout();
    // The controls start disabled and come alive in UpdateScenarioButtons, which leaves OK
    // disabled when there is no scenario to host.
    SetControlsEnabled({ScenarioList, ScenarioOk, ScenarioCancel}, false);
    ShowLobbyPage(mpScenario);
}

void TMainMenu::UpdateScenarioButtons() {
    ScenarioList->Enable();
    ScenarioCancel->Enable();
    ScenarioOk->SetEnabled(!scenarios_.empty());
}

void TMainMenu::PaintScenarioPage(IDirectDrawSurface7* surface, const RECT&) {
    if (PageSprites[6]) PageSprites[6]->Draw(surface, 0, 70, 137);
    if (PageSprites[5]) PageSprites[5]->Draw(surface, 0, 235, 47);
    if (ScenarioList->ItemCount > 0 && ScenarioList->Selected >= 0) DrawScenarioPreview(surface, ScenarioList->Selected);
}

void TMainMenu::DrawScenarioRow(IDirectDrawSurface7* surface, const RECT& row, bool hot, bool selected,
                                int32_t index) {
    Gfx::TFont* font = GlobalFont(kRowFont);
    if (font && index >= 0 && index < int32_t(scenarios_.size())) {
        const TScenarioInfo& info = *scenarios_[size_t(index)];
        // FitWidth works on a copy because the list's record is const here. The 12 pixels are the
        // 6 of margin on either side of the text.
        AnsiString line = info.Description;
        font->FitWidth(line, row.right - row.left - 12);
        font->DrawText(surface, row.left + 6, row.top + 6, line, ColorTo565(kRowColour), &row);
        font->DrawText(surface, row.left + 6, row.top + 40,
                       Format("Sides: %d, Size %dx%d, Version %d.%d", int(info.Sides), int(info.Width),
                              int(info.Height), 1, 0),
                       ColorTo565(kSecondLineColour), &row);
    }
    DrawMenuRowFrame(surface, row, hot, selected);
}

void TMainMenu::ConfirmScenario() {
    const int32_t row = ScenarioList->Selected;
    if (row < 0 || row >= int32_t(scenarios_.size())) return;
    // The session has to exist before a player can be made in it. If either step fails the session
    // is left again, so no half-opened game stays behind, and the error passes on. ShowSidesPage
    // stays outside the try because it cleans up after its own loading failure.
    try {
        CreateSession(row);
        CreateLocalPlayer();
    } catch (const std::exception&) {
        LeaveSession();
        throw;
    }
    ShowSidesPage();
}

void TMainMenu::ScenarioListDblClick(DXWin::TDXMouseButton button, DXWin::TDXShiftState, int32_t, int32_t) {
    if (button == DXWin::mbLeft && ScenarioList->Selected >= 0 && ScenarioOk->IsEnabled()) ConfirmScenario();
}

// ---- the sides page -------------------------------------------------------------------

void TMainMenu::LoadNetworkScenarioJob() {
    const TScenarioInfo* info = Chosen();
    Data::CheckData(info != nullptr && Game != nullptr);
    Game->LoadScenario(info->FileName, 1);
    Game->Scenario->PruneSpellsByLevel();
}

void TMainMenu::ShowSidesPage() {
    if (!Game) return;
    Hide();
    ShowMainPage();
    try {
        Game->RunJob([this] { LoadNetworkScenarioJob(); });
    } catch (const std::exception& e) {
        // When the application is quitting, the menu is neither shown again nor moved to another
        // page.
        if (Quitting()) return;
        // The game is left; its message shows over the network games page.
        const AnsiString message = e.what();
        LeaveNetworkGame();
        Flags &= ~DXWin::wfRequestDeactivate;
        DXWin::TDXWindow::Show();
        throw Exception(message);
    }
    if (Quitting()) return;
    Flags &= ~DXWin::wfRequestDeactivate;
    DXWin::TDXWindow::Show();
    LobbyNet::ClearPlayers();
    // One row more than there are sides, because row 0 is the spectator; from there on the row
    // number is the side number. LobbySides needs the loaded scenario, so this cannot move ahead
    // of the job.
    SideList->ItemCount = LobbySides() + 1;
    SideList->TopRow = 0;
    SideList->Selected = 0;
    SideList->UpdateLayout();
    SetControlsEnabled({SideList, SidesOk, SidesCancel}, false);
    ShowLobbyPage(mpSides);
    // Fills players_ at once, so that the page does not wait for the first system message to show
    // who is there.
    ReadPlayerChoices();
}

int32_t TMainMenu::LobbySides() const {
    const TScenarioInfo* info = Chosen();
    const GameData::TScenario* scenario = Game ? Game->Scenario.get() : nullptr;
    if (!info || !scenario) return 0;
    // Player 0 of the scenario is not a side to pick, hence the - 1. A record that promises 4
    // sides over a scenario with 4 players gives min(4, 3) = 3. Without a chosen or loaded
    // scenario the result is 0, and only spectating is left.
    return std::max(0, std::min(info->Sides, scenario->Players.Count() - 1));
}

// Rebuilds players_ from the session's shared data and then derives allReady_ and sideTakenTwice_
// from it. The two flags decide whether the game starts, so they must be renewed whenever the list
// changes.
void TMainMenu::ReadPlayerChoices() {
    players_.clear();
    const int32_t sides = LobbySides();
    for (const LobbyNet::TPlayer& player : LobbyNet::Players()) {
        TLobbyPlayer entry;
        entry.ID = player.ID;
        entry.Name = player.Name;
        int32_t side = 0;
        bool ready = false;
        // Only the first eight players have a choice; a side this scenario
        // does not have counts as no choice.
        if (int32_t(players_.size()) < kMaxLobbyChoices && DecodeChoice(player.Data, side, ready) && side >= 0 &&
            side <= sides) {
            entry.Side = side;
            entry.Ready = ready;
        }
        players_.push_back(std::move(entry));
    }
    allReady_ = AllPlayersReady();
    sideTakenTwice_ = AnySideTakenTwice();
}

// 0 stands both for a spectator and for a local player not in the list yet.
int32_t TMainMenu::LocalPlayerSide() const {
    for (const TLobbyPlayer& player : players_)
        if (player.ID == localPlayer_) return player.Side;
    return 0;
}

bool TMainMenu::IsLocalPlayerReady() const {
    for (const TLobbyPlayer& player : players_)
        if (player.ID == localPlayer_) return player.Ready;
    return false;
}

// An empty list counts as ready, as std::all_of has it. Spectators must confirm as well, since the
// side plays no part here.
bool TMainMenu::AllPlayersReady() const {
    return std::all_of(players_.begin(), players_.end(), [](const TLobbyPlayer& p) { return p.Ready; });
}

// Lets the host's OK button wait for everyone else, so that the host confirms last.
bool TMainMenu::AllOthersReady() const {
    return std::all_of(players_.begin(), players_.end(),
                       [this](const TLobbyPlayer& p) { return p.ID == localPlayer_ || p.Ready; });
}

bool TMainMenu::IsSideTakenTwice(int32_t side) const {
    return std::count_if(players_.begin(), players_.end(), [side](const TLobbyPlayer& p) { return p.Side == side; }) > 1;
}

bool TMainMenu::AnySideTakenTwice() const {
    // Starts at 1 because any number of players may be spectators. Sides 0, 0, 1, 2 give false,
    // and 0, 0, 2, 2 give true.
    for (int32_t side = 1; side <= kMaxScenarioSides; ++side)
        if (IsSideTakenTwice(side)) return true;
    return false;
}

void TMainMenu::SideListClick() {
    if (!SideList->IsEnabled()) return;
    // A new pick is sent as not ready, so it counts only after ConfirmSide. The selected row is
    // the side number itself.
    SendPlayerChoice(SideList->Selected, false);
    ReadPlayerChoices();
}

void TMainMenu::ConfirmSide() {
    // Confirms the side recorded in players_, not the row selected in the list, so what becomes
    // final is what the page shows beside the player's name.
    SendPlayerChoice(LocalPlayerSide(), true);
    ReadPlayerChoices();
}

void TMainMenu::SideListDblClick(DXWin::TDXMouseButton button, DXWin::TDXShiftState, int32_t, int32_t) {
    if (button == DXWin::mbLeft && SideList->Selected >= 0 && SidesOk->IsEnabled()) ConfirmSide();
}

// True means that the lobby is over and the game must be left; false means that the queue is empty
// or the game can start. The start test is repeated before each Receive because ReadPlayerChoices,
// called in the loop, can change both flags, and later messages must stay queued for the game.
bool TMainMenu::PollLobbyMessages() {
    for (;;) {
        // Once the game can start, what follows belongs to the game.
        if (allReady_ && !sideTakenTwice_) return false;
        uint32_t from = 0;
        std::vector<uint8_t> message;
        if (!LobbyNet::Receive(localPlayer_, from, message)) return false;
        // Choices travel as player data and arrive as system messages, so a message sent by a
        // player has no place in the lobby and ends it.
        if (from != 0) return true;
        if (message.size() < 4) continue;
        uint32_t type = 0;
        std::memcpy(&type, message.data(), 4);
        switch (type) {
        case LobbyNet::DPSYS_SETPLAYERORGROUPDATA:
        case LobbyNet::DPSYS_CREATEPLAYERORGROUP:
        case LobbyNet::DPSYS_DESTROYPLAYERORGROUP: ReadPlayerChoices(); break;
        case LobbyNet::DPSYS_SESSIONLOST:
        // DirectPlay sends this to the machine that takes over as host, which means that the
        // previous host has gone; the lobby does not carry on without it.
        case LobbyNet::DPSYS_HOST: return true;
        default: break;
        }
    }
}

// Messages are handled first, since they renew the flags tested below. Leaving and starting both
// return at once because the page's controls no longer matter then.
void TMainMenu::UpdateSidesPage() {
    if (!LobbyNet::Exists()) return;
    SideList->Enable();
    if (PollLobbyMessages()) {
        LeaveNetworkGame();
        return;
    }
    if (allReady_ && !sideTakenTwice_) {
        StartNetworkGame();
        return;
    }
    const bool ready = IsLocalPlayerReady();
    // A player cannot confirm while any side is taken twice, and a host has to wait for the others
    // too. Once the local player is ready, OK, Cancel and the list are all disabled.
    SidesOk->SetEnabled(!sideTakenTwice_ && (!LobbyNet::IsHost() || AllOthersReady()) && !ready);
    SidesCancel->SetEnabled(!ready);
    SideList->SetEnabled(!ready);
}

void TMainMenu::LeaveNetworkGame() {
    if (Game) Game->FreeScenario();
    LeaveSession();
    players_.clear();
    // Cleared so that the next lobby does not begin with the flags of this one, which could make
    // it look ready to start.
    allReady_ = sideTakenTwice_ = false;
    ShowSessionsPage();
}

void TMainMenu::CloseSessionToNewPlayers() {
    LobbyNet::AddSessionFlags(LobbyNet::DPSESSION_NEWPLAYERSDISABLED | LobbyNet::DPSESSION_JOINDISABLED);
}

void TMainMenu::StartNetworkGame() {
    HideMenu();
    const bool host = LobbyNet::IsHost();
    // Only the host changes the session's description, and does so before the game is set up, so
    // that nobody joins after the list of players has been turned into sides.
    if (host) CloseSessionToNewPlayers();
    TGameParams params;
    params.GameType = LocalPlayerSide() != 0 ? gtNetworkPlayer : gtNetworkSpectator;
    params.LocalNetworkPlayer = localPlayer_;
    // Every machine takes a side's commands only from the network player
    // that plays it: a human side's chooser, for the computer sides the
    // host's player. The host made that player as it opened the session,
    // before anyone could join, so it holds the lowest ID of the list.
    uint32_t hostPlayer = 0;
    for (const TLobbyPlayer& player : players_)
        if (hostPlayer == 0 || player.ID < hostPlayer) hostPlayer = player.ID;
    // Every seat is first given to the host's player, and the loop below then hands the chosen
    // ones to their players. Say the host has ID 5 and side 2, and a guest has ID 9 and side 1. On
    // the host, seat 2 is the local human, seat 1 a remote one and the rest computers; on the
    // guest, seat 1 is local and all others are remote. The NetworkPlayer values are 9 for seat 1
    // and 5 elsewhere on both machines.
    for (int32_t i = 0; i < kMaxGameSides; ++i) {
        params.Players[i].Controller = host ? GameData::pcComputer : GameData::pcRemoteHuman;
        params.Players[i].Name = Format("Computer%d", int(i));
        params.Players[i].NetworkPlayer = hostPlayer;
    }
    for (const TLobbyPlayer& player : players_) {
        // Spectators take no seat. Seat 0 therefore keeps the host's player, which puts the host
        // among the senders even when it only watches.
        if (player.Side <= 0 || player.Side >= kMaxGameSides) continue;
        TPlayerParams& side = params.Players[player.Side];
        side.Controller = player.ID == localPlayer_ ? GameData::pcLocalHuman : GameData::pcRemoteHuman;
        side.Name = player.Name;
        side.NetworkPlayer = player.ID;
    }
    // Only the sides' players send in the game, and only their commands.
    std::vector<uint32_t> senders;
    for (const TPlayerParams& side : params.Players) senders.push_back(side.NetworkPlayer);
    // Set before StartGame, so that the check is in force when the game begins to take messages.
    LobbyNet::CheckGameMessages(senders);
    Game->StartGame(params);
    Game->Activate();
}

void TMainMenu::PaintSidesPage(IDirectDrawSurface7* surface, const RECT&) {
    if (PageSprites[6]) PageSprites[6]->Draw(surface, 0, 70, 137);
    if (PageSprites[5]) PageSprites[5]->Draw(surface, 0, 235, 47);
    DrawScenarioPreview(surface, chosenScenario_);
    Gfx::TFont* font = GlobalFont(kRowFont);
    const int32_t h = SideList->Height;
    Gfx::GfxFillRect(surface, 113, h + 211, 437, 1, ColorTo565(0x303030), nullptr);
    if (!font) return;
    // The names hang below the side list, so all heights start from its own. Text that runs past
    // the clip is cut, and the spectators, drawn last, are the first to lose lines.
    const RECT clip{113, h + 211, 548, h + 6 * font->Height() + 224};
    int32_t y = h + 218;
    for (int32_t side = 1; side <= LobbySides(); ++side) {
        const AnsiString text =
            font->WrapText(kNamesWidth, NameLine(Format("%s: ", ScenarioPlayerName(side).c_str()), players_, side));
        font->DrawText(surface, 125, y, text, ColorTo565(PlayerColors[side]), &clip);
        if (IsSideTakenTwice(side)) font->DrawText(surface, 120, y, "!", ColorTo565(0xFF0000), &clip);
        // Moves on by the height of the wrapped text, so a side with many names pushes the
        // following ones down instead of being drawn over.
        y += font->TextHeight(text);
    }
    const AnsiString spectators = font->WrapText(kNamesWidth, NameLine("Spectators: ", players_, 0));
    font->DrawText(surface, 125, y, spectators, ColorTo565(PlayerColors[0]), &clip);
}

void TMainMenu::DrawSideRow(IDirectDrawSurface7* surface, const RECT& row, bool hot, bool selected, int32_t index) {
    Gfx::TFont* font = GlobalFont(kRowFont);
    // The upper bound is inclusive because the spectator's row comes before the sides: with 3
    // sides the rows are 0 to 3.
    if (font && index >= 0 && index <= LobbySides()) {
        const AnsiString name = index == 0 ? AnsiString("Spectator") : ScenarioPlayerName(index);
        font->DrawText(surface, row.left + 10, row.top + 3, name, ColorTo565(PlayerColors[index]), &row);
    }
    DrawMenuRowFrame(surface, row, hot && SideList->IsEnabled(), selected);
}

}  // namespace Main
