#include "plugin/PluginEntry.h"

#include <dlfcn.h>

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>

#include "base/FileUtilities.h"
#include "base/RunMode.h"
#include "catalogue/CreationTable.h"
#include "core/ZipStream.h"
#include "package/AppendedArchive.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/Exceptions.h"
#include "platform/win/Diagnostics.h"
#include "platform/win/FileSystem.h"
#include "plugin/VstSynth.h"

namespace {

constexpr int32_t PluginRunMode = 2;

// Hosts scan plug-ins from several threads; the state below is only touched
// under this mutex (the library path is written before any start-up).
std::mutex StartupMutex;
bool CreationFailed = false;
bool ArchiveRead = false;
std::unique_ptr<CMemFile> SchematicStream;
LoadedLibraryMap Libraries;
std::atomic<int32_t> InstanceCount{0};
std::atomic<int32_t> StartHookCount{0};
std::once_flag PinOnce;
thread_local bool BuildingPlugin = false;

class BuildingPluginScope {
public:
    BuildingPluginScope() { BuildingPlugin = true; }
    ~BuildingPluginScope() { BuildingPlugin = false; }
    BuildingPluginScope(const BuildingPluginScope&) = delete;
    BuildingPluginScope& operator=(const BuildingPluginScope&) = delete;
};

// Written by the library's constructor, which may run before this file's
// globals are constructed: made on first use.
CString& LibraryPath() {
    static CString path;
    return path;
}

class StartupError : public std::exception {
public:
    explicit StartupError(const char* text) : m_text(text) {}
    const char* what() const noexcept override { return m_text; }

private:
    const char* m_text;
};

// An extra reference that keeps the library mapped after the host frees it,
// so that threads and callbacks it left behind stay valid.
void PinLibrary() {
    std::call_once(PinOnce, [] {
        const std::string path = ToNativePath(LibraryPath());
        if (void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE))
            (void)handle;
    });
}

// The scripting host comes with its own milestone; the hook does nothing yet.
void StartScriptingHost() {}

// GDI+ (and with it the font configuration, most of a start-up's work) is
// started by the first drawing, not here: an instance that never opens its
// editor never pays for it.
void RunStartHooks() {
    StartScriptingHost();
    StartHookCount.fetch_add(1);
}

void ReadCounts(CMemFile& stream, int16_t& programs, int16_t& parameters) {
    stream.SeekToBegin();
    if (IsZipStream(&stream)) {
        ZippedSchematicStream zipped(&stream, true);
        zipped.GetArchive() >> programs >> parameters;
        zipped.Close();
        return;
    }
    CArchive archive(&stream, CArchive::load, 4096);
    archive >> programs >> parameters;
    archive.Close();
}

AEffect* StartPlugin(audioMasterCallback host) {
    RegisterAllCreators();
    LoadAppendedArchive();
    RunMode.store(PluginRunMode);
    if (InstanceCount.load() == 0)
        RunStartHooks();
    InstanceCount.fetch_add(1);
    int16_t programs = 0;
    int16_t parameters = 0;
    ReadCounts(*SchematicStream, programs, parameters);
    if (host == nullptr || host(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0)
        return nullptr;
    std::unique_ptr<VstSynth> plugin;
    {
        BuildingPluginScope building;
        plugin = std::make_unique<VstSynth>(host, programs, parameters);
    }
    if (CreationFailed)
        return nullptr;
    plugin->HoldHostCalls(false);
    return plugin.release()->getAeffect();
}

void LogStartupError(const char* text) {
    OutputDebugStringA(text);
}

}  // namespace

void SetPluginLibraryPath(const char* path) {
    LibraryPath() = path != nullptr ? FromNativePath(path) : CString();
}

CString GetPluginLibraryPath() {
    return LibraryPath();
}

AEffect* PluginMain(audioMasterCallback host) noexcept {
    std::lock_guard<std::mutex> lock(StartupMutex);
    try {
        return StartPlugin(host);
    } catch (const CException& error) {
        char text[256] = {};
        error.GetErrorMessage(text, sizeof text);
        LogStartupError(text[0] != 0 ? text : "plug-in start-up failed");
    } catch (const std::exception& error) {
        LogStartupError(error.what());
    } catch (...) {
        LogStartupError("plug-in start-up failed");
    }
    return nullptr;
}

bool IsEntryBuildingPlugin() {
    return BuildingPlugin;
}

int32_t PluginInstanceCount() {
    return InstanceCount.load();
}

int32_t PluginStartHookCount() {
    return StartHookCount.load();
}

void LoadAppendedArchive() {
    if (ArchiveRead)
        return;
    AppendedArchiveReader reader;
    reader.Read(LibraryPath());
    if (reader.m_schematicFiles.empty())
        throw StartupError("File corrupted!");
    Libraries = std::move(reader.m_libraries);
    SchematicStream = std::move(reader.m_schematicFiles.front());
    ArchiveRead = true;
    PinLibrary();
}

CMemFile* GetSchematicStream() {
    return SchematicStream.get();
}

void ReleaseSchematicStream() {
    SchematicStream.reset();
    ArchiveRead = false;
}

const LoadedLibraryMap& GetLoadedLibraryMap() {
    return Libraries;
}

void MarkPluginCreationFailed() {
    CreationFailed = true;
}

void ResetPluginStartupForTests() {
    std::lock_guard<std::mutex> lock(StartupMutex);
    SchematicStream.reset();
    ArchiveRead = false;
    CreationFailed = false;
    // Each test starts as a fresh process would: no instance, no hook run.
    InstanceCount.store(0);
    StartHookCount.store(0);
}
