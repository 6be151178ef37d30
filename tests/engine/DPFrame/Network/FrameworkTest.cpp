/*
 * Tests the DirectPlay-style framework over real loopback connections. One machine hosts on a
 * port, others find and join its session and create a player, and the tests then drain each
 * machine's queue until the awaited system or player message shows up. Most tests keep all
 * machines in one process; the last two start a second program that echoes messages, so that it
 * can be killed. Messages arrive asynchronously, so waits end on a condition or after kPatienceMs,
 * and the checks that follow decide.
 */
#include <atomic>
#include <csignal>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <thread>
#include <unistd.h>

#include "tests/engine/DPFrame/Network/NetTestUtil.h"
#include "tests/engine/DPFrame/Network/PeerProcess.h"

namespace {

using namespace nettest;

// Turns a raised EDirectPlayError into its code, so that calls can be compared with a table. A
// call that returns normally counts as DP_OK; other exceptions are not caught and fail the test.
HRESULT ResultOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const EDirectPlayError& e) {
        return e.Result;
    }
    return DP_OK;
}

// A framework with one local player.
struct TMachine {
    TDPFramework Fw;
    // Stays 0 until Player() has run; CreatePlayer fills it in. Receiving and sending below use it
    // as the machine's own address.
    uint32_t Id = 0;
    void Player(const char* name) { Fw.CreatePlayer(name, Id); }
    // Collects this player's messages until stop, which is shown everything gathered so far,
    // returns true or ms have passed. The namespace has to be named, since this member hides the
    // free function.
    std::vector<TReceived> Drain(int ms, const std::function<bool(const std::vector<TReceived>&)>& stop) {
        return nettest::Drain(Fw, Id, ms, stop);
    }
};

// ---- results ---------------------------------------------------------------------

TEST(DirectPlayErrors, NamesAndRaising) {
    // The last three codes have no name and read as 0x with eight hexadecimal digits, so 1 becomes
    // 0x00000001. Even 0x88770001, close to the named codes, is not given a name.
    const struct {
        HRESULT Result;
        const char* Name;
    } cases[] = {
        {0, "DP_OK"},
        {0x80004005u, "DPERR_GENERIC"},
        {0x80070057u, "DPERR_INVALIDPARAMS"},
        {0x8000000Au, "DPERR_PENDING"},
        {0x88770005u, "DPERR_ALREADYINITIALIZED"},
        {DPERR_SESSIONLOST, "DPERR_SESSIONLOST"},
        {DPERR_NONEWPLAYERS, "DPERR_NONEWPLAYERS"},
        {DPERR_LOGONDENIED, "DPERR_LOGONDENIED"},
        {0x80000001u, "0x80000001"},
        {0x00000001u, "0x00000001"},
        {0x88770001u, "0x88770001"},
    };
    for (auto& c : cases) {
        EXPECT_EQ(DirectPlayErrorName(c.Result), c.Name);
        // Only 0 passes silently. The value 1 raises too, although an HRESULT without its top bit
        // normally means success.
        if (c.Result == 0) {
            EXPECT_NO_THROW(RaiseDirectPlayError(c.Result));
            continue;
        }
        try {
            RaiseDirectPlayError(c.Result);
            ADD_FAILURE() << c.Name;
        } catch (const Exception& e) {  // of the class library's family
            EXPECT_EQ(e.Message, c.Name);
            // A cast of a reference throws if the type does not fit, so this also checks the
            // concrete class behind the base class caught here.
            EXPECT_EQ(dynamic_cast<const EDirectPlayError&>(e).Result, c.Result);
        }
    }
}

// ---- a framework on its own --------------------------------------------------------

