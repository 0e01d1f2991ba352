#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

// The one millisecond clock behind timeGetTime and GetTickCount. It wraps at
// 32 bits like the Windows counters; callers compare with unsigned
// differences. Tests inject a ManualClock so that nothing depends on real time.

uint32_t timeGetTime();
uint32_t GetTickCount();

// The local calendar time, field for field as Windows gives it (day of week
// 0 = Sunday).
struct SYSTEMTIME {
    uint16_t wYear = 0;
    uint16_t wMonth = 0;
    uint16_t wDayOfWeek = 0;
    uint16_t wDay = 0;
    uint16_t wHour = 0;
    uint16_t wMinute = 0;
    uint16_t wSecond = 0;
    uint16_t wMilliseconds = 0;
};

// The installed clock's local time when it sets one, else the system's.
void GetLocalTime(SYSTEMTIME* time);

class IMillisecondClock {
public:
    virtual ~IMillisecondClock() = default;
    virtual uint32_t NowMilliseconds() = 0;
    // False: the system's local time answers.
    virtual bool GetLocalTime(SYSTEMTIME&) { return false; }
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

    // The local time GetLocalTime answers while this clock is installed.
    void SetLocalTime(const SYSTEMTIME& time) {
        std::lock_guard lock(m_localLock);
        m_local = time;
    }
    bool GetLocalTime(SYSTEMTIME& time) override {
        std::lock_guard lock(m_localLock);
        if (m_local)
            time = *m_local;
        return m_local.has_value();
    }

private:
    std::atomic<uint64_t> m_now;
    std::mutex m_localLock;
    std::optional<SYSTEMTIME> m_local;
};
