/*
 * Keeps the state that the engine's parts share: the playing flag, GUI-timer callbacks, user
 * libraries and references into the component tree. A library request resolves its path to a
 * native file, reads the header to choose between the system loader and the in-memory Windows
 * loader, and caches the handle under the path. In run modes 1 and 2 a failed open is tried again
 * by file name in the plug-in folder. Playing changes go out under the stream lock as timed
 * events, while the callbacks and library maps have locks of their own.
 */
#include "engine/EngineServices.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/ConnectorOut.h"
#include "core/GraphState.h"
#include "core/InstCustom.h"
#include "engine/EngineListeners.h"
#include "base/FileUtilities.h"
#include "base/ParsePath.h"
#include "engine/UserLibraries.h"
#include "base/Folders.h"
#include "base/Preferences.h"
#include "base/RunMode.h"
#include "engine/StreamInterfaces.h"
#include "base/StreamLock.h"
#include "engine/Synth.h"
#include "engine/TimedEventValue.h"
#include "platform/crt/Time.h"
#include "platform/exec/ElfImage.h"
#include "platform/exec/PeImage.h"
#include "platform/win/Diagnostics.h"
#include "platform/win/FileSystem.h"

EngineServices::EngineServices() : EngineServices(GetPreferences().m_triggerLimit) {}

EngineServices::EngineServices(int triggerLimitMode) {
    Reset();
    // Must follow Reset, which puts the preference's mode in place and would overwrite the
    // argument. For the same reason a mode given here lasts only until the next Reset.
    SetTriggerLimitMode(triggerLimitMode);
}

void EngineServices::Reset() {
    SetTriggerLimitMode(GetPreferences().m_triggerLimit);
    m_programChanging = 0;
    m_clearedByte = 0;
    m_clearedInt = 0;
    m_suspended = 0;
    m_audioResetDone = 0;
    m_countingStats = 0;
    m_rememberedFirst = nullptr;
    m_rememberedSecond = nullptr;
    m_exportInProgress = 0;
    m_playing = 0;
    m_resetTime = SystemUnixSeconds();
}

void EngineServices::SetTriggerLimitMode(int mode) {
    m_triggerLimitMode = mode;
    SetReentryThresholdsForMode(mode);
}

void EngineServices::SetPlaying(uint8_t playing) {
    StreamLockGuard streamLock;
    // An unchanged value queues no event and leaves m_audioResetDone alone.
    if (playing == m_playing) return;
    m_playing = playing;
    m_audioResetDone = 0;
    for (CInst* component : m_playingComponents) {
        auto* reporter = dynamic_cast<IPlayingStateComponent*>(component);
        if (reporter != nullptr) reporter->SetPlayingPending();
        CSynth* engine = component->GetSynth();
        // A component without an engine has been marked pending above but gets no event, as there
        // is no queue or current time to use.
        if (engine == nullptr) continue;
        auto* event = new CTimedEventValue(nullptr, engine->GetCurrentTime(),
                                           ScriptValue::FromInteger(playing != 0 ? 2 : 0));
        // The event is aimed at the second output; a component with fewer than two outputs gives a
        // null target. The value is 2 for playing and 0 for stopped.
        event->m_targetPin = component->GetOutputCount() > 1 ? component->m_outputs[1].get() : nullptr;
        event->m_disposeOnScriptThread = 0;
        engine->QueueTimedEvent(event);
    }
}

void EngineServices::ResetPlayingComponents() {
    StreamLockGuard streamLock;
    for (CInst* component : m_playingComponents) {
        auto* reporter = dynamic_cast<IPlayingStateComponent*>(component);
        if (reporter != nullptr) reporter->ResetPlayingState();
    }
}

bool EngineServices::AddTimerCallback(ITimerCallback* callback) {
    if (callback == nullptr) return false;
    CSingleLock lock(&m_callbackLock, TRUE);
    m_timerCallbacks.push_back(callback);
    return true;
}

