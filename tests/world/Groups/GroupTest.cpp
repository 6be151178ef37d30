// Groups: slots, leader, deploy style, occupancy, bounds and the record.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <vector>

#include "engine/DPFrame/Random.h"
#include "tests/world/ByteImage.h"
#include "tests/world/MapObjects/WorldFixture.h"
#include "world/Group.h"
#include "world/Scenario.h"
#include "world/Unit.h"

namespace {

using namespace GameData;

// Checks TGroup by building small groups in memory, setting their public fields directly and
// comparing what the queries return. Units owns the units where a group just holds pointers to
// them, so it is declared before the groups and outlives them. The record tests put their units in
// a scenario's pool instead, because loading finds them there by ID. Record turns RecordFields,
// whose defaults make a loadable record, into bytes, and the refusal cases alter those defaults.
struct Units {
    std::vector<std::unique_ptr<TUnit>> all;
    // Units are held by pointer, so growing the vector never moves a unit and pointers returned
    // earlier stay valid. With the default 10 hit points a unit counts as living. IDs should not
    // be 0, which SlotIds uses for an empty slot.
    TUnit* Make(uint32_t id, bool hero = false, int16_t hitPoints = 10) {
        auto unit = std::make_unique<TUnit>();
        unit->ID = id;
        unit->Hero = hero;
        unit->Effective.HITPOINTS = hitPoints;
        all.push_back(std::move(unit));
        return all.back().get();
    }
};

// Empty slots are kept as 0 instead of being skipped, so a comparison checks the position of the
// units as well as their order.
std::vector<uint32_t> SlotIds(const TGroup& g) {
    std::vector<uint32_t> ids;
    for (const TUnit* u : g.Units) ids.push_back(u ? u->ID : 0);
    return ids;
}

}  // namespace

// The blocks build on each other: slot order, hit points and marks carry over from one to the
// next, so moving a step changes what later lines expect.
TEST(Group, SlotsStayCompactAndTheHeroGoesFirst) {
    Units units;
    TGroup g(nullptr);
    EXPECT_EQ(g.Kind, mokGroup);
    EXPECT_EQ(g.Name, "Group");
    EXPECT_EQ(g.Owner, kNoOwner);
    EXPECT_EQ(g.GetUnitCount(), 0);
    EXPECT_EQ(g.GetLeader(), nullptr);

    TUnit* a = units.Make(1);
    TUnit* b = units.Make(2);
    TUnit* h = units.Make(3, true);
    g.AppendSlot(a);
    g.AppendSlot(b);
    g.AppendSlot(h);
    g.AppendSlot(units.Make(4));  // full: nothing
    EXPECT_EQ(SlotIds(g), (std::vector<uint32_t>{1, 2, 3}));
    // The hero leads from slot 2 already, before any sorting: the leader is found by the hero
    // flag, not by slot order.
    EXPECT_EQ(g.GetLeader(), h);
    // A hero in slot 2 ends in slot 0, the former slot-0 unit in slot 1.
    g.SortHeroFirst();
    EXPECT_EQ(SlotIds(g), (std::vector<uint32_t>{3, 1, 2}));
    EXPECT_TRUE(g.HasHero());
    EXPECT_EQ(g.FindUnitById(2), b);
    EXPECT_EQ(g.FindUnitById(9), nullptr);

    // A dead hero: the last living unit leads.
    h->Effective.HITPOINTS = 0;
    // The slots now hold 3, 1, 2 and both a and b live, so b in slot 2 is expected and not a in
    // slot 1.
    EXPECT_EQ(g.GetLeader(), b);
    a->Effective.HITPOINTS = 0;
    b->Effective.HITPOINTS = 0;
    EXPECT_EQ(g.GetLeader(), h);  // all dead: the hero still

    // Removing slot 0 moves slots 1 and 2 down; slot 2 is then empty.
    g.RemoveSlot(0);
    EXPECT_EQ(SlotIds(g), (std::vector<uint32_t>{1, 2, 0}));
    EXPECT_EQ(g.GetUnitCount(), 2);
    g.RemoveSlot(7);  // out of range: nothing
    EXPECT_EQ(g.GetUnitCount(), 2);
    // Unit b stays at 0 hit points, so a is both in slot 0 and the one living unit.
    a->Effective.HITPOINTS = 5;
    EXPECT_EQ(g.GetLeader(), a);  // no hero: slot 0

    // Split pending: some, not all, units marked.
    EXPECT_FALSE(g.IsSplitPending());
    g.StayMarks[1] = 1;
    EXPECT_TRUE(g.IsSplitPending());
    g.StayMarks[0] = 1;
    EXPECT_FALSE(g.IsSplitPending());
    g.Deselect();
    EXPECT_EQ(g.StayMarks[0] + g.StayMarks[1], 0);
    g.ClearSlots();
    EXPECT_EQ(g.GetUnitCount(), 0);
}

