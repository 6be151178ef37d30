/*
 * Moves bytes between callers and either an open file or a block of memory, behind one stream
 * interface. The field readers and writers go through ReadBuffer and WriteBuffer, which loop over
 * the virtual Read and Write and turn a short transfer into an exception. A file stream keeps its
 * own position and read buffer and uses positioned system calls, so streams sharing a handle share
 * no position. Seeking does not check the position; reads and writes refuse a negative one.
 */
#include "platform/Streams.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "platform/Exceptions.h"
#include "platform/Files.h"

// ---- TStream ----

void TStream::SetSize(int64_t) {}

// Finds the size by seeking to the end and back. A stream whose Seek calls GetSize for soFromEnd,
// as the file stream's does, must override this, or the two would call each other without end.
int64_t TStream::GetSize() {
    int64_t pos = Seek(0, soFromCurrent);
    int64_t size = Seek(0, soFromEnd);
    Seek(pos, soFromBeginning);
    return size;
}

int64_t TStream::Remaining() {
    int64_t left = GetSize() - GetPosition();
    return left > 0 ? left : 0;
}

void TStream::ReadBuffer(void* buffer, int64_t count) {
    if (count < 0) throw EReadError(kStreamReadError);
    auto* p = static_cast<uint8_t*>(buffer);
    while (count > 0) {
        // Read counts in 32 bits, so larger requests go in pieces of at most 1 GiB: 2.5 GiB is
        // read as 1, 1 and 0.5.
        int32_t chunk = count > 0x40000000 ? 0x40000000 : static_cast<int32_t>(count);
        int32_t got = Read(p, chunk);
        if (got != chunk) throw EReadError(kStreamReadError);
        p += got;
        count -= got;
    }
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
    if (count < 0) throw EWriteError(kStreamWriteError);
    auto* p = static_cast<const uint8_t*>(buffer);
    while (count > 0) {
        int32_t chunk = count > 0x40000000 ? 0x40000000 : static_cast<int32_t>(count);
        int32_t put = Write(p, chunk);
        if (put != chunk) throw EWriteError(WriteFailure());
        p += put;
        count -= put;
    }
}

AnsiString TStream::WriteFailure() const { return kStreamWriteError; }

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
    if (count == 0) {
        source.SetPosition(0);
        count = source.GetSize();
    }
    int64_t total = count;
    // At most 64 KiB is held at a time: 200000 bytes go as three full blocks and one of 3392.
    std::vector<uint8_t> buf(static_cast<size_t>(count < 65536 ? (count > 0 ? count : 1) : 65536));
    while (count > 0) {
        int32_t chunk = count < static_cast<int64_t>(buf.size()) ? static_cast<int32_t>(count)
                                                                 : static_cast<int32_t>(buf.size());
        source.ReadBuffer(buf.data(), chunk);
        WriteBuffer(buf.data(), chunk);
        count -= chunk;
    }
    return total;
}

uint8_t TStream::ReadU8() {
    uint8_t b;
    ReadBuffer(&b, 1);
    return b;
}

