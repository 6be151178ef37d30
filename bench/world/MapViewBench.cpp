// Whole map-view frames of an 800 x 600 view as the map window paints them
// (a 128 x 128 square map with its background, about 300 objects in and
// around the view, fog on, full rain, the over-layer), each beside a plain
// copy of 960,000 bytes (an 800 x 600 frame of 16-bit pixels twice over)
// measured in the same loop; the counter "x_copy" is the frame's time as a
// multiple of the copy's. The frames: drawn from scratch, incrementally after
// a 10-pixel scroll with 20 objects of a group's size moving, and unchanged;
// each in full rain (rain:1) and without weather (rain:0), the latter through
// the fogged view kept between frames (kept:1) and with the fog blended anew
// on every frame (kept:0).
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "bench/Paired.h"
#include "engine/D3DFrame/D3DFrame.h"
#include "engine/Data2/Data2.h"
#include "tests/world/MapViewPaint.h"
#include "tools/kit/GameData.h"
#include "tools/kit/GfxWriter.h"
#include "tools/sampledata/Pictures.h"
#include "tools/sampledata/SpriteFile.h"
#include "world/Decorations.h"
#include "world/Fog.h"
#include "world/Player.h"
#include "world/Scenario.h"
#include "world/Sight.h"

namespace {

using namespace GameData;

std::unique_ptr<Gfx::TSprite> Sprite(int w, int h, uint32_t seed, bool key, uint8_t alpha) {
    kit::TArgbImage p(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t rgb = (seed * 2654435761u + uint32_t(x) * 40503u + uint32_t(y) * 9973u) & 0xF8FCF8;
            const bool hole = key && (x - w / 2) * (x - w / 2) + (y - h / 2) * (y - h / 2) > w * h / 4;
            p.At(x, y) = hole ? 0xFFFF00FF : (alpha ? uint32_t(alpha) << 24 : 0xFF000000u) | rgb;
        }
    kit::TGfxOptions o;
    o.UseKey = key;
    o.AlphaMode = alpha ? 0x80 : 0;
    if (alpha) o.BitDepth = 32;
    const std::vector<uint8_t> bytes = kit::EncodeGfx(p, o);
    auto sprite = std::make_unique<Gfx::TSprite>(Gfx::kSpriteConvert);
    TMemoryStream stream(bytes.data(), bytes.size());
    sprite->LoadFromStream(stream);
    sprite->SetHotSpot(w / 2, h - 1);
    sprite->CreateSurfaces();
    return sprite;
}

// The sample data's fog-edge tile for a mask, encoded as the game's data is
// (premultiplied alpha, so that the dark parts darken what lies under them).
std::unique_ptr<Gfx::TSprite> FogTile(int32_t mask, double darkness) {
    sampledata::TPicture picture;
    picture.Id = 1;
    picture.Alpha = true;
    picture.Frames.push_back(sampledata::FogEdgeTile(mask, darkness));
    const std::vector<uint8_t> bytes = sampledata::EncodeSprite(picture);
    auto sprite = std::make_unique<Gfx::TSprite>(Gfx::kSpriteConvert);
    TMemoryStream stream(bytes.data(), bytes.size());
    sprite->LoadFromStream(stream);
    sprite->CreateSurfaces();
    return sprite;
}

struct World {
    World() {
        kit::UseGameDisplay();
        fw = D3DFrame::D3DFramework;
        Data2::GlobalData = global.get();
        s.SetMapSize(128, 128);
        s.CreateSurfaces();
        view = fw->CreateOffscreenSurface(800, 600, DDSCAPS_3DDEVICE);

        // 32 x 32 background tiles over the map's 5120 x 5120 pixels.
        s.Background.Columns = s.Background.Rows = 32;
        for (uint32_t i = 0; i < 32 * 32; ++i) s.Background.Tiles.push_back(Sprite(160, 160, i, false, 0));

        // Fog: the game's edge tiles, dark towards the neighbours not seen
        // (wholly clear for a square whose neighbours are all seen); the side
        // sees a disk around the view's middle and has seen a ring around it.
        for (int32_t mask = 0; mask < 512; ++mask)
            for (int32_t kind = 0; kind < 2; ++kind) {
                fogTiles.push_back(FogTile(mask, kind ? 1.0 : 0.5));
                global->Sprites[(kind ? kFirstSeenEdgeTile : kFirstVisibleEdgeTile) + mask] = fogTiles.back().get();
            }
        s.Players.Add(new TPlayer(&s));
        s.ViewingPlayer = s.Players[0];
        for (int32_t y = 0; y < 128; ++y)
            for (int32_t x = 0; x < 128; ++x) {
                const int32_t d2 = (x - 60) * (x - 60) + (y - 57) * (y - 57);
                s.ViewingPlayer->Fog->SetState(x, y, d2 < 9 * 9 ? fsVisible : d2 < 14 * 14 ? fsSeen : fsUnknown);
            }

        // About 300 objects in and around the view at (2000, 2000): trees,
        // opaque stones, glowing alpha marks; 20 of them move.
        for (int i = 0; i < 4; ++i) sprites.push_back(Sprite(60, 80, 10 + uint32_t(i), true, 0));
        sprites.push_back(Sprite(24, 18, 20, false, 0));
        sprites.push_back(Sprite(30, 30, 21, false, 0xA0));
        sprites.push_back(Sprite(40, 40, 22, true, 0));  // a group's size
        std::mt19937 random(5);
        for (int i = 0; i < 300; ++i) {
            auto* d = new TDrawing(&s);
            const bool mover = i < 20;
            d->Init(sprites[mover ? 6 : size_t(random() % 6)].get(), 0, int16_t(mover ? 10 : 5 + random() % 8),
                    int16_t(1800 + random() % 1200), int16_t(1850 + random() % 900));
            s.AddMapObject(d);
            if (mover) movers.push_back(d);
        }

        s.SetWeather(wkRain);
        for (int i = 0; i < 1200; ++i) {
            ++s.UpdateCounter;
            s.StepWeatherRain();
        }
        rain = s.ActiveRain;
    }
    ~World() { Data2::GlobalData = nullptr; }
    void Paint(bool force) {
        fw->Device()->BeginScene();
        worldtest::PaintMapView(s, view.get(), fw->BackBuffer().get(), force, true);
        fw->Device()->EndScene();
    }

