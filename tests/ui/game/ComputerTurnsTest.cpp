// Computer sides playing whole turns through the game object: their commands
// executed by the updates as a human's are, walks stepped by the tick, the
// turn passed on by their end turns. Scenarios come from data kit sources.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "ai/AIHandler.h"
#include "platform/window/Window.h"
#include "tests/ui/game/ComputerFixture.h"
#include "tools/kit/ScenarioWriter.h"
#include "world/WorldLock.h"

namespace {

using namespace gametest;
using GameData::TGroup;

struct ComputerTurns : CommandsFixture {
    void SetUp() override {
        CommandsFixture::SetUp();
        fight = deciding = new DecidingFight(calls, TFightEnd::NoBlow);
        Replace<Main::TFightDialog>(game().FightWindow, deciding);
        cityWindow = new ScreenCity(calls);
        Replace<Main::TCityWindow>(game().CityWindow, cityWindow);
        // Steps between squares of one height cost their move cost.
        Data2::GlobalData->GameRules[Data2::HeightDiffMild] = 50;
        Data2::GlobalData->GameRules[Data2::HeightDiffSteep] = 100;
        Data2::GlobalData->GameRules[Data2::HeightDiffBlocked] = 200;
    }
    void TearDown() override {
        if (s)
            for (GameData::TPlayer* p : s->Players) p->StopThread();
        CommandsFixture::TearDown();
    }
    // The scenario of the source, then what the test does before the first
    // turn starts.
    void Play(const std::string& source, const std::function<void()>& before = {}) {
        kit::TScenarioBuild build = kit::BuildScenario(kit::ParseScenarioSource("test.txt", source), "/nonexistent");
        labels = build.Labels;
        game().Scenario = std::move(build.Scenario);
        s = game().Scenario.get();
        s->ViewingPlayer = s->Players[0];
        for (int i = 0; i < s->Players.Count(); ++i) s->GlobalVariables[i] = 1;
        map->SetScenario(s);
        cityWindow->SetScenario(s);
        if (before) before();
        s->PlayerOnTurn = 0;
        game().StartTurn();
    }
    // Updates the game under the world lock, its clock 10 ms a step, until
    // the condition holds; false after a minute.
    bool UpdateUntil(const std::function<bool()>& condition) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        for (;;) {
            {
                GameData::TWorldGuard hold;
                if (condition()) return true;
                app.ElapsedTime += 10;
                UpdateAt(++updates);
            }
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::yield();
        }
    }
    const TGroup* GroupOf(const std::string& label) {
        const GameData::TUnit* unit = s->FindUnitById(labels.at(label));
        return unit ? unit->GetGroup() : nullptr;
    }

    std::map<std::string, uint32_t> labels;
    int32_t updates = 0;
    DecidingFight* deciding = nullptr;
};

// A 20 x 4 map of one move cost; side 1 (Blue) and side 2 (Red) are enemies.
std::string Map(const std::string& objects, const std::string& ai, const std::string& cities = "") {
    const std::string row = std::string(20, '.') + "\n";
    return "[scenario]\non-turn 0\n[legend]\n. 2 0\n[map]\n" + row + row + row + row +
           "[players]\n\"Wilds\" computer relations=-nn\n\"Blue\" computer relations=n-e\n"
           "\"Red\" computer relations=ne-\n[objects]\n" +
           objects + cities + "[ai]\nplayer 1\n" + ai;
}

TEST_F(ComputerTurns, AComputerSideWalksItsGroupToItsHoldArea) {
    // Side 1 holds the square (14, 2); one unit of a group of three goes,
    // the two others stay behind as a group.
    Play(Map("group 1 2 2 Skeleton@s Skeleton@b Skeleton@c\n",
             "task hold field 14 2 priority=80 label=t\ntask idle none label=rest\nassign @t @s\nassign @rest @b @c\n"));
    const int16_t startTurn = s->Turn;
    ASSERT_TRUE(UpdateUntil([&] { return s->Turn >= startTurn + 3; }));
    const TGroup* group = GroupOf("s");
    ASSERT_TRUE(group);
    EXPECT_EQ(std::pair(group->SquareX(), group->SquareY()), std::pair(14, 2));
    EXPECT_EQ(group->GetUnitCount(), 1);
    const TGroup* stayed = GroupOf("b");
    ASSERT_TRUE(stayed);
    EXPECT_EQ(stayed, GroupOf("c"));
    EXPECT_EQ(std::pair(stayed->SquareX(), stayed->SquareY()), std::pair(2, 2));
    // The hold task was reached and is done.
    EXPECT_EQ(s->Players[1]->AI->FindTask(labels.at("t")), nullptr);
}

