/*
 * Wraps one net::TSession behind the framework's interface and turns its result codes into
 * exceptions. An address is a byte string built here; InitializeConnection decodes it once into
 * host_ and port_, which enumerating and hosting then use, so it must succeed before EnumSessions,
 * CreateSession or JoinSession. EnumSessions fills Sessions and listedHosts_ side by side, and
 * JoinSession takes an index into both. lock_ guards these lists and the address fields, while the
 * message and player data calls go straight to the session without it.
 */
#include <cctype>

#include "engine/DPFrame/DPFrame.h"
#include "platform/net/Protocol.h"
#include "platform/net/Session.h"
#include "platform/net/Wire.h"

namespace DPFrame {

// Any fixed identifiers, the same on every machine.
const GUID TCPIPServiceProvider = {0x6F3A1C20, 0x51B2, 0x4D7E, {0x9A, 0x31, 0x0C, 0x5E, 0x72, 0x11, 0x4B, 0x01}};
const GUID IPXServiceProvider = {0x6F3A1C21, 0x51B2, 0x4D7E, {0x9A, 0x31, 0x0C, 0x5E, 0x72, 0x11, 0x4B, 0x02}};

TDPFramework* NetworkFramework = nullptr;

namespace {

const GUID kApplicationGuid = {0x2B8E40D7, 0x93C4, 0x4F61, {0xB0, 0x5A, 0x7E, 0x1D, 0x36, 0xC2, 0x88, 0x5F}};

// Layout: magic number, provider GUID, host string. InitializeConnection reads the same fields in
// the same order and refuses leftover bytes, so both must change together. The text ends at its
// first NUL, or is taken whole when there is none, and is cut to the longest string the wire
// format allows.
TAddress BuildAddress(const GUID& provider, const AnsiString& host) {
    TAddress address;
    net::TWireWriter w(address);
    w.U32(net::proto::kAddressMagic);
    w.Guid(provider);
    std::string text = host.substr(0, host.find('\0'));
    if (text.size() > net::kMaxWireString) text.resize(net::kMaxWireString);
    w.Str(text);
    return address;
}

// "host", "host:port" or ":port"; false for a malformed port.
bool SplitHost(const std::string& text, std::string& host, uint16_t& port, bool& hasPort) {
    host = text;
    hasPort = false;
    port = net::kDefaultDiscoveryPort;
    size_t colon = text.rfind(':');
    if (colon == std::string::npos) return true;
    std::string digits = text.substr(colon + 1);
    // "host:" with nothing after the colon is refused. Five digits give at most 99999, so the sum
    // below cannot overflow, and the range check then only has to refuse 65536 to 99999.
    if (digits.empty() || digits.size() > 5) return false;
    uint32_t value = 0;
    for (char ch : digits) {
        // The cast matters because isdigit is undefined for negative values, which a plain char
        // above 127 can have.
        if (!std::isdigit(static_cast<unsigned char>(ch))) return false;
        value = value * 10 + static_cast<uint32_t>(ch - '0');
    }
    if (value > 65535) return false;
    host = text.substr(0, colon);
    port = static_cast<uint16_t>(value);
    hasPort = true;
    return true;
}

}  // namespace

void CopySessionDesc(DPSESSIONDESC2& target, const DPSESSIONDESC2& source) { target = source; }

void FreeSessionDesc(DPSESSIONDESC2& desc) {
    desc.SessionName.clear();
    desc.Password.clear();
}

TDPFramework::TDPFramework() : ApplicationGuid(kApplicationGuid), session_(std::make_unique<net::TSession>()) {
    session_->SetPlayerDataSize(PlayerDataSize);
    EnumerateConnections();
}

TDPFramework::~TDPFramework() {
    CancelEnumSessions();
    session_.reset();  // leaves the session and stops the I/O thread
    for (TConnectionInfo* c : Connections) delete c;
    Connections.Clear();
    ClearSessions();
    ClearPlayers();
}

void TDPFramework::EnumerateConnections() {
    TCriticalSectionLock hold(lock_);
    for (TConnectionInfo* c : Connections) delete c;
    Connections.Clear();
    // TCP/IP is the one service provider of this system.
    auto* info = new TConnectionInfo;
    info->ServiceProvider = TCPIPServiceProvider;
    info->Connection = BuildAddress(TCPIPServiceProvider, AnsiString());
    info->ConnectionSize = static_cast<int32_t>(info->Connection.size());
    info->Name.Size = 16;
    info->Name.ShortName = "TCP/IP";
    info->Name.LongName = "TCP/IP connection";
    Connections.Add(info);
}

TAddress TDPFramework::CreateIPXAddress() { return BuildAddress(IPXServiceProvider, AnsiString()); }

TAddress TDPFramework::CreateTCPIPAddress(const AnsiString& host) { return BuildAddress(TCPIPServiceProvider, host); }

// Works once per framework object, since initialized_ is never reset. The members are assigned
// only after every check has passed, so a refused address changes nothing and another may be
// tried.
void TDPFramework::InitializeConnection(const TAddress& address) {
    TCriticalSectionLock hold(lock_);
    if (initialized_) RaiseDirectPlayError(DPERR_ALREADYINITIALIZED);
    GUID provider;
    std::string text;
    try {
        net::TWireReader r(address.data(), address.size());
        if (r.U32() != net::proto::kAddressMagic) RaiseDirectPlayError(DPERR_INVALIDPARAMS);
        provider = r.Guid();
        text = r.Str();
        r.ExpectEnd();
    } catch (const net::EInvalidFrame&) {
        RaiseDirectPlayError(DPERR_INVALIDPARAMS);
    }
    if (provider == IPXServiceProvider) RaiseDirectPlayError(DPERR_UNAVAILABLE);
    if (!(provider == TCPIPServiceProvider)) RaiseDirectPlayError(DPERR_NOSERVICEPROVIDER);
    std::string host;
    uint16_t port;
    bool hasPort;
    if (!SplitHost(text, host, port, hasPort)) RaiseDirectPlayError(DPERR_INVALIDPARAMS);
    host_ = host;
    port_ = port;
    initialized_ = true;
}

// Sessions and listedHosts_ are emptied together because entry i of one belongs to entry i of the
// other. EnumSessions calls this while already holding lock_, so the lock must let its owner enter
// again.
void TDPFramework::ClearSessions() {
    TCriticalSectionLock hold(lock_);
    for (DPSESSIONDESC2* d : Sessions) delete d;
    Sessions.Clear();
    listedHosts_.clear();
}

// The search runs on copies of the address with lock_ released, so other calls need not wait out
// the timeout. The old list is dropped first, so a call that fails early leaves it empty.
void TDPFramework::EnumSessions(uint32_t timeoutMs) {
    std::string host;
    uint16_t port;
    {
        TCriticalSectionLock hold(lock_);
        ClearSessions();
        if (!initialized_) RaiseDirectPlayError(DPERR_UNINITIALIZED);
        host = host_;
        port = port_;
    }
    // Clears a cancel left over from an earlier run, which would otherwise carry over into this
    // one. Only a cancel that comes after this line counts.
    cancelEnum_.store(false);
    if (port == 0) RaiseDirectPlayError(DPERR_INVALIDPARAMS);  // ":0" only serves a host
    std::vector<net::TFoundSession> found;
    HRESULT result = net::TSession::Enumerate(host, port, ApplicationGuid, timeoutMs, &cancelEnum_, found);
    {
        TCriticalSectionLock hold(lock_);
        // Cleared again because the lock was released during the search and another call may have
        // filled the list meanwhile.
        ClearSessions();
        for (net::TFoundSession& s : found) {
            Sessions.Add(new DPSESSIONDESC2(s.Desc));
            listedHosts_.emplace_back(s.HostAddress, s.GamePort);
        }
    }
    // Raised only after the list is stored, so sessions found before a failure stay listed.
    RaiseDirectPlayError(result);
}

void TDPFramework::CancelEnumSessions() { cancelEnum_.store(true); }

int32_t TDPFramework::FindSession(const DPSESSIONDESC2& desc) const {
    TCriticalSectionLock hold(lock_);
    for (int32_t i = 0; i < Sessions.Count(); ++i)
        if (Sessions[i]->SessionName == desc.SessionName) return i;
    return -1;
}

void TDPFramework::CreateSession(const AnsiString& name, uint32_t flags, uint32_t maxPlayers, uint32_t user1,
                                 uint32_t user2, uint32_t user3, uint32_t user4) {
    TCriticalSectionLock hold(lock_);
    if (!initialized_) RaiseDirectPlayError(DPERR_UNINITIALIZED);
    DPSESSIONDESC2 desc;
    desc.dwSize = 80;
    desc.dwFlags = flags;
    desc.guidApplication = ApplicationGuid;
    desc.dwMaxPlayers = maxPlayers;
    desc.SessionName = name.substr(0, name.find('\0')).substr(0, net::kMaxWireString);
    desc.dwUser1 = user1;
    desc.dwUser2 = user2;
    desc.dwUser3 = user3;
    desc.dwUser4 = user4;
    RaiseDirectPlayError(session_->Host(desc, host_, port_));
    // Reached only when hosting succeeded; a failure raises above and leaves Host as it was.
    Host = true;
}

void TDPFramework::JoinSession(int32_t index, const AnsiString& password) {
    TCriticalSectionLock hold(lock_);
    // Cleared before the checks, so Host is false even when joining fails.
    Host = false;
    if (!initialized_) RaiseDirectPlayError(DPERR_UNINITIALIZED);
    if (index < 0 || index >= Sessions.Count()) RaiseDirectPlayError(DPERR_INVALIDPARAMS);
    net::TFoundSession target;
    target.Desc = *Sessions[index];
    target.HostAddress = listedHosts_[static_cast<size_t>(index)].first;
    target.GamePort = listedHosts_[static_cast<size_t>(index)].second;
    RaiseDirectPlayError(session_->Join(target, password));
}

// Host, the lists and the initialised address keep their values.
void TDPFramework::Close() { RaiseDirectPlayError(session_->Close()); }

uint16_t TDPFramework::DiscoveryPort() const { return session_->DiscoveryPort(); }

void TDPFramework::ClearPlayers() {
    TCriticalSectionLock hold(lock_);
    for (TPlayerInfo* p : Players) delete p;
    Players.Clear();
}

// A flags value of 0 lists everyone. With both flags set, each test drops the other's players and
// the list stays empty. Pointers taken from Players die with the next call.
void TDPFramework::EnumPlayers(uint32_t flags) {
    TCriticalSectionLock hold(lock_);
    ClearPlayers();
    std::vector<net::TPlayerView> views;
    RaiseDirectPlayError(session_->EnumPlayers(views));
    for (const net::TPlayerView& v : views) {
        if ((flags & DPENUMPLAYERS_LOCAL) && !v.Local) continue;
        if ((flags & DPENUMPLAYERS_REMOTE) && v.Local) continue;
        auto* info = new TPlayerInfo;
        info->ID = v.Id;
        info->Type = DPPLAYERTYPE_PLAYER;
        info->Name.Size = 16;
        info->Name.ShortName = v.ShortName;
        info->Name.LongName = v.LongName;
        info->Flags = v.Local ? DPENUMPLAYERS_LOCAL : DPENUMPLAYERS_REMOTE;
        Players.Add(info);
    }
}

void TDPFramework::CreatePlayer(const AnsiString& name, uint32_t& id) {
    DPID created = 0;
    RaiseDirectPlayError(session_->CreatePlayer(name, AnsiString(), created));
    id = created;
}

// Hands the result back instead of raising it, so the caller has to check it.
HRESULT TDPFramework::DestroyPlayer(uint32_t id) { return session_->DestroyPlayer(id); }

void TDPFramework::Send(uint32_t from, uint32_t to, uint32_t flags, const void* data, uint32_t size) {
    RaiseDirectPlayError(session_->Send(from, to, flags, data, size));
}

bool TDPFramework::Receive(uint32_t& from, uint32_t to, uint32_t flags, std::vector<uint8_t>& data,
                           const TReceiveFilter& take) {
    // Copies, so from changes only when a message was received; on entry it is the filter, on
    // return the sender.
    DPID sender = from, receiver = to;
    HRESULT result = session_->Receive(sender, receiver, flags, data, take);
    // An empty queue is normal and must be tested before the line below, which would raise it as
    // an error.
    if (result == DPERR_NOMESSAGES) return false;
    RaiseDirectPlayError(result);
    from = sender;
    return true;
}

uint64_t TDPFramework::Arrivals() const { return session_->Arrivals(); }

// Read Arrivals before trying Receive, then pass that count here. If it was 12 and a message
// arrives after Receive found nothing, the count is 13 and this returns at once instead of missing
// it.
bool TDPFramework::WaitForArrival(uint64_t seen, uint32_t timeoutMs) {
    return session_->WaitForArrival(seen, timeoutMs);
}

void TDPFramework::SetMessageCheck(TMessageCheck check) { session_->SetMessageCheck(std::move(check)); }

void TDPFramework::GetSessionDesc(DPSESSIONDESC2& desc) { RaiseDirectPlayError(session_->GetSessionDesc(desc)); }

void TDPFramework::SetSessionDesc(const DPSESSIONDESC2& desc) { RaiseDirectPlayError(session_->SetSessionDesc(desc)); }

void TDPFramework::GetPlayerData(uint32_t id, std::vector<uint8_t>& data, uint32_t flags) {
    RaiseDirectPlayError(session_->GetPlayerData(id, flags, data));
}

void TDPFramework::SetPlayerData(uint32_t id, const void* data, uint32_t size, uint32_t flags) {
    RaiseDirectPlayError(session_->SetPlayerData(id, data, size, flags));
}

}  // namespace DPFrame
