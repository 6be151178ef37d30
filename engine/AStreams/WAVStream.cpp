/*
 * Reads and writes uncompressed PCM WAV data over a byte stream. Opening for reading walks the
 * RIFF chunks, checks the format and leaves the source at the first sample. Opening for writing
 * leaves room for a 44-byte header, which Close fills in once the length is known, so a written
 * file is complete only after Close. Seek and Read work in frames, turned into bytes through
 * dataOffset_ and BytesPerFrame.
 */
#include "engine/AStreams/WAVStream.h"

#include <cstring>
#include <limits>

namespace {

bool TagIs(const uint8_t* p, const char* tag) { return std::memcmp(p, tag, 4) == 0; }

void ReadTag(TStream& s, uint8_t* tag) { s.ReadBuffer(tag, 4); }

}  // namespace

TWAVStream::~TWAVStream() {
    try {
        // An exception must not leave a destructor, so errors in writing the header are dropped
        // here; a caller that needs to know of them calls Close itself.
        Close();
    } catch (...) {
    }
}

void TWAVStream::Open(TStream* source, uint32_t flags, const TAudioFormat* format) {
    std::unique_ptr<TStream> owned(source);
    // Must come before the fields are reset, since closing a stream being written builds its
    // header from length_ and format_.
    Close();
    if (!owned) RaiseAudioStreamError(kInvalidWAVFile);
    length_ = position_ = size_ = 0;
    dataOffset_ = 0;
    if (!(flags & asfRead)) {
        if (!format || !(format->Bits == 8 || format->Bits == 16) || !(format->Channels == 1 || format->Channels == 2) ||
            format->Rate == 0 || format->Rate > 96000)
            RaiseAudioStreamError(kInvalidWAVFile);
        SetFormat(format->Rate, format->Bits, format->Channels);
        // The header takes 12 bytes for RIFF and WAVE, 24 for the format chunk and 8 for the data
        // chunk's tag and size.
        owned->SetPosition(44);
        dataOffset_ = 44;
        writing_ = true;
        source_ = std::move(owned);
        return;
    }

    TStream& s = *owned;
    const int64_t sourceSize = s.GetSize();
    const int64_t start = s.GetPosition();
    uint8_t tag[4];
    if (sourceSize - start < 12) RaiseAudioStreamError(kInvalidWAVFile);
    ReadTag(s, tag);
    if (!TagIs(tag, "RIFF")) RaiseAudioStreamError(kInvalidWAVFile);
    // The stored size leaves out the tag and the size field themselves: a file of 1044 bytes
    // stores 1036.
    const int64_t riffEnd = start + 8 + static_cast<int64_t>(s.ReadU32());
    if (riffEnd > sourceSize) RaiseAudioStreamError(kInvalidWAVFile);
    ReadTag(s, tag);
    if (!TagIs(tag, "WAVE")) RaiseAudioStreamError(kInvalidWAVFile);

    // The first chunk must be "fmt " with at least the 16 bytes of PCM format.
    int64_t pos = start + 12;
    if (riffEnd - pos < 8) RaiseAudioStreamError(kInvalidWAVFile);
    ReadTag(s, tag);
    uint32_t fmtSize = s.ReadU32();
    pos += 8;
    if (!TagIs(tag, "fmt ") || fmtSize < 16 || fmtSize > riffEnd - pos) RaiseAudioStreamError(kInvalidWAVFile);
    uint16_t formatTag = s.ReadU16();
    uint32_t channels = s.ReadU16();
    uint32_t rate = s.ReadU32();
    s.ReadU32();  // bytes per second
    s.ReadU16();  // block align
    uint32_t bits = s.ReadU16();
    if (formatTag != 1) RaiseAudioStreamError(kCompressedWAV);
    // Chunks are padded to an even length, so a size of 17 advances by 18. This also steps over
    // format bytes beyond the 16 read above.
    pos += (static_cast<int64_t>(fmtSize) + 1) & ~int64_t(1);

    // Chunk sizes are unsigned; the walk never leaves the RIFF chunk.
    int64_t dataSize = -1;
    // Chunks other than the data chunk are skipped by size. If one runs past the RIFF end the
    // difference turns negative and the walk stops with dataSize still -1, which is refused below.
    while (riffEnd - pos >= 8) {
        s.SetPosition(pos);
        ReadTag(s, tag);
        int64_t chunkSize = s.ReadU32();
        pos += 8;
        if (TagIs(tag, "data")) {
            if (chunkSize > riffEnd - pos) RaiseAudioStreamError(kInvalidWAVFile);
            dataSize = chunkSize;
            break;
        }
        pos += (chunkSize + 1) & ~int64_t(1);
    }
    if (dataSize < 0 || rate == 0 || rate > 96000 || !(bits == 8 || bits == 16) || !(channels == 1 || channels == 2))
        RaiseAudioStreamError(kInvalidWAVFile);
    SetFormat(rate, bits, channels);
    // An incomplete last frame is dropped: 1003 bytes at 4 per frame give 250 frames.
    int64_t frames = dataSize / format_.BytesPerFrame;
    if (frames > std::numeric_limits<int32_t>::max()) RaiseAudioStreamError(kInvalidWAVFile);
    length_ = static_cast<int32_t>(frames);
    size_ = static_cast<int32_t>(std::min<int64_t>(sourceSize, std::numeric_limits<int32_t>::max()));
    dataOffset_ = pos;
    s.SetPosition(pos);
    writing_ = false;
    source_ = std::move(owned);
}

