// The records through which a side's decisions reach the world: the player
// command with its kinds and result codes, the event notification queued to
// players, the network message that carries a command to the other
// machines, and the check every machine applies to a relayed message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "platform/Streams.h"

namespace GameData {

// Word 0 of a command.
enum TPlayerCommandKind : int32_t {
    pckNone = 0,             // empty slot
    pckEndTurn = 1,
    pckFightGroup = 2,       // word 1 attacked group
    pckFollowUp = 3,         // word 1 result code to report
    pckSelect = 4,           // word 1 map object, 0 = none
    pckMove = 5,             // words 1, 2 square; 3 attack mode; bytes 16, 17 join, enter; 5 reserve; 6 target; byte 28 recompute range
    pckCastSpell = 6,        // word 1 caster unit; 2 spell; 3, 4 square
    pckDeploy = 7,           // word 1 group
    pckPack = 8,             // word 1 group
    pckStayMarks = 9,        // bytes 4, 5, 6 the stay marks of slots 0, 1, 2
    pckEnterCity = 10,       // word 1 city
    pckFightCity = 11,       // word 1 city
    pckEnterBuilding = 12,   // word 1 building
    pckCloseCity = 13,
    pckMoveCityUnit = 14,    // word 1 source container, 2 unit, 3 target container (0..3), 4 row (-1 first free)
    pckFightDecision = 15,   // word 1 decision; words 2..13 three fight commands
    pckEnterMerchant = 16,   // word 1 merchant slot 0..5
    pckTransaction = 17,     // word 1 transaction; 2 unit; 3 paying player; 4 offer index
    pckAnswer = 18,          // word 1 the talk dialog's modal result
};
constexpr int32_t kFirstCommandKind = pckEndTurn;
constexpr int32_t kLastCommandKind = pckAnswer;

// The result word of a side.
enum TCommandResult : int32_t {
    crPending = 0,
    crDone = 1,
    crSpotted = 2,             // "Location spotted!" or "Unit spotted!"
    crNoActionPoints = 3,      // "Not enough action points!"
    crMustPack = 4,            // "At least one must pack!"
    crInTheWay = 5,            // "Something's in the way!"
    crMustStay = 6,            // "At least one must stay in group!"
    crCannotGo = 7,            // "Cannot go there!"
    crConversationStop = 8,    // a walk stopped for a conversation; no message
};

// The message the viewing player sees for results 2 to 7; null for the
// others. Result 2 names a location or a unit by the location-spotted flag.
const char* CommandResultMessage(int32_t result, bool locationSpotted);

// 56 bytes: fourteen signed 32-bit words, little-endian. Word 0 is the kind.
// Every poster starts from a cleared record (the constructor clears it).
struct TPlayerCommand {
    static constexpr int kWordCount = 14;
    static constexpr int kByteSize = 56;

    int32_t Words[kWordCount] = {};

    TPlayerCommand() = default;
    explicit TPlayerCommand(int32_t kind, int32_t word1 = 0) {
        Words[0] = kind;
        Words[1] = word1;
    }

    int32_t Kind() const { return Words[0]; }
    // Byte n (0..55) of the record in its stored order: byte 4k is the low
    // byte of word k.
    uint8_t Byte(int n) const;
    void SetByte(int n, uint8_t value);

    // The 56 bytes in stored order, and back.
    void Encode(uint8_t* out) const;
    static TPlayerCommand Decode(const uint8_t* in);
    void SaveToStream(TStream& stream) const;
    void LoadFromStream(TStream& stream);

    bool operator==(const TPlayerCommand& other) const;
};

// 16 bytes: kind, square x and y (16-bit each), unit ID, extra value.
enum TNotificationKind : int32_t {
    nkUnitsSeen = 1,     // a group's units seen on a square
    nkSpellSeen = 2,     // a spell seen; extra = spell ID
    nkGroupSpotted = 3,  // a foreign group spotted
    nkCityEntered = 4,   // a group entered a city; extra = city ID
};

struct TNotification {
    static constexpr int kByteSize = 16;
    int32_t Kind = 0;
    int16_t X = 0;
    int16_t Y = 0;
    int32_t UnitId = 0;
    int32_t Extra = 0;

