/*
 * Runs a multiplayer session shaped as a star: a host accepts TCP connections, hands out player
 * ids and relays messages, while a joined machine keeps one connection to that host. Hosts are
 * found by UDP queries, which each host answers with its description and TCP port. Received bytes
 * go from HandleReadable through DispatchFrame to HostFrame or ClientFrame, which update players_
 * and append to queue_, from where Receive takes them. An I/O thread per TSession polls the
 * descriptors, and it shares the state with the callers' threads under mutex_. A session leaves
 * Idle through Host or Join, and Close hands the flushing and the reset to Idle to the I/O thread.
 */
#include "platform/net/Session.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <random>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/net/Protocol.h"
#include "platform/net/Wire.h"

namespace net {

using namespace dp;

namespace {

constexpr uint32_t kMaxPlayers = 64;            // per session, whatever the description says
constexpr uint32_t kMaxPlayersPerMachine = 8;
constexpr size_t kMaxConnections = 64;
constexpr size_t kMaxStrangers = 16;            // connections that own no player
constexpr size_t kMaxStrangersPerAddress = 4;   // of them from one peer address
constexpr size_t kMaxOutput = 16u << 20;        // unsent bytes per connection
constexpr size_t kMaxQueuedBytes = 32u << 20;   // received, not yet taken
// Without this charge empty messages would cost nothing and the byte cap would not bound their
// number; with it the queue holds at most 32 MiB / 64 = 524288 of them.
constexpr size_t kMessageOverhead = 64;         // charged per queued message besides its bytes
constexpr size_t kMaxFoundSessions = 64;
constexpr uint64_t kHandshakeMs = 5000;         // to say hello, and then to own a player
constexpr uint64_t kConnectMs = 3000;
constexpr uint64_t kRequestMs = 5000;
constexpr uint64_t kFlushMs = 1000;
constexpr uint32_t kDefaultEnumMs = 1000;
constexpr uint32_t kQueryIntervalMs = 250;

// These are shared by the whole process and can be set without a session's lock. Host and Join
// copy them into keepAlive_, so a change reaches the sessions opened after it and leaves open ones
// as they were.
std::atomic<uint32_t> keepAliveIntervalMs{TSession::TKeepAlive().IntervalMs};
std::atomic<uint32_t> keepAliveSilenceMs{TSession::TKeepAlive().SilenceMs};

// Milliseconds of the monotonic clock, so setting the system time neither expires nor prolongs a
// deadline. The values mean something on this machine alone and are not sent.
uint64_t NowMs() {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Local names are cut at a NUL byte and to the wire's bound.
std::string Bounded(const std::string& s) {
    // Without a NUL, find returns npos and substr keeps the whole string; "ab\0cd" becomes "ab".
    std::string r = s.substr(0, s.find('\0'));
    if (r.size() > kMaxWireString) r.resize(kMaxWireString);
    return r;
}

// The address comes out in host byte order. Dotted text is parsed directly; any other name goes to
// the system resolver, which can block, so Host calls this without holding mutex_.
bool ResolveIPv4(const std::string& host, uint32_t& address) {
    in_addr a{};
    if (::inet_pton(AF_INET, host.c_str(), &a) == 1) {
        address = ntohl(a.s_addr);
        return true;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Naming one socket type keeps the resolver from listing each address once per type; the first
    // address in the list is used.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* list = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0 || !list) return false;
    address = ntohl(reinterpret_cast<const sockaddr_in*>(list->ai_addr)->sin_addr.s_addr);
    ::freeaddrinfo(list);
    return true;
}

// Takes host byte order and converts here, so the addresses kept elsewhere (HostAddress,
// Connection::Address) stay in host order and can be compared directly.
sockaddr_in MakeAddress(uint32_t address, uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(address);
    sa.sin_port = htons(port);
    return sa;
}

// Asks the system which port a socket really has, which is how a socket bound to port 0 learns its
// number. A failure gives 0.
uint16_t BoundPort(int fd) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return 0;
    return ntohs(sa.sin_port);
}

void SetStreamOptions(int fd) {
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // A machine that vanishes without closing its connection is noticed
    // within about half a minute.
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
    // On an idle connection the first probe goes out after 10 s and the others 3 s apart, so four
    // unanswered ones take about 10 + 4 * 3 = 22 s.
    int idle = 10, interval = 3, count = 4;
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
    // In milliseconds, for data that was sent but not acknowledged. Idle probes do not cover that
    // case: a peer that vanishes with data under way is noticed through this bound.
    unsigned timeout = 20000;
    ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &timeout, sizeof timeout);
}

// Takes the descriptor by reference and leaves -1 behind, so a second call on the same variable
// does nothing and cannot close a descriptor the system has since reused.
void CloseFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

GUID RandomGuid() {
    std::random_device rd;
    GUID g;
    g.Data1 = rd();
    g.Data2 = static_cast<uint16_t>(rd());
    // The top four bits are forced to 4, the version number of random GUIDs: 0xABCD is masked to
    // 0x0BCD and becomes 0x4BCD.
    g.Data3 = static_cast<uint16_t>((rd() & 0x0FFF) | 0x4000);
    for (uint8_t& b : g.Data4) b = static_cast<uint8_t>(rd());
    return g;
}

// A frame: the length word is filled in by Done.
class TFrame {
public:
    // Four bytes are held free for the length, so the type is the fifth byte and the body follows
    // as the caller writes to w.
    explicit TFrame(uint8_t type) : w(bytes_) {
        bytes_.resize(4);
        w.U8(type);
    }
    // The length counts the type and body but not its own four bytes, lowest byte first: a type
    // with a four-byte body gives 05 00 00 00. The buffer is moved out, so a frame can be finished
    // once.
    std::vector<uint8_t> Done() {
        uint32_t n = static_cast<uint32_t>(bytes_.size() - 4);
        for (int i = 0; i < 4; ++i) bytes_[static_cast<size_t>(i)] = static_cast<uint8_t>(n >> (8 * i));
        return std::move(bytes_);
    }
private:
    // Declared ahead of w because members are constructed in order of declaration and w is given
    // this buffer.
    std::vector<uint8_t> bytes_;
public:
    TWireWriter w;
};

// The field order must stay the same as in ReadDesc. The password itself is not written; the other
// side learns just whether one is set. The player count is passed in because the stored
// dwCurrentPlayers is not kept up to date.
void WriteDesc(TWireWriter& w, const DPSESSIONDESC2& d, uint32_t currentPlayers) {
    // The bit is cleared first and then derived from the password, so a stale bit in the stored
    // flags cannot reach the wire.
    uint32_t flags = d.dwFlags & ~DPSESSION_PASSWORDREQUIRED;
    if (!d.Password.empty()) flags |= DPSESSION_PASSWORDREQUIRED;
    w.U32(flags);
    w.U32(d.dwMaxPlayers);
    w.U32(currentPlayers);
    w.Guid(d.guidInstance);
    w.Guid(d.guidApplication);
    w.U32(d.dwUser1);
    w.U32(d.dwUser2);
    w.U32(d.dwUser3);
    w.U32(d.dwUser4);
    w.Str(d.SessionName);
}

// Reads what WriteDesc wrote, in the same order. Password and dwSize are not on the wire, so
// callers that keep the result set dwSize themselves. It does not check for the end of the frame,
// since a welcome carries a player count after the description.
DPSESSIONDESC2 ReadDesc(TWireReader& r) {
    DPSESSIONDESC2 d;
    d.dwFlags = r.U32();
    d.dwMaxPlayers = r.U32();
    d.dwCurrentPlayers = r.U32();
    d.guidInstance = r.Guid();
    d.guidApplication = r.Guid();
    d.dwUser1 = r.U32();
    d.dwUser2 = r.U32();
    d.dwUser3 = r.U32();
    d.dwUser4 = r.U32();
    d.SessionName = r.Str();
    return d;
}

// Layout: the type, the given words, then, if data is passed, its size and bytes. An empty vector
// still writes a size of 0, while a null pointer writes no size at all.
std::vector<uint8_t> SystemMessage(uint32_t type, std::initializer_list<uint32_t> words,
                                   const std::vector<uint8_t>* data = nullptr) {
    std::vector<uint8_t> bytes;
    TWireWriter w(bytes);
    w.U32(type);
    for (uint32_t v : words) w.U32(v);
    if (data) {
        w.U32(static_cast<uint32_t>(data->size()));
        w.Bytes(data->data(), data->size());
    }
    return bytes;
}

// Blocking helpers for the join handshake, bounded by a deadline.
bool WaitFd(int fd, short events, uint64_t deadline) {
    for (;;) {
        // The time left is worked out anew in each round, so a wait broken by signals does not run
        // past the deadline. A poll that times out returns 0 and ends at this check in the next
        // round.
        uint64_t now = NowMs();
        if (now >= deadline) return false;
        pollfd p{fd, events, 0};
        int n = ::poll(&p, 1, static_cast<int>(deadline - now));
        // An error or hang-up on the socket also counts as ready; the caller's next send, receive
        // or SO_ERROR query then brings it to light.
        if (n > 0) return true;
        if (n < 0 && errno != EINTR) return false;
    }
}

// Moves size bytes by transfer(done) (one non-blocking send or receive of the
// rest from offset done), waiting for the socket to be ready for events in
// between; false on an error, a closed connection or the deadline.
template <class Transfer>
bool TransferAll(int fd, size_t size, short events, uint64_t deadline, Transfer&& transfer) {
    // Tries the transfer before waiting, so data that is already there costs no poll. A size of 0
    // succeeds without touching the socket.
    size_t done = 0;
    while (done < size) {
        ssize_t n = transfer(done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            if (!WaitFd(fd, events, deadline)) return false;
        } else {
            // A receive that returns 0 lands here too: the peer closed before the whole amount
            // came, and a part is not reported as success.
            return false;
        }
    }
    return true;
}

bool WriteAll(int fd, const std::vector<uint8_t>& bytes, uint64_t deadline) {
    return TransferAll(fd, bytes.size(), POLLOUT, deadline, [&](size_t done) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it the
        // process would get SIGPIPE.
        return ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    });
}

bool ReadExact(int fd, uint8_t* out, size_t size, uint64_t deadline) {
    return TransferAll(fd, size, POLLIN, deadline,
                       [&](size_t done) { return ::recv(fd, out + done, size - done, MSG_DONTWAIT); });
}

// One whole frame (type and body) or false.
bool ReadFrame(int fd, std::vector<uint8_t>& frame, uint64_t deadline) {
    // Takes exactly the length word and then exactly that many bytes. Join depends on this:
    // whatever the host sends after the last handshake frame stays in the socket, where the I/O
    // thread finds it.
    uint8_t len[4];
    if (!ReadExact(fd, len, 4, deadline)) return false;
    uint32_t n = uint32_t{len[0]} | uint32_t{len[1]} << 8 | uint32_t{len[2]} << 16 | uint32_t{len[3]} << 24;
    // Checked before the buffer is sized, so a bad length cannot ask for more than kMaxFrame. A
    // length of 0 is refused because callers read the type from frame[0].
    if (n == 0 || n > proto::kMaxFrame) return false;
    frame.resize(n);
    return ReadExact(fd, frame.data(), n, deadline);
}

// The top bit marks a failure. Codes that come from the peer are passed through this, so that a
// refusal carrying a success code is not returned to the caller as success.
bool IsFailure(HRESULT r) { return (r & 0x80000000u) != 0; }

}  // namespace

