#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "world/Commands.h"

using namespace GameData;

namespace {

std::vector<uint8_t> Message(int32_t size, int32_t type, int32_t sequence, int32_t kind, size_t bytes = 68) {
    TPlayerCommandMessage m;
    m.Size = size;
    m.Type = type;
    m.Sequence = sequence;
    m.Command = TPlayerCommand(kind, 77);
    std::vector<uint8_t> out(68);
    m.Encode(out.data());
    out.resize(bytes, 0xEE);
    return out;
}

}  // namespace

TEST(PlayerCommand, StoredFormAndSingleBytes) {
    TPlayerCommand c(pckStayMarks);
    c.SetByte(4, 1);
    c.SetByte(6, 0xFF);
    EXPECT_EQ(c.Words[1], 0x00FF0001);
    EXPECT_EQ(c.Byte(5), 0);
    c.Words[4] = 0;
    c.SetByte(16, 1);  // join flag
    c.SetByte(17, 1);  // enter flag
    c.Words[7] = -1;
    EXPECT_EQ(c.Words[4], 0x0101);
    EXPECT_EQ(c.Byte(28), 0xFF);
    c.Words[13] = -2;

    uint8_t bytes[56];
    c.Encode(bytes);
    EXPECT_EQ(bytes[0], 9);
    EXPECT_EQ(bytes[4], 1);
    EXPECT_EQ(bytes[6], 0xFF);
    EXPECT_EQ(bytes[16], 1);
    EXPECT_EQ(bytes[17], 1);
    EXPECT_EQ(bytes[52], 0xFE);
    EXPECT_EQ(bytes[55], 0xFF);
    EXPECT_EQ(TPlayerCommand::Decode(bytes), c);

    TMemoryStream s;
    c.SaveToStream(s);
    ASSERT_EQ(s.GetSize(), TPlayerCommand::kByteSize);
    EXPECT_EQ(std::memcmp(s.Memory(), bytes, 56), 0);
    s.SetPosition(0);
    TPlayerCommand back;
    back.LoadFromStream(s);
    EXPECT_EQ(back, c);
    EXPECT_EQ(TPlayerCommand().Kind(), pckNone);
}

TEST(PlayerCommand, NotificationAndMessageLayouts) {
    TNotification n{nkCityEntered, -3, 127, 1005, 2001};
    TMemoryStream s;
    n.SaveToStream(s);
    ASSERT_EQ(s.GetSize(), TNotification::kByteSize);
    const uint8_t expected[16] = {4, 0, 0, 0, 0xFD, 0xFF, 127, 0, 0xED, 3, 0, 0, 0xD1, 7, 0, 0};
    EXPECT_EQ(std::memcmp(s.Memory(), expected, 16), 0);
    s.SetPosition(0);
    TNotification back;
    back.LoadFromStream(s);
    EXPECT_EQ(back.X, -3);
    EXPECT_EQ(back.Extra, 2001);

    std::vector<uint8_t> m = Message(68, 1, 0x01020304, pckEndTurn);
    const uint8_t head[16] = {68, 0, 0, 0, 1, 0, 0, 0, 4, 3, 2, 1, 1, 0, 0, 0};
    EXPECT_EQ(std::memcmp(m.data(), head, 16), 0);
}

TEST(PlayerCommand, ResultMessages) {
    struct Case {
        int32_t Result;
        bool Location;
        const char* Text;
    };
    const Case cases[] = {
        {0, false, nullptr},
        {1, false, nullptr},
        {2, false, "Unit spotted!"},
        {2, true, "Location spotted!"},
        {3, false, "Not enough action points!"},
        {4, false, "At least one must pack!"},
        {5, false, "Something's in the way!"},
        {6, false, "At least one must stay in group!"},
        {7, false, "Cannot go there!"},
        {8, false, nullptr},
        {-1, false, nullptr},
    };
    for (const Case& c : cases) {
        const char* got = CommandResultMessage(c.Result, c.Location);
        if (c.Text == nullptr)
            EXPECT_EQ(got, nullptr) << c.Result;
        else
            EXPECT_STREQ(got, c.Text) << c.Result;
    }
}

