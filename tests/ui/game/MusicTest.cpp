// Map and fight music on the test sound back end: the tune a fight picks,
// the map music coming back 5000 ms of game time after a fight where it
// was, a second fight inside those 5000 ms, the sounds a game stops when it
// leaves the screen, and nothing at all without a sound device.
#include <gtest/gtest.h>

#include <deque>
#include <memory>

#include "engine/DXApp/DXApp.h"
#include "platform/System.h"
#include "tests/engine/DSFrame/SoundFixture.h"
#include "tests/world/MapObjects/WorldFixture.h"
#include "ui/game/Game.h"
#include "world/Cosmetic.h"
#include "world/GameSettings.h"
#include "world/Scenario.h"
#include "world/Sounds.h"

namespace {

using namespace GameData;

constexpr int32_t kMapTune = 700, kFightTune = 701, kSecondFightTune = 702;
constexpr int32_t kTuneFrames = 44100;  // every tune lasts a second
constexpr int32_t kLoop = 30, kClick = 31, kSpeech = 40;
constexpr int32_t kFadeFrames = 44100 * 3 / 2;

void OpenBank(TAudioList& bank, std::vector<int32_t> ids, bool keep) {
    std::vector<kit::TAudioBankItem> items;
    for (int32_t id : ids) items.push_back({id, TAudioList::atAX, soundtest::PatternAx(kTuneFrames)});
    const std::vector<uint8_t> bytes = kit::WriteAudioBank(items);
    bank.Open(new TMemoryStream(bytes.data(), bytes.size()), keep);
}

struct Music : testing::Test {
    Music() {
        OpenBank(world.global->MusicBank, {kMapTune, kFightTune, kSecondFightTune}, false);
        OpenBank(world.global->EffectBank, {kLoop, kClick}, true);
        OpenBank(world.global->NarrationBank, {kSpeech}, false);
        platform::UseFakeClock(1000);
        settings = GameSettings;
        GameSettings.MusicVolume = 80;
        savedApp = DXApp::Application;
        DXApp::Application = &app;
        game.Scenario = std::make_unique<TScenario>();
        game.Scenario->MapMusic = kMapTune;
        game.Scenario->FightMusic = kFightTune;
        game.Scenario->SecondFightMusic = kSecondFightTune;
        game.Active = 1;
    }
    ~Music() override {
        DSFrame::DSFramework = nullptr;
        DXApp::Application = savedApp;
        GameSettings = settings;
        platform::UseRealClock();
    }
    void WithDevice() { DSFrame::DSFramework = sound.framework.get(); }
    DSFrame::TDSFramework& fw() { return *sound.framework; }
    const DSFrame::TSoundTrack& music() { return fw().Track(kMusicTrack); }
    // The tune the music track plays or is about to play.
    int32_t Tune() { return music().RequestPending ? music().RequestId : music().SoundId; }
    // An update at that game time.
    void UpdateAt(int32_t elapsed) {
        app.ElapsedTime = elapsed;
        ++app.UpdateCount;
        game.Update();
    }
    // Plays frames in update-sized steps, the clock (which times fades)
    // moving with them.
    void Play(int32_t frames) {
        for (; frames > 0; frames -= soundtest::kChunk) {
            platform::AdvanceFakeClock(50);
            sound.Play(soundtest::kChunk);
        }
    }
    // Plays until the music track plays the tune, with nothing pending.
    void PlayUntilPlaying(int32_t tune) {
        for (int i = 0; i < 200 && !(fw().IsPlaying(kMusicTrack) && music().SoundId == tune && !music().RequestPending);
             ++i)
            Play(soundtest::kChunk);
        ASSERT_TRUE(fw().IsPlaying(kMusicTrack));
        ASSERT_EQ(music().SoundId, tune);
        ASSERT_FALSE(music().RequestPending);
    }
    // Plays until the music track plays what it was asked for.
    void PlayOn() { Play(kFadeFrames + soundtest::kChunk * 4); }

