// Reading a 64 MB archive entry through the cipher and plainly; prints how
// much the cipher costs as the ratio of the two.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/Ratios.h"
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

void BM_ReadCiphered(benchmark::State& state) {
    Fixture();
    Data::TArchive archive("graphics");
    std::vector<uint8_t> buffer(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        std::unique_ptr<Data::TCryptoStream> stream = archive.Open("big.gfxl");
        ReadWhole(*stream, buffer);
    }
    state.SetBytesProcessed(state.iterations() * kEntryBytes);
}

BENCHMARK(BM_ReadPlain)->Arg(4096)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadCiphered)->Arg(4096)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    std::vector<bench::TRatio> ratios;
    for (const char* size : {"4096", "65536", "1048576"})
        ratios.push_back({std::string("64 MB entry in reads of ") + size + " bytes: ciphered / plain",
                          std::string("BM_ReadCiphered/") + size, std::string("BM_ReadPlain/") + size});
    return bench::RunAndPrintRatios(argc, argv, ratios);
}