TEST(RelayCheck, AcceptsOnlyWellFormedInStepMessagesOfTheRightSender) {
    TRelayContext context;
    context.SideSender = 0x11;
    context.SidePlayers[0] = 0x11;  // a computer side of the host's
    context.SidePlayers[1] = 0x11;
    context.SidePlayers[3] = 0x22;
    context.LocalSequence = 40;
    // Side 3's turn took numbers 20 to 29; the host's (side 1's) began at 30.
    context.TurnStarts = {{10, 0x11}, {20, 0x22}, {30, 0x11}};
    constexpr TRelayVerdict accept = TRelayVerdict::Accept, ignore = TRelayVerdict::Ignore, lost = TRelayVerdict::Lost,
                            wait = TRelayVerdict::Wait;
    struct Case {
        const char* What;
        std::vector<uint8_t> Bytes;
        uint32_t Sender;
        TRelayVerdict Verdict;
    };
    const Case cases[] = {
        {"in step", Message(68, 1, 40, pckMove), 0x11, accept},
        {"ahead (waits its turn)", Message(68, 1, 45, pckEndTurn), 0x11, accept},
        {"last kind", Message(68, 1, 40, pckAnswer), 0x11, accept},
        {"fight decision from the side", Message(68, 1, 40, pckFightDecision), 0x11, accept},
        // Whose choice it is, the fight asks when it takes the decision.
        {"fight decision from another side's player", Message(68, 1, 40, pckFightDecision), 0x22, accept},
        // Another side's player out of its turn: a number this turn has
        // used is ignored wherever a machine reads it; one it has not
        // reached may fall in that side's next turn and waits unread.
        {"other kind from another side's player", Message(68, 1, 40, pckMove), 0x22, wait},
        {"another side's player, ahead", Message(68, 1, 45, pckEndTurn), 0x22, wait},
        {"another side's player, numbered in this turn", Message(68, 1, 31, pckMove), 0x22, ignore},
        {"the side's player, numbered in another side's turn", Message(68, 1, 25, pckMove), 0x11, ignore},
        {"another side's player, before the turns kept", Message(68, 1, 5, pckMove), 0x22, ignore},
        {"stale", Message(68, 1, 39, pckMove), 0x11, lost},
        {"stale, in the side's earlier turn", Message(68, 1, 15, pckMove), 0x11, lost},
        {"stale, in another side's own earlier turn", Message(68, 1, 29, pckMove), 0x22, lost},
        {"stale fight decision", Message(68, 1, 39, pckFightDecision), 0x22, lost},
        {"system sender", Message(68, 1, 40, pckMove), 0, lost},
        {"kind 0", Message(68, 1, 40, pckNone), 0x11, lost},
        {"kind 19", Message(68, 1, 40, 19), 0x11, lost},
        {"negative kind", Message(68, 1, 40, -1), 0x11, lost},
        {"size word", Message(67, 1, 40, pckMove), 0x11, lost},
        {"type word", Message(68, 2, 40, pckMove), 0x11, lost},
        {"short", Message(68, 1, 40, pckMove, 67), 0x11, lost},
        {"long", Message(68, 1, 40, pckMove, 69), 0x11, lost},
        {"empty", {}, 0x11, lost},
        // A player who holds no side (a spectator) sends no commands; what
        // it sends ends nothing either.
        {"move from a spectator", Message(68, 1, 40, pckMove), 0x33, ignore},
        {"fight decision from a spectator", Message(68, 1, 40, pckFightDecision), 0x33, ignore},
        {"malformed from a spectator", Message(68, 1, 40, pckMove, 12), 0x33, ignore},
    };
    for (const Case& c : cases) {
        TRelayDecision d = CheckRelayedMessage(c.Bytes.data(), c.Bytes.size(), c.Sender, context);
        EXPECT_EQ(d.Verdict, c.Verdict) << c.What;
        if (d.Verdict == accept) {
            EXPECT_EQ(d.Command.Words[1], 77) << c.What;
            EXPECT_GE(d.Sequence, 40) << c.What;
        }
    }
    EXPECT_EQ(CheckRelayedMessage(nullptr, 68, 0x11, context).Verdict, lost);
    for (uint32_t sender : {0u, 0x11u, 0x22u, 0x33u})
        EXPECT_TRUE(ReadsRelayedMessageNow(sender, Message(68, 1, 40, pckMove, 12), context)) << sender;
    EXPECT_FALSE(ReadsRelayedMessageNow(0x22, Message(68, 1, 40, pckMove), context));
    // Without turns kept every number is the current turn's.
    context.TurnStarts.clear();
    EXPECT_EQ(CheckRelayedMessage(Message(68, 1, 15, pckMove).data(), 68, 0x11, context).Verdict, lost);
    EXPECT_EQ(CheckRelayedMessage(Message(68, 1, 15, pckMove).data(), 68, 0x22, context).Verdict, ignore);
    EXPECT_EQ(CheckRelayedMessage(Message(68, 1, 40, pckMove).data(), 68, 0x22, context).Verdict, wait);
}

