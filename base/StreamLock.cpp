#include "base/StreamLock.h"
#include "base/StreamLockHold.h"

#include <atomic>
#include <cstdint>

#include "base/ForbiddenLocks.h"
#include "base/LockOrder.h"

namespace {

// Taken and released once per audio block: an uncontended hold is one atomic
// exchange each way, where a pthread mutex costs a few dozen instructions.
// The state is 0 free, 1 held, 2 held with possible waiters; waiters sleep in
// the kernel (atomic wait) rather than spin.
class StreamMutexLock {
public:
    constexpr explicit StreamMutexLock(std::atomic<std::uint32_t>& state) : m_state(state) {}
    void lock() {
        std::uint32_t seen = 0;
        if (!m_state.compare_exchange_strong(seen, 1, std::memory_order_acquire)) LockContended(seen);
    }
    bool try_lock() {
        std::uint32_t seen = 0;
        return m_state.compare_exchange_strong(seen, 1, std::memory_order_acquire);
    }
    void unlock() {
        if (m_state.exchange(0, std::memory_order_release) == 2) m_state.notify_one();
    }

private:
    // Out of line, so that the uncontended path stays a leaf.
    [[gnu::noinline]] void LockContended(std::uint32_t seen) {
        if (seen != 2) seen = m_state.exchange(2, std::memory_order_acquire);
        while (seen != 0) {
            m_state.wait(2, std::memory_order_relaxed);
            seen = m_state.exchange(2, std::memory_order_acquire);
        }
    }

    std::atomic<std::uint32_t>& m_state;
};

// Recursive through the per-thread hold count: only a thread's first hold
// takes the mutex.
StreamMutexLock& StreamMutex() {
    static StreamMutexLock mutex(g_streamMutexState);
    return mutex;
}

}  // namespace

// The state is a plain global (constant-initialised), so that the quiet
// block's hold can take it inline (base/StreamLockHold.h).
std::atomic<std::uint32_t> g_streamMutexState __attribute__((visibility("hidden"))){0};

unsigned long long g_streamLockHolds = 0;

// The mutex is taken by a thread's first hold and released by its last; the
// holds between are only counted, so the lock is recursive for its owner.
void LockStreamMutexUncounted() {
    CheckEngineLockAllowed(LockRank::Stream);
    if (!HoldsLockOfRank(LockRank::Stream)) {
        CheckLockOrder(LockRank::Stream);
        StreamMutex().lock();
    }
    NoteLockTaken(LockRank::Stream);
}

void LockStreamMutex() {
    LockStreamMutexUncounted();
    ++g_streamLockHolds;
}

void UnlockStreamMutex() {
    const bool last = LockHoldCount(LockRank::Stream) <= 1;
    NoteLockReleased(LockRank::Stream);
    if (last) StreamMutex().unlock();
}

bool TryLockStreamMutex() {
    if (!TryLockStreamMutexUncounted()) return false;
    ++g_streamLockHolds;
    return true;
}

bool TryLockStreamMutexUncounted() {
    CheckEngineLockAllowed(LockRank::Stream);
    if (!HoldsLockOfRank(LockRank::Stream) && !StreamMutex().try_lock()) return false;
    NoteLockTaken(LockRank::Stream);
    return true;
}

bool HoldsStreamLock() { return HoldsLockOfRank(LockRank::Stream); }
