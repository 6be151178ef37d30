// A computer side's bundles, trios, moves, engagements, hold destinations
// and threat map on worlds built from scenario sources; the posts answered
// by the test, a select selecting as the executor does.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <sstream>

#include "engine/DPFrame/Random.h"
#include "tests/ai/Source/AISourceWorld.h"
#include "world/City.h"
#include "world/Fog.h"
#include "world/Group.h"
#include "world/Unit.h"

using namespace aitest;
using namespace AIHandler;
using namespace GameData;

namespace {

using Ids = std::vector<uint32_t>;

// A handler that notes every spell routine the tactics ask for.
struct TCountingAI : TAIHandler {
    explicit TCountingAI(TPlayer* player) : TAIHandler(player) {}
    // Returns false, so each overridden routine reports that nothing was cast. The calling code
    // then goes on as if no spell helped, and the routine's name stays in `Asked` in call order.
    bool Note(const char* what) {
        Asked.push_back(what);
        return false;
    }
    bool CastHealingSpells(const TGroup*) override { return Note("heal"); }
    bool CastMoraleSpells(const TGroup*) override { return Note("morale"); }
    bool CastSpell36(const TGroup*) override { return Note("36"); }
    bool CastProtectionSpells(const TGroup*) override { return Note("protect"); }
    bool CastActionPointSpell(const TGroup*) override { return Note("action points"); }
    std::vector<std::string> Asked;
};

// The map: 62 columns of open land of one move cost, then a river.
std::string Source(const std::string& objects, const std::string& ai = "", int cost = 1) {
    // Each row is 62 land squares plus 2 river squares, so column 62 is the first one of the
    // river.
    const std::string row = std::string(62, '.') + "~~\n";
    // The [ai] section is written only when lines are given, and those lines belong to player 1.
    // `cost` is the move cost of a land square, so it sets how far a group's action points carry
    // it.
    return "[scenario]\non-turn 1\n[legend]\n. " + std::to_string(cost) + " 0\n~ 255 0\n[map]\n" + row + row + row +
           row + R"([players]
"Wilds" computer relations=-nn
"Blue" computer relations=n-e
"Red" computer relations=ne-
[objects]
)" + objects + (ai.empty() ? "" : "[ai]\nplayer 1\n" + ai);
}

// The helpers depend on an order: Build makes a new scenario and new handlers, Counting replaces
// side 1's handler, and Answering hooks into whichever handler is there when it is called. So
// Build comes first, then Counting if it is wanted, then Answering. Select comes before a move or
// engagement that is called directly.
struct Tactics : AISourceWorld {
    // Side 1's handler becomes a counting one holding the same state.
    TCountingAI& Counting() {
        TPlayer* side = scenario->Players[1];
        TMemoryStream stream;
        // The state goes through a stream because the counting handler is a new object. Saving
        // must come first, as the assignment below drops the old handler.
        side->AI->SaveToStream(stream);
        auto counting = std::make_unique<TCountingAI>(side);
        TMemoryStream in(stream.Bytes().data(), stream.Bytes().size());
        counting->LoadFromStream(in);
        // The reference is taken before the move, after which `counting` is empty. The object
        // itself does not move, so the reference stays good, while references to the former
        // handler do not.
        TCountingAI& ai = *counting;
        side->AI = std::move(counting);
        return ai;
    }
    // Posts of side 1 are recorded; a select selects the group and fills its
    // move range, other commands answer `answer` (done by default).
    void Answering(std::function<int32_t(const TPlayerCommand&)> answer = {}) {
        TPlayer* side = scenario->Players[1];
        side->AI->CommandSeam = [this, side, answer](const TPlayerCommand& c) {
            // Recorded before it is answered, so refused commands and selects are in `posted` too.
            posted.push_back(c);
            if (c.Kind() == pckSelect) {
                // A deselection is a select with ID 0. It finds no group, so the side ends with
                // nothing selected and no range is computed.
                TGroup* group = scenario->FindGroupById(uint32_t(c.Words[1]));
                side->SelectObject(group);
                if (group) scenario->ComputeMoveRange(group->SquareX(), group->SquareY(), *group);
                return int32_t(crDone);
            }
            // A move is answered but not carried out: the group stays on its square even when the
            // answer is done. Several tests count on this.
            return answer ? answer(c) : int32_t(crDone);
        };
    }
    TGroup* GroupOfUnit(const std::string& label) { return scenario->FindUnitById(Id(label))->GetGroup(); }
    // Does what an answered select does, but leaves nothing in `posted`. Tests that call a move or
    // an engagement directly can then check the posts from index 0.
    void Select(const std::string& unitLabel) {
        TGroup* group = GroupOfUnit(unitLabel);
        scenario->Players[1]->SelectObject(group);
        scenario->ComputeMoveRange(group->SquareX(), group->SquareY(), *group);
    }
    void SetActionPoints(const std::string& unitLabel, int16_t points) {
        // Writes the effective value and leaves the base value alone. Empty slots of a group are
        // null and are skipped.
        for (TUnit* unit : GroupOfUnit(unitLabel)->Units)
            if (unit) unit->Effective.ACTIONPOINTS = points;
    }
    std::vector<int32_t> Kinds() const {
        // Hides the inherited `kinds`, which only Answer fills. Tests that use Answering have
        // their commands in `posted`.
        std::vector<int32_t> kinds;
        for (const TPlayerCommand& c : posted) kinds.push_back(c.Kind());
        return kinds;
    }
    // How many draws were made since the state was `before`.
    static int32_t DrawsSince(DPFrame::TRandomState before) {
        // `before` is a copy, stepped forward until it meets the current state. The comparison
        // comes before the step, so an untouched state gives 0. Up to 99 draws are recognised, and
        // -1 means the state was not met.
        for (int32_t n = 0; n < 100; ++n) {
            if (before.Low == DPFrame::AIRandomState.Low && before.High == DPFrame::AIRandomState.High) return n;
            DPFrame::NextRandom(before);
        }
        return -1;
    }
    // A state whose first draw is below one half (or not).
    static DPFrame::TRandomState StateDrawing(bool low) {
        // Tries seeds upward until one fits. Only the probe is advanced, so the state returned
        // still has the wanted draw ahead of it. The factor is 1 / 2^31 and turns the drawn
        // integer into a fraction to compare with one half.
        for (uint32_t seed = 1;; ++seed) {
            DPFrame::TRandomState state{seed, seed * 7 + 3};
            DPFrame::TRandomState probe = state;
            if ((DPFrame::NextRandom(probe) * (1.0 / 2147483648.0) < 0.5) == low) return state;
        }
    }
    // Build does not clear this, so a test that builds in a loop must do so itself.
    std::vector<TPlayerCommand> posted;
};

