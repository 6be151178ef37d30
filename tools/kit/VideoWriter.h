// Videos: MPEG-4 pictures and 16-bit PCM sound in an AVI container, encoded
// on one thread with FFmpeg's bit-exact flags, so the same frames give the
// same bytes on every build.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Strings.h"
#include "tools/kit/AudioWriter.h"
#include "tools/kit/GfxWriter.h"

namespace kit {

struct TVideoOptions {
    int Fps = 10;
    // MPEG-4 quantiser, 2 (finest) to 31.
    int Quality = 4;
};

// Every frame the same size, 2 to 4096 pixels a side; the sound
// (when it has frames) 16-bit, 1 or 2 channels. Raises Exception otherwise.
std::vector<uint8_t> EncodeVideo(const std::vector<TArgbImage>& frames, const TPcmSound* sound,
                                 const TVideoOptions& options = {});

// Numbered frames: every ".png" of a folder in the order of their names.
std::vector<TArgbImage> ReadVideoFrames(const AnsiString& folder);

}  // namespace kit
