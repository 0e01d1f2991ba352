#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/Clock.h"
#include "platform/win/RunLoop.h"
#include "platform/win/TimerThread.h"

namespace {

// Whether a thread of this process (by kernel id) still exists. The tests
// follow only the threads their own objects started: a sanitizer may start
// helpers of its own at any time.
bool ThreadAlive(pid_t thread) {
    return access(("/proc/self/task/" + std::to_string(thread)).c_str(), F_OK) == 0;
}

// A joined thread's entry leaves /proc a moment after the join returns.
bool ThreadGone(pid_t thread) {
    for (int tries = 0; tries < 200 && ThreadAlive(thread); ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return !ThreadAlive(thread);
}

// Waits for a condition that another thread makes true, without sleeping.
class Latch {
public:
    void Count() {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_count;
        m_changed.notify_all();
    }
    bool WaitFor(int count) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_count >= count; });
    }
    int Value() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_count;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_count = 0;
};

TEST(RunLoopThreaded, InvokeFromAnotherThreadRunsOnTheGuiThreadAndReturnsItsResult) {
    RunLoop loop;
    EXPECT_FALSE(loop.IsGuiThread());
    std::thread::id ranOn;
    const int result = loop.Invoke([&] {
        ranOn = std::this_thread::get_id();
        // Invoke on the GUI thread itself runs inline instead of waiting on itself.
        return loop.Invoke([&] { return loop.IsGuiThread() ? 41 : 0; }) + 1;
    });
    EXPECT_EQ(result, 42);
    EXPECT_NE(ranOn, std::this_thread::get_id());
    EXPECT_THROW(loop.Invoke([]() -> int { throw std::logic_error("x"); }), std::logic_error);
}

TEST(RunLoopThreaded, PostedWorkRunsInOrderAndWorkPostedBeforeStopStillRuns) {
    std::vector<int> order;
    {
        RunLoop loop;
        for (int i = 0; i < 100; ++i) EXPECT_TRUE(loop.Post([&order, i] { order.push_back(i); }));
    }
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
}

TEST(RunLoopThreaded, TimersAndDescriptorsRunOnTheGuiThread) {
    RunLoop loop;
    Latch ticks;
    std::atomic<bool> onGuiThread{true};
    const uintptr_t id = loop.Invoke([&] {
        return loop.SetTimer(0, 10, [&](uintptr_t, uint32_t) {
            if (!loop.IsGuiThread()) onGuiThread = false;
            ticks.Count();
        });
    });
    EXPECT_NE(id, 0u);
    EXPECT_TRUE(ticks.WaitFor(3));
    EXPECT_TRUE(loop.Invoke([&] { return loop.KillTimer(id); }));
    EXPECT_TRUE(onGuiThread);

    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    Latch readable;
    ASSERT_TRUE(loop.AddDescriptor(pipeEnds[0], 0x001 /* EPOLLIN */, [&](uint32_t) {
        char byte;
        if (read(pipeEnds[0], &byte, 1) == 1 && loop.IsGuiThread()) readable.Count();
    }));
    ASSERT_EQ(write(pipeEnds[1], "x", 1), 1);
    EXPECT_TRUE(readable.WaitFor(1));
    loop.RemoveDescriptor(pipeEnds[0]);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
}

// Input a library has already read into a queue of its own leaves nothing on
// the descriptor; the loop still hands it to the handler before it waits.
TEST(RunLoopThreaded, InputQueuedByALibraryIsHandledWithoutNewBytes) {
    RunLoop loop;
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    int queued = 0;  // touched on the GUI thread only
    Latch handled;
    ASSERT_TRUE(loop.AddDescriptor(
        pipeEnds[0], 0x001 /* EPOLLIN */,
        [&](uint32_t) {
            for (; queued > 0; --queued) handled.Count();
        },
        [&] { return queued > 0; }));
    // Work on the GUI thread queues two events without the descriptor
    // becoming readable, as an Xlib call reading ahead does.
    loop.Post([&] { queued = 2; });
    EXPECT_TRUE(handled.WaitFor(2));
    EXPECT_EQ(loop.Invoke([&] { return queued; }), 0);
    loop.RemoveDescriptor(pipeEnds[0]);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
}

