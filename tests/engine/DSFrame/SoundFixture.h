// A framework over the test back end, and patterned PCM streams.
#pragma once

#include <memory>
#include <vector>

#include "engine/AStreams/AXStream.h"
#include "engine/DSFrame/DSFramework.h"
#include "tools/kit/AudioWriter.h"

namespace soundtest {

constexpr int32_t kChunk = 2205;          // 50 ms at 44100 Hz: one update pass
constexpr int32_t kBufferFrames = 22050;  // 500 ms track buffers

// Stereo frames whose left sample is 1 + i % 3000 and right its negative.
inline std::vector<int16_t> Pattern(int32_t frames) {
    std::vector<int16_t> s;
    for (int32_t i = 0; i < frames; ++i) {
        s.push_back(static_cast<int16_t>(1 + i % 3000));
        s.push_back(static_cast<int16_t>(-(1 + i % 3000)));
    }
    return s;
}

inline std::vector<uint8_t> PatternAx(int32_t frames) { return kit::WriteAudx(kit::MakeSound(Pattern(frames), 44100, 2), false); }

inline TAXStream* PatternStream(int32_t frames) {
    std::vector<uint8_t> file = PatternAx(frames);
    auto* s = new TAXStream();
    s->Open(new TMemoryStream(file.data(), file.size()), axfRead, nullptr);
    return s;
}

struct Sound {
    explicit Sound(uint32_t flags = DSFrame::sofPrimaryPlays | DSFrame::sofExclusiveLevel) {
        system = std::make_shared<platform::TestSoundSystem>();
        framework = std::make_unique<DSFrame::TDSFramework>(nullptr, system);
        framework->Open(-1, flags, 16, 3, 500, 44100, 16, 2);
        device = system->LastDevice();
    }
    // Plays frames of output in update-sized steps, one refill pass after each.
    void Play(int32_t frames) {
        while (frames > 0) {
            int32_t n = std::min(frames, kChunk);
            device->Render(static_cast<uint32_t>(n));
            framework->Refill();
            frames -= n;
        }
    }
    std::shared_ptr<platform::TestSoundSystem> system;
    std::unique_ptr<DSFrame::TDSFramework> framework;
    platform::TestSoundDevice* device = nullptr;
};

}  // namespace soundtest