TEST_F(Tactics, ThreatCountsEveryUnitOfAnEnemyGroupOnTheSquaresItReaches) {
    // Red's three skeletons at (10, 1) with 20 action points; steps cost 1.
    Build(Source("group 2 10 1 Skeleton@e Skeleton Skeleton\ngroup 1 2 1 Skeleton@own\n"));
    SetActionPoints("e", 20);
    TAIHandler& ai = AI(1);
    // The division drops its remainder for each unit before the sum. At (16, 1) each skeleton
    // gives 18 / 10 = 1, so three give 3, while dividing the sum of 54 would give 5.
    ai.BuildThreatMap();
    // (ap - distance + 4) / 10 per unit, the river unreached.
    const struct {
        int32_t x, y, threat;
    } cases[] = {
        {10, 1, 3 * 2},  // (20 - 0 + 4) / 10
        {11, 1, 3 * 2},  // (20 - 1 + 4) / 10
        {16, 1, 3 * 1},  // (20 - 6 + 4) / 10
        {2, 1, 3 * 1},   // (20 - 8 + 4) / 10
        {25, 1, 0},      // (20 - 15 + 4) / 10
        {62, 1, 0},      // the river
    };
    for (const auto& c : cases) EXPECT_EQ(ai.GetThreat(c.x, c.y), c.threat) << c.x << "," << c.y;
    // A square off the map answers 1000, far above the sums of this test, so it does not look like
    // a quiet square.
    EXPECT_EQ(ai.GetThreat(-1, 0), 1000);
    // Neutral groups threaten nothing.
    Build(Source("group 0 10 1 Skeleton@e\ngroup 1 2 1 Skeleton@own\n"));
    // The second Build destroyed the first scenario along with its handler, so `ai` may not be
    // used here and the handler is fetched again.
    AI(1).BuildThreatMap();
    EXPECT_EQ(AI(1).GetThreat(10, 1), 0);
}

