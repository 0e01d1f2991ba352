// Line and timer texts of any content: the first byte picks the model and
// the counters, the next two the pin offset, the rest is split at the first
// zero byte into the line text and the timer text. Masks keep to the 20
// lines (analog to 16), negative channels stay int16, and the timer setup
// keeps its counts, offset, clock, divisor and modes in their ranges.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "components/hardware/InstLabJack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3)
        return 0;
    const bool hv = (data[0] & 1) != 0;
    const int counters = static_cast<int8_t>(data[0]) >> 1;
    const int offset = static_cast<int8_t>(data[1]) * 256 + data[2];
    std::string_view rest(reinterpret_cast<const char*>(data + 3), size - 3);
    const size_t split = rest.find('\0');
    const std::string_view lines = rest.substr(0, split);
    const std::string_view timers = split == std::string_view::npos ? std::string_view() : rest.substr(split + 1);

    int32_t analog = hv ? 15 : 0;
    int32_t input = 0xFFFFF;
    int16_t negative[LabJackDevice::kAnalogLines];
    for (int16_t& channel : negative)
        channel = LabJackDevice::kSingleEnded;
    ParseLabJackLines(lines, hv, analog, input, negative);
    if ((analog & ~0xFFFF) != 0 || (input & ~0xFFFFF) != 0)
        std::abort();

    const LabJackTimerSetup setup = ParseLabJackTimers(timers, counters, offset);
    if (setup.timers < 0 || setup.timers > 2 || setup.counters < 0 || setup.counters > 2 || setup.pinOffset < 4 ||
        setup.pinOffset > 8 || setup.clockBase < 20 || setup.clockBase > 26 || setup.divisor < 0 ||
        setup.divisor > 255 || (setup.divisorClock && setup.counters > 1))
        std::abort();
    for (int i = 0; i < 2; ++i) {
        if (setup.modes[i] < 0 || setup.modes[i] > 13)
            std::abort();
    }
    return 0;
}
