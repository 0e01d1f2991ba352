// The quiet block's hold of the stream lock inline: LockStreamMutexUncounted
// and UnlockStreamMutex without their calls where the mutex is free (release
// builds; debug builds take the checked functions).
#pragma once

#include <atomic>
#include <cstdint>

#include "base/LockOrder.h"
#include "base/StreamLock.h"

// The stream mutex's state (StreamLock.cpp): 0 free, 1 held, 2 held with
// possible waiters.
extern std::atomic<std::uint32_t> g_streamMutexState __attribute__((visibility("hidden")));

inline void HoldStreamLockUncounted() {
#ifdef NDEBUG
    // The thread's count read once: a held lock (a re-entry) or a taken one
    // goes to the checked function.
    uint32_t& holds = t_lockHolds[static_cast<size_t>(LockRank::Stream)];
    std::uint32_t seen = 0;
    if (holds != 0 || !g_streamMutexState.compare_exchange_strong(seen, 1, std::memory_order_acquire)) {
        LockStreamMutexUncounted();
        return;
    }
    holds = 1;
#else
    LockStreamMutexUncounted();
#endif
}

inline void ReleaseStreamLockHold() {
#ifdef NDEBUG
    uint32_t& holds = t_lockHolds[static_cast<size_t>(LockRank::Stream)];
    const uint32_t count = holds;
    holds = count > 0 ? count - 1 : 0;
    if (count <= 1 && g_streamMutexState.exchange(0, std::memory_order_release) == 2) g_streamMutexState.notify_one();
#else
    UnlockStreamMutex();
#endif
}
