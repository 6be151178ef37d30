#include "world/WorldLock.h"

#include <chrono>

namespace GameData {

void TWorldLock::LockOrStop(const std::atomic<bool>& stop) {
    for (;;) {
        if (stop.load()) throw EThreadTermination();
        if (mutex_.try_lock_for(std::chrono::milliseconds(kTryMs))) return;
    }
}

TWorldLock& WorldLock() {
    static TWorldLock lock;
    return lock;
}

}  // namespace GameData
