// Round-trip latency and one-way throughput of 68-byte command messages over
// loopback: through the network framework (host and joined machine in one
// process) and, beside it, through a bare TCP connection; and a player
// command's round trip through the game's relay on three machines beside the
// framework's own round trip, in one process and across three.
#include <arpa/inet.h>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "bench/Paired.h"
#include "engine/DPFrame/DPFrame.h"
#include "world/Player.h"
#include "world/Scenario.h"
#include "world/WorldLock.h"

namespace {

using namespace DPFrame;
constexpr uint32_t kSize = 68;
constexpr int kBatch = 1000;
// How long any one wait of the benchmarks may take before it gives up.
constexpr auto kPatience = std::chrono::seconds(10);

// Polls until done() holds (true) or the patience is spent (false).
template <class F>
bool WaitUntil(F&& done) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

// ---- the framework ---------------------------------------------------------------

struct TFrameworkPair {
    TDPFramework host, guest;
    uint32_t hostId = 0, guestId = 0;
    std::atomic<bool> stop{false}, echo{true};
    std::atomic<uint64_t> received{0};
    std::thread worker;
    TFrameworkPair() {
        host.InitializeConnection(host.CreateTCPIPAddress("127.0.0.1:0"));
        host.CreateSession("bench", 0x2044, 8, 100, 1, 2, 0);
        host.CreatePlayer("host", hostId);
        guest.InitializeConnection(guest.CreateTCPIPAddress("127.0.0.1:" + std::to_string(host.DiscoveryPort())));
        guest.EnumSessions(300);
        guest.JoinSession(0);
        guest.CreatePlayer("guest", guestId);
        worker = std::thread([this] {
            std::vector<uint8_t> bytes;
            while (!stop) {
                uint32_t from = 0;
                if (!guest.Receive(from, guestId, DPRECEIVE_TOPLAYER, bytes)) {
                    std::this_thread::yield();
                    continue;
                }
                if (from == DPID_SYSMSG) continue;
                if (echo) guest.Send(guestId, from, DPSEND_GUARANTEED, bytes.data(), static_cast<uint32_t>(bytes.size()));
                received.fetch_add(1);
            }
        });
    }
    ~TFrameworkPair() {
        stop = true;
        worker.join();
    }
};

TFrameworkPair& Pair() {
    static TFrameworkPair pair;
    return pair;
}

// One message to the joined machine and its echo back; false when the echo
// does not come.
bool FrameworkRoundTrip(TFrameworkPair& p) {
    static const uint8_t msg[kSize] = {68, 0, 0, 0, 1};
    static std::vector<uint8_t> reply;
    p.host.Send(p.hostId, p.guestId, DPSEND_GUARANTEED, msg, kSize);
    return WaitUntil([&] {
        uint32_t from = 0;
        return p.host.Receive(from, p.hostId, DPRECEIVE_TOPLAYER, reply) && from == p.guestId;
    });
}

struct TTcpPair;
TTcpPair& Tcp();
void TcpRoundTrip(TTcpPair& t);

// The framework's round trip beside a bare TCP echo of the same message in
// every iteration; "x_tcp" is the framework's time in bare round trips.
void BM_FrameworkRoundTrip(benchmark::State& state) {
    TFrameworkPair& p = Pair();
    TTcpPair& t = Tcp();
    p.echo = true;
    bench::TPaired paired;
    bool echoed = true;
    for (auto _ : state) {
        paired.Run(state, [&] { echoed = echoed && FrameworkRoundTrip(p); }, [&] { TcpRoundTrip(t); });
        if (!echoed) {
            state.SkipWithError("no echo from the joined machine");
            break;
        }
    }
    state.counters["x_tcp"] = paired.Ratio();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FrameworkRoundTrip)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_FrameworkThroughput(benchmark::State& state) {
    TFrameworkPair& p = Pair();
    p.echo = false;
    uint8_t msg[kSize] = {68, 0, 0, 0, 1};
    for (auto _ : state) {
        uint64_t target = p.received.load() + kBatch;
        for (int i = 0; i < kBatch; ++i) p.host.Send(p.hostId, p.guestId, DPSEND_GUARANTEED, msg, kSize);
        while (p.received.load() < target) std::this_thread::yield();
    }
    p.echo = true;
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_FrameworkThroughput)->UseRealTime();

// ---- a player command through the relay on three machines ----------------------------

using namespace GameData;

// A host and two joined machines in one process, each with its own framework
// and its own scenario of three sides (side i is played on machine i). The
// host's side is on turn: its post sends the command to every machine, and
// on each joined machine the host side's relay thread checks the message,
// waits for the side's previous result and for its own sequence number,
// and posts the command into the side's slot, where that machine's main loop
// takes it, completes it (the command's own work is left out) and
// acknowledges it to the host over the framework. A round trip ends when
// both acknowledgements are in.
//
// The game has one network framework per process, and a relay thread takes
// it when it starts: each joined machine's relay is started while the
// framework is its own, and has relayed a first command before the next one
// starts; then the framework is the host's, whose posts send.
class TRelayGame {
public:
    static constexpr int kMachines = 3;