// One TCP connection and its buffers, used with mutex_ held. Other code marks it Dead or Closing,
// and the I/O thread's Housekeeping then closes and erases it, so a reference stays valid while
// frames are being handled.
struct TSession::Connection {
    uint32_t Id = 0;
    int Fd = -1;
    // Received bytes that do not yet make up a whole frame.
    std::vector<uint8_t> In;
    std::vector<uint8_t> Out;
    // Bytes of Out before this offset are already sent. Nothing is waiting when it equals
    // Out.size(), which is the test used throughout.
    size_t OutPos = 0;
    uint32_t Address = 0;   // the peer's IPv4 address, host byte order
    bool Welcomed = false;  // handshake done (always true on a joining machine)
    bool Dead = false;      // to be closed; its loss is reported
    bool Closing = false;   // flush what is queued, then close quietly
    // On the host: since when it owns no player (it has not said hello, or
    // has made no player yet, or destroyed its last); 0 while it owns one.
    uint64_t StrangerSince = 0;
    uint64_t HeardAt = 0;   // its last whole frame, or its opening
    uint64_t PingedAt = 0;  // on the host: its last keep-alive
    // On the host: the keep-alives sent to it that it has not answered yet
    // (an honest machine answers each one once).
    uint64_t UnansweredPings = 0;
    // For a Closing connection, the time at which it is closed even if the peer has not taken the
    // remaining output.
    uint64_t CloseBy = 0;
};

// The same type serves both sides: the host holds players from each machine, and a joined machine
// keeps a copy of the list that the host's frames bring up to date.
struct TSession::Player {
    DPID Id = 0;
    std::string ShortName;
    std::string LongName;
    std::vector<uint8_t> Data;       // shared with every machine
    std::vector<uint8_t> LocalData;  // this machine only
    // Created by CreatePlayer on this machine. Just these players get messages in queue_, and they
    // alone may send, be destroyed or have shared data set through this object.
    bool Local = false;
    // An id and not a pointer, so a lookup after the connection is gone finds nothing instead of
    // following a dangling pointer.
    uint32_t Owner = 0;  // on the host: the connection of a remote player
};

// ---- life --------------------------------------------------------------------

void TSession::SetKeepAlive(const TKeepAlive& timing) {
    keepAliveIntervalMs = timing.IntervalMs;
    keepAliveSilenceMs = timing.SilenceMs;
}

TSession::TKeepAlive TSession::KeepAlive() { return TKeepAlive{keepAliveIntervalMs.load(), keepAliveSilenceMs.load()}; }

TSession::TSession() {
    // Made before the thread starts, since Run polls it in its first turn. It is non-blocking so
    // that neither Wake nor the read in Run can stall while the lock is held.
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // The thread runs for the object's whole life, idle or not; Host and Join merely give it
    // descriptors to watch.
    io_ = std::thread([this] { Run(); });
}

TSession::~TSession() {
    // Comes first, while the I/O thread still runs, because that thread does the flushing and
    // closing that Close waits for.
    Close();
    {
        // The lock must be released before the join below: Run takes it again after each poll, so
        // joining while holding it would wait forever.
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    Wake();
    io_.join();
    std::lock_guard lock(mutex_);
    for (auto& c : connections_) CloseFd(c->Fd);
    connections_.clear();
    CloseFd(listenFd_);
    CloseFd(udpFd_);
    CloseFd(wakeFd_);
}

// Ends the I/O thread's poll so that it rebuilds its descriptor list and does its housekeeping now
// and not up to 50 ms later. Several calls before the thread wakes add up in the counter and are
// cleared by one read.
void TSession::Wake() {
    uint64_t one = 1;
    if (wakeFd_ >= 0) {
        ssize_t ignored = ::write(wakeFd_, &one, sizeof one);
        (void)ignored;
    }
}

bool TSession::IsHost() const {
    std::lock_guard lock(mutex_);
    return state_ == State::Hosting;
}

bool TSession::IsOpen() const {
    std::lock_guard lock(mutex_);
    // state_ keeps its value until the I/O thread has finished closing, so closing_ has to be
    // tested as well.
    return !closing_ && (state_ == State::Hosting || state_ == State::Joined);
}

// The port really bound, which matters when Host was asked for port 0 and the system chose one.
uint16_t TSession::DiscoveryPort() const {
    std::lock_guard lock(mutex_);
    return discoveryPort_;
}

uint16_t TSession::GamePort() const {
    std::lock_guard lock(mutex_);
    return gamePort_;
}

void TSession::SetPlayerDataSize(uint32_t size) {
    std::lock_guard lock(mutex_);
    playerDataSize_ = size;
}

// The check runs inside frame handling with mutex_ held, so other calls on the session wait while
// it works. ResetLocked drops it when a session closes; the next session needs it set again.
void TSession::SetMessageCheck(TMessageCheck check) {
    std::lock_guard lock(mutex_);
    messageCheck_ = std::move(check);
}

// Needs mutex_ held. With playerDataSize_ at 0 each size up to the protocol's bound is accepted;
// otherwise the size must match exactly, so with 32 set both 31 and 0 are refused.
HRESULT TSession::CheckPlayerData(size_t size) const {
    if (size > proto::kMaxPlayerData) return DPERR_INVALIDPARAMS;
    if (playerDataSize_ != 0 && size != playerDataSize_) return DPERR_INVALIDPARAMS;
    return DP_OK;
}

// ---- discovery -----------------------------------------------------------------

HRESULT TSession::Enumerate(const std::string& host, uint16_t port, const GUID& application,
                            uint32_t timeoutMs, const std::atomic<bool>* cancel,
                            std::vector<TFoundSession>& found) {
    // Works on its own socket and on the caller's thread, blocking until the timeout or a cancel.
    // The list is cleared first, so a failure leaves no results of an earlier search.
    found.clear();
    uint32_t target = INADDR_BROADCAST;
    if (!host.empty() && !ResolveIPv4(host, target)) return DPERR_INVALIDPARAMS;
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return DPERR_NOCONNECTION;
    // Any broadcast address (the default, or a network's own such as
    // 127.255.255.255) needs the option; a single host is reached as well.
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);

    std::vector<uint8_t> query;
    TWireWriter w(query);
    w.U32(proto::kQueryMagic);
    w.U32(proto::kVersion);
    w.Guid(application);
    // Padded with zeros to the fixed size, because HandleDiscovery ignores datagrams of another
    // size.
    query.resize(proto::kQuerySize, 0);
    const sockaddr_in to = MakeAddress(target, port);

    const uint64_t start = NowMs();
    const uint64_t deadline = start + (timeoutMs ? timeoutMs : kDefaultEnumMs);
    // Datagrams can be lost, so the query is repeated every 250 ms: with a timeout of 1000 ms it
    // goes out at about 0, 250, 500 and 750 ms.
    uint64_t nextQuery = start;
    HRESULT result = DP_OK;
    for (;;) {
        if (cancel && cancel->load()) break;
        uint64_t now = NowMs();
        if (now >= deadline) break;
        if (now >= nextQuery) {
            if (::sendto(fd, query.data(), query.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0 &&
                now == start) {
                // Ends the search just when the send fails within the starting millisecond. A
                // later failure is passed over, since answers to earlier queries may still arrive.
                result = DPERR_NOCONNECTION;  // no route to the discovery address
                break;
            }
            nextQuery = now + kQueryIntervalMs;
        }
        // Neither subtraction can wrap: the checks above leave both times later than now. The
        // bound of 50 ms is how soon a cancel is noticed.
        uint64_t wait = std::min<uint64_t>({deadline - now, nextQuery - now, 50});
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(wait)) <= 0) continue;
        // Bounded so that a steady stream of datagrams cannot keep the loop from its deadline and
        // cancel checks.
        for (int i = 0; i < 64; ++i) {
            uint8_t buf[2048];
            sockaddr_in from{};
            socklen_t fromLen = sizeof from;
            ssize_t n = ::recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
            if (n < 0) break;
            try {
                TWireReader r(buf, static_cast<size_t>(n));
                if (r.U32() != proto::kReplyMagic || r.U32() != proto::kVersion) continue;
                TFoundSession s;
                s.GamePort = r.U16();
                s.Desc = ReadDesc(r);
                r.ExpectEnd();
                if (!(s.Desc.guidApplication == application) || s.GamePort == 0) continue;
                // The reply names a port but no address, so the host's address is taken from where
                // the datagram came from.
                s.HostAddress = ntohl(from.sin_addr.s_addr);
                bool known = false;
                // A host answers each repeated query, so the same instance can come in several
                // times; the first answer is kept.
                for (auto& f : found) known = known || f.Desc.guidInstance == s.Desc.guidInstance;
                if (!known && found.size() < kMaxFoundSessions) found.push_back(std::move(s));
            } catch (const EInvalidFrame&) {
                // not an answer of ours
            }
        }
    }
    ::close(fd);
    return result;
}

