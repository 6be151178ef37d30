// The tokenizer of text data files and the length-prefixed strings of binary
// records.
//
// Text files: outside quotes every byte whose signed 8-bit value is at most
// 0x20 separates tokens (so bytes 0x80 to 0xFF do too); ";" and "#" start a
// comment that runs to the end of the line; a token is a run of other bytes
// or everything between two double quotes (no escapes).
#pragma once

#include <cstdint>

#include "platform/Streams.h"
#include "platform/Strings.h"

namespace Data {

// Reads the next token. A maximum above 0 limits it to that many characters
// ("Invalid data." beyond it); 0 or less means no limit. The end of the stream
// inside a token, a quoted string or a comment raises the read error. After
// the token the rest of its line is skipped when only blanks, tabs and a
// comment follow it; the stream then stands at the start of the next line.
void ReadToken(TStream& stream, AnsiString& token, int32_t maxLength);
// The token with its NUL into a buffer of size bytes: the token may have at
// most size - 1 characters, else "Invalid data." (size 1 admits only empty
// tokens, size 0 or less none, and nothing is then read or written).
void ReadTokenBuffer(TStream& stream, char* buffer, int32_t size);
AnsiString ReadTokenString(TStream& stream);
// The class library's integer conversion (decimal, "$" or "0x" hexadecimal
// wrapping into 32 bits); a bad number raises EConvertError.
int32_t ReadTokenInt(TStream& stream);
// 0 or 1; any other number raises "Invalid data.".
bool ReadTokenBool(TStream& stream);
// Binary digits (Base::BinaryToInt64).
int64_t ReadTokenBinary(TStream& stream);

// A 32-bit length and that many bytes. A negative length, one beyond the end
// of the stream or a NUL byte among the bytes raise "Invalid data.".
AnsiString ReadString(TStream& stream);
// As ReadString, for text that may hold NUL bytes (they are kept).
AnsiString ReadBinaryString(TStream& stream);
void WriteString(TStream& stream, const AnsiString& text);

}  // namespace Data
