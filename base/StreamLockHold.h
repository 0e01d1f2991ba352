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
    if (!HoldsLockOfRank(LockRank::Stream)) {
        std::uint32_t seen = 0;
        if (!g_streamMutexState.compare_exchange_strong(seen, 1, std::memory_order_acquire)) {
            LockStreamMutexUncounted();
            return;
        }
    }
    NoteLockTaken(LockRank::Stream);
#else
    LockStreamMutexUncounted();
#endif
}

inline void ReleaseStreamLockHold() {
#ifdef NDEBUG
    const bool last = LockHoldCount(LockRank::Stream) <= 1;
    NoteLockReleased(LockRank::Stream);
    if (last && g_streamMutexState.exchange(0, std::memory_order_release) == 2) g_streamMutexState.notify_one();
#else
    UnlockStreamMutex();
#endif
}
