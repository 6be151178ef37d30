// The software display's heavy paths on an 800 x 600 frame: an alpha-blended
// textured quad over the whole screen, a full-screen keyed blit and one
// present, each beside a plain copy of 960,000 bytes (one 16-bit frame) in the
// same run. The counter "copies" gives each time as a multiple of that copy.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "engine/D3DFrame/D3DFrame.h"
#include "platform/display/DisplayConfig.h"
#include "platform/display/Present.h"

namespace {

constexpr uint32_t kWidth = 800, kHeight = 600;
constexpr size_t kFrameBytes = kWidth * kHeight * 2;  // 960,000

// Seconds of one 960,000-byte copy, measured once.
double CopySeconds() {
    static const double seconds = [] {
        std::vector<uint8_t> a(kFrameBytes, 1), b(kFrameBytes);
        for (int i = 0; i < 50; ++i) std::memcpy(b.data(), a.data(), kFrameBytes);  // warm up
        // The best of several batches, as the copy's own benchmark would see it.
        const int rounds = 200;
        double best = 1e9;
        for (int batch = 0; batch < 10; ++batch) {
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < rounds; ++i) {
                std::memcpy(b.data(), a.data(), kFrameBytes);
                benchmark::ClobberMemory();
            }
            best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / rounds);
        }
        return best;
    }();
    return seconds;
}

// Wall time per iteration of a benchmark loop as a multiple of the copy.
class TCopyRatio {
public:
    explicit TCopyRatio(benchmark::State& state) : state_(state), start_(std::chrono::steady_clock::now()) {
        CopySeconds();
        start_ = std::chrono::steady_clock::now();
    }
    void Report() {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        if (state_.iterations() > 0)
            state_.counters["copies"] = seconds / static_cast<double>(state_.iterations()) / CopySeconds();
    }

private:
    benchmark::State& state_;
    std::chrono::steady_clock::time_point start_;
};

void BM_Copy960000(benchmark::State& state) {
    std::vector<uint8_t> a(kFrameBytes, 1), b(kFrameBytes);
    TCopyRatio ratio(state);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), kFrameBytes);
        benchmark::ClobberMemory();
    }
    ratio.Report();
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFrameBytes));
}
BENCHMARK(BM_Copy960000);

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
    TCopyRatio ratio(state);
    for (auto _ : state) {
        device.BeginScene();
        device.DrawPrimitive(D3DPT_TRIANGLEFAN, D3DFVF_TLVERTEX, quad, 4, 0);
        device.EndScene();
        benchmark::ClobberMemory();
    }
    ratio.Report();
}
BENCHMARK(BM_AlphaQuad800x600)->Unit(benchmark::kMillisecond);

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
    TCopyRatio ratio(state);
    for (auto _ : state) {
        back.Blt(nullptr, sprite, nullptr, DDBLT_WAIT | DDBLT_KEYSRC, nullptr);
        benchmark::ClobberMemory();
    }
    ratio.Report();
}
BENCHMARK(BM_KeyedBlit800x600)->Unit(benchmark::kMillisecond);

void BM_Present800x600(benchmark::State& state) {
    TScene scene;
    TCopyRatio ratio(state);
    for (auto _ : state) {
        scene.fw->Present();
        benchmark::ClobberMemory();
    }
    ratio.Report();
}
BENCHMARK(BM_Present800x600)->Unit(benchmark::kMillisecond);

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
        TCopyRatio ratio(state);
        for (auto _ : state) {
            scene.fw->Present();
            benchmark::ClobberMemory();
        }
        ratio.Report();
        SetPresenter(nullptr);
    }
    SDL_DestroyWindow(window);
}
BENCHMARK(BM_PresentSdl800x600)->Unit(benchmark::kMillisecond);

}  // namespace
