#include "engine/Data/CryptoStream.h"

#include <cstring>

#include "engine/Data/Cipher.h"
#include "platform/Files.h"

namespace Data {
namespace {
constexpr int32_t kWriteChunk = 64 * 1024;
}

TCryptoStream::TCryptoStream(const AnsiString& fileName, uint16_t mode) : TSubStream(fileName, mode) { InitKey(); }

TCryptoStream::TCryptoStream(const AnsiString& fileName, int64_t size, int64_t offset)
    : TSubStream(fileName, size, offset) {
    InitKey();
}

TCryptoStream::TCryptoStream(std::shared_ptr<TFileHandle> handle, const AnsiString& fileName, int64_t size,
                             int64_t offset)
    : TSubStream(std::move(handle), fileName, size, offset) {
    InitKey();
}

void TCryptoStream::InitKey() {
    keyName_ = LowerCase(ExtractFileName(GivenName()));
    key_ = CipherKeyFor(keyName_);
}

int32_t TCryptoStream::Read(void* buffer, int32_t count) {
    int64_t absolute = AbsolutePosition();
    int32_t got = TSubStream::Read(buffer, count);
    if (got > 0 && absolute >= 0)
        DecipherBlock(static_cast<uint8_t*>(buffer), static_cast<size_t>(got), static_cast<uint64_t>(absolute), key_);
    return got;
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
