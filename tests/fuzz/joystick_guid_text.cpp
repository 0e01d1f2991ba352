// Any text through the braced GUID parser: what parses prints back as the
// same text in upper case, and its print parses to the same GUID.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/win/Guid.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    GUID guid{};
    if (!ParseGuidText(text, guid))
        return 0;
    const std::string printed = GuidText(guid);
    if (printed.size() != 38 || printed.size() != text.size())
        std::abort();
    for (size_t i = 0; i < text.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(text[i])) != printed[i])
            std::abort();
    }
    GUID back{};
    if (!ParseGuidText(printed, back) || !(back == guid))
        std::abort();
    return 0;
}
