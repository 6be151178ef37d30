/*
 * Decodes MPEG audio to 16-bit PCM with mpg123, which pulls its bytes from the source through two
 * callbacks. Open takes the format, frame size and estimated length from the first frame; Read
 * copies PCM out of the current decoded frame and has DecodeFrame fetch another when it is used
 * up. Seek reopens the decoder at a computed byte offset, with base_ as the decoder's zero
 * position. An exception must not pass through the C library, so the callbacks park it in pending_
 * and RethrowPending raises it once the library call has returned.
 */
#include "engine/AStreams/MP3Stream.h"

#include <mpg123.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>

namespace {

constexpr const char* kErrorOpeningMP3 = "Error opening MP3.";
// The callbacks use long in place of mpg123's own size and offset types, so a platform where the
// widths differ stops at compile time.
static_assert(sizeof(long) == sizeof(mpg123_ssize_t) && sizeof(long) == sizeof(off_t),
              "reader callbacks are declared with long");
// Three rates per version, so an index is version * 3 + i and index / 3 gives the version back:
// 22050 is index 3, version 1.
const long kRates[9] = {44100, 48000, 32000, 22050, 24000, 16000, 11025, 12000, 8000};

void InitDecoderLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
}

}  // namespace

int32_t Mp3SamplesPerFrame(int version, int layer) {
    if (version < 0 || version > 2) return 0;
    switch (layer) {
    case 1: return 384;
    case 2: return 1152;
    case 3: return version == 0 ? 1152 : 576;
    default: return 0;
    }
}

// For index 0 and layer III this is 1152 * 1000 / 44100, about 26.12 ms.
double Mp3FrameDurationMs(int rateIndex, int layer) {
    if (rateIndex < 0 || rateIndex > 8) return 0;
    return Mp3SamplesPerFrame(rateIndex / 3, layer) * 1000.0 / kRates[rateIndex];
}

int Mp3RateIndex(int version, long rate) {
    if (version < 0 || version > 2) return -1;
    for (int i = 0; i < 3; ++i)
        if (kRates[version * 3 + i] == rate) return version * 3 + i;
    return -1;
}

TMP3Stream::TMP3Stream() = default;

TMP3Stream::~TMP3Stream() {
    try {
        Close();
    } catch (...) {
    }
}

long TMP3Stream::ReadCallback(void* p, void* buffer, size_t bytes) {
    auto* self = static_cast<TMP3Stream*>(p);
    try {
        // The cap keeps the request within the 32-bit count; the decoder asks again for whatever
        // it still lacks.
        int32_t n = static_cast<int32_t>(std::min<size_t>(bytes, 1 << 30));
        return self->source_->Read(buffer, n);
    } catch (...) {
        self->pending_ = std::current_exception();
        return -1;
    }
}

// Offsets from the decoder, and the position returned to it, count from base_. With base_ at 1000,
// SEEK_SET to 200 moves the source to 1200 and returns 200. Targets before base_ or past the end
// are refused.
long TMP3Stream::SeekCallback(void* p, long offset, int whence) {
    auto* self = static_cast<TMP3Stream*>(p);
    try {
        const int64_t end = self->start_ + self->sourceBytes_;
        int64_t target;
        switch (whence) {
        case SEEK_SET: target = self->base_ + offset; break;
        case SEEK_CUR: target = self->source_->GetPosition() + offset; break;
        case SEEK_END: target = end + offset; break;
        default: return -1;
        }
        if (target < self->base_ || target > end) return -1;
        self->source_->SetPosition(target);
        return static_cast<long>(target - self->base_);
    } catch (...) {
        self->pending_ = std::current_exception();
        return -1;
    }
}

void TMP3Stream::RethrowPending() {
    if (pending_) {
        std::exception_ptr e = pending_;
        // Cleared before the throw, so that a later decoder call does not raise the same error
        // again.
        pending_ = nullptr;
        std::rethrow_exception(e);
    }
}

void TMP3Stream::CloseDecoder() {
    if (handle_) {
        mpg123_close(handle_);
        mpg123_delete(handle_);
        handle_ = nullptr;
    }
}