uint16_t TStream::ReadU16() {
    uint8_t b[2];
    ReadBuffer(b, 2);
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

uint32_t TStream::ReadU32() {
    uint8_t b[4];
    ReadBuffer(b, 4);
    return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}

uint64_t TStream::ReadU64() {
    // Two statements fix the order of the reads; in one expression either call could run first and
    // swap the halves.
    uint64_t lo = ReadU32();
    uint64_t hi = ReadU32();
    return lo | (hi << 32);
}

void TStream::WriteU16(uint16_t v) {
    uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    WriteBuffer(b, 2);
}

void TStream::WriteU32(uint32_t v) {
    uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    WriteBuffer(b, 4);
}

void TStream::WriteU64(uint64_t v) {
    WriteU32(static_cast<uint32_t>(v));
    WriteU32(static_cast<uint32_t>(v >> 32));
}

// ---- TFileStream ----

TFileHandle::~TFileHandle() {
    if (fd_ >= 0) ::close(fd_);
}

int64_t TFileHandle::ReadAt(int64_t position, void* first, size_t firstCount, void* second, size_t secondCount) const {
    iovec parts[2] = {{first, firstCount}, {second, secondCount}};
    ssize_t got;
    do {
        got = ::preadv(fd_, parts, secondCount > 0 ? 2 : 1, position);
    } while (got < 0 && errno == EINTR);
    return got;
}

TFileStream::TFileStream(const AnsiString& fileName, uint16_t mode) : fileName_(fileName) {
    AnsiString native = ResolvePath(fileName);
    int fd;
    // Compared whole before the access bits are masked: 0xFF00 & 3 is 0, which would otherwise
    // open the file for reading.
    if (mode == fmCreate) {
        fd = ::open(native.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            throw EFCreateError(Format("Cannot create file \"%s\". %s", native.c_str(), std::strerror(errno)));
    } else {
        int access = mode & 3;
        int flags = access == fmOpenWrite ? O_WRONLY : access == fmOpenReadWrite ? O_RDWR : O_RDONLY;
        fd = ::open(native.c_str(), flags | O_CLOEXEC);
        struct stat st;
        // A directory can be opened for reading without an error, so it is turned away here. errno
        // is set after the close, which may change it.
        if (fd >= 0 && (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode))) {
            ::close(fd);
            fd = -1;
            errno = EISDIR;
        }
        if (fd < 0)
            throw EFOpenError(Format("Cannot open file \"%s\". %s", native.c_str(), std::strerror(errno)));
    }
    handle_ = std::make_shared<TFileHandle>(fd, native);
}

// handle must not be null. handle_ is declared before fileName_ and so is initialised first, which
// lets the name come from it; swapping the two fields would break this.
TFileStream::TFileStream(std::shared_ptr<TFileHandle> handle)
    : handle_(std::move(handle)), fileName_(handle_->Path()) {}

void TFileStream::RaiseWriteError(int error) const {
    throw EWriteError(Format("Cannot write file \"%s\". %s", handle_->Path().c_str(), std::strerror(error)));
}

AnsiString TFileStream::WriteFailure() const {
    if (writeError_ == 0) return Format("Cannot write file \"%s\".", handle_->Path().c_str());
    return Format("Cannot write file \"%s\". %s", handle_->Path().c_str(), std::strerror(writeError_));
}

// The buffer is dropped because it may hold bytes beyond the new end. The position stays where it
// is, even past that end.
void TFileStream::SetSize(int64_t newSize) {
    buffer_.clear();
    if (newSize < 0) RaiseWriteError(EINVAL);
    if (::ftruncate(handle_->Fd(), newSize) != 0) RaiseWriteError(errno);
}

// Serves what the buffer covers, then refills it at the position and goes round again. With bytes
// 0 to 65535 buffered, 100 bytes at 65500 come as 36 from the buffer and 64 after a refill at
// 65536. The end of the file and a read error both end the loop, so the caller sees just a short
// count.
int32_t TFileStream::Read(void* buffer, int32_t count) {
    if (count <= 0 || position_ < 0) return 0;
    auto* out = static_cast<uint8_t*>(buffer);
    int32_t done = 0;
    while (done < count) {
        int64_t bufferEnd = bufferStart_ + static_cast<int64_t>(buffer_.size());
        if (position_ >= bufferStart_ && position_ < bufferEnd) {
            int64_t avail = bufferEnd - position_;
            int32_t n = static_cast<int32_t>(avail < count - done ? avail : count - done);
            std::memcpy(out + done, buffer_.data() + (position_ - bufferStart_), static_cast<size_t>(n));
            done += n;
            position_ += n;
            continue;
        }
        int32_t want = count - done;
        if (want >= kBufferSize) {  // large reads bypass the buffer
            ssize_t got = ::pread(handle_->Fd(), out + done, static_cast<size_t>(want), position_);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            done += static_cast<int32_t>(got);
            position_ += got;
            continue;
        }
        buffer_.resize(kBufferSize);
        ssize_t got;
        do {
            got = ::pread(handle_->Fd(), buffer_.data(), kBufferSize, position_);
        } while (got < 0 && errno == EINTR);
        if (got <= 0) {
            // The resize above made the buffer look full; left so, a later Read could hand out
            // bytes that never came from the file.
            buffer_.clear();
            break;
        }
        buffer_.resize(static_cast<size_t>(got));
        bufferStart_ = position_;
    }
    return done;
}

int32_t TFileStream::Write(const void* buffer, int32_t count) {
    // Cleared before the early return, so a refused write cannot report the reason of an older
    // one.
    writeError_ = 0;
    if (count <= 0 || position_ < 0) return 0;
    // The buffer may overlap the bytes about to change. Streams sharing the handle have buffers of
    // their own, which this does not touch.
    buffer_.clear();
    auto* in = static_cast<const uint8_t*>(buffer);
    int32_t done = 0;
    while (done < count) {
        ssize_t put = ::pwrite(handle_->Fd(), in + done, static_cast<size_t>(count - done), position_);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) writeError_ = errno;
        if (put <= 0) break;
        done += static_cast<int32_t>(put);
        position_ += put;
    }
    return done;
}

