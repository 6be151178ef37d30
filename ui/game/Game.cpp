/*
 * Ties the running game to the application's callbacks. UpdateFrame steps the game and then the
 * windows, and RenderFrame draws the windows with the message log on top; both hold the world
 * guard, as key handling does. TGame::Update ticks the scenario, turns the acting side's command
 * result into log text, and only then runs the next command, which may change or free the
 * scenario. Messages, their scroll offset and the music flags are state left by one call and
 * picked up by later updates. CreateScreens has to run before CreateGame, because Init builds its
 * windows on WindowSystem.
 */
#include "ui/game/CityWindow.h"
#include "ui/game/Game.h"

#include "engine/D3DFrame/D3DFrame.h"
#include "engine/DSFrame/DSFramework.h"
#include "engine/DXApp/DXApp.h"
#include "engine/Data2/Data2.h"
#include "engine/Gfx/Font.h"
#include "engine/Gfx/GfxSetup.h"
#include "engine/Gfx/Residency.h"
#include "engine/Gfx/Sprite.h"
#include "ui/frontend/Credits.h"
#include "ui/frontend/FrontEnd.h"
#include "ui/game/Books.h"
#include "ui/game/CreaturePedia.h"
#include "ui/game/DisplayLink.h"
#include "ui/game/FightWindow.h"
#include "platform/window/Window.h"
#include "ui/game/Network.h"
#include "ui/game/Settings.h"
#include "ui/game/Themed.h"
#include "ui/game/TransferWindow.h"
#include "world/Cosmetic.h"
#include "world/Decorations.h"
#include "world/GameSettings.h"
#include "world/Scenario.h"
#include "world/Sounds.h"
#include "world/WorldLock.h"