TEST(DPFramework, FreshFrameworkAndConnections) {
    TDPFramework fw;
    ASSERT_EQ(fw.Connections.Count(), 1);  // TCP/IP only: no IPX on this system
    EXPECT_TRUE(fw.Connections[0]->ServiceProvider == TCPIPServiceProvider);
    EXPECT_EQ(fw.Connections[0]->ConnectionSize, static_cast<int32_t>(fw.Connections[0]->Connection.size()));
    EXPECT_EQ(fw.ConnectionIndex, -1);
    EXPECT_FALSE(fw.Host);

    uint32_t from = 0;
    std::vector<uint8_t> data{1, 2, 3};
    // Without a session this reports that there is nothing to receive instead of raising, and
    // leaves the caller's buffer as it was.
    EXPECT_FALSE(fw.Receive(from, 1, DPRECEIVE_ALL, data));
    EXPECT_EQ(data.size(), 3u);  // untouched
    EXPECT_EQ(fw.FindSession(DPSESSIONDESC2()), -1);
    EXPECT_EQ(ResultOf([&] { fw.CreateSession("x", 0, 8, 0, 0, 0, 0); }), DPERR_UNINITIALIZED);
    EXPECT_EQ(ResultOf([&] { fw.EnumSessions(10); }), DPERR_UNINITIALIZED);

    // The rows run in order on one framework. The refused addresses must leave it unconnected, or
    // the valid one with port 0 could not succeed; after that one, any further address meets an
    // existing connection. 99999 is above the highest port, 65535, and "12x" has a character left
    // over.
    const struct {
        TAddress Address;
        HRESULT Expected;
    } addresses[] = {
        {TAddress(), DPERR_INVALIDPARAMS},
        {TAddress{0x4F, 0x53, 0x4B}, DPERR_INVALIDPARAMS},  // truncated
        {fw.CreateIPXAddress(), DPERR_UNAVAILABLE},
        {fw.CreateTCPIPAddress("127.0.0.1:99999"), DPERR_INVALIDPARAMS},
        {fw.CreateTCPIPAddress("127.0.0.1:12x"), DPERR_INVALIDPARAMS},
        {fw.CreateTCPIPAddress("127.0.0.1:0"), DP_OK},
        {fw.Connections[0]->Connection, DPERR_ALREADYINITIALIZED},
    };
    for (auto& a : addresses) EXPECT_EQ(ResultOf([&] { fw.InitializeConnection(a.Address); }), a.Expected);
    EXPECT_EQ(ResultOf([&] { fw.JoinSession(0); }), DPERR_INVALIDPARAMS);  // nothing listed
    EXPECT_EQ(ResultOf([&] { fw.Close(); }), DP_OK);                       // no session: nothing to close
}

// ---- machines in one process ---------------------------------------------------------

