/*
 * Reads and writes "AUDX" sounds, passing frames through one block buffer between the caller and a
 * source stream that the object owns. When reading, FillBlock loads the next run of data and Read
 * copies or decodes from it, while Seek moves within the block or restarts the decoder at a table
 * entry. When writing, Write fills the block, FlushBlock appends it to the source, and Close adds
 * the state table and the header. Block index, frame position and decoder state must move
 * together, since an ADPCM frame builds on the one before it.
 */
#include "engine/AStreams/AXStream.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace {

// The top byte is cast before its shift, because 0x80 << 24 would run into the sign bit of an int.
uint32_t LE32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
void PutLE32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}
// The IMA step table has 89 entries, so an index read from outside is brought into 0..88 before a
// decoder uses it.
int32_t ClampIndex(int32_t i) { return std::clamp(i, 0, 88); }
int32_t ClampSample(int32_t s) { return std::clamp(s, -32768, 32767); }

}  // namespace

// An exception must not leave a destructor, so a failed final write is lost here; a writer that
// needs to know calls Close itself.
TAXStream::~TAXStream() {
    try {
        Close();
    } catch (...) {
    }
}

// Works in 64 bits: 2^30 frames of 16-bit stereo PCM are 2^32 bytes, which would wrap to 0 in 32
// bits.
int64_t TAXStream::DataBytes(int64_t frames) const {
    return IsADPCM() ? ImaAdpcmBytes(frames, format_.Channels) : frames * format_.BytesPerFrame;
}

// Marks the block empty without touching its bytes; the next FillBlock then loads from firstFrame,
// as it starts at firstFrame_ + framesInBlock_.
void TAXStream::ResetBlock(int32_t firstFrame) {
    firstFrame_ = firstFrame;
    framesInBlock_ = 0;
    index_ = 0;
}

