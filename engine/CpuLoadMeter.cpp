#include "engine/CpuLoadMeter.h"

#include <thread>

CpuLoadMeter::CpuLoadMeter() : CpuLoadMeter(static_cast<int>(std::thread::hardware_concurrency())) {}

CpuLoadMeter::CpuLoadMeter(int processorCount)
    : m_processorReciprocal(1.0f / static_cast<float>(processorCount > 0 ? processorCount : 1)) {}

void CpuLoadMeter::Reset() {
    m_busy = 0.0f;
    m_elapsed = 0.0f;
    m_load = -1.0f;
}

void CpuLoadMeter::Update(double busySeconds, double blockSeconds) {
    m_busy += static_cast<float>(busySeconds);
    m_elapsed += static_cast<float>(blockSeconds);
    if (!(m_elapsed > 0.5f)) return;
    m_load = m_busy * m_processorReciprocal / m_elapsed;
    m_busy = 0.0f;
    m_elapsed = 0.0f;
}
