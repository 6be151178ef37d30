#include "engine/Data/CryptoStream.h"

#include <algorithm>
#include <cstring>

#include "engine/Data/Cipher.h"
#include "platform/Files.h"

namespace Data {
namespace {
constexpr int32_t kWriteChunk = 64 * 1024;
// Reads of a region smaller than this come from a read-ahead of this size
// (which goes past the file stream's own buffer and stays in the processor's
// second-level cache); larger ones go straight to the caller's buffer.
constexpr int32_t kReadAhead = 256 * 1024;
// Reads smaller than this (a record's fields, a few bytes each) are copied
// out of a window of kPlainWindow bytes of the read-ahead deciphered at once:
// deciphering each few bytes on its own costs more than the read.
constexpr int32_t kSmallRead = 64;
constexpr int32_t kPlainWindow = 4096;
}

TCryptoStream::TCryptoStream(const AnsiString& fileName, uint16_t mode) : TSubStream(fileName, mode) {
    InitKey(GivenName());
}

TCryptoStream::TCryptoStream(const AnsiString& fileName, uint16_t mode, const AnsiString& keyName)
    : TSubStream(fileName, mode) {
    InitKey(keyName);
}

TCryptoStream::TCryptoStream(const AnsiString& fileName, int64_t size, int64_t offset)
    : TSubStream(fileName, size, offset) {
    InitKey(GivenName());
}

TCryptoStream::TCryptoStream(std::shared_ptr<TFileHandle> handle, const AnsiString& fileName, int64_t size,
                             int64_t offset)
    : TSubStream(std::move(handle), fileName, size, offset) {
    InitKey(GivenName());
}

void TCryptoStream::InitKey(const AnsiString& keyName) {
    keyName_ = LowerCase(ExtractFileName(keyName));
    key_ = CipherKeyFor(keyName_);
}

// The kernel copies out of the page cache fastest when each destination byte
// lies at the same place within a cache line as its source: a destination a
// few bytes past it makes every load wait on the stores before it (ten times
// slower at worst). Whatever buffer the caller gives, the bytes are read to
// where that holds, up to 63 bytes above their place, and deciphered down
// into place; the last bytes, which would not fit, go to a small tail read in
// the same call. Gives the bytes read.
int64_t TCryptoStream::ReadPlaced(uint8_t* out, int64_t count, int64_t absolute) {
    int64_t done = 0;
    while (done < count) {
        uint8_t* at = out + done;
        const int64_t where = absolute + done;
        const size_t want = static_cast<size_t>(count - done);
        size_t shift = static_cast<size_t>((static_cast<uint64_t>(where) - reinterpret_cast<uintptr_t>(at)) & 63);
        if (shift >= want) shift = 0;
        uint8_t tail[64];
        const int64_t got = Handle()->ReadAt(where, at + shift, want - shift, tail, shift);
        if (got <= 0) break;
        const size_t moved = std::min(static_cast<size_t>(got), want - shift);
        DecipherCopy(at, at + shift, moved, static_cast<uint64_t>(where), key_);
        DecipherCopy(at + moved, tail, static_cast<size_t>(got) - moved, static_cast<uint64_t>(where) + moved, key_);
        done += got;
    }
    return done;
}

int32_t TCryptoStream::Read(void* buffer, int32_t count) {
    const int64_t absolute = AbsolutePosition();
    if (count >= kReadAhead && absolute >= 0 && !PassThrough()) {
        const int64_t position = absolute - RegionOffset();
        if (position >= RegionSize()) return 0;
        const int64_t got = ReadPlaced(static_cast<uint8_t*>(buffer), std::min<int64_t>(count, RegionSize() - position),
                                       absolute);
        TSubStream::Seek(position + got, soFromBeginning);
        return static_cast<int32_t>(got);
    }
    if (count <= 0 || absolute < 0 || count >= kReadAhead || PassThrough()) {
        const int32_t got = TSubStream::Read(buffer, count);
        if (got > 0 && absolute >= 0)
            DecipherBlock(static_cast<uint8_t*>(buffer), static_cast<size_t>(got), static_cast<uint64_t>(absolute),
                          key_);
        return got;
    }
    // Smaller reads of a region come from a read-ahead of its enciphered
    // bytes, deciphered as they are copied out; the smallest from the
    // deciphered window.
    const int64_t position = absolute - RegionOffset();
    if (position >= RegionSize()) return 0;
    const int64_t want = std::min<int64_t>(count, RegionSize() - position);
    if (want < kSmallRead && absolute >= plainStart_ && absolute + want <= plainStart_ + plainSize_) {
        std::memcpy(buffer, plain_.data() + (absolute - plainStart_), static_cast<size_t>(want));
        TSubStream::Seek(position + want, soFromBeginning);
        return static_cast<int32_t>(want);
    }
    if (absolute < aheadStart_ || absolute + want > aheadStart_ + aheadSize_) {
        // Read to where each byte sits at its file position's place within a
        // cache line (see ReadPlaced).
        if (ahead_.empty()) ahead_.resize(static_cast<size_t>(std::min<int64_t>(kReadAhead, RegionSize())) + 63);
        const uint64_t from = reinterpret_cast<uintptr_t>(ahead_.data());
        aheadPlace_ = static_cast<size_t>((static_cast<uint64_t>(absolute) - from) & 63);
        const int32_t got = TSubStream::Read(ahead_.data() + aheadPlace_, static_cast<int32_t>(ahead_.size() - 63));
        aheadStart_ = absolute;
        aheadSize_ = got > 0 ? got : 0;
    }
    const int64_t held = aheadStart_ + aheadSize_ - absolute;
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(want, held));
    const uint8_t* coded = ahead_.data() + aheadPlace_ + (absolute - aheadStart_);
    if (n < kSmallRead) {
        plainSize_ = std::min<int64_t>(kPlainWindow, held);
        plainStart_ = absolute;
        plain_.resize(kPlainWindow);
        DecipherCopy(plain_.data(), coded, static_cast<size_t>(plainSize_), static_cast<uint64_t>(absolute), key_);
        if (n > 0) std::memcpy(buffer, plain_.data(), static_cast<size_t>(n));
    } else {
        DecipherCopy(static_cast<uint8_t*>(buffer), coded, static_cast<size_t>(n), static_cast<uint64_t>(absolute),
                     key_);
    }
    TSubStream::Seek(position + n, soFromBeginning);
    return n;
}

int32_t TCryptoStream::Write(const void* buffer, int32_t count) {
    if (count <= 0) return 0;
    if (buffer_.empty()) buffer_.resize(kWriteChunk);
    const auto* in = static_cast<const uint8_t*>(buffer);
    int32_t total = 0;
    while (total < count) {
        int64_t absolute = AbsolutePosition();
        if (absolute < 0) break;
        int32_t n = count - total < kWriteChunk ? count - total : kWriteChunk;
        std::memcpy(buffer_.data(), in + total, static_cast<size_t>(n));
        EncipherBlock(buffer_.data(), static_cast<size_t>(n), static_cast<uint64_t>(absolute), key_);
        int32_t put = TSubStream::Write(buffer_.data(), n);
        if (put > 0) total += put;
        if (put < n) break;
    }
    return total;
}

std::unique_ptr<TSubStream> TCryptoStream::CreateSubStream(int64_t offset, int64_t size) {
    int64_t absolute = CheckSubRegion(offset, size);
    return std::unique_ptr<TSubStream>(new TCryptoStream(Handle(), GivenName(), size, absolute));
}

}  // namespace Data
