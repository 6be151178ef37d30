// The front end's windows as far as the program has them: the main menu with
// its title page, the loading screen that runs a long job on a worker thread
// while its picture shows, and the video window (no video player yet: it
// returns at once).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "engine/AThread/AThread.h"
#include "engine/DXWin/DXWin.h"
#include "platform/Strings.h"
#include "world/SaveFile.h"

namespace Gfx {
class TSprite;
class TFont;
}  // namespace Gfx

namespace Main {

// The main menu: the game's title and a button that quits.
class TMainMenu : public DXWin::TDXWindow {
public:
    explicit TMainMenu(DXWin::TDXWindowSystem* windowSystem);
    ~TMainMenu() override;

    // Opens the menu on a page (0 main, 1 save, 2 load, 3 options; only the
    // main page exists so far, the others show it too) and starts the menu
    // music when there is sound.
    void Show(int32_t page);
    int32_t Page() const { return page_; }
    DXWin::TDXButton* QuitButton() const { return quit_; }

    void Paint(IDirectDrawSurface7* surface, const RECT& rect) override;
    void ReleaseSurfaces() { ReleaseThumbnailSurface(); }
    void RecreateSurfaces() { CreateThumbnailSurface(); }
    void RestoreSurfaces() { CreateThumbnailSurface(); }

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

    static constexpr const char* kTitle = "Ostrakand";

private:
    void PaintQuitButton(IDirectDrawSurface7* surface, const RECT& rect);
    void ReleaseBackground();

    int32_t page_ = 0;
    DXWin::TDXButton* quit_ = nullptr;
    Gfx::TSprite* background_ = nullptr;  // acquired from sprite list B
    GameData::TThumbnail thumbnail_{};
    DDSurfacePtr thumbnailSurface_;
    std::thread::id mainThread_ = std::this_thread::get_id();
};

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

    void Update() override;
    void Paint(IDirectDrawSurface7* surface, const RECT& rect) override;

private:
    // Run's steps once the worker holds its job.
    void RunWorker();

    std::unique_ptr<TActionThread> worker_;
};

// The video window. There is no video player yet, so every file counts as
// one that cannot be played and is skipped without a message.
class TVideoWindow : public DXWin::TDXWindow {
public:
    explicit TVideoWindow(DXWin::TDXWindowSystem* windowSystem);
    ~TVideoWindow() override;

    // Returns at once; the sound is left as it is.
    void Play(const AnsiString& fileName);
    bool Playing() const { return false; }
    void AppActivated() {}
    void AppDeactivated() {}
    void RestoreSurfaces() {}
};

extern TMainMenu* MainMenu;
extern TLoadingScreen* LoadingScreen;
extern TVideoWindow* VideoWindow;

}  // namespace Main