TEST(DPFramework, ThreeMachinesFindJoinAndShareData) {
    TMachine host, a, b;
    uint16_t port = HostLoopback(host.Fw);
    EXPECT_TRUE(host.Fw.Host);
    host.Player("Host (alpha)");

    // Connects and searches in separate steps, where b uses JoinLoopback, so that the listed
    // session can be examined before joining.
    InitLoopback(a.Fw, port);
    ASSERT_TRUE(FindSessions(a.Fw));
    ASSERT_EQ(a.Fw.Sessions.Count(), 1);
    const DPSESSIONDESC2& found = *a.Fw.Sessions[0];
    EXPECT_EQ(found.SessionName, "Host machine");
    EXPECT_EQ(found.dwFlags, 0x2044u);
    EXPECT_EQ(found.dwMaxPlayers, 8u);
    // The host's own player is counted, though a has not joined yet.
    EXPECT_EQ(found.dwCurrentPlayers, 1u);
    EXPECT_EQ((std::vector<uint32_t>{found.dwUser1, found.dwUser2, found.dwUser3, found.dwUser4}),
              (std::vector<uint32_t>{100, 4711, 2, 0}));
    EXPECT_TRUE(found.guidApplication == a.Fw.ApplicationGuid);
    EXPECT_TRUE(found.Password.empty());
    EXPECT_EQ(a.Fw.FindSession(found), 0);
    a.Fw.JoinSession(a.Fw.FindSession(found));
    EXPECT_FALSE(a.Fw.Host);
    a.Player("Anna (beta)");
    JoinLoopback(b.Fw, port);
    b.Player("Bert (gamma)");

    // Every machine lists the same players in the same order, once it has heard of them.
    auto aGot = a.Drain(kPatienceMs, [&](auto& g) { return CountSystem(g, DPSYS_CREATEPLAYERORGROUP, b.Id) > 0; });
    // Just one announcement: the host's player existed before a joined, and a's own creation is
    // not reported to itself.
    EXPECT_EQ(CountSystem(aGot, DPSYS_CREATEPLAYERORGROUP), 1u);
    for (TMachine* m : {&host, &a, &b}) {
        // Each enumeration replaces the former list, as the drop from three players to one below
        // shows. The order is that of creation: host, Anna, Bert.
        m->Fw.EnumPlayers(0);
        ASSERT_EQ(m->Fw.Players.Count(), 3);
        EXPECT_EQ(m->Fw.Players[0]->ID, host.Id);
        EXPECT_EQ(m->Fw.Players[1]->Name.ShortName, "Anna (beta)");
        EXPECT_EQ(m->Fw.Players[2]->ID, b.Id);
        m->Fw.EnumPlayers(DPENUMPLAYERS_LOCAL);
        ASSERT_EQ(m->Fw.Players.Count(), 1);
        EXPECT_EQ(m->Fw.Players[0]->ID, m->Id);
        m->Fw.ClearPlayers();
        EXPECT_EQ(m->Fw.Players.Count(), 0);
    }
    auto hostGot = host.Drain(kPatienceMs, [&](auto& g) { return CountSystem(g, DPSYS_CREATEPLAYERORGROUP) == 2; });
    EXPECT_EQ(CountSystem(hostGot, DPSYS_CREATEPLAYERORGROUP, a.Id), 1u);
    EXPECT_EQ(CountSystem(hostGot, DPSYS_CREATEPLAYERORGROUP, b.Id), 1u);

    // Player data: exactly the lobby's 8 bytes, announced to the other machines.
    const uint8_t choice[8] = {2, 0, 0, 0, 1, 0, 0, 0};
    b.Fw.SetPlayerData(b.Id, choice, 8, DPSET_GUARANTEED);
    // The size must be exactly 8, so 7 bytes are refused, and only the machine that owns a player
    // may set its data.
    EXPECT_EQ(ResultOf([&] { b.Fw.SetPlayerData(b.Id, choice, 7, DPSET_GUARANTEED); }), DPERR_INVALIDPARAMS);
    EXPECT_EQ(ResultOf([&] { b.Fw.SetPlayerData(a.Id, choice, 8, DPSET_GUARANTEED); }), DPERR_ACCESSDENIED);
    for (TMachine* m : {&host, &a}) {
        auto got = m->Drain(kPatienceMs, [&](auto& g) { return CountSystem(g, DPSYS_SETPLAYERORGROUPDATA) > 0; });
        ASSERT_EQ(CountSystem(got, DPSYS_SETPLAYERORGROUPDATA, b.Id), 1u);
        std::vector<uint8_t> data;
        m->Fw.GetPlayerData(b.Id, data, DPGET_REMOTE);
        EXPECT_EQ(data, std::vector<uint8_t>(choice, choice + 8));
        // Asks for a player whose data was never set: a's on the host, the host's on a. The vector
        // still holds b's 8 bytes, so the call has to empty it.
        m->Fw.GetPlayerData(host.Id == m->Id ? a.Id : host.Id, data, DPGET_REMOTE);
        EXPECT_TRUE(data.empty());
    }
    // The condition is never true, so this waits the full 100 ms to give a wrong echo time to
    // arrive. b joined last and therefore has no earlier player announcements waiting either.
    EXPECT_EQ(b.Drain(100, [](auto&) { return false; }).size(), 0u);  // no echo of one's own change

    // The host closes the running session to newcomers; the name stays.
    DPSESSIONDESC2 desc;
    // Reads the description, changes it and writes it back, so the name and the other fields are
    // kept. The flags become 0x2044 | 0x21 = 0x2065.
    host.Fw.GetSessionDesc(desc);
    desc.dwFlags |= 0x21;
    host.Fw.SetSessionDesc(desc);
    host.Fw.GetSessionDesc(desc);
    EXPECT_EQ(desc.SessionName, "Host machine");
    EXPECT_EQ(desc.dwFlags, 0x2065u);
    EXPECT_EQ(desc.dwCurrentPlayers, 3u);
    EXPECT_EQ(ResultOf([&] { a.Fw.SetSessionDesc(desc); }), DPERR_ACCESSDENIED);
    // The change reaches a as a message, so its own copy is compared only after that has arrived.
    a.Drain(kPatienceMs, [&](auto& g) { return CountSystem(g, DPSYS_SETSESSIONDESC) > 0; });
    DPSESSIONDESC2 seen;
    a.Fw.GetSessionDesc(seen);
    EXPECT_EQ(seen.dwFlags, 0x2065u);
    EXPECT_EQ(seen.SessionName, "Host machine");

    // A machine that leaves is destroyed on every other machine.
    b.Fw.Close();
    for (TMachine* m : {&host, &a}) {
        auto got = m->Drain(kPatienceMs, [&](auto& g) { return CountSystem(g, DPSYS_DESTROYPLAYERORGROUP) > 0; });
        EXPECT_EQ(CountSystem(got, DPSYS_DESTROYPLAYERORGROUP, b.Id), 1u);
        m->Fw.EnumPlayers(0);
        EXPECT_EQ(m->Fw.Players.Count(), 2);
    }
}

