// Audio streams: PCM sample sources that the sound framework plays. A stream
// is opened over a byte stream (which it then owns), read frame by frame,
// sought by frame, written and closed. Streams are not thread-safe.
#pragma once

#include <cstdint>

#include "platform/Exceptions.h"
#include "platform/Streams.h"

struct TAudioFormat {
    uint32_t Rate = 44100;
    uint32_t Bits = 16;
    uint32_t Channels = 2;
    uint32_t BytesPerFrame = 4;
};

// A copy of a stream's read state (at most 64 bytes).
struct TAudioStreamState {
    uint8_t Bytes[64] = {};
};

class EAudioStreamError : public Exception {
    using Exception::Exception;
};
[[noreturn]] void RaiseAudioStreamError(const char* message);

inline constexpr const char* kInvalidWAVFile = "Invalid WAV file.";
inline constexpr const char* kCompressedWAV = "Compressed WAV files are not supported.";
inline constexpr const char* kReadingPastEnd = "Reading past end of stream.";
inline constexpr const char* kInvalidAXFile = "Invalid AX file.";
inline constexpr const char* kOnly16BitEncoded = "Only 16-bit wave can be encoded.";

// Open flags shared by every stream kind.
enum : uint32_t { asfRead = 0x1 };

// a × b / c rounded to nearest (halves away from zero) in 64 bits; -1 when c is
// 0 or the result does not fit 32 bits.
int32_t MulDiv(int32_t a, int32_t b, int32_t c);
int32_t MsToFrames(int32_t ms, uint32_t rate);
int32_t FramesToMs(int32_t frames, uint32_t rate);

class TAudioStream {
public:
    TAudioStream() = default;
    virtual ~TAudioStream() = default;
    TAudioStream(const TAudioStream&) = delete;
    TAudioStream& operator=(const TAudioStream&) = delete;

    // Takes the source over (deleted by Close, also when Open fails).
    virtual void Open(TStream* source, uint32_t flags, const TAudioFormat* format) = 0;
    virtual void Seek(int32_t frame) = 0;
    virtual int32_t Read(void* buffer, int32_t frames) = 0;
    virtual void Write(const void* buffer, int32_t frames) = 0;
    virtual void Close() = 0;
    virtual void SaveState(TAudioStreamState& state) {}
    virtual void RestoreState(const TAudioStreamState& state) {}

    const TAudioFormat& Format() const { return format_; }
    int32_t Length() const { return length_; }
    int32_t Position() const { return position_; }
    int32_t Size() const { return size_; }
    // Frames from the position to the end.
    int32_t FramesLeft() const { return length_ > position_ ? length_ - position_ : 0; }

protected:
    // Sets the format from rate, bits and channels.
    void SetFormat(uint32_t rate, uint32_t bits, uint32_t channels);

    TAudioFormat format_;
    int32_t length_ = 0;
    int32_t position_ = 0;
    int32_t size_ = 0;
};
