/*
 * Checks the token reader, the typed readers that take one token each, and the length-prefixed
 * binary strings, against streams held in memory. Text wraps a string as a stream, and Tokens
 * reads such a stream until the read error at its end. Reading moves the stream's position, so
 * cases get a fresh stream unless the point is where the next read starts. The type of error
 * matters too: EReadError for a stream that ends too soon, EInvalidData for a length or value out
 * of bounds, EConvertError for a token that is no number.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Data/Data.h"

using namespace Data;

namespace {

TMemoryStream Text(const std::string& text) { return TMemoryStream(text.data(), text.size()); }

// Every token of the text, up to the read error at its end.
std::vector<std::string> Tokens(const std::string& text) {
    TMemoryStream s = Text(text);
    std::vector<std::string> tokens;
    try {
        // The loop has no exit but the exception, so a token that runs into the end of the stream
        // is missing from the result; that is why the texts end with a separator.
        for (;;) tokens.push_back(ReadTokenString(s));
    } catch (const EReadError&) {
    }
    return tokens;
}

}  // namespace

TEST(Tokenizer, SplitsTextIntoTokens) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> tokens;
    };
    // Hex escapes are split from a following letter such as c, which would otherwise be read as
    // another hex digit. Outside quotes the bytes 0x01, 0x80 and 0xE9 separate tokens, while 0x7F
    // stays inside one.
    const Case cases[] = {
        {"plain tokens", "alpha beta\r\ngamma\r\n", {"alpha", "beta", "gamma"}},
        {"token and comment on a line", "  42 ; the answer\r\n43\r\n", {"42", "43"}},
        {"hash comment", "1 # one\r\n# whole line\r\n2\r\n", {"1", "2"}},
        {"comment lines and empty lines", "; c\r\n\r\n\r\n; d\r\nx\r\n", {"x"}},
        {"quoted keeps blanks and comment characters", "\"a b; #c\" next\r\n", {"a b; #c", "next"}},
        {"quoted spans lines", "\"one\r\ntwo\"\r\n", {"one\r\ntwo"}},
        {"empty quoted", "\"\" x\r\n", {"", "x"}},
        {"comment right after a token", "abc;c\r\ndef#d\r\n", {"abc", "def"}},
        {"high bytes separate", "ab\xE9" "cd\x80" "ef\r\n", {"ab", "cd", "ef"}},
        {"high bytes kept in quotes", "\"\xE9t\xE9\"\r\n", {"\xE9t\xE9"}},
        {"control bytes separate", "a\x01" "b\tc\x7F" "d\r\n", {"a", "b", "c\x7F" "d"}},
        {"LF line ends", "a\nb ; c\nd\n", {"a", "b", "d"}},
        {"lone CR keeps the next byte", "a\rb\rc\r\n", {"a", "b", "c"}},
        {"CR at the very end", "a\r", {"a"}},
        {"quote inside a plain token", "ab\"cd \r\n", {"ab\"cd"}},
    };
    for (const Case& c : cases) EXPECT_EQ(Tokens(c.text), c.tokens) << c.what;
}

TEST(Tokenizer, TheNextTokenStartsOnTheNextLine) {
    TMemoryStream s = Text("  42 ; comment\r\nnext\r\n");
    AnsiString token;
    ReadToken(s, token, 0);
    EXPECT_EQ(token, "42");
    // Taking the token also consumes the rest of its line: 14 characters of text and comment plus
    // CR LF make 16.
    EXPECT_EQ(s.GetPosition(), 16);  // after the CR LF
    ReadToken(s, token, 0);
    EXPECT_EQ(token, "next");
}

TEST(Tokenizer, EndOfStreamInsideATokenIsAReadError) {
    // A token counts as read once what follows it has been seen: abc lacks a separator, and x
    // fails because its comment has no line end.
    for (const char* text : {"", "   ", "abc", "\"open quote\r\n", "; comment", "x ; comment"}) {
        TMemoryStream s = Text(text);
        EXPECT_THROW(ReadTokenString(s), EReadError) << text;
    }
}

TEST(Tokenizer, MaximumLength) {
    struct Case {
        std::string text;
        int32_t max;
        bool ok;
    };
    // The quotes do not count towards the limit, so the quoted ab cd has 5 characters. A maximum
    // of 0 or -1 means no limit.
    const Case cases[] = {
        {"abcd\r\n", 4, true},        {"abcde\r\n", 4, false},     {"\"ab cd\"\r\n", 5, true},
        {"\"ab cde\"\r\n", 5, false}, {"abcdefgh\r\n", 0, true},   {"abcdefgh\r\n", -1, true},
    };
    for (const Case& c : cases) {
        TMemoryStream s = Text(c.text);
        AnsiString token;
        if (c.ok)
            EXPECT_NO_THROW(ReadToken(s, token, c.max)) << c.text;
        else
            EXPECT_THROW(ReadToken(s, token, c.max), EInvalidData) << c.text;
    }
}

TEST(Tokenizer, ReadTokenBufferHoldsSizeMinusOneCharacters) {
    struct Case {
        int32_t size;
        std::string token;
        bool ok;
    };
    // The terminating NUL takes one byte: size 32 takes 31 characters, size 1 just the empty
    // token, and size 0 or less not even that.
    const Case cases[] = {
        {32, std::string(31, 'a'), true}, {32, std::string(32, 'a'), false}, {2, "a", true},
        {1, "\"\"", true},                {1, "a", false},                   {0, "\"\"", false},
        {-5, "a", false},
    };
    for (const Case& c : cases) {
        TMemoryStream s = Text(c.token + "\r\n");
        std::vector<char> buffer(40, '#');
        if (c.ok) {
            ReadTokenBuffer(s, buffer.data(), c.size);
            std::string expected = c.token == "\"\"" ? "" : c.token;
            EXPECT_STREQ(buffer.data(), expected.c_str());
            // Index size() holds the NUL, so the byte after it must still be the filler.
            EXPECT_EQ(buffer[expected.size() + 1], '#');
        } else {
            EXPECT_THROW(ReadTokenBuffer(s, buffer.data(), c.size), EInvalidData) << c.size << " " << c.token;
            if (c.size <= 0) {
                EXPECT_EQ(buffer[0], '#');
            }
        }
    }
}

TEST(Tokenizer, TypedReaders) {
    struct IntCase {
        const char* token;
        int32_t value;
    };
    // Hexadecimal may use all 32 bits, so $FFFFFFFF wraps to -1, while decimal 2147483648 is
    // refused below.
    const IntCase ints[] = {{"42", 42}, {"-7", -7}, {"$FF", 255}, {"$FFFFFFFF", -1}, {"2147483647", INT32_MAX}};
    for (const IntCase& c : ints) {
        TMemoryStream s = Text(std::string(c.token) + "\r\n");
        EXPECT_EQ(ReadTokenInt(s), c.value) << c.token;
    }
    for (const char* bad : {"4294967296", "2147483648", "12x", "\"\""}) {
        TMemoryStream s = Text(std::string(bad) + "\r\n");
        EXPECT_THROW(ReadTokenInt(s), EConvertError) << bad;
    }
    TMemoryStream message = Text("abc\r\n");
    try {
        ReadTokenInt(message);
        ADD_FAILURE();
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message, "'abc' is not a valid integer value");
    }

    TMemoryStream bools = Text("0 1\r\n");
    EXPECT_FALSE(ReadTokenBool(bools));
    EXPECT_TRUE(ReadTokenBool(bools));
    for (const char* bad : {"2", "-1"}) {
        TMemoryStream s = Text(std::string(bad) + "\r\n");
        EXPECT_THROW(ReadTokenBool(s), EInvalidData) << bad;
    }

    TMemoryStream binary = Text("101 ; five\r\n\"\"\r\n");
    EXPECT_EQ(ReadTokenBinary(binary), 5);
    EXPECT_THROW(ReadTokenBinary(binary), EConvertError);
}

TEST(BinaryStrings, RoundTrip) {
    TMemoryStream s;
    WriteString(s, "");
    WriteString(s, "Hello \xE9");
    // Each string is a 4-byte length and its bytes with no NUL: 4 for the empty one, 4 + 7 for the
    // other.
    EXPECT_EQ(s.GetSize(), 4 + 4 + 7);
    s.SetPosition(0);
    EXPECT_EQ(ReadString(s), "");
    EXPECT_EQ(ReadString(s), "Hello \xE9");
}

TEST(BinaryStrings, HostileLengthsRaiseInvalidData) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // The length is a signed 32-bit number with its low byte first, so the first case reads -1,
    // the second -2147483648 and the fourth 2147483647.
    const Case cases[] = {
        {"negative length", {0xFF, 0xFF, 0xFF, 0xFF, 'a'}},
        {"most negative length", {0, 0, 0, 0x80}},
        {"length beyond the stream", {3, 0, 0, 0, 'a', 'b'}},
        {"huge length", {0xFF, 0xFF, 0xFF, 0x7F, 'a', 'b'}},
        {"NUL inside", {3, 0, 0, 0, 'a', 0, 'b'}},
    };
    for (const Case& c : cases) {
        TMemoryStream s(c.bytes.data(), c.bytes.size());
        EXPECT_THROW(ReadString(s), EInvalidData) << c.what;
    }
    // Two bytes cannot fill the 4-byte length itself, which is a read error and not invalid data.
    const uint8_t shortLength[] = {1, 0};
    TMemoryStream s(shortLength, sizeof shortLength);
    EXPECT_THROW(ReadString(s), EReadError);
}
