// A side's command sent after the network session was lost: real sessions on
// the loopback address, so this program runs with the threaded tests.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/DPFrame/DPFrame.h"
#include "tests/engine/DPFrame/Network/NetTestUtil.h"
#include "tests/world/Builder/ScenarioBuilder.h"
#include "world/Player.h"
#include "world/Scenario.h"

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