// Runs on the I/O thread with mutex_ held. At most 16 queries are answered in a turn; if more are
// waiting, the socket is still readable and the next poll returns at once.
void TSession::HandleDiscovery() {
    for (int i = 0; i < 16; ++i) {
        uint8_t buf[512];
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        ssize_t n = ::recvfrom(udpFd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (n < 0) return;
        // Tested after the receive, so an unwanted datagram is still taken out of the socket and
        // does not wake the poll again.
        if (static_cast<size_t>(n) != proto::kQuerySize || closing_ || state_ != State::Hosting) continue;
        try {
            TWireReader r(buf, static_cast<size_t>(n));
            if (r.U32() != proto::kQueryMagic || r.U32() != proto::kVersion) continue;
            if (!(r.Guid() == desc_.guidApplication)) continue;
        } catch (const EInvalidFrame&) {
            continue;
        }
        std::vector<uint8_t> reply;
        TWireWriter w(reply);
        w.U32(proto::kReplyMagic);
        w.U32(proto::kVersion);
        w.U16(gamePort_);
        // Written afresh for each query, so the answer shows the current description and player
        // count.
        WriteDesc(w, desc_, CurrentPlayers());
        ::sendto(udpFd_, reply.data(), reply.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), fromLen);
    }
}

// ---- opening and closing ----------------------------------------------------------

HRESULT TSession::Host(const DPSESSIONDESC2& desc, const std::string& bindHost, uint16_t discoveryPort) {
    {
        // Checked here for a quick refusal and again below. Resolving a name and opening the
        // sockets happen without the lock, and another thread may open the session in the
        // meantime.
        std::lock_guard lock(mutex_);
        if (state_ != State::Idle || closing_) return DPERR_ALREADYINITIALIZED;
    }
    // These strings are refused when they break the wire's rules, whereas CreatePlayer cuts player
    // names to fit.
    if (desc.SessionName.size() > kMaxWireString || desc.Password.size() > kMaxWireString ||
        desc.SessionName.find('\0') != std::string::npos || desc.Password.find('\0') != std::string::npos)
        return DPERR_INVALIDPARAMS;
    uint32_t address = INADDR_ANY;
    if (!bindHost.empty() && !ResolveIPv4(bindHost, address)) return DPERR_INVALIDPARAMS;

    int udp = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int tcp = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int one = 1;
    sockaddr_in udpAddr = MakeAddress(address, discoveryPort);
    // Port 0 lets the system choose the game port; joining machines learn it from the discovery
    // reply.
    sockaddr_in tcpAddr = MakeAddress(address, 0);
    // A fixed discovery port is shared with the other hosts of this machine
    // (each hears the broadcast queries). A free port is never shared: the
    // system may hand out a port another sharing socket holds, and queries to
    // it would then reach the other session.
    const bool share = discoveryPort != 0;
    if (udp < 0 || tcp < 0 || (share && ::setsockopt(udp, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) ||
        ::bind(udp, reinterpret_cast<sockaddr*>(&udpAddr), sizeof udpAddr) != 0 ||
        ::bind(tcp, reinterpret_cast<sockaddr*>(&tcpAddr), sizeof tcpAddr) != 0 || ::listen(tcp, 64) != 0) {
        // CloseFd accepts -1, so both can be passed here whichever step failed.
        CloseFd(udp);
        CloseFd(tcp);
        return DPERR_CANNOTCREATESERVER;
    }

    std::lock_guard lock(mutex_);
    if (state_ != State::Idle || closing_) {
        CloseFd(udp);
        CloseFd(tcp);
        return DPERR_ALREADYINITIALIZED;
    }
    desc_ = desc;
    desc_.dwSize = 80;
    // The bit is not stored: WriteDesc derives it from the password each time, so changing the
    // password cannot leave it out of step.
    desc_.dwFlags &= ~DPSESSION_PASSWORDREQUIRED;
    // A new instance for each hosting lets Enumerate tell sessions apart, even two by the same
    // machine.
    desc_.guidInstance = RandomGuid();
    // 0 asks for the largest session: 0 and 100 both become 64, while 8 stays 8.
    if (desc_.dwMaxPlayers == 0 || desc_.dwMaxPlayers > kMaxPlayers) desc_.dwMaxPlayers = kMaxPlayers;
    desc_.dwCurrentPlayers = 0;
    keepAlive_ = KeepAlive();
    udpFd_ = udp;
    listenFd_ = tcp;
    discoveryPort_ = BoundPort(udp);
    gamePort_ = BoundPort(tcp);
    state_ = State::Hosting;
    // The I/O thread may be asleep in a poll whose list does not yet hold the new sockets.
    Wake();
    return DP_OK;
}

HRESULT TSession::Join(const TFoundSession& session, const std::string& password) {
    {
        // The handshake runs on the caller's thread, without the lock, on a local descriptor,
        // description and player list. The session changes only at the end, in one locked step, so
        // a failed join leaves it Idle.
        std::lock_guard lock(mutex_);
        if (state_ != State::Idle || closing_) return DPERR_ALREADYINITIALIZED;
    }
    if (password.size() > kMaxWireString || password.find('\0') != std::string::npos) return DPERR_INVALIDPARAMS;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return DPERR_NOCONNECTION;
    // One deadline for connecting and the handshake together, 3000 + 5000 = 8000 ms; the connect
    // alone is held to 3000 ms below.
    const uint64_t deadline = NowMs() + kConnectMs + kHandshakeMs;
    sockaddr_in to = MakeAddress(session.HostAddress, session.GamePort);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        // A non-blocking connect reports its outcome later: the socket turns writable on failure
        // as well as success, and SO_ERROR tells which it was.
        int err = 0;
        socklen_t len = sizeof err;
        if (errno != EINPROGRESS || !WaitFd(fd, POLLOUT, NowMs() + kConnectMs) ||
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
            ::close(fd);
            return DPERR_NOCONNECTION;
        }
    }
    SetStreamOptions(fd);

    // HostFrame reads these fields in the same order.
    TFrame hello(proto::kHello);
    hello.w.U32(proto::kHelloMagic);
    hello.w.U32(proto::kVersion);
    hello.w.Guid(session.Desc.guidApplication);
    hello.w.Str(password);
    std::vector<uint8_t> frame;
    // Stays the answer if the host closes, is too slow or sends a frame of another type.
    HRESULT result = DPERR_NOCONNECTION;
    DPSESSIONDESC2 desc;
    std::map<DPID, Player> players;
    if (WriteAll(fd, hello.Done(), deadline) && ReadFrame(fd, frame, deadline)) {
        try {
            TWireReader r(frame.data() + 1, frame.size() - 1);
            if (frame[0] == proto::kRefuse) {
                HRESULT code = r.U32();
                r.ExpectEnd();
                result = IsFailure(code) ? code : DPERR_GENERIC;
            } else if (frame[0] == proto::kWelcome) {
                desc = ReadDesc(r);
                uint32_t count = r.U32();
                r.ExpectEnd();
                // The count is bounded before the loop trusts it, and the application must be the
                // one asked for.
                if (count > kMaxPlayers || !(desc.guidApplication == session.Desc.guidApplication))
                    throw EInvalidFrame();
                for (uint32_t i = 0; i < count; ++i) {
                    // The host sends exactly count of these right behind the welcome. Any other
                    // frame, or one that does not come in time, ends the join.
                    if (!ReadFrame(fd, frame, deadline) || frame[0] != proto::kPlayerExists) throw EInvalidFrame();
                    TWireReader pr(frame.data() + 1, frame.size() - 1);
                    Player p;
                    p.Id = pr.U32();
                    p.ShortName = pr.Str();
                    p.LongName = pr.Str();
                    p.Data = pr.Rest();
                    if (p.Id == 0 || p.Data.size() > proto::kMaxPlayerData || players.count(p.Id))
                        throw EInvalidFrame();
                    players.emplace(p.Id, std::move(p));
                }
                result = DP_OK;
            }
        } catch (const EInvalidFrame&) {
            result = DPERR_NOCONNECTION;
        }
    }
    if (result != DP_OK) {
        ::close(fd);
        return result;
    }

    std::lock_guard lock(mutex_);
    // Another call may have opened the session during the handshake; then the new connection is
    // given up and the open one stays untouched.
    if (state_ != State::Idle || closing_) {
        ::close(fd);
        return DPERR_ALREADYINITIALIZED;
    }
    auto c = std::make_unique<Connection>();
    c->Id = nextConnectionId_++;
    c->Fd = fd;
    c->Address = session.HostAddress;
    c->Welcomed = true;
    // Starts the silence clock. Left at 0, the first WatchPeer call could take the host for long
    // silent and drop it.
    c->HeardAt = NowMs();
    connections_.push_back(std::move(c));
    desc_ = desc;
    desc_.dwSize = 80;
    keepAlive_ = KeepAlive();
    players_ = std::move(players);
    state_ = State::Joined;
    Wake();
    return DP_OK;
}