TEST(Group, DeployStyleFromTheUnitsOrOneDraw) {
    Units units;
    TUnitPrototype human{}, beast{}, undead{};
    human.Kind = 1;
    beast.Kind = 2;
    undead.Kind = 4;
    struct Case {
        std::vector<const TUnitPrototype*> kinds;
        bool draws;
        int32_t style;
    };
    DPFrame::TRandomState state{7, 9};
    DPFrame::TRandomState probe = state;
    // The draw is made on a copy, so state keeps its seed. ChooseDeployStyle starts from the same
    // seed below, and one draw there must give this same remainder by 4.
    const int32_t drawn = DPFrame::NextRandom(probe) % 4;
    // One kind alone, or no units at all, takes a random style and advances the generator. Two
    // different kinds give the fixed style 4 and leave the generator alone. The human stands first
    // in one mixed case and second in the other.
    for (const Case& c : {Case{{&human}, true, drawn}, Case{{&human, &beast}, false, 4}, Case{{&undead, &human}, false, 4},
                          Case{{}, true, drawn}}) {
        TGroup g(nullptr);
        for (const TUnitPrototype* p : c.kinds) {
            TUnit* u = units.Make(uint32_t(units.all.size() + 1));
            u->Prototype = p;
            g.AppendSlot(u);
        }
        // The generator is global, so it is set back for each case. Otherwise the draw of an
        // earlier case would shift the style expected here.
        DPFrame::GameRandomState = state;
        g.ChooseDeployStyle();
        EXPECT_EQ(g.DeployStyle, c.style);
        // A draw shows as a change in either half of the state.
        EXPECT_EQ(DPFrame::GameRandomState.Low != state.Low || DPFrame::GameRandomState.High != state.High, c.draws);
        // Not while deployed, nor for a private copy: no draw, no change.
        g.DeployStyle = 3;
        g.DeployState = dsDeployed;
        // Set back once more, so that a draw by either of the two calls below would show in the
        // last two checks.
        DPFrame::GameRandomState = state;
        g.ChooseDeployStyle();
        EXPECT_EQ(g.DeployStyle, 3);
        TGroup copy(nullptr, true);
        // This walks all slots of g, so AppendSlot is also called with nullptr for the empty ones.
        for (TUnit* u : g.Units) copy.AppendSlot(u);
        copy.ChooseDeployStyle();
        // The copy was never deployed, and a new group in that state did choose a style above, so
        // it is being a private copy that leaves the style at 0.
        EXPECT_EQ(copy.DeployStyle, 0);
        EXPECT_EQ(DPFrame::GameRandomState.Low, state.Low);
        EXPECT_EQ(DPFrame::GameRandomState.High, state.High);
    }
}

