/*
 * Turns registry keys into a numbered list of drivers that can be opened by index. Construction
 * adds the built-in entry, then walks the driver keys through an IAsioRegistryReader, following a
 * key's class id to its server value and that value to a factory; a key that fails on the way is
 * skipped and takes up no id. The reader is needed during construction alone, so later registry
 * changes do not show up in the list. Opening runs the entry's factory, and the entry owns the
 * resulting driver until ReleaseDriver destroys it.
 */
#include "stream/devices/AsioDriverDirectory.h"

#include <algorithm>

#include "platform/audio/FakeAudioDriver.h"
#include "platform/mfc/Codepage.h"
#include "platform/win/Registry.h"
#include "platform/win/RegistryFile.h"

namespace {

constexpr const char* kDriversKey = "software\\asio";
constexpr const char* kClassesKey = "clsid";
constexpr const char* kServerKey = "InprocServer32";
constexpr const char* kJackServer = "builtin:jack";
constexpr size_t kMaxKeyName = 127;
constexpr size_t kMaxValueText = 255;
constexpr size_t kMaxServerKeyName = 511;
constexpr size_t kMaxClassIdText = 100;

// Folds ASCII letters only, whatever the locale: "{AB" and "{ab" compare equal, while bytes above
// 127 stay as they are.
std::string Lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return text;
}

// Registry string data may carry its terminator, so the text ends at the first NUL: the bytes 'A',
// 'B', 0 give "AB". Data without a NUL is taken whole.
std::string TextOfValue(DWORD type, const std::vector<BYTE>& data) {
    if (type != REG_SZ && type != REG_EXPAND_SZ) return {};
    std::string text(data.begin(), data.end());
    const size_t end = text.find('\0');
    if (end != std::string::npos) text.resize(end);
    return text;
}

}  // namespace

std::vector<std::string> SettingsRegistryReader::SubKeys(bool classesRoot, const std::string& path) const {
    std::vector<std::string> names;
    // A failed enumeration counts as no keys, so a partly filled list is dropped.
    if (RegistryEnumSubKeys(classesRoot ? HKEY_CLASSES_ROOT : HKEY_LOCAL_MACHINE, path, names) != ERROR_SUCCESS)
        names.clear();
    return names;
}

std::optional<std::string> SettingsRegistryReader::Text(bool classesRoot, const std::string& path,
                                                        const std::string& name) const {
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
    if (RegistryQueryValue(classesRoot ? HKEY_CLASSES_ROOT : HKEY_LOCAL_MACHINE, path, name, type, data) !=
        ERROR_SUCCESS)
        return std::nullopt;
    // TextOfValue answers an empty string for other types, which a caller would take for a present
    // but empty value; this check turns them into "no value".
    if (type != REG_SZ && type != REG_EXPAND_SZ) return std::nullopt;
    return TextOfValue(type, data);
}

struct RegistryTextReader::Impl {
    RegistryFile file;
};

RegistryTextReader::RegistryTextReader(std::string_view text)
    : m_impl(std::make_unique<Impl>(Impl{RegistryFile::Parse(text)})) {}

// Defined here because unique_ptr needs the complete Impl to delete it, and the header only
// declares that type.
RegistryTextReader::~RegistryTextReader() = default;

// Joins root and path as the registry text spells them: false with "software\asio" gives
// "HKEY_LOCAL_MACHINE\software\asio". An empty path names the root itself, without a trailing
// backslash.
static std::string FullPath(bool classesRoot, const std::string& path) {
    std::string full = classesRoot ? "HKEY_CLASSES_ROOT" : "HKEY_LOCAL_MACHINE";
    if (!path.empty()) full += "\\" + path;
    return full;
}

std::vector<std::string> RegistryTextReader::SubKeys(bool classesRoot, const std::string& path) const {
    std::vector<std::string> names;
    for (const std::string& name : m_impl->file.SubKeyNames(FullPath(classesRoot, path)))
        names.push_back(Utf8ToCp1252(name));
    return names;
}

std::optional<std::string> RegistryTextReader::Text(bool classesRoot, const std::string& path,
                                                    const std::string& name) const {
    const RegistryValue* value = m_impl->file.FindValue(FullPath(classesRoot, path), name);
    if (value == nullptr || (value->type != kRegistryTypeString && value->type != kRegistryTypeExpandString))
        return std::nullopt;
    // String data is held as UTF-16 bytes here, unlike in SettingsRegistryReader, so it passes
    // through UTF-8 to reach Windows-1252. Bytes that do not convert count as a missing value.
    std::optional<std::string> utf8 = Utf16BytesToUtf8(value->data.data(), value->data.size());
    if (!utf8) return std::nullopt;
    std::string text = Utf8ToCp1252(*utf8);
    const size_t end = text.find('\0');
    if (end != std::string::npos) text.resize(end);
    return text;
}

AsioDriverDirectory& AsioDriverDirectory::Instance() {
    static AsioDriverDirectory directory{SettingsRegistryReader()};
    return directory;
}

// JACK gets id 0 even when the registry is empty, so registry drivers start at id 1.
AsioDriverDirectory::AsioDriverDirectory(const IAsioRegistryReader& registry) {
    AddEntry("JACK", GUID{}, [](std::string& problem) { return CreateJackAudioDriver("", problem); });
    AddRegistryEntries(registry);
}

