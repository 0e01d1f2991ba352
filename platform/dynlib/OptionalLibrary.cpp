/*
 * Works out the path of each file, opens the files, looks up the entry points by name and keeps
 * either the full set of addresses or a description of what failed. Bind takes the lock and leaves
 * the work to TryBind, which takes none and so must be called with it held. The getters use the
 * same lock and return copies, and SetFiles puts the object back to its untried state.
 */
#include "platform/dynlib/OptionalLibrary.h"

#include <dlfcn.h>

#include "platform/win/Registry.h"

const char* const kDeviceLibrariesKey = "Software\\Kelvrin\\Tessark\\Devices\\Libraries";

namespace {

// A text value of the settings key, empty when missing or not a text.
std::string ReadSetting(const std::string& name) {
    return RegistryQueryText(HKEY_CURRENT_USER, kDeviceLibrariesKey, name);
}

}  // namespace

OptionalLibrary::OptionalLibrary(std::vector<File> files, std::vector<std::string> entryPoints)
    : m_files(std::move(files)), m_entryPoints(std::move(entryPoints)) {}

// The setting that holds the file's path, empty when none is set.
std::string OptionalLibrary::SettingInUse(const File& file) {
    // The current name wins over the former one, and a setting with an empty value counts as not
    // set.
    if (!file.settingName.empty() && !ReadSetting(file.settingName).empty())
        return file.settingName;
    if (!file.formerSettingName.empty() && !ReadSetting(file.formerSettingName).empty())
        return file.formerSettingName;
    return {};
}

std::string OptionalLibrary::ResolveFile(const File& file, bool& refused) {
    refused = false;
    const std::string setting = SettingInUse(file);
    if (setting.empty())
        return file.fileName;
    const std::string path = ReadSetting(setting);
    // The setting is read a second time here and may have been emptied since SettingInUse saw it.
    if (path.empty())
        return file.fileName;
    // A bare or relative name would be looked up on the library path or
    // against the current folder, which is not what the user set.
    if (path.front() != '/') {
        // The path is still returned, so that TryBind can quote it in its message.
        refused = true;
        return path;
    }
    return path;
}

bool OptionalLibrary::Bind() {
    std::lock_guard lock(m_lock);
    if (m_state == State::Bound)
        return true;
    return TryBind();
}

bool OptionalLibrary::TryBind() {
    std::vector<void*> handles;
    std::string loaded;
    for (const File& file : m_files) {
        bool refused = false;
        const std::string path = ResolveFile(file, refused);
        // Noted before the attempt, so each early return below leaves the right file named;
        // success clears it at the end.
        m_failedFile = path;
        if (refused) {
            m_state = State::MissingFile;
            m_problem = "the setting " + SettingInUse(file) + " holds \"" + path + "\", which is not a full path";
            return false;
        }
        // RTLD_NOW makes unresolved symbols fail here instead of at a first call later, and
        // RTLD_LOCAL keeps the library's symbols from satisfying those of others.
        void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            // Fetched at once, because a later call to the dynamic loader could replace the text.
            const char* error = ::dlerror();
            m_state = State::MissingFile;
            m_problem = path + " was not found or could not be loaded";
            if (error != nullptr)
                m_problem += std::string(" (") + error + ")";
            return false;
        }
        handles.push_back(handle);
        loaded += (loaded.empty() ? "" : " and ") + path;
    }
    std::vector<void*> addresses;
    for (const std::string& name : m_entryPoints) {
        void* address = nullptr;
        for (void* handle : handles) {
            // The files are searched in their listed order, so the first one that offers the name
            // supplies it.
            if ((address = ::dlsym(handle, name.c_str())) != nullptr)
                break;
        }
        if (address == nullptr) {
            m_state = State::MissingSymbol;
            m_failedFile = loaded;
            m_problem = (loaded.empty() ? std::string("no library") : loaded) + " lacks the entry point " + name;
            return false;
        }
        addresses.push_back(address);
    }
    // Stored only after every name has resolved, so a partial set of addresses is never handed
    // out.
    m_addresses = std::move(addresses);
    m_state = State::Bound;
    m_problem.clear();
    m_failedFile.clear();
    return true;
}

OptionalLibrary::State OptionalLibrary::GetState() const {
    std::lock_guard lock(m_lock);
    return m_state;
}

std::string OptionalLibrary::GetProblem() const {
    std::lock_guard lock(m_lock);
    return m_problem;
}

std::string OptionalLibrary::GetFailedFile() const {
    std::lock_guard lock(m_lock);
    return m_failedFile;
}

std::vector<void*> OptionalLibrary::GetEntryPoints() const {
    std::lock_guard lock(m_lock);
    return m_state == State::Bound ? m_addresses : std::vector<void*>{};
}

void* OptionalLibrary::GetEntryPoint(size_t index) const {
    std::lock_guard lock(m_lock);
    return m_state == State::Bound && index < m_addresses.size() ? m_addresses[index] : nullptr;
}

// The entry point names stay, and the next Bind looks them up in the new files.
void OptionalLibrary::SetFiles(std::vector<File> files) {
    std::lock_guard lock(m_lock);
    m_files = std::move(files);
    m_state = State::NotTried;
    m_problem.clear();
    m_failedFile.clear();
    m_addresses.clear();
}
