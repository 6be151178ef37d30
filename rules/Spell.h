// The animated effect of a cast spell: up to three phases (cast, travel,
// impact) drawn with the spell record's three sprites between a caster and a
// target point in pixels, the phase sounds, and the frame on which the spell
// takes effect. A map spell (IDs up to 64) is the scenario's current spell
// effect, stepped by its tick and drawn over the map view through a draw list
// that holds only what the viewing player sees; a fight spell (IDs from 65) is
// stepped and drawn by the fight window, always seen and heard.
//
// The plan and the impact frame decide when a map spell acts, so they are
// computed alike on every machine (single precision, the rules' build flags);
// nothing here draws random numbers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/Data/DataObject.h"
#include "world/SpellEffect.h"

class TActionThread;
class TAudioStream;

namespace Gfx {
class TSprite;
}

namespace GameData {

struct TSpellPrototype;

inline constexpr int32_t kFirstFightSpellId = 65;

enum TSpellDrawKind : int32_t {
    sdkPlain = 1,    // the frame with its hot spot at (X, Y)
    sdkRotated = 2,  // turned by F3 radians, scaled F1 across and F2 down, about (X, Y)
    sdkLine = 3,     // a band from (X, Y) to (X2, Y2), orientation trunc(F3)
};

// One item of a spell's drawing, in map pixels (a fight spell's in arena
// pixels with the offsets already added).
struct TSpellDrawInfo {
    int32_t Kind = sdkPlain;
    int32_t Frame = 0;
    int32_t X = 0, Y = 0, X2 = 0, Y2 = 0;
    float F1 = 0, F2 = 0, F3 = 0;
    Gfx::TSprite* Sprite = nullptr;  // not owned
};

class TSpell : public Data::TDataObject, public TSpellEffect {
public:
    TSpell();
    ~TSpell() override;
    TSpell(const TSpell&) = delete;
    TSpell& operator=(const TSpell&) = delete;

    // The record and the volume of the phase sounds; not started; then the
    // sprites. May run on the owner's worker before the spell starts.
    void SetSpell(const TSpellPrototype* spell, int32_t soundVolume);
    // The three sprites from the game-wide spell sprite list, made resident,
    // unless one is held already. An ID the list lacks gives no sprite.
    void AcquireSprites();
    void ReleaseSprites();

    // The phase plan between the two points.
    void Start(int32_t casterX, int32_t casterY, int32_t targetX, int32_t targetY);
    // One frame: the sounds due on it, the impact flag, the frame count,
    // then the draw list. Returns ImpactNow.
    bool Step() override;
    bool IsFinished() const override { return Finished != 0; }

    // The map cast's preparation on a worker: SetSpell, then Start. The
    // casting group fills the spell, group and caster IDs and the target
    // square.
    void Prepare(const TSpellPrototype& spell, int32_t soundVolume, int32_t casterX, int32_t casterY,
                 int32_t targetX, int32_t targetY) override;
    bool IsPreparing() const override;
    // False also when the preparation failed; such a cast still steps to
    // its impact (at its first frame, showing nothing).
    bool IsPrepared() const override;
    // The map spell's effect at its impact, set by whoever casts it.
    void Apply(TScenario& scenario, TGroup& caster, int32_t casterSlot) override;
    std::function<void(TScenario&, TGroup&, int32_t)> Effect;

    // Whether the viewing player hears the cast and travel sounds, and the
    // impact sound (fight spells always).
    bool IsCasterVisible() const;
    bool IsImpactVisible() const;

    // Map spells through the draw list, fight spells directly; every point
    // moved by the offsets.
    void Draw(IDirectDrawSurface7* surface, int32_t offsetX, int32_t offsetY) override;
    void BuildDrawInfo();
    void AddDrawInfo(int32_t kind, int32_t frame, int32_t x, int32_t y, int32_t x2, int32_t y2, float f1, float f2,
                     float f3, Gfx::TSprite* sprite);
    void DrawMapSpell(IDirectDrawSurface7* surface, int32_t offsetX, int32_t offsetY);
    // The map spell's items of the current frame (the list keeps its room
    // from frame to frame).
    const std::vector<TSpellDrawInfo>& DrawList() const { return drawList_; }
    // A fight spell's items of the current frame, moved by the offsets.
    const std::vector<TSpellDrawInfo>& FightDrawItems(int32_t offsetX, int32_t offsetY);

    bool IsFightSpell() const;

    const TSpellPrototype* Record = nullptr;
    uint32_t CurrentFrame = 0;
    Gfx::TSprite* CastSprite = nullptr;
    Gfx::TSprite* TravelSprite = nullptr;
    Gfx::TSprite* ImpactSprite = nullptr;
    int32_t CasterX = 0, CasterY = 0;
    int32_t TargetPointX = 0, TargetPointY = 0;
    uint32_t LastFrame = 0;
    int32_t ImpactFrame = 0;
    uint32_t CastLength = 0, TravelLength = 0, ImpactLength = 0;
    uint8_t ImpactNow = 0;
    uint8_t Finished = 0;
    int32_t SoundVolume = 0;
    uint8_t Started = 0;
    // For the viewing player's fog; set by the casting group.
    TScenario* Scenario = nullptr;

protected:
    // A phase sound at the spell's volume.
    virtual void PlaySound(TAudioStream* sound);

private:
    struct TGeometry;
    TGeometry Geometry() const;
    // Spell 29 (not limited) grows its cast sprite, runs it past its frames
    // and raises its impact too.
    void BuildMissile(const TGeometry& g, int32_t raise, bool limitCast);
    void BuildTwentyMissiles(const TGeometry& g, int32_t raise, float scaleFactor, std::vector<TSpellDrawInfo>& out,
                             bool fight, int32_t ox, int32_t oy);
    bool SeesBlock(int32_t radius) const;
    bool SeesPoint(int32_t x, int32_t y) const;
    void DrawItems(IDirectDrawSurface7* surface, const std::vector<TSpellDrawInfo>& items, int32_t offsetX,
                   int32_t offsetY) const;

    std::vector<TSpellDrawInfo> drawList_;
    std::vector<TSpellDrawInfo> fightItems_;
    std::unique_ptr<TActionThread> preparation_;
    bool startFailed_ = false;  // the preparation's worker could not start
};

}  // namespace GameData