TEST(DPFramework, JoiningIsRefused) {
    struct TCase {
        const char* What;
        uint32_t MaxPlayers;
        uint32_t ExtraFlags;
        const char* Password;
        const char* Given;
        HRESULT Expected;
    };
    // In the first row the host and the first client already fill the two places. The other rows
    // leave room, so their result comes from the flags or the password alone.
    const TCase cases[] = {
        {"full", 2, 0, "", "", DPERR_CANTADDPLAYER},
        {"joining disabled", 8, DPSESSION_JOINDISABLED, "", "", DPERR_NONEWPLAYERS},
        {"new players disabled", 8, DPSESSION_NEWPLAYERSDISABLED, "", "", DPERR_NONEWPLAYERS},
        {"wrong password", 8, 0, "secret", "guess", DPERR_INVALIDPASSWORD},
        {"right password", 8, 0, "secret", "secret", DP_OK},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TMachine host, first, late;
        uint16_t port = HostLoopback(host.Fw, c.MaxPlayers);
        host.Player("host");
        JoinLoopback(first.Fw, port);
        first.Player("first");
        // The restrictions are set only after the first client is in, so they bear on the late one
        // alone.
        DPSESSIONDESC2 desc;
        host.Fw.GetSessionDesc(desc);
        desc.dwFlags |= c.ExtraFlags;
        desc.Password = c.Password;
        host.Fw.SetSessionDesc(desc);

        InitLoopback(late.Fw, port);
        ASSERT_TRUE(FindSessions(late.Fw));
        ASSERT_EQ(late.Fw.Sessions.Count(), 1);  // listed all the same; the lobby greys it out
        EXPECT_TRUE(late.Fw.Sessions[0]->Password.empty());
        // The rows never set this flag themselves; the framework derives it from a password that
        // is not empty. The password itself is not listed, as the check above shows.
        EXPECT_EQ((late.Fw.Sessions[0]->dwFlags & DPSESSION_PASSWORDREQUIRED) != 0, *c.Password != 0);
        EXPECT_EQ(ResultOf([&] { late.Fw.JoinSession(0, c.Given); }), c.Expected);
        host.Fw.EnumPlayers(0);
        // Two players even in the row that succeeds: joining a session does not create a player.
        EXPECT_EQ(host.Fw.Players.Count(), 2);
    }
}

TEST(DPFramework, OrderedDeliveryOfTenThousandMessagesUnderLoad) {
    constexpr uint32_t kEach = 5000;
    TMachine host, a, b;
    uint16_t port = HostLoopback(host.Fw);
    host.Player("host");
    JoinLoopback(a.Fw, port);
    a.Player("a");
    JoinLoopback(b.Fw, port);
    b.Player("b");

    // Everybody receives on its own thread while both clients send to all at once.
    std::atomic<bool> failed{false};
    // Counts player messages and checks each against the next number expected from its sender. A
    // sender's entry starts at 0 on first use, so a lost, repeated or swapped message sets failed.
    auto receiver = [&](TMachine& m, std::map<uint32_t, uint32_t>& next, uint32_t expected) {
        uint32_t total = 0;
        // Gives up after kPatienceMs, so a lost message ends in wrong counts below and not in a
        // thread that never finishes.
        WaitFor(
            [&] {
                uint32_t from = 0;
                std::vector<uint8_t> bytes;
                while (m.Fw.Receive(from, m.Id, DPRECEIVE_TOPLAYER, bytes)) {
                    if (from == DPID_SYSMSG) continue;
                    // Word 2 holds the running number and word 3 the sender's id, as
                    // CommandMessage was given them; the id must agree with the sender the
                    // framework reports.
                    if (bytes.size() != 68 || Word(bytes, 3) != from || Word(bytes, 2) != next[from]++) failed = true;
                    ++total;
                }
                return total >= expected;
            },
            kPatienceMs);
    };
    std::map<uint32_t, uint32_t> hostNext, aNext, bNext;
    // The host hears both clients, 2 * 5000 = 10000 messages, while each client hears only the
    // other's 5000. The receivers start before the senders, so each framework is used by two
    // threads at once.
    std::thread rh(receiver, std::ref(host), std::ref(hostNext), 2 * kEach);
    std::thread ra(receiver, std::ref(a), std::ref(aNext), kEach);
    std::thread rb(receiver, std::ref(b), std::ref(bNext), kEach);
    auto sender = [&](TMachine& m) {
        for (uint32_t i = 0; i < kEach; ++i) {
            auto msg = CommandMessage(i, m.Id);
            m.Fw.Send(m.Id, DPID_ALLPLAYERS, DPSEND_GUARANTEED, msg.data(), 68);
        }
    };
    std::thread sa(sender, std::ref(a)), sb(sender, std::ref(b));
    // All threads must have ended before the maps are read, because the maps carry no lock and the
    // threads refer to locals of this test.
    sa.join();
    sb.join();
    rh.join();
    ra.join();
    rb.join();
    EXPECT_FALSE(failed);
    EXPECT_EQ(hostNext[a.Id], kEach);
    EXPECT_EQ(hostNext[b.Id], kEach);
    EXPECT_EQ(aNext[b.Id], kEach);
    EXPECT_EQ(bNext[a.Id], kEach);
    // Uses count, since indexing would insert the missing entry.
    EXPECT_EQ(aNext.count(a.Id), 0u);  // nobody hears itself
}

