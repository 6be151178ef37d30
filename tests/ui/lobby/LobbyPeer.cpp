/*
 * Drives one network framework per object as a separate machine in a session, and adds two helpers
 * about ports. Host or Join must come first, since they open the connection on which the other
 * calls act. AddPlayer then yields the IDs that the choice, data and message calls take, and
 * records them so that Drain can empty each player's queue. Leave closes the framework and forgets
 * those IDs.
 */
#include "tests/ui/lobby/LobbyPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "engine/DPFrame/DPFrame.h"

namespace lobbytest {

struct TLobbyPeer::TState {
    DPFrame::TDPFramework framework;
    std::vector<uint32_t> players;
};

TLobbyPeer::TLobbyPeer() : state_(std::make_unique<TState>()) {}

// Defined here because the unique_ptr can delete TState only where that type is complete.
TLobbyPeer::~TLobbyPeer() { Leave(); }

uint16_t TLobbyPeer::Host(const AnsiString& name, uint32_t version, uint32_t scenario, uint32_t sides,
                          uint32_t maxPlayers, uint32_t flags, const AnsiString& address) {
    DPFrame::TDPFramework& fw = state_->framework;
    fw.InitializeConnection(fw.CreateTCPIPAddress(address));
    fw.CreateSession(name, flags, maxPlayers, version, scenario, sides, 0);
    // Read last: with port 0 in the address, the number is not known before hosting.
    return fw.DiscoveryPort();
}

void TLobbyPeer::Join(uint16_t port) {
    DPFrame::TDPFramework& fw = state_->framework;
    fw.InitializeConnection(fw.CreateTCPIPAddress(Format("127.0.0.1:%u", unsigned{port})));
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    do {
        fw.EnumSessions(300);
    } while (fw.Sessions.Count() == 0 && std::chrono::steady_clock::now() < end);
    // The search can end by timeout with an empty list, so index 0 must not be joined unchecked.
    if (fw.Sessions.Count() == 0) throw DPFrame::EDirectPlayError(DPFrame::DPERR_NOSESSIONS);
    fw.JoinSession(0);
}

uint32_t TLobbyPeer::AddPlayer(const AnsiString& name) {
    uint32_t id = 0;
    state_->framework.CreatePlayer(name, id);
    state_->players.push_back(id);
    return id;
}

void TLobbyPeer::SetChoice(uint32_t player, int32_t side, bool ready) {
    // The record holds the side in four bytes, lowest first, then the ready flag: side 2 and ready
    // gives 2,0,0,0,1,0,0,0, and side -1 gives four 0xFF bytes.
    const uint32_t word = static_cast<uint32_t>(side);
    SetData(player, {uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16), uint8_t(word >> 24),
                     uint8_t(ready ? 1 : 0), 0, 0, 0});
}

void TLobbyPeer::SetData(uint32_t player, const std::vector<uint8_t>& data) {
    state_->framework.SetPlayerData(player, data.data(), uint32_t(data.size()), DPFrame::DPSET_GUARANTEED);
}

void TLobbyPeer::SendGameMessage(uint32_t player) {
    const uint8_t message[8] = {8, 0, 0, 0, 1, 0, 0, 0};
    state_->framework.Send(player, DPFrame::DPID_ALLPLAYERS, DPFrame::DPSEND_GUARANTEED, message, sizeof message);
}

void TLobbyPeer::AddSessionFlags(uint32_t flags) {
    DPFrame::DPSESSIONDESC2 desc;
    // Reads the whole description first so that its other fields survive; flags are only added, as
    // 0x2044 with 0x21 becomes 0x2065.
    state_->framework.GetSessionDesc(desc);
    desc.dwFlags |= flags;
    state_->framework.SetSessionDesc(desc);
}

void TLobbyPeer::Drain() {
    for (uint32_t player : state_->players) {
        uint32_t from = 0;
        std::vector<uint8_t> data;
        while (state_->framework.Receive(from, player, DPFrame::DPRECEIVE_TOPLAYER, data)) {
        }
    }
}

void TLobbyPeer::Leave() {
    if (!state_) return;
    // The destructor also comes through here, and an exception escaping it would end the program.
    try {
        state_->framework.Close();
    } catch (const std::exception&) {
    }
    state_->players.clear();
}

int32_t TLobbyPeer::PlayerCount() {
    state_->framework.EnumPlayers(DPFrame::DPENUMPLAYERS_ALL);
    return state_->framework.Players.Count();
}

uint32_t TLobbyPeer::SessionFlags() {
    DPFrame::DPSESSIONDESC2 desc;
    state_->framework.GetSessionDesc(desc);
    return desc.dwFlags;
}

uint16_t MenuDiscoveryPort() { return DPFrame::NetworkFramework ? DPFrame::NetworkFramework->DiscoveryPort() : 0; }

uint16_t FreeUdpPort() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The zeroed port lets the system choose one, which getsockname reads back. Closing the socket
    // releases it, so another socket could take it before the caller does; 0 means failure.
    socklen_t length = sizeof address;
    uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

}  // namespace lobbytest