// The first caller starts the close and later ones just wait for it. The work is done by the I/O
// thread in Housekeeping, which has until closeDeadline_ to flush what is queued.
HRESULT TSession::Close() {
    std::unique_lock lock(mutex_);
    if (state_ == State::Idle && !closing_) return DP_OK;
    if (!closing_) {
        closing_ = true;
        closeDeadline_ = NowMs() + kFlushMs;
        // A CreatePlayer waiting for the host is answered with a lost session and woken below,
        // instead of sitting out its full timeout.
        FailOpenRequests();
        changed_.notify_all();
        Wake();
    }
    // Waits at most 1000 + 2000 = 3000 ms, the flush time and a margin. The result is DP_OK also
    // when that time runs out.
    changed_.wait_for(lock, std::chrono::milliseconds(kFlushMs + 2000), [this] { return !closing_; });
    return DP_OK;
}

// Needs mutex_ held and is called once the last connection is gone. arrivals_ and the id counters
// are left alone and go on counting into the next session.
void TSession::ResetLocked() {
    state_ = State::Idle;
    CloseFd(listenFd_);
    CloseFd(udpFd_);
    discoveryPort_ = gamePort_ = 0;
    players_.clear();
    queue_.clear();
    queueBytes_ = 0;
    messageCheck_ = nullptr;
    desc_ = DPSESSIONDESC2();
}

// ---- the I/O thread ------------------------------------------------------------------

void TSession::Run() {
    // A slot says what a pollfd stands for. Connection ids share this number range, so they must
    // stay clear of the three values here.
    constexpr uint32_t kWakeSlot = 0, kListenSlot = 0xFFFFFFFF, kUdpSlot = 0xFFFFFFFE;
    std::vector<pollfd> fds;
    std::vector<uint32_t> slots;
    // Held all the time except during the poll, so the handlers and Housekeeping see a state no
    // other thread is changing.
    std::unique_lock lock(mutex_);
    while (!stop_) {
        // Rebuilt in each turn, as connections come and go and their interest in writing changes.
        // Slots keep ids, which are looked up again once the lock is back.
        fds.clear();
        slots.clear();
        fds.push_back({wakeFd_, POLLIN, 0});
        slots.push_back(kWakeSlot);
        if (listenFd_ >= 0 && !closing_) {
            fds.push_back({listenFd_, POLLIN, 0});
            slots.push_back(kListenSlot);
        }
        if (udpFd_ >= 0 && !closing_) {
            fds.push_back({udpFd_, POLLIN, 0});
            slots.push_back(kUdpSlot);
        }
        for (auto& c : connections_) {
            if (c->Dead) continue;
            short events = POLLIN;
            // Asked for only with output waiting: an idle socket is nearly always writable, and
            // the poll would then return at once in every turn.
            if (c->Out.size() > c->OutPos) events |= POLLOUT;
            fds.push_back({c->Fd, events, 0});
            slots.push_back(c->Id);
        }
        lock.unlock();
        // The limit of 50 ms makes Housekeeping run, and its deadlines count, even when nothing
        // arrives.
        int n = ::poll(fds.data(), fds.size(), 50);
        lock.lock();
        for (size_t i = 0; n > 0 && i < fds.size(); ++i) {
            const short ev = fds[i].revents;
            if (!ev) continue;
            if (slots[i] == kWakeSlot) {
                uint64_t count;
                // Reading resets the counter; otherwise the descriptor would stay readable and the
                // loop would spin.
                ssize_t ignored = ::read(wakeFd_, &count, sizeof count);
                (void)ignored;
            } else if (slots[i] == kListenSlot) {
                if (listenFd_ >= 0) HandleAccept();
            } else if (slots[i] == kUdpSlot) {
                if (udpFd_ >= 0) HandleDiscovery();
            } else if (Connection* c = FindConnection(slots[i]); c && !c->Dead) {
                // A hang-up or error is also handled by reading, since the receive reports it and
                // marks the connection Dead.
                if (ev & (POLLIN | POLLHUP | POLLERR)) HandleReadable(*c);
                if (!c->Dead && (ev & POLLOUT)) HandleWritable(*c);
            }
        }
        Housekeeping();
    }
}

TSession::Connection* TSession::FindConnection(uint32_t id) {
    for (auto& c : connections_)
        if (c->Id == id) return c.get();
    return nullptr;
}

// Null unless Joined, so callers on a host or after a loss get null and need no state check of
// their own.
TSession::Connection* TSession::HostConnection() {
    return state_ == State::Joined && !connections_.empty() ? connections_.front().get() : nullptr;
}

// A newcomer without a place is accepted and closed at once; left in the backlog it would keep the
// listening socket ready.
void TSession::HandleAccept() {
    for (int i = 0; i < 16; ++i) {
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        int fd = ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&from), &fromLen, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        const uint32_t address = from.sin_family == AF_INET ? ntohl(from.sin_addr.s_addr) : 0;
        if (state_ != State::Hosting || !MakeRoomForNewcomer(address)) {
            ::close(fd);
            continue;
        }
        SetStreamOptions(fd);
        auto c = std::make_unique<Connection>();
        c->Id = nextConnectionId_++;
        c->Fd = fd;
        c->Address = address;
        c->StrangerSince = c->HeardAt = NowMs();
        connections_.push_back(std::move(c));
    }
}

// Strangers (connections that own no player, whether or not they said
// hello) have a cap of their own below the connection limit, and a smaller
// one for each peer address. A newcomer from an address at its cap takes the
// place of that address's oldest stranger; one beyond the caps takes the
// place of the oldest stranger of the address that holds the most. So idle
// connections hold up an honest machine from another address not at all, and
// one from the same address only for as long as it takes to open that many
// more; machines that own players (honest ones sharing an address among them)
// are never displaced. False when every place is held by such machines.
bool TSession::MakeRoomForNewcomer(uint32_t address) {
    size_t open = 0, strangers = 0;
    std::map<uint32_t, size_t> byAddress;
    for (auto& c : connections_) {
        // A displaced connection stays in the list until Housekeeping runs, so Dead ones must not
        // count, or one accept turn would see places as taken that were just freed.
        if (c->Dead) continue;
        ++open;
        if (c->StrangerSince == 0 || c->Closing) continue;
        ++strangers;
        ++byAddress[c->Address];
    }
    uint32_t from = address;
    // Indexing adds an entry of 0 for a new address. An address already holding 4 strangers skips
    // the block below and loses its own oldest one.
    size_t most = byAddress[address];
    if (most < kMaxStrangersPerAddress) {
        if (open < kMaxConnections && strangers < kMaxStrangers) return true;
        // Looks for the address with the most strangers. Say four addresses hold 4 each, making
        // 16, and a fifth one connects: the first with 4 is chosen, the others do not exceed it,
        // and its oldest stranger goes.
        for (const auto& [a, n] : byAddress) {
            if (n <= most) continue;
            from = a;
            most = n;
        }
    }
    Connection* oldest = OldestStranger(from);
    // No stranger can give way: the places are held by machines with players or by connections
    // already closing.
    if (!oldest) return false;
    // Closed at once, so that its descriptor is free again.
    oldest->Dead = true;
    ::shutdown(oldest->Fd, SHUT_RDWR);
    return true;
}

