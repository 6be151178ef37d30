// The game controller and the shell around it: the game object, which runs
// the scenario once per update, keeps the message log over the top of the
// screen, switches between map and fight music and shows or hides the game
// windows; the window system with the game's tooltip and the front end's
// windows; and the application's callbacks for updates, rendering, device
// events and input, which hold the world lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "engine/DXWin/DXWin.h"
#include "platform/StringList.h"
#include "platform/window/Messages.h"
#include "ui/game/GameWindows.h"
#include "ui/game/HotKeys.h"
#include "ui/game/MapWindow.h"
#include "world/Transfer.h"

namespace Gfx {
class TFont;
}

namespace GameData {
class TScenario;
class TConversation;
class TGroup;
struct TPlayerCommand;
}

namespace Main {

class TTalkDialog;

enum TGameType : uint8_t {
    gtSinglePlayer = 0,
    gtNetworkPlayer = 1,
    gtNetworkSpectator = 3,
};

// The players' colours by player index, as 0x00RRGGBB.
inline constexpr int kPlayerColorCount = 5;
inline constexpr uint32_t PlayerColors[kPlayerColorCount] = {0xC8C8C8, 0x0083E9, 0xD45C5C, 0x8CD27E, 0xD8E78B};

// The message log: at most four lines; a new line stands still for 100
// updates, then the log creeps up one pixel every fifth update.
inline constexpr int32_t kMessageLines = 4;
inline constexpr uint32_t kMessageStillUpdates = 100;
inline constexpr int32_t kMessageScrollEvery = 5;
inline constexpr int32_t kMessageLogWidth = 620;
// In a shown fight the log stands between the sides' portraits, below the
// fight's status line, so neither portrait is covered.
inline constexpr int32_t kFightMessageLogX = 90;
inline constexpr int32_t kFightMessageLogY = 44;
// The map music comes back this long (game time, ms) after a shown fight.
inline constexpr int32_t kMapMusicResumeMs = 5000;

// The start parameters of one side.
struct TPlayerParams {
    int32_t Controller = 0;  // TPlayerController in the low byte
    AnsiString Name;
    // The network player whose machine sends the side's commands (0: none).
    uint32_t NetworkPlayer = 0;
};

inline constexpr int32_t kMaxGameSides = 5;

// What StartGame starts a loaded scenario with.
struct TGameParams {
    uint8_t GameType = gtSinglePlayer;
    uint32_t LocalNetworkPlayer = 0;
    TPlayerParams Players[kMaxGameSides];

    // Single player: every side a computer but side 1, the local human. The
    // network ID and the names stay as they are.
    void SetDefaults();
};

// The file names of the automatic saves.
inline constexpr const char* kAutoSaveName = "autosave.sav";
// What SaveGame raises for a game that is no campaign mission.
inline constexpr const char* kNoCampaignSave = "Only a campaign game can be saved.";
AnsiString MissionStartSaveName(int32_t mission);  // "auto%02d.sav"

// The font the message log draws with (held font slot 0: font 1), null
// without the game-wide data.
Gfx::TFont* MessageFont();

// The game object: one for the whole run, inactive and without a scenario
// until the menu starts or loads a game.
class TGame {
public:
    TGame();
    ~TGame();
    TGame(const TGame&) = delete;
    TGame& operator=(const TGame&) = delete;

    // The log, the hot keys, the seven windows (with the window system) and
    // the settings; what raises passes on, leaving what was built for Done.
    void Init();
    // Frees what Init built, each pointer cleared as it goes, so that it
    // may run again: the network framework (closed first), the windows, the
    // log and the scenario (the side on turn's thread stopped first).
    void Done();

    // The game's step, once per fixed update, before the window system's.
    void Update();
    // Carries out the pending command of the side on turn, if any, once
    // every machine's checks pass (the objects its words name, of the right
    // kind, the group it acts with, an open city screen); a refused command
    // changes nothing and reports its kind's refusal. Runs also inside the
    // nested loops of fights and pages; a lost connection seen there only
    // ends the open page and the fight's wait, and the outermost call leaves
    // for the main menu.
    void ProcessPlayerCommand();
    // The turn of the side at the on-turn index begins: viewing player,
    // turn conversations, the side's BeginTurn, the camera, the turn
    // message, a local human's first follow-up and its autosave.
    void StartTurn();
    // Objectives, then every queued conversation in turn with the side on
    // turn's active group, dead units checked after each.
    void RunPendingConversations();
    // Every page of the conversation, shown when its text is more than a
    // speaker mark; the talking group is read back before each page.
    void RunConversation(GameData::TConversation* conversation, GameData::TGroup* group);
    // The application's nested loop until no animation a page started
    // runs, for at most 1000 updates (or until the loop is abandoned).
    void WaitForAnimations();
    // One shown page as an entry of the side on turn's conversation log: the
    // speaker marks dropped, of the choices only the chosen one (counting
    // from 1) kept; as on the page, the chosen answer and the text after the
    // answers each begin a line. Malformed markup raises.
    void AddTextToNotes(const AnsiString& text, int32_t answer);

