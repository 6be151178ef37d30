/*
 * Holds a set of sprites in one of two forms: read whole and owned in whole_, or indexed from a
 * stream that stays open, with each sprite read when first wanted. In the second form OpenStream
 * fills index_, Acquire and Preload load a sprite and count a reference, and Release deletes it
 * when the count reaches zero. The on-demand calls share index_, stream_ and streamStart_ under
 * ResidencyLock, taken again by nested calls on the same thread. After device events, sprites
 * whose memory frames were dropped are read again from the stream, so it must stay open while they
 * live.
 */
#include "engine/Gfx/SpriteList.h"

#include <limits>

namespace Gfx {

namespace {

constexpr uint32_t kListTag = 0x4C584647;  // "GFXL"

// The stored records take their sprites with these flags.
uint32_t SpriteFlags(uint32_t listFlags) { return listFlags & ~kSpriteOnDemand; }

}  // namespace

TSpriteList::TSpriteList(uint32_t flags) : flags_(flags) {}

TSpriteList::~TSpriteList() {
    UnloadAll();
    CloseStream();
    whole_.Clear();
}

// Does not return; callers use the index they looked up straight after this call without another
// check.
void TSpriteList::NotFound(int32_t id) { throw Exception(Format("Sprite with given ID not found (%d).", id)); }

void TSpriteList::CloseStream() {
    TCriticalSectionLock hold(ResidencyLock());
    stream_.reset();
    streamStart_ = 0;
}

void TSpriteList::Assign(const Data::TDataObject& source) {
    const auto* other = dynamic_cast<const TSpriteList*>(&source);
    if (!other) {
        TDataObject::Assign(source);
        return;
    }
    // Without this return, the loop below would add to the very list whose count it tests and
    // would not reach its end.
    if (other == this) return;
    for (int32_t i = 0; i < other->whole_.Count(); ++i) {
        std::unique_ptr<TSprite> sprite(new TSprite(SpriteFlags(flags_)));
        sprite->CopyFrom(*other->whole_[i]);
        sprite->ID = other->whole_[i]->ID;
        // The unique_ptr keeps ownership until Add has returned, so a sprite is not leaked if Add
        // throws; from then on whole_ owns it.
        whole_.Add(sprite.get());
        sprite.release();
    }
}

// An on-demand list also gives up its stream, so nothing can be acquired again until the next
// OpenStream.
void TSpriteList::Clear() {
    if (flags_ & kSpriteOnDemand) {
        UnloadAll();
        CloseStream();
    } else {
        whole_.Clear();
    }
}

// ---- whole form ------------------------------------------------------------

void TSpriteList::LoadFromStream(TStream& stream) {
    TDataObject::LoadFromStream(stream);
    whole_.Clear();
    Data::CheckData(stream.ReadU32() == kListTag);
    const int32_t count = stream.ReadI32();
    Data::CheckData(count >= 0 && count <= kMaxListSprites);
    // The product is taken in 64 bits, and the check comes before the seek so that a false count
    // cannot move past the end of the stream.
    Data::CheckData(int64_t(count) * kSpriteEntrySize <= stream.Remaining());
    // The index is skipped: the records follow it one after another and are read in sequence, so
    // their offsets are not needed here.
    stream.Seek(int64_t(count) * kSpriteEntrySize, soFromCurrent);
    // Every sprite record holds at least its ID and header.
    Data::CheckStreamCount(stream, count, 4 + kSpriteHeaderSize);
    whole_.List.SetCapacity(count);
    for (int32_t i = 0; i < count; ++i) {
        std::unique_ptr<TSprite> sprite(new TSprite(SpriteFlags(flags_)));
        sprite->LoadFromStream(stream);
        whole_.Add(sprite.get());
        sprite.release();
    }
    whole_.Sort();
}

// Works in two passes, because a sprite's offset is known only once those before it are written:
// zeros hold the index's place, the sprites follow, then the index is filled in. The stream must
// therefore allow seeking back.
void TSpriteList::SaveToStream(TStream& stream) const {
    const int64_t start = stream.GetPosition();
    TDataObject::SaveToStream(stream);
    const int32_t count = whole_.Count();
    if (count > kMaxListSprites) throw EGraphicsError("Too many sprites for one list.");
    stream.WriteU32(kListTag);
    stream.WriteI32(count);
    const int64_t indexAt = stream.GetPosition();
    std::vector<uint8_t> zeros(size_t(count) * kSpriteEntrySize, 0);
    if (count > 0) stream.WriteBuffer(zeros.data(), int64_t(zeros.size()));
    std::vector<std::pair<int32_t, int32_t>> entries;
    entries.reserve(size_t(count));
    for (TSprite* sprite : whole_.List) {
        // Offsets count from the list's own start, its ID included, so a list may sit anywhere
        // inside a larger stream. OpenStream takes its start at the same point.
        const int64_t offset = stream.GetPosition() - start;
        if (offset > std::numeric_limits<int32_t>::max()) throw EGraphicsError("Sprite list too large.");
        entries.emplace_back(int32_t(sprite->ID), int32_t(offset));
        sprite->SaveToStream(stream);
    }
    const int64_t endAt = stream.GetPosition();
    stream.SetPosition(indexAt);
    for (const auto& [id, offset] : entries) {
        stream.WriteI32(id);
        stream.WriteU32(0);
        stream.WriteU32(0);
        stream.WriteI32(offset);
        stream.WriteU32(0);
    }
    // Leaves the position behind the last sprite, so that whatever the caller writes next does not
    // overwrite the records.
    stream.SetPosition(endAt);
}

// ---- on demand -------------------------------------------------------------

void TSpriteList::OpenStream(std::unique_ptr<TStream> stream) {
    TCriticalSectionLock hold(ResidencyLock());
    UnloadAll();
    CloseStream();
    if (!stream) throw Exception("No stream.");
    const int64_t start = stream->GetPosition();
    const int64_t size = stream->GetSize();
    stream->ReadI32();  // the list's ID
    Data::CheckData(stream->ReadU32() == kListTag);
    const int32_t count = stream->ReadI32();
    Data::CheckData(count >= 0 && count <= kMaxListSprites);
    Data::CheckData(int64_t(count) * kSpriteEntrySize <= stream->Remaining());
    // The 12 bytes are the ID, tag and count read above. With entries of the five 4-byte fields
    // read below, 3 sprites would give 12 + 3 * 20 = 72 as the lowest valid offset.
    const int64_t firstSprite = 12 + int64_t(count) * kSpriteEntrySize;
    index_.SetCount(count);
    try {
        for (int32_t i = 0; i < count; ++i) {
            TSpriteEntry& entry = index_[i];
            entry.ID = stream->ReadI32();
            stream->ReadU32();  // stored sprite pointer: not used
            stream->ReadU32();  // stored reference count: not used
            entry.Offset = stream->ReadI32();
            stream->ReadU32();  // stored preloaded flag and padding: not used
            entry.Sprite = nullptr;
            entry.RefCount = 0;
            entry.Preloaded = false;
            // A sprite record (ID and header) must start behind the index
            // and lie inside the stream.
            Data::CheckData(entry.Offset >= firstSprite &&
                            start + int64_t(entry.Offset) + 4 + kSpriteHeaderSize <= size);
        }
    } catch (...) {
        // No half-read index may remain, since stream_ is set only after every entry has passed.
        index_.Clear();
        throw;
    }
    stream_ = std::move(stream);
    streamStart_ = start;
}

// A linear search in which the first match wins, so with duplicate IDs the later entries are not
// reached by ID.
int32_t TSpriteList::IndexOf(int32_t id) const {
    TCriticalSectionLock hold(ResidencyLock());
    for (int32_t i = 0; i < index_.Count(); ++i)
        if (index_[i].ID == id) return i;
    return -1;
}

int32_t TSpriteList::IndexOfSprite(const TSprite* sprite) const {
    if (!sprite) return -1;
    TCriticalSectionLock hold(ResidencyLock());
    for (int32_t i = 0; i < index_.Count(); ++i)
        if (index_[i].Sprite == sprite) return i;
    return -1;
}

// Returns a copy taken under the lock; an index out of range gives a default entry.
TSpriteEntry TSpriteList::Entry(int32_t index) const {
    TCriticalSectionLock hold(ResidencyLock());
    if (index < 0 || index >= index_.Count()) return {};
    return index_[index];
}

TSprite* TSpriteList::Acquire(int32_t id) {
    if (id == 0) return nullptr;
    // Held across both the search and the load, so that the index found still means the same entry
    // when it is used.
    TCriticalSectionLock hold(ResidencyLock());
    const int32_t index = IndexOf(id);
    if (index < 0) NotFound(id);
    return AcquireAt(index);
}

TSprite* TSpriteList::TryAcquire(int32_t id) {
    if (id == 0) return nullptr;
    TCriticalSectionLock hold(ResidencyLock());
    const int32_t index = IndexOf(id);
    return index < 0 ? nullptr : AcquireAt(index);
}

void TSpriteList::Release(TSprite* sprite) {
    if (!sprite) return;
    TCriticalSectionLock hold(ResidencyLock());
    const int32_t index = IndexOfSprite(sprite);
    if (index >= 0) ReleaseAt(index);
}

// A preload holds one reference of its own, and the flag keeps a repeated call from adding
// another. After Preload and one Acquire the count is 2; one Release leaves 1 and the sprite stays
// loaded.
void TSpriteList::Preload(int32_t id) {
    if (id == 0) return;
    TCriticalSectionLock hold(ResidencyLock());
    const int32_t index = IndexOf(id);
    if (index < 0) NotFound(id);
    if (index_[index].Preloaded) return;
    AcquireAt(index);
    index_[index].Preloaded = true;
}

void TSpriteList::TryPreload(int32_t id) {
    if (id == 0) return;
    TCriticalSectionLock hold(ResidencyLock());
    if (IndexOf(id) >= 0) Preload(id);
}

void TSpriteList::PreloadAll() {
    TCriticalSectionLock hold(ResidencyLock());
    for (int32_t i = 0; i < index_.Count(); ++i) TryPreload(index_[i].ID);
}

// Adds no reference, so the pointer is good only while someone else's reference keeps the sprite
// loaded. Null means either an unknown ID or a sprite not loaded; GetLoaded raises for the first.
TSprite* TSpriteList::FindLoaded(int32_t id) const {
    if (id == 0) return nullptr;
    TCriticalSectionLock hold(ResidencyLock());
    const int32_t index = IndexOf(id);
    return index < 0 ? nullptr : index_[index].Sprite;
}

TSprite* TSpriteList::GetLoaded(int32_t id) const {
    if (id == 0) return nullptr;
    TCriticalSectionLock hold(ResidencyLock());
    const int32_t index = IndexOf(id);
    if (index < 0) NotFound(id);
    return index_[index].Sprite;
}

TSprite* TSpriteList::AcquireAt(int32_t index) {
    TCriticalSectionLock hold(ResidencyLock());
    if (index < 0 || index >= index_.Count()) return nullptr;
    TSpriteEntry& entry = index_[index];
    if (!entry.Sprite) {
        if (!stream_) return nullptr;
        std::unique_ptr<TSprite> sprite(new TSprite(SpriteFlags(flags_)));
        stream_->SetPosition(streamStart_ + entry.Offset);
        sprite->LoadFromStream(*stream_);
        // Stored only after the load has succeeded: if it throws, the sprite is freed and the
        // entry stays unloaded, ready for another try.
        entry.Sprite = sprite.release();
        entry.RefCount = 0;
    }
    ++entry.RefCount;
    return entry.Sprite;
}

void TSpriteList::ReleaseAt(int32_t index) {
    TCriticalSectionLock hold(ResidencyLock());
    if (index < 0 || index >= index_.Count()) return;
    TSpriteEntry& entry = index_[index];
    if (!entry.Sprite) return;
    if (--entry.RefCount > 0) return;
    TSprite* sprite = entry.Sprite;
    // The entry is emptied before the delete, so the index does not hold a pointer to a sprite
    // being destroyed.
    entry.Sprite = nullptr;
    entry.RefCount = 0;
    entry.Preloaded = false;
    delete sprite;
}

// Reads into the existing object, so pointers already handed out and the reference count stay
// valid.
void TSpriteList::ReloadAt(int32_t index) {
    TCriticalSectionLock hold(ResidencyLock());
    if (index < 0 || index >= index_.Count() || !stream_) return;
    TSpriteEntry& entry = index_[index];
    if (!entry.Sprite) return;
    stream_->SetPosition(streamStart_ + entry.Offset);
    entry.Sprite->LoadFromStream(*stream_);
}

// Deletes sprites whatever their reference counts, so pointers from Acquire must not be used
// afterwards.
void TSpriteList::UnloadAll() {
    if (!(flags_ & kSpriteOnDemand)) return;
    TCriticalSectionLock hold(ResidencyLock());
    for (int32_t i = 0; i < index_.Count(); ++i) {
        TSprite* sprite = index_[i].Sprite;
        index_[i].Sprite = nullptr;
        delete sprite;
    }
    index_.Clear();
}

void TSpriteList::ReleaseSurfaces() {
    TCriticalSectionLock hold(ResidencyLock());
    for (int32_t i = 0; i < index_.Count(); ++i) {
        TSprite* sprite = index_[i].Sprite;
        // Sprites that kept their memory frames are passed over; they can rebuild without the
        // stream and join ResidentSpriteRegistry instead.
        if (sprite && sprite->FramesDropped()) sprite->ReleaseSurfaces();
    }
}

void TSpriteList::RecreateSurfaces() {
    TCriticalSectionLock hold(ResidencyLock());
    for (int32_t i = 0; i < index_.Count(); ++i) {
        TSprite* sprite = index_[i].Sprite;
        if (!sprite || !sprite->FramesDropped()) continue;
        // The reload must come first: MakeResident needs memory frames to build from, and these
        // were dropped. Passing true then drops them again.
        ReloadAt(i);
        sprite->MakeResident(true);
    }
}

// Restoring needs the pixels too, and for these sprites they exist only in the stream, so it takes
// the same full reload.
void TSpriteList::RestoreSurfaces() { RecreateSurfaces(); }

}  // namespace Gfx
