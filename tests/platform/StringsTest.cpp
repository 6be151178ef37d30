/*
 * Checks the string helpers that parse integers, change case, compare and format. Parsing is
 * driven by a table of texts, with TryStrToInt reporting failure by its result and StrToInt by
 * raising EConvertError.
 */
#include <gtest/gtest.h>

#include "platform/Exceptions.h"
#include "platform/Strings.h"

TEST(Strings, StrToIntTable) {
    struct Case { const char* text; bool ok; int32_t value; };
    // Hexadecimal digits are taken as a 32-bit pattern, so $FFFFFFFF gives -1, while decimal
    // 2147483648 is refused as one above INT32_MAX.
    const Case cases[] = {
        {"0", true, 0},           {"42", true, 42},           {"-17", true, -17},
        {"+5", true, 5},          {"$FF", true, 255},         {"$FFFFFFFF", true, -1},
        {"0x10", true, 16},       {"$80000000", true, INT32_MIN},
        {"2147483647", true, INT32_MAX}, {"-2147483648", true, INT32_MIN},
        {"2147483648", false, 0}, {"-2147483649", false, 0},  {"$100000000", false, 0},
        {"", false, 0},           {"12a", false, 0},          {"$", false, 0},
        {"-", false, 0},          {"1 2", false, 0},
    };
    for (const Case& c : cases) {
        int32_t v = 0;
        EXPECT_EQ(TryStrToInt(c.text, v), c.ok) << c.text;
        // What a refused text leaves in v is not pinned down.
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

TEST(Strings, StrToIntRaisesConversionError) {
    try {
        StrToInt("abc");
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message, "'abc' is not a valid integer value");
    }
}

TEST(Strings, CaseAndCompare) {
    EXPECT_EQ(UpperCase("abc\xe9z"), "ABC\xe9Z");  // bytes above 0x7F unchanged
    EXPECT_EQ(CompareText("abc", "ABD"), -1);
    EXPECT_EQ(CompareText("ab", "AB"), 0);
    EXPECT_EQ(CompareText("ab", "abc"), -1);
    EXPECT_EQ(CompareText("\xe9", "a"), 1);  // unsigned byte order
}

TEST(Strings, FormatLongOutput) {
    AnsiString big(1000, 'x');
    // 1000 letters and two brackets make 1002: long results must not be cut.
    EXPECT_EQ(Format("<%s>", big.c_str()).size(), 1002u);
    EXPECT_EQ(Format("Object with given ID not found (%d).", 7), "Object with given ID not found (7).");
}
