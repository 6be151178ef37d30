// SIGINT and SIGTERM as a request to close the program, taken the way the
// program's own Exit is: the main loop asks CloseRequested() and quits in
// order. No signal handler runs: the two signals are blocked and a watcher
// thread reads them from a signal descriptor, so nothing async-signal-unsafe
// happens inside a handler, and no library (SDL among them) sees them.
#pragma once

#include <thread>

namespace platform {

// While the guard lives, SIGINT and SIGTERM are requests to close. Create it
// first in main, before any other thread starts: the threads started later
// inherit the blocked signals. The signals stay blocked when it goes, so one
// that arrives during the program's last steps is dropped.
class TCloseSignals {
public:
    TCloseSignals();
    ~TCloseSignals();
    TCloseSignals(const TCloseSignals&) = delete;
    TCloseSignals& operator=(const TCloseSignals&) = delete;

private:
    void Watch();

    int signalFd_ = -1;
    int stopFd_ = -1;
    std::thread watcher_;
};

// True once a close was requested (it stays requested).
bool CloseRequested();
// Requests the close as a signal does and wakes the message queue; any thread.
void RequestClose();
// Forgets a request (for tests that run the loop again in one process).
void ResetCloseRequest();

}  // namespace platform
