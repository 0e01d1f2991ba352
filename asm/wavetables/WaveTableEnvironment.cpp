#include "asm/wavetables/WaveTableEnvironment.h"

#include <sys/stat.h>

#include <atomic>
#include <mutex>


namespace WaveTableEnvironment {
namespace {

std::atomic<int> g_runMode{0};
std::atomic<bool> g_noFiles{false};
std::mutex g_folderMutex;
CString g_installFolder;
CString g_pluginFolder;

} // namespace

int RunMode()
{
    return g_runMode.load();
}

bool NoWaveTableFiles()
{
    return g_noFiles.load();
}

CString CacheFolder(bool useLibraryFolder)
{
    std::lock_guard lock(g_folderMutex);
    return useLibraryFolder ? g_pluginFolder : g_installFolder;
}

std::string NativePath(const CString& path)
{
    std::string native(path.GetString());
    if (native.size() >= 2 && native[1] == ':')
        native.erase(0, 2);
    for (char& c : native) {
        if (c == '\\')
            c = '/';
    }
    return native;
}

bool PathExists(const CString& path)
{
    struct stat info {};
    return ::stat(NativePath(path).c_str(), &info) == 0;
}

void SetRunMode(int mode)
{
    g_runMode.store(mode);
}

void SetNoWaveTableFiles(bool value)
{
    g_noFiles.store(value);
}

void SetFolders(const CString& installFolder, const CString& pluginFolder)
{
    std::lock_guard lock(g_folderMutex);
    g_installFolder = installFolder;
    g_pluginFolder = pluginFolder;
}

} // namespace WaveTableEnvironment
