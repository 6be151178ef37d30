#include "tests/ui/game/ShutdownNet.h"

#include "tests/engine/DPFrame/Network/NetTestUtil.h"

namespace shutdowntest {

struct TLoopbackGame::TImpl {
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
    DPFrame::NetworkFramework = m.host;
}

TLoopbackGame::~TLoopbackGame() {
    if (DPFrame::NetworkFramework == impl_->host) {
        DPFrame::NetworkFramework = nullptr;
        delete impl_->host;
    }
}

uint32_t TLoopbackGame::HostPlayer() const { return impl_->hostId; }
uint32_t TLoopbackGame::RemotePlayer() const { return impl_->remoteId; }
bool TLoopbackGame::HostInstalled() const { return DPFrame::NetworkFramework == impl_->host; }

void TLoopbackGame::SendFromRemote(int32_t sequence, const GameData::TPlayerCommand& command) {
    GameData::TPlayerCommandMessage message;
    message.Sequence = sequence;
    message.Command = command;
    uint8_t bytes[GameData::TPlayerCommandMessage::kByteSize];
    message.Encode(bytes);
    impl_->remote.Send(impl_->remoteId, DPFrame::DPID_ALLPLAYERS, DPFrame::DPSEND_GUARANTEED, bytes, sizeof bytes);
}

}  // namespace shutdowntest
