// Hostile peers against the session layer, on the loopback address: a machine
// that sends malformed frames to a host, a host that answers with malformed
// frames, garbage datagrams for discovery, idle connections that hold places,
// and peers that fall silent.
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "platform/net/Protocol.h"
#include "platform/net/Session.h"
#include "platform/net/Wire.h"

namespace {

using namespace net;
using namespace net::dp;

const GUID kApp = {0x11223344, 0x5566, 0x7788, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr uint32_t kLoopback = 0x7F000001;

using Bytes = std::vector<uint8_t>;

// How long a test waits for what it needs: generous, for a busy machine and
// the thread sanitizer; a passing test goes on as soon as the condition holds.
constexpr int kPatienceMs = 60000;

Bytes Frame(uint8_t type, const std::function<void(TWireWriter&)>& body) {
    Bytes f(4, 0);
    TWireWriter w(f);
    w.U8(type);
    body(w);
    uint32_t n = static_cast<uint32_t>(f.size() - 4);
    for (int i = 0; i < 4; ++i) f[static_cast<size_t>(i)] = static_cast<uint8_t>(n >> (8 * i));
    return f;
}

Bytes Hello(const std::string& password = "") {
    return Frame(proto::kHello, [&](TWireWriter& w) {
        w.U32(proto::kHelloMagic);
        w.U32(proto::kVersion);
        w.Guid(kApp);
        w.Str(password);
    });
}

Bytes Raw(std::initializer_list<uint32_t> words, size_t extra = 0) {
    Bytes b;
    TWireWriter w(b);
    for (uint32_t v : words) w.U32(v);
    b.resize(b.size() + extra, 'x');
    return b;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

sockaddr_in Loopback(uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(kLoopback);
    sa.sin_port = htons(port);
    return sa;
}

int ConnectTo(uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa = Loopback(port);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    return fd;
}

void SendAll(int fd, const Bytes& b) {
    size_t done = 0;
    while (done < b.size()) {
        ssize_t n = ::send(fd, b.data() + done, b.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return;  // the other side may already have closed
        done += static_cast<size_t>(n);
    }
}

// Reads one frame (type and body) within the time; empty when none.
Bytes ReadFrame(int fd, int timeoutMs = kPatienceMs) {
    auto readExact = [&](uint8_t* out, size_t n) {
        size_t got = 0;
        while (got < n) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, timeoutMs) <= 0) return false;
            ssize_t r = ::recv(fd, out + got, n - got, 0);
            if (r <= 0) return false;
            got += static_cast<size_t>(r);
        }
        return true;
    };
    uint8_t len[4];
    if (!readExact(len, 4)) return {};
    uint32_t n = len[0] | len[1] << 8 | len[2] << 16 | uint32_t{len[3]} << 24;
    if (n == 0 || n > proto::kMaxFrame) return {};
    Bytes f(n);
    if (!readExact(f.data(), n)) return {};
    return f;
}

// Connects a raw machine over a plain socket that says hello and makes a
// player (its ID, 0 when it got none); it reads and sends nothing more by
// itself.
int RawMachine(uint16_t port, const std::string& name, DPID& id) {
    int fd = ConnectTo(port);
    SendAll(fd, Concat({Hello(), Frame(proto::kCreatePlayer, [&](TWireWriter& w) {
                            w.U32(1);
                            w.Str(name);
                            w.Str("");
                        })}));
    id = 0;
    for (Bytes f = ReadFrame(fd); !f.empty(); f = ReadFrame(fd)) {
        if (f[0] != proto::kPlayerCreated) continue;
        TWireReader r(f.data() + 1, f.size() - 1);
        r.U32();
        id = r.U32();
        break;
    }
    return fd;
}

// True when the other side closes the connection within the time.
bool ClosedByPeer(int fd, int timeoutMs = kPatienceMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        uint8_t buf[4096];
        ssize_t r = ::recv(fd, buf, sizeof buf, 0);
        if (r <= 0) return true;
    }
    return false;
}

int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool WaitFor(const std::function<bool()>& condition, int timeoutMs = kPatienceMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return condition();
}

// Whether the machine receives, in time, the message from that player to
// its own.
bool Hears(TSession& machine, DPID own, DPID sender, const Bytes& msg) {
    return WaitFor([&] {
        DPID from = 0, to = own;
        Bytes data;
        return machine.Receive(from, to, DPRECEIVE_TOPLAYER, data) == DP_OK && from == sender && data == msg;
    });
}

DPSESSIONDESC2 Desc() {
    DPSESSIONDESC2 d;
    d.dwFlags = 0x2044;
    d.guidApplication = kApp;
    d.dwMaxPlayers = 8;
    d.SessionName = "host";
    return d;
}

