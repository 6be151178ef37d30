// A side's fog recomputed by the scenario: sources from its own and allied
// groups and its kept-visible areas, dimming, the allies pass, the small map.
// (The line of sight itself is tested on hand-worked grids in Sight.)
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "tests/world/Builder/ScenarioBuilder.h"
#include "world/City.h"
#include "world/Fog.h"
#include "world/Group.h"

using namespace GameData;

namespace {

// Sides 0 and 1 allied, side 2 an enemy of both; a 16 x 16 flat map.
struct FogFixture : testing::Test {
    void SetUp() override {
        scenario = testworld::TScenarioBuilder()
                       .Map(16, 16)
                       .Human()
                       .Computer()
                       .Computer()
                       .Relation(0, 1, prAllied)
                       .Relation(0, 2, prEnemy)
                       .Relation(1, 2, prEnemy)
                       .Build();
    }
    // An empty group (sight 2) of the owner at a square's centre.
    TGroup* AddGroup(uint8_t owner, int32_t x, int32_t y) {
        auto* group = new TGroup(scenario.get());
        group->Owner = owner;
        group->X = int16_t(x * 40 + 20);
        group->Y = int16_t(y * 40 + 20);
        scenario->AddMapObject(group);
        return group;
    }
    TFog& Fog(int32_t player) { return *scenario->Players[player]->Fog; }
    // The squares of a fog that are in a state, as (x, y) pairs.
    std::vector<std::pair<int32_t, int32_t>> Squares(int32_t player, uint8_t state) {
        std::vector<std::pair<int32_t, int32_t>> out;
        for (int32_t y = 0; y < 16; ++y)
            for (int32_t x = 0; x < 16; ++x)
                if (Fog(player).GetState(x, y, 9) == state) out.emplace_back(x, y);
        return out;
    }
    static std::vector<std::pair<int32_t, int32_t>> Block(int32_t cx, int32_t cy) {
        std::vector<std::pair<int32_t, int32_t>> out;
        for (int32_t y = cy - 1; y <= cy + 1; ++y)
            for (int32_t x = cx - 1; x <= cx + 1; ++x) out.emplace_back(x, y);
        return out;
    }
    std::unique_ptr<TScenario> scenario;
};

}  // namespace

// A side sees through its own and its allies' groups and its kept-visible
// areas, not through enemies; its allies' fogs are recomputed with it.
TEST_F(FogFixture, SourcesAndTheAlliesPass) {
    AddGroup(0, 2, 2);
    AddGroup(1, 12, 2);
    AddGroup(2, 7, 12);
    TArea kept;
    kept.InsertField({5, 9});
    kept.InsertField({6, 9});
    scenario->Players[0]->KeptVisibleAreas.Add(&kept);

    scenario->RefreshSight(scenario->Players[0]);
    std::vector<std::pair<int32_t, int32_t>> expected = Block(2, 2);
    for (auto s : Block(12, 2)) expected.push_back(s);
    expected.emplace_back(5, 9);
    expected.emplace_back(6, 9);
    std::sort(expected.begin(), expected.end(), [](auto a, auto b) { return a.second != b.second ? a.second < b.second : a.first < b.first; });
    EXPECT_EQ(Squares(0, fsVisible), expected);
    // The ally sees both groups but not side 0's area; the enemy was not
    // recomputed.
    EXPECT_EQ(Squares(1, fsVisible).size(), 18u);
    EXPECT_TRUE(Squares(2, fsVisible).empty());
    EXPECT_EQ(Fog(0).SourceGroups.Count(), 0);  // the sources are dropped afterwards

    scenario->RefreshSightOf(255);
    scenario->RefreshSightOf(3);
    EXPECT_TRUE(Squares(2, fsVisible).empty());
    scenario->RefreshAllSight();
    EXPECT_EQ(Squares(2, fsVisible), Block(7, 12));
    scenario->Players[0]->KeptVisibleAreas.Clear();
}

// A group that moves away leaves its old squares seen (1), never unknown; a
// group off the map adds nothing; ResetFog forgets everything first.
TEST_F(FogFixture, DimmingOffMapAndReset) {
    TGroup* group = AddGroup(0, 4, 4);
    scenario->RefreshSight(scenario->Players[0]);
    group->X = int16_t(10 * 40 + 20);
    scenario->RefreshSight(scenario->Players[0]);
    EXPECT_EQ(Squares(0, fsVisible), Block(10, 4));
    EXPECT_EQ(Squares(0, fsSeen), Block(4, 4));

    group->X = -200;
    scenario->RefreshSight(scenario->Players[0]);
    EXPECT_TRUE(Squares(0, fsVisible).empty());
    EXPECT_EQ(Squares(0, fsSeen).size(), 18u);

    group->X = int16_t(1 * 40 + 20);
    scenario->ResetFog();
    EXPECT_EQ(Squares(0, fsVisible), Block(1, 4));
    EXPECT_TRUE(Squares(0, fsSeen).empty());
}

