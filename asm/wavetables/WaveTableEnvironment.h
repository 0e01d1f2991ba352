#pragma once

#include <string>

#include "platform/mfc/String.h"

// What the wave tables read of the run-time services: the run mode, the
// switch that forbids cache files, and the folders the files live in.
namespace WaveTableEnvironment {

int RunMode();
bool NoWaveTableFiles();
// The plug-in's own folder (run modes 1 and 2) or the installation folder.
CString CacheFolder(bool useLibraryFolder);
bool PathExists(const CString& path);
// The file-system form of a stored path.
std::string NativePath(const CString& path);

// Tests point the run mode, the switch and both folders where they want.
void SetRunMode(int mode);
void SetNoWaveTableFiles(bool value);
void SetFolders(const CString& installFolder, const CString& pluginFolder);

} // namespace WaveTableEnvironment
