// Module DPFrame: the network transport of the game and the deterministic
// random generator.
//
// TDPFramework is the game's one network object while a network game is set
// up or played: it lists the usable connections, builds addresses, finds,
// creates and joins sessions of this game, creates and lists players, reads
// and writes the session description and player data, and sends and
// receives messages. It interprets nothing; the lobby decides what goes into
// sessions and player data, and the players of the game send their 68-byte
// command messages through it. Every failure raises EDirectPlayError with
// the result's name.
//
// Connections: TCP/IP only. An address carries a host string: "" looks for
// games by broadcast on the local network, "a.b.c.d" or a host name asks that
// machine; ":port" after it sets the discovery port (default 47810; on the
// hosting machine ":0" picks a free one, see DiscoveryPort). When hosting,
// the host part names the local address to serve on. IPX does not exist on
// this system: it is never listed, and its address fails to initialise.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/Data/Containers.h"
#include "engine/DPFrame/Random.h"
#include "platform/Exceptions.h"
#include "platform/Strings.h"
#include "platform/System.h"
#include "platform/net/DirectPlay.h"

namespace net {
class TSession;
}

namespace DPFrame {

// The result codes, flags, system message types and the session description.
using namespace net::dp;

// The message of a result: "DP_OK", the result's symbolic name, or
// "0x%08X" of the value for a code outside the table.
AnsiString DirectPlayErrorName(HRESULT result);

class EDirectPlayError : public Exception {
public:
    explicit EDirectPlayError(HRESULT result) : Exception(DirectPlayErrorName(result)), Result(result) {}
    HRESULT Result;
};

// Nothing for DP_OK; raises EDirectPlayError otherwise.
void RaiseDirectPlayError(HRESULT result);

// Copies a description with its strings; FreeSessionDesc empties the strings.
void CopySessionDesc(DPSESSIONDESC2& target, const DPSESSIONDESC2& source);
void FreeSessionDesc(DPSESSIONDESC2& desc);

// A connection's or player's name: the sizes and flags as given, own copies
// of the short and long name (empty when absent).
struct TDPName {
    uint32_t Size = 0;
    uint32_t Flags = 0;
    AnsiString ShortName;
    AnsiString LongName;
};

// One usable connection (service provider).
struct TConnectionInfo {
    GUID ServiceProvider;
    std::vector<uint8_t> Connection;  // the connection's address data
    int32_t ConnectionSize = 0;
    TDPName Name;
    uint32_t Flags = 0;
};

// One player of the last enumeration.
struct TPlayerInfo {
    uint32_t ID = 0;
    uint32_t Type = DPPLAYERTYPE_PLAYER;
    TDPName Name;
    uint32_t Flags = 0;  // DPENUMPLAYERS_LOCAL or DPENUMPLAYERS_REMOTE
};

// An address built by CreateTCPIPAddress or CreateIPXAddress.
using TAddress = std::vector<uint8_t>;

// Our service providers.
extern const GUID TCPIPServiceProvider;
extern const GUID IPXServiceProvider;

class TDPFramework {
public:
    // The size of every player's data in this game (the lobby's choice
    // record: 32-bit side, ready byte, three reserved bytes). Data of another
    // size is refused, here and from every peer.
    static constexpr uint32_t PlayerDataSize = 8;

    TDPFramework();
    virtual ~TDPFramework();
    TDPFramework(const TDPFramework&) = delete;
    TDPFramework& operator=(const TDPFramework&) = delete;

    // An address of one of the connections, or built below. An empty address
    // raises DPERR_INVALIDPARAMS, an IPX address DPERR_UNAVAILABLE.
    void InitializeConnection(const TAddress& address);
    TAddress CreateIPXAddress();
    TAddress CreateTCPIPAddress(const AnsiString& host);

    // Replaces the session list with the sessions of this game that answer
    // within timeoutMs (0: one second). CancelEnumSessions, from any thread,
    // ends a running enumeration early.
    void EnumSessions(uint32_t timeoutMs);
    void CancelEnumSessions();
    // The first listed session whose name equals the description's (exact); -1 when none.
    int32_t FindSession(const DPSESSIONDESC2& desc) const;

    void CreateSession(const AnsiString& name, uint32_t flags, uint32_t maxPlayers, uint32_t user1, uint32_t user2,
                       uint32_t user3, uint32_t user4);
    // index into the session list; the password is checked by the host.
    void JoinSession(int32_t index, const AnsiString& password = AnsiString());
    void Close();
    // The discovery port of the hosted session (0 when not hosting).
    uint16_t DiscoveryPort() const;

    void EnumPlayers(uint32_t flags);
    void ClearPlayers();
    void CreatePlayer(const AnsiString& name, uint32_t& id);
    HRESULT DestroyPlayer(uint32_t id);

    // Never waits for the network.
    void Send(uint32_t from, uint32_t to, uint32_t flags, const void* data, uint32_t size);
    // false when no message waits (data untouched). Otherwise the message,
    // from its sender (DPID_SYSMSG for a system message, whose first 32-bit
    // word is its type). from is a filter with DPRECEIVE_FROMPLAYER. With
    // take, the first message it takes (by sender and bytes); the others
    // stay queued in their order. take must not call the framework.
    using TReceiveFilter = std::function<bool(uint32_t from, const std::vector<uint8_t>& bytes)>;
    bool Receive(uint32_t& from, uint32_t to, uint32_t flags, std::vector<uint8_t>& data,
                 const TReceiveFilter& take = nullptr);
    // A count of the messages that have arrived for this machine's players
    // (taken or not); WaitForArrival returns once it is past seen (true) or
    // after timeoutMs (false), so a reader waits for the next message
    // instead of polling.
    uint64_t Arrivals() const;
    bool WaitForArrival(uint64_t seen, uint32_t timeoutMs);
    // What the players' messages must be (from the sender, the receiver it
    // named, the bytes); none: anything. The host closes a machine that sends
    // a message it refuses, a joined machine drops the message as it
    // arrives. It runs under the session's lock on the thread that reads and
    // must not call the framework; closing the session drops it.
    using TMessageCheck = std::function<bool(uint32_t from, uint32_t to, const uint8_t* data, size_t size)>;
    void SetMessageCheck(TMessageCheck check);

    void GetSessionDesc(DPSESSIONDESC2& desc);
    void SetSessionDesc(const DPSESSIONDESC2& desc);
    // flags DPGET_REMOTE (0): the shared data; size 0 when the player has none.
    void GetPlayerData(uint32_t id, std::vector<uint8_t>& data, uint32_t flags);
    void SetPlayerData(uint32_t id, const void* data, uint32_t size, uint32_t flags);

    // Read by the lobby on the main thread only, never while an enumeration runs.
    Data::TDynamicArray<TConnectionInfo*> Connections;  // owned
    int32_t ConnectionIndex = -1;
    bool Host = false;
    GUID ApplicationGuid;
    Data::TDynamicArray<DPSESSIONDESC2*> Sessions;  // owned
    Data::TDynamicArray<TPlayerInfo*> Players;      // owned

private:
    void ClearSessions();
    void EnumerateConnections();

    mutable TCriticalSection lock_;
    std::unique_ptr<net::TSession> session_;
    bool initialized_ = false;
    AnsiString host_;  // host part of the initialised address
    uint16_t port_ = 0;
    std::vector<std::pair<uint32_t, uint16_t>> listedHosts_;  // address and game port per listed session
    std::atomic<bool> cancelEnum_{false};
};

// The game's network framework while a network game is set up or played,
// else null. Its creator sets and clears it.
extern TDPFramework* NetworkFramework;

}  // namespace DPFrame