TEST_F(ComputerTurns, TwoGroupsOfOneTaskJoin) {
    Play(Map("group 1 2 0 Skeleton@a\ngroup 1 2 3 Skeleton@b\n", "task defend field 14 2 radius=1 priority=80 label=t\nassign @t @a @b\n"));
    const int16_t startTurn = s->Turn;
    ASSERT_TRUE(UpdateUntil([&] { return s->Turn >= startTurn + 2; }));
    ASSERT_TRUE(GroupOf("a"));
    EXPECT_EQ(GroupOf("a"), GroupOf("b"));
}

TEST_F(ComputerTurns, UnitsLeaveTheirCityAndTakeAnEnemyCityWhoseRowsTheyMan) {
    // Blue's units wait in Highgate (2, 1); Red's empty Lowgate (14, 1) is the
    // city task's target.
    const std::string cities =
        "[city]\nname Highgate\nlabel high\nowner 1\nsquares 2 1 1 1\nentrance 3 1\nrows 1\n"
        "others Skeleton@a Skeleton@b Wolf@c\n"
        "[city]\nname Lowgate\nlabel low\nowner 2\nsquares 14 1 1 1\nentrance 13 1\nrows 1\n";
    Play(Map("", "task city city @low priority=80 label=t\nassign @t @a @b @c\n", cities));
    const int16_t startTurn = s->Turn;
    auto* low = dynamic_cast<GameData::TCity*>(s->FindObjectById(labels.at("low")));
    ASSERT_TRUE(low);
    ASSERT_TRUE(UpdateUntil([&] { return low->Owner == 1 || s->Turn >= startTurn + 4; }));
    ASSERT_TRUE(UpdateUntil([&] { return s->PlayerOnTurn != 1; }));
    EXPECT_EQ(low->Owner, 1);
    EXPECT_EQ(low->GetRowUnitCount(0), 3);
    for (const char* unit : {"a", "b", "c"}) EXPECT_EQ(s->FindUnitById(labels.at(unit))->GetCity(), low) << unit;
}

TEST_F(ComputerTurns, AUnitLeavesItsCityAfterAnAlliedGroupSteppedOutOfIt) {
    // Red, Blue's ally, visited Blue's Highgate (2, 1) and stepped out to
    // (3, 2), leaving the city a visiting group of its own; Blue's unit in
    // the city then goes to hold (14, 2), opening the city once.
    const std::string row = std::string(20, '.') + "\n";
    Play("[scenario]\non-turn 0\n[legend]\n. 2 0\n[map]\n" + row + row + row + row +
             "[players]\n\"Wilds\" computer relations=-nn\n\"Blue\" computer relations=n-a\n"
             "\"Red\" computer relations=na-\n[objects]\ngroup 2 4 2 Wolf@r\n"
             "[city]\nname Highgate\nlabel high\nowner 1\nsquares 2 1 1 1\nentrance 3 1\nrows 1\nothers Skeleton@a\n"
             "[ai]\nplayer 1\ntask hold field 14 2 priority=80 label=t\nassign @t @a\n",
         [&] {
             auto* high = dynamic_cast<GameData::TCity*>(s->FindObjectById(labels.at("high")));
             ASSERT_TRUE(high);
             s->PlayerOnTurn = 2;
             high->EnterGroup(const_cast<TGroup*>(GroupOf("r")));
             high->LeaveCity();
             ASSERT_TRUE(high->VisitingGroup->StepOutOfCity(3, 2, nullptr));
             ASSERT_EQ(high->VisitingGroup->Owner, 2);
         });
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(UpdateUntil([&] { return s->PlayerOnTurn == 2; }));
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("Open", 0) == 0; }), 1);
    EXPECT_EQ(s->FindUnitById(labels.at("a"))->GetCity(), nullptr);
    const TGroup* group = GroupOf("a");
    ASSERT_TRUE(group);
    EXPECT_EQ(group->Owner, 1);
    EXPECT_TRUE(group->IsOnMap());
}

TEST_F(ComputerTurns, ADefendTaskChasesAnEnemyWithinOneAndAHalfRadii) {
    // The Red scout at (17, 2) is 3 from the defended (14, 2), radius 2. The
    // fight the attack starts is recorded, not fought, so the scout stays.
    Play(Map("group 1 15 2 Wolf:5@a\ngroup 2 17 2 Skeleton@e\n",
             "task defend field 14 2 radius=2 priority=80 label=t\nassign @t @a\n"));
    const std::string fight = std::to_string(GroupOf("a")->ID) + " " + std::to_string(GroupOf("e")->ID);
    auto fought = [&] {
        for (const std::string& c : calls)
            if (c == "StartGroupFight " + fight || c == "ResolveUnshownGroupFight " + fight) return true;
        return false;
    };
    ASSERT_TRUE(UpdateUntil([&] { return fought() && s->PlayerOnTurn != 1; }));
    // The chased enemy stays with the task.
    EXPECT_EQ(uint32_t(s->Players[1]->AI->FindTask(labels.at("t"))->Header->Target->SecondObjectId), labels.at("e"));
}