TEST(RunLoopThreaded, CreatingAndDestroyingLoopsAndTimerThreadsLeavesNoThreadBehind) {
    std::vector<pid_t> started;
    for (int i = 0; i < 100; ++i) {
        RunLoop loop;
        std::atomic<pid_t> timerThread{0};
        Latch ticked;
        TimerThread timer(1, [&] {
            timerThread = gettid();
            ticked.Count();
        });
        loop.Post([] {});
        EXPECT_EQ(loop.Invoke([] { return 7; }), 7);
        started.push_back(loop.Invoke([] { return gettid(); }));
        EXPECT_TRUE(ticked.WaitFor(1));
        started.push_back(timerThread);
    }
    for (pid_t thread : started) {
        EXPECT_NE(thread, gettid());
        EXPECT_TRUE(ThreadGone(thread)) << "thread " << thread << " outlived its owner";
    }
}

TEST(RunLoopThreaded, TheProcessLoopStartsOnFirstUseAndStopJoinsIt) {
    EXPECT_FALSE(IsManualMode());
    EXPECT_EQ(FindGuiRunLoop(), nullptr);
    RunLoop& loop = GuiRunLoop();
    EXPECT_EQ(&GuiRunLoop(), &loop);
    EXPECT_EQ(FindGuiRunLoop(), &loop);
    const pid_t guiThread = loop.Invoke([&] { return loop.IsGuiThread() ? gettid() : 0; });
    EXPECT_NE(guiThread, 0);
    EXPECT_NE(guiThread, gettid());
    EXPECT_TRUE(ThreadAlive(guiThread));
    StopGuiRunLoop();
    EXPECT_TRUE(ThreadGone(guiThread));
    EXPECT_EQ(FindGuiRunLoop(), nullptr);
}

