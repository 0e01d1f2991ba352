/*
 * Calls a tick at a fixed period, from a worker thread or from a timer on the manual GUI loop. The
 * constructor picks the mode, and a non-null m_manualLoop marks the manual one until Stop clears
 * it. m_mutex guards the stop flag and that pointer; the worker releases it around each tick.
 */
#include "platform/win/TimerThread.h"

#include <chrono>
#include <utility>

#include "platform/win/RunLoop.h"

TimerThread::TimerThread(uint32_t periodMilliseconds, Tick tick)
    : m_period(periodMilliseconds == 0 ? 1 : periodMilliseconds), m_tick(std::move(tick)) {
    if (IsManualMode()) {
        m_manualLoop = &GuiRunLoop();
        m_manualTimer = m_manualLoop->SetTimer(0, m_period, [this](uintptr_t, uint32_t) { m_tick(); });
        return;
    }
    m_thread.Start([this] { ThreadMain(); });
}

TimerThread::~TimerThread() { Stop(); }

void TimerThread::Stop() {
    RunLoop* manualLoop = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopRequested = true;
        // Taking the pointer out lets only one Stop kill the timer; a later one goes on to Join.
        manualLoop = std::exchange(m_manualLoop, nullptr);
    }
    if (manualLoop != nullptr) {
        manualLoop->KillTimer(m_manualTimer);
        return;
    }
    m_wake.notify_all();
    m_thread.Join();
}

bool TimerThread::IsRunning() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_manualLoop != nullptr) return true;
    return !m_stopRequested && m_thread.IsStarted();
}

void TimerThread::ThreadMain() {
    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::milliseconds(m_period);
    auto next = Clock::now() + period;
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        if (m_wake.wait_until(lock, next, [this] { return m_stopRequested; })) return;
        lock.unlock();
        m_tick();
        lock.lock();
        // A periodic timer keeps its cadence but does not queue up missed ticks.
        next += period;
        const auto now = Clock::now();
        // With a 10 ms period, a tick due at 100 and ending at 135 gives 110, already past, so the
        // next is due at 145.
        if (next <= now) next = now + period;
    }
}