    D3DFrame::TD3DFramework* fw = nullptr;  // the game's display of the tools
    std::unique_ptr<Data2::TGlobalData> global = std::make_unique<Data2::TGlobalData>(Data2::TGlobalData::TEmpty{});
    TScenario s;
    DDSurfacePtr view;
    std::vector<std::unique_ptr<Gfx::TSprite>> fogTiles;
    std::vector<std::unique_ptr<Gfx::TSprite>> sprites;
    std::vector<TDrawing*> movers;
    int32_t rain = 0;  // the drops falling in full rain
};

// The world with the view back at its first place, drawn there.
World& TheWorld() {
    static World world;
    world.s.SetViewOrigin(2000, 2000);
    world.Paint(true);
    return world;
}

// The world in full rain or without weather, with or without the kept copy.
World& TheWorld(const benchmark::State& state) {
    World& w = TheWorld();
    w.s.ActiveRain = state.range(0) ? w.rain : 0;
    w.s.KeepFoggedView = state.range(1) != 0;
    w.Paint(true);
    return w;
}

void FromScratch(benchmark::State& state) {
    World& w = TheWorld(state);
    bench::RunBesideFrameCopy(state, [&w] { w.Paint(true); });
}

void Scrolled(benchmark::State& state) {
    World& w = TheWorld(state);
    int32_t frame = 0;
    bench::RunBesideFrameCopy(state, [&] {
        // Back and forth by 10 pixels; each mover steps 2 pixels along its way.
        const int32_t dx = frame++ / 20 % 2 ? -10 : 10;
        w.s.SetViewOrigin(w.s.ViewOriginX + dx, w.s.ViewOriginY);
        for (size_t i = 0; i < w.movers.size(); ++i) {
            TDrawing* d = w.movers[i];
            w.s.MoveMapObject(w.s.IndexOfMapObject(d), int16_t(d->X + (i % 2 ? dx / 5 : 0)),
                              int16_t(d->Y + (i % 2 ? 0 : dx / 5)));
        }
        w.Paint(false);
    });
}

void Unchanged(benchmark::State& state) {
    World& w = TheWorld(state);
    bench::RunBesideFrameCopy(state, [&w] { w.Paint(false); });
}

}  // namespace

void Cases(benchmark::internal::Benchmark* b) {
    b->ArgNames({"rain", "kept"})->Args({1, 1})->Args({0, 1})->Args({0, 0})->UseManualTime();
}

BENCHMARK(FromScratch)->Name("map view frame, drawn from scratch")->Apply(Cases);
BENCHMARK(Scrolled)->Name("map view frame, 10-pixel scroll, 20 moving")->Apply(Cases);
BENCHMARK(Unchanged)->Name("map view frame, unchanged")->Apply(Cases);
