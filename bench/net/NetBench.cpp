// Round-trip latency and one-way throughput of 68-byte command messages over
// loopback: through the network framework (host and joined machine in one
// process) and, beside it, through a bare TCP connection.
#include <arpa/inet.h>
#include <atomic>
#include <benchmark/benchmark.h>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "engine/DPFrame/DPFrame.h"

namespace {

using namespace DPFrame;
constexpr uint32_t kSize = 68;
constexpr int kBatch = 1000;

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

void BM_FrameworkRoundTrip(benchmark::State& state) {
    TFrameworkPair& p = Pair();
    p.echo = true;
    uint8_t msg[kSize] = {68, 0, 0, 0, 1};
    std::vector<uint8_t> reply;
    for (auto _ : state) {
        p.host.Send(p.hostId, p.guestId, DPSEND_GUARANTEED, msg, kSize);
        uint32_t from = 0;
        while (!p.host.Receive(from, p.hostId, DPRECEIVE_TOPLAYER, reply) || from != p.guestId) std::this_thread::yield();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FrameworkRoundTrip)->UseRealTime();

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

void BM_BareTcpRoundTrip(benchmark::State& state) {
    TTcpPair& t = Tcp();
    t.echo = true;
    uint8_t msg[kSize] = {68, 0, 0, 0, 1};
    for (auto _ : state) {
        TTcpPair::WriteAll(t.client, msg, kSize);
        TTcpPair::ReadAll(t.client, msg, kSize);
    }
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
