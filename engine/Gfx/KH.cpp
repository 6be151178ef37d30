#include "engine/Gfx/KH.h"

#include <cstring>

namespace {

// The most output a group of sixteen items makes without runs (sixteen
// copies of 18 bytes), with room for the fast copies, which may read or write
// up to 16 bytes past an item's end.
constexpr size_t kGroupOutput = 16 * 18 + 16;

// The most input a group takes: two bytes for its control word, one per
// literal, up to four per pair (a run), and room for a string of literals
// read sixteen bytes at a time. Near the block's end the pairs are counted.
constexpr size_t kLongestGroup = 2 + 16 * 4 + 16;
inline bool GroupFits(size_t input, uint32_t control) {
    return input >= kLongestGroup || input >= 2 + 16 + 3 * size_t(__builtin_popcount(control)) + 16;
}

// Loads, then stores: the two ranges may overlap.
inline void Copy16(uint8_t* to, const uint8_t* from) {
    uint8_t bytes[16];
    std::memcpy(bytes, from, 16);
    std::memcpy(to, bytes, 16);
}
inline void Copy8(uint8_t* to, const uint8_t* from) {
    uint8_t bytes[8];
    std::memcpy(bytes, from, 8);
    std::memcpy(to, bytes, 8);
}

// A copy item of n (3-18) bytes from offset bytes back, with at least 32
// bytes of room after out. Bytes past n may be overwritten.
inline void CopyItem(uint8_t* out, size_t offset, size_t n) {
    const uint8_t* from = out - offset;
    if (offset >= 16) {
        Copy16(out, from);
        if (n > 16) Copy16(out + 16, from + 16);
    } else if (offset >= n) {
        Copy16(out, from);  // the bytes read past n are never stored within n
    } else if (offset >= 8) {
        // Overlapping: eight bytes at a time never read what the same step writes.
        Copy8(out, from);
        Copy8(out + 8, from + 8);
        if (n > 16) Copy8(out + 16, from + 16);
    } else {
        for (size_t i = 0; i < n; ++i) out[i] = from[i];  // a short repeating pattern
    }
}

// The run item 0 b1 b2 b3 at in (all four bytes there): (b1 x 256 + b2) + 16
// bytes of b3. False when they do not fit before outEnd.
inline bool RunItem(const uint8_t*& in, uint8_t*& out, const uint8_t* outEnd) {
    const size_t n = (size_t(in[1]) * 256 + in[2]) + 16;
    const uint8_t value = in[3];
    in += 4;
    if (n > size_t(outEnd - out)) return false;
    std::memset(out, value, n);
    out += n;
    return true;
}

}  // namespace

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

    // The careful loop's state: the control word's remaining bits (next item
    // at bit 15) and the items left in its group.
    uint32_t control = 0;
    int items = 0;

    // Whole groups while the input holds the group and the output has room
    // for the fast copies: literals go in strings of up to sixteen,
    // no literal or copy needs a check of the input's end or the output's
    // room, and a group can end the block only on its last item, as the
    // careful loop would decode it.
    while (inEnd - in >= 2 && size_t(outEnd - out) >= kGroupOutput) {
        uint32_t bits = uint32_t(in[0]) << 24 | uint32_t(in[1]) << 16;  // next item at bit 31
        if (!GroupFits(size_t(inEnd - in), bits)) break;
        in += 2;
        int left = 16;
        while (left > 0) {
            const int literals = bits == 0 ? left : __builtin_clz(bits);
            if (literals > 0) {
                Copy16(out, in);
                const int n = literals < left ? literals : left;
                out += n;
                in += n;
                left -= n;
                bits <<= n;
                if (left == 0) break;
            }
            bits <<= 1;
            --left;
            const uint32_t b0 = in[0], b1 = in[1];
            const size_t offset = b0 * 16 + (b1 >> 4);
            if (offset != 0) {
                const size_t n = (b1 & 0x0F) + 3;
                in += 2;
                if (offset > size_t(out - dst)) return kLzrwInvalid;
                CopyItem(out, offset, n);
                out += n;
                continue;
            }
            if (!RunItem(in, out, outEnd)) return kLzrwInvalid;
            if (size_t(outEnd - out) < kGroupOutput) {
                // The run took the room the fast copies need: the rest of
                // the group item by item.
                control = bits >> 16;
                items = left;
                break;
            }
        }
        if (items > 0) break;
    }

    // Item by item, checking every read, to the block's end.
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
            for (size_t i = 0; i < n; ++i) out[i] = from[i];  // may overlap: repeats
            out += n;
        } else {
            if (inEnd - in < 4 || !RunItem(in, out, outEnd)) return kLzrwInvalid;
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