TFoundSession At(uint16_t gamePort) {
    TFoundSession s;
    s.Desc = Desc();
    s.HostAddress = kLoopback;
    s.GamePort = gamePort;
    return s;
}

// Host with a player and one well-behaved machine with a player.
struct TSessionFixture : ::testing::Test {
    TSession host, good;
    DPID hostId = 0, goodId = 0;
    void SetUp() override {
        host.SetPlayerDataSize(8);
        good.SetPlayerDataSize(8);
        ASSERT_EQ(host.Host(Desc(), "127.0.0.1", 0), DP_OK);
        ASSERT_EQ(host.CreatePlayer("host", "", hostId), DP_OK);
        ASSERT_EQ(good.Join(At(host.GamePort()), ""), DP_OK);
        ASSERT_EQ(good.CreatePlayer("good", "", goodId), DP_OK);
    }
    // Player messages that reached the host's player, sender by sender.
    std::vector<DPID> HostSenders() {
        std::vector<DPID> senders;
        DPID from = 0, to = hostId;
        Bytes data;
        while (host.Receive(from, to, DPRECEIVE_TOPLAYER, data) == DP_OK)
            if (from != DPID_SYSMSG) senders.push_back(from);
        return senders;
    }
};

TEST_F(TSessionFixture, HostClosesMachinesThatSendHostileFrames) {
    const uint8_t nul[3] = {'a', 0, 'b'};
    auto createPlayer = [](const std::string& name) {
        return Frame(proto::kCreatePlayer, [&](TWireWriter& w) {
            w.U32(1);
            w.Str(name);
            w.Str("");
        });
    };
    struct TCase {
        const char* What;
        bool NeedsPlayer;  // the case is sent after the machine has its own player
        std::function<Bytes(DPID own)> Build;
    };
    const TCase cases[] = {
        {"length beyond the cap", false, [](DPID) { return Raw({proto::kMaxFrame + 1}, 16); }},
        {"length zero", false, [](DPID) { return Raw({0}); }},
        {"length 0xFFFFFFFF", false, [](DPID) { return Raw({0xFFFFFFFFu}, 8); }},
        {"frame before the greeting", false, [](DPID) { return Frame(proto::kSend, [](TWireWriter& w) { w.U32(1); }); }},
        {"greeting of another program", false, [](DPID) { return Frame(proto::kHello, [](TWireWriter& w) { w.U32(0xDEADBEEF); }); }},
        {"greeting cut short", false, [](DPID) {
             Bytes h = Hello();
             Bytes cut(h.begin(), h.end() - 3);
             cut[0] = static_cast<uint8_t>(cut.size() - 4);
             return cut;
         }},
        {"password longer than 255", false, [](DPID) { return Hello(std::string(300, 'p')); }},
        {"unknown frame type", false, [](DPID) { return Concat({Hello(), Frame(0x77, [](TWireWriter&) {})}); }},
        {"name with a NUL byte", false, [&](DPID) {
             return Concat({Hello(), Frame(proto::kCreatePlayer, [&](TWireWriter& w) {
                                w.U32(1);
                                w.U16(3);
                                w.Bytes(nul, 3);
                                w.Str("");
                            })});
         }},
        {"send in another player's name", true, [&](DPID) {
             return Frame(proto::kSend, [&](TWireWriter& w) {
                 w.U32(hostId);
                 w.U32(0);
                 w.U32(1);
                 w.U32(68);
             });
         }},
        {"data of another player", true, [&](DPID) {
             return Frame(proto::kSetData, [&](TWireWriter& w) {
                 w.U32(goodId);
                 w.Bytes("12345678", 8);
             });
         }},
        {"data of the wrong size", true, [](DPID own) {
             return Frame(proto::kSetData, [&](TWireWriter& w) {
                 w.U32(own);
                 w.Bytes("123456789", 9);
             });
         }},
        {"destroying another player", true, [&](DPID) {
             return Frame(proto::kDestroyPlayer, [&](TWireWriter& w) { w.U32(hostId); });
         }},
        {"send frame cut short", true, [](DPID own) {
             return Frame(proto::kSend, [&](TWireWriter& w) { w.U32(own); });
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        int fd = ConnectTo(host.GamePort());
        DPID own = 0;
        if (c.NeedsPlayer) {
            SendAll(fd, Concat({Hello(), createPlayer("hostile")}));
            for (Bytes f = ReadFrame(fd); !f.empty(); f = ReadFrame(fd)) {
                if (f[0] != proto::kPlayerCreated) continue;
                TWireReader r(f.data() + 1, f.size() - 1);
                ASSERT_EQ(r.U32(), 1u);
                own = r.U32();
                break;
            }
            ASSERT_NE(own, 0u);
        }
        SendAll(fd, c.Build(own));
        EXPECT_TRUE(ClosedByPeer(fd));
        ::close(fd);
    }
    // A frame cut off by the machine's own disconnection.
    int fd = ConnectTo(host.GamePort());
    SendAll(fd, Concat({Hello(), Raw({100}, 10)}));
    ::close(fd);

    // The session goes on: hostile players are gone, nobody spoke as the host.
    std::vector<TPlayerView> players;
    ASSERT_TRUE(WaitFor([&] { return host.EnumPlayers(players) == DP_OK && players.size() == 2; }));
    Bytes msg(68, 7);
    ASSERT_EQ(good.Send(goodId, DPID_ALLPLAYERS, DPSEND_GUARANTEED, msg.data(), msg.size()), DP_OK);
    std::vector<DPID> senders;
    ASSERT_TRUE(WaitFor([&] {
        for (DPID s : HostSenders()) senders.push_back(s);
        return !senders.empty();
    }));
    EXPECT_EQ(senders, std::vector<DPID>{goodId});
    EXPECT_TRUE(good.IsOpen());
}

// A receive with a filter takes the first message the filter takes; the
// ones it leaves stay queued in their order for a later receive.
TEST_F(TSessionFixture, AFilteredReceiveLeavesWhatItRefusesQueuedInOrder) {
    for (uint8_t tag : {1, 2, 3, 4}) {
        Bytes msg(68, tag);
        ASSERT_EQ(good.Send(goodId, hostId, DPSEND_GUARANTEED, msg.data(), msg.size()), DP_OK);
    }
    const auto even = [this](DPID from, const Bytes& bytes) {
        return from == goodId && !bytes.empty() && bytes[0] % 2 == 0;
    };
    std::vector<uint8_t> tags;
    ASSERT_TRUE(WaitFor([&] {
        DPID from = 0, to = hostId;
        Bytes data;
        while (host.Receive(from, to, DPRECEIVE_TOPLAYER, data, even) == DP_OK) {
            EXPECT_EQ(from, goodId);
            tags.push_back(data[0]);
        }
        return tags.size() >= 2;
    }));
    EXPECT_EQ(tags, (std::vector<uint8_t>{2, 4}));
    tags.clear();
    DPID from = 0, to = hostId;
    Bytes data;
    while (host.Receive(from, to, DPRECEIVE_TOPLAYER, data) == DP_OK)
        if (from != DPID_SYSMSG) tags.push_back(data[0]);
    EXPECT_EQ(tags, (std::vector<uint8_t>{1, 3}));
}

// A machine that floods the host with data changes nobody reads: every queued
// message counts against the host's receive cap, the flooding machine is the
// one dropped when its frame overflows it, and the honest machine goes on.
TEST_F(TSessionFixture, TheMachineThatFloodsTheHostIsDroppedNotTheOthers) {
    // A second local player doubles what each data change queues on the host,
    // so the host's queue fills while the honest machine's stays half empty.
    DPID second = 0;
    ASSERT_EQ(host.CreatePlayer("second", "", second), DP_OK);
    DPID flooder = 0;
    int fd = RawMachine(host.GamePort(), "flood", flooder);
    ASSERT_NE(flooder, 0u);
    // Each change queues 2 x (24 + 64) bytes: about 190,000 fill the 32 MB cap.
    const Bytes change = Frame(proto::kSetData, [&](TWireWriter& w) {
        w.U32(flooder);
        w.Bytes("12345678", 8);
    });
    Bytes batch;
    for (int i = 0; i < 10000; ++i) batch.insert(batch.end(), change.begin(), change.end());
    for (int i = 0; i < 30; ++i) SendAll(fd, batch);
    EXPECT_TRUE(ClosedByPeer(fd)) << "the flooding machine was not dropped";
    ::close(fd);

    // The host kept no more than its cap, and still learnt that the flooder left.
    std::vector<TPlayerView> players;
    ASSERT_TRUE(WaitFor([&] { return host.EnumPlayers(players) == DP_OK && players.size() == 3; }));
    size_t queued = 0, left = 0;
    DPID from = 0, to = 0;
    Bytes data;
    while (host.Receive(from, to, 0, data) == DP_OK) {
        ++queued;
        if (from != DPID_SYSMSG || data.size() < 12) continue;
        TWireReader r(data.data(), data.size());
        const uint32_t type = r.U32();
        r.U32();
        left += type == DPSYS_DESTROYPLAYERORGROUP && r.U32() == flooder;
    }
    EXPECT_LE(queued, (32u << 20) / 88 + 16);
    EXPECT_EQ(left, 2u);  // once for each local player

    // The honest machine is still in the session and is heard.
    ASSERT_TRUE(good.IsOpen());
    Bytes msg(68, 9);
    ASSERT_EQ(good.Send(goodId, hostId, DPSEND_GUARANTEED, msg.data(), msg.size()), DP_OK);
    std::vector<DPID> senders;
    ASSERT_TRUE(WaitFor([&] {
        for (DPID s : HostSenders()) senders.push_back(s);
        return !senders.empty();
    }));
    EXPECT_EQ(senders, std::vector<DPID>{goodId});
    EXPECT_TRUE(good.IsOpen());
}

// With a check of the application's messages, the host closes a machine
// whose message it refuses before the message reaches anyone (a burst of
// them costs it one look), and goes on with the machines whose messages it
// lets through; a joined machine drops what its check refuses and stays.
TEST_F(TSessionFixture, AMessageTheCheckRefusesClosesItsSenderAtTheHostAndIsDroppedOnAMachine) {
    std::atomic<int> looked{0};
    // Only the good machine's messages whose first byte is 1; the host's own
    // players are not asked about.
    host.SetMessageCheck([&](DPID from, DPID, const uint8_t* data, size_t size) {
        ++looked;
        return from == goodId && size > 0 && data[0] == 1;
    });
    DPID rawId = 0;
    const int fd = RawMachine(host.GamePort(), "flooder", rawId);
    ASSERT_NE(rawId, 0u);
    const Bytes refused = Frame(proto::kSend, [&](TWireWriter& w) {
        w.U32(rawId);
        w.U32(DPID_ALLPLAYERS);
        w.U32(DPSEND_GUARANTEED);
        w.Bytes(Bytes(68, 1).data(), 68);
    });
    Bytes burst;
    for (int i = 0; i < 2000; ++i) burst.insert(burst.end(), refused.begin(), refused.end());
    SendAll(fd, burst);
    EXPECT_TRUE(ClosedByPeer(fd)) << "the machine whose message was refused was not closed";
    ::close(fd);
    EXPECT_EQ(looked.load(), 1);

    // Nothing of it reached the host's player or the good machine; the good
    // machine's refused message closes it as well, once its good one is in.
    std::vector<TPlayerView> players;
    ASSERT_TRUE(WaitFor([&] { return host.EnumPlayers(players) == DP_OK && players.size() == 2; }));
    EXPECT_TRUE(HostSenders().empty());
    DPID from = 0, to = goodId;
    Bytes data;
    while (good.Receive(from, to, DPRECEIVE_TOPLAYER, data) == DP_OK) EXPECT_EQ(from, DPID_SYSMSG);

    // On the good machine: the host's messages whose first byte is 2 are dropped.
    std::vector<DPID> receivers;
    good.SetMessageCheck([&](DPID sender, DPID receiver, const uint8_t* bytes, size_t size) {
        receivers.push_back(receiver);
        return sender == hostId && size > 0 && bytes[0] != 2;
    });
    for (uint8_t tag : {2, 3, 2, 4}) {
        Bytes msg(68, tag);
        ASSERT_EQ(host.Send(hostId, DPID_ALLPLAYERS, DPSEND_GUARANTEED, msg.data(), msg.size()), DP_OK);
    }
    std::vector<uint8_t> tags;
    ASSERT_TRUE(WaitFor([&] {
        while (good.Receive(from, to, DPRECEIVE_TOPLAYER, data) == DP_OK)
            if (from == hostId) tags.push_back(data[0]);
        return tags.size() >= 2;
    }));
    EXPECT_EQ(tags, (std::vector<uint8_t>{3, 4}));
    EXPECT_EQ(receivers, std::vector<DPID>(4, goodId));
    EXPECT_TRUE(good.IsOpen());

    Bytes welcome(68, 1);
    ASSERT_EQ(good.Send(goodId, hostId, DPSEND_GUARANTEED, welcome.data(), welcome.size()), DP_OK);
    Bytes unwelcome(68, 5);
    ASSERT_EQ(good.Send(goodId, hostId, DPSEND_GUARANTEED, unwelcome.data(), unwelcome.size()), DP_OK);
    ASSERT_TRUE(WaitFor([&] { return !good.IsOpen(); }));
    EXPECT_EQ(HostSenders(), std::vector<DPID>{goodId});
}

// A fake host's welcome: the test session's flags (keep-alive among them)
// and the count of players said to follow.
Bytes Welcome(uint32_t count, const GUID& app) {
    return Frame(proto::kWelcome, [&](TWireWriter& w) {
        w.U32(Desc().dwFlags);
        w.U32(8);
        w.U32(0);
        w.Guid(GUID{});
        w.Guid(app);
        for (int i = 0; i < 4; ++i) w.U32(0);
        w.Str("fake");
        w.U32(count);
    });
}

// A listening socket on a free loopback port, for a fake host; -1 on failure.
int FakeHostListener(uint16_t& port) {
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa = Loopback(0);
    socklen_t len = sizeof sa;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
        ::listen(listener, 1) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
        if (listener >= 0) ::close(listener);
        return -1;
    }
    port = ntohs(sa.sin_port);
    return listener;
}

TEST(SessionHostile, MachineSurvivesAHostileHost) {
    struct TCase {
        const char* What;
        bool Joins;  // the greeting is good and the machine creates its player first
        std::function<Bytes()> Reply;
    };
    const TCase cases[] = {
        {"greeting longer than the cap", false, [] { return Raw({proto::kMaxFrame + 1}, 8); }},
        {"too many players announced", false, [] { return Welcome(100000, kApp); }},
        {"another program's session", false, [] { return Welcome(0, GUID{}); }},
        {"refusal that is a success", false, [] { return Frame(proto::kRefuse, [](TWireWriter& w) { w.U32(0); }); }},
        {"garbage", false, [] { return Raw({0x00000004, 0x12345678, 0x9ABCDEF0}); }},
        {"unknown frame type", true, [] { return Frame(0x99, [](TWireWriter&) {}); }},
        {"message posing as the system", true, [] {
             return Frame(proto::kDeliver, [](TWireWriter& w) {
                 w.U32(0);
                 w.U32(7);
                 w.U32(0x31);
             });
         }},
        {"player announced twice", true, [] {
             return Frame(proto::kPlayerExists, [](TWireWriter& w) {
                 w.U32(7);
                 w.Str("again");
                 w.Str("");
             });
         }},
        {"player data beyond the limit", true, [] {
             return Frame(proto::kDataChanged, [](TWireWriter& w) {
                 w.U32(7);
                 Bytes big(proto::kMaxPlayerData + 1, 1);
                 w.Bytes(big.data(), big.size());
             });
         }},
        {"length beyond the cap", true, [] { return Raw({proto::kMaxFrame + 1}, 8); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        uint16_t port = 0;
        const int listener = FakeHostListener(port);
        ASSERT_GE(listener, 0);

        std::thread fakeHost([&] {
            int fd = ::accept(listener, nullptr, nullptr);
            ReadFrame(fd);  // the greeting
            if (c.Joins) {
                SendAll(fd, Welcome(0, kApp));
                Bytes create = ReadFrame(fd);
                TWireReader r(create.data() + 1, create.size() - 1);
                uint32_t request = r.U32();
                // The answer and the hostile frame go in one write, so the
                // machine reads both before the creating call wakes: the
                // answer must still count.
                Bytes both = Frame(proto::kPlayerCreated, [&](TWireWriter& w) {
                    w.U32(request);
                    w.U32(7);
                    w.Str("me");
                    w.Str("");
                });
                Bytes reply = c.Reply();
                both.insert(both.end(), reply.begin(), reply.end());
                SendAll(fd, both);
            } else {
                SendAll(fd, c.Reply());
            }
            ClosedByPeer(fd, c.Joins ? 3000 : 9000);
            ::close(fd);
        });
        TSession machine;
        // A failed assertion leaves the lambda, never the loop: the fake host is always joined.
        [&] {
            HRESULT joined = machine.Join(At(port), "");
            if (!c.Joins) {
                EXPECT_NE(joined, DP_OK);
                EXPECT_FALSE(machine.IsOpen());
            } else {
                ASSERT_EQ(joined, DP_OK);
                DPID me = 0;
                ASSERT_EQ(machine.CreatePlayer("me", "", me), DP_OK);
                EXPECT_EQ(me, 7u);
                DPID from = 0, to = me;
                Bytes data;
                ASSERT_TRUE(WaitFor([&] { return machine.Receive(from, to, DPRECEIVE_TOPLAYER, data) == DP_OK; }));
                EXPECT_EQ(from, DPID_SYSMSG);
                ASSERT_GE(data.size(), 4u);
                EXPECT_EQ(data[0], DPSYS_SESSIONLOST);
                EXPECT_FALSE(machine.IsOpen());
            }
        }();
        machine.Close();
        fakeHost.join();
        ::close(listener);
    }
}

// Messages are read by whichever thread comes first (the receiver's own or
// the I/O thread); a reader that waits for arrivals wakes for each, and a
// machine's messages come in the order it sent them.
TEST_F(TSessionFixture, AWaitingReaderGetsEveryMessageInOrder) {
    constexpr uint32_t kCount = 3000;
    std::vector<uint32_t> got;
    std::thread reader([&] {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
        while (got.size() < kCount && std::chrono::steady_clock::now() < end) {
            const uint64_t seen = host.Arrivals();
            DPID from = 0, to = hostId;
            Bytes data;
            if (host.Receive(from, to, DPRECEIVE_TOPLAYER, data) != DP_OK) {
                host.WaitForArrival(seen, 1000);
                continue;
            }
            if (from != goodId) continue;
            TWireReader r(data.data(), data.size());
            got.push_back(r.U32());
        }
    });
    Bytes msg(68, 0);
    for (uint32_t i = 0; i < kCount; ++i) {
        for (int b = 0; b < 4; ++b) msg[static_cast<size_t>(b)] = static_cast<uint8_t>(i >> (8 * b));
        ASSERT_EQ(good.Send(goodId, hostId, DPSEND_GUARANTEED, msg.data(), msg.size()), DP_OK);
        if (i % 100 == 0) std::this_thread::yield();  // let some arrive while the reader waits
    }
    reader.join();
    ASSERT_EQ(got.size(), kCount);
    for (uint32_t i = 0; i < kCount; ++i) ASSERT_EQ(got[i], i) << "message " << i << " out of order";
    // A wait with nothing arriving ends at its bound.
    EXPECT_FALSE(host.WaitForArrival(host.Arrivals(), 10));
}

// Idle connections cannot keep an honest machine out, whether they never say
// hello or say it and make no player: both are strangers, which have a cap
// of their own below the connection limit and a smaller one for each
// address, the oldest going first for a newcomer. The honest machine from
// the same address gets in while they are held, the machine that owns a
// player keeps its place throughout, and every idle one is closed in time.
TEST_F(TSessionFixture, IdleConnectionsDoNotKeepAnHonestMachineOut) {
    struct TCase {
        const char* What;
        int Count;
        bool SaysHello;  // and waits for its welcome
    };
    const TCase cases[] = {{"never saying hello", 100, false}, {"saying hello, making no player", 80, true}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        std::vector<int> idle;
        for (int i = 0; i < c.Count; ++i) {
            idle.push_back(ConnectTo(host.GamePort()));
            if (!c.SaysHello) continue;
            SendAll(idle.back(), Hello());
            ReadFrame(idle.back(), 2000);  // the welcome (or, beyond the limit, a closed connection)
        }
        std::vector<TPlayerView> players;
        {
            // Joined at once, well before the idle ones time out: the first try gets in.
            TSession honest;
            ASSERT_EQ(honest.Join(At(host.GamePort()), ""), DP_OK);
            DPID id = 0;
            ASSERT_EQ(honest.CreatePlayer("honest", "", id), DP_OK);
            ASSERT_TRUE(WaitFor([&] { return host.EnumPlayers(players) == DP_OK && players.size() == 3; }));
            EXPECT_EQ(players.back().Id, id);
            for (int fd : idle) {
                EXPECT_TRUE(ClosedByPeer(fd));
                ::close(fd);
            }
            EXPECT_TRUE(honest.IsOpen());
            EXPECT_TRUE(good.IsOpen());
        }
        ASSERT_TRUE(WaitFor([&] { return host.EnumPlayers(players) == DP_OK && players.size() == 2; }));
    }
}

// Keep-alive timing short enough for a test, the default again after it.
constexpr int kKeepAliveMs = 200, kSilenceMs = 2000;
struct TShortKeepAlive {
    TShortKeepAlive() { TSession::SetKeepAlive({kKeepAliveMs, kSilenceMs}); }
    ~TShortKeepAlive() { TSession::SetKeepAlive({}); }
};

// The system messages of one type for the player that have arrived so far.
size_t SystemMessages(TSession& s, DPID to, uint32_t type, DPID about = 0) {
    size_t n = 0;
    DPID from = 0;
    Bytes data;
    while (s.Receive(from, to, DPRECEIVE_TOPLAYER, data) == DP_OK) {
        if (from != DPID_SYSMSG || data.size() < 4) continue;
        TWireReader r(data.data(), data.size());
        if (r.U32() != type) continue;
        if (about != 0) {
            if (data.size() < 12) continue;
            r.U32();  // the player type
            if (r.U32() != about) continue;
        }
        ++n;
    }
    return n;
}

// A machine that falls silent (a stopped process, or one that reads and
// sends nothing) is lost once the silence bound has passed: its player is
// destroyed on the host and on the other machines. A machine that stays idle
// is not: its session answers every keep-alive without its player reading.
// A session whose flags do not ask for keep-alive loses nobody.
TEST(SessionKeepAlive, AMachineThatFallsSilentIsLostAndAnIdleOneIsNot) {
    TShortKeepAlive timing;
    TSession host, idle, plain;
    DPID hostId = 0, idleId = 0, plainId = 0;
    ASSERT_EQ(host.Host(Desc(), "127.0.0.1", 0), DP_OK);
    ASSERT_EQ(host.CreatePlayer("host", "", hostId), DP_OK);
    ASSERT_EQ(idle.Join(At(host.GamePort()), ""), DP_OK);
    ASSERT_EQ(idle.CreatePlayer("idle", "", idleId), DP_OK);
    DPSESSIONDESC2 unwatched = Desc();
    unwatched.dwFlags &= ~DPSESSION_KEEPALIVE;
    ASSERT_EQ(plain.Host(unwatched, "127.0.0.1", 0), DP_OK);
    ASSERT_EQ(plain.CreatePlayer("plain", "", plainId), DP_OK);

    const auto start = std::chrono::steady_clock::now();
    DPID silentId = 0, plainSilentId = 0;
    const int silent = RawMachine(host.GamePort(), "silent", silentId);
    const int plainSilent = RawMachine(plain.GamePort(), "silent", plainSilentId);
    ASSERT_NE(silentId, 0u);
    ASSERT_NE(plainSilentId, 0u);
    ASSERT_TRUE(WaitFor([&] { return SystemMessages(host, hostId, DPSYS_DESTROYPLAYERORGROUP, silentId) > 0; }));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kSilenceMs));
    EXPECT_TRUE(ClosedByPeer(silent));
    EXPECT_TRUE(WaitFor([&] { return SystemMessages(idle, idleId, DPSYS_DESTROYPLAYERORGROUP, silentId) > 0; }));

    // Three bounds more, in which nobody reads for the idle machine's player.
    std::vector<TPlayerView> players;
    EXPECT_FALSE(WaitFor([&] { return !idle.IsOpen() || host.EnumPlayers(players) != DP_OK || players.size() != 2; },
                         3 * kSilenceMs));
    EXPECT_TRUE(idle.IsOpen());
    ASSERT_EQ(plain.EnumPlayers(players), DP_OK);
    EXPECT_EQ(players.size(), 2u);
    pollfd p{plainSilent, POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 0), 0) << "the session without keep-alive closed the silent machine";
    // The idle machine is still heard and hears.
    Bytes msg(68, 5);
    ASSERT_EQ(host.Send(hostId, idleId, DPSEND_GUARANTEED, msg.data(), msg.size()), DP_OK);
    ASSERT_TRUE(Hears(idle, idleId, hostId, msg));
    ::close(silent);
    ::close(plainSilent);
}

