/*
 * Gives access by ID to the sounds packed in one "AUDL" source. Open reads and checks the entry
 * table, then either builds all streams at once and drops the source, or keeps the source so that
 * Find creates a stream per call through CreateStream. That choice also decides ownership: kept
 * streams belong to the list, while the others belong to the caller. FindIndex needs the entries
 * sorted by ID, which Open enforces.
 */
#include "engine/AStreams/AudioList.h"

#include <cstring>

#include "engine/AStreams/AXStream.h"
#include "engine/AStreams/MP3Stream.h"
#include "engine/Data/Archive.h"
#include "engine/Data/DataObject.h"
#include "engine/Data/SubStream.h"

TAudioList::TAudioList() = default;

TAudioList::~TAudioList() { Clear(); }

// Also destroys the kept streams, so pointers Find returned for them end here.
void TAudioList::Clear() {
    entries_.clear();
    streams_.clear();
    streamErrors_.clear();
    source_.reset();
    keepStreams_ = false;
    dataOffset_ = 0;
}

// Equal neighbours pass, so duplicate IDs are allowed; FindIndex then picks the first.
void TAudioList::CheckOrder() const {
    for (size_t i = 1; i < entries_.size(); ++i) Data::CheckData(entries_[i - 1].Id <= entries_[i].Id);
}

// Owns source from the start and clears the old list first, so a failed Open leaves the list
// empty.
void TAudioList::Open(TStream* source, bool keepStreams) {
    std::unique_ptr<TStream> owned(source);
    Clear();
    Data::CheckData(owned != nullptr);
    source_ = std::move(owned);
    keepStreams_ = keepStreams;
    try {
        TStream& s = *source_;
        const int64_t size = s.GetSize();
        const int64_t start = s.GetPosition();
        Data::CheckData(size - start >= kHeaderSize);
        char tag[4];
        s.ReadBuffer(tag, 4);
        Data::CheckData(std::memcmp(tag, "AUDL", 4) == 0);
        const int64_t count = s.ReadI32();
        // Bounds the count by the bytes present before resize, so a damaged count cannot ask for a
        // huge table.
        Data::CheckData(count >= 0 && count <= (size - start - kHeaderSize) / kEntrySize);
        entries_.resize(static_cast<size_t>(count));
        for (TAudioListEntry& e : entries_) {
            e.Id = s.ReadI32();
            e.Offset = s.ReadI32();
            e.Size = s.ReadI32();
            e.Type = s.ReadU8();
            uint8_t padding[3];
            s.ReadBuffer(padding, 3);
        }
        CheckOrder();
        for (const TAudioListEntry& e : entries_) Data::CheckData(e.Type == atAX || e.Type == atMP3);
        // Entry offsets count from the end of the table, not from the start of the source.
        dataOffset_ = s.GetPosition();
        if (keepStreams) {
            streams_.resize(entries_.size());
            streamErrors_.resize(entries_.size());
            for (int32_t i = 0; i < Count(); ++i) {
                try {
                    streams_[static_cast<size_t>(i)].reset(CreateStream(i, true));
                } catch (const EOutOfMemory&) {
                    throw;
                } catch (const Exception&) {
                    // One bad sound does not fail the list: its error is kept and Find rethrows it
                    // when that ID is asked for. Running out of memory does abort Open.
                    streamErrors_[static_cast<size_t>(i)] = std::current_exception();
                }
            }
            source_.reset();
        }
    } catch (...) {
        Clear();
        throw;
    }
}

void TAudioList::OpenArchiveEntry(const Data::TArchive& archive, const AnsiString& entryName, bool keepStreams) {
    std::unique_ptr<TStream> stream = archive.Open(entryName);
    Open(stream.release(), keepStreams);
}

TAudioStream* TAudioList::CreateStream(int32_t index, bool keep) {
    if (index < 0 || index >= Count() || !source_) Data::RaiseInvalidData();
    const TAudioListEntry& e = entries_[static_cast<size_t>(index)];
    // Added in 64 bits, as two large 32-bit values could overflow before the range check.
    const int64_t offset = dataOffset_ + e.Offset;
    // The sound lies inside the file.
    Data::CheckData(e.Offset >= 0 && e.Size >= 0 && offset + e.Size <= source_->GetSize());
    std::unique_ptr<TStream> region;
    if (auto* sub = dynamic_cast<Data::TSubStream*>(source_.get())) {
        region = sub->CreateSubStream(offset, e.Size);
    } else {
        // Any other source: a copy of the sound's bytes.
        auto copy = std::make_unique<TMemoryStream>();
        copy->SetSize(e.Size);
        source_->SetPosition(offset);
        source_->ReadBuffer(copy->Memory(), e.Size);
        region = std::move(copy);
    }
    std::unique_ptr<TAudioStream> stream;
    if (e.Type == atAX)
        stream = std::make_unique<TAXStream>();
    else
        stream = std::make_unique<TMP3Stream>();
    // The stream takes over region; keep asks it to hold the sound in memory, as Open is about to
    // release the source.
    stream->Open(region.release(), asfRead | (keep ? static_cast<uint32_t>(axfMemory) : 0u), nullptr);
    return stream.release();
}

// Lower-bound search: it does not stop at a match but closes in on the first ID not below id. With
// IDs 3, 5, 5, 9, looking for 5 ends at lo = 1; looking for 6 ends at 9 and gives -1. An empty
// list gives -1 too.
int32_t TAudioList::FindIndex(int32_t id) const {
    int32_t lo = 0, hi = Count() - 1;
    while (lo <= hi) {
        int32_t mid = lo + (hi - lo) / 2;
        if (entries_[static_cast<size_t>(mid)].Id < id)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return lo < Count() && entries_[static_cast<size_t>(lo)].Id == id ? lo : -1;
}

// ID 0 means no sound and gives null, as does an unknown ID.
TAudioStream* TAudioList::Find(int32_t id) {
    if (id == 0) return nullptr;
    int32_t index = FindIndex(id);
    if (index < 0) return nullptr;
    if (keepStreams_) {
        if (streamErrors_[static_cast<size_t>(index)]) std::rethrow_exception(streamErrors_[static_cast<size_t>(index)]);
        return streams_[static_cast<size_t>(index)].get();
    }
    return CreateStream(index, false);
}

// Differs from Find only in raising an error for an unknown ID; 0 still gives null.
TAudioStream* TAudioList::Get(int32_t id) {
    if (id == 0) return nullptr;
    if (FindIndex(id) < 0) throw Exception(Format("Audio stream with given ID not found (%d).", id));
    return Find(id);
}
