#include "platform/crt/Time.h"

#include <atomic>
#include <ctime>

namespace {
std::atomic<CrtTimeSource> g_timeSource{nullptr};
}

std::int64_t CrtTime() {
    if (CrtTimeSource source = g_timeSource.load()) return source();
    return static_cast<std::int64_t>(std::time(nullptr));
}

void SetCrtTimeSource(CrtTimeSource source) {
    g_timeSource.store(source);
}
