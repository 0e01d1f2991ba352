/*
 * Checks that the stream lock can be taken repeatedly by its holder, shuts out other threads until
 * the last unlock, and can be tried without blocking.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "engine/StreamLock.h"

namespace {

// The attempt needs a thread of its own, because a reentrant lock would always admit its holder.
// Whatever it takes it releases on that same thread.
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
    // Both guards are gone, but the first explicit lock still counts.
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
    // Waits until the holder really has the lock; otherwise the attempt below could win.
    held.get_future().wait();
    {
        StreamTryLockGuard busy;
        EXPECT_FALSE(busy.OwnsLock());
    }
    release.set_value();
    holder.join();
    StreamTryLockGuard free;
    EXPECT_TRUE(free.OwnsLock());
}

}  // namespace
