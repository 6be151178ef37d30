// A file stream limited to a region of its file, and the same stream with the
// data cipher. Sub-streams made from one stream share its open file
// descriptor; every access is a positioned read, so they never disturb each
// other.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/Streams.h"

namespace Data {

class TSubStream : public TFileStream {
public:
    // Over the whole file. Read with writes denied to others (fmShareDenyWrite)
    // or read exclusive gives a read-only region of the whole file; any other
    // mode (creating, writing) makes a pass-through stream that behaves as the
    // plain file stream.
    TSubStream(const AnsiString& fileName, uint16_t mode);
    // Over size bytes at offset of the file, opened for reading. Raises
    // EStreamError "Invalid offset of substream." or "Invalid size of
    // substream." for a region that does not lie inside the file.
    TSubStream(const AnsiString& fileName, int64_t size, int64_t offset);

    void SetSize(int64_t newSize) override;
    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;
    int64_t Seek(int64_t offset, int origin) override;
    int64_t GetSize() override;

    // A new stream of the same class over size bytes at offset of this
    // stream's region, sharing the file. Same errors as the region form.
    virtual std::unique_ptr<TSubStream> CreateSubStream(int64_t offset, int64_t size);

    const AnsiString& GivenName() const { return givenName_; }
    bool PassThrough() const { return passThrough_; }
    int64_t RegionOffset() const { return regionOffset_; }
    int64_t RegionSize() const { return regionSize_; }

protected:
    // A region of a file that is already open (the sub-streams of a stream).
    TSubStream(std::shared_ptr<TFileHandle> handle, const AnsiString& fileName, int64_t size, int64_t offset);
    // The absolute file position of the next byte read or written; -1 when the
    // position lies outside the file's addressable range.
    int64_t AbsolutePosition();
    // Checks a region of this stream's region (for a pass-through stream, of
    // the whole file as it is now) and gives its absolute file offset.
    int64_t CheckSubRegion(int64_t offset, int64_t size);

private:
    void SetRegion(int64_t size, int64_t offset);

    AnsiString givenName_;
    int64_t regionOffset_ = 0;
    int64_t regionSize_ = 0;
    int64_t position_ = 0;
    bool passThrough_ = false;
};

}  // namespace Data