TSession::Connection* TSession::OldestStranger(uint32_t address) {
    Connection* oldest = nullptr;
    for (auto& c : connections_) {
        if (c->Dead || c->Closing || c->StrangerSince == 0 || c->Address != address) continue;
        if (!oldest || c->StrangerSince < oldest->StrangerSince) oldest = c.get();
    }
    return oldest;
}

size_t TSession::PlayersOf(const Connection& c) const {
    size_t n = 0;
    for (auto& entry : players_) n += !entry.second.Local && entry.second.Owner == c.Id;
    return n;
}

// Called by the I/O thread and, through ReadArrivedLocked, by a thread inside Receive, both with
// mutex_ held. Frames are therefore handled one at a time and in the order they came.
void TSession::HandleReadable(Connection& c) {
    uint8_t buf[65536];
    // At most 8 * 64 KiB = 512 KiB per call, so that one busy peer does not hold the lock and
    // starve the others.
    for (int round = 0; round < 8 && !c.Dead; ++round) {
        ssize_t n = ::recv(c.Fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n == 0) {
            c.Dead = true;
            return;
        }
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) c.Dead = true;
            return;
        }
        // The bytes are still read and thrown away, which keeps the socket from staying readable
        // and lets the peer's own close be seen.
        if (c.Closing || closing_) continue;  // nothing more is taken from a closing connection
        c.In.insert(c.In.end(), buf, buf + n);
        const uint64_t now = NowMs();
        // Counts the bytes of the frames handled; they are erased in one go after the loop, not
        // once per frame.
        size_t pos = 0;
        while (!c.Dead && c.In.size() - pos >= 4) {
            const uint8_t* p = c.In.data() + pos;
            uint32_t len = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
            if (len == 0 || len > proto::kMaxFrame) {
                c.Dead = true;
                return;
            }
            // The frame is not complete; what there is stays in In until more arrives.
            if (c.In.size() - pos - 4 < len) break;
            // Renewed by whole frames only, so a peer that trickles single bytes still counts as
            // silent.
            c.HeardAt = now;
            DispatchFrame(c, p + 4, len);
            // A frame of length 5 moves pos by 9, the length word included.
            pos += 4 + size_t{len};
        }
        if (c.Dead) return;
        c.In.erase(c.In.begin(), c.In.begin() + static_cast<std::ptrdiff_t>(pos));
        // A short read means the socket was drained, so another receive would most likely find
        // nothing.
        if (static_cast<size_t>(n) < sizeof buf) return;
    }
}

// Sends until the socket takes no more. It runs on the I/O thread when poll reports room, and on
// whichever thread queues a frame to an empty buffer.
void TSession::HandleWritable(Connection& c) {
    while (c.OutPos < c.Out.size()) {
        ssize_t n = ::send(c.Fd, c.Out.data() + c.OutPos, c.Out.size() - c.OutPos, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            c.OutPos += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                c.Dead = true;
                Wake();
            }
            break;
        }
    }
    if (c.OutPos == c.Out.size()) {
        c.Out.clear();
        c.OutPos = 0;
    } else if (c.OutPos > (1u << 20)) {
        // The sent front is cut off once it passes 1 MiB. Erasing moves the whole rest, too costly
        // to do after every partial send to a slow peer.
        c.Out.erase(c.Out.begin(), c.Out.begin() + static_cast<std::ptrdiff_t>(c.OutPos));
        c.OutPos = 0;
    }
}

// Needs mutex_ held. It does not report failure to the caller: a frame for a Dead connection is
// dropped, and one that does not fit marks the connection Dead.
void TSession::QueueFrame(Connection& c, const std::vector<uint8_t>& frame) {
    if (c.Dead) return;
    if (c.Out.size() - c.OutPos + frame.size() > kMaxOutput) {
        c.Dead = true;  // the peer takes nothing any more
        Wake();
        return;
    }
    // With nothing waiting, the frame is sent at once on this thread. Otherwise it goes behind the
    // earlier output, which keeps the order, and the I/O thread sends it.
    bool wasEmpty = c.Out.size() == c.OutPos;
    c.Out.insert(c.Out.end(), frame.begin(), frame.end());
    if (wasEmpty) HandleWritable(c);
    // The running poll may not be watching for room to write on this socket, so it has to be
    // restarted.
    if (c.Out.size() > c.OutPos) Wake();
}

// Skips machines not yet welcomed, since they get the full player list with their welcome. Passing
// 0 leaves nobody out, which relies on no connection having the id 0.
void TSession::Broadcast(const std::vector<uint8_t>& frame, uint32_t exceptConnection) {
    for (auto& c : connections_)
        if (c->Welcomed && !c->Closing && c->Id != exceptConnection) QueueFrame(*c, frame);
}

