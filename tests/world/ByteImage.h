// Hand-written little-endian byte images of records, and reading them back.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/Streams.h"

namespace worldtest {

struct TImage {
    std::vector<uint8_t> Bytes;
    TImage& U8(uint8_t v) {
        Bytes.push_back(v);
        return *this;
    }
    TImage& I16(int16_t v) { return U8(uint8_t(v)).U8(uint8_t(uint16_t(v) >> 8)); }
    TImage& I32(int32_t v) { return I16(int16_t(v)).I16(int16_t(uint32_t(v) >> 16)); }
    TImage& I64(int64_t v) { return I32(int32_t(v)).I32(int32_t(uint64_t(v) >> 32)); }
    TImage& Raw(const std::string& s) {
        Bytes.insert(Bytes.end(), s.begin(), s.end());
        return *this;
    }
    TImage& Str(const std::string& s) { return I32(int32_t(s.size())).Raw(s); }
    TImage& Zeros(size_t n) {
        Bytes.insert(Bytes.end(), n, 0);
        return *this;
    }
    TImage Truncated(size_t drop) const {
        TImage t = *this;
        t.Bytes.resize(Bytes.size() > drop ? Bytes.size() - drop : 0);
        return t;
    }
};

template <class T>
std::vector<uint8_t> Saved(const T& object) {
    TMemoryStream out;
    object.SaveToStream(out);
    return std::vector<uint8_t>(out.Memory(), out.Memory() + out.GetSize());
}

// Loads the image into the object; the message of what it raises, "" when
// nothing (and then the whole image must have been read).
template <class T>
std::string LoadFailure(T& object, const TImage& image) {
    TMemoryStream in(image.Bytes.data(), image.Bytes.size());
    try {
        object.LoadFromStream(in);
    } catch (const std::exception& e) {
        return e.what();
    }
    return in.GetPosition() == in.GetSize() ? "" : "bytes left over";
}

}  // namespace worldtest
