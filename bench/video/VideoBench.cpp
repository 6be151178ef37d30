// The sample intro (40 frames of 800 x 450, 4 s) decoded and every frame
// drawn into the video window's rectangle of an 800 x 600 screen, beside
// the codec's decoding of the same frames alone, in the same iterations.
// Counters: fps (frames decoded and drawn per second of the work's time),
// x_decode (the time in decodings alone); real time is 10 frames a second.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "bench/Paired.h"
#include "platform/video/Video.h"

namespace {

std::vector<uint8_t> Intro() {
    std::ifstream file(OST_SAMPLE_INTRO, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}

void BM_IntroDecodedAndDrawn(benchmark::State& state) {
    const std::vector<uint8_t> bytes = Intro();
    if (bytes.empty()) {
        state.SkipWithError("no sample intro");
        return;
    }
    std::vector<uint16_t> screen(800 * 600);
    int64_t frames = 0;
    bench::TPaired paired;
    for (auto _ : state)
        paired.Run(
            state,
            [&] {
                auto video = platform::VideoFile::OpenMemory(bytes.data(), bytes.size());
                frames = 0;
                while (video && video->NextFrame()) {
                    video->Draw(screen.data(), 800, 600, 1600, 0, 75, 800, 525);
                    ++frames;
                }
                benchmark::DoNotOptimize(screen.data());
            },
            [&] {
                auto video = platform::VideoFile::OpenMemory(bytes.data(), bytes.size());
                while (video && video->SkipFrame()) {
                }
            });
    state.counters["frames"] = double(frames);
    state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["x_decode"] = paired.Ratio();
}
BENCHMARK(BM_IntroDecodedAndDrawn)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
