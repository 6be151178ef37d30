/*
 * Packs bytes into blocks of literals, back references and byte runs, with a plain stored copy as
 * the fallback. The block function walks the input once, trying at each position a run, then an
 * earlier match found through a hash table, then a literal, and hands the item to a writer that
 * keeps the control words. The chunk function cuts the input into pieces, packs each one on its
 * own and puts its 16-bit length, low byte first, in front.
 */
#include "tools/kit/Lzrw1Kh.h"

#include <algorithm>
#include <stdexcept>

namespace kit {
namespace {

constexpr size_t kMaxOffset = 4095;
constexpr size_t kMinCopy = 3, kMaxCopy = 18;
constexpr size_t kMinRun = 16, kMaxRun = 4111;
constexpr uint8_t kFlagCompressed = 0x40, kFlagStored = 0x80;

class ItemWriter {
public:
    explicit ItemWriter(std::vector<uint8_t>& out) : out_(out) {}
    // The last group's control word is filled in here, so the writer must be gone before the
    // output is returned; the block function gives it an inner scope for this.
    ~ItemWriter() { Flush(); }

    void Literal(uint8_t b) {
        Begin(false);
        out_.push_back(b);
    }
    // Twelve bits of offset, then four of length less 3: offset 300 with length 5 gives the bytes
    // 0x12 and 0xC2.
    void Copy(size_t offset, size_t length) {
        Begin(true);
        out_.push_back(uint8_t(offset >> 4));
        out_.push_back(uint8_t((offset & 0x0F) << 4 | (length - kMinCopy)));
    }
    void Run(uint8_t value, size_t length) {
        Begin(true);
        const size_t n = length - kMinRun;
        // The length less 16 is at most 4095, so the first two bytes read as a copy of offset 0,
        // which a real copy never has.
        out_.push_back(0);
        out_.push_back(uint8_t(n >> 8));
        out_.push_back(uint8_t(n & 0xFF));
        out_.push_back(value);
    }
    void Flush() {
        if (items_ == 0) return;
        out_[slot_] = uint8_t(control_ >> 8);
        out_[slot_ + 1] = uint8_t(control_);
        items_ = 0;
        control_ = 0;
    }

private:
    // Opens a control word for every group of 16 items.
    void Begin(bool pair) {
        if (items_ == 16) Flush();
        if (items_ == 0) {
            slot_ = out_.size();
            out_.push_back(0);
            out_.push_back(0);
        }
        // The first item of a group owns the highest bit; literals leave theirs at 0.
        if (pair) control_ |= 0x8000u >> items_;
        ++items_;
    }

    std::vector<uint8_t>& out_;
    size_t slot_ = 0;
    uint32_t control_ = 0;
    int items_ = 0;
};

inline size_t Hash(const uint8_t* p) {
    const uint32_t v = uint32_t(p[0]) << 8 ^ uint32_t(p[1]) << 4 ^ p[2];
    return (v * 40543u >> 4) & 0xFFF;
}

}  // namespace

std::vector<uint8_t> LzrwCompressBlock(const uint8_t* data, size_t size) {
    std::vector<uint8_t> out;
    out.reserve(size + 1);
    out.push_back(kFlagCompressed);
    {
        ItemWriter items(out);
        std::vector<size_t> table(4096, SIZE_MAX);
        size_t pos = 0;
        while (pos < size && out.size() <= size) {
            size_t run = 1;
            while (pos + run < size && run < kMaxRun && data[pos + run] == data[pos]) ++run;
            if (run >= kMinRun) {
                items.Run(data[pos], run);
                pos += run;
                continue;
            }
            if (size - pos >= kMinCopy) {
                const size_t h = Hash(data + pos);
                const size_t candidate = table[h];
                table[h] = pos;
                // Different bytes can share a hash, so the three bytes are compared before the
                // match is believed. The match may run on into the bytes being coded, as length
                // can exceed offset.
                if (candidate != SIZE_MAX && pos - candidate <= kMaxOffset &&
                    std::equal(data + candidate, data + candidate + kMinCopy, data + pos)) {
                    size_t length = kMinCopy;
                    while (length < kMaxCopy && pos + length < size &&
                           data[candidate + length] == data[pos + length])
                        ++length;
                    items.Copy(pos - candidate, length);
                    pos += length;
                    continue;
                }
            }
            items.Literal(data[pos++]);
        }
    }
    // Ten bytes without a repeat would need 1 + 2 + 10 = 13, so they are stored in 11.
    if (size == 0 || out.size() > size) {
        out.assign(1, kFlagStored);
        out.insert(out.end(), data, data + size);
    }
    return out;
}

std::vector<uint8_t> LzrwCompressChunks(const uint8_t* data, size_t size, size_t chunkSize) {
    if (chunkSize < 1 || chunkSize > kLzrwMaxChunk)
        throw std::invalid_argument("LZRW1-KH chunk size out of range");
    std::vector<uint8_t> list;
    for (size_t pos = 0; pos < size; pos += chunkSize) {
        const std::vector<uint8_t> block = LzrwCompressBlock(data + pos, std::min(chunkSize, size - pos));
        // A stored block is one byte longer than its chunk, at most 65535, which still fits the
        // two length bytes.
        list.push_back(uint8_t(block.size()));
        list.push_back(uint8_t(block.size() >> 8));
        list.insert(list.end(), block.begin(), block.end());
    }
    return list;
}

}  // namespace kit
