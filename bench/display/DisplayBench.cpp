// The software display's heavy paths on an 800 x 600 frame: an alpha-blended
// textured quad over the whole screen, a full-screen keyed blit and one
// present, each beside a plain copy of 960,000 bytes (one 16-bit frame) in the
// same run. The counter "copies" gives each time as a multiple of that copy.
// Last, a frame shown in a real window by each way SDL offers (see
// BM_PresentInWindow).
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <random>
#include <vector>

#include "bench/Paired.h"
#include "engine/D3DFrame/D3DFrame.h"
#include "platform/display/DisplayConfig.h"
#include "platform/display/PixelRows.h"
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

// Keyed copies of 600 rows of 12 pixels (a column of glyphs, narrow sprites)
// by the widest path the processor has, beside the same by the SSE2 path in
// the same iterations: counter "x_sse2".
void BM_KeyedCopyNarrowRows(benchmark::State& state) {
    constexpr size_t kRows = 600, kPixels = 12, kPitch = 1600;
    std::vector<uint8_t> dst(kRows * kPitch), src(kRows * kPitch, 0x5A);
    const TPixelRowPath widest = PixelRowPath();
    bench::TPaired paired;
    for (auto _ : state)
        paired.Run(
            state, [&] { KeyedCopyRows16(dst.data(), kPitch, src.data(), kPitch, kPixels, kRows, 0xF81F, widest); },
            [&] {
                KeyedCopyRows16(dst.data(), kPitch, src.data(), kPitch, kPixels, kRows, 0xF81F, TPixelRowPath::Sse2);
            });
    state.counters["x_sse2"] = paired.Ratio();
}
BENCHMARK(BM_KeyedCopyNarrowRows)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_Present800x600(benchmark::State& state) {
    TScene scene;
    InCopies(state, [&] { scene.fw->Present(); });
}
BENCHMARK(BM_Present800x600)->UseManualTime()->Unit(benchmark::kMillisecond);

// Showing a frame in a real window (needs a display, e.g. a virtual X server
// of 1024 x 768 x 24), by each way SDL offers, beside the same 960,000-byte
// copy: the counter "x_copy" is the processor time of the whole process (the
// software GL's threads with it) per frame shown, in copies; "cpu_us" the
// same in microseconds, "wall_us" the median time of one call. Windows of
// the frame's size (800 x 600) and of the virtual screen's (1024 x 768, as
// the game's full-screen window), with the frame scaled to fit.
enum TPresentPath : int64_t {
    kGlRenderer,        // SDL's default renderer (under Xvfb the software GL), streaming texture
    kSoftwareRenderer,  // SDL's software renderer, the same calls
    kBlitScaled,        // the window's surface, SDL_BlitScaled from a 5-6-5 surface
    kPresenter,         // TSdlPresenter (the window's surface, its own scaling)
};
// What changes between two frames shown.
enum TFrameChange : int64_t { kEveryPixel, kCursorSquare, kNothing };

