// Folder-search patterns against names, both from untrusted schematics: any
// pattern and name end in bounded time under either letter-case rule, and
// the answers agree with the rules a pattern of stars and question marks
// must keep.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/win/FileSystem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536)
        return 0;
    const std::string input(reinterpret_cast<const char*>(data), size);
    // A NUL splits the pattern from the name.
    const size_t split = input.find('\0');
    const std::string pattern = input.substr(0, split);
    const std::string name = split == std::string::npos ? std::string("file.txt") : input.substr(split + 1);
    for (LetterCase letterCase : {LetterCase::Sensitive, LetterCase::Ignored}) {
        const bool matches = MatchesWildcard(name, pattern, letterCase);
        // A star in front takes any prefix; the name matches itself when it
        // has no wildcards.
        if (matches && !MatchesWildcard("prefix" + name, "*" + pattern, letterCase))
            __builtin_trap();
        if (name.find_first_of("*?") == std::string::npos && !MatchesWildcard(name, name, letterCase))
            __builtin_trap();
    }
    // What matches with letter case matches without it.
    if (MatchesWildcard(name, pattern, LetterCase::Sensitive) && !MatchesWildcard(name, pattern, LetterCase::Ignored))
        __builtin_trap();
    return 0;
}
