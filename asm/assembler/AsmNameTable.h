#pragma once
// A case-sensitive set of names, looked up as the longest entry that prefixes the input.

#include <cstddef>
#include <set>
#include <string>
#include <string_view>

#include "asm/language/Characters.h"

class AsmNameTable {
public:
    // Entering a name that is present changes nothing.
    void Add(std::string_view name) { m_names.emplace(name); }
    bool Contains(std::string_view name) const { return m_names.find(name) != m_names.end(); }
    void Clear() { m_names.clear(); }
    std::size_t Size() const { return m_names.size(); }
    bool operator==(const AsmNameTable& other) const { return m_names == other.m_names; }

    // Length of the longest entry that is a prefix of [first, last); 0 when none is.
    // Entries are identifiers, so only the run of identifier characters is searched.
    std::size_t LongestPrefix(const char* first, const char* last) const {
        std::size_t run = 0;
        while (first + run != last && IsNameCharacter(first[run]))
            ++run;
        for (std::size_t length = run; length > 0; --length) {
            if (Contains(std::string_view(first, length)))
                return length;
        }
        return 0;
    }

    static bool IsNameCharacter(char c) { return language::IsNameCharacter(c); }

private:
    std::set<std::string, std::less<>> m_names;
};
