// Helpers of the network tests: bounded waits, framework set-up on the
// loopback address, and the message records the tests send.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "engine/DPFrame/DPFrame.h"

namespace nettest {

using namespace DPFrame;

// How long a test waits for what it needs before it fails: generous, since
// the tests share a busy machine (and run under the thread sanitizer). A test
// that passes returns as soon as its condition holds.
inline constexpr int kPatienceMs = 60000;

// Polls until the condition holds or the time is up.
inline bool WaitFor(const std::function<bool()>& condition, int timeoutMs = kPatienceMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return condition();
}

inline uint32_t Word(const std::vector<uint8_t>& bytes, size_t index) {
    uint32_t v = 0;
    if (bytes.size() >= (index + 1) * 4) std::memcpy(&v, bytes.data() + index * 4, 4);
    return v;
}

// A 68-byte command message: size 68, type 1, sequence number, 56 bytes of command.
inline std::vector<uint8_t> CommandMessage(uint32_t sequence, uint32_t sender) {
    std::vector<uint8_t> m(68, 0);
    uint32_t words[5] = {68, 1, sequence, sender, sequence * 7u};
    std::memcpy(m.data(), words, sizeof words);
    return m;
}

// A framework initialised for the loopback address at the given discovery port.
inline void InitLoopback(TDPFramework& fw, uint16_t port) {
    fw.InitializeConnection(fw.CreateTCPIPAddress(Format("127.0.0.1:%u", unsigned{port})));
}

// Hosts a session on loopback at a free discovery port and returns the port.
inline uint16_t HostLoopback(TDPFramework& fw, uint32_t maxPlayers = 8, uint32_t flags = 0x2044) {
    InitLoopback(fw, 0);
    fw.CreateSession("Host machine", flags, maxPlayers, 100, 4711, 2, 0);
    return fw.DiscoveryPort();
}

// Asks for sessions at the framework's address until one answers (a loaded
// host may miss a short gathering); false when none does in time.
inline bool FindSessions(TDPFramework& fw) {
    return WaitFor([&] {
        fw.EnumSessions(300);
        return fw.Sessions.Count() > 0;
    });
}

// Finds and joins the first session at the port.
inline void JoinLoopback(TDPFramework& fw, uint16_t port) {
    InitLoopback(fw, port);
    if (!FindSessions(fw)) throw EDirectPlayError(DPERR_NOSESSIONS);
    fw.JoinSession(0);
}

struct TReceived {
    uint32_t From = 0;
    std::vector<uint8_t> Bytes;
};

// Every message for the player that arrives within the time, until stop holds.
inline std::vector<TReceived> Drain(TDPFramework& fw, uint32_t to, int timeoutMs,
                                    const std::function<bool(const std::vector<TReceived>&)>& stop) {
    std::vector<TReceived> got;
    WaitFor(
        [&] {
            TReceived r;
            while (fw.Receive(r.From, to, DPRECEIVE_TOPLAYER, r.Bytes)) got.push_back(std::move(r));
            return stop(got);
        },
        timeoutMs);
    return got;
}

// The system messages of one type in a list.
inline size_t CountSystem(const std::vector<TReceived>& got, uint32_t type, uint32_t player = 0) {
    size_t n = 0;
    for (auto& r : got)
        if (r.From == DPID_SYSMSG && Word(r.Bytes, 0) == type && (player == 0 || Word(r.Bytes, 2) == player)) ++n;
    return n;
}

}  // namespace nettest