// While fills may be reused the side keeps its threat map until what it was
// built from changes: after each change the map is the one built anew.
TEST_F(Tactics, AThreatMapKeptIsTheMapBuiltAnew) {
    Build(Source("group 2 10 1 Skeleton@a Skeleton\ngroup 2 30 2 Skeleton@b\ngroup 1 2 1 Skeleton@own\n"));
    SetActionPoints("a", 20);
    SetActionPoints("b", 30);
    TAIHandler& ai = AI(1);
    // Returns a copy of the grid, so a result held by the test does not change when the map is
    // built again.
    auto built = [&] {
        ai.BuildThreatMap();
        return ai.ThreatGrid;
    };
    auto builtAnew = [&] {
        // With the cache off the map has to be computed from the world as it stands, which gives
        // the reference to compare with. The flag is set again at once so that later calls may
        // keep their map.
        ai.FillCacheEnabled = false;
        ai.BuildThreatMap();
        ai.FillCacheEnabled = true;
        return ai.ThreatGrid;
    };
    // The first call may build the map. The second, with nothing changed in between, is the one
    // that can be answered from the kept map.
    auto twice = [&] {
        built();
        return built();
    };
    std::vector<int32_t> before = twice();
    ASSERT_EQ(before, builtAnew());
    // Guards the comparisons below: two maps without any threat would be equal as well and prove
    // nothing.
    ASSERT_GT(ai.GetThreat(10, 1), 0);
    const struct {
        const char* what;
        std::function<void()> change;
    } changes[] = {
        {"a group moved", [&] { GroupOfUnit("b")->X += 5 * kSquareSize; }},
        {"action points changed", [&] { SetActionPoints("a", 40); }},
        {"a unit left its group",
         [&] {
             TUnit* unit = scenario->FindUnitById(Id("a"));
             // The second skeleton stays behind, so the group is still on the map and threatens
             // with one unit instead of two. No later change looks up the group of "a" again.
             unit->GetGroup()->RemoveUnitByPointer(unit, false, false);
         }},
        {"move costs changed by a command",
         [&] {
             Answering([&](const TPlayerCommand&) {
                 // Sets every square to 3, the river included, so Red reaches less far over land
                 // but is no longer stopped by the water.
                 std::fill(scenario->RuntimeMoveCosts.begin(), scenario->RuntimeMoveCosts.end(), uint8_t(3));
                 return int32_t(crDone);
             });
             // Any post would do here, and the source has no city. What counts is that the costs
             // change while a command is being answered.
             ai.PostCloseCity();
         }},
        {"Red made peace", [&] { scenario->Players[1]->Relations[2] = prNeutral; }},
    };
    for (const auto& c : changes) {
        // The map kept is the one built before the change.
        built();
        c.change();
        const std::vector<int32_t> kept = twice();
        // The two checks belong together. This one shows that the change affects the map at all,
        // and the next one that the map kept from before the change was not handed out again.
        EXPECT_NE(kept, before) << c.what;
        EXPECT_EQ(kept, builtAnew()) << c.what;
        // The changes add up in one world, so each is measured against the map left by the one
        // before it.
        before = kept;
    }
}

// Side 1's hunters and Red's targets on one row; the kill tasks as given.
struct TBundleCase {
    const char* what;
    std::string objects, tasks;
    std::vector<std::vector<std::string>> bundles;  // members by label
};

TEST_F(Tactics, KillTasksNearEachOtherShareABundle) {
    // Each square becomes a Blue group of two skeletons, labelled h and g with the square's index.
    // For example {{2, 0}, {12, 0}} gives h0 and g0 at (2, 0), and h1 and g1 at (12, 0).
    const auto hunters = [](std::initializer_list<std::pair<int, int>> squares) {
        std::string text;
        int n = 0;
        for (auto [x, y] : squares) {
            const std::string i = std::to_string(n++);
            text += "group 1 " + std::to_string(x) + " " + std::to_string(y) + " Skeleton@h" + i + " Skeleton@g" + i + "\n";
        }
        return text;
    };
    // A task given h and g brings two records, so t0, t3 and t2 make 2 + 2 + 2 = 6 and t1 has to
    // start a bundle of its own. In the case with the distant unit the targets are only 2 columns
    // apart: what keeps the tasks separate is the skeleton at column 40, 31 columns from its
    // target at column 9.
    const TBundleCase cases[] = {
        {"targets 10 apart merge", hunters({{2, 0}, {12, 0}}) + "group 2 2 1 Skeleton@e0\ngroup 2 12 1 Skeleton@e1\n",
         "task kill unit @e0 label=t0\ntask kill unit @e1 label=t1\nassign @t0 @h0 @g0\nassign @t1 @h1 @g1\n",
         {{"t0", "t1"}}},
        {"targets 20 apart do not", hunters({{2, 0}, {22, 0}}) + "group 2 2 1 Skeleton@e0\ngroup 2 22 1 Skeleton@e1\n",
         "task kill unit @e0 label=t0\ntask kill unit @e1 label=t1\nassign @t0 @h0 @g0\nassign @t1 @h1 @g1\n",
         {{"t0"}, {"t1"}}},
        {"merging stops at 6 records, from the last task",
         hunters({{2, 0}, {4, 0}, {6, 0}, {8, 0}}) +
             "group 2 2 1 Skeleton@e0\ngroup 2 4 1 Skeleton@e1\ngroup 2 6 1 Skeleton@e2\ngroup 2 8 1 Skeleton@e3\n",
         "task kill unit @e0 label=t0\ntask kill unit @e1 label=t1\ntask kill unit @e2 label=t2\n"
         "task kill unit @e3 label=t3\nassign @t0 @h0 @g0\nassign @t1 @h1 @g1\nassign @t2 @h2 @g2\nassign @t3 @h3 @g3\n",
         {{"t0", "t3", "t2"}, {"t1"}}},
        {"a first task with a unit 31 away stands alone",
         hunters({{2, 0}, {4, 0}}) + "group 1 40 3 Skeleton@far\ngroup 2 9 0 Skeleton@e0\ngroup 2 7 1 Skeleton@e1\n",
         "task kill unit @e0 label=t0\ntask kill unit @e1 label=t1\nassign @t0 @far\nassign @t1 @h1 @g1\n",
         {{"t0"}, {"t1"}}},
        {"no record, no bundle", hunters({{2, 0}}) + "group 2 2 1 Skeleton@e0\ngroup 2 4 1 Skeleton@e1\n",
         "task kill unit @e0 label=t0\ntask kill unit @e1 label=t1\nassign @t1 @h0 @g0\n", {{"t1"}}},
    };
    for (const TBundleCase& c : cases) {
        SCOPED_TRACE(c.what);
        Build(Source(c.objects, c.tasks));
        TAIHandler& ai = AI(1);
        ASSERT_EQ(ai.BuildMultiTasks(), !c.bundles.empty());
        ASSERT_EQ(ai.Bundles.Count(), int32_t(c.bundles.size()));
        for (size_t b = 0; b < c.bundles.size(); ++b) {
            std::vector<uint32_t> members, expected;
            for (const TAITask* t : ai.Bundles[int32_t(b)]->Members) members.push_back(t->ID);
            for (const std::string& label : c.bundles[b]) expected.push_back(Id(label));
            // Compared as ordered lists, so the task that started the bundle must stand first and
            // the others must follow in the order they were merged.
            EXPECT_EQ(members, expected) << b;
        }
    }
}