TEST_F(ComputerTurns, AGuardFollowsItsUnitIntoAnOwnCity) {
    // Blue's guarded knight waits in Highgate (12, 1); its guard stands at (2, 2).
    const std::string cities =
        "[city]\nname Highgate\nlabel high\nowner 1\nsquares 12 1 1 1\nentrance 11 1\nrows 1\nothers Knight@k\n";
    Play(Map("group 1 2 2 Skeleton@g\n", "task guard unit @k radius=1 priority=80 label=t\nassign @t @g\n", cities));
    auto* high = dynamic_cast<GameData::TCity*>(s->FindObjectById(labels.at("high")));
    ASSERT_TRUE(high);
    const GameData::TUnit* guard = s->FindUnitById(labels.at("g"));
    const int16_t startTurn = s->Turn;
    ASSERT_TRUE(UpdateUntil([&] { return (guard->GetCity() == high && s->PlayerOnTurn != 1) || s->Turn >= startTurn + 4; }));
    EXPECT_EQ(guard->GetCity(), high);
}

// The fights Blue's group started in the calls, by the attacked groups' IDs.
std::vector<uint32_t> FoughtTargets(const TCalls& calls, uint32_t attacker) {
    std::vector<uint32_t> targets;
    for (const std::string& c : calls)
        for (const char* kind : {"StartGroupFight ", "ResolveUnshownGroupFight "})
            if (c.rfind(kind + std::to_string(attacker) + " ", 0) == 0)
                targets.push_back(uint32_t(std::stoul(c.substr(c.rfind(' ') + 1))));
    return targets;
}

TEST_F(ComputerTurns, AKillBundleGoesOnAgainstItsOtherTargetOnceTheFirstDied) {
    // Two lone Red skeletons, 2 apart, and Blue's strong group near both:
    // one bundle of their kill tasks; every attacked group dies.
    Play(Map("group 1 8 2 Knight:5@k Wolf:5 Wolf:5\ngroup 2 11 1 Skeleton@e1\ngroup 2 11 3 Skeleton@e2\n", ""));
    deciding->end = TFightEnd::TargetDies;
    const uint32_t blue = GroupOf("k")->ID, e1 = GroupOf("e1")->ID, e2 = GroupOf("e2")->ID;
    ASSERT_TRUE(UpdateUntil([&] { return s->PlayerOnTurn == 2; }));
    std::vector<uint32_t> fought = FoughtTargets(calls, blue);
    std::sort(fought.begin(), fought.end());
    EXPECT_EQ(fought, (std::vector<uint32_t>{std::min(e1, e2), std::max(e1, e2)}));
    EXPECT_FALSE(GroupOf("e1"));
    EXPECT_FALSE(GroupOf("e2"));
    // The tasks on the dead went with them.
    EXPECT_EQ(s->Players[1]->AI->Tasks.Count(), 0);
}

TEST_F(ComputerTurns, AGroupDestroyedInItsOwnAttackEndsItsSidesTurnAndTheNext) {
    Play(Map("group 1 8 2 Knight:5@k\ngroup 2 11 2 Skeleton@e\n", ""));
    deciding->end = TFightEnd::AttackerDies;
    const uint32_t blue = GroupOf("k")->ID;
    const int16_t startTurn = s->Turn;
    ASSERT_TRUE(UpdateUntil([&] { return s->PlayerOnTurn == 2; }));
    EXPECT_EQ(FoughtTargets(calls, blue), std::vector<uint32_t>{GroupOf("e")->ID});
    EXPECT_FALSE(GroupOf("k"));
    // Blue, with nothing left, plays its next turn too.
    ASSERT_TRUE(UpdateUntil([&] { return s->Turn > startTurn && s->PlayerOnTurn == 2; }));
    EXPECT_EQ(deciding->deaths, 1);
}

TEST_F(ComputerTurns, AComputerSidesThreadEndedByAnErrorShowsItAndTheTurnPasses) {
    std::vector<std::string> boxes;
    platform::SetMessageBoxHook([&](const AnsiString& text, const AnsiString&, UINT) {
        boxes.push_back(text);
        return IDOK;
    });
    // A script line whose number is none raises on the side's thread.
    Play(Map("group 1 8 2 Knight@k\n", "queue DELETE_TASK x\n"));
    const bool passed = UpdateUntil([&] { return s->PlayerOnTurn == 2; });
    platform::SetMessageBoxHook(nullptr);
    ASSERT_TRUE(passed);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_FALSE(boxes[0].empty());
}

}  // namespace