bool EngineServices::RemoveTimerCallback(ITimerCallback* callback) {
    if (callback == nullptr) return false;
    CSingleLock lock(&m_callbackLock, TRUE);
    // Removes every equal entry, so a callback added twice is gone after one call. The result is
    // true even if it was not in the list.
    m_timerCallbacks.remove(callback);
    return true;
}

void EngineServices::RunTimerCallbacks() {
    // The lock is held for the whole pass. A callback ends itself by returning nonzero, not by
    // calling RemoveTimerCallback, because the loop still holds the iterator of its entry.
    CSingleLock lock(&m_callbackLock, TRUE);
    for (auto entry = m_timerCallbacks.begin(); entry != m_timerCallbacks.end();) {
        if ((*entry)->OnTimerCallback() != 0)
            entry = m_timerCallbacks.erase(entry);
        else
            ++entry;
    }
}

namespace {

bool FallsBackToFileName() {
    const int runMode = RunMode.load();
    return runMode == 1 || runMode == 2;
}

// Walks nested modules depth first. A module contributes its contents and is never collected
// itself; other components need both the external-library primitive id and the user interface.
void CollectLibraryUsers(CInstCustom* module, std::vector<IExternalLibraryUser*>& users) {
    for (CInst* component : module->GetContents().m_insts) {
        if (auto* child = dynamic_cast<CInstCustom*>(component)) {
            CollectLibraryUsers(child, users);
            continue;
        }
        if (component->GetPrimitiveId() != EngineServices::kExternalDllPrimitiveId) continue;
        if (auto* user = dynamic_cast<IExternalLibraryUser*>(component)) users.push_back(user);
    }
}

LibraryFormat ReadLibraryFormat(const std::string& file) {
    unsigned char header[4096] = {};
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return LibraryFormat::Other;
    const ssize_t count = read(fd, header, sizeof header);
    close(fd);
    // A failed read counts as an empty header, and a short file passes only the bytes it has.
    return ClassifyLibraryHeader(header, count > 0 ? static_cast<size_t>(count) : 0);
}

std::mutex g_reportedLock;
std::set<std::string> g_reported;

std::vector<uint8_t> ReadWholeFile(const std::string& file) {
    std::vector<uint8_t> bytes;
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return bytes;
    uint8_t buffer[65536];
    for (;;) {
        const ssize_t count = read(fd, buffer, sizeof buffer);
        // The size is tested before appending, so the result stays within twice the image limit
        // plus one 65536-byte buffer. A longer file comes back cut off, and an unreadable one
        // empty.
        if (count <= 0 || bytes.size() > 2 * size_t{kPeMaxImageSize})
            break;
        bytes.insert(bytes.end(), buffer, buffer + count);
    }
    close(fd);
    return bytes;
}

OpenedUserLibrary OpenUserLibrary(const CString& path, const CString& documentFolder) {
    const std::string file = UserLibraryFile(path, documentFolder);
    const LibraryFormat format = ReadLibraryFormat(file);
    // A message here means that the format cannot be loaded. It must contain "%s", which is
    // replaced by the file name: without it, find returns npos and replace throws.
    if (const char* message = LibraryFormatMessage(format)) {
        std::string reason = message;
        reason.replace(reason.find("%s"), 2, file);
        ReportUserLibraryFailure(file, reason);
        return {};
    }
    OpenedUserLibrary library;
    if (IsWindowsLibraryFormat(format)) {
        const std::vector<uint8_t> bytes = ReadWholeFile(file);
        library.windows.reset(MemoryDllLoader::Load(bytes.data(), bytes.size(), file.c_str()), MemoryDllImageDeleter());
        if (library.windows == nullptr)
            ReportUserLibraryFailure(file, "cannot load '" + file + "': " + MemoryDllFailureText());
        return library;
    }
    // RTLD_NOW resolves the library's symbols at once, so a missing dependency fails here rather
    // than at a later call. RTLD_LOCAL keeps its symbols from satisfying libraries loaded
    // afterwards.
    library.system = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library.system == nullptr) {
        // Read once into a variable, since dlerror clears its text and a second call would return
        // null.
        const char* text = dlerror();
        ReportUserLibraryFailure(file, text != nullptr ? text : "cannot load '" + file + "'");
    }
    return library;
}

