// The session layer's wire protocol.
//
// Discovery (UDP): a machine looking for games sends a query datagram to the
// discovery port (broadcast, or one address); every host of the same
// application answers with its session description and its game port.
//
// Game connection (TCP, a star around the host): frames of a 32-bit length
// (of what follows: 1..kMaxFrame bytes), an 8-bit frame type and the body.
// A frame that is too long, too short, unknown or malformed closes the
// connection. All fields are little-endian; strings are a 16-bit length (at
// most 255) and bytes without NUL.
//
// Keep-alive, in a session whose flags ask for it: the host sends every
// welcomed machine a kKeepAlive frame each interval and the machine answers
// each one with a kKeepAlive of its own; either end loses a peer it has heard
// no frame from for the silence bound (TSession::TKeepAlive). The frame is
// part of version 1: every machine that speaks the version answers it.
#pragma once

#include <cstdint>

namespace net::proto {

inline constexpr uint32_t kVersion = 1;
inline constexpr uint32_t kQueryMagic = 0x514B534Fu;    // "OSKQ"
inline constexpr uint32_t kReplyMagic = 0x524B534Fu;    // "OSKR"
inline constexpr uint32_t kHelloMagic = 0x4E4B534Fu;    // "OSKN"
inline constexpr uint32_t kAddressMagic = 0x414B534Fu;  // "OSKA"

inline constexpr uint32_t kMaxFrame = 65536;      // bytes after the length word
inline constexpr uint32_t kMaxMessage = 60000;    // largest application message
inline constexpr uint32_t kMaxPlayerData = 4096;  // largest player data

// Query datagram: magic, version, application GUID, then zero bytes up to
// kQuerySize, so that an answer is never many times larger than its query.
inline constexpr uint32_t kQueryFields = 4 + 4 + 16;
inline constexpr uint32_t kQuerySize = 96;
static_assert(kQueryFields == 24 && kQuerySize >= kQueryFields);
// Session description on the wire: flags, max players, current players,
// instance GUID, application GUID, four user words (fixed part), then the
// session name. The password never travels in a description.
inline constexpr uint32_t kDescFixedSize = 4 + 4 + 4 + 16 + 16 + 4 * 4;
static_assert(kDescFixedSize == 60);
// Reply datagram: magic, version, game port (16 bits), description.

enum FrameType : uint8_t {
    // machine -> host
    kHello = 1,          // magic, version, application GUID, password
    kCreatePlayer = 2,   // request number, short name, long name
    kDestroyPlayer = 3,  // player ID
    kSend = 4,           // from, to, flags, message bytes (rest of the frame)
    kSetData = 5,        // player ID, data bytes (rest)
    // host -> machine
    kWelcome = 10,         // description, number of kPlayerExists frames that follow
    kRefuse = 11,          // result code
    kPlayerExists = 12,    // player ID, short name, long name, data (rest)
    kPlayerCreated = 13,   // request number (0: another machine's), player ID, names, data (rest)
    kCreateFailed = 14,    // request number, result code
    kPlayerDestroyed = 15, // player ID
    kDeliver = 16,         // from, to, message bytes (rest)
    kDataChanged = 17,     // player ID, data bytes (rest)
    kSessionDesc = 18,     // description
    // both ways
    kKeepAlive = 20,  // empty: the host's each interval, a machine's answer to each
};

}  // namespace net::proto
