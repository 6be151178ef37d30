/*
 * Checks the random generator step by step against known states, then that seeding resets the
 * three global states alike and that equal states yield equal, non-negative sequences.
 */
#include <gtest/gtest.h>

#include "engine/DPFrame/Random.h"

using namespace DPFrame;

TEST(Random, StepsOfTheGenerator) {
    struct Case {
        uint32_t low, high;          // before
        uint32_t newLow, newHigh;    // after
        int32_t value;
    };
    const Case cases[] = {
        {0, 0, 1, 0, 0},
        {1, 0, 0x00004E36, 0x0000015A, 0x15A},
        {0, 0x80000000u, 1, 0x80000000u, 0},  // the top bit is never returned
        {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFB1CCu, 0xFFFFFEA5u, 0x7FFFFEA5},
    };
    for (const Case& c : cases) {
        // NextRandom changes both words in place, so it works on copies. From low 1, high 0 it
        // must leave 0x4E36 and 0x15A and return 0x15A.
        uint32_t low = c.low, high = c.high;
        EXPECT_EQ(NextRandom(low, high), c.value) << c.low << " " << c.high;
        EXPECT_EQ(low, c.newLow);
        EXPECT_EQ(high, c.newHigh);
    }
}

TEST(Random, SeedingGivesEveryStateOne) {
    // Values that differ from the expected 1 and 0, so a state the seeding missed fails below.
    GameRandomState = {5, 6};
    AIRandomState = {7, 8};
    SavedRandomState = {9, 10};
    SeedRandomStates();
    for (const TRandomState* s : {&GameRandomState, &AIRandomState, &SavedRandomState}) {
        EXPECT_EQ(s->Low, 1u);
        EXPECT_EQ(s->High, 0u);
    }
}

TEST(Random, SameSeedSameSequence) {
    TRandomState a{}, b{};
    NextRandom(a);
    NextRandom(b);
    for (int i = 0; i < 1000; ++i) {
        int32_t x = NextRandom(a);
        ASSERT_EQ(x, NextRandom(b));
        ASSERT_GE(x, 0);
    }
    EXPECT_EQ(a.Low, b.Low);
    EXPECT_EQ(a.High, b.High);
}
