// The world lock: the one lock of the game state.
//
// The main thread holds it around each update (the tick and the command it
// executes), each input message and each frame drawn; modal fights and talks
// run inside those and re-enter it. A computer side's thread holds it only
// while it plans: from the return of TPlayer::WaitForResult to its next
// post. It takes the lock by trying every 10 ms and honours its stop flag
// between the tries, so the main thread may keep the lock while it stops or
// joins that thread. The relay of a remote side never takes it.
//
// Order: the world lock before a player's lock, never the other way round.
// Workers that the main thread polls (spell preparation, fight decisions,
// loading) never take it; their starter keeps off what they use. Across any
// wait, code keeps IDs, never pointers, and looks them up again.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/Exceptions.h"

namespace GameData {

// Raised inside a side's turn thread at its next wait once the player's stop
// flag is set; the thread's body catches it and ends quietly.
class EThreadTermination : public Exception {
public:
    EThreadTermination() : Exception("Thread terminated.") {}
};

class TWorldLock {
public:
    static constexpr uint32_t kTryMs = 10;

    // Blocking (the main thread). Re-entrant.
    void Lock() { mutex_.lock(); }
    void Unlock() { mutex_.unlock(); }
    bool TryLock() { return mutex_.try_lock(); }
    // A side's thread: tries for 10 ms at a time until it holds the lock;
    // raises EThreadTermination before each try once stop is set.
    void LockOrStop(const std::atomic<bool>& stop);

private:
    std::recursive_timed_mutex mutex_;
};

// The world's one lock.
TWorldLock& WorldLock();

// Holds the world lock for a scope (the main thread's form).
class TWorldGuard {
public:
    TWorldGuard() { WorldLock().Lock(); }
    ~TWorldGuard() { WorldLock().Unlock(); }
    TWorldGuard(const TWorldGuard&) = delete;
    TWorldGuard& operator=(const TWorldGuard&) = delete;
};

}  // namespace GameData
