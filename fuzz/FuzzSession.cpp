// The session layer's frame parsers, against a hostile peer over the loopback
// address inside this process. Input: a mode byte, then the bytes the peer
// sends.
//   bit 0 clear: we are a machine joining a host (our own TSession hosting
//                with one local player); bit 1 puts a valid greeting first.
//   bit 0 set:   we are the host a TSession joins; the first frame is its
//                answer to the greeting; bit 1 puts a valid welcome first;
//                with it, bit 2 makes the machine ask for a player before
//                the rest is sent, so that the answers to requests are
//                reached.
// The peer then ends its side; the session must close the connection (or
// lose the session) and stay usable: its messages and players are read.
#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/net/Protocol.h"
#include "platform/net/Session.h"
#include "platform/net/Wire.h"

using namespace net;
namespace {

const dp::GUID kApplication{0x0511A4D1, 0x1234, 0x4321, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr int kPatienceMs = 3000;  // longer than this counts as a hang

uint64_t NowMs() {
    using namespace std::chrono;
    return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

sockaddr_in Loopback(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

void SendAll(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        ssize_t put = ::send(fd, p, n, MSG_NOSIGNAL);
        if (put <= 0) return;  // the session closed its side
        p += put;
        n -= size_t(put);
    }
}

// Every input opens and closes loopback connections, and each one we close
// first waits a minute in TIME_WAIT, so at full speed the local ports can run
// out for a while. Such a failure of the machine, not of the session layer,
// is waited out (or the input skipped).
template <class Attempt>
bool WithPatience(Attempt&& attempt) {
    for (int tries = 0; tries < 60; ++tries) {
        if (attempt()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// Reads until the other side closes; false when that takes too long.
bool DrainUntilClosed(int fd) {
    const uint64_t deadline = NowMs() + kPatienceMs;
    uint8_t buf[65536];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const uint64_t now = NowMs();
        if (now >= deadline) return false;
        if (::poll(&p, 1, int(deadline - now)) <= 0) continue;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return true;
    }
}

// Reads frames from the session until one of the type arrives; false when
// the connection ends or the time is up first.
bool AwaitFrame(int fd, uint8_t type) {
    const uint64_t deadline = NowMs() + kPatienceMs;
    std::vector<uint8_t> in;
    uint8_t buf[4096];
    for (;;) {
        while (in.size() >= 5) {
            const uint32_t len = in[0] | in[1] << 8 | in[2] << 16 | uint32_t(in[3]) << 24;
            if (in.size() < 4 + size_t(len)) break;
            if (in[4] == type) return true;
            in.erase(in.begin(), in.begin() + 4 + len);
        }
        pollfd p{fd, POLLIN, 0};
        const uint64_t now = NowMs();
        if (now >= deadline || ::poll(&p, 1, int(deadline - now)) <= 0) return false;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return false;
        in.insert(in.end(), buf, buf + n);
    }
}

std::vector<uint8_t> Frame(uint8_t type, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> f;
    TWireWriter w(f);
    w.U32(uint32_t(body.size() + 1));
    w.U8(type);
    w.Bytes(body.data(), body.size());
    return f;
}

std::vector<uint8_t> Hello() {
    std::vector<uint8_t> body;
    TWireWriter w(body);
    w.U32(proto::kHelloMagic);
    w.U32(proto::kVersion);
    w.Guid(kApplication);
    w.Str("");
    return Frame(proto::kHello, body);
}

std::vector<uint8_t> Welcome() {
    std::vector<uint8_t> body;
    TWireWriter w(body);
    w.U32(0);   // flags
    w.U32(8);   // max players
    w.U32(1);   // current players
    w.Guid(dp::GUID{7, 7, 7, {7}});
    w.Guid(kApplication);
    for (int i = 0; i < 4; ++i) w.U32(0);
    w.Str("hostile");
    w.U32(0);  // players that follow
    return Frame(proto::kWelcome, body);
}

// Takes everything the session has for its players.
void UseSession(TSession& s) {
    dp::DPID from = 0, to = 0;
    std::vector<uint8_t> message;
    for (int i = 0; i < 100000 && s.Receive(from, to, 0, message) == dp::DP_OK; ++i) {
    }
    std::vector<TPlayerView> players;
    s.EnumPlayers(players);
    for (const TPlayerView& p : players) {
        std::vector<uint8_t> data;
        s.GetPlayerData(p.Id, 0, data);
    }
    dp::DPSESSIONDESC2 desc;
    s.GetSessionDesc(desc);
}

void AsHost(const uint8_t* data, size_t size, bool greet) {
    TSession host;
    dp::DPSESSIONDESC2 desc;
    desc.guidApplication = kApplication;
    desc.SessionName = "fuzz";
    if (!WithPatience([&] { return host.Host(desc, "127.0.0.1", 0) == dp::DP_OK; })) return;
    dp::DPID local = 0;
    host.CreatePlayer("host", "the host", local);

    int fd = -1;
    sockaddr_in to = Loopback(host.GamePort());
    const bool connected = WithPatience([&] {
        if (fd >= 0) ::close(fd);
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        return fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    });
    if (!connected) {
        if (fd >= 0) ::close(fd);
        return;
    }
    std::thread reader([fd] {
        if (!DrainUntilClosed(fd)) __builtin_trap();  // the host kept a connection whose peer had finished
    });
    if (greet) {
        const std::vector<uint8_t> hello = Hello();
        SendAll(fd, hello.data(), hello.size());
    }
    SendAll(fd, data, size);
    ::shutdown(fd, SHUT_WR);
    reader.join();
    ::close(fd);
    UseSession(host);
    host.Close();
}

void AsPeerOfMachine(const uint8_t* data, size_t size, bool welcome, bool askForPlayer) {
    static int listener = [] {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in any = Loopback(0);
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0 || ::listen(fd, 4) != 0)
            __builtin_trap();
        return fd;
    }();
    sockaddr_in bound{};
    socklen_t len = sizeof bound;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &len);

    // The answer to the greeting: the first frame of the input (or the
    // valid welcome); the rest follows it.
    std::vector<uint8_t> first = welcome ? Welcome() : std::vector<uint8_t>();
    size_t split = 0;
    if (!welcome && size >= 4) {
        const uint64_t n = data[0] | data[1] << 8 | data[2] << 16 | uint64_t(data[3]) << 24;
        split = size_t(std::min<uint64_t>(size, 4 + n));
    }
    first.insert(first.end(), data, data + split);

    std::thread peer([&] {
        pollfd p{listener, POLLIN, 0};
        if (::poll(&p, 1, kPatienceMs) <= 0) return;  // the machine could not connect (no port free)
        int fd = ::accept(listener, nullptr, nullptr);
        if (fd < 0) return;
        SendAll(fd, first.data(), first.size());
        if (askForPlayer) AwaitFrame(fd, proto::kCreatePlayer);
        SendAll(fd, data + split, size - split);
        ::shutdown(fd, SHUT_WR);
        if (!DrainUntilClosed(fd)) __builtin_trap();  // the machine kept a connection whose host had finished
        ::close(fd);
    });
    TSession machine;
    TFoundSession found;
    found.Desc.guidApplication = kApplication;
    found.HostAddress = INADDR_LOOPBACK;
    found.GamePort = ntohs(bound.sin_port);
    if (machine.Join(found, "") == dp::DP_OK) {
        if (askForPlayer) {
            dp::DPID id = 0;
            machine.CreatePlayer("guest", "a guest", id);
        }
        const uint64_t deadline = NowMs() + kPatienceMs;
        while (machine.IsOpen()) {
            if (NowMs() > deadline) __builtin_trap();  // the session never noticed its host had gone
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        UseSession(machine);
    }
    machine.Close();
    peer.join();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t mode = data[0];
    if (mode & 1)
        AsPeerOfMachine(data + 1, size - 1, mode & 2, (mode & 6) == 6);
    else
        AsHost(data + 1, size - 1, mode & 2);
    return 0;
}
