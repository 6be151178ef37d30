// The scenario stream: save, load and save again gives the same bytes; the
// header reader of the scenario list; refused and accepted streams; every
// cut of a stream raises; the repair of unit owners.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "ai/AIHandler.h"
#include "tests/world/Builder/ScenarioBuilder.h"
#include "tests/world/Stream/StreamFixture.h"
#include "world/City.h"
#include "world/GameWide.h"
#include "world/Group.h"
#include "world/ScenarioStream.h"
#include "world/WorldDigest.h"

using namespace GameData;
using namespace streamtest;
using testworld::TScenarioBuilder;

namespace {

// Gives the tests their suite name and takes its SetUp from StreamFixture.
struct ScenarioStream : StreamFixture {};

// The offset of the first byte that differs, -1 for equal streams.
int64_t FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    // The four-iterator form stops at the end of the shorter stream. If a is the first 10 bytes of
    // a 12-byte b, the result is 10, so a difference in length alone is also reported.
    const auto [i, j] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    return i == a.end() && j == b.end() ? -1 : i - a.begin();
}

// An empty result means run() finished without throwing. Only exceptions derived from
// std::exception are turned into text; others pass through.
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
    // Owners are compared by list index because pointers differ between the saved and the loaded
    // scenario.
    for (TUnit* unit : s.Units.List) places.push_back({unit->ID, s.IndexOfMapObject(unit->Owner)});
    return places;
}

// Taken in list order, so comparing two results also checks that the objects keep their order.
std::vector<std::tuple<uint32_t, int16_t, int16_t, int16_t, int16_t>> Objects(const TScenario& s) {
    std::vector<std::tuple<uint32_t, int16_t, int16_t, int16_t, int16_t>> objects;
    for (TMapObject* o : s.MapObjects) objects.push_back({o->ID, o->Kind, o->X, o->Y, o->Layer});
    return objects;
}

}  // namespace

