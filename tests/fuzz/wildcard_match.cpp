// Folder-search patterns against names, both from untrusted schematics: any
// pattern and name end in bounded time, and the answers agree with the
// rules a pattern of stars and question marks must keep.
#include <cstddef>
#include <cstdint>
#include <string>

#include "components/system/InstSystemQueries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536)
        return 0;
    const std::string input(reinterpret_cast<const char*>(data), size);
    // A NUL splits the pattern from the name.
    const size_t split = input.find('\0');
    const std::string pattern = input.substr(0, split);
    const std::string name = split == std::string::npos ? std::string("file.txt") : input.substr(split + 1);
    const bool matches = MatchesWildcard(name, pattern);
    // A star in front takes any prefix; the name matches itself when it has
    // no wildcards.
    if (matches && !MatchesWildcard("prefix" + name, "*" + pattern))
        __builtin_trap();
    if (name.find_first_of("*?") == std::string::npos && !MatchesWildcard(name, name))
        __builtin_trap();
    return 0;
}
