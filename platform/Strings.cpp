/*
 * Changes case, compares, trims and formats byte strings, and turns integers into text and back.
 * SameText rests on CompareText, and StrToInt and StrToIntDef rest on TryStrToInt, so a rule
 * changed there changes for them too. The functions share no state.
 */
#include "platform/Strings.h"

#include <cstdio>
#include <vector>

#include "platform/Exceptions.h"

namespace {
char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
}  // namespace

AnsiString UpperCase(std::string_view s) {
    AnsiString r(s);
    for (char& c : r) c = AsciiUpper(c);
    return r;
}

AnsiString LowerCase(std::string_view s) {
    AnsiString r(s);
    for (char& c : r) c = AsciiLower(c);
    return r;
}

// Folds to upper case, which puts "_" after the letters, and compares unsigned bytes, so those
// above 0x7F come after ASCII. When one text begins the other, the shorter is less: "ab" against
// "ABC" gives -1.
int CompareText(std::string_view a, std::string_view b) {
    size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        unsigned char ca = static_cast<unsigned char>(AsciiUpper(a[i]));
        unsigned char cb = static_cast<unsigned char>(AsciiUpper(b[i]));
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

bool SameText(std::string_view a, std::string_view b) { return CompareText(a, b) == 0; }

// Takes off bytes up to 0x20 at both ends, so tabs, line breaks and zero bytes go as well as
// spaces.
AnsiString Trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
    return AnsiString(s.substr(b, e - b));
}

AnsiString IntToStr(int64_t value) { return std::to_string(value); }

// digits is a least width: 255 with 4 gives "00FF", and a number that needs more digits keeps
// them.
AnsiString IntToHex(uint64_t value, int digits) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*llX", digits, static_cast<unsigned long long>(value));
    return buf;
}

// Spaces are skipped at the front only, and the sign comes before the prefix: "-$10" gives -16.
// value is left alone on failure.
bool TryStrToInt(std::string_view s, int32_t& value) {
    size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) {
        negative = s[i] == '-';
        ++i;
    }
    bool hex = false;
    if (i < s.size() && s[i] == '$') {
        hex = true;
        ++i;
    } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    // Catches a text without digits, such as "", "-", "$" or "0x".
    if (i >= s.size()) return false;
    uint64_t acc = 0;
    for (; i < s.size(); ++i) {
        char c = s[i];
        unsigned digit;
        if (c >= '0' && c <= '9') digit = unsigned(c - '0');
        else if (hex && c >= 'a' && c <= 'f') digit = unsigned(c - 'a' + 10);
        else if (hex && c >= 'A' && c <= 'F') digit = unsigned(c - 'A' + 10);
        else return false;
        if (hex) {
            if (acc > 0xFFFFFFFFull) return false;  // more than 32 bits of digits
            acc = acc * 16 + digit;
            if (acc > 0xFFFFFFFFull) return false;
        } else {
            acc = acc * 10 + digit;
            // One more than the largest int32 is let through for "-2147483648"; without the minus
            // it fails after the loop.
            if (acc > 0x80000000ull) return false;
        }
    }
    if (hex) {
        uint32_t bits = static_cast<uint32_t>(acc);
        if (negative) bits = 0u - bits;
        value = static_cast<int32_t>(bits);
        return true;
    }
    if (negative) {
        value = static_cast<int32_t>(-static_cast<int64_t>(acc));
        return true;
    }
    if (acc > 0x7FFFFFFFull) return false;
    value = static_cast<int32_t>(acc);
    return true;
}

int32_t StrToInt(std::string_view s) {
    int32_t v;
    if (!TryStrToInt(s, v)) {
        // A view need not end in a zero byte, which %s relies on, so the text is copied first.
        AnsiString text(s);
        throw EConvertError(Format("'%s' is not a valid integer value", text.c_str()));
    }
    return v;
}

int32_t StrToIntDef(std::string_view s, int32_t def) {
    int32_t v;
    return TryStrToInt(s, v) ? v : def;
}

AnsiString FormatV(const char* format, va_list args) {
    char small[256];
    va_list copy;
    // The first pass uses up its argument list, so it works on a copy and leaves args for the
    // second.
    va_copy(copy, args);
    int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0) return AnsiString();
    // n leaves out the final zero: 255 characters fit here, while 256 need the larger buffer of
    // 257.
    if (static_cast<size_t>(n) < sizeof small) return AnsiString(small, static_cast<size_t>(n));
    std::vector<char> big(static_cast<size_t>(n) + 1);
    std::vsnprintf(big.data(), big.size(), format, args);
    return AnsiString(big.data(), static_cast<size_t>(n));
}

AnsiString Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    AnsiString r = FormatV(format, args);
    va_end(args);
    return r;
}
