// The relay's check of a player message from the network: the first 32
// bytes are the sender, the side on turn's network player, the local
// sequence number and the five sides' network players, the rest is the
// message; two earlier turns are made from those words. Whatever comes, the
// check answers, ignores exactly what comes from a player holding no side
// and any other kind than a fight decision from a side's player out of its
// turn, except that one numbered from the current turn on and not below the
// local number waits, and accepts only what a relay may post. What waits is
// decided once its sender's next turn begins: accepted from that turn's
// first number on, ignored below it.
#include <cstdint>
#include <cstring>
#include <vector>

#include "world/Commands.h"

namespace {

uint32_t Word(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr size_t kHead = 12 + 4 * GameData::TRelayContext::kSides;
    if (size < kHead) return 0;
    const uint32_t sender = Word(data);
    GameData::TRelayContext context;
    context.SideSender = Word(data + 4);
    context.LocalSequence = static_cast<int32_t>(Word(data + 8));
    bool holdsSide = sender == context.SideSender;
    for (int i = 0; i < GameData::TRelayContext::kSides; ++i) {
        context.SidePlayers[i] = Word(data + 12 + 4 * i);
        holdsSide = holdsSide || context.SidePlayers[i] == sender;
    }
    holdsSide = holdsSide && sender != 0;
    context.TurnStarts = {{context.LocalSequence / 4, context.SidePlayers[1]},
                          {context.LocalSequence / 2, context.SideSender}};
    const uint8_t* message = data + kHead;
    const size_t length = size - kHead;
    const bool formed = length == 68 && Word(message) == 68 && Word(message + 4) == 1;
    const int32_t sequence = formed ? static_cast<int32_t>(Word(message + 8)) : 0;
    const int32_t kind = formed ? static_cast<int32_t>(Word(message + 12)) : 0;
    const bool outOfTurn = formed && kind >= 1 && kind <= 18 && kind != GameData::pckFightDecision &&
                           sender != context.TurnPlayerAt(sequence);
    const bool waits = outOfTurn && holdsSide && sequence >= context.LocalSequence &&
                       sequence >= context.TurnStarts.back().FirstSequence;
    GameData::TRelayDecision d = GameData::CheckRelayedMessage(message, length, sender, context);
    if ((d.Verdict == GameData::TRelayVerdict::Wait) != waits) __builtin_trap();
    if ((d.Verdict == GameData::TRelayVerdict::Ignore) != (sender != 0 && (!holdsSide || (outOfTurn && !waits))))
        __builtin_trap();
    std::vector<uint8_t> bytes(message, message + length);
    if (GameData::ReadsRelayedMessageNow(sender, bytes, context) != !waits) __builtin_trap();
    if (waits) {
        // The sender's next turn, beginning at the message's number or just
        // after it.
        GameData::TRelayContext next = context;
        next.SideSender = sender;
        next.LocalSequence = sequence;
        next.TurnStarts.push_back({sequence, sender});
        if (GameData::CheckRelayedMessage(message, length, sender, next).Verdict != GameData::TRelayVerdict::Accept)
            __builtin_trap();
        if (sequence < INT32_MAX) {
            next.LocalSequence = sequence + 1;
            next.TurnStarts.back().FirstSequence = sequence + 1;
            if (GameData::CheckRelayedMessage(message, length, sender, next).Verdict != GameData::TRelayVerdict::Ignore)
                __builtin_trap();
        }
    }
    if (d.Verdict != GameData::TRelayVerdict::Accept) return 0;
    const bool allowedSender = holdsSide && (sender == context.TurnPlayerAt(sequence) || kind == GameData::pckFightDecision);
    if (!formed || kind != d.Command.Kind() || kind < 1 || kind > 18 || !allowedSender ||
        d.Sequence < context.LocalSequence || d.Sequence != sequence)
        __builtin_trap();
    // The accepted command is the message's, byte for byte.
    uint8_t again[GameData::TPlayerCommand::kByteSize];
    d.Command.Encode(again);
    if (std::memcmp(again, message + 12, sizeof again) != 0) __builtin_trap();
    return 0;
}