    worldtest::TWorld world;
    soundtest::Sound sound;
    TGameSettings settings;
    DXApp::TDXApplication app;
    DXApp::TDXApplication* savedApp = nullptr;
    Main::TGame game;
    std::deque<int32_t> draws;
    TScopedCosmeticGenerator random{[this] {
        int32_t v = draws.empty() ? 0 : draws.front();
        if (!draws.empty()) draws.pop_front();
        return v;
    }};
};

TEST_F(Music, AFightPicksItsTuneByTheCosmeticDrawAndKeepsTheMapMusicsPlace) {
    WithDevice();
    struct Case {
        int32_t second;
        int32_t draw;
        int32_t tune;
    };
    for (const Case& c : {Case{kSecondFightTune, 3, kSecondFightTune}, Case{kSecondFightTune, 4, kFightTune},
                          Case{0, 3, kFightTune}, Case{0, 4, kFightTune}}) {
        game.Scenario->SecondFightMusic = c.second;
        game.MapMusicResumePending = 0;
        game.ShowGameWindows();  // the map music, from its start
        PlayOn();
        ASSERT_TRUE(fw().IsPlaying(kMusicTrack));
        ASSERT_EQ(music().SoundId, kMapTune);
        Play(soundtest::kChunk * 3);
        const int32_t position = fw().GetTrackPosition(kMusicTrack);
        EXPECT_GT(position, 0);
        draws = {c.draw};
        game.MapMusicResumePending = 1;  // cleared by the fight; it picks no tune then
        game.PlayFightMusic();
        EXPECT_EQ(game.MapMusicPosition, position);
        EXPECT_EQ(Tune(), kMapTune);
        EXPECT_EQ(game.MapMusicResumePending, 0);
        draws = {c.draw};
        game.PlayFightMusic();
        EXPECT_EQ(Tune(), c.tune) << c.second << " " << c.draw;
        EXPECT_EQ(music().RequestVolume, 80);
    }
}

TEST_F(Music, TheMapMusicComesBackFiveSecondsAfterAFightFadingInWhereItWas) {
    WithDevice();
    game.ShowGameWindows();
    PlayOn();
    Play(soundtest::kChunk * 5);
    game.PlayFightMusic();
    const int32_t position = game.MapMusicPosition;
    ASSERT_GT(position, 0);
    PlayOn();
    ASSERT_EQ(music().SoundId, kFightTune);
    app.ElapsedTime = 10000;
    game.ResumeMapMusic();
    EXPECT_EQ(game.FightEndTime, 10000u);
    for (int32_t t = 10000; t <= 15000; t += 10) UpdateAt(t);
    EXPECT_EQ(Tune(), kFightTune);  // the fight's tune plays on
    EXPECT_EQ(game.MapMusicResumePending, 1);
    UpdateAt(15010);
    EXPECT_EQ(game.MapMusicResumePending, 0);
    ASSERT_TRUE(music().RequestPending);
    EXPECT_EQ(music().RequestId, kMapTune);
    EXPECT_EQ(music().RequestStart, position);
    EXPECT_TRUE(music().RequestFadeIn);
    PlayUntilPlaying(kMapTune);
    EXPECT_GE(fw().GetTrackPosition(kMusicTrack), position);
    EXPECT_NE(music().Flags & DSFrame::stfFadeIn, 0u);

    // A place past the tune's end: it plays from its start.
    game.PlayFightMusic();
    PlayOn();
    game.MapMusicPosition = kTuneFrames * 10;
    app.ElapsedTime = 20000;
    game.ResumeMapMusic();
    UpdateAt(25010);
    PlayUntilPlaying(kMapTune);
    EXPECT_EQ(fw().GetTrackPosition(kMusicTrack), soundtest::kBufferFrames);  // one buffer from the start
}

TEST_F(Music, ASecondFightWithinFiveSecondsKeepsTheFightTuneAndMovesThePlace) {
    WithDevice();
    game.ShowGameWindows();
    PlayOn();
    draws = {4};
    game.PlayFightMusic();
    const int32_t mapPosition = game.MapMusicPosition;
    PlayOn();
    app.ElapsedTime = 30000;
    game.ResumeMapMusic();
    UpdateAt(32000);
    Play(soundtest::kChunk * 7);
    const int32_t fightPosition = fw().GetTrackPosition(kMusicTrack);
    draws = {3};
    game.PlayFightMusic();  // the second fight
    EXPECT_EQ(Tune(), kFightTune);
    EXPECT_FALSE(music().RequestPending);
    EXPECT_EQ(game.MapMusicPosition, fightPosition);
    EXPECT_NE(fightPosition, mapPosition);
    EXPECT_EQ(game.MapMusicResumePending, 0);
    UpdateAt(40000);  // the first fight's 5000 ms no longer count
    EXPECT_EQ(Tune(), kFightTune);
    app.ElapsedTime = 41000;
    game.ResumeMapMusic();
    UpdateAt(46010);
    EXPECT_EQ(music().RequestId, kMapTune);
    EXPECT_EQ(music().RequestStart, fightPosition);
}

TEST_F(Music, StopSoundsSparesTheMusicTrack) {
    WithDevice();
    game.ShowGameWindows();
    PlayAmbientLoop(kLoop, 100, false, false, true);
    PlaySpeech(kSpeech);
    PlaySampleById(world.global->EffectBank, kClick, 100);
    PlayOn();
    ASSERT_TRUE(fw().IsPlaying(kMusicTrack));
    ASSERT_TRUE(fw().IsPlaying(kAmbienceTrack));
    Play(soundtest::kChunk);
    std::vector<int32_t> playing;
    for (int32_t t = 0; t < fw().TrackCount(); ++t)
        if (fw().IsPlaying(t)) playing.push_back(t);
    ASSERT_GE(playing.size(), 2u);
    game.StopSounds();
    for (int32_t t : playing) {
        const bool fading = (fw().Track(t).Flags & DSFrame::stfFading) != 0;
        EXPECT_EQ(fading, t != kMusicTrack) << "track " << t;
    }
    PlayOn();
    EXPECT_TRUE(fw().IsPlaying(kMusicTrack));
    EXPECT_FALSE(fw().IsPlaying(kAmbienceTrack));
    // Leaving the game stops them the same way.
    PlayAmbientLoop(kLoop, 100, false, false, true);
    game.Deactivate();
    EXPECT_NE(fw().Track(kAmbienceTrack).Flags & DSFrame::stfFading, 0u);
    EXPECT_EQ(music().Flags & DSFrame::stfFading, 0u);
}

TEST_F(Music, WithoutADeviceNothingHappens) {
    game.MapMusicPosition = 123;
    game.MapMusicResumePending = 1;
    draws = {3};
    game.PlayFightMusic();
    EXPECT_EQ(game.MapMusicPosition, 123);
    EXPECT_EQ(game.MapMusicResumePending, 1);
    EXPECT_EQ(draws.size(), 1u);
    game.StopSounds();
    game.ShowGameWindows();
    app.ElapsedTime = 0;
    game.ResumeMapMusic();
    UpdateAt(6000);
    EXPECT_EQ(fw().TracksInUse(), 0);
}

}  // namespace
