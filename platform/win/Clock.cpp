/*
 * Supplies the Windows-style time functions from one replaceable clock. Both counters and
 * GetLocalTime first look at g_clock, which SetMillisecondClock may swap from any thread, and fall
 * back to the system's clocks when it is null.
 */
#include "platform/win/Clock.h"

#include <ctime>

static_assert(sizeof(std::time_t) == 8, "the local time must stay right past 2038");

namespace {

std::atomic<IMillisecondClock*> g_clock{nullptr};

uint32_t SystemMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Computed in 64 bits and then cut to 32, so the counter wraps to 0 after 4294967295, about
    // 49.7 days.
    const uint64_t milliseconds =
        static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(milliseconds);
}

}  // namespace

uint32_t timeGetTime() {
    IMillisecondClock* clock = g_clock.load(std::memory_order_acquire);
    return clock != nullptr ? clock->NowMilliseconds() : SystemMilliseconds();
}

uint32_t GetTickCount() { return timeGetTime(); }

// The release store pairs with the acquire loads, so a reader that sees the pointer also sees the
// constructed clock.
void SetMillisecondClock(IMillisecondClock* clock) { g_clock.store(clock, std::memory_order_release); }

void GetLocalTime(SYSTEMTIME* time) {
    if (time == nullptr) return;
    IMillisecondClock* clock = g_clock.load(std::memory_order_acquire);
    if (clock != nullptr && clock->GetLocalTime(*time)) return;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    // tm counts years from 1900 and months from 0: 124 and 0 become 2024 and 1.
    time->wYear = static_cast<uint16_t>(local.tm_year + 1900);
    time->wMonth = static_cast<uint16_t>(local.tm_mon + 1);
    time->wDayOfWeek = static_cast<uint16_t>(local.tm_wday);
    time->wDay = static_cast<uint16_t>(local.tm_mday);
    time->wHour = static_cast<uint16_t>(local.tm_hour);
    time->wMinute = static_cast<uint16_t>(local.tm_min);
    time->wSecond = static_cast<uint16_t>(local.tm_sec);
    time->wMilliseconds = static_cast<uint16_t>(now.tv_nsec / 1000000);
}
