// The sound helpers and a doodle's ambient loop on the test sound back end.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tests/engine/DSFrame/SoundFixture.h"
#include "tests/world/MapObjects/WorldFixture.h"
#include "world/Decorations.h"
#include "world/GameSettings.h"
#include "world/Sounds.h"

namespace {

using namespace GameData;
using DSFrame::TDSFramework;

constexpr int32_t kFireSprite = 101;
constexpr int32_t kFireLoop = 30;
constexpr int32_t kClick = 31;
constexpr int32_t kThemeA = 700;
constexpr int32_t kThemeB = 701;

std::vector<uint8_t> Bank(std::vector<int32_t> ids) {
    std::vector<kit::TAudioBankItem> items;
    for (int32_t id : ids) items.push_back({id, TAudioList::atAX, soundtest::PatternAx(44100)});
    return kit::WriteAudioBank(items);
}

void OpenBank(TAudioList& bank, std::vector<int32_t> ids, bool keep) {
    const std::vector<uint8_t> bytes = Bank(std::move(ids));
    bank.Open(new TMemoryStream(bytes.data(), bytes.size()), keep);
}

// The fixture starts with game data and a test back end but no installed device. Only WithDevice
// sets DSFramework, so a test that skips that call runs the helpers without one.
struct Sounds : testing::Test {
    Sounds() {
        OpenBank(world.global->EffectBank, {kFireLoop, kClick}, true);
        OpenBank(world.global->MusicBank, {kThemeA, kThemeB}, false);
        // This percentage is scaled by the effects volume: 80 at full volume, 80 * 50 / 100 = 40
        // at half.
        world.global->GameRules[Data2::InterfaceSoundPercent] = 80;
        worldtest::OpenList(world.scenario.DoodleSprites,
                            {worldtest::Block(20, 20, 2, 0xFFC04010, kFireSprite, 10, 10)});
        TDoodlePrototype fire = worldtest::Prototype(1, kFireSprite, "Fire");
        fire.SoundID = kFireLoop;
        fire.SoundVolume = 100;
        worldtest::SetPrototypes(world.scenario, {fire});
        settings = GameSettings;
    }
    ~Sounds() override {
        // The pointer is cleared first because the sound member, which holds the framework, is
        // destroyed after this body. The settings are global and would otherwise carry over into
        // later tests.
        DSFrame::DSFramework = nullptr;
        GameSettings = settings;
    }
    void WithDevice() { DSFrame::DSFramework = sound.framework.get(); }
    TDSFramework& fw() { return *sound.framework; }
    // A doodle of the fire 100 pixels right of the listening point (285, 300)
    // of a view at the origin.
    std::unique_ptr<TDoodle> Fire() {
        auto d = std::make_unique<TDoodle>(&world.scenario);
        d->SetPrototype(world.scenario.FindDoodlePrototype(1));
        d->X = 385;
        d->Y = 300;
        return d;
    }

