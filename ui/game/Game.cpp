#include "ui/game/Game.h"

#include "engine/D3DFrame/D3DFrame.h"
#include "engine/DXApp/DXApp.h"
#include "engine/Data2/Data2.h"
#include "engine/Gfx/Font.h"
#include "engine/Gfx/GfxSetup.h"
#include "engine/Gfx/Residency.h"
#include "engine/Gfx/Sprite.h"
#include "ui/frontend/FrontEnd.h"
#include "ui/game/DisplayLink.h"
#include "platform/window/Window.h"

namespace Main {

TGame* Game = nullptr;
DXWin::TDXWindowSystem* WindowSystem = nullptr;

// ---- the game object --------------------------------------------------------

TGame::~TGame() { Finalize(); }

void TGame::Initialize() { Active = false; }
void TGame::Finalize() { Active = false; }

void TGame::Update() {
    if (!Active) return;
    ++UpdateCount;
}

void TGame::DrawMessages(IDirectDrawSurface7*) {}
void TGame::HandleKeyMessage(UINT, WPARAM, LPARAM) {}

void CreateGame() {
    FreeGame();
    try {
        Game = new TGame;
        Game->Initialize();
    } catch (...) {
        FreeGame();
        throw Exception("Game initialization failed!");
    }
}

void FreeGame() {
    TGame* game = Game;
    Game = nullptr;
    delete game;
}

// ---- tooltip ------------------------------------------------------------------

void TOSKTooltip::Draw(IDirectDrawSurface7* surface) {
    if (!visible_ || Text.empty()) return;
    Data2::TGlobalData* data = Data2::GlobalData;
    Gfx::TFont* font = data ? data->HeldFonts[0] : nullptr;
    if (!font) return;
    const int width = font->MaxLineWidth(Text) + 8, height = font->TextHeight(Text) + 6;
    Data2::TMainData* main = Data2::MainData;
    Gfx::TSprite* background = main ? main->Sprites[Data2::kMessageBackgroundSlot] : nullptr;
    const RECT box{x_, y_, x_ + width, y_ + height};
    if (background) background->DrawStretched(surface, 0, box);
    else Gfx::GfxFillRect(surface, x_, y_, width, height, 0x2104, nullptr);
    font->DrawText(surface, x_ + 4, y_ + 3, Text, 0xFFFF, &box);
}

// ---- screens --------------------------------------------------------------------

void CreateScreens() {
    FreeWindowSystem();
    WindowSystem = new DXWin::TDXWindowSystem;
    if (Data2::MainData) WindowSystem->SetDefaultCursor(Data2::MainData->Sprites[Data2::kDefaultCursorSlot]);
    WindowSystem->SetTooltip(new TOSKTooltip);
    new TMainMenu(WindowSystem);
    new TLoadingScreen(WindowSystem);
    new TVideoWindow(WindowSystem);
}

void FreeWindowSystem() {
    DXWin::TDXWindowSystem* system = WindowSystem;
    WindowSystem = nullptr;
    delete system;
    MainMenu = nullptr;
    LoadingScreen = nullptr;
    VideoWindow = nullptr;
}

// ---- callbacks ------------------------------------------------------------------

void UpdateFrame() {
    if (Game) Game->Update();
    if (WindowSystem) WindowSystem->Update();
    DXApp::TDXApplication* app = DXApp::Application;
    if (FrameGrabbing && app && app->UpdateCount % 4 == 0) app->CaptureRequest = true;
}

void RenderFrame() {
    if (VideoWindow && VideoWindow->Playing()) return;
    D3DFrame::TD3DFramework* framework = D3DFrame::D3DFramework;
    if (!framework || !framework->Initialised()) return;
    IDirectDrawSurface7* backBuffer = framework->BackBuffer().get();
    if (!backBuffer) return;
    const D3DDevicePtr device = framework->Device();
    struct TScene {
        const D3DDevicePtr& device;
        bool open = false;
        ~TScene() {
            if (open) device->EndScene();
        }
    } scene{device};
    if (device) scene.open = device->BeginScene() == DD_OK;
    framework->ClearBackBuffer();
    if (WindowSystem) WindowSystem->Draw(backBuffer);
    if (Game) Game->DrawMessages(backBuffer);
    if (scene.open) {
        scene.open = false;
        device->EndScene();
    }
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
    for (int i = 0; i < 4; ++i) identity.m[i][i] = 1.0f;
    device->SetTransform(D3DTRANSFORMSTATE_WORLD, identity);
    device->SetTransform(D3DTRANSFORMSTATE_VIEW, identity);
    device->SetTransform(D3DTRANSFORMSTATE_PROJECTION, identity);
    framework->SetAmbientLight(1.0f, 1.0f, 1.0f);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTFN_POINT);
    device->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTFG_POINT);
    device->SetTextureStageState(0, D3DTSS_ADDRESS, D3DTADDRESS_CLAMP);
    device->SetRenderState(D3DRENDERSTATE_SHADEMODE, D3DSHADE_FLAT);
    device->SetRenderState(D3DRENDERSTATE_DITHERENABLE, 1);
}

void HandleKeyMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if ((message == WM_KEYDOWN || message == WM_SYSKEYDOWN) && wParam == 0x47 && GetKeyState(VK_CONTROL) < 0)
        FrameGrabbing = !FrameGrabbing;
    if (WindowSystem) WindowSystem->HandleMessage(message, wParam, lParam);
    if (Game) Game->HandleKeyMessage(message, wParam, lParam);
}

void OnAppActivate() {
    if (VideoWindow) VideoWindow->AppActivated();
}

void OnAppDeactivate() {
    if (VideoWindow) VideoWindow->AppDeactivated();
}

}  // namespace Main
