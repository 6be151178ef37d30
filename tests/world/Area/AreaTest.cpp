/*
 * Checks the sorted square list of an area in memory and as a stream record. Insertion, lookup and
 * nearest-square search are compared with fixed indices, which all depend on the order by Y first
 * and then X. The record tests build little-endian bytes by hand, load them and look at the error
 * text, where an empty text also means that the whole image was read. Saving must then give the
 * same bytes back.
 */
#include <gtest/gtest.h>

#include <vector>

#include "tests/world/ByteImage.h"
#include "world/Area.h"

using GameData::TArea;
using GameData::TField;
using worldtest::TImage;

namespace {

std::vector<std::pair<int, int>> Squares(const TArea& area) {
    std::vector<std::pair<int, int>> out;
    for (const TField& f : area.Fields) out.emplace_back(f.X, f.Y);
    return out;
}

// Layout: ID, the tag "list", the count, two 16-bit coordinates per square, then the value.
// Squares are written in the order given, so a caller can make an unsorted record; the count
// always fits, so records with a wrong count are put together by hand.
TImage Record(int32_t id, const std::vector<std::pair<int16_t, int16_t>>& squares, int32_t value) {
    TImage image;
    image.I32(id).Raw("list").I32(int32_t(squares.size()));
    for (auto [x, y] : squares) image.I16(x).I16(y);
    return image.I32(value);
}

}  // namespace

TEST(Area, InsertKeepsOrderAndSearchFindsSquares) {
    TArea area;
    EXPECT_FALSE(area.ContainsField(0, 0));
    EXPECT_EQ(area.FindNearestField(0, 0), -1);
    for (TField f : {TField{5, 2}, TField{1, 3}, TField{7, 2}}) area.InsertField(f);
    using P = std::vector<std::pair<int, int>>;
    EXPECT_EQ(Squares(area), (P{{5, 2}, {7, 2}, {1, 3}}));

    // For an absent square the index is the place where it would be inserted: (6, 2) falls between
    // (5, 2) and (7, 2) and gives 1, while (9, 9) lies behind everything and gives the count, 3.
    struct Probe { int16_t x, y; bool present; int32_t index; };
    const Probe probes[] = {{5, 2, true, 0}, {7, 2, true, 1}, {1, 3, true, 2}, {6, 2, false, 1},
                            {0, 0, false, 0}, {9, 9, false, 3}, {-1, 3, false, 2}};
    for (const Probe& p : probes) {
        int32_t index = -7;
        EXPECT_EQ(area.FindFieldIndex(p.x, p.y, index), p.present) << p.x << "," << p.y;
        EXPECT_EQ(index, p.index) << p.x << "," << p.y;
        EXPECT_EQ(area.ContainsField(p.x, p.y), p.present);
    }
    area.InsertField({5, 2});  // a second, equal entry in front of the first
    EXPECT_EQ(Squares(area), (P{{5, 2}, {5, 2}, {7, 2}, {1, 3}}));
}

TEST(Area, NearestSquare) {
    TArea area;
    for (TField f : {TField{4, 0}, TField{0, 4}, TField{10, 10}}) area.InsertField(f);
    // (4, 0) and (0, 4) are equally near (2, 2): the earlier in order wins.
    EXPECT_EQ(area.FindNearestField(2, 2), 0);
    EXPECT_EQ(area.FindNearestField(9, 9), 2);
    // Squared distances in 64 bits: far coordinates neither overflow nor win
    // over the fictitious (1000, 1000).
    TArea far;
    far.InsertField({-32768, -32768});
    // The square is 65535 away on both axes, about 8.6e9 squared, which no longer fits 32 bits.
    // (1000, 1000) is about 2.0e9 away and wins, hence -1.
    EXPECT_EQ(far.FindNearestField(32767, 32767), -1);
    EXPECT_EQ(far.FindNearestField(-32000, -32000), 0);
    EXPECT_EQ(far.FindNearestField(INT32_MAX, INT32_MIN), -1);
    EXPECT_EQ(far.FindNearestField(INT32_MIN, INT32_MAX), -1);
    TArea corner;
    corner.InsertField({32767, -32768});
    // Both differences are 2147516415, so the sum of their squares is just above the largest
    // signed 64-bit number. Wrapped to a negative value it would look nearest and give 0 instead
    // of -1.
    EXPECT_EQ(corner.FindNearestField(INT32_MIN, INT32_MAX), -1);
}

TEST(Area, RecordRoundTripsAndBadRecordsAreRefused) {
    // The squares are already in sorted order; loading sorts, so otherwise the saved bytes could
    // not equal the image.
    const TImage image = Record(1234, {{5, 2}, {7, 2}, {-1, 3}}, 77);
    TArea area;
    ASSERT_EQ(worldtest::LoadFailure(area, image), "");
    EXPECT_EQ(area.ID, 1234u);
    EXPECT_EQ(area.Value, 77);
    EXPECT_TRUE(area.ContainsField(-1, 3));
    EXPECT_EQ(worldtest::Saved(area), image.Bytes);

    TArea empty;
    ASSERT_EQ(worldtest::LoadFailure(empty, Record(1, {}, 0)), "");
    EXPECT_EQ(empty.Fields.Count(), 0);

    TImage badTag = image;
    badTag.Bytes[4] = 'L';
    TImage negative;
    negative.I32(1).Raw("list").I32(-1).I32(0);
    TImage tooMany;
    tooMany.I32(1).Raw("list").I32(3).I16(1).I16(1).I32(0);  // 3 squares, room for 2
    TImage huge;
    huge.I32(1).Raw("list").I32(INT32_MAX).I32(0);
    for (const TImage& bad : {badTag, negative, tooMany, huge}) {
        TArea a;
        EXPECT_EQ(worldtest::LoadFailure(a, bad), "Invalid data.");
    }
    TArea truncated;
    // Two bytes short cuts the final value in half. Only some failure is asked for here, not a
    // particular message.
    EXPECT_NE(worldtest::LoadFailure(truncated, image.Truncated(2)), "");
}

TEST(Area, SquaresOutOfOrderAreSortedOnLoad) {
    TArea area;
    ASSERT_EQ(worldtest::LoadFailure(area, Record(9, {{1, 3}, {7, 2}, {5, 2}, {1, 3}}, 0)), "");
    using P = std::vector<std::pair<int, int>>;
    // The duplicate (1, 3) survives loading: sorting does not merge equal squares.
    EXPECT_EQ(Squares(area), (P{{5, 2}, {7, 2}, {1, 3}, {1, 3}}));
    EXPECT_TRUE(area.ContainsField(7, 2));
    EXPECT_TRUE(area.ContainsField(1, 3));
    // Clear keeps the ID and empties the rest.
    area.Value = 5;
    area.Clear();
    EXPECT_EQ(area.Fields.Count(), 0);
    EXPECT_EQ(area.Value, 0);
    EXPECT_EQ(area.ID, 9u);
}
