#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <type_traits>

#include "platform/win/Clock.h"

// The GUI thread's message loop. Whatever Windows would run on the host's GUI
// thread (timers, posted work, window events) runs on the one thread a
// RunLoop owns. It waits on epoll so that window-system descriptors can join.
//
// In manual mode no thread is started: the constructing thread is the GUI
// thread and time moves only through Advance, which runs every timer that
// falls due, in time order, on that thread.
class RunLoop {
public:
    using Task = std::function<void()>;
    using TimerCallback = std::function<void(uintptr_t id, uint32_t time)>;
    using DescriptorHandler = std::function<void(uint32_t events)>;

    enum class Mode { Threaded,
                      Manual };

    // Windows raises shorter timer intervals to this.
    static constexpr uint32_t kMinimumTimerInterval = 10;

    explicit RunLoop(Mode mode = Mode::Threaded, ManualClock* clock = nullptr);
    ~RunLoop();
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    bool IsManual() const { return m_mode == Mode::Manual; }
    // Unique in the process, never reused: tells a new loop from an old one
    // that happened to live at the same address.
    uint64_t Serial() const { return m_serial; }
    bool IsGuiThread() const { return std::this_thread::get_id() == m_guiThread.load(); }

    // Queues work for the GUI thread; false once the loop has stopped.
    bool Post(Task task);

    // Runs the function on the GUI thread and returns its result; inline when
    // called there. Throws std::runtime_error when the loop has stopped.
    template <typename Function>
    auto Invoke(Function&& function) -> std::invoke_result_t<Function&>;

    // SetTimer/KillTimer without a window, on the GUI thread only. An id that
    // names a running timer replaces it; any other id gets a fresh one.
    uintptr_t SetTimer(uintptr_t id, uint32_t interval, TimerCallback callback);
    bool KillTimer(uintptr_t id);
    size_t TimerCount() const;

    // Whether posted work or a due timer waits (PeekMessage up to WM_TIMER).
    bool HasPendingMessages();
    // Runs at most `max` waiting items, posted work first; returns how many ran.
    size_t PumpPendingTimers(size_t max);
    // The same after the window system's waiting input (threaded mode, no
    // wait): what a loop of PeekMessage with removal handles.
    size_t PumpPending(size_t max);

    // A descriptor watched with epoll; the handler runs on the GUI thread.
    // A library that reads its input into a queue of its own during other
    // calls (Xlib) leaves nothing on the descriptor for what it queued: the
    // check says so (on the GUI thread, without reading), and then the
    // handler runs before the loop waits.
    using QueuedInputCheck = std::function<bool()>;
    bool AddDescriptor(int descriptor, uint32_t events, DescriptorHandler handler, QueuedInputCheck queued = {});
    void RemoveDescriptor(int descriptor);

    // A nested run on the GUI thread, as a modal loop: posted work, timers
    // and descriptors go on until done answers true (then true) or the loop
    // stops (false). In manual mode only posted work runs, and the run ends
    // (false) once none is left, since nothing else could end it.
    bool RunUntil(const std::function<bool()>& done);

    // Offline rendering (threaded mode, GUI thread): timers follow the
    // host's render time instead of real time. FollowRenderClock starts the
    // render time at the present; AdvanceRenderClock moves it to `elapsed`
    // milliseconds after that start, running the posted work and every timer
    // that falls due on the way in time order (at most `max` items; the rest
    // run at the next advance) and returns how many ran. FollowSteadyClock
    // goes back to real time. Each switch keeps what is left of every
    // timer's interval.
    // AdvanceIdleRenderClock, on any thread, moves the render time as
    // AdvanceRenderClock would when that would run nothing: the render
    // clock is followed, no posted work waits or runs and no timer falls
    // due by then. It answers false, moving nothing, otherwise; then the
    // caller goes to the GUI thread. A host advancing between blocks thus
    // wakes the GUI thread only when a timer falls due.
    void FollowRenderClock();
    size_t AdvanceRenderClock(uint64_t elapsed, size_t max);
    bool AdvanceIdleRenderClock(uint64_t elapsed);
    void FollowSteadyClock();
    bool FollowsRenderClock() const { return m_renderClock.load(std::memory_order_acquire); }