namespace Main {

TGame* Game = nullptr;
DXWin::TDXWindowSystem* WindowSystem = nullptr;

// ---- the game object --------------------------------------------------------

namespace {

using GameData::GameSettings;
using GameData::TPlayer;

constexpr int32_t kFallbackLineHeight = 16;  // without the game-wide data
constexpr int32_t kMessageX = 10;

// Without an application the count stays 0, so Update's test for a log that has stood still long
// enough fails and the log does not creep. The value is unsigned, which keeps differences between
// two counts right across a wrap.
uint32_t UpdateCountNow() {
    DXApp::TDXApplication* app = DXApp::Application;
    return app ? static_cast<uint32_t>(app->UpdateCount) : 0;
}

// The caller's pointer is cleared before the delete, so code reached from the window's destructor
// finds null there and not a half-destroyed window. A null pointer passes through harmlessly,
// which lets Done run after a partial Init.
template <typename T>
void DeleteWindow(T*& window) {
    T* w = window;
    window = nullptr;
    delete w;
}

void ShowIfAny(DXWin::TDXWindow* window) {
    if (window) window->Show();
}

void HideIfAny(DXWin::TDXWindow* window) {
    if (window) window->Hide();
}

}  // namespace

Gfx::TFont* MessageFont() {
    Data2::TGlobalData* data = Data2::GlobalData;
    return data ? data->HeldFonts[0] : nullptr;
}

// The default services look up LoadingScreen, VideoWindow and WindowSystem when they are called,
// not here, so the game object can be built before those windows exist and keeps working after
// they are replaced. Without a loading screen a job simply runs on the spot.
TGame::TGame() {
    RunJob = [](const std::function<void()>& job) {
        if (LoadingScreen) LoadingScreen->RunMethod(job);
        else job();
    };
    PlayVideo = [](const AnsiString& path) {
        if (VideoWindow && !path.empty()) VideoWindow->Play(path);
    };
    // Credits that cannot be read do not keep a won campaign from going
    // back to the main menu.
    RunCredits = [] {
        try {
            RunCreditsWindow();
        } catch (const Exception&) {
        }
    };
    ShowBook = [](const AnsiString& title, const AnsiString& text) {
        if (WindowSystem) ShowScenarioBookWindow(title, text);
    };
    ShowTransferWindow = [this] {
        if (!WindowSystem || !Scenario) return;
        auto window = std::make_unique<TTransferWindow>(WindowSystem, Scenario.get(), &Transfer);
        window->ShowModal(true);
    };
    ShowPedia = [this] { ShowCreaturePediaWindow(Scenario.get()); };
}

TGame::~TGame() { Done(); }

// Each window is stored in its member as soon as it is built. If a later constructor throws, the
// destructor's call to Done finds the earlier ones and deletes them.
void TGame::Init() {
    Messages = std::make_unique<TStringList>();
    MaxMessageLines = kMessageLines;
    MessagesShown = 1;
    ScrollOffset = 0;
    ArmedSpell = 0;
    CasterSlot = 0;
    InitHotKeys();
    MapWindow = new TMapWindow(WindowSystem);
    SmallMap = new TSmallMapWindow(WindowSystem);
    FightWindow = new TFightDialog(WindowSystem);
    ButtonBar = new TButtonWindow(WindowSystem);
    GroupPanel = new TGroupInfoWindow(WindowSystem);
    // The panel's top card reaches under the small map's read-outs: a click
    // on a card leaves the read-outs in front.
    SmallMap->StaysInFrontOf = GroupPanel;
    CityWindow = new TCityWindow(WindowSystem);
    UnitSheet = new TUnitDetailWindow(WindowSystem);
    LoadSettings();
}

// Order matters: the threads stop first, then the network goes, then the windows, and the scenario
// last, so that windows still showing it are gone before it is freed.
void TGame::Done() {
    TalkDialog = nullptr;
    // A computer side's or a relay's thread still uses the scenario and the
    // network framework: it stops before either goes.
    if (Scenario)
        for (TPlayer* player : Scenario->Players) player->StopThread();
    // The lobby's search for games stops before the framework goes.
    if (MainMenu) MainMenu->CloseNetwork();
    FreeNetworkFramework();
    DeleteWindow(MapWindow);
    DeleteWindow(SmallMap);
    DeleteWindow(FightWindow);
    DeleteWindow(ButtonBar);
    DeleteWindow(GroupPanel);
    DeleteWindow(CityWindow);
    DeleteWindow(UnitSheet);
    Messages.reset();
    Scenario.reset();
}

void TGame::Update() {
    if (!Active || !Scenario) return;
    GameData::TScenario& scenario = *Scenario;
    ReportLevelUps();
    scenario.Tick(GameTime());
    // A save may hold no side on turn: then no result is read or shown.
    TPlayer* side = scenario.GetPlayerOnTurn();
    int32_t result = LastSeenResult;
    if (side) {
        if (side->Controller == GameData::pcLocalHuman) side->ClearNotifications();
        // A computer side's thread that ended with an error shows it once;
        // its end turn then follows, so the game goes on.
        AnsiString failure;
        if (side->PollThreadFailure(failure) && DXApp::Application) DXApp::Application->ShowError(failure);
        result = side->GetResult();
        // Reports only the step from pending to a finished result, so an outcome is logged once
        // and not on every update it stays set. A plain crDone is silent, and so are the results
        // of sides other than the viewing one. A result without a text adds an empty line.
        if (LastSeenResult == GameData::crPending && result != GameData::crPending && result != GameData::crDone &&
            side == scenario.ViewingPlayer) {
            const char* line = GameData::CommandResultMessage(result, side->LocationSpotted != 0);
            AddMessage(line ? line : "");
        }
    }
    // A line added at update 1000 stands until the count exceeds 1100 and divides by 5, so the
    // first pixel goes at 1105. With a 16 pixel font the sixteenth step comes at 1180, where the
    // top line is deleted and the offset returns to 0. The next line then follows without a new
    // pause, as LastMessageUpdate is unchanged.
    if (Messages && Messages->Count() > 0 && UpdateCountNow() % kMessageScrollEvery == 0 &&
        UpdateCountNow() - LastMessageUpdate > kMessageStillUpdates) {
        if (++ScrollOffset >= MessageLineHeight()) {
            Messages->Delete(0);
            ScrollOffset = 0;
        }
    }
    if (side) {
        // Stores the result read before the command runs. An outcome the command sets now
        // therefore still differs from LastSeenResult on the next update and gets reported there.
        LastSeenResult = result;
        side->ClearSpottedFlags();
        ProcessPlayerCommand();
    }
    // Reads the Scenario member again instead of the local reference, since the command just run
    // may have freed or replaced it. The unsigned difference survives a wrap of the game time: a
    // fight ended at 20000 brings the music back on the first update past 25000.
    if (Scenario && MapMusicResumePending &&
        static_cast<uint32_t>(GameTime()) - FightEndTime > static_cast<uint32_t>(kMapMusicResumeMs)) {
        GameData::PlayMusic(Scenario->MapMusic, GameSettings.MusicVolume, MapMusicPosition, true);
        MapMusicResumePending = 0;
    }
}

// A font that reports height 0 also gets the fallback; otherwise Update would delete a line on
// every creep step.
int32_t TGame::MessageLineHeight() const {
    Gfx::TFont* font = MessageFont();
    return font && font->Height() > 0 ? font->Height() : kFallbackLineHeight;
}

// Pads a short log with blank lines so that the new text lands on the bottom row: with four rows,
// an empty log becomes three blanks and the text.
void TGame::AddMessage(const AnsiString& text) {
    if (!Messages) return;
    while (Messages->Count() < MaxMessageLines - 1) Messages->Add("");
    // A top line that has begun to creep out must not come back when the offset is reset. With
    // three lines A, B, C and an offset of 7, the extra blank makes five lines in all, so the trim
    // below drops A and leaves B, C, a blank and the text.
    if (ScrollOffset != 0 && Messages->Count() < MaxMessageLines) Messages->Add("");
    Messages->Add(text);
    ScrollOffset = 0;
    while (Messages->Count() > MaxMessageLines) Messages->Delete(0);
    // Restarts the pause for the whole log, older lines included.
    LastMessageUpdate = UpdateCountNow();
}

void TGame::DrawMessages(IDirectDrawSurface7* surface) {
    if (!Active || !MessagesShown || !Messages || Messages->Count() == 0 || !surface) return;
    Gfx::TFont* font = MessageFont();
    if (!font) return;
    const int32_t height = font->Height();
    // Where the log lies: over a fight below the fight's own top row, over
    // the city screen where the page shows no title, button, list or grid,
    // else at the top of the map screen.
    const bool inFight = FightWindow && FightWindow->IsVisible() && !FightWindow->Unshown;
    RECT place{0, 0, kMessageLogWidth, MaxMessageLines * height};
    if (inFight) place = RECT{kFightMessageLogX, kFightMessageLogY, kFightMessageLogX + kMessageLogWidth,
                              kFightMessageLogY + MaxMessageLines * height};
    else if (CityWindow && CityWindow->IsVisible()) place = CityWindow->MessageLogArea(MaxMessageLines * height);
    // A line that has begun to creep out above the log's top is gone: no
    // half line is ever drawn, whenever the screen stops changing. The
    // parchment lies behind the lines that hold text, from the first drawn
    // to the last as they creep up, so no empty strip stays drawn.
    const int32_t count = Messages->Count();
    auto lineTop = [&](int32_t i) { return place.top + i * height - ScrollOffset; };
    int32_t first = 0;
    while (first < count && (lineTop(first) < place.top || (*Messages)[first].empty())) ++first;
    if (first == count) return;
    const RECT log{place.left, lineTop(first), place.right, lineTop(count)};
    if (log.bottom <= log.top) return;
    Data2::TMainData* main = Data2::MainData;
    if (Gfx::TSprite* background = main ? main->Sprites[Data2::kMessageBackgroundSlot] : nullptr)
        background->DrawStretched(surface, 0, log);
    for (int32_t i = first; i < count; ++i)
        font->DrawText(surface, place.left + kMessageX, lineTop(i), (*Messages)[i], 0, nullptr);
}

void TGame::ReportLevelUps() {
    if (!Scenario) return;
    const TPlayer* viewer = Scenario->ViewingPlayer;
    for (GameData::TUnit* unit : Scenario->Units.List) {
        if (!unit->LevelledUp) continue;
        // Cleared before the owner is checked, so another side's gain is dropped for good and
        // cannot show up later if the viewing player changes.
        unit->LevelledUp = 0;
        if (viewer && unit->GetPlayer() == viewer)
            AddMessage(Format("%s gained level %d.", unit->Name.c_str(), static_cast<int>(unit->Effective.LEVEL)));
    }
}

void TGame::ShowGameWindows() {
    ShowIfAny(MapWindow);
    ShowIfAny(SmallMap);
    ShowIfAny(ButtonBar);
    ShowIfAny(GroupPanel);
    // While a return to the map music is pending, starting it here would lose the kept position;
    // Update brings it back from there.
    if (Scenario && !MapMusicResumePending) GameData::PlayMusic(Scenario->MapMusic, GameSettings.MusicVolume, 0, false);
}

void TGame::HideGameWindows() {
    HideIfAny(MapWindow);
    HideIfAny(SmallMap);
    HideIfAny(ButtonBar);
    HideIfAny(GroupPanel);
}

// The early return keeps a repeated call from starting the map music over.
void TGame::Activate() {
    if (Active) return;
    Active = 1;
    ShowGameWindows();
}

void TGame::Deactivate() {
    if (!Active) return;
    Active = 0;
    if (Scenario && Scenario->CityScreenOpen && CityWindow) CityWindow->Close();
    StopSounds();
    HideGameWindows();
}

// The index is checked against the colour table, so a save with no side on turn gives 0 instead of
// a read outside it.
uint32_t TGame::CurrentPlayerColor() const {
    if (!Scenario) return 0;
    const int32_t side = Scenario->PlayerOnTurn;
    return side >= 0 && side < kPlayerColorCount ? PlayerColors[side] : 0;
}

void TGame::PlayFightMusic() {
    DSFrame::TDSFramework* sound = DSFrame::DSFramework;
    if (!sound) return;
    {
        // One lock spans the question and the position read, so the track cannot stop in between.
        // It is released before PlayMusic is called.
        TCriticalSectionLock hold(sound->Lock());
        MapMusicPosition = sound->DoIsPlaying(GameData::kMusicTrack) ? sound->GetTrackPosition(GameData::kMusicTrack) : 0;
    }
    // A pending resume means the last fight's tune has not yet given way to the map music, so it
    // carries on into this fight.
    if (!MapMusicResumePending && Scenario) {
        // The tune is presentation: the cosmetic source, never a game stream.
        const bool second = Scenario->SecondFightMusic != 0 && GameData::CosmeticRandom() % 2 == 1;
        GameData::PlayMusic(second ? Scenario->SecondFightMusic : Scenario->FightMusic, GameSettings.MusicVolume, 0,
                            false);
    }
    // Cleared in either case; otherwise Update would bring the map music back in the middle of
    // this fight.
    MapMusicResumePending = 0;
}

void TGame::ResumeMapMusic() {
    FightEndTime = static_cast<uint32_t>(GameTime());
    MapMusicResumePending = 1;
}

void TGame::StopSounds() {
    DSFrame::TDSFramework* sound = DSFrame::DSFramework;
    if (!sound) return;
    sound->FadeOutTrack(GameData::kAmbienceTrack);
    sound->FadeOutTrack(GameData::kSpeechTrack);
    // The Kind test is what makes the downcast to TDoodle valid.
    if (Scenario)
        for (GameData::TMapObject* object : Scenario->MapObjects)
            if (object->Kind == GameData::mokDoodle) static_cast<GameData::TDoodle*>(object)->StopSound();
    // Starts past the reserved tracks, so a reserved one fades only if it is named above.
    for (int32_t track = sound->ReservedCount(); track < sound->TrackCount(); ++track) sound->FadeOutTrack(track);
}

void TGame::ReleaseSurfaces() {
    if (MapWindow) MapWindow->ReleaseSurfaces();
    if (Scenario) Scenario->ReleaseSurfaces();
}

void TGame::RecreateSurfaces() {
    if (MapWindow) MapWindow->RecreateSurfaces();
    if (Scenario) Scenario->CreateSurfaces();
    if (FightWindow) FightWindow->RedrawBackdrop();
    if (CityWindow) CityWindow->RedrawBackdrop();
}

// Lighter than RecreateSurfaces: the map window is only invalidated and the scenario restores its
// sprites, while both backdrops are redrawn in either case.
void TGame::RestoreSurfaces() {
    if (MapWindow) MapWindow->Invalidate();
    if (Scenario) Scenario->RestoreSprites();
    if (FightWindow) FightWindow->RedrawBackdrop();
    if (CityWindow) CityWindow->RedrawBackdrop();
}

void CreateGame() {
    FreeGame();
    try {
        // The global is set before Init runs, so a failure halfway leaves FreeGame an object whose
        // destructor clears up the windows built so far. Whatever was thrown, the caller sees the
        // one general exception.
        Game = new TGame;
        Game->Init();
    } catch (...) {
        FreeGame();
        throw Exception("Game initialization failed!");
    }
}

void FreeGame() {
    // The global is emptied before the delete, so anything called during the teardown that tests
    // Game finds none.
    TGame* game = Game;
    Game = nullptr;
    delete game;
}

// ---- screens --------------------------------------------------------------------

void CreateScreens() {
    FreeWindowSystem();
    WindowSystem = new DXWin::TDXWindowSystem;
    if (Data2::MainData) WindowSystem->SetDefaultCursor(Data2::MainData->Sprites[Data2::kDefaultCursorSlot]);
    WindowSystem->SetTooltip(new TOSKTooltip);
    // The pointers of these three windows are not kept here; the window system owns them and
    // deletes them in FreeWindowSystem.
    new TMainMenu(WindowSystem);
    new TLoadingScreen(WindowSystem);
    new TVideoWindow(WindowSystem);
}

void FreeWindowSystem() {
    DXWin::TDXWindowSystem* system = WindowSystem;
    WindowSystem = nullptr;
    delete system;
    // These windows went with the system, so their globals are cleared to keep the null tests in
    // the callbacks honest.
    MainMenu = nullptr;
    LoadingScreen = nullptr;
    VideoWindow = nullptr;
}

// ---- callbacks ------------------------------------------------------------------

void UpdateFrame() {
    GameData::TWorldGuard hold;
    if (Game) Game->Update();
    if (WindowSystem) WindowSystem->Update();
    DXApp::TDXApplication* app = DXApp::Application;
    // While grabbing is on, every fourth update asks for a capture. HandleKeyMessage switches it
    // with Ctrl+G.
    if (FrameGrabbing && app && app->UpdateCount % 4 == 0) app->CaptureRequest = true;
}

TFrameDrawn DrawFrame(D3DFrame::TD3DFramework& framework) {
    IDirectDrawSurface7* backBuffer = framework.BackBuffer().get();
    if (!backBuffer) return TFrameDrawn{};
    const D3DDevicePtr device = framework.Device();
    // Closes the scene on every way out, a thrown exception included, but only if BeginScene
    // succeeded. The return value is computed before the destructor runs, so EndFrame comes before
    // EndScene.
    struct TScene {
        const D3DDevicePtr& device;
        bool open = false;
        ~TScene() {
            if (open) device->EndScene();
        }
    } scene{device};
    if (device) scene.open = device->BeginScene() == DD_OK;
    // Frame keeping starts before the clear, so the clear and all later drawing belong to the
    // frame that EndFrame compares with the held one.
    backBuffer->KeepFrames(true);
    backBuffer->BeginFrame();
    framework.ClearBackBuffer();
    if (WindowSystem) WindowSystem->Draw(backBuffer);
    if (Game) Game->DrawMessages(backBuffer);
    return backBuffer->EndFrame();
}

void RenderFrame() {
    // Leaves before taking the world guard, so a playing video has the screen to itself and
    // rendering does not wait for the world.
    if (VideoWindow && VideoWindow->Playing()) return;
    GameData::TWorldGuard hold;
    D3DFrame::TD3DFramework* framework = D3DFrame::D3DFramework;
    if (!framework || !framework->Initialised() || !framework->BackBuffer()) return;
    const TFrameDrawn drawn = DrawFrame(*framework);
    DXApp::TDXApplication* app = DXApp::Application;
    const bool repaint = app && app->RepaintRequested;
    // An unchanged frame is not presented unless a repaint was asked for. The request is cleared
    // only past this point, when a present is sure to follow.
    if (!drawn.changed && !repaint) return;
    if (app) app->RepaintRequested = false;
    // The display link presents only when it belongs to the framework just drawn; otherwise the
    // framework presents its own buffer.
    if (DisplayLink && &DisplayLink->Framework() == framework) DisplayLink->Present();
    else framework->Present();
}

// The device events hold the residency lock for the whole walk, so the
// loading job's sprites and fonts never change under them.

void OnReleaseSurfaces() {
    TCriticalSectionLock hold(Gfx::ResidencyLock());
    Gfx::ReleaseAllSurfaces();
    if (Data2::MainData) Data2::MainData->ReleaseSurfaces();
    if (Data2::GlobalData) Data2::GlobalData->ReleaseSurfaces();
    if (MainMenu) MainMenu->ReleaseSurfaces();
    if (Game) Game->ReleaseSurfaces();
}

// Shared surfaces come back before those of the menu and the game, the same order the release and
// restore handlers keep.
void OnRecreateSurfaces() {
    TCriticalSectionLock hold(Gfx::ResidencyLock());
    Gfx::RecreateAllSurfaces();
    if (Data2::MainData) Data2::MainData->RecreateSurfaces();
    if (Data2::GlobalData) Data2::GlobalData->RecreateSurfaces();
    if (MainMenu) MainMenu->RecreateSurfaces();
    if (Game) Game->RecreateSurfaces();
}

void OnRestoreSurfaces() {
    TCriticalSectionLock hold(Gfx::ResidencyLock());
    Gfx::RestoreAllSurfaces();
    if (Data2::MainData) Data2::MainData->RestoreSurfaces();
    if (Data2::GlobalData) Data2::GlobalData->RestoreSurfaces();
    if (MainMenu) MainMenu->RestoreSurfaces();
    if (Game) Game->RestoreSurfaces();
    if (VideoWindow) VideoWindow->RestoreSurfaces();
}

void OnDeviceSetup() {
    D3DFrame::TD3DFramework* framework = D3DFrame::D3DFramework;
    if (!framework) return;
    const D3DDevicePtr& device = framework->Device();
    if (!device) return;
    framework->SetViewport(0, 0, DXApp::TDXApplication::kScreenWidth, DXApp::TDXApplication::kScreenHeight);
    TD3DMatrix identity;
    // Only the diagonal is written; the other cells rely on TD3DMatrix starting at zero.
    for (int i = 0; i < 4; ++i) identity.m[i][i] = 1.0f;
    device->SetTransform(D3DTRANSFORMSTATE_WORLD, identity);
    device->SetTransform(D3DTRANSFORMSTATE_VIEW, identity);
    device->SetTransform(D3DTRANSFORMSTATE_PROJECTION, identity);
    framework->SetAmbientLight(1.0f, 1.0f, 1.0f);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    // Point filtering copies texels without blending neighbours, and clamping keeps a texture's
    // opposite edge from bleeding in at its border.
    device->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTFN_POINT);
    device->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTFG_POINT);
    device->SetTextureStageState(0, D3DTSS_ADDRESS, D3DTADDRESS_CLAMP);
    device->SetRenderState(D3DRENDERSTATE_SHADEMODE, D3DSHADE_FLAT);
    device->SetRenderState(D3DRENDERSTATE_DITHERENABLE, 1);
}

void HandleKeyMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    // 0x47 is the virtual key code of G, and a negative GetKeyState means the key is down. The
    // system key message is included because Windows sends that one while Alt is held. The key
    // still goes on to the windows below.
    if ((message == WM_KEYDOWN || message == WM_SYSKEYDOWN) && wParam == 0x47 && GetKeyState(VK_CONTROL) < 0)
        FrameGrabbing = !FrameGrabbing;
    GameData::TWorldGuard hold;
    if (WindowSystem) WindowSystem->HandleMessage(message, wParam, lParam);
    if (Game) Game->HandleKey(message, wParam, lParam);
}

// Only the video window hears of a change of focus; neither handler pauses the game or takes the
// world guard.
void OnAppActivate() {
    if (VideoWindow) VideoWindow->AppActivated();
}

void OnAppDeactivate() {
    if (VideoWindow) VideoWindow->AppDeactivated();
}

}  // namespace Main
