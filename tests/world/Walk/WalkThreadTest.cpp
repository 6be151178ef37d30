// A computer side's thread orders a walk and waits for its result while the
// main thread, holding the world lock for each update, ticks the walk to its
// end; the side then reads where its group arrived. Run under the thread
// sanitizer, this checks that the side reads the world only between a
// result and its next post.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "ai/AIHandler.h"
#include "tests/world/Builder/ScenarioBuilder.h"
#include "tests/world/WorldFixture.h"
#include "world/GameSettings.h"
#include "world/Group.h"
#include "world/Scenario.h"
#include "world/WorldLock.h"

using namespace GameData;
using namespace worldtest;

namespace {

// Orders its group (by ID, looked up again after the wait) to walk to
// (5, 2), then reads where it stands.
class TWalkOrderAI : public AIHandler::TAIHandler {
public:
    using TAIHandler::TAIHandler;
    uint32_t GroupId = 0;
    std::atomic<bool> Waiting{false};
    int32_t Result = -1, ArrivedX = -1, ArrivedY = -1;

protected:
    void Plan() override {
        TPlayerCommand move(pckMove, 5);
        move.Words[2] = 2;
        Player->PostCommand(true, move);
        Waiting = true;
        Result = Player->WaitForResult();
        Waiting = false;
        const auto* group = dynamic_cast<const TGroup*>(Scenario->FindObjectById(GroupId));
        if (!group) return;
        ArrivedX = group->SquareX();
        ArrivedY = group->SquareY();
    }
};

struct WalkThread : WorldFixture {
    void SetUp() override {
        WorldFixture::SetUp();
        GameSettings.MovementSpeed = 4;
        Data2::GlobalData->GameRules[Data2::HeightDiffMild] = 4;
        Data2::GlobalData->GameRules[Data2::HeightDiffSteep] = 8;
        Data2::GlobalData->GameRules[Data2::HeightDiffBlocked] = 12;
        scenario = testworld::TScenarioBuilder().Map(8, 8).Human().Computer().Build();
        std::fill(scenario->RuntimeMoveCosts.begin(), scenario->RuntimeMoveCosts.end(), uint8_t(1));
        // The computer side sees its own walk: a square takes 10 updates.
        scenario->ViewingPlayer = scenario->GetPlayer(1);
    }
    void TearDown() override {
        {
            TWorldGuard hold;
            scenario->GetPlayer(1)->StopThread();
        }
        scenario.reset();
        GameSettings = TGameSettings();
        WorldFixture::TearDown();
    }
    // One update of the main thread: the tick, then at most one command of
    // the side on turn (a move through its selected group, a follow-up's
    // code as the result).
    void Update() {
        TWorldGuard hold;
        scenario->Tick(++clock);
        TPlayer* side = scenario->GetPlayerOnTurn();
        const TPlayerCommand c = side->TakeCommand();
        switch (c.Kind()) {
            case pckNone: return;
            case pckMove:
                if (TGroup* group = side->GetActiveGroup()) group->MoveTo(c.Words[1], c.Words[2], true, 0);
                ++moves;
                return;
            case pckFollowUp: side->SetResult(c.Words[1]); return;
            case pckEndTurn:
                side->SetResult(crDone);
                side->EndTurn();  // stops and joins the side's thread
                ended = true;
                return;
            default: side->SetResult(crDone); return;
        }
    }

    std::unique_ptr<TScenario> scenario;
    int32_t clock = 0;
    int32_t moves = 0;
    bool ended = false;
};

}  // namespace

TEST_F(WalkThread, AComputerSideWaitsForItsWalkWhileTheMainThreadTicksIt) {
    TPlayer& computer = *scenario->GetPlayer(1);
    auto* ai = new TWalkOrderAI(&computer);
    computer.AI.reset(ai);
    int32_t updatesWhileWaiting = 0;
    {
        TWorldGuard hold;
        auto* group = new TGroup(scenario.get());
        group->Owner = 1;
        group->X = 20;
        group->Y = 2 * 40 + 20;
        scenario->AddMapObject(group);
        auto* unit = new TUnit;
        unit->InitFromPrototype(FindUnitPrototype(kWolf));
        group->AddUnit(unit, true, true, false);
        ai->GroupId = group->ID;
        scenario->PlayerOnTurn = 1;
        computer.SelectObject(group);
        computer.BeginTurn();
    }
    // Updates until the turn ends, with a generous bound; the walk of five
    // squares takes about 50 of them.
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!ended && std::chrono::steady_clock::now() < bound) {
        if (ai->Waiting) ++updatesWhileWaiting;
        Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(ended);
    EXPECT_FALSE(computer.HasThread());
    EXPECT_EQ(moves, 1);
    EXPECT_EQ(ai->Result, crDone);
    EXPECT_EQ(ai->ArrivedX, 5);
    EXPECT_EQ(ai->ArrivedY, 2);
    // The walk ran its course while the side waited.
    EXPECT_GE(updatesWhileWaiting, 40);
}
