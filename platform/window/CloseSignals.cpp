/*
 * Turns SIGINT and SIGTERM into a flag for the main loop to poll. The constructor blocks both
 * signals and starts a thread that polls a signal descriptor and a stop descriptor; a signal read
 * there goes through RequestClose, which sets the shared atomic flag. The destructor writes the
 * stop descriptor, joins the thread and then closes both, so the thread never polls a closed one.
 */
#include "platform/window/CloseSignals.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

#include "platform/window/Window.h"

namespace platform {
namespace {

std::atomic<bool> closeRequested{false};

sigset_t CloseSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

}  // namespace

TCloseSignals::TCloseSignals() {
    const sigset_t set = CloseSignalSet();
    // Blocked before the descriptor exists, since an unblocked signal would take its default
    // action; the watcher inherits this mask.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    signalFd_ = signalfd(-1, &set, SFD_CLOEXEC);
    stopFd_ = eventfd(0, EFD_CLOEXEC);
    if (signalFd_ >= 0 && stopFd_ >= 0) {
        watcher_ = std::thread([this] { Watch(); });
        return;
    }
    // Without a descriptor to read them from, the signals end the program as
    // they would without the guard.
    if (signalFd_ >= 0) close(signalFd_);
    if (stopFd_ >= 0) close(stopFd_);
    signalFd_ = stopFd_ = -1;
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

TCloseSignals::~TCloseSignals() {
    if (watcher_.joinable()) {
        const uint64_t one = 1;
        // Makes the watcher's poll return. A write interrupted by a signal is retried, or join
        // would wait for ever.
        while (write(stopFd_, &one, sizeof one) < 0 && errno == EINTR) {
        }
        watcher_.join();
    }
    if (signalFd_ >= 0) close(signalFd_);
    if (stopFd_ >= 0) close(stopFd_);
}

void TCloseSignals::Watch() {
    for (;;) {
        pollfd fds[2] = {{signalFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Stop wins over a signal pending at the same moment.
        if (fds[1].revents != 0) return;
        if (fds[0].revents & POLLIN) {
            signalfd_siginfo info;
            if (read(signalFd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) RequestClose();
        } else if (fds[0].revents != 0) {
            return;
        }
    }
}

bool CloseRequested() { return closeRequested.load(); }

void RequestClose() {
    closeRequested.store(true);
    // An empty message wakes a loop that waits for one.
    PostMessageA(nullptr, WM_NULL, 0, 0);
}

void ResetCloseRequest() { closeRequested.store(false); }

}  // namespace platform