    // ---- the scenario's lifetime (ui/game/Lifetime.cpp) ----
    // Frees the running scenario, then reads the entry of the "scenario"
    // archive as the new one of that mission. A failure frees what was read
    // and passes on. Runs as a loading job.
    void LoadScenario(const AnsiString& fileName, int32_t mission);
    // The job of the campaign chain: the scenario of the next mission.
    void LoadNextMission();
    // The map, small map, button bar, group panel and city window show the
    // scenario (null: none).
    void SetWindowsScenario(GameData::TScenario* scenario);
    // Stops the sides' threads and frees the scenario, the windows left
    // without one; game type single player.
    void FreeScenario();
    // Starts the loaded scenario: windows, the transfer from the third
    // mission on, fog, turn 1, sides and names, random seeds by game type,
    // the book, then side 0's turn.
    void StartGame(const TGameParams& params);
    // The book music, then the scenario's introduction when it has one.
    void ShowScenarioBook();
    // The units carried from the last mission and the scenario's own offer
    // go through the transfer window into side 1's start area.
    void RunTransfer();
    // A side won: a standalone scenario returns to the menu; a campaign
    // goes on to its next mission, or ends with the final or defeat video.
    void EndScenario(int32_t winner);
    // The screen becomes the save thumbnail, the game goes inactive and the
    // main menu shows the page (0 main, 1 save, 2 load); the scenario stays.
    void ReturnToMainMenu(int32_t page);
    // The main menu on a machine of a network game while another side is on
    // turn: the game stops here without changing the world.
    void ShowMenuWhileWaiting();
    // The creature encyclopaedia over the map screen, the game inactive
    // while it shows (the map's key and the button bar open it).
    void ShowCreaturePedia();

    // ---- save games (ui/game/SaveGames.cpp) ----
    // Writes the running scenario to the save folder under the name (the
    // folder made when missing) through a temporary file, put on the disk
    // and renamed over the old one, and the folder put on the disk after the
    // rename; a failure passes on (a failed flush as EWriteError), and one
    // before the rename leaves the old file as it was.
    // Unless at a mission start, the units of the visiting group of the
    // selected city of the side on turn are written among the city's other
    // units; the running game keeps them in the group. A game that is no
    // campaign mission (a scenario played on its own) is refused with
    // kNoCampaignSave before anything is written: no load could take it.
    void SaveGame(const AnsiString& fileName, bool missionStart, bool transfer);
    // The thumbnail, then "autosave.sav"; a failure logs "Game not saved."
    // (its cause goes to standard error) and the game goes on.
    void AutoSave();
    // The thumbnail, then "auto%02d.sav" of the mission, carrying the
    // transfer from the third mission on; failures as for AutoSave.
    void SaveMissionStart();
    // Reads and checks the whole save, then puts it in the running
    // scenario's place; the conversations' and objectives' texts and scripts
    // come from the mission's scenario file, their states from the save. A
    // save that SaveGame would not write again (no campaign mission, or a
    // scenario played on its own) is a bad file ("Invalid data."). A
    // failure in the file leaves the running game as it was and passes on.
    // Runs as a loading job.
    void LoadGame(const AnsiString& fileName);
    // The log over everything, after the window system has drawn.
    void DrawMessages(IDirectDrawSurface7* surface);
    void AddMessage(const AnsiString& text);
    // Clears every unit's level-up flag, logging the viewing side's.
    void ReportLevelUps();

    void ShowGameWindows();
    void HideGameWindows();
    void Activate();
    void Deactivate();
    // The colour of the side on turn; 0 without a scenario or side.
    uint32_t CurrentPlayerColor() const;

    // A shown fight starts: the map music's place is kept and a fight tune
    // starts (unless the last fight's tune still plays).
    void PlayFightMusic();
    // A shown fight ended: the map music returns 5000 ms of game time later.
    void ResumeMapMusic();
    // Fades out the ambience, speech and effect tracks and the doodles'
    // loops; the music track plays on.
    void StopSounds();