// The one place where a running session removes connections. Deaths noted elsewhere, on any
// thread, are turned here into events, closed descriptors and erased entries.
void TSession::Housekeeping() {
    const uint64_t now = NowMs();
    // While closing, a connection goes once its output is sent, it is dead or the deadline has
    // passed. No player events are queued, as the queue is about to be cleared.
    if (closing_) {
        CloseFd(listenFd_);
        CloseFd(udpFd_);
        for (size_t i = 0; i < connections_.size();) {
            Connection& c = *connections_[i];
            if (c.Dead || c.Out.size() == c.OutPos || now >= closeDeadline_) {
                ::shutdown(c.Fd, SHUT_RDWR);
                CloseFd(c.Fd);
                connections_.erase(connections_.begin() + static_cast<std::ptrdiff_t>(i));
            } else {
                ++i;
            }
        }
        if (connections_.empty()) {
            ResetLocked();
            // A CreatePlayer that has not woken yet finds its request gone and reports a lost
            // session.
            requests_.clear();
            closing_ = false;
            changed_.notify_all();
        }
        return;
    }
    const bool keepAlive = (desc_.dwFlags & DPSESSION_KEEPALIVE) != 0;
    for (size_t i = 0; i < connections_.size();) {
        Connection& c = *connections_[i];
        // Covers both waits: 5 s to say hello and, counted anew from the welcome or from the loss
        // of its last player, 5 s to own a player.
        if (state_ == State::Hosting && c.StrangerSince != 0 && !c.Closing && now > c.StrangerSince + kHandshakeMs)
            c.Dead = true;
        if (keepAlive && c.Welcomed && !c.Closing && !c.Dead) WatchPeer(c, now);
        // A refused machine had no players, so it is closed without DropConnection once the
        // refusal is sent or its time is up.
        bool quiet = c.Closing && (c.Dead || c.Out.size() == c.OutPos || now >= c.CloseBy);
        if (quiet || c.Dead) {
            if (!quiet) DropConnection(c);
            ::shutdown(c.Fd, SHUT_WR);
            CloseFd(c.Fd);
            // DropConnection may have queued frames to others but never removes connections.
            connections_.erase(connections_.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
}

// A peer heard nothing from for the silence bound is lost; the host reminds
// each machine every interval, and the machine's answer is what it hears.
void TSession::WatchPeer(Connection& c, uint64_t now) {
    // Checked on both sides. A joined machine hears the host's keep-alives, and the host hears the
    // answers to them.
    if (now > c.HeardAt + keepAlive_.SilenceMs) {
        c.Dead = true;
        return;
    }
    if (state_ == State::Hosting && now >= c.PingedAt + keepAlive_.IntervalMs) {
        // PingedAt starts at 0, so the first keep-alive goes out in the first turn that watches
        // the connection.
        c.PingedAt = now;
        ++c.UnansweredPings;
        QueueFrame(c, TFrame(proto::kKeepAlive).Done());
    }
}

// On a joined machine the one connection is the session, so its end is the session's end. On the
// host, just the players of that machine are removed and announced to the others.
void TSession::DropConnection(Connection& c) {
    if (state_ == State::Joined) {
        SessionLost();
        return;
    }
    if (state_ != State::Hosting || !c.Welcomed) return;
    for (auto it = players_.begin(); it != players_.end();) {
        if (!it->second.Local && it->second.Owner == c.Id) {
            // Copied, since the entry is erased before the id is used in the frame and the event.
            DPID id = it->first;
            it = players_.erase(it);
            TFrame f(proto::kPlayerDestroyed);
            f.w.U32(id);
            Broadcast(f.Done(), c.Id);
            QueueSystemMessage(SystemMessage(DPSYS_DESTROYPLAYERORGROUP, {DPPLAYERTYPE_PLAYER, id}));
        } else {
            ++it;
        }
    }
}

// The state test makes the loss reported once, even if several paths notice it. players_ and
// queue_ are kept, so messages that came before the loss can still be received until Close.
void TSession::SessionLost() {
    if (state_ != State::Joined) return;
    state_ = State::Lost;
    for (auto& c : connections_) c->Dead = true;
    QueueSystemMessage(SystemMessage(DPSYS_SESSIONLOST, {}));
    FailOpenRequests();
    changed_.notify_all();
}

// A request the host has already answered keeps its answer: the player it
// made exists even when the session is lost before the caller wakes.
void TSession::FailOpenRequests() {
    // Changes the requests without waking anyone; both callers notify changed_ afterwards.
    for (auto& r : requests_) {
        if (r.second.Done) continue;
        r.second.Done = true;
        r.second.Result = DPERR_SESSIONLOST;
    }
}

// ---- frames ------------------------------------------------------------------------

void TSession::DispatchFrame(Connection& c, const uint8_t* data, size_t size) {
    // Tells QueueMessage whose frame is being handled, so that a full queue is charged to that
    // machine. It is cleared at the end because messages queued by local calls have no peer behind
    // them.
    framePeer_ = &c;
    try {
        // data[0] exists because HandleReadable refuses a length of 0. Bad content in the body is
        // thrown as EInvalidFrame and costs the sender its connection.
        TWireReader r(data + 1, size - 1);
        if (state_ == State::Hosting)
            HostFrame(c, data[0], r);
        else if (state_ == State::Joined)
            ClientFrame(c, data[0], r);
    } catch (const EInvalidFrame&) {
        c.Dead = true;
    }
    framePeer_ = nullptr;
}

void TSession::HostFrame(Connection& c, uint8_t type, TWireReader& r) {
    // Until the hello is accepted no other frame is allowed. A hello that is malformed ends the
    // connection, while a well-formed one that cannot be accepted gets a refusal with the reason.
    if (!c.Welcomed) {
        if (type != proto::kHello) throw EInvalidFrame();
        if (r.U32() != proto::kHelloMagic) throw EInvalidFrame();
        uint32_t version = r.U32();
        GUID application = r.Guid();
        std::string password = r.Str();
        r.ExpectEnd();
        HRESULT refusal = DP_OK;
        if (version != proto::kVersion)
            refusal = DPERR_UNSUPPORTED;
        else if (!(application == desc_.guidApplication))
            refusal = DPERR_UNKNOWNAPPLICATION;
        else if (desc_.dwFlags & (DPSESSION_JOINDISABLED | DPSESSION_NEWPLAYERSDISABLED))
            refusal = DPERR_NONEWPLAYERS;
        else if (CurrentPlayers() >= desc_.dwMaxPlayers)
            refusal = DPERR_CANTADDPLAYER;
        else if (!desc_.Password.empty() && password != desc_.Password)
            refusal = DPERR_INVALIDPASSWORD;
        if (refusal != DP_OK) {
            TFrame f(proto::kRefuse);
            f.w.U32(refusal);
            QueueFrame(c, f.Done());
            // Set after the refusal is queued; Housekeeping then waits for it to be sent, for at
            // most kFlushMs.
            c.Closing = true;
            c.CloseBy = NowMs() + kFlushMs;
            return;
        }
        // The welcome, the player list and this mark belong to one step under the lock. No change
        // can slip between them, so the new machine neither misses a player nor hears of one
        // twice.
        c.Welcomed = true;
        c.StrangerSince = NowMs();  // a new while to make its player
        TFrame welcome(proto::kWelcome);
        WriteDesc(welcome.w, desc_, CurrentPlayers());
        // Must equal the number of frames that follow, because Join reads exactly that many.
        welcome.w.U32(static_cast<uint32_t>(players_.size()));
        QueueFrame(c, welcome.Done());
        for (auto& [id, p] : players_) {
            TFrame f(proto::kPlayerExists);
            f.w.U32(id);
            f.w.Str(p.ShortName);
            f.w.Str(p.LongName);
            f.w.Bytes(p.Data.data(), p.Data.size());
            QueueFrame(c, f.Done());
        }
        return;
    }
    // Finds a player and insists that this connection owns it; a machine naming somebody else's
    // player, or one of the host's, is disconnected by the exception.
    auto owned = [&](DPID id) {
        auto it = players_.find(id);
        if (it == players_.end() || it->second.Local || it->second.Owner != c.Id) throw EInvalidFrame();
        return it;
    };
    switch (type) {
    case proto::kCreatePlayer: {
        uint32_t request = r.U32();
        Player p;
        p.ShortName = r.Str();
        p.LongName = r.Str();
        r.ExpectEnd();
        HRESULT refusal = DP_OK;
        if (desc_.dwFlags & DPSESSION_NEWPLAYERSDISABLED)
            refusal = DPERR_NONEWPLAYERS;
        else if (CurrentPlayers() >= desc_.dwMaxPlayers || PlayersOf(c) >= kMaxPlayersPerMachine)
            refusal = DPERR_CANTADDPLAYER;
        if (refusal != DP_OK) {
            TFrame f(proto::kCreateFailed);
            f.w.U32(request);
            f.w.U32(refusal);
            QueueFrame(c, f.Done());
            return;
        }
        // Ids are given out by the host alone, so two machines creating players at the same moment
        // cannot get the same one.
        p.Id = nextPlayerId_++;
        p.Owner = c.Id;
        c.StrangerSince = 0;
        // The maker gets its request number back and the others get 0. That is how ClientFrame
        // tells its own new player from somebody else's.
        auto announce = [&](uint32_t req) {
            TFrame f(proto::kPlayerCreated);
            f.w.U32(req);
            f.w.U32(p.Id);
            f.w.Str(p.ShortName);
            f.w.Str(p.LongName);
            return f.Done();
        };
        QueueFrame(c, announce(request));
        Broadcast(announce(0), c.Id);
        QueueSystemMessage(SystemMessage(DPSYS_CREATEPLAYERORGROUP, {DPPLAYERTYPE_PLAYER, p.Id}));
        players_.emplace(p.Id, std::move(p));
        return;
    }
    case proto::kDestroyPlayer: {
        DPID id = r.U32();
        r.ExpectEnd();
        players_.erase(owned(id));
        // Without players the machine is a stranger again: it has 5 s to create another one, and
        // until then it can be displaced by a newcomer.
        if (PlayersOf(c) == 0) c.StrangerSince = NowMs();
        TFrame f(proto::kPlayerDestroyed);
        f.w.U32(id);
        // The owner is left out because it removed the player itself before sending the request.
        Broadcast(f.Done(), c.Id);
        QueueSystemMessage(SystemMessage(DPSYS_DESTROYPLAYERORGROUP, {DPPLAYERTYPE_PLAYER, id}));
        return;
    }
    case proto::kKeepAlive:
        r.ExpectEnd();  // its arrival is the answer
        // An answer to no keep-alive is sent by no machine that speaks the
        // protocol: a flood of them would cost the host a core.
        if (c.UnansweredPings == 0) throw EInvalidFrame();
        --c.UnansweredPings;
        return;
    case proto::kSend: {
        DPID from = r.U32();
        DPID to = r.U32();
        // Read to move past the field; the value is not used or passed on.
        r.U32();  // flags: every message is guaranteed
        owned(from);  // the sender is the connection's own player, or the connection closes
        std::vector<uint8_t> bytes = r.Rest();
        if (bytes.size() > proto::kMaxMessage) throw EInvalidFrame();
        // What no honest machine sends closes its connection here, before
        // it costs anyone more than this look.
        if (messageCheck_ && !messageCheck_(from, to, bytes.data(), bytes.size())) throw EInvalidFrame();
        Route(from, to, bytes.data(), bytes.size());
        return;
    }
    case proto::kSetData: {
        DPID id = r.U32();
        auto it = owned(id);
        std::vector<uint8_t> data = r.Rest();
        // Checked before anything is stored, so data of a wrong size reaches neither the host's
        // copy nor the other machines.
        if (CheckPlayerData(data.size()) != DP_OK) throw EInvalidFrame();
        it->second.Data = data;
        TFrame f(proto::kDataChanged);
        f.w.U32(id);
        f.w.Bytes(data.data(), data.size());
        Broadcast(f.Done(), c.Id);
        QueueSystemMessage(SystemMessage(DPSYS_SETPLAYERORGROUPDATA, {DPPLAYERTYPE_PLAYER, id}, &data));
        return;
    }
    default:
        throw EInvalidFrame();
    }
}

// Handles what the host sends. The host decides on the player list, so this side mostly follows
// it, but frames that contradict the list or the open requests end the connection.
void TSession::ClientFrame(Connection& c, uint8_t type, TWireReader& r) {
    switch (type) {
    case proto::kPlayerExists:
    case proto::kPlayerCreated: {
        // A player that was already there is sent without a request number, so 0 stands in and the
        // answer branch below is skipped.
        uint32_t request = type == proto::kPlayerCreated ? r.U32() : 0;
        Player p;
        p.Id = r.U32();
        p.ShortName = r.Str();
        p.LongName = r.Str();
        p.Data = r.Rest();
        if (p.Id == 0 || players_.count(p.Id) || p.Data.size() > proto::kMaxPlayerData) throw EInvalidFrame();
        // This answers a CreatePlayer of this machine. The waiting thread is notified now but
        // cannot run before the lock is released, and by then the player is in players_.
        if (request != 0) {
            auto it = requests_.find(request);
            if (it == requests_.end() || it->second.Done) throw EInvalidFrame();
            it->second.Done = true;
            it->second.Result = DP_OK;
            it->second.Id = p.Id;
            p.Local = true;
            changed_.notify_all();
        } else if (type == proto::kPlayerCreated) {
            QueueSystemMessage(SystemMessage(DPSYS_CREATEPLAYERORGROUP, {DPPLAYERTYPE_PLAYER, p.Id}));
        }
        players_.emplace(p.Id, std::move(p));
        return;
    }
    case proto::kCreateFailed: {
        uint32_t request = r.U32();
        HRESULT result = r.U32();
        r.ExpectEnd();
        auto it = requests_.find(request);
        // An answer to an unknown or finished request closes the connection. CreatePlayer relies
        // on this when it has given up waiting.
        if (it == requests_.end() || it->second.Done) throw EInvalidFrame();
        it->second.Done = true;
        it->second.Result = IsFailure(result) ? result : DPERR_GENERIC;
        changed_.notify_all();
        return;
    }
    case proto::kPlayerDestroyed: {
        DPID id = r.U32();
        r.ExpectEnd();
        auto it = players_.find(id);
        if (it == players_.end() || it->second.Local) return;
        players_.erase(it);
        QueueSystemMessage(SystemMessage(DPSYS_DESTROYPLAYERORGROUP, {DPPLAYERTYPE_PLAYER, id}));
        return;
    }
    case proto::kDeliver: {
        DPID from = r.U32();
        DPID to = r.U32();
        std::vector<uint8_t> bytes = r.Rest();
        // The sender id of system messages is reserved, so a delivered message cannot pass for one
        // of the session's own events.
        if (bytes.size() > proto::kMaxMessage || from == DPID_SYSMSG) throw EInvalidFrame();
        auto it = players_.find(to);
        if (it == players_.end() || !it->second.Local) return;  // left meanwhile
        // The message alone is dropped here, while HostFrame closes the connection: this
        // connection belongs to the host, which merely relays what another machine sent.
        if (messageCheck_ && !messageCheck_(from, to, bytes.data(), bytes.size())) return;
        QueueMessage(from, to, std::move(bytes));
        return;
    }
    case proto::kDataChanged: {
        DPID id = r.U32();
        std::vector<uint8_t> data = r.Rest();
        if (CheckPlayerData(data.size()) != DP_OK) throw EInvalidFrame();
        auto it = players_.find(id);
        if (it == players_.end() || it->second.Local) return;
        it->second.Data = data;
        QueueSystemMessage(SystemMessage(DPSYS_SETPLAYERORGROUPDATA, {DPPLAYERTYPE_PLAYER, id}, &data));
        return;
    }
    case proto::kSessionDesc: {
        DPSESSIONDESC2 d = ReadDesc(r);
        r.ExpectEnd();
        if (!(d.guidApplication == desc_.guidApplication)) throw EInvalidFrame();
        d.dwSize = 80;
        // The description came without its password, so on a joined machine the stored Password is
        // empty.
        desc_ = d;
        QueueSystemMessage(SystemMessage(DPSYS_SETSESSIONDESC, {}));
        return;
    }
    case proto::kKeepAlive:
        r.ExpectEnd();
        // Exactly one answer per keep-alive; the host counts them and treats a surplus one as a
        // protocol error.
        QueueFrame(c, TFrame(proto::kKeepAlive).Done());
        return;
    default:
        throw EInvalidFrame();
    }
}

// ---- delivery --------------------------------------------------------------------------

void TSession::Route(DPID from, DPID to, const uint8_t* data, size_t size) {
    auto deliver = [&](const Player& p) {
        if (p.Local) {
            QueueMessage(from, p.Id, std::vector<uint8_t>(data, data + size));
        } else if (Connection* c = FindConnection(p.Owner)) {
            TFrame f(proto::kDeliver);
            f.w.U32(from);
            // The real target id is written even for a message to all, so each recipient sees its
            // own id and ClientFrame can look it up.
            f.w.U32(p.Id);
            f.w.Bytes(data, size);
            QueueFrame(*c, f.Done());
        }
    };
    if (to == DPID_ALLPLAYERS) {
        // The sender is skipped in a message to all, but a message addressed directly to oneself
        // is delivered.
        for (auto& [id, p] : players_)
            if (id != from) deliver(p);
    } else if (auto it = players_.find(to); it != players_.end()) {
        deliver(it->second);
    }
}

void TSession::QueueMessage(DPID from, DPID to, std::vector<uint8_t> bytes) {
    // The same sum is taken off again in TakeQueued and DestroyPlayer; all three must agree or
    // queueBytes_ drifts.
    const size_t cost = bytes.size() + kMessageOverhead;
    if (Connection* peer = framePeer_) {
        if (peer->Dead) return;  // an earlier message of its frame did not fit
        if (queueBytes_ + cost > kMaxQueuedBytes) {
            // Nobody takes the messages: the machine whose frame fills the
            // queue goes (on a joined machine that is the host).
            peer->Dead = true;
            Wake();
            if (state_ == State::Joined) {
                // SessionLost queues its event through this very method. With the peer still set,
                // the Dead test above would swallow that event.
                framePeer_ = nullptr;  // the loss itself is always reported
                SessionLost();
                framePeer_ = peer;
            }
            return;
        }
    } else if (from != DPID_SYSMSG && queueBytes_ + cost > kMaxQueuedBytes) {
        return;  // a local player's message to a local player nobody reads
    }
    // The session's own events (players lost, the session lost) are few and
    // always queued; they still count against the cap.
    queueBytes_ += cost;
    queue_.push_back(Message{from, to, std::move(bytes)});
    // Counts messages queued, not those waiting, so taking messages does not hide an arrival from
    // WaitForArrival.
    ++arrivals_;
    arrived_.notify_all();
}

// Each local player gets its own copy. With no local player nothing is queued, and the event shows
// just in the results of other calls.
void TSession::QueueSystemMessage(const std::vector<uint8_t>& bytes) {
    for (auto& [id, p] : players_)
        if (p.Local) QueueMessage(DPID_SYSMSG, id, bytes);
}

uint32_t TSession::CurrentPlayers() const { return static_cast<uint32_t>(players_.size()); }

// ---- operations --------------------------------------------------------------------------

HRESULT TSession::CreatePlayer(const std::string& shortName, const std::string& longName, DPID& id) {
    std::unique_lock lock(mutex_);
    if (closing_) return DPERR_NOCONNECTION;
    Player p;
    p.ShortName = Bounded(shortName);
    p.LongName = Bounded(longName);
    p.Local = true;
    // The host needs nobody's consent, so the player exists when this branch returns. The 0 in the
    // frame marks it as not an answer to a request.
    if (state_ == State::Hosting) {
        if (desc_.dwFlags & DPSESSION_NEWPLAYERSDISABLED) return DPERR_NONEWPLAYERS;
        if (CurrentPlayers() >= desc_.dwMaxPlayers) return DPERR_CANTADDPLAYER;
        p.Id = nextPlayerId_++;
        TFrame f(proto::kPlayerCreated);
        f.w.U32(0);
        f.w.U32(p.Id);
        f.w.Str(p.ShortName);
        f.w.Str(p.LongName);
        Broadcast(f.Done(), 0);
        id = p.Id;
        players_.emplace(p.Id, std::move(p));
        return DP_OK;
    }
    if (state_ == State::Lost) return DPERR_SESSIONLOST;
    Connection* host = HostConnection();
    if (!host) return DPERR_NOCONNECTION;
    // Must not be 0, because that value on the wire means the player belongs to another machine.
    const uint32_t request = nextRequest_++;
    requests_[request] = Request{};
    TFrame f(proto::kCreatePlayer);
    f.w.U32(request);
    f.w.Str(p.ShortName);
    f.w.Str(p.LongName);
    QueueFrame(*host, f.Done());
    // Waiting releases the lock, which lets the frame handling put in the answer. The request is
    // looked up anew each time, since Housekeeping may have cleared the map.
    bool done = changed_.wait_for(lock, std::chrono::milliseconds(kRequestMs), [&] {
        auto it = requests_.find(request);
        return it == requests_.end() || it->second.Done;
    });
    auto it = requests_.find(request);
    HRESULT result = DPERR_TIMEOUT;
    if (it != requests_.end()) {
        if (done && it->second.Done) {
            result = it->second.Result;
            id = it->second.Id;
        }
        // A late answer is then taken for a finished request and closes the
        // connection, so no player is left half made.
        if (result == DPERR_TIMEOUT) {
            if (Connection* c = HostConnection()) c->Dead = true;
            Wake();
        }
        requests_.erase(it);
    } else {
        result = DPERR_SESSIONLOST;
    }
    return result;
}

HRESULT TSession::DestroyPlayer(DPID id) {
    std::lock_guard lock(mutex_);
    auto it = players_.find(id);
    if (it == players_.end() || !it->second.Local) return DPERR_INVALIDPLAYER;
    players_.erase(it);
    // Messages nobody can take any more are removed, and their share of the queue's byte cap is
    // given back.
    for (auto m = queue_.begin(); m != queue_.end();) {
        if (m->To == id) {
            queueBytes_ -= m->Bytes.size() + kMessageOverhead;
            m = queue_.erase(m);
        } else {
            ++m;
        }
    }
    if (state_ == State::Hosting) {
        TFrame f(proto::kPlayerDestroyed);
        f.w.U32(id);
        Broadcast(f.Done(), 0);
    } else if (Connection* host = HostConnection()) {
        TFrame f(proto::kDestroyPlayer);
        f.w.U32(id);
        QueueFrame(*host, f.Done());
    }
    return DP_OK;
}

HRESULT TSession::EnumPlayers(std::vector<TPlayerView>& players) const {
    std::lock_guard lock(mutex_);
    players.clear();
    // A lost session still lists its players as last known; after Close the list is gone.
    if (state_ == State::Idle) return DPERR_NOCONNECTION;
    for (auto& [id, p] : players_) players.push_back(TPlayerView{id, p.ShortName, p.LongName, p.Local});
    return DP_OK;
}

HRESULT TSession::Send(DPID from, DPID to, uint32_t flags, const void* data, size_t size) {
    std::lock_guard lock(mutex_);
    if (state_ == State::Lost) return DPERR_SESSIONLOST;
    if (state_ == State::Idle || closing_) return DPERR_NOCONNECTION;
    if (size > proto::kMaxMessage) return DPERR_SENDTOOBIG;
    if (!data && size) return DPERR_INVALIDPARAMS;
    auto it = players_.find(from);
    if (it == players_.end() || !it->second.Local) return DPERR_INVALIDPLAYER;
    // Checked against this machine's copy of the list. The target may leave while the message is
    // on its way, in which case the host drops it.
    if (to != DPID_ALLPLAYERS && !players_.count(to)) return DPERR_INVALIDPLAYER;
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (state_ == State::Hosting) {
        Route(from, to, bytes, size);
        return DP_OK;
    }
    Connection* host = HostConnection();
    if (!host) return DPERR_SESSIONLOST;
    TFrame f(proto::kSend);
    f.w.U32(from);
    f.w.U32(to);
    f.w.U32(flags);
    f.w.Bytes(bytes, size);
    // Success means the frame was queued for the host, not that anyone received it.
    QueueFrame(*host, f.Done());
    return DP_OK;
}

HRESULT TSession::Receive(DPID& from, DPID& to, uint32_t flags, std::vector<uint8_t>& data,
                          const TReceiveFilter& take) {
    std::lock_guard lock(mutex_);
    if (HRESULT r = TakeQueued(from, to, flags, data, take, 0); r != DPERR_NOMESSAGES) return r;
    // Nothing for the caller yet: what has arrived is read here, on the
    // caller's thread, rather than waiting for the I/O thread to wake and
    // read it. Only the messages this adds are looked at again.
    const size_t seen = queue_.size();
    ReadArrivedLocked();
    return TakeQueued(from, to, flags, data, take, seen);
}

// from and to work both ways: with the matching flag set they select messages, and on success they
// receive the sender and target of the one found. When nothing matches they stay unchanged.
HRESULT TSession::TakeQueued(DPID& from, DPID& to, uint32_t flags, std::vector<uint8_t>& data,
                             const TReceiveFilter& take, size_t skip) {
    if (skip > queue_.size()) skip = queue_.size();
    for (auto m = queue_.begin() + static_cast<std::ptrdiff_t>(skip); m != queue_.end(); ++m) {
        if ((flags & DPRECEIVE_TOPLAYER) && m->To != to) continue;
        if ((flags & DPRECEIVE_FROMPLAYER) && m->From != from) continue;
        if (take && !take(m->From, m->Bytes)) continue;
        from = m->From;
        to = m->To;
        if (flags & DPRECEIVE_PEEK) {
            // Peeking copies, so the message keeps its place and its share of the byte cap.
            data = m->Bytes;
        } else {
            data = std::move(m->Bytes);
            // The size is read from data because the bytes have just been moved out of the
            // message.
            queueBytes_ -= data.size() + kMessageOverhead;
            queue_.erase(m);
        }
        return DP_OK;
    }
    return DPERR_NOMESSAGES;
}

void TSession::ReadArrivedLocked() {
    if (closing_ || (state_ != State::Hosting && state_ != State::Joined)) return;
    bool lost = false;
    // Frames handled here may drop connections but never remove them; the
    // list is walked by index since nothing is added either.
    for (size_t i = 0; i < connections_.size(); ++i) {
        Connection& c = *connections_[i];
        if (c.Dead || c.Closing) continue;
        HandleReadable(c);
        lost = lost || c.Dead;
    }
    // A connection found dead is closed and reported by the I/O thread.
    if (lost) Wake();
}

// Take this count before looking for messages and pass it to WaitForArrival. A message that comes
// between the two calls changes the count, and the wait then ends at once.
uint64_t TSession::Arrivals() const {
    std::lock_guard lock(mutex_);
    return arrivals_;
}

bool TSession::WaitForArrival(uint64_t seen, uint32_t timeoutMs) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return arrivals_ != seen || stop_; });
}

