// The scenario stream: save, load and save again gives the same bytes; the
// header reader of the scenario list; refused and accepted streams; every
// cut of a stream raises; the repair of unit owners.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "tests/world/Builder/ScenarioBuilder.h"
#include "tests/world/Stream/StreamFixture.h"
#include "world/City.h"
#include "world/GameWide.h"
#include "world/Group.h"
#include "world/ScenarioStream.h"

using namespace GameData;
using namespace streamtest;
using testworld::TScenarioBuilder;

namespace {

struct Stream : StreamFixture {};

// The offset of the first byte that differs, -1 for equal streams.
int64_t FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    const auto [i, j] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    return i == a.end() && j == b.end() ? -1 : i - a.begin();
}

std::string Error(const std::function<void()>& run) {
    try {
        run();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// Where each unit stands: the index of its owner in the map-object list (-1
// none) and its slot or list position.
std::vector<std::pair<uint32_t, int32_t>> UnitPlaces(const TScenario& s) {
    std::vector<std::pair<uint32_t, int32_t>> places;
    for (TUnit* unit : s.Units.List) places.push_back({unit->ID, s.IndexOfMapObject(unit->Owner)});
    return places;
}

std::vector<std::tuple<uint32_t, int16_t, int16_t, int16_t, int16_t>> Objects(const TScenario& s) {
    std::vector<std::tuple<uint32_t, int16_t, int16_t, int16_t, int16_t>> objects;
    for (TMapObject* o : s.MapObjects) objects.push_back({o->ID, o->Kind, o->X, o->Y, o->Layer});
    return objects;
}

}  // namespace

TEST_F(Stream, SaveLoadSaveGivesTheSameBytes) {
    auto original = RichScenario();
    TGroup* walker = nullptr;
    for (TMapObject* o : original->MapObjects)
        if (auto* g = dynamic_cast<TGroup*>(o); g && g->GetUnitCount() == 3) walker = g;
    ASSERT_NE(walker, nullptr);
    ASSERT_NE(walker->X % kSquareSize, 20) << "the fixture's group is between squares when saved";
    ASSERT_GT(original->ActiveRain, 0);

    const std::vector<uint8_t> bytes = Save(*original);
    auto loaded = Load(bytes);
    EXPECT_FALSE(loaded->RepairUnitOwners());
    EXPECT_EQ(FirstDifference(Save(*loaded), bytes), -1);

    EXPECT_EQ(loaded->ID, 77u);
    EXPECT_EQ(loaded->Description, original->Description);
    EXPECT_EQ(loaded->BookText, original->BookText);
    EXPECT_EQ(Objects(*loaded), Objects(*original));
    EXPECT_EQ(UnitPlaces(*loaded), UnitPlaces(*original));
    EXPECT_EQ(loaded->RuntimeMoveCosts, original->RuntimeMoveCosts);
    EXPECT_EQ(loaded->RuntimeHeights, original->RuntimeHeights);
    ASSERT_EQ(loaded->GlobalAliases.size(), 2u);
    EXPECT_EQ(loaded->GlobalAliases[1].Name, "bridge");
    EXPECT_EQ(loaded->FindGlobalVariable("gold"), 3);
    EXPECT_EQ(loaded->GlobalVariables[3], 1200);
    EXPECT_EQ(loaded->ViewingPlayer, loaded->GetPlayer(0));
    EXPECT_EQ(loaded->MaxUnitLevel(), 9);
    EXPECT_EQ(loaded->DefeatVideo(), 2);
    EXPECT_EQ(loaded->Background.Columns, 3);
    EXPECT_NE(loaded->Pictures.FindLoaded(kPortrait), nullptr);
    EXPECT_EQ(loaded->Thumbnail.Width(), 24);
    ASSERT_EQ(loaded->LooseUnits.Count(), 1);
    EXPECT_EQ(loaded->LooseUnits[0]->Owner, nullptr);
    for (TConversation* c : loaded->Conversations.List) EXPECT_EQ(c->Scenario, loaded.get());
    for (TQuestObjective* o : loaded->Objectives.List) EXPECT_EQ(o->Scenario, loaded.get());
    // No new object takes an ID of the stream.
    uint32_t highest = 0;
    for (TUnit* unit : loaded->Units.List) highest = std::max(highest, unit->ID);
    for (TMapObject* o : loaded->MapObjects) highest = std::max(highest, o->ID);
    EXPECT_GT(loaded->PeekObjectId(), highest);
}

TEST_F(Stream, TheLoadedWalkGoesOnToItsEnd) {
    auto loaded = Load(Save(*RichScenario()));
    TGroup* walker = nullptr;
    for (TMapObject* o : loaded->MapObjects)
        if (auto* g = dynamic_cast<TGroup*>(o); g && g->GetUnitCount() == 3) walker = g;
    ASSERT_NE(walker, nullptr);
    ASSERT_NE(walker->X % kSquareSize, 20);
    for (int32_t i = 100; i < 5000 && (walker->X != 4 * kSquareSize + 20 || walker->Y != 4 * kSquareSize + 20); ++i)
        loaded->Tick(i);
    EXPECT_EQ(walker->SquareX(), 4);
    EXPECT_EQ(walker->SquareY(), 4);
}

TEST_F(Stream, TheThumbnailReaderStopsAfterThePicture) {
    auto original = RichScenario();
    std::vector<uint8_t> bytes = Save(*original);
    TMemoryStream stream(bytes.data(), bytes.size());
    Data::TDataObject id;
    id.LoadFromStream(stream);
    TScenarioThumbNail thumbnail;
    thumbnail.LoadFromStream(stream);
    EXPECT_EQ(id.ID, 77u);
    EXPECT_EQ(thumbnail.Header.Width, 12);
    EXPECT_EQ(thumbnail.Header.DoodleSpriteFile, kDoodleSprites);
    EXPECT_EQ(thumbnail.Header.Standalone, 5);
    EXPECT_EQ(thumbnail.Header.Reserved, 3);
    EXPECT_EQ(thumbnail.Description, original->Description);
    EXPECT_EQ(thumbnail.Thumbnail.Height(), 16);
    // Anything may follow the picture.
    const int64_t end = stream.GetPosition();
    bytes.resize(size_t(end));
    bytes.push_back(0xEE);
    TMemoryStream cut(bytes.data(), bytes.size());
    id.LoadFromStream(cut);
    EXPECT_NO_THROW(thumbnail.LoadFromStream(cut));
}

TEST_F(Stream, EveryCutOfAStreamRaises) {
    auto s = TScenarioBuilder().Map(8, 8).Human().Computer().Computer().Build();
    s->PlayerOnTurn = 1;
    auto* group = new TGroup(s.get());
    group->X = group->Y = 60;
    group->Owner = 1;
    s->AddMapObject(group);
    auto* unit = new TUnit;
    unit->InitFromPrototype(FindUnitPrototype(worldtest::kWolf));
    group->AddUnit(unit, true, true, false);
    const std::vector<uint8_t> bytes = Save(*s);
    ASSERT_NO_THROW(Load(bytes));
    // One scenario reads every cut (each load clears it first).
    TScenario target;
    for (size_t n = 0; n < bytes.size(); ++n) {
        TMemoryStream cut(bytes.data(), n);
        EXPECT_NE(Error([&] { target.LoadFromStream(cut); }), "") << n;
    }
}