void TFileStream::Flush() {
    if (!FlushToDisk(handle_->Fd())) RaiseWriteError(errno);
}

// Just moves the number; the system is asked for nothing but the size. An offset from the end is
// added, so -10 in a file of 100 bytes gives 90. An unknown origin leaves the position as it was.
int64_t TFileStream::Seek(int64_t offset, int origin) {
    switch (origin) {
        case soFromBeginning: position_ = offset; break;
        case soFromCurrent: position_ += offset; break;
        case soFromEnd: position_ = GetSize() + offset; break;
        default: break;
    }
    return position_;
}

int64_t TFileStream::GetSize() {
    struct stat st;
    if (::fstat(handle_->Fd(), &st) != 0) return 0;
    return static_cast<int64_t>(st.st_size);
}

// ---- TMemoryStream ----

TMemoryStream::TMemoryStream(const void* data, size_t size)
    : data_(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size) {}

// Growth fills with zeros. Unlike in the file stream, a position past the new end is pulled back
// to it.
void TMemoryStream::SetSize(int64_t newSize) {
    if (newSize < 0) newSize = 0;
    try {
        data_.resize(static_cast<size_t>(newSize));
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    }
    if (position_ > newSize) position_ = newSize;
}

int32_t TMemoryStream::Read(void* buffer, int32_t count) {
    int64_t size = static_cast<int64_t>(data_.size());
    if (count <= 0 || position_ < 0 || position_ >= size) return 0;
    int64_t n = size - position_ < count ? size - position_ : count;
    std::memcpy(buffer, data_.data() + position_, static_cast<size_t>(n));
    position_ += n;
    return static_cast<int32_t>(n);
}

int32_t TMemoryStream::Write(const void* buffer, int32_t count) {
    if (count <= 0 || position_ < 0) return 0;
    // Writing past the end leaves zeros in the gap: 2 bytes at position 6 of a 4-byte block grow
    // it to 8, with bytes 4 and 5 zero. Growth may move the block, so buffer must not point into
    // it.
    int64_t end = position_ + count;
    if (end > static_cast<int64_t>(data_.size())) {
        try {
            data_.resize(static_cast<size_t>(end));
        } catch (const std::bad_alloc&) {
            throw EOutOfMemory();
        }
    }
    std::memcpy(data_.data() + position_, buffer, static_cast<size_t>(count));
    position_ = end;
    return count;
}

int64_t TMemoryStream::Seek(int64_t offset, int origin) {
    switch (origin) {
        case soFromBeginning: position_ = offset; break;
        case soFromCurrent: position_ += offset; break;
        case soFromEnd: position_ = static_cast<int64_t>(data_.size()) + offset; break;
        default: break;
    }
    return position_;
}

void TMemoryStream::Clear() {
    data_.clear();
    data_.shrink_to_fit();
    position_ = 0;
}

// Takes the whole source whatever its position, leaving the source at its end and this stream at
// 0.
void TMemoryStream::LoadFromStream(TStream& source) {
    source.SetPosition(0);
    int64_t size = source.GetSize();
    SetSize(size);
    position_ = 0;
    if (size > 0) source.ReadBuffer(data_.data(), size);
}

void TMemoryStream::LoadFromFile(const AnsiString& fileName) {
    TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(file);
}

void TMemoryStream::SaveToStream(TStream& target) {
    if (!data_.empty()) target.WriteBuffer(data_.data(), static_cast<int64_t>(data_.size()));
}

void TMemoryStream::SaveToFile(const AnsiString& fileName) {
    TFileStream file(fileName, fmCreate);
    SaveToStream(file);
}