// Equal bytes alone would not show a field that is both written and read wrongly, so the values
// set by RichScenario are also checked one by one after the second save.
TEST_F(ScenarioStream, SaveLoadSaveGivesTheSameBytes) {
    auto original = RichScenario();
    TGroup* walker = nullptr;
    for (TMapObject* o : original->MapObjects)
        if (auto* g = dynamic_cast<TGroup*>(o); g && g->GetUnitCount() == 3) walker = g;
    ASSERT_NE(walker, nullptr);
    // Guards the test itself: a walker at rest would leave the saving of a half-made step
    // untested.
    ASSERT_NE(walker->X % kSquareSize, 20) << "the fixture's group is between squares when saved";
    ASSERT_GT(original->ActiveRain, 0);

    const std::vector<uint8_t> bytes = Save(*original);
    auto loaded = Load(bytes);
    // False means that reading left no unit with a wrong owner. It is asked before the second
    // save, whose bytes must match the first.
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
    // The alias gives the index 3, not the value 1200 stored there.
    EXPECT_EQ(loaded->FindGlobalVariable("gold"), 3);
    EXPECT_EQ(loaded->GlobalVariables[3], 1200);
    EXPECT_EQ(loaded->ViewingPlayer, loaded->GetPlayer(0));
    EXPECT_EQ(loaded->MaxUnitLevel(), 9);
    EXPECT_EQ(loaded->DefeatVideo(), 2);
    EXPECT_EQ(loaded->Background.Columns, 3);
    // Portraits are stored as numbers and must resolve to pictures of the loaded scenario's own
    // list, so comparing pointers within that scenario is enough.
    EXPECT_NE(loaded->Pictures.FindLoaded(kPortrait), nullptr);
    EXPECT_EQ(loaded->Players[0]->GetPortrait(), loaded->Pictures.FindLoaded(kPortrait));
    EXPECT_EQ(loaded->Players[1]->GetPortrait(), loaded->Pictures.FindLoaded(kPortrait + 1));
    EXPECT_NE(loaded->Players[0]->GetPortrait(), loaded->Players[1]->GetPortrait());
    EXPECT_EQ(loaded->Players[2]->GetPortrait(), nullptr);  // none given
    EXPECT_EQ(loaded->Thumbnail.Width(), 24);
    ASSERT_EQ(loaded->LooseUnits.Count(), 1);
    EXPECT_EQ(loaded->LooseUnits[0]->Owner, nullptr);
    const AIHandler::TAIHandler& ai = *loaded->Players[1]->AI;
    ASSERT_EQ(ai.Tasks.Count(), 1);
    ASSERT_EQ(ai.Armies.Count(), 1);
    EXPECT_EQ(ai.Tasks[0]->Units.Count(), 1);
    // The link from record to army has to point at the loaded army, not merely carry its ID.
    EXPECT_EQ(ai.Armies[0]->Units[0]->Army, ai.Armies[0]);
    EXPECT_EQ(ai.ScriptStack.Count, 2);
    ASSERT_NE(loaded->Conversations.FindById(5000), nullptr);
    EXPECT_EQ(loaded->Conversations.FindById(5000)->Pages.Count(), 2);
    // The face comes from the game-wide sprites, so it must be found again on reading although the
    // scenario's own picture list does not supply it.
    EXPECT_NE(loaded->Conversations.FindById(5000)->Face, nullptr);
    EXPECT_EQ(loaded->Objectives[0]->State, qsActive);
    for (TConversation* c : loaded->Conversations.List) EXPECT_EQ(c->Scenario, loaded.get());
    for (TQuestObjective* o : loaded->Objectives.List) EXPECT_EQ(o->Scenario, loaded.get());
    // No new object takes an ID of the stream.
    uint32_t highest = 0;
    // Units, map objects and merchants are compared with one ID counter, so the highest is taken
    // over all three.
    for (TUnit* unit : loaded->Units.List) highest = std::max(highest, unit->ID);
    for (TMapObject* o : loaded->MapObjects) {
        highest = std::max(highest, o->ID);
        if (auto* city = dynamic_cast<TCity*>(o))
            for (const auto& merchant : city->Merchants) highest = std::max(highest, merchant->ID);
    }
    EXPECT_GT(loaded->PeekObjectId(), highest);
    // The conversation and objective lists as saved on their own are the
    // stream's two fields, one after the other.
    TMemoryStream scripts;
    loaded->SaveConversations(scripts);
    loaded->SaveObjectives(scripts);
    // An empty pattern would be found at the very start of the stream and the search below would
    // prove nothing.
    ASSERT_GT(scripts.GetSize(), 40);
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), scripts.Bytes().begin(), scripts.Bytes().end()), bytes.end());
}

// A stream whose merchants carry no IDs reads back with fresh ones, the
// same on every read, above every ID of the stream.
TEST_F(ScenarioStream, MerchantsReadWithoutIdsGetFreshOnes) {
    // Zero stands for a merchant without an ID.
    auto original = RichScenario();
    for (TMapObject* o : original->MapObjects)
        if (auto* city = dynamic_cast<TCity*>(o))
            for (auto& merchant : city->Merchants) merchant->ID = 0;
    const std::vector<uint8_t> bytes = Save(*original);
    auto a = Load(bytes);
    auto b = Load(bytes);
    // Two reads of one stream must hand out the same numbers, so saving each gives equal bytes.
    EXPECT_EQ(Save(*a), Save(*b));
    std::vector<uint32_t> ids;
    for (TMapObject* o : a->MapObjects)
        if (auto* city = dynamic_cast<TCity*>(o))
            for (const auto& merchant : city->Merchants) ids.push_back(merchant->ID);
    // Without this the loop and the duplicate check below would pass on a city that has no
    // merchants.
    ASSERT_FALSE(ids.empty());
    for (uint32_t id : ids) {
        // The saved world's next ID is the lower bound, since every ID it had given out lies below
        // it. The loaded world's next ID is the upper bound, which shows that its counter moved
        // past the new merchants.
        EXPECT_GE(id, original->PeekObjectId());
        EXPECT_LT(id, a->PeekObjectId());
    }
    // Sorting brings equal IDs side by side, so finding no equal neighbours proves them all
    // distinct.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
}

