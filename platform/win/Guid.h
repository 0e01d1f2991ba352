// Class and instance identifiers, and their text: the 38-character braced
// form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" that the registry and stored
// files hold.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

#include "platform/win/Types.h"

struct GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
};

inline bool operator==(const GUID& left, const GUID& right) {
    return left.Data1 == right.Data1 && left.Data2 == right.Data2 && left.Data3 == right.Data3 &&
           std::equal(std::begin(left.Data4), std::end(left.Data4), std::begin(right.Data4));
}

// A GUID as it lies in memory: the first three fields little-endian.
GUID GuidFromBytes(const std::array<std::uint8_t, 16>& bytes);

// The braced form, upper-case hexadecimal digits.
std::string GuidText(const GUID& guid);
// The reverse, digits in either case; false, guid untouched, for anything
// but the 38-character braced form.
bool ParseGuidText(std::string_view text, GUID& guid);
