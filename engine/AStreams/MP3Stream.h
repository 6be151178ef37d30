// MPEG audio streams (MPEG 1, 2 and 2.5, layers I to III) decoded with mpg123,
// one decoder handle per stream, reading the source through callbacks. The
// length is an estimate from the first frame (plus one second); seeking goes
// by MPEG frame.
#pragma once

#include <exception>
#include <memory>

#include "engine/AStreams/AudioStream.h"

struct mpg123_handle_struct;

// Samples per MPEG frame for a version (0 MPEG 1, 1 MPEG 2, 2 MPEG 2.5) and a
// layer (1..3); 0 for anything else.
int32_t Mp3SamplesPerFrame(int version, int layer);
// Duration of one frame in ms for a sampling-frequency index 0..8 (44.1, 48,
// 32 kHz of MPEG 1; 22.05, 24, 16 kHz of MPEG 2; 11.025, 12, 8 kHz of MPEG
// 2.5) and a layer; 0 for an index or layer outside those.
double Mp3FrameDurationMs(int rateIndex, int layer);
// The sampling-frequency index of a version and rate; -1 when unknown.
int Mp3RateIndex(int version, long rate);

class TMP3Stream : public TAudioStream {
public:
    TMP3Stream();
    ~TMP3Stream() override;
    // Flags and format are ignored; raises "Error opening MP3." when the
    // source holds no MPEG audio.
    void Open(TStream* source, uint32_t flags, const TAudioFormat* format) override;
    void Seek(int32_t frame) override;
    // Fewer frames than asked mean the end of the music.
    int32_t Read(void* buffer, int32_t frames) override;
    void Write(const void* buffer, int32_t frames) override {}
    void Close() override;

    // The first frame's header: frame size without the 4 header bytes,
    // padding bit, sampling-frequency index, layer.
    int32_t FrameSize() const { return frameSize_; }
    int32_t Padding() const { return padding_; }
    int RateIndex() const { return rateIndex_; }
    int Layer() const { return layer_; }
    // Lower and upper estimates of the number of MPEG frames in the source.
    int64_t FrameCountLow() const;
    int64_t FrameCountHigh() const;
    double LengthMs() const;
    // MPEG frames the decoder has read (as counted by our seek).
    int64_t FramesDecoded() const { return framesRead_; }

private:
    static long ReadCallback(void* self, void* buffer, size_t bytes);
    static long SeekCallback(void* self, long offset, int whence);
    void OpenDecoderAt(int64_t offset);
    void ReadFrameInfo(int32_t& frameSize, int32_t& padding);
    bool DecodeFrame();
    void CloseDecoder();
    void RethrowPending();

    mpg123_handle_struct* handle_ = nullptr;
    std::unique_ptr<TStream> source_;
    int64_t start_ = 0;        // source position of the MPEG data's start
    int64_t base_ = 0;         // where the decoder's view of the source starts
    int64_t sourceBytes_ = 0;  // bytes from start_ to the end
    int64_t firstFrameOffset_ = 0;
    std::exception_ptr pending_;
    const int16_t* pcm_ = nullptr;
    int32_t frameIndex_ = 0;     // within the decoded MPEG frame
    int32_t framesInFrame_ = 0;  // PCM frames of the decoded MPEG frame
    int64_t framesRead_ = 0;
    int32_t frameSize_ = 0;
    int32_t padding_ = 0;
    int rateIndex_ = -1;
    int layer_ = 0;
    int version_ = 0;
};
