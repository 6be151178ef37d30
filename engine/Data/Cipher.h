// The cipher of every data file, archive and save game. Everything about it
// (table, seed, key, byte rule) is fixed in Cipher.cpp; files written with it
// are only readable with exactly the same rule.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace Data {

// Builds the 1024-entry table once (thread-safe; later calls do nothing).
void BuildCipherTable();

// The key number of a file: derived from its ASCII-lower-cased name without
// directory, so "Globals.DAT", "globals.dat" and "data\globals.dat" share it.
uint32_t CipherKeyFor(std::string_view fileName);

// The instructions the block forms work with: one byte at a time, or 16 or
// 32 bytes at a time on x86-64. All give the same bytes; the best one the
// processor has is used unless a caller (a test) names another.
enum class TCipherLanes { Bytes, Sse2, Avx2 };
bool CipherLanesAvailable(TCipherLanes lanes);
TCipherLanes BestCipherLanes();

// Transform count bytes in place that lie at absolute file position
// position onwards. Deciphering is the exact inverse of enciphering at the
// same position, so any range deciphers alike however it is cut up.
void EncipherBlock(uint8_t* data, size_t count, uint64_t position, uint32_t key,
                   TCipherLanes lanes = BestCipherLanes());
void DecipherBlock(uint8_t* data, size_t count, uint64_t position, uint32_t key,
                   TCipherLanes lanes = BestCipherLanes());
// DecipherBlock from in to out in one pass. The two do not overlap, or out
// lies below in within one buffer (the bytes move down as they are deciphered).
void DecipherCopy(uint8_t* out, const uint8_t* in, size_t count, uint64_t position, uint32_t key,
                  TCipherLanes lanes = BestCipherLanes());

// The byte rule for a single byte (the block forms are equivalent and faster).
uint8_t EncipherByte(uint8_t plain, uint64_t position, uint32_t key);
uint8_t DecipherByte(uint8_t coded, uint64_t position, uint32_t key);

}  // namespace Data