// Takes ownership of source at once, so it is freed on every failure too. The previous sound is
// closed first, even if the new source turns out to be null or invalid. Without axfRead the stream
// is opened for writing and format is required; with it, format is ignored and the header decides.
void TAXStream::Open(TStream* source, uint32_t flags, const TAudioFormat* format) {
    std::unique_ptr<TStream> owned(source);
    Close();
    if (!owned) RaiseAudioStreamError(kInvalidAXFile);
    header_ = TAXHeader{};
    length_ = position_ = size_ = 0;
    left_ = right_ = TImaAdpcmChannel{};
    table_.clear();
    block_.clear();
    ResetBlock(0);

    if (!(flags & axfRead)) {
        // 8-bit input passes only with axfWritePCM set and axfOnly16Bit clear.
        if (!format || !(format->Bits == 8 || format->Bits == 16) || !(format->Channels == 1 || format->Channels == 2) ||
            format->Rate == 0 || format->Rate > 96000)
            RaiseAudioStreamError(kInvalidAXFile);
        // ADPCM encodes 16-bit samples only.
        if (format->Bits != 16 && ((flags & axfOnly16Bit) || !(flags & axfWritePCM)))
            RaiseAudioStreamError(kOnly16BitEncoded);
        SetFormat(format->Rate, format->Bits, format->Channels);
        header_.Compression = (flags & axfWritePCM) ? axCompressionPCM : axCompressionADPCM;
        header_.Rate = format_.Rate;
        header_.Channels = format_.Channels;
        header_.Bits = format_.Bits;
        flags_ = flags & ~axfMemory;
        // The entry for frame 0, the decoder's starting state; Write appends the later ones.
        table_.push_back(TAXStateEntry{});
        // The block is 4096 bytes either way; 16-bit stereo PCM, at 4 bytes a frame, gets 1024
        // frames.
        blockFrames_ = IsADPCM() ? static_cast<int32_t>(ImaAdpcmFrames(4096, format_.Channels))
                                 : static_cast<int32_t>(4096 / format_.BytesPerFrame);
        block_.assign(4096, 0);
        // Leaves room for the header, which Close fills in once the length is known.
        owned->SetPosition(kAXHeaderSize);
        dataOffset_ = kAXHeaderSize;
        source_ = std::move(owned);
        return;
    }

    TStream& s = *owned;
    const int64_t sourceSize = s.GetSize();
    // The sound may begin anywhere in the source, so data and table offsets count from here.
    const int64_t start = s.GetPosition();
    if (sourceSize - start < kAXHeaderSize) RaiseAudioStreamError(kInvalidAXFile);
    uint8_t raw[kAXHeaderSize];
    s.ReadBuffer(raw, kAXHeaderSize);
    if (std::memcmp(raw, "AUDX", 4) != 0) RaiseAudioStreamError(kInvalidAXFile);
    TAXHeader h;
    h.Compression = LE32(raw + 4);
    h.Rate = LE32(raw + 8);
    h.Channels = LE32(raw + 12);
    h.Bits = LE32(raw + 16);
    h.Length = static_cast<int32_t>(LE32(raw + 20));
    h.DataSize = LE32(raw + 24);
    if (h.Length < 0 || (h.Compression != axCompressionPCM && h.Compression != axCompressionADPCM) ||
        (h.Compression == axCompressionADPCM && h.Bits != 16) || h.Rate == 0 || h.Rate > 96000 ||
        !(h.Bits == 8 || h.Bits == 16) || !(h.Channels == 1 || h.Channels == 2))
        RaiseAudioStreamError(kInvalidAXFile);
    header_ = h;
    SetFormat(h.Rate, h.Bits, h.Channels);
    // Sizes in 64 bits, against the source.
    const int64_t dataSize = DataBytes(h.Length);
    // Rounded up: 65536 frames need one entry, 65537 need two.
    const int64_t tableCount = (IsADPCM() && h.Length > 0) ? (static_cast<int64_t>(h.Length) + kAXTableSpacing - 1) / kAXTableSpacing : 0;
    // DataSize must match the length exactly, while extra bytes after the table are accepted. Room
    // for the table is required even with axfNoTable. Checking before the buffers are sized keeps
    // a damaged length from causing a huge allocation.
    if (dataSize != static_cast<int64_t>(h.DataSize) || sourceSize - start - kAXHeaderSize < dataSize + tableCount * 8)
        RaiseAudioStreamError(kInvalidAXFile);
    length_ = h.Length;
    dataOffset_ = start + kAXHeaderSize;
    size_ = static_cast<int32_t>(std::min<int64_t>(sourceSize, std::numeric_limits<int32_t>::max()));
    flags_ = flags;

    try {
        if (tableCount > 0 && !(flags & axfNoTable)) {
            s.SetPosition(dataOffset_ + dataSize);
            table_.resize(static_cast<size_t>(tableCount));
            for (TAXStateEntry& e : table_) {
                e.LeftSample = s.ReadI16();
                e.LeftIndex = static_cast<int16_t>(ClampIndex(s.ReadI16()));
                e.RightSample = s.ReadI16();
                e.RightIndex = static_cast<int16_t>(ClampIndex(s.ReadI16()));
            }
            s.SetPosition(dataOffset_);
        }
        blockFrames_ = IsADPCM() ? static_cast<int32_t>(ImaAdpcmFrames(4096, format_.Channels))
                                 : static_cast<int32_t>(4096 / format_.BytesPerFrame);
        // A sound shorter than one block is held in memory even if the caller did not ask for it.
        if (length_ < blockFrames_) flags_ |= axfMemory;
        // In memory the whole sound is one block starting at frame 0, so the source can be
        // released and FillBlock has nothing left to load.
        if (flags_ & axfMemory) {
            blockFrames_ = length_;
            block_.resize(static_cast<size_t>(dataSize));
            s.SetPosition(dataOffset_);
            s.ReadBuffer(block_.data(), dataSize);
            framesInBlock_ = length_;
            owned.reset();
        } else {
            block_.resize(static_cast<size_t>(DataBytes(blockFrames_)));
        }
    } catch (const std::bad_alloc&) {
        // TAudioList::Open tells this type apart from a bad sound, so allocation failures are
        // converted to it.
        throw EOutOfMemory();
    }
    source_ = std::move(owned);
}

// Loads the run that follows the current block, cut short at the end of the sound. The bookkeeping
// changes only after the read has succeeded.
void TAXStream::FillBlock() {
    int32_t first = firstFrame_ + framesInBlock_;
    int32_t frames = std::min(blockFrames_, length_ - first);
    if (frames <= 0 || !source_) RaiseAudioStreamError(kReadingPastEnd);
    source_->SetPosition(dataOffset_ + DataBytes(first));
    source_->ReadBuffer(block_.data(), DataBytes(frames));
    firstFrame_ = first;
    framesInBlock_ = frames;
    index_ = 0;
}

