#include "engine/EngineServices.h"

#include <dlfcn.h>

#include <algorithm>
#include <ctime>
#include <vector>

#include "core/ConnectorOut.h"
#include "core/GraphState.h"
#include "core/InstCustom.h"
#include "engine/EngineListeners.h"
#include "engine/FileUtilities.h"
#include "engine/Folders.h"
#include "engine/Preferences.h"
#include "engine/RunMode.h"
#include "engine/StreamInterfaces.h"
#include "engine/StreamLock.h"
#include "engine/Synth.h"
#include "engine/TimedEventValue.h"
#include "platform/win/FileSystem.h"

EngineServices::EngineServices() : EngineServices(GetPreferences().m_triggerLimit) {}

EngineServices::EngineServices(int triggerLimitMode) {
    Reset();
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
    m_resetTime = static_cast<int64_t>(std::time(nullptr));
}

void EngineServices::SetTriggerLimitMode(int mode) {
    m_triggerLimitMode = mode;
    SetReentryThresholdsForMode(mode);
}

void EngineServices::SetPlaying(uint8_t playing) {
    StreamLockGuard streamLock;
    if (playing == m_playing) return;
    m_playing = playing;
    m_audioResetDone = 0;
    for (CInst* component : m_playingComponents) {
        auto* reporter = dynamic_cast<IPlayingStateComponent*>(component);
        if (reporter != nullptr) reporter->SetPlayingPending();
        CSynth* engine = component->GetSynth();
        if (engine == nullptr) continue;
        auto* event = new CTimedEventValue(nullptr, engine->GetCurrentTime(),
                                           ScriptValue::FromInteger(playing != 0 ? 2 : 0));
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
    m_timerCallbacks.remove(callback);
    return true;
}

void EngineServices::RunTimerCallbacks() {
    CSingleLock lock(&m_callbackLock, TRUE);
    for (auto entry = m_timerCallbacks.begin(); entry != m_timerCallbacks.end();) {
        if ((*entry)->OnTimerCallback() != 0)
            entry = m_timerCallbacks.erase(entry);
        else
            ++entry;
    }
}

namespace {

void* OpenSystemLibrary(const CString& path) {
    return dlopen(ToNativePath(path).c_str(), RTLD_NOW | RTLD_LOCAL);
}

CString FileNamePart(const CString& path) {
    const int slash = std::max(path.ReverseFind('\\'), path.ReverseFind('/'));
    return slash < 0 ? path : path.Mid(slash + 1);
}

bool FallsBackToFileName() {
    const int runMode = RunMode.load();
    return runMode == 1 || runMode == 2;
}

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

}  // namespace

LibraryHandle EngineServices::GetLibrarySlot(const CString& name) {
    CSingleLock lock(&m_libraryLock, TRUE);
    return m_libraries[name];
}

void EngineServices::SetLibrarySlot(const CString& name, LibraryHandle handle) {
    CSingleLock lock(&m_libraryLock, TRUE);
    m_libraries[name] = handle;
}

void* EngineServices::GetLibraryFunction(const CString& path, const char* functionName, uint8_t* loaded) {
    LibraryHandle handle;
    {
        CSingleLock lock(&m_libraryLock, TRUE);
        auto found = m_libraries.find(path);
        if (found != m_libraries.end() && found->second.IsLoaded()) {
            handle = found->second;
        } else {
            handle.system = OpenSystemLibrary(path);
            if (handle.system == nullptr && FallsBackToFileName())
                handle.system = OpenSystemLibrary(GetPluginFolder() + "\\" + FileNamePart(path));
            if (handle.system != nullptr) m_libraries[path] = handle;
        }
    }
    if (loaded != nullptr) *loaded = handle.IsLoaded() ? 1 : 0;
    if (handle.memory != nullptr)
        return MemoryDllLoader::GetProc(static_cast<MemoryDllImage*>(handle.memory), functionName);
    if (handle.system == nullptr) return nullptr;
    return dlsym(handle.system, functionName);
}

void EngineServices::AdoptLoadedLibraries(const LoadedLibraryMap& libraries) {
    CSingleLock lock(&m_libraryLock, TRUE);
    m_loadedLibraries = libraries;
    for (const auto& [name, image] : m_loadedLibraries) {
        if (image != nullptr) m_libraries[name] = LibraryHandle{nullptr, image.get()};
    }
}

bool EngineServices::LibraryHasFunction(const CString& path, const char* functionName) {
    void* library = OpenSystemLibrary(path);
    if (library == nullptr && FallsBackToFileName()) library = OpenSystemLibrary(FileNamePart(path));
    if (library == nullptr) return false;
    const bool found = dlsym(library, functionName) != nullptr;
    dlclose(library);
    return found;
}

bool EngineServices::LibraryFileExists(const CString& path) {
    if (PathExists(path)) return true;
    return FallsBackToFileName() && PathExists(FileNamePart(path));
}

bool EngineServices::UnloadLibrary(const CString& path, CSynth* engine) {
    if (FallsBackToFileName()) return false;
    {
        CSingleLock lock(&m_libraryLock, TRUE);
        auto found = m_libraries.find(path);
        if (found == m_libraries.end()) return false;
        if (found->second.system != nullptr) dlclose(found->second.system);
        m_libraries.erase(found);
    }
    if (engine == nullptr || engine->GetTopModule() == nullptr) return false;
    std::vector<IExternalLibraryUser*> users;
    CollectLibraryUsers(engine->GetTopModule(), users);
    for (IExternalLibraryUser* user : users) {
        if (path == user->GetLibraryName()) user->UnbindLibrary();
    }
    return false;
}
