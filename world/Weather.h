// Weather particles: rain drops, snow flakes and sand seeds living in a 256 x
// 256 pixel space that wraps around. The scenario keeps a fixed pool of each
// kind, starts and steps them every update and draws the living ones into its
// weather surface, which it lays over the map view like tiles (world/
// Scenario.h). Every random value comes from the cosmetic generator: the
// weather is presentation only and may differ between the machines of a
// network game. Main thread only.
#pragma once

#include <algorithm>
#include <cstdint>

#include "engine/Data/Containers.h"
#include "engine/Data/DataObject.h"
#include "platform/display/DirectDraw.h"

namespace GameData {

// The scenario's weather setting.
enum TWeatherKind : int32_t {
    wkNone = 0,
    wkRain = 1,
    wkSnow = 2,
    wkSand = 3,
    wkPicture = 4,  // the game-wide overlay picture over the view
};

inline constexpr int32_t kRainPoolSize = 300;
inline constexpr int32_t kSnowPoolSize = 500;
inline constexpr int32_t kSandPoolSize = 800;
inline constexpr int32_t kWeatherSpace = 256;  // pixels each side of the wrap-around space
inline constexpr int32_t kWeatherPicture = 1102;  // game-wide sprite of weather 4

// The weather surface's tiles over a surface of width x height pixels for
// the view at (viewX, viewY), moving with the map (the remainders keep the
// sign of the view position): f(target, source) for each tile, with its
// target cut to the surface and the matching part of the weather surface.
template <class F>
void ForEachWeatherTile(int32_t width, int32_t height, int32_t viewX, int32_t viewY, F f) {
    for (int32_t i = 0; i <= (height + 255) / 256; ++i)
        for (int32_t j = 0; j <= (width + 255) / 256; ++j) {
            const int32_t left = j * kWeatherSpace - viewX % kWeatherSpace;
            const int32_t top = i * kWeatherSpace - viewY % kWeatherSpace;
            RECT target{std::max(left, 0), std::max(top, 0), std::min(left + kWeatherSpace, width),
                        std::min(top + kWeatherSpace, height)};
            if (target.left >= target.right || target.top >= target.bottom) continue;
            f(target, RECT{target.left - left, target.top - top, target.right - left, target.bottom - top});
        }
}

// The fields every particle has. Height counts down to the end height; in
// a lying or splash state it is the state's counter. Particles have no ID:
// their records leave it out.
class TParticle : public Data::TDataObject {
public:
    int16_t X = 0, Y = 0;  // ground point
    int16_t Height = 0;
    int16_t EndHeight = 0;
    int16_t Speed = 0;  // height lost per update
    int16_t State = 0;
    int16_t DrawX = 0, DrawY = 0;  // where a falling particle is drawn
    uint32_t Colour = 0;  // a pixel of the display's 16-bit layout (low word)

protected:
    void AssignParticle(const TParticle& source);
};

// States 0 falling, 1 splashing (15 updates), 2 inactive.
class TRainDrop : public TParticle {
public:
    TRainDrop() { Clear(); }
    bool IsActive() const { return State != 2; }
    void Start();
    void Step();
    // Into a locked 256 x 256 (or larger) 16-bit surface, shifted by the
    // offsets; coordinates wrap around to 0..255.
    void Draw(const TDDSurfaceDesc& locked, int32_t offsetX, int32_t offsetY) const;
    void Clear() override;
    void Assign(const Data::TDataObject& source) override;
    // 20 bytes: x, y, height, speed, end height, state, draw x, draw y,
    // colour.
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) const override;
};

// States 0 falling, 1 lying and fading (100 updates), 2 inactive.
class TSnowFlake : public TParticle {
public:
    TSnowFlake() { Clear(); }
    bool IsActive() const { return State != 2; }
    void Start();
    void Step();
    void Draw(const TDDSurfaceDesc& locked, int32_t offsetX, int32_t offsetY) const;
    void Clear() override;
    void Assign(const Data::TDataObject& source) override;
    // 22 bytes: x, y, height, speed, end height, state, phase, draw x,
    // draw y, colour.
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) const override;

    int16_t Phase = 0;  // 0-99, shifts the sway
};

// States 0 flying, 1 inactive.
class TSandSeed : public TParticle {
public:
    TSandSeed() { Clear(); }
    bool IsActive() const { return State == 0; }
    void Start();
    void Step();
    void Draw(const TDDSurfaceDesc& locked, int32_t offsetX, int32_t offsetY) const;
    void Clear() override;
    void Assign(const Data::TDataObject& source) override;
    // 22 bytes, laid out as a snow flake's.
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) const override;

    int16_t Phase = 0;
};

// A pool of particles made once, all inactive, and recycled. Its record is
// a data list's (ID, "list", count, the particles); reading overwrites the
// particles in place, at most the pool's size ("Invalid data." for more),
// and makes the rest inactive, so the pool never changes size. Clear makes
// every particle inactive.
template <class T>
class TParticlePool : public Data::TDataList<T> {
public:
    explicit TParticlePool(int32_t size) : Data::TDataList<T>(false) {
        this->List.SetCapacity(size);
        for (int32_t i = 0; i < size; ++i) this->Add(new T);
    }
    void Clear() override {
        for (int32_t i = 0; i < this->Count(); ++i) (*this)[i]->Clear();
    }
    void LoadFromStream(TStream& stream) override {
        Clear();
        try {
            this->ID = stream.ReadU32();
            Data::ReadListTag(stream);
            const int32_t count = stream.ReadI32();
            Data::CheckData(count >= 0 && count <= this->Count());
            for (int32_t i = 0; i < count; ++i) (*this)[i]->LoadFromStream(stream);
        } catch (...) {
            Clear();
            throw;
        }
    }
};

}  // namespace GameData
