/*
 * Reads and writes typed values under one registry root and key path. SetRoot and Open choose the
 * two, and every later read or write passes both on again, so it acts on whatever was chosen last.
 * Numeric and binary reads share ReadBytes and its size limit, and numeric writes go through
 * WriteBinary. Text has its own type and length checks.
 */
#include "base/RegistryKey.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::size_t kStringBufferSize = 255;
constexpr int kLongestStoredText = 254;

// Needs data of at most sizeof(Number) bytes, because the copy takes its length from data; callers
// pass that size to ReadBytes as the limit. A single byte FF read as an integer gives 255, not -1,
// and an existing value without bytes gives 0, not the caller's default.
template <typename Number>
Number ReadNumber(const std::vector<BYTE>& data) {
    BYTE bytes[sizeof(Number)] = {};  // a shorter value leaves the high bytes 0
    if (!data.empty())
        std::memcpy(bytes, data.data(), data.size());
    Number value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

}  // namespace

RegistryKey::~RegistryKey() {
    m_keyPath.Empty();
    m_root = HKEY_CURRENT_USER;
}

bool RegistryKey::SetRoot(HKEY root) {
    if (root != HKEY_CLASSES_ROOT && root != HKEY_CURRENT_USER && root != HKEY_LOCAL_MACHINE && root != HKEY_USERS)
        return false;
    m_root = root;
    return true;
}

// A failed open leaves the earlier path in place, so later reads and writes still go to the
// earlier key.
bool RegistryKey::Open(const CString& path, bool create, bool readOnly) {
    (void)readOnly;  // the store checks writes when they happen
    if (path.IsEmpty()) {
        m_keyPath.Empty();
        return true;
    }
    if (create) {
        if (RegistryCreateKey(m_root, path.View()) != ERROR_SUCCESS)
            return false;
    } else {
        m_lastError = RegistryOpenKey(m_root, path.View());
        if (m_lastError != ERROR_SUCCESS)
            return false;
    }
    m_keyPath = path;
    return true;
}

DWORD RegistryKey::GetValueType(const CString& name) {
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
    m_lastError = RegistryQueryValue(m_root, m_keyPath.View(), name.View(), type, data);
    // REG_NONE is 0 too, so the result cannot tell a value of that type from a missing one.
    return m_lastError == ERROR_SUCCESS ? type : 0;
}

bool RegistryKey::ReadBytes(const CString& name, std::vector<BYTE>& data, std::size_t limit) {
    DWORD type = REG_NONE;
    return RegistryQueryValue(m_root, m_keyPath.View(), name.View(), type, data) == ERROR_SUCCESS && data.size() <= limit;
}

int RegistryKey::ReadInt(const CString& name, int defaultValue) {
    std::vector<BYTE> data;
    return ReadBytes(name, data, sizeof(std::int32_t)) ? ReadNumber<std::int32_t>(data) : defaultValue;
}

int RegistryKey::ReadBool(const CString& name, int defaultValue) {
    return ReadInt(name, defaultValue);
}

double RegistryKey::ReadDouble(const CString& name, double defaultValue) {
    std::vector<BYTE> data;
    return ReadBytes(name, data, sizeof(double)) ? ReadNumber<double>(data) : defaultValue;
}

CString RegistryKey::ReadString(const CString& name, const CString& defaultValue) {
    const DWORD type = GetValueType(name);
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        return defaultValue;
    DWORD readType = REG_NONE;
    std::vector<BYTE> data;
    m_lastError = RegistryQueryValue(m_root, m_keyPath.View(), name.View(), readType, data);
    if (m_lastError != ERROR_SUCCESS || data.size() > kStringBufferSize)
        return defaultValue;
    // The text ends at the first zero byte, or at the end of the data where there is none.
    const auto end = std::find(data.begin(), data.end(), BYTE{0});
    return CString(reinterpret_cast<const char*>(data.data()), static_cast<int>(end - data.begin()));
}

bool RegistryKey::ReadBinary(const CString& name, void* buffer, DWORD size) {
    std::vector<BYTE> data;
    // The limit refuses longer values and the second test shorter ones, so buffer is written only
    // on an exact match.
    if (!ReadBytes(name, data, size) || data.size() != size)
        return false;
    std::memcpy(buffer, data.data(), size);
    return true;
}

bool RegistryKey::WriteInt(const CString& name, int value) {
    const std::int32_t stored = value;
    return WriteBinary(name, &stored, sizeof stored);
}

bool RegistryKey::WriteDouble(const CString& name, double value) {
    return WriteBinary(name, &value, sizeof value);
}

bool RegistryKey::WriteString(const CString& name, const CString& value) {
    // 254 characters and the terminator make 255 bytes, the most that ReadString accepts.
    if (value.GetLength() > kLongestStoredText)
        return false;
    return RegistrySetValue(m_root, m_keyPath.View(), name.View(), REG_SZ, value.GetString(),
                            static_cast<std::size_t>(value.GetLength()) + 1) == ERROR_SUCCESS;
}

bool RegistryKey::WriteBinary(const CString& name, const void* data, DWORD size) {
    return RegistrySetValue(m_root, m_keyPath.View(), name.View(), REG_BINARY, data, size) == ERROR_SUCCESS;
}
