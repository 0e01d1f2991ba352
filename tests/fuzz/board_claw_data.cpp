// Any claw data through every module's decoding: nothing is read outside
// the text, the readings are finite and within their ranges.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "components/hardware/BoardProtocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const CString text{std::string_view(reinterpret_cast<const char*>(data), size)};
    for (int32_t type = -1; type <= 15; ++type) {
        const board::ClawReading reading = board::DecodeClawData(type, text);
        if (!reading.valid)
            continue;
        for (float value : reading.values)
            if (!std::isfinite(value))
                std::abort();
        if (type == 7)
            for (float value : reading.values)
                if (value < -1.0f || value > 1.0f)
                    std::abort();
        if (type == 10)
            for (int32_t value : reading.numbers)
                if (value < -32767 || value > 32767)
                    std::abort();
        if (reading.text.GetLength() > 8)
            std::abort();
    }
    return 0;
}