// Checks only that a walk read from a stream still reaches its goal; the next test compares it
// update by update.
TEST_F(ScenarioStream, TheLoadedWalkGoesOnToItsEnd) {
    auto loaded = Load(Save(*RichScenario()));
    TGroup* walker = nullptr;
    for (TMapObject* o : loaded->MapObjects)
        if (auto* g = dynamic_cast<TGroup*>(o); g && g->GetUnitCount() == 3) walker = g;
    ASSERT_NE(walker, nullptr);
    ASSERT_NE(walker->X % kSquareSize, 20);
    // The limit keeps a walker that never arrives from hanging the test; the expectations below
    // then fail instead.
    for (int32_t i = 100; i < 5000 && (walker->X != 4 * kSquareSize + 20 || walker->Y != 4 * kSquareSize + 20); ++i)
        loaded->Tick(i);
    EXPECT_EQ(walker->SquareX(), 4);
    EXPECT_EQ(walker->SquareY(), 4);
}

// A walk saved at any update, paid steps or not, between squares or on one,
// goes on after reading exactly as it goes on in the world that was saved:
// the same squares, the same points at every update, the same world at the
// end.
TEST_F(ScenarioStream, AWalkSavedAtAnyUpdateGoesOnAsTheOriginal) {
    // What is compared after each update: the group's place and the action points of its units, in
    // slot order.
    struct TMoment {
        int32_t X, Y;
        std::vector<int32_t> Points;
    };
    // Finds the walker by its three units, since a pointer into one scenario means nothing in
    // another.
    auto walkerOf = [](const TScenario& s) -> TGroup* {
        for (TMapObject* o : s.MapObjects)
            if (auto* g = dynamic_cast<TGroup*>(o); g && g->GetUnitCount() == 3) return g;
        return nullptr;
    };
    auto moment = [](const TGroup& g) {
        TMoment m{g.X, g.Y, {}};
        // A slot may be null; such slots add no entry to the points.
        for (const TUnit* unit : g.Units)
            if (unit) m.Points.push_back(unit->Effective.ACTIONPOINTS);
        return m;
    };
    // Reaching the point is not enough: the group must also be idle, so that the final digest is
    // taken after the walk has ended.
    auto done = [](const TGroup& g) { return g.X == 4 * kSquareSize + 20 && g.Y == 4 * kSquareSize + 20 && g.AnimState == gasIdle; };
    auto original = RichScenario();
    TGroup* walker = walkerOf(*original);
    ASSERT_NE(walker, nullptr);
    // The fixture's city changed hands without its (empty) visiting group,
    // which a read city gives the city's owner.
    for (TMapObject* o : original->MapObjects)
        if (auto* city = dynamic_cast<TCity*>(o)) city->VisitingGroup->SetOwner(city->Owner);
    // The replay passes the same tick numbers as the first run, counted from kFirstTick. kTicks
    // bounds a walk that never ends.
    constexpr int32_t kFirstTick = 1000, kTicks = 2000;
    std::vector<std::vector<uint8_t>> saves;
    std::vector<TMoment> walk;
    for (int32_t i = 0; i < kTicks && !done(*walker); ++i) {
        // Saved before the update, while the moment is recorded after it. So saves[3] is the world
        // before Tick(1003), and walk[3] is what that tick must produce.
        saves.push_back(Save(*original));
        original->Tick(kFirstTick + i);
        walk.push_back(moment(*walker));
    }
    ASSERT_TRUE(done(*walker));
    // Taken once the original has made walk.size() updates; each replay below stops after the same
    // update.
    const uint64_t end = WorldDigest(*original);
    // Every save is replayed to the end, so the work grows with the square of the walk: 100
    // updates would mean 100 + 99 + ... + 1 = 5050 ticks.
    for (size_t at = 0; at < saves.size(); ++at) {
        SCOPED_TRACE(at);
        auto loaded = Load(saves[at]);
        TGroup* again = walkerOf(*loaded);
        ASSERT_NE(again, nullptr);
        // Starts at the save's own index, because the first update after reading saves[at] is the
        // one recorded in walk[at].
        for (size_t i = at; i < walk.size(); ++i) {
            loaded->Tick(kFirstTick + int32_t(i));
            const TMoment m = moment(*again);
            // Assertions rather than expectations: after the first difference the later updates
            // would differ as well and bury the cause.
            ASSERT_EQ(m.X, walk[i].X) << i;
            ASSERT_EQ(m.Y, walk[i].Y) << i;
            ASSERT_EQ(m.Points, walk[i].Points) << i;
        }
        EXPECT_EQ(WorldDigest(*loaded), end);
    }
}

