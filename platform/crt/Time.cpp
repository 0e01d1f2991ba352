/*
 * Reads the time from an installed source, else from the system clock.
 */
#include "platform/crt/Time.h"

#include <atomic>
#include <ctime>

namespace {
std::atomic<CrtTimeSource> g_timeSource{nullptr};
}

std::int64_t CrtTime() {
    // Loaded once: a concurrent reset cannot make the tested pointer null.
    if (CrtTimeSource source = g_timeSource.load()) return source();
    return SystemUnixSeconds();
}

std::int64_t SystemUnixSeconds() {
    static_assert(sizeof(std::time_t) == 8, "this file must see a 64-bit time_t");
    return static_cast<std::int64_t>(std::time(nullptr));
}

void SetCrtTimeSource(CrtTimeSource source) {
    g_timeSource.store(source);
}
