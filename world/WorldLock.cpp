#include "world/WorldLock.h"

#include <chrono>
#include <thread>

namespace GameData {

void TWorldLock::LockOrStop(const std::atomic<bool>& stop) {
    // Each try polls the lock every millisecond for 10 ms. (The thread
    // sanitizer cannot follow a timed wait on the mutex, so none is used.)
    for (;;) {
        if (stop.load()) throw EThreadTermination();
        for (uint32_t ms = 0; ms < kTryMs; ++ms) {
            if (mutex_.try_lock()) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
}

TWorldLock& WorldLock() {
    static TWorldLock lock;
    return lock;
}

}  // namespace GameData
