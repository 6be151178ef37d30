// The names and values of the peer-to-peer game session service as the game
// speaks it: result codes, session flags, send, receive and data flags, system
// message types and the session description. Our own session layer
// (platform/net/Session.h) implements the service over sockets.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Guid.h"

namespace net::dp {

using HRESULT = uint32_t;  // failure codes have the top bit set

using ::GUID;

// ---- results ---------------------------------------------------------------
constexpr HRESULT MakeDPResult(uint32_t code) { return 0x88770000u | code; }

inline constexpr HRESULT DP_OK = 0;
inline constexpr HRESULT DPERR_PENDING = 0x8000000Au;
inline constexpr HRESULT DPERR_UNSUPPORTED = 0x80004001u;
inline constexpr HRESULT DPERR_NOINTERFACE = 0x80004002u;
inline constexpr HRESULT DPERR_GENERIC = 0x80004005u;
inline constexpr HRESULT DPERR_OUTOFMEMORY = 0x8007000Eu;
inline constexpr HRESULT DPERR_INVALIDPARAMS = 0x80070057u;
inline constexpr HRESULT DPERR_ALREADYINITIALIZED = MakeDPResult(5);
inline constexpr HRESULT DPERR_ACCESSDENIED = MakeDPResult(10);
inline constexpr HRESULT DPERR_ACTIVEPLAYERS = MakeDPResult(20);
inline constexpr HRESULT DPERR_BUFFERTOOSMALL = MakeDPResult(30);
inline constexpr HRESULT DPERR_CANTADDPLAYER = MakeDPResult(40);
inline constexpr HRESULT DPERR_CANTCREATEGROUP = MakeDPResult(50);
inline constexpr HRESULT DPERR_CANTCREATEPLAYER = MakeDPResult(60);
inline constexpr HRESULT DPERR_CANTCREATESESSION = MakeDPResult(70);
inline constexpr HRESULT DPERR_CAPSNOTAVAILABLEYET = MakeDPResult(80);
inline constexpr HRESULT DPERR_EXCEPTION = MakeDPResult(90);
inline constexpr HRESULT DPERR_INVALIDFLAGS = MakeDPResult(120);
inline constexpr HRESULT DPERR_INVALIDOBJECT = MakeDPResult(130);
inline constexpr HRESULT DPERR_INVALIDPLAYER = MakeDPResult(150);
inline constexpr HRESULT DPERR_INVALIDGROUP = MakeDPResult(155);
inline constexpr HRESULT DPERR_NOCAPS = MakeDPResult(160);
inline constexpr HRESULT DPERR_NOCONNECTION = MakeDPResult(170);
inline constexpr HRESULT DPERR_NOMESSAGES = MakeDPResult(190);
inline constexpr HRESULT DPERR_NONAMESERVERFOUND = MakeDPResult(200);
inline constexpr HRESULT DPERR_NOPLAYERS = MakeDPResult(210);
inline constexpr HRESULT DPERR_NOSESSIONS = MakeDPResult(220);
inline constexpr HRESULT DPERR_SENDTOOBIG = MakeDPResult(230);
inline constexpr HRESULT DPERR_TIMEOUT = MakeDPResult(240);
inline constexpr HRESULT DPERR_UNAVAILABLE = MakeDPResult(250);
inline constexpr HRESULT DPERR_BUSY = MakeDPResult(270);
inline constexpr HRESULT DPERR_USERCANCEL = MakeDPResult(280);
inline constexpr HRESULT DPERR_CANNOTCREATESERVER = MakeDPResult(290);
inline constexpr HRESULT DPERR_PLAYERLOST = MakeDPResult(300);
inline constexpr HRESULT DPERR_SESSIONLOST = MakeDPResult(310);
inline constexpr HRESULT DPERR_UNINITIALIZED = MakeDPResult(320);
inline constexpr HRESULT DPERR_NONEWPLAYERS = MakeDPResult(330);
inline constexpr HRESULT DPERR_INVALIDPASSWORD = MakeDPResult(340);
inline constexpr HRESULT DPERR_CONNECTING = MakeDPResult(350);
inline constexpr HRESULT DPERR_CONNECTIONLOST = MakeDPResult(360);
inline constexpr HRESULT DPERR_UNKNOWNMESSAGE = MakeDPResult(370);
inline constexpr HRESULT DPERR_CANCELFAILED = MakeDPResult(380);
inline constexpr HRESULT DPERR_INVALIDPRIORITY = MakeDPResult(390);
inline constexpr HRESULT DPERR_NOTHANDLED = MakeDPResult(400);
inline constexpr HRESULT DPERR_CANCELLED = MakeDPResult(410);
inline constexpr HRESULT DPERR_ABORTED = MakeDPResult(420);
inline constexpr HRESULT DPERR_BUFFERTOOLARGE = MakeDPResult(1000);
inline constexpr HRESULT DPERR_CANTCREATEPROCESS = MakeDPResult(1010);
inline constexpr HRESULT DPERR_APPNOTSTARTED = MakeDPResult(1020);
inline constexpr HRESULT DPERR_INVALIDINTERFACE = MakeDPResult(1030);
inline constexpr HRESULT DPERR_NOSERVICEPROVIDER = MakeDPResult(1040);
inline constexpr HRESULT DPERR_UNKNOWNAPPLICATION = MakeDPResult(1050);
inline constexpr HRESULT DPERR_NOTLOBBIED = MakeDPResult(1070);
inline constexpr HRESULT DPERR_SERVICEPROVIDERLOADED = MakeDPResult(1080);
inline constexpr HRESULT DPERR_ALREADYREGISTERED = MakeDPResult(1090);
inline constexpr HRESULT DPERR_NOTREGISTERED = MakeDPResult(1100);
inline constexpr HRESULT DPERR_AUTHENTICATIONFAILED = MakeDPResult(2000);
inline constexpr HRESULT DPERR_CANTLOADSSPI = MakeDPResult(2010);
inline constexpr HRESULT DPERR_ENCRYPTIONFAILED = MakeDPResult(2020);
inline constexpr HRESULT DPERR_SIGNFAILED = MakeDPResult(2030);
inline constexpr HRESULT DPERR_CANTLOADSECURITYPACKAGE = MakeDPResult(2040);
inline constexpr HRESULT DPERR_ENCRYPTIONNOTSUPPORTED = MakeDPResult(2050);
inline constexpr HRESULT DPERR_CANTLOADCAPI = MakeDPResult(2060);
inline constexpr HRESULT DPERR_NOTLOGGEDIN = MakeDPResult(2070);
inline constexpr HRESULT DPERR_LOGONDENIED = MakeDPResult(2080);

// ---- identifiers and flags ---------------------------------------------------
using DPID = uint32_t;
inline constexpr DPID DPID_SYSMSG = 0;      // sender of system messages
inline constexpr DPID DPID_ALLPLAYERS = 0;  // receiver "every other player"

// Session description flags.
inline constexpr uint32_t DPSESSION_NEWPLAYERSDISABLED = 0x0001;
inline constexpr uint32_t DPSESSION_MIGRATEHOST = 0x0004;
inline constexpr uint32_t DPSESSION_JOINDISABLED = 0x0020;
inline constexpr uint32_t DPSESSION_KEEPALIVE = 0x0040;
inline constexpr uint32_t DPSESSION_PASSWORDREQUIRED = 0x0080;
inline constexpr uint32_t DPSESSION_DIRECTPLAYPROTOCOL = 0x2000;

// Send: every message is delivered guaranteed and in order; the flag is accepted.
inline constexpr uint32_t DPSEND_GUARANTEED = 0x0001;

// Receive.
inline constexpr uint32_t DPRECEIVE_ALL = 0x0001;
inline constexpr uint32_t DPRECEIVE_TOPLAYER = 0x0002;
inline constexpr uint32_t DPRECEIVE_FROMPLAYER = 0x0004;
inline constexpr uint32_t DPRECEIVE_PEEK = 0x0008;

// Player data: set remote (shared with every machine) or local (this machine
// only); guaranteed is how remote data always travels.
inline constexpr uint32_t DPSET_REMOTE = 0x0000;
inline constexpr uint32_t DPSET_LOCAL = 0x0001;
inline constexpr uint32_t DPSET_GUARANTEED = 0x0002;
inline constexpr uint32_t DPGET_REMOTE = 0x0000;
inline constexpr uint32_t DPGET_LOCAL = 0x0001;

// Player enumeration.
inline constexpr uint32_t DPENUMPLAYERS_ALL = 0x0000;
inline constexpr uint32_t DPENUMPLAYERS_LOCAL = 0x0008;
inline constexpr uint32_t DPENUMPLAYERS_REMOTE = 0x0010;

inline constexpr uint32_t DPPLAYERTYPE_GROUP = 0;
inline constexpr uint32_t DPPLAYERTYPE_PLAYER = 1;

// System message types: the first 32-bit word of a message whose sender is
// DPID_SYSMSG. Layouts (little-endian 32-bit words):
//   DPSYS_CREATEPLAYERORGROUP   {type, player type, player ID}
//   DPSYS_DESTROYPLAYERORGROUP  {type, player type, player ID}
//   DPSYS_SETPLAYERORGROUPDATA  {type, player type, player ID, data size, data...}
//   DPSYS_SETSESSIONDESC        {type}
//   DPSYS_SESSIONLOST           {type}
// DPSYS_HOST (this machine became the host) is never produced: the session is
// a star around its host and ends with it.
inline constexpr uint32_t DPSYS_CREATEPLAYERORGROUP = 0x0003;
inline constexpr uint32_t DPSYS_DESTROYPLAYERORGROUP = 0x0005;
inline constexpr uint32_t DPSYS_SESSIONLOST = 0x0031;
inline constexpr uint32_t DPSYS_HOST = 0x0101;
inline constexpr uint32_t DPSYS_SETPLAYERORGROUPDATA = 0x0102;
inline constexpr uint32_t DPSYS_SETSESSIONDESC = 0x0104;

// The session description. dwSize is the record's nominal size; the two
// strings are owned copies (no password is ever reported by an enumeration).
struct DPSESSIONDESC2 {
    uint32_t dwSize = 80;
    uint32_t dwFlags = 0;
    GUID guidInstance;
    GUID guidApplication;
    uint32_t dwMaxPlayers = 0;
    uint32_t dwCurrentPlayers = 0;
    std::string SessionName;
    std::string Password;
    uint32_t dwReserved1 = 0;
    uint32_t dwReserved2 = 0;
    uint32_t dwUser1 = 0;
    uint32_t dwUser2 = 0;
    uint32_t dwUser3 = 0;
    uint32_t dwUser4 = 0;
};

}  // namespace net::dp
