// Reading a 64 MB archive entry through the cipher and plainly, in reads of
// 4 KB, 64 KB and 1 MB; alone, and with each read's bytes used (summed) right
// after it; last, the same once the file's pages were dropped from the page
// cache and read back, as a file read from disk finds them.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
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

    // The pages the writes left in the page cache are dropped and read back
    // by the kernel's read-ahead, which holds them in larger pieces: plain
    // reads from them copy about twice as fast as from the pages as written.
    void ReadBack() const {
        const std::string path = (dir / "graphics.dat").string();
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        ::fdatasync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        std::vector<uint8_t> chunk(1 << 20);
        while (::read(fd, chunk.data(), chunk.size()) > 0) {
        }
        ::close(fd);
    }
};

TFixture& Fixture() {
    static TFixture fixture;
    return fixture;
}

// A buffer of size bytes for reads from the file position from on: as the
// allocator gives it (past 0), or starting past bytes beyond the position's
// place within a page (the kernel copies to a buffer 8 bytes past it slowly).
struct TReadBuffer {
    std::vector<uint8_t> store;
    uint8_t* start;
    TReadBuffer(size_t size, int64_t from, int64_t past) : store(size + (past ? 8192 : 0)), start(store.data()) {
        if (past == 0) return;
        const uintptr_t page = (reinterpret_cast<uintptr_t>(start) + 4095) & ~uintptr_t{4095};
        start = reinterpret_cast<uint8_t*>(page + ((static_cast<uintptr_t>(from + past)) & 4095));
    }
};

void ReadWhole(TStream& stream, uint8_t* buffer, int32_t size) {
    for (int64_t left = stream.GetSize(); left > 0;) {
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(left, size));
        stream.ReadBuffer(buffer, n);
        left -= n;
    }
    benchmark::DoNotOptimize(buffer);
}

// The same, adding up each read's bytes (eight at a time) right after it.
void ReadWholeAndUse(TStream& stream, uint8_t* buffer, int32_t size) {
    uint64_t sum = 0;
    for (int64_t left = stream.GetSize(); left > 0;) {
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(left, size));
        stream.ReadBuffer(buffer, n);
        for (int32_t i = 0; i + 8 <= n; i += 8) {
            uint64_t word;
            std::memcpy(&word, buffer + i, sizeof word);
            sum += word;
        }
        left -= n;
    }
    benchmark::DoNotOptimize(sum);
}

void BM_ReadPlain(benchmark::State& state) {
    Fixture();
    Data::TArchive archive("graphics");
    const Data::TArchive::TFileEntry& entry = archive.GetEntry(0);
    std::vector<uint8_t> buffer(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        Data::TSubStream stream(archive.Path(), entry.Size, archive.DataStart() + entry.Offset);
        ReadWhole(stream, buffer.data(), static_cast<int32_t>(buffer.size()));
    }
    state.SetBytesProcessed(state.iterations() * kEntryBytes);
}

// The entry through the cipher, read whole by readWhole (ReadWhole or
// ReadWholeAndUse), each time beside the same on a plain stream into the same
// buffer (placed past bytes past the position's place, see TReadBuffer); the
// counter "plain" is the ciphered read's time as a multiple of the plain one.
void ReadCipheredBesidePlain(benchmark::State& state, int64_t past,
                             void (*readWhole)(TStream&, uint8_t*, int32_t)) {
    Fixture();
    Data::TArchive archive("graphics");
    const Data::TArchive::TFileEntry& entry = archive.GetEntry(0);
    const int32_t size = static_cast<int32_t>(state.range(0));
    TReadBuffer buffer(static_cast<size_t>(size), archive.DataStart() + entry.Offset, past);
    bench::TPaired paired;
    for (auto _ : state) {
        paired.Run(
            state,
            [&] {
                std::unique_ptr<Data::TCryptoStream> stream = archive.Open("big.gfxl");
                readWhole(*stream, buffer.start, size);
            },
            [&] {
                Data::TSubStream stream(archive.Path(), entry.Size, archive.DataStart() + entry.Offset);
                readWhole(stream, buffer.start, size);
            });
    }
    state.counters["plain"] = paired.Ratio();
    state.SetBytesProcessed(state.iterations() * kEntryBytes);
}

// Reads of the first argument's size into a buffer placed as the second says.
void BM_ReadCiphered(benchmark::State& state) { ReadCipheredBesidePlain(state, state.range(1), ReadWhole); }

// The same with each read's bytes used right after it, beside a plain read
// whose bytes are used alike (buffer as the allocator gives it).
void BM_ReadCipheredAndUse(benchmark::State& state) { ReadCipheredBesidePlain(state, 0, ReadWholeAndUse); }

// Reads as BM_ReadCiphered's, of the file read back (registered last: every
// benchmark after it would find the file so).
void BM_ReadCipheredReadBack(benchmark::State& state) {
    static const bool readBack = (Fixture().ReadBack(), true);
    (void)readBack;
    ReadCipheredBesidePlain(state, 0, ReadWhole);
}

BENCHMARK(BM_ReadPlain)->Arg(4096)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadCiphered)
    ->Args({4096, 0})
    ->Args({64 << 10, 0})
    ->Args({1 << 20, 0})
    ->Args({1 << 20, 8})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadCipheredAndUse)->Arg(4096)->Arg(64 << 10)->Arg(1 << 20)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK(BM_ReadCipheredReadBack)->Arg(4096)->Arg(64 << 10)->Arg(1 << 20)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