    void SaveToStream(TStream& stream) const;
    void LoadFromStream(TStream& stream);
};

// The 68-byte network message: size 68, type 1, the sender's command
// sequence number before the post, the command.
struct TPlayerCommandMessage {
    static constexpr int kByteSize = 68;
    static constexpr int32_t kType = 1;

    int32_t Size = kByteSize;
    int32_t Type = kType;
    int32_t Sequence = 0;
    TPlayerCommand Command;

    void Encode(uint8_t* out) const;
};

// A turn's first command sequence number and the network player of its side.
struct TTurnStart {
    int32_t FirstSequence = 0;
    uint32_t Player = 0;
};

// What the relay knows when a player message arrives.
struct TRelayContext {
    static constexpr int kSides = 5;
    uint32_t SideSender = 0;  // network player of the side on turn (the host's for a computer side)
    // The network players of the scenario's sides (0 where a side has none).
    uint32_t SidePlayers[kSides] = {};
    int32_t LocalSequence = 0;  // this machine's command sequence number
    // The latest turns, oldest first, the last the current one. Without them
    // every sequence number counts as the current turn's.
    std::vector<TTurnStart> TurnStarts;

    // The network player whose turn a command of that sequence number falls
    // in: the side on turn's from the current turn's first number on (and
    // for numbers still to come), else the earlier turn's; 0 before the
    // turns kept.
    uint32_t TurnPlayerAt(int32_t sequence) const;
};

enum class TRelayVerdict {
    Accept,  // a command to relay once the local sequence number reaches its own
    Ignore,  // from a player who holds no side (a spectator): no command, and it ends nothing
    Lost,    // forged, malformed or out of step: the game ends as a lost session
    Wait,    // not decided yet: left unread until the turn its number falls in is known
};

struct TRelayDecision {
    TRelayVerdict Verdict = TRelayVerdict::Lost;
    int32_t Sequence = 0;
    TPlayerCommand Command;
};

// The one check of a player message before any machine relays it. A message
// from a player who holds no side is ignored. Otherwise it must be exactly
// 68 bytes of size 68 and type 1, a kind 1 to 18, from the side on turn's
// network player (a fight decision, kind 15, from any side's: which side
// decides is known only once this machine's fight has reached that choice,
// so the decision keeps its sender and the fight checks it then), with a
// sequence number not below the local one. Any other kind from a side's
// player whose turn its sequence number does not fall in is ignored as well,
// once that turn is known: machines read a message at different points of
// the game (during another side's turn, or only in the sender's next one),
// and each must decide it alike. A number of the current turn not yet
// reached may still fall in a later turn of the sender's, so such a message
// waits unread (the relay reads past it) until a turn begins after which
// its number is decided: in the sender's turn it is that turn's command,
// once a later turn began without it it is ignored. Everything else is Lost.
TRelayDecision CheckRelayedMessage(const uint8_t* data, size_t size, uint32_t sender, const TRelayContext& context);

// What every machine's session lets through of a network game's player
// messages as they arrive, the game's sides known: only what honest machines
// send. They send nothing but their commands, and only a side's network
// player sends (the host's for the computer sides): each message is 68 bytes
// of size 68 and type 1 with a kind 1 to 18, from one of those players, its
// sequence number not negative and above the last one that player sent to
// the same receiver (a machine numbers its commands from one counter that
// every post moves on). Anything else costs the machines only this look: the
// host closes the sender, a joined machine drops the message.
class TGameMessageCheck {
public:
    explicit TGameMessageCheck(std::vector<uint32_t> senders);
    bool operator()(uint32_t from, uint32_t to, const uint8_t* data, size_t size);

private:
    std::vector<uint32_t> senders_;
    std::map<std::pair<uint32_t, uint32_t>, int32_t> last_;  // by sender and receiver
};

// Whether a reader of player messages takes this one now: every message (a
// system message too, sender 0) but one whose verdict is Wait, which stays
// queued for a later turn's reader.
bool ReadsRelayedMessageNow(uint32_t sender, const std::vector<uint8_t>& message, const TRelayContext& context);

}  // namespace GameData
