// The relay's check of a player message from the network: the first 16
// bytes are the sender, the side's and the deciding side's network players
// and the local sequence number, the rest is the message. Whatever comes,
// the check answers, and accepts only what a relay may post.
#include <cstdint>
#include <cstring>

#include "world/Commands.h"

namespace {

uint32_t Word(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 16) return 0;
    const uint32_t sender = Word(data);
    GameData::TRelayContext context;
    context.SideSender = Word(data + 4);
    context.DecidingSender = Word(data + 8);
    context.LocalSequence = static_cast<int32_t>(Word(data + 12));
    const uint8_t* message = data + 16;
    const size_t length = size - 16;
    GameData::TRelayDecision d = GameData::CheckRelayedMessage(message, length, sender, context);
    if (d.Verdict != GameData::TRelayVerdict::Accept) return 0;
    const int32_t kind = d.Command.Kind();
    const bool allowedSender = sender != 0 && (sender == context.SideSender ||
                                               (kind == GameData::pckFightDecision && sender == context.DecidingSender));
    if (length != 68 || Word(message) != 68 || Word(message + 4) != 1 || kind < 1 || kind > 18 || !allowedSender ||
        d.Sequence < context.LocalSequence || d.Sequence != static_cast<int32_t>(Word(message + 8)))
        __builtin_trap();
    // The accepted command is the message's, byte for byte.
    uint8_t again[GameData::TPlayerCommand::kByteSize];
    d.Command.Encode(again);
    if (std::memcmp(again, message + 12, sizeof again) != 0) __builtin_trap();
    return 0;
}
