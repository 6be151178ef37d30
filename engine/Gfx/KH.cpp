#include "engine/Gfx/KH.h"

#include <cstring>

int64_t LZRW1KHDecompress(const uint8_t* block, size_t blockLength, uint8_t* dst, size_t capacity) {
    if (blockLength <= 1) return 0;
    const uint8_t* in = block + 1;
    const uint8_t* const inEnd = block + blockLength;
    if (block[0] == 0x80) {
        const size_t n = blockLength - 1;
        if (n > capacity) return kLzrwInvalid;
        std::memcpy(dst, in, n);
        return int64_t(n);
    }
    uint8_t* out = dst;
    uint8_t* const outEnd = dst + capacity;
    uint32_t control = 0;
    int items = 0;
    while (in < inEnd) {
        if (items == 0) {
            if (inEnd - in < 2) return kLzrwInvalid;
            control = uint32_t(in[0]) << 8 | in[1];
            in += 2;
            items = 16;
            if (in == inEnd) return kLzrwInvalid;  // a control word with no item
        }
        const bool pair = (control & 0x8000) != 0;
        control <<= 1;
        --items;
        if (!pair) {
            if (out == outEnd) return kLzrwInvalid;
            *out++ = *in++;
            continue;
        }
        if (inEnd - in < 2) return kLzrwInvalid;
        const uint32_t b0 = in[0], b1 = in[1];
        const size_t offset = b0 * 16 + (b1 >> 4);
        if (offset != 0) {
            const size_t n = (b1 & 0x0F) + 3;
            in += 2;
            if (offset > size_t(out - dst) || n > size_t(outEnd - out)) return kLzrwInvalid;
            const uint8_t* from = out - offset;
            if (offset >= n) {
                std::memcpy(out, from, n);
                out += n;
            } else {
                for (size_t i = 0; i < n; ++i) *out++ = *from++;  // overlapping: repeats
            }
        } else {
            if (inEnd - in < 4) return kLzrwInvalid;
            const size_t n = (b1 * 256 + in[2]) + 16;
            const uint8_t value = in[3];
            in += 4;
            if (n > size_t(outEnd - out)) return kLzrwInvalid;
            std::memset(out, value, n);
            out += n;
        }
    }
    return out - dst;
}

int64_t LZRW1KHDecompressChunks(const uint8_t* list, size_t listLength, uint8_t* dst, size_t capacity) {
    size_t pos = 0, written = 0;
    while (pos < listLength) {
        if (listLength - pos < 2) return kLzrwInvalid;
        const size_t length = size_t(list[pos]) | size_t(list[pos + 1]) << 8;
        pos += 2;
        if (length > listLength - pos) return kLzrwInvalid;
        const int64_t n = LZRW1KHDecompress(list + pos, length, dst + written, capacity - written);
        if (n < 0) return kLzrwInvalid;
        written += size_t(n);
        pos += length;
    }
    return int64_t(written);
}

bool LZRW1KHDecompressExact(const uint8_t* list, size_t listLength, uint8_t* dst, size_t size) {
    return LZRW1KHDecompressChunks(list, listLength, dst, size) == int64_t(size);
}
