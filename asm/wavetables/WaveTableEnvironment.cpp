/*
 * Chooses the folder for wave table cache files: the plug-in's folder when asked for, otherwise
 * the override if one is set, and the installation folder last. One mutex guards the override
 * between threads.
 */
#include "asm/wavetables/WaveTableEnvironment.h"

#include <mutex>

#include "base/Folders.h"

namespace WaveTableEnvironment {
namespace {

std::mutex g_overrideMutex;
std::optional<CString> g_installFolderOverride;

}  // namespace

CString CacheFolder(bool useLibraryFolder) {
    if (useLibraryFolder)
        return GetPluginFolder();
    {
        std::lock_guard lock(g_overrideMutex);
        if (g_installFolderOverride)
            return *g_installFolderOverride;
    }
    return GetInstallFolder();
}

void SetInstallFolderOverride(std::optional<CString> folder) {
    std::lock_guard lock(g_overrideMutex);
    g_installFolderOverride = std::move(folder);
}

}  // namespace WaveTableEnvironment
