// The game freed in the middle of a network game's turn: a computer side
// that keeps posting commands (each sent to the other machine), and a remote
// side whose relay keeps receiving them. The side's thread must stop before
// the network framework and the scenario go (run under both sanitizers).
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "ai/AIHandler.h"
#include "tests/ui/game/ShutdownNet.h"
#include "tests/world/Builder/ScenarioBuilder.h"
#include "ui/game/Game.h"
#include "world/Scenario.h"
#include "world/WorldLock.h"

namespace {

using namespace GameData;

// Planning that posts one sent command after another, each waited for.
class TBusyAI : public AIHandler::TAIHandler {
public:
    using TAIHandler::TAIHandler;

protected:
    void Plan() override {
        for (int32_t n = 1;; ++n) {
            Player->PostCommand(true, TPlayerCommand(pckSelect, n));
            Player->WaitForResult();
        }
    }
};

// The main thread's part: each round, under the world lock, the command of
// the side on turn is taken and done; after `commands` of them the game is
// freed, still under the lock (as the shut-down may be). False on timeout.
bool ExecuteThenFree(int commands) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    int executed = 0;
    while (std::chrono::steady_clock::now() < end) {
        {
            TWorldGuard hold;
            TPlayer* side = Main::Game->Scenario->GetPlayerOnTurn();
            if (side->TakeCommand().Kind() != pckNone) {
                side->SetResult(crDone);
                ++executed;
            }
            if (executed >= commands) {
                Main::FreeGame();
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    TWorldGuard hold;
    Main::FreeGame();
    return false;
}

TEST(GameShutDown, InAComputerSidesTurnThatSends) {
    shutdowntest::TLoopbackGame network;
    Main::CreateGame();
    auto scenario = testworld::TScenarioBuilder().Computer().Remote().Build();
    scenario->LocalNetworkPlayer = network.HostPlayer();
    scenario->Players[0]->NetworkPlayer = network.HostPlayer();
    scenario->Players[1]->NetworkPlayer = network.RemotePlayer();
    scenario->Players[0]->AI = std::make_unique<TBusyAI>(scenario->Players[0]);
    Main::Game->Scenario = std::move(scenario);
    {
        TWorldGuard hold;
        TScenario& s = *Main::Game->Scenario;
        s.Turn = 1;
        s.PlayerOnTurn = 0;
        s.Players[0]->BeginTurn();
    }
    EXPECT_TRUE(ExecuteThenFree(20));
    EXPECT_EQ(Main::Game, nullptr);
    EXPECT_FALSE(network.HostInstalled());  // the game closed and freed it
}

TEST(GameShutDown, InARemoteSidesTurnWhileItsCommandsArrive) {
    shutdowntest::TLoopbackGame network;
    Main::CreateGame();
    auto scenario = testworld::TScenarioBuilder().Human().Remote().Build();
    scenario->LocalNetworkPlayer = network.HostPlayer();
    scenario->Players[0]->NetworkPlayer = network.HostPlayer();
    scenario->Players[1]->NetworkPlayer = network.RemotePlayer();
    Main::Game->Scenario = std::move(scenario);
    {
        TWorldGuard hold;
        TScenario& s = *Main::Game->Scenario;
        s.Turn = 1;
        s.PlayerOnTurn = 1;
        s.Players[1]->BeginTurn();
    }
    // More commands than the game lives for: some still arrive as it goes.
    for (int32_t n = 0; n < 12; ++n) network.SendFromRemote(n, TPlayerCommand(pckSelect, n + 1));
    EXPECT_TRUE(ExecuteThenFree(4));
    EXPECT_EQ(Main::Game, nullptr);
    EXPECT_FALSE(network.HostInstalled());
}

}  // namespace
