/*
 * Checks that the stream mutex can be taken repeatedly by one thread while it keeps other threads
 * out. Each hold needs its own unlock, given by hand or by a guard's destructor, and the mutex is
 * free only after the last one. Promises and joins fix the order between threads where a test
 * depends on it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "base/StreamLock.h"

namespace {

// Has to ask from a new thread, because the holder itself would succeed. A lock it gets is
// released before the result is returned.
bool TryLockOnAnotherThread() {
    return std::async(std::launch::async, [] {
               const bool locked = TryLockStreamMutex();
               if (locked) UnlockStreamMutex();
               return locked;
           })
        .get();
}

TEST(StreamLock, IsReentrantForItsHolderAndExcludesOtherThreadsUntilTheLastUnlock) {
    LockStreamMutex();
    {
        StreamLockGuard again;
        StreamTryLockGuard third;
        EXPECT_TRUE(third.OwnsLock());
        EXPECT_FALSE(TryLockOnAnotherThread());
    }
    // The guards have given back their two holds; the first one is still there.
    EXPECT_FALSE(TryLockOnAnotherThread());
    UnlockStreamMutex();
    EXPECT_TRUE(TryLockOnAnotherThread());
}

TEST(StreamLock, TryLockGuardReportsABusyLockAndReleasesOnlyWhatItTook) {
    std::promise<void> held, release;
    std::thread holder([&] {
        StreamLockGuard guard;
        held.set_value();
        release.get_future().wait();
    });
    // Waits until the other thread really has the lock; otherwise the try below could succeed.
    held.get_future().wait();
    {
        // Destroyed while the other thread still holds the lock, so its destructor must not unlock
        // anything.
        StreamTryLockGuard busy;
        EXPECT_FALSE(busy.OwnsLock());
    }
    release.set_value();
    holder.join();
    StreamTryLockGuard free;
    EXPECT_TRUE(free.OwnsLock());
}

// A thread that finds the lock held sleeps until the holder lets go, and the
// holds of several threads never overlap (a plain counter loses no step).
TEST(StreamLock, AWaiterSleepsUntilTheHolderLetsGoAndHoldsNeverOverlap) {
    std::atomic<bool> waiterHolds{false};
    LockStreamMutex();
    std::thread waiter([&] {
        StreamLockGuard guard;
        waiterHolds = true;
    });
    // Gives the waiter time to reach the lock; a lock that let it through would show in the flag.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(waiterHolds.load());
    UnlockStreamMutex();
    waiter.join();
    EXPECT_TRUE(waiterHolds.load());

    constexpr int kThreads = 4;
    constexpr int kHolds = 20000;
    long counter = 0;
    int inside = 0;
    bool overlapped = false;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kHolds; ++i) {
                StreamLockGuard guard;
                // These are plain variables on purpose: only the lock orders the access to them,
                // so an overlap can show here or as a total below 4 * 20000 = 80000.
                if (++inside != 1) overlapped = true;
                ++counter;
                --inside;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(counter, long{kThreads} * kHolds);
    EXPECT_TRUE(TryLockOnAnotherThread());
}

}  // namespace
