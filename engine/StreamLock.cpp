#include "engine/StreamLock.h"

#include <mutex>

namespace {

std::recursive_mutex& StreamMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

}  // namespace

void LockStreamMutex() { StreamMutex().lock(); }

void UnlockStreamMutex() { StreamMutex().unlock(); }

bool TryLockStreamMutex() { return StreamMutex().try_lock(); }
