// The game session service over POSIX sockets: a host opens a session and
// answers discovery queries; other machines find it and join over TCP, in a
// star around the host. Players have 32-bit IDs, names and data; messages
// between players are guaranteed and in order; the events of the session
// reach every local player as system messages (sender DPID_SYSMSG).
//
// One I/O thread per session object; every operation is thread-safe, and
// Send never waits for the network. Send writes to the socket on the
// caller's thread when nothing is waiting before it, and Receive reads what
// has arrived on the caller's thread when nothing is queued for it, so a
// message passes no other thread on its way; the I/O thread reads whatever
// nobody asks for, accepts, answers discovery and closes connections. Calls
// return DirectPlay-style results.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/DirectPlay.h"

namespace net {

class TWireReader;
using dp::DPID;
using dp::HRESULT;

// A session found by an enumeration: its description (no password) and where
// its host listens.
struct TFoundSession {
    dp::DPSESSIONDESC2 Desc;
    uint32_t HostAddress = 0;  // IPv4, host byte order
    uint16_t GamePort = 0;
};

struct TPlayerView {
    DPID Id = 0;
    std::string ShortName;
    std::string LongName;
    bool Local = false;
};

// The port discovery uses when none is given.
inline constexpr uint16_t kDefaultDiscoveryPort = 47810;

class TSession {
public:
    // Keep-alive, in a session whose flags ask for it (DPSESSION_KEEPALIVE):
    // the host sends each machine a keep-alive every interval and the
    // machine's session answers each one on whichever thread reads it (the
    // I/O thread when nobody asks), so a player may think for as long as he
    // likes. A peer heard nothing from for the silence bound is lost: on the
    // host its players are destroyed, on a machine the session is lost.
    struct TKeepAlive {
        uint32_t IntervalMs = 5000;
        uint32_t SilenceMs = 30000;
    };
    // The timing of the sessions hosted or joined from now on, in this
    // process; the game keeps the defaults, tests shorten them.
    static void SetKeepAlive(const TKeepAlive& timing);
    static TKeepAlive KeepAlive();

    TSession();
    ~TSession();
    TSession(const TSession&) = delete;
    TSession& operator=(const TSession&) = delete;

    // Looks for sessions of the application: queries go to host (a dotted
    // address or name; empty: the local network's broadcast address) at the
    // port, answers are gathered for timeoutMs (0: 1000 ms) or until cancel
    // becomes true. Sessions that answer twice are listed once.
    static HRESULT Enumerate(const std::string& host, uint16_t port, const dp::GUID& application,
                             uint32_t timeoutMs, const std::atomic<bool>* cancel,
                             std::vector<TFoundSession>& found);

    // Opens a new session as its host. bindHost: the local address to serve
    // on (empty: every interface); discoveryPort 0 picks a free port (see
    // DiscoveryPort). The description's instance GUID is made here.
    HRESULT Host(const dp::DPSESSIONDESC2& desc, const std::string& bindHost, uint16_t discoveryPort);
    // Joins a found session; the host checks the password and refuses a
    // session that is full or closed to new players.
    HRESULT Join(const TFoundSession& session, const std::string& password);
    // Leaves or ends the session (pending output is flushed for up to a
    // second). Every player and queued message is dropped. DP_OK without one.
    HRESULT Close();

    bool IsHost() const;
    bool IsOpen() const;  // hosting or joined, and not lost
    uint16_t DiscoveryPort() const;
    uint16_t GamePort() const;

    // Player data of another size than this is refused (0: any size up to
    // the layer's limit). Also checked by the host for every machine.
    void SetPlayerDataSize(uint32_t size);
    // What the application's messages must be, from the sender's ID, the
    // receiver as the sender named it and the bytes (none: anything within
    // the layer's limits). On the host a machine whose message it refuses
    // is closed before the message goes anywhere, as for a malformed frame
    // (the host's own players' messages are not asked about); a joined
    // machine drops a refused message as it arrives, once for each local
    // player it is for (to is that player). It runs under the session's
    // lock on whichever thread reads, must not call back, and may keep its
    // own state: it sees one sender's messages to one receiver in the order
    // they were sent. Closing the session drops it.
    using TMessageCheck = std::function<bool(DPID from, DPID to, const uint8_t* data, size_t size)>;
    void SetMessageCheck(TMessageCheck check);

    HRESULT CreatePlayer(const std::string& shortName, const std::string& longName, DPID& id);
    HRESULT DestroyPlayer(DPID id);
    HRESULT EnumPlayers(std::vector<TPlayerView>& players) const;

