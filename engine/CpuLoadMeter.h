// The engine's processor-load meter, updated after every device block.
#pragma once

#include <atomic>

// Update runs on the device thread while Reset and GetLoad run on the GUI
// thread: the sums belong to the device thread alone, and a reset is handed
// over through a flag, so the audio path never waits.
class CpuLoadMeter {
public:
    CpuLoadMeter();
    explicit CpuLoadMeter(int processorCount);

    void Reset();
    // Adds a block; once more than half a second is accumulated, the load is
    // busy / elapsed per processor and the sums start again.
    void Update(double busySeconds, double blockSeconds);
    // -1 until known.
    float GetLoad() const { return m_load.load(std::memory_order_relaxed); }

private:
    float m_busy = 0.0f;
    float m_elapsed = 0.0f;
    std::atomic<bool> m_resetPending{false};
    std::atomic<float> m_load{-1.0f};
    float m_processorReciprocal = 1.0f;
};
