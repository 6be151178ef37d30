/*
 * Turns raw input bytes into files the game's readers can open, and supplies surfaces to draw on.
 * File names resolve into one scratch folder per process; bytes are written there plain or
 * enciphered, and the enciphered file can be reopened as a stream. The display and its surfaces
 * are made on first use and then shared by later calls.
 */
#include "fuzz/FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "engine/Data/Cipher.h"
#include "platform/Exceptions.h"

namespace fuzz {
namespace {

std::filesystem::path& Scratch() {
    static std::filesystem::path path = [] {
        // run.sh names a folder it removes afterwards (libFuzzer may end the
        // process without running exit handlers).
        const char* given = std::getenv("OST_FUZZ_SCRATCH");
        // A variable that is set but empty counts as unset. The process ID added below keeps
        // parallel runs from overwriting each other's files.
        std::filesystem::path base = given && *given                        ? std::filesystem::path(given)
                                     : std::filesystem::exists("/dev/shm") ? std::filesystem::path("/dev/shm")
                                                                           : std::filesystem::temp_directory_path();
        std::filesystem::path dir = base / ("ost_fuzz_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(Scratch(), ignored);
        });
        return dir;
    }();
    return path;
}

// Aborts instead of throwing, so a disk failure is not swallowed by a caller's catch of Exception.
void WriteAll(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
}

}  // namespace

std::string ScratchPath(const char* fileName) { return (Scratch() / fileName).string(); }

void WritePlainFile(const std::string& path, const uint8_t* data, size_t size) { WriteAll(path, data, size); }

void WriteGameFile(const std::string& path, const uint8_t* data, size_t size) {
    Data::BuildCipherTable();
    std::vector<uint8_t> coded(data, data + size);
    // Only the last path component makes the key: a/doodles.txt and b/doodles.txt share one, but a
    // renamed file no longer deciphers.
    Data::EncipherBlock(coded.data(), coded.size(), 0, Data::CipherKeyFor(std::filesystem::path(path).filename().string()));
    WriteAll(path, coded.data(), coded.size());
}

// Reusing a name truncates the earlier file, so finish with its stream first.
std::unique_ptr<Data::TCryptoStream> OpenGameFile(const char* fileName, const uint8_t* data, size_t size) {
    const std::string path = ScratchPath(fileName);
    WriteGameFile(path, data, size);
    return std::make_unique<Data::TCryptoStream>(path, static_cast<uint16_t>(fmOpenRead | fmShareDenyWrite));
}

DirectDrawPtr Display() {
    static DirectDrawPtr display = [] {
        DirectDrawPtr dd;
        if (DirectDrawCreateEx(nullptr, dd) != DD_OK) std::abort();
        return dd;
    }();
    return display;
}

DDSurfacePtr Surface(int width, int height, int bits) {
    static std::map<std::tuple<int, int, int>, DDSurfacePtr> surfaces;
    // A new key inserts a null pointer, which CreateSurface fills in place through the reference.
    // Reused surfaces keep their old pixels.
    DDSurfacePtr& s = surfaces[{width, height, bits}];
    if (!s) {
        TDDSurfaceDesc desc;
        desc.flags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
        desc.width = static_cast<uint32_t>(width);
        desc.height = static_cast<uint32_t>(height);
        desc.caps.caps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
        // Any depth but 32 gives 5-6-5.
        desc.pixelFormat = bits == 32 ? PixelFormatARGB8888() : PixelFormat565();
        if (Display()->CreateSurface(desc, s) != DD_OK) std::abort();
    }
    return s;
}

}  // namespace fuzz
