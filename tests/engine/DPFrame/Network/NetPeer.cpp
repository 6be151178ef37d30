// The second process of the network tests: hosts a session on loopback or
// joins one, creates a player, reports on stdout and sends every message it
// receives back to its sender. It ends when its session is lost, when stdin
// closes, or after a minute.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <thread>
#include <unistd.h>

#include "tests/engine/DPFrame/Network/NetTestUtil.h"

using namespace nettest;

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    try {
        TDPFramework fw;
        if (std::strcmp(argv[1], "host") == 0) {
            std::printf("PORT %u\n", unsigned{HostLoopback(fw)});
        } else if (std::strcmp(argv[1], "join") == 0 && argc >= 3) {
            JoinLoopback(fw, static_cast<uint16_t>(std::atoi(argv[2])));
        } else {
            return 2;
        }
        uint32_t id = 0;
        fw.CreatePlayer("peer process", id);
        std::printf("ID %u\n", id);
        std::fflush(stdout);
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < end) {
            pollfd in{0, POLLIN, 0};
            if (::poll(&in, 1, 0) > 0) {
                char c;
                if (::read(0, &c, 1) <= 0) return 0;
            }
            uint32_t from = 0;
            std::vector<uint8_t> bytes;
            if (!fw.Receive(from, id, DPRECEIVE_TOPLAYER, bytes)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            if (from == DPID_SYSMSG) {
                if (Word(bytes, 0) == DPSYS_SESSIONLOST) return 0;
                continue;
            }
            fw.Send(id, from, DPSEND_GUARANTEED, bytes.data(), static_cast<uint32_t>(bytes.size()));
        }
    } catch (const std::exception& e) {
        std::printf("ERROR %s\n", e.what());
        return 1;
    }
    return 0;
}
