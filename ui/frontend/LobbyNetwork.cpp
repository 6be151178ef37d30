/*
 * Turns the lobby's plain calls into calls on the one framework held in DPFrame::NetworkFramework,
 * and copies its lists out as records the menu can keep. Create has to succeed before the other
 * calls have an effect; then sessions are enumerated and joined, or one is created, a player is
 * made, and choices travel through SendChoice and Players. Nothing is cached here: the state lives
 * in the framework and ends with Delete.
 */
#include "ui/frontend/LobbyNetwork.h"

#include <cstring>

#include "engine/DPFrame/DPFrame.h"
#include "ui/game/Network.h"
#include "world/Commands.h"

namespace Main::LobbyNet {

namespace {

DPFrame::TDPFramework* Framework() { return DPFrame::NetworkFramework; }

constexpr uint32_t kMaxSessionPlayers = 8;
constexpr uint32_t kProtocolVersion = 100;

}  // namespace

bool Exists() { return Framework() != nullptr; }

// The new framework stays in a local unique_ptr until its connection is initialised, so an
// exception of any type frees it. The global pointer is set last, and other calls therefore cannot
// meet a half-initialised framework.
bool Create(int32_t connection, const AnsiString& address) {
    Delete();
    auto framework = std::make_unique<DPFrame::TDPFramework>();
    try {
        DPFrame::TAddress where;
        if (connection == 0) where = framework->CreateTCPIPAddress(address);
        else if (connection == 1) where = framework->CreateIPXAddress();
        framework->InitializeConnection(where);
    } catch (const DPFrame::EDirectPlayError&) {
        return false;
    }
    DPFrame::NetworkFramework = framework.release();
    return true;
}

void Delete() { FreeNetworkFramework(); }

void EnumerateSessions() {
    if (DPFrame::TDPFramework* fw = Framework()) fw->EnumSessions(0);
}

void CancelEnumeration() {
    if (DPFrame::TDPFramework* fw = Framework()) fw->CancelEnumSessions();
}

// Entry i of the result is entry i of the framework's list, so its index suits JoinSession for as
// long as that list is not enumerated again.
std::vector<TSession> Sessions() {
    std::vector<TSession> out;
    DPFrame::TDPFramework* fw = Framework();
    if (!fw) return out;
    for (int32_t i = 0; i < fw->Sessions.Count(); ++i) {
        const DPFrame::DPSESSIONDESC2& d = *fw->Sessions[i];
        TSession s;
        s.Flags = d.dwFlags;
        s.MaxPlayers = d.dwMaxPlayers;
        s.CurrentPlayers = d.dwCurrentPlayers;
        s.Name = d.SessionName;
        s.User[0] = d.dwUser1;
        s.User[1] = d.dwUser2;
        s.User[2] = d.dwUser3;
        s.User[3] = d.dwUser4;
        out.push_back(std::move(s));
    }
    return out;
}

int32_t FindSession(const AnsiString& name) {
    DPFrame::TDPFramework* fw = Framework();
    if (!fw) return -1;
    DPFrame::DPSESSIONDESC2 desc;
    desc.SessionName = name;
    return fw->FindSession(desc);
}

void JoinSession(int32_t index) {
    if (DPFrame::TDPFramework* fw = Framework()) fw->JoinSession(index);
}

void CreateSession(const AnsiString& name, uint32_t user2, uint32_t user3) {
    if (DPFrame::TDPFramework* fw = Framework())
        fw->CreateSession(name, kHostedSessionFlags, kMaxSessionPlayers, kProtocolVersion, user2, user3, 0);
}

void CloseSession() {
    if (DPFrame::TDPFramework* fw = Framework()) fw->Close();
}

bool IsHost() { return Framework() && Framework()->Host; }

uint16_t DiscoveryPort() { return Framework() ? Framework()->DiscoveryPort() : 0; }

void AddSessionFlags(uint32_t flags) {
    DPFrame::TDPFramework* fw = Framework();
    if (!fw) return;
    DPFrame::DPSESSIONDESC2 desc;
    // The current description is read first so that the new flags join those already set (0x4 with
    // 0x21 gives 0x25) and the other fields go back as they were.
    fw->GetSessionDesc(desc);
    desc.dwFlags |= flags;
    fw->SetSessionDesc(desc);
}

uint32_t CreatePlayer(const AnsiString& name) {
    uint32_t id = 0;
    if (DPFrame::TDPFramework* fw = Framework()) fw->CreatePlayer(name, id);
    return id;
}

void DestroyPlayer(uint32_t id) {
    if (DPFrame::TDPFramework* fw = Framework()) fw->DestroyPlayer(id);
}

void ClearPlayers() {
    if (DPFrame::TDPFramework* fw = Framework()) fw->ClearPlayers();
}

std::vector<TPlayer> Players() {
    std::vector<TPlayer> out;
    DPFrame::TDPFramework* fw = Framework();
    if (!fw) return out;
    // The list is renewed before it is walked, so players who came or went since the last call are
    // accounted for.
    fw->EnumPlayers(DPFrame::DPENUMPLAYERS_ALL);
    for (int32_t i = 0; i < fw->Players.Count(); ++i) {
        const DPFrame::TPlayerInfo& info = *fw->Players[i];
        TPlayer p;
        p.ID = info.ID;
        p.Name = info.Name.ShortName;
        fw->GetPlayerData(info.ID, p.Data, DPFrame::DPGET_REMOTE);
        out.push_back(std::move(p));
    }
    return out;
}

void SendChoice(uint32_t id, int32_t side, bool ready) {
    DPFrame::TDPFramework* fw = Framework();
    if (!fw) return;
    // Zeroed so that the unused tail has a fixed value. The side goes in low byte first, whatever
    // the machine's own byte order: side 2 and ready gives 02 00 00 00 01, then zeros, which is
    // the layout DecodeChoice reads.
    uint8_t record[DPFrame::TDPFramework::PlayerDataSize] = {};
    const uint32_t word = static_cast<uint32_t>(side);
    for (int i = 0; i < 4; ++i) record[i] = static_cast<uint8_t>(word >> (8 * i));
    record[4] = ready ? 1 : 0;
    fw->SetPlayerData(id, record, sizeof record, DPFrame::DPSET_GUARANTEED);
}

void CheckGameMessages(const std::vector<uint32_t>& sidePlayers) {
    if (DPFrame::TDPFramework* fw = Framework()) fw->SetMessageCheck(GameData::TGameMessageCheck(sidePlayers));
}

bool Receive(uint32_t to, uint32_t& from, std::vector<uint8_t>& data) {
    DPFrame::TDPFramework* fw = Framework();
    if (!fw) return false;
    from = 0;
    return fw->Receive(from, to, DPFrame::DPRECEIVE_TOPLAYER, data);
}

}  // namespace Main::LobbyNet