TEST(DPFramework, SendingChecksSenderReceiverAndSize) {
    TMachine host, a;
    uint16_t port = HostLoopback(host.Fw);
    host.Player("host");
    JoinLoopback(a.Fw, port);
    a.Player("a");
    std::vector<uint8_t> big(70000, 1), msg = CommandMessage(1, a.Id);
    // The sender must be a player of this machine, even though the host's id is valid in the
    // session.
    EXPECT_EQ(ResultOf([&] { a.Fw.Send(host.Id, 0, 1, msg.data(), 68); }), DPERR_INVALIDPLAYER);  // not ours
    EXPECT_EQ(ResultOf([&] { a.Fw.Send(a.Id, 0x7777, 1, msg.data(), 68); }), DPERR_INVALIDPLAYER);
    EXPECT_EQ(ResultOf([&] { a.Fw.Send(a.Id, 0, 1, big.data(), 70000); }), DPERR_SENDTOOBIG);
    // A proper send after the three refusals shows that they left the connection usable.
    a.Fw.Send(a.Id, host.Id, 1, msg.data(), 68);
    auto got = host.Drain(kPatienceMs, [](auto& g) { return !g.empty() && g.back().From != DPID_SYSMSG; });
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back().From, a.Id);
    EXPECT_EQ(got.back().Bytes, msg);
    // Reports its result as a return value instead of raising, unlike the calls wrapped in
    // ResultOf.
    EXPECT_EQ(a.Fw.DestroyPlayer(host.Id), DPERR_INVALIDPLAYER);
    EXPECT_EQ(a.Fw.DestroyPlayer(a.Id), DP_OK);
    got = host.Drain(kPatienceMs, [&](auto& g) { return CountSystem(g, DPSYS_DESTROYPLAYERORGROUP, a.Id) > 0; });
    EXPECT_EQ(CountSystem(got, DPSYS_DESTROYPLAYERORGROUP, a.Id), 1u);
}

TEST(DPFramework, VanishingMachinesInOneProcess) {
    // Held by pointer so that these two machines can be destroyed in the middle of the test while
    // a lives on.
    auto host = std::make_unique<TMachine>();
    TMachine a;
    auto b = std::make_unique<TMachine>();
    uint16_t port = HostLoopback(host->Fw);
    host->Player("host");
    JoinLoopback(a.Fw, port);
    a.Player("a");
    JoinLoopback(b->Fw, port);
    b->Player("b");
    // Copied now, because the id is still needed after b is gone.
    uint32_t bId = b->Id;
    b.reset();  // deleted without closing its session
    for (TMachine* m : {host.get(), &a}) {
        auto got = m->Drain(kPatienceMs, [&](auto& g) { return CountSystem(g, DPSYS_DESTROYPLAYERORGROUP) > 0; });
        EXPECT_EQ(CountSystem(got, DPSYS_DESTROYPLAYERORGROUP, bId), 1u);
    }
    host.reset();
    // No other machine takes over as host: the remaining client is told once that the session is
    // lost, and sending then fails with the same reason.
    auto got = a.Drain(kPatienceMs, [](auto& g) { return CountSystem(g, DPSYS_SESSIONLOST) > 0; });
    EXPECT_EQ(CountSystem(got, DPSYS_SESSIONLOST), 1u);
    auto msg = CommandMessage(1, a.Id);
    EXPECT_EQ(ResultOf([&] { a.Fw.Send(a.Id, 0, 1, msg.data(), 68); }), DPERR_SESSIONLOST);
    a.Fw.Close();  // and the framework can go on with a new session of its own
    // No new InitializeConnection is needed: the connection outlives the closed session, and a
    // former client can become a host on it.
    a.Fw.CreateSession("again", 0x2044, 8, 100, 1, 1, 0);
    EXPECT_TRUE(a.Fw.Host);
    a.Player("a again");
    a.Fw.EnumPlayers(0);
    EXPECT_EQ(a.Fw.Players.Count(), 1);
}

