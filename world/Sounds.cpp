/*
 * Turns requests for music, speech, ambience and effects into calls on the global sound framework.
 * Music and speech are queued on their own tracks, ambience is queued or started at once, and
 * samples go to PlayStream without a track number. Music, speech and ambience take their sounds
 * from banks inside the game-wide data, so both globals are tested before a bank's address is
 * taken.
 */
#include "world/Sounds.h"

#include "engine/AStreams/AudioList.h"
#include "engine/DSFrame/DSFramework.h"
#include "engine/Data2/Data2.h"
#include "world/GameSettings.h"
#include "world/GameWide.h"

namespace GameData {

using DSFrame::DSFramework;
using Data2::GlobalData;

void PlayMusic(int32_t soundId, int32_t volume, int32_t startPosition, bool fadeIn) {
    if (!DSFramework || !GlobalData || volume == 0) return;
    DSFramework->QueueFromList(kMusicTrack, &GlobalData->MusicBank, soundId, volume, startPosition, fadeIn, true);
}

void StopMusic() {
    if (DSFramework && GameSettings.MusicVolume != 0) DSFramework->FadeOut(kMusicTrack);
}

void PlaySpeech(int32_t soundId) {
    if (!DSFramework || !GlobalData || GameSettings.SpeechVolume == 0) return;
    DSFramework->QueueFromList(kSpeechTrack, &GlobalData->NarrationBank, soundId, GameSettings.SpeechVolume, 0,
                               false, false);
}

void StopSpeech() {
    if (DSFramework) DSFramework->FadeOut(kSpeechTrack);
}

void PlaySample(TAudioStream* stream, int32_t volume) {
    if (!DSFramework || !stream || volume == 0) return;
    DSFramework->PlayStream(stream, 0, volume, false, false);
}

void PlaySampleById(TAudioList& bank, int32_t soundId, int32_t volume) {
    if (!DSFramework || volume == 0) return;
    TAudioStream* stream = bank.Find(soundId);
    // A bank that keeps its streams stays their owner, so PlaySample plays without handing the
    // stream over; a null stream also goes there and is ignored.
    if (!stream || bank.KeepsStreams()) {
        PlaySample(stream, volume);
        return;
    }
    // A bank that makes a new stream per request: the track owns it, and a
    // sound that finds no track is deleted here.
    if (DSFramework->PlayStream(stream, DSFrame::stfOwnsStream, volume, false, false) < 0) delete stream;
}

void PlayAmbientLoop(int32_t soundId, int32_t volume, bool queued, bool fadeIn, bool loop) {
    // The effects volume setting acts as a switch here: at 0 nothing starts, otherwise the
    // loudness is the caller's volume.
    if (!DSFramework || !GlobalData || GameSettings.SFXVolume == 0) return;
    if (queued)
        DSFramework->QueueFromList(kAmbienceTrack, &GlobalData->EffectBank, soundId, volume, 0, fadeIn, loop);
    else
        DSFramework->PlayFromList(kAmbienceTrack, &GlobalData->EffectBank, soundId, volume, 0, fadeIn, loop);
}

void StopAmbientLoop(bool fade) {
    if (!DSFramework) return;
    if (fade)
        DSFramework->FadeOut(kAmbienceTrack);
    else
        DSFramework->Stop(kAmbienceTrack);
}

bool IsAmbientLoopPlaying() { return DSFramework && DSFramework->IsPlaying(kAmbienceTrack); }

int32_t GetInterfaceSoundVolume() {
    // The product is taken in 64 bits before the division; 50 percent at volume 70 gives 35.
    return int32_t(int64_t(GameRule(Data2::InterfaceSoundPercent)) * GameSettings.SFXVolume / 100);
}

}  // namespace GameData
