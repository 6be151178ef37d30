// A second process of a two-process test, started with pipes on its stdin
// and stdout: lines go in, lines come out, each read bounded by the network
// tests' patience; killed and reaped when the object goes at the latest.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/engine/DPFrame/Network/NetTestUtil.h"

extern char** environ;

namespace nettest {

class TPeerProcess {
public:
    TPeerProcess(std::string path, std::vector<std::string> args) {
        // A line written to a machine that has ended fails the write (and
        // the test), instead of ending the test's own process.
        std::signal(SIGPIPE, SIG_IGN);
        int in[2], out[2];
        EXPECT_EQ(::pipe(in), 0);
        EXPECT_EQ(::pipe(out), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::vector<char*> argv;
        argv.push_back(path.data());
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        EXPECT_EQ(posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        stdin_ = in[1];
        stdout_ = out[0];
    }
    ~TPeerProcess() {
        Kill();
        if (stdin_ >= 0) ::close(stdin_);
        ::close(stdout_);
    }
    TPeerProcess(const TPeerProcess&) = delete;
    TPeerProcess& operator=(const TPeerProcess&) = delete;

    // The next line of its output, "" when none comes in time or it ended.
    std::string ReadLine() {
        std::string line;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{stdout_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char c;
            if (::read(stdout_, &c, 1) != 1) break;
            if (c == '\n') return line;
            line += c;
        }
        return "";
    }
    // Output waits to be read now.
    bool HasOutput() {
        pollfd p{stdout_, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0;
    }
    uint32_t ReadValue(const char* key) {
        std::string line = ReadLine();
        EXPECT_EQ(line.rfind(key, 0), 0u) << line;
        return line.size() > std::strlen(key) ? static_cast<uint32_t>(std::stoul(line.substr(std::strlen(key)))) : 0;
    }
    void WriteLine(const std::string& line) {
        const std::string bytes = line + "\n";
        EXPECT_EQ(::write(stdin_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // Its exit code once it has ended by itself within the patience; -1
    // when it did not (it is then killed) or ended by a signal.
    int Wait() {
        if (pid_ <= 0) return -1;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
        int status = 0;
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > end) {
                Kill();
                return -1;
            }
            pollfd none{-1, 0, 0};
            ::poll(&none, 0, 10);
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    void Kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        int status;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
};

}  // namespace nettest
