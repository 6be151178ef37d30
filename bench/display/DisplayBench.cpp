// The software display's heavy paths on an 800 x 600 frame: an alpha-blended
// textured quad over the whole screen, a full-screen keyed blit and one
// present, each beside a plain copy of 960,000 bytes (one 16-bit frame) in the
// same run. The counter "copies" gives each time as a multiple of that copy.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "bench/Paired.h"
#include "engine/D3DFrame/D3DFrame.h"
#include "platform/display/DisplayConfig.h"
#include "platform/display/Present.h"

namespace {

constexpr uint32_t kWidth = 800, kHeight = 600;
constexpr size_t kFrameBytes = kWidth * kHeight * 2;  // 960,000

// Seconds of one 960,000-byte copy: the best of several batches, as the
// copy's own benchmark would see it.
double CopySeconds() {
    static const double seconds = [] {
        std::vector<uint8_t> a(kFrameBytes, 1), b(kFrameBytes);
        for (int i = 0; i < 50; ++i) std::memcpy(b.data(), a.data(), kFrameBytes);  // warm up
        const int rounds = 200;
        double best = 1e9;
        for (int batch = 0; batch < 10; ++batch) {
            auto copies = [&] {
                for (int i = 0; i < rounds; ++i) {
                    std::memcpy(b.data(), a.data(), kFrameBytes);
                    benchmark::ClobberMemory();
                }
            };
            best = std::min(best, bench::Seconds(copies) / rounds);
        }
        return best;
    }();
    return seconds;
}

void BM_Copy960000(benchmark::State& state) {
    std::vector<uint8_t> a(kFrameBytes, 1), b(kFrameBytes);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), kFrameBytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFrameBytes));
}
BENCHMARK(BM_Copy960000);

// Times draw in every iteration; the counter "copies" is its median time as
// a multiple of one copy (median, so that moments when the machine is busy
// elsewhere count little).
template <class F>
void InCopies(benchmark::State& state, F&& draw) {
    const double copy = CopySeconds();
    std::vector<double> times;
    for (auto _ : state) {
        times.push_back(bench::Seconds(draw));
        state.SetIterationTime(times.back());
    }
    state.counters["copies"] = bench::Median(times) / copy;
}

struct TScene {
    std::unique_ptr<D3DFrame::TD3DFramework> fw;
    TScene() {
        ResetDisplayConfig();
        SetPresenter(std::make_shared<THeadlessPresenter>());
        fw = std::make_unique<D3DFrame::TD3DFramework>(reinterpret_cast<HWND>(intptr_t{1}), "bench", 0x03, 800, 600,
                                                      16, nullptr);
        fw->InitWindowed(-1, -1, RECT{0, 0, int32_t(kWidth), int32_t(kHeight)});
    }
};

std::vector<uint32_t> Noise(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint32_t> v(n);
    for (auto& x : v) x = rng();
    return v;
}

void Fill(IDirectDrawSurface7& s, const std::vector<uint32_t>& values) {
    TDDSurfaceDesc d;
    s.Lock(nullptr, d, DDLOCK_WAIT);
    const uint32_t bytes = d.pixelFormat.bitCount / 8;
    for (uint32_t y = 0; y < d.height; ++y)
        for (uint32_t x = 0; x < d.width; ++x)
            std::memcpy(static_cast<uint8_t*>(d.surface) + y * d.pitch + x * bytes, &values[y * d.width + x], bytes);
    s.Unlock(nullptr);
}

void BM_AlphaQuad800x600(benchmark::State& state) {
    TScene scene;
    const TDDPixelFormat argb = PixelFormatARGB8888();
    DDSurfacePtr texture = scene.fw->CreateTexture(kWidth, kHeight, 0, &argb);
    Fill(*texture, Noise(kWidth * kHeight, 3));
    IDirect3DDevice7& device = *scene.fw->Device();
    device.SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, 1);
    device.SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCALPHA);
    device.SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device.SetTextureStageState(0, D3DTSS_ADDRESS, D3DTADDRESS_CLAMP);
    scene.fw->SetTexture(texture, 0);
    auto vertex = [](float x, float y, float u, float v) {
        TD3DTLVertex t;
        t.sx = x;
        t.sy = y;
        t.color = t.specular = 0x00FFFFFF;
        t.tu = u;
        t.tv = v;
        return t;
    };
    const float u = (kWidth + 0.01f) / kWidth, v = (kHeight + 0.01f) / kHeight;
    const TD3DTLVertex quad[4] = {vertex(0, 0, 0, 0), vertex(kWidth, 0, u, 0), vertex(kWidth, kHeight, u, v),
                                  vertex(0, kHeight, 0, v)};
    InCopies(state, [&] {
        device.BeginScene();
        device.DrawPrimitive(D3DPT_TRIANGLEFAN, D3DFVF_TLVERTEX, quad, 4, 0);
        device.EndScene();
    });
}
BENCHMARK(BM_AlphaQuad800x600)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_KeyedBlit800x600(benchmark::State& state) {
    TScene scene;
    DDSurfacePtr sprite = scene.fw->CreateOffscreenSurface(kWidth, kHeight, 0);
    // A quarter of the pixels are the key.
    std::vector<uint32_t> pixels = Noise(kWidth * kHeight, 5);
    for (auto& p : pixels) p = (p & 3) == 0 ? 0xF81F : (p >> 8) & 0xFFFF;
    Fill(*sprite, pixels);
    TDDColorKey key{0xF81F, 0xF81F};
    sprite->SetColorKey(DDCKEY_SRCBLT, &key);
    IDirectDrawSurface7& back = *scene.fw->BackBuffer();
    InCopies(state, [&] { back.Blt(nullptr, sprite, nullptr, DDBLT_WAIT | DDBLT_KEYSRC, nullptr); });
}
BENCHMARK(BM_KeyedBlit800x600)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Present800x600(benchmark::State& state) {
    TScene scene;
    InCopies(state, [&] { scene.fw->Present(); });
}
BENCHMARK(BM_Present800x600)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same through an SDL window (needs a display, e.g. a virtual X server).
void BM_PresentSdl800x600(benchmark::State& state) {
    if (!std::getenv("DISPLAY") || SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        state.SkipWithError("no display");
        return;
    }
    SDL_Window* window = SDL_CreateWindow("bench", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 800, 600, 0);
    if (!window) {
        state.SkipWithError("no window");
        return;
    }
    {
        TScene scene;
        InstallPresenter(window, false);
        InCopies(state, [&] { scene.fw->Present(); });
        SetPresenter(nullptr);
    }
    SDL_DestroyWindow(window);
}
BENCHMARK(BM_PresentSdl800x600)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
