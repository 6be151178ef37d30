// Little-endian writing and bounds-checked reading of the session layer's
// frames and datagrams. A reader never reads past its buffer: a short or
// malformed field raises EInvalidFrame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/net/DirectPlay.h"

namespace net {

class EInvalidFrame : public Exception {
public:
    EInvalidFrame() : Exception("Invalid data.") {}
};

// Longest name or password on the wire.
inline constexpr size_t kMaxWireString = 255;

class TWireWriter {
public:
    explicit TWireWriter(std::vector<uint8_t>& out) : out_(out) {}
    void U8(uint8_t v) { out_.push_back(v); }
    void U16(uint16_t v) {
        U8(static_cast<uint8_t>(v));
        U8(static_cast<uint8_t>(v >> 8));
    }
    void U32(uint32_t v) {
        U16(static_cast<uint16_t>(v));
        U16(static_cast<uint16_t>(v >> 16));
    }
    void Guid(const dp::GUID& g) {
        U32(g.Data1);
        U16(g.Data2);
        U16(g.Data3);
        Bytes(g.Data4, sizeof g.Data4);
    }
    // A 16-bit length and the bytes; the caller bounds the text.
    void Str(const std::string& s) {
        U16(static_cast<uint16_t>(s.size()));
        Bytes(s.data(), s.size());
    }
    void Bytes(const void* data, size_t size) {
        const auto* p = static_cast<const uint8_t*>(data);
        out_.insert(out_.end(), p, p + size);
    }
private:
    std::vector<uint8_t>& out_;
};

class TWireReader {
public:
    TWireReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    size_t Remaining() const { return size_ - pos_; }
    uint8_t U8() {
        Need(1);
        return data_[pos_++];
    }
    uint16_t U16() {
        uint16_t lo = U8();
        return static_cast<uint16_t>(lo | (uint16_t{U8()} << 8));
    }
    uint32_t U32() {
        uint32_t lo = U16();
        return lo | (uint32_t{U16()} << 16);
    }
    dp::GUID Guid() {
        dp::GUID g;
        g.Data1 = U32();
        g.Data2 = U16();
        g.Data3 = U16();
        for (uint8_t& b : g.Data4) b = U8();
        return g;
    }
    // A bounded string without NUL bytes.
    std::string Str(size_t maxLength = kMaxWireString) {
        size_t n = U16();
        if (n > maxLength) throw EInvalidFrame();
        Need(n);
        std::string s(reinterpret_cast<const char*>(data_ + pos_), n);
        if (s.find('\0') != std::string::npos) throw EInvalidFrame();
        pos_ += n;
        return s;
    }
    std::vector<uint8_t> Rest() {
        std::vector<uint8_t> v(data_ + pos_, data_ + size_);
        pos_ = size_;
        return v;
    }
    void ExpectEnd() const {
        if (pos_ != size_) throw EInvalidFrame();
    }
private:
    void Need(size_t n) const {
        if (n > size_ - pos_) throw EInvalidFrame();
    }
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

}  // namespace net
