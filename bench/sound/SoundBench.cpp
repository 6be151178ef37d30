// Decoding and mixing speed in seconds of audio per second ("audio_s_per_s").
#include <benchmark/benchmark.h>
#include <mpg123.h>

#include "engine/AStreams/AXStream.h"
#include "engine/AStreams/ImaAdpcm.h"
#include "engine/AStreams/MP3Stream.h"
#include "platform/sound/Sound.h"
#include "tools/kit/AudioWriter.h"

namespace {

// 441,000 frames, or 882,000 samples in stereo. The decoding benchmarks report 10.0 seconds per
// iteration, so that figure must follow any change here.
constexpr int32_t kFrames = 44100 * 10;  // ten seconds

// Made once on first use; both encoded files come from this same tone, so the decoders work on
// equal lengths of audio.
const kit::TPcmSound& Tone() {
    static const kit::TPcmSound tone = kit::MakeTone(440, kFrames, 44100, 2, 12000);
    return tone;
}

const std::vector<uint8_t>& AdpcmFile() {
    static const std::vector<uint8_t> file = kit::WriteAudx(Tone(), true);
    return file;
}

// The benchmarks fetch the file before their loops, which keeps encoding out of the measured time.
const std::vector<uint8_t>& Mp3File() {
    static const std::vector<uint8_t> file = kit::EncodeMp3WithLame(Tone(), {"-b", "192"});
    return file;
}

// Call it after the loop, when the iteration count is final. kIsRate divides the total by the
// measured time: 100 iterations of 10 seconds done in 2 seconds give 500.
void ReportAudio(benchmark::State& state, double secondsPerIteration) {
    state.counters["audio_s_per_s"] =
        benchmark::Counter(secondsPerIteration * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_AdpcmStream(benchmark::State& state) {
    const std::vector<uint8_t>& file = AdpcmFile();
    // Room for 4096 stereo frames. The 441,000 frames take 107 full reads and a last one of 2,728,
    // hence the std::min below.
    std::vector<int16_t> buffer(4096 * 2);
    for (auto _ : state) {
        TAXStream ax;
        ax.Open(new TMemoryStream(file.data(), file.size()), axfRead, nullptr);
        while (ax.FramesLeft() > 0) ax.Read(buffer.data(), std::min(4096, ax.FramesLeft()));
        benchmark::DoNotOptimize(buffer.data());
    }
    ReportAudio(state, 10.0);
}
BENCHMARK(BM_AdpcmStream)->Unit(benchmark::kMillisecond);

void BM_AdpcmCodecAlone(benchmark::State& state) {
    const std::vector<uint8_t>& file = AdpcmFile();
    std::vector<int16_t> out(static_cast<size_t>(kFrames) * 2);
    for (auto _ : state) {
        // Fresh channel states in each iteration, so every pass decodes from the same start.
        TImaAdpcmChannel l, r;
        // Skips the first 64 bytes of the file and decodes all frames in one call, without the
        // stream's block reads.
        ImaAdpcmDecodeStereo(out.data(), file.data() + 64, kFrames, l, r);
        benchmark::DoNotOptimize(out.data());
    }
    ReportAudio(state, 10.0);
}
BENCHMARK(BM_AdpcmCodecAlone)->Unit(benchmark::kMillisecond);

void BM_Mp3Stream(benchmark::State& state) {
    const std::vector<uint8_t>& file = Mp3File();
    std::vector<int16_t> buffer(4096 * 2);
    for (auto _ : state) {
        TMP3Stream mp3;
        mp3.Open(new TMemoryStream(file.data(), file.size()), asfRead, nullptr);
        // A read of fewer than 4096 frames ends the stream.
        while (mp3.Read(buffer.data(), 4096) == 4096) {
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    ReportAudio(state, 10.0);
}
BENCHMARK(BM_Mp3Stream)->Unit(benchmark::kMillisecond);

void BM_Mp3Mpg123Alone(benchmark::State& state) {
    const std::vector<uint8_t>& file = Mp3File();
    mpg123_init();
    for (auto _ : state) {
        mpg123_handle* h = mpg123_new(nullptr, nullptr);
        mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
        mpg123_open_feed(h);
        mpg123_feed(h, file.data(), file.size());
        // A new format is reported without ending the decoding, so the loop goes on. Once the fed
        // data is used up, the result is no longer MPG123_OK and the loop stops.
        for (;;) {
            off_t num;
            unsigned char* audio;
            size_t bytes;
            int r = mpg123_decode_frame(h, &num, &audio, &bytes);
            if (r == MPG123_NEW_FORMAT) continue;
            if (r != MPG123_OK) break;
            benchmark::DoNotOptimize(audio);
        }
        mpg123_delete(h);
    }
    ReportAudio(state, 10.0);
}
BENCHMARK(BM_Mp3Mpg123Alone)->Unit(benchmark::kMillisecond);

// Sixteen looping track buffers (half at 22050 Hz, resampled) mixed to the
// device's 44100 Hz stereo.
void BM_Mixer16Tracks(benchmark::State& state) {
    platform::TestSoundDevice device;
    std::vector<std::unique_ptr<platform::SoundBuffer>> buffers(16);
    for (int i = 0; i < 16; ++i) {
        // Odd tracks run at 22050 Hz, and the first two of every four are stereo: track 2 is 44100
        // Hz mono, track 3 is 22050 Hz mono.
        platform::SoundFormat f{i % 2 ? 22050u : 44100u, 16, i % 4 < 2 ? 2u : 1u};
        // Half a second of audio: 22,050 frames at 44100 Hz, 11,025 at 22050 Hz.
        device.CreateBuffer(f, f.rate / 2 * f.BytesPerFrame(), buffers[static_cast<size_t>(i)]);
        // Volumes step down from 0 to -1500, so the tracks differ in gain.
        buffers[static_cast<size_t>(i)]->SetVolume(-100 * i);
        buffers[static_cast<size_t>(i)]->Play(true);
    }
    std::vector<int16_t> out(1024 * 2);
    for (auto _ : state) {
        device.Mixer().Mix(out.data(), 1024);
        benchmark::DoNotOptimize(out.data());
    }
    // One iteration mixes 1024 frames, about 0.023 seconds.
    ReportAudio(state, 1024.0 / 44100.0);
}
BENCHMARK(BM_Mixer16Tracks);

}  // namespace