TEST(Group, OccupancyAndBounds) {
    TScenario scenario;
    scenario.SetMapSize(6, 5);
    TGroup g(&scenario);
    g.X = 20;
    g.Y = 100;  // square (0, 2)
    // Collects the grid indexes that point to g in ascending order. An index is y * 6 + x on this
    // map, so square (0, 2) is 12.
    auto marked = [&] {
        std::vector<int> squares;
        for (size_t i = 0; i < scenario.GroupGrid.size(); ++i)
            if (scenario.GroupGrid[i] == &g) squares.push_back(int(i));
        return squares;
    };
    g.MarkOccupancy();
    EXPECT_EQ(marked(), (std::vector<int>{12}));
    // The square reaches 20 to each side of the centre (20, 100), and the right and bottom edges
    // lie one further: 20 + 21 = 41 and 100 + 21 = 121.
    EXPECT_EQ(worldtest::Corners(g.GetBounds()), (worldtest::TCorners{0, 80, 41, 121}));
    // Deploying at the map edge: the 3 x 3 squares inside the map.
    std::fill(scenario.GroupGrid.begin(), scenario.GroupGrid.end(), nullptr);
    g.DeployState = dsDeploying;
    g.MarkOccupancy();
    // The camp spans columns -1 to 1 and rows 1 to 3. Column -1 is off the map and is dropped,
    // which leaves columns 0 and 1 in three rows. Without the check on x, column -1 would land at
    // the end of the row above.
    EXPECT_EQ(marked(), (std::vector<int>{6, 7, 12, 13, 18, 19}));
    // Unlike the grid marks, the bounds are not clipped to the map: 20 - 60 = -40 on the left and
    // 20 + 61 = 81 on the right.
    EXPECT_EQ(worldtest::Corners(g.GetBounds()), (worldtest::TCorners{-40, 40, 81, 161}));
    EXPECT_EQ(worldtest::Corners(g.GetMarkerBounds()), worldtest::Corners(g.GetBounds()));
    // Its own square counts as taken by another only while it is not packed.
    EXPECT_TRUE(g.IsGridTakenByOther(0, 2));
    g.DeployState = dsPacked;
    // The grid still points to g on this square. Just the state has changed, so the answer depends
    // on both.
    EXPECT_FALSE(g.IsGridTakenByOther(0, 2));
    EXPECT_FALSE(g.IsGridTakenByOther(5, 4));
    EXPECT_FALSE(g.IsGridTakenByOther(-1, 2));
    // Without a marker sprite a packed group's marker bounds are empty.
    EXPECT_EQ(worldtest::Corners(g.GetMarkerBounds()), (worldtest::TCorners{0, 0, 0, 0}));
}

namespace {

// A group record by hand: map-object part, then the group's fields.
struct RecordFields {
    uint8_t direction = 3, owner = 1;
    std::vector<int32_t> unitIds = {11, 12};
    // INT32_MIN stands for "not set", which lets a case write a count that disagrees with the
    // list, even a negative one such as -5.
    int32_t count = INT32_MIN;  // the number of IDs unless set
    uint8_t turnTarget = 5, finalDirection = 6;
    int16_t pathIndex = 255;
    int32_t deployState = dsDeployed, deployStyle = 4;
};

// The order and width of the fields here must match what the group loads and saves, as the round
// trip compares whole images byte by byte.
worldtest::TImage Record(const RecordFields& f) {
    worldtest::TImage image;
    image.I32(2000).I16(mokGroup).I16(140).I16(60).I16(10);
    image.U8(f.direction).U8(f.owner).I32(f.count == INT32_MIN ? int32_t(f.unitIds.size()) : f.count);
    for (int32_t id : f.unitIds) image.I32(id);
    image.I32(777).I16(3);                                              // frame counter, step delay
    // The frame is a signed byte: -2 is written as 254 and must load as -2 again.
    image.U8(uint8_t(-2)).U8(gpFollowPath).U8(gasStepping).U8(f.turnTarget).U8(f.finalDirection);
    // Eight different values, so a field read from the wrong place shows. The last one ends in
    // WalkTargetY.
    for (int16_t v : {1, 2, 3, 4, 5, 6, 7, 8}) image.I16(v);         // walk start .. walk target
    image.I16(0).I16(0).I16(f.pathIndex);
    for (uint8_t v : {1, 2, 1, 2, 1, 1, 0, 1}) image.U8(v);           // merge .. stop square set
    image.I16(9).I16(10).I32(f.deployState).I32(f.deployStyle);
    return image;
}

}  // namespace

