// Dropped URI lists: any bytes. Every path delivered is absolute and holds
// no zero byte, and the bounds hold.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/win/UriList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const UriListParse parse = ParseUriList(std::string_view(reinterpret_cast<const char*>(data), size));
    if (parse.paths.size() > kMaxUriListEntries)
        __builtin_trap();
    for (const std::string& path : parse.paths)
        if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos)
            __builtin_trap();
    return 0;
}
