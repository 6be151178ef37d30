// The exception for malformed data and the base class of every stored object.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/Exceptions.h"
#include "platform/Streams.h"
#include "platform/Strings.h"

namespace Data {

inline constexpr const char* kInvalidData = "Invalid data.";

// Malformed input in any binary or text format.
class EInvalidData : public EStreamError {
public:
    EInvalidData() : EStreamError(kInvalidData) {}
    explicit EInvalidData(AnsiString message) : EStreamError(std::move(message)) {}
};

[[noreturn]] void RaiseInvalidData();
inline void CheckData(bool condition) {
    if (!condition) RaiseInvalidData();
}

// Checks a count read from a stream before anything is allocated for it: it
// must not be negative, and count items of at least minItemSize bytes each
// must fit in the bytes left in the stream (64-bit arithmetic).
void CheckStreamCount(TStream& stream, int64_t count, int64_t minItemSize);
// Reads a 32-bit count and checks it as CheckStreamCount does.
int32_t ReadStreamCount(TStream& stream, int64_t minItemSize);

// Reads the 4-byte tag "list" ("Invalid data." for anything else).
void ReadListTag(TStream& stream);
void WriteListTag(TStream& stream);

// Base of every stored object: a 32-bit ID, then whatever a subclass adds.
class TDataObject {
public:
    TDataObject() = default;
    TDataObject(const TDataObject&) = default;
    TDataObject& operator=(const TDataObject&) = default;

    // Raises Exception "Object doesn't support assignment."; reached only
    // through CopyFrom. A subclass that can be copied overrides it.
    virtual void Assign(const TDataObject& source);
    virtual ~TDataObject() = default;
    // Clear, then the ID (4 bytes little-endian).
    virtual void LoadFromStream(TStream& stream);
    // The ID.
    virtual void SaveToStream(TStream& stream) const;
    virtual void Clear() {}

    // Clear, then Assign; nothing when source is this object.
    void CopyFrom(const TDataObject& source);

    // Loads from an archive entry: archive.Open(name) gives a new stream that
    // is deleted also when loading fails.
    template <class Archive>
    void LoadFromArchive(Archive& archive, const AnsiString& entryName) {
        std::unique_ptr<TStream> stream(archive.Open(entryName));
        LoadFromStream(*stream);
    }

    uint32_t ID = 0;
};

}  // namespace Data
