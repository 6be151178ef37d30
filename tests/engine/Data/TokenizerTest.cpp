#include <gtest/gtest.h>

#include "engine/Data/Data.h"

using namespace Data;

TEST(Tokenizer, ReadsTokens) {
    const char text[] = "  42 ; comment\r\n\"a b;c\"\r\nlast\r\n";
    TMemoryStream s(text, sizeof text - 1);
    EXPECT_EQ(ReadTokenInt(s), 42);
    EXPECT_EQ(ReadTokenString(s), "a b;c");
    EXPECT_EQ(ReadTokenString(s), "last");
}
