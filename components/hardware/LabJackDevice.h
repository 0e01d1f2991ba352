// The link to one LabJack U3 through the vendor's UD library (bound at run
// time): opening, line and timer setup, one request batch per poll, analog
// and digital outputs, and the readings the components pull. GUI thread
// only; the lock orders timer setup and reset requests against the poll.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

// The UD calls as the vendor declares them: C long for numbers and handles.
struct LabJackUd {
    long (*OpenLabJack)(long deviceType, long connectionType, const char* address, long firstFound, long* handle);
    long (*ePut)(long handle, long ioType, long channel, double value, long x1);
    long (*eTCConfig)(long handle, long* enableTimers, long* enableCounters, long pinOffset, long clockBase,
                      long clockDivisor, long* timerModes, double* timerValues, long reserved1, long reserved2);
    long (*AddRequest)(long handle, long ioType, long channel, double value, long x1, double userData);
    long (*GoOne)(long handle);
    long (*GetResult)(long handle, long ioType, long channel, double* value);
    long (*eTCValues)(long handle, long* readTimers, long* updateResetTimers, long* readCounters,
                      long* resetCounters, double* timerValues, double* counterValues, long reserved1, long reserved2);
    long (*eDAC)(long handle, long channel, double volts, long binary, long reserved1, long reserved2);
    long (*eDO)(long handle, long channel, long state);
};

// Null until the library is bound.
const LabJackUd* GetLabJackUd();

class LabJackDevice {
public:
    static constexpr int kLines = 20;
    static constexpr int kAnalogLines = 16;
    static constexpr int kSingleEnded = 31;

    explicit LabJackDevice(bool hvModel);

    bool Open(const std::string& address);
    void Close();
    bool IsConnected() const { return m_connected; }
    long Handle() const { return m_handle; }

    void ApplyLines(int32_t analogMask, int32_t inputMask, const int16_t (&negativeChannels)[kAnalogLines]);
    void ApplyTimers(int timers, int counters, int pinOffset, int clockBase, int divisor, const long (&modes)[2],
                     const double (&values)[2], bool divisorClock);
    void Poll();
    void SetDac(int channel, float volts);
    void SetDigital(int line, bool state);
    void RequestReset(bool timer0, bool timer1, bool counter0, bool counter1);

    // False when the line is not a digital input (or not a line).
    bool GetDigital(int line, bool& state) const;
    // False when the line is not an analog input.
    bool GetAnalog(int line, float& volts) const;
    int32_t GetTimerCounter(int index) const { return index >= 0 && index < 4 ? m_timerCounter[index] : 0; }
    float GetTemperature() const { return m_temperature; }

    int32_t AnalogMask() const { return m_analogMask; }
    int32_t InputMask() const { return m_inputMask; }
    int16_t NegativeChannel(int line) const { return line >= 0 && line < kLines ? m_negative[line] : kSingleEnded; }
    int Timers() const { return m_timers; }
    int Counters() const { return m_counters; }
    int PinOffset() const { return m_pinOffset; }
    bool DivisorClock() const { return m_divisorClock; }
    bool IsHvModel() const { return m_hvModel; }
    // Whether line n carries a timer or counter.
    bool IsTimerCounterLine(int line) const;
    // The timer or counter value index (0, 1 timers; 2, 3 counters) that
    // line n carries; -1 for a free line.
    int TimerCounterOfLine(int line) const;

private:
    bool m_connected = false;
    long m_handle = 0;
    mutable std::mutex m_lock;
    bool m_resets[4] = {};
    bool m_states[kLines] = {};
    float m_analog[kLines] = {};
    float m_temperature = 0;
    int16_t m_negative[kLines];
    int32_t m_inputMask = 0xFFFFF;
    int32_t m_analogMask;
    int m_timers = 0;
    int m_counters = 0;
    int m_pinOffset = 4;
    int32_t m_timerCounter[4] = {};
    bool m_divisorClock = false;
    bool m_hvModel;
};