void TWAVStream::Seek(int32_t frame) {
    // Seeking to length_ itself is allowed and leaves no frames to read.
    if (frame < 0 || frame > length_) RaiseAudioStreamError(kReadingPastEnd);
    if (source_) source_->SetPosition(dataOffset_ + static_cast<int64_t>(frame) * format_.BytesPerFrame);
    position_ = frame;
}

// A request past the end raises an error instead of being shortened, so callers limit the count
// with FramesLeft. The sum is taken in 64 bits so that a large count cannot wrap.
int32_t TWAVStream::Read(void* buffer, int32_t frames) {
    if (frames < 0 || static_cast<int64_t>(position_) + frames > length_) RaiseAudioStreamError(kReadingPastEnd);
    if (frames == 0) return 0;
    if (!source_) RaiseAudioStreamError(kReadingPastEnd);
    source_->ReadBuffer(buffer, static_cast<int64_t>(frames) * format_.BytesPerFrame);
    // Moved only after the whole block has been read, so a failed read leaves position_ unchanged.
    position_ += frames;
    return frames;
}

// Does nothing on a stream opened for reading.
void TWAVStream::Write(const void* buffer, int32_t frames) {
    if (!source_ || !writing_ || frames <= 0) return;
    int64_t total = static_cast<int64_t>(length_) + frames;
    // 36 is the part of the header that the RIFF size counts (44 - 8), so the size Close writes
    // still fits its 32-bit field.
    if (total * format_.BytesPerFrame > std::numeric_limits<uint32_t>::max() - 36) RaiseAudioStreamError(kInvalidWAVFile);
    source_->WriteBuffer(buffer, static_cast<int64_t>(frames) * format_.BytesPerFrame);
    position_ += frames;
    length_ += frames;
}

void TWAVStream::Close() {
    // Moved out first, so the source is deleted even when writing the header fails, and a second
    // Close finds nothing to do.
    std::unique_ptr<TStream> source = std::move(source_);
    bool writing = writing_;
    writing_ = false;
    if (writing && source) {
        uint32_t dataBytes = static_cast<uint32_t>(length_) * format_.BytesPerFrame;
        source->SetPosition(0);
        source->WriteBuffer("RIFF", 4);
        source->WriteU32(dataBytes + 36);
        source->WriteBuffer("WAVEfmt ", 8);
        source->WriteU32(16);
        source->WriteU16(1);
        source->WriteU16(static_cast<uint16_t>(format_.Channels));
        source->WriteU32(format_.Rate);
        source->WriteU32(format_.Rate * format_.BytesPerFrame);
        source->WriteU16(static_cast<uint16_t>(format_.BytesPerFrame));
        source->WriteU16(static_cast<uint16_t>(format_.Bits));
        source->WriteBuffer("data", 4);
        source->WriteU32(dataBytes);
    }
}
