// The application's callbacks: Ctrl+G toggles frame grabbing even while a
// modal window takes every key, and the update holds the world lock inside
// that modal loop; the loading screen runs an object's method; the sound
// comes back after a video only in a game that had a device.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "engine/DSFrame/DSFramework.h"
#include "engine/DXApp/DXApp.h"
#include "engine/DXWin/DXWin.h"
#include "platform/System.h"
#include "platform/window/Window.h"
#include "ui/frontend/FrontEnd.h"
#include "ui/game/Game.h"
#include "ui/game/Sound.h"
#include "world/WorldLock.h"

namespace {

struct Callbacks : testing::Test {
    void SetUp() override {
        platform::UseHeadlessWindows();
        platform::ResetInputState();
        platform::UseFakeClock(100000);
        saved = DXApp::Application;
        DXApp::Application = &app;
        FrameGrabbing = false;
    }
    void TearDown() override {
        Main::FreeWindowSystem();
        Main::StopSound();
        Main::SoundStarted = false;
        platform::SetIdleHook(nullptr);
        DXApp::Application = saved;
        platform::ResetInputState();
        platform::UseRealClock();
        FrameGrabbing = false;
    }
    DXApp::TDXApplication app;
    DXApp::TDXApplication* saved = nullptr;
};

TEST_F(Callbacks, CtrlGTogglesGrabbingUnderAModalWindow) {
    app.Initialize(nullptr, "Ostrakand", "OSKCallbacksTest", 0xA0, 100, nullptr, Main::UpdateFrame, nullptr, nullptr,
                   nullptr, nullptr, nullptr, Main::HandleKeyMessage);
    app.StartFullScreen(-1, 0, 0, 800, 600);
    ASSERT_TRUE(app.Active);
    Main::WindowSystem = new DXWin::TDXWindowSystem;
    auto* dialog = new DXWin::TDXWindow(Main::WindowSystem, DXWin::wfModal, 0);
    dialog->SetBoundsRect(RECT{100, 100, 300, 200});
    auto* field = new DXWin::TDXControl(dialog, dialog, DXWin::cfVisible | DXWin::cfEnabled | DXWin::cfTabStop);
    field->SetBoundsRect(RECT{10, 10, 100, 30});
    int keysTaken = 0;
    field->OnKeyDown = DXWin::TKeyEvent([&](int32_t& key, DXWin::TDXShiftState) {
        if (key == 'G') ++keysTaken;
        key = 0;  // the dialog takes every key
    });
    auto press = [&] {
        PostMessageA(app.Window, WM_KEYDOWN, VK_CONTROL, 1);
        PostMessageA(app.Window, WM_KEYDOWN, 'G', 1);
        PostMessageA(app.Window, WM_KEYUP, 'G', static_cast<LPARAM>(0xC0000001u));
        PostMessageA(app.Window, WM_KEYUP, VK_CONTROL, static_cast<LPARAM>(0xC0000001u));
    };
    int updates = 0, stage = 0;
    bool grabbedInside = false, lockedElsewhere = true;
    dialog->OnUpdate = DXWin::TNotifyEvent([&](DXWin::TDXControl*) {
        ++updates;
        if (stage == 0) {
            // The update callback holds the world lock, inside the modal loop too.
            std::thread([&] {
                lockedElsewhere = GameData::WorldLock().TryLock();
                if (lockedElsewhere) GameData::WorldLock().Unlock();
            }).join();
            press();
            stage = 1;
        } else if (stage == 1 && FrameGrabbing) {
            grabbedInside = true;
            press();
            stage = 2;
        } else if ((stage == 2 && !FrameGrabbing && keysTaken == 2) || updates > 5000) {
            dialog->EndModal(1);
        }
    });
    platform::SetIdleHook([] { platform::AdvanceFakeClock(10); });
    EXPECT_EQ(dialog->ShowModal(false), 1);
    EXPECT_TRUE(grabbedInside);
    EXPECT_FALSE(lockedElsewhere);
    EXPECT_FALSE(FrameGrabbing);
    EXPECT_EQ(keysTaken, 2);  // the dialog still had the keys
    EXPECT_LE(updates, 5000);
    app.DestroyWindow();
}

// A job that is a method of an object, run while the loading screen shows.
struct TMissionJob {
    int runs = 0;
    void Load() { ++runs; }
    void Fail() { throw Exception("Cannot read the mission."); }
};

TEST_F(Callbacks, TheLoadingScreenRunsMethodsAndPassesTheirFailureOn) {
    app.Initialize(nullptr, "Ostrakand", "OSKLoadingTest", 0xA0, 100, nullptr, Main::UpdateFrame, nullptr, nullptr,
                   nullptr, nullptr, nullptr, Main::HandleKeyMessage);
    app.StartFullScreen(-1, 0, 0, 800, 600);
    Main::WindowSystem = new DXWin::TDXWindowSystem;
    new Main::TLoadingScreen(Main::WindowSystem);
    platform::SetIdleHook([] { platform::AdvanceFakeClock(10); });
    TMissionJob job;
    Main::LoadingScreen->RunMethod(&TMissionJob::Load, &job);
    EXPECT_EQ(job.runs, 1);
    std::string message;
    try {
        Main::LoadingScreen->RunMethod(&TMissionJob::Fail, &job);
    } catch (const Exception& e) {
        message = e.what();
    }
    EXPECT_EQ(message, "Cannot read the mission.");
    EXPECT_FALSE(Main::LoadingScreen->IsVisible());
    EXPECT_EQ(app.UpdatesPerSecond, 100);
    app.DestroyWindow();
}

TEST_F(Callbacks, SoundRestartsOnlyWhenADeviceOpenedBefore) {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    Main::StartSound();
    EXPECT_EQ(DSFrame::DSFramework, nullptr);
    EXPECT_FALSE(Main::SoundStarted);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    Main::RestartSound();  // the game never had sound: it does not try again
    EXPECT_EQ(DSFrame::DSFramework, nullptr);

    Main::StartSound();
    ASSERT_NE(DSFrame::DSFramework, nullptr);
    EXPECT_TRUE(Main::SoundStarted);
    Main::StopSound();  // a video takes the device
    EXPECT_EQ(DSFrame::DSFramework, nullptr);
    Main::RestartSound();
    EXPECT_NE(DSFrame::DSFramework, nullptr);
    // A device that fails on the restart leaves the game silent, the flag as it was.
    Main::StopSound();
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    Main::RestartSound();
    EXPECT_EQ(DSFrame::DSFramework, nullptr);
    EXPECT_TRUE(Main::SoundStarted);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
}

}  // namespace
