// The small sound helpers through which map objects, windows and the game
// controller play music, speech, ambience and effects: the program's sound
// framework with the game-wide sound banks and the volumes of the settings.
// Every helper does nothing without a sound device (and those that name a
// sound by ID also without the game-wide data). Tracks 0, 1 and 2 are the
// reserved music, ambience and speech tracks.
#pragma once

#include <cstdint>

class TAudioList;
class TAudioStream;

namespace GameData {

inline constexpr int32_t kMusicTrack = 0;
inline constexpr int32_t kAmbienceTrack = 1;
inline constexpr int32_t kSpeechTrack = 2;

// Nothing at volume 0; otherwise a looping change of the music track to that
// sound of the music bank (nothing changes when it already plays).
void PlayMusic(int32_t soundId, int32_t volume, int32_t startPosition, bool fadeIn);
// Fades the music out unless the music volume is 0.
void StopMusic();
// The narration sound once at the speech volume, unless that is 0.
void PlaySpeech(int32_t soundId);
void StopSpeech();
// The stream once on a free effects track; dropped when every track is busy.
// Nothing for a null stream or volume 0. The caller keeps the stream.
void PlaySample(TAudioStream* stream, int32_t volume);
// A sound of the bank by ID, once, as PlaySample.
void PlaySampleById(TAudioList& bank, int32_t soundId, int32_t volume);
// A sound of the effects bank on the ambience track, unless the effects
// volume is 0: queued (after the playing one fades out) or at once.
void PlayAmbientLoop(int32_t soundId, int32_t volume, bool queued, bool fadeIn, bool loop);
void StopAmbientLoop(bool fade);
bool IsAmbientLoopPlaying();
// The interface volume percentage of the game-wide data at the effects
// volume (0 without game-wide data).
int32_t GetInterfaceSoundVolume();

}  // namespace GameData
