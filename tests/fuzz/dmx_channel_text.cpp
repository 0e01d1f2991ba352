// Any text through the DMX channel parser: channel i is the "%X" reading of
// characters 2i and 2i + 1 (low 8 bits, 0 when no digit reads), only for the
// whole pairs of the first 1,024 characters; every other channel is 0.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "components/hardware/InstDMX.h"
#include "platform/crt/Parse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const DmxSender::Frame channels = DmxChannelsFromText(text);
    const size_t pairs = std::min(text.size() / 2, DmxSender::kChannels);
    for (size_t i = 0; i < DmxSender::kChannels; ++i) {
        uint8_t expected = 0;
        if (i < pairs) {
            if (const std::optional<uint32_t> value = CrtScanHex32(text.substr(2 * i, 2)))
                expected = static_cast<uint8_t>(*value);
        }
        if (channels[i] != expected)
            std::abort();
    }
    return 0;
}
