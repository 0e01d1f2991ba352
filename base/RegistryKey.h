// A root and a key path in the registry, opened anew for every read and
// write; it holds no handle between calls.
#pragma once

#include "platform/mfc/String.h"
#include "platform/win/Registry.h"

class RegistryKey {
public:
    RegistryKey() = default;
    ~RegistryKey();
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    // Accepts HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE and HKEY_USERS only.
    bool SetRoot(HKEY root);
    // An empty path empties the stored path and succeeds. Otherwise the key
    // must exist (or is created when create is set) and becomes the stored path.
    bool Open(const CString& path, bool create, bool readOnly);

    // The value's type, 0 when the key or the value is missing.
    DWORD GetValueType(const CString& name);
    // Reads at most 4 bytes (8 for ReadDouble) whatever the type; a shorter
    // value fills the low bytes. Longer or missing values give the default.
    int ReadInt(const CString& name, int defaultValue);
    int ReadBool(const CString& name, int defaultValue);
    double ReadDouble(const CString& name, double defaultValue);
    // Only REG_SZ and REG_EXPAND_SZ (not expanded) that fit 255 bytes with their terminator.
    CString ReadString(const CString& name, const CString& defaultValue);
    // Exactly size bytes of a value of that size; false otherwise.
    bool ReadBinary(const CString& name, void* buffer, DWORD size);

    // The key must exist. Numbers are stored as REG_BINARY.
    bool WriteInt(const CString& name, int value);
    bool WriteDouble(const CString& name, double value);
    // Texts of at most 254 characters, as REG_SZ with their terminator.
    bool WriteString(const CString& name, const CString& value);
    bool WriteBinary(const CString& name, const void* data, DWORD size);

    LONG GetLastError() const { return m_lastError; }
    HKEY GetRoot() const { return m_root; }
    const CString& GetKeyPath() const { return m_keyPath; }

private:
    // The value's bytes; false when the key or value is missing or longer than limit.
    bool ReadBytes(const CString& name, std::vector<BYTE>& data, std::size_t limit);

    LONG m_lastError = ERROR_SUCCESS;
    HKEY m_root = HKEY_CURRENT_USER;
    CString m_keyPath;
};
