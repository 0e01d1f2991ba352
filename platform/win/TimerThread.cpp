#include "platform/win/TimerThread.h"

#include <chrono>

#include "platform/win/RunLoop.h"

TimerThread::TimerThread(uint32_t periodMilliseconds, Tick tick)
    : m_period(periodMilliseconds == 0 ? 1 : periodMilliseconds), m_tick(std::move(tick)) {
    if (IsManualMode()) {
        m_manualLoop = &GuiRunLoop();
        m_manualTimer = m_manualLoop->SetTimer(0, m_period, [this](uintptr_t, uint32_t) { m_tick(); });
        return;
    }
    m_thread = std::thread([this] { ThreadMain(); });
}

TimerThread::~TimerThread() { Stop(); }

void TimerThread::Stop() {
    if (m_manualLoop != nullptr) {
        m_manualLoop->KillTimer(m_manualTimer);
        m_manualLoop = nullptr;
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopRequested = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
}

bool TimerThread::IsRunning() const {
    if (m_manualLoop != nullptr) return true;
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_thread.joinable() && !m_stopRequested;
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
        if (next <= now) next = now + period;
    }
}
