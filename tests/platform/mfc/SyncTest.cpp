/*
 * Checks mutual exclusion, ownership and timeouts of CMutex and CSingleLock with real threads. The
 * owner is always one thread and the probe another, because a recursive mutex would let its own
 * thread in again. Atomic flags or a join order the steps between them.
 */
#include "platform/mfc/Sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(MfcMutex, RecursiveLockBlocksOthersUntilTheLastUnlock) {
    CMutex mutex;
    ASSERT_TRUE(mutex.Lock());
    ASSERT_TRUE(mutex.Lock());
    std::atomic<bool> acquired{false};
    std::thread other([&] {
        mutex.Lock();
        acquired = true;
        mutex.Unlock();
    });
    // Gives the other thread time to reach Lock. A slow start can hide an error here but cannot
    // make a correct mutex fail.
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(acquired);
    EXPECT_TRUE(mutex.Unlock());
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(acquired);
    EXPECT_TRUE(mutex.Unlock());
    other.join();
    EXPECT_TRUE(acquired);
}

TEST(MfcMutex, OnlyTheOwnerUnlocks) {
    CMutex mutex;
    EXPECT_FALSE(mutex.Unlock());
    mutex.Lock();
    BOOL unlockedElsewhere = TRUE;
    std::thread([&] { unlockedElsewhere = mutex.Unlock(); }).join();
    EXPECT_FALSE(unlockedElsewhere);
    EXPECT_TRUE(mutex.Unlock());
}

TEST(MfcSingleLock, TimedLockFailsWhileHeldElsewhere) {
    CMutex mutex;
    std::atomic<bool> held{false};
    std::atomic<bool> release{false};
    std::thread holder([&] {
        CSingleLock lock(&mutex, TRUE);
        held = true;
        while (!release)
            std::this_thread::sleep_for(1ms);
    });
    // Without this wait the main thread could take the mutex first, and the timed lock below would
    // succeed.
    while (!held)
        std::this_thread::sleep_for(1ms);

    // Built without the second argument, so it does not hold the mutex until Lock is called.
    CSingleLock lock(&mutex);
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(lock.Lock(10));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 10ms);
    EXPECT_FALSE(lock.IsLocked());
    release = true;
    holder.join();
    EXPECT_TRUE(lock.Lock(10));
    EXPECT_TRUE(lock.IsLocked());
}

TEST(MfcSingleLock, ReleasesOnDestruction) {
    CMutex mutex;
    {
        CSingleLock lock(&mutex, TRUE);
        EXPECT_TRUE(lock.IsLocked());
    }
    BOOL free = FALSE;
    std::thread([&] {
        // A timeout of 0 tries once without waiting, so a mutex still held shows up as FALSE
        // instead of a hang.
        free = mutex.Lock(0);
        mutex.Unlock();
    }).join();
    EXPECT_TRUE(free);
}

}  // namespace
