// Buildings (and the location part of cities): the record, bounds and hit
// test over the occupied squares, and hostile records refused.
#include <gtest/gtest.h>

#include "engine/Data/Tokenizer.h"
#include "platform/Exceptions.h"
#include "platform/Streams.h"
#include "tests/world/Builder/ScenarioBuilder.h"
#include "tests/world/Cities/RecordBytes.h"
#include "world/Location.h"

using namespace GameData;

namespace {

void AddSquares(TArea& area, std::initializer_list<TField> fields) {
    for (const TField& f : fields) area.InsertField(f);
}


}  // namespace

TEST(Building, RecordBoundsAndHitTest) {
    auto scenario = testworld::TScenarioBuilder().Map(16, 16).Build();
    TBuilding building(scenario.get());
    EXPECT_EQ(building.Kind, mokBuilding);
    EXPECT_EQ(building.Name, AnsiString("Building"));
    EXPECT_EQ(building.GetSprite(), nullptr);
    RECT none = building.GetBounds();
    // The OR of the four edges is zero only if each edge is zero, so a building with no occupied
    // squares has an empty rectangle at the origin.
    EXPECT_EQ(none.left | none.top | none.right | none.bottom, 0);

    building.ID = 1200;
    building.X = 100;
    building.Y = 140;
    building.LocationName = "Old Mill";
    // Column 3 of row 5 is left out, which leaves a gap inside the bounds for the hit test below.
    AddSquares(building.Occupied, {{3, 4}, {2, 5}, {4, 5}});
    AddSquares(building.Entrances, {{3, 6}});
    AddSquares(building.SightSquares, {{3, 4}});
    // Squares are 40 units wide and the far edges are exclusive: columns 2 to 4 give 80 to 200,
    // rows 4 to 5 give 160 to 240. The entrance at row 6 would push the bottom to 280 if it
    // counted.
    const RECT bounds = building.GetBounds();
    EXPECT_EQ(bounds.left, 80);
    EXPECT_EQ(bounds.top, 160);
    EXPECT_EQ(bounds.right, 200);
    EXPECT_EQ(bounds.bottom, 240);
    // Row offset 39 is the last one still inside square {3, 4}.
    EXPECT_TRUE(building.HitTest(3 * 40, 4 * 40 + 39));
    EXPECT_FALSE(building.HitTest(3 * 40, 5 * 40));  // inside the bounds, not an occupied square
    EXPECT_FALSE(building.HitTest(-3 * 40, 4 * 40));
    EXPECT_EQ(&building.DiscoveryArea(), &building.SightSquares);

    const std::vector<uint8_t> record = citytest::RecordBytes(building);
    TBuilding back(scenario.get());
    TMemoryStream in(record.data(), record.size());
    back.LoadFromStream(in);
    // Only LocationName was set before saving, yet Name comes back with the same text instead of
    // the default.
    EXPECT_EQ(back.Name, AnsiString("Old Mill"));
    EXPECT_EQ(back.LocationName, AnsiString("Old Mill"));
    EXPECT_EQ(back.Occupied.Fields.Count(), 3);
    EXPECT_EQ(back.Entrances.Fields.Count(), 1);
    EXPECT_EQ(citytest::RecordBytes(back), record);
    // With no sight squares left, the discovery area falls back to the occupied ones.
    back.SightSquares.Clear();
    EXPECT_EQ(&back.DiscoveryArea(), &back.Occupied);

    // Every truncation, and a city's kind in a building's record, refused.
    for (size_t n = 0; n < record.size(); ++n) {
        TBuilding cut(scenario.get());
        TMemoryStream part(record.data(), n);
        EXPECT_THROW(cut.LoadFromStream(part), Exception) << n;
    }
    std::vector<uint8_t> wrongKind = record;
    // Only this byte differs from a record that loaded above, so the length cannot cause the
    // refusal.
    wrongKind[4] = uint8_t(mokCity);
    TMemoryStream wrong(wrongKind.data(), wrongKind.size());
    EXPECT_THROW(back.LoadFromStream(wrong), Exception);
}
