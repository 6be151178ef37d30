/*
 * Checks the software mixer by rendering a chosen number of stereo frames on a test device and
 * comparing the 16-bit output sample by sample. Each test creates buffers on its own device, fills
 * them through Lock and Unlock or just sizes them, starts them with Play and then calls Render,
 * which both produces output and moves the play cursor. Buffer offsets, sizes and cursors are in
 * bytes of the buffer's own format, while Render counts output frames.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/sound/Sound.h"

using namespace platform;

namespace {

std::unique_ptr<SoundBuffer> MakeBuffer(TestSoundDevice& device, SoundFormat f, const std::vector<uint8_t>& bytes) {
    std::unique_ptr<SoundBuffer> b;
    EXPECT_EQ(device.CreateBuffer(f, static_cast<uint32_t>(bytes.size()), b), DS_OK);
    void *p1, *p2;
    uint32_t n1, n2;
    EXPECT_EQ(b->Lock(0, b->Size(), &p1, &n1, &p2, &n2), DS_OK);
    // Locking the whole buffer from offset 0 cannot wrap, so the first region holds all the bytes
    // and the second needs no copy.
    std::memcpy(p1, bytes.data(), n1);
    EXPECT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
    return b;
}

std::vector<uint8_t> Pcm16(const std::vector<int16_t>& s) {
    std::vector<uint8_t> out(s.size() * 2);
    std::memcpy(out.data(), s.data(), out.size());
    return out;
}

}  // namespace

TEST(SoundMixer, SumsWithSaturationAndGain) {
    struct Case {
        int16_t a, b;
        int32_t attenuationB;
        int16_t expected;
    } cases[] = {
        {1000, -300, 0, 700},
        {20000, 20000, 0, 32767},
        {-20000, -20000, 0, -32768},
        {1000, 20000, DSBVOLUME_MIN, 1000},   // silent buffer adds nothing
        {0, 20000, -600, 10023},              // -6 dB is half the amplitude
    };
    for (const Case& c : cases) {
        TestSoundDevice device;
        SoundFormat stereo{44100, 16, 2};
        auto a = MakeBuffer(device, stereo, Pcm16(std::vector<int16_t>(64, c.a)));
        auto b = MakeBuffer(device, stereo, Pcm16(std::vector<int16_t>(64, c.b)));
        // Volume is in hundredths of a decibel: -600 gives a factor of 10^(-600/2000) = 0.5012, so
        // 20000 becomes 10023 after truncation.
        ASSERT_EQ(b->SetVolume(c.attenuationB), DS_OK);
        a->Play(true);
        b->Play(true);
        device.Render(8);
        for (int16_t s : device.Output()) EXPECT_EQ(s, c.expected) << c.a << " + " << c.b;
    }
}

TEST(SoundMixer, ConvertsAndResamplesToStereoAtTheOutputRate) {
    TestSoundDevice device;
    // 22050 Hz mono ramp: every other output frame lies halfway between two.
    auto ramp = MakeBuffer(device, {22050, 16, 1}, Pcm16({0, 1000, 2000, 3000}));
    ramp->Play(false);
    device.Render(8);
    // Each output frame advances half a source frame, so eight use up the four exactly. The last
    // halfway point has no successor to blend with and repeats 3000.
    std::vector<int16_t> expected = {0, 0, 500, 500, 1000, 1000, 1500, 1500, 2000, 2000, 2500, 2500, 3000, 3000, 3000, 3000};
    EXPECT_EQ(device.Output(), expected);
    EXPECT_FALSE(ramp->IsPlaying());  // a buffer played once stops at its end

    // 8-bit unsigned stereo at the output rate.
    TestSoundDevice device8;
    auto b8 = MakeBuffer(device8, {44100, 8, 2}, {255, 0, 128, 129});
    b8->Play(true);
    device8.Render(3);
    // A sample v becomes (v - 128) * 256, so 255 gives 32512 and 0 gives -32768. The buffer holds
    // two frames, so the third output frame is the first again.
    std::vector<int16_t> expected8 = {32512, -32768, 0, 256, 32512, -32768};
    EXPECT_EQ(device8.Output(), expected8);
}

TEST(SoundMixer, PlayCursorAndLockRegions) {
    TestSoundDevice device;
    std::unique_ptr<SoundBuffer> b;
    ASSERT_EQ(device.CreateBuffer({44100, 16, 2}, 400, b), DS_OK);  // 100 frames
    b->Play(true);
    device.Render(130);
    uint32_t play = 0, write = 0;
    b->GetCurrentPosition(&play, &write);
    EXPECT_EQ(play, 120u);  // wrapped once, 30 frames on

    void *p1, *p2;
    uint32_t n1, n2;
    // Only 100 bytes remain after offset 300, so the other 100 come from the start of the buffer.
    ASSERT_EQ(b->Lock(300, 200, &p1, &n1, &p2, &n2), DS_OK);
    EXPECT_EQ(n1, 100u);
    EXPECT_EQ(n2, 100u);
    EXPECT_EQ(p2, static_cast<void*>(static_cast<uint8_t*>(p1) - 300));
    EXPECT_EQ(b->Lock(0, 4, &p1, &n1, &p2, &n2), DSERR_INVALIDCALL);  // already locked
    b->Unlock(p1, n1, p2, n2);
    EXPECT_EQ(b->Lock(0, 401, &p1, &n1, &p2, &n2), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->Lock(400, 4, &p1, &n1, &p2, &n2), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->SetVolume(1), DSERR_INVALIDPARAM);
    EXPECT_EQ(device.CreateBuffer({44100, 12, 2}, 400, b), DSERR_BADFORMAT);
    EXPECT_EQ(device.Mixer().BufferCount(), 0u);  // the failed call released the old buffer
}

TEST(SoundMixer, ALockedRegionPlaysAsSilenceUntilItIsUnlocked) {
    // Ten mono frames of 1..10; the locked region wraps from frame 8 to frame 1.
    const std::vector<int16_t> ramp = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    TestSoundDevice device;
    auto b = MakeBuffer(device, {44100, 16, 1}, Pcm16(ramp));
    b->Play(true);
    auto heardLeft = [&] {
        std::vector<int16_t> left;
        for (size_t i = 0; i < device.Output().size(); i += 2) left.push_back(device.Output()[i]);
        device.ClearOutput();
        return left;
    };
    void *p1, *p2;
    uint32_t n1, n2;
    // Bytes 16 to 23 of a looping 20-byte buffer are frames 8, 9, 0 and 1. The cursor runs on
    // through them, so ten frames bring it back to the start.
    ASSERT_EQ(b->Lock(16, 8, &p1, &n1, &p2, &n2), DS_OK);
    device.Render(10);
    EXPECT_EQ(heardLeft(), (std::vector<int16_t>{0, 0, 3, 4, 5, 6, 7, 8, 0, 0}));
    // Nothing was written while locked, so hearing the full ramp again shows that the silence
    // never replaced the stored samples.
    ASSERT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
    device.Render(10);  // one whole loop later
    EXPECT_EQ(heardLeft(), ramp);
}