// The machine's session answers the host's keep-alive on its own I/O thread
// (its player reads nothing meanwhile), and loses the session once the host
// falls silent for the bound.
TEST(SessionKeepAlive, AMachineAnswersTheHostAndLosesAHostThatFallsSilent) {
    TShortKeepAlive timing;
    uint16_t port = 0;
    const int listener = FakeHostListener(port);
    ASSERT_GE(listener, 0);
    std::atomic<bool> answered{false};
    std::atomic<int64_t> silentSinceMs{0};
    std::thread fakeHost([&] {
        int fd = ::accept(listener, nullptr, nullptr);
        ReadFrame(fd);  // the greeting
        SendAll(fd, Welcome(0, kApp));
        Bytes create = ReadFrame(fd);
        if (create.size() >= 5) {
            TWireReader r(create.data() + 1, create.size() - 1);
            const uint32_t request = r.U32();
            SendAll(fd, Frame(proto::kPlayerCreated, [&](TWireWriter& w) {
                        w.U32(request);
                        w.U32(7);
                        w.Str("me");
                        w.Str("");
                    }));
        }
        // The last frame it sends; silent after it until the machine goes.
        silentSinceMs = NowMs();
        SendAll(fd, Frame(proto::kKeepAlive, [](TWireWriter&) {}));
        for (Bytes f = ReadFrame(fd); !f.empty(); f = ReadFrame(fd)) {
            if (f[0] != proto::kKeepAlive) continue;
            answered = f.size() == 1;
            break;
        }
        pollfd p{fd, POLLRDHUP, 0};
        ::poll(&p, 1, kPatienceMs);
        ::close(fd);
    });
    TSession machine;
    DPID me = 0;
    [&] {
        ASSERT_EQ(machine.Join(At(port), ""), DP_OK);
        ASSERT_EQ(machine.CreatePlayer("me", "", me), DP_OK);
        ASSERT_TRUE(WaitFor([&] { return answered.load(); })) << "the keep-alive was not answered";
        ASSERT_TRUE(WaitFor([&] { return SystemMessages(machine, me, DPSYS_SESSIONLOST) > 0; }));
        EXPECT_GE(NowMs() - silentSinceMs.load(), int64_t{kSilenceMs});
        EXPECT_FALSE(machine.IsOpen());
    }();
    machine.Close();
    fakeHost.join();
    ::close(listener);
}

