// The weather, decoration, animation, view and sound commands of
// conversations over the scripts' scenario, with doodle prototypes (two of
// them sharing an ID), a doodle sprite list and the test sound back end.
#include <gtest/gtest.h>

#include "tests/engine/DSFrame/SoundFixture.h"
#include "tests/script/UnitCommandsTest.h"
#include "tests/world/MapObjects/WorldFixture.h"
#include "world/Decorations.h"
#include "world/GameSettings.h"
#include "world/Scenario.h"

namespace {

using namespace GameData;
using scripttest::UnitCommandFixture;

// Both the sprite list in SetUp and the PLAYANIMATION page use this ID, so the two must stay
// equal.
constexpr int32_t kFlash = 300;  // four frames
constexpr int32_t kWall = 1, kFord = 2;

struct MapCommands : UnitCommandFixture {
    void SetUp() override {
        UnitCommandFixture::SetUp();
        worldtest::OpenList(s->DoodleSprites, {worldtest::Block(20, 20, 4, 0xFFC04010, kFlash, 10, 10)});
        TDoodlePrototype wall = worldtest::Prototype(kWall, 0, "Wall");
        // An open square costs 1 here, so a stamped wall makes it 1 + 254 = 255, while the ford
        // added below makes it 1 + 3 = 4. The tests read these sums back through Cost.
        wall.StampMode = 1;
        wall.MoveCostChange = 254;
        TDoodlePrototype deep = worldtest::Prototype(kFord, 0, "Deep ford");
        deep.StampMode = 1;
        deep.MoveCostChange = 254;
        TDoodlePrototype ford = worldtest::Prototype(kFord, 0, "Ford");
        ford.StampMode = 1;
        ford.MoveCostChange = 3;
        // The order matters: deep and ford share ID 2, and the test of the layers expects the
        // later entry to win. Swapping them would turn its cost of 4 into 255.
        worldtest::SetPrototypes(*s, {wall, deep, ford});
        s->RefreshMapLayers();
    }
    // Runs a page that must succeed and returns what it left in LOCAL0. The 77 is put there first,
    // so a command that stores nothing shows up as 77 and not as the result of an earlier page.
    int32_t Local0(const std::string& source) {
        talk.Locals[0] = 77;
        EXPECT_EQ(Page(source), "") << source;
        return talk.Locals[0];
    }
    // The square must be on the map, since the index goes straight into the cost layer.
    int32_t Cost(int32_t x, int32_t y) const { return s->RuntimeMoveCosts[size_t(s->SquareIndex(x, y))]; }
    // Null when no object has the ID, and also when the object found is not a doodle.
    TDoodle* Doodle(int32_t id) const { return dynamic_cast<TDoodle*>(s->FindObjectById(uint32_t(id))); }
    // Updates until no animation runs, at most limit; how many it took.
    int32_t TicksUntilAnimationsEnd(int32_t limit) {
        int32_t ticks = 0;
        // The limit keeps an animation that never ends from hanging the test; the caller then sees
        // the limit itself as the count.
        while (!s->NoAnimationRunning && ticks < limit) {
            s->Tick(ticks * 10);
            ++ticks;
        }
        return ticks;
    }
};

TEST_F(MapCommands, ADoodleChangedToAnotherLayerTakesItsPlaceInTheDrawingOrder) {
    TDoodlePrototype low = worldtest::Prototype(3, 0, "Low ford");
    low.Layer = 5;
    worldtest::SetPrototypes(*s, {worldtest::Prototype(kWall, 0, "Wall"), low});
    Local0("<ADDDOODLE(1,100,60)>");
    // The ID kept is that of the second doodle, at y 400, so the changes below act on an object
    // that has another one to be sorted against.
    const std::string id = std::to_string(Local0("<ADDDOODLE(1,100,400)>"));
    auto sorted = [this] {
        // Comparing neighbours is enough for a sorted list, and equal objects may stand in either
        // order.
        for (int32_t i = 1; i < s->MapObjects.Count(); ++i)
            if (CompareMapObjects(s->MapObjects[i - 1], s->MapObjects[i]) > 0) return false;
        return true;
    };
    // Unmoved, then moved: the list a save stores stays in drawing order.
    for (const std::string tail : {",3)", ",1)", ",3,100,200)"}) {
        ASSERT_EQ(Page("<CHANGEDOODLE(" + id + tail + ">"), "") << tail;
        EXPECT_TRUE(sorted()) << tail;
    }
}

TEST_F(MapCommands, DoodlesChangeTheLayersWhenTheyAreRefreshed) {
    const int32_t id = Local0("<ADDDOODLE(1,100,60)>");
    ASSERT_NE(Doodle(id), nullptr);
    // The doodle at (100, 60) stands on square (100 / 40, 60 / 40) = (2, 1). Adding it shows in
    // the costs at once, unlike the change of prototype further down.
    EXPECT_EQ(Cost(2, 1), 255);
    EXPECT_EQ(Local0("<SQUAREEMPTY(2,1)>"), 0);
    // The last prototype of an ID; the layers wait for their next refresh.
    ASSERT_EQ(Page("<CHANGEDOODLE(" + std::to_string(id) + ",2)>"), "");
    EXPECT_STREQ(Doodle(id)->Prototype->Name, "Ford");
    EXPECT_EQ(Cost(2, 1), 255);
    s->RefreshMapLayers();
    EXPECT_EQ(Cost(2, 1), 4);
    // x alone moves nothing; x and y move; active 0 stamps nothing, -1 keeps.
    const std::string d = std::to_string(id);
    struct Case {
        const char* Tail;
        int16_t X, Y;
        uint8_t Active;
        int32_t CostThere;
    };
    // Each row starts from the state the row before it left, so the order counts: the fourth row
    // omits the active flag and keeps the 0 of the third. An active value of 5 is stored as 1. An
    // x of -1000 moves nothing although y is given, and 70000 and -70000 are held to the 16-bit
    // limits.
    const Case cases[] = {
        {",1,300)", 100, 60, 1, 255},
        {",1,300,100)", 300, 100, 1, 255},
        {",1,,,0)", 300, 100, 0, 1},
        {",1)", 300, 100, 0, 1},
        {",2,,,5)", 300, 100, 1, 4},
        {",1,0-1000,140)", 300, 100, 1, 255},
        {",1,70000,0-70000)", INT16_MAX, INT16_MIN, 1, 1},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Page("<CHANGEDOODLE(" + d + c.Tail + ">"), "") << c.Tail;
        EXPECT_EQ(Doodle(id)->X, c.X) << c.Tail;
        EXPECT_EQ(Doodle(id)->Y, c.Y) << c.Tail;
        EXPECT_EQ(Doodle(id)->StampFlag, c.Active) << c.Tail;
        s->RefreshMapLayers();
        // The last row puts the doodle far off the map, where there is no cost to read.
        if (s->IsSquareOnMap(c.X / 40, c.Y / 40)) {
            EXPECT_EQ(Cost(c.X / 40, c.Y / 40), c.CostThere) << c.Tail;
        }
    }
    // Added twice: two objects; without a position off the map.
    const int32_t first = Local0("<ADDDOODLE(2)>");
    const int32_t second = Local0("<ADDDOODLE(2)>");
    EXPECT_NE(first, second);
    EXPECT_EQ(Doodle(second)->X, -1000);
    // Deleting: a missing ID only refreshes the layers.
    s->RuntimeMoveCosts[size_t(s->SquareIndex(0, 0))] = 9;
    // A missing doodle is no error, and the unknown prototype 9 is not reported for it either. The
    // 9 written into the layer above disappears because the refresh builds the costs anew.
    ASSERT_EQ(Page("<DELETEDOODLE(999999)><CHANGEDOODLE(999999,9)>"), "");
    EXPECT_EQ(Cost(0, 0), 1);
    ASSERT_EQ(Page("<DELETEDOODLE(" + std::to_string(first) + ")>"), "");
    EXPECT_EQ(s->FindObjectById(uint32_t(first)), nullptr);
}