TEST_F(ScenarioStream, TheThumbnailReaderStopsAfterThePicture) {
    auto original = RichScenario();
    std::vector<uint8_t> bytes = Save(*original);
    TMemoryStream stream(bytes.data(), bytes.size());
    // The scenario ID stands before the part the thumbnail reader takes, so it has to be read
    // first to bring the stream to the header.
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
    // Keeps exactly the bytes that were used and adds one stray byte. A reader that needed more,
    // or that checked what comes next, would throw on this stream.
    bytes.resize(size_t(end));
    bytes.push_back(0xEE);
    TMemoryStream cut(bytes.data(), bytes.size());
    // The new stream starts at the ID again, so it is read once more before the header.
    id.LoadFromStream(cut);
    EXPECT_NO_THROW(thumbnail.LoadFromStream(cut));
}

namespace {

// A small scenario of three sides (side 0 on turn): a group of two units
// and a city with a defender.
std::unique_ptr<TScenario> SmallScenario(int sides = 3) {
    // The edits below depend on this layout: the group is map object 0 and the city is map object
    // 1. No resource file is named, so a case that wants one sets the name itself.
    TScenarioBuilder builder;
    builder.Map(8, 8);
    for (int i = 0; i < sides; ++i) builder.Human();
    auto s = builder.Build();
    s->PlayerOnTurn = 0;
    auto* group = new TGroup(s.get());
    group->X = group->Y = 60;
    group->Owner = 0;
    s->AddMapObject(group);
    for (int i = 0; i < 2; ++i) {
        auto* unit = new TUnit;
        unit->InitFromPrototype(FindUnitPrototype(worldtest::kWolf));
        group->AddUnit(unit, true, true, false);
    }
    auto* city = new TCity(s.get());
    city->X = city->Y = 220;
    city->Occupied.InsertField({5, 5});
    city->Owner = 1;
    auto* defender = new TUnit;
    defender->InitFromPrototype(FindUnitPrototype(worldtest::kSkeleton));
    city->AddDefender(0, defender, true, true, false);
    s->AddMapObject(city);
    // A marker text that can be found in the saved bytes. Its length stands in the 4 bytes before
    // it and the alias count follows directly after its 8 characters.
    s->BookText = "BOOKMARK";
    return s;
}

// Null if the object at that index is not a group.
TGroup* GroupAt(const TScenario& s, int32_t index) { return dynamic_cast<TGroup*>(s.MapObjects[index]); }

// The offset of the first occurrence of a text in the stream.
size_t Find(const std::vector<uint8_t>& bytes, const std::string& text) {
    // A text that does not occur gives bytes.size(), which is past the last byte; compare with it
    // before writing at the result.
    return size_t(std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) - bytes.begin());
}

// Low byte first, as the stream stores it: 130 becomes 82 00 and -2 becomes FE FF in hexadecimal.
// The caller must leave room for two bytes at the offset.
void PutI16(std::vector<uint8_t>& bytes, size_t at, int16_t v) {
    bytes[at] = uint8_t(v);
    bytes[at + 1] = uint8_t(uint16_t(v) >> 8);
}
// Also low byte first: 501 is 0x1F5 and becomes F5 01 00 00. The cast to unsigned keeps the shifts
// well defined for negative values.
void PutI32(std::vector<uint8_t>& bytes, size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = uint8_t(uint32_t(v) >> (8 * i));
}

// Header fields from the start of the stream (after the scenario ID).
constexpr size_t kWidthAt = 4 + 4, kBackgroundNameAt = 4 + 56, kOnTurnAt = 4 + 72, kVersionAt = 4 + 76;

// One row of the table test. Build changes the scenario before it is saved and Edit changes the
// saved bytes; either may be empty. Error is compared as the beginning of the message, so a row
// may give only its fixed part. Check runs only if the stream was read.
struct TStreamCase {
    const char* Name;
    std::function<void(TScenario&)> Build;             // before saving
    std::function<void(std::vector<uint8_t>&)> Edit;  // the saved bytes
    std::string Error;                                 // "" accepted
    std::function<void(TScenario&)> Check = {};       // an accepted stream's scenario
};

}  // namespace

