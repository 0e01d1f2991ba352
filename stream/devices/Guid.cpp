#include "stream/devices/Guid.h"

#include "base/RegistryKey.h"
#include "platform/crt/Crt.h"

namespace {

constexpr int kGuidTextLength = 38;

// count hexadecimal digits at text[at...] into value; false on any other character.
bool ReadHex(const CString& text, int at, int count, std::uint64_t& value) {
    value = 0;
    for (int i = 0; i < count; ++i) {
        const int digit = CrtHexDigitValue(text[at + i]);
        if (digit < 0)
            return false;
        value = value * 16 + static_cast<std::uint64_t>(digit);
    }
    return true;
}

bool ParseBracedGuid(const CString& text, GUID& guid) {
    if (text.GetLength() != kGuidTextLength || text[0] != '{' || text[37] != '}' || text[9] != '-' || text[14] != '-' || text[19] != '-' || text[24] != '-')
        return false;
    std::uint64_t data1, data2, data3, clock, node;
    if (!ReadHex(text, 1, 8, data1) || !ReadHex(text, 10, 4, data2) || !ReadHex(text, 15, 4, data3) || !ReadHex(text, 20, 4, clock) || !ReadHex(text, 25, 12, node))
        return false;
    guid.Data1 = static_cast<DWORD>(data1);
    guid.Data2 = static_cast<WORD>(data2);
    guid.Data3 = static_cast<WORD>(data3);
    guid.Data4[0] = static_cast<BYTE>(clock >> 8);
    guid.Data4[1] = static_cast<BYTE>(clock);
    for (int i = 0; i < 6; ++i)
        guid.Data4[2 + i] = static_cast<BYTE>(node >> (40 - 8 * i));
    return true;
}

}  // namespace

bool StringToGuid(const CString& text, GUID& guid) {
    if (text.IsEmpty())
        return false;
    if (text[0] == '{')
        return ParseBracedGuid(text, guid);
    RegistryKey key;
    key.SetRoot(HKEY_CLASSES_ROOT);
    if (text.Find('\\') >= 0 || !key.Open(text + "\\CLSID", false, true))
        return false;
    return ParseBracedGuid(key.ReadString(CString(), CString()), guid);
}

CString GuidToString(const GUID& guid) {
    return CString(CrtFormat("{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", guid.Data1, guid.Data2,
                             guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4],
                             guid.Data4[5], guid.Data4[6], guid.Data4[7])
                       .c_str());
}
