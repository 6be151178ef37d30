// Two machines of a network game on the loopback address for the shut-down
// tests: this one hosts through a framework the game may free (installed as
// the network framework), the other has joined. The framework's header does
// not mix with the display's, so the game's tests reach it through here.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "world/Commands.h"

namespace shutdowntest {

class TLoopbackGame {
public:
    TLoopbackGame();
    // Frees the host's framework unless the game did.
    ~TLoopbackGame();

    uint32_t HostPlayer() const;
    uint32_t RemotePlayer() const;
    // A further player of the other machine (a third machine's, as the
    // host sees it).
    uint32_t AddRemotePlayer();
    // A command message from the other machine to every player, from its
    // first player or the one given.
    void SendFromRemote(int32_t sequence, const GameData::TPlayerCommand& command, uint32_t from = 0);
    // Any bytes from the other machine to every player.
    void SendBytesFromRemote(const std::vector<uint8_t>& bytes);
    // The host's framework is still the installed one.
    bool HostInstalled() const;
    // The command messages from the host that the other machine receives,
    // in order with their sequence numbers, once that many came (fewer
    // when the patience runs out).
    std::vector<std::pair<int32_t, GameData::TPlayerCommand>> ReceiveOnRemote(size_t count);
    // A message (a system message too) waits for the host's player.
    bool HostHasMessage() const;
    // Reads away every message for the host's player up to a last one sent
    // now from the other machine's player given (false when it does not
    // come in time): what one run left unread does not reach the next.
    bool DrainHost(uint32_t from);
    // The other machine's player leaves the session.
    void RemoteLeaves();

private:
    struct TImpl;
    std::unique_ptr<TImpl> impl_;
};

}  // namespace shutdowntest