// ---- two processes ------------------------------------------------------------------

TEST(DPFrameworkProcesses, PeerProcessEchoesThenIsKilled) {
    TMachine host, a;
    uint16_t port = HostLoopback(host.Fw);
    host.Player("host");
    JoinLoopback(a.Fw, port);
    a.Player("a");
    TPeerProcess peer(NET_PEER_PATH, {"join", std::to_string(port)});
    // The peer prints its id only after creating its player, so once this is read it can be
    // addressed.
    uint32_t peerId = peer.ReadValue("ID ");
    ASSERT_NE(peerId, 0u);

    constexpr uint32_t kCount = 1000;
    for (uint32_t i = 0; i < kCount; ++i) {
        auto msg = CommandMessage(i, host.Id);
        host.Fw.Send(host.Id, peerId, DPSEND_GUARANTEED, msg.data(), 68);
    }
    uint32_t next = 0;
    // Lives outside the condition because that is handed the whole list on every call; only
    // messages not yet looked at are examined.
    size_t seen = 0;
    bool ordered = true;
    host.Drain(kPatienceMs, [&](auto& g) {
        for (; seen < g.size(); ++seen) {
            if (g[seen].From != peerId) continue;
            // The echo must equal the message built again from the same number and id. next
            // advances even after a mismatch, so the count and the order are judged separately.
            ordered = ordered && g[seen].Bytes == CommandMessage(next, host.Id);
            ++next;
        }
        return next == kCount;
    });
    EXPECT_EQ(next, kCount);
    EXPECT_TRUE(ordered);

    // A killed process cannot take its leave, so the others have to learn of its end from the
    // broken connection and then report its player as destroyed.
    peer.Kill();
    for (TMachine* m : {&host, &a}) {
        auto got = m->Drain(kPatienceMs, [&](auto& g) { return CountSystem(g, DPSYS_DESTROYPLAYERORGROUP, peerId) > 0; });
        EXPECT_EQ(CountSystem(got, DPSYS_DESTROYPLAYERORGROUP, peerId), 1u);
    }
}

TEST(DPFrameworkProcesses, KilledHostLosesTheSessionEverywhere) {
    TPeerProcess peer(NET_PEER_PATH, {"host"});
    // Read in the order in which the peer prints them: the port after hosting, the id after
    // creating its player.
    uint16_t port = static_cast<uint16_t>(peer.ReadValue("PORT "));
    uint32_t hostId = peer.ReadValue("ID ");
    ASSERT_NE(port, 0);
    TMachine a, b;
    JoinLoopback(a.Fw, port);
    a.Player("a");
    JoinLoopback(b.Fw, port);
    b.Player("b");
    // The echo proves that the session works before the host is killed, so the loss reported
    // afterwards comes from the kill.
    auto msg = CommandMessage(5, a.Id);
    a.Fw.Send(a.Id, hostId, DPSEND_GUARANTEED, msg.data(), 68);
    auto echoed = a.Drain(kPatienceMs, [&](auto& g) { return !g.empty() && g.back().From == hostId; });
    ASSERT_FALSE(echoed.empty());
    EXPECT_EQ(echoed.back().Bytes, msg);

    peer.Kill();
    for (TMachine* m : {&a, &b}) {
        // Both clients must report the loss by themselves, each exactly once.
        auto got = m->Drain(kPatienceMs, [](auto& g) { return CountSystem(g, DPSYS_SESSIONLOST) > 0; });
        EXPECT_EQ(CountSystem(got, DPSYS_SESSIONLOST), 1u);
    }
}

}  // namespace
