// LZRW1-KH decompression: LZRW1 with long byte runs, and the chunk list that
// stores data of any length as a series of independently compressed blocks.
//
// Block: a flag byte (0x80 stored, any other value compressed), then the
// stored bytes or the item stream. Item stream: a 16-bit control word, high
// byte first, before every group of 16 items, read from its top bit down:
//   0  a literal byte;
//   1  b0 b1 with offset = b0 x 16 + (b1 >> 4):
//        offset != 0: copy (b1 & 15) + 3 bytes from offset bytes back;
//        offset == 0: a run 0 b1 b2 b3 of (b1 x 256 + b2) + 16 bytes of b3.
// Decoding stops after the item that reaches the block's end.
// Chunk list: chunks {u16 length L, little-endian; a block of L bytes} up to
// the list's total length.
//
// The decoders take the input's length and the output's capacity and reject
// (return kLzrwInvalid) an item that crosses the input's end, a copy reaching
// before the block's own output, output past the capacity and a chunk running
// past the list. Nothing is read or written outside the given buffers; bytes
// of the output buffer past the returned length may be overwritten.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int64_t kLzrwInvalid = -1;

// Decodes one block; returns the bytes written (0 for a length of 0 or 1).
int64_t LZRW1KHDecompress(const uint8_t* block, size_t blockLength, uint8_t* dst, size_t capacity);

// Decodes a chunk list, each block's output after the previous one; returns
// the total bytes written.
int64_t LZRW1KHDecompressChunks(const uint8_t* list, size_t listLength, uint8_t* dst, size_t capacity);

// Decodes a chunk list that must produce exactly size bytes (a sprite row or
// frame); false when it is faulty or produces another length.
bool LZRW1KHDecompressExact(const uint8_t* list, size_t listLength, uint8_t* dst, size_t size);
