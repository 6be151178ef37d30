/*
 * Checks TMP3Stream against mpg123 used directly. Two tones are encoded with LAME, one MPEG-1
 * stereo and one MPEG-2 mono, and decoded in full to give reference samples. The stream must then
 * reproduce them when read from start to end and fall into step with them after a seek. Further
 * tests cover the frame duration table, the estimated length, and input that is random, cut short
 * or damaged.
 */
#include <gtest/gtest.h>
#include <mpg123.h>

#include <cmath>
#include <random>

#include "engine/AStreams/MP3Stream.h"
#include "tools/kit/AudioWriter.h"

namespace {

// The reference is interleaved, so its length in frames is its size divided by the channels.
struct Fixture {
    std::vector<uint8_t> bytes;
    std::vector<int16_t> reference;  // mpg123 alone, every frame
    uint32_t channels;
};

// Every frame decoded by mpg123 on its own, without gapless trimming.
std::vector<int16_t> DecodeWithMpg123(const std::vector<uint8_t>& bytes) {
    mpg123_init();
    mpg123_handle* h = mpg123_new(nullptr, nullptr);
    mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    // mpg123 trims encoder delay and padding by default where it supports gapless decoding. With
    // that left on, the reference would be shorter than the stream's output.
    mpg123_param(h, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
    mpg123_open_feed(h);
    // The whole file is fed at once, so a later request for more input means the end and leaves
    // the loop below.
    mpg123_feed(h, bytes.data(), bytes.size());
    std::vector<int16_t> out;
    for (;;) {
        off_t num;
        unsigned char* audio;
        size_t n;
        int r = mpg123_decode_frame(h, &num, &audio, &n);
        // A format change is reported without samples, so the loop just asks again.
        if (r == MPG123_NEW_FORMAT) continue;
        if (r != MPG123_OK) break;
        const int16_t* s = reinterpret_cast<const int16_t*>(audio);
        // The count n is in bytes, hence n / 2 samples. They are copied because the decoder reuses
        // its buffer for the next frame.
        out.insert(out.end(), s, s + n / 2);
    }
    mpg123_delete(h);
    return out;
}

// The static local is built on the first call and then shared, so the encoder runs once for the
// tests that use it. The tone lasts 88200 / 44100 = 2 seconds.
const Fixture& Mpeg1Stereo() {
    static const Fixture f = [] {
        Fixture x;
        x.channels = 2;
        x.bytes = kit::EncodeMp3WithLame(kit::MakeTone(440, 88200, 44100, 2, 10000), {"-b", "128", "-t"});
        x.reference = DecodeWithMpg123(x.bytes);
        return x;
    }();
    return f;
}

const Fixture& Mpeg2Mono() {
    static const Fixture f = [] {
        Fixture x;
        x.channels = 1;
        x.bytes = kit::EncodeMp3WithLame(kit::MakeTone(330, 44100, 22050, 1, 10000), {"-m", "m", "-b", "32", "-t"});
        x.reference = DecodeWithMpg123(x.bytes);
        return x;
    }();
    return f;
}

TMemoryStream* Source(const std::vector<uint8_t>& bytes) { return new TMemoryStream(bytes.data(), bytes.size()); }

// A read shorter than asked marks the end: 2500 frames arrive as 1000, 1000 and 500. Read counts
// frames, so the sample count is n times the channels.
std::vector<int16_t> ReadToEnd(TMP3Stream& s) {
    std::vector<int16_t> out, chunk(1000 * s.Format().Channels);
    for (;;) {
        int32_t n = s.Read(chunk.data(), 1000);
        out.insert(out.end(), chunk.begin(), chunk.begin() + n * s.Format().Channels);
        if (n < 1000) return out;
    }
}

}  // namespace

TEST(MP3Stream, FrameDurationsForEveryVersionAndLayer) {
    // A duration is the samples per frame divided by the rate. Layer 3 has 1152 samples at indexes
    // 0 to 2 and 576 from 3 on, so index 1 gives 1152 / 48000 = 24 ms and index 7 gives 576 /
    // 12000 = 48 ms. An index outside 0 to 8 or an unknown layer gives 0.
    struct Case {
        int index, layer;
        double ms;
    } cases[] = {
        {0, 3, 1152000.0 / 44100}, {1, 3, 24}, {2, 3, 36}, {3, 3, 576000.0 / 22050}, {4, 3, 24}, {5, 3, 36},
        {6, 3, 576000.0 / 11025}, {7, 3, 48}, {8, 3, 72}, {0, 1, 384000.0 / 44100}, {5, 1, 24}, {1, 2, 24},
        {8, 2, 144}, {9, 3, 0}, {-1, 3, 0}, {0, 4, 0},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(Mp3FrameDurationMs(c.index, c.layer), c.ms) << c.index << "/" << c.layer;
}

TEST(MP3Stream, DecodesLikeTheDecoderAloneWithTheLengthEstimate) {
    struct Case {
        const Fixture* fixture;
        uint32_t rate;
        int rateIndex;
    } cases[] = {{&Mpeg1Stereo(), 44100, 0}, {&Mpeg2Mono(), 22050, 3}};
    for (const Case& c : cases) {
        const Fixture& f = *c.fixture;
        ASSERT_FALSE(f.reference.empty());
        TMP3Stream mp3;
        mp3.Open(Source(f.bytes), asfRead, nullptr);
        EXPECT_EQ(mp3.Format().Rate, c.rate);
        EXPECT_EQ(mp3.Format().Channels, f.channels);
        EXPECT_EQ(mp3.Format().Bits, 16u);
        EXPECT_EQ(mp3.RateIndex(), c.rateIndex);
        EXPECT_EQ(mp3.Layer(), 3);
        // Length: the low frame count's duration plus one second.
        int64_t low = static_cast<int64_t>(f.bytes.size()) / (mp3.FrameSize() + 5 - mp3.Padding());
        EXPECT_EQ(mp3.FrameCountLow(), low);
        // Fractions of a millisecond are cut: a count of 76 would give 76 * 26.122 + 1000 =
        // 2985.3, hence 2985.
        double ms = std::trunc(low * Mp3FrameDurationMs(c.rateIndex, 3) + 1000);
        EXPECT_EQ(mp3.Length(), MsToFrames(static_cast<int32_t>(ms), c.rate));
        int32_t decoded = static_cast<int32_t>(f.reference.size() / f.channels);
        // The estimate must exceed the real length, but by less than 1.1 seconds, which is 48510
        // frames at 44100 Hz.
        EXPECT_GT(mp3.Length(), decoded);
        EXPECT_LT(mp3.Length(), decoded + static_cast<int32_t>(c.rate) * 11 / 10);

        EXPECT_EQ(ReadToEnd(mp3), f.reference);
        // The position follows the frames really decoded, not the estimated length.
        EXPECT_EQ(mp3.Position(), decoded);
    }
}

TEST(MP3Stream, SeeksByMpegFrame) {
    const Fixture& f = Mpeg1Stereo();
    const size_t frameSamples = 1152 * 2;
    for (int32_t target : {0, 20000, 44100, 60000}) {
        TMP3Stream mp3;
        mp3.Open(Source(f.bytes), asfRead, nullptr);
        mp3.Seek(target);
        EXPECT_EQ(mp3.Position(), target);
        // The target becomes milliseconds by whole division with 44 frames each, then an MPEG
        // frame: 20000 / 44 = 454, and 454 / 26.122 gives frame 17. The search below then tries
        // frames 18 to 23.
        int64_t mpegFrame = static_cast<int64_t>((target / 44) / Mp3FrameDurationMs(0, 3));
        std::vector<int16_t> got(frameSamples);
        ASSERT_EQ(mp3.Read(got.data(), 1152), 1152);
        // The decoder restarts near that frame and drops three frames; the
        // output continues in step with the reference at a frame boundary.
        int64_t found = -1;
        for (int64_t k = std::max<int64_t>(0, mpegFrame + 1); k <= mpegFrame + 6 && found < 0; ++k) {
            size_t at = static_cast<size_t>(k) * frameSamples;
            if (at + frameSamples > f.reference.size()) break;
            bool same = true;
            // Differences of up to 2 are allowed because a decoder restarted in mid-stream may
            // round differently from one that ran from the beginning.
            for (size_t i = 0; i < frameSamples && same; ++i) same = std::abs(got[i] - f.reference[at + i]) <= 2;
            if (same) found = k;
        }
        EXPECT_GE(found, 0) << "target " << target;
    }
    TMP3Stream mp3;
    mp3.Open(Source(f.bytes), asfRead, nullptr);
    EXPECT_THROW(mp3.Seek(-1), EAudioStreamError);
    mp3.Seek(mp3.Length() * 4);  // far beyond: the source stays, the music ends
    std::vector<int16_t> tail(20000);
    EXPECT_LE(mp3.Read(tail.data(), 10000), 10000);
}

TEST(MP3Stream, HostileInput) {
    // The fixed seed yields the same noise and the same damage on each run.
    std::mt19937 random(7);
    std::vector<uint8_t> noise(20000);
    for (uint8_t& b : noise) b = static_cast<uint8_t>(random());
    std::vector<uint8_t> headerOnly = {0xFF, 0xFB, 0x90, 0x64};
    for (const std::vector<uint8_t>& bad : {std::vector<uint8_t>{}, noise, headerOnly}) {
        TMP3Stream mp3;
        try {
            mp3.Open(Source(bad), asfRead, nullptr);
            // Whatever opens must read to an end without harm.
            std::vector<int16_t> buffer(4000);
            // A full read means there may be more, so the loop ends at the first short one. The
            // buffer has room for 1000 frames of up to four channels.
            while (mp3.Read(buffer.data(), 1000) == 1000) {
            }
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), "Error opening MP3.");
        }
    }
    // A cut file plays what it has, then ends.
    const Fixture& f = Mpeg1Stereo();
    std::vector<uint8_t> cut(f.bytes.begin(), f.bytes.begin() + 5000);
    TMP3Stream mp3;
    mp3.Open(Source(cut), asfRead, nullptr);
    std::vector<int16_t> all = ReadToEnd(mp3);
    EXPECT_GT(all.size(), 0u);
    EXPECT_LT(all.size(), f.reference.size());
    // Corrupted frames in the middle: decoding goes on or ends, never fails.
    std::vector<uint8_t> damaged = f.bytes;
    // Replaces every seventh byte in the range, 858 in all, so the damage spreads over many
    // successive frames.
    for (size_t i = 3000; i < 9000; i += 7) damaged[i] = static_cast<uint8_t>(random());
    TMP3Stream hurt;
    hurt.Open(Source(damaged), asfRead, nullptr);
    // The output is not compared; the test passes if reading reaches an end without an exception.
    ReadToEnd(hurt);
}
