// The relay's check of a player message from the network: the first 32
// bytes are the sender, the side on turn's network player, the local
// sequence number and the five sides' network players, the rest is the
// message. Whatever comes, the check answers, ignores exactly what comes
// from a player holding no side, and accepts only what a relay may post.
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
    const uint8_t* message = data + kHead;
    const size_t length = size - kHead;
    GameData::TRelayDecision d = GameData::CheckRelayedMessage(message, length, sender, context);
    if ((d.Verdict == GameData::TRelayVerdict::Ignore) != (!holdsSide && sender != 0)) __builtin_trap();
    if (d.Verdict != GameData::TRelayVerdict::Accept) return 0;
    const int32_t kind = d.Command.Kind();
    const bool allowedSender = holdsSide && (sender == context.SideSender || kind == GameData::pckFightDecision);
    if (length != 68 || Word(message) != 68 || Word(message + 4) != 1 || kind < 1 || kind > 18 || !allowedSender ||
        d.Sequence < context.LocalSequence || d.Sequence != static_cast<int32_t>(Word(message + 8)))
        __builtin_trap();
    // The accepted command is the message's, byte for byte.
    uint8_t again[GameData::TPlayerCommand::kByteSize];
    d.Command.Encode(again);
    if (std::memcmp(again, message + 12, sizeof again) != 0) __builtin_trap();
    return 0;
}
