// Arbitrary text through the text-to-sysex conversion and back through the
// sysex-to-text one: the message is always framed by 0xF0 and 0xF7, has one
// byte per pair of characters, and its text reads back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "components/midi/SysexText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::vector<uint8_t> bytes = SysexFromHexText(text);
    if (bytes.size() < 2 || bytes.front() != 0xF0 || bytes.back() != 0xF7)
        std::abort();
    if (bytes.size() > size / 2 + 2)
        std::abort();
    const std::string back = HexTextOfSysex(bytes);
    if (back.size() != 2 * bytes.size())
        std::abort();
    if (SysexFromHexText(back) != bytes)
        std::abort();
    return 0;
}
