// The front end's windows as far as the program has them: the main menu with
// its main, save, load and options pages and the network lobby, the loading screen that runs a long job on a worker thread
// while its picture shows, and the video window.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <thread>
#include <vector>

#include "engine/AThread/AThread.h"
#include "engine/DXWin/DXWin.h"
#include "platform/Strings.h"
#include "ui/frontend/LobbyNetwork.h"
#include "ui/frontend/SaveGame.h"
#include "ui/game/Buttons.h"
#include "world/GameSettings.h"
#include "world/SaveFile.h"

namespace Gfx {
class TSprite;
class TFont;
}  // namespace Gfx
namespace D3DFrame {
class TD3DFramework;
}
namespace platform {
class SoundSystem;
class VideoFile;
}  // namespace platform

namespace Main {

enum TMainMenuPage : uint8_t {
    mpMain = 0,
    mpSave = 1,
    mpLoad = 2,
    mpOptions = 3,
    mpConnection = 4,
    mpSessions = 5,
    mpSides = 6,
    mpScenario = 7,
};
inline constexpr int32_t kMenuPageCount = 8;

// The main page's buttons, in the order they are made.
enum TMainButton : int32_t {
    mbNew = 0,
    mbResume,
    mbMultiplayer,
    mbLoad,
    mbSave,
    mbOptions,
    mbCredits,
    mbExit,
};
inline constexpr int32_t kMainButtonCount = 8;

// The slot number a save file's name (without folder and extension) gives
// it in the save list: "00" to "99" their number; six characters beginning
// with "auto" in any case the number of the last two (0 when they are no
// number); "autosave" in any case 0. -1: the file is not listed.
int32_t SaveSlotNumber(const AnsiString& title);
// The first of 0 to 99 that no listed save holds, -1 when all are held.
int32_t FirstFreeSaveNumber(const Data::TObjectList<TSaveGame>& saves);

// One scenario the lobby offers: a scenario of the "scenario" archive that
// is played on its own (identifier non-zero), with its preview.
struct TScenarioInfo {
    AnsiString FileName;
    int32_t Identifier = 0;
    int32_t Sides = 0;
    AnsiString Description;
    std::unique_ptr<Gfx::TSprite> Preview;
    int32_t Width = 0, Height = 0;
    ~TScenarioInfo();
};

// One player of the network game being set up, as this machine last read
// it: its choice from its shared data, checked ({0, not ready} when the data
// is no choice of this scenario).
struct TLobbyPlayer {
    uint32_t ID = 0;
    AnsiString Name;
    int32_t Side = 0;  // 0 spectator, 1 to the scenario's sides
    bool Ready = false;
};
inline constexpr int32_t kMaxLobbyChoices = 8;

// The lobby's address: "" looks for games by broadcast on the local network
// (and hosts on every address); tests set "127.0.0.1:0" to host on the
// loopback address at a free port, "127.0.0.1:PORT" to find that game. The
// game itself never changes it.
extern AnsiString LobbyAddress;
// Told the lobby's messages instead of showing them in a scroll. For tests.
extern std::function<void(const AnsiString& text)> LobbyMessageHook;

// The main menu: one full-screen window of eight pages (the main page, the
// save, load and options pages, and the lobby's connection, network games,
// sides and scenario pages), each a group of controls under the window.
class TMainMenu : public DXWin::TDXWindow {
public:
    explicit TMainMenu(DXWin::TDXWindowSystem* windowSystem);
    ~TMainMenu() override;

    // Opens the menu on a page (0 main, 1 save, 2 load, 3 options) with its
    // pictures and fonts, and starts the menu music. While a network
    // framework exists, the save and load pages give the main page.
    void Show(int32_t page);
    uint8_t Page() const { return page_; }
    uint8_t OpenedOn() const { return openedOn_; }
    // Over the main page after a network game ended because the connection
    // to another machine was lost (a player left, the host went, a message
    // out of step): says so and waits for OK.
    void ShowConnectionLost();

    void Paint(IDirectDrawSurface7* surface, const RECT& rect) override;
    // Device events: the pictures and fonts while shown, the thumbnail surface.
    void ReleaseSurfaces();
    void RecreateSurfaces();
    void RestoreSurfaces();

