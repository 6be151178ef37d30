// LZRW1-KH chunk lists. Input: a mode byte, a 24-bit output capacity, then
// the list. Even modes decode the list into a buffer of exactly that
// capacity (the sanitizer sees any byte outside it); odd modes compress the
// rest with the data kit's writer and require it to decode to the same bytes.
#include <cstring>
#include <memory>
#include <vector>

#include "engine/Gfx/KH.h"
#include "tools/kit/Lzrw1Kh.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const uint8_t mode = data[0];
    const size_t capacity = size_t(data[1]) | size_t(data[2]) << 8 | size_t(data[3]) << 16;
    const uint8_t* list = data + 4;
    const size_t length = size - 4;
    if ((mode & 1) == 0) {
        std::vector<uint8_t> list_copy(list, list + length);  // exactly sized, so reads past it are caught
        std::unique_ptr<uint8_t[]> out(new uint8_t[capacity ? capacity : 1]);
        const int64_t n = LZRW1KHDecompressChunks(list_copy.data(), list_copy.size(), out.get(), capacity);
        if (n != kLzrwInvalid && (n < 0 || size_t(n) > capacity)) __builtin_trap();
        if (LZRW1KHDecompressExact(list_copy.data(), list_copy.size(), out.get(), capacity) != (n == int64_t(capacity)))
            __builtin_trap();
        if (length > 0) {
            const int64_t one = LZRW1KHDecompress(list_copy.data(), list_copy.size(), out.get(), capacity);
            if (one != kLzrwInvalid && (one < 0 || size_t(one) > capacity)) __builtin_trap();
        }
    } else {
        const size_t chunk = 1 + capacity % kit::kLzrwMaxChunk;
        const std::vector<uint8_t> packed = kit::LzrwCompressChunks(list, length, chunk);
        std::vector<uint8_t> back(length);
        if (!LZRW1KHDecompressExact(packed.data(), packed.size(), back.data(), back.size())) __builtin_trap();
        if (length && std::memcmp(back.data(), list, length) != 0) __builtin_trap();
    }
    return 0;
}
