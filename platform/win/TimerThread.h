#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "platform/win/OwnedThread.h"

class RunLoop;

// A periodic callback on a thread of its own, in place of the multimedia
// timer. Stop (and the destructor) wait for a running tick and join the
// thread, so the callback never outlives its owner. In manual mode no thread
// is started: the ticks become a timer of the manual GUI loop.
class TimerThread {
public:
    using Tick = std::function<void()>;

    TimerThread(uint32_t periodMilliseconds, Tick tick);
    ~TimerThread();
    TimerThread(const TimerThread&) = delete;
    TimerThread& operator=(const TimerThread&) = delete;

    void Stop();
    bool IsRunning() const;

private:
    void ThreadMain();

    const uint32_t m_period;
    Tick m_tick;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopRequested = false;
    OwnedThread m_thread;
    RunLoop* m_manualLoop = nullptr;
    uintptr_t m_manualTimer = 0;
};
