#include "engine/DXApp/DXApp.h"
#include "engine/Data2/Data2.h"
#include "engine/Gfx/Sprite.h"
#include "ui/frontend/FrontEnd.h"

namespace Main {

TLoadingScreen* LoadingScreen = nullptr;

namespace {
constexpr int32_t kLoadingUpdateRate = 10;
constexpr int32_t kNormalUpdateRate = 100;
}  // namespace

TLoadingScreen::TLoadingScreen(DXWin::TDXWindowSystem* windowSystem)
    : DXWin::TDXWindow(windowSystem, DXWin::wfModal, 0) {
    SetPosition(0, 0);
    SetSize(800, 600);
    LoadingScreen = this;
}

TLoadingScreen::~TLoadingScreen() {
    if (worker_) worker_->Kill();
    worker_.reset();
    if (LoadingScreen == this) LoadingScreen = nullptr;
}

void TLoadingScreen::Run(TActionThread::TProc job) {
    if (worker_) throw Exception("The loading screen is already running a job.");
    worker_ = std::make_unique<TActionThread>();
    worker_->SetProc(job);
    RunWorker();
}

void TLoadingScreen::RunMethod(std::function<void()> job) {
    if (worker_) throw Exception("The loading screen is already running a job.");
    worker_ = std::make_unique<TActionThread>();
    worker_->SetMethod(std::move(job));
    RunWorker();
}

void TLoadingScreen::RunWorker() {
    DXApp::TDXApplication* app = DXApp::Application;
    if (app) app->SetUpdateRate(kLoadingUpdateRate);
    DXWin::TAlive alive(this);
    struct TRestoreRate {
        DXApp::TDXApplication* app;
        ~TRestoreRate() {
            if (app) app->SetUpdateRate(kNormalUpdateRate);
        }
    } restore{app};
    try {
        worker_->Start(THREAD_PRIORITY_NORMAL);
        ShowModal(false);
    } catch (...) {
        if (alive) {
            worker_->Kill();
            worker_.reset();
            Hide();
        }
        throw;
    }
    // The window went with the application inside the loop; its destructor
    // has waited for the job.
    if (!alive) return;
    worker_->Kill();
    const bool success = worker_->Success();
    const AnsiString message = worker_->ErrorMessage();
    worker_.reset();
    Hide();
    if (!success) throw Exception(message);
}

void TLoadingScreen::Update() {
    DXWin::TDXWindow::Update();
    if (worker_ && !worker_->IsRunning()) EndModal(1);
}

void TLoadingScreen::Paint(IDirectDrawSurface7* surface, const RECT& rect) {
    Data2::TMainData* data = Data2::MainData;
    Gfx::TSprite* picture = data ? data->Sprites[Data2::kLoadingPictureSlot] : nullptr;
    if (picture) {
        const int x = rect.left + (Width - picture->Width()) / 2;
        const int y = rect.top + (Height - picture->Height()) / 2;
        picture->Draw(surface, 0, x, y);
    }
    DXWin::TDXWindow::Paint(surface, rect);
}

}  // namespace Main