    // Device events.
    void ReleaseSurfaces();
    void RecreateSurfaces();
    void RestoreSurfaces();
    // Every input message after the window system; nothing so far.
    void HandleKey(UINT message, WPARAM wParam, LPARAM lParam) {}

    void InitHotKeys() { Main::InitHotKeys(HotKeys); }
    // Pixels a line is high in the log (the message font's height).
    int32_t MessageLineHeight() const;

    uint8_t Active = 0;
    std::unique_ptr<GameData::TScenario> Scenario;
    int32_t MapMusicPosition = 0;
    uint8_t MapMusicResumePending = 0;
    uint32_t FightEndTime = 0;
    int32_t ArmedSpell = 0;
    int32_t CasterSlot = 0;
    std::unique_ptr<TStringList> Messages;
    int32_t MaxMessageLines = 0;
    int32_t LastSeenResult = 0;
    uint8_t MessagesShown = 0;
    int32_t ScrollOffset = 0;
    uint32_t LastMessageUpdate = 0;
    int32_t Mission = 0;
    // Campaign videos play only while this is set (the start-up's switch).
    uint8_t VideosOn = 1;
    // The front end's services the lifetime calls. Each defaults to the
    // window that serves it (a job on the loading screen, a video in the
    // video window, the scenario book, the transfer window, the creature
    // encyclopaedia, the credits); tests record them.
    std::function<void(const std::function<void()>& job)> RunJob;
    std::function<void(const AnsiString& path)> PlayVideo;
    std::function<void(const AnsiString& title, const AnsiString& text)> ShowBook;
    std::function<void()> ShowTransferWindow;
    std::function<void()> ShowPedia;
    std::function<void()> RunCredits;
    TTalkDialog* TalkDialog = nullptr;
    GameData::TTransfer Transfer;
    uint8_t AutosavePending = 0;
    // How many commands that run a nested loop (fights, follow-ups that
    // show pages) are under way; a command seen inside counts as nested.
    int32_t CommandDepth = 0;
    // The winner that ended the last scenario, -1 none.
    int32_t LastWinner = -1;
    // A winner found inside another command's nested loop: the outermost
    // command execution ends the scenario with it.
    int32_t PendingWinner = -1;
    // While a page's animations are awaited no command is executed (a lost
    // connection still ends the wait).
    bool CommandsHeld = false;
    // The session's arrival count when the executor last looked for the end
    // of the network game, and when it looks next (a few times a second).
    uint64_t SessionArrivalsSeen = ~uint64_t(0);
    std::chrono::steady_clock::time_point NextSessionLook{};
    uint8_t GameType = gtSinglePlayer;
    TMapWindow* MapWindow = nullptr;
    TFightDialog* FightWindow = nullptr;
    TSmallMapWindow* SmallMap = nullptr;
    TGroupInfoWindow* GroupPanel = nullptr;
    TButtonWindow* ButtonBar = nullptr;
    TCityWindow* CityWindow = nullptr;
    TUnitDetailWindow* UnitSheet = nullptr;
    THotKey HotKeys[kHotKeyCount];
};

extern TGame* Game;
extern DXWin::TDXWindowSystem* WindowSystem;

// The window system (default cursor from the start-up data), the tooltip, the
// main menu, the loading screen and the video window.
void CreateScreens();
// Deletes the window system with every window still registered with it.
void FreeWindowSystem();
// Creates the game object and runs Init; any failure frees what was built
// and raises Exception "Game initialization failed!".
void CreateGame();
void FreeGame();

// The application's callbacks. The render draws the frame into the back
// buffer, which keeps its frames: only what differs from the frame it holds
// is drawn again, and a frame that differs from the last one is presented
// (or any frame, after the window asked to be painted).
void UpdateFrame();
void RenderFrame();
// The frame the render draws into the display's back buffer (clear, windows,
// cursor, tooltip, message log), without presenting it.
TFrameDrawn DrawFrame(D3DFrame::TD3DFramework& framework);
void OnReleaseSurfaces();
void OnRecreateSurfaces();
void OnRestoreSurfaces();
void OnDeviceSetup();
void HandleKeyMessage(UINT message, WPARAM wParam, LPARAM lParam);
void OnAppActivate();
void OnAppDeactivate();

// Told at the end of every turn start, on the main thread under the world
// lock (a point every machine of a network game reaches alike). For tests.
extern std::function<void(TGame& game)> TurnStartHook;

}  // namespace Main
