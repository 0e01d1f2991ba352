/*
 * Keeps a local picture of one device's lines, timers and last readings, and exchanges it with the
 * library. Open obtains the handle that setup, polling and output calls require; without it they
 * return at once. ApplyLines and then ApplyTimers decide what each line carries, and Poll uses
 * those masks to build one batch of requests and store the answers. The getters return stored
 * readings without touching the device, so a value is as old as the last successful poll.
 */
#include "components/hardware/LabJackDevice.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <type_traits>

#include "platform/dynlib/DeviceLibraries.h"

namespace {

// UD constants, by number as the vendor gives them.
constexpr long kDeviceU3 = 3;
constexpr long kConnectionUsb = 1;
constexpr long kPinConfigurationReset = 2017;
constexpr long kAnalogEnablePort = 2015;
constexpr long kAnalogInputDifferential = 15;
constexpr long kDigitalBitInput = 30;
constexpr long kAnalogInput = 10;
constexpr long kTemperatureChannel = 30;

// Library readings are outside input: a value beyond a float's range is held
// at its end, and not-a-number reads 0.
float ToFloat(double value) {
    // Clamping alone would let not-a-number through, so it is tested first.
    if (std::isnan(value))
        return 0.0f;
    return static_cast<float>(std::clamp(value, -static_cast<double>(FLT_MAX), static_cast<double>(FLT_MAX)));
}

int32_t ToInt32(double value) {
    if (std::isnan(value))
        return 0;
    constexpr double low = std::numeric_limits<int32_t>::min();
    constexpr double high = std::numeric_limits<int32_t>::max();
    // Clamped before the cast, because converting a double outside the integer's range is
    // undefined: 3e9 gives 2147483647 and -2.7 gives -2.
    return static_cast<int32_t>(std::clamp(std::trunc(value), low, high));
}

}  // namespace

const LabJackUd* GetLabJackUd() {
    OptionalLibrary& library = GetDeviceLibrary(DeviceLibrary::LabJack);
    if (!library.Bind())
        return nullptr;
    static const LabJackUd calls = [&library] {
        LabJackUd table{};
        size_t index = 0;
        auto bind = [&library, &index](auto& slot) {
            // Each slot takes the next entry point index and its own function type, so the order
            // of the bind calls below must match the library's entry point table.
            slot = library.EntryPoint<std::remove_reference_t<decltype(slot)>>(index++);
        };
        bind(table.OpenLabJack);
        bind(table.ePut);
        bind(table.eTCConfig);
        bind(table.AddRequest);
        bind(table.GoOne);
        bind(table.GetResult);
        bind(table.eTCValues);
        bind(table.eDAC);
        bind(table.eDO);
        return table;
    }();
    return &calls;
}

LabJackDevice::LabJackDevice(bool hvModel) : m_analogMask(hvModel ? 15 : 0), m_hvModel(hvModel) {
    std::fill(std::begin(m_negative), std::end(m_negative), static_cast<int16_t>(kSingleEnded));
}

bool LabJackDevice::Open(const std::string& address) {
    const LabJackUd* ud = GetLabJackUd();
    if (ud == nullptr)
        return false;
    // An open link is kept and its address is not compared, so switching devices takes a Close
    // first. With an empty address the first device found is used.
    if (!m_connected) {
        long handle = 0;
        const bool first = address.empty();
        m_connected = ud->OpenLabJack(kDeviceU3, kConnectionUsb, first ? "1" : address.c_str(), first ? 1 : 0,
                                      &handle) == 0;
        m_handle = m_connected ? handle : 0;
    }
    // Runs on repeated calls too. The masks held here are not changed by it.
    if (m_connected && m_handle != 0)
        ud->ePut(m_handle, kPinConfigurationReset, 0, 0, 0);
    return m_connected;
}

// Makes no library call. Masks, timer setup and last readings stay as they were.
void LabJackDevice::Close() {
    m_connected = false;
    m_handle = 0;
}

