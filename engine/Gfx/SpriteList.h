// Sprite lists: the sprites of one "GFXL" stream by integer ID.
//
// On demand (the game's form): OpenStream reads only the index and keeps the
// stream; a sprite is read the first time somebody acquires it, shared by
// reference count and deleted at its last release. Whole: LoadFromStream
// reads every sprite and sorts them by ID; SaveToStream writes the stream
// back with its index.
//
// Stream: list ID (i32), tag "GFXL", count N (0 to 65536), N index records of
// 20 bytes {ID i32, 4 zero bytes, 4 zero bytes, offset i32, preloaded byte, 3
// zero bytes}, then the N sprite records ("GFX " with their IDs). An offset
// counts from the first byte of the list's record.
//
// Changes to the index and the device walks hold ResidencyLock(), so the
// loading job may acquire sprites while the main thread handles a device
// event.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/Data/Containers.h"
#include "engine/Gfx/Sprite.h"

namespace Gfx {

// One index entry (in memory; the stored record holds only ID and offset).
struct TSpriteEntry {
    int32_t ID = 0;
    TSprite* Sprite = nullptr;  // the loaded sprite or null
    int32_t RefCount = 0;       // holders of the loaded sprite
    int32_t Offset = 0;         // of the sprite's record, from the list's start
    bool Preloaded = false;     // the list itself holds one reference
};

inline constexpr int32_t kMaxListSprites = 65536;
inline constexpr int kSpriteEntrySize = 20;  // stored index record

class TSpriteList : public Data::TDataObject {
public:
    // kSpriteOnDemand marks an on-demand list; the other bits go to every
    // sprite the list creates. The game uses kSpriteOnDemand | kSpriteConvert.
    explicit TSpriteList(uint32_t flags = kSpriteOnDemand | kSpriteConvert);
    ~TSpriteList() override;
    TSpriteList(const TSpriteList&) = delete;
    TSpriteList& operator=(const TSpriteList&) = delete;

    // Copies the other list's whole form.
    void Assign(const Data::TDataObject& source) override;
    // The whole form.
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) const override;
    // An on-demand list unloads its sprites and closes its stream; the whole
    // form deletes its sprites.
    void Clear() override;

    uint32_t Flags() const { return flags_; }
    // The whole form, sorted by ID.
    Data::TDataList<TSprite>& Sprites() { return whole_; }
    const Data::TDataList<TSprite>& Sprites() const { return whole_; }

    // On demand. OpenArchiveEntry opens the entry (archive.Open) and hands
    // the stream over; OpenStream takes ownership even when it raises
    // ("Invalid data." for a bad tag, count or offset).
    template <class Archive>
    void OpenArchiveEntry(Archive& archive, const AnsiString& entryName) {
        OpenStream(std::unique_ptr<TStream>(archive.Open(entryName)));
    }
    void OpenStream(std::unique_ptr<TStream> stream);
    void OpenStream(TStream* stream) { OpenStream(std::unique_ptr<TStream>(stream)); }

    // Null for ID 0; an unknown ID raises Exception "Sprite with given ID not
    // found (%d).". The caller releases what it acquired.
    TSprite* Acquire(int32_t id);
    // As Acquire; an unknown ID gives null.
    TSprite* TryAcquire(int32_t id);
    // Ignored for null and for anything that is not a loaded sprite here.
    void Release(TSprite* sprite);
    // Loads and holds a sprite for the list's life (ID 0 ignored; unknown:
    // the not-found error, or ignored by TryPreload).
    void Preload(int32_t id);
    void TryPreload(int32_t id);
    void PreloadAll();
    // The loaded sprite, no reference taken; null for ID 0 and for unknown or
    // unloaded IDs (GetLoaded raises the not-found error for unknown IDs).
    TSprite* FindLoaded(int32_t id) const;
    TSprite* GetLoaded(int32_t id) const;
    int32_t IndexOf(int32_t id) const;
    int32_t IndexOfSprite(const TSprite* sprite) const;
    int32_t EntryCount() const { return index_.Count(); }
    TSpriteEntry Entry(int32_t index) const;

    TSprite* AcquireAt(int32_t index);
    void ReleaseAt(int32_t index);
    void ReloadAt(int32_t index);
    // Deletes every loaded sprite, held or not, and empties the index.
    void UnloadAll();

    // Device events for the sprites made resident with their frames dropped.
    void ReleaseSurfaces();
    void RecreateSurfaces();
    void RestoreSurfaces();

private:
    [[noreturn]] static void NotFound(int32_t id);
    void CloseStream();

    uint32_t flags_;
    Data::TDataList<TSprite> whole_{true};
    Data::TDynamicArray<TSpriteEntry> index_;
    std::unique_ptr<TStream> stream_;
    int64_t streamStart_ = 0;
};

}  // namespace Gfx