// A request reaching past the end is refused whole, before anything is read, so a successful call
// returns exactly frames. The buffer needs frames * BytesPerFrame bytes.
int32_t TAXStream::Read(void* buffer, int32_t frames) {
    if (frames < 0 || static_cast<int64_t>(position_) + frames > length_) RaiseAudioStreamError(kReadingPastEnd);
    uint8_t* out = static_cast<uint8_t*>(buffer);
    int32_t left = frames;
    while (left > 0) {
        if (index_ >= framesInBlock_) FillBlock();
        int32_t n = std::min(left, framesInBlock_ - index_);
        if (!IsADPCM()) {
            std::memcpy(out, block_.data() + static_cast<size_t>(index_) * format_.BytesPerFrame,
                        static_cast<size_t>(n) * format_.BytesPerFrame);
        } else if (format_.Channels == 1) {
            // Mono ADPCM packs two frames into a byte: index 5 is the second half of byte 2.
            // Stereo uses one byte per frame.
            ImaAdpcmDecodeMono(reinterpret_cast<int16_t*>(out), block_.data() + index_ / 2, n, left_, (index_ & 1) != 0);
        } else {
            ImaAdpcmDecodeStereo(reinterpret_cast<int16_t*>(out), block_.data() + index_, n, left_, right_);
        }
        out += static_cast<size_t>(n) * format_.BytesPerFrame;
        index_ += n;
        position_ += n;
        left -= n;
    }
    return frames;
}

// Same walk as Read without output, used by Seek for ADPCM only. The frames still have to be run
// through, as that is what brings the decoder state forward.
void TAXStream::SkipFrames(int32_t frames) {
    while (frames > 0) {
        if (index_ >= framesInBlock_) FillBlock();
        int32_t n = std::min(frames, framesInBlock_ - index_);
        if (format_.Channels == 1)
            ImaAdpcmSkipMono(block_.data() + index_ / 2, n, left_, (index_ & 1) != 0);
        else
            ImaAdpcmSkipStereo(block_.data() + index_, n, left_, right_);
        index_ += n;
        position_ += n;
        frames -= n;
    }
}

void TAXStream::Seek(int32_t frame) {
    if (frame < 0 || frame > length_) RaiseAudioStreamError(kReadingPastEnd);
    if (frame == position_) return;
    if (!IsADPCM()) {
        // The block's end counts as inside: index_ then equals framesInBlock_ and the next Read
        // loads the following block.
        if (frame >= firstFrame_ && frame <= firstFrame_ + framesInBlock_) {
            index_ = frame - firstFrame_;
        } else {
            ResetBlock(frame);
        }
        position_ = frame;
        return;
    }
    // The anchor: the nearest table entry at or before the frame, else the
    // start or the position; never the table's end.
    int32_t anchor;
    TImaAdpcmChannel l, r;
    if (!table_.empty()) {
        // The clamp matters at the very end: a sound of 65536 frames has one entry, but seeking to
        // its end computes k = 1.
        size_t k = std::min(static_cast<size_t>(frame / kAXTableSpacing), table_.size() - 1);
        anchor = static_cast<int32_t>(k) * kAXTableSpacing;
        l = {table_[k].LeftSample, table_[k].LeftIndex};
        r = {table_[k].RightSample, table_[k].RightIndex};
    } else {
        anchor = 0;
    }
    // The current position is a better anchor if it lies between the table entry and the target.
    // For frame 70000 the entry is at 65536, leaving 4464 frames to skip; from position 69000 only
    // 1000 remain, while from 80000 the decoder has to go back to 65536.
    if (frame >= position_ && position_ >= anchor) {
        anchor = position_;
        l = left_;
        r = right_;
    }
    if (anchor != position_) {
        left_ = l;
        right_ = r;
        if (anchor >= firstFrame_ && anchor <= firstFrame_ + framesInBlock_)
            index_ = anchor - firstFrame_;
        else
            ResetBlock(anchor);
        position_ = anchor;
    }
    SkipFrames(frame - position_);
}

// Appends at the source's current position without seeking, so nothing else may move the source
// while a sound is being written.
void TAXStream::FlushBlock() {
    if (framesInBlock_ > 0 && source_) source_->WriteBuffer(block_.data(), DataBytes(framesInBlock_));
    framesInBlock_ = 0;
}

