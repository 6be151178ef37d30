/*
 * Runs both ends of a network game inside one process, with a framework for the host and another
 * for the remote side. The constructor joins them and then installs the host's as the global one,
 * which from then on may be freed by the game. Commands are encoded and sent from the remote side,
 * and what comes back is put through the game's own relay check. Calls that read from the host
 * need its framework to be alive still.
 */
#include "tests/ui/game/ShutdownNet.h"

#include "tests/engine/DPFrame/Network/NetTestUtil.h"

namespace shutdowntest {

struct TLoopbackGame::TImpl {
    // A plain pointer, since the game may delete it; afterwards it serves only for comparison with
    // the installed framework.
    DPFrame::TDPFramework* host = new DPFrame::TDPFramework;
    DPFrame::TDPFramework remote;
    uint32_t hostId = 0, remoteId = 0;
};

TLoopbackGame::TLoopbackGame() : impl_(std::make_unique<TImpl>()) {
    TImpl& m = *impl_;
    const uint16_t port = nettest::HostLoopback(*m.host);
    m.host->CreatePlayer("host", m.hostId);
    nettest::JoinLoopback(m.remote, port);
    m.remote.CreatePlayer("remote", m.remoteId);
    // The host has heard of the other machine's player before the game starts.
    nettest::Drain(*m.host, m.hostId, nettest::kPatienceMs, [](auto& got) {
        return nettest::CountSystem(got, DPFrame::DPSYS_CREATEPLAYERORGROUP) >= 1;
    });
    // Installed last, when both players exist and the waiting above is over.
    DPFrame::NetworkFramework = m.host;
}

TLoopbackGame::~TLoopbackGame() {
    // If the game has replaced or cleared the global pointer, it owned and freed the host, and
    // deleting it here would free it twice.
    if (DPFrame::NetworkFramework == impl_->host) {
        DPFrame::NetworkFramework = nullptr;
        delete impl_->host;
    }
}

uint32_t TLoopbackGame::HostPlayer() const { return impl_->hostId; }
uint32_t TLoopbackGame::RemotePlayer() const { return impl_->remoteId; }
bool TLoopbackGame::HostInstalled() const { return DPFrame::NetworkFramework == impl_->host; }

uint32_t TLoopbackGame::AddRemotePlayer() {
    uint32_t id = 0;
    impl_->remote.CreatePlayer("another", id);
    return id;
}

void TLoopbackGame::SendFromRemote(int32_t sequence, const GameData::TPlayerCommand& command, uint32_t from) {
    GameData::TPlayerCommandMessage message;
    message.Sequence = sequence;
    message.Command = command;
    uint8_t bytes[GameData::TPlayerCommandMessage::kByteSize];
    message.Encode(bytes);
    // A sender of 0 stands for the remote side's first player.
    impl_->remote.Send(from != 0 ? from : impl_->remoteId, DPFrame::DPID_ALLPLAYERS, DPFrame::DPSEND_GUARANTEED, bytes,
                       sizeof bytes);
}

void TLoopbackGame::SendBytesFromRemote(const std::vector<uint8_t>& bytes) {
    impl_->remote.Send(impl_->remoteId, DPFrame::DPID_ALLPLAYERS, DPFrame::DPSEND_GUARANTEED, bytes.data(),
                       uint32_t(bytes.size()));
}

}  // namespace shutdowntest

namespace shutdowntest {

std::vector<std::pair<int32_t, GameData::TPlayerCommand>> TLoopbackGame::ReceiveOnRemote(size_t count) {
    TImpl& m = *impl_;
    std::vector<std::pair<int32_t, GameData::TPlayerCommand>> commands;
    nettest::Drain(m.remote, m.remoteId, nettest::kPatienceMs, [&](const std::vector<nettest::TReceived>& got) {
        // The predicate runs again as messages arrive and gets the list so far, so the result is
        // rebuilt each time; otherwise earlier commands would be added twice.
        commands.clear();
        for (const nettest::TReceived& r : got) {
            if (r.From != m.hostId) continue;
            GameData::TRelayContext context;
            // Names the host as the side's rightful sender, against which the check compares the
            // message's origin.
            context.SideSender = m.hostId;
            const GameData::TRelayDecision decision =
                GameData::CheckRelayedMessage(r.Bytes.data(), r.Bytes.size(), r.From, context);
            if (decision.Verdict == GameData::TRelayVerdict::Accept)
                commands.emplace_back(decision.Sequence, decision.Command);
        }
        return commands.size() >= count;
    });
    return commands;
}

bool TLoopbackGame::HostHasMessage() const {
    uint32_t from = 0;
    std::vector<uint8_t> bytes;
    // Peeking leaves the message in the queue, so asking does not change what the game receives
    // next.
    return impl_->host->Receive(from, impl_->hostId, DPFrame::DPRECEIVE_TOPLAYER | DPFrame::DPRECEIVE_PEEK, bytes);
}

bool TLoopbackGame::DrainHost(uint32_t from) {
    TImpl& m = *impl_;
    // The marker must match in both sender and bytes, so another player's message does not end the
    // draining early.
    const std::vector<uint8_t> last = {'l', 'a', 's', 't'};
    m.remote.Send(from, m.hostId, DPFrame::DPSEND_GUARANTEED, last.data(), uint32_t(last.size()));
    bool seen = false;
    nettest::Drain(*m.host, m.hostId, nettest::kPatienceMs, [&](const std::vector<nettest::TReceived>& got) {
        for (const nettest::TReceived& r : got) seen = seen || (r.From == from && r.Bytes == last);
        return seen;
    });
    return seen;
}

// The remote framework stays open and the stored id is kept, so a later send needs another
// player's id.
void TLoopbackGame::RemoteLeaves() { impl_->remote.DestroyPlayer(impl_->remoteId); }

}  // namespace shutdowntest
