#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/window/CloseSignals.h"
#include "tests/engine/DXApp/AppFixture.h"

namespace {

TEST_F(AppTest, UpdateRateGivesTheStep) {
    struct Row { int rate; int step; int stored; };
    const Row rows[] = {{100, 10, 100}, {10, 100, 10}, {3, 333, 3}, {5000, 1, 1000}, {0, 1, 0}, {-5, 1, -5}};
    for (const Row& r : rows) {
        app->SetUpdateRate(r.rate);
        EXPECT_EQ(app->Step, r.step) << r.rate;  // 0 and below keep the last step
        EXPECT_EQ(app->UpdatesPerSecond, r.stored) << r.rate;
    }
}

TEST_F(AppTest, RunsOneHundredUpdatesPerSecondUntilQuit) {
    Initialize();
    app->StartFullScreen(-1, 50, 50, 800, 600);
    ASSERT_TRUE(app->Active);
    const uint32_t start = timeGetTime();
    platform::SetIdleHook([&] {
        platform::AdvanceFakeClock(1);
        if (timeGetTime() - start >= 2000 && !app->Quitting) app->Quit();
    });
    EXPECT_EQ(app->Run(), 0);
    EXPECT_EQ(destroys, 1);   // Quit closed and destroyed the window
    EXPECT_EQ(app->Window, nullptr);
    EXPECT_GE(updates, 199);
    EXPECT_LE(updates, 201);
    EXPECT_EQ(app->UpdateCount, updates);
    EXPECT_EQ(app->ElapsedTime, 10 * updates);
    EXPECT_EQ(renders, updates + 1);  // the reset renders once without an update
}

// Between updates the loop rests until the next one is due: without a hook
// driving the fake clock, the loop's own waits move it, and every update
// comes exactly one step after the one before (the renders' 1 ms sleeps
// included), never a pass early. A spinning loop would never move the clock.
TEST_F(AppTest, RestsUntilTheNextUpdateIsDue) {
    Initialize();
    app->StartFullScreen(-1, 50, 50, 800, 600);
    const uint32_t start = timeGetTime();
    std::vector<uint32_t> times;
    app->OnUpdate = [&] {
        times.push_back(timeGetTime());
        if (times.size() == 50) app->Quit();
    };
    // A guard against a loop that never rests: it ends the run.
    std::atomic<bool> ended{false};
    std::thread guard([&] {
        for (int i = 0; i < 1000 && !ended; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!ended) PostQuitMessage(9);
    });
    const int code = app->Run();
    ended = true;
    guard.join();
    EXPECT_EQ(code, 0);
    ASSERT_EQ(times.size(), 50u);
    for (size_t i = 0; i < times.size(); ++i) EXPECT_EQ(times[i] - start, 10u * (i + 1)) << i;
    EXPECT_EQ(renders, 51);
}

// A worker's request makes the next update due at once, also while the loop
// rests at a slow rate; the updates after it keep the rate.
TEST_F(AppTest, AnUpdateRequestedFromAnotherThreadRunsAtOnce) {
    Initialize(0xA0, 10);
    app->StartFullScreen(-1, 50, 50, 800, 600);
    app->FrameStep();  // the start's reset
    const uint32_t start = timeGetTime();
    platform::AdvanceFakeClock(20);
    std::thread([&] { app->RequestUpdate(); }).join();
    app->FrameStep();
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(app->ElapsedTime, 100);
    EXPECT_EQ(timeGetTime() - start, 21u);  // the render's 1 ms sleep
    platform::AdvanceFakeClock(98);
    app->FrameStep();
    EXPECT_EQ(updates, 1);
    platform::AdvanceFakeClock(1);
    app->FrameStep();
    EXPECT_EQ(updates, 2);  // 100 ms after the requested one
    EXPECT_EQ(app->UpdateCount, 2);
}

TEST_F(AppTest, ResetRendersOnceAndCatchesNothingUp) {
    Initialize();
    app->StartFullScreen(-1, 50, 50, 800, 600);
    app->FrameStep();  // the start's reset
    EXPECT_EQ(renders, 1);
    EXPECT_EQ(updates, 0);
    platform::AdvanceFakeClock(5000);
    app->ResetTiming();
    app->FrameStep();
    EXPECT_EQ(renders, 2);
    EXPECT_EQ(updates, 0);
    platform::AdvanceFakeClock(9);  // less than one step: nothing at all
    app->FrameStep();
    EXPECT_EQ(renders, 2);
    EXPECT_EQ(updates, 0);
    platform::AdvanceFakeClock(1);
    app->FrameStep();
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(renders, 3);
}

TEST_F(AppTest, CatchesUpAfterAStallRenderingAtMostOncePerSecond) {
    Initialize();
    std::vector<uint32_t> renderTimes;
    app->OnRender = [&] { renderTimes.push_back(timeGetTime()); };
    app->StartFullScreen(-1, 50, 50, 800, 600);
    app->FrameStep();
    for (int i = 0; i < 50; ++i) {
        platform::AdvanceFakeClock(10);
        app->FrameStep();
    }
    const int before = updates;
    renderTimes.clear();
    const uint32_t stallEnd = timeGetTime() + 5000;
    platform::AdvanceFakeClock(5000);
    // Each pass takes 3 ms, so the game gains 7 ms a pass and is behind for seconds.
    int passes = 0;
    while (static_cast<int32_t>(timeGetTime() - app->LastUpdateTime) >= app->Step && passes < 10000) {
        app->FrameStep();
        platform::AdvanceFakeClock(3);
        ++passes;
    }
    ASSERT_GE(renderTimes.size(), 3u);
    EXPECT_EQ(renderTimes.front(), stallEnd);  // the first step after the stall renders at once
    for (size_t i = 1; i + 1 < renderTimes.size(); ++i)
        EXPECT_GE(renderTimes[i] - renderTimes[i - 1], 1000u) << "render " << i << " while behind";
    // Every missed step ran, one update per pass.
    EXPECT_EQ(updates - before, passes);
    EXPECT_LT(static_cast<int32_t>(timeGetTime() - app->LastUpdateTime), app->Step);
}

TEST_F(AppTest, CaptureRequestForcesARenderWhileBehind) {
    Initialize();
    app->OnCapture = nullptr;
    app->StartFullScreen(-1, 50, 50, 800, 600);
    app->FrameStep();
    platform::AdvanceFakeClock(10);
    app->FrameStep();
    const int rendersBefore = renders;
    platform::AdvanceFakeClock(100);  // behind by ten steps, rendered 100 ms ago
    app->FrameStep();
    app->FrameStep();
    EXPECT_EQ(renders, rendersBefore);  // catching up without rendering
    app->CaptureRequest = true;
    app->FrameStep();
    EXPECT_EQ(renders, rendersBefore + 1);
    EXPECT_TRUE(app->CaptureRequest);  // stays set without a capture callback
}

TEST_F(AppTest, VariableStepsHoldTheStepLength) {
    struct Row { uint32_t flags; uint32_t advance; int32_t stepLength; bool runs; };
    const Row rows[] = {
        {0xA0, 5, 0, false}, {0xA0, 30, 30, true}, {0xA0, 400, 50, true},
        {0xA0 | 0x02, 400, 400, true}, {0xA0 | 0x40, 5, 5, true},
    };
    for (const Row& r : rows) {
        app = std::make_unique<DXApp::TDXApplication>();
        updates = renders = 0;
        Initialize(r.flags, 0);
        app->StartFullScreen(-1, 50, 50, 800, 600);
        app->FrameStep();  // reset
        const int32_t elapsed = app->ElapsedTime;
        platform::AdvanceFakeClock(r.advance);
        app->FrameStep();
        EXPECT_EQ(updates, r.runs ? 1 : 0) << r.advance;
        if (r.runs) {
            EXPECT_EQ(app->ElapsedTime - elapsed, r.stepLength) << r.advance;
        }
        EXPECT_EQ(app->UpdateCount, 0);
    }
}

TEST_F(AppTest, ModalLoopInsideAnUpdateKeepsTheGameRunningAndRestoresCallbacks) {
    Initialize();
    app->StartFullScreen(-1, 50, 50, 800, 600);
    int outerUpdates = 0, modalUpdates = 0, outerUpdatesInsideModal = 0;
    bool done = false;
    app->OnUpdate = [&] {
        ++outerUpdates;
        if (outerUpdates == 3) {
            app->RunModalLoop(&done, [&] {
                ++modalUpdates;
                if (modalUpdates == 20) done = true;
            }, nullptr);
            outerUpdatesInsideModal = outerUpdates;
        }
        if (outerUpdates == 10) app->Quit();
    };
    platform::SetIdleHook([] { platform::AdvanceFakeClock(1); });
    app->Run();
    EXPECT_EQ(modalUpdates, 20);
    EXPECT_EQ(outerUpdatesInsideModal, 3);  // the outer update did not run meanwhile
    EXPECT_EQ(outerUpdates, 10);            // and came back afterwards
    EXPECT_EQ(app->UpdateCount, 30);        // game time went on inside the modal loop
    EXPECT_GT(renders, 20);                 // the outer render ran in the modal loop
}

TEST_F(AppTest, ModalLoopRestoresCallbacksWhenAnExceptionPasses) {
    Initialize();
    app->StartFullScreen(-1, 50, 50, 800, 600);
    bool done = false;
    platform::SetIdleHook([] { platform::AdvanceFakeClock(1); });
    EXPECT_THROW(app->RunModalLoop(&done, [] { throw std::runtime_error("broken"); },
                                   [] { throw Exception("broken render"); }),
                 std::exception);
    // The game's own callbacks are back.
    app->OnUpdate();
    app->OnRender();
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(renders, 1);
}

TEST_F(AppTest, QuitEndsTheModalLoopBeforeTheCloseIsHandled) {
    Initialize();
    app->StartFullScreen(-1, 50, 50, 800, 600);
    bool done = false;
    int modalUpdates = 0;
    platform::SetIdleHook([] { platform::AdvanceFakeClock(1); });
    app->RunModalLoop(&done, [&] {
        if (++modalUpdates == 5) app->Quit();
    }, nullptr);
    EXPECT_EQ(modalUpdates, 5);
    EXPECT_NE(app->Window, nullptr);  // the close request still waits in the queue
    EXPECT_EQ(app->Run(), 0);
    EXPECT_EQ(destroys, 1);
}

// A close requested from outside (SIGINT, SIGTERM) is a Quit: in full screen,
// where the system's close is dropped, it ends the nested loop first, then the
// outer loop closes the window once.
TEST_F(AppTest, ACloseRequestQuitsLikeQuitFromInsideAModalLoop) {
    Initialize();
    app->StartFullScreen(-1, 50, 50, 800, 600);
    bool done = false;
    int modalUpdates = 0;
    platform::ResetCloseRequest();
    platform::SetIdleHook([] { platform::AdvanceFakeClock(1); });
    app->RunModalLoop(&done, [&] {
        if (++modalUpdates == 5) platform::RequestClose();
        done = modalUpdates >= 100;  // the request went unseen
    }, nullptr);
    EXPECT_EQ(modalUpdates, 5);
    EXPECT_TRUE(app->Quitting);
    EXPECT_NE(app->Window, nullptr);
    EXPECT_EQ(app->Run(), 0);
    EXPECT_EQ(destroys, 1);
    EXPECT_EQ(app->Window, nullptr);
    platform::ResetCloseRequest();
}

TEST_F(AppTest, QuitMessageInsideTheModalLoopAlsoEndsTheOuterLoop) {
    Initialize();
    app->StartFullScreen(-1, 50, 50, 800, 600);
    bool done = false, modalReturned = false;
    app->OnUpdate = [&] {
        app->RunModalLoop(&done, [] { PostQuitMessage(7); }, nullptr);
        modalReturned = true;
    };
    platform::SetIdleHook([] { platform::AdvanceFakeClock(1); });
    EXPECT_EQ(app->Run(), 7);
    EXPECT_TRUE(modalReturned);
}

TEST_F(AppTest, LostSurfacesAreRestoredOrTheStepIsRetried) {
    Initialize();
    FakeDisplay display;
    app->SetDisplay(&display);
    app->StartFullScreen(-1, 50, 50, 800, 600);
    app->FrameStep();
    display.lost = true;
    display.restoreWorks = false;
    platform::AdvanceFakeClock(50);
    app->FrameStep();
    EXPECT_EQ(updates, 0);
    EXPECT_EQ(restores, 0);
    display.restoreWorks = true;
    app->FrameStep();
    EXPECT_EQ(restores, 1);
    EXPECT_EQ(updates, 0);  // restoring resets the timing: a render, no catch-up
    EXPECT_FALSE(app->TimingReset);

    // A failing restore callback is fatal: message and an orderly quit.
    display.lost = true;
    app->OnSurfacesRestored = [] { throw Exception("Cannot refill."); };
    app->FrameStep();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Cannot refill.\nFatal error - program will now exit.");
    EXPECT_TRUE(app->Quitting);
}

TEST_F(AppTest, CooperativeLevelSkipsOrRebuilds) {
    Initialize();
    FakeDisplay display;
    app->SetDisplay(&display);
    app->StartWindowed(SW_SHOWNORMAL, 300, 170, 800, 600);
    app->FrameStep();
    display.level = 1;
    const int rendersBefore = renders;
    app->ResetTiming();
    app->FrameStep();
    EXPECT_EQ(renders, rendersBefore);  // another program holds the display
    display.level = 2;
    display.log.clear();
    app->FrameStep();
    EXPECT_EQ(display.log, (std::vector<std::string>{"release", "windowed 800x600"}));
}

}  // namespace
