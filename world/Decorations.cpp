/*
 * Runs the map's decorative objects: doodles that animate, sound and alter the ground, corpses,
 * and animations that play once and finish. Records store prototype or sprite IDs, and loading
 * turns them back into pointers. Doodles and animations take sprites from the scenario's doodle
 * list, corpses from the game-wide unit list, and a sprite has to go back to the list it came
 * from. A doodle needs its prototype before its sprite, and each update advances its tick, then
 * its frame, then its sound.
 */
#include "world/Decorations.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/AStreams/AudioList.h"
#include "engine/DSFrame/DSFramework.h"
#include "engine/Data2/Data2.h"
#include "engine/Gfx/SpriteList.h"
#include "world/Cosmetic.h"
#include "world/GameSettings.h"
#include "world/GameWide.h"
#include "world/Scenario.h"

namespace GameData {

namespace {

[[noreturn]] void SpriteNotFound(int32_t id) { throw Exception(Format("Sprite with given ID not found (%d).", id)); }

// A sprite of the list by ID (null for 0); alpha sprites are made resident.
Gfx::TSprite* AcquireFrom(Gfx::TSpriteList* list, int32_t id, bool residentAlpha) {
    if (id == 0) return nullptr;
    // A missing list is reported like an unknown ID, so a nonzero ID either yields a sprite or
    // raises.
    if (!list) SpriteNotFound(id);
    Gfx::TSprite* sprite = list->Acquire(id);
    if (residentAlpha && sprite->HasAlpha()) sprite->MakeResident(false);
    return sprite;
}

// Nulls the caller's pointer as well, so a repeated release does nothing and a destructor may
// follow an explicit release.
void ReleaseTo(Gfx::TSpriteList* list, Gfx::TSprite*& sprite) {
    if (sprite && list) list->Release(sprite);
    sprite = nullptr;
}

// The list lives inside the scenario, so doodles and animations have to give up their sprites
// while the scenario still exists.
Gfx::TSpriteList* DoodleSprites(TScenario* scenario) { return scenario ? &scenario->DoodleSprites : nullptr; }

int32_t SpriteId(const Gfx::TSprite* sprite) { return sprite ? int32_t(sprite->ID) : 0; }

int32_t AnimationLength(const Gfx::TSprite* sprite) { return sprite ? sprite->GetAnimationLength() : 0; }

// The name is a fixed-size field that may be filled to its last byte without a NUL, so the length
// is bounded by the field.
AnsiString PrototypeName(const TDoodlePrototype& p) { return AnsiString(p.Name, strnlen(p.Name, kDoodleNameSize)); }

// Counters wrap instead of overflowing.
int32_t Next(int32_t v) { return int32_t(uint32_t(v) + 1u); }

}  // namespace

// ---- TDoodle ---------------------------------------------------------------

TDoodle::TDoodle(TScenario* scenario) : TMapObject(scenario) {
    Kind = mokDoodle;
    Name = "Doodle";
}

TDoodle::~TDoodle() { ReleaseSprite(); }

// The old sprite goes first, so if the new ID raises, the doodle is left with no sprite rather
// than a stale one.
void TDoodle::AcquireSprite() {
    ReleaseSprite();
    if (Prototype) Sprite = AcquireFrom(DoodleSprites(Scenario), Prototype->SpriteID, true);
}

void TDoodle::ReleaseSprite() { ReleaseTo(DoodleSprites(Scenario), Sprite); }

// Reads fields in the order SaveToStream writes them. The scenario's prototypes must be loaded
// already, since the record holds only the prototype's ID; the name and the sprite are then
// derived from the prototype.
void TDoodle::LoadFromStream(TStream& stream) {
    TMapObject::LoadFromStream(stream);
    const int32_t prototypeId = stream.ReadI32();
    const TDoodlePrototype* prototype = Scenario ? Scenario->FindDoodlePrototype(prototypeId) : nullptr;
    if (!prototype) throw Data::EInvalidData("Prototype not found.");
    Prototype = prototype;
    ChanceCopy = stream.ReadI16();
    StampFlag = stream.ReadU8();
    Frame = stream.ReadI32();
    Tick = stream.ReadI32();
    Name = PrototypeName(*Prototype);
    AcquireSprite();
}

void TDoodle::SaveToStream(TStream& stream) const {
    TMapObject::SaveToStream(stream);
    stream.WriteI32(Prototype ? Prototype->ID : 0);
    stream.WriteI16(ChanceCopy);
    stream.WriteU8(StampFlag);
    stream.WriteI32(Frame);
    stream.WriteI32(Tick);
}

void TDoodle::Clear() {
    TMapObject::Clear();
    ReleaseSprite();
    Prototype = nullptr;
    ChanceCopy = 0;
    StampFlag = 1;
    Frame = 0;
    Tick = 0;
}

int32_t TDoodle::GetFrame() const {
    // Frames come from records: anything outside the animation shows frame 0.
    return Sprite && Frame >= 0 && Frame < AnimationLength(Sprite) ? Frame : 0;
}

// Restarts the doodle on a new prototype. Null drops the sprite but leaves the chance copy, layer
// and name as they were.
void TDoodle::SetPrototype(const TDoodlePrototype* prototype) {
    Prototype = prototype;
    StampFlag = 1;
    Frame = 0;
    Tick = 0;
    if (prototype) {
        ChanceCopy = prototype->Chance;
        Layer = prototype->Layer;
        Name = PrototypeName(*prototype);
    }
    AcquireSprite();
    // Looping doodles begin at a random frame, so that equal ones side by side do not move in
    // step: with 8 frames, a draw of 21 starts at frame 5. Mode 2 has to begin at frame 0, its
    // resting frame.
    if (prototype && prototype->AnimationMode == 1 && prototype->Period > 0 && Sprite) {
        const int32_t n = AnimationLength(Sprite);
        if (n > 0) Frame = CosmeticRandom() % n;
    }
}

// Adds the prototype's height and move cost changes to the runtime maps. The changes accumulate,
// so a second call on the same maps applies them again.
void TDoodle::StampOnMap() {
    if (!Scenario || !Prototype || !StampFlag) return;
    TScenario& s = *Scenario;
    auto stamp = [&](int32_t x, int32_t y) {
        const int32_t i = s.SquareIndex(x, y);
        // The sum is formed in 32 bits and clamped before narrowing: a move cost of 250 plus 10
        // stays at 255 instead of wrapping to 4.
        s.RuntimeHeights[size_t(i)] = int16_t(std::clamp<int32_t>(s.RuntimeHeights[size_t(i)] + Prototype->HeightChange,
                                                                   INT16_MIN, INT16_MAX));
        s.RuntimeMoveCosts[size_t(i)] =
            uint8_t(std::clamp<int32_t>(s.RuntimeMoveCosts[size_t(i)] + Prototype->MoveCostChange, 0, 255));
    };
    if (Prototype->StampMode == 1) {
        // Mode 1 changes the doodle's own square only; the check keeps an outside position from
        // indexing the maps.
        if (IsOnMap()) stamp(SquareX(), SquareY());
    } else if (Prototype->StampMode == 2) {
        // Mode 2 covers the squares under the sprite, with each edge drawn in by 20 pixels. A
        // rectangle from 100 to 260 reaches from square 120 / kSquareSize through 240 /
        // kSquareSize; x1 and y1 are exclusive and limited to the map.
        const RECT r = GetSpriteRect();
        const int32_t x0 = std::max(0, (r.left + 20) / kSquareSize);
        const int32_t x1 = std::min<int32_t>(s.Width, (r.right - 20) / kSquareSize + 1);
        const int32_t y0 = std::max(0, (r.top + 20) / kSquareSize);
        const int32_t y1 = std::min<int32_t>(s.Height, (r.bottom - 20) / kSquareSize + 1);
        for (int32_t y = y0; y < y1; ++y)
            for (int32_t x = x0; x < x1; ++x) stamp(x, y);
    }
}

void TDoodle::Update() {
    Tick = Next(Tick);
    Animate();
    UpdateSound();
}

// Steps the frame once every Period ticks. Mode 1 loops without end; mode 2 rests on frame 0, and
// once started runs through to frame 0 again.
void TDoodle::Animate() {
    if (!Prototype || Prototype->AnimationMode == 0 || !Sprite || Prototype->Period <= 0) return;
    const int32_t n = AnimationLength(Sprite);
    if (n <= 1 || Tick % Prototype->Period != 0) return;
    if (Prototype->AnimationMode == 1 || (Prototype->AnimationMode == 2 && Frame != 0)) {
        Frame = int32_t((int64_t(Frame) + 1) % n);
    } else if (Prototype->AnimationMode == 2) {
        // At rest, each period starts a run with a chance of one in Chance, so 4 means about every
        // fourth period; 0 starts one every time and also avoids a division by zero.
        const int32_t r = Prototype->Chance != 0 ? CosmeticRandom() % Prototype->Chance : 0;
        if (r == 0) Frame = 1 % n;
    }
}

// Keeps one looping track per doodle and sets its volume by distance from the listening point on
// each update.
void TDoodle::UpdateSound() {
    DSFrame::TDSFramework* sound = DSFrame::DSFramework;
    if (!sound || !Data2::GlobalData || GameSettings.SFXVolume <= 0 || !Scenario || Scenario->FightInProgress ||
        Scenario->CityScreenOpen || !Prototype || Prototype->SoundID == 0 || !Sprite)
        return;
    const TScenario& s = *Scenario;
    // The listening point is the middle of the map part of the view (the
    // panel takes its right 230 pixels); the source the sprite's middle.
    const int64_t listenX = int64_t(s.ViewOriginX) + (int64_t(s.ViewWidth) - 230) / 2;
    const int64_t listenY = int64_t(s.ViewOriginY) + int64_t(s.ViewHeight) / 2;
    const int64_t sourceX = int64_t(X) - Sprite->HotSpotX() + Sprite->Width() / 2;
    const int64_t sourceY = int64_t(Y) - Sprite->HotSpotY() + Sprite->Height() / 2;
    const int64_t dx = sourceX - listenX, dy = sourceY - listenY;
    const int64_t d = int64_t(std::sqrt(double(dx) * double(dx) + double(dy) * double(dy)));
    // The prototype's volume is scaled by the effects setting in percent. Up to 150 pixels away it
    // stays whole, then loses 1 for every 5 pixels: volume 80 at setting 50 gives 40, which is 20
    // at 250 pixels and 0 from 350 on.
    int64_t v = int64_t(Prototype->SoundVolume) * GameSettings.SFXVolume / 100;
    if (d > 150) {
        const int64_t e = (d - 150) / 5;
        v = v - e >= 100 ? 100 : e < v ? v - e : 0;
    }
    const int32_t volume = int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
    // A negative handle means no track. A sound the bank lacks leaves it negative, so the lookup
    // is repeated on the next update.
    if (SoundTrack < 0) {
        if (TAudioStream* stream = Data2::GlobalData->EffectBank.Find(Prototype->SoundID))
            SoundTrack = sound->PlayStream(stream, DSFrame::stfLoop | DSFrame::stfFadeIn, volume, false, false);
    } else if (sound->IsTrackPlaying(SoundTrack)) {
        sound->SetTrackVolume(SoundTrack, volume);
    }
}

void TDoodle::StopSound() {
    if (SoundTrack < 0) return;
    if (DSFrame::DSFramework && DSFrame::DSFramework->IsTrackPlaying(SoundTrack))
        DSFrame::DSFramework->FadeOutTrack(SoundTrack);
    // The handle is forgotten even if the track had already ended, so that a later UpdateSound can
    // start a new one.
    SoundTrack = -1;
}

// ---- TDrawing --------------------------------------------------------------

TDrawing::TDrawing(TScenario* scenario, int16_t kind) : TMapObject(scenario) { Kind = kind; }

// Stores the pointer as given, neither acquiring it nor releasing the one held before; the caller
// settles ownership.
void TDrawing::Init(Gfx::TSprite* sprite, int32_t frame, int16_t layer, int16_t x, int16_t y) {
    Sprite = sprite;
    Frame = frame;
    Layer = layer;
    X = x;
    Y = y;
}

// Acquires from the unit list, which matches TCorpse::ReleaseSprite. Animations release to the
// doodle list and therefore have an Init of their own.
void TDrawing::InitWithGlobalSprite(int32_t spriteId, int32_t frame, int16_t layer, int16_t x, int16_t y) {
    Init(AcquireFrom(UnitSpriteList(), spriteId, false), frame, layer, x, y);
}

// ---- TCorpse ---------------------------------------------------------------

TCorpse::TCorpse(TScenario* scenario, int16_t kind) : TDrawing(scenario, kind) {}

TCorpse::~TCorpse() { ReleaseSprite(); }

void TCorpse::ReleaseSprite() { ReleaseTo(UnitSpriteList(), Sprite); }

void TCorpse::LoadFromStream(TStream& stream) {
    TMapObject::LoadFromStream(stream);
    SeenFlag = stream.ReadU8();
    Frame = stream.ReadI32();
    Sprite = AcquireFrom(UnitSpriteList(), stream.ReadI32(), false);
}

void TCorpse::SaveToStream(TStream& stream) const {
    TMapObject::SaveToStream(stream);
    stream.WriteU8(SeenFlag);
    stream.WriteI32(Frame);
    stream.WriteI32(SpriteId(Sprite));
}

void TCorpse::Clear() {
    TMapObject::Clear();
    SeenFlag = 0;
    Frame = 0;
    ReleaseSprite();
}

// ---- TNaturalCorpse --------------------------------------------------------

TNaturalCorpse::TNaturalCorpse(TScenario* scenario) : TCorpse(scenario, mokNaturalCorpse) {}

// The lifetime follows the whole corpse record, so both directions must call the base first.
void TNaturalCorpse::LoadFromStream(TStream& stream) {
    TCorpse::LoadFromStream(stream);
    Lifetime = stream.ReadI32();
}

void TNaturalCorpse::SaveToStream(TStream& stream) const {
    TCorpse::SaveToStream(stream);
    stream.WriteI32(Lifetime);
}

void TNaturalCorpse::Clear() {
    TCorpse::Clear();
    Lifetime = 0;
}

void TNaturalCorpse::Init(int32_t spriteId, int32_t frame, int32_t lifetime, int16_t layer, int16_t x, int16_t y) {
    InitWithGlobalSprite(spriteId, frame, layer, x, y);
    Lifetime = lifetime;
}

// ---- TAnimation ------------------------------------------------------------

TAnimation::TAnimation(TScenario* scenario) : TDrawing(scenario, mokAnimation) {}

TAnimation::~TAnimation() { ReleaseSprite(); }

// Clears the old sprite before the lookup, so an unknown ID raises with no sprite held.
void TAnimation::AcquireSprite(int32_t spriteId) {
    ReleaseSprite();
    Sprite = AcquireFrom(DoodleSprites(Scenario), spriteId, true);
}

void TAnimation::ReleaseSprite() { ReleaseTo(DoodleSprites(Scenario), Sprite); }

void TAnimation::LoadFromStream(TStream& stream) {
    TMapObject::LoadFromStream(stream);
    SeenFlag = stream.ReadU8();
    Frame = stream.ReadI32();
    Tick = stream.ReadI32();
    FrameDelay = stream.ReadI32();
    StartDelay = stream.ReadI32();
    AcquireSprite(stream.ReadI32());
}

void TAnimation::SaveToStream(TStream& stream) const {
    TMapObject::SaveToStream(stream);
    stream.WriteU8(SeenFlag);
    stream.WriteI32(Frame);
    stream.WriteI32(Tick);
    stream.WriteI32(FrameDelay);
    stream.WriteI32(StartDelay);
    stream.WriteI32(SpriteId(Sprite));
}

void TAnimation::Clear() {
    TMapObject::Clear();
    Tick = 0;
    // A delay of 1 advances the frame on every update.
    FrameDelay = 1;
    StartDelay = 0;
    ReleaseSprite();
}

// Hides the animation until its start delay has run out, although the sprite is already held.
Gfx::TSprite* TAnimation::GetSprite() const { return Tick < StartDelay ? nullptr : Sprite; }

void TAnimation::Init(int32_t spriteId, int16_t x, int16_t y, int16_t layer, int32_t frameDelay, int32_t startDelay) {
    AcquireSprite(spriteId);
    X = x;
    Y = y;
    Layer = layer;
    FrameDelay = frameDelay;
    StartDelay = startDelay;
    Tick = 0;
}

void TAnimation::Update() {
    // Without a sprite there is nothing to play: finished at once, so that
    // nothing waits for it.
    if (!Sprite) {
        Finished = 1;
        return;
    }
    Tick = Next(Tick);
    if (Tick < StartDelay) return;
    // Counts from the end of the start delay: with start delay 5 and frame delay 3, the frame
    // advances at ticks 5, 8 and 11. A frame delay of 0 or less advances on every update.
    if (FrameDelay > 0 && (int64_t(Tick) - StartDelay) % FrameDelay != 0) return;
    // A frame from a record may lie outside the animation: one below 0 counts
    // as 0, and any frame from n on finishes.
    const int32_t n = AnimationLength(Sprite);
    Frame = Frame < 0 ? 1 : Frame >= n ? n : Frame + 1;
    // Set on the last step too, where the sprite disappears and its place has to be drawn anew.
    RedrawFlag = 1;
    // Reaching n means the last frame, n - 1, has had its time. The sprite is given back here
    // without waiting for the destructor, and later updates take the branch without a sprite.
    if (Frame >= n) {
        ReleaseSprite();
        Finished = 1;
    }
}

}  // namespace GameData
