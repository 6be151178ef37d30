// The registries of sprites and fonts that hold video-memory copies while
// keeping their memory pictures, so that the whole set can be released,
// re-created and refilled when the display device goes or loses its surfaces.
//
// Sprites and fonts are made resident on the loading job's worker thread
// while the main thread draws and handles device events, so every change and
// every walk holds ResidencyLock() (re-entrant). A walk therefore never sees
// a registry in the middle of a change. The sprite lists use the same lock to
// keep device events off a list the loading job is changing.
#pragma once

#include <algorithm>
#include <vector>

#include "platform/System.h"

namespace Gfx {

class TSprite;
class TFont;

// What a registered sprite or font does on the three device events.
class TDeviceResident {
public:
    // Before the device is released: let the video-memory copies go, keep
    // the memory pictures.
    virtual void ReleaseDeviceSurfaces() = 0;
    // After the device was created again: build the copies anew.
    virtual void RecreateDeviceSurfaces() = 0;
    // After lost surfaces were restored: refill (or rebuild) the copies.
    virtual void RestoreDeviceSurfaces() = 0;

protected:
    ~TDeviceResident() = default;
};

// The guard of both registries and of the sprite lists' device walks.
TCriticalSection& ResidencyLock();

// The shared part of a registry; entries are not owned.
class TResidentList {
public:
    TResidentList() = default;
    TResidentList(const TResidentList&) = delete;
    TResidentList& operator=(const TResidentList&) = delete;

    // An entry already present is not added twice.
    void AddEntry(TDeviceResident* entry);
    // Searches the entry and shifts the tail down; an absent entry is ignored.
    void RemoveEntry(TDeviceResident* entry);
    bool ContainsEntry(const TDeviceResident* entry) const;
    int Count() const;
    // Empties the registry without touching the entries.
    void Clear();

    // Calls fn for every entry in registration order, holding the lock; fn
    // must not add or remove entries. An exception from fn ends the walk and
    // propagates.
    template <class Fn>
    void ForEachEntry(Fn fn) {
        TCriticalSectionLock hold(ResidencyLock());
        for (size_t i = 0; i < entries_.size(); ++i) fn(*entries_[i]);
    }

private:
    std::vector<TDeviceResident*> entries_;
};

// A registry of one class that derives from TDeviceResident (the conversion
// happens where the class is complete, at the caller).
template <class T>
class TResidentRegistry : public TResidentList {
public:
    void Add(T* item) { AddEntry(item); }
    void Remove(T* item) { RemoveEntry(item); }
    bool Contains(const T* item) const { return ContainsEntry(item); }
};

extern TResidentRegistry<TSprite> ResidentSpriteRegistry;
extern TResidentRegistry<TFont> ResidentFontRegistry;

// The device events, run by the game's device callbacks before their own
// objects: every registered sprite, then every registered font.
void ReleaseAllSurfaces();
void RecreateAllSurfaces();
void RestoreAllSurfaces();

}  // namespace Gfx