// An ID that belongs to another kind of object, such as the group {@blue}, is refused, whereas an
// ID that nothing has is passed over in the test above.
TEST_F(MapCommands, RefusalsInTheirForms) {
    const int32_t id = Local0("<ADDDOODLE(1,100,60)>");
    struct Case {
        std::string Source;
        std::string Message;  // wrapped unless it begins with "="
    };
    const Case cases[] = {
        {"SETWEATHERSTATE(5)", "Bad weather state! State=5"},
        {"SETWEATHERSTATE(0-1)", "Bad weather state! State=-1"},
        {"CHANGEDOODLE({@blue},1)", "No doodle found with ID = {@blue}!"},
        {"CHANGEDOODLE(" + std::to_string(id) + ",9)", "No doodle prototype found with ID = 9!"},
        {"CHANGEDOODLE(" + std::to_string(id) + ",1,1,1,1,1)", "Parameter(s) 1 NOT expected!"},
        {"ADDDOODLE(9,0,0)", "No doodle prototype found with ID = 9!"},
        {"DELETEDOODLE({@blue})", "No doodle found with ID = {@blue}!"},
        {"PLAYANIMATION(999,0,0,10,1)", "=Sprite with given ID not found (999)."},
        {"PLAYANIMATION(0,0,0,10)", "Parameter expected!"},
        {"CENTERVIEWTO(1)", "Parameter expected!"},
        {"PLAYSOUND()", "Parameter expected!"},
    };
    // Taken once, after the doodle was added, so every refusal is held against the same state and
    // a partial change by one command cannot go unnoticed.
    const std::vector<uint8_t> before = Bytes();
    for (const Case& c : cases) {
        const std::string source = Expand(c.Source);
        const std::string message = Expand(c.Message);
        // A failed page returns "!" and its report. A leading "=" in the table marks a message
        // that arrives bare, without the wrapping that names the command.
        EXPECT_EQ(Page("<" + source + ">"), "!" + (message[0] == '=' ? message.substr(1) : Wrapped(message, source)))
            << source;
        EXPECT_EQ(Bytes(), before) << source;
    }
    EXPECT_EQ(s->NoAnimationRunning, 1);
    ASSERT_EQ(Page("<SETWEATHERSTATE(2)>"), "");
    EXPECT_EQ(s->Weather, 2);
}