TEST(GroupRecord, RoundTripResolvesUnitsAndOwnsThem) {
    TScenario scenario;
    // Unit 13 is in the pool but not in the record, to show that loading claims just the units it
    // lists.
    for (uint32_t id : {11u, 12u, 13u}) {
        auto* unit = new TUnit;
        unit->ID = id;
        scenario.Units.Add(unit);
    }
    TGroup g(&scenario);
    // A failed load must stop the test here, because the lines below dereference the first two
    // slots.
    ASSERT_EQ(worldtest::LoadFailure(g, Record({})), "");
    EXPECT_EQ(g.ID, 2000u);
    EXPECT_EQ(g.Direction, 3);
    EXPECT_EQ(g.Owner, 1);
    EXPECT_EQ(SlotIds(g), (std::vector<uint32_t>{11, 12, 0}));
    EXPECT_EQ(g.Units[0]->GetGroup(), &g);
    EXPECT_EQ(g.Units[1]->GetGroup(), &g);
    EXPECT_EQ(scenario.Units.FindById(13)->GetGroup(), nullptr);
    EXPECT_EQ(g.Frame, -2);
    EXPECT_EQ(g.WalkTargetY, 8);
    EXPECT_EQ(g.PathIndex, 255);
    EXPECT_EQ(g.StopSquareY, 10);
    EXPECT_EQ(g.DeployState, dsDeployed);
    EXPECT_EQ(g.DeployStyle, 4);
    // Comparing the saved bytes also covers the fields that have no check of their own above.
    EXPECT_EQ(worldtest::Saved(g), Record({}).Bytes);

    // An empty group: count 0 and no IDs.
    RecordFields empty;
    // The count stays unset, so Record writes the size of the empty list, 0.
    empty.unitIds = {};
    TGroup e(&scenario);
    ASSERT_EQ(worldtest::LoadFailure(e, Record(empty)), "");
    EXPECT_EQ(e.GetUnitCount(), 0);
    EXPECT_EQ(worldtest::Saved(e), Record(empty).Bytes);
}

TEST(GroupRecord, BadValuesAndTruncationsAreRefused) {
    TScenario scenario;
    // All four units exist, so the record with four IDs is refused for its count and not for an
    // unknown ID.
    for (uint32_t id : {11u, 12u, 13u, 14u}) {
        auto* unit = new TUnit;
        unit->ID = id;
        scenario.Units.Add(unit);
    }
    struct Case {
        const char* name;
        RecordFields fields;
        std::string error;
    };
    // Applies one change to a fresh set of defaults, so a case differs from a loadable record just
    // in what its name says.
    auto with = [](auto change) {
        RecordFields f;
        change(f);
        return f;
    };
    const std::string invalid = "Invalid data.";
    // Several values lie just past one that loads: path index 256 after 255, style 5 after 4. A
    // missing unit is reported with its ID, while a repeated one gives the general error.
    const Case cases[] = {
        {"four units", with([](RecordFields& f) { f.unitIds = {11, 12, 13, 14}; }), invalid},
        {"negative count", with([](RecordFields& f) { f.count = -5; f.unitIds = {}; }), invalid},
        {"direction 8", with([](RecordFields& f) { f.direction = 8; }), invalid},
        {"turn target 9", with([](RecordFields& f) { f.turnTarget = 9; }), invalid},
        {"final direction 200", with([](RecordFields& f) { f.finalDirection = 200; }), invalid},
        {"style 5", with([](RecordFields& f) { f.deployStyle = 5; }), invalid},
        {"style -1", with([](RecordFields& f) { f.deployStyle = -1; }), invalid},
        {"path index 256", with([](RecordFields& f) { f.pathIndex = 256; }), invalid},
        {"path index -1", with([](RecordFields& f) { f.pathIndex = -1; }), invalid},
        {"one unit twice", with([](RecordFields& f) { f.unitIds = {12, 12}; }), invalid},
        {"unknown unit", with([](RecordFields& f) { f.unitIds = {11, 99}; }), "Object with given ID not found (99)."},
        {"unit 0", with([](RecordFields& f) { f.unitIds = {0}; }), "Object with given ID not found (0)."},
    };
    for (const Case& c : cases) {
        TGroup g(&scenario);
        EXPECT_EQ(worldtest::LoadFailure(g, Record(c.fields)), c.error) << c.name;
    }
    const worldtest::TImage whole = Record({});
    // The range leaves out 0 and the full size, so neither the whole nor an empty record is tried.
    for (size_t drop = 1; drop < whole.Bytes.size(); ++drop) {
        TGroup g(&scenario);
        EXPECT_NE(worldtest::LoadFailure(g, whole.Truncated(drop)), "") << drop;
    }
    // Another kind's record is refused.
    worldtest::TImage doodle = whole;
    // The ID takes the first four bytes, so the kind starts at byte 4.
    doodle.Bytes[4] = mokDoodle;
    TGroup g(&scenario);
    EXPECT_EQ(worldtest::LoadFailure(g, doodle), invalid);
}