    TRelayGame() = default;
    TRelayGame(const TRelayGame&) = delete;
    TRelayGame& operator=(const TRelayGame&) = delete;

    // Every thread stopped and joined, the scenarios before their frameworks.
    ~TRelayGame() {
        for (TMachine& m : machines_)
            if (m.S) m.S->Players[0]->StopThread();
        stop_ = true;
        for (TMachine& m : machines_)
            if (m.Main.joinable()) m.Main.join();
        NetworkFramework = nullptr;
        for (TMachine& m : machines_) m.S.reset();
    }

    // Opens the session, joins it from the other two machines and starts
    // their relays; raises an exception when any step fails.
    void Start() {
        TMachine& host = Host();
        host.Fw.InitializeConnection(host.Fw.CreateTCPIPAddress("127.0.0.1:0"));
        host.Fw.CreateSession("relay", 0x2044, 8, 100, 1, 2, 0);
        host.Fw.CreatePlayer("host", host.Id);
        const AnsiString address = "127.0.0.1:" + std::to_string(host.Fw.DiscoveryPort());
        for (int i = 1; i < kMachines; ++i) {
            TMachine& m = machines_[i];
            m.Fw.InitializeConnection(m.Fw.CreateTCPIPAddress(address));
            if (!WaitUntil([&] {
                    m.Fw.EnumSessions(300);
                    return m.Fw.Sessions.Count() > 0;
                }))
                throw std::runtime_error("the joined machine finds no session");
            m.Fw.JoinSession(0);
            m.Fw.CreatePlayer("joined", m.Id);
        }
        // The host has heard of both before it sends to every player.
        int created = 0;
        std::vector<uint8_t> message;
        if (!WaitUntil([&] {
                uint32_t from = 0;
                while (host.Fw.Receive(from, host.Id, DPRECEIVE_TOPLAYER, message))
                    if (from == DPID_SYSMSG && SystemType(message) == DPSYS_CREATEPLAYERORGROUP) ++created;
                return created >= kMachines - 1;
            }))
            throw std::runtime_error("the host does not hear of the joined machines");
        for (int i = 0; i < kMachines; ++i) machines_[i].S = MachineScenario(i);
        // The host's first command, sent by hand while no relay holds the
        // host's framework, and counted and completed as a post would.
        TPlayerCommandMessage first;
        first.Command = TPlayerCommand(pckSelect);
        uint8_t bytes[TPlayerCommandMessage::kByteSize];
        first.Encode(bytes);
        host.Fw.Send(host.Id, DPID_ALLPLAYERS, DPSEND_GUARANTEED, bytes, sizeof bytes);
        CompleteOnHost(false);
        for (int i = 1; i < kMachines; ++i) {
            TMachine& m = machines_[i];
            NetworkFramework = &m.Fw;
            {
                TWorldGuard hold;
                m.S->Players[0]->BeginTurn();
            }
            m.Main = std::thread([this, &m] { RunMainLoop(m); });
            if (!AcknowledgedBy(1, i)) throw std::runtime_error("a joined machine relays nothing");
        }
        NetworkFramework = &host.Fw;
    }

