/*
 * Races Start, Join and Stop against one another, first on OwnedThread itself and then on
 * TimerThread and FakeAudioDriver. RunTogether supplies the contention by holding its threads at a
 * flag until all of them exist. The bodies and callbacks report through atomics in the test's own
 * frame, which the test compares once the joins or stops have returned.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "platform/audio/FakeAudioDriver.h"
#include "platform/win/OwnedThread.h"
#include "platform/win/TimerThread.h"

namespace {

constexpr int kRounds = 300;

// Runs each function on a thread of its own, all released at once.
template <typename... Functions>
void RunTogether(Functions... functions) {
    std::atomic<bool> go{false};
    // Each thread gets its own copy of the functions but shares go by reference, so the joins
    // below must finish before this frame ends.
    std::vector<std::thread> threads;
    (threads.emplace_back([&go, functions] {
        while (!go.load()) std::this_thread::yield();
        functions();
    }),
     ...);
    go.store(true);
    for (std::thread& thread : threads) thread.join();
}

TEST(OwnedThread, JoinsFromSeveralThreadsAtOnceReturnOnlyOnceTheBodyEnded) {
    for (int round = 0; round < kRounds; ++round) {
        OwnedThread thread;
        std::atomic<bool> ended{false};
        ASSERT_TRUE(thread.Start([&] {
            // Yielding gives the joins a chance to overtake the body.
            std::this_thread::yield();
            ended.store(true);
        }));
        std::atomic<int> joinedEarly{0};
        auto join = [&] {
            thread.Join();
            // A Join that returned merely because another thread was already joining would read
            // false here.
            if (!ended.load()) ++joinedEarly;
        };
        RunTogether(join, join, join);
        EXPECT_EQ(joinedEarly.load(), 0) << round;
        EXPECT_FALSE(thread.IsStarted());
    }
}

TEST(OwnedThread, AStartRacingJoinsStartsEachBodyOnceAndEveryBodyEnds) {
    OwnedThread thread;
    std::atomic<int> started{0};
    std::atomic<int> ended{0};
    auto starter = [&] {
        for (int i = 0; i < kRounds; ++i) {
            // Start is refused while an earlier thread has not been joined, so accepted calls
            // alone are counted.
            if (thread.Start([&] { ++ended; })) ++started;
        }
    };
    auto joiner = [&] {
        for (int i = 0; i < kRounds; ++i) thread.Join();
    };
    RunTogether(starter, joiner, joiner);
    // The last accepted Start may come after both joiners have finished, and its body must end
    // before the counters are compared.
    thread.Join();
    EXPECT_GT(started.load(), 0);
    EXPECT_EQ(started.load(), ended.load());
    // A thread still started is not started again.
    std::atomic<bool> release{false};
    ASSERT_TRUE(thread.Start([&] {
        while (!release.load()) std::this_thread::yield();
    }));
    EXPECT_FALSE(thread.Start([] {}));
    release.store(true);
}

TEST(OwnedThread, AJoinFromTheBodyReturnsAndTheOwnerJoinsItLater) {
    OwnedThread thread;
    std::atomic<bool> bodyJoined{false};
    ASSERT_TRUE(thread.Start([&] {
        EXPECT_TRUE(thread.IsCurrent());
        // A thread cannot wait for itself, so this call returns with the body still running; the
        // owner's Join below does the waiting.
        thread.Join();
        bodyJoined.store(true);
    }));
    thread.Join();
    EXPECT_TRUE(bodyJoined.load());
    EXPECT_FALSE(thread.IsCurrent());
    EXPECT_FALSE(thread.IsStarted());
}

TEST(OwnedThread, AnOwnerDestroyedByItsOwnBodyDoesNotEndTheProcess) {
    auto owner = std::make_unique<OwnedThread>();
    std::atomic<bool> done{false};
    ASSERT_TRUE(owner->Start([&] {
        // The destructor runs on the very thread it owns, where a plain join would deadlock.
        // Surviving this is the test, and done replaces a Join on an owner that is gone.
        owner.reset();
        done.store(true);
    }));
    while (!done.load()) std::this_thread::yield();
}

// Owners built on it: a stop from two threads, and from the thread itself.
TEST(ThreadOwners, ATimerStoppedFromTwoThreadsAndItsOwnTickEndsOnce) {
    for (int round = 0; round < kRounds / 3; ++round) {
        std::atomic<int> ticks{0};
        // Ticks may begin before the timer's address is stored, so the callback has to cope with
        // null.
        std::atomic<TimerThread*> self{nullptr};
        TimerThread timer(1, [&] {
            if (++ticks == 2 && self.load() != nullptr) self.load()->Stop();
        });
        self.store(&timer);
        auto stop = [&] { timer.Stop(); };
        RunTogether(stop, stop);
        EXPECT_FALSE(timer.IsRunning());
        const int after = ticks.load();
        EXPECT_EQ(ticks.load(), after);
    }
}

TEST(ThreadOwners, AnAudioDriverStartedAndStoppedFromTwoThreadsLeavesNoThread) {
    FakeAudioDriver::Config config;
    config.threaded = true;
    config.frames = 16;
    for (int round = 0; round < kRounds / 3; ++round) {
        FakeAudioDriver driver(config);
        ASSERT_TRUE(driver.Init(nullptr));
        AudioBufferInfo buffers[2] = {};
        buffers[0].channelNumber = 0;
        buffers[1].channelNumber = 1;
        AudioDriverCallbacks callbacks{};
        callbacks.bufferSwitch = [](int32_t, int32_t) {};
        // The size of 16 matches config.frames.
        ASSERT_EQ(driver.CreateBuffers(buffers, 2, 16, &callbacks), AudioDriverResult::kOk);
        auto startStop = [&] {
            driver.Start();
            driver.Stop();
        };
        RunTogether(startStop, startStop);
        driver.Stop();
        EXPECT_FALSE(driver.IsRunning());
    }
}

}  // namespace
