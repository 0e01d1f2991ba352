// The engine's locks and the one order in which a thread may take them:
// an engine's GUI lock, then its change lock, then the global stream lock,
// then the listener walk lock of an engine, then its value lock (a leaf:
// nothing waits for another lock under it). Re-taking a recursive lock the
// thread already holds never waits, so it is always allowed. Debug and
// sanitizer builds abort with a message when a thread waits for a lock while
// it holds one that comes later; every build keeps the per-thread counts, so
// code can ask what the calling thread holds.
#pragma once

#include <array>
#include <cstdint>

#include "platform/mfc/Sync.h"

enum class LockRank : uint8_t { Gui,
                                Change,
                                Stream,
                                ListenerWalk,
                                Value,
                                Count };

const char* LockRankName(LockRank rank);

// The calling thread's holds per rank. Plain counts: only the owning thread
// reads or writes them. The audio thread reads them for every block; in
// static TLS its first block allocates nothing even in a plug-in loaded with
// dlopen. Constant-initialised, so that reading it needs no per-thread
// initialisation check.
extern constinit thread_local std::array<uint32_t, static_cast<size_t>(LockRank::Count)> t_lockHolds
    __attribute__((tls_model("initial-exec")));

// Called before a blocking acquisition that is not a re-entry.
void CheckLockOrder(LockRank rank);
inline void NoteLockTaken(LockRank rank) { ++t_lockHolds[static_cast<size_t>(rank)]; }
inline void NoteLockReleased(LockRank rank) {
    uint32_t& count = t_lockHolds[static_cast<size_t>(rank)];
    if (count > 0) --count;
}
// Whether the calling thread holds at least one lock of that rank.
inline bool HoldsLockOfRank(LockRank rank) { return t_lockHolds[static_cast<size_t>(rank)] != 0; }
// How many holds of locks of that rank the calling thread has.
inline uint32_t LockHoldCount(LockRank rank) { return t_lockHolds[static_cast<size_t>(rank)]; }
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