// The pointer stays good while entries are appended, because a deque does not move its elements
// when it grows at the end.
AsioDriverEntry* AsioDriverDirectory::Find(int32_t driverId) {
    if (driverId < 0 || driverId >= GetCount()) return nullptr;
    return &m_entries[driverId];
}

std::vector<CString> AsioDriverDirectory::GetNames() const {
    std::vector<CString> names;
    for (const AsioDriverEntry& entry : m_entries) names.push_back(entry.name);
    return names;
}

// The caller borrows the pointer; the entry keeps ownership. An entry that is already open is
// refused rather than shared, so ReleaseDriver must come before a second open. On failure *driver
// is left untouched, and problem is written only when the factory step fails.
int32_t AsioDriverDirectory::CreateDriver(int32_t driverId, IAudioDriver** driver, std::string* problem) {
    if (driver == nullptr) return kNullOutPointer;
    AsioDriverEntry* entry = Find(driverId);
    if (entry == nullptr) return kNoSuchDriver;
    if (entry->driver != nullptr) return kAlreadyCreated;
    std::string reason;
    // An entry without a factory ends in the same kNotPresent result, with an empty reason.
    entry->driver = entry->create ? entry->create(reason) : nullptr;
    if (entry->driver == nullptr) {
        if (problem != nullptr) *problem = reason;
        return AudioDriverResult::kNotPresent;
    }
    *driver = entry->driver.get();
    return 0;
}

// Destroys the driver object, so pointers handed out by CreateDriver must be dropped first. An
// unknown id or a closed entry is ignored.
void AsioDriverDirectory::ReleaseDriver(int32_t driverId) {
    if (AsioDriverEntry* entry = Find(driverId)) entry->driver.reset();
}

int32_t AsioDriverDirectory::RegisterFakeDriver(AudioDriverFactory create) {
    // A repeated call swaps the factory and keeps the id. A driver that is already open stays as
    // it is; the new factory is used at the next CreateDriver.
    if (m_fakeDriverId >= 0) {
        m_entries[m_fakeDriverId].create = std::move(create);
        return m_fakeDriverId;
    }
    m_fakeDriverId = GetCount();
    AddEntry("Fake Driver", GUID{}, std::move(create));
    return m_fakeDriverId;
}

AudioDriverFactory AsioDriverDirectory::FactoryForServer(const std::string& serverValue) {
    const std::string prefix = std::string(kJackServer) + ":";
    if (serverValue == kJackServer) return [](std::string& problem) { return CreateJackAudioDriver("", problem); };
    // The name after the second colon must not be empty: "builtin:jack:studio" connects to
    // "studio", while "builtin:jack:" yields no factory. The comparison is case-sensitive.
    if (serverValue.size() > prefix.size() && serverValue.compare(0, prefix.size(), prefix) == 0) {
        std::string server = serverValue.substr(prefix.size());
        return [server](std::string& problem) { return CreateJackAudioDriver(server, problem); };
    }
    return {};
}

void AsioDriverDirectory::AddEntry(const CString& name, const GUID& classId, AudioDriverFactory create) {
    AsioDriverEntry& entry = m_entries.emplace_back();
    // Taken after the append, so the id equals the entry's index, which Find relies on.
    entry.driverId = GetCount() - 1;
    entry.classId = classId;
    entry.name = name.Left(AsioDriverEntry::kMaxNameLength);
    entry.create = std::move(create);
}

void AsioDriverDirectory::AddRegistryEntries(const IAsioRegistryReader& registry) {
    for (const std::string& keyName : registry.SubKeys(false, kDriversKey)) {
        if (keyName.size() > kMaxKeyName) continue;
        const std::string keyPath = std::string(kDriversKey) + "\\" + keyName;
        std::optional<std::string> classIdText = registry.Text(false, keyPath, "clsid");
        if (!classIdText || classIdText->size() > kMaxValueText) continue;
        std::optional<std::string> server = FindInprocServer(registry, *classIdText);
        if (!server) continue;
        AudioDriverFactory create = FactoryForServer(*server);
        if (!create) continue;
        GUID classId{};
        const std::string idText = classIdText->substr(0, kMaxClassIdText);
        // A class id that does not parse still leaves a usable driver; its entry just carries the
        // zero GUID.
        if (!idText.empty() && idText.front() == '{' && !StringToGuid(CString(idText.c_str()), classId))
            classId = GUID{};
        std::optional<std::string> description = registry.Text(false, keyPath, "description");
        // A description over 255 characters is replaced by the key name, not shortened here;
        // AddEntry then cuts the chosen name to 127.
        std::string name = description && description->size() <= kMaxValueText ? *description : keyName;
        AddEntry(CString(name.c_str()), classId, std::move(create));
    }
}

// Compares key names without regard to ASCII case, then reads the default value under the key's
// own spelling. The first matching class decides: if it has no server value, or one over 511
// characters, the search ends without a result.
std::optional<std::string> AsioDriverDirectory::FindInprocServer(const IAsioRegistryReader& registry,
                                                                 const std::string& classId) {
    const std::string wanted = Lowered(classId);
    for (const std::string& keyName : registry.SubKeys(true, kClassesKey)) {
        if (keyName.size() > kMaxServerKeyName || Lowered(keyName) != wanted) continue;
        std::optional<std::string> server =
            registry.Text(true, std::string(kClassesKey) + "\\" + keyName + "\\" + kServerKey, "");
        if (server && server->size() > kMaxServerKeyName) return std::nullopt;
        return server;
    }
    return std::nullopt;
}