void BM_PresentInWindow(benchmark::State& state) {
    const auto path = static_cast<TPresentPath>(state.range(0));
    const int width = static_cast<int>(state.range(1)), height = width * 3 / 4;
    const auto change = static_cast<TFrameChange>(state.range(2));
    if (!std::getenv("DISPLAY") || SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        state.SkipWithError("no display");
        return;
    }
    // The window's surface in memory shared with the X server rather than a
    // renderer behind it (as the presenter asks; SDL reads this once).
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_Window* window = SDL_CreateWindow("bench", 0, 0, width, height, 0);
    if (!window) {
        state.SkipWithError("no window");
        return;
    }
    // Two frames of noise, and the second with only a cursor's square of 32 x 32 changed.
    std::vector<std::vector<uint16_t>> frames;
    for (uint32_t seed : {11u, 12u}) {
        std::vector<uint32_t> noise = Noise(kWidth * kHeight, seed);
        frames.emplace_back(noise.begin(), noise.end());
    }
    if (change == kCursorSquare) {
        frames[1] = frames[0];
        for (uint32_t y = 300; y < 332; ++y)
            for (uint32_t x = 400; x < 432; ++x) frames[1][y * kWidth + x] ^= 0xFFFF;
    }
    if (change == kNothing) frames[1] = frames[0];

    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    std::unique_ptr<TSdlPresenter> presenter;
    if (path == kGlRenderer || path == kSoftwareRenderer) {
        const uint32_t flags = path == kGlRenderer ? SDL_RENDERER_ACCELERATED : SDL_RENDERER_SOFTWARE;
        renderer = SDL_CreateRenderer(window, -1, flags);
        texture = renderer ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB565, SDL_TEXTUREACCESS_STREAMING, kWidth,
                                               kHeight)
                           : nullptr;
        if (!texture) {
            state.SkipWithError("no renderer");
            if (renderer) SDL_DestroyRenderer(renderer);
            SDL_DestroyWindow(window);
            return;
        }
        SDL_RenderSetLogicalSize(renderer, kWidth, kHeight);
        SDL_RendererInfo info;
        if (SDL_GetRendererInfo(renderer, &info) == 0) state.SetLabel(info.name);
    } else if (path == kPresenter) {
        presenter = std::make_unique<TSdlPresenter>(window);
        if (!presenter->Ok() || presenter->Renderer()) {
            state.SkipWithError("the presenter has no window surface");
            presenter.reset();
            SDL_DestroyWindow(window);
            return;
        }
    }
    auto show = [&](const std::vector<uint16_t>& frame) {
        switch (path) {
        case kGlRenderer:
        case kSoftwareRenderer:
            SDL_UpdateTexture(texture, nullptr, frame.data(), kWidth * 2);
            SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
            SDL_RenderClear(renderer);
            SDL_RenderCopy(renderer, texture, nullptr, nullptr);
            SDL_RenderPresent(renderer);
            break;
        case kBlitScaled: {
            SDL_Surface* target = SDL_GetWindowSurface(window);
            SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint16_t*>(frame.data()), kWidth,
                                                                     kHeight, 16, kWidth * 2, SDL_PIXELFORMAT_RGB565);
            if (target && source) {
                SDL_Rect place{0, 0, target->w, target->h};
                SDL_BlitScaled(source, nullptr, target, &place);
                SDL_UpdateWindowSurface(window);
            }
            if (source) SDL_FreeSurface(source);
            break;
        }
        case kPresenter: {
            TFrameView view;
            view.pixels = reinterpret_cast<const uint8_t*>(frame.data());
            view.width = kWidth;
            view.height = kHeight;
            view.pitch = kWidth * 2;
            presenter->Present(view);
            break;
        }
        }
    };
    // The window mapped and its first frames shown before the count starts.
    for (int i = 0; i < 10; ++i) {
        SDL_PumpEvents();
        show(frames[size_t(i) % 2]);
    }
    SDL_PumpEvents();
    const double copy = CopySeconds();
    std::vector<double> walls;
    size_t next = 0;
    timespec cpuStart{}, cpuEnd{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpuStart);
    for (auto _ : state) {
        const std::vector<uint16_t>& frame = frames[next++ % 2];
        auto once = [&] { show(frame); };
        walls.push_back(bench::Seconds(once));
        state.SetIterationTime(walls.back());
    }
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpuEnd);
    const double cpu = (double(cpuEnd.tv_sec - cpuStart.tv_sec) + 1e-9 * double(cpuEnd.tv_nsec - cpuStart.tv_nsec)) /
                       double(std::max<size_t>(walls.size(), 1));
    state.counters["x_copy"] = cpu / copy;
    state.counters["cpu_us"] = cpu * 1e6;
    state.counters["wall_us"] = bench::Median(walls) * 1e6;
    presenter.reset();
    if (texture) SDL_DestroyTexture(texture);
    if (renderer) SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
}
BENCHMARK(BM_PresentInWindow)
    ->ArgNames({"path", "width", "change"})
    ->ArgsProduct({{kGlRenderer, kSoftwareRenderer, kBlitScaled, kPresenter}, {800, 1024}, {kEveryPixel}})
    ->Args({kPresenter, 1024, kCursorSquare})
    ->Args({kPresenter, 1024, kNothing})
    ->Args({kGlRenderer, 1024, kNothing})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
