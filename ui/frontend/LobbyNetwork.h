// The lobby's view of the game's network framework (DPFrame::NetworkFramework):
// plain records and calls, so that the menu's pages, which draw, need not
// include the framework's header (it does not mix with the display's).
// Every call does nothing (or returns nothing) without a framework; the
// framework's failures pass as its EDirectPlayError (an Exception).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Strings.h"
#include "platform/net/DirectPlay.h"

namespace Main::LobbyNet {

// The transport's flags and system message types (its header is plain).
using namespace net::dp;
inline constexpr uint32_t kHostedSessionFlags =
    DPSESSION_DIRECTPLAYPROTOCOL | DPSESSION_KEEPALIVE | DPSESSION_MIGRATEHOST;

struct TSession {
    uint32_t Flags = 0;
    uint32_t MaxPlayers = 0;
    uint32_t CurrentPlayers = 0;
    AnsiString Name;
    uint32_t User[4] = {};
};

// One player of the framework's list with its shared data (as received:
// any size).
struct TPlayer {
    uint32_t ID = 0;
    AnsiString Name;
    std::vector<uint8_t> Data;
};

bool Exists();
// A new framework as the game's, initialised for TCP/IP at the address
// (connection 0) or for IPX (1). False, with no framework left, when the
// connection cannot be initialised; any other failure also leaves no
// framework and passes on.
bool Create(int32_t connection, const AnsiString& address);
// Closes the session (errors ignored) and deletes the framework.
void Delete();

// On any thread: gathers the sessions (one second); another thread may end
// it early with CancelEnumeration.
void EnumerateSessions();
void CancelEnumeration();
// The framework's session list (main thread, no enumeration running).
std::vector<TSession> Sessions();
// The first listed session of that name, -1 when none.
int32_t FindSession(const AnsiString& name);

void JoinSession(int32_t index);
void CreateSession(const AnsiString& name, uint32_t user2, uint32_t user3);
void CloseSession();
bool IsHost();
// The hosted session's discovery port (0 when not hosting).
uint16_t DiscoveryPort();
// Adds flags to the session's description.
void AddSessionFlags(uint32_t flags);

uint32_t CreatePlayer(const AnsiString& name);
void DestroyPlayer(uint32_t id);
void ClearPlayers();
// The players, renewed from the session, with their shared data.
std::vector<TPlayer> Players();
// The lobby's choice as the player's data, guaranteed, to every machine.
void SendChoice(uint32_t id, int32_t side, bool ready);
// From now until the session closes, the players' messages are only those
// of a game whose sides are played by these network players (what else a
// machine sends closes it on the host, and is dropped on a joined machine).
void CheckGameMessages(const std::vector<uint32_t>& sidePlayers);
// The next message to the player: false when none waits. from is 0 for a
// system message.
bool Receive(uint32_t to, uint32_t& from, std::vector<uint8_t>& data);

}  // namespace Main::LobbyNet