    // Manual mode, on the GUI thread.
    void Advance(uint64_t milliseconds);
    size_t RunPendingTasks();
    uint64_t ManualNow() const { return m_manualNow; }

private:
    struct Timer {
        TimerCallback callback;
        uint32_t interval = 0;
        uint64_t due = 0;
        uint64_t order = 0;
    };

    uint64_t Now() const;
    void SetManualNow(uint64_t now);
    void RebaseTimers(uint64_t from, uint64_t to);
    void PublishNextDue();
    // Called by an Invoke task before it hands its result over: its caller
    // may advance the render clock as soon as it has the answer.
    void FinishRunningTask();
    void ThreadMain();
    void Stop();
    bool RunOneTask();
    std::map<uintptr_t, Timer>::iterator EarliestTimer(uint64_t limit);
    bool FireTimer(uintptr_t id, uint64_t now);
    int MillisecondsToNextTimer();
    void DispatchDescriptors(int timeout);
    // True when a queued-input check found input and its handler ran.
    bool RunQueuedInput();

    const Mode m_mode;
    const uint64_t m_serial;
    ManualClock* const m_clock;
    uint64_t m_manualNow = 0;
    // The render clock: switched and run on the GUI thread; read, and moved
    // while idle, by the host's thread between blocks.
    std::atomic<bool> m_renderClock{false};
    std::atomic<uint64_t> m_renderStart{0};
    std::atomic<uint64_t> m_renderNow{0};
    // The earliest timer's due time, and the posted tasks not yet finished:
    // what AdvanceIdleRenderClock reads instead of the GUI thread's state.
    std::atomic<uint64_t> m_nextDue{UINT64_MAX};
    std::atomic<size_t> m_unfinishedTasks{0};
    // GUI thread: whether the task running now is still counted above.
    bool* m_runningTaskCounted = nullptr;
    std::atomic<std::thread::id> m_guiThread;

    mutable std::mutex m_mutex;
    std::deque<Task> m_tasks;
    std::map<int, std::shared_ptr<DescriptorHandler>> m_descriptors;
    std::map<int, std::shared_ptr<QueuedInputCheck>> m_queuedChecks;
    bool m_stopping = false;

    std::map<uintptr_t, Timer> m_timers;
    uintptr_t m_nextTimerId = 1;
    uint64_t m_nextTimerOrder = 0;

    int m_epoll = -1;
    int m_wake = -1;
    std::thread m_thread;
};

template <typename Function>
auto RunLoop::Invoke(Function&& function) -> std::invoke_result_t<Function&> {
    using Result = std::invoke_result_t<Function&>;
    if (IsGuiThread()) return function();
    auto task = std::make_shared<std::packaged_task<Result()>>([this, &function]() -> Result {
        struct Finish {
            RunLoop& loop;
            ~Finish() { loop.FinishRunningTask(); }
        } finish{*this};
        return function();
    });
    std::future<Result> result = task->get_future();
    if (!Post([task] { (*task)(); })) throw std::runtime_error("the GUI run loop has stopped");
    return result.get();
}

// The process's GUI loop: the manual loop while a ManualMode is active, else
// a threaded loop started on first use and joined by StopGuiRunLoop or at
// unload.
RunLoop& GuiRunLoop();
// The process's GUI loop if one runs (manual or threaded), without starting one.
RunLoop* FindGuiRunLoop();
// The process's threaded or manual loop with that serial while it exists,
// whether or not it has the GUI role now (a manual loop takes it from the
// threaded one for its lifetime).
RunLoop* FindRunLoop(uint64_t serial);
void StopGuiRunLoop();
bool IsManualMode();

// Test mode: installs a manual clock and a manual GUI loop on the calling
// thread for its lifetime.
class ManualMode {
public:
    explicit ManualMode(uint64_t startMilliseconds = 0);
    ~ManualMode();
    ManualMode(const ManualMode&) = delete;
    ManualMode& operator=(const ManualMode&) = delete;

    RunLoop& Loop() { return m_loop; }
    ManualClock& Clock() { return m_clock; }
    void Advance(uint64_t milliseconds) { m_loop.Advance(milliseconds); }

private:
    ManualClock m_clock;
    RunLoop m_loop;
};