void LabJackDevice::ApplyLines(int32_t analogMask, int32_t inputMask,
                               const int16_t (&negativeChannels)[kAnalogLines]) {
    const LabJackUd* ud = GetLabJackUd();
    if (m_handle == 0 || ud == nullptr)
        return;
    m_analogMask = analogMask & 0xFFFF;
    m_inputMask = inputMask & 0xFFFFF;
    std::copy(std::begin(negativeChannels), std::end(negativeChannels), m_negative);
    ud->ePut(m_handle, kAnalogEnablePort, 0, m_analogMask, 16);
}

// Call after ApplyLines, which replaces the analog mask and would bring back bits cleared here.
void LabJackDevice::ApplyTimers(int timers, int counters, int pinOffset, int clockBase, int divisor,
                                const long (&modes)[2], const double (&values)[2], bool divisorClock) {
    const LabJackUd* ud = GetLabJackUd();
    if (m_handle == 0 || ud == nullptr)
        return;
    timers = std::clamp(timers, 0, 2);
    counters = std::clamp(counters, 0, 2);
    // With at most two timers and two counters, the highest line used is 8 + 4 - 1 = 11, which
    // stays within the analog mask.
    pinOffset = std::clamp(pinOffset, 4, 8);
    long enableTimers[2] = {};
    long enableCounters[2] = {};
    for (int i = 0; i < timers; ++i)
        enableTimers[i] = 1;
    if (divisorClock)
        enableCounters[1] = counters == 1 ? 1 : 0;
    else
        for (int i = 0; i < counters; ++i)
            enableCounters[i] = 1;
    // Timer and counter lines must not be analog. With offset 4, one timer and one counter, bits 4
    // and 5 go and 0xFFFF becomes 0xFFCF.
    for (int line = pinOffset; line < pinOffset + timers + counters; ++line)
        m_analogMask &= ~(1 << line);
    ud->ePut(m_handle, kAnalogEnablePort, 0, m_analogMask, 16);
    // The library takes non-const pointers, so it gets copies of the caller's arrays.
    long timerModes[2] = {modes[0], modes[1]};
    double timerValues[2] = {values[0], values[1]};
    ud->eTCConfig(m_handle, enableTimers, enableCounters, pinOffset, clockBase, divisor, timerModes, timerValues, 0,
                  0);
    std::lock_guard lock(m_lock);
    m_timers = timers;
    m_counters = counters;
    m_pinOffset = pinOffset;
    m_divisorClock = divisorClock;
}

bool LabJackDevice::IsTimerCounterLine(int line) const {
    return line >= m_pinOffset && line < m_pinOffset + m_timers + m_counters;
}

int LabJackDevice::TimerCounterOfLine(int line) const {
    if (!IsTimerCounterLine(line))
        return -1;
    const int k = line - m_pinOffset;
    if (k < m_timers)
        return k;
    return m_divisorClock ? 3 : 2 + (k - m_timers);
}

