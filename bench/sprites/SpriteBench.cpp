// Drawing 1,000 sprites of 40 x 40 pixels onto the 800 x 600 back buffer, per
// encoding, in software and resident, beside a plain copy of the same pixels.
// Items per second are sprites per second.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/D3DFrame/D3DFrame.h"
#include "engine/Gfx/GfxSetup.h"
#include "engine/Gfx/SpriteList.h"
#include "tools/kit/GfxWriter.h"

namespace {

constexpr int kSprites = 1000;

struct Display {
    Display() {
        fw = std::make_unique<D3DFrame::TD3DFramework>(reinterpret_cast<HWND>(intptr_t(1)), "Ostrakand",
                                                       D3DFrame::d3dfUseDirect3D, 800, 600, 16, nullptr);
        fw->InitFullScreen(-1, -1, -1);
        D3DFrame::D3DFramework = fw.get();
        Gfx::GfxInit();
    }
    ~Display() {
        D3DFrame::D3DFramework = nullptr;
    }
    std::unique_ptr<D3DFrame::TD3DFramework> fw;
};

// The display is built on the first call and then shared by the cases that ask for it, so its
// set-up falls outside their timed loops.
Display& TheDisplay() {
    static Display display;
    return display;
}

// A picture with runs, detail and a transparent border (keyed sprites).
kit::TArgbImage Picture() {
    kit::TArgbImage p(40, 40);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            const int dx = x - 20, dy = y - 20;
            // The disc has radius 19 around (20, 20): at x = 20 the pixel at y = 2 is inside (324
            // < 361) and the one at y = 1 is not (361), so a border is left on all sides.
            const bool inside = dx * dx + dy * dy < 19 * 19;
            // No channel carries into the next: the largest terms are 7 * 0x1F = 217 for red, 13 *
            // 0x0C = 156 for green and 13 * 0x10 + 18 = 226 for blue. At (20, 20) the sum gives
            // 0xFF7C4863.
            p.At(x, y) = inside ? 0xFF000000u | uint32_t((x / 5) * 0x1F0000 + (y / 3) * 0x000C10 + (x * y % 7) * 3) : 0;
        }
    return p;
}

std::unique_ptr<Gfx::TSprite> Make(int compression, uint8_t alphaMode) {
    kit::TGfxOptions o;
    o.Compression = compression;
    o.AlphaMode = alphaMode;
    // The key is used just when there is no alpha mode, so a record takes one of the two ways to
    // transparency.
    o.UseKey = alphaMode == 0;
    const std::vector<uint8_t> record = kit::EncodeGfx(Picture(), o);
    auto sprite = std::make_unique<Gfx::TSprite>();
    TMemoryStream stream(record.data(), record.size());
    sprite->LoadFromStream(stream);
    return sprite;
}

void DrawSprites(benchmark::State& state, int compression, uint8_t alphaMode, bool resident) {
    Display& d = TheDisplay();
    auto sprite = Make(compression, alphaMode);
    if (resident) sprite->MakeResident(false);
    IDirectDrawSurface7* back = d.fw->BackBuffer().get();
    for (auto _ : state) {
        d.fw->Device()->BeginScene();
        // The steps scatter the sprites yet keep each one whole on the screen: x is at most 759
        // and y at most 559, so the far edges stay within 800 and 600. Sprite 21 lands at (17,
        // 553).
        for (int i = 0; i < kSprites; ++i) sprite->Draw(back, 0, (i * 37) % 760, (i * 53) % 560);
        d.fw->Device()->EndScene();
    }
    state.SetItemsProcessed(state.iterations() * kSprites);
    sprite.reset();
}

void PlainCopy(benchmark::State& state) {
    Display& d = TheDisplay();
    std::vector<uint16_t> pixels(40 * 40, 0x1234);
    IDirectDrawSurface7* back = d.fw->BackBuffer().get();
    for (auto _ : state) {
        TDDSurfaceDesc desc;
        back->Lock(nullptr, desc, DDLOCK_WAIT);
        for (int i = 0; i < kSprites; ++i) {
            // The same positions as in DrawSprites, so both touch the same places. Rows are
            // stepped by the pitch the lock gave, which may exceed 1600 bytes; x counts two bytes
            // a pixel.
            uint8_t* dst = static_cast<uint8_t*>(desc.surface) + int64_t((i * 53) % 560) * desc.pitch + ((i * 37) % 760) * 2;
            for (int y = 0; y < 40; ++y) std::memcpy(dst + int64_t(y) * desc.pitch, &pixels[size_t(y) * 40], 80);
        }
        back->Unlock(nullptr);
        // Makes the compiler treat the copied pixels as read, so that the copies cannot be
        // dropped.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kSprites);
}

}  // namespace

BENCHMARK(PlainCopy)->Name("plain copy 40x40");
// The arguments are the compression, the alpha mode and whether the sprite is made resident before
// the timing.
BENCHMARK_CAPTURE(DrawSprites, raw_software, 0, 0, false);
BENCHMARK_CAPTURE(DrawSprites, byteruns_software, 1, 0, false);
BENCHMARK_CAPTURE(DrawSprites, wordruns_software, 2, 0, false);
BENCHMARK_CAPTURE(DrawSprites, lzrw_software, 3, 0, false);
BENCHMARK_CAPTURE(DrawSprites, alpha_raw_software, 0, 0x01, false);
BENCHMARK_CAPTURE(DrawSprites, alpha_lzrw_software, 3, 0x01, false);
BENCHMARK_CAPTURE(DrawSprites, raw_resident, 0, 0, true);
BENCHMARK_CAPTURE(DrawSprites, byteruns_resident, 1, 0, true);
BENCHMARK_CAPTURE(DrawSprites, wordruns_resident, 2, 0, true);
BENCHMARK_CAPTURE(DrawSprites, lzrw_resident, 3, 0, true);
BENCHMARK_CAPTURE(DrawSprites, alpha_raw_resident, 0, 0x01, true);
BENCHMARK_CAPTURE(DrawSprites, alpha_lzrw_resident, 3, 0x01, true);
