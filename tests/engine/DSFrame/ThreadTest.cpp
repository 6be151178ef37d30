#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "tests/engine/DSFrame/SoundFixture.h"

using namespace DSFrame;
using namespace soundtest;

// The update thread refills while a render thread plays the device, as SDL's
// audio callback does, and the main thread starts and stops sounds. Close
// returns promptly, also with a looping track whose stream has no frames.
TEST(DSFrameworkThread, RefillsConcurrentlyAndClosesPromptly) {
    Sound sound(sofUpdateThread | sofPrimaryPlays | sofExclusiveLevel);
    TDSFramework& fw = *sound.framework;
    std::atomic<bool> rendering{true};
    std::thread render([&] {
        while (rendering) {
            sound.device->Render(441);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    EXPECT_GE(fw.PlayStream(PatternStream(0), stfOwnsStream | stfLoop, 100, false, false), 3);
    std::unique_ptr<TAXStream> music(PatternStream(30000));
    fw.PlayStreamOnTrack(0, music.get(), 100, 0, false, true);
    for (int i = 0; i < 20; ++i) {
        fw.PlayStream(PatternStream(500 + 100 * i), stfOwnsStream, 80, false, false);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        TCriticalSectionLock hold(fw.Lock());
        fw.DoIsPlaying(0);
        fw.GetTrackPosition(0);
    }
    // The update thread refills the music: its position moves on.
    bool moved = false;
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         !moved && std::chrono::steady_clock::now() < until;) {
        {
            TCriticalSectionLock hold(fw.Lock());
            moved = fw.GetTrackPosition(0) > 0;
        }
        if (!moved) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(moved);
    EXPECT_TRUE(fw.IsPlaying(0));
    // Closing frees the device, so its playback stops first, as a real audio
    // device stops calling back before it closes.
    rendering = false;
    render.join();
    auto closing = std::async(std::launch::async, [&] { fw.Close(); });
    EXPECT_EQ(closing.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    closing.wait();
    EXPECT_FALSE(fw.IsOpen());
}
