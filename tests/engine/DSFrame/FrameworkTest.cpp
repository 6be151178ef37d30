#include <gtest/gtest.h>

#include "engine/AStreams/AudioList.h"
#include "tests/engine/DSFrame/SoundFixture.h"

using namespace DSFrame;
using namespace soundtest;

namespace {

struct FakeClock {
    explicit FakeClock(uint32_t start) { platform::UseFakeClock(start); }
    ~FakeClock() { platform::UseRealClock(); }
};

std::unique_ptr<TAudioList> Bank(const std::vector<kit::TAudioBankItem>& items, bool keep) {
    std::vector<uint8_t> bytes = kit::WriteAudioBank(items);
    auto bank = std::make_unique<TAudioList>();
    bank->Open(new TMemoryStream(bytes.data(), bytes.size()), keep);
    return bank;
}

}  // namespace

TEST(DSFramework, VolumeToAttenuation) {
    struct Case {
        int32_t volume, attenuation;
    } cases[] = {{100, 0}, {75, -250}, {50, -1000}, {10, -3240}, {0, -4000}, {-5, -4000}, {101, 0}, {1000, 0}};
    for (const Case& c : cases) EXPECT_EQ(VolumeToAttenuation(c.volume), c.attenuation) << c.volume;
}

TEST(DSFramework, OpenFailuresRaiseTheSoundError) {
    struct Case {
        int devices;
        bool primary;
        HRESULT create;
        const char* message;
    } cases[] = {
        {0, true, DS_OK, "No sound devices were found during enumeration."},
        {2, false, DS_OK, "Primary device not found."},
        {1, true, DSERR_NODRIVER, "Error creating DirectSound (DSERR_NODRIVER)."},
    };
    for (const Case& c : cases) {
        auto system = std::make_shared<platform::TestSoundSystem>();
        system->deviceCount = c.devices;
        system->listPrimary = c.primary;
        system->createResult = c.create;
        try {
            TDSFramework framework(nullptr, system);
            framework.Open(-1, 0x2C, 16, 3, 500, 44100, 16, 2);
            ADD_FAILURE() << c.message;
        } catch (const EDirectXError& e) {  // what the game catches to stay silent
            EXPECT_NE(dynamic_cast<const EDirectSoundError*>(&e), nullptr);
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    Sound sound;  // a device index outside the list means the primary device
    sound.framework->Open(7, 0x28, 4, 1, 20, 22050, 16, 2);
    EXPECT_TRUE(sound.framework->IsOpen());
    EXPECT_EQ(sound.framework->BufferMs(), 50);
    EXPECT_EQ(sound.system->LastDevice()->PrimaryFormat().rate, 22050u);
    EXPECT_TRUE(sound.system->LastDevice()->PrimaryPlaying());
}

// A sound that does not loop is freed once its last sample has been played:
// shorter than the buffer, none at all, or an exact multiple of the buffer.
TEST(DSFramework, NonLoopingTrackEndsAfterItsLastSample) {
    for (int32_t length : {10000, 0, kBufferFrames, 2 * kBufferFrames, 30001}) {
        SCOPED_TRACE(length);
        Sound sound;
        TDSFramework& fw = *sound.framework;
        ASSERT_EQ(fw.PlayStream(PatternStream(length), stfOwnsStream, 100, false, false), 3);
        int32_t played = 0;
        while (fw.IsPlaying(3)) {
            ASSERT_LT(played, length + 3 * kBufferFrames) << "never ended";
            sound.Play(kChunk);
            played += kChunk;
            if (played < length) {
                EXPECT_TRUE(fw.IsPlaying(3)) << played;
            }
        }
        EXPECT_LT(played, length + kChunk + (length == 0 ? 1 : 0));
        EXPECT_EQ(fw.TracksInUse(), 0);
        EXPECT_EQ(fw.Track(3).Stream, nullptr);
        // What came out: the sound, then silence.
        std::vector<int16_t> expected = Pattern(length);
        expected.resize(static_cast<size_t>(played) * 2, 0);
        EXPECT_EQ(sound.device->Output(), expected);
    }
}

TEST(DSFramework, LoopingTracks) {
    Sound sound;
    TDSFramework& fw = *sound.framework;
    // A looping stream without frames ends instead of spinning.
    ASSERT_EQ(fw.PlayStream(PatternStream(0), stfOwnsStream | stfLoop, 100, false, false), 3);
    sound.Play(kChunk);
    EXPECT_FALSE(fw.IsPlaying(3));
    EXPECT_EQ(fw.TracksInUse(), 0);

    // A short looping sound repeats seamlessly.
    sound.device->ClearOutput();
    ASSERT_EQ(fw.PlayStream(PatternStream(3001), stfOwnsStream | stfLoop, 100, false, false), 3);
    sound.Play(40000);
    std::vector<int16_t> once = Pattern(3001), expected;
    while (expected.size() < 80000) expected.insert(expected.end(), once.begin(), once.end());
    expected.resize(80000);
    EXPECT_EQ(sound.device->Output(), expected);
    EXPECT_TRUE(fw.IsPlaying(3));
    fw.StopAll();
    EXPECT_EQ(fw.TracksInUse(), 0);
}

TEST(DSFramework, TrackAllocationSkipsReservedTracks) {
    Sound sound;
    TDSFramework& fw = *sound.framework;
    for (int32_t i = 3; i < 16; ++i) EXPECT_EQ(fw.PlayStream(PatternStream(100), stfOwnsStream, 100, false, false), i);
    std::unique_ptr<TAXStream> extra(PatternStream(100));
    EXPECT_EQ(fw.PlayStream(extra.get(), stfOwnsStream, 100, false, false), -1);  // the caller keeps it
    try {
        fw.PlayStream(extra.get(), stfOwnsStream, 100, false, true);
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "All tracks are used.");
    }
    EXPECT_EQ(fw.TracksInUse(), 13);
    fw.StopAll();

    // A free track whose buffer already has the stream's format is preferred.
    std::vector<uint8_t> monoFile = kit::WriteAudx(kit::MakeTone(100, 500, 22050, 1, 100), false);
    auto mono = [&] {
        auto* s = new TAXStream();
        s->Open(new TMemoryStream(monoFile.data(), monoFile.size()), axfRead, nullptr);
        return s;
    };
    EXPECT_EQ(fw.PlayStream(PatternStream(100), stfOwnsStream, 100, false, false), 3);
    EXPECT_EQ(fw.PlayStream(mono(), stfOwnsStream, 100, false, false), 4);
    fw.Stop(3);
    fw.Stop(4);
    EXPECT_EQ(fw.PlayStream(mono(), stfOwnsStream, 100, false, false), 4);
    EXPECT_EQ(fw.Track(4).BufferBytes, MsToFrames(500, 22050) * 2);
    // A kept track stays in use, stopped, when its sound ends.
    EXPECT_EQ(fw.PlayStream(PatternStream(10), stfOwnsStream | stfKeep, 100, false, false), 3);
    sound.Play(2 * kChunk);
    EXPECT_FALSE(fw.IsPlaying(3));
    EXPECT_TRUE(fw.Track(3).Flags & stfInUse);
    fw.Stop(3);
    EXPECT_FALSE(fw.Track(3).Flags & stfInUse);
}

TEST(DSFramework, FadesFollowTheClockAcrossItsWrap) {
    for (uint32_t start : {1000u, 0xFFFFFD00u}) {
        SCOPED_TRACE(start);
        FakeClock clock(start);
        Sound sound;
        TDSFramework& fw = *sound.framework;
        std::unique_ptr<TAXStream> music(PatternStream(50000));
        fw.PlayStreamOnTrack(0, music.get(), 50, 0, false, true);
        ASSERT_TRUE(fw.IsPlaying(0));
        EXPECT_EQ(fw.Track(0).Attenuation, -1000);
        fw.FadeOut(0);
        platform::AdvanceFakeClock(750);
        fw.Refill();
        EXPECT_EQ(fw.Track(0).Attenuation, -2000);
        EXPECT_EQ(fw.Track(0).Buffer->GetVolume(), -2000);
        platform::AdvanceFakeClock(750);
        fw.Refill();
        // A reserved track is paused: in use, not playing, its stream kept.
        EXPECT_FALSE(fw.IsPlaying(0));
        EXPECT_TRUE(fw.Track(0).Flags & stfInUse);
        EXPECT_EQ(fw.Track(0).Stream, music.get());

        // An effect track is freed at the end of its fade-out.
        ASSERT_EQ(fw.PlayStream(PatternStream(50000), stfOwnsStream | stfLoop, 100, false, false), 3);
        fw.FadeOut(3);
        platform::AdvanceFakeClock(1499);
        fw.Refill();
        EXPECT_TRUE(fw.IsPlaying(3));
        platform::AdvanceFakeClock(1);
        fw.Refill();
        EXPECT_FALSE(fw.Track(3).Flags & stfInUse);

        // A fade-in to volume 10 ends at -3000 (the fade range), however late.
        std::unique_ptr<TAXStream> quiet(PatternStream(50000));
        fw.PlayStreamOnTrack(1, quiet.get(), 10, 0, true, true);
        EXPECT_EQ(fw.Track(1).Attenuation, -3000);
        platform::AdvanceFakeClock(3000000000u);
        fw.Refill();
        EXPECT_EQ(fw.Track(1).Attenuation, -3000);
        EXPECT_FALSE(fw.Track(1).Flags & stfFading);
        EXPECT_TRUE(fw.IsPlaying(1));
        fw.SetTrackVolume(1, 75);
        EXPECT_EQ(fw.Track(1).Buffer->GetVolume(), -250);
        fw.Close();
    }
}

TEST(DSFramework, QueuedMusicChanges) {
    FakeClock clock(5000);
    Sound sound;
    TDSFramework& fw = *sound.framework;
    auto bank = Bank({{1, 1, PatternAx(40000)}, {2, 1, PatternAx(30000)}}, false);

    fw.QueueFromList(0, bank.get(), 1, 100, 0, false, true);
    EXPECT_TRUE(fw.Track(0).RequestPending);
    fw.Refill();  // nothing was playing: it starts at once
    ASSERT_TRUE(fw.IsPlaying(0));
    EXPECT_EQ(fw.Track(0).SoundId, 1);
    EXPECT_EQ(fw.Track(0).Stream->Length(), 40000);

    fw.QueueFromList(0, bank.get(), 1, 100, 0, false, true);  // already playing: no change
    EXPECT_FALSE(fw.Track(0).RequestPending);
    EXPECT_FALSE(fw.Track(0).Flags & stfFading);

    fw.QueueFromList(0, bank.get(), 2, 80, 0, true, true);
    EXPECT_TRUE(fw.Track(0).Flags & stfFading);
    fw.SetVolume(0, 60);  // only the request's volume
    EXPECT_EQ(fw.Track(0).RequestVolume, 60);
    EXPECT_EQ(fw.Track(0).Volume, 100);
    platform::AdvanceFakeClock(1500);
    fw.Refill();
    ASSERT_TRUE(fw.IsPlaying(0));
    EXPECT_EQ(fw.Track(0).SoundId, 2);
    EXPECT_EQ(fw.Track(0).Stream->Length(), 30000);
    EXPECT_EQ(fw.Track(0).Volume, 60);
    EXPECT_EQ(fw.Track(0).Attenuation, -3000);  // fading in
    EXPECT_FALSE(fw.Track(0).RequestPending);

    // Unknown IDs start nothing.
    fw.PlayFromList(1, bank.get(), 99, 100, 0, false, false);
    EXPECT_FALSE(fw.IsTrackPlaying(1));
    EXPECT_EQ(fw.TracksInUse(), 1);

    // Queueing on an effect track stores the request and fades the playing
    // sound out; the track is freed when the fade ends, the request with it.
    const int32_t effect = fw.PlayStream(PatternStream(50000), stfOwnsStream | stfLoop, 100, false, false);
    ASSERT_EQ(effect, 3);
    fw.QueueFromList(effect, bank.get(), 1, 70, 0, false, false);
    EXPECT_TRUE(fw.Track(effect).RequestPending);
    EXPECT_EQ(fw.Track(effect).RequestVolume, 70);
    EXPECT_EQ(fw.Track(effect).SoundId, 1);
    EXPECT_TRUE(fw.Track(effect).Flags & stfFading);
    const uint32_t fadeStart = fw.Track(effect).FadeStartTime;
    platform::AdvanceFakeClock(100);
    fw.QueueFromList(effect, bank.get(), 1, 70, 0, false, false);  // already fading out: the fade goes on
    EXPECT_EQ(fw.Track(effect).FadeStartTime, fadeStart);
    platform::AdvanceFakeClock(1400);
    fw.Refill();
    EXPECT_FALSE(fw.Track(effect).Flags & stfInUse);
    EXPECT_FALSE(fw.Track(effect).RequestPending);
    EXPECT_EQ(fw.TracksInUse(), 1);
}

TEST(DSFramework, TrackNamesAndTheirShortForms) {
    FakeClock clock(1000);
    Sound sound;
    TDSFramework& fw = *sound.framework;
    std::unique_ptr<TAXStream> music(PatternStream(50000));
    fw.PlayStreamOnTrack(0, music.get(), 100, 0, false, true);
    EXPECT_TRUE(fw.IsTrackPlaying(0));
    EXPECT_TRUE(fw.IsPlaying(0));
    EXPECT_FALSE(fw.IsTrackPlaying(1));
    EXPECT_FALSE(fw.IsTrackPlaying(99));
    fw.FadeOutTrack(0);
    EXPECT_TRUE(fw.Track(0).Flags & stfFading);
    EXPECT_EQ(fw.Track(0).FadeTarget, -3000);
    std::unique_ptr<TAXStream> ambience(PatternStream(50000));
    fw.PlayStreamOnTrack(1, ambience.get(), 100, 0, false, true);
    fw.FadeOut(1);
    EXPECT_TRUE(fw.Track(1).Flags & stfFading);
    fw.Close();
}

// Two tracks share one stream of a bank that keeps its streams; each keeps
// its own read state, so the mix is the sound plus itself delayed.
TEST(DSFramework, SharedStreamsOnTwoTracksMix) {
    Sound sound;
    TDSFramework& fw = *sound.framework;
    auto bank = Bank({{7, 1, PatternAx(12000)}}, true);
    fw.PlayFromList(3, bank.get(), 7, 100, 0, false, false);
    sound.Play(kChunk);
    fw.PlayFromList(4, bank.get(), 7, 100, 0, false, false);
    sound.Play(12000 + 3 * kChunk);
    EXPECT_EQ(fw.TracksInUse(), 0);
    std::vector<int16_t> once = Pattern(12000);
    std::vector<int16_t> expected(sound.device->Output().size(), 0);
    for (size_t i = 0; i < once.size(); ++i) {
        expected[i] += once[i];
        expected[i + 2 * kChunk] += once[i];
    }
    EXPECT_EQ(sound.device->Output(), expected);
}