    worldtest::TWorld world;
    soundtest::Sound sound;
    TGameSettings settings;
};

TEST_F(Sounds, WithoutADeviceEveryHelperDoesNothing) {
    auto fire = Fire();
    PlayMusic(kThemeA, 100, 0, false);
    StopMusic();
    PlaySpeech(5);
    StopSpeech();
    PlaySample(world.global->EffectBank.Find(kClick), 100);
    PlaySampleById(world.global->MusicBank, kThemeA, 100);
    PlayAmbientLoop(kFireLoop, 100, false, false, true);
    StopAmbientLoop(false);
    EXPECT_FALSE(IsAmbientLoopPlaying());
    fire->Update();
    fire->StopSound();
    EXPECT_EQ(fire->SoundTrack, -1);
    // The framework exists in the fixture though it is not installed, so its zero count shows that
    // no helper reached it.
    EXPECT_EQ(fw().TracksInUse(), 0);
    EXPECT_EQ(GetInterfaceSoundVolume(), 80);
    GameSettings.SFXVolume = 50;
    EXPECT_EQ(GetInterfaceSoundVolume(), 40);
}

TEST_F(Sounds, MusicAmbienceAndSamples) {
    WithDevice();
    PlayMusic(kThemeA, 60, 0, false);
    sound.Play(soundtest::kChunk);
    ASSERT_TRUE(fw().IsPlaying(kMusicTrack));
    EXPECT_EQ(fw().Track(kMusicTrack).SoundId, kThemeA);
    // Volume 0 leaves the playing music alone.
    PlayMusic(kThemeB, 0, 0, false);
    // A chunk is played after this call too, so that a switch of music would have had time to
    // show.
    sound.Play(soundtest::kChunk);
    EXPECT_EQ(fw().Track(kMusicTrack).SoundId, kThemeA);
    EXPECT_FALSE(fw().Track(kMusicTrack).RequestPending);
    EXPECT_EQ(fw().Track(kMusicTrack).Flags & DSFrame::stfFading, 0u);
    // Stopping starts a fade instead of cutting the music off; the flag was clear just before, so
    // this call set it.
    StopMusic();
    EXPECT_NE(fw().Track(kMusicTrack).Flags & DSFrame::stfFading, 0u);

    PlayAmbientLoop(kFireLoop, 70, false, false, true);
    EXPECT_TRUE(IsAmbientLoopPlaying());
    StopAmbientLoop(false);
    EXPECT_FALSE(IsAmbientLoopPlaying());
    GameSettings.SFXVolume = 0;
    PlayAmbientLoop(kFireLoop, 70, false, false, true);
    EXPECT_FALSE(IsAmbientLoopPlaying());
    GameSettings.SFXVolume = 100;

    // Samples take free effect tracks; with every track busy one is dropped.
    const int32_t effectTracks = fw().TrackCount() - fw().ReservedCount();
    const int32_t before = fw().TracksInUse();
    for (int32_t i = 0; i < effectTracks; ++i) PlaySampleById(world.global->EffectBank, kClick, 50);
    EXPECT_EQ(fw().TracksInUse(), before + effectTracks);
    // No effect track is free now, so these three calls, by id from either bank and by sound, must
    // leave the count as it is.
    PlaySampleById(world.global->EffectBank, kClick, 50);
    PlaySampleById(world.global->MusicBank, kThemeB, 50);  // a new stream, deleted again
    PlaySample(world.global->EffectBank.Find(kClick), 50);
    EXPECT_EQ(fw().TracksInUse(), before + effectTracks);
    // A null sound and an unknown id must simply return; nothing is checked after them.
    PlaySample(nullptr, 50);
    PlaySampleById(world.global->EffectBank, 999, 50);
}

TEST_F(Sounds, ADoodleLoopStartsOnceFollowsTheViewAndFades) {
    WithDevice();
    auto fire = Fire();
    fire->Update();
    const int32_t track = fire->SoundTrack;
    // The loop takes one of the effect tracks, which are numbered after the reserved ones.
    ASSERT_GE(track, fw().ReservedCount());
    EXPECT_TRUE(fw().IsPlaying(track));
    EXPECT_NE(fw().Track(track).Flags & DSFrame::stfLoop, 0u);
    const int32_t inUse = fw().TracksInUse();
    EXPECT_EQ(fw().Track(track).Volume, 100);  // 100 pixels away
    struct Step {
        int32_t viewX;
        int32_t volume;
    };
    // The distances are 200, 700, 1100, 50, 204 and 205. Volume 0 does not give the track up: the
    // loop keeps it while silent and is back at 100 when the view returns. The last two steps mark
    // where 90 turns into 89.
    for (const Step& s : {Step{-100, 90}, Step{-600, 0}, Step{-1000, 0}, Step{50, 100}, Step{-104, 90}, Step{-105, 89}}) {
        world.scenario.ViewOriginX = s.viewX;  // the distance is 100 - viewX
        fire->Update();
        EXPECT_EQ(fire->SoundTrack, track);
        EXPECT_EQ(fw().Track(track).Volume, s.volume) << s.viewX;
    }
    EXPECT_EQ(fw().TracksInUse(), inUse);
    // Half the effects volume and half the prototype's volume.
    GameSettings.SFXVolume = 50;
    // Back at the origin the distance is 100, where the volume was 100 before, so the effects
    // volume alone accounts for the drop to 50.
    world.scenario.ViewOriginX = 0;
    fire->Update();
    EXPECT_EQ(fw().Track(track).Volume, 50);
    // While a fight runs or a city screen is open the loop is left as it is.
    world.scenario.FightInProgress = 1;
    // The setting is raised so that an update that did not stand aside would show, by moving the
    // volume back to 100.
    GameSettings.SFXVolume = 100;
    fire->Update();
    EXPECT_EQ(fw().Track(track).Volume, 50);
    world.scenario.FightInProgress = 0;

    fire->StopSound();
    // The doodle gives up its track number at once while the track itself is still fading, so a
    // second stop finds -1 and has nothing to act on.
    EXPECT_EQ(fire->SoundTrack, -1);
    EXPECT_NE(fw().Track(track).Flags & DSFrame::stfFading, 0u);
    fire->StopSound();  // nothing more
}

}  // namespace