    // The picture every save carries: on the thread that made the menu
    // (the main thread) the back buffer is stretched onto the 130 x 100
    // thumbnail surface and its rows copied out (black when the surface is
    // missing or does not lock); on any other thread the last capture stays,
    // since the main thread may be drawing into the back buffer.
    void CaptureThumbnail();
    const GameData::TThumbnail& Thumbnail() const { return thumbnail_; }
    // A new 130 x 100 off-screen surface (none without a display).
    void CreateThumbnailSurface();
    void ReleaseThumbnailSurface() { thumbnailSurface_.reset(); }

    // ---- the window and the main page (MainMenu.cpp) ----
    void ShowMainPage();
    // The main buttons enabled with their hints and the standard fonts.
    void ResetMainButtons();
    // The main buttons disabled and without hints (every other page).
    void DisableMainButtons();
    // Each main button enabled while what it does is possible.
    void EnableMainButtons();
    void HideMenu();
    // Back to the running game.
    void Resume();
    // The campaign's first mission, loaded behind the loading picture,
    // saved as its mission-start save and started.
    void NewGame();
    // The credits over a hidden menu, then the main page (also before the
    // error of credits that cannot be read).
    void ShowCredits();
    void AcquireGraphics();
    void ReleaseGraphics();

    // ---- the save and load pages (SlotPages.cpp) ----
    void ShowSavePage();
    void ShowLoadPage();
    // The save folder's saves, newest first, and the first free number.
    void FillSaveList();
    // The item a row of the current page shows (-1: the empty row or none).
    int32_t ItemOfRow(int32_t row) const;
    // The item's file name; for -1 the first free number's ("05.sav").
    AnsiString SaveFileName(int32_t item) const;
    bool IsMissionStartSave(int32_t row) const;
    void UpdateSlotButtons();
    void SaveToSelectedSlot();
    void DeleteSelectedSave();
    void LoadSelectedGame();
    void CancelSlotPage();
    const Data::TObjectList<TSaveGame>& Saves() const { return saves_; }
    int32_t FirstFreeSave() const { return firstFree_; }

    // ---- the options page (OptionsPage.cpp) ----
    void ShowOptionsPage();
    void LoadOptionControls();
    void ApplyOptions();
    void RestoreOptions();
    void ConfirmOptions();
    void CancelOptions();

    // ---- the lobby's connection and network games pages (Lobby.cpp) ----
    // Multiplayer: the connection page, or in a network game the disconnect.
    void MultiplayerClick();
    void CloseNetwork();
    void DestroyLocalPlayer();
    void CloseSession();
    void DeleteNetwork();
    // 0 TCP/IP, 1 IPX; false (no framework) when the connection does not work.
    bool CreateNetwork(int32_t connection);
    void ShowConnectionPage();
    void OpenConnection();
    void ShowSessionsPage();
    // The network games page's update: gathers the games back to back.
    void PollSessions();
    void CopySessionList();
    bool IsSessionJoinable(const LobbyNet::TSession& session) const;
    // Waits for a running gathering to end, and forgets its worker.
    void WaitForSessionThread();
    // A gathering of the network games page runs now.
    bool Gathering() const { return sessionWorker_ && sessionWorker_->IsRunning(); }
    void JoinSelectedSession();
    void JoinSession(int32_t index);
    void CreateClick();
    void CancelConnection();
    void CreateSession(int32_t scenario);
    void CreateLocalPlayer();
    void SendPlayerChoice(int32_t side, bool ready);
    // Before the game object and the framework go: the gathering ended
    // early and waited for, then the network closed.
    void StopNetwork();
    const std::vector<LobbyNet::TSession>& SessionCopies() const { return sessions_; }
    uint32_t LocalNetworkPlayer() const { return localPlayer_; }