// Creates and configures the handle on first use; later calls, from Seek, only close its input and
// reopen it at the new offset, keeping the settings.
void TMP3Stream::OpenDecoderAt(int64_t offset) {
    if (!handle_) {
        int err = MPG123_OK;
        handle_ = mpg123_new(nullptr, &err);
        if (!handle_) throw Exception(kErrorOpeningMP3);
        mpg123_param(handle_, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
        // One decoded frame for every MPEG frame: no gapless trimming.
        mpg123_param(handle_, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
        // Clearing the accepted formats first leaves 16-bit PCM as the only possible output, which
        // the frame size used by Read relies on.
        mpg123_format_none(handle_);
        for (long rate : kRates) mpg123_format(handle_, rate, MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
        if (mpg123_replace_reader_handle(handle_, &TMP3Stream::ReadCallback, &TMP3Stream::SeekCallback, nullptr) !=
            MPG123_OK)
            throw Exception(kErrorOpeningMP3);
    } else {
        mpg123_close(handle_);
    }
    // base_ and the source position must be set before the handle is opened, since opening can
    // already call back for data.
    base_ = offset;
    source_->SetPosition(offset);
    if (mpg123_open_handle(handle_, this) != MPG123_OK) {
        RethrowPending();
        throw Exception(kErrorOpeningMP3);
    }
}

void TMP3Stream::ReadFrameInfo(int32_t& frameSize, int32_t& padding) {
    mpg123_frameinfo info;
    if (mpg123_info(handle_, &info) != MPG123_OK) return;
    // The decoder's frame size includes the 4 header bytes; ours does not.
    frameSize = std::max(0, info.framesize - 4);
    int samples = Mp3SamplesPerFrame(static_cast<int>(info.version), info.layer);
    if (samples > 0 && info.rate > 0) {
        // The nominal size tells the padding bit.
        int slot = info.layer == 1 ? 4 : 1;
        int64_t nominal = static_cast<int64_t>(samples) / 8 * info.bitrate * 1000 / info.rate / slot * slot;
        padding = info.framesize > nominal ? 1 : 0;
    }
}

void TMP3Stream::Open(TStream* source, uint32_t, const TAudioFormat*) {
    // Owned from here on, so each failure below also deletes the source.
    std::unique_ptr<TStream> owned(source);
    Close();
    if (!owned) throw Exception(kErrorOpeningMP3);
    InitDecoderLibrary();
    source_ = std::move(owned);
    try {
        // The music starts at the source's current position, which need not be 0.
        start_ = source_->GetPosition();
        sourceBytes_ = std::max<int64_t>(0, source_->GetSize() - start_);
        OpenDecoderAt(start_);
        long rate = 0;
        int channels = 0, encoding = 0;
        int r = mpg123_getformat(handle_, &rate, &channels, &encoding);
        // Checked before the result code, so that a read error of the source surfaces as itself
        // and not as the general opening error.
        RethrowPending();
        if (r != MPG123_OK || encoding != MPG123_ENC_SIGNED_16 || !(channels == 1 || channels == 2)) throw Exception(kErrorOpeningMP3);
        mpg123_frameinfo info;
        if (mpg123_info(handle_, &info) != MPG123_OK) throw Exception(kErrorOpeningMP3);
        version_ = static_cast<int>(info.version);
        layer_ = info.layer;
        rateIndex_ = Mp3RateIndex(version_, info.rate);
        if (rateIndex_ < 0 || Mp3SamplesPerFrame(version_, layer_) == 0 || info.rate != rate) throw Exception(kErrorOpeningMP3);
        ReadFrameInfo(frameSize_, padding_);
        // The position is relative to base_, which equals start_ here, so Seek can add it to
        // start_.
        off_t at = mpg123_framepos(handle_);
        firstFrameOffset_ = at >= 0 ? static_cast<int64_t>(at) : 0;
        SetFormat(static_cast<uint32_t>(rate), 16, static_cast<uint32_t>(channels));
        // For 100 layer III frames at 44100 Hz, 2612.2 ms plus 1000 is cut to 3612 ms, which gives
        // 159289 PCM frames.
        double ms = std::trunc(LengthMs() + 1000.0);
        int64_t frames = static_cast<int64_t>(std::llround(ms * format_.Rate / 1000.0));
        length_ = static_cast<int32_t>(std::min<int64_t>(frames, std::numeric_limits<int32_t>::max()));
        size_ = static_cast<int32_t>(std::min<int64_t>(sourceBytes_, std::numeric_limits<int32_t>::max()));
        position_ = 0;
        frameIndex_ = framesInFrame_ = 0;
        framesRead_ = 0;
    } catch (const Exception&) {
        Close();
        throw;
    } catch (...) {
        Close();
        throw Exception(kErrorOpeningMP3);
    }
}

void TMP3Stream::Close() {
    // The decoder goes first, because its callbacks use source_.
    CloseDecoder();
    source_.reset();
    pending_ = nullptr;
    pcm_ = nullptr;
    frameIndex_ = framesInFrame_ = 0;
}

// Divides by the size of a padded frame, header included, whether or not the examined frame was
// padded: 414 + 5 - 1 = 418. FrameCountHigh uses the unpadded 417, so 418000 bytes give 1000 and
// 1002 frames.
int64_t TMP3Stream::FrameCountLow() const {
    int64_t size = static_cast<int64_t>(frameSize_) + 5 - padding_;
    return size > 0 ? sourceBytes_ / size : 0;
}

int64_t TMP3Stream::FrameCountHigh() const {
    int64_t size = static_cast<int64_t>(frameSize_) + 4 - padding_;
    return size > 0 ? sourceBytes_ / size : 0;
}

double TMP3Stream::LengthMs() const { return static_cast<double>(FrameCountLow()) * Mp3FrameDurationMs(rateIndex_, layer_); }

// Replaces the current PCM with that of the next MPEG frame; false means there is nothing more to
// play. pcm_ points into the decoder's own buffer and holds only until the next decoder call.
bool TMP3Stream::DecodeFrame() {
    framesInFrame_ = frameIndex_ = 0;
    pcm_ = nullptr;
    if (!handle_) return false;
    for (int attempt = 0; attempt < 4; ++attempt) {
        off_t num = 0;
        unsigned char* audio = nullptr;
        size_t bytes = 0;
        int r = mpg123_decode_frame(handle_, &num, &audio, &bytes);
        RethrowPending();
        // This result announces a format and brings no PCM, so an unchanged format leads to
        // another attempt.
        if (r == MPG123_NEW_FORMAT) {
            long rate = 0;
            int channels = 0, encoding = 0;
            mpg123_getformat(handle_, &rate, &channels, &encoding);
            // A change of format mid-stream ends the music.
            if (rate != static_cast<long>(format_.Rate) || channels != static_cast<int>(format_.Channels)) return false;
            continue;
        }
        if (r != MPG123_OK) return false;
        ++framesRead_;
        ReadFrameInfo(frameSize_, padding_);
        framesInFrame_ = static_cast<int32_t>(bytes / format_.BytesPerFrame);
        pcm_ = reinterpret_cast<const int16_t*>(audio);
        return framesInFrame_ > 0;
    }
    return false;
}

int32_t TMP3Stream::Read(void* buffer, int32_t frames) {
    if (frames <= 0 || !handle_) return 0;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    int32_t delivered = 0;
    try {
        while (delivered < frames) {
            if (frameIndex_ >= framesInFrame_) {
                if (framesRead_ >= FrameCountHigh() || !DecodeFrame()) break;
            }
            int32_t n = std::min(frames - delivered, framesInFrame_ - frameIndex_);
            std::memcpy(out, reinterpret_cast<const uint8_t*>(pcm_) + static_cast<size_t>(frameIndex_) * format_.BytesPerFrame,
                        static_cast<size_t>(n) * format_.BytesPerFrame);
            out += static_cast<size_t>(n) * format_.BytesPerFrame;
            frameIndex_ += n;
            delivered += n;
        }
    } catch (...) {
        // An error ends the read with 0 and leaves position_ where it was.
        pending_ = nullptr;
        return 0;
    }
    // length_ is an estimate, so the frames delivered can exceed it; the cap keeps position_
    // within it.
    position_ = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(position_) + delivered, length_));
    return delivered;
}

void TMP3Stream::Seek(int32_t frame) {
    if (frame < 0) RaiseAudioStreamError(kReadingPastEnd);
    if (!handle_) return;
    int32_t perMs = std::max(1, MsToFrames(1, format_.Rate));
    double duration = Mp3FrameDurationMs(rateIndex_, layer_);
    int64_t ms = frame / perMs;
    // At 44100 Hz, frame 44100 is 44100 / 44 = 1002 ms, and 1002 / 26.12 gives MPEG frame 38. With
    // frameSize_ 414 its offset is 38 * 418 = 15884 bytes past the first frame.
    int64_t mpegFrame = duration > 0 ? static_cast<int64_t>(std::trunc(ms / duration)) : 0;
    if (mpegFrame <= FrameCountLow()) {
        int64_t offset = start_ + firstFrameOffset_ + mpegFrame * (static_cast<int64_t>(frameSize_) + 4);
        offset = std::min(offset, start_ + sourceBytes_);
        OpenDecoderAt(offset);
        // The reopened decoder knows nothing of the skipped frames, so the count is set to match
        // the new place; Read compares it with FrameCountHigh.
        framesRead_ = mpegFrame;
    }
    frameIndex_ = framesInFrame_ = 0;
    pcm_ = nullptr;
    position_ = frame;
    // Layer III frames draw on the bit reservoir of earlier frames.
    for (int i = 0; i < 3; ++i) {
        try {
            if (!DecodeFrame()) break;
        } catch (const EReadError&) {
            throw;
        } catch (...) {
            break;
        }
    }
    frameIndex_ = framesInFrame_ = 0;
    pcm_ = nullptr;
}
