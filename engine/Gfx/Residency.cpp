/*
 * Tracks sprites and fonts in two registries and sweeps both to release, recreate or restore their
 * device surfaces. One lock serves every list, taken by each list method and held across a whole
 * sweep.
 */
#include "engine/Gfx/Residency.h"

namespace Gfx {

// Built on the first call, so registration during static initialisation finds a constructed lock.
TCriticalSection& ResidencyLock() {
    static TCriticalSection lock;
    return lock;
}

void TResidentList::AddEntry(TDeviceResident* entry) {
    if (!entry) return;
    TCriticalSectionLock hold(ResidencyLock());
    // Adding an entry twice keeps one pointer, so a single RemoveEntry drops it.
    if (std::find(entries_.begin(), entries_.end(), entry) == entries_.end()) entries_.push_back(entry);
}

void TResidentList::RemoveEntry(TDeviceResident* entry) {
    TCriticalSectionLock hold(ResidencyLock());
    auto it = std::find(entries_.begin(), entries_.end(), entry);
    if (it != entries_.end()) entries_.erase(it);
}

bool TResidentList::ContainsEntry(const TDeviceResident* entry) const {
    TCriticalSectionLock hold(ResidencyLock());
    return std::find(entries_.begin(), entries_.end(), entry) != entries_.end();
}

// The count can be out of date once the lock is released.
int TResidentList::Count() const {
    TCriticalSectionLock hold(ResidencyLock());
    return int(entries_.size());
}

void TResidentList::Clear() {
    TCriticalSectionLock hold(ResidencyLock());
    entries_.clear();
}

TResidentRegistry<TSprite> ResidentSpriteRegistry;
TResidentRegistry<TFont> ResidentFontRegistry;

namespace {
// Both registries under one hold of the lock, sprites first.
template <class Fn>
void ForAllResidents(Fn fn) {
    // Without this outer hold, another thread could change the font list between the two passes.
    TCriticalSectionLock hold(ResidencyLock());
    ResidentSpriteRegistry.ForEachEntry(fn);
    ResidentFontRegistry.ForEachEntry(fn);
}
}  // namespace

void ReleaseAllSurfaces() {
    ForAllResidents([](TDeviceResident& r) { r.ReleaseDeviceSurfaces(); });
}

void RecreateAllSurfaces() {
    ForAllResidents([](TDeviceResident& r) { r.RecreateDeviceSurfaces(); });
}

void RestoreAllSurfaces() {
    ForAllResidents([](TDeviceResident& r) { r.RestoreDeviceSurfaces(); });
}

}  // namespace Gfx
