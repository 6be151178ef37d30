// Another machine of a network game in the lobby tests: its own network
// framework on the loopback address that hosts or joins, creates players and
// writes their choice records (or any 8 bytes), sends a game message and
// leaves. Its header does not mix with the display's, so the tests reach the
// transport through here.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Strings.h"

namespace lobbytest {

class TLobbyPeer {
public:
    TLobbyPeer();
    ~TLobbyPeer();
    TLobbyPeer(const TLobbyPeer&) = delete;
    TLobbyPeer& operator=(const TLobbyPeer&) = delete;

    // Hosts a session named name at the address (by default on 127.0.0.1
    // at a free port); the discovery port.
    uint16_t Host(const AnsiString& name, uint32_t version, uint32_t scenario, uint32_t sides,
                  uint32_t maxPlayers = 8, uint32_t flags = 0x2044, const AnsiString& address = "127.0.0.1:0");
    // Finds the session at the port (within the tests' patience) and joins it.
    void Join(uint16_t port);
    // A new player of this machine; its ID.
    uint32_t AddPlayer(const AnsiString& name);
    void SetChoice(uint32_t player, int32_t side, bool ready);
    void SetData(uint32_t player, const std::vector<uint8_t>& data);
    // A message from the player to every other player.
    void SendGameMessage(uint32_t player);
    void AddSessionFlags(uint32_t flags);
    // Reads what reached its players (so that the session's queues stay short).
    void Drain();
    void Leave();
    // The players of the session as this machine has them.
    int32_t PlayerCount();
    // The session description's flags as this machine has them.
    uint32_t SessionFlags();

private:
    struct TState;
    std::unique_ptr<TState> state_;
};

// The network framework the menu made, if any: its discovery port when hosting.
uint16_t MenuDiscoveryPort();

// A UDP port that no socket of this machine holds just now, for hosts that
// share one discovery port (":PORT": every address, as the game's hosts).
uint16_t FreeUdpPort();

}  // namespace lobbytest
