#pragma once

#include <atomic>
#include <cstdint>

// The one millisecond clock behind timeGetTime and GetTickCount. It wraps at
// 32 bits like the Windows counters; callers compare with unsigned
// differences. Tests inject a ManualClock so that nothing depends on real time.

uint32_t timeGetTime();
uint32_t GetTickCount();

class IMillisecondClock {
public:
    virtual ~IMillisecondClock() = default;
    virtual uint32_t NowMilliseconds() = 0;
};

// Installs a clock for the whole process; null restores the system clock.
// The caller keeps the clock alive while it is installed.
void SetMillisecondClock(IMillisecondClock* clock);

// A clock that only moves when told to. It counts in 64 bits and reads as the
// low 32 bits, so a test can start it just below the wrap.
class ManualClock : public IMillisecondClock {
public:
    explicit ManualClock(uint64_t start = 0) : m_now(start) {}

    uint32_t NowMilliseconds() override { return static_cast<uint32_t>(m_now.load()); }
    uint64_t Now() const { return m_now.load(); }
    void Set(uint64_t now) { m_now.store(now); }
    void Advance(uint64_t milliseconds) { m_now.fetch_add(milliseconds); }

private:
    std::atomic<uint64_t> m_now;
};
