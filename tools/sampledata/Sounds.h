// The sample data set's sounds, synthesized: the effects (interface, hits,
// weather loops, unit and spell sounds), the music tunes and a narration line.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/kit/AudioWriter.h"

namespace sampledata {

struct TSynthSound {
    int32_t Id;
    kit::TPcmSound Sound;
};

// Effect IDs 1 to 19 are the preloaded effects in order; 20 rain, 21 thunder,
// 22 snow wind, 23 sand storm; 30 to 33 attack sounds, 40 to 42 death sounds,
// 50 to 52 the cast, travel and impact of spells; 60 the camp fire's loop.
std::vector<TSynthSound> EffectSounds();
// Music 1 the menu tune, 2 the book music, 3 the credits music; 10 the sample
// scenario's map tune, 11 and 12 its fight tunes.
std::vector<TSynthSound> MusicTunes();
std::vector<TSynthSound> NarrationLines();

}  // namespace sampledata