size_t TSession::QueuedMessages() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

HRESULT TSession::GetSessionDesc(DPSESSIONDESC2& desc) const {
    std::lock_guard lock(mutex_);
    if (state_ == State::Idle) return DPERR_NOCONNECTION;
    desc = desc_;
    // The stored field is not maintained; the number is taken from the player list at this moment.
    desc.dwCurrentPlayers = CurrentPlayers();
    return DP_OK;
}

HRESULT TSession::SetSessionDesc(const DPSESSIONDESC2& desc) {
    std::lock_guard lock(mutex_);
    if (state_ == State::Idle) return DPERR_NOCONNECTION;
    if (state_ != State::Hosting) return DPERR_ACCESSDENIED;
    if (desc.SessionName.size() > kMaxWireString || desc.Password.size() > kMaxWireString ||
        desc.SessionName.find('\0') != std::string::npos || desc.Password.find('\0') != std::string::npos)
        return DPERR_INVALIDPARAMS;
    // Noted before the flags are replaced, so that switching keep-alive on can be told from
    // leaving it on. Otherwise a peer quiet for longer than the bound would be dropped as soon as
    // watching starts.
    const bool watched = (desc_.dwFlags & DPSESSION_KEEPALIVE) != 0;
    desc_.dwFlags = desc.dwFlags & ~DPSESSION_PASSWORDREQUIRED;
    // Silence counts from the moment keep-alive is asked for.
    if (!watched && (desc_.dwFlags & DPSESSION_KEEPALIVE))
        for (auto& c : connections_) c->HeardAt = NowMs();
    // The same rule as in Host. A limit below the present number of players removes nobody; it
    // just refuses new ones.
    desc_.dwMaxPlayers = desc.dwMaxPlayers == 0 || desc.dwMaxPlayers > kMaxPlayers ? kMaxPlayers : desc.dwMaxPlayers;
    desc_.SessionName = desc.SessionName;
    desc_.Password = desc.Password;
    desc_.dwUser1 = desc.dwUser1;
    desc_.dwUser2 = desc.dwUser2;
    desc_.dwUser3 = desc.dwUser3;
    desc_.dwUser4 = desc.dwUser4;
    // The instance and application ids were left as they are: ClientFrame closes the connection on
    // a description for another application.
    TFrame f(proto::kSessionDesc);
    WriteDesc(f.w, desc_, CurrentPlayers());
    Broadcast(f.Done(), 0);
    return DP_OK;
}

