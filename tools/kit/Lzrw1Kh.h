// LZRW1-KH compressor: the writer side of engine/Gfx/KH.h, for fixtures and
// for the data kit's sprite frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kit {

// The longest chunk a chunk list holds (a stored block of it still fits the
// 16-bit chunk length).
inline constexpr size_t kLzrwMaxChunk = 65534;

// One block: compressed, or stored (flag 0x80) when compressing does not
// make it shorter. An empty input gives a lone stored flag.
std::vector<uint8_t> LzrwCompressBlock(const uint8_t* data, size_t size);

// A chunk list: the data cut into chunks of at most chunkSize bytes (1 to
// kLzrwMaxChunk), each compressed on its own. An empty input gives an empty
// list.
std::vector<uint8_t> LzrwCompressChunks(const uint8_t* data, size_t size, size_t chunkSize = 16384);

}  // namespace kit
