// Reading a 64 MB archive entry through the cipher and plainly, in reads of
// 4 KB, 64 KB and 1 MB.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/Paired.h"
#include "engine/Data/Archive.h"
#include "tools/kit/ArchiveWriter.h"

namespace {

constexpr int64_t kEntryBytes = 64ll << 20;

struct TFixture {
    std::filesystem::path dir;
    TFixture() {
        dir = std::filesystem::temp_directory_path() / ("ost_archive_bench_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        std::vector<uint8_t> bytes(static_cast<size_t>(kEntryBytes));
        uint32_t x = 1;
        for (auto& b : bytes) b = static_cast<uint8_t>((x = x * 1664525u + 1013904223u) >> 24);
        kit::WriteArchive((dir / "graphics.dat").string(), {{"big.gfxl", std::move(bytes), ""}});
        Data::DataDirectory = dir.string() + "/";
    }
    ~TFixture() { std::filesystem::remove_all(dir); }
};

TFixture& Fixture() {
    static TFixture fixture;
    return fixture;
}

void ReadWhole(TStream& stream, std::vector<uint8_t>& buffer) {
    int64_t left = stream.GetSize();
    while (left > 0) {
        int32_t n = static_cast<int32_t>(std::min<int64_t>(left, static_cast<int64_t>(buffer.size())));
        stream.ReadBuffer(buffer.data(), n);
        left -= n;
    }
    benchmark::DoNotOptimize(buffer.data());
}

void BM_ReadPlain(benchmark::State& state) {
    Fixture();
    Data::TArchive archive("graphics");
    const Data::TArchive::TFileEntry& entry = archive.GetEntry(0);
    std::vector<uint8_t> buffer(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        Data::TSubStream stream(archive.Path(), entry.Size, archive.DataStart() + entry.Offset);
        ReadWhole(stream, buffer);
    }
    state.SetBytesProcessed(state.iterations() * kEntryBytes);
}

// The entry through the cipher, each time beside a plain read of it; the
// counter "plain" is the ciphered read's time as a multiple of the plain one.
void BM_ReadCiphered(benchmark::State& state) {
    Fixture();
    Data::TArchive archive("graphics");
    const Data::TArchive::TFileEntry& entry = archive.GetEntry(0);
    std::vector<uint8_t> buffer(static_cast<size_t>(state.range(0)));
    bench::TPaired paired;
    for (auto _ : state) {
        paired.Run(
            state,
            [&] {
                std::unique_ptr<Data::TCryptoStream> stream = archive.Open("big.gfxl");
                ReadWhole(*stream, buffer);
            },
            [&] {
                Data::TSubStream stream(archive.Path(), entry.Size, archive.DataStart() + entry.Offset);
                ReadWhole(stream, buffer);
            });
    }
    state.counters["plain"] = paired.Ratio();
    state.SetBytesProcessed(state.iterations() * kEntryBytes);
}

BENCHMARK(BM_ReadPlain)->Arg(4096)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadCiphered)->Arg(4096)->Arg(64 << 10)->Arg(1 << 20)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
