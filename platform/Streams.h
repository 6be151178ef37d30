// Byte streams of our class library: the abstract TStream with little-endian
// field readers and writers, a buffered file stream and a memory stream.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Strings.h"

enum TSeekOrigin : int { soFromBeginning = 0, soFromCurrent = 1, soFromEnd = 2 };

// File modes (the class library's values). The share bits are accepted and
// have no effect on this system.
enum : uint16_t {
    fmOpenRead = 0x0000,
    fmOpenWrite = 0x0001,
    fmOpenReadWrite = 0x0002,
    fmShareExclusive = 0x0010,
    fmShareDenyWrite = 0x0020,
    fmShareDenyRead = 0x0030,
    fmShareDenyNone = 0x0040,
    fmCreate = 0xFF00,
};

class TStream {
public:
    virtual ~TStream() = default;

    // Virtual operations in the class library's order.
    virtual void SetSize(int64_t newSize);
    virtual int32_t Read(void* buffer, int32_t count) = 0;
    virtual int32_t Write(const void* buffer, int32_t count) = 0;
    virtual int64_t Seek(int64_t offset, int origin) = 0;

    int64_t GetPosition() { return Seek(0, soFromCurrent); }
    void SetPosition(int64_t position) { Seek(position, soFromBeginning); }
    virtual int64_t GetSize();
    // Bytes from the position to the end; 0 when the position is past it.
    int64_t Remaining();

    // Exactly count bytes, or EReadError / EWriteError.
    void ReadBuffer(void* buffer, int64_t count);
    void WriteBuffer(const void* buffer, int64_t count);
    // Copies count bytes from source (the whole source from its start when 0).
    int64_t CopyFrom(TStream& source, int64_t count);

    // Little-endian fields; a short stream raises EReadError.
    uint8_t ReadU8();
    int8_t ReadI8() { return static_cast<int8_t>(ReadU8()); }
    uint16_t ReadU16();
    int16_t ReadI16() { return static_cast<int16_t>(ReadU16()); }
    uint32_t ReadU32();
    int32_t ReadI32() { return static_cast<int32_t>(ReadU32()); }
    uint64_t ReadU64();
    int64_t ReadI64() { return static_cast<int64_t>(ReadU64()); }
    void WriteU8(uint8_t v) { WriteBuffer(&v, 1); }
    void WriteI8(int8_t v) { WriteU8(static_cast<uint8_t>(v)); }
    void WriteU16(uint16_t v);
    void WriteI16(int16_t v) { WriteU16(static_cast<uint16_t>(v)); }
    void WriteU32(uint32_t v);
    void WriteI32(int32_t v) { WriteU32(static_cast<uint32_t>(v)); }
    void WriteU64(uint64_t v);
    void WriteI64(int64_t v) { WriteU64(static_cast<uint64_t>(v)); }

protected:
    // The message of the EWriteError that WriteBuffer raises after a short
    // write: "Stream write error" unless the stream knows better.
    virtual AnsiString WriteFailure() const;
};

// An open file descriptor that several streams may share: every access is a
// positioned read or write, so sharers never disturb each other's position.
class TFileHandle {
public:
    TFileHandle(int fd, AnsiString path) : fd_(fd), path_(std::move(path)) {}
    ~TFileHandle();
    TFileHandle(const TFileHandle&) = delete;
    TFileHandle& operator=(const TFileHandle&) = delete;
    int Fd() const { return fd_; }
    const AnsiString& Path() const { return path_; }
    // Reads from position on into first, then on into second, in one call;
    // gives the bytes read (fewer at the file's end), or -1 on an error.
    int64_t ReadAt(int64_t position, void* first, size_t firstCount, void* second, size_t secondCount) const;
private:
    int fd_;
    AnsiString path_;
};

// A file stream. The name is a program path (backslashes allowed, each
// component resolved case-insensitively). Reads are buffered; writes go to the
// file at once, so a failed write is reported by the call that made it.
// Errors: EFOpenError "Cannot open file \"%s\". %s", EFCreateError "Cannot
// create file \"%s\". %s", and for a write, a flush or a new size that fails
// EWriteError "Cannot write file \"%s\". %s": the file as the system names it
// (the native path, "/" between its components), then the system's reason.
class TFileStream : public TStream {
public:
    TFileStream(const AnsiString& fileName, uint16_t mode);
    // A second stream over the descriptor of an open one, at position 0.
    explicit TFileStream(std::shared_ptr<TFileHandle> handle);
    ~TFileStream() override = default;

    void SetSize(int64_t newSize) override;
    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;
    int64_t Seek(int64_t offset, int origin) override;
    int64_t GetSize() override;
    // Puts the file's written bytes on the disk; EWriteError when that fails.
    void Flush();

    const std::shared_ptr<TFileHandle>& Handle() const { return handle_; }
    const AnsiString& FileName() const { return fileName_; }

protected:
    AnsiString WriteFailure() const override;

private:
    static constexpr int32_t kBufferSize = 64 * 1024;
    // EWriteError naming the file, with the system's reason for error (an errno value).
    [[noreturn]] void RaiseWriteError(int error) const;
    int writeError_ = 0;  // errno of the last Write when it came back short with one, else 0
    std::shared_ptr<TFileHandle> handle_;
    AnsiString fileName_;
    int64_t position_ = 0;
    std::vector<uint8_t> buffer_;  // bytes of the file from bufferStart_
    int64_t bufferStart_ = 0;
};

// A stream over a growable block of memory.
class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    TMemoryStream(const void* data, size_t size);

    void SetSize(int64_t newSize) override;
    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;
    int64_t Seek(int64_t offset, int origin) override;
    int64_t GetSize() override { return static_cast<int64_t>(data_.size()); }

    uint8_t* Memory() { return data_.data(); }
    const std::vector<uint8_t>& Bytes() const { return data_; }
    void Clear();
    void LoadFromStream(TStream& source);
    void LoadFromFile(const AnsiString& fileName);
    void SaveToStream(TStream& target);
    void SaveToFile(const AnsiString& fileName);

private:
    std::vector<uint8_t> data_;
    int64_t position_ = 0;
};