// A keep-alive from a machine answers one of the host's: a machine that
// sends more than it was sent (a flood of them, from its first frame on, or
// a few at once) is closed, while one whose session answers each of the
// host's stays.
TEST(SessionKeepAlive, AMachineThatFloodsKeepAlivesIsClosedAndAnAnsweringOneStays) {
    TShortKeepAlive timing;
    TSession host, honest;
    DPID hostId = 0, honestId = 0;
    ASSERT_EQ(host.Host(Desc(), "127.0.0.1", 0), DP_OK);
    ASSERT_EQ(host.CreatePlayer("host", "", hostId), DP_OK);
    ASSERT_EQ(honest.Join(At(host.GamePort()), ""), DP_OK);
    ASSERT_EQ(honest.CreatePlayer("honest", "", honestId), DP_OK);
    struct TCase {
        const char* What;
        int Batch;
        bool Repeated;  // sent again and again until the connection is gone (never falling silent)
    };
    const TCase cases[] = {{"a flood", 1000, true}, {"fifty at once", 50, false}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        DPID id = 0;
        const int fd = RawMachine(host.GamePort(), "flooder", id);
        ASSERT_NE(id, 0u);
        const Bytes one = Frame(proto::kKeepAlive, [](TWireWriter&) {});
        Bytes frames;
        for (int i = 0; i < c.Batch; ++i) frames.insert(frames.end(), one.begin(), one.end());
        std::atomic<bool> stop{false};
        std::thread flood([&] {
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
            do {
                ssize_t n = ::send(fd, frames.data(), frames.size(), MSG_NOSIGNAL);
                if (n <= 0) break;
            } while (c.Repeated && !stop && std::chrono::steady_clock::now() < end);
        });
        const bool closed = ClosedByPeer(fd);
        stop = true;
        flood.join();
        EXPECT_TRUE(closed) << "the machine was not closed";
        ::close(fd);
    }
    // The honest machine stays in the session for bounds more, and is heard.
    std::vector<TPlayerView> players;
    ASSERT_TRUE(WaitFor([&] { return host.EnumPlayers(players) == DP_OK && players.size() == 2; }));
    EXPECT_FALSE(WaitFor([&] { return !honest.IsOpen() || host.EnumPlayers(players) != DP_OK || players.size() != 2; },
                         2 * kSilenceMs));
    Bytes msg(68, 3);
    ASSERT_EQ(honest.Send(honestId, hostId, DPSEND_GUARANTEED, msg.data(), msg.size()), DP_OK);
    ASSERT_TRUE(Hears(host, hostId, honestId, msg));
}

