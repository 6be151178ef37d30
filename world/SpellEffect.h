// What a casting group and the scenario's tick need of a map spell: its
// preparation, then while it plays one step a frame, the frame of its impact, its end, and where and by
// whom it was cast. The map spells build on it; tests put a double in its
// place.
#pragma once

#include <cstdint>

class IDirectDrawSurface7;

namespace GameData {

class TGroup;
class TScenario;
struct TSpellPrototype;

class TSpellEffect {
public:
    virtual ~TSpellEffect() = default;

    // Starts the preparation of the spell cast from one map pixel at
    // another, at the effects volume (an effect that needs none does
    // nothing).
    virtual void Prepare(const TSpellPrototype& spell, int32_t volume, int32_t casterX, int32_t casterY,
                         int32_t targetX, int32_t targetY) {}
    // The preparation on its worker: running, and once it is not, whether
    // it built the effect (a cast goes on either way: the world must not
    // depend on what one machine could prepare).
    virtual bool IsPreparing() const { return false; }
    virtual bool IsPrepared() const { return true; }
    // One frame of the effect; true when this frame is its impact.
    virtual bool Step() = 0;
    virtual bool IsFinished() const = 0;
    // The spell's impact on the map, cast by the unit in that slot of the
    // group that cast it.
    virtual void Apply(TScenario& scenario, TGroup& caster, int32_t casterSlot) = 0;
    // Draws the effect over the map view, map pixels moved by the offset
    // (nothing in the base).
    virtual void Draw(IDirectDrawSurface7* surface, int32_t offsetX, int32_t offsetY) {}

    int32_t SpellId = 0;
    // The group that cast and its caster, by ID: either may be gone by the
    // impact.
    uint32_t GroupId = 0;
    uint32_t CasterId = 0;
    int16_t TargetX = 0, TargetY = 0;  // square
};

}  // namespace GameData
