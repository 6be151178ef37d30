// The scenario's lifetime in the game object: reading a mission, starting it
// with the sides' parameters, ending it when a side has won, the campaign's
// chain from one mission to the next, and handing the screen to the menu.
#include "platform/Files.h"
#include "engine/DPFrame/Random.h"
#include "engine/DXApp/DXApp.h"
#include "engine/Data/DataPath.h"
#include "engine/Data2/Data2.h"
#include "platform/System.h"
#include "ui/frontend/FrontEnd.h"
#include "ui/game/CityWindow.h"
#include "ui/game/Game.h"
#include "world/GameSettings.h"
#include "world/Player.h"
#include "world/SaveFile.h"
#include "world/Scenario.h"
#include "world/Sounds.h"

namespace Main {

namespace {

using GameData::TPlayer;
using GameData::TScenario;

// The video of a start-up string (3 after mission 1, 4 after the last, 5 to
// 8 for defeats) from the data folder's "Video" folder; none for an empty
// name.
AnsiString CampaignVideoPath(int32_t string) {
    const Data2::TMainData* main = Data2::MainData;
    // A name that would leave the folder counts as no video.
    if (!main || string < 0 || string >= Data2::kMainStringCount || main->Strings[string][0] == 0 ||
        !IsSafeFileName(main->Strings[string]))
        return {};
    return Data::DataDirectory + "Video\\" + main->Strings[string];
}

bool Quitting() {
    const DXApp::TDXApplication* app = DXApp::Application;
    return app && app->Quitting;
}

void SetForcedCursor(Gfx::TSprite* sprite) {
    if (WindowSystem) WindowSystem->SetForcedCursor(sprite);
}

int32_t BookMusic() {
    const Data2::TGlobalData* data = Data2::GlobalData;
    return data ? data->MusicIds[1] : 0;
}

}  // namespace

void TGameParams::SetDefaults() {
    GameType = gtSinglePlayer;
    for (TPlayerParams& player : Players) player.Controller = GameData::pcComputer;
    Players[1].Controller = GameData::pcLocalHuman;
}

AnsiString MissionStartSaveName(int32_t mission) { return Format("auto%02d", static_cast<int>(mission)) + ".sav"; }

void TGame::LoadScenario(const AnsiString& fileName, int32_t mission) {
    FreeScenario();
    Scenario = std::make_unique<TScenario>();
    try {
        Scenario->LoadFromArchive(Data2::OpenedArchive(Data2::ScenarioArchive), fileName);
    } catch (...) {
        // A half-read scenario is never resumed or saved.
        FreeScenario();
        throw;
    }
    Mission = mission;
}

void TGame::LoadNextMission() {
    Data::CheckData(GameData::IsCampaignMission(Mission + 1));
    LoadScenario(Data2::GlobalData->MissionFiles[Mission], Mission + 1);
}

void TGame::SetWindowsScenario(TScenario* scenario) {
    if (MapWindow) MapWindow->SetScenario(scenario);
    if (SmallMap) SmallMap->SetScenario(scenario);
    if (ButtonBar) ButtonBar->SetScenario(scenario);
    if (GroupPanel) GroupPanel->SetScenario(scenario);
    if (CityWindow) CityWindow->SetScenario(scenario);
}

void TGame::FreeScenario() {
    GameType = gtSinglePlayer;
    // A due autosave is of this scenario's human turn: never written into
    // the next scenario (a won mission writes none at all).
    AutosavePending = 0;
    // The next network game's session counts its arrivals from the start.
    SessionArrivalsSeen = ~uint64_t(0);
    if (!Scenario) return;
    for (TPlayer* player : Scenario->Players) player->StopThread();
    SetWindowsScenario(nullptr);
    Scenario.reset();
}

void TGame::StartGame(const TGameParams& params) {
    if (!Scenario) return;
    Deactivate();
    MapMusicResumePending = 0;
    TScenario* scenario = Scenario.get();
    SetWindowsScenario(scenario);
    if (Mission > 2) {
        RunTransfer();
        if (Quitting() || Scenario.get() != scenario) return;
    }
    scenario->ResetFog();
    scenario->PlayerOnTurn = 0;
    scenario->Turn = 1;
    GameType = params.GameType;
    scenario->LocalNetworkPlayer = params.LocalNetworkPlayer;
    scenario->ViewingPlayer = nullptr;
    for (int32_t i = 0; i < scenario->Players.Count() && i < kMaxGameSides; ++i) {
        TPlayer* player = scenario->Players[i];
        player->Controller = static_cast<uint8_t>(params.Players[i].Controller & 0xFF);
        player->Name = params.Players[i].Name;
        player->NetworkPlayer = params.Players[i].NetworkPlayer;
        if (!scenario->ViewingPlayer && player->Controller == GameData::pcLocalHuman) scenario->ViewingPlayer = player;
    }
    switch (GameType) {
    case gtSinglePlayer:
        scenario->ViewingPlayer = scenario->GetPlayer(1);
        DPFrame::GameRandomState = {GetTickCount(), 0};
        DPFrame::NextRandom(DPFrame::GameRandomState);
        break;
    case gtNetworkSpectator:
        DPFrame::SeedRandomStates();
        scenario->ViewingPlayer = scenario->GetPlayer(0);
        break;
    default:
        DPFrame::SeedRandomStates();
        break;
    }
    ShowScenarioBook();
    if (Quitting() || Scenario.get() != scenario) return;
    SetForcedCursor(nullptr);
    Activate();
    StartTurn();
}

void TGame::ShowScenarioBook() {
    if (!Scenario) return;
    SetForcedCursor(Data2::MainData ? Data2::MainData->Sprites[0] : nullptr);
    MapMusicResumePending = 0;
    GameData::PlayMusic(BookMusic(), GameData::GameSettings.MusicVolume, 0, false);
    if (Scenario->BookText.empty()) return;
    if (!Scenario->Standalone) GameData::PlaySpeech(Mission);
    if (ShowBook) ShowBook(Format("%d. %s", static_cast<int>(Mission), Scenario->Description.c_str()),
                           Scenario->BookText);
    GameData::StopSpeech();
}

void TGame::RunTransfer() {
    if (!Scenario) return;
    Deactivate();
    Transfer.CollectListedUnits(*Scenario);
    Transfer.SelectRequiredUnits(*Scenario);
    MapMusicResumePending = 0;
    GameData::PlayMusic(BookMusic(), GameData::GameSettings.MusicVolume, 0, false);
    SetForcedCursor(nullptr);
    // Without a transfer window the required units alone go on.
    if (ShowTransferWindow) ShowTransferWindow();
    if (Quitting() || !Scenario) return;
    Transfer.PlaceUnits(*Scenario, 1);
}

void TGame::EndScenario(int32_t winner) {
    LastWinner = winner;
    SetForcedCursor(nullptr);
    if (!Scenario || Scenario->Standalone != 0) {
        Deactivate();
        FreeScenario();
        ReturnToMainMenu(0);
        return;
    }
    const Data2::TGlobalData* data = Data2::GlobalData;
    const int32_t missions = data ? data->MissionCount : 0;
    if (winner != 1) {
        Deactivate();
        const int32_t video = 5 + Scenario->DefeatVideo();
        FreeScenario();
        if (VideosOn) PlayVideo(CampaignVideoPath(video));
        if (Quitting()) return;
        ReturnToMainMenu(0);
        return;
    }
    Deactivate();
    Transfer.Clear();
    Transfer.CollectUnits(*Scenario, 1);
    const TPlayer* side = Scenario->GetPlayer(1);
    int32_t gold = side ? side->Gold : 0;
    Data::TDynamicArray<int32_t> seen;
    if (side) seen = side->SeenPrototypes;
    FreeScenario();
    if (Mission >= missions) {
        if (VideosOn) PlayVideo(CampaignVideoPath(4));
        if (Quitting()) return;
        if (RunCredits) RunCredits();
        if (Quitting()) return;
        ReturnToMainMenu(0);
        return;
    }
    if (Mission == 1) {
        gold = 0;
        if (VideosOn) PlayVideo(CampaignVideoPath(3));
        if (Quitting()) return;
    }
    RunJob([this] { LoadNextMission(); });
    if (Quitting() || !Scenario) return;
    if (TPlayer* next = Scenario->GetPlayer(1)) {
        next->Gold += gold;
        next->SeenPrototypes = seen;
    }
    SaveMissionStart();
    TGameParams params;
    params.SetDefaults();
    StartGame(params);
    if (Quitting() || !Scenario) return;
    MapMusicResumePending = 0;
    GameData::PlayMusic(Scenario->MapMusic, GameData::GameSettings.MusicVolume, 0, false);
}

void TGame::ReturnToMainMenu(int32_t page) {
    if (MainMenu) MainMenu->CaptureThumbnail();
    Deactivate();
    HideGameWindows();
    if (MainMenu) MainMenu->Show(page);
}

void TGame::ShowMenuWhileWaiting() {
    if (MainMenu) MainMenu->CaptureThumbnail();
    // Only this machine's game stops: a city screen another side has open
    // stays open in the world (its closing is that side's command, executed
    // on every machine alike), and Resume goes on from here.
    if (Active) {
        Active = 0;
        StopSounds();
        HideGameWindows();
    }
    if (MainMenu) MainMenu->Show(0);
}

void TGame::ShowCreaturePedia() {
    Deactivate();
    SetForcedCursor(nullptr);
    if (ShowPedia) ShowPedia();
    if (Quitting()) return;
    Activate();
}

}  // namespace Main
