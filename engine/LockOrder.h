// The engine's locks and the one order in which a thread may take them:
// an engine's GUI lock, then its change lock, then the global stream lock,
// then the listener walk lock of an engine. Re-taking a recursive lock the
// thread already holds never waits, so it is always allowed. Debug and
// sanitizer builds abort with a message when a thread waits for a lock while
// it holds one that comes later; every build keeps the per-thread counts, so
// code can ask what the calling thread holds.
#pragma once

#include <cstdint>

#include "platform/mfc/Sync.h"

enum class LockRank : uint8_t { Gui,
                                Change,
                                Stream,
                                ListenerWalk,
                                Count };

const char* LockRankName(LockRank rank);

// Called before a blocking acquisition that is not a re-entry.
void CheckLockOrder(LockRank rank);
void NoteLockTaken(LockRank rank);
void NoteLockReleased(LockRank rank);
// Whether the calling thread holds at least one lock of that rank.
bool HoldsLockOfRank(LockRank rank);
// Whether it holds a lock that comes after that rank (it may not wait for one
// of that rank then).
bool HoldsLockAfter(LockRank rank);

// A recursive engine lock that keeps the order above.
class EngineMutex : public CMutex {
public:
    explicit EngineMutex(LockRank rank) : m_rank(rank) {}

    BOOL Lock(DWORD timeout = INFINITE) override;
    BOOL Unlock() override;

private:
    const LockRank m_rank;
};
