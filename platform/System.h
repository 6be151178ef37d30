// System services: recursive critical sections, the millisecond clock, sleeping
// and the names of the user and the machine.
#pragma once

#include <cstdint>
#include <mutex>

#include "platform/Strings.h"

// A re-entrant lock with the Win32 critical section's semantics.
class TCriticalSection {
public:
    void Enter() { mutex_.lock(); }
    void Leave() { mutex_.unlock(); }
    bool TryEnter() { return mutex_.try_lock(); }
    std::recursive_mutex& Mutex() { return mutex_; }
private:
    std::recursive_mutex mutex_;
};

// Holds a critical section for a scope.
class TCriticalSectionLock {
public:
    explicit TCriticalSectionLock(TCriticalSection& cs) : cs_(cs) { cs_.Enter(); }
    ~TCriticalSectionLock() { cs_.Leave(); }
    TCriticalSectionLock(const TCriticalSectionLock&) = delete;
    TCriticalSectionLock& operator=(const TCriticalSectionLock&) = delete;
private:
    TCriticalSection& cs_;
};

// Milliseconds of a monotonic clock, wrapping at 2^32 like the Win32 clocks.
// Differences of two readings are taken in unsigned 32-bit arithmetic.
uint32_t timeGetTime();
uint32_t GetTickCount();
// Elapsed milliseconds from start to now, wrap-safe.
inline uint32_t ElapsedMs(uint32_t start, uint32_t now) { return now - start; }

void Sleep(uint32_t milliseconds);

// Tests drive time by hand: while the fake clock is on, timeGetTime and
// GetTickCount return its value and Sleep advances it instead of waiting.
namespace platform {
void UseFakeClock(uint32_t startMs);
void AdvanceFakeClock(uint32_t ms);
void UseRealClock();
bool FakeClockActive();
}  // namespace platform

AnsiString GetUserName();      // the login name; "Player" when unknown
AnsiString GetComputerName();  // the host name; "Computer" when unknown
