#include "engine/StreamLock.h"

#include <mutex>

#include "engine/LockOrder.h"

namespace {

// Recursive through the per-thread hold count: only a thread's first hold
// takes the mutex.
std::mutex& StreamMutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

// The mutex is taken by a thread's first hold and released by its last; the
// holds between are only counted, so the lock is recursive for its owner.
void LockStreamMutex() {
    if (!HoldsLockOfRank(LockRank::Stream)) {
        CheckLockOrder(LockRank::Stream);
        StreamMutex().lock();
    }
    NoteLockTaken(LockRank::Stream);
}

void UnlockStreamMutex() {
    const bool last = LockHoldCount(LockRank::Stream) <= 1;
    NoteLockReleased(LockRank::Stream);
    if (last) StreamMutex().unlock();
}

bool TryLockStreamMutex() {
    if (!HoldsLockOfRank(LockRank::Stream) && !StreamMutex().try_lock()) return false;
    NoteLockTaken(LockRank::Stream);
    return true;
}

bool HoldsStreamLock() { return HoldsLockOfRank(LockRank::Stream); }
