// Bytes from a serial peer, cut into arbitrary chunks, gathered into
// messages. The first byte picks the mode (bit 0 hex, bit 1 terminator on)
// and the chunk length; no message or pending text reaches the limit, and
// every byte shows up in the messages or in what is pending.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "components/hardware/ComPortText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const ComPortFramer::Mode mode{(data[0] & 1) != 0, (data[0] & 2) != 0, 0};
    const size_t chunk = 1 + (data[0] >> 2);
    ComPortFramer framer;
    size_t characters = 0;
    for (size_t at = 1; at < size; at += chunk) {
        const size_t count = at + chunk <= size ? chunk : size - at;
        framer.Feed(data + at, count, mode, [&](const CString& message) {
            if (static_cast<size_t>(message.GetLength()) > ComPortFramer::kMessageLimit)
                std::abort();
            characters += static_cast<size_t>(message.GetLength());
        });
        if (framer.Pending() >= ComPortFramer::kMessageLimit)
            std::abort();
    }
    size_t expected = 0;
    for (size_t i = 1; i < size; ++i) {
        if (!mode.terminatorOn || data[i] != 0)
            expected += mode.hex ? 2 : (data[i] != 0 ? 1 : 0);
    }
    if (characters + framer.Pending() != expected)
        std::abort();
    return 0;
}
