// Large reads of enciphered files into the caller's buffer, deciphered in place.
//
// The kernel copies out of the page cache fastest when each destination byte
// lies at the same place within a cache line as its source. ReadPlaced reads
// to where that holds and deciphers the bytes down into place.
//
// ReadShared cuts a large read into pieces of kSharedReadPiece bytes, each
// read into its own part of the buffer and deciphered there while it is still
// in the near caches. The calling thread takes the pieces in order and a
// helper thread of the process, woken for the read, takes the next ones beside
// it. The caller never waits for a piece nobody has started: a helper that
// wakes late only leaves it more to do. The helper thread is started with the
// first shared read and stopped and joined when the program ends.
#pragma once

#include <cstddef>
#include <cstdint>

class TFileHandle;

namespace Data {

constexpr int64_t kSharedReadPiece = 128 * 1024;

// Reads count bytes from the absolute file position on into out, deciphered
// with key; gives the bytes read (fewer at the file's end or on an error).
int64_t ReadPlaced(const TFileHandle& file, uint8_t* out, int64_t count, int64_t absolute, uint32_t key);

// The same read shared with the helper thread. False when the helper is
// serving another thread's read or has no thread; the caller then reads alone.
// Otherwise got is the bytes read: count, or where the first piece that came
// back short ended (the bytes of out past that point are undefined).
bool ReadShared(const TFileHandle& file, uint8_t* out, int64_t count, int64_t absolute, uint32_t key, int64_t& got);

// How many pieces the helper thread has read so far.
uint64_t PiecesReadByHelper();

}  // namespace Data
