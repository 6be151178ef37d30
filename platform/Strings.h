// Strings of our class library. Text is single-byte Windows-1252 everywhere, so
// a string is a plain byte string; these helpers give it the class library's
// conversions. Case mapping is ASCII only.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <string_view>

using AnsiString = std::string;

AnsiString UpperCase(std::string_view s);
AnsiString LowerCase(std::string_view s);
// Case-insensitive (ASCII) comparison: <0, 0, >0.
int CompareText(std::string_view a, std::string_view b);
bool SameText(std::string_view a, std::string_view b);
AnsiString Trim(std::string_view s);
AnsiString IntToStr(int64_t value);
AnsiString IntToHex(uint64_t value, int digits);

// The class library's string-to-integer conversion: optional sign, then decimal
// digits, or hexadecimal after "$" or "0x". Hexadecimal values wrap into 32 bits
// ("$FFFFFFFF" is -1); a decimal value outside the 32-bit range, an empty text or
// any other character raises EConvertError "'%s' is not a valid integer value".
int32_t StrToInt(std::string_view s);
// As StrToInt, false instead of the exception.
bool TryStrToInt(std::string_view s, int32_t& value);
int32_t StrToIntDef(std::string_view s, int32_t def);

// printf-style formatting; the result may have any length.
AnsiString Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
AnsiString FormatV(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
