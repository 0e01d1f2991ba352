/*
 * Keeps per-thread counts of held engine locks and checks them against the lock order.
 * EngineMutex::Lock first asks whether the thread may take the lock at all, then whether waiting
 * keeps the order, and counts the hold only once it has the mutex; Unlock takes it back. The
 * counts and the forbidding flag are thread-local, so the checks themselves need no lock.
 */
#include "base/LockOrder.h"

#include "base/ForbiddenLocks.h"

#include <array>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr size_t kRanks = static_cast<size_t>(LockRank::Count);

size_t IndexOf(LockRank rank) { return static_cast<size_t>(rank); }

}  // namespace

constinit thread_local std::array<uint32_t, kRanks> t_lockHolds __attribute__((tls_model("initial-exec"))){};

namespace {
constinit thread_local bool t_engineLocksForbidden __attribute__((tls_model("initial-exec"))) = false;
}  // namespace

// Lasts for the rest of the thread's life, as nothing here clears the flag.
void ForbidEngineLocksOnThisThread() { t_engineLocksForbidden = true; }

#ifndef NDEBUG
void CheckEngineLockAllowed(LockRank rank) {
    if (!t_engineLocksForbidden) return;
    std::fprintf(stderr, "lock order: %s taken on a thread that may take no engine lock\n", LockRankName(rank));
    std::abort();
}
#endif

const char* LockRankName(LockRank rank) {
    switch (rank) {
        case LockRank::Gui:
            return "the GUI lock";
        case LockRank::Change:
            return "the change lock";
        case LockRank::Stream:
            return "the stream lock";
        case LockRank::ListenerWalk:
            return "the listener walk lock";
        case LockRank::Value:
            return "the value lock";
        case LockRank::Count:
            break;
    }
    return "a lock";
}

void CheckLockOrder(LockRank rank) {
#ifndef NDEBUG
    // Starts one past rank: waiting for Change (1) while holding Stream (2) aborts, while holding
    // Gui (0) or another lock of the same rank passes.
    for (size_t later = IndexOf(rank) + 1; later < kRanks; ++later) {
        if (t_lockHolds[later] == 0) continue;
        std::fprintf(stderr, "lock order: waiting for %s while holding %s\n", LockRankName(rank),
                     LockRankName(static_cast<LockRank>(later)));
        std::abort();
    }
#else
    (void)rank;
#endif
}

bool HoldsLockAfter(LockRank rank) {
    for (size_t later = IndexOf(rank) + 1; later < kRanks; ++later) {
        if (t_lockHolds[later] != 0) return true;
    }
    return false;
}

BOOL EngineMutex::Lock(DWORD timeout) {
    // A try (finite timeout) cannot deadlock; only a wait must keep the order.
    // The value lock is a leaf that any thread may take.
    if (m_rank != LockRank::Value) CheckEngineLockAllowed(m_rank);
    // Checked before the wait, since a thread that is already deadlocked could no longer report
    // anything.
    if (timeout == INFINITE && !IsHeldByCurrentThread()) CheckLockOrder(m_rank);
    if (!CMutex::Lock(timeout)) return FALSE;
    NoteLockTaken(m_rank);
    return TRUE;
}

BOOL EngineMutex::Unlock() {
    // The count drops only after a successful release, so a failed Unlock leaves it matching the
    // locks still held.
    if (!CMutex::Unlock()) return FALSE;
    NoteLockReleased(m_rank);
    return TRUE;
}