TEST_F(MapCommands, AnimationsHoldThePageUntilTheyEnd) {
    // Start delay 100 and four frames of two updates.
    ASSERT_EQ(Page("<PLAYANIMATION(300,100,100,10,2,100)>"), "");
    // The flag is inverted: 0 means that an animation is still running.
    EXPECT_EQ(s->NoAnimationRunning, 0);
    const int32_t ticks = TicksUntilAnimationsEnd(1000);
    EXPECT_GE(ticks, 100);
    // The delay of 100 and the 4 * 2 = 8 updates of the frames make 108, with 2 more allowed for
    // starting and finishing.
    EXPECT_LE(ticks, 100 + 4 * 2 + 2);
    // No sprite: over at the first update.
    ASSERT_EQ(Page("<PLAYANIMATION(0,100,100,10,2)>"), "");
    EXPECT_EQ(s->NoAnimationRunning, 0);
    EXPECT_LE(TicksUntilAnimationsEnd(1000), 2);
    EXPECT_EQ(s->NoAnimationRunning, 1);
}

TEST_F(MapCommands, TheViewMovesOnlyForTheViewerOnTurn) {
    s->ViewWidth = 100;
    s->ViewHeight = 80;
    s->SetViewOrigin(0, 0);
    // The viewer is player 1, so the rows with player 2 on turn must leave the view where the row
    // before put it.
    s->ViewingPlayer = s->GetPlayer(1);
    struct Case {
        const char* Source;
        int16_t OnTurn;
        int32_t X, Y;  // the view's origin after the jump
    };
    // The origin is the point less half the view: 160 - 50 = 110 and 80 - 40 = 40. The hero at
    // (60, 60) gives 10 and 20. Huge coordinates stop at the limits of the view and do not wrap. A
    // unit inside a city and a missing unit move nothing and raise no error.
    const Case cases[] = {
        {"<CENTERVIEWTO(160,80,0)>", 1, 110, 40},
        {"<CENTERVIEWTO(0,0,0)>", 2, 110, 40},
        {"<CENTERVIEWTOUNIT({@hero},0)>", 1, 10, 20},
        {"<CENTERVIEWTO(2147483647,0-2147483647,0)>", 1, 320 - 100 + 230, 0},
        {"<CENTERVIEWTOUNIT({@red1},0)>", 2, 320 - 100 + 230, 0},
        {"<CENTERVIEWTOUNIT({@garrison},0)><CENTERVIEWTOUNIT(999999,0)>", 1, 320 - 100 + 230, 0},
    };
    for (const Case& c : cases) {
        s->PlayerOnTurn = c.OnTurn;
        EXPECT_EQ(Page(c.Source), "") << c.Source;
        EXPECT_EQ(s->ViewOriginX, c.X) << c.Source;
        EXPECT_EQ(s->ViewOriginY, c.Y) << c.Source;
    }
    // A glide over frames.
    s->PlayerOnTurn = 1;
    // The second command replaces the glide begun by the first: target and step count are both its
    // own.
    ASSERT_EQ(Page("<CENTERVIEWTOUNIT({@hero})><CENTERVIEWTO(160,80,4)>"), "");
    EXPECT_EQ(s->ScrollTargetX, 110);
    EXPECT_EQ(s->ScrollStepsLeft, 4);
}

TEST_F(MapCommands, PlaySoundPlaysAnEffectOnce) {
    soundtest::Sound sound;
    // The global only borrows the framework that the local object owns, so it has to be cleared
    // before this function returns.
    DSFrame::DSFramework = sound.framework.get();
    const TGameSettings settings = GameSettings;
    const int32_t before = sound.framework->TracksInUse();
    struct Case {
        const char* Source;
        int32_t Volume;
        int32_t Added;
    };
    const Case cases[] = {
        {"<PLAYSOUND(1)>", 100, 1}, {"<PLAYSOUND(0)>", 100, 0}, {"<PLAYSOUND(999)>", 100, 0}, {"<PLAYSOUND(2)>", 0, 0}};
    // The count is cumulative: the track of the first row remains in use, so the later rows expect
    // the same total, before + 1.
    int32_t expected = before;
    for (const Case& c : cases) {
        GameSettings.SFXVolume = c.Volume;
        // EXPECT lets the loop go on after a failed row, so the settings and the global below are
        // still restored for the tests that follow; an ASSERT would return before that.
        EXPECT_EQ(Page(c.Source), "") << c.Source;
        expected += c.Added;
        EXPECT_EQ(sound.framework->TracksInUse(), expected) << c.Source;
    }
    GameSettings = settings;
    DSFrame::DSFramework = nullptr;
}

}  // namespace
