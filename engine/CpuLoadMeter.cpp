/*
 * Sums busy and elapsed block time on the device thread and publishes a load averaged over just
 * more than half a second.
 */
#include "engine/CpuLoadMeter.h"

#include <thread>

CpuLoadMeter::CpuLoadMeter() : CpuLoadMeter(static_cast<int>(std::thread::hardware_concurrency())) {}

// A count of zero, which the standard library returns when it cannot tell, becomes one and avoids
// a division by zero.
CpuLoadMeter::CpuLoadMeter(int processorCount)
    : m_processorReciprocal(1.0f / static_cast<float>(processorCount > 0 ? processorCount : 1)) {}

void CpuLoadMeter::Reset() {
    m_resetPending.store(true, std::memory_order_release);
    m_load.store(-1.0f, std::memory_order_relaxed);
}

void CpuLoadMeter::Update(double busySeconds, double blockSeconds) {
    if (m_resetPending.exchange(false, std::memory_order_acquire)) {
        m_busy = 0.0f;
        m_elapsed = 0.0f;
    }
    m_busy += static_cast<float>(busySeconds);
    m_elapsed += static_cast<float>(blockSeconds);
    if (!(m_elapsed > 0.5f)) return;
    // With 4 processors, 0.3 s busy in 0.6 s gives 0.3 * 0.25 / 0.6 = 0.125.
    const float load = m_busy * m_processorReciprocal / m_elapsed;
    m_busy = 0.0f;
    m_elapsed = 0.0f;
    // A reset that arrived during this block wins over the figure it measured.
    if (!m_resetPending.load(std::memory_order_acquire)) m_load.store(load, std::memory_order_relaxed);
}