    // ---- the lobby's scenario and sides pages (LobbySides.cpp) ----
    void FillScenarioList();
    void ClearScenarioList() { scenarios_.clear(); }
    // The first listed scenario with the identifier, -1 when none.
    int32_t FindScenarioInfo(int32_t identifier) const;
    void DrawScenarioPreview(IDirectDrawSurface7* surface, int32_t index);
    void ShowScenarioPage();
    void UpdateScenarioButtons();
    void ConfirmScenario();
    // Loads the chosen scenario behind the loading picture, then the page.
    void ShowSidesPage();
    void ReadPlayerChoices();
    void SideListClick();
    void ConfirmSide();
    int32_t LocalPlayerSide() const;
    bool IsLocalPlayerReady() const;
    bool AllPlayersReady() const;
    bool AllOthersReady() const;
    bool IsSideTakenTwice(int32_t side) const;
    bool AnySideTakenTwice() const;
    // The sides of the running scenario the page offers.
    int32_t LobbySides() const;
    // True: leave the game (a game message, the session lost, or this
    // machine made the host).
    bool PollLobbyMessages();
    void UpdateSidesPage();
    void LeaveNetworkGame();
    void StartNetworkGame();
    void CloseSessionToNewPlayers();
    const std::vector<std::unique_ptr<TScenarioInfo>>& Scenarios() const { return scenarios_; }
    int32_t ChosenScenario() const { return chosenScenario_; }
    const std::vector<TLobbyPlayer>& LobbyPlayers() const { return players_; }
    bool AllReadyFlag() const { return allReady_; }
    bool SideTakenTwiceFlag() const { return sideTakenTwice_; }

    // Text of the version line.
    static AnsiString VersionText();

    TMenuButton* MainButtons[kMainButtonCount] = {};
    DXWin::TDXGroup* Pages[kMenuPageCount] = {};
    // The save page's and the load page's controls.
    struct TSlotPage {
        TMenuButton* Ok = nullptr;
        TMenuButton* Cancel = nullptr;
        TMenuButton* Delete = nullptr;
        DXWin::TDXListBox* List = nullptr;
        TSpriteScrollBar* Bar = nullptr;
    };
    TSlotPage SavePage, LoadPage;
    // The options page's controls.
    TSpriteScrollBar* MusicBar = nullptr;
    TSpriteScrollBar* EffectsBar = nullptr;
    TSpriteScrollBar* SpeechBar = nullptr;
    TSpriteScrollBar* SpeedBar = nullptr;
    TSpriteScrollBar* DifficultyBar = nullptr;
    TMenuCheckBox* ConfirmEndTurnBox = nullptr;
    TMenuCheckBox* CastInAutoCombatBox = nullptr;
    TMenuButton* OptionsOk = nullptr;
    TMenuButton* OptionsCancel = nullptr;
    // The lobby's controls.
    TMenuButton* ConnectionOk = nullptr;
    TMenuButton* ConnectionCancel = nullptr;
    DXWin::TDXListBox* ConnectionList = nullptr;
    TMenuButton* CreateButton = nullptr;
    TMenuButton* JoinButton = nullptr;
    TMenuButton* SessionsCancel = nullptr;
    DXWin::TDXListBox* SessionList = nullptr;
    TMenuButton* SidesOk = nullptr;
    TMenuButton* SidesCancel = nullptr;
    DXWin::TDXListBox* SideList = nullptr;
    TMenuButton* ScenarioOk = nullptr;
    TMenuButton* ScenarioCancel = nullptr;
    DXWin::TDXListBox* ScenarioList = nullptr;

    // Page pictures 0-7 and fonts 9, 10, 11, 12, 22, 23, 24, 25, 30 while shown.
    Gfx::TSprite* PageSprites[8] = {};
    Gfx::TSprite* ControlSprites[32] = {};
    Gfx::TFont* Fonts[9] = {};
    int32_t FrameCounter = 0;

