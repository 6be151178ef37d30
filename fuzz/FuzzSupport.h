// Shared helpers of the fuzz programs: input files on a memory file system,
// enciphered the way the game's data files are, and a small display to draw
// on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/Data/CryptoStream.h"
#include "platform/display/DirectDraw.h"

namespace fuzz {

// A path in this process's own scratch folder (created on first use, removed
// at exit), below $OST_FUZZ_SCRATCH or else /dev/shm.
std::string ScratchPath(const char* fileName);

// Writes the bytes as they are.
void WritePlainFile(const std::string& path, const uint8_t* data, size_t size);
// Writes the bytes enciphered with the key of the file's own name, so that
// the game's reader deciphers them back to exactly these bytes.
void WriteGameFile(const std::string& path, const uint8_t* data, size_t size);
// WriteGameFile, then the game's reading stream over the whole file.
std::unique_ptr<Data::TCryptoStream> OpenGameFile(const char* fileName, const uint8_t* data, size_t size);

// A headless display object and a system-memory surface of the size and
// depth (16: 5-6-5, 32: ARGB), created once and reused.
DirectDrawPtr Display();
DDSurfacePtr Surface(int width, int height, int bits);

}  // namespace fuzz
