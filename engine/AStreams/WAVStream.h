// RIFF WAVE PCM streams (8 or 16 bits, mono or stereo).
#pragma once

#include <memory>

#include "engine/AStreams/AudioStream.h"

class TWAVStream : public TAudioStream {
public:
    ~TWAVStream() override;
    // Reading (flag 0x1): the RIFF chunks up to "data". Writing: format as
    // given; Close writes the 44-byte header.
    void Open(TStream* source, uint32_t flags, const TAudioFormat* format) override;
    // 0..Length(); other frames raise "Reading past end of stream.".
    void Seek(int32_t frame) override;
    int32_t Read(void* buffer, int32_t frames) override;
    void Write(const void* buffer, int32_t frames) override;
    void Close() override;

private:
    std::unique_ptr<TStream> source_;
    int64_t dataOffset_ = 0;
    bool writing_ = false;
};
