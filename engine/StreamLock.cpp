#include "engine/StreamLock.h"

#include <mutex>

#include "engine/LockOrder.h"

namespace {

std::recursive_mutex& StreamMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

}  // namespace

void LockStreamMutex() {
    if (!HoldsLockOfRank(LockRank::Stream)) CheckLockOrder(LockRank::Stream);
    StreamMutex().lock();
    NoteLockTaken(LockRank::Stream);
}

void UnlockStreamMutex() {
    NoteLockReleased(LockRank::Stream);
    StreamMutex().unlock();
}

bool TryLockStreamMutex() {
    if (!StreamMutex().try_lock()) return false;
    NoteLockTaken(LockRank::Stream);
    return true;
}

bool HoldsStreamLock() { return HoldsLockOfRank(LockRank::Stream); }
