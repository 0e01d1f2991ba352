/*
 * Keeps the re-entry thresholds and a trigger id counter in relaxed atomics, so threads can use
 * them without a lock, but no other data is ordered by them.
 */
#include "core/GraphState.h"

#include <atomic>

namespace {

// Written rarely (settings), read on every guarded hop from any thread.
std::atomic<int> g_reentryLimit{20};
std::atomic<int> g_reentryGrace{1};
std::atomic<uint32_t> g_enginelessTriggerId{0};

}  // namespace

short GetSchematicVersion() {
    return kSchematicVersion;
}

int GetReentryLimit() {
    return g_reentryLimit.load(std::memory_order_relaxed);
}

int GetReentryGrace() {
    return g_reentryGrace.load(std::memory_order_relaxed);
}

void SetReentryThresholdsForMode(int triggerLimitMode) {
    const bool wide = triggerLimitMode == 1;
    g_reentryLimit.store(wide ? 1000 : 20, std::memory_order_relaxed);
    g_reentryGrace.store(wide ? 10 : 1, std::memory_order_relaxed);
}

uint32_t TakeEnginelessTriggerId() {
    // Returns the count before the increment: the first id after a reset is 0, and concurrent
    // callers get different ones until it wraps.
    return g_enginelessTriggerId.fetch_add(1, std::memory_order_relaxed);
}

void ResetEnginelessTriggerIds() {
    g_enginelessTriggerId.store(0, std::memory_order_relaxed);
}
