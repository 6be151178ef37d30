/*
 * Plans, steps and draws the animation of one spell and marks the frame at which its effect
 * applies. Prepare runs SetSpell and then Start on a worker; that order matters because Start
 * derives the phase lengths, LastFrame and ImpactFrame from the sprites. Step advances
 * CurrentFrame through the plan, plays the phase sounds, reports the impact by its return value
 * and rebuilds the draw list of a map spell. The items of a fight spell are computed when Draw
 * asks for them. The branches by spell ID in Start and in the drawing code describe the same
 * phases and have to agree.
 */
#include "rules/Spell.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/AThread/AThread.h"
#include "engine/Data2/Data2.h"
#include "engine/Gfx/Residency.h"
#include "engine/Gfx/Sprite.h"
#include "world/Player.h"
#include "world/Scenario.h"
#include "world/Sounds.h"

namespace GameData {
namespace {

constexpr float kPi = 3.14159265358979323846f;
constexpr int32_t kSquare = 40;
// A length or frame sum never passes this, so a spell always reaches its end.
constexpr uint32_t kMaxFrame = std::numeric_limits<uint32_t>::max() - 1;
// Spell 33 covers no squares further off than the largest map is wide.
constexpr int32_t kMaxRevealRadius = 128;
// Missile k starts at frame 8k, so the last one, k = 19, starts at frame 152. Start adds 160
// frames for the whole volley, so a change of count or gap here needs a matching change there.
constexpr int32_t kMissileCount = 20;
constexpr int32_t kMissileGap = 8;
// Fight spells are drawn larger than map spells.
constexpr float kFightScale = 1.4f;

// The cap lies one below the largest uint32 because Step finishes a spell when CurrentFrame
// exceeds LastFrame, and a LastFrame of 4294967295 could not be exceeded.
uint32_t Saturate(uint64_t v) { return v > kMaxFrame ? kMaxFrame : static_cast<uint32_t>(v); }

int32_t Frames(const Gfx::TSprite* sprite) { return sprite ? std::max(0, sprite->GetAnimationLength()) : 0; }

// A frame delay of the record; a delay below 1 shows frame 0 throughout.
uint32_t Delay(int32_t delay) { return delay > 0 ? static_cast<uint32_t>(delay) : 0; }
uint32_t Over(uint64_t frame, uint32_t delay) { return delay ? Saturate(frame / delay) : 0; }

// The frames of a sprite shown at a delay each.
uint32_t SpriteLength(const Gfx::TSprite* sprite, int32_t delay) {
    return Saturate(uint64_t(Frames(sprite)) * Delay(delay));
}

// A float length truncated to frames: nothing for a negative, infinite or
// undefined quotient, at most the longest plan.
uint32_t FloatLength(float v) {
    // Written as a negation so that NaN ends here too. Positive infinity passes this test and is
    // caught by the next line, before a conversion to an integer that would be undefined.
    if (!(v > 0.0f)) return 0;
    if (v >= 4294967040.0f) return kMaxFrame;
    return Saturate(static_cast<uint64_t>(v));
}

// Rounds toward minus infinity, where plain division would fold pixels -39 to -1 into square 0.
// Pixel -1 gives (-1 - 39) / 40 = -1, pixel -41 gives -80 / 40 = -2, and pixel 39 gives 0.
int32_t FloorSquare(int64_t pixel) { return static_cast<int32_t>((pixel >= 0 ? pixel : pixel - (kSquare - 1)) / kSquare); }

int32_t Clamp32(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

bool IsOneOf(int32_t id, std::initializer_list<int32_t> ids) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

bool IsTravelling(int32_t id) {
    // The union of the two missile lists below. Start takes the timing from this list and the
    // drawing code uses the separate ones, so an ID added to one of them belongs here as well.
    return IsOneOf(id, {17, 40, 41, 42, 43, 52, 55, 60, 77, 78, 81, 104, 105, 106, 116, 119, 124});
}
bool IsMapMissile(int32_t id) { return IsOneOf(id, {17, 40, 41, 42, 43, 52, 55, 60}); }
bool IsFightMissile(int32_t id) { return IsOneOf(id, {77, 78, 81, 104, 105, 106, 116, 119, 124}); }
bool IsFiveBlock(int32_t id) { return IsOneOf(id, {7, 8, 18, 19, 45}); }

// The angle that turns a sprite drawn pointing up toward (dx, dy).
float Direction(int64_t dx, int64_t dy, float dist) {
    if (!(dist > 0.0f)) return kPi / 2;
    const float c = std::clamp(static_cast<float>(dx) / dist, -1.0f, 1.0f);
    const float a = std::acos(c);
    // acos covers the half circle with dy >= 0, and y grows downward, so the other half is
    // mirrored. A target to the right gives 0 + pi / 2, a quarter turn; one straight below gives
    // pi; one straight above gives 2 pi, which shows no turn.
    return (dy >= 0 ? a : 2 * kPi - a) + kPi / 2;
}

// A point moved along (dx, dy) by the part num / den (den above 0).
int32_t Along(int32_t from, int64_t d, int64_t num, int64_t den) { return Clamp32(from + d * num / den); }

}  // namespace

struct TSpell::TGeometry {
    int64_t dx = 0, dy = 0;
    float dist = 0;
    float theta = 0;      // toward the target
    float thetaBack = 0;  // toward the caster
    // The record's delays and the sprites' frames.
    uint32_t castDelay = 0, travelDelay = 0, impactDelay = 0;
    int32_t castFrames = 0, travelFrames = 0, impactFrames = 0;
};

TSpell::TSpell() = default;

TSpell::~TSpell() {
    // The worker writes to this object and acquires sprites for it, so it has to end before they
    // are released.
    preparation_.reset();  // waits for a preparation still running
    ReleaseSprites();
}

bool TSpell::IsFightSpell() const { return Record && Record->ID >= kFirstFightSpellId; }

// Clearing Started makes the spell count as unprepared until Start has planned it, even if an
// earlier spell was running in this object.
void TSpell::SetSpell(const TSpellPrototype* spell, int32_t soundVolume) {
    Record = spell;
    SoundVolume = soundVolume;
    Started = 0;
    AcquireSprites();
}

void TSpell::AcquireSprites() {
    if (CastSprite || TravelSprite || ImpactSprite) return;
    if (!Record || !Data2::GlobalData) return;
    Gfx::TSpriteList& list = Data2::GlobalData->SpriteListD;
    TCriticalSectionLock hold(Gfx::ResidencyLock());
    // ID 0 stands for no sprite. A sprite that cannot be acquired stays null and later counts as
    // zero frames. The lock is held across all three, so they are taken in one go.
    auto take = [&list](int32_t id) {
        Gfx::TSprite* sprite = id ? list.TryAcquire(id) : nullptr;
        if (sprite) sprite->MakeResident(false);
        return sprite;
    };
    CastSprite = take(Record->CastSpriteID);
    TravelSprite = take(Record->TravelSpriteID);
    ImpactSprite = take(Record->ImpactSpriteID);
}

void TSpell::ReleaseSprites() {
    if (Data2::GlobalData && (CastSprite || TravelSprite || ImpactSprite)) {
        TCriticalSectionLock hold(Gfx::ResidencyLock());
        for (Gfx::TSprite* sprite : {CastSprite, TravelSprite, ImpactSprite})
            if (sprite) Data2::GlobalData->SpriteListD.Release(sprite);
    }
    CastSprite = TravelSprite = ImpactSprite = nullptr;
    // Draw items carry raw sprite pointers, so both lists are emptied together with the sprites.
    drawList_.clear();
    fightItems_.clear();
}

TSpell::TGeometry TSpell::Geometry() const {
    TGeometry g;
    g.dx = int64_t(TargetPointX) - CasterX;
    g.dy = int64_t(TargetPointY) - CasterY;
    // Exact for every point of a map; points far beyond still give a length.
    g.dist = std::sqrt(static_cast<float>(double(g.dx) * double(g.dx) + double(g.dy) * double(g.dy)));
    g.theta = Direction(g.dx, g.dy, g.dist);
    g.thetaBack = Direction(-g.dx, -g.dy, g.dist);
    if (Record) {
        g.castDelay = Delay(Record->CastFrameDelay);
        g.travelDelay = Delay(Record->TravelFrameDelay);
        g.impactDelay = Delay(Record->ImpactFrameDelay);
    }
    g.castFrames = Frames(CastSprite);
    g.travelFrames = Frames(TravelSprite);
    g.impactFrames = Frames(ImpactSprite);
    return g;
}

// Needs the sprites of SetSpell: without them the phases based on an animation's length shrink to
// zero frames.
void TSpell::Start(int32_t casterX, int32_t casterY, int32_t targetX, int32_t targetY) {
    CasterX = casterX;
    CasterY = casterY;
    TargetPointX = targetX;
    TargetPointY = targetY;
    CurrentFrame = 0;
    ImpactNow = Finished = 0;
    CastLength = TravelLength = ImpactLength = 0;
    Started = 1;
    drawList_.clear();
    const int32_t id = Record ? Record->ID : 0;
    const int32_t impactDelay = Record ? Record->ImpactFrameDelay : 0;
    const int32_t castDelay = Record ? Record->CastFrameDelay : 0;
    const uint32_t impactSprite = SpriteLength(ImpactSprite, impactDelay);
    // Single precision as every machine computes it: the distance, the speed
    // in pixels per frame, then the frames of the way.
    const float dist = Geometry().dist;
    // TravelSpeed counts hundredths of a pixel per frame: 500 means 5 pixels, and a way of 400
    // pixels then takes 80 frames. A speed of zero or less gives no travel time, so the spell
    // arrives at once.
    const float speed = static_cast<float>(Record ? Record->TravelSpeed : 0) * 0.01f;
    auto travel = [speed](float way) { return speed > 0.0f ? FloatLength(way / speed) : 0u; };

    // Chooses where in the plan the effect applies. With 80 frames of travel and 30 of impact,
    // LastFrame is 110: kArrival acts at 80, kHalfImpact at 95 and kLast at 110. A spell that
    // enters no branch keeps kHalf; with 30 frames of impact alone it acts at 15.
    enum { kArrival, kLast, kLastPlus160, kHalfImpact, kFourFifths, kZero, kHalf } rule = kHalf;
    ImpactLength = impactSprite;
    if (IsTravelling(id)) {
        TravelLength = travel(dist);
        rule = kArrival;
    } else if (id == 98) {
        CastLength = SpriteLength(CastSprite, castDelay);
        TravelLength = travel(dist);
        // This phase does not follow the impact sprite: it is the 100 frames in which the travel
        // sprite shrinks away at the caster.
        ImpactLength = 100;
        rule = kLast;
    } else if (id == 29 || id == 93) {
        TravelLength = travel(dist);
        rule = kLast;
    } else if (id == 31 || id == 95) {
        TravelLength = travel(dist);
        rule = kLastPlus160;
    } else if (id == 82) {
        // Spell 82 comes down a fixed slope, 50 pixels across and 300 down, wherever the caster
        // stands: 50 * 50 + 300 * 300 = 92500. FightDrawItems draws the same slope.
        TravelLength = travel(std::sqrt(92500.0f));
        rule = kHalfImpact;
    } else if (id == 23) {
        CastLength = SpriteLength(CastSprite, castDelay);
        rule = kLast;
    } else if (id == 61) {
        rule = kLast;
    } else if (id == 21) {
        rule = kFourFifths;
    } else if (id == 33) {
        // Twice the animation, because BuildDrawInfo lets a square start up to one whole animation
        // late.
        ImpactLength = Saturate(2 * uint64_t(impactSprite));
        rule = kZero;
    }
    const uint64_t arrival = uint64_t(CastLength) + TravelLength;
    // In a volley the last missile is gone from frame 152 + travel + impact on, eight frames
    // before this end, so the effect at LastFrame follows the whole volley.
    LastFrame = Saturate(arrival + (rule == kLastPlus160 ? 160 : 0) + ImpactLength);
    uint32_t impact = 0;
    switch (rule) {
        case kArrival: impact = Saturate(arrival); break;
        case kLast:
        case kLastPlus160: impact = LastFrame; break;
        case kHalfImpact: impact = Saturate(arrival + ImpactLength / 2); break;
        // Multiplied before dividing, and in 64 bits so the product cannot overflow: a LastFrame
        // of 50 acts at 40.
        case kFourFifths: impact = static_cast<uint32_t>(uint64_t(LastFrame) * 4 / 5); break;
        case kZero: impact = 0; break;
        case kHalf: impact = LastFrame / 2; break;
    }
    // The plan's frames stay below 2^31 in any record a scenario can cast; a
    // larger one never equals a frame and the spell acts on no frame.
    ImpactFrame = impact > uint32_t(std::numeric_limits<int32_t>::max()) ? -1 : static_cast<int32_t>(impact);
}

void TSpell::PlaySound(TAudioStream* sound) { PlaySample(sound, SoundVolume); }

// Works on CurrentFrame first and counts it up afterwards, so the draw list built at the end
// already shows the next frame. With a LastFrame of 30, the calls at frames 0 to 30 count up and
// the call at 31 sets Finished. It may run only once IsPreparing is false, since the worker writes
// the same fields.
bool TSpell::Step() {
    // A map cast whose preparation failed on this machine (its sprites could
    // not be read here, say) plays nothing, but it reaches its impact at its
    // first frame and ends there, so the world changes as on every machine
    // whose preparation worked.
    if (preparation_ && !IsPreparing() && !IsPrepared()) {
        // Read before Finished is set, so the impact is reported on the first call and on no later
        // one.
        ImpactNow = !Finished;
        Finished = 1;
        drawList_.clear();
        return ImpactNow != 0;
    }
    if (!Finished && Record) {
        const uint64_t travelStart = CastLength, impactStart = uint64_t(CastLength) + TravelLength;
        // A phase of no frames starts together with the next one, so a spell without cast and
        // travel frames can start all three sounds at frame 0. Sight decides about the sounds
        // alone, not about the impact below.
        if (CurrentFrame == 0 && Record->CastSound && IsCasterVisible()) PlaySound(Record->CastSound);
        if (CurrentFrame == travelStart && Record->TravelSound && IsCasterVisible()) PlaySound(Record->TravelSound);
        if (CurrentFrame == impactStart && Record->ImpactSound && IsImpactVisible()) PlaySound(Record->ImpactSound);
    }
    ImpactNow = !Finished && int64_t(CurrentFrame) == ImpactFrame;
    if (CurrentFrame <= LastFrame || Finished) {
        if (CurrentFrame < std::numeric_limits<uint32_t>::max()) ++CurrentFrame;
    } else {
        Finished = 1;
    }
    BuildDrawInfo();
    return ImpactNow != 0;
}

// ---- preparation ----

void TSpell::Prepare(const TSpellPrototype& spell, int32_t soundVolume, int32_t casterX, int32_t casterY,
                     int32_t targetX, int32_t targetY) {
    preparation_.reset();
    startFailed_ = false;
    preparation_ = std::make_unique<TActionThread>();
    // The record is captured by address and kept in Record, so it must outlive both the worker and
    // this spell's use of it.
    preparation_->SetMethod([this, record = &spell, soundVolume, casterX, casterY, targetX, targetY] {
        SetSpell(record, soundVolume);
        Start(casterX, casterY, targetX, targetY);
    });
    try {
        preparation_->Start(THREAD_PRIORITY_NORMAL);
    } catch (const std::exception&) {
        // No worker: the preparation counts as failed (never started).
        startFailed_ = true;
    }
}

bool TSpell::IsPreparing() const { return preparation_ && preparation_->IsRunning(); }

bool TSpell::IsPrepared() const {
    if (!preparation_) return Started != 0;
    if (startFailed_) return false;
    // Started is read last, after the worker has stopped, since the worker is what sets it.
    return !preparation_->IsRunning() && preparation_->Success() && Started != 0;
}

void TSpell::Apply(TScenario& scenario, TGroup& caster, int32_t casterSlot) {
    if (Effect) Effect(scenario, caster, casterSlot);
}

// ---- visibility ----

bool TSpell::SeesPoint(int32_t x, int32_t y) const {
    const TPlayer* viewer = Scenario ? Scenario->ViewingPlayer : nullptr;
    return viewer && viewer->IsSquareVisible(FloorSquare(x), FloorSquare(y));
}

// Some square of the block of that radius around the target square.
bool TSpell::SeesBlock(int32_t radius) const {
    const TPlayer* viewer = Scenario ? Scenario->ViewingPlayer : nullptr;
    if (!viewer) return false;
    const int32_t tx = FloorSquare(TargetPointX), ty = FloorSquare(TargetPointY);
    for (int32_t dy = -radius; dy <= radius; ++dy)
        for (int32_t dx = -radius; dx <= radius; ++dx)
            if (viewer->IsSquareVisible(Clamp32(int64_t(tx) + dx), Clamp32(int64_t(ty) + dy))) return true;
    return false;
}

bool TSpell::IsCasterVisible() const {
    if (IsFightSpell()) return true;
    return SeesPoint(CasterX, CasterY);
}

bool TSpell::IsImpactVisible() const {
    if (IsFightSpell()) return true;
    const TPlayer* viewer = Scenario ? Scenario->ViewingPlayer : nullptr;
    if (!viewer) return false;
    const int32_t id = Record ? Record->ID : 0;
    if (IsFiveBlock(id)) return SeesBlock(2);
    if (id == 26) return SeesBlock(1);
    // Spell 21 shows its impact at both the caster and the target, so sight of either is enough.
    if (id == 21) return IsCasterVisible() || SeesPoint(TargetPointX, TargetPointY);
    if (id == 33) {
        // Scenario cannot be null here, as the viewer came from it. The side on turn and its
        // allies witness the spell wherever it lies.
        const TPlayer* onTurn = Scenario->GetPlayerOnTurn();
        if (onTurn && (viewer == onTurn || viewer->GetRelation(onTurn) == prAllied)) return true;
        // Within E10 + 0.5 squares: 4 (i² + j²) <= (2 E10 + 1)².
        const int32_t r = std::min<int32_t>(Record->E10, kMaxRevealRadius);
        const int64_t limit = (2 * int64_t(r) + 1) * (2 * int64_t(r) + 1);
        const int32_t tx = FloorSquare(TargetPointX), ty = FloorSquare(TargetPointY);
        for (int32_t i = -r; i <= r; ++i)
            for (int32_t j = -r; j <= r; ++j)
                if (4 * (int64_t(i) * i + int64_t(j) * j) <= limit &&
                    viewer->IsSquareVisible(Clamp32(int64_t(tx) + j), Clamp32(int64_t(ty) + i)))
                    return true;
        return false;
    }
    return SeesPoint(TargetPointX, TargetPointY);
}

// ---- the draw list of map spells ----

void TSpell::AddDrawInfo(int32_t kind, int32_t frame, int32_t x, int32_t y, int32_t x2, int32_t y2, float f1,
                         float f2, float f3, Gfx::TSprite* sprite) {
    // Items are filtered by sight when they are added, so the list fits one viewing player. The
    // item of a block spell is kept when some square of its block is seen, even if the centre is
    // not.
    const TPlayer* viewer = Scenario ? Scenario->ViewingPlayer : nullptr;
    if (!viewer) return;
    const int32_t id = Record ? Record->ID : 0;
    bool seen;
    if (IsFiveBlock(id)) {
        seen = SeesBlock(2);
    } else if (id == 26) {
        seen = SeesBlock(1);
    } else if (id == 33) {
        seen = viewer == Scenario->GetPlayerOnTurn() || SeesPoint(TargetPointX, TargetPointY);
    } else if (kind == sdkLine) {
        seen = SeesPoint(x, y) || SeesPoint(x2, y2);
    } else {
        seen = SeesPoint(x, y);
    }
    if (!seen) return;
    drawList_.push_back({kind, frame, x, y, x2, y2, f1, f2, f3, sprite});
}

void TSpell::BuildDrawInfo() {
    drawList_.clear();
    if (!Record || IsFightSpell()) return;
    const int32_t id = Record->ID;
    const uint32_t f = CurrentFrame;
    const TGeometry g = Geometry();
    const uint32_t castDelay = g.castDelay, travelDelay = g.travelDelay, impactDelay = g.impactDelay;
    const int32_t castFrames = g.castFrames, travelFrames = g.travelFrames, impactFrames = g.impactFrames;
    const uint32_t C = CastLength, T = TravelLength, I = ImpactLength;
    const int32_t tx = TargetPointX, ty = TargetPointY, cx = CasterX, cy = CasterY;
    // A plain item of a sprite's frame, drawn while the frame is one it has.
    auto plain = [this](Gfx::TSprite* sprite, int32_t frames, uint64_t frame, int32_t x, int32_t y) {
        if (frame < uint64_t(frames)) AddDrawInfo(sdkPlain, int32_t(frame), x, y, 0, 0, 0, 0, 0, sprite);
    };
    auto rotated = [this](Gfx::TSprite* sprite, int32_t frames, uint64_t frame, int32_t x, int32_t y, float sx,
                          float sy, float angle) {
        if (frame < uint64_t(frames)) AddDrawInfo(sdkRotated, int32_t(frame), x, y, 0, 0, sx, sy, angle, sprite);
    };
    const uint32_t impactFrame = Over(f, impactDelay);

    if (id == 23) {
        if (f < C) plain(CastSprite, castFrames, Over(f, castDelay), tx, ty);
        else plain(ImpactSprite, impactFrames, Over(f - C, impactDelay), tx, ty);
    } else if (id == 21) {
        plain(ImpactSprite, impactFrames, impactFrame, tx, ty);
        plain(ImpactSprite, impactFrames, impactFrame, cx, cy);
    } else if (id == 33) {
        // After two animation lengths no square has a frame left to show. The return for a sprite
        // without frames also keeps the remainder below from dividing by zero.
        if (impactFrames <= 0 || uint64_t(impactFrame) >= 2 * uint64_t(impactFrames)) return;
        const int32_t r = std::min<int32_t>(Record->E10, kMaxRevealRadius);
        const int64_t limit = (2 * int64_t(r) + 1) * (2 * int64_t(r) + 1);
        for (int32_t i = -r; i <= r; ++i)
            for (int32_t j = -r; j <= r; ++j) {
                // With r = 2 the limit is 25: the offset (1, 2) gives 4 * 5 = 20 and is drawn,
                // while (2, 2) gives 4 * 8 = 32 and is skipped.
                if (4 * (int64_t(i) * i + int64_t(j) * j) > limit) continue;
                // A fixed function of i and j, so a square keeps its delay from frame to frame
                // without a random draw. Negative offsets can bring the two remainders down to
                // -152 together; the 1000 keeps the sum positive and v a valid frame offset.
                const int32_t v = ((i * 1467) % 137 + (j * 3456) % 17 + 1000) % impactFrames;
                // v runs from 0 to impactFrames - 1 and brings the start of the square forward.
                // With 10 frames, v = 0 shows it while impactFrame is 10 to 19, and v = 7 while it
                // is 3 to 12.
                const int64_t k = int64_t(impactFrame) + v - impactFrames;
                if (k >= 0 && k < impactFrames)
                    plain(ImpactSprite, impactFrames, uint64_t(k), Clamp32(tx + 40 * int64_t(j)),
                          Clamp32(ty + 40 * int64_t(i)));
            }
    } else if (id == 8 || id == 18 || id == 19 || id == 45 || id == 7) {
        // The sprite is stretched to this many pixels both ways, whatever its own size: one 140
        // pixels wide gets a scale of 2 for 280. The test for a positive size guards the two
        // divisions.
        const float size = id == 7 ? 240.0f : 280.0f;
        if (ImpactSprite && ImpactSprite->Width() > 0 && ImpactSprite->Height() > 0)
            rotated(ImpactSprite, impactFrames, impactFrame, tx, ty, size / float(ImpactSprite->Width()),
                    size / float(ImpactSprite->Height()), 0);
    } else if (id == 26) {
        rotated(ImpactSprite, impactFrames, impactFrame, tx, ty, 2, 2, 0);
    } else if (id == 57) {
        if (impactFrame < uint32_t(std::max(0, impactFrames)))
            AddDrawInfo(sdkLine, int32_t(impactFrame), cx, Clamp32(int64_t(cy) - 20), tx, Clamp32(int64_t(ty) - 20),
                        0, 0, 3, ImpactSprite);
    } else if (IsMapMissile(id) || id == 29) {
        BuildMissile(g, 10, id != 29);
    } else if (id == 31) {
        BuildTwentyMissiles(g, 15, 1.0f, drawList_, false, 0, 0);
    } else if (id == 34) {
        if (f < C) {
            plain(CastSprite, castFrames, Over(f, castDelay), tx, Clamp32(int64_t(ty) - 10));
        } else if (travelFrames > 0) {
            const uint32_t frame = Over(f - C, travelDelay) % uint32_t(travelFrames);
            if (uint64_t(f) < uint64_t(C) + T) {
                const uint32_t w = f - C;
                rotated(TravelSprite, travelFrames, frame, Along(tx, -g.dx, w, T),
                        Clamp32(Along(ty, -g.dy, w, T) - int64_t(10)), 1, 1, g.thetaBack);
            } else if (I > 0) {
                const float scale = 1.0f - float(uint64_t(f) - C - T) / float(I);
                rotated(TravelSprite, travelFrames, frame, cx, Clamp32(int64_t(cy) - 10), scale, scale, g.thetaBack);
            }
        }
    } else {
        plain(ImpactSprite, impactFrames, impactFrame, tx, ty);
    }
}

// A missile of the map (raised by 10; spell 29's cast sprite grows and runs
// on past its frames) or of the fight.
void TSpell::BuildMissile(const TGeometry& g, int32_t raise, bool limitCast) {
    const uint32_t f = CurrentFrame, T = TravelLength;
    const int32_t castFrames = Frames(CastSprite), travelFrames = Frames(TravelSprite),
                  impactFrames = Frames(ImpactSprite);
    const int32_t tx = TargetPointX, ty = TargetPointY;
    if (f < T) {
        const float covered = g.dist * float(f) / float(T);
        const int32_t px = Along(CasterX, g.dx, f, T), py = Clamp32(Along(CasterY, g.dy, f, T) - int64_t(raise));
        if (covered < 80.0f) {
            if (castFrames <= 0) return;
            // The first 80 pixels show the cast sprite's frames in turn.
            int64_t frame = static_cast<int64_t>(covered / (80.0f / float(castFrames)));
            // With 8 cast frames each lasts 10 pixels, so 35 pixels covered show frame 3. Rounding
            // close to 80 pixels could yield frame 8, which this holds at 7.
            if (limitCast) frame = std::min<int64_t>(frame, castFrames - 1);
            // Without the limit the sprite grows from half size at the caster toward full size at
            // 80 pixels: 40 pixels give 0.25 + 0.5 = 0.75.
            const float scale = limitCast ? 1.0f : covered / 160.0f + 0.5f;
            if (frame < castFrames)
                AddDrawInfo(sdkRotated, int32_t(frame), px, py, 0, 0, scale, scale, g.theta, CastSprite);
        } else if (travelFrames > 0) {
            const uint32_t frame = Over(f, Delay(Record->TravelFrameDelay)) % uint32_t(travelFrames);
            AddDrawInfo(sdkRotated, int32_t(frame), px, py, 0, 0, 1, 1, g.theta, TravelSprite);
        }
        return;
    }
    const uint32_t frame = Over(f - T, Delay(Record->ImpactFrameDelay));
    if (frame < uint32_t(std::max(0, impactFrames)))
        AddDrawInfo(sdkPlain, int32_t(frame), tx, limitCast ? ty : Clamp32(int64_t(ty) - raise), 0, 0, 0, 0, 0,
                    ImpactSprite);
}

// Twenty missiles eight frames apart, each growing on its way; in a fight
// also scaled by the arena's factor.
void TSpell::BuildTwentyMissiles(const TGeometry& g, int32_t raise, float scaleFactor,
                                 std::vector<TSpellDrawInfo>& out, bool fight, int32_t ox, int32_t oy) {
    const uint32_t T = TravelLength, I = ImpactLength;
    const uint32_t castDelay = g.castDelay, travelDelay = g.travelDelay, impactDelay = g.impactDelay;
    const int32_t castFrames = g.castFrames, travelFrames = g.travelFrames, impactFrames = g.impactFrames;
    const uint64_t castTime = uint64_t(castFrames) * castDelay;
    // Fight items bypass the sight test of AddDrawInfo and take the arena's offset now; map items
    // get their offset later, in DrawItems.
    auto emit = [&](Gfx::TSprite* sprite, uint32_t frame, int64_t x, int64_t y, float scale) {
        if (fight)
            out.push_back({sdkRotated, int32_t(frame), Clamp32(x + ox), Clamp32(y + oy), 0, 0, scale, scale, g.theta,
                           sprite});
        else
            AddDrawInfo(sdkRotated, int32_t(frame), Clamp32(x), Clamp32(y), 0, 0, scale, scale, g.theta, sprite);
    };
    for (int32_t k = 0; k < kMissileCount; ++k) {
        // Each missile runs on its own clock: at frame 26 the missile k = 3 is at its frame 2,
        // while k = 4 is still negative and skipped.
        const int64_t w = int64_t(CurrentFrame) - int64_t(kMissileGap) * k;
        if (w < 0 || w >= int64_t(T) + I) continue;
        // On the way at w / T (at the target for a way of no frames).
        const int64_t num = T ? w : 1, den = T ? T : 1;
        const int64_t x = Along(CasterX, g.dx, num, den), y = int64_t(Along(CasterY, g.dy, num, den)) - raise;
        // Grows from 0.2 at the caster toward 1.0 at the target, before the factor: halfway it is
        // 0.4 + 0.2 = 0.6.
        const float scale = ((T ? float(w) * 0.8f / float(T) : 0.8f) + 0.2f) * scaleFactor;
        if (uint64_t(w) < castTime) {
            if (castFrames > 0) emit(CastSprite, Over(uint64_t(w), castDelay) % uint32_t(castFrames), x, y, scale);
        } else if (w < int64_t(T)) {
            if (travelFrames > 0)
                emit(TravelSprite, Over(uint64_t(w), travelDelay) % uint32_t(travelFrames), x, y, scale);
        } else if (impactFrames > 0) {
            emit(ImpactSprite, Over(uint64_t(w - T), impactDelay) % uint32_t(impactFrames), TargetPointX,
                 int64_t(TargetPointY) - raise, scaleFactor);
        }
    }
}

// ---- drawing ----

const std::vector<TSpellDrawInfo>& TSpell::FightDrawItems(int32_t ox, int32_t oy) {
    // The returned list is a member that the next call refills, so a caller may use it until then
    // or until ReleaseSprites.
    fightItems_.clear();
    if (!Record || !IsFightSpell() || !Started) return fightItems_;
    const int32_t id = Record->ID;
    const uint32_t f = CurrentFrame;
    const TGeometry g = Geometry();
    const uint32_t castDelay = g.castDelay, travelDelay = g.travelDelay, impactDelay = g.impactDelay;
    const int32_t castFrames = g.castFrames, travelFrames = g.travelFrames, impactFrames = g.impactFrames;
    const uint32_t C = CastLength, T = TravelLength, I = ImpactLength;
    const int32_t tx = TargetPointX, ty = TargetPointY, cx = CasterX, cy = CasterY;
    auto rotated = [&](Gfx::TSprite* sprite, int32_t frames, uint64_t frame, int64_t x, int64_t y, float angle,
                       float scale = kFightScale) {
        if (frame < uint64_t(std::max(0, frames)))
            fightItems_.push_back({sdkRotated, int32_t(frame), Clamp32(x + ox), Clamp32(y + oy), 0, 0, scale, scale,
                                   angle, sprite});
    };
    auto band = [&](uint64_t frame, int64_t x, int64_t y, int64_t x2, int64_t y2) {
        if (frame < uint64_t(std::max(0, impactFrames)))
            fightItems_.push_back({sdkLine, int32_t(frame), Clamp32(x + ox), Clamp32(y + oy), Clamp32(x2 + ox),
                                   Clamp32(y2 + oy), 0, 0, 3, ImpactSprite});
    };
    const uint32_t impactFrame = Over(f, impactDelay);

    if (IsFightMissile(id) || id == 93) {
        const bool limited = id != 93;
        if (f < T) {
            const float covered = g.dist * float(f) / float(T);
            const int64_t px = Along(cx, g.dx, f, T), py = int64_t(Along(cy, g.dy, f, T)) - 25;
            if (covered < 80.0f) {
                if (castFrames > 0) {
                    int64_t frame = static_cast<int64_t>(covered / (80.0f / float(castFrames)));
                    if (limited) frame = std::min<int64_t>(frame, castFrames - 1);
                    rotated(CastSprite, castFrames, uint64_t(frame), px, py, g.theta,
                            limited ? kFightScale : (covered / 160.0f + 0.5f) * kFightScale);
                }
            } else if (travelFrames > 0) {
                rotated(TravelSprite, travelFrames, Over(f, travelDelay) % uint32_t(travelFrames), px, py, g.theta);
            }
        } else {
            rotated(ImpactSprite, impactFrames, Over(f - T, impactDelay), tx, int64_t(ty) - 25,
                    id == 77 ? g.theta : 0.0f);
        }
    } else if (id == 95) {
        BuildTwentyMissiles(g, 30, kFightScale, fightItems_, true, ox, oy);
    } else if (id == 98) {
        if (f < C) {
            rotated(CastSprite, castFrames, Over(f, castDelay), tx, int64_t(ty) - 25, 0);
        } else if (travelFrames > 0) {
            const uint32_t frame = Over(f - C, travelDelay) % uint32_t(travelFrames);
            if (uint64_t(f) < uint64_t(C) + T) {
                const uint32_t w = f - C;
                // The sprite runs from the target back to the caster: w = 0 lies at the target and
                // w = T would be the caster, hence the negated deltas and thetaBack.
                rotated(TravelSprite, travelFrames, frame, Along(tx, -g.dx, w, T),
                        int64_t(Along(ty, -g.dy, w, T)) - 25, g.thetaBack);
            } else if (I > 0) {
                // Shrinks over the impact phase: after 50 of its 100 frames half of 1.4 is left,
                // 0.7.
                const float scale = (1.0f - float(uint64_t(f) - C - T) / float(I)) * kFightScale;
                rotated(TravelSprite, travelFrames, frame, cx, int64_t(cy) - 25, g.thetaBack, scale);
            }
        }
    } else if (id == 82) {
        // The turn for the line that leads from the target up to the starting point, 50 across and
        // 300 up: about 9.5 degrees past a full turn.
        const float angle = 2 * kPi - std::acos(50.0f / std::sqrt(92500.0f)) + kPi / 2;
        if (f < T) {
            // The frames left, T - f, set the offset from the end point: 50 across and 300 up at f
            // = 0, 25 and 150 halfway.
            if (travelFrames > 0)
                rotated(TravelSprite, travelFrames, Over(f, travelDelay) % uint32_t(travelFrames),
                        int64_t(tx) + int64_t(T - f) * 50 / T, int64_t(ty) - 25 - int64_t(T - f) * 300 / T, angle);
        } else {
            rotated(ImpactSprite, impactFrames, Over(f - T, impactDelay), tx, int64_t(ty) - 25, angle);
        }
    } else if (id == 121) {
        band(impactFrame, cx, int64_t(cy) - 30, tx, int64_t(ty) - 30);
    } else if (id == 83) {
        // The band runs on past the target by a third of the way: from a caster at x = 100 through
        // a target at 400 it ends at 500.
        band(impactFrame, cx, int64_t(cy) - 25, tx + (int64_t(tx) - cx) / 3, ty + (int64_t(ty) - cy) / 3 - 10);
    } else {
        rotated(ImpactSprite, impactFrames, impactFrame, tx, ty, 0);
    }
    return fightItems_;
}

void TSpell::DrawItems(IDirectDrawSurface7* surface, const std::vector<TSpellDrawInfo>& items, int32_t ox,
                       int32_t oy) const {
    for (const TSpellDrawInfo& item : items) {
        Gfx::TSprite* sprite = item.Sprite;
        if (!sprite) continue;
        const int64_t x = int64_t(item.X) + ox, y = int64_t(item.Y) + oy;
        // F1 to F3 change their meaning with the kind: a rotated item holds two scales and an
        // angle in them, while a line passes F3 on as an integer.
        switch (item.Kind) {
            case sdkPlain:
                sprite->Draw(surface, item.Frame, Clamp32(x - sprite->HotSpotX()), Clamp32(y - sprite->HotSpotY()));
                break;
            case sdkRotated:
                sprite->DrawRotated(surface, item.Frame, float(x), float(y), item.F3, item.F1, item.F2);
                break;
            case sdkLine:
                sprite->DrawAlongLine(item.Frame, float(x), float(y), float(int64_t(item.X2) + ox),
                                      float(int64_t(item.Y2) + oy), static_cast<int>(item.F3));
                break;
            default: break;
        }
    }
}

void TSpell::DrawMapSpell(IDirectDrawSurface7* surface, int32_t offsetX, int32_t offsetY) {
    DrawItems(surface, drawList_, offsetX, offsetY);
}

void TSpell::Draw(IDirectDrawSurface7* surface, int32_t offsetX, int32_t offsetY) {
    if (!Started || !Record) return;
    if (!IsFightSpell()) {
        DrawMapSpell(surface, offsetX, offsetY);
        return;
    }
    // FightDrawItems has already added the offsets to its items, so passing them again here would
    // shift the spell twice.
    DrawItems(surface, FightDrawItems(offsetX, offsetY), 0, 0);
}

}  // namespace GameData