    // One command of the host's side to both joined machines and their
    // acknowledgements back; false when one does not come.
    bool RoundTrip() {
        CompleteOnHost(true);
        return AcknowledgedBy(kMachines - 1, 0);
    }

    bool ConnectionLost() const {
        for (const TMachine& m : machines_)
            if (m.S && m.S->ConnectionLost.load()) return true;
        return false;
    }

private:
    struct TMachine {
        TDPFramework Fw;
        uint32_t Id = 0;
        std::unique_ptr<TScenario> S;
        std::thread Main;
    };

    TMachine& Host() { return machines_[0]; }

    static uint32_t SystemType(const std::vector<uint8_t>& message) {
        uint32_t type = 0;
        if (message.size() >= 4) std::memcpy(&type, message.data(), 4);
        return type;
    }

    // The scenario as machine m sees it: its own side local, the others remote.
    std::unique_ptr<TScenario> MachineScenario(int m) const {
        auto s = std::make_unique<TScenario>();
        s->SetMapSize(8, 8);
        for (int i = 0; i < kMachines; ++i) {
            auto* player = new TPlayer(s.get());
            player->ID = uint32_t(i + 1);
            player->Controller = i == m ? pcLocalHuman : pcRemoteHuman;
            player->NetworkPlayer = machines_[i].Id;
            s->Players.Add(player);
        }
        s->LocalNetworkPlayer = machines_[m].Id;
        s->Turn = 1;
        s->PlayerOnTurn = 0;
        return s;
    }

    // The host's side posts a command (sent when send is set), and the
    // host's main loop takes and completes it.
    void CompleteOnHost(bool send) {
        TPlayer& side = *Host().S->Players[0];
        side.PostCommand(send, TPlayerCommand(pckSelect));
        side.TakeCommand();
        side.SetResult(crDone);
    }

    // Waits for count acknowledgements, from machine only (or from any
    // joined machine for 0).
    bool AcknowledgedBy(int count, int machine) {
        TMachine& host = Host();
        int got = 0;
        return WaitUntil([&] {
            uint32_t from = 0;
            while (got < count && host.Fw.Receive(from, host.Id, DPRECEIVE_TOPLAYER, ack_))
                for (int i = 1; i < kMachines; ++i)
                    if (from == machines_[i].Id && (machine == 0 || machine == i)) ++got;
            return got >= count;
        });
    }

    // A joined machine's main loop: takes each relayed command of the host's
    // side, completes it and tells the host.
    void RunMainLoop(TMachine& m) {
        TPlayer& side = *m.S->Players[0];
        const uint8_t ack[kSize] = {68, 0, 0, 0, 2};
        while (!stop_) {
            if (!side.HasCommand()) {
                std::this_thread::yield();
                continue;
            }
            side.TakeCommand();
            side.SetResult(crDone);
            m.Fw.Send(m.Id, Host().Id, DPSEND_GUARANTEED, ack, kSize);
        }
    }

