// Weather particles and the scenario's weather: counts, steps, drawing and
// sounds.
#include "world/Weather.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "engine/D3DFrame/D3DFrame.h"
#include "engine/DSFrame/DSFramework.h"
#include "engine/Data2/Data2.h"
#include "engine/Gfx/Colors.h"
#include "engine/Gfx/Geometry.h"
#include "engine/Gfx/Sprite.h"
#include "platform/display/KeptFrame.h"
#include "world/Cosmetic.h"
#include "world/GameSettings.h"
#include "world/GameWide.h"
#include "world/Scenario.h"
#include "world/Sounds.h"
#include "world/ViewUnderWeather.h"

namespace GameData {

namespace {

constexpr int32_t kThunderPeriod = 3000;  // ms of game time

// One pixel of the wrap-around space.
void Put(const TDDSurfaceDesc& locked, int32_t x, int32_t y, uint32_t colour) {
    // A colour is stored as its low 16 bits. Masking both coordinates with 255 wraps them into 256
    // x 256, also below zero: x = -1 lands in column 255, x = 260 in column 4. Nothing else bounds
    // the write, so the locked surface must be at least that large.
    const uint16_t pixel = uint16_t(colour);
    uint8_t* row = static_cast<uint8_t*>(locked.surface) + int64_t(y & 255) * locked.pitch;
    std::memcpy(row + 2 * (x & 255), &pixel, 2);
}

// The inactive state is also the highest valid one, so a stored state is checked against
// 0..inactive: 2 for rain and snow, 1 for sand.
int16_t ReadState(TStream& stream, int16_t inactive) {
    const int16_t state = stream.ReadI16();
    Data::CheckData(state >= 0 && state <= inactive);
    return state;
}

// The clamp keeps a level outside 0..255 from spilling into the neighbouring colour channels.
uint32_t Grey(int32_t level) {
    const uint32_t v = uint32_t(std::clamp(level, 0, 255));
    return Gfx::ColorToPixel(v << 16 | v << 8 | v);
}

// Does not clamp, so callers must keep each part within 0..255.
uint32_t Rgb(int32_t red, int32_t green, int32_t blue) {
    return Gfx::ColorToPixel(uint32_t(red) << 16 | uint32_t(green) << 8 | uint32_t(blue));
}

// The height left above the end height.
int32_t Above(const TParticle& p) { return int32_t(p.Height) - p.EndHeight; }

}  // namespace

// Copies the fields common to all three kinds. Phase is not among them, so snow and sand copy or
// reset it beside this call.
void TParticle::AssignParticle(const TParticle& source) {
    X = source.X;
    Y = source.Y;
    Height = source.Height;
    EndHeight = source.EndHeight;
    Speed = source.Speed;
    State = source.State;
    DrawX = source.DrawX;
    DrawY = source.DrawY;
    Colour = source.Colour;
}

// ---- rain ------------------------------------------------------------------

namespace {

// The drop falls slanting: 300 above its end it is drawn 30 pixels right of and 100 above (X, Y),
// and it reaches that point as the height runs out. Coordinates may leave 0..255 because Put wraps
// them.
void PlaceRainDrop(TRainDrop& d) {
    d.DrawX = int16_t(Above(d) / 10 + d.X);
    d.DrawY = int16_t(d.Y - Above(d) / 3);
}

}  // namespace

// Heights of 300 to 599 and speeds of 4 to 6 give falls of 50 to 150 steps. Subtracting b and then
// c from a makes green at most blue and red at most green.
void TRainDrop::Start() {
    const int32_t a = CosmeticRandom() % 64 + 160;
    const int32_t b = CosmeticRandom() % 20;
    const int32_t c = CosmeticRandom() % 50;
    Height = int16_t(CosmeticRandom() % 300 + 300);
    Speed = int16_t(CosmeticRandom() % 3 + 4);
    Y = int16_t(CosmeticRandom() % 256);
    X = int16_t(CosmeticRandom() % 256);
    Colour = Rgb(a - b - c, a - b, a);
    EndHeight = 0;
    State = 0;
    PlaceRainDrop(*this);
}

// State 0 falls, 1 splashes, 2 is finished until Start is called again. After landing, Height no
// longer means a height but counts the splash's steps from 0, and the 15th step ends it.
void TRainDrop::Step() {
    if (State == 0) {
        Height = int16_t(int32_t(Height) - Speed);
        PlaceRainDrop(*this);
        if (EndHeight >= Height) {
            State = 1;
            Height = 0;
        }
    } else if (State == 1) {
        Height = int16_t(int32_t(Height) + 1);
        if (Height > 14) State = 2;
    }
}

// A falling drop is a streak of six pixels upwards from its draw position, the upper three shifted
// one to the right to follow the slant. A splash ignores the draw position and scatters around (X,
// Y).
void TRainDrop::Draw(const TDDSurfaceDesc& locked, int32_t offsetX, int32_t offsetY) const {
    if (State == 0) {
        for (int32_t i = 0; i <= 5; ++i) Put(locked, DrawX + i / 3 + offsetX, DrawY - i + offsetY, Colour);
    } else if (State == 1) {
        // The spread grows with the splash's age: 0 for heights 0 to 5, 1 for 6 to 11, 2 for 12 to
        // 14. At 2 the pixels fall within X - 1 to X + 1.
        const int32_t s = Height / 6;
        for (int32_t i = 0; i < 3; ++i) {
            // A loaded height can be negative; with s = -1 the divisor s + 1 would be 0, so such a
            // splash uses 1 and gets no spread. The draws are made anew at each drawing, so the
            // same splash looks different each time.
            const int32_t rx = CosmeticRandom() % (s >= 0 ? s + 1 : 1);
            const int32_t ry = CosmeticRandom() % (s >= 0 ? s + 1 : 1);
            Put(locked, X + rx - s / 2 + offsetX, Y + ry - s / 2 + offsetY, Colour);
        }
    }
}

void TRainDrop::Clear() {
    AssignParticle(TParticle{});
    // Set after the copy, which overwrites State as well; the drop then waits for StepPool to
    // start it.
    State = 2;
}

void TRainDrop::Assign(const Data::TDataObject& source) {
    const auto* other = dynamic_cast<const TRainDrop*>(&source);
    // An object of another class is left to the base class to handle.
    if (!other) return TDataObject::Assign(source);
    AssignParticle(*other);
}

// The record is read into a temporary and assigned only when complete, so a read that throws
// leaves a cleared drop rather than a half-filled one.
void TRainDrop::LoadFromStream(TStream& stream) {
    Clear();
    TRainDrop d;
    d.X = stream.ReadI16();
    d.Y = stream.ReadI16();
    d.Height = stream.ReadI16();
    d.Speed = stream.ReadI16();
    d.EndHeight = stream.ReadI16();
    d.State = ReadState(stream, 2);
    d.DrawX = stream.ReadI16();
    d.DrawY = stream.ReadI16();
    d.Colour = stream.ReadU32();
    Assign(d);
}

// The order must match LoadFromStream: eight 16-bit values, then the colour, 20 bytes in all. The
// colour is stored as a finished pixel value, not as red, green and blue.
void TRainDrop::SaveToStream(TStream& stream) const {
    for (int16_t v : {X, Y, Height, Speed, EndHeight, State, DrawX, DrawY}) stream.WriteI16(v);
    stream.WriteU32(Colour);
}

// ---- snow ------------------------------------------------------------------

namespace {

// The flake sinks one pixel for three of height and sways up to 4 pixels about X. With 300 above
// the end, phase 0 and X = 100, sin(4.5) * 4 is about -3.9, so it is drawn at column 96.
void PlaceSnowFlake(TSnowFlake& f) {
    f.DrawX = int16_t(int32_t(std::sin((Above(f) + f.Phase) * 0.015) * 4 + f.X));
    f.DrawY = int16_t(f.Y - Above(f) / 3);
}

// A snow flake's or sand seed's record: the common fields with the phase
// before the draw position.
template <class T>
void ReadSwaying(T& p, TStream& stream, int16_t inactive) {
    p.X = stream.ReadI16();
    p.Y = stream.ReadI16();
    p.Height = stream.ReadI16();
    p.Speed = stream.ReadI16();
    p.EndHeight = stream.ReadI16();
    p.State = ReadState(stream, inactive);
    p.Phase = stream.ReadI16();
    p.DrawX = stream.ReadI16();
    p.DrawY = stream.ReadI16();
    p.Colour = stream.ReadU32();
}

// Must write in the order ReadSwaying reads: nine 16-bit values, then the colour, 22 bytes.
template <class T>
void WriteSwaying(const T& p, TStream& stream) {
    for (int16_t v : {p.X, p.Y, p.Height, p.Speed, p.EndHeight, p.State, p.Phase, p.DrawX, p.DrawY})
        stream.WriteI16(v);
    stream.WriteU32(p.Colour);
}

}  // namespace

void TSnowFlake::Start() {
    Height = int16_t(CosmeticRandom() % 300 + 300);
    Speed = int16_t(CosmeticRandom() % 3 + 1);
    // The phase shifts the sway, so that flakes at the same height do not all swing together.
    Phase = int16_t(CosmeticRandom() % 100);
    Y = int16_t(CosmeticRandom() % 256);
    X = int16_t(CosmeticRandom() % 256);
    EndHeight = 0;
    Colour = Gfx::DrawColorToPixel(0xFFFF);
    State = 0;
    PlaceSnowFlake(*this);
}

// State 0 falls, 1 lies on the ground and fades, 2 is finished. Height is first the height and
// then, once landed, the number of steps the flake has lain.
void TSnowFlake::Step() {
    if (State == 0) {
        Height = int16_t(int32_t(Height) - Speed);
        PlaceSnowFlake(*this);
        if (EndHeight >= Height) {
            State = 1;
            // At the ground the sway is usually not zero: phase 99 would still draw the flake 3
            // pixels right of X. Landing therefore fixes it at (X, Y), and state 1 does not place
            // it again.
            DrawX = X;
            DrawY = Y;
            Height = 0;
        }
    } else if (State == 1) {
        Height = int16_t(int32_t(Height) + 1);
        // The lying flake darkens from 254 by one level a step; the last level drawn is 156, as
        // the step that brings Height to 100 also ends it.
        Colour = Grey(255 - Height);
        if (Height >= 100) State = 2;
    }
}

void TSnowFlake::Draw(const TDDSurfaceDesc& locked, int32_t offsetX, int32_t offsetY) const {
    if (IsActive()) Put(locked, DrawX + offsetX, DrawY + offsetY, Colour);
}

void TSnowFlake::Clear() {
    AssignParticle(TParticle{});
    Phase = 0;
    State = 2;
}

void TSnowFlake::Assign(const Data::TDataObject& source) {
    const auto* other = dynamic_cast<const TSnowFlake*>(&source);
    if (!other) return TDataObject::Assign(source);
    AssignParticle(*other);
    Phase = other->Phase;
}

void TSnowFlake::LoadFromStream(TStream& stream) {
    Clear();
    TSnowFlake f;
    ReadSwaying(f, stream, 2);
    Assign(f);
}

void TSnowFlake::SaveToStream(TStream& stream) const { WriteSwaying(*this, stream); }

// ---- sand ------------------------------------------------------------------

namespace {

// A seed moves mostly sideways: each unit of height lost takes it 3 pixels left and 1 up, with
// sways of up to 50 and 4 pixels on top. At 300 above, phase 0 and X = 10, the column is 896,
// which Put wraps to 128.
void PlaceSandSeed(TSandSeed& s) {
    const int32_t above = Above(s);
    s.DrawX = int16_t(int32_t(std::sin((above + s.Phase) * 0.02) * 50 + (3 * above + s.X)));
    s.DrawY = int16_t(int32_t(std::sin((above + s.Phase) * 0.005) * 4 + (above + s.Y)));
}

}  // namespace

void TSandSeed::Start() {
    const int32_t k = CosmeticRandom() % 5 + 25;
    Height = int16_t(CosmeticRandom() % 300 + 300);
    Phase = int16_t(CosmeticRandom() % 100);
    Y = int16_t(CosmeticRandom() % 256);
    X = int16_t(CosmeticRandom() % 256);
    // Multiplying before dividing keeps the shades apart: k = 25 gives 186, 160, 126 and k = 29
    // gives 216, 185, 146.
    Colour = Rgb(k * 224 / 30, k * 192 / 30, k * 152 / 30);
    EndHeight = 0;
    // With one unit of height a step, a seed lasts as many steps as its starting height, 300 to
    // 599.
    Speed = 1;
    State = 0;
    PlaceSandSeed(*this);
}

// Sand has no state on the ground: landing goes straight to 1, which is its inactive state, so the
// seed can be started again at once.
void TSandSeed::Step() {
    if (State != 0) return;
    Height = int16_t(int32_t(Height) - Speed);
    PlaceSandSeed(*this);
    if (EndHeight >= Height) {
        State = 1;
        DrawX = X;
        DrawY = Y;
        Height = 0;
    }
}

void TSandSeed::Draw(const TDDSurfaceDesc& locked, int32_t offsetX, int32_t offsetY) const {
    if (IsActive()) Put(locked, DrawX + offsetX, DrawY + offsetY, Colour);
}

void TSandSeed::Clear() {
    AssignParticle(TParticle{});
    Phase = 0;
    // Inactive is 1 here, not 2 as for rain and snow, and the limit given to ReadSwaying must
    // agree with it.
    State = 1;
}

void TSandSeed::Assign(const Data::TDataObject& source) {
    const auto* other = dynamic_cast<const TSandSeed*>(&source);
    if (!other) return TDataObject::Assign(source);
    AssignParticle(*other);
    Phase = other->Phase;
}

void TSandSeed::LoadFromStream(TStream& stream) {
    Clear();
    TSandSeed s;
    ReadSwaying(s, stream, 1);
    Assign(s);
}

void TSandSeed::SaveToStream(TStream& stream) const { WriteSwaying(*this, stream); }

// ---- the scenario's weather ------------------------------------------------

namespace {

// Steps the active particles from the last to the first, then starts
// inactive ones from the front while fewer than wanted are active; the
// number active.
template <class T>
int32_t StepPool(TParticlePool<T>& pool, int32_t wanted) {
    // Particles beyond the wanted number are not stopped, merely not replaced. With 5 active, 3
    // wanted and one finishing, 4 remain and none starts; with 6 wanted, two start. The finished
    // one may be among them, since starting follows stepping. A wanted number of 0 or below starts
    // none.
    int32_t active = 0;
    for (int32_t i = pool.Count() - 1; i >= 0; --i) {
        T& p = *pool[i];
        if (!p.IsActive()) continue;
        p.Step();
        if (p.IsActive()) ++active;
    }
    for (int32_t i = 0; i < pool.Count() && active < wanted; ++i) {
        T& p = *pool[i];
        if (p.IsActive()) continue;
        p.Start();
        ++active;
    }
    return active;
}

template <class T>
void DrawPool(IDirectDrawSurface7* surface, const TParticlePool<T>& pool) {
    TDDSurfaceDesc locked;
    if (surface->Lock(nullptr, locked, DDLOCK_WAIT) != DD_OK) return;
    // Put relies on this size check, its wrapped coordinates reaching up to row and column 255.
    // The surface is unlocked whether or not it passes.
    if (locked.width >= uint32_t(kWeatherSpace) && locked.height >= uint32_t(kWeatherSpace))
        for (int32_t i = 0; i < pool.Count(); ++i) pool[i]->Draw(locked, 0, 0);
    surface->Unlock(nullptr);
}

// Both limits are allowed values.
int32_t ReadInRange(TStream& stream, int32_t least, int32_t most) {
    const int32_t v = stream.ReadI32();
    Data::CheckData(v >= least && v <= most);
    return v;
}

}  // namespace

void TScenario::SetWeather(int32_t kind) {
    // An unknown kind or the current one changes nothing, so setting the same weather again does
    // not interrupt its sound.
    if (kind < wkNone || kind > wkPicture || kind == Weather) return;
    Weather = kind;
    // UpdateWeatherSound starts no loop while one is playing, so the old one must stop before the
    // new weather can be heard. The particle counts stay as they are: the old weather thins out in
    // its step method while the new one builds up.
    StopAmbientLoop(true);
}

// Rain gains one wanted drop every fourth update and loses one every second, so 40 wanted drops
// take about 160 updates to build and 80 to drain. Once the weather is no longer rain, stepping
// goes on until no drop is active.
void TScenario::StepWeatherRain() {
    if (Weather != wkRain && ActiveRain == 0) return;
    if (Weather == wkRain) {
        if (UpdateCounter % 4 == 0 && WantedRain < kRainPoolSize) ++WantedRain;
    } else if (WantedRain > 0 && UpdateCounter % 2 == 0) {
        --WantedRain;
    }
    ActiveRain = StepPool(RainDrops, WantedRain);
}

// Works as for rain, but snow builds up as fast as it dies down, one flake every second update.
void TScenario::StepWeatherSnow() {
    if (Weather != wkSnow && ActiveSnow == 0) return;
    if (Weather == wkSnow) {
        if (UpdateCounter % 2 == 0 && WantedSnow < kSnowPoolSize) ++WantedSnow;
    } else if (WantedSnow > 0 && UpdateCounter % 2 == 0) {
        --WantedSnow;
    }
    ActiveSnow = StepPool(SnowFlakes, WantedSnow);
}

// Sand gains one wanted seed each update and loses two. An even count stops at 0, while an odd one
// goes from 1 to -1 and on down until no seed is active.
void TScenario::StepWeatherSand() {
    if (Weather != wkSand && ActiveSand == 0) return;
    if (Weather == wkSand) {
        if (WantedSand < kSandPoolSize) ++WantedSand;
    } else if (WantedSand != 0) {
        // A count that passes 0 goes on below it and must rise again
        // before sand shows.
        WantedSand = WantedSand > INT32_MIN + 2 ? WantedSand - 2 : INT32_MIN;
    }
    ActiveSand = StepPool(SandSeeds, WantedSand);
}

void TScenario::UpdateWeatherSound(int32_t elapsedTime) {
    const Data2::TGlobalData* data = Data2::GlobalData;
    // Nothing is started without the sound system or the data, with effects turned off, during a
    // fight or in a city screen.
    if (!DSFrame::DSFramework || !data || GameSettings.SFXVolume <= 0 || FightInProgress || CityScreenOpen) return;
    const int64_t effects = GameSettings.SFXVolume;
    const Data2::TWeatherSound& thunder = data->WeatherSounds[1];
    // The period must be hit exactly, so thunder depends on the elapsed time passing through
    // multiples of 3000. One hit in seven sounds, about every 21 seconds on average, and the
    // random number is drawn only when the other conditions hold.
    if (Weather == wkRain && thunder.SoundID != 0 && elapsedTime % kThunderPeriod == 0 &&
        CosmeticRandom() % 7 == 0) {
        // The volume varies between half and nearly the full scaled value: 80 at an effects volume
        // of 50 gives 40, so half is 20 and the result 20 to 39. The product is 64-bit, and the
        // limit of INT32_MAX / 2 keeps half + extra from overflowing.
        const int32_t half = int32_t(std::clamp<int64_t>(int64_t(thunder.Volume) * effects / 100 / 2, 0, INT32_MAX / 2));
        const int32_t extra = half > 0 ? CosmeticRandom() % half : 0;
        PlaySampleById(Data2::GlobalData->EffectBank, thunder.SoundID, half + extra);
    }
    // A playing loop is left alone, so its volume is worked out only when it starts.
    if (IsAmbientLoopPlaying()) return;
    const Data2::TWeatherSound* loop = Weather == wkRain   ? &data->WeatherSounds[0]
                                       : Weather == wkSnow ? &data->WeatherSounds[2]
                                       : Weather == wkSand ? &data->WeatherSounds[3]
                                                           : nullptr;
    if (!loop || loop->SoundID == 0) return;
    const int32_t volume = int32_t(std::clamp<int64_t>(int64_t(loop->Volume) * effects / 100, 0, INT32_MAX));
    PlayAmbientLoop(loop->SoundID, volume, true, true, true);
}

void TScenario::DrawRainParticles() {
    if (WeatherSurface && ActiveRain > 0) DrawPool(WeatherSurface.get(), RainDrops);
}

void TScenario::DrawSnowParticles() {
    if (WeatherSurface && ActiveSnow > 0) DrawPool(WeatherSurface.get(), SnowFlakes);
}

void TScenario::DrawSandParticles() {
    if (WeatherSurface && ActiveSand > 0) DrawPool(WeatherSurface.get(), SandSeeds);
}

namespace {

// The particles of a pool as drawn, folded into h.
template <class T>
void FoldPool(uint64_t& h, const TParticlePool<T>& pool, uint16_t phase(const T&)) {
    // Inactive particles are folded in too. Each 16-bit value goes through uint16_t first, as a
    // negative one would otherwise spread its sign bits over the fields packed above it.
    for (int32_t i = 0; i < pool.Count(); ++i) {
        const T& p = *pool[i];
        const auto u = [](int16_t v) { return uint64_t(uint16_t(v)); };
        const uint64_t words[3] = {u(p.X) | u(p.Y) << 16 | u(p.Height) << 32 | u(p.EndHeight) << 48,
                                   u(p.Speed) | u(p.State) << 16 | u(p.DrawX) << 32 | u(p.DrawY) << 48,
                                   uint64_t(p.Colour) | uint64_t(phase(p)) << 32};
        // Each word is mixed into the result so far, so the order of particles counts. The shift
        // brings high bits down, which the multiplication alone only carries upwards.
        for (uint64_t w : words) h = (h ^ w) * 0x100000001B3ull + (h >> 29);
    }
}

// Rain has no phase; a constant 0 lets FoldPool serve all three pools.
uint16_t NoPhase(const TRainDrop&) { return 0; }
uint16_t FlakePhase(const TSnowFlake& p) { return uint16_t(p.Phase); }
uint16_t SeedPhase(const TSandSeed& p) { return uint16_t(p.Phase); }

}  // namespace

// Returns whether the surface holds particles to lay over the view; on false callers must not lay
// it, as it may still show old ones.
bool TScenario::DrawWeatherSurface() {
    if (!WeatherSurface || (ActiveRain <= 0 && ActiveSnow <= 0 && ActiveSand <= 0)) return false;
    if (WeatherSurface->IsLost() != DD_OK) WeatherSurface->Restore();
    // Drawn again only when the particles drawn moved (or the surface's
    // pixels changed otherwise): splashes take new places with each drawing.
    uint64_t particles = 0xCBF29CE484222325ull;
    if (ActiveRain > 0) FoldPool(particles, RainDrops, NoPhase);
    if (ActiveSnow > 0) FoldPool(particles, SnowFlakes, FlakePhase);
    if (ActiveSand > 0) FoldPool(particles, SandSeeds, SeedPhase);
    // Adds which kinds are active, one bit each: rain and sand together give 5.
    particles = (particles ^ uint64_t(ActiveRain > 0) ^ uint64_t(ActiveSnow > 0) << 1 ^ uint64_t(ActiveSand > 0) << 2) *
                0x9E3779B97F4A7C15ull;
    if (weatherDrawn_ && particles == weatherParticles_ && WeatherSurface->PixelState() == weatherState_) return true;
    TDDBltFx fill;
    // The fill removes the particles' previous positions; without it they would leave trails.
    fill.fillColor = 0;
    WeatherSurface->Blt(nullptr, static_cast<IDirectDrawSurface7*>(nullptr), nullptr, DDBLT_COLORFILL | DDBLT_WAIT,
                        &fill);
    DrawRainParticles();
    DrawSnowParticles();
    DrawSandParticles();
    weatherDrawn_ = true;
    weatherParticles_ = particles;
    // Taken after the drawing, because the fill and the particles change the pixels themselves. An
    // earlier value would not match at the next call and would force a new drawing every time.
    weatherState_ = WeatherSurface->PixelState();
    return true;
}

void TScenario::DrawWeather(IDirectDrawSurface7* surface, int32_t viewX, const RECT& rect, int32_t viewY) {
    if (!WeatherSurface || !surface) return;
    // The picture goes down first, so particles left from earlier weather still show over it while
    // they die out.
    if (Weather == wkPicture)
        if (Gfx::TSprite* picture = GameWideSprite(kWeatherPicture)) picture->DrawStretched(surface, 0, rect, &rect, true);
    if (DrawWeatherSurface()) LayWeatherTiles(surface, viewX, viewY);
}

void TScenario::LayWeatherTiles(IDirectDrawSurface7* surface, int32_t viewX, int32_t viewY) {
    ForEachWeatherTile(int32_t(surface->Width()), int32_t(surface->Height()), viewX, viewY,
                       [&](RECT target, const RECT& source) {
                           surface->Blt(&target, WeatherSurface, &source, DDBLT_KEYSRC | DDBLT_WAIT, nullptr);
                       });
}

// Returns false with nothing drawn when the one-pass copy does not apply, and the caller must then
// copy the view and draw the weather separately. True means both are done or handed to the surface
// to be done later.
bool TScenario::CopyViewAndWeather(IDirectDrawSurface7* surface, IDirectDrawSurface7* view, const RECT& viewRect,
                                   const RECT& rect, int32_t viewX, int32_t viewY) {
    IDirectDrawSurface7* weather = WeatherSurface.get();
    // The picture weather is refused because its picture belongs between the view and the
    // particles. The surfaces must differ because the row code needs memory that does not overlap.
    if (!weather || !surface || !view || Weather == wkPicture || view == surface || weather == surface ||
        weather == view)
        return false;
    // The row code moves plain 16-bit pixels and compares them with a single key, so all three
    // surfaces must share one such format and the weather must have a source key.
    const TDDPixelFormat& format = surface->PixelFormat();
    TDDColorKey key;
    if (format.bitCount != 16 || (format.flags & DDPF_FOURCC) || !(view->PixelFormat() == format) ||
        !(weather->PixelFormat() == format) || weather->GetColorKey(DDCKEY_SRCBLT, key) != DD_OK ||
        weather->Width() < uint32_t(kWeatherSpace) || weather->Height() < uint32_t(kWeatherSpace))
        return false;
    // The sizes must be equal, as the row code cannot stretch, and both rectangles must lie inside
    // their surfaces, as it does not cut them. The 64-bit differences cannot overflow for extreme
    // coordinates.
    const int64_t width = int64_t(rect.right) - rect.left, height = int64_t(rect.bottom) - rect.top;
    if (width <= 0 || height <= 0 || width != int64_t(viewRect.right) - viewRect.left ||
        height != int64_t(viewRect.bottom) - viewRect.top || rect.left < 0 || rect.top < 0 ||
        rect.right > int64_t(surface->Width()) || rect.bottom > int64_t(surface->Height()) || viewRect.left < 0 ||
        viewRect.top < 0 || viewRect.right > int64_t(view->Width()) || viewRect.bottom > int64_t(view->Height()))
        return false;
    RECT to = rect, from = viewRect;
    // Called only after every refusal above. With no active particles a plain copy of the view is
    // the whole job.
    if (!DrawWeatherSurface()) {
        surface->Blt(&to, view, &from, DDBLT_WAIT, nullptr);
        return true;
    }
    const uint16_t weatherKey = uint16_t(key.low);
    const RECT whole{0, 0, int32_t(surface->Width()), int32_t(surface->Height())};
    // Drawn now, or when the frame of a surface that keeps its frames ends,
    // where it changed.
    const auto draw = [this, surface, view, weather, viewRect, rect, viewX, viewY, weatherKey](const RECT& clip) {
        TDDSurfaceDesc onto, under, over;
        // Each lock is tried only if the one before succeeded, and the unlocks below follow the
        // same flags in reverse. They must come before the fallback, since DirectDraw does not
        // blit a locked surface.
        const bool screenLocked = surface->Lock(nullptr, onto, DDLOCK_WAIT) == DD_OK;
        const bool viewLocked = screenLocked && view->Lock(nullptr, under, DDLOCK_WAIT | DDLOCK_READONLY) == DD_OK;
        const bool weatherLocked =
            viewLocked && weather->Lock(nullptr, over, DDLOCK_WAIT | DDLOCK_READONLY) == DD_OK;
        if (weatherLocked) {
            // Points at the first pixel of viewRect, two bytes a pixel: left 10 and top 2 with a
            // pitch of 2048 give offset 4116.
            auto* viewPixels = static_cast<uint8_t*>(under.surface) + int64_t(viewRect.top) * under.pitch +
                               2 * int64_t(viewRect.left);
            CopyViewUnderWeather(TPixelRows16{static_cast<uint8_t*>(onto.surface), onto.pitch}, surface->Width(),
                                 surface->Height(), rect, TPixelRows16{viewPixels, under.pitch},
                                 TPixelRows16{static_cast<uint8_t*>(over.surface), over.pitch}, viewX, viewY,
                                 weatherKey, PixelRowPath(), &clip);
            weather->Unlock(nullptr);
        }
        if (viewLocked) view->Unlock(nullptr);
        if (screenLocked) surface->Unlock(nullptr);
        if (!weatherLocked) {
            // As the two steps would have drawn it: the copy, then the tiles.
            RECT to = rect, from = viewRect;
            surface->Blt(&to, view, &from, DDBLT_WAIT, nullptr);
            LayWeatherTiles(surface, viewX, viewY);
        }
    };
    if (!surface->RecordsDrawing()) {
        draw(whole);
        return true;
    }
    // Holds the values, apart from the surfaces, that decide what draw produces. An input added to
    // draw belongs here too, or two different drawings would get the same key.
    const uint64_t drawing =
        TDrawKey(0x56574854).Add(viewRect).Add(rect).Add(viewX).Add(viewY).Add(uint32_t(weatherKey)).Value();
    // The function may run after this method has returned, which is why it captures the rectangles
    // and positions by value. The view's offset turns its coordinates into screen ones: left 16
    // shown at 48 gives 32. The SameRect test tells whether the view fills the whole surface.
    surface->DrawOrDefer(whole, drawing,
                         {TDrawSource(view, rect.left - viewRect.left, rect.top - viewRect.top), weather},
                         Gfx::SameRect(rect, whole), draw);
    return true;
}

// Counts and pools are cleared together, so that no active count refers to particles that are
// gone.
void TScenario::ClearWeather() {
    Weather = wkNone;
    WantedRain = WantedSnow = WantedSand = 0;
    ActiveRain = ActiveSnow = ActiveSand = 0;
    RainDrops.Clear();
    SnowFlakes.Clear();
    SandSeeds.Clear();
}

void TScenario::LoadWeatherFromStream(TStream& stream) {
    try {
        Weather = ReadInRange(stream, wkNone, wkPicture);
        // The wanted counts have no lower limit because the one for sand can be below zero; active
        // counts cannot.
        WantedRain = ReadInRange(stream, INT32_MIN, kRainPoolSize);
        WantedSnow = ReadInRange(stream, INT32_MIN, kSnowPoolSize);
        WantedSand = ReadInRange(stream, INT32_MIN, kSandPoolSize);
        ActiveRain = ReadInRange(stream, 0, kRainPoolSize);
        ActiveSnow = ReadInRange(stream, 0, kSnowPoolSize);
        ActiveSand = ReadInRange(stream, 0, kSandPoolSize);
        RainDrops.LoadFromStream(stream);
        SnowFlakes.LoadFromStream(stream);
        SandSeeds.LoadFromStream(stream);
    } catch (...) {
        // A failure halfway would leave counts that do not match the pools, so all weather is
        // cleared before the exception goes on to the caller.
        ClearWeather();
        throw;
    }
}

// Seven 32-bit values and then the three pools, in the order LoadWeatherFromStream reads them.
void TScenario::SaveWeatherToStream(TStream& stream) const {
    for (int32_t v : {Weather, WantedRain, WantedSnow, WantedSand, ActiveRain, ActiveSnow, ActiveSand})
        stream.WriteI32(v);
    RainDrops.SaveToStream(stream);
    SnowFlakes.SaveToStream(stream);
    SandSeeds.SaveToStream(stream);
}

}  // namespace GameData
