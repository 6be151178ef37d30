/*
 * Supplies a millisecond clock, sleeping, local date and time texts, and the user and computer
 * names. The clock functions share a switch and a counter: while the fake clock is on, Sleep moves
 * the counter forward and returns without waiting, and timeGetTime reads that counter instead of
 * the steady clock.
 */
#include "platform/System.h"

#include "platform/LocalTime.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <limits>
#include <pwd.h>
#include <thread>
#include <unistd.h>

namespace {
std::atomic<bool> g_fake{false};
std::atomic<uint32_t> g_fakeNow{0};

// Keeping the low 32 bits makes the value wrap about every 49.7 days. Unsigned differences stay
// right across the wrap: 5 - 0xFFFFFFFB is 10.
uint32_t RealNow() {
    using namespace std::chrono;
    auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    return static_cast<uint32_t>(static_cast<uint64_t>(ms));
}
}  // namespace

uint32_t timeGetTime() { return g_fake.load() ? g_fakeNow.load() : RealNow(); }

uint32_t GetTickCount() { return timeGetTime(); }

void Sleep(uint32_t milliseconds) {
    if (g_fake.load()) {
        g_fakeNow.fetch_add(milliseconds);
        std::this_thread::yield();
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

namespace platform {
void UseFakeClock(uint32_t startMs) {
    // Stored before the switch, so a thread that sees the fake clock turned on also sees its start
    // time.
    g_fakeNow.store(startMs);
    g_fake.store(true);
}
void AdvanceFakeClock(uint32_t ms) { g_fakeNow.fetch_add(ms); }
void UseRealClock() { g_fake.store(false); }
bool FakeClockActive() { return g_fake.load(); }
}  // namespace platform

namespace {

bool LocalTime(int64_t time, std::tm& out) {
    if (time < std::numeric_limits<std::time_t>::min() || time > std::numeric_limits<std::time_t>::max()) return false;
    const std::time_t t = static_cast<std::time_t>(time);
    return localtime_r(&t, &out) != nullptr;
}

}  // namespace

AnsiString LocalDateText(int64_t time) {
    std::tm tm{};
    if (!LocalTime(time, tm)) return {};
    // tm counts months from 0 and years from 1900: 2, 7 and 124 give "3/7/2024".
    return Format("%d/%d/%d", tm.tm_mon + 1, tm.tm_mday, tm.tm_year + 1900);
}

AnsiString LocalTimeText(int64_t time) {
    std::tm tm{};
    if (!LocalTime(time, tm)) return {};
    // Hours 0 and 12 both show as 12, while 15 shows as 3.
    const int hour = tm.tm_hour % 12 == 0 ? 12 : tm.tm_hour % 12;
    return Format("%d:%02d:%02d %s", hour, tm.tm_min, tm.tm_sec, tm.tm_hour < 12 ? "AM" : "PM");
}

AnsiString GetUserName() {
    if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_name && *pw->pw_name) return pw->pw_name;
    return "Player";
}

AnsiString GetComputerName() {
    // The last byte is kept out of the call and stays zero, since a name cut to fit may come
    // without its end.
    char buf[256] = {};
    if (::gethostname(buf, sizeof buf - 1) == 0 && buf[0]) return buf;
    return "Computer";
}
