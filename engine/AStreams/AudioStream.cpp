/*
 * Helpers shared by the stream classes: raising stream errors, rounded scaling for converting
 * between milliseconds and frames, and deriving a format's frame size.
 */
#include "engine/AStreams/AudioStream.h"

#include <limits>

void RaiseAudioStreamError(const char* message) { throw EAudioStreamError(message); }

int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
    if (c == 0) return -1;
    int64_t n = static_cast<int64_t>(a) * b;
    int64_t d = c;
    if (d < 0) {
        n = -n;
        d = -d;
    }
    // Half the divisor is added to the magnitude, so halves round away from zero: 5 / 2 gives 3
    // and -5 / 2 gives -3.
    int64_t q = n >= 0 ? (n + d / 2) / d : -((-n + d / 2) / d);
    if (q > std::numeric_limits<int32_t>::max() || q < std::numeric_limits<int32_t>::min()) return -1;
    return static_cast<int32_t>(q);
}

int32_t MsToFrames(int32_t ms, uint32_t rate) {
    return MulDiv(ms, static_cast<int32_t>(rate), 1000);
}

int32_t FramesToMs(int32_t frames, uint32_t rate) {
    return MulDiv(frames, 1000, static_cast<int32_t>(rate));
}

void TAudioStream::SetFormat(uint32_t rate, uint32_t bits, uint32_t channels) {
    format_.Rate = rate;
    format_.Bits = bits;
    format_.Channels = channels;
    format_.BytesPerFrame = channels * bits / 8;
}
