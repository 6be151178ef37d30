// Sound banks: one "AUDL" file holding many AX and MP3 sounds addressed by a
// 32-bit sound ID.
//
// "AUDL" file, little-endian:
//   0   4        "AUDL"
//   4   4        count (i32), 0 <= count <= (file size - 8) / 16
//   8   16*count entries {i32 ID, i32 offset (from the end of the table),
//                i32 size, u8 type (1 AX, 2 MP3), 3 padding bytes},
//                IDs not decreasing
//   then the sounds.
//
// A bank that keeps its streams creates them all at opening (AX sounds held in
// memory, MP3 streams over their own region of the file) and hands out its
// own, shared ones. Any other bank creates a new stream per request, which the
// receiver owns. A damaged entry (a sound outside the file, or one its stream
// refuses) costs only itself: asking for it raises its error.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

#include "engine/AStreams/AudioStream.h"

namespace Data {
class TArchive;
}

class TAudioList {
public:
    enum : uint8_t { atAX = 1, atMP3 = 2 };
    struct TAudioListEntry {
        int32_t Id = 0;
        int32_t Offset = 0;
        int32_t Size = 0;
        uint8_t Type = 0;
    };
    static constexpr int32_t kEntrySize = 16;
    static constexpr int32_t kHeaderSize = 8;

    TAudioList();
    ~TAudioList();
    TAudioList(const TAudioList&) = delete;
    TAudioList& operator=(const TAudioList&) = delete;

    void Clear();
    // Reads the table; the bank owns the source from the call on. Raises
    // "Invalid data." for a malformed table (tag, count, ID order, a type
    // other than AX or MP3); the bank is then left cleared.
    void Open(TStream* source, bool keepStreams);
    void OpenArchiveEntry(const Data::TArchive& archive, const AnsiString& entryName, bool keepStreams);

    // A new stream over entry index (held in memory when keep is set);
    // "Invalid data." for a sound outside the file, or the stream's error.
    TAudioStream* CreateStream(int32_t index, bool keep);
    // Null for ID 0 or an unknown ID; a shared stream for a bank that keeps its
    // streams, otherwise a new stream the caller deletes. A damaged entry
    // raises its error.
    TAudioStream* Find(int32_t id);
    // As Find, but an unknown ID raises "Audio stream with given ID not found (%d).".
    TAudioStream* Get(int32_t id);
    // The first entry with the ID, -1 when there is none.
    int32_t FindIndex(int32_t id) const;

    bool KeepsStreams() const { return keepStreams_; }
    int32_t Count() const { return static_cast<int32_t>(entries_.size()); }
    const TAudioListEntry& Entry(int32_t index) const { return entries_.at(static_cast<size_t>(index)); }
    int64_t DataOffset() const { return dataOffset_; }
    bool HasSource() const { return source_ != nullptr; }

private:
    void CheckOrder() const;

    std::unique_ptr<TStream> source_;
    bool keepStreams_ = false;
    int64_t dataOffset_ = 0;
    std::vector<TAudioListEntry> entries_;
    std::vector<std::unique_ptr<TAudioStream>> streams_;
    std::vector<std::exception_ptr> streamErrors_;  // beside streams_: why an entry has none
};
