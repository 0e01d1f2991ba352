// The engine's processor-load meter, updated after every device block.
#pragma once

class CpuLoadMeter {
public:
    CpuLoadMeter();
    explicit CpuLoadMeter(int processorCount);

    void Reset();
    // Adds a block; once more than half a second is accumulated, the load is
    // busy / elapsed per processor and the sums start again.
    void Update(double busySeconds, double blockSeconds);
    // -1 until known.
    float GetLoad() const { return m_load; }

private:
    float m_busy = 0.0f;
    float m_elapsed = 0.0f;
    float m_load = -1.0f;
    float m_processorReciprocal = 1.0f;
};