    TMachine machines_[kMachines];
    std::atomic<bool> stop_{false};
    std::vector<uint8_t> ack_;
};

// The relay's round trip, at the poll interval of its argument (10 ms in the
// game), beside the framework's round trip between two machines in every
// iteration; "x_session" is the relay's time in framework round trips.
void BM_RelayRoundTrip(benchmark::State& state) {
    const uint32_t gamePoll = TPlayer::PollMs.exchange(uint32_t(state.range(0)));
    try {
        TRelayGame game;
        game.Start();
        TFrameworkPair& bare = Pair();
        bare.echo = true;
        bench::TPaired paired;
        bool relayed = true, echoed = true;
        for (auto _ : state) {
            paired.Run(
                state, [&] { relayed = relayed && game.RoundTrip(); },
                [&] { echoed = echoed && FrameworkRoundTrip(bare); });
            if (!relayed || !echoed) {
                state.SkipWithError(!relayed ? (game.ConnectionLost() ? "a relay ended the game" : "no acknowledgement")
                                             : "no echo from the joined machine");
                break;
            }
        }
        state.counters["x_session"] = paired.Ratio();
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
    }
    TPlayer::PollMs = gamePoll;
}
BENCHMARK(BM_RelayRoundTrip)->ArgName("poll_ms")->Arg(10)->Arg(1)->Iterations(200)->UseManualTime()->Unit(benchmark::kMicrosecond);

// ---- a player command relayed between three processes ---------------------------------
//
// The host is this process; the two joined machines are this program started
// again with --joined-machine PORT. Each process has its own framework and
// its own scenario of three sides (side i played on machine i), as in a real
// game. The host's side posts a command; on each joined machine the relay of
// the host's side checks it and posts it into the side's slot, where that
// machine's main loop takes it at its next update (every update_ms; 0: at
// once) and acknowledges it to the host. The time is from the post until
// both acknowledgements are in: the command has run on both by then.

constexpr char kJoinedMachineFlag[] = "--joined-machine";

uint32_t Word(const std::vector<uint8_t>& bytes, size_t index) {
    uint32_t v = 0;
    if (bytes.size() >= 4 * (index + 1)) std::memcpy(&v, bytes.data() + 4 * index, 4);
    return v;
}

// The scenario as the machine whose player is ids[m] sees it.
std::unique_ptr<TScenario> ProcessScenario(const uint32_t (&ids)[3], int m) {
    auto s = std::make_unique<TScenario>();
    s->SetMapSize(8, 8);
    for (int i = 0; i < 3; ++i) {
        auto* player = new TPlayer(s.get());
        player->ID = uint32_t(i + 1);
        player->Controller = i == m ? pcLocalHuman : pcRemoteHuman;
        player->NetworkPlayer = ids[i];
        s->Players.Add(player);
    }
    s->LocalNetworkPlayer = ids[m];
    s->Turn = 1;
    s->PlayerOnTurn = 0;
    return s;
}

// A joined machine's process: joins, learns the players and the update
// interval from the host's first message, starts the relay of the host's
// side and runs its main loop until the session ends (or ten minutes pass).
int RunJoinedMachine(const char* portText) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    TDPFramework fw;
    uint32_t me = 0;
    fw.InitializeConnection(fw.CreateTCPIPAddress(AnsiString("127.0.0.1:") + portText));
    if (!WaitUntil([&] {
            fw.EnumSessions(300);
            return fw.Sessions.Count() > 0;
        }))
        return 2;
    fw.JoinSession(0);
    fw.CreatePlayer("joined", me);
    std::vector<uint8_t> setup;
    uint32_t ids[3] = {};
    if (!WaitUntil([&] {
            uint32_t from = 0;
            while (fw.Receive(from, me, DPRECEIVE_TOPLAYER, setup))
                if (from != DPID_SYSMSG && setup.size() == 16) return true;
            return false;
        }))
        return 3;
    for (size_t i = 0; i < 3; ++i) ids[i] = Word(setup, i);
    const auto update = std::chrono::milliseconds(Word(setup, 3));
    const int m = ids[1] == me ? 1 : 2;
    NetworkFramework = &fw;
    std::unique_ptr<TScenario> s = ProcessScenario(ids, m);
    TPlayer& side = *s->Players[0];
    {
        TWorldGuard hold;
        side.BeginTurn();
    }
    const uint8_t ack[kSize] = {68, 0, 0, 0, 2};
    auto next = std::chrono::steady_clock::now();
    while (!s->ConnectionLost.load() && std::chrono::steady_clock::now() < end) {
        if (update.count() > 0) {
            next += update;
            std::this_thread::sleep_until(next);
        } else {
            std::this_thread::yield();
        }
        if (!side.HasCommand()) continue;
        side.TakeCommand();
        side.SetResult(crDone);
        fw.Send(me, ids[0], DPSEND_GUARANTEED, ack, kSize);
    }
    side.StopThread();
    NetworkFramework = nullptr;
    s.reset();
    return 0;
}