// Does nothing on a closed stream, a reading one or a count of zero or less. The length limits are
// tested before any frame is taken: Length is a signed and DataSize an unsigned 32-bit field.
void TAXStream::Write(const void* buffer, int32_t frames) {
    if (!source_ || (flags_ & axfRead) || frames <= 0) return;
    if (static_cast<int64_t>(length_) + frames > std::numeric_limits<int32_t>::max() ||
        DataBytes(static_cast<int64_t>(length_) + frames) > std::numeric_limits<uint32_t>::max())
        RaiseAudioStreamError(kInvalidAXFile);
    const uint8_t* in = static_cast<const uint8_t*>(buffer);
    int32_t left = frames;
    while (left > 0) {
        int32_t n = std::min(left, blockFrames_ - framesInBlock_);
        if (IsADPCM()) {
            int64_t nextMark = (static_cast<int64_t>(position_) / kAXTableSpacing + 1) * kAXTableSpacing;
            // The run ends at the next table mark so that the state can be captured exactly there.
            // At position 65530, a write of 100 frames first encodes 6, stores the entry for
            // 65536, then goes on with 94.
            n = static_cast<int32_t>(std::min<int64_t>(n, nextMark - position_));
            if (format_.Channels == 1)
                ImaAdpcmEncodeMono(block_.data() + framesInBlock_ / 2, reinterpret_cast<const int16_t*>(in), n, left_,
                                   (framesInBlock_ & 1) != 0);
            else
                ImaAdpcmEncodeStereo(block_.data() + framesInBlock_, reinterpret_cast<const int16_t*>(in), n, left_,
                                     right_);
        } else {
            std::memcpy(block_.data() + static_cast<size_t>(framesInBlock_) * format_.BytesPerFrame, in,
                        static_cast<size_t>(n) * format_.BytesPerFrame);
        }
        in += static_cast<size_t>(n) * format_.BytesPerFrame;
        framesInBlock_ += n;
        position_ += n;
        length_ += n;
        left -= n;
        if (framesInBlock_ == blockFrames_) FlushBlock();
        if (IsADPCM() && position_ % kAXTableSpacing == 0)
            table_.push_back({static_cast<int16_t>(left_.Sample), static_cast<int16_t>(left_.Index),
                              static_cast<int16_t>(right_.Sample), static_cast<int16_t>(right_.Index)});
    }
}

// Completes the file only for a writing stream opened with axfWrite; otherwise the source is just
// released. Members are emptied before the first write, so if one throws, the destructor's second
// Close finds no source and returns.
void TAXStream::Close() {
    std::unique_ptr<TStream> source = std::move(source_);
    const bool complete = (flags_ & axfWrite) && !(flags_ & axfRead) && source;
    std::vector<uint8_t> block = std::move(block_);
    block_.clear();
    std::vector<TAXStateEntry> table = std::move(table_);
    table_.clear();
    flags_ = 0;
    if (!complete) return;
    // The last, partly filled block goes out first, then the table, because Open looks for the
    // table directly behind the data.
    if (framesInBlock_ > 0) source->WriteBuffer(block.data(), DataBytes(framesInBlock_));
    framesInBlock_ = 0;
    if (IsADPCM() && length_ > 0) {
        for (const TAXStateEntry& e : table) {
            source->WriteI16(e.LeftSample);
            source->WriteI16(e.LeftIndex);
            source->WriteI16(e.RightSample);
            source->WriteI16(e.RightIndex);
        }
    }
    header_.Length = length_;
    header_.DataSize = static_cast<uint32_t>(DataBytes(length_));
    // Zeroed, so the header bytes after the last field, 28 to 63, are written as 0.
    uint8_t raw[kAXHeaderSize] = {};
    std::memcpy(raw, "AUDX", 4);
    PutLE32(raw + 4, header_.Compression);
    PutLE32(raw + 8, header_.Rate);
    PutLE32(raw + 12, header_.Channels);
    PutLE32(raw + 16, header_.Bits);
    PutLE32(raw + 20, static_cast<uint32_t>(header_.Length));
    PutLE32(raw + 24, header_.DataSize);
    source->SetPosition(0);
    source->WriteBuffer(raw, kAXHeaderSize);
}

void TAXStream::SaveState(TAudioStreamState& state) {
    // RestoreState relies on this order of the six values.
    int32_t v[6] = {position_, index_, left_.Sample, left_.Index, right_.Sample, right_.Index};
    std::memcpy(state.Bytes, v, sizeof v);
}

void TAXStream::RestoreState(const TAudioStreamState& state) {
    int32_t v[6];
    std::memcpy(v, state.Bytes, sizeof v);
    if (v[0] < 0 || v[0] > length_) RaiseAudioStreamError(kReadingPastEnd);
    if (!(flags_ & axfMemory)) {
        // A block-wise stream re-reads its block: seek there exactly.
        Seek(v[0]);
        return;
    }
    position_ = v[0];
    // The only block starts at frame 0, so the index within it equals the position.
    index_ = v[0];
    left_ = {ClampSample(v[2]), ClampIndex(v[3])};
    right_ = {ClampSample(v[4]), ClampIndex(v[5])};
}
