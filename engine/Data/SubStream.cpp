/*
 * Serves one byte range of a file as if it were a stream of its own. In region mode the object
 * keeps a position relative to the region's start, and Read turns it into an absolute one just
 * before reading, so it does not matter where the underlying stream was left. In pass-through mode
 * the calls go straight to the plain file stream and the region fields stay 0.
 */
#include "engine/Data/SubStream.h"

#include <limits>

#include "platform/Exceptions.h"

namespace Data {
namespace {

bool IsReadRegionMode(uint16_t mode) {
    return mode == (fmOpenRead | fmShareDenyWrite) || mode == (fmOpenRead | fmShareExclusive);
}

[[noreturn]] void RaiseInvalidOffset() { throw EStreamError("Invalid offset of substream."); }
[[noreturn]] void RaiseInvalidSize() { throw EStreamError("Invalid size of substream."); }

// Whether [offset, offset + size) lies inside [0, length); all in 64 bits
// without overflow.
void CheckRegionInside(int64_t offset, int64_t size, int64_t length) {
    if (offset < 0 || offset > length) RaiseInvalidOffset();
    // Relies on the offset check above, which keeps length - offset from going negative. With
    // length 100 and offset 90, size 10 passes and 11 raises.
    if (size < 0 || size > length - offset) RaiseInvalidSize();
}

}  // namespace

TSubStream::TSubStream(const AnsiString& fileName, uint16_t mode) : TFileStream(fileName, mode), givenName_(fileName) {
    if (IsReadRegionMode(mode))
        SetRegion(TFileStream::GetSize(), 0);
    else
        passThrough_ = true;
}

TSubStream::TSubStream(const AnsiString& fileName, int64_t size, int64_t offset)
    : TFileStream(fileName, fmOpenRead | fmShareDenyWrite), givenName_(fileName) {
    SetRegion(size, offset);
}

TSubStream::TSubStream(std::shared_ptr<TFileHandle> handle, const AnsiString& fileName, int64_t size, int64_t offset)
    : TFileStream(std::move(handle)), givenName_(fileName) {
    SetRegion(size, offset);
}

void TSubStream::SetRegion(int64_t size, int64_t offset) {
    // Asks the base class for the size, because this class's GetSize would answer with the region
    // that is not set yet.
    CheckRegionInside(offset, size, TFileStream::GetSize());
    regionOffset_ = offset;
    regionSize_ = size;
    position_ = 0;
    TFileStream::Seek(offset, soFromBeginning);
}

void TSubStream::SetSize(int64_t newSize) {
    if (!passThrough_) throw EWriteError(kStreamWriteError);  // a region is read-only
    TFileStream::SetSize(newSize);
}

int32_t TSubStream::Read(void* buffer, int32_t count) {
    if (passThrough_) return TFileStream::Read(buffer, count);
    if (count <= 0 || position_ < 0 || position_ >= regionSize_) return 0;
    int64_t left = regionSize_ - position_;
    // The cast loses nothing, as left is below count here. At position 90 of a 100-byte region, a
    // request for 20 becomes 10.
    if (count > left) count = static_cast<int32_t>(left);
    TFileStream::Seek(regionOffset_ + position_, soFromBeginning);
    int32_t got = TFileStream::Read(buffer, count);
    position_ += got;
    return got;
}

int32_t TSubStream::Write(const void* buffer, int32_t count) {
    if (passThrough_) return TFileStream::Write(buffer, count);
    return 0;  // a region is read-only: writing could spill into its neighbours
}

int64_t TSubStream::Seek(int64_t offset, int origin) {
    if (passThrough_) return TFileStream::Seek(offset, origin);
    int64_t base;
    switch (origin) {
        case soFromBeginning: base = 0; break;
        case soFromCurrent: base = position_; break;
        case soFromEnd: base = regionSize_; break;
        default: return position_;
    }
    // On overflow the wrapped sum is replaced by the nearest limit. The position is not held
    // inside the region: seeking to -5 stores -5, and Read then gives 0 bytes.
    if (__builtin_add_overflow(base, offset, &position_))
        position_ = offset < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    return position_;
}

int64_t TSubStream::GetSize() { return passThrough_ ? TFileStream::GetSize() : regionSize_; }

int64_t TSubStream::AbsolutePosition() {
    if (passThrough_) {
        int64_t p = TFileStream::Seek(0, soFromCurrent);
        return p < 0 ? -1 : p;
    }
    if (position_ < 0 || position_ > regionSize_) return -1;
    return regionOffset_ + position_;
}

int64_t TSubStream::CheckSubRegion(int64_t offset, int64_t size) {
    int64_t base = passThrough_ ? 0 : regionOffset_;
    int64_t length = passThrough_ ? TFileStream::GetSize() : regionSize_;
    if (offset < 0) RaiseInvalidOffset();
    if (size < 0 || offset > length || size > length - offset) RaiseInvalidSize();
    return base + offset;
}

std::unique_ptr<TSubStream> TSubStream::CreateSubStream(int64_t offset, int64_t size) {
    int64_t absolute = CheckSubRegion(offset, size);
    // The absolute offset already includes this region's start, so nesting adds up: offset 50 in a
    // region at 1000 gives 1050.
    return std::unique_ptr<TSubStream>(new TSubStream(Handle(), givenName_, size, absolute));
}

}  // namespace Data