// Each row starts from a new SmallScenario, so rows do not affect one another. Build suits faults
// that the game's own classes can write, Edit those that only changed bytes can express.
TEST_F(ScenarioStream, RefusedAndAcceptedStreams) {
    std::vector<std::unique_ptr<TUnit>> keep;  // units the scenario does not own
    // Declared outside the loop, like the kept units, because scenarios hold plain pointers to it
    // while they are saved.
    AIHandler::TAIUnit stray;                  // a record no side keeps
    stray.ID = 4242;
    const std::string invalid = Data::kInvalidData;
    // The map-object count follows the unit pool; the player count the empty
    // area list; the loose-unit count (none) stands before the level cap.
    std::vector<uint8_t> pool;
    // Runs as a row's Build step. It remembers the unit pool's bytes so that they can be found in
    // the whole stream, and sets the level cap to four equal bytes as a second marker.
    auto keepPool = [&pool](TScenario& s) {
        TMemoryStream stream;
        s.Units.SaveToStream(stream);
        pool = stream.Bytes();
        s.LevelCap = 0x7E7E7E7E;
    };
    auto objectCountAt = [&pool](const std::vector<uint8_t>& b) {
        // The count begins right behind the pool, hence the pool's start plus its size. The pool
        // must be the one remembered for this same scenario.
        return size_t(std::search(b.begin(), b.end(), pool.begin(), pool.end()) - b.begin()) + pool.size();
    };
    auto playerCountAt = [](const std::vector<uint8_t>& b) {
        // The length 20 is given because the pattern contains NULs. It is five groups of 4 bytes:
        // zeros, "list", an item count of 0, the player count 3 and the first player's ID 1. The
        // player count is therefore 12 bytes in.
        return Find(b, std::string("\0\0\0\0list\0\0\0\0\x03\0\0\0\x01\0\0\0", 20)) + 12;
    };
    // Steps back 4 bytes from the level cap marker, over the count itself.
    auto looseCountAt = [](const std::vector<uint8_t>& b) { return Find(b, "\x7e\x7e\x7e\x7e") - 4; };
    const std::vector<TStreamCase> cases = {
        {"as saved", {}, {}, "", [](TScenario& s) { EXPECT_EQ(s.ViewingPlayer, s.GetPlayer(0)); }},
        {"tag", {}, [](auto& b) { b[4] = 'X'; }, invalid},
        {"width 130", {}, [](auto& b) { PutI16(b, kWidthAt, 130); }, invalid},
        {"width 0", {}, [](auto& b) { PutI16(b, kWidthAt, 0); }, invalid},
        {"width 42", {}, [](auto& b) { PutI16(b, kWidthAt, 42); }, invalid},
        {"height -8", {}, [](auto& b) { PutI16(b, kWidthAt + 2, -8); }, invalid},
        {"version 18", {}, [](auto& b) { PutI32(b, kVersionAt, 18); }, "Invalid version:18 Current version is: 19"},
        {"version 20", {}, [](auto& b) { PutI32(b, kVersionAt, 20); }, "Invalid version:20 Current version is: 19"},
        {"a name of 12 characters", [](TScenario& s) { s.BackgroundFile = kTwelveCharacterName; }, {}, "",
         [](TScenario& s) { EXPECT_EQ(s.Background.Columns, 3); }},
        {"a name of 13 characters",
         {},
         [](auto& b) { std::memcpy(&b[kBackgroundNameAt], "meadow123.bkg", 13); },
         invalid},
        {"a name without its NUL", {}, [](auto& b) { std::memset(&b[kBackgroundNameAt], 'a', 16); }, invalid},
        {"a resource the archive lacks", [](TScenario& s) { s.PictureListFile = "none.gfl"; }, {}, "File not found"},
        {"two players", [](TScenario& s) { s.Players.Delete(2); }, {}, invalid},
        {"six players",
         [](TScenario& s) {
             // Three more on top of the three sides of SmallScenario.
             for (int i = 0; i < 3; ++i) s.Players.Add(new TPlayer(&s));
         },
         {},
         invalid},
        {"on turn -1", [](TScenario& s) { s.PlayerOnTurn = -1; }, {}, "",
         [](TScenario& s) { EXPECT_EQ(s.ViewingPlayer, nullptr); }},
        {"on turn -2", {}, [](auto& b) { PutI16(b, kOnTurnAt, -2); }, invalid},
        {"on turn 3 of 3", {}, [](auto& b) { PutI16(b, kOnTurnAt, 3); }, invalid},
        {"kind 8",
         [](TScenario& s) { s.AddMapObject(new testworld::TTestObject(&s, mokLocation, 100, 100)); },
         {},
         invalid},
        {"kind 10", [](TScenario& s) { s.AddMapObject(new testworld::TTestObject(&s, 10, 100, 100)); }, {}, invalid},
        {"objects out of order",
         [](TScenario& s) {
             // Put writes the slots directly, so the two objects change places without
             // AddMapObject sorting them by layer again.
             TMapObject* first = s.MapObjects[0];
             s.MapObjects.Put(0, s.MapObjects[1]);
             s.MapObjects.Put(1, first);
         },
         {},
         invalid},
        {"an empty group", [](TScenario& s) { s.AddMapObject(new TGroup(&s)); }, {}, invalid},
        // A city is put on its layer before the order is tested: stored with
        // layer 10 where layer 20 puts it, it loads; before a layer-15 object
        // (where layer 10 would put it) it is out of order.
        {"a layer-10 city after a layer-15 object",
         [](TScenario& s) {
             // Layer 15 falls between the group and the city, which moves the city to index 2. Its
             // layer is lowered only afterwards, so it stays last in the stream while claiming
             // layer 10.
             s.AddMapObject(new testworld::TTestObject(&s, mokDrawing, 20, 20, 15));
             ASSERT_EQ(s.MapObjects[2]->Kind, mokCity);
             s.MapObjects[2]->Layer = 10;
         },
         {},
         "",
         [](TScenario& s) {
             ASSERT_EQ(s.MapObjects.Count(), 3);
             EXPECT_EQ(s.MapObjects[1]->Layer, 15);
             EXPECT_EQ(s.MapObjects[2]->Kind, mokCity);
             EXPECT_EQ(s.MapObjects[2]->Layer, kCityLayer);
         }},
        {"a layer-10 city before a layer-15 object",
         [](TScenario& s) {
             // Here the layer is lowered first, so the layer-15 object is placed behind the city.
             // Once reading puts the city back on layer 20, the stream's order is 20 before 15.
             s.MapObjects[1]->Layer = 10;
             s.AddMapObject(new testworld::TTestObject(&s, mokDrawing, 20, 20, 15));
             ASSERT_EQ(s.MapObjects[1]->Kind, mokCity);
         },
         {},
         invalid},
        {"a unit in two groups",
         [](TScenario& s) {
             auto* other = new TGroup(&s);
             other->X = other->Y = 140;
             other->Owner = 2;
             s.AddMapObject(other);
             // The first group still lists this unit, so the stream names it twice.
             other->AppendSlot(GroupAt(s, 0)->Units[1]);
         },
         {},
         "",
         [](TScenario& s) {
             // The later group in the list keeps it; the earlier one holds its other unit.
             ASSERT_EQ(s.MapObjects.Count(), 3);
             // The first group had two units and loses the shared one.
             EXPECT_EQ(GroupAt(s, 0)->GetUnitCount(), 1);
             EXPECT_EQ(GroupAt(s, 1)->GetUnitCount(), 1);
             EXPECT_EQ(GroupAt(s, 1)->Units[0]->Owner, GroupAt(s, 1));
             EXPECT_FALSE(s.RepairUnitOwners());
         }},
        {"a unit's only group is emptied",
         [](TScenario& s) {
             auto* other = new TGroup(&s);
             other->X = other->Y = 140;
             s.AddMapObject(other);
             // Every unit of the first group is now listed by both groups, and the later group
             // wins them all.
             for (TUnit* unit : GroupAt(s, 0)->Units)
                 if (unit) other->AppendSlot(unit);
         },
         {},
         "",
         [](TScenario& s) {
             // Three objects were saved. The emptied group is dropped, so index 0 is now the group
             // at 140.
             ASSERT_EQ(s.MapObjects.Count(), 2);
             EXPECT_EQ(GroupAt(s, 0)->X, 140);
             EXPECT_EQ(GroupAt(s, 0)->GetUnitCount(), 2);
         }},
        {"a defender also loose",
         [](TScenario& s) { s.LooseUnits.Add(static_cast<TCity*>(s.MapObjects[1])->GarrisonAt(0)); },
         {},
         "",
         [](TScenario& s) { EXPECT_EQ(s.LooseUnits.Count(), 0); }},
        {"a loose unit not in the pool",
         [&keep](TScenario& s) {
             // The unit gets an ID but is never added to the scenario's pool, so reading finds the
             // ID in the loose list and nothing that belongs to it. The message carries that ID.
             keep.push_back(std::make_unique<TUnit>());
             keep.back()->ID = 4242;
             s.LooseUnits.Add(keep.back().get());
         },
         {},
         "Object with given ID not found (4242)."},
        {"a player record that fails",
         [](TScenario& s) {
             // The same ID 77 is written twice: in the area list and in the second side's kept
             // list. The edit below changes only the first, which leaves the side naming an area
             // that does not exist.
             auto* area = new TArea;
             area->ID = 77;
             s.Areas.Add(area);
             s.Players[1]->KeptVisibleAreas.Add(area);
         },
         [](auto& b) {
             // The area list's only item, ID 77, becomes 78: the player's kept area is gone.
             const size_t at = Find(b, std::string("list\x01\x00\x00\x00\x4d\x00\x00\x00", 12));
             // Guards the write below, since a pattern that is not found gives an offset past the
             // end.
             ASSERT_LT(at, b.size());
             // The pattern is "list", a count of 1 and the ID, so the ID's low byte, 0x4D = 77, is
             // 8 bytes in.
             b[at + 8] = 78;
         },
         "Error loading object!"},
        {"a conversation's local alias 32",
         [](TScenario& s) { testworld::AddConversation(s, 5000, 1, cotTurn)->LocalAliases.push_back({"x", 32}); },
         {},
         invalid},
        {"a computer side's queue of 501 lines",
         [](TScenario& s) { s.Players[1]->AI->ScriptStack.Push("QUEUEMARK"); },
         [](auto& b) { PutI32(b, Find(b, "QUEUEMARK") - 8, 501); },
         "Error loading object!"},
        {"a task listing a record the side does not keep",
         [&stray](TScenario& s) {
             // The task lists a record that was never added to this side's units, so its ID cannot
             // be resolved when the task is read.
             AIHandler::TAIHandler& ai = *s.Players[1]->AI;
             auto* task = new AIHandler::TAITask;
             task->Init(&ai, true);
             task->Units.Add(&stray);
             ai.Tasks.Add(task);
         },
         {},
         "Error loading object!"},
        {"a computer side's next ID below its records",
         [](TScenario& s) {
             AIHandler::TAIHandler& ai = *s.Players[1]->AI;
             // The record takes its ID before the counter is set back to 1. An accepted stream
             // must then raise the counter above that ID, or a new record could repeat it.
             ai.AddUnit(GroupAt(s, 0)->Units[0]);
             ai.NextId = 1;
         },
         {},
         "",
         [](TScenario& s) {
             const AIHandler::TAIHandler& ai = *s.Players[1]->AI;
             ASSERT_EQ(ai.Units.Count(), 1);
             EXPECT_GT(ai.NextId, ai.Units[0]->ID);
         }},
        {"a book text longer than the stream",
         {},
         [](auto& b) { PutI32(b, Find(b, "BOOKMARK") - 4, int32_t(b.size())); },
         invalid},
        {"a negative book text", {}, [](auto& b) { PutI32(b, Find(b, "BOOKMARK") - 4, -1); }, invalid},
        {"alias count past the stream", {}, [](auto& b) { PutI32(b, Find(b, "BOOKMARK") + 8, 1 << 28); }, invalid},
        {"as saved, counts found", keepPool,
         [&](auto& b) {
             // Shows that the three offsets point at the real counts: two map objects, three
             // players, no loose units. Without this row the count edits below could hit other
             // bytes and still be refused.
             ASSERT_EQ(b[objectCountAt(b)], 2);
             ASSERT_EQ(b[playerCountAt(b)], 3);
             ASSERT_EQ(b[looseCountAt(b)], 0);
         },
         ""},
        {"object count past the stream", keepPool, [&](auto& b) { PutI32(b, objectCountAt(b), 1 << 28); }, invalid},
        {"a negative object count", keepPool, [&](auto& b) { PutI32(b, objectCountAt(b), -1); }, invalid},
        {"player count past the stream", {}, [&](auto& b) { PutI32(b, playerCountAt(b), 1 << 28); }, invalid},
        {"a negative player count", {}, [&](auto& b) { PutI32(b, playerCountAt(b), -3); }, invalid},
        {"loose-unit count past the stream", keepPool, [&](auto& b) { PutI32(b, looseCountAt(b), 1 << 28); },
         invalid},
        {"a negative loose-unit count", keepPool, [&](auto& b) { PutI32(b, looseCountAt(b), -1); }, invalid},
    };
    for (const TStreamCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto s = SmallScenario();
        if (c.Build) c.Build(*s);
        std::vector<uint8_t> bytes = Save(*s);
        if (c.Edit) c.Edit(bytes);
        std::unique_ptr<TScenario> loaded;
        const std::string error = Error([&] { loaded = Load(bytes); });
        // If either text is empty, the whole texts are compared. Cutting the message to the length
        // of an empty expectation would give "" and let an unexpected error pass.
        if (c.Error.empty() || error.empty())
            EXPECT_EQ(error, c.Error);
        else
            EXPECT_EQ(error.substr(0, c.Error.size()), c.Error);
        if (error.empty() && c.Check) c.Check(*loaded);
    }
}

