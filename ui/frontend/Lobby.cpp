// The lobby's first pages: the connection page, the network games page that
// gathers the games of the network back to back on a worker, hosting and
// joining, and the local network player with its choice record.
#include "engine/DXApp/DXApp.h"
#include "engine/Data2/Data2.h"
#include "engine/Gfx/Colors.h"
#include "engine/Gfx/Font.h"
#include "engine/Gfx/Sprite.h"
#include "platform/System.h"
#include "ui/frontend/FrontEnd.h"
#include "ui/game/Game.h"
#include "ui/game/Scrolls.h"
#include "ui/game/Themed.h"

namespace Main {

AnsiString LobbyAddress;
std::function<void(const AnsiString& text)> LobbyMessageHook;

namespace {

// Shared by the four lobby lists, so they begin at the same place on their pages.
constexpr int32_t kListX = 120, kListY = 201, kListItemWidth = 410;
constexpr int32_t kRowFont = 6;
constexpr int32_t kConnectionFont = 8;  // the menu's font 30
constexpr uint32_t kJoinableColour = 0xABCDEF;
constexpr uint32_t kClosedColour = 0x700000;
constexpr const char* kConnectionLostText = "Network connection lost. The game has ended.";
constexpr uint32_t kSecondLineColour = 0xA0A0A0;
// Compared for equality with the version a game announces, and shown as major and minor: 100 reads
// as 1.0.
constexpr uint32_t kProtocolVersion = 100;
// The index is at once the row in ConnectionList and the connection number handed to
// CreateNetwork.
constexpr const char* kConnectionNames[2] = {"TCP/IP connection", "IPX/SPX connection"};

// The page groups' own pictures: sprite 6 under every lobby page, 5 behind
// the preview.
void PaintPagePictures(Gfx::TSprite* const* pictures, IDirectDrawSurface7* surface, bool preview) {
    if (pictures[6]) pictures[6]->Draw(surface, 0, 70, 137);
    if (preview && pictures[5]) pictures[5]->Draw(surface, 0, 235, 47);
}

}  // namespace

// Defined here because the header only declares TSprite, while destroying the preview's unique_ptr
// needs the complete type.
TScenarioInfo::~TScenarioInfo() = default;

void SetControlsEnabled(std::initializer_list<DXWin::TDXControl*> controls, bool enabled) {
    for (DXWin::TDXControl* control : controls) control->SetEnabled(enabled);
}

// The bar is as tall as the visible rows of its list, so both calls must be given the same
// numbers: 6 rows of 44 and 4 rows of 66 both make 264 pixels.
TSpriteScrollBar* TMainMenu::ListBar(DXWin::TDXGroup* group, int32_t rows, int32_t rowHeight) {
    auto* bar = new TSpriteScrollBar(group, true, 26, 52);
    bar->SetSize(15, rows * rowHeight);
    return bar;
}

// A null bar makes a list without scrolling, as the sides list is.
DXWin::TDXListBox* TMainMenu::LobbyList(DXWin::TDXGroup* group, int32_t rows, int32_t rowHeight,
                                        TSpriteScrollBar* bar) {
    auto* list = new DXWin::TDXListBox(group, kListItemWidth, rowHeight, bar);
    list->SetPosition(kListX, kListY);
    list->VisibleRows = rows;
    return list;
}

// Needs the page groups in Pages to exist already. Only controls and handlers are made here; fonts
// and pictures come later through StyleLobbyControls, since they are held only while the menu is
// shown.
void TMainMenu::BuildLobbyPages() {
    DXWin::TDXGroup* connection = Pages[mpConnection];
    connection->OnPaint = DXWin::TPaintEvent(this, &TMainMenu::PaintConnectionPage);
    ConnectionOk = PageButton(connection, 136, "OK", "Confirm connection", &TMainMenu::OpenConnection);
    ConnectionCancel = PageButton(connection, 336, "CANCEL", "Cancel multiplayer", &TMainMenu::ShowMainPage);
    ConnectionList = LobbyList(connection, 6, 44, ListBar(connection, 6, 44));
    ConnectionList->OnDrawItem = DXWin::TDrawItemEvent(this, &TMainMenu::DrawConnectionRow);
    ConnectionList->OnDblClick = DXWin::TMouseEvent(this, &TMainMenu::ConnectionListDblClick);

    DXWin::TDXGroup* games = Pages[mpSessions];
    games->OnPaint = DXWin::TPaintEvent(this, &TMainMenu::PaintSessionsPage);
    CreateButton = PageButton(games, 536, "CREATE", "Create new game", &TMainMenu::CreateClick);
    JoinButton = PageButton(games, 136, "JOIN", "Join to existing game", &TMainMenu::JoinSelectedSession);
    SessionsCancel = PageButton(games, 336, "CANCEL", "Cancel this connection", &TMainMenu::CancelConnection);
    SessionList = LobbyList(games, 4, 66, ListBar(games, 4, 66));
    SessionList->OnDrawItem = DXWin::TDrawItemEvent(this, &TMainMenu::DrawSessionRow);
    SessionList->OnDblClick = DXWin::TMouseEvent(this, &TMainMenu::SessionListDblClick);

    DXWin::TDXGroup* sides = Pages[mpSides];
    sides->OnPaint = DXWin::TPaintEvent(this, &TMainMenu::PaintSidesPage);
    SidesOk = PageButton(sides, 136, "OK", "Confirm selection and wait for start", &TMainMenu::ConfirmSide);
    SidesCancel = PageButton(sides, 336, "CANCEL", "Cancel this game", &TMainMenu::LeaveNetworkGame);
    // This list has no scroll bar, which is why the styling loops below leave it out.
    SideList = LobbyList(sides, 5, 26, nullptr);
    SideList->OnDrawItem = DXWin::TDrawItemEvent(this, &TMainMenu::DrawSideRow);
    SideList->OnClick = DXWin::TNotifyEvent([this](DXWin::TDXControl*) { SideListClick(); });
    SideList->OnDblClick = DXWin::TMouseEvent(this, &TMainMenu::SideListDblClick);

    DXWin::TDXGroup* scenario = Pages[mpScenario];
    scenario->OnPaint = DXWin::TPaintEvent(this, &TMainMenu::PaintScenarioPage);
    ScenarioOk = PageButton(scenario, 136, "OK", "Confirm scenario", &TMainMenu::ConfirmScenario);
    ScenarioCancel = PageButton(scenario, 336, "CANCEL", "Cancel this game", &TMainMenu::ShowSessionsPage);
    ScenarioList = LobbyList(scenario, 4, 66, ListBar(scenario, 4, 66));
    ScenarioList->OnDrawItem = DXWin::TDrawItemEvent(this, &TMainMenu::DrawScenarioRow);
    ScenarioList->OnDblClick = DXWin::TMouseEvent(this, &TMainMenu::ScenarioListDblClick);
    // The layout is computed last because LobbyList sets the position and the row count after
    // construction.
    for (DXWin::TDXListBox* list : {ConnectionList, SessionList, SideList, ScenarioList}) list->UpdateLayout();
}

void TMainMenu::StyleLobbyControls() {
    for (TMenuButton* button : {ConnectionOk, ConnectionCancel, CreateButton, JoinButton, SessionsCancel, SidesOk,
                                SidesCancel, ScenarioOk, ScenarioCancel})
        StyleMenuButton(button, true);
    for (DXWin::TDXListBox* list : {ConnectionList, SessionList, ScenarioList})
        if (auto* bar = dynamic_cast<TSpriteScrollBar*>(list->ScrollBar())) StyleScrollBar(bar, true);
}

void TMainMenu::UnstyleLobbyControls() {
    for (TMenuButton* button : {ConnectionOk, ConnectionCancel, CreateButton, JoinButton, SessionsCancel, SidesOk,
                                SidesCancel, ScenarioOk, ScenarioCancel}) {
        // The buttons hold plain pointers to the menu's graphics, so these are cleared to keep a
        // button from drawing with a released sprite or font.
        button->Background = nullptr;
        button->SetFonts(nullptr, nullptr, nullptr, nullptr);
    }
    for (DXWin::TDXListBox* list : {ConnectionList, SessionList, ScenarioList})
        if (auto* bar = dynamic_cast<TSpriteScrollBar*>(list->ScrollBar())) StyleScrollBar(bar, true);
}

void TMainMenu::UpdateLobbyPage() {
    // The connection page has nothing that changes by itself, so it falls to the default.
    switch (page_) {
    case mpSessions: PollSessions(); break;
    case mpSides: UpdateSidesPage(); break;
    case mpScenario: UpdateScenarioButtons(); break;
    default: break;
    }
}

// The main page's buttons off, Multiplayer lit, and the page's group shown.
void TMainMenu::ShowLobbyPage(uint8_t page) {
    // The main page is set up first and the lobby page laid over it. page_ has to be set before
    // HighlightCurrentPage, which is given no page and can only go by the menu's state.
    ShowMainPage();
    page_ = page;
    DisableMainButtons();
    HighlightCurrentPage();
    Pages[page]->Show();
}

void TMainMenu::ShowLobbyMessage(const AnsiString& text) {
    if (DXApp::Application) DXApp::Application->ResetTiming();
    // The hook is asked before the window system, so messages reach it even where no dialog could
    // be shown. Without a hook the call blocks until the dialog is closed.
    if (LobbyMessageHook) {
        LobbyMessageHook(text);
        return;
    }
    if (!WindowSystem) return;
    auto dialog = std::make_unique<THorizInfoDialog>(WindowSystem);
    dialog->SetText(text);
    dialog->ShowModal(true);
}

void TMainMenu::ShowConnectionLost() { ShowLobbyMessage(kConnectionLostText); }

// ---- the network's lifetime ----------------------------------------------------------

void TMainMenu::MultiplayerClick() {
    // The same button connects and disconnects: without a network it opens the connection page,
    // with one it ends the game and the network and takes back its "Multiplayer" text and hint.
    if (!LobbyNet::Exists()) {
        ShowConnectionPage();
        return;
    }
    // The game goes first: a side's thread of the turn it stands in (a
    // remote side's relay, the host's computer) uses the network until then.
    if (Game) Game->FreeScenario();
    CloseNetwork();
    TMenuButton* button = MainButtons[mbMultiplayer];
    button->Hint = "Start multiplayer game";
    button->Text = "Multiplayer";
}

void TMainMenu::CloseNetwork() {
    // Takes things down in the reverse of the order they were made: the worker that uses the
    // network, then the player, the session and the framework. DestroyLocalPlayer and CloseSession
    // do nothing once the framework is gone.
    WaitForSessionThread();
    DestroyLocalPlayer();
    CloseSession();
    DeleteNetwork();
}

void TMainMenu::DestroyLocalPlayer() {
    if (LobbyNet::Exists() && localPlayer_ != 0) {
        try {
            LobbyNet::DestroyPlayer(localPlayer_);
        } catch (const std::exception&) {
        }
    }
    // Cleared even when destroying failed, so a second call does not try the same player again; 0
    // means no local player.
    localPlayer_ = 0;
}

void TMainMenu::CloseSession() {
    if (LobbyNet::Exists()) LobbyNet::CloseSession();
}

void TMainMenu::LeaveSession() {
    DestroyLocalPlayer();
    // JoinSelectedSession calls this while handling an error that it raises again; an exception
    // leaving here would take that error's place.
    try {
        CloseSession();
    } catch (const std::exception&) {
    }
}

void TMainMenu::DeleteNetwork() {
    // The gathering works on the framework deleted next. After CloseNetwork's own wait there is no
    // worker left and this returns at once.
    WaitForSessionThread();
    LobbyNet::Delete();
}

void TMainMenu::StopNetwork() {
    // Cancelled before the wait, so that leaving does not have to sit through a whole gathering.
    LobbyNet::CancelEnumeration();
    WaitForSessionThread();
    CloseNetwork();
}

bool TMainMenu::CreateNetwork(int32_t connection) { return LobbyNet::Create(connection, LobbyAddress); }

// ---- the connection page -------------------------------------------------------------

void TMainMenu::ShowConnectionPage() {
    // Must match kConnectionNames; DrawConnectionRow checks its index against the same 2.
    ConnectionList->ItemCount = 2;
    ConnectionList->TopRow = 0;
    ConnectionList->Selected = 0;
    ConnectionList->UpdateLayout();
    SetControlsEnabled({ConnectionList, ConnectionOk, ConnectionCancel}, true);
    ShowLobbyPage(mpConnection);
}

void TMainMenu::PaintConnectionPage(IDirectDrawSurface7* surface, const RECT&) {
    PaintPagePictures(PageSprites, surface, false);
}

void TMainMenu::DrawConnectionRow(IDirectDrawSurface7* surface, const RECT& row, bool hot, bool selected,
                                  int32_t index) {
    Gfx::TFont* font = Fonts[kConnectionFont];
    // Without a font or for a row past the names only the frame is drawn.
    if (font && index >= 0 && index < 2) {
        const int32_t height = row.bottom - row.top;
        // Centres the text in the row: with a row of 44 and a font height of 14 it starts 22 - 7 =
        // 15 pixels below the row's top.
        font->DrawText(surface, row.left + 20, row.top + height / 2 - font->Height() / 2, kConnectionNames[index], 0,
                       &row);
    }
    DrawMenuRowFrame(surface, row, hot, selected);
}

void TMainMenu::OpenConnection() {
    // An earlier network is closed first, since cancelling the scenario or connection pages and
    // choosing again can lead back here. When the new one cannot be made, the connection page
    // stays open behind the message.
    CloseNetwork();
    if (CreateNetwork(ConnectionList->Selected)) {
        ShowSessionsPage();
        return;
    }
    ShowLobbyMessage("This connection is not installed. You need to install it first.");
}

void TMainMenu::ConnectionListDblClick(DXWin::TDXMouseButton button, DXWin::TDXShiftState, int32_t, int32_t) {
    // A double click stands for the OK button and so obeys the same enabled state.
    if (button == DXWin::mbLeft && ConnectionList->Selected >= 0 && ConnectionOk->IsEnabled()) OpenConnection();
}

// ---- the network games page ----------------------------------------------------------

void TMainMenu::ShowSessionsPage() {
    // The page starts empty and disabled; the next PollSessions turns the controls on. The old
    // copies go together with the item count, because rows are drawn from sessions_ by index.
    sessions_.clear();
    SessionList->ItemCount = 0;
    SessionList->TopRow = 0;
    SessionList->Selected = 0;
    SessionList->UpdateLayout();
    SetControlsEnabled({SessionList, CreateButton, JoinButton, SessionsCancel}, false);
    ShowLobbyPage(mpSessions);
    // Games carry only a scenario's identifier, so the local list is needed to name a game, show
    // its preview and decide whether it can be joined.
    FillScenarioList();
}

void TMainMenu::PollSessions() {
    if (!LobbyNet::Exists()) return;
    // Each update takes one step: without a worker it starts a gathering, with a running one it
    // leaves it alone, and with a finished one it drops the worker and copies the result. The
    // update after that starts the next gathering, so two never overlap.
    if (!sessionWorker_) {
        sessionWorker_ = std::make_unique<TActionThread>();
        sessionWorker_->SetMethod(std::function<void()>([] { LobbyNet::EnumerateSessions(); }));
        sessionWorker_->Start(THREAD_PRIORITY_NORMAL);
    } else if (!sessionWorker_->IsRunning()) {
        sessionWorker_.reset();
        CopySessionList();
    }
    SessionList->Enable();
    CreateButton->Enable();
    SessionsCancel->Enable();
    const int32_t row = SessionList->Selected;
    // The selection can point past a list that has shrunk: with row 3 selected and two games left,
    // the bounds check fails before sessions_ is indexed and Join goes off.
    JoinButton->SetEnabled(SessionList->ItemCount > 0 && row >= 0 && row < int32_t(sessions_.size()) &&
                           IsSessionJoinable(sessions_[size_t(row)]));
}

void TMainMenu::CopySessionList() {
    // A copy, so that drawing and the selection work on a list that stays the same while the
    // worker gathers the next one.
    sessions_ = LobbyNet::Sessions();
    SessionList->ItemCount = int32_t(sessions_.size());
    SessionList->UpdateLayout();
}

bool TMainMenu::IsSessionJoinable(const LobbyNet::TSession& session) const {
    // A game can be joined when it is open to new players, has a free place, runs the same
    // protocol version and plays a scenario this machine has. With 3 of 4 players it passes, with
    // 4 of 4 it does not. User[0] holds the version and User[1] the scenario's identifier.
    return (session.Flags & (LobbyNet::DPSESSION_NEWPLAYERSDISABLED | LobbyNet::DPSESSION_JOINDISABLED)) == 0 &&
           session.CurrentPlayers < session.MaxPlayers && session.User[0] == kProtocolVersion &&
           FindScenarioInfo(int32_t(session.User[1])) >= 0;
}

void TMainMenu::WaitForSessionThread() {
    if (!sessionWorker_) return;
    // Blocks the calling thread until the gathering ends by itself; callers that cannot wait that
    // long cancel the enumeration first.
    sessionWorker_->WaitFor();
    sessionWorker_.reset();
}

void TMainMenu::DrawSessionRow(IDirectDrawSurface7* surface, const RECT& row, bool hot, bool selected,
                               int32_t index) {
    Gfx::TFont* font = GlobalFont(kRowFont);
    if (font && index >= 0 && index < int32_t(sessions_.size())) {
        const LobbyNet::TSession& session = sessions_[size_t(index)];
        const uint32_t version = session.User[0];
        const int32_t found = FindScenarioInfo(int32_t(session.User[1]));
        const TScenarioInfo* info = version == kProtocolVersion && found >= 0 ? scenarios_[size_t(found)].get() : nullptr;
        const AnsiString description = info ? info->Description : AnsiString("???");
        AnsiString line = Format("%s (%s)", description.c_str(), session.Name.c_str());
        // The 12 pixels are a margin of 6 on both sides, matching the 6 at which the text starts.
        font->FitWidth(line, row.right - row.left - 12, int(description.size()));
        // Uses the same test as the Join button, so a row's colour agrees with whether it can be
        // joined.
        font->DrawText(surface, row.left + 6, row.top + 6, line,
                       ColorTo565(IsSessionJoinable(session) ? kJoinableColour : kClosedColour), &row);
        const int major = int(version / 100), minor = int(version % 100);
        const AnsiString second =
            info ? Format("Sides: %d, Players %d/%d, Size %dx%d, Version %d.%d", int(int32_t(session.User[2])),
                          int(session.CurrentPlayers), int(session.MaxPlayers), int(info->Width), int(info->Height),
                          major, minor)
                 : Format("Version %d.%d", major, minor);
        font->DrawText(surface, row.left + 6, row.top + 40, second, ColorTo565(kSecondLineColour), &row);
    }
    DrawMenuRowFrame(surface, row, hot, selected);
}

void TMainMenu::PaintSessionsPage(IDirectDrawSurface7* surface, const RECT&) {
    PaintPagePictures(PageSprites, surface, true);
    const int32_t row = SessionList->Selected;
    if (SessionList->ItemCount <= 0 || row < 0 || row >= int32_t(sessions_.size())) return;
    const LobbyNet::TSession& session = sessions_[size_t(row)];
    // DrawScenarioPreview is handed -1 when this machine lacks the scenario.
    if (session.User[0] == kProtocolVersion) DrawScenarioPreview(surface, FindScenarioInfo(int32_t(session.User[1])));
}

void TMainMenu::JoinSelectedSession() {
    // The worker must be done before the join, and its last result may differ from what the page
    // shows. The selected game is therefore found again by name, read from the old copy before
    // CopySessionList replaces it. A game shown in row 2 may now be in row 0.
    WaitForSessionThread();
    const int32_t row = SessionList->Selected;
    const int32_t index =
        row >= 0 && row < int32_t(sessions_.size()) ? LobbyNet::FindSession(sessions_[size_t(row)].Name) : -1;
    CopySessionList();
    // The game may have filled up, closed or vanished since the button was enabled; then nothing
    // happens and the page stays.
    if (index < 0 || index >= int32_t(sessions_.size()) || !IsSessionJoinable(sessions_[size_t(index)])) return;
    try {
        JoinSession(index);
        CreateLocalPlayer();
    } catch (const std::exception&) {
        // Joining may have succeeded and only making the player failed, so the session is left
        // before the error goes on.
        LeaveSession();
        throw;
    }
    ShowSidesPage();
}

void TMainMenu::JoinSession(int32_t index) {
    // The index counts in sessions_ and in the network's own list alike, which holds only right
    // after CopySessionList. The scenario is noted here because the sides page that follows loads
    // the chosen one.
    chosenScenario_ = FindScenarioInfo(int32_t(sessions_[size_t(index)].User[1]));
    LobbyNet::JoinSession(index);
}

void TMainMenu::SessionListDblClick(DXWin::TDXMouseButton button, DXWin::TDXShiftState, int32_t, int32_t) {
    if (button == DXWin::mbLeft && SessionList->Selected >= 0 && JoinButton->IsEnabled()) JoinSelectedSession();
}

void TMainMenu::CreateClick() {
    // No new gathering starts afterwards, since PollSessions runs only on the network games page.
    WaitForSessionThread();
    ShowScenarioPage();
}

void TMainMenu::CancelConnection() {
    // Cancelling first keeps the wait short, and the framework goes only after the worker has
    // stopped using it.
    LobbyNet::CancelEnumeration();
    WaitForSessionThread();
    DeleteNetwork();
    ShowConnectionPage();
}

// ---- hosting and the local player ----------------------------------------------------

void TMainMenu::CreateSession(int32_t scenario) {
    // Set before Chosen is asked, which reads it. An index outside the list gives null, and no
    // session is made and no error raised.
    chosenScenario_ = scenario;
    const TScenarioInfo* info = Chosen();
    if (!info) return;
    LobbyNet::CreateSession(GetComputerName(), uint32_t(info->Identifier), uint32_t(info->Sides));
}

void TMainMenu::CreateLocalPlayer() {
    // The ID is stored before the choice is sent, because SendPlayerChoice sends under
    // localPlayer_. The player starts as a spectator who is not ready.
    localPlayer_ = LobbyNet::CreatePlayer(Format("%s (%s)", GetUserName().c_str(), GetComputerName().c_str()));
    SendPlayerChoice(0, false);
}

void TMainMenu::SendPlayerChoice(int32_t side, bool ready) { LobbyNet::SendChoice(localPlayer_, side, ready); }

const TScenarioInfo* TMainMenu::Chosen() const {
    // Null for -1 and for an index the list no longer has. The pointer belongs to scenarios_ and
    // ends when that list is cleared.
    return chosenScenario_ >= 0 && chosenScenario_ < int32_t(scenarios_.size()) ? scenarios_[size_t(chosenScenario_)].get()
                                                                                : nullptr;
}

}  // namespace Main