// A manual loop takes the GUI role from the process's threaded loop, and
// gives it back, only between two of its tasks: a timer of the threaded loop
// finds the same owner of the role at its end as at its start.
TEST(RunLoopThreaded, TheGuiRoleMovesToAManualLoopOnlyBetweenTheThreadedLoopsTasks) {
    RunLoop& loop = GuiRunLoop();
    std::atomic<bool> started{false};
    std::atomic<int> switchedMidway{0};
    std::atomic<int> ticks{0};
    const uintptr_t timer = loop.Invoke([&] {
        return loop.SetTimer(0, RunLoop::kMinimumTimerInterval, [&](uintptr_t, uint32_t) {
            const bool before = FindGuiRunLoop() == &loop;
            started = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if ((FindGuiRunLoop() == &loop) != before)
                ++switchedMidway;
            ++ticks;
        });
    });
    for (int round = 0; round < 4; ++round) {
        started = false;
        while (!started)
            std::this_thread::yield();
        // The timer sleeps now: the switch waits for it to end, and so does
        // the switch back, for the timer's next run.
        ManualMode manual;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    loop.Invoke([&] { loop.KillTimer(timer); });
    StopGuiRunLoop();
    EXPECT_EQ(switchedMidway, 0);
    EXPECT_GE(ticks, 4);
}

// An offline render moves the loop's time: between blocks, timers fire once
// per interval of render time, in time order, whatever the real time, and
// the work they post runs before the advance returns. Back on real time, a
// timer keeps what was left of its interval.
TEST(RunLoopRenderClock, TimersFollowTheRenderTimeBetweenBlocks) {
    // Before the loop, whose thread may still fire timers until it is joined.
    std::vector<std::string> fired;
    Latch later;
    RunLoop loop;
    const auto record = [&](const std::string& what) { fired.push_back(what); };
    loop.Invoke([&] {
        loop.FollowRenderClock();
        loop.SetTimer(0, 10, [&](uintptr_t, uint32_t) {
            record("ten");
            loop.Post([&] { record("posted"); });
        });
        loop.SetTimer(0, 25, [&](uintptr_t, uint32_t) { record("twenty-five"); });
    });
    // However long the real wait, render time has not moved.
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    EXPECT_TRUE(loop.Invoke([&] { return fired.empty(); }));
    struct Step {
        uint64_t elapsed;
        size_t ran;
        std::vector<std::string> fired;
    };
    const Step steps[] = {
        {9, 0, {}},
        {10, 2, {"ten", "posted"}},
        {30, 5, {"ten", "posted", "twenty-five", "ten", "posted"}},
        // Time never runs back.
        {5, 0, {}},
        // At equal times the timer set first fires first.
        {50, 5, {"ten", "posted", "ten", "posted", "twenty-five"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.elapsed);
        fired.clear();
        EXPECT_EQ(loop.Invoke([&] { return loop.AdvanceRenderClock(step.elapsed, 1000); }), step.ran);
        EXPECT_EQ(loop.Invoke([&] { return fired; }), step.fired);
    }
    // A cap stops a run of work (two timers and a posting); the loop runs
    // the posted work at once and the timers left at the next advance.
    fired.clear();
    EXPECT_EQ(loop.Invoke([&] { return loop.AdvanceRenderClock(100, 3); }), 3u);
    EXPECT_EQ(loop.Invoke([&] { return loop.AdvanceRenderClock(100, 1000); }), 8u);
    EXPECT_EQ(loop.Invoke([&] { return fired.size(); }), 12u);

    loop.Invoke([&] {
        loop.SetTimer(0, 20, [&](uintptr_t id, uint32_t) {
            loop.KillTimer(id);
            later.Count();
        });
        loop.FollowSteadyClock();
        EXPECT_FALSE(loop.FollowsRenderClock());
    });
    EXPECT_TRUE(later.WaitFor(1)) << "a timer set in render time fires in real time afterwards";
}

// Between blocks the host's thread moves the render time itself while
// nothing would run: no timer due by then, no posted work waiting or running.
// Otherwise it answers false and the advance goes to the GUI thread as before.
TEST(RunLoopRenderClock, AnIdleAdvanceLeavesTheGuiThreadAlone) {
    std::vector<std::string> fired;
    Latch started;
    Latch release;
    RunLoop loop;
    EXPECT_FALSE(loop.AdvanceIdleRenderClock(5)) << "real time: only the GUI thread moves it";
    loop.Invoke([&] {
        loop.FollowRenderClock();
        loop.SetTimer(0, 10, [&](uintptr_t, uint32_t) { fired.push_back("ten"); });
    });
    struct Step {
        uint64_t elapsed;
        bool idle;
    };
    const Step beforeTheTimer[] = {{0, true}, {9, true}, {10, false}, {4, true}, {12, false}};
    for (const Step& step : beforeTheTimer) {
        SCOPED_TRACE(step.elapsed);
        EXPECT_EQ(loop.AdvanceIdleRenderClock(step.elapsed), step.idle);
    }
    EXPECT_EQ(loop.Invoke([&] { return loop.AdvanceRenderClock(12, 1000); }), 1u);
    EXPECT_TRUE(loop.AdvanceIdleRenderClock(19));
    // A timer set now counts from the render time the idle advance reached.
    loop.Invoke([&] { loop.SetTimer(0, 10, [&](uintptr_t, uint32_t) { fired.push_back("later"); }); });
    EXPECT_EQ(loop.Invoke([&] { return loop.AdvanceRenderClock(29, 1000); }), 2u);
    EXPECT_EQ(loop.Invoke([&] { return fired; }), (std::vector<std::string>{"ten", "ten", "later"}));
    // Posted work that has not finished keeps the advance on the GUI thread.
    loop.Post([&] {
        started.Count();
        release.WaitFor(1);
    });
    ASSERT_TRUE(started.WaitFor(1));
    EXPECT_FALSE(loop.AdvanceIdleRenderClock(29));
    release.Count();
    loop.Invoke([] {});
    EXPECT_TRUE(loop.AdvanceIdleRenderClock(29));
    loop.Invoke([&] { loop.FollowSteadyClock(); });
    EXPECT_FALSE(loop.AdvanceIdleRenderClock(30));
}

TEST(TimerThreadTest, TicksUntilStoppedAndNeverAfterStop) {
    Latch ticks;
    TimerThread timer(1, [&] { ticks.Count(); });
    EXPECT_TRUE(timer.IsRunning());
    EXPECT_TRUE(ticks.WaitFor(5));
    timer.Stop();
    EXPECT_FALSE(timer.IsRunning());
    const int stopped = ticks.Value();
    timer.Stop();
    EXPECT_EQ(ticks.Value(), stopped);
}

TEST(ManualModeTest, TimersFireInTimeOrderOnTheTestThreadAsTheClockAdvances) {
    ManualMode manual(1000);
    RunLoop& loop = GuiRunLoop();
    EXPECT_EQ(&loop, &manual.Loop());
    EXPECT_TRUE(loop.IsGuiThread());
    EXPECT_EQ(timeGetTime(), 1000u);

    std::vector<std::string> fired;
    std::vector<uint32_t> times;
    loop.SetTimer(0, 25, [&](uintptr_t, uint32_t time) {
        fired.push_back("25");
        times.push_back(time);
    });
    loop.SetTimer(0, 10, [&](uintptr_t, uint32_t) { fired.push_back("10"); });
    manual.Advance(50);
    // At 50 ms both are due: the timer started first fires first.
    EXPECT_EQ(fired, (std::vector<std::string>{"10", "10", "25", "10", "10", "25", "10"}));
    EXPECT_EQ(times, (std::vector<uint32_t>{1025, 1050}));
    EXPECT_EQ(timeGetTime(), 1050u);
}

TEST(ManualModeTest, SetTimerReplacesByIdAndIntervalsBelowTheMinimumAreRaised) {
    ManualMode manual;
    RunLoop& loop = manual.Loop();
    int first = 0, second = 0;
    const uintptr_t id = loop.SetTimer(0, 1, [&](uintptr_t, uint32_t) { ++first; });
    EXPECT_EQ(loop.SetTimer(id, 20, [&](uintptr_t, uint32_t) { ++second; }), id);
    EXPECT_NE(loop.SetTimer(12345, 20, [](uintptr_t, uint32_t) {}), 12345u);
    manual.Advance(100);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 5);

    int minimum = 0;
    const uintptr_t fast = loop.SetTimer(0, 0, [&](uintptr_t, uint32_t) { ++minimum; });
    manual.Advance(100);
    EXPECT_EQ(minimum, 10);
    EXPECT_TRUE(loop.KillTimer(fast));
    EXPECT_FALSE(loop.KillTimer(fast));
}

TEST(ManualModeTest, ATimerMayKillItselfOrAnotherFromItsCallback) {
    ManualMode manual;
    RunLoop& loop = manual.Loop();
    int selfCount = 0, otherCount = 0;
    uintptr_t other = 0;
    uintptr_t self = 0;
    self = loop.SetTimer(0, 10, [&](uintptr_t id, uint32_t) {
        EXPECT_EQ(id, self);
        ++selfCount;
        loop.KillTimer(id);
        loop.KillTimer(other);
    });
    other = loop.SetTimer(0, 10, [&](uintptr_t, uint32_t) { ++otherCount; });
    manual.Advance(100);
    EXPECT_EQ(selfCount, 1);
    EXPECT_EQ(otherCount, 0);
    EXPECT_EQ(loop.TimerCount(), 0u);
}

TEST(ManualModeTest, PumpPendingTimersRunsAtMostTheGivenNumberOfWaitingItems) {
    ManualMode manual;
    RunLoop& loop = manual.Loop();
    EXPECT_FALSE(loop.HasPendingMessages());
    EXPECT_EQ(loop.PumpPendingTimers(10), 0u);
    int posted = 0;
    for (int i = 0; i < 12; ++i) loop.Post([&] { ++posted; });
    EXPECT_TRUE(loop.HasPendingMessages());
    EXPECT_EQ(loop.PumpPendingTimers(10), 10u);
    EXPECT_EQ(posted, 10);
    EXPECT_EQ(loop.PumpPendingTimers(10), 2u);

    int ticks = 0;
    loop.SetTimer(0, 10, [&](uintptr_t, uint32_t) { ++ticks; });
    EXPECT_FALSE(loop.HasPendingMessages());
    // Posted work waits in the queue until pumped; a due timer counts as waiting.
    loop.Post([&] { ++posted; });
    EXPECT_EQ(loop.PumpPendingTimers(10), 1u);
    EXPECT_EQ(ticks, 0);
}

TEST(ManualModeTest, WorkPostedFromAnotherThreadRunsWhenTheTestAdvances) {
    ManualMode manual;
    std::atomic<int> result{0};
    std::thread poster([&] { result = GuiRunLoop().Invoke([] { return 5; }); });
    while (manual.Loop().RunPendingTasks() == 0) std::this_thread::yield();
    poster.join();
    EXPECT_EQ(result, 5);
}

TEST(ManualModeTest, TimerThreadTicksFollowTheManualClock) {
    ManualMode manual;
    int ticks = 0;
    TimerThread timer(10, [&] { ++ticks; });
    manual.Advance(1000);
    EXPECT_EQ(ticks, 100);
    timer.Stop();
    manual.Advance(1000);
    EXPECT_EQ(ticks, 100);
}

TEST(ClockTest, TheManualClockWrapsAt32Bits) {
    ManualMode manual(0xFFFFFFF0ull);
    EXPECT_EQ(timeGetTime(), 0xFFFFFFF0u);
    manual.Advance(0x20);
    EXPECT_EQ(timeGetTime(), 0x10u);
    EXPECT_EQ(GetTickCount(), 0x10u);
    EXPECT_EQ(static_cast<uint32_t>(timeGetTime() - 0xFFFFFFF0u), 0x20u);
}

TEST(ClockTest, WithoutAManualClockTheSystemClockMoves) {
    const uint32_t start = timeGetTime();
    uint32_t now = start;
    while (now == start) now = timeGetTime();
    EXPECT_LT(static_cast<uint32_t>(now - start), 1000u);
}

}  // namespace
