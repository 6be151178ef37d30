// "AUDX" sample files: a 64-byte header, PCM or IMA ADPCM data and, for ADPCM,
// a table of decoder states every 65536 frames so that seeking never decodes
// more than 65535 frames.
#pragma once

#include <memory>
#include <vector>

#include "engine/AStreams/AudioStream.h"
#include "engine/AStreams/ImaAdpcm.h"

// Open flags of TAXStream.
enum : uint32_t {
    axfRead = 0x1,
    axfWrite = 0x2,          // Close completes the written file
    axfMemory = 0x4,         // hold the whole sound in memory
    axfNoTable = 0x10000,    // do not load the decoder-state table
    axfWritePCM = 0x20000,   // write PCM (otherwise ADPCM)
    axfOnly16Bit = 0x40000,  // accept only 16-bit input when writing
};

enum : uint32_t { axCompressionPCM = 1, axCompressionADPCM = 2 };

inline constexpr int32_t kAXHeaderSize = 64;
inline constexpr int32_t kAXTableSpacing = 65536;

struct TAXHeader {
    uint32_t Compression = 0;
    uint32_t Rate = 0;
    uint32_t Channels = 0;
    uint32_t Bits = 0;
    int32_t Length = 0;
    uint32_t DataSize = 0;
};

// Decoder state at the start of frame k × 65536 (8 bytes in the file).
struct TAXStateEntry {
    int16_t LeftSample = 0;
    int16_t LeftIndex = 0;
    int16_t RightSample = 0;
    int16_t RightIndex = 0;
};

class TAXStream : public TAudioStream {
public:
    ~TAXStream() override;
    void Open(TStream* source, uint32_t flags, const TAudioFormat* format) override;
    // 0..Length(); other frames raise "Reading past end of stream.".
    void Seek(int32_t frame) override;
    int32_t Read(void* buffer, int32_t frames) override;
    void Write(const void* buffer, int32_t frames) override;
    void Close() override;
    // Position, block index and both channels' decoder state (24 bytes).
    void SaveState(TAudioStreamState& state) override;
    void RestoreState(const TAudioStreamState& state) override;

    const TAXHeader& Header() const { return header_; }
    bool IsADPCM() const { return header_.Compression == axCompressionADPCM; }
    bool InMemory() const { return (flags_ & axfMemory) != 0; }
    bool HasSource() const { return source_ != nullptr; }
    size_t TableCount() const { return table_.size(); }
    const TAXStateEntry& TableEntry(size_t i) const { return table_.at(i); }

    // Bytes of n frames of data in this stream's encoding.
    int64_t DataBytes(int64_t frames) const;

private:
    void FillBlock();
    void FlushBlock();
    void SkipFrames(int32_t frames);
    void ResetBlock(int32_t firstFrame);

    TAXHeader header_;
    uint32_t flags_ = 0;
    std::unique_ptr<TStream> source_;
    int64_t dataOffset_ = 0;
    std::vector<uint8_t> block_;
    int32_t blockFrames_ = 0;    // capacity
    int32_t framesInBlock_ = 0;
    int32_t index_ = 0;          // within the block
    int32_t firstFrame_ = 0;     // of the block
    std::vector<TAXStateEntry> table_;
    TImaAdpcmChannel left_, right_;
};