OpenedUserLibrary OpenUserLibraryOrPluginCopy(const CString& path, const CString& documentFolder) {
    OpenedUserLibrary library = OpenUserLibrary(path, documentFolder);
    if (!library.IsLoaded() && FallsBackToFileName())
        library = OpenUserLibrary(GetPluginFolder() + "\\" + GetFileNamePart(path), CString());
    return library;
}

}  // namespace

// Inspects the file without loading it; an empty optional means that no fault was found. Whatever
// is not a Windows format goes through the ELF check.
std::optional<std::string> FindUserLibraryFileFault(const std::string& nativePath) {
    const LibraryFormat format = ReadLibraryFormat(nativePath);
    if (!IsWindowsLibraryFormat(format))
        return FindElfFileFault(nativePath);
    if (const char* message = LibraryFormatMessage(format))
        return std::string(message);
    const std::vector<uint8_t> bytes = ReadWholeFile(nativePath);
    PeHeaders headers;
    std::string fault;
    if (!ReadPeHeaders(bytes, headers, fault))
        return fault;
    return std::nullopt;
}

std::string UserLibraryFile(const CString& path, const CString& documentFolder) {
    const CString resolved =
        documentFolder.IsEmpty() ? CParsePath(path).GetPath() : ResolveDocumentFileName(path, documentFolder);
    std::string native = ToNativePath(resolved);
    if (!native.empty() && native.front() == '/')
        return native;
    // dlopen always gets an absolute path: a relative one would be searched.
    char folder[4096];
    if (getcwd(folder, sizeof folder) == nullptr)
        return "/" + native;
    // With /home/u as current folder, a.so becomes /home/u/a.so; if the folder cannot be read, the
    // result is /a.so, still absolute.
    return std::string(folder) + "/" + native;
}

void* OpenedUserLibrary::Find(const char* functionName) const {
    if (windows != nullptr)
        return MemoryDllLoader::GetProc(windows.get(), functionName);
    return system != nullptr ? dlsym(system, functionName) : nullptr;
}

// Clearing both members lets a second call do nothing. The Windows image is shared, so it goes
// only when its last holder lets go.
void OpenedUserLibrary::Close() {
    if (system != nullptr)
        dlclose(system);
    system = nullptr;
    windows.reset();
}

OpenedUserLibrary OpenUserLibraryHandle(const CString& path, const CString& documentFolder) {
    return OpenUserLibraryOrPluginCopy(path, documentFolder);
}

void ReportUserLibraryFailure(const std::string& file, const std::string& reason) {
    {
        std::lock_guard lock(g_reportedLock);
        // One report per file for the life of the process: a later failure of the same file is
        // dropped even if its reason differs.
        if (!g_reported.insert(file).second)
            return;
    }
    OutputDebugStringA((reason + "\n").c_str());
}

// Returns null both for a library that cannot be opened and for a function it lacks; the loaded
// flag tells the two apart. Failed opens are not cached, so the next request tries the file again.
void* GetUserLibraryFunction(EngineServices& services, const CString& path, const char* functionName,
                             uint8_t* loaded, const CString& documentFolder, bool* windows) {
    if (windows != nullptr)
        *windows = false;
    LibraryHandle handle;
    {
        CSingleLock lock(&services.m_libraryLock, TRUE);
        auto found = services.m_libraries.find(path);
        if (found != services.m_libraries.end() && found->second.IsLoaded())
            handle = found->second;
    }
    if (!handle.IsLoaded()) {
        // Opened without holding the library lock, so two threads may open the same library at
        // once; the slot is checked again below before anything is stored.
        OpenedUserLibrary opened = OpenUserLibraryOrPluginCopy(path, documentFolder);
        if (opened.IsLoaded()) {
            CSingleLock lock(&services.m_libraryLock, TRUE);
            LibraryHandle& slot = services.m_libraries[path];
            if (slot.IsLoaded()) {
                // Another thread stored it first; the extra reference goes.
                opened.Close();
                handle = slot;
            } else {
                // A Windows library is kept with those of the archive, which own their images.
                if (opened.windows != nullptr)
                    services.m_loadedLibraries[path] = opened.windows;
                // The handle holds a bare image pointer. The entry just made in m_loadedLibraries
                // is what keeps a Windows image alive once the local reference ends.
                slot = LibraryHandle{opened.system, opened.windows.get()};
                handle = slot;
            }
        }
    }
    if (loaded != nullptr) *loaded = handle.IsLoaded() ? 1 : 0;
    if (handle.memory != nullptr) {
        auto* image = static_cast<MemoryDllImage*>(handle.memory);
        if (windows != nullptr)
            *windows = image->IsWindows();
        return MemoryDllLoader::GetProc(image, functionName);
    }
    if (handle.system == nullptr) return nullptr;
    return dlsym(handle.system, functionName);
}

