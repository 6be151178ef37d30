// A forger in a running network game: no game at all, a raw client of the
// session layer's frames that joins the host's session in the lobby as a
// ready spectator (the lobby's choice record: side 0, ready), so the game
// starts with it as one more player holding no side, and then sends, when
// told, player messages that no honest machine would send.
//
//   net_forge_client PORT          (PORT: the host's discovery port)
//
//   "JOINED id"     in the session, marked a ready spectator
//   "SENT what"     a forged message went out
//   "CLOSED"        the host closed our connection
//   "ERROR text"    a failure (exit code 1)
//
// Orders on stdin:
//   "forge SEQ GROUP UNIT"  three forged commands at sequence number SEQ: the
//                           group (another side's) selected and moved, a
//                           unit hired for side 1 and paid by it, a fight
//                           decision for the defenders
//   "flood MS SEQ GROUP UNIT" the same three every MS milliseconds (so that
//                           some come while a fight chooses) until "stop"
//   "burst N SEQ"           N messages at once shaped as commands
//                           numbered SEQ, every word of the command 0
//                           (stops early once the connection is gone)
//   "impersonate"           a move sent under the host's player ID (the
//                           oldest player of the session)
//   "quit"                  ends (so does the end of stdin)
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/DPFrame/DPFrame.h"
#include "tests/ui/game/RawSessionClient.h"

namespace {

using TClock = std::chrono::steady_clock;

void Report(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// A player message as the game's machines send their commands: size 68,
// type 1, the sequence number, then fourteen little-endian words (word 0
// the command's kind). Written here word by word, from the wire's layout.
std::vector<uint8_t> CommandMessage(int32_t sequence, std::vector<int32_t> words) {
    words.resize(14, 0);
    std::vector<int32_t> all = {68, 1, sequence};
    all.insert(all.end(), words.begin(), words.end());
    std::vector<uint8_t> bytes;
    for (int32_t word : all)
        for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(uint32_t(word) >> (8 * i)));
    return bytes;
}

// The kinds and values of the commands forged here.
constexpr int32_t kSelect = 4, kMove = 5, kFightDecision = 15, kTransaction = 17;
constexpr int32_t kHire = 0, kAccept = 3, kAttack = 1;

// A line of stdin, without waiting; false while none is complete.
bool ReadOrder(std::string& pending, std::string& order, bool& closed) {
    for (;;) {
        pollfd in{0, POLLIN, 0};
        if (::poll(&in, 1, 0) <= 0) return false;
        char c;
        if (::read(0, &c, 1) <= 0) {
            closed = true;
            return false;
        }
        if (c != '\n') {
            pending += c;
            continue;
        }
        order = pending;
        pending.clear();
        return true;
    }
}

int Run(int argc, char** argv) {
    if (argc < 2) return 2;
    const uint16_t port = static_cast<uint16_t>(std::atoi(argv[1]));
    nettest::TRawSessionClient raw;
    const DPFrame::TDPFramework framework;  // for the game's application GUID
    if (!raw.Join(port, framework.ApplicationGuid, "forger", TClock::now() + std::chrono::seconds(60))) {
        Report("ERROR the session was not joined");
        return 1;
    }
    // The lobby's choice record: side 0 (a spectator), ready.
    if (!raw.SetData({0, 0, 0, 0, 1, 0, 0, 0})) {
        Report("ERROR the choice was not sent");
        return 1;
    }
    Report("JOINED " + std::to_string(raw.PlayerId()));
    std::string pending, order;
    bool closed = false, connected = true;
    auto send = [&](const char* what, uint32_t from, const std::vector<uint8_t>& bytes, bool report) {
        // A flood's message that finds the connection closed is no failure:
        // the host closed it for an earlier one.
        if (!raw.SendAs(from, DPFrame::DPID_ALLPLAYERS, bytes.data(), bytes.size())) {
            if (report) Report(std::string("ERROR not sent: ") + what);
        } else if (report) {
            Report(std::string("SENT ") + what);
        }
    };
    auto forge = [&](int32_t sequence, int32_t group, int32_t unit, bool report) {
        const uint32_t me = raw.PlayerId();
        send("select", me, CommandMessage(sequence, {kSelect, group}), report);
        send("move", me, CommandMessage(sequence + 1, {kMove, 5, 5, 0, 0, 0, 0, 1}), report);
        send("purchase", me, CommandMessage(sequence + 2, {kTransaction, kHire, unit, 1, 0}), report);
        // Accept, and three fight commands (occupied, kind, spell, target
        // slot): the defenders strike the attackers' slots.
        send("decision", me,
             CommandMessage(sequence + 3, {kFightDecision, kAccept, 1, kAttack, -1, 0, 1, kAttack, -1, 1, 1, kAttack,
                                           -1, 2}),
             report);
    };
    int32_t floodMs = 0, floodSequence = 0, floodGroup = 0, floodUnit = 0;
    long flooded = 0;
    auto nextFlood = TClock::now();
    while (!closed) {
        if (connected && !raw.Drain()) {
            connected = false;
            Report("CLOSED");
        }
        if (floodMs > 0 && connected && TClock::now() >= nextFlood) {
            forge(floodSequence, floodGroup, floodUnit, false);
            ++flooded;
            nextFlood = TClock::now() + std::chrono::milliseconds(floodMs);
        }
        if (!ReadOrder(pending, order, closed)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        std::istringstream words(order);
        std::string verb;
        words >> verb;
        if (verb == "quit") break;
        if (verb == "forge") {
            int32_t sequence = 0, group = 0, unit = 0;
            words >> sequence >> group >> unit;
            forge(sequence, group, unit, true);
        } else if (verb == "flood") {
            words >> floodMs >> floodSequence >> floodGroup >> floodUnit;
        } else if (verb == "stop") {
            floodMs = 0;
            Report("FLOODED " + std::to_string(flooded));
        } else if (verb == "burst") {
            long count = 0;
            int32_t sequence = 0;
            words >> count >> sequence;
            const std::vector<uint8_t> bytes = CommandMessage(sequence, {});
            long sent = 0;
            while (sent < count && raw.Send(DPFrame::DPID_ALLPLAYERS, bytes.data(), bytes.size())) ++sent;
            Report("SENT burst of " + std::to_string(sent));
        } else if (verb == "impersonate" && !raw.OtherPlayers().empty()) {
            send("impersonated move", raw.OtherPlayers().front(), CommandMessage(0, {kMove, 5, 5}), true);
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const std::exception& e) {
        Report(std::string("ERROR ") + e.what());
        return 1;
    }
}