TEST_F(Tactics, ABundleCombinesIntoAnAttackOnTheBestTargetsGroupUntilItIsNoLongerHostile) {
    Build(Source("group 1 2 0 Skeleton@h0\ngroup 1 4 0 Skeleton@h1\ngroup 2 2 1 Skeleton@e0 Skeleton\n"
                 "group 2 6 1 Wolf@e1\n",
                 "task kill unit @e0 label=t0\ntask kill unit @e1 label=t1\nassign @t0 @h0\nassign @t1 @h1\n"));
    TAIHandler& ai = AI(1);
    Task(1, "t1")->Priority = 150;  // the better one (100 and more stay as they are)
    ASSERT_TRUE(ai.BuildMultiTasks());
    ASSERT_EQ(ai.Bundles.Count(), 1);
    TAIMultiTask& bundle = *ai.Bundles[0];
    ASSERT_TRUE(bundle.Combine());
    const TAITask& combined = *bundle.Combined;
    // The members are kill tasks on single units, but the combined task goes against a whole
    // group. It is the group of t1's target, because t1 has the higher priority.
    EXPECT_EQ(combined.Header->Type, ttAttackGroup);
    EXPECT_EQ(combined.Header->Target->Kind, atGroup);
    EXPECT_EQ(uint32_t(combined.Header->Target->ObjectId), GroupOfUnit("e1")->ID);
    EXPECT_EQ(std::pair(combined.Header->Target->X, combined.Header->Target->Y), std::pair(6, 1));
    EXPECT_EQ(Members(&combined), (Ids{Id("h0"), Id("h1")}));
    // The 150 of t1 only serves to choose the target and is not passed on to the combined task.
    EXPECT_EQ(combined.Priority, 0);
    // Red turns allied: nothing to attack, the bundle ends.
    scenario->Players[1]->Relations[2] = prAllied;
    // Only Blue's own relation to Red was changed, and that is enough for Combine to find no
    // target.
    EXPECT_FALSE(bundle.Combine());
    EXPECT_FALSE(ai.ExecuteMultiTask(&bundle));
}