HRESULT TSession::GetPlayerData(DPID id, uint32_t flags, std::vector<uint8_t>& data) const {
    std::lock_guard lock(mutex_);
    auto it = players_.find(id);
    if (it == players_.end()) return DPERR_INVALIDPLAYER;
    data = (flags & DPGET_LOCAL) ? it->second.LocalData : it->second.Data;
    return DP_OK;
}

// With DPSET_LOCAL the data stays on this machine and may be attached to remote players too.
// Shared data can be set for a local player only, and its size must pass CheckPlayerData.
HRESULT TSession::SetPlayerData(DPID id, const void* data, size_t size, uint32_t flags) {
    std::lock_guard lock(mutex_);
    if (!data && size) return DPERR_INVALIDPARAMS;
    auto it = players_.find(id);
    if (it == players_.end()) return DPERR_INVALIDPLAYER;
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (flags & DPSET_LOCAL) {
        if (size > proto::kMaxPlayerData) return DPERR_INVALIDPARAMS;
        it->second.LocalData.assign(bytes, bytes + size);
        return DP_OK;
    }
    if (!it->second.Local) return DPERR_ACCESSDENIED;
    if (HRESULT r = CheckPlayerData(size); r != DP_OK) return r;
    if (state_ == State::Lost) return DPERR_SESSIONLOST;
    it->second.Data.assign(bytes, bytes + size);
    // The host announces the change itself, while a joined machine asks the host to store it and
    // pass it on to the others.
    TFrame f(state_ == State::Hosting ? proto::kDataChanged : proto::kSetData);
    f.w.U32(id);
    f.w.Bytes(bytes, size);
    if (state_ == State::Hosting)
        Broadcast(f.Done(), 0);
    else if (Connection* host = HostConnection())
        QueueFrame(*host, f.Done());
    return DP_OK;
}

}  // namespace net
