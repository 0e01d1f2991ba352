// Chunks from a serial board through the framer: the first byte picks the
// chunk length, the rest is the bytes as hexadecimal text. The buffer never
// passes its limit by more than one chunk, and every message taken is
// followed by an empty buffer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "components/hardware/BoardProtocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const size_t chunk = 1 + data[0];
    static constexpr char kDigits[] = "0123456789ABCDEF";
    board::SerialFramer framer;
    for (size_t at = 1; at < size; at += chunk) {
        std::string hex;
        for (size_t i = at; i < size && i < at + chunk; ++i) {
            hex += kDigits[data[i] >> 4];
            hex += kDigits[data[i] & 0xF];
        }
        // Long inputs repeat to reach the limit.
        const int repeats = data[0] > 200 ? 64 : 1;
        for (int r = 0; r < repeats; ++r) {
            framer.Append(CString(std::string_view(hex)));
            if (framer.Size() > static_cast<size_t>(board::kSerialBufferLimit) + hex.size())
                std::abort();
        }
        CString message;
        if (framer.Take(message) && framer.Size() != 0)
            std::abort();
    }
    return 0;
}
