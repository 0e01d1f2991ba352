// Class identifiers as texts: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" or a
// program identifier registered under HKEY_CLASSES_ROOT\<ProgID>\CLSID.
#pragma once

#include "platform/mfc/String.h"
#include "platform/win/Types.h"

#include <algorithm>
#include <iterator>

struct GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
};

inline bool operator==(const GUID& left, const GUID& right) {
    return left.Data1 == right.Data1 && left.Data2 == right.Data2 && left.Data3 == right.Data3 && std::equal(std::begin(left.Data4), std::end(left.Data4), std::begin(right.Data4));
}

// True when the text is a GUID in braces or a registered program identifier.
bool StringToGuid(const CString& text, GUID& guid);
// The registry form: 38 characters, braces, upper-case hexadecimal digits.
CString GuidToString(const GUID& guid);