void LabJackDevice::Poll() {
    const LabJackUd* ud = GetLabJackUd();
    if (m_handle == 0 || ud == nullptr)
        return;
    auto analog = [this](int line) { return line < kAnalogLines && (m_analogMask >> line & 1) != 0; };
    // Both loops below use these two tests, so a result is fetched only for a request that was
    // added, under the same type and channel.
    auto polled = [this](int line) { return !IsTimerCounterLine(line) && (m_inputMask >> line & 1) != 0; };
    for (int line = 0; line < kLines; ++line) {
        if (!polled(line))
            continue;
        if (analog(line))
            ud->AddRequest(m_handle, kAnalogInputDifferential, line, 0, m_negative[line], 0);
        else
            ud->AddRequest(m_handle, kDigitalBitInput, line, 0, 0, 0);
    }
    ud->AddRequest(m_handle, kAnalogInput, kTemperatureChannel, 0, 0, 0);
    ud->GoOne(m_handle);
    for (int line = 0; line < kLines; ++line) {
        if (!polled(line))
            continue;
        double value = 0;
        if (analog(line)) {
            // A failed result leaves the line's previous reading in place.
            if (ud->GetResult(m_handle, kAnalogInputDifferential, line, &value) == 0)
                m_analog[line] = ToFloat(value);
        } else if (ud->GetResult(m_handle, kDigitalBitInput, line, &value) == 0) {
            m_states[line] = value == 1.0;
        }
    }
    double kelvin = 0;
    if (ud->GetResult(m_handle, kAnalogInput, kTemperatureChannel, &kelvin) == 0)
        m_temperature = ToFloat(kelvin - 273.0);
    // Returns before the reset flags are taken, so pending resets wait until a timer or counter is
    // set up.
    if (m_timers == 0 && m_counters == 0)
        return;
    long resetTimers[2], resetCounters[2];
    {
        // Flags are copied and cleared in one step under the lock; a request made after this
        // belongs to the next poll. Flags 0 and 1 are the timers, 2 and 3 the counters.
        std::lock_guard lock(m_lock);
        resetTimers[0] = m_resets[0];
        resetTimers[1] = m_resets[1];
        resetCounters[0] = m_resets[2];
        resetCounters[1] = m_resets[3];
        std::fill(std::begin(m_resets), std::end(m_resets), false);
    }
    long readTimers[2] = {m_timers > 0 ? 1 : 0, m_timers > 1 ? 1 : 0};
    long readCounters[2] = {};
    if (m_divisorClock)
        readCounters[1] = m_counters > 0 ? 1 : 0;
    else
        for (int i = 0; i < m_counters; ++i)
            readCounters[i] = 1;
    // Starts at zero and is stored whole, in the index order that TimerCounterOfLine returns.
    double timerValues[2] = {}, counterValues[2] = {};
    if (ud->eTCValues(m_handle, readTimers, resetTimers, readCounters, resetCounters, timerValues, counterValues, 0,
                      0) != 0)
        return;
    m_timerCounter[0] = ToInt32(timerValues[0]);
    m_timerCounter[1] = ToInt32(timerValues[1]);
    m_timerCounter[2] = ToInt32(counterValues[0]);
    m_timerCounter[3] = ToInt32(counterValues[1]);
}

void LabJackDevice::SetDac(int channel, float volts) {
    const LabJackUd* ud = GetLabJackUd();
    if (m_handle == 0 || ud == nullptr)
        return;
    // Limits the output to 0 to 5 volts: 7.2 is sent as 5, and not-a-number as 0.
    const float limited = std::isnan(volts) ? 0.0f : std::clamp(volts, 0.0f, 5.0f);
    ud->eDAC(m_handle, channel, limited, 0, 0, 0);
}

void LabJackDevice::SetDigital(int line, bool state) {
    const LabJackUd* ud = GetLabJackUd();
    // Input lines are never driven. The input mask starts with all lines set, so ApplyLines must
    // clear a line's bit before it can be an output.
    if (m_handle == 0 || ud == nullptr || line < 0 || line >= kLines || (m_inputMask >> line & 1) != 0)
        return;
    ud->eDO(m_handle, line, state ? 1 : 0);
}

void LabJackDevice::RequestReset(bool timer0, bool timer1, bool counter0, bool counter1) {
    if (m_handle == 0)
        return;
    std::lock_guard lock(m_lock);
    // Requests add up until a poll takes them; passing false does not cancel an earlier one.
    m_resets[0] = m_resets[0] || timer0;
    m_resets[1] = m_resets[1] || timer1;
    m_resets[2] = m_resets[2] || counter0;
    m_resets[3] = m_resets[3] || counter1;
}

bool LabJackDevice::GetDigital(int line, bool& state) const {
    // Leaves state untouched when it returns false, so the caller needs a value of its own for
    // that case.
    if (line < 0 || line >= kLines || (m_inputMask >> line & 1) == 0 || (m_analogMask >> line & 1) != 0)
        return false;
    state = m_states[line];
    return true;
}

bool LabJackDevice::GetAnalog(int line, float& volts) const {
    // The counterpart of GetDigital: a line has to be both an input and analog, so with an analog
    // mask of 0 this fails for all lines.
    if (line < 0 || line >= kAnalogLines || (m_inputMask >> line & 1) == 0 || (m_analogMask >> line & 1) == 0)
        return false;
    volts = m_analog[line];
    return true;
}
