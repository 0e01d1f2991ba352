// Answers to the LabJack UD calls with a scripted U3: line states
// ("state<n>"), analog values in millivolts ("mv<n>"), the temperature in
// millikelvin ("millikelvin"), timer and counter values ("timer0" ...
// "counter1"), and the result of OpenLabJack ("open"). Every call goes to the
// call log with its arguments.
#include <cstdio>
#include <string>

#include "FakeLibrary.h"

namespace {

// Plays the LabJack UD driver without hardware: each call logs its arguments, and the calls that
// return readings take them from values the test scripts, or from a default. OpenLabJack is the
// one call whose result can be nonzero; the others return 0, and none checks that a device was
// opened. Requests and outputs are not remembered, so a reading depends only on the scripted
// values. Numbers are logged with "%g", that is with at most six significant digits and no
// trailing zeros.
std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// Reads exactly two elements, so the arrays given to eTCConfig and eTCValues need at least two:
// {1, 0} becomes "1,0".
std::string Pair(const long* values) { return std::to_string(values[0]) + "," + std::to_string(values[1]); }

std::string Pair(const double* values) { return Number(values[0]) + "," + Number(values[1]); }

}  // namespace

extern "C" {

__attribute__((visibility("default"))) TkFakeControl* tkfake_labjackud_control() { return tkfake::Control(); }

__attribute__((visibility("default"))) long OpenLabJack(long deviceType, long connectionType, const char* address,
                                                        long firstFound, long* handle) {
    tkfake::Record("OpenLabJack(" + std::to_string(deviceType) + "," + std::to_string(connectionType) + "," +
                   address + "," + std::to_string(firstFound) + ")");
    // The handle is written only on success; after a scripted error the caller's variable keeps
    // its old value.
    const int result = tkfake::Value("open", 0);
    if (result == 0)
        *handle = tkfake::Value("handle", 7);
    return result;
}

__attribute__((visibility("default"))) long ePut(long handle, long ioType, long channel, double value, long x1) {
    tkfake::Record("ePut(" + std::to_string(handle) + "," + std::to_string(ioType) + "," + std::to_string(channel) +
                   "," + Number(value) + "," + std::to_string(x1) + ")");
    return 0;
}

__attribute__((visibility("default"))) long eTCConfig(long, long* enableTimers, long* enableCounters, long pinOffset,
                                                      long clockBase, long divisor, long* modes, double* values,
                                                      long, long) {
    tkfake::Record("eTCConfig(" + Pair(enableTimers) + "," + Pair(enableCounters) + "," + std::to_string(pinOffset) +
                   "," + std::to_string(clockBase) + "," + std::to_string(divisor) + "," + Pair(modes) + "," +
                   Pair(values) + ")");
    return 0;
}

// Nothing is queued here. GetResult answers from ioType and channel alone, so it needs neither a
// matching request nor GoOne before it.
__attribute__((visibility("default"))) long AddRequest(long, long ioType, long channel, double value, long x1,
                                                       double) {
    tkfake::Record("AddRequest(" + std::to_string(ioType) + "," + std::to_string(channel) + "," + Number(value) + "," +
                   std::to_string(x1) + ")");
    return 0;
}

__attribute__((visibility("default"))) long GoOne(long) {
    tkfake::Record("GoOne");
    return 0;
}

__attribute__((visibility("default"))) long GetResult(long, long ioType, long channel, double* value) {
    tkfake::Record("GetResult(" + std::to_string(ioType) + "," + std::to_string(channel) + ")");
    const std::string line = std::to_string(channel);
    // Scripted values are whole numbers, so the fraction comes from the smaller unit: the default
    // 298150 gives 298.15, and "mv2" set to 1250 gives 1.25 on channel 2. The temperature ignores
    // the channel, and any other ioType reads the line state.
    if (ioType == 10)
        *value = tkfake::Value("millikelvin", 298150) / 1000.0;
    else if (ioType == 15)
        *value = tkfake::Value(("mv" + line).c_str(), 0) / 1000.0;
    else
        *value = tkfake::Value(("state" + line).c_str(), 0);
    return 0;
}

__attribute__((visibility("default"))) long eTCValues(long, long* readTimers, long* resetTimers, long* readCounters,
                                                      long* resetCounters, double* timerValues, double* counterValues,
                                                      long, long) {
    tkfake::Record("eTCValues(" + Pair(readTimers) + "," + Pair(resetTimers) + "," + Pair(readCounters) + "," +
                   Pair(resetCounters) + ")");
    // All four results are written whatever the read flags say, so both output arrays need room
    // for two values.
    timerValues[0] = tkfake::Value("timer0", 0);
    timerValues[1] = tkfake::Value("timer1", 0);
    counterValues[0] = tkfake::Value("counter0", 0);
    counterValues[1] = tkfake::Value("counter1", 0);
    return 0;
}

__attribute__((visibility("default"))) long eDAC(long, long channel, double volts, long, long, long) {
    tkfake::Record("eDAC(" + std::to_string(channel) + "," + Number(volts) + ")");
    return 0;
}

__attribute__((visibility("default"))) long eDO(long, long channel, long state) {
    tkfake::Record("eDO(" + std::to_string(channel) + "," + std::to_string(state) + ")");
    return 0;
}
}
