#include "app/Startup.h"

#include <cstdio>

#include "engine/Base/Base.h"
#include "engine/D3DFrame/D3DFrame.h"
#include "engine/DPFrame/Random.h"
#include "engine/DXApp/DXApp.h"
#include "engine/Data/DataPath.h"
#include "engine/Data2/Data2.h"
#include "engine/Gfx/GfxSetup.h"
#include "platform/Files.h"
#include "platform/System.h"
#include "platform/display/Present.h"
#include "platform/window/Window.h"
#include "ui/frontend/FrontEnd.h"
#include "ui/game/DisplayLink.h"
#include "ui/game/Game.h"
#include "ui/game/Sound.h"

bool SoundSwitch = false;
bool VideoSwitch = false;
bool FullScreenSwitch = false;
std::function<void(const char* step)> ShutDownStepHook;
int ShutDownPauseMs = 500;

namespace {

constexpr const char* kTitle = "Ostrakand";
constexpr const char* kWindowClass = "OSKWindow";
constexpr uint32_t kAppFlags = DXApp::kFixedSizeWindow | DXApp::kAlwaysHideCursor;  // 0xA0
constexpr int kUpdatesPerSecond = 100;
constexpr D3DFrame::TD3DFrameworkFlags kDisplayOptions = D3DFrame::d3dfUseDirect3D | D3DFrame::d3dfRequireDefaultMode;
constexpr int kIntroVideos = 3;

void Step(const char* name) {
    if (ShutDownStepHook) ShutDownStepHook(name);
}

void FreeDisplay() {
    DXApp::TDXApplication* app = DXApp::Application;
    if (app && Main::DisplayLink && app->Display == Main::DisplayLink) app->SetDisplay(nullptr);
    delete Main::DisplayLink;
    Main::DisplayLink = nullptr;
    D3DFrame::TD3DFramework* framework = D3DFrame::D3DFramework;
    D3DFrame::D3DFramework = nullptr;
    delete framework;
    // The screen's presenter goes with the display, before the window and its renderer.
    SetPresenter(nullptr);
}

}  // namespace

bool IsSupportedDisplayMode(const TDDSurfaceDesc& mode) {
    if (mode.pixelFormat.bitCount != 16) return false;
    return (mode.width == 640 && mode.height == 480) || (mode.width == 800 && mode.height == 600) ||
           (mode.width == 1024 && mode.height == 768);
}

void StartApplication(void* instance, int showCommand) {
    DXApp::TDXApplication& app = *DXApp::Application;

    // 1. The random states start alike on every machine.
    DPFrame::SeedRandomStates();
    SoundSwitch = true;
    VideoSwitch = true;
    FullScreenSwitch = true;

    // 2. The window and the callbacks.
    app.Initialize(instance, kTitle, kWindowClass, kAppFlags, kUpdatesPerSecond, ShutDownApplication,
                   Main::UpdateFrame, Main::RenderFrame, Main::OnRestoreSurfaces, Main::OnReleaseSurfaces,
                   Main::OnRecreateSurfaces, Main::OnDeviceSetup, Main::HandleKeyMessage);
    app.OnActivate = Main::OnAppActivate;
    app.OnDeactivate = Main::OnAppDeactivate;
    InstallPresenter(platform::SdlWindowOf(app.Window), platform::HeadlessWindows());

    // 3. The display framework and the application's link to it.
    D3DFrame::D3DFramework =
        new D3DFrame::TD3DFramework(app.Window, kTitle, kDisplayOptions, 800, 600, 16, IsSupportedDisplayMode);
    Main::DisplayLink = new Main::TD3DDisplayLink(*D3DFrame::D3DFramework);
    app.SetDisplay(Main::DisplayLink);

    // 4.
    if (FullScreenSwitch) app.StartFullScreen(-1, 50, 50, 800, 600);
    else app.StartWindowed(showCommand, 300, 170, 800, 600);

    // 5. Without a sound device the game runs silent, and says so once.
    if (SoundSwitch) {
        Main::StartSound();
        if (!DSFrame::DSFramework) std::fputs("ostrakand: no sound device found; the game runs silent.\n", stderr);
    }

    // 6. - 10.
    Data::InitDataPath(Base::ProgramDirectory);
    Gfx::GfxInit();
    Data2::OpenArchives();
    Data2::CreateMainData();
    Main::CreateScreens();

    // 11. The intro videos: the first only when its file exists.
    if (VideoSwitch && Main::VideoWindow) {
        for (int i = 0; i < kIntroVideos && Main::VideoWindow; ++i) {
            const AnsiString file = Data::DataDirectory + "Video\\" + Data2::MainData->Strings[i];
            // A name that would leave the folder is skipped like a missing file.
            if (!IsSafeFileName(Data2::MainData->Strings[i])) continue;
            if (i == 0 && (Data2::MainData->Strings[0][0] == 0 || !FileExists(file))) continue;
            Main::VideoWindow->Play(file);
        }
    }

    // 12. The game-wide data, loaded while the loading screen shows.
    if (Main::LoadingScreen) Main::LoadingScreen->Run(Data2::CreateGlobalData);
    if (!app.Window) return;  // the window went meanwhile: shut down already

    // 13., 14.
    Main::CreateGame();
    Main::Game->VideosOn = VideoSwitch ? 1 : 0;
    if (Main::MainMenu) Main::MainMenu->Show(0);
}

void ShutDownApplication() {
    // 1.
    if (DSFrame::DSFramework) {
        Step("sound stop");
        DSFrame::DSFramework->StopAll();
    }
    // 2., 3.
    if (Main::Game) Step("game");
    Main::FreeGame();
    if (Main::WindowSystem) Step("window system");
    Main::FreeWindowSystem();
    // 4.
    if (Data2::GlobalData) Step("global data");
    Data2::FreeGlobalData();
    if (Data2::MainData) Step("main data");
    Data2::FreeMainData();
    if (Data2::GlobalsArchive || Data2::GraphicsArchive || Data2::ScenarioArchive || Data2::SoundsArchive)
        Step("archives");
    Data2::CloseArchives();
    // 5.
    if (D3DFrame::D3DFramework) Step("display");
    FreeDisplay();
    // 6.
    if (DSFrame::DSFramework) Step("sound");
    Main::StopSound();
    // 7.
    Step("pause");
    Sleep(static_cast<uint32_t>(ShutDownPauseMs));
    if (DXApp::Application) DXApp::Application->Window = nullptr;
}

int RunApplication(void* instance, int showCommand) {
    DXApp::TDXApplication& app = *DXApp::Application;
    try {
        StartApplication(instance, showCommand);
        const int exitCode = app.Run();
        // The window goes here, never at the end of the process (where the
        // display may be gone); normally the loop ended with it gone already.
        app.DestroyWindow();
        return exitCode;
    } catch (const std::exception& e) {
        app.ShowError(e);
        app.DestroyWindow();
        // A failure: a launcher or a script tells it from a normal Exit.
        return kFailureExitCode;
    }
}