    // to DPID_ALLPLAYERS: every player but the sender.
    HRESULT Send(DPID from, DPID to, uint32_t flags, const void* data, size_t size);
    // from and to are filters (DPRECEIVE_FROMPLAYER, DPRECEIVE_TOPLAYER) and
    // receive the message's sender and receiver. DPERR_NOMESSAGES when none.
    // With take, the first message it takes; those it leaves stay queued in
    // their order. It runs under the session's lock and must not call back.
    using TReceiveFilter = std::function<bool(DPID from, const std::vector<uint8_t>& bytes)>;
    HRESULT Receive(DPID& from, DPID& to, uint32_t flags, std::vector<uint8_t>& data,
                    const TReceiveFilter& take = nullptr);
    size_t QueuedMessages() const;
    // A count of the messages queued so far (taken or not), and a wait until
    // it moves past seen or timeoutMs pass; true when it moved. A waiting
    // thread wakes as the I/O thread queues a message for any local player.
    uint64_t Arrivals() const;
    bool WaitForArrival(uint64_t seen, uint32_t timeoutMs);

    HRESULT GetSessionDesc(dp::DPSESSIONDESC2& desc) const;
    HRESULT SetSessionDesc(const dp::DPSESSIONDESC2& desc);
    HRESULT GetPlayerData(DPID id, uint32_t flags, std::vector<uint8_t>& data) const;
    HRESULT SetPlayerData(DPID id, const void* data, size_t size, uint32_t flags);

private:
    struct Connection;
    struct Player;
    struct Message {
        DPID From;
        DPID To;
        std::vector<uint8_t> Bytes;
    };
    struct Request {
        bool Done = false;
        HRESULT Result = dp::DP_OK;
        DPID Id = 0;
    };
    enum class State { Idle, Hosting, Joined, Lost };

    void Run();
    void Wake();
    void HandleDiscovery();
    void HandleAccept();
    bool MakeRoomForNewcomer(uint32_t address);
    Connection* OldestStranger(uint32_t address);
    size_t PlayersOf(const Connection& c) const;
    void WatchPeer(Connection& c, uint64_t now);
    void HandleReadable(Connection& c);
    void HandleWritable(Connection& c);
    void DispatchFrame(Connection& c, const uint8_t* data, size_t size);
    void HostFrame(Connection& c, uint8_t type, TWireReader& r);
    void ClientFrame(Connection& c, uint8_t type, TWireReader& r);
    void Housekeeping();
    void ReadArrivedLocked();
    HRESULT TakeQueued(DPID& from, DPID& to, uint32_t flags, std::vector<uint8_t>& data,
                       const TReceiveFilter& take, size_t skip);
    void DropConnection(Connection& c);
    void QueueFrame(Connection& c, const std::vector<uint8_t>& frame);
    void Broadcast(const std::vector<uint8_t>& frame, uint32_t exceptConnection);
    void Route(DPID from, DPID to, const uint8_t* data, size_t size);
    void QueueMessage(DPID from, DPID to, std::vector<uint8_t> bytes);
    void QueueSystemMessage(const std::vector<uint8_t>& bytes);
    void SessionLost();
    void FailOpenRequests();
    void ResetLocked();
    Connection* HostConnection();
    Connection* FindConnection(uint32_t id);
    uint32_t CurrentPlayers() const;
    std::vector<uint8_t> WireDescFrame(uint8_t type) const;
    HRESULT CheckPlayerData(size_t size) const;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::condition_variable arrived_;  // a message was queued
    uint64_t arrivals_ = 0;
    std::thread io_;
    int wakeFd_ = -1;
    bool stop_ = false;

    State state_ = State::Idle;
    dp::DPSESSIONDESC2 desc_;
    int listenFd_ = -1;
    int udpFd_ = -1;
    uint16_t discoveryPort_ = 0;
    uint16_t gamePort_ = 0;
    std::vector<std::unique_ptr<Connection>> connections_;
    uint32_t nextConnectionId_ = 1;
    std::map<DPID, Player> players_;
    DPID nextPlayerId_ = 1;
    std::deque<Message> queue_;
    size_t queueBytes_ = 0;     // every queued message, its bytes and overhead
    Connection* framePeer_ = nullptr;  // the connection whose frame is being handled
    std::map<uint32_t, Request> requests_;
    uint32_t nextRequest_ = 1;
    uint32_t playerDataSize_ = 0;
    TMessageCheck messageCheck_;
    TKeepAlive keepAlive_;  // taken as the session opens
    bool closing_ = false;  // Close waits for the I/O thread to flush and close
    uint64_t closeDeadline_ = 0;
};

}  // namespace net
