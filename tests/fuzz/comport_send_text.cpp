// Any send text, in hex and text mode, with and without the trailing zero:
// text mode writes the text's bytes and at most one zero after them; hex mode
// writes one byte per whole digit pair.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "components/hardware/ComPortText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const CString text(std::string_view(reinterpret_cast<const char*>(data), size));
    const size_t length = static_cast<size_t>(text.GetLength());
    for (bool noTrailingZero : {false, true}) {
        const std::vector<uint8_t> bytes = ComPortSendBytes(text, false, noTrailingZero);
        if (bytes.size() != length + (noTrailingZero ? 0 : 1) ||
            (length > 0 && std::memcmp(bytes.data(), text.GetString(), length) != 0))
            std::abort();
        if (ComPortSendBytes(text, true, noTrailingZero).size() != length / 2)
            std::abort();
    }
    return 0;
}
