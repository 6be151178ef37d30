// The driver side of a network game test: the machines, each a
// net_play_peer process read line by line, and the fixture that gathers
// host, joiner and spectator in the lobby and follows their turn starts.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "tests/engine/DPFrame/Network/PeerProcess.h"

namespace nettest {

constexpr int kSides = 4;  // the wilds and three houses: one round is four turn starts

struct TMachine {
    TMachine(const char* name, std::vector<std::string> args)
        : name(name), process(std::make_unique<TPeerProcess>(NET_PLAY_PEER_PATH, std::move(args))) {}

    // The next line that begins with one of the prefixes ("" when none came
    // in the patience or the machine ended); lines passed over are kept.
    std::string Next(std::initializer_list<const char*> prefixes) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(nettest::kPatienceMs);
        while (std::chrono::steady_clock::now() < end) {
            const std::string line = process->ReadLine();
            if (line.empty()) return "";
            log.push_back(line);
            if (line.rfind("ERROR ", 0) == 0) ADD_FAILURE() << name << ": " << line;
            for (const char* prefix : prefixes)
                if (line.rfind(prefix, 0) == 0) return line;
        }
        return "";
    }
    // A line read so far begins so.
    bool Saw(const std::string& prefix) const {
        for (const std::string& line : log)
            if (line.rfind(prefix, 0) == 0) return true;
        return false;
    }
    // Every line it has written so far, read and kept.
    void Drain() {
        while (process->HasOutput()) {
            const std::string line = process->ReadLine();
            if (line.empty()) return;
            log.push_back(line);
            if (line.rfind("ERROR ", 0) == 0) ADD_FAILURE() << name << ": " << line;
        }
    }
    std::string Log() const {
        std::string all;
        for (const std::string& line : log) all += name + ": " + line + "\n";
        return all;
    }
    // Quits through Exit once at the main menu: the exit code.
    int Quit() {
        process->WriteLine("quit");
        // What it says on the way out is read, so that it never waits on a
        // full pipe, until it has closed its output (within the patience).
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(nettest::kPatienceMs);
        while (std::chrono::steady_clock::now() < end) {
            const std::string line = process->ReadLine();
            if (line.empty()) break;
            log.push_back(line);
        }
        const int code = process->Wait();
        if (code != 0) ADD_FAILURE() << name << " ended with " << code;
        return code;
    }

    std::string name;
    std::unique_ptr<TPeerProcess> process;
    std::vector<std::string> log;
};

// Turn number of a "TURN t SIDE s DIGEST d" line.
int TurnOf(const std::string& line) { return std::atoi(line.c_str() + 5); }

struct ThreeMachineGame : testing::Test {
    // Host, joiner (side 2) and spectator in the lobby, each ready; the
    // joiner's and spectator's port from the host.
    void Gather() {
        host = std::make_unique<TMachine>("host", std::vector<std::string>{"host"});
        const std::string line = host->Next({"PORT "});
        ASSERT_FALSE(line.empty()) << host->Log();
        port = line.substr(5);
        joiner = std::make_unique<TMachine>("joiner", std::vector<std::string>{"join", port, "2"});
        spectator = std::make_unique<TMachine>("spectator", std::vector<std::string>{"join", port, "0"});
        for (TMachine* m : {joiner.get(), spectator.get()}) ASSERT_EQ(m->Next({"READY"}), "READY") << m->Log();
    }
    void Start(int players) { host->process->WriteLine("start " + std::to_string(players)); }

    // The next turn start of every machine given, equal on all; its line.
    std::string NextTurnOnAll(std::initializer_list<TMachine*> machines) {
        std::string first;
        for (TMachine* m : machines) {
            const std::string line = m->Next({"TURN ", "MENU"});
            EXPECT_EQ(line.rfind("TURN ", 0), 0u) << m->name << " " << line << "\n" << Logs();
            if (first.empty()) first = line;
            else EXPECT_EQ(line, first) << m->name << "\n" << Logs();
        }
        return first;
    }
    // Turn starts on all given machines until the turn is reached.
    void PlayUntilTurn(int turn, std::initializer_list<TMachine*> machines) {
        for (;;) {
            const std::string line = NextTurnOnAll(machines);
            if (line.empty() || testing::Test::HasFailure() || TurnOf(line) >= turn) return;
        }
    }
    // The machine killed (SIGKILL) once the others' output so far has been
    // read: what they print next comes after the kill (the machines run
    // ahead of the lines the test has read).
    void KillAfterDraining(TMachine& victim) {
        for (TMachine* m : {host.get(), joiner.get(), spectator.get()})
            if (m && m != &victim) m->Drain();
        victim.process->Kill();
    }
    // At most `within` turn starts, then the main menu (within the patience).
    void ExpectMenuWithin(TMachine& m, int within) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(nettest::kPatienceMs);
        for (int k = 0; k <= within && std::chrono::steady_clock::now() < end; ++k) {
            const std::string line = m.Next({"TURN ", "MENU"});
            if (line == "MENU") return;
            ASSERT_FALSE(line.empty()) << m.name << " never reached the main menu\n" << Logs();
        }
        FAIL() << m.name << " went on past a round\n" << Logs();
    }
    std::string Logs() const {
        std::string all;
        for (const auto* m : {host.get(), joiner.get(), spectator.get()})
            if (m) all += m->Log();
        for (const auto& m : extra) all += m->Log();
        return all;
    }

    std::unique_ptr<TMachine> host, joiner, spectator;
    std::vector<std::unique_ptr<TMachine>> extra;  // any more a test starts
    std::string port;  // the lobby's discovery port on the host
};

}  // namespace nettest
