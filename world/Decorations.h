// The map objects that belong to no player: decorations made from the
// scenario's doodle prototypes (which may change the height and move cost of
// the squares under them, animate and loop an ambient sound that follows the
// view), drawings of one sprite frame, corpses (natural ones go after a number
// of rounds) and one-shot animations.
//
// Records after the map-object record, little-endian:
//   doodle          prototype ID i32 (0 without one), chance copy i16, stamp
//                   flag u8, frame i32, tick i32
//   drawing         nothing (it comes back without a sprite)
//   corpse          seen flag u8, frame i32, sprite ID i32 of the game-wide
//                   unit sprite list (0 none)
//   natural corpse  the corpse's fields, lifetime i32
//   animation       seen flag u8, frame i32, tick i32, frame delay i32, start
//                   delay i32, sprite ID i32 of the doodle sprite list (0 none)
#pragma once

#include <cstdint>

#include "world/DoodlePrototype.h"
#include "world/MapObject.h"

namespace GameData {

class TDoodle : public TMapObject {
public:
    explicit TDoodle(TScenario* scenario);
    ~TDoodle() override;

    // Reading looks the prototype up in the scenario ("Prototype not
    // found." when it has none with that ID) and takes its name and sprite.
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) const override;
    void Clear() override;
    Gfx::TSprite* GetSprite() const override { return Sprite; }
    // The frame while it is one of the sprite's animation, else 0.
    int32_t GetFrame() const override;
    void StampOnMap() override;
    // Counts the update, animates and follows the view with its sound.
    void Update() override;

    // Takes the prototype's chance, layer, name and sprite, sets the stamp
    // flag and starts the animation over (at a random frame when the
    // prototype loops).
    void SetPrototype(const TDoodlePrototype* prototype);
    // Fades out the doodle's ambient loop and forgets its track.
    void StopSound();

    const TDoodlePrototype* Prototype = nullptr;  // an entry of the scenario's prototypes
    int16_t ChanceCopy = 0;
    uint8_t StampFlag = 1;  // the doodle changes the square layers only while it is set
    int32_t Frame = 0;
    int32_t Tick = 0;       // updates since the prototype was set
    Gfx::TSprite* Sprite = nullptr;  // held from the scenario's doodle sprite list
    int32_t SoundTrack = -1;         // track of the ambient loop, -1 none

private:
    void AcquireSprite();
    void ReleaseSprite();
    void Animate();
    void UpdateSound();
};

class TDrawing : public TMapObject {
public:
    explicit TDrawing(TScenario* scenario, int16_t kind = mokDrawing);

    Gfx::TSprite* GetSprite() const override { return Sprite; }
    int32_t GetFrame() const override { return Frame; }

    // A plain drawing does not hold its sprite.
    void Init(Gfx::TSprite* sprite, int32_t frame, int16_t layer, int16_t x, int16_t y);
    // Acquires the sprite by ID from the game-wide unit sprite list
    // ("Sprite with given ID not found (%d).").
    void InitWithGlobalSprite(int32_t spriteId, int32_t frame, int16_t layer, int16_t x, int16_t y);

    int32_t Frame = 0;
    Gfx::TSprite* Sprite = nullptr;
    // For corpses: set once some side's sight reaches the corpse's square.
    uint8_t SeenFlag = 1;
};

// A corpse holds its sprite from the game-wide unit sprite list
// (UnitSpriteList).
class TCorpse : public TDrawing {
public:
    explicit TCorpse(TScenario* scenario, int16_t kind = mokCorpse);
    ~TCorpse() override;

    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) const override;
    // Seen flag 0, frame 0, sprite released.
    void Clear() override;

protected:
    void ReleaseSprite();
};

class TNaturalCorpse : public TCorpse {
public:
    explicit TNaturalCorpse(TScenario* scenario);

    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) const override;
    void Clear() override;

    void Init(int32_t spriteId, int32_t frame, int32_t lifetime, int16_t layer, int16_t x, int16_t y);

    int32_t Lifetime = 0;  // rounds left; a negative value never runs out
};

// A one-shot animation: invisible during its start delay, then one frame
// every frame delay updates; at its last frame it releases its sprite and is
// finished.
class TAnimation : public TDrawing {
public:
    explicit TAnimation(TScenario* scenario);
    ~TAnimation() override;

    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) const override;
    // Tick 0, frame delay 1, start delay 0, sprite released; frame and
    // finished flag stay.
    void Clear() override;
    // Null during the start delay.
    Gfx::TSprite* GetSprite() const override;
    void Update() override;

    // Acquires the sprite from the scenario's doodle sprite list (none for ID
    // 0: the first update finishes the animation).
    void Init(int32_t spriteId, int16_t x, int16_t y, int16_t layer, int32_t frameDelay, int32_t startDelay);

    int32_t FrameDelay = 1;  // updates per frame
    int32_t StartDelay = 0;  // updates before the first frame
    int32_t Tick = 0;
    uint8_t Finished = 0;

private:
    void AcquireSprite(int32_t spriteId);
    void ReleaseSprite();
};

}  // namespace GameData