class TThreeProcesses {
public:
    explicit TThreeProcesses(uint32_t updateMs) {
        fw_.InitializeConnection(fw_.CreateTCPIPAddress("127.0.0.1:0"));
        fw_.CreateSession("relay", 0x2044, 8, 100, 1, 2, 0);
        fw_.CreatePlayer("host", ids_[0]);
        const std::string port = std::to_string(fw_.DiscoveryPort());
        for (pid_t& child : children_) {
            std::string self = "/proc/self/exe", flag = kJoinedMachineFlag;
            char* argv[] = {self.data(), flag.data(), const_cast<char*>(port.c_str()), nullptr};
            if (::posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, argv, environ) != 0)
                throw std::runtime_error("a joined machine does not start");
        }
        int joined = 1;
        std::vector<uint8_t> message;
        if (!WaitUntil([&] {
                uint32_t from = 0;
                while (joined < 3 && fw_.Receive(from, ids_[0], DPRECEIVE_TOPLAYER, message))
                    if (from == DPID_SYSMSG && Word(message, 0) == DPSYS_CREATEPLAYERORGROUP)
                        ids_[joined++] = Word(message, 2);
                return joined == 3;
            }))
            throw std::runtime_error("the host does not hear of the joined machines");
        const uint32_t setup[4] = {ids_[0], ids_[1], ids_[2], updateMs};
        uint8_t bytes[16];
        for (size_t i = 0; i < 16; ++i) bytes[i] = static_cast<uint8_t>(setup[i / 4] >> (8 * (i % 4)));
        fw_.Send(ids_[0], DPID_ALLPLAYERS, DPSEND_GUARANTEED, bytes, sizeof bytes);
        s_ = ProcessScenario(ids_, 0);
        NetworkFramework = &fw_;
    }
    ~TThreeProcesses() {
        NetworkFramework = nullptr;
        fw_.Close();  // the joined machines' relays see the session lost and end
        for (pid_t child : children_) {
            int status = 0;
            const auto deadline = std::chrono::steady_clock::now() + kPatience;
            while (::waitpid(child, &status, WNOHANG) == 0) {
                if (std::chrono::steady_clock::now() > deadline) {
                    ::kill(child, SIGKILL);
                    ::waitpid(child, &status, 0);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
    }
    // One command of the host's side, until both machines have acknowledged it.
    bool Command() {
        TPlayer& side = *s_->Players[0];
        side.PostCommand(true, TPlayerCommand(pckSelect));
        side.TakeCommand();
        side.SetResult(crDone);
        bool acked[3] = {true, false, false};
        return WaitUntil([&] {
            uint32_t from = 0;
            while (fw_.Receive(from, ids_[0], DPRECEIVE_TOPLAYER, ack_))
                for (int i = 1; i < 3; ++i) acked[i] = acked[i] || from == ids_[i];
            return acked[1] && acked[2];
        });
    }

private:
    TDPFramework fw_;
    uint32_t ids_[3] = {};
    pid_t children_[2] = {};
    std::unique_ptr<TScenario> s_;
    std::vector<uint8_t> ack_;
};

// Commands a few updates apart, as a player gives them; each one's time
// until it has run on both joined machines, in ms ("median_ms" beside the
// mean that the benchmark's time is).
void BM_RelayThreeProcesses(benchmark::State& state) {
    try {
        TThreeProcesses game(uint32_t(state.range(0)));
        if (!game.Command()) throw std::runtime_error("no acknowledgement");  // both machines are up
        std::vector<double> times;
        // Pauses of 20 to 30 ms drawn alike in every run, so that commands meet
        // the joined machines' updates at every phase (a fixed pause would
        // lock onto one).
        std::minstd_rand pauses(1);
        for (auto _ : state) {
            std::this_thread::sleep_for(std::chrono::microseconds(20000 + pauses() % 10000));
            const auto start = std::chrono::steady_clock::now();
            if (!game.Command()) {
                state.SkipWithError("no acknowledgement");
                break;
            }
            times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            state.SetIterationTime(times.back());
        }
        state.counters["median_ms"] = bench::Median(times) * 1000;
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
    }
}
BENCHMARK(BM_RelayThreeProcesses)
    ->ArgName("update_ms")
    ->Arg(10)
    ->Arg(0)
    ->Iterations(100)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// ---- bare TCP --------------------------------------------------------------------------

struct TTcpPair {
    int client = -1, server = -1;
    std::atomic<bool> stop{false}, echo{true};
    std::atomic<uint64_t> received{0};
    std::thread worker;
    TTcpPair() {
        int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        ::listen(listener, 1);
        socklen_t len = sizeof sa;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &len);
        client = ::socket(AF_INET, SOCK_STREAM, 0);
        ::connect(client, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        server = ::accept(listener, nullptr, nullptr);
        ::close(listener);
        int one = 1;
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        worker = std::thread([this] {
            uint8_t buf[kSize];
            while (ReadAll(server, buf, kSize)) {
                if (echo) WriteAll(server, buf, kSize);
                received.fetch_add(1);
            }
        });
    }
    ~TTcpPair() {
        ::shutdown(client, SHUT_RDWR);
        worker.join();
        ::close(client);
        ::close(server);
    }
    static bool ReadAll(int fd, uint8_t* p, size_t n) {
        while (n) {
            ssize_t r = ::recv(fd, p, n, 0);
            if (r <= 0) return false;
            p += r;
            n -= static_cast<size_t>(r);
        }
        return true;
    }
    static void WriteAll(int fd, const uint8_t* p, size_t n) {
        while (n) {
            ssize_t r = ::send(fd, p, n, MSG_NOSIGNAL);
            if (r <= 0) return;
            p += r;
            n -= static_cast<size_t>(r);
        }
    }
};

TTcpPair& Tcp() {
    static TTcpPair pair;
    return pair;
}

void TcpRoundTrip(TTcpPair& t) {
    t.echo = true;
    uint8_t msg[kSize] = {68, 0, 0, 0, 1};
    TTcpPair::WriteAll(t.client, msg, kSize);
    TTcpPair::ReadAll(t.client, msg, kSize);
}

void BM_BareTcpRoundTrip(benchmark::State& state) {
    TTcpPair& t = Tcp();
    for (auto _ : state) TcpRoundTrip(t);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareTcpRoundTrip)->UseRealTime();

void BM_BareTcpThroughput(benchmark::State& state) {
    TTcpPair& t = Tcp();
    t.echo = false;
    uint8_t msg[kSize] = {68, 0, 0, 0, 1};
    for (auto _ : state) {
        uint64_t target = t.received.load() + kBatch;
        for (int i = 0; i < kBatch; ++i) TTcpPair::WriteAll(t.client, msg, kSize);
        while (t.received.load() < target) std::this_thread::yield();
    }
    t.echo = true;
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_BareTcpThroughput)->UseRealTime();

}  // namespace

// The benchmarks, or one joined machine of BM_RelayThreeProcesses.
int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], kJoinedMachineFlag) == 0) return RunJoinedMachine(argv[2]);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