// The small map: shades by fog byte, groups on visible squares in their
// owner's colour (side 2's colour index is 2), hidden enemies left out.
TEST_F(FogFixture, Minimap) {
    AddGroup(0, 2, 2);
    AddGroup(2, 3, 3);   // on a square side 0 sees
    AddGroup(2, 12, 12); // hidden
    scenario->RefreshSight(scenario->Players[0]);
    const Gfx::TSprite& map = *Fog(0).Minimap;
    ASSERT_EQ(map.Width(), 16);
    ASSERT_EQ(map.Height(), 16);
    EXPECT_EQ(map.BitDepthWord(), 0xFF20);
    const auto* pixels = reinterpret_cast<const uint32_t*>(map.Frame(0).Pixels.data());
    auto at = [&](int32_t x, int32_t y) { return pixels[y * 16 + x]; };
    EXPECT_EQ(at(2, 2), MinimapOwnerColour(0));
    EXPECT_EQ(at(3, 3), MinimapOwnerColour(2));
    EXPECT_EQ(at(3, 2), MinimapOwnerColour(2) & 0x00FFFFFFu);  // the later group's neighbour
    EXPECT_EQ(at(1, 2), MinimapOwnerColour(0) & 0x00FFFFFFu);
    EXPECT_EQ(at(12, 12), 0xFF000000u);
    EXPECT_EQ(at(1, 1), 0u);
}

// Cities count with their sight squares (their occupied squares when they
// have none) for their owner, its allies and a side with a unit inside; not
// for others.
TEST_F(FogFixture, CitiesSeenInto) {
    auto* own = new TCity(scenario.get());
    own->Owner = 0;
    own->Occupied.InsertField({10, 10});
    own->SightSquares.InsertField({11, 11});
    scenario->AddMapObject(own);
    auto* foreign = new TCity(scenario.get());
    foreign->Owner = 2;
    foreign->Occupied.InsertField({14, 14});
    scenario->AddMapObject(foreign);
    auto* visited = new TCity(scenario.get());
    visited->Owner = kNoOwner;
    visited->Occupied.InsertField({1, 14});
    scenario->AddMapObject(visited);
    TUnit* unit = new TUnit();
    unit->CityPlayerIndex = 0;
    scenario->AddUnit(unit, true);
    visited->AddOtherUnit(unit, false, false, false);

    EXPECT_TRUE(scenario->Players[0]->CanSeeIntoCity(*own));
    EXPECT_TRUE(scenario->Players[1]->CanSeeIntoCity(*own));  // allied
    EXPECT_FALSE(scenario->Players[0]->CanSeeIntoCity(*foreign));
    EXPECT_TRUE(scenario->Players[0]->CanSeeIntoCity(*visited));
    EXPECT_FALSE(scenario->Players[2]->CanSeeIntoCity(*visited));
    EXPECT_EQ(scenario->Players[0]->GetRelationToCity(visited), prNone);

    scenario->RefreshSight(scenario->Players[0]);
    EXPECT_EQ(Squares(0, fsVisible), (std::vector<std::pair<int32_t, int32_t>>{{11, 11}, {1, 14}}));
    visited->RemoveUnit(unit, true, false);
}

// Edge tiles without game-wide data name no sprite; the fog's record and
// construction keep the sight work maps the map's size.
TEST_F(FogFixture, EdgeTilesWithoutGameWideData) {
    Gfx::TSprite* visible = reinterpret_cast<Gfx::TSprite*>(1);
    Gfx::TSprite* seen = visible;
    Fog(0).GetEdgeTiles(0, 0, visible, seen);
    EXPECT_EQ(visible, nullptr);
    EXPECT_EQ(seen, nullptr);
    EXPECT_EQ(Fog(0).Work.Width(), 16);
    EXPECT_EQ(Fog(0).Work.Height(), 16);
}

// A row's edge tiles read together equal those of each square alone, over
// random states (a stray byte 3 among them), rows and columns off the map.
TEST_F(FogFixture, EdgeTileRowsEqualEachSquaresTiles) {
    std::mt19937 random(7);
    TFog& fog = Fog(0);
    for (int round = 0; round < 4; ++round) {
        for (int32_t y = 0; y < 16; ++y)
            for (int32_t x = 0; x < 16; ++x) fog.SetState(x, y, uint8_t(random() % (round == 0 ? 4 : 3)));
        if (round == 3) fog.Clear();
        const struct {
            int32_t firstX, count;
        } spans[] = {{0, 16}, {-2, 20}, {5, 1}, {15, 3}, {3, 0}};
        for (int32_t y = -2; y <= 17; ++y)
            for (const auto& span : spans) {
                std::vector<int32_t> visible(size_t(span.count)), seen(size_t(span.count));
                fog.GetEdgeTileRow(y, span.firstX, span.count, visible.data(), seen.data());
                for (int32_t i = 0; i < span.count; ++i) {
                    int32_t wantVisible = 0, wantSeen = 0;
                    fog.Grid().GetEdgeTiles(span.firstX + i, y, wantVisible, wantSeen);
                    ASSERT_EQ(visible[size_t(i)], wantVisible) << round << " " << span.firstX + i << " " << y;
                    ASSERT_EQ(seen[size_t(i)], wantSeen) << round << " " << span.firstX + i << " " << y;
                }
            }
    }
}
