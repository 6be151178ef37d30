// A side's command sent after the network session was lost: real sessions on
// the loopback address; and a side's thread woken from its wait. Threads and
// sessions, so this program runs with the threaded tests.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "engine/DPFrame/DPFrame.h"
#include "tests/engine/DPFrame/Network/NetTestUtil.h"
#include "tests/world/Builder/ScenarioBuilder.h"
#include "world/Player.h"
#include "world/Scenario.h"
#include "world/WorldLock.h"

using namespace GameData;
using testworld::TScenarioBuilder;

TEST(PlayerSlot, ACommandSentOnALostSessionEndsTheGameInsteadOfRaising) {
    // This machine joined; the host's machine goes.
    auto host = std::make_unique<DPFrame::TDPFramework>();
    const uint16_t port = nettest::HostLoopback(*host);
    DPFrame::TDPFramework joined;
    nettest::JoinLoopback(joined, port);
    uint32_t id = 0;
    joined.CreatePlayer("joiner", id);
    host.reset();
    const auto got = nettest::Drain(joined, id, nettest::kPatienceMs, [](const std::vector<nettest::TReceived>& got) {
        return nettest::CountSystem(got, DPFrame::DPSYS_SESSIONLOST) >= 1;
    });
    ASSERT_EQ(nettest::CountSystem(got, DPFrame::DPSYS_SESSIONLOST), 1u);
    auto s = TScenarioBuilder().Human().Build();
    s->LocalNetworkPlayer = id;
    TPlayer& p = *s->Players[0];
    DPFrame::NetworkFramework = &joined;
    EXPECT_NO_THROW(p.PostCommand(true, TPlayerCommand(pckEndTurn)));
    DPFrame::NetworkFramework = nullptr;
    EXPECT_EQ(s->ConnectionLost.load(), 1);
    EXPECT_EQ(p.TakeCommand().Kind(), pckEndTurn);  // taken here, where the game then ends
}

// A side's thread waits on a signal, not on its poll: with a poll far longer
// than the test's bound, a result set and a stop request each end the wait at
// once. The real clock runs (the fake clock keeps the sleeps).
TEST(PlayerSlot, AWaitingSideWakesWhenItsResultIsSetOrItIsStopped) {
    const uint32_t poll = TPlayer::PollMs.exchange(600000);
    auto s = TScenarioBuilder().Human().Build();
    TPlayer& p = *s->Players[0];
    auto ends = [](std::function<void()> wait, std::function<void()> change) {
        std::promise<void> done;
        std::future<void> ended = done.get_future();
        std::thread side([&] {
            try {
                wait();
            } catch (const EThreadTermination&) {
            }
            done.set_value();
        });
        change();
        const bool inTime = ended.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
        if (!inTime) TPlayer::PollMs = 1;  // lets the thread end before the test fails
        side.join();
        return inTime;
    };
    p.PostCommand(false, TPlayerCommand(pckEndTurn));
    EXPECT_TRUE(ends([&] { EXPECT_EQ(p.WaitForResult(), crNoActionPoints); }, [&] { p.SetResult(crNoActionPoints); }));
    p.PostCommand(false, TPlayerCommand(pckEndTurn));
    EXPECT_TRUE(ends([&] { p.WaitForResult(); }, [&] { p.RequestStop(); }));
    TPlayer::PollMs = poll;
}