// What waited is decided once a later turn began, alike on a machine that
// read it during the host's turn and on one that reads it only then: in the
// waiting sender's own turn a number from that turn's first on is its
// command and one below it is ignored; in a third player's turn one below
// that turn's first is ignored and the others wait on.
TEST(RelayCheck, AWaitingMessageIsDecidedByTheTurnItsNumberFallsIn) {
    TRelayContext host;
    host.SideSender = 0x11;
    host.SidePlayers[0] = 0x11;
    host.SidePlayers[1] = 0x22;
    host.SidePlayers[2] = 0x44;
    host.LocalSequence = 36;
    host.TurnStarts = {{20, 0x22}, {30, 0x11}};
    TRelayContext sender = host;  // 0x22's next turn began at 41
    sender.SideSender = 0x22;
    sender.LocalSequence = 41;
    sender.TurnStarts.push_back({41, 0x22});
    TRelayContext third = sender;  // 0x44's turn began at 41 instead
    third.SideSender = 0x44;
    third.TurnStarts.back().Player = 0x44;
    constexpr TRelayVerdict accept = TRelayVerdict::Accept, ignore = TRelayVerdict::Ignore, wait = TRelayVerdict::Wait;
    const struct {
        int32_t Sequence;
        TRelayVerdict InHostsTurn, InSendersTurn, InThirdsTurn;
    } cases[] = {
        {36, wait, ignore, ignore},  // the host's turn used 36 to 40
        {40, wait, ignore, ignore},
        {41, wait, accept, wait},    // the next turn's first
        {45, wait, accept, wait},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> bytes = Message(68, 1, c.Sequence, pckMove);
        auto verdict = [&](const TRelayContext& context) {
            return CheckRelayedMessage(bytes.data(), bytes.size(), 0x22, context).Verdict;
        };
        EXPECT_EQ(verdict(host), c.InHostsTurn) << c.Sequence;
        EXPECT_EQ(verdict(sender), c.InSendersTurn) << c.Sequence;
        EXPECT_EQ(verdict(third), c.InThirdsTurn) << c.Sequence;
    }
}

// What a machine's session lets through in a network game: the commands of
// the sides' players, each player's numbered above its last to the same
// receiver; whatever else (a spectator's, a malformed one, a number that
// does not move on) is refused, and a refused message leaves the sender's
// count where it was.
TEST(GameMessageCheck, LetsThroughOnlyTheSidesPlayersCommandsInRisingOrder) {
    TGameMessageCheck check({0x11, 0x11, 0x22, 0});
    struct Case {
        const char* What;
        uint32_t From;
        uint32_t To;
        std::vector<uint8_t> Bytes;
        bool Passes;
    };
    const Case cases[] = {
        {"the host's player", 0x11, 0, Message(68, 1, 40, pckMove), true},
        {"the host's player, next", 0x11, 0, Message(68, 1, 41, pckEndTurn), true},
        {"the host's player, a number skipped", 0x11, 0, Message(68, 1, 45, pckFightDecision), true},
        {"the host's player, the same number again", 0x11, 0, Message(68, 1, 45, pckMove), false},
        {"the host's player, an earlier number", 0x11, 0, Message(68, 1, 44, pckMove), false},
        {"the host's player, next after the refusals", 0x11, 0, Message(68, 1, 46, pckMove), true},
        {"the same number to another receiver", 0x11, 0x33, Message(68, 1, 46, pckMove), true},
        {"another side's player, a lower number of its own", 0x22, 0, Message(68, 1, 3, pckFightDecision), true},
        {"a spectator's zero command numbered 999999", 0x33, 0, Message(68, 1, 999999, pckNone), false},
        {"a spectator's move", 0x33, 0, Message(68, 1, 50, pckMove), false},
        {"a spectator's fight decision", 0x33, 0, Message(68, 1, 50, pckFightDecision), false},
        {"no sender", 0, 0, Message(68, 1, 50, pckMove), false},
        {"kind 0", 0x22, 0, Message(68, 1, 50, pckNone), false},
        {"kind 19", 0x22, 0, Message(68, 1, 50, 19), false},
        {"size word", 0x22, 0, Message(67, 1, 50, pckMove), false},
        {"type word", 0x22, 0, Message(68, 2, 50, pckMove), false},
        {"short", 0x22, 0, Message(68, 1, 50, pckMove, 67), false},
        {"long", 0x22, 0, Message(68, 1, 50, pckMove, 69), false},
        {"empty", 0x22, 0, {}, false},
        {"negative number", 0x22, 0x44, Message(68, 1, -1, pckMove), false},
        {"another side's player, next", 0x22, 0, Message(68, 1, 4, pckMove), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(check(c.From, c.To, c.Bytes.data(), c.Bytes.size()), c.Passes) << c.What;
    EXPECT_FALSE(check(0x22, 0, nullptr, 68));
}