TEST(Group, SpriteAndFrameFollowTheLeaderAndTheCamp) {
    worldtest::TWorld world;
    std::vector<std::unique_ptr<Gfx::TSprite>> owned;
    // Each call loads a new sprite, so comparing pointers tells exactly which one was chosen. The
    // vector keeps them alive for the test.
    auto sprite = [&] {
        owned.push_back(worldtest::LoadSprite(worldtest::Block(4, 4, 2, 0xFF203040), 0, 0));
        return owned.back().get();
    };
    Gfx::TSprite* deployed[kDeployStyles];
    for (Gfx::TSprite*& s : deployed) s = sprite();
    for (int32_t i = 0; i < kDeployStyles; ++i) world.global->Sprites[kDeployedSpriteSlot + i] = deployed[i];
    Gfx::TSprite* deploying = world.global->Sprites[kDeployingSpriteSlot] = sprite();

    Units units;
    TUnit* soldier = units.Make(1);
    TUnit* hero = units.Make(2, true);
    for (TUnit* u : {soldier, hero})
        for (int32_t set : {ussMapStand, ussMapDeath, ussMapWalk, ussMapCast}) u->Sprites[set][5] = sprite();
    TGroup g(&world.scenario);
    EXPECT_EQ(g.GetSprite(), nullptr);  // no leader
    g.AppendSlot(soldier);
    g.AppendSlot(hero);
    // Must be 5, the one direction for which the units were given sprites above.
    g.Direction = 5;
    // Not 0, so that the dying case, which must start from frame 0, can be told from the group's
    // own frame.
    g.Frame = 1;
    struct Case {
        uint8_t anim, phase;
        int32_t deploy;
        Gfx::TSprite* want;
        int32_t frame;
    } cases[] = {
        {gasIdle, gpNone, dsPacked, hero->Sprites[ussMapStand][5], 1},
        {gasStepping, gpFollowPath, dsPacked, hero->Sprites[ussMapWalk][5], 1},
        {gasTurningBetweenSteps, gpFollowPath, dsPacked, hero->Sprites[ussMapWalk][5], 1},
        {gasCasting, gpPrepareSpell, dsPacked, hero->Sprites[ussMapCast][5], 1},
        {gasTurning, gpTurn, dsPacked, hero->Sprites[ussMapStand][5], 1},
        {gasIdle, gpNone, dsDeployed, deployed[3], 1},
        {gasIdle, gpNone, dsDeploying, deploying, 1},
        {gasIdle, gpNone, dsPacking, deploying, 1},
        // Dying while its leader lives: the leader's death sprite from frame 0.
        {gasDying, gpDie, dsPacked, hero->Sprites[ussMapDeath][5], 0},
        {gasIdle, gpDie, dsDeployed, hero->Sprites[ussMapDeath][5], 1},
    };
    g.DeployStyle = 3;
    // The same group serves all cases. That works because each sets all three fields the cases
    // vary.
    for (const Case& c : cases) {
        g.AnimState = c.anim;
        g.Phase = c.phase;
        g.DeployState = c.deploy;
        EXPECT_EQ(g.GetSprite(), c.want) << int(c.anim) << " " << int(c.phase) << " " << c.deploy;
        EXPECT_EQ(g.GetFrame(), c.frame) << int(c.anim) << " " << int(c.phase) << " " << c.deploy;
    }
    // All dead: the death sprite whatever the state.
    g.AnimState = gasIdle;
    g.Phase = gpNone;
    g.DeployState = dsDeployed;
    soldier->Effective.HITPOINTS = hero->Effective.HITPOINTS = 0;
    EXPECT_EQ(g.GetSprite(), hero->Sprites[ussMapDeath][5]);
    // The sprites belong to the owned vector, so the units let go of their borrowed pointers
    // before they are destroyed.
    for (TUnit* u : {soldier, hero})
        for (auto& set : u->Sprites)
            for (Gfx::TSprite*& s : set) s = nullptr;
}

