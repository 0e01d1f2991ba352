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
    StreamTryLockGuard() : m_owns(TryLockStreamMutex()) {}
    ~StreamTryLockGuard() {
        if (m_owns) UnlockStreamMutex();
    }
    StreamTryLockGuard(const StreamTryLockGuard&) = delete;
    StreamTryLockGuard& operator=(const StreamTryLockGuard&) = delete;

    bool OwnsLock() const { return m_owns; }

private:
    bool m_owns;
};
