/*
 * Answers registry calls from files: a user store that can be changed and a machine store that is
 * only read. The calls share one path: StoreOf picks the file, KeyPath builds the key's full path,
 * and LoadStore parses the whole file afresh, so nothing is cached and another process's changes
 * show at the next call. Changes go through ChangeUserStore, which works on a fresh copy under a
 * file lock. Names are UTF-8 and string data UTF-16 in the store, and both are converted from and
 * to Windows-1252 at the calls.
 */
#include "platform/win/Registry.h"

#include "platform/mfc/Codepage.h"
#include "platform/win/FileSystem.h"
#include "platform/win/RegistryFile.h"
#include "platform/win/UserFile.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Texts cross this interface in Windows-1252 and rest in the file as Unicode.
std::string AnsiToUtf8(std::string_view text) {
    return Cp1252ToUtf8(text);
}

std::string Utf8ToAnsi(std::string_view text) {
    return Utf8ToCp1252(text);
}

std::vector<std::uint8_t> AnsiToUtf16Bytes(std::string_view text) {
    std::vector<std::uint8_t> bytes;
    // Low byte first: the euro sign, 0x80 in Windows-1252, is U+20AC and gives the bytes AC 20.
    for (char16_t unit : Cp1252ToUtf16(text)) {
        bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    return bytes;
}

std::string Utf16BytesToAnsi(const std::uint8_t* data, std::size_t size) {
    std::u16string units;
    for (std::size_t i = 0; i + 1 < size; i += 2)
        units += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    return Utf16ToCp1252(units);
}

constexpr const char* kStoreFolder = "/Kelvrin/Tessark";
constexpr const char* kStoreName = "registry";

enum class Store { User,
                   Machine,
                   None };

// Three roots share the user's file and stay apart in it because KeyPath starts each path with the
// root's name.
Store StoreOf(HKEY root) {
    switch (root) {
        case HKEY_CLASSES_ROOT:
        case HKEY_CURRENT_USER:
        case HKEY_USERS:
            return Store::User;
        case HKEY_LOCAL_MACHINE:
            return Store::Machine;
        default:
            return Store::None;
    }
}

const char* RootName(HKEY root) {
    switch (root) {
        case HKEY_CLASSES_ROOT:
            return "HKEY_CLASSES_ROOT";
        case HKEY_CURRENT_USER:
            return "HKEY_CURRENT_USER";
        case HKEY_LOCAL_MACHINE:
            return "HKEY_LOCAL_MACHINE";
        case HKEY_USERS:
            return "HKEY_USERS";
        default:
            // Also reached for roots StoreOf does not know; the registry calls turn those down
            // before they use the path.
            return "HKEY_CURRENT_CONFIG";
    }
}

std::string UserStoreFolder() {
    const std::string home = GetConfigHomeFolder();
    return home.empty() ? std::string() : home + kStoreFolder;
}

// The first folder with a readable file wins; the files of several folders are not merged.
std::string MachineStorePath() {
    for (const std::string& folder : GetConfigFolders()) {
        const std::string path = folder + kStoreFolder + "/" + kStoreName;
        if (access(path.c_str(), R_OK) == 0)
            return path;
    }
    return {};
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string text;
    char buffer[8192];
    ssize_t count;
    while ((count = read(fd, buffer, sizeof buffer)) != 0) {
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            break;
        text.append(buffer, static_cast<std::size_t>(count));
    }
    close(fd);
    return text;
}

// No folder or no file means an empty store, not an error.
RegistryFile LoadStore(Store store) {
    std::string path;
    if (store == Store::User) {
        const std::string folder = UserStoreFolder();
        if (!folder.empty())
            path = folder + "/" + kStoreName;
    } else if (store == Store::Machine) {
        path = MachineStorePath();
    }
    if (path.empty())
        return {};
    return RegistryFile::Parse(ReadWholeFile(path).value_or(std::string()));
}

// An exclusive flock held for the object's lifetime. It belongs to this one open of the file, so
// it keeps out other threads as well as other processes, but only those that take the lock too.
class FileLock {
public:
    explicit FileLock(const std::string& path)
        : m_fd(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        while (m_fd >= 0 && flock(m_fd, LOCK_EX) != 0) {
            // A signal only interrupts the waiting; any other error gives up, and IsHeld is then
            // false.
            if (errno != EINTR) {
                close(m_fd);
                m_fd = -1;
            }
        }
    }
    ~FileLock() {
        if (m_fd >= 0)
            close(m_fd);  // releases the lock
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool IsHeld() const { return m_fd >= 0; }

private:
    int m_fd;
};

// A change that leaves the file as it was: nothing is written.
constexpr LONG kUnchanged = -1;

// Read, change and replace the user's file while holding its lock, so a
// concurrent writer in another process never loses our value or we theirs.
template <typename Change>
LONG ChangeUserStore(Change change) {
    const std::string folder = UserStoreFolder();
    if (folder.empty() || !CreateFolderTree(folder, 0700))
        return ERROR_ACCESS_DENIED;
    // The lock has a file of its own, since the store itself is replaced on writing and a lock on
    // the old file would not stop someone opening the new one.
    FileLock lock(folder + "/" + kStoreName + ".lock");
    if (!lock.IsHeld())
        return ERROR_ACCESS_DENIED;
    const std::string path = folder + "/" + kStoreName;
    // Read again under the lock: what the caller loaded before may be out of date.
    RegistryFile file = RegistryFile::Parse(ReadWholeFile(path).value_or(std::string()));
    const LONG result = change(file);
    if (result != ERROR_SUCCESS)
        return result == kUnchanged ? ERROR_SUCCESS : result;

    try {
        const std::string text = file.Serialize();
        WriteUserFile(path, text.data(), text.size(), 0600);
    } catch (const UserFileError&) {
        return ERROR_ACCESS_DENIED;
    }
    return ERROR_SUCCESS;
}

bool IsValidName(std::string_view name) {
    for (char ch : name) {
        // Without the cast, characters from 0x80 up would be negative where char is signed and
        // count as control characters.
        if (static_cast<unsigned char>(ch) < 0x20)
            return false;
    }
    return true;
}

// Full path in the file, UTF-8; nullopt for a malformed sub-key.
std::optional<std::string> KeyPath(HKEY root, std::string_view subKey) {
    if (subKey.ends_with('\\'))
        subKey.remove_suffix(1);
    if (!IsValidName(subKey) || subKey.starts_with('\\') || subKey.find("\\\\") != std::string_view::npos)
        return std::nullopt;
    std::string path = RootName(root);
    if (!subKey.empty()) {
        path += '\\';
        path += AnsiToUtf8(subKey);
    }
    return path;
}

bool IsStringType(DWORD type) {
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

}  // namespace

// Only checks that the key exists; nothing stays open. The root itself exists even without a file.
LONG RegistryOpenKey(HKEY root, std::string_view subKey) {
    const Store store = StoreOf(root);
    const auto path = KeyPath(root, subKey);
    if (store == Store::None)
        return ERROR_INVALID_HANDLE;
    if (!path)
        return ERROR_FILE_NOT_FOUND;
    if (subKey.empty())
        return ERROR_SUCCESS;
    return LoadStore(store).HasKey(*path) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

LONG RegistryCreateKey(HKEY root, std::string_view subKey) {
    const Store store = StoreOf(root);
    const auto path = KeyPath(root, subKey);
    if (store == Store::None)
        return ERROR_INVALID_HANDLE;
    if (!path)
        return ERROR_INVALID_PARAMETER;
    // An existing key is a success in the machine store too; only a new one is refused there.
    if (subKey.empty() || LoadStore(store).HasKey(*path))
        return ERROR_SUCCESS;
    if (store == Store::Machine)
        return ERROR_ACCESS_DENIED;
    return ChangeUserStore([&](RegistryFile& file) { return file.CreateKey(*path) ? ERROR_SUCCESS : kUnchanged; });
}

LONG RegistryQueryValue(HKEY root, std::string_view subKey, std::string_view valueName, DWORD& type,
                        std::vector<BYTE>& data) {
    const Store store = StoreOf(root);
    const auto path = KeyPath(root, subKey);
    if (store == Store::None)
        return ERROR_INVALID_HANDLE;
    if (!path)
        return ERROR_FILE_NOT_FOUND;
    const RegistryFile file = LoadStore(store);
    if (!subKey.empty() && !file.HasKey(*path))
        return ERROR_FILE_NOT_FOUND;
    const RegistryValue* value = file.FindValue(*path, AnsiToUtf8(valueName));
    if (value == nullptr)
        return ERROR_FILE_NOT_FOUND;
    type = value->type;
    // String data of odd length cannot be whole UTF-16 units and is handed out as it is stored,
    // like the other types.
    if (IsStringType(value->type) && value->data.size() % 2 == 0) {
        const std::string ansi = Utf16BytesToAnsi(value->data.data(), value->data.size());
        data.assign(ansi.begin(), ansi.end());
    } else {
        data = value->data;
    }
    return ERROR_SUCCESS;
}

// A missing value, a failure and another type, REG_EXPAND_SZ included, all give an empty text, so
// a caller cannot tell them from a value that is empty.
std::string RegistryQueryText(HKEY root, std::string_view subKey, std::string_view valueName) {
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
    if (RegistryQueryValue(root, subKey, valueName, type, data) != ERROR_SUCCESS || type != REG_SZ)
        return {};
    std::string text(data.begin(), data.end());
    // Stored text may carry its closing zero: the three bytes of "Hi" and a zero become "Hi".
    if (const size_t end = text.find('\0'); end != std::string::npos)
        text.resize(end);
    return text;
}

LONG RegistrySetValue(HKEY root, std::string_view subKey, std::string_view valueName, DWORD type, const void* data,
                      std::size_t size) {
    const Store store = StoreOf(root);
    const auto path = KeyPath(root, subKey);
    if (store == Store::None)
        return ERROR_INVALID_HANDLE;
    if (!path)
        return ERROR_FILE_NOT_FOUND;
    if (!IsValidName(valueName))
        return ERROR_INVALID_PARAMETER;
    if (store == Store::Machine)
        return ERROR_ACCESS_DENIED;
    // Refuses early, before ChangeUserStore would create the folder and the lock file; the test is
    // repeated under the lock because the key may be gone by then.
    if (!subKey.empty() && !LoadStore(store).HasKey(*path))
        return ERROR_FILE_NOT_FOUND;
    RegistryValue value;
    value.name = AnsiToUtf8(valueName);
    value.type = type;
    const auto* bytes = static_cast<const BYTE*>(data);
    // No closing zero is added: size must count it if it is to be stored. "Hi" with its zero is 3
    // bytes and rests as 6.
    if (IsStringType(type))
        value.data = AnsiToUtf16Bytes(std::string_view(reinterpret_cast<const char*>(bytes), size));
    else
        value.data.assign(bytes, bytes + size);
    return ChangeUserStore([&](RegistryFile& file) {
        if (!subKey.empty() && !file.HasKey(*path))
            return ERROR_FILE_NOT_FOUND;
        return file.SetValue(*path, std::move(value)) ? ERROR_SUCCESS : kUnchanged;
    });
}

LONG RegistryEnumSubKeys(HKEY root, std::string_view subKey, std::vector<std::string>& names) {
    const Store store = StoreOf(root);
    const auto path = KeyPath(root, subKey);
    if (store == Store::None)
        return ERROR_INVALID_HANDLE;
    if (!path)
        return ERROR_FILE_NOT_FOUND;
    const RegistryFile file = LoadStore(store);
    if (!subKey.empty() && !file.HasKey(*path))
        return ERROR_FILE_NOT_FOUND;
    // Cleared only here, so a failed call leaves the caller's list as it was.
    names.clear();
    for (const std::string& name : file.SubKeyNames(*path))
        names.push_back(Utf8ToAnsi(name));
    return ERROR_SUCCESS;
}
