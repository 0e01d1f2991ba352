#pragma once

// The global stream lock: one process-wide recursive lock that serialises the
// host's audio thread against graph edits and the construction and
// destruction of components. Every lock is paired with an unlock on the same
// thread. Callbacks that must never wait (device audio, the timer thread) use
// TryLockStreamMutex and skip their work when it is busy.

void LockStreamMutex();
void UnlockStreamMutex();
bool TryLockStreamMutex();
// Whether the calling thread holds the lock (any depth).
bool HoldsStreamLock();

// How many holds of the lock were taken so far, by any thread, re-entries and
// successful tries included. Written only by the holder; read it under the
// lock. A plan read under one hold still holds under the next while the count
// has not moved (CSynth's quiet block plan): whatever changes what it read
// does so under a hold of its own, which the count shows.
extern unsigned long long g_streamLockHolds;
inline unsigned long long StreamLockHolds() { return g_streamLockHolds; }
// Holds that leave that count as it is: only for a step that changes
// nothing a kept plan reads (a quiet block that runs by its plan, a read of
// one flag). Unlocked with UnlockStreamMutex.
void LockStreamMutexUncounted();
bool TryLockStreamMutexUncounted();

class StreamLockGuard {
public:
    StreamLockGuard() { LockStreamMutex(); }
    ~StreamLockGuard() { UnlockStreamMutex(); }
    StreamLockGuard(const StreamLockGuard&) = delete;
    StreamLockGuard& operator=(const StreamLockGuard&) = delete;
};

// Lets go of one hold of the lock for a scope (a step of a block that runs
// without it) and takes it back at the end of the scope.
class StreamUnlockGuard {
public:
    StreamUnlockGuard() { UnlockStreamMutex(); }
    ~StreamUnlockGuard() { LockStreamMutex(); }
    StreamUnlockGuard(const StreamUnlockGuard&) = delete;
    StreamUnlockGuard& operator=(const StreamUnlockGuard&) = delete;
};

class StreamTryLockGuard {
public:
    // A hold that only reads: StreamLockHolds does not count it.
    enum ReadOnlyHold { kReadOnly };

    StreamTryLockGuard() : m_owns(TryLockStreamMutex()) {}
    explicit StreamTryLockGuard(ReadOnlyHold) : m_owns(TryLockStreamMutexUncounted()) {}
    ~StreamTryLockGuard() {
        if (m_owns) UnlockStreamMutex();
    }
    StreamTryLockGuard(const StreamTryLockGuard&) = delete;
    StreamTryLockGuard& operator=(const StreamTryLockGuard&) = delete;

    bool OwnsLock() const { return m_owns; }

private:
    bool m_owns;
};