TEST(Group, Queries) {
    worldtest::TWorld world;
    world.global->GameRules[Data2::FleeActionPoints] = 4;
    Units units;
    TGroup g(&world.scenario), other(&world.scenario), empty(&world.scenario);
    TUnit* hero = units.Make(1, true, 30);
    TUnit* soldier = units.Make(2, false, 12);
    g.AppendSlot(hero);
    g.AppendSlot(soldier);
    hero->Effective.ACTIONPOINTS = 9;
    soldier->Effective.ACTIONPOINTS = 3;
    hero->Effective.SIGHT = 1;
    soldier->Effective.MORALE = 40;
    hero->Effective.MORALE = 55;
    other.AppendSlot(units.Make(3, true));

    // Joining: the moving part's size and heroes count.
    EXPECT_EQ(g.CanJoin(other), 2);  // two heroes
    // The moving part is one unit without a hero, so with the other's single hero it makes two
    // units and one hero, which fits.
    g.StayMarks[0] = 1;              // the hero stays: only the soldier moves
    EXPECT_EQ(g.CanJoin(other), 0);
    EXPECT_TRUE(g.HasHero());
    EXPECT_FALSE(g.HasMovingHero());
    EXPECT_EQ(g.GetActionPoints(), 3);
    g.StayMarks[1] = 1;  // all marked: no split, everybody moves
    EXPECT_TRUE(g.HasMovingHero());
    // The result is -1, as for the empty group below, although HasMovingHero takes the same marks
    // as no split.
    EXPECT_EQ(g.GetActionPoints(), -1);
    g.StayMarks[0] = g.StayMarks[1] = 0;
    other.AppendSlot(units.Make(4));
    // Two and two units are too many, and there are still two heroes as well. The answer is 1 and
    // not 2, so the size is tested first.
    EXPECT_EQ(g.CanJoin(other), 1);  // four units
    EXPECT_EQ(empty.CanJoin(g), 0);

    // The answers mean the same as for CanJoin: 2 for a second hero, 1 for a full group, 0 when
    // the unit fits.
    EXPECT_EQ(g.CanAcceptUnit(*units.Make(5, true)), 2);
    EXPECT_EQ(g.CanAcceptUnit(*units.Make(6)), 0);
    // The last unit made is number 6 from the line above, which now fills the third slot.
    g.AppendSlot(units.all.back().get());
    EXPECT_EQ(g.CanAcceptUnit(*units.Make(7)), 1);
    // Back to the hero and the soldier, the pair on which the numbers below rest.
    g.RemoveSlot(2);

    // A group's points are those of its poorest unit, the smaller of 9 and 3, while the total adds
    // them to 12.
    EXPECT_EQ(g.GetActionPoints(), 3);
    EXPECT_EQ(g.GetTotalActionPoints(), 12);
    EXPECT_EQ(g.GetMinHitPoints(), 12);
    EXPECT_EQ(g.GetTotalHitPoints(), 42);
    EXPECT_EQ(g.GetMinMorale(), 40);
    EXPECT_EQ(g.GetMaxMorale(), 55);
    EXPECT_EQ(g.GetSight(), 2);  // at least 2
    // With no units a minimum stays at INT32_MAX, so callers must not take it for a real value.
    // The maximum level is 0 instead.
    EXPECT_EQ(empty.GetMinHitPoints(), INT32_MAX);
    EXPECT_EQ(empty.GetMinMorale(), INT32_MAX);
    EXPECT_EQ(empty.GetMaxLevel(), 0);
    EXPECT_EQ(empty.GetWeakestMaxHitPoints(), 0);
    EXPECT_EQ(empty.GetActionPoints(), -1);
    EXPECT_TRUE(empty.IsAllDead());
    EXPECT_EQ(g.GetExpectedAttackDamage(empty), 0);

    // Fleeing needs the flee cost from every living unit.
    EXPECT_FALSE(g.CanFlee());
    soldier->Effective.HITPOINTS = 0;
    EXPECT_TRUE(g.CanFlee());
    EXPECT_FALSE(g.IsAllDead());
}