void EngineServices::AdoptLoadedLibraries(const LoadedLibraryMap& libraries) {
    CSingleLock lock(&m_libraryLock, TRUE);
    m_loadedLibraries = libraries;
    for (const auto& [name, image] : m_loadedLibraries) {
        // A null image gets no handle, so a later request for that name opens the file instead.
        if (image != nullptr) m_libraries[name] = LibraryHandle{nullptr, image.get()};
    }
}

// Opens its own reference and closes it again, leaving the cached handles as they were. A library
// that fails to open counts as lacking the function.
bool UserLibraryHasFunction(EngineServices&, const CString& path, const char* functionName,
                            const CString& documentFolder) {
    OpenedUserLibrary library = OpenUserLibraryOrPluginCopy(path, documentFolder);
    const bool found = library.Find(functionName) != nullptr;
    library.Close();
    return found;
}

bool UserLibraryFileExists(const CString& path, const CString& documentFolder) {
    // Tests for existence only; the file may still be refused when opened.
    if (access(UserLibraryFile(path, documentFolder).c_str(), F_OK) == 0) return true;
    return FallsBackToFileName() &&
           access(UserLibraryFile(GetPluginFolder() + "\\" + GetFileNamePart(path), CString()).c_str(), F_OK) == 0;
}

bool EngineServices::UnloadLibrary(const CString& path, CSynth* engine) {
    if (FallsBackToFileName()) return false;
    {
        CSingleLock lock(&m_libraryLock, TRUE);
        auto found = m_libraries.find(path);
        if (found == m_libraries.end()) return false;
        if (found->second.system != nullptr) dlclose(found->second.system);
        // Drops the shared reference that goes with the bare pointer in the handle; both maps lose
        // the path under the same lock.
        if (found->second.memory != nullptr) m_loadedLibraries.erase(path);
        m_libraries.erase(found);
    }
    if (engine == nullptr || engine->GetTopModule() == nullptr) return false;
    std::vector<IExternalLibraryUser*> users;
    // Covers the whole tree under the top module, but only users whose library name equals this
    // path are unbound. Without an engine the library is still dropped and no component is told.
    CollectLibraryUsers(engine->GetTopModule(), users);
    for (IExternalLibraryUser* user : users) {
        if (path == user->GetLibraryName()) user->UnbindLibrary();
    }
    return false;
}

namespace {

// A component counts as inside its own tree, and a null component is in none.
bool IsInTree(const CInst* component, const CInst* root) {
    for (const CInst* at = component; at != nullptr; at = at->GetParent()) {
        if (at == root)
            return true;
    }
    return false;
}

}  // namespace

// Call it while the parent links of the removed part are intact, because membership is found by
// climbing them.
void EngineServices::ForgetNavigationWithin(const CInst* removed) {
    if (removed == nullptr)
        return;
    // Source and target go together even if only one end lies in the removed tree, so no half of
    // the pair remains.
    if (IsInTree(m_wirelessSource, removed) || IsInTree(m_wirelessTarget, removed)) {
        m_wirelessSource = nullptr;
        m_wirelessTarget = nullptr;
    }
    if (IsInTree(m_currentCopy, removed))
        m_currentCopy = nullptr;
    std::erase_if(m_toolboxFilter, [removed](const CInst* entry) { return IsInTree(entry, removed); });
}