TEST(SessionHostile, DiscoveryIgnoresGarbageDatagrams) {
    TSession host;
    ASSERT_EQ(host.Host(Desc(), "127.0.0.1", 0), DP_OK);
    int udp = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to = Loopback(host.DiscoveryPort());
    Bytes wrongApp = Raw({proto::kQueryMagic, proto::kVersion, 1, 2, 3, 4});
    wrongApp.resize(proto::kQuerySize, 0);
    const Bytes garbage[] = {Bytes{}, Bytes{1}, Raw({proto::kQueryMagic}), Bytes(proto::kQuerySize, 0xFF),
                             Bytes(500, 0x4F), wrongApp};
    for (const Bytes& g : garbage)
        ::sendto(udp, g.data(), g.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    // Only the real query is answered.
    pollfd p{udp, POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 200), 0);
    std::vector<TFoundSession> found;
    ASSERT_TRUE(WaitFor([&] {
        return TSession::Enumerate("127.0.0.1", host.DiscoveryPort(), kApp, 300, nullptr, found) == DP_OK &&
               !found.empty();
    }));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].GamePort, host.GamePort());
    EXPECT_EQ(found[0].Desc.SessionName, "host");

    // Answers that are garbage list nothing; a cancelled gathering ends at once.
    std::thread liar([&] {
        uint8_t buf[512];
        sockaddr_in from{};
        socklen_t len = sizeof from;
        if (::recvfrom(udp, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len) <= 0) return;
        Bytes cut = Raw({proto::kReplyMagic, proto::kVersion, 0x00FF1234});
        const Bytes lies[] = {Bytes{}, cut, Bytes(400, 0xAB), Raw({proto::kReplyMagic, proto::kVersion}, 200)};
        for (const Bytes& l : lies) ::sendto(udp, l.data(), l.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
    });
    sockaddr_in mine{};
    socklen_t len = sizeof mine;
    ::getsockname(udp, reinterpret_cast<sockaddr*>(&mine), &len);
    ASSERT_EQ(TSession::Enumerate("127.0.0.1", ntohs(mine.sin_port), kApp, 300, nullptr, found), DP_OK);
    EXPECT_TRUE(found.empty());
    liar.join();
    std::atomic<bool> cancel{true};
    auto start = std::chrono::steady_clock::now();
    TSession::Enumerate("127.0.0.1", host.DiscoveryPort(), kApp, 4 * kPatienceMs, &cancel, found);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kPatienceMs));
    ::close(udp);
}

}  // namespace
