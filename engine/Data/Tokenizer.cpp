/*
 * Splits text into tokens and moves length-prefixed strings in and out of binary streams. The
 * token readers all go through ReadTokenLimited, which gathers one token byte by byte and then
 * looks ahead over the rest of the line; the number readers convert the string it gives. The
 * look-ahead may have to step back one byte, so the stream must be seekable.
 */
#include "engine/Data/Tokenizer.h"

#include <cstring>

#include "engine/Base/Base.h"
#include "engine/Data/DataObject.h"
#include "platform/Exceptions.h"

namespace Data {

namespace {

constexpr uint8_t kCR = 0x0D;
constexpr uint8_t kLF = 0x0A;

bool IsSeparator(uint8_t b) { return static_cast<int8_t>(b) <= 0x20; }
bool IsCommentStart(uint8_t b) { return b == ';' || b == '#'; }

uint8_t ReadByte(TStream& stream) {
    uint8_t b;
    if (stream.Read(&b, 1) != 1) throw EReadError(kStreamReadError);
    return b;
}

// Reads up to the next CR or LF and returns it.
uint8_t SkipComment(TStream& stream) {
    uint8_t b = ReadByte(stream);
    while (b != kCR && b != kLF) b = ReadByte(stream);
    return b;
}

// limit < 0: no limit.
void ReadTokenLimited(TStream& stream, AnsiString& token, int64_t limit) {
    token.clear();
    auto append = [&](uint8_t b) {
        if (limit >= 0 && static_cast<int64_t>(token.size()) >= limit) RaiseInvalidData();
        token.push_back(static_cast<char>(b));
    };

    uint8_t b = ReadByte(stream);
    for (;;) {
        if (IsSeparator(b)) {
            b = ReadByte(stream);
        } else if (IsCommentStart(b)) {
            // The CR or LF returned here counts as a separator, so the next turn of the loop skips
            // it.
            b = SkipComment(stream);
        } else if (b == '"') {
            // Line ends, semicolons and number signs inside the quotes belong to the token, and
            // two quotes in a row give an empty one.
            for (b = ReadByte(stream); b != '"'; b = ReadByte(stream)) append(b);
            b = ReadByte(stream);
            break;
        } else {
            // A quote in the middle of a bare token is an ordinary character, while a comment sign
            // ends it: 12;note gives 12.
            while (!IsSeparator(b) && !IsCommentStart(b)) {
                append(b);
                b = ReadByte(stream);
            }
            break;
        }
    }

    // The rest of the line when it holds only blanks, tabs and a comment.
    while (b == ' ' || b == '\t') b = ReadByte(stream);
    if (IsCommentStart(b)) b = SkipComment(stream);
    if (b == kCR) {
        // Step over the line end; an LF is taken only when it is there, and
        // the file may end right after the CR.
        uint8_t next;
        if (stream.Read(&next, 1) == 1 && next != kLF) stream.Seek(-1, soFromCurrent);
        return;
    }
    // The byte was read only to look ahead and goes back for the next read. A lone LF goes back
    // too; the next token read skips it as a separator.
    stream.Seek(-1, soFromCurrent);
}

}  // namespace

void ReadToken(TStream& stream, AnsiString& token, int32_t maxLength) {
    ReadTokenLimited(stream, token, maxLength > 0 ? maxLength : -1);
}

void ReadTokenBuffer(TStream& stream, char* buffer, int32_t size) {
    if (size <= 0) RaiseInvalidData();
    AnsiString token;
    ReadTokenLimited(stream, token, static_cast<int64_t>(size) - 1);
    std::memcpy(buffer, token.data(), token.size());
    buffer[token.size()] = '\0';
}

AnsiString ReadTokenString(TStream& stream) {
    AnsiString token;
    ReadTokenLimited(stream, token, -1);
    return token;
}

int32_t ReadTokenInt(TStream& stream) { return StrToInt(ReadTokenString(stream)); }

bool ReadTokenBool(TStream& stream) {
    int32_t value = ReadTokenInt(stream);
    CheckData(value == 0 || value == 1);
    return value == 1;
}

int64_t ReadTokenBinary(TStream& stream) { return Base::BinaryToInt64(ReadTokenString(stream)); }

AnsiString ReadBinaryString(TStream& stream) {
    int32_t length = stream.ReadI32();
    // Checked before the string is allocated, so a damaged length cannot demand more memory than
    // the stream has bytes left.
    CheckData(length >= 0 && length <= stream.Remaining());
    AnsiString text(static_cast<size_t>(length), '\0');
    if (length > 0) stream.ReadBuffer(text.data(), length);
    return text;
}

AnsiString ReadString(TStream& stream) {
    AnsiString text = ReadBinaryString(stream);
    CheckData(text.find('\0') == AnsiString::npos);
    return text;
}

void WriteString(TStream& stream, const AnsiString& text) {
    // The length field is a signed 32-bit number. A longer text is refused before anything is
    // written, so no partial record results.
    if (text.size() > static_cast<size_t>(INT32_MAX)) throw EWriteError(kStreamWriteError);
    stream.WriteI32(static_cast<int32_t>(text.size()));
    if (!text.empty()) stream.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
}

}  // namespace Data
