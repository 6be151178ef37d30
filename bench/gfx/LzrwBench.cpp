// LZRW1-KH decoding speed on an 800 x 600 16-bit picture (960,000 bytes),
// beside LZ4 decoding the same picture and a plain copy of the same size in
// the same run.
#include <benchmark/benchmark.h>

#include <lz4.h>

#include <cstring>
#include <random>
#include <vector>

#include "bench/Paired.h"
#include "engine/Gfx/KH.h"
#include "tools/kit/Lzrw1Kh.h"

namespace {

constexpr int kWidth = 800, kHeight = 600;

// A picture with the texture of game sprites: flat key-coloured areas,
// gradients and some noise.
const std::vector<uint8_t>& Picture() {
    static const std::vector<uint8_t> picture = [] {
        std::mt19937 rng(1);
        std::vector<uint8_t> out;
        out.reserve(kWidth * kHeight * 2);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                uint16_t p = ((x / 40 + y / 40) % 3 == 0) ? 0xF81F : uint16_t((x / 4 + y) << 5 | (x & 31));
                if (rng() % 8 == 0) p = uint16_t(rng());
                out.push_back(uint8_t(p));
                out.push_back(uint8_t(p >> 8));
            }
        return out;
    }();
    return picture;
}

const std::vector<char>& Lz4Picture() {
    static const std::vector<char> packed = [] {
        const std::vector<uint8_t>& picture = Picture();
        std::vector<char> out(size_t(LZ4_compressBound(int(picture.size()))));
        const int n = LZ4_compress_default(reinterpret_cast<const char*>(picture.data()), out.data(),
                                           int(picture.size()), int(out.size()));
        out.resize(size_t(n > 0 ? n : 0));
        return out;
    }();
    return packed;
}

// Each decoding beside LZ4's decoding of the same picture; the counter "lz4"
// is LZRW1-KH's speed as a multiple of LZ4's.
void BM_LzrwDecode(benchmark::State& state) {
    const std::vector<uint8_t>& picture = Picture();
    const std::vector<uint8_t> list = kit::LzrwCompressChunks(picture.data(), picture.size(), size_t(state.range(0)));
    const std::vector<char>& packed = Lz4Picture();
    std::vector<uint8_t> out(picture.size()), lz4Out(picture.size());
    bench::TPaired paired;
    for (auto _ : state) {
        paired.Run(
            state,
            [&] { benchmark::DoNotOptimize(LZRW1KHDecompressChunks(list.data(), list.size(), out.data(), out.size())); },
            [&] {
                benchmark::DoNotOptimize(LZ4_decompress_safe(packed.data(), reinterpret_cast<char*>(lz4Out.data()),
                                                             int(packed.size()), int(lz4Out.size())));
            });
    }
    if (out != picture || lz4Out != picture) state.SkipWithError("decoded picture differs");
    if (paired.Ratio() > 0) state.counters["lz4"] = 1.0 / paired.Ratio();
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(picture.size()));
    state.counters["ratio"] = double(list.size()) / double(picture.size());
    state.counters["lz4_ratio"] = double(packed.size()) / double(picture.size());
}
BENCHMARK(BM_LzrwDecode)->Arg(16384)->Arg(1600)->UseManualTime();

void BM_CopyReference(benchmark::State& state) {
    const std::vector<uint8_t>& picture = Picture();
    std::vector<uint8_t> out(picture.size());
    for (auto _ : state) {
        std::memcpy(out.data(), picture.data(), picture.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(picture.size()));
}
BENCHMARK(BM_CopyReference);

}  // namespace
