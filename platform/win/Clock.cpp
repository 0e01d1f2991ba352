#include "platform/win/Clock.h"

#include <ctime>

namespace {

std::atomic<IMillisecondClock*> g_clock{nullptr};

uint32_t SystemMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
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

void SetMillisecondClock(IMillisecondClock* clock) { g_clock.store(clock, std::memory_order_release); }
