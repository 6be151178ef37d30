/*
 * Shows a picture modally while a job runs on a worker thread, then passes the job's failure on to
 * the caller. Both Run methods only fill the worker and leave the rest to RunWorker, which starts
 * it and enters the modal loop; WatchJob ends that loop once the worker has stopped. The worker
 * pointer doubles as the busy mark, so it is reset on the ways out that leave the window alive.
 */
#include "engine/DXApp/DXApp.h"
#include "engine/Data2/Data2.h"
#include "engine/Gfx/Sprite.h"
#include "ui/frontend/FrontEnd.h"

namespace Main {

TLoadingScreen* LoadingScreen = nullptr;

namespace {
constexpr int32_t kLoadingUpdateRate = 10;
constexpr int32_t kNormalUpdateRate = 100;
constexpr int kWaitCursorSlot = 0;  // the start-up data's hourglass
}  // namespace

TLoadingScreen::TLoadingScreen(DXWin::TDXWindowSystem* windowSystem)
    : DXWin::TDXWindow(windowSystem, DXWin::wfModal, 0) {
    SetPosition(0, 0);
    SetSize(800, 600);
    if (Data2::MainData) SetCursor(Data2::MainData->Sprites[kWaitCursorSlot]);
    OnPaint = DXWin::TPaintEvent(this, &TLoadingScreen::PaintPicture);
    OnUpdate = DXWin::TNotifyEvent(this, &TLoadingScreen::WatchJob);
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
    // The update that looks at the job comes as soon as it has ended, not
    // up to a tenth of a second later.
    worker_->SetOnFinished([app] {
        if (app) app->RequestUpdate();
    });
    DXWin::TAlive alive(this);
    // Restores the rate on every way out of this method, including a throw.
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
        // The members may be touched only if the window outlived the loop.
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
    // The loop can also end because the application quits, so the worker is ended before its
    // result is read. Result and message live in the worker and are copied before the reset.
    worker_->Kill();
    const bool success = worker_->Success();
    const AnsiString message = worker_->ErrorMessage();
    worker_.reset();
    Hide();
    // Raised last, so that the screen is already hidden and free for another job when the caller
    // handles the error.
    if (!success) throw Exception(message);
}

void TLoadingScreen::WatchJob(DXWin::TDXControl*) {
    if (worker_ && !worker_->IsRunning()) EndModal(1);
}

void TLoadingScreen::PaintPicture(IDirectDrawSurface7* surface, const RECT&) {
    Data2::TMainData* data = Data2::MainData;
    if (Gfx::TSprite* picture = data ? data->Sprites[Data2::kLoadingPictureSlot] : nullptr)
        picture->Draw(surface, 0, 0, 0);
}

}  // namespace Main
