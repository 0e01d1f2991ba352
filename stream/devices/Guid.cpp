/*
 * Turns a text into a GUID: a braced text is parsed directly, any other is looked up in the
 * registry as a program identifier.
 */
#include "stream/devices/Guid.h"

#include "base/RegistryKey.h"

bool StringToGuid(const CString& text, GUID& guid) {
    if (text.IsEmpty())
        return false;
    if (text[0] == '{')
        return ParseGuidText(text.View(), guid);
    RegistryKey key;
    key.SetRoot(HKEY_CLASSES_ROOT);
    // A program identifier is a single key name, so a backslash, which would lead to a deeper key,
    // is refused.
    if (text.Find('\\') >= 0 || !key.Open(text + "\\CLSID", false, true))
        return false;
    return ParseGuidText(key.ReadString(CString(), CString()).View(), guid);
}