    static constexpr const char* kTitle = "Ostrakand";

private:
    void BuildMainPage();
    void BuildSlotPage(TSlotPage& page, DXWin::TDXGroup* group, bool save);
    void BuildOptionsPage();
    TMenuButton* PageButton(DXWin::TDXGroup* group, int32_t x, const char* text, const char* hint,
                            void (TMainMenu::*click)());
    void StyleMenuButton(TMenuButton* button, bool centred);
    void StyleScrollBar(TSpriteScrollBar* bar, bool vertical);
    void StyleCheckBox(TMenuCheckBox* box);
    void Highlight(TMainButton button);
    void HighlightCurrentPage();
    void UpdatePage(DXWin::TDXControl* sender);
    void MenuKeyDown(int32_t& key, DXWin::TDXShiftState shift);
    void PaintHover(IDirectDrawSurface7* surface);
    // The slot pages.
    TSlotPage& CurrentSlotPage() { return page_ == mpLoad ? LoadPage : SavePage; }
    void OpenSlotPage(uint8_t page);
    void PaintSlotPage(IDirectDrawSurface7* surface, const RECT& rect);
    void DrawThumbnail(IDirectDrawSurface7* surface, int32_t x, int32_t y, const GameData::TThumbnail& pixels);
    void DrawSaveRow(IDirectDrawSurface7* surface, const RECT& row, bool hot, bool selected, int32_t index);
    void SlotListDblClick(DXWin::TDXMouseButton button, DXWin::TDXShiftState shift, int32_t x, int32_t y);
    // The options page.
    void PaintOptionsPage(IDirectDrawSurface7* surface, const RECT& rect);
    // The lobby.
    void BuildLobbyPages();
    TSpriteScrollBar* ListBar(DXWin::TDXGroup* group, int32_t rows, int32_t rowHeight);
    DXWin::TDXListBox* LobbyList(DXWin::TDXGroup* group, int32_t rows, int32_t rowHeight, TSpriteScrollBar* bar);
    void StyleLobbyControls();
    void UnstyleLobbyControls();
    void UpdateLobbyPage();
    void ShowLobbyPage(uint8_t page);
    void ShowLobbyMessage(const AnsiString& text);
    // The local player destroyed and the session closed (its errors ignored):
    // a half-made or left game leaves nothing behind.
    void LeaveSession();
    void PaintConnectionPage(IDirectDrawSurface7* surface, const RECT& rect);
    void PaintSessionsPage(IDirectDrawSurface7* surface, const RECT& rect);
    void PaintScenarioPage(IDirectDrawSurface7* surface, const RECT& rect);
    void PaintSidesPage(IDirectDrawSurface7* surface, const RECT& rect);
    void DrawConnectionRow(IDirectDrawSurface7* surface, const RECT& row, bool hot, bool selected, int32_t index);
    void DrawSessionRow(IDirectDrawSurface7* surface, const RECT& row, bool hot, bool selected, int32_t index);
    void DrawScenarioRow(IDirectDrawSurface7* surface, const RECT& row, bool hot, bool selected, int32_t index);
    void DrawSideRow(IDirectDrawSurface7* surface, const RECT& row, bool hot, bool selected, int32_t index);
    void ConnectionListDblClick(DXWin::TDXMouseButton button, DXWin::TDXShiftState shift, int32_t x, int32_t y);
    void SessionListDblClick(DXWin::TDXMouseButton button, DXWin::TDXShiftState shift, int32_t x, int32_t y);
    void ScenarioListDblClick(DXWin::TDXMouseButton button, DXWin::TDXShiftState shift, int32_t x, int32_t y);
    void SideListDblClick(DXWin::TDXMouseButton button, DXWin::TDXShiftState shift, int32_t x, int32_t y);
    void LoadNetworkScenarioJob();
    const TScenarioInfo* Chosen() const;
    void MusicVolumeChanged(DXWin::TDXControl* sender);
    void EffectsVolumeChanged(DXWin::TDXControl* sender);
    void SpeechVolumeChanged(DXWin::TDXControl* sender);
    void LoadFirstMissionJob();
    // The loaded scenario started as a new single-player game and shown.
    void StartLoadedGame();
    // After a failed new game or load: no game, the main page, the message raised.
    [[noreturn]] void FailStart(const char* message);
    // Leaves the page the options or a slot page was opened on.
    void LeavePage();