// Trios taken out of a pool given by labels, in order.
TEST_F(Tactics, TriosTakeWholeGroupsThenPairsThenTheNearest) {
    // The pools are ordered so that taking units in pool order would fail. In the hero case the
    // pair k and p at column 2 passes over k2 at column 3, as it would be a second hero, and over
    // "far" at column 9 in favour of "mid" at column 5. Among the singles, k takes b (column 5)
    // before a (column 8), although a comes first in the pool.
    const struct {
        const char* what;
        std::string objects;
        std::vector<std::string> pool;
        std::vector<std::vector<std::string>> trios;
    } cases[] = {
        {"a full group before pairs and singles",
         "group 1 2 0 Skeleton@p0 Skeleton@p1\ngroup 1 6 0 Skeleton@f0 Skeleton@f1 Skeleton@f2\ngroup 1 3 0 Skeleton@s\n",
         {"p0", "p1", "s", "f0", "f1", "f2"},
         {{"f0", "f1", "f2"}, {"p0", "p1", "s"}}},
        {"a pair with a hero takes the nearest non-hero",
         "group 1 2 0 Knight@k Skeleton@p\ngroup 1 3 0 Knight@k2\ngroup 1 9 0 Skeleton@far\ngroup 1 5 0 Skeleton@mid\n",
         {"k", "p", "k2", "far", "mid"},
         {{"k", "p", "mid"}, {"k2", "far"}}},
        {"only heroes left: the pair goes alone",
         "group 1 2 0 Knight@k Skeleton@p\ngroup 1 3 0 Knight@k2\n", {"k", "p", "k2"}, {{"k", "p"}, {"k2"}}},
        {"singles: a hero takes two non-heroes",
         "group 1 2 0 Knight@k\ngroup 1 3 0 Knight@k2\ngroup 1 8 0 Skeleton@a\ngroup 1 5 0 Skeleton@b\n",
         {"k", "k2", "a", "b"}, {{"k", "b", "a"}, {"k2"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Build(Source(c.objects));
        TAIHandler& ai = AI(1);
        Data::TObjectList<TAIUnit> pool{false}, trio{false};
        for (const std::string& label : c.pool) pool.Add(ai.FindAIUnitById(Id(label)));
        for (const auto& expected : c.trios) {
            // Each call takes the units of its trio out of the pool, so the next call sees only
            // what is left. Once the pool is empty the call answers false.
            ASSERT_TRUE(ai.NextGroupOfThree(pool, trio));
            Ids want;
            for (const std::string& label : expected) want.push_back(Id(label));
            EXPECT_EQ(Members(trio), want);
        }
        EXPECT_FALSE(ai.NextGroupOfThree(pool, trio));
    }
}

TEST_F(Tactics, MovesGoToTheApproachSquareAndAnExactMissIsRefused) {
    // Steps cost 10, so the move range (200) ends 20 squares out. Blue's
    // scout at (2, 1); friends at (5, 1) and (40, 1).
    Build(Source("group 1 2 1 Skeleton@s\ngroup 1 5 1 Skeleton@near\ngroup 1 40 1 Skeleton@far\n", "", 10));
    SetActionPoints("s", 60);
    TAIHandler& ai = AI(1);
    Answering();
    // The moves below act for the selected group and need its move range, so the selection must
    // come first.
    Select("s");
    // In range and free: straight there.
    EXPECT_EQ(ai.MoveToSquare(4, 1, true, 0, true), crDone);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(std::pair(posted[0].Words[1], posted[0].Words[2]), std::pair(4, 1));
    // Carries the fourth argument of MoveToSquare, which is 0 here and 3 in the calls below.
    EXPECT_EQ(posted[0].Words[5], 0);
    // Out of range: the approach square; arriving there misses an exact move.
    posted.clear();
    // (30, 1) is 28 squares away and the range ends after 20. The post itself is answered with
    // done, and the refusal comes from comparing the square reached with the one asked for. That
    // is why both calls post a move and only the exact one fails.
    EXPECT_EQ(ai.MoveToSquare(30, 1, true, 3, true), crCannotGo);
    EXPECT_EQ(ai.MoveToSquare(30, 1, true, 3, false), crDone);
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_LT(posted[0].Words[1], 30);
    EXPECT_EQ(posted[0].Words[5], 3);
    // A square with a group on it is approached too.
    posted.clear();
    EXPECT_EQ(ai.MoveToSquare(5, 1, true, 0, true), crCannotGo);
    // Here and below `at` makes the test fail with an exception if nothing was posted, where plain
    // indexing would read past the end.
    EXPECT_NE(std::pair(posted.at(0).Words[1], posted.at(0).Words[2]), std::pair(5, 1));
    // Joining: out of range toward it, in range a join move onto it.
    posted.clear();
    EXPECT_EQ(ai.MoveToGroup(GroupOfUnit("far"), true, true, 0), crCannotGo);
    // The friend is 38 squares away, so this is a plain approach and names no group to join. The
    // friend 3 squares away is in range, and there the post carries its ID.
    EXPECT_EQ(posted.at(0).Words[6], 0);
    posted.clear();
    EXPECT_EQ(ai.MoveToGroup(GroupOfUnit("near"), true, true, 0), crDone);
    EXPECT_EQ(posted.at(0).Words[6], int32_t(GroupOfUnit("near")->ID));
    EXPECT_EQ(posted.at(0).Byte(16), 1);  // the join flag
    // An answer 2 with the group on the destination is an arrival.
    posted.clear();
    Answering([](const TPlayerCommand&) { return int32_t(crSpotted); });
    // No move was carried out, so the scout still stands on (2, 1). Asking for that square counts
    // as arrived despite the answer, while for (3, 1) the answer is passed on as it is.
    EXPECT_EQ(ai.MoveToSquare(2, 1, true, 0, false), crDone);
    EXPECT_EQ(ai.MoveToSquare(3, 1, true, 0, false), crSpotted);
}

// The selected group S of Blue against Red's group E beside it.
struct TEngageCase {
    const char* what;
    std::string own, enemy;
    int32_t priority;
    // Chooses the random state set before the engagement: one whose next draw is below one half,
    // or one whose next draw is not.
    bool lowDraw;
    int32_t draws;
    bool attacks, retreats;
};

// The priorities lie around the point where chance comes in. At 49 a weaker group retreats without
// a draw. At 50 one draw decides between retreating and staying, and at 75 one draw decides
// between staying and attacking.
TEST_F(Tactics, EngagementAttacksOrRetreatsByStrengthAndPriority) {
    const TEngageCase cases[] = {
        {"stronger, no spell power: attack, no draw", "Wolf:5@s", "Skeleton@e", 0, true, 0, true, false},
        {"weaker at 75, draw low: no attack, no retreat", "Skeleton@s", "Wolf:5@e", 75, true, 1, false, false},
        {"weaker at 75, draw high: attack", "Skeleton@s", "Wolf:5@e", 75, false, 1, true, false},
        {"weaker at 50, draw low: retreat", "Skeleton@s", "Wolf:5@e", 50, true, 1, false, true},
        {"weaker at 50, draw high: stay", "Skeleton@s", "Wolf:5@e", 50, false, 1, false, false},
        {"weaker below 50: retreat, no draw", "Skeleton@s", "Wolf:5@e", 49, true, 0, false, true},
    };
    for (const TEngageCase& c : cases) {
        SCOPED_TRACE(c.what);
        Build(Source("group 1 10 1 " + c.own + "\ngroup 2 11 1 " + c.enemy + "\n",
                     "task hold field 10 1 priority=" + std::to_string(c.priority) + " label=t\nassign @t @s\n"));
        for (TUnit* unit : GroupOfUnit("s")->Units)
            if (unit) {
                // Without mana and known spells the group has no spell power, so only the damage
                // figures compared below decide which side is stronger.
                unit->Effective.MANA = 0;
                unit->Effective.MORALE = 60;
                unit->Effective.SpellsKnown = {};
            }
        // Must come before Answering, since the new handler would otherwise be left without the
        // test's answers.
        TCountingAI& ai = Counting();
        Answering();
        Select("s");
        const TGroup& s = *GroupOfUnit("s");
        const TGroup& e = *GroupOfUnit("e");
        ASSERT_EQ(s.GetTotalMana() + s.GetTotalKnownSpells(), 0);
        const bool stronger = s.GetAvailableAttackDamage(e) >= e.GetAvailableCounterAttackDamage(s);
        // Checks the table against the real damage figures. The one case that attacks without a
        // draw is the one where Blue is stronger, with equal damage counting as stronger too. If
        // unit data shifted the balance, the test would stop here and not fail further down for an
        // unclear reason.
        ASSERT_EQ(stronger, c.attacks && c.draws == 0) << s.GetAvailableAttackDamage(e) << " against "
                                                        << e.GetAvailableCounterAttackDamage(s);
        // Set after everything else is prepared, so the draws counted are those of the engagement
        // alone.
        DPFrame::AIRandomState = StateDrawing(c.lowDraw);
        const DPFrame::TRandomState before = DPFrame::AIRandomState;
        ai.Engage(Task(1, "t")->Units, &e, *Task(1, "t"));
        EXPECT_EQ(DrawsSince(before), c.draws);
        bool attacked = false, moved = false;
        // Word 3 is 1 on a move that attacks. Any other move of this group is taken as the
        // retreat.
        for (const TPlayerCommand& p : posted)
            if (p.Kind() == pckMove) (p.Words[3] == 1 ? attacked : moved) = true;
        EXPECT_EQ(attacked, c.attacks);
        EXPECT_EQ(moved, c.retreats);
        posted.clear();
    }
}

TEST_F(Tactics, ARetreatGoesToTheFirstSquareOfLeastThreatAndShakenGroupsAskForMorale) {
    // Blue's lone skeleton at (10, 1) flees Red's wolves; low morale asks for
    // morale spells before and after.
    Build(Source("group 1 10 1 Skeleton@s\ngroup 2 11 1 Wolf:5@e\n",
                 "task hold field 10 1 priority=10 label=t\nassign @t @s\n"));
    // Steps cost 1 here, so the skeleton can flee three squares at most.
    SetActionPoints("s", 3);
    SetActionPoints("e", 12);
    TUnit& own = *GroupOfUnit("s")->Units[0];
    own.Effective.MORALE = 10;
    own.Effective.MANA = 0;
    own.Effective.SpellsKnown = {};
    TCountingAI& ai = Counting();
    Answering();
    Select("s");
    ai.Engage(Task(1, "t")->Units, GroupOfUnit("e"), *Task(1, "t"));
    EXPECT_EQ(ai.Asked.front(), "morale");
    EXPECT_EQ(ai.Asked.back(), "morale");
    // The threat within the skeleton's 3 points is least three squares left,
    // the first of its row order being the top row.
    ai.BuildThreatMap();
    // Repeats the choice independently of the handler. The strict comparison keeps the first
    // square found among equals, and the rows are scanned from the top, so a tie goes to the top
    // row and there to the lowest column.
    int32_t best = 1000, bx = -1, by = -1;
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 32; ++x)
            if (scenario->Paths.GetRange(x, y) <= 3 && ai.GetThreat(x, y) < best) {
                best = ai.GetThreat(x, y);
                bx = x;
                by = y;
            }
    ASSERT_GE(bx, 0);
    EXPECT_EQ(std::pair(bx, by), std::pair(7, 0));
    const TPlayerCommand* move = nullptr;
    // Keeps the last move posted, which is where the group was finally sent.
    for (const TPlayerCommand& p : posted)
        if (p.Kind() == pckMove) move = &p;
    ASSERT_TRUE(move);
    EXPECT_EQ(std::pair(move->Words[1], move->Words[2]), std::pair(bx, by));
}

TEST_F(Tactics, HoldDestinationsStayInsideTheRadius) {
    for (int32_t radius : {0, 1, 3}) {
        SCOPED_TRACE(radius);
        std::set<std::pair<int32_t, int32_t>> seen;
        for (int turn = 0; turn < 40; ++turn) {
            // Built anew each turn, so the group always starts from (2, 1) and only the random
            // state set below differs between turns.
            Build(Source("group 1 2 1 Skeleton@s\n", "task hold field 12 2 radius=" + std::to_string(radius) +
                                                          " priority=80 label=t\nassign @t @s\n"));
            SetActionPoints("s", 100);
            // Set after Build, so nothing drawn while the world is made can shift the choice.
            DPFrame::AIRandomState = {uint32_t(turn * 977 + 1), uint32_t(turn * 31 + 5)};
            posted.clear();
            Answering();
            AI(1).ExecuteHoldArea(*Task(1, "t"), nullptr);
            const TPlayerCommand* move = nullptr;
            for (const TPlayerCommand& p : posted)
                if (p.Kind() == pckMove) move = &p;
            ASSERT_TRUE(move);
            const int32_t x = move->Words[1], y = move->Words[2];
            EXPECT_GE(x, 12 - radius);
            EXPECT_GE(y, 2 - radius);
            // The upper side leaves out the edge: radius 3 gives columns 9 to 14, radius 1 gives
            // 11 and 12. Radius 0 has to be handled apart, as 12 + 0 - 1 would lie below the lower
            // bound, and it leaves only the centre itself.
            EXPECT_LE(x, radius ? 12 + radius - 1 : 12);
            EXPECT_LE(y, radius ? 2 + radius - 1 : 2);
            seen.insert({x, y});
        }
        // Over 40 states a radius above 0 must give more than one square, which rules out a
        // handler that always goes to the centre. Radius 0 must give exactly one.
        EXPECT_EQ(seen.size() > 1, radius > 0);
    }
}

TEST_F(Tactics, LinesQueuedInTheLastRoundAddARound) {
    // A hold bundle runs in rounds 0 and 1 (and extra rounds), the guard
    // bundle in rounds 2 and 3; a line queued while the guard moves in round
    // 3 adds round 4, where the hold bundle moves once more.
    for (bool queue : {false, true}) {
        SCOPED_TRACE(queue);
        // The guarded unit is the Wilds': no task of Blue's takes it.
        Build(Source("group 1 2 1 Skeleton@a\ngroup 1 2 3 Skeleton@b\ngroup 0 20 1 Skeleton@c\n",
                     "task hold field 12 2 priority=80 label=h\ntask guard unit @c radius=1 priority=70 label=g\n"
                     "assign @h @a\nassign @g @b\n"));
        SetActionPoints("a", 100);
        SetActionPoints("b", 100);
        int32_t holdMoves = 0, guardMoves = 0;
        const uint32_t holder = GroupOfUnit("a")->ID, guard = GroupOfUnit("b")->ID;
        Answering([&](const TPlayerCommand& c) {
            // The move is attributed to a group through the selection, which the answered select
            // before it has set.
            const TGroup* selected = scenario->Players[1]->GetSelectedGroup();
            if (c.Kind() == pckMove && selected && selected->ID == holder) ++holdMoves;
            // The order of the conditions matters. The count goes up only for a move of the guard,
            // and it goes up in both passes because `queue` is tested last. The comparison with 2
            // holds once, so a single line is queued.
            if (c.Kind() == pckMove && selected && selected->ID == guard && ++guardMoves == 2 && queue)
                AI(1).QueueDeactivateTask(999);
            return int32_t(crDone);
        });
        AI(1).DoTurn();
        // Answered moves leave the groups where they are, so each group sets out again in every
        // round its bundle runs and the moves count the rounds. The guard moves in rounds 2 and 3
        // and, with the queued line, in round 4. The holder moves in rounds 0, 1 and 4.
        EXPECT_EQ(guardMoves, queue ? 3 : 2);  // extra rounds run every bundle
        EXPECT_EQ(holdMoves, queue ? 3 : 2);
        EXPECT_EQ(posted.back().Kind(), pckEndTurn);
        posted.clear();
    }
}

}  // namespace

namespace {

// Blue's keep at (10, 1), entered at (11, 1).
std::string Keep(const std::string& units) {
    // The unit lines end the city's section, so this text has to follow the last of the objects.
    // Two rows of three slots give the keep room for six units.
    return "[city]\nname Keep\nlabel keep\nowner 1\nsquares 10 1 1 1\nentrance 11 1\nrows 2\n" + units;
}

struct Cities : Tactics {
    // The city commands are carried out on the city as the city screen
    // does: entering opens it, unit moves move, closing leaves it (moves
    // change nothing, so the units that stepped out are back at the next
    // deselection).
    void AnsweringInCity() {
        Answering([this](const TPlayerCommand& c) {
            auto* keep = dynamic_cast<TCity*>(scenario->FindObjectById(Id("keep")));
            if (c.Kind() == pckEnterCity) scenario->CityScreenOpen = 1;
            // Word 1 is the place the unit leaves, word 2 its ID and word 3 the place it goes to.
            if (c.Kind() == pckMoveCityUnit) keep->MoveUnit(c.Words[1], uint32_t(c.Words[2]), c.Words[3], c.Words[4]);
            if (c.Kind() == pckCloseCity) {
                // Counted before LeaveCity, and only at the first closing: the value below 0 marks
                // that none has happened yet, so later visits do not overwrite it.
                if (visitingAtClose < 0) visitingAtClose = keep->VisitingGroup->GetUnitCount();
                keep->LeaveCity();
            }
            return int32_t(crDone);
        });
    }
    TCity& City() { return *dynamic_cast<TCity*>(scenario->FindObjectById(Id("keep"))); }
    int32_t visitingAtClose = -1;
};

TEST_F(Cities, UnitsLeaveACityThreeAtATimeWithoutASecondHero) {
    // Two of the four units are heroes. The first party takes k1 and g2, passes over k2 as a
    // second hero and fills its third place with o1. k2 has to wait for a later visit.
    Build(Source("group 1 2 2 Skeleton@anchor\n" + Keep("garrison 0 Knight@k1 Skeleton@g2\nothers Knight@k2 Skeleton@o1\n"),
                 "task hold field 20 1 label=t\nassign @t @k1 @g2 @k2 @o1\n"));
    TAIHandler& ai = AI(1);
    AnsweringInCity();
    ai.ExitCities(Task(1, "t")->Units, nullptr, 20, 1);
    // Stops the test before posts 0 to 6 are read if fewer were made.
    ASSERT_GE(posted.size(), 7u);
    const std::vector<int32_t> kinds = Kinds();
    EXPECT_EQ(std::vector<int32_t>(kinds.begin(), kinds.begin() + 7),
              (std::vector<int32_t>{pckSelect, pckEnterCity, pckMoveCityUnit, pckMoveCityUnit, pckMoveCityUnit,
                                    pckCloseCity, pckMove}));
    const std::pair<int32_t, uint32_t> moved[] = {{ccGarrison, Id("k1")}, {ccGarrison, Id("g2")}, {ccOtherUnits, Id("o1")}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(posted[size_t(2 + i)].Words[1], moved[i].first) << i;
        EXPECT_EQ(uint32_t(posted[size_t(2 + i)].Words[2]), moved[i].second) << i;
        EXPECT_EQ(posted[size_t(2 + i)].Words[3], ccVisitingGroup) << i;
    }
    EXPECT_EQ(visitingAtClose, 3);
    // The step out goes toward the entrance, then the side deselects.
    EXPECT_NEAR(posted[6].Words[1], 11, 1);
    EXPECT_NEAR(posted[6].Words[2], 1, 1);
    EXPECT_EQ(posted.back().Kind(), pckSelect);
    // ID 0 selects nothing, so this last post is the deselection.
    EXPECT_EQ(posted.back().Words[1], 0);
}

TEST_F(Cities, AKeptCityIsMannedRowByRowThreeAtMostAndOneHeroARow) {
    // One unit in the garrison and five others make six, exactly what the two rows hold. Both rows
    // can be full only if every unit finds a place.
    Build(Source("group 1 2 2 Skeleton@anchor\n" +
                 Keep("garrison 0 Skeleton@g\nothers Knight@k1 Knight@k2 Skeleton Skeleton Skeleton\n")));
    AnsweringInCity();
    AI(1).ManGarrison(&City());
    EXPECT_EQ(posted.at(0).Words[1], ccGarrison);  // the garrison goes out first
    EXPECT_EQ(uint32_t(posted.at(0).Words[2]), Id("g"));
    TCity& keep = City();
    EXPECT_EQ(keep.GetRowUnitCount(0), 3);
    EXPECT_EQ(keep.GetRowUnitCount(1), 3);
    EXPECT_EQ(keep.OtherUnits.Count(), 0);
    for (int32_t row = 0; row < 2; ++row) {
        int heroes = 0;
        // Slots run through the rows in threes: 0 to 2 are row 0, 3 to 5 are row 1. With both rows
        // full and two knights present, at most one in a row means exactly one in each.
        for (int32_t slot = row * 3; slot < row * 3 + 3; ++slot)
            if (const TUnit* u = keep.GarrisonAt(slot)) heroes += u->Hero;
        EXPECT_LE(heroes, 1) << row;
    }
    // After the first post every move leads from the other units into the garrison, so g, which
    // was put out first, comes back in the same way as the rest.
    for (size_t i = 1; i < posted.size(); ++i) {
        EXPECT_EQ(posted[i].Words[1], ccOtherUnits);
        EXPECT_EQ(posted[i].Words[3], ccGarrison);
    }
}

}  // namespace
