/*
 * Converts commands and notifications to fixed records and back, and judges incoming command
 * messages. PutWord and GetWord fix the byte order of raw buffers on any machine. Of the two
 * checks, TGameMessageCheck tests a message's form and remembers the last sequence number per
 * sender and receiver, while CheckRelayedMessage keeps no state and weighs sender and number
 * against the turns in its TRelayContext, asking TurnPlayerAt whose turn a number falls in.
 */
#include "world/Commands.h"

namespace GameData {
namespace {

void PutWord(uint8_t* out, int32_t value) {
    uint32_t v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
}

int32_t GetWord(const uint8_t* in) {
    uint32_t v = 0;
    // The widening comes before the shift because a plain byte would promote to int, where
    // shifting 0x80 or more by 24 reaches the sign bit.
    for (int i = 0; i < 4; ++i) v |= uint32_t{in[i]} << (8 * i);
    return static_cast<int32_t>(v);
}

}  // namespace

const char* CommandResultMessage(int32_t result, bool locationSpotted) {
    switch (result) {
        case crSpotted: return locationSpotted ? "Location spotted!" : "Unit spotted!";
        case crNoActionPoints: return "Not enough action points!";
        case crMustPack: return "At least one must pack!";
        case crInTheWay: return "Something's in the way!";
        case crMustStay: return "At least one must stay in group!";
        case crCannotGo: return "Cannot go there!";
        default: return nullptr;
    }
}

// ---- TPlayerCommand ----

uint8_t TPlayerCommand::Byte(int n) const {
    return static_cast<uint8_t>(static_cast<uint32_t>(Words[n / 4]) >> (8 * (n % 4)));
}

void TPlayerCommand::SetByte(int n, uint8_t value) {
    uint32_t w = static_cast<uint32_t>(Words[n / 4]);
    int shift = 8 * (n % 4);
    // The old byte is masked out first, so the word's other three bytes survive. Byte 17 lies in
    // word 17 / 4 = 4 at shift 8 * 1 = 8.
    w = (w & ~(uint32_t{0xFF} << shift)) | (uint32_t{value} << shift);
    Words[n / 4] = static_cast<int32_t>(w);
}

void TPlayerCommand::Encode(uint8_t* out) const {
    for (int i = 0; i < kWordCount; ++i) PutWord(out + 4 * i, Words[i]);
}

TPlayerCommand TPlayerCommand::Decode(const uint8_t* in) {
    TPlayerCommand c;
    for (int i = 0; i < kWordCount; ++i) c.Words[i] = GetWord(in + 4 * i);
    return c;
}

void TPlayerCommand::SaveToStream(TStream& stream) const {
    for (int32_t w : Words) stream.WriteI32(w);
}

void TPlayerCommand::LoadFromStream(TStream& stream) {
    for (int32_t& w : Words) w = stream.ReadI32();
}

bool TPlayerCommand::operator==(const TPlayerCommand& other) const {
    for (int i = 0; i < kWordCount; ++i)
        if (Words[i] != other.Words[i]) return false;
    return true;
}

// ---- TNotification ----

void TNotification::SaveToStream(TStream& stream) const {
    stream.WriteI32(Kind);
    stream.WriteI16(X);
    stream.WriteI16(Y);
    stream.WriteI32(UnitId);
    stream.WriteI32(Extra);
}

void TNotification::LoadFromStream(TStream& stream) {
    Kind = stream.ReadI32();
    X = stream.ReadI16();
    Y = stream.ReadI16();
    UnitId = stream.ReadI32();
    Extra = stream.ReadI32();
}

// ---- the network message ----

void TPlayerCommandMessage::Encode(uint8_t* out) const {
    PutWord(out, Size);
    PutWord(out + 4, Type);
    PutWord(out + 8, Sequence);
    Command.Encode(out + 12);
}

TRelayDecision CheckRelayedMessage(const uint8_t* data, size_t size, uint32_t sender, const TRelayContext& context) {
    TRelayDecision decision;
    // SidePlayers holds 0 for a side without a network player, so sender 0 would match such an
    // entry below. It leaves here with the default verdict, Lost.
    if (sender == 0) return decision;
    bool holdsSide = sender == context.SideSender;
    for (uint32_t player : context.SidePlayers) holdsSide = holdsSide || player == sender;
    if (!holdsSide) {
        decision.Verdict = TRelayVerdict::Ignore;
        return decision;
    }
    if (data == nullptr || size != static_cast<size_t>(TPlayerCommandMessage::kByteSize)) return decision;
    if (GetWord(data) != TPlayerCommandMessage::kByteSize || GetWord(data + 4) != TPlayerCommandMessage::kType)
        return decision;
    decision.Sequence = GetWord(data + 8);
    decision.Command = TPlayerCommand::Decode(data + 12);
    int32_t kind = decision.Command.Kind();
    if (kind < kFirstCommandKind || kind > kLastCommandKind) return decision;
    // With turns starting at 10 (A) and 20 (B) and the local number at 22, A's 25 waits, since A's
    // next turn may begin by then, while A's 21 is already passed and ignored. Once a later turn
    // starts at 30, 25 belongs to B's turn and is ignored too.
    if (kind != pckFightDecision && sender != context.TurnPlayerAt(decision.Sequence)) {
        const bool currentTurn =
            context.TurnStarts.empty() || decision.Sequence >= context.TurnStarts.back().FirstSequence;
        decision.Verdict = currentTurn && decision.Sequence >= context.LocalSequence ? TRelayVerdict::Wait
                                                                                     : TRelayVerdict::Ignore;
        return decision;
    }
    if (decision.Sequence < context.LocalSequence) return decision;
    decision.Verdict = TRelayVerdict::Accept;
    return decision;
}

bool ReadsRelayedMessageNow(uint32_t sender, const std::vector<uint8_t>& message, const TRelayContext& context) {
    return CheckRelayedMessage(message.data(), message.size(), sender, context).Verdict != TRelayVerdict::Wait;
}

TGameMessageCheck::TGameMessageCheck(std::vector<uint32_t> senders) : senders_(std::move(senders)) {}

bool TGameMessageCheck::operator()(uint32_t from, uint32_t to, const uint8_t* data, size_t size) {
    bool sender = false;
    for (uint32_t player : senders_) sender = sender || (player != 0 && player == from);
    if (!sender || data == nullptr || size != static_cast<size_t>(TPlayerCommandMessage::kByteSize)) return false;
    if (GetWord(data) != TPlayerCommandMessage::kByteSize || GetWord(data + 4) != TPlayerCommandMessage::kType)
        return false;
    const int32_t kind = GetWord(data + 12);
    const int32_t sequence = GetWord(data + 8);
    if (kind < kFirstCommandKind || kind > kLastCommandKind || sequence < 0) return false;
    // The receiver is part of the key, so one number sent to several machines passes for each. A
    // pair's first message sets the mark; after 5, a 9 passes and moves it, while a second 9 or a
    // 7 is refused and leaves it at 9.
    auto [last, first] = last_.try_emplace({from, to}, sequence);
    if (first) return true;
    if (sequence <= last->second) return false;
    last->second = sequence;
    return true;
}

uint32_t TRelayContext::TurnPlayerAt(int32_t sequence) const {
    if (TurnStarts.empty() || sequence >= TurnStarts.back().FirstSequence) return SideSender;
    // The last start is handled above, so the search begins one before it. With starts 10, 20 and
    // 30, number 25 gives the player of 20, and 5 falls through to 0.
    for (size_t i = TurnStarts.size() - 1; i-- > 0;)
        if (sequence >= TurnStarts[i].FirstSequence) return TurnStarts[i].Player;
    return 0;
}

}  // namespace GameData