// A stream that ends early must raise wherever it ends, and not yield a scenario with parts left
// out.
TEST_F(ScenarioStream, EveryCutOfAStreamRaises) {
    auto s = SmallScenario();
    const std::vector<uint8_t> bytes = Save(*s);
    // The whole stream has to load, otherwise each cut could fail for a reason that has nothing to
    // do with its length.
    ASSERT_NO_THROW(Load(bytes));
    // Inside the weather particles (three pools of one record kind each),
    // the path buffer and the global variables every 61st cut, elsewhere
    // every one.
    TMemoryStream weather;
    // Saved on its own only to learn its size, which gives the end of the particles below.
    s->SaveWeatherToStream(weather);
    // Steps over the 8 characters of the text, the 4-byte alias count, which is zero here, and the
    // 28 bytes that stand before the particles: 40 bytes from the marker.
    const size_t particles = Find(bytes, "BOOKMARK") + 8 + 4 + 7 * 4;
    const size_t globalsEnd = bytes.size() - 4 - 2 * 8;  // before the two empty ID lists and the limit
    // The empty area list, then three players, the first with ID 1.
    const size_t areas = Find(bytes, std::string("\0\0\0\0list\0\0\0\0\x03\0\0\0\x01\0\0\0", 20));
    // The path buffer's start is counted back from this offset, so it must be a real match.
    ASSERT_LT(areas, bytes.size());
    // Half-open ranges of like records, where a cut at one place tells little more than a cut at
    // the next. Path entries and global variables take 4 bytes each.
    const std::pair<size_t, size_t> uniform[] = {{particles, particles + size_t(weather.GetSize()) - 7 * 4},
                                                 {areas - 4 * kPathBufferLength, areas},
                                                 {globalsEnd - 4 * kGlobalVariableCount, globalsEnd}};
    auto step = [&](size_t n) {
        for (const auto& [from, to] : uniform)
            if (n > from + 100 && n + 100 < to) return size_t(61);
        return size_t(1);
    };
    // One scenario reads every cut (each load clears it first).
    TScenario target;
    // Begins with an empty stream and stops one byte short of the whole one.
    for (size_t n = 0; n < bytes.size(); n += step(n)) {
        TMemoryStream cut(bytes.data(), n);
        // Any message will do, since the text depends on which field the cut falls in.
        EXPECT_NE(Error([&] { target.LoadFromStream(cut); }), "") << n;
    }
}