    uint8_t page_ = mpMain;
    uint8_t openedOn_ = mpMain;
    Data::TObjectList<TSaveGame> saves_{true};
    int32_t firstFree_ = -1;
    GameData::TThumbnail thumbnail_{};
    DDSurfacePtr thumbnailSurface_;
    GameData::TGameSettings settingsCopy_{};
    bool shown_ = false;  // graphics acquired
    // The lobby.
    std::unique_ptr<TActionThread> sessionWorker_;
    std::vector<LobbyNet::TSession> sessions_;
    std::vector<std::unique_ptr<TScenarioInfo>> scenarios_;
    int32_t chosenScenario_ = -1;
    uint32_t localPlayer_ = 0;
    std::vector<TLobbyPlayer> players_;
    bool allReady_ = false;
    bool sideTakenTwice_ = false;
    std::thread::id mainThread_ = std::this_thread::get_id();
};

// Plays a preloaded effect of the game-wide data once at the volume (told
// to the hook first).
void PlayMenuSample(int32_t effect, int32_t volume);
// Told each effect the menu plays (the hover sample). For tests.
extern std::function<void(int32_t effect)> MenuSoundHook;

// Draws a row frame of the menu's lists: pulsing grey under the mouse, light
// grey around the selected row.
void DrawMenuRowFrame(IDirectDrawSurface7* surface, const RECT& row, bool hot, bool selected);

// Enables or disables each of the controls.
void SetControlsEnabled(std::initializer_list<DXWin::TDXControl*> controls, bool enabled);

// The loading screen: shows the loading picture modally while a job runs on
// a worker thread.
class TLoadingScreen : public DXWin::TDXWindow {
public:
    explicit TLoadingScreen(DXWin::TDXWindowSystem* windowSystem);
    // Waits for a running job before the window goes, so that nothing the job
    // uses is freed under it.
    ~TLoadingScreen() override;

    // Runs the job on a new worker thread while the screen is shown modally,
    // at 10 updates per second (100 again afterwards). A job that failed
    // raises Exception with its message here, on the main thread. When the
    // application quits meanwhile, the job is waited for and Run returns.
    void Run(TActionThread::TProc job);
    // The same for a method of an object (or any closure).
    template <typename C>
    void RunMethod(void (C::*method)(), C* object) {
        RunMethod(std::function<void()>([method, object] { (object->*method)(); }));
    }
    void RunMethod(std::function<void()> job);
    bool Running() const { return worker_ != nullptr; }

private:
    // Closes the screen at the first update that sees the job ended.
    void WatchJob(DXWin::TDXControl* sender);
    // The loading picture at the screen's origin.
    void PaintPicture(IDirectDrawSurface7* surface, const RECT& rect);
    // Run's steps once the worker holds its job.
    void RunWorker();

    std::unique_ptr<TActionThread> worker_;
};

// The video window: plays one video file over the whole display, 800
// pixels wide and centred, with its sound on a device of its own while the
// game's sound framework is gone; returns when the video has ended or the
// player has cut it short (a click, Esc, Enter or space).
class TVideoWindow : public DXWin::TDXWindow {
public:
    explicit TVideoWindow(DXWin::TDXWindowSystem* windowSystem);
    ~TVideoWindow() override;

    // A file that cannot be played is skipped without a message.
    void Play(const AnsiString& fileName);
    bool Playing() const { return playing_ != 0; }
    void AppActivated();
    void AppDeactivated();
    void RestoreSurfaces();
    void Update() override;
    void HandleMessage(UINT& message, WPARAM& wParam, LPARAM& lParam, bool& handled) override;

    // Where the picture goes on the display.
    const RECT& DestinationRect() const { return rect_; }
    // The media time kept while the application is inactive (s, 0 none).
    double SavedPosition() const { return savedPosition_; }
    // The back end the video's sound device comes from (the SDL back end
    // when empty; tests put the test back end here).
    std::shared_ptr<platform::SoundSystem> SoundSystem;

private:
    struct TSoundOut;
    bool BuildGraph();
    void ReleaseGraph();
    void OpenSound();
    void FeedSound();
    void DrawFrame(D3DFrame::TD3DFramework& framework);
    void CutShort();
    int64_t MediaTime() const;

    AnsiString fileName_;
    uint8_t playing_ = 0;
    std::unique_ptr<platform::VideoFile> video_;
    std::unique_ptr<TSoundOut> sound_;
    RECT rect_{};
    double savedPosition_ = 0;
    int64_t mediaStart_ = 0;
    uint32_t clockStart_ = 0;
    bool endPosted_ = false;
};

extern TMainMenu* MainMenu;
extern TLoadingScreen* LoadingScreen;
extern TVideoWindow* VideoWindow;

}  // namespace Main
